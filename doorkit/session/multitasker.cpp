// Giving idle time back to the host while the door waits, and the normal
// cursor shape.
//
// The door runs as an ordinary Linux process: there is no DESQview, Windows or
// OS/2 beneath it to detect, so both flags stay 0. Yielding is a short blocking
// wait on the caller's channel and the local keyboard instead, which returns at
// once when either has input, so a waiting door uses next to no processor time
// and still answers a key at once.
#include "doorkit/session/multitasker.h"

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "platform/keyboard.h"
#include "platform/terminal_view.h"
#include "platform/wait.h"

namespace kit {

namespace {
constexpr int kReleaseMs = 10;
}  // namespace

void DetectMultitasker() {
  session.desqviewPresent = 0;
  session.winOrOs2Present = 0;
}

void ReleaseTimeSlice() {
  platform::WaitForInput(FossilChannel(), &platform::LocalKeyboard(), kReleaseMs);
}

void SetNormalCursor() {
  platform::ShowNormalCursor();
}

}  // namespace kit
