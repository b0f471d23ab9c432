// Giving idle time back to the host while the door waits, and the normal
// cursor shape.
//
// The door runs as an ordinary Linux process, with no DESQview, Windows or
// OS/2 beneath it to detect or to give time back to. A waiting door blocks in
// the key wait (doorkit/terminal/input.cpp), which gives the processor back
// for the whole time it waits, so releasing the time slice does not sleep:
// it only brings the local screen and the caller up to date.
#include "doorkit/session/multitasker.h"

#include "doorkit/session/session_context.h"
#include "platform/channel.h"
#include "platform/program.h"

namespace kit {

void ReleaseTimeSlice(SessionContext& kit) {
  platform::CheckBreak();
  kit.console.view.Refresh();
  if (platform::Channel* channel = FossilChannel(kit)) channel->Flush();
}

void SetNormalCursor(platform::Console& console) {
  console.view.ShowNormalCursor();
}

}  // namespace kit
