/*
 * Turns a topic's rules and stored counts into what a bulletin prints: closed or not, counts or a
 * line in their place, and how far each bar fills.
 */
#include "editor/bulletin_results.h"

#include <algorithm>

namespace editor {

int BarPercent(const votedata::TopicRecord& topic, int choice) {
  // A percentage of 150 fills the bar to 100 and one of -5 to 0; the HTML page prints the figure
  // beside it unclamped.
  return static_cast<int>(std::clamp<std::int64_t>(votedata::ChoicePercent(topic, choice), 0, 100));
}

BulletinView ViewOf(const votedata::TopicRules& rules, std::int64_t nowUtcMinutes) {
  BulletinView view;
  view.closed = votedata::IsClosed(rules, nowUtcMinutes);
  // A bulletin's reader has voted on nothing.
  view.showCounts = votedata::MayShowResults(rules, nowUtcMinutes, /*hasVoted=*/false);
  // heldBack stays empty while counts are shown; when they are not, every setting but kVoted gets
  // the closing text.
  if (!view.showCounts)
    view.heldBack = rules.resultsShown == votedata::ResultsShown::kVoted
                        ? "Results for callers who have voted"
                        : "Results after closing";
  return view;
}

}  // namespace editor
