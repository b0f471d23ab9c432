// The toss of the data area: every message after the high-water mark,
// judged (signature checks spread over a few threads, as they are the
// toss's cost) and applied in the area's order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interbbs/exchange.h"

namespace interbbs {

enum class AreaType { kMsg, kJam };

struct TossTotals {
  std::uint64_t applied = 0, notOurs = 0, own = 0, duplicates = 0, refused = 0, unreadable = 0;
};

struct TossReport {
  bool ok = false;
  std::string why;  // when the area cannot be read
  std::uint32_t last = 0;
  bool renumbered = false;
  TossTotals totals;
  struct Proposal {
    MessageId topic;
    ChoiceText choice;
  };
  std::vector<Proposal> proposals;  // at the origin, to place in this order
  std::vector<MessageId> topics;    // the topics that changed, each once
};

// Reads `path` (a *.MSG directory, or a JAM base without its ending) after
// `after`, applies what holds to `state`, and tells `log` of every message
// refused or unreadable (with its MSGID or number). `threads` 0: the
// machine's cores but one, up to 16.
TossReport TossArea(NetworkState& state, const NetIdentity& net, AreaType type,
                    const std::string& path, std::uint32_t after,
                    const std::function<void(const std::string&)>& log, unsigned threads = 0);

}  // namespace interbbs
