/*
 * Carries out one requested change to a topic and reports the outcome as a sentence. ChangeTopic
 * settles the closing time and the clock first, lets ApplyTopicChange run a callback that edits
 * the record and rules, and words its report from copies made in that callback. The record screen
 * reopens topics through the same OpenTopic, so both ways of opening follow one rule.
 */
#include "editor/topic_jobs.h"

#include "editor/maintenance.h"
#include "editor/rule_words.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/topic_change.h"

namespace editor {

namespace {

using votedata::ResultsShown;
using votedata::TopicRecord;
using votedata::TopicRules;

std::string Local(std::int64_t utcMinutes, platform::Calendar& calendar) {
  return platform::FormatLocalDateTime(calendar.UtcMinutesToLocal(utcMinutes));
}

// Completes the sentence "shows its results ...", so these phrases are longer than the words of
// ResultsWord.
std::string ResultsWords(ResultsShown shown) {
  switch (shown) {
    case ResultsShown::kAlways:
      return "always";
    case ResultsShown::kVoted:
      return "to callers who have voted on it, and to all once it is closed";
    case ResultsShown::kClosed:
      return "once it is closed";
  }
  return "always";
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace

// The closed flag is tested first: a topic closed by hand reads "closed" without a time, even when
// a closing time is set.
std::string DescribeOpening(const TopicRules& rules, std::int64_t nowUtcMinutes,
                            platform::Calendar& calendar) {
  if (rules.closed) return "closed";
  if (rules.closesAt == 0) return "open";
  if (votedata::IsClosed(rules, nowUtcMinutes))
    return "closed since " + Local(rules.closesAt, calendar);
  return "open until " + Local(rules.closesAt, calendar);
}

// With nowUtcMinutes at 1000, a closesAt of 1000 is cleared while 1001 stays, so a closing time
// still ahead survives the opening.
void OpenTopic(TopicRules& rules, std::int64_t nowUtcMinutes) {
  rules.closed = false;
  // Opened means open: a closing time that has passed goes too.
  if (rules.closesAt != 0 && rules.closesAt <= nowUtcMinutes) rules.closesAt = 0;
}

int ChangeTopic(const votedata::DataFiles& files, const JobRequest& request,
                platform::Calendar& calendar, std::FILE* out, std::FILE* err) {
  const TopicJob& job = request.change;
  const std::string topicName = "topic " + text::IntToText(job.topic);
  std::int64_t closesAt = 0;
  // Converted before the update starts, so a time this zone lacks ends the job with the files
  // untouched. On that path job.closes holds a value, because "never" always converts.
  if (request.job == Job::kCloses) {
    const auto minutes = ClosingMinutes(TypedClosingTime{job.closes}, calendar);
    if (!minutes) {
      std::fprintf(err, "kivored: %s.\n", NoLocalTime(*job.closes).c_str());
      return kExitUsage;
    }
    closesAt = *minutes;
  }
  // One clock reading serves both the change and the report, so the wording cannot disagree with
  // what OpenTopic decided if the minute turns in between.
  const std::int64_t now = calendar.NowUtcMinutes();

  std::string refusal;
  TopicRecord topic{};
  TopicRules rules;
  // Topic numbers count from 1 and indexes from 0, so topic 3 is index 2. The callback returns
  // false to refuse the change.
  const votedata::ChangeResult result =
      votedata::ApplyTopicChange(files, job.topic - 1, [&](TopicRecord& t, TopicRules& r) {
        switch (request.job) {
          case Job::kClose:
            r.closed = true;
            break;
          case Job::kOpen:
            OpenTopic(r, now);
            break;
          case Job::kCloses:
            r.closesAt = closesAt;
            break;
          case Job::kResults:
            r.resultsShown = job.results;
            break;
          case Job::kOwnChoices:
            r.ownChoices = job.ownChoices;
            break;
          case Job::kTitle:
            t.title.Assign(job.text);
            break;
          case Job::kChoice: {
            // The choice is checked against the record handed to the callback, the same one that
            // is edited. With 3 usable choices, choice 2 goes to slot 1 and choice 4 is refused
            // with "topic 5 has 3 choices, no choice 4".
            const int choices = votedata::UsableChoices(t);
            if (job.choice > choices) {
              refusal = topicName + " has " + text::IntToText(choices) +
                        (choices == 1 ? " choice" : " choices") + ", no choice " +
                        text::IntToText(job.choice);
              return false;
            }
            t.choices[static_cast<std::size_t>(job.choice - 1)].Assign(job.text);
            break;
          }
          default:
            return false;
        }
        // Copied after the edit, so the report quotes what the record holds and not the text that
        // was asked for.
        topic = t;
        rules = r;
        return true;
      });

  switch (result) {
    case votedata::ChangeResult::kNoSuchTopic: {
      const std::int32_t count = files.topics.Count();
      std::fprintf(err, "kivored: there is no %s; %s holds %s.\n", topicName.c_str(),
                   votedata::kTopicFileName,
                   (text::IntToText(count) + (count == 1 ? " topic" : " topics")).c_str());
      return kExitUsage;
    }
    case votedata::ChangeResult::kRefused:
      std::fprintf(err, "kivored: %s.\n", refusal.c_str());
      return kExitUsage;
    case votedata::ChangeResult::kNotStored:
      std::fprintf(err, "kivored: %s was not changed.\n", topicName.c_str());
      return platform::kStatusDiskWrite;
    case votedata::ChangeResult::kChanged:
    case votedata::ChangeResult::kUnchanged:
      break;
  }
  // A request for what already holds is a success too; only the wording differs.
  const bool changed = result == votedata::ChangeResult::kChanged;
  std::string line = "Topic " + text::IntToText(job.topic);
  switch (request.job) {
    case Job::kClose:
    case Job::kOpen:
    case Job::kCloses:
      line += std::string(changed ? " is now " : " is ") + DescribeOpening(rules, now, calendar);
      break;
    case Job::kResults:
      line += std::string(changed ? " now shows" : " shows") + " its results " +
              ResultsWords(rules.resultsShown);
      break;
    case Job::kOwnChoices:
      line += std::string(changed ? " now " : " ") +
              (rules.ownChoices ? "takes callers' own choices" : "takes no own choices");
      break;
    case Job::kTitle:
      line += std::string(changed ? " is now titled " : " is titled ") +
              Quoted(text::CleanText(topic.title.View()));
      break;
    case Job::kChoice:
      // Replaces the "Topic n" start, since this sentence opens with the choice.
      line =
          "Choice " + text::IntToText(job.choice) + " of topic " + text::IntToText(job.topic) +
          (changed ? " is now " : " is ") +
          Quoted(text::CleanText(topic.choices[static_cast<std::size_t>(job.choice - 1)].View()));
      break;
    default:
      break;
  }
  // Gives "Topic 3 is now closed." after a change and "Topic 3 is closed; nothing changed."
  // without one.
  line += changed ? "." : "; nothing changed.";
  std::fprintf(out, "%s\n", line.c_str());
  return kExitOk;
}

}  // namespace editor
