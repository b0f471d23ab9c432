// The real door on files that no careful writer made: records cut short or
// run long, counts and lengths out of range, hundreds of topics, lines of
// megabytes. Each is tolerated: the door starts, a caller lists, reads the
// results, votes on everything and leaves with exit code 0, and what was on
// file stays as it was, apart from the votes the session stored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using testsupport::Millis;

struct Damage {
  const char* what;
  std::function<void(const DoorFiles&)> make;
};

void BaseBoard(const DoorFiles& dir) {
  dir.SetUpRemote("Pat Caller");
  dir.AddTopic({"Best editor", "Ann", {"vi", "emacs", "nano"}, {1, 1, 0}});
  dir.AddTopic({"Pizza", "Bob", {"yes", "no"}, {0, 1}});
  dir.AddVote(0, 1, "Ann");
  dir.AddVote(0, 2, "Bob");
  dir.AddVote(1, 2, "Ann");
}

// Changes topic record `n` in place.
void EditTopic(const DoorFiles& dir, int n, const std::function<void(votedata::TopicRecord&)>& f) {
  std::string bytes = dir.Read("KIVOR1.DAT");
  votedata::TopicRecord record;
  const std::size_t at = static_cast<std::size_t>(n) * sizeof record;
  std::memcpy(&record, bytes.data() + at, sizeof record);
  f(record);
  std::memcpy(bytes.data() + at, &record, sizeof record);
  dir.Write("KIVOR1.DAT", bytes);
}

// The first byte of a counted string field of topic record `n`, at `offset`.
void SetLengthByte(const DoorFiles& dir, int n, std::size_t offset, unsigned char length) {
  std::string bytes = dir.Read("KIVOR1.DAT");
  bytes[static_cast<std::size_t>(n) * votedata::kTopicRecordSize + offset] =
      static_cast<char>(length);
  dir.Write("KIVOR1.DAT", bytes);
}

const std::string kTenMegabytes(10 * 1024 * 1024, 'x');

const Damage kTolerated[] = {
    {"a topic file cut inside its last record",
     [](const DoorFiles& d) {
       d.Write("KIVOR1.DAT", d.Read("KIVOR1.DAT") + std::string(700, 'z'));
     }},
    {"a vote file cut inside its last record",
     [](const DoorFiles& d) {
       d.Write("KIVOR2.DAT", d.Read("KIVOR2.DAT") +
                                 "\x01\x01"
                                 "Ca");
     }},
    {"a choice count of 25",
     [](const DoorFiles& d) { EditTopic(d, 0, [](auto& t) { t.choiceCount = 25; }); }},
    {"a choice count of -1",
     [](const DoorFiles& d) { EditTopic(d, 0, [](auto& t) { t.choiceCount = -1; }); }},
    {"a choice count of 32767",
     [](const DoorFiles& d) { EditTopic(d, 1, [](auto& t) { t.choiceCount = 32767; }); }},
    {"negative and huge vote counts",
     [](const DoorFiles& d) {
       EditTopic(d, 0, [](auto& t) {
         t.votes[0] = -5;
         t.votes[1] = 32767;
         t.totalVotes = -32768;
       });
     }},
    {"length bytes of 255 in the title, the author and a choice",
     [](const DoorFiles& d) {
       SetLengthByte(d, 0, 0, 255);
       SetLengthByte(d, 0, 71, 255);
       SetLengthByte(d, 1, 108, 255);
     }},
    {"300 topics",
     [](const DoorFiles& d) {
       d.AddTopics({"Many", "Cy", {"a", "b"}, {}}, 298);
     }},
    {"a vote on a topic and a choice that do not exist",
     [](const DoorFiles& d) {
       d.AddVote(200, 1, "Ghost");
       d.AddVote(1, 17, "Ghost");
     }},
    {"a caller's name of 10 MB", [](const DoorFiles& d) { d.WriteDoorSys(kTenMegabytes); }},
    {"a board name of 10 MB",
     [](const DoorFiles& d) {
       d.WriteLines("KIVOR.CFG", {kTenMegabytes, "Sysop Person", "DOOR.SYS", "38400"});
     }},
};

class ToleratedFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ToleratedFile, TheDoorWorksOnItAndBreaksNothing) {
  {
    const Damage& damage = kTolerated[GetParam()];
    SCOPED_TRACE(damage.what);
    DoorFiles dir;
    BaseBoard(dir);
    damage.make(dir);
    const std::string topicsBefore = dir.Read("KIVOR1.DAT");
    const std::string votesBefore = dir.Read("KIVOR2.DAT");

    testsupport::Process door;
    testsupport::ProcessOptions options = dir.Options();
    options.rows = 24;
    options.raw = true;
    ASSERT_TRUE(door.Start(options)) << door.Error();
    ASSERT_TRUE(door.WaitForOutput("vote for everything")) << door.Stderr();
    // List topic 1, its results, then vote on everything with choice 1.
    const char* strokes[] = {"\x1b[B", "\r", "1\r",          " ", " ", "\x1b[B", "\r", "1\r",
                             " ",      " ",  "\x1b[B\x1b[B", "\r"};
    for (const char* keys : strokes) {
      door.Send(keys, Millis{2000});
      door.Pump(Millis{40});
    }
    // Each question answered: choice 1, or an own choice where that is all
    // a topic offers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int chosen = 0, own = 0; door.Running() && std::chrono::steady_clock::now() < until;) {
      door.Pump(Millis{20});
      if (door.Output().find("You have voted on everything!") != std::string::npos) break;
      if (doortest::Occurrences(door.Output(), "Select which choice?") > chosen) {
        ++chosen;
        door.Send("1\r", Millis{2000});
      }
      if (doortest::Occurrences(door.Output(), "Enter your choice;") > own) {
        ++own;
        door.Send("mine\r", Millis{2000});
      }
    }
    door.Send(" ", Millis{2000});
    testsupport::ExitStatus status;
    for (int i = 0; i < 20 && (status = door.WaitForExit(Millis{250})).running; ++i)
      door.Send("q", Millis{2000});
    ASSERT_FALSE(status.running) << "the door does not leave at q";
    EXPECT_TRUE(status.exited && status.code == 0) << status.Describe() << "\n" << door.Stderr();
    for (const char* report : {"Runtime error", "runtime error:", "AddressSanitizer"})
      EXPECT_EQ(door.Stderr().find(report), std::string::npos) << door.Stderr();

    // What was on file is still there: no topic record lost or added, the
    // whole vote records before the session kept, anything new appended.
    const std::string topicsAfter = dir.Read("KIVOR1.DAT");
    const std::string votesAfter = dir.Read("KIVOR2.DAT");
    EXPECT_EQ(topicsAfter.size() / votedata::kTopicRecordSize,
              topicsBefore.size() / votedata::kTopicRecordSize);
    const std::size_t wholeVotes =
        votesBefore.size() / votedata::kVoteRecordSize * votedata::kVoteRecordSize;
    EXPECT_EQ(votesAfter.substr(0, wholeVotes), votesBefore.substr(0, wholeVotes));
    EXPECT_EQ(votesAfter.size() % votedata::kVoteRecordSize,
              votesAfter.size() == votesBefore.size()
                  ? votesBefore.size() % votedata::kVoteRecordSize
                  : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, ToleratedFile,
                         ::testing::Range<std::size_t>(0, std::size(kTolerated)));

}  // namespace
