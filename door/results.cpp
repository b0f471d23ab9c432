/*
 * Shows one topic's choices, with votes and shares beside them or, while the topic's rules hold
 * the counts back, without them. The topic record the caller picked supplies both choices and
 * counts; the rules and the caller's own vote are looked up in the data files by topic number.
 * Both paths end by waiting for a key, because the menu clears the screen afterwards.
 */
#include "door/results.h"

#include <optional>
#include <string>

#include "door/door.h"
#include "door/listing.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/terminal/output.h"
#include "text/text.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace door {

namespace {

constexpr int kCountsColumn = 65;

}  // namespace

void ShowResultsList(kit::Kit& kit, const StringTable& strings,
                     const votedata::TopicRecord& workTopic) {
  const std::string entry = strings.Entry(StringEntry::kChoiceList);
  const int count = votedata::UsableChoices(workTopic);
  const std::string countsEntry = count > 0 ? strings.Entry(StringEntry::kVoteCounts) : "";
  kit::MorePager pager(kit);
  // The count is tested first, so the pager is not asked for a line after the last choice; a false
  // answer from it ends the list early.
  for (int i = 1; i <= count && pager.NextLine(); ++i) {
    // Choices count from 1 and the array from 0: choice 3 reads votes[2].
    const std::int32_t votes = workTopic.votes[static_cast<std::size_t>(i - 1)];
    kit::WritePipe(kit, ChoiceLine(entry, workTopic, i));
    // The choice was written without a line end, so the cursor's current row is still its row.
    kit::MoveCursor(kit, kCountsColumn, kit.console.grid.WhereY());
    kit::WritePipeLine(kit,
                       FillCodes(countsEntry, {{"%N", text::IntToText(votes)},
                                               {"%P", PercentText(votes, workTopic.totalVotes)}}));
  }
}

void ShowResults(Door& door) {
  const std::optional<ChosenTopic> chosen = ChooseTopicToShow(door, StringEntry::kResultsQuestion);
  if (!chosen) return;
  // The results rule as it is now: held-back counts are left out, with a line.
  const votedata::TopicRules rules = votedata::ReadTopicRules(door.dataFiles, chosen->topic);
  const bool voted =
      votedata::FindVote(door.dataFiles, chosen->topic, door.kit.session.userName.View())
          .has_value();
  if (votedata::MayShowResults(rules, door.calendar.NowUtcMinutes(), voted)) {
    ShowResultsList(door.kit, door.strings, chosen->workTopic);
  } else {
    ShowChoiceList(door.kit, door.strings, chosen->workTopic);
    kit::WritePipeLine(door.kit,
                       door.kit.settings.Text(rules.resultsShown == votedata::ResultsShown::kVoted
                                                  ? "results_after_voting"
                                                  : "results_after_closing"));
  }
  PressAnyKey(door);
}

}  // namespace door
