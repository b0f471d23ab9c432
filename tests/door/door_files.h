// A door directory for tests: strings.dat, KIVOR.CFG, DOOR.SYS and the two
// data files written and read directly in their record forms, and the door
// started on it the way a BBS or a sysop starts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/string_table.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/records.h"

namespace doortest {

struct TopicSample {
  std::string title;
  std::string author;
  std::vector<std::string> choices;
  std::vector<int> votes;  // per choice; shorter means 0
};

class DoorFiles : public testsupport::TempDir {
 public:
  // strings.dat from the default texts, with some entries replaced.
  void WriteStrings(const std::map<int, std::string>& replaced = {}) const {
    std::string data;
    for (int n = 1; n <= door::kStringEntries; ++n) {
      door::StringRecord record{};
      auto it = replaced.find(n);
      record.Assign(it != replaced.end() ? std::string_view(it->second)
                                         : door::kDefaultStrings[static_cast<std::size_t>(n - 1)]);
      data.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    Write("strings.dat", data);
  }
  // KIVOR.CFG naming the drop-file type.
  void WriteConfig(std::string_view dropType) const {
    WriteLines("KIVOR.CFG", {"kivor test board", "Sysop Person", dropType, "38400"});
  }
  // DOOR.SYS for a caller on COM1 (the caller's channel is standard input/output).
  void WriteDoorSys(std::string_view userName, std::string_view graphics = "GR",
                    std::string_view port = "COM1:", std::string_view minutes = "60") const {
    std::vector<std::string> lines(20);
    lines[0] = std::string(port);
    lines[1] = lines[4] = "38400";
    lines[3] = "1";
    lines[9] = std::string(userName);
    lines[10] = "Testville";
    lines[14] = "100";
    lines[17] = "3600";
    lines[18] = std::string(minutes);
    lines[19] = std::string(graphics);
    WriteLines("DOOR.SYS", lines);
  }
  // A remote door directory: strings, KIVOR.CFG saying DOOR.SYS, DOOR.SYS for `userName`.
  void SetUpRemote(std::string_view userName,
                   const std::map<int, std::string>& strings = {}) const {
    WriteStrings(strings);
    WriteConfig("DOOR.SYS");
    WriteDoorSys(userName);
  }

  void AddTopic(const TopicSample& topic) const { AddTopics(topic, 1); }
  // `count` copies of one topic, written at once.
  void AddTopics(const TopicSample& topic, int count) const {
    votedata::TopicRecord t{};
    t.title.Assign(topic.title);
    t.author.Assign(topic.author);
    for (std::size_t i = 0; i < topic.choices.size() && i < 20; ++i)
      t.choices[i].Assign(topic.choices[i]);
    int total = 0;
    for (std::size_t i = 0; i < topic.votes.size() && i < 20; ++i) {
      t.votes[i] = static_cast<std::int16_t>(topic.votes[i]);
      total += topic.votes[i];
    }
    t.totalVotes = static_cast<std::int16_t>(total);
    t.choiceCount = static_cast<std::int16_t>(topic.choices.size());
    std::string data;
    for (int i = 0; i < count; ++i) data.append(reinterpret_cast<const char*>(&t), sizeof t);
    Append("KIVOR1.DAT", data.data(), data.size());
  }
  void AddVote(int topicIndex, int choice, std::string_view name) const {
    votedata::VoteRecord v{};
    v.topicIndex = static_cast<std::uint8_t>(topicIndex);
    v.choiceNumber = static_cast<std::uint8_t>(choice);
    v.voterName.Assign(name);
    Append("KIVOR2.DAT", &v, sizeof v);
  }
  std::vector<votedata::TopicRecord> Topics() const {
    return Records<votedata::TopicRecord>("KIVOR1.DAT");
  }
  std::vector<votedata::VoteRecord> Votes() const {
    return Records<votedata::VoteRecord>("KIVOR2.DAT");
  }

  testsupport::ProcessOptions Options(std::vector<std::string> args = {}) const {
    testsupport::ProcessOptions o;
    o.program = KIVOR_BINARY;
    o.args = std::move(args);
    o.dir = Path();
    return o;
  }
  // The door for a caller on a socket that is its standard input and output,
  // as a host serving stdio on a socket starts it.
  testsupport::ProcessOptions OnSocket(std::vector<std::string> args = {}) const {
    testsupport::ProcessOptions o = Options(std::move(args));
    o.caller = testsupport::CallerKind::kSocket;
    o.caller_fd = 0;
    return o;
  }

 private:
  void Append(std::string_view name, const void* data, std::size_t size) const {
    Write(name, Read(name) + std::string(static_cast<const char*>(data), size));
  }
  template <typename R>
  std::vector<R> Records(std::string_view name) const {
    std::string data = Read(name);
    std::vector<R> out(data.size() / sizeof(R));
    if (!out.empty()) std::memcpy(out.data(), data.data(), out.size() * sizeof(R));
    return out;
  }
};

// How often `text` occurs in `s`.
inline int Occurrences(std::string_view s, std::string_view text) {
  int n = 0;
  for (std::size_t at = s.find(text); at != std::string_view::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

// Waits until the program has written `text` to the caller `count` times in all.
inline ::testing::AssertionResult WaitForOutput(testsupport::Terminal& t, std::string_view text,
                                                int count = 1) {
  return t.WaitUntil(
      [&t, text, count](const testsupport::VtermScreen&) {
        return Occurrences(t.process().Output(), text) >= count;
      },
      std::string(text) + " written " + std::to_string(count) + " times");
}

// The menu after start-up: its last item drawn in the menu colours.
inline ::testing::AssertionResult WaitForMenu(testsupport::Terminal& t) {
  return t.WaitForText("vote for everything");
}

// A caller on a BBS line: DOOR.SYS on COM1, the caller's ANSI terminal
// (code page 437, 80 x 24) on the door's standard input and output.
class RemoteCaller {
 public:
  explicit RemoteCaller(const DoorFiles& dir) : dir_(dir) {}
  ::testing::AssertionResult Start(std::vector<std::string> args = {}) {
    testsupport::ProcessOptions o = dir_.Options(std::move(args));
    o.rows = 24;
    if (!t.Start(o)) return ::testing::AssertionFailure() << t.Error();
    return WaitForMenu(t);
  }
  // Moves the bar down from where it stands to `item` and starts it.
  void Choose(int item) {
    std::string keys;
    for (int i = bar_; i != item; i = i % 5 + 1) keys += "\x1b[B";
    bar_ = item;
    t.Type(keys + "\r");
  }
  ::testing::AssertionResult Quit() {
    t.Type("q");
    testsupport::ExitStatus s = t.WaitForExit();
    if (s.exited && s.code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.Describe() << "\n" << t.Dump();
  }
  const std::string& Output() { return t.process().Output(); }
  // Waits for the next time the door writes `text` (counted from the start).
  ::testing::AssertionResult Next(std::string_view text) {
    return WaitForOutput(t, text, ++seen_[std::string(text)]);
  }
  // Waits until an item has ended and the menu is drawn again.
  ::testing::AssertionResult MenuBack() { return t.WaitForTextAt(32, 13, "     add a topic    "); }

  testsupport::Terminal t{testsupport::TerminalEncoding::kCp437};

 private:
  const DoorFiles& dir_;
  int bar_ = 1;
  std::map<std::string, int> seen_;
};

}  // namespace doortest
