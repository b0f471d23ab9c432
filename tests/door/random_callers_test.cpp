// The real door under callers who type anything: random and mutated caller
// streams (menu keys, arrows, Enter, escape sequences cut short, long lines,
// raw bytes), with a hang-up at a random point. After every run the door
// must have ended soon after the hang-up, not by a signal and without a
// run-time error or a sanitizer report, and the data files must keep their
// rules (whole records, counts equal to the votes, one vote of a caller on a
// topic).
//
// The runs are fixed by their seeds, so a failure names its seed and repeats.
// KIVOR_RANDOM_CALLER_RUNS sets the runs of each shard (default 12).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/door/door_files.h"
#include "tests/door/file_rules.h"

namespace {

using doortest::DoorFiles;
using testsupport::Millis;

int RunsPerShard() {
  const char* runs = std::getenv("KIVOR_RANDOM_CALLER_RUNS");
  return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : 12;
}

// What a caller's terminal may send besides the door's own keys: keys
// the door does not use, escape sequences cut short or unknown, telnet
// commands, code page 437 bytes, long lines, anything at all.
std::string Noise(std::mt19937& random) {
  static const std::vector<std::string> kKeys = {"\n",
                                                 "y",
                                                 "n",
                                                 "Y",
                                                 "N",
                                                 "0",
                                                 "21",
                                                 "99",
                                                 "-1",
                                                 "\x1b[H",
                                                 "\x1b[F",
                                                 "\x1b[6~",
                                                 "\x1b",
                                                 "\x1b[",
                                                 "\x1bO",
                                                 "\x1b[1;5",
                                                 "\x08",
                                                 "\x7f",
                                                 "\x03",
                                                 "\x1c",
                                                 std::string(1, '\0'),
                                                 "\t",
                                                 " ",
                                                 "|04",
                                                 "|1F",
                                                 "%T",
                                                 "%U",
                                                 "\xff\xfb\x01",
                                                 "\xff\xfd\x03",
                                                 "\xff\xff",
                                                 "\xff",
                                                 "\xfe\xb0\x80",
                                                 "q"};
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(random);
  if (k < 6) {
    std::uniform_int_distribution<std::size_t> pick(0, kKeys.size() - 1);
    return kKeys[pick(random)];
  }
  std::uniform_int_distribution<int> length(1, k == 9 ? 300 : 24);
  std::string text(static_cast<std::size_t>(length(random)), ' ');
  std::uniform_int_distribution<int> printable(32, 126), any(0, 255);
  for (char& c : text) c = static_cast<char>(k == 6 || k == 9 ? printable(random) : any(random));
  return text;
}

// A caller's session as key strokes: items of the menu walked through as a
// caller would (add a topic, list, results, vote, vote on everything), then
// mutated: strokes dropped, doubled, replaced by noise, noise put between.
class Caller {
 public:
  explicit Caller(std::mt19937& random) : random_(random) {}

