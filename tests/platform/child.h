// Runs a piece of a program in a forked child and collects its end: exit
// code or signal, and what it wrote on standard output and standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/program.h"

namespace platformtest {

struct ChildEnd {
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string out, err;
};

inline long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Runs `body` in a child whose standard input is /dev/null and whose standard
// output and error are pipes read here. The child ends with _exit(0) when
// `body` returns. With `sig`, the signal is sent once the child has written
// "ready" on its standard output.
inline ChildEnd RunInChild(const std::function<void()>& body, int sig = 0) {
  ChildEnd end;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return end;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // As a program's main: an end of the program is the child's exit code.
    try {
      body();
    } catch (const platform::ProgramEnd& ended) {
      platform::EndProcess(ended.code);
    }
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  bool signalled = false;
  int open = 2;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  long long until = NowMs() + 30000;
  while (open > 0 && NowMs() < until) {
    if (poll(fds, 2, 200) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == out[0] ? end.out : end.err).append(buf, static_cast<std::size_t>(n));
    }
    if (sig != 0 && !signalled && end.out.find("ready") != std::string::npos) {
      kill(pid, sig);
      signalled = true;
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace platformtest
