// The results bulletins as a BBS shows them to callers and a web server to
// everyone: the ANSI one drawn by a terminal emulator, the HTML one checked by
// tidy, both from a topic whose texts callers made hostile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vterm_screen.h"

namespace {

using edtest::Topic;
using edtest::Vote;
using testsupport::TempDir;

// A sound topic, a hostile one, and one of 20 choices without votes.
void WriteFixture(const TempDir& dir) {
  std::vector<std::string> many;
  for (int i = 1; i <= 20; ++i) many.push_back("Choice number " + std::to_string(i));
  edtest::WriteDataFiles(
      dir,
      {Topic("Best colour?", "Ann", {"Red", "Blue", "Green"}, {1, 2, 0}),
       Topic("\x1b]0;owned\x07<script>alert(1)</script> & |12red\x1b[2J", "B\x82\x9b|17ob",
             {"Caf\x82 & <b>tea</b>", std::string(60, 'w'), "|04a\x1b[5m|19b"}, {4, 0, 1}),
       Topic("Many", "Cy", many)},
      {Vote(0, 1, "Zed"), Vote(0, 2, "Amy"), Vote(0, 2, "Kim")});
}

// The bulletin without its own escape sequences (its start and its colours,
// ESC [0;3fg;4bgm with 1; for the bright ones); any other ESC stays.
std::string WithoutOwnSequences(const std::string& ans) {
  std::string out;
  for (std::size_t i = 0; i < ans.size();) {
    bool own = false;
    for (const char* fixed : {"\x1b[0m", "\x1b[2J", "\x1b[H"})
      if (ans.compare(i, std::strlen(fixed), fixed) == 0) {
        i += std::strlen(fixed);
        own = true;
      }
    if (!own && ans.compare(i, 4, "\x1b[0;") == 0) {
      std::size_t at = i + 4;
      if (ans.compare(at, 2, "1;") == 0) at += 2;
      auto digit = [&](std::size_t k) { return k < ans.size() && ans[k] >= '0' && ans[k] <= '7'; };
      if (ans.compare(at, 1, "3") == 0 && digit(at + 1) && ans.compare(at + 2, 2, ";4") == 0 &&
          digit(at + 4) && ans.compare(at + 5, 1, "m") == 0) {
        i = at + 6;
        own = true;
      }
    }
    if (!own) out += ans[i++];
  }
  return out;
}

// What the program printed, the exit code.
edtest::CommandResult Kivored(const TempDir& dir, std::vector<std::string> args) {
  return edtest::RunKivored(dir, std::move(args));
}

TEST(AnsiBulletin, ShowsEveryTopicWithBarsInTheirColumnsAndNoCallerSequence) {
  TempDir dir;
  WriteFixture(dir);
  const edtest::CommandResult r = Kivored(dir, {"/BULLETIN=results.ans"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Results written to \"results.ans\".\n");
  const std::string ans = dir.Read("results.ans");

  // The only escape sequences are the bulletin's own colours and its start.
  const std::string stripped = WithoutOwnSequences(ans);
  EXPECT_EQ(stripped.find('\x1b'), std::string::npos) << "a caller's sequence got through";
  EXPECT_EQ(stripped.find('\x07'), std::string::npos);
  // No line is as wide as the screen; lines end in CR LF.
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = stripped.find("\r\n", at)) != std::string::npos;
       at = end + 2, ++lines)
    EXPECT_LT(end - at, 80u) << stripped.substr(at, end - at);
  // Two title rows, then the three topics: heading, choices, total, gap; the
  // colours reset on a line of its own, ended too.
  EXPECT_EQ(lines, 2u + (3 + 3) + (3 + 3) + (20 + 3) + 1);
  EXPECT_TRUE(ans.ends_with("\r\n\x1b[0m\r\n"));

  testsupport::VtermScreen screen(testsupport::TerminalEncoding::kCp437, 80, 60);
  screen.Feed(ans);
  ASSERT_TRUE(screen.Contains("Voting booth results")) << screen.Dump();
  // Topic 1: 1, 2 and 0 of 3 votes: 33 %, 66 %, 0 % fill 8, 16 and 0 of 25 cells.
  const auto heading = screen.Find("Best colour? - Ann");
  ASSERT_TRUE(heading) << screen.Dump();
  const int row = heading->row + 1;
  const int filled[] = {8, 16, 0};
  const char* counts[] = {"votes(1/33%)", "votes(2/66%)", "votes(0/0%)"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(screen.Text(1, row + i, 4), " " + std::to_string(i + 1) + ": ");
    for (int c = 36; c <= 60; ++c) {
      const testsupport::CellInfo cell = screen.Cell(c, row + i);
      const bool full = c - 36 < filled[i];
      EXPECT_EQ(cell.cp437, full ? 0xDB : 0xB0) << "column " << c;
      EXPECT_EQ(cell.foreground, full ? 14 : 8) << "column " << c;
    }
    EXPECT_EQ(screen.Text(62, row + i, static_cast<int>(std::string(counts[i]).size())), counts[i]);
  }
  EXPECT_EQ(screen.Text(5, row + 3, 14), "Total: 3 votes");

