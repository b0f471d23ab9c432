// A 1 MiB ANSI screen file shown by ShowFile to a socket caller, with the
// local ANSI interpreter drawing every byte on the local screen; a reader
// thread plays the caller and drains the line. Goal: under 0.2 s.
//
// Usage: bench_showfile [--smoke]
#include <cstdio>
#include <vector>

#include "bench/bench_options.h"
#include "bench/screen_file_session.h"
#include "bench/timing.h"

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::size_t fileSize = options.Pick<std::size_t>(1024 * 1024, 16 * 1024);
  const int runs = options.Pick(7, 1);
  bench::ScreenFileSession session(fileSize);
  const std::string& art = session.Art();
  // Every byte of the file (and the colours after it) reaches the caller.
  const std::vector<double> seconds = session.TimeShowFile(runs, art.size());
  const bench::Figures f = bench::FiguresOf(seconds);
  std::printf(
      "ShowFile of a %zu-byte ANSI screen to a socket caller with the local screen drawn: "
      "median %.3f s, best %.3f s, worst %.3f s over %d runs (goal < 0.2 s)\n",
      art.size(), f.median, f.best, f.worst, runs);

  return 0;
}
