#include "platform/wait.h"

#include <poll.h>

#include "platform/channel.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/terminal_view.h"

namespace platform {

void WaitForInput(TerminalView* view, Channel* channel, Keyboard* keyboard, int timeoutMs) {
  CheckBreak();
  if (view != nullptr) view->Refresh();
  if (channel != nullptr) channel->Flush();
  // A look that found the caller's stream ended (its end read, a hang-up,
  // an error) or the output given up has nothing left to wait for on that
  // side: the wait ends at once, so that its caller sees the lost carrier
  // now and not at the next deadline.
  if (channel != nullptr && (channel->DataReady() || channel->WaitFd() < 0)) return;
  if (keyboard != nullptr) keyboard->Waiting();
  if (keyboard != nullptr && keyboard->KeyPressed()) return;

  struct pollfd fds[3];
  nfds_t count = 0;
  if (channel != nullptr && channel->WaitFd() >= 0) fds[count++] = {channel->WaitFd(), POLLIN, 0};
  if (keyboard != nullptr && keyboard->WaitFd() >= 0) {
    fds[count++] = {keyboard->WaitFd(), POLLIN, 0};
  }
  // A signal ends the wait early, also one that came after the look above
  // and before poll blocked: its handler has written to the self-pipe.
  const int wake = SignalWakeFd();
  if (wake >= 0) fds[count++] = {wake, POLLIN, 0};
  if (poll(count > 0 ? fds : nullptr, count, timeoutMs) > 0 && wake >= 0 &&
      (fds[count - 1].revents & POLLIN))
    DrainSignalWake();
  CheckBreak();
}

}  // namespace platform
