// KIVORNET.MAP, the map of this board's topics to the network's, as the
// network jobs read it.
//
// What must hold besides "no crash": a file that reads is one the writer
// makes byte for byte, and every record it gives is within its values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "votedata/net_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto map = votedata::DecodeNetMap(bytes);
  if (!map) return 0;
  fuzz::Check(votedata::EncodeNetMap(*map) == bytes);
  for (const votedata::NetTopicMap& t : map->topics) {
    fuzz::Check(t.title.length <= 70 && t.author.length <= 36);
    fuzz::Check((t.state == votedata::NetTopicState::kGone) == (t.record == -1));
  }
  for (const votedata::NetSentBallot& b : map->ballots) fuzz::Check(b.voter.length <= 36);
  return 0;
}
