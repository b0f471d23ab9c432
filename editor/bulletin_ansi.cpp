// The ANSI bulletin. One topic:
//
//   row 1        the heading "title - author", centred, as the door shows it
//   rows 2-21    one row per choice (at most 20):
//                  columns  1-4   the number and ": "
//                  columns  5-34  the choice's text (cut to 30 characters)
//                  columns 36-60  the bar: 25 cells, one for every 4 %
//                  columns 62-78  "votes(" count "/" percentage "%)"
//   next row     the topic's total
//   next row     empty
//
// A closed topic's heading ends in " [closed]"; a topic whose results are
// held back has its choice rows without bar and votes, and in place of the
// total the line that says when they are shown.
//
// so a topic takes at most 23 rows, and no row reaches column 80.
#include <algorithm>
#include <cstdint>
#include <string>

#include "editor/bulletin.h"
#include "editor/bulletin_results.h"
#include "editor/maintenance_survey.h"
#include "editor/pipe_runs.h"
#include "text/text.h"

namespace editor {

namespace {

constexpr std::size_t kLineColumns = 79;
constexpr std::size_t kTextColumns = 30;
constexpr int kBarCells = 25;
constexpr char kFullBlock = '\xDB';
constexpr char kLightShade = '\xB0';

constexpr PipeColour kPlain{7, 0};
constexpr PipeColour kHeading{10, 0};
constexpr PipeColour kMarker{12, 0};

// The writer of one bulletin: colours as ANSI sequences, sent only when they
// change.
class AnsiWriter {
 public:
  explicit AnsiWriter(OutputFile& out) : out_(out) {}

  void Text(PipeColour c, std::string_view text) {
    if (text.empty()) return;
    Colour(c);
    out_.Write(text);
  }
  void Runs(const std::vector<PipeRun>& runs) {
    for (const PipeRun& r : runs) Text(r.colour, r.text);
  }
  void Blanks(std::size_t n) { Text(kPlain, std::string(n, ' ')); }
  void LineEnd() { out_.Write("\r\n"); }
  void Raw(std::string_view bytes) { out_.Write(bytes); }

 private:
  void Colour(PipeColour c) {
    if (c == current_) return;
    // A reset, then bold for the bright foregrounds 8-15.
    std::string seq = "\x1b[0;";
    if (c.foreground >= 8) seq += "1;";
    seq += "3" + text::IntToText(kAnsiDigit[c.foreground % 8]) + ";4" +
           text::IntToText(kAnsiDigit[c.background]) + "m";
    out_.Write(seq);
    current_ = c;
  }

  // PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, grey) as
  // ANSI's digits (black, red, green, yellow, blue, magenta, cyan, white).
  static constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  OutputFile& out_;
  PipeColour current_{-1, -1};  // unknown at the start: the first colour is sent
};

// A text with pipe codes, from callers or not, as runs cut to `columns`.
std::vector<PipeRun> Cut(std::string_view text, PipeColour colour, std::size_t columns) {
  std::vector<PipeRun> runs = PipeRuns(text::CleanText(text), colour);
  CutRuns(runs, columns);
  return runs;
}

void Centred(AnsiWriter& w, const std::vector<PipeRun>& runs) {
  w.Blanks((80 - RunsLength(runs)) / 2);
  w.Runs(runs);
  w.LineEnd();
}

void WriteTopic(AnsiWriter& w, const votedata::TopicRecord& topic, const BulletinView& view) {
  // The door's heading: "|10%T - %U", one text, so a colour of the title goes on.
  const std::string heading =
      text::CleanText(topic.title.View()) + " - " + text::CleanText(topic.author.View());
  const std::string marker = view.closed ? std::string(" ") + kClosedMarker : std::string();
  std::vector<PipeRun> headingRuns = Cut(heading, kHeading, kLineColumns - marker.size());
  if (!marker.empty()) headingRuns.push_back({marker, kMarker});
  Centred(w, headingRuns);

  const int choices = votedata::UsableChoices(topic);
  for (int i = 1; i <= choices; ++i) {
    const std::string number = text::IntToText(i);
    w.Blanks(2 - number.size());
    w.Text({8, 0}, number);
    w.Text({1, 0}, ": ");
    const auto text =
        Cut(topic.choices[static_cast<std::size_t>(i - 1)].View(), {9, 0}, kTextColumns);
    w.Runs(text);
    if (!view.showCounts) {
      w.LineEnd();
      continue;
    }
    w.Blanks(kTextColumns - RunsLength(text) + 1);

    const int filled = BarPercent(topic, i) * kBarCells / 100;
    w.Text({14, 0}, std::string(static_cast<std::size_t>(filled), kFullBlock));
    w.Text({8, 0}, std::string(static_cast<std::size_t>(kBarCells - filled), kLightShade));
    w.Blanks(1);

    const std::int16_t votes = topic.votes[static_cast<std::size_t>(i - 1)];
    w.Text({10, 0}, "votes");
    w.Text({9, 0}, "(");
    w.Text({1, 0}, text::IntToText(votes));
    w.Text({8, 0}, "/");
    w.Text({1, 0}, text::IntToText(votedata::ChoicePercent(topic, i)) + "%");
    w.Text({9, 0}, ")");
    w.LineEnd();
  }
  w.Blanks(4);
  if (!view.showCounts) {
    w.Text(kMarker, view.heldBack);
    w.LineEnd();
    w.LineEnd();
    return;
  }
  w.Text({9, 0}, "Total: ");
  w.Text({1, 0}, text::IntToText(topic.totalVotes));
  w.Text({9, 0}, topic.totalVotes == 1 ? " vote" : " votes");
  w.LineEnd();
  w.LineEnd();
}

}  // namespace

void WriteAnsiBulletin(const votedata::DataFiles& files, OutputFile& out,
                       std::int64_t nowUtcMinutes) {
  AnsiWriter w(out);
  w.Raw("\x1b[0m\x1b[2J\x1b[H");
  Centred(w, PipeRuns(kBulletinTitle, {15, 0}));
  w.LineEnd();
  const FileShape shape = ShapeOf(files);
  if (shape.topicRecords == 0) Centred(w, PipeRuns("No topics exist!", {9, 0}));
  const auto rules = votedata::ReadAllTopicRules(files, shape.topicRecords);
  ForEachTopic(files, shape, [&](std::int32_t record, const votedata::TopicRecord& topic) {
    WriteTopic(w, topic, ViewOf(rules[static_cast<std::size_t>(record)], nowUtcMinutes));
  });
  // The colours reset, and the line ended, so that a host's plain file
  // display leaves nothing after the last line.
  w.Raw("\x1b[0m");
  w.LineEnd();
}

}  // namespace editor
