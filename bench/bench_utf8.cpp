// The cost of a caller on UTF-8: a 1 MiB ANSI screen file shown by ShowFile
// to a socket caller (local screen drawn, a reader thread draining the line),
// once as code page 437 and once translated to UTF-8; and the translation
// alone. Goal: the UTF-8 run within 1.2 x of the code page 437 run.
//
// Usage: bench_utf8 [--smoke]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/screen_file_session.h"
#include "bench/timing.h"
#include "doorkit/session/fossil.h"
#include "text/cp437.h"

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::size_t fileSize = options.Pick<std::size_t>(1024 * 1024, 16 * 1024);
  const int runs = options.Pick(7, 1);
  bench::ScreenFileSession session(fileSize);
  const std::string& art = session.Art();

  std::string utf8;
  text::CallerTextEncoder(text::CallerCharset::kUtf8).Encode(art, utf8);
  double medians[2] = {0, 0};
  const text::CallerCharset charsets[2] = {text::CallerCharset::kCp437, text::CallerCharset::kUtf8};
  for (int c = 0; c < 2; ++c) {
    kit::SetCallerCharset(session.kit, charsets[c]);
    const std::size_t sent = c == 0 ? art.size() : utf8.size();
    const std::vector<double> seconds = session.TimeShowFile(runs, sent);
    const bench::Figures f = bench::FiguresOf(seconds);
    medians[c] = f.median;
    std::printf(
        "ShowFile of a %zu-byte ANSI screen as %s (%zu bytes sent): median %.3f s, best "
        "%.3f s, worst %.3f s over %d runs\n",
        art.size(), c == 0 ? "code page 437" : "UTF-8", sent, f.median, f.best, f.worst, runs);
  }
  std::vector<double> alone;
  for (int run = 0; run < runs; ++run) {
    std::string out;
    alone.push_back(bench::Seconds(
        [&] { text::CallerTextEncoder(text::CallerCharset::kUtf8).Encode(art, out); }));
  }
  std::printf("the translation alone: median %.4f s; UTF-8 / code page 437 = %.2f (goal <= 1.2)\n",
              bench::Median(alone), medians[0] > 0 ? medians[1] / medians[0] : 0.0);

  return 0;
}
