#include "interbbs/toss.h"

#include <algorithm>
#include <set>
#include <thread>

#include "interbbs/jam_area.h"
#include "interbbs/msg_area.h"

namespace interbbs {

namespace {

constexpr std::size_t kChunk = 2048;
constexpr unsigned kThreadsMax = 8;

class Tosser {
 public:
  Tosser(NetworkState& state, const NetIdentity& net,
         const std::function<void(const std::string&)>& log, unsigned threads, TossReport& report)
      : state_(state), net_(net), log_(log), threads_(threads), report_(report) {}

  void Add(const AreaMessage& m) {
    chunk_.push_back(m);
    if (chunk_.size() >= kChunk) Flush();
  }

  void Flush() {
    std::vector<Judged> judged(chunk_.size());
    // The judging only reads the state; the applying waits for all of it.
    auto work = [&](std::size_t first, std::size_t step) {
      for (std::size_t i = first; i < chunk_.size(); i += step)
        judged[i] = JudgeMessage(state_, net_, chunk_[i]);
    };
    unsigned n = std::min<unsigned>(threads_, static_cast<unsigned>((chunk_.size() + 63) / 64));
    if (n <= 1) {
      work(0, 1);
    } else {
      std::vector<std::jthread> pool;
      for (unsigned t = 0; t < n; ++t) pool.emplace_back(work, t, n);
    }
    for (std::size_t i = 0; i < judged.size(); ++i) {
      TossResult r = ApplyJudged(state_, net_, std::move(judged[i]));
      TossTotals& t = report_.totals;
      switch (r.outcome) {
        case TossOutcome::kApplied:
          ++t.applied;
          break;
        case TossOutcome::kNotOurs:
          ++t.notOurs;
          break;
        case TossOutcome::kOwn:
          ++t.own;
          break;
        case TossOutcome::kDuplicate:
          ++t.duplicates;
          break;
        case TossOutcome::kRefused:
          ++t.refused;
          log_("message " + std::to_string(chunk_[i].number) + " " + TossLogLine(r));
          break;
      }
      if (r.proposal && r.topic) report_.proposals.push_back({*r.topic, *r.proposal});
      if (r.topic && topics_.insert(*r.topic).second) report_.topics.push_back(*r.topic);
    }
    chunk_.clear();
  }

 private:
  NetworkState& state_;
  const NetIdentity& net_;
  const std::function<void(const std::string&)>& log_;
  unsigned threads_;
  TossReport& report_;
  std::vector<AreaMessage> chunk_;
  std::set<MessageId> topics_;
};

}  // namespace

TossReport TossArea(NetworkState& state, const NetIdentity& net, AreaType type,
                    const std::string& path, std::uint32_t after,
                    const std::function<void(const std::string&)>& log, unsigned threads) {
  TossReport report;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kThreadsMax);
  Tosser tosser(state, net, log, threads, report);
  AreaVisitor visit{[&](const AreaMessage& m) { tosser.Add(m); },
                    [&](std::uint32_t number, const std::string& why) {
                      ++report.totals.unreadable;
                      log("message " + std::to_string(number) + " unreadable: " + why);
                    }};
  AreaScan scan =
      type == AreaType::kMsg ? ReadMsgArea(path, after, visit) : ReadJamBase(path, after, visit);
  tosser.Flush();
  report.ok = scan.ok;
  report.why = scan.why;
  report.last = scan.ok ? scan.last : after;
  report.renumbered = scan.renumbered;
  return report;
}

}  // namespace interbbs