  // The hostile topic: its control bytes gone, its pipe codes colours, its
  // code page 437 letters shown as such, its long choice cut to 30.
  const auto hostile = screen.Find("]0;owned<script>alert(1)</script> & red[2J - B");
  ASSERT_TRUE(hostile) << screen.Dump();
  const int redAt = hostile->column +
                    static_cast<int>(std::string("]0;owned<script>alert(1)</script> & ").size());
  EXPECT_EQ(screen.Foreground(redAt, hostile->row), 12);
  EXPECT_EQ(screen.Foreground(hostile->column, hostile->row), 10);
  EXPECT_EQ(screen.Text(5, hostile->row + 1, 17), "Caf\xc3\xa9 & <b>tea</b>");
  EXPECT_EQ(screen.Text(5, hostile->row + 2, 31), std::string(30, 'w') + " ");
  EXPECT_EQ(screen.Text(5, hostile->row + 3, 5), "a[5mb");
  EXPECT_EQ(screen.Foreground(5, hostile->row + 3), 4);
  EXPECT_EQ(screen.Background(8, hostile->row + 3), 0);
  EXPECT_EQ(screen.Background(9, hostile->row + 3), 3);
  EXPECT_FALSE(screen.Cell(5, hostile->row + 3).blink);
  // 20 choices fit: the topic's rows end with its total.
  const auto many = screen.Find("Many - Cy");
  ASSERT_TRUE(many);
  EXPECT_EQ(screen.Text(1, many->row + 20, 22), "20: Choice number 20  ");
  EXPECT_EQ(screen.Text(5, many->row + 21, 14), "Total: 0 votes");
}

// tidy's verdict on an HTML file: its error lines (none for a valid page).
std::string TidyErrors(const std::string& path) {
  const std::string command = "tidy -e -q '" + path + "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << out;
  std::string errors;
  for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.find("Error:") != std::string::npos) errors += line + "\n";
  }
  return errors;
}

TEST(HtmlBulletin, IsOneValidPageWithEveryCallerTextEscapedAndNoScript) {
  TempDir dir;
  WriteFixture(dir);
  const edtest::CommandResult r = Kivored(dir, {"/html=results.html"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = dir.Read("results.html");
  EXPECT_EQ(TidyErrors(dir.File("results.html")), "");

  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n"));
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import"})
    EXPECT_EQ(lower.find(outside), std::string::npos) << "a script or an outside resource";
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; <span class=\"f12\">red[2J"
                      "</span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("B\xc3\xa9\xc2\xa2<span class=\"b1\">ob</span>"), std::string::npos);
  EXPECT_NE(html.find("Caf\xc3\xa9 &amp; &lt;b&gt;tea&lt;/b&gt;"), std::string::npos);
  // Each choice with its votes, percentage and bar.
  EXPECT_NE(html.find(">Blue</td><td class=\"v\">2</td><td class=\"p\">66%</td><td class=\"b\">"
                      "<div class=\"bar\"><div class=\"fill\" style=\"width:66%\">"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"total\">Total: 3 votes</p>"), std::string::npos);
}

