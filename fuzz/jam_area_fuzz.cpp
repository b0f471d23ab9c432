// A JAM base's three files as anyone who can write to the area may leave
// them: the input is split into the header, text and index files. What must
// hold besides "no crash": no message is read past its file, every message
// read is one index entry's, and each text and subfield stays within its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "interbbs/jam_area.h"

namespace {

class MemorySource final : public interbbs::ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, void* out, std::size_t size) const override {
    fuzz::Check(offset <= bytes_.size() && size <= bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }

 private:
  const std::string& bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interbbs;
  FuzzedDataProvider input(data, size);
  const auto after = input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
  std::string jdx = input.ConsumeRandomLengthString(256);
  std::string jdt = input.ConsumeRandomLengthString(4096);
  std::string jhr = input.ConsumeRemainingBytesAsString();
  // The base header's 1000 reserved bytes are not worth the fuzzer's time:
  // they are put in as zeros after the header's first 24 bytes.
  if (jhr.size() >= 24) jhr.insert(24, 1000, '\0');
  MemorySource h(jhr), t(jdt), x(jdx);
  std::size_t messages = 0;
  AreaVisitor visit{[&](const AreaMessage& m) {
                      ++messages;
                      fuzz::Check(m.text.size() <= kJamTextMax + kJamSubfieldsMax * 2);
                      fuzz::Check(m.from.size() <= kJamSubfieldsMax);
                    },
                    [](std::uint32_t, const std::string& why) { fuzz::Check(!why.empty()); }};
  AreaScan scan = ReadJam(h, t, x, after, visit);
  fuzz::Check(messages <= jdx.size() / sizeof(JamIndexEntry));
  fuzz::Check(scan.ok || messages == 0);
  return 0;
}