  std::vector<std::string> Session() {
    std::uniform_int_distribution<int> items(1, 5), count(1, 6);
    const int n = count(random_);
    for (int i = 0; i < n; ++i) Item(items(random_));
    return Mutated();
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void Press(std::string keys) { strokes_.push_back(std::move(keys)); }

  // Moves the bar from where it is to `item` and starts it.
  void Start(int item) {
    const bool down = Pick(0, 1) == 1;
    while (bar_ != item) {
      Press(down ? (Pick(0, 3) == 0 ? "P" : "\x1b[B") : (Pick(0, 3) == 0 ? "H" : "\x1b[A"));
      bar_ = down ? bar_ % 5 + 1 : (bar_ + 3) % 5 + 1;
    }
    Press("\r");
  }

  void Item(int item) {
    Start(item);
    switch (item) {
      case 1:  // a new topic and its choices
        Press("Topic " + std::to_string(Pick(1, 99)) + "\r");
        for (int c = Pick(0, 22); c > 0; --c) Press("choice " + std::to_string(c) + "\r");
        Press("\r");
        break;
      case 2:  // the choices of a topic
      case 3:  // the results of a topic
        Press(std::to_string(Pick(0, 5)) + "\r");
        Press(" ");
        break;
      case 4:  // a vote, a changed vote or an own choice
        Press(std::to_string(Pick(1, 4)) + "\r");
        if (Pick(0, 2) == 0) Press(Pick(0, 1) == 0 ? "y" : "\r");
        Press(std::to_string(Pick(1, 21)) + "\r");
        if (Pick(0, 2) == 0) Press("own " + std::to_string(Pick(1, 99)) + "\r");
        Press(" ");
        break;
      default:  // every topic not voted on yet
        for (int t = Pick(1, 5); t > 0; --t) Press(std::to_string(Pick(1, 4)) + "\r");
        Press(" ");
        break;
    }
  }

  std::vector<std::string> Mutated() {
    std::vector<std::string> out;
    for (const std::string& stroke : strokes_) {
      const int roll = Pick(0, 99);
      if (roll < 5) continue;  // dropped
      if (roll < 12)
        out.push_back(Noise(random_));  // replaced
      else
        out.push_back(stroke);
      if (roll >= 12 && roll < 16) out.push_back(stroke);  // doubled
      if (roll >= 90) out.push_back(Noise(random_));       // noise after it
    }
    return out;
  }

  std::mt19937& random_;
  std::vector<std::string> strokes_;
  int bar_ = 1;
};

void SetUpBoard(const DoorFiles& dir, std::mt19937& random) {
  dir.SetUpRemote("Random Caller");
  dir.AddTopic({"Best editor", "Ann", {"vi", "emacs", "nano"}, {1, 1, 0}});
  dir.AddTopic({"Pizza", "Bob", {"yes", "no"}, {0, 1}});
  dir.AddVote(0, 1, "Ann");
  dir.AddVote(0, 2, "Bob");
  dir.AddVote(1, 2, "Ann");
  // Now and then a crowded board: a topic with all 20 choices taken.
  if (random() % 4 == 0) {
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back("choice " + std::to_string(i));
    dir.AddTopic({"Full", "Cy", twenty, {}});
  }
}

class RandomCallers : public ::testing::TestWithParam<int> {};

TEST_P(RandomCallers, EndSoonAfterTheHangUpAndLeaveTheFilesWhole) {
  const int runs = RunsPerShard();
  for (int run = 0; run < runs; ++run) {
    const unsigned seed = static_cast<unsigned>(GetParam() * 1000 + run);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    DoorFiles dir;
    SetUpBoard(dir, random);

    testsupport::Process door;
    testsupport::ProcessOptions options = dir.Options();
    options.rows = 24;
    // A host that hands over its pty raw: the door restores the modes it
    // found when it ends, and bytes that arrive then must not reach a line
    // discipline that turns them into signals.
    options.raw = true;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    // The caller types once the door has taken the line.
    ASSERT_TRUE(door.WaitForOutput("\x1b[")) << door.Stderr();

    const std::vector<std::string> strokes = Caller(random).Session();
    // The hang-up comes anywhere in the session, or after its end.
    std::uniform_int_distribution<std::size_t> end(0, strokes.size() + strokes.size() / 4);
    std::uniform_int_distribution<int> pause(0, 20);
    const std::size_t hangUpAt = end(random);
    for (std::size_t i = 0; i < strokes.size() && i < hangUpAt && door.Running(); ++i) {
      door.Send(strokes[i], Millis{2000});
      door.Pump(Millis{pause(random)});
    }
    if (hangUpAt >= strokes.size()) door.Pump(Millis{200});
    const bool sighup = random() % 2 == 0;
    door.HangUp(sighup);
    const testsupport::ExitStatus status = door.WaitForExit(Millis{10000});

    ASSERT_FALSE(status.running) << "still running 10 s after the hang-up";
    EXPECT_TRUE(status.exited) << status.Describe() << "\n" << door.Stderr();
    for (const char* report : {"Runtime error", "runtime error:", "AddressSanitizer",
                               "LeakSanitizer", "terminate called"})
      EXPECT_EQ(door.Stderr().find(report), std::string::npos) << door.Stderr();
    EXPECT_EQ(doortest::CheckInvariants(dir), "");
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomCallers, ::testing::Range(1, 9));

}  // namespace
