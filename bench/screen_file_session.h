// A remote session in this process for the screen-file benchmarks: the
// session's files and an ANSI screen file (art.ans) in a new directory, and
// the caller's line a socket whose other end a thread drains, as a caller
// that reads everything.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bench/door_run.h"
#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/display_file.h"
#include "doorkit/terminal/kit.h"
#include "platform/channel.h"
#include "platform/program.h"

namespace bench {

class ScreenFileSession {
 public:
  explicit ScreenFileSession(std::size_t artSize)
      : dir_(MakeDirectory()),
        art_(AnsiArt(artSize)),
        program_(&console_, platform::CommandLine(std::vector<std::string>{"/D" + dir_})) {
    WriteSessionFiles(dir_ + "/");
    WriteFile(dir_ + "/art.ans", art_);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv_) != 0) std::abort();
    caller_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = read(sv_[1], buf, sizeof buf)) > 0) received_ += static_cast<std::size_t>(n);
    });
    platform::InstallSignalHandlers();
    kit::KitInitialise(kit);
    kit.session.configFileName = dir_ + "/KIVOR.CFG";
    kit::SetFossilChannel(kit, platform::MakeFdChannel(sv_[0], sv_[0]));
    kit::StartSession(kit);
  }
  ~ScreenFileSession() {
    shutdown(sv_[0], SHUT_RDWR);
    caller_.join();
    for (const char* name : {"/KIVOR.CFG", "/DOOR.SYS", "/art.ans"}) unlink((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }
  ScreenFileSession(const ScreenFileSession&) = delete;
  ScreenFileSession& operator=(const ScreenFileSession&) = delete;

  const std::string& Art() const { return art_; }

  // The seconds of each of `runs` ShowFile of the screen file, each run
  // waiting until `sent` more bytes (the file as the link sends it) reached
  // the caller.
  std::vector<double> TimeShowFile(int runs, std::size_t sent) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
      const std::size_t before = received_.load();
      const auto t0 = std::chrono::steady_clock::now();
      kit::ShowFile(kit, dir_ + "/art.ans");
      kit::FossilChannel(kit)->Flush();
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      while (received_.load() < before + sent) std::this_thread::yield();
    }
    return seconds;
  }

 private:
  static std::string MakeDirectory() {
    char tmpl[] = "/tmp/kivor-bench-XXXXXX";
    return mkdtemp(tmpl);
  }

  std::string dir_;
  std::string art_;
  int sv_[2] = {-1, -1};
  std::atomic<std::size_t> received_{0};
  std::thread caller_;
  platform::SystemClock clock_;
  platform::Console console_{clock_};
  platform::Program program_;

 public:
  kit::Kit kit{program_, console_};
};

}  // namespace bench
