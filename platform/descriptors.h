// Helpers on open file descriptors: writing all of a text, and telling
// whether two descriptors lead to the same file or terminal.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace platform {

// Writes all of `bytes` through `writeSome(data, size)`, a call that behaves
// like write(2): it returns how many bytes it took, or -1 with errno set. A
// call cut short by a signal (EINTR) is made again; the writing stops at any
// other failure and at a call that takes nothing, which sets errno to ENOSPC
// (a file that takes no more does not report why). Returns how many bytes
// were written: all of them, or fewer with errno telling why.
template <typename WriteSome>
std::size_t WriteEverything(std::string_view bytes, WriteSome&& writeSome) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeSome(bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = ENOSPC;
      break;
    }
  }
  return done;
}

// All of `bytes` written to `fd` with write(2); false when it stopped short.
bool WriteAll(int fd, std::string_view bytes);

// The same open file, pipe or socket, or the same terminal (a terminal can be
// open under several names, /dev/tty among them).
bool SameFileOrTerminal(int a, int b);

}  // namespace platform
