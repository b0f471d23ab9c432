// The command line every benchmark takes: "--smoke" runs it once on small
// data, so that the test run shows that it still builds and works (its figures
// then mean nothing); the other arguments are the benchmark's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Options {
  bool smoke = false;
  std::vector<std::string> args;  // what remains, in order

  // The full figure, or the smoke run's smaller one.
  template <typename T>
  T Pick(T full, T small) const {
    return smoke ? small : full;
  }
};

inline Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--smoke")
      options.smoke = true;
    else
      options.args.emplace_back(argv[i]);
  }
  return options;
}

}  // namespace bench
