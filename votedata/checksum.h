// The checksum that tells a complete journal from a torn one: 64-bit FNV-1a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace votedata {

class Checksum {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= p[i];
      hash_ *= 0x100000001b3ULL;
    }
  }
  // The same over 8 bytes at a time (`size` a multiple of 8): the update
  // journal's records of version 2, which its readers check often.
  void AddWords(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      hash_ ^= word;
      hash_ *= 0x100000001b3ULL;
    }
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace votedata