// WCAG 2 relative luminance of "#rrggbb" or "#rgb".
double Luminance(std::string hex) {
  if (hex.size() == 4) hex = {'#', hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
  double l = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c =
        std::stoi(hex.substr(static_cast<std::size_t>(1 + 2 * i), 2), nullptr, 16) / 255.0;
    l += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}

double Contrast(const std::string& a, const std::string& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(HtmlBulletin, EveryTextColourIsReadableOnThePageAndThePageSaysWhenItWasMade) {
  TempDir dir;
  WriteFixture(dir);
  char before[32], after[32];
  auto stamp = [](char* out) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(out, 32, "%Y-%m-%d %H:%M", &tm);
  };
  stamp(before);
  ASSERT_EQ(Kivored(dir, {"/HTML=results.html"}).code, 0);
  stamp(after);
  const std::string html = dir.Read("results.html");

  // The "#rrggbb" (or "#rgb") that follows `at`.
  auto colourAt = [&html](std::size_t at) {
    std::size_t end = at + 1;
    while (end < html.size() && std::isxdigit(static_cast<unsigned char>(html[end]))) ++end;
    return html.substr(at, end - at);
  };
  const std::string bodyRule = "body{background:";
  const std::size_t body = html.find(bodyRule);
  ASSERT_NE(body, std::string::npos);
  const std::string page = colourAt(body + bodyRule.size());
  // Every colour given to text: the elements' own and each pipe colour's
  // class, black (f0) among them.
  int colours = 0;
  for (std::size_t at = html.find("color:#"); at != std::string::npos;
       at = html.find("color:#", at + 1)) {
    if (html[at - 1] != '{' && html[at - 1] != ';') continue;  // not "background-color"
    const std::string colour = colourAt(at + 6);
    ++colours;
    EXPECT_GE(Contrast(colour, page), 4.5) << colour << " on " << page;
  }
  EXPECT_GE(colours, 16 + 6);
  EXPECT_NE(html.find(".f0{color:"), std::string::npos);

  const std::string asOf = "<p class=\"asof\">As of ";
  const std::size_t stampAt = html.find(asOf);
  ASSERT_NE(stampAt, std::string::npos) << html;
  const std::string made = html.substr(stampAt + asOf.size(), 16);
  EXPECT_EQ(html.compare(stampAt + asOf.size() + 16, 4, "</p>"), 0) << html.substr(stampAt, 40);
  EXPECT_TRUE(made == before || made == after)
      << made << " not between " << before << " and " << after;
}

TEST(Bulletins, ReplaceTheOldFileWholeAndLeaveItWhenTheyCannotBeWritten) {
  TempDir dir;
  WriteFixture(dir);
  dir.Write("results.html", "old");
  ASSERT_EQ(Kivored(dir, {"/HTML=results.html"}).code, 0);
  EXPECT_NE(dir.Read("results.html"), "old");
  // With no topics there is still a page, saying so.
  edtest::WriteDataFiles(dir, {}, {});
  ASSERT_EQ(Kivored(dir, {"/BULLETIN=empty.ans"}).code, 0);
  EXPECT_NE(dir.Read("empty.ans").find("No topics exist!"), std::string::npos);
  const edtest::CommandResult r = Kivored(dir, {"/BULLETIN=missing/x.ans"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Runtime error 2 at missing/x.ans create.\n");
}

}  // namespace

namespace {

// The ballot rules as callers who have not voted meet them: a closed topic
// marked, held-back results left out with the line that says when they come.
TEST(Bulletins, MarkClosedTopicsAndLeaveOutHeldBackResults) {
  TempDir dir;
  WriteFixture(dir);
  for (const char* job : {"/CLOSE=1", "/RESULTS=2,closed", "/RESULTS=3,voted"})
    ASSERT_EQ(Kivored(dir, {job}).code, 0) << job;
  ASSERT_EQ(Kivored(dir, {"/BULLETIN=results.ans"}).code, 0);
  ASSERT_EQ(Kivored(dir, {"/HTML=results.html"}).code, 0);

  testsupport::VtermScreen screen(testsupport::TerminalEncoding::kCp437, 80, 60);
  screen.Feed(dir.Read("results.ans"));
  auto row = [&](int r) {
    std::string s = screen.RowText(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  const auto heading = screen.Find("Best colour? - Ann [closed]");
  ASSERT_TRUE(heading) << screen.Dump();
  EXPECT_EQ(heading->row, 3);
  EXPECT_NE(row(5).find("votes(2/66%)"), std::string::npos) << row(5);  // a closed topic's counts
  // Topic 2: its three choices without counts, then the line.
  EXPECT_EQ(row(10), " 1: Caf\u00e9 & <b>tea</b>");
  EXPECT_EQ(row(13), "    Results after closing");
  EXPECT_EQ(row(36), "    Results for callers who have voted");  // after 20 choices
  const std::string html = dir.Read("results.html");
  EXPECT_EQ(TidyErrors(dir.File("results.html")), "");
  EXPECT_NE(html.find("Ann <span class=\"f12\">[closed]</span></h2>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"total\">Results after closing</p>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"total\">Results for callers who have voted</p>"),
            std::string::npos);
  EXPECT_EQ(html.find("66%\"></div></div></td></tr>\n</table>\n<p class=\"total\">Results"),
            std::string::npos);
  // Closed by its time: /OPEN shows the counts of topic 2 once more only after it closes.
  ASSERT_EQ(Kivored(dir, {"/CLOSES=2,2001-01-01 00:00"}).code, 0);
  ASSERT_EQ(Kivored(dir, {"/HTML=results.html"}).code, 0);
  EXPECT_EQ(dir.Read("results.html").find("Results after closing"), std::string::npos);
}

}  // namespace
