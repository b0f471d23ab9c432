// Giving idle time back to the host while the door waits, and the normal
// cursor shape.
//
// The door runs as an ordinary Linux process: there is no DESQview, Windows or
// OS/2 beneath it to detect, so both flags stay 0. Yielding is a short blocking
// wait on the caller's channel and the local keyboard instead, which returns at
// once when either has input, so a waiting door uses next to no processor time
// and still answers a key at once.
#include "doorkit/session/multitasker.h"

#include "doorkit/session/session_context.h"
#include "platform/wait.h"

namespace kit {

namespace {
constexpr int kReleaseMs = 10;
}  // namespace

void DetectMultitasker(DoorSession& session) {
  session.desqviewPresent = 0;
  session.winOrOs2Present = 0;
}

void ReleaseTimeSlice(SessionContext& kit) {
  platform::WaitForInput(&kit.console.view, FossilChannel(kit), &kit.console.Keys(), kReleaseMs);
}

void SetNormalCursor(platform::Console& console) {
  console.view.ShowNormalCursor();
}

}  // namespace kit
