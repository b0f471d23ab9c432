// The HTML bulletin: one page, its style inline, no script and nothing from
// outside. Each topic is a section with its heading (number, title, author),
// a table of its choices (number, text, votes, percentage, bar) and its total.
// Caller texts are cleaned, decoded from code page 437 and escaped; their pipe
// codes become spans of the colour classes f0-f15 and b0-b7.
#include <cstdint>
#include <string>

#include "editor/bulletin.h"
#include "editor/bulletin_results.h"
#include "editor/maintenance_survey.h"
#include "editor/pipe_runs.h"
#include "text/cp437.h"
#include "text/text.h"

namespace editor {

namespace {

using text::IntToText;

// The PC palette, for backgrounds.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The same sixteen colours for text on the page's black: the dark ones made
// lighter, each keeping its hue and staying apart from its bright twin, so
// that every one reaches a contrast of 4.5:1 or more against black (black
// itself becomes a dim grey).
constexpr const char* kTextPalette[16] = {
    "#767676", "#4a7cff", "#00aa00", "#00aaaa", "#e04040", "#d040d0", "#c07020", "#aaaaaa",
    "#8c8c8c", "#8c8cff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

constexpr PipeColour kDefault{7, 0};

std::string TextColour(int pipe) {
  return std::string("color:") + kTextPalette[pipe];
}

std::string Style() {
  std::string css = "body{background:#000;" + TextColour(7) +
                    ";font-family:monospace;margin:1em auto;max-width:60em}";
  css += "h1{" + TextColour(15) + ";text-align:center}";
  css += "p.asof{" + TextColour(7) + ";text-align:center}";
  css += "h2{" + TextColour(10) + ";font-size:1.1em;margin-bottom:0.3em}";
  css += "table{border-collapse:collapse;width:100%}";
  css += "td{padding:0.1em 0.5em;vertical-align:middle}";
  css += "td.n,td.v,td.p{text-align:right;white-space:nowrap}";
  css += "td.n{" + TextColour(8) + ";width:2em}";
  css += "td.v,td.p{" + TextColour(1) + ";width:4em}";
  css += "td.c{" + TextColour(9) + "}";
  css += "td.b{width:40%}";
  css += ".bar{background:#555;height:0.8em}.fill{background:#ffff55;height:100%}";
  css += "p.total{" + TextColour(9) + ";margin-top:0.3em}";
  for (int i = 0; i < 16; ++i) css += std::string(".f") + IntToText(i) + "{" + TextColour(i) + "}";
  for (int i = 0; i < 8; ++i)
    css += std::string(".b") + IntToText(i) + "{background:" + kPalette[i] + "}";
  return css;
}

// Text for HTML: decoded from code page 437, with the five markup characters
// escaped.
std::string Escaped(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += text::Cp437ToUtf8(std::string_view(&c, 1));
    }
  }
  return out;
}

// A caller's text with its pipe codes as spans; runs in the surrounding
// element's colour need none.
std::string Marked(std::string_view text, PipeColour base) {
  std::string out;
  for (const PipeRun& r : PipeRuns(text::CleanText(text), base)) {
    if (r.colour == base) {
      out += Escaped(r.text);
      continue;
    }
    std::string classes;
    if (r.colour.foreground != base.foreground) classes += "f" + IntToText(r.colour.foreground);
    if (r.colour.background != base.background)
      classes += (classes.empty() ? "b" : " b") + IntToText(r.colour.background);
    out += "<span class=\"" + classes + "\">" + Escaped(r.text) + "</span>";
  }
  return out;
}

void WriteTopic(OutputFile& out, std::int32_t record, const votedata::TopicRecord& topic,
                const BulletinView& view) {
  std::string html = "<section>\n<h2>" + IntToText(std::int64_t{record} + 1) + ". " +
                     Marked(topic.title.View(), {10, 0}) + " <span class=\"f7\">by</span> " +
                     Marked(topic.author.View(), {10, 0}) +
                     (view.closed ? std::string(" <span class=\"f12\">") + kClosedMarker + "</span>"
                                  : std::string()) +
                     "</h2>\n";
  const int choices = votedata::UsableChoices(topic);
  if (!view.showCounts) {
    if (choices > 0) {
      html += "<table>\n";
      for (int i = 1; i <= choices; ++i)
        html += "<tr><td class=\"n\">" + IntToText(i) + "</td><td class=\"c\">" +
                Marked(topic.choices[static_cast<std::size_t>(i - 1)].View(), {9, 0}) +
                "</td></tr>\n";
      html += "</table>\n";
    }
    out.Write(html + "<p class=\"total\">" + view.heldBack + "</p>\n</section>\n");
    return;
  }
  if (choices > 0) {
    html += "<table>\n";
    for (int i = 1; i <= choices; ++i) {
      const std::int16_t votes = topic.votes[static_cast<std::size_t>(i - 1)];
      html += "<tr><td class=\"n\">" + IntToText(i) + "</td><td class=\"c\">" +
              Marked(topic.choices[static_cast<std::size_t>(i - 1)].View(), {9, 0}) +
              "</td><td class=\"v\">" + IntToText(votes) + "</td><td class=\"p\">" +
              IntToText(votedata::ChoicePercent(topic, i)) +
              "%</td><td class=\"b\"><div class=\"bar\"><div class=\"fill\" style=\"width:" +
              IntToText(BarPercent(topic, i)) + "%\"></div></div></td></tr>\n";
    }
    html += "</table>\n";
  }
  html += "<p class=\"total\">Total: " + IntToText(topic.totalVotes) +
          (topic.totalVotes == 1 ? " vote" : " votes") + "</p>\n</section>\n";
  out.Write(html);
}

// "YYYY-MM-DD HH:MM" of the clock's local time.
std::string AsOf(platform::Clock& clock) {
  // The date again after the time: a minute read across midnight is read
  // again, with its own day.
  platform::ClockDate d = clock.Today();
  platform::ClockTime t = clock.Now();
  const platform::ClockDate after = clock.Today();
  if (after.day != d.day || after.month != d.month || after.year != d.year) {
    d = after;
    t = clock.Now();
  }
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + IntToText(n); };
  return IntToText(d.year) + "-" + two(d.month) + "-" + two(d.day) + " " + two(t.hour) + ":" +
         two(t.minute);
}

}  // namespace

void WriteHtmlBulletin(const votedata::DataFiles& files, OutputFile& out, platform::Clock& clock,
                       std::int64_t nowUtcMinutes) {
  out.Write(std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width\">\n<title>") +
            kBulletinTitle + "</title>\n<style>\n" + Style() + "\n</style>\n</head>\n<body>\n<h1>" +
            kBulletinTitle + "</h1>\n<p class=\"asof\">As of " + AsOf(clock) + "</p>\n");
  const FileShape shape = ShapeOf(files);
  if (shape.topicRecords == 0) out.Write("<p>No topics exist!</p>\n");
  const auto rules = votedata::ReadAllTopicRules(files, shape.topicRecords);
  ForEachTopic(files, shape, [&](std::int32_t record, const votedata::TopicRecord& topic) {
    WriteTopic(out, record, topic, ViewOf(rules[static_cast<std::size_t>(record)], nowUtcMinutes));
  });
  out.Write("</body>\n</html>\n");
}

}  // namespace editor
