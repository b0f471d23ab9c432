/*
 * Reads a message area, has worker threads judge the messages, and applies the results to the
 * network state in reading order. TossArea feeds a Tosser through the reader's callbacks: Add
 * collects a chunk, Hand starts judging it in the background, and Finish joins that thread and
 * applies its results. Judging touches neither state nor report, so these need no lock. After the
 * last message, Hand and then Finish must run to bring the partial chunk into the report.
 */
#include "interbbs/toss.h"

#include <algorithm>
#include <set>
#include <thread>

#include "interbbs/jam_area.h"
#include "interbbs/msg_area.h"

namespace interbbs {

namespace {

constexpr std::size_t kChunk = 2048;
constexpr unsigned kThreadsMax = 16;

// The area is read in chunks; while one chunk is judged (on `threads`
// threads), the next is read, and the one before is applied. Judging never
// looks at the state, which the applying changes meanwhile: the applying
// knows the duplicates.
class Tosser {
 public:
  Tosser(NetworkState& state, const NetIdentity& net,
         const std::function<void(const std::string&)>& log, unsigned threads, TossReport& report)
      : state_(state), net_(net), log_(log), threads_(threads), report_(report) {}
  ~Tosser() { Finish(); }

  void Add(const AreaMessage& m) {
    reading_.push_back(m);
    if (reading_.size() >= kChunk) Hand();
  }

  // Applies what is being judged and judges what was read.
  void Hand() {
    // Frees judging_ before it is refilled: the running thread is joined and its chunk applied
    // first, which also keeps the order.
    Finish();
    judging_.messages = std::move(reading_);
    reading_.clear();
    // Sized before the thread starts, so the workers fill separate slots and nothing reallocates
    // under them.
    judging_.judged.assign(judging_.messages.size(), Judged{});
    judge_ = std::jthread([this] { Judge(judging_); });
  }

  // Applies the chunk being judged, when there is one.
  void Finish() {
    // Not joinable before the first Hand or after a join, so a repeated call, such as the
    // destructor's, does nothing.
    if (!judge_.joinable()) return;
    judge_.join();
    Apply(judging_);
    judging_ = Batch{};
  }

 private:
  struct Batch {
    std::vector<AreaMessage> messages;
    std::vector<Judged> judged;
  };

  void Judge(Batch& batch) const {
    auto work = [&](std::size_t first, std::size_t step) {
      for (std::size_t i = first; i < batch.messages.size(); i += step)
        batch.judged[i] = JudgeMessage(nullptr, net_, batch.messages[i]);
    };
    // One thread per started 64 messages, up to threads_: 100 messages give 2, a full chunk 32
    // before the limit. An empty batch gives 0 and takes the single-thread path.
    unsigned n =
        std::min<unsigned>(threads_, static_cast<unsigned>((batch.messages.size() + 63) / 64));
    if (n <= 1) {
      work(0, 1);
      return;
    }
    std::vector<std::jthread> pool;
    // With n = 3, worker 1 judges messages 1, 4, 7 and so on. The pool joins as Judge returns, so
    // every slot is filled by then.
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work, t, n);
    work(0, n);
  }

  void Apply(Batch& batch) {
    for (std::size_t i = 0; i < batch.judged.size(); ++i) {
      TossResult r = ApplyJudged(state_, net_, std::move(batch.judged[i]));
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
          log_("message " + std::to_string(batch.messages[i].number) + " " + TossLogLine(r));
          break;
      }
      if (r.proposal && r.topic) report_.proposals.push_back({*r.topic, *r.proposal});
      if (r.topic && topics_.insert(*r.topic).second) report_.topics.push_back(*r.topic);
    }
  }

  NetworkState& state_;
  const NetIdentity& net_;
  const std::function<void(const std::string&)>& log_;
  unsigned threads_;
  TossReport& report_;
  std::vector<AreaMessage> reading_;
  Batch judging_;
  std::jthread judge_;
  std::set<MessageId> topics_;
};

}  // namespace

TossReport TossArea(NetworkState& state, const NetIdentity& net, AreaType type,
                    const std::string& path, std::uint32_t after,
                    const std::function<void(const std::string&)>& log, unsigned threads) {
  TossReport report;
  // All the machine's cores but one: the signature checks are the toss's cost.
  if (threads == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    // 8 cores give 7, 32 give 16, and 1 or an unknown count (0) gives 1.
    threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kThreadsMax);
  }
  Tosser tosser(state, net, log, threads, report);
  AreaVisitor visit{[&](const AreaMessage& m) { tosser.Add(m); },
                    [&](std::uint32_t number, const std::string& why) {
                      ++report.totals.unreadable;
                      log("message " + std::to_string(number) + " unreadable: " + why);
                    }};
  AreaScan scan =
      type == AreaType::kMsg ? ReadMsgArea(path, after, visit) : ReadJamBase(path, after, visit);
  tosser.Hand();
  tosser.Finish();
  report.ok = scan.ok;
  report.why = scan.why;
  // A failed read keeps the old mark, but chunks already applied stay in the state, so a toss from
  // that mark meets their messages again.
  report.last = scan.ok ? scan.last : after;
  report.renumbered = scan.renumbered;
  return report;
}

}  // namespace interbbs
