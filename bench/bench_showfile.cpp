// A 1 MiB ANSI screen file shown by ShowFile to a socket caller, with the
// local ANSI interpreter drawing every byte on the local screen; a reader
// thread plays the caller and drains the line. Goal: under 0.2 s.
//
// Usage: bench_showfile [--smoke]
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "bench/door_run.h"
#include "bench/timing.h"
#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/display_file.h"
#include "doorkit/terminal/kit.h"
#include "platform/channel.h"
#include "platform/program.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::size_t fileSize = options.Pick<std::size_t>(1024 * 1024, 16 * 1024);
  const int runs = options.Pick(7, 1);
  char tmpl[] = "/tmp/kivor-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  bench::WriteSessionFiles(dir + "/");
  const std::string art = bench::AnsiArt(fileSize);
  bench::WriteFile(dir + "/art.ans", art);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  std::atomic<std::size_t> received{0};
  std::thread caller([&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) received += static_cast<std::size_t>(n);
  });

  platform::SystemClock clock;
  platform::Console console(clock);
  platform::Program program(&console, platform::CommandLine(std::vector<std::string>{"/D" + dir}));
  platform::InstallSignalHandlers();
  kit::Kit kit(program, console);
  kit::KitInitialise(kit);
  kit.session.configFileName = dir + "/KIVOR.CFG";
  kit::SetFossilChannel(kit, platform::MakeFdChannel(sv[0], sv[0]));
  kit::StartSession(kit);

  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const std::size_t before = received.load();
    const auto t0 = Clock::now();
    kit::ShowFile(kit, dir + "/art.ans");
    kit::FossilChannel(kit)->Flush();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    // Every byte of the file (and the colours after it) reaches the caller.
    while (received.load() < before + art.size()) std::this_thread::yield();
  }
  const bench::Figures f = bench::FiguresOf(seconds);
  std::printf(
      "ShowFile of a %zu-byte ANSI screen to a socket caller with the local screen drawn: "
      "median %.3f s, best %.3f s, worst %.3f s over %d runs (goal < 0.2 s)\n",
      art.size(), f.median, f.best, f.worst, runs);

  shutdown(sv[0], SHUT_RDWR);
  caller.join();
  unlink((dir + "/KIVOR.CFG").c_str());
  unlink((dir + "/DOOR.SYS").c_str());
  unlink((dir + "/art.ans").c_str());
  rmdir(dir.c_str());
  return 0;
}
