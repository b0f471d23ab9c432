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
  if (channel != nullptr && channel->DataReady()) return;
  if (keyboard != nullptr) keyboard->Waiting();
  if (keyboard != nullptr && keyboard->KeyPressed()) return;

  struct pollfd fds[2];
  nfds_t count = 0;
  if (channel != nullptr && channel->WaitFd() >= 0) fds[count++] = {channel->WaitFd(), POLLIN, 0};
  if (keyboard != nullptr && keyboard->WaitFd() >= 0) {
    fds[count++] = {keyboard->WaitFd(), POLLIN, 0};
  }
  // A signal ends the wait early (the handlers are installed without
  // SA_RESTART), so that a Ctrl-Break or SIGTERM is acted on at once.
  poll(count > 0 ? fds : nullptr, count, timeoutMs);
  CheckBreak();
}

}  // namespace platform
