// kivored's changes of one topic from the command line, run as cron or a
// sysop's shell runs them on a door directory, also while door sessions hold
// the files and vote: each change is made whole, no vote is lost, and a
// change that cannot be made changes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace {

using edtest::Topic;
using edtest::Vote;
using testsupport::TempDir;
using votedata::ResultsShown;
using votedata::TopicRules;

// Runs the built kivored in `dir` and waits for its end, so each call is a complete run whose
// changes later calls find in the files. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value. Reports and errors come back apart, which lets a test demand that
// one of them is empty.
edtest::CommandResult Kivored(const TempDir& dir, std::vector<std::string> args,
                              const std::string& tz = "UTC") {
  testsupport::ProcessOptions o;
  o.program = KIVORED_BINARY;
  o.args = std::move(args);
  o.dir = dir.Path();
  o.caller = testsupport::CallerKind::kNone;
  o.env = {{"TZ", tz}};
  testsupport::Process p;
  EXPECT_TRUE(p.Start(o)) << p.Error();
  const testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe();
  return {s.code, p.Stdout(), p.Stderr()};
}

// The stored counts must match the votes: topic 1 has one vote each for choices 1 and 2, topic 2
// one for choice 2. Vote() takes a topic's record number from 0 but a choice from 1, while
// kivored's switches count both from 1.
void WriteBoard(const TempDir& dir) {
  edtest::WriteDataFiles(dir,
                         {Topic("Best colour?", "Ann", {"Red", "Blue", "Green"}, {1, 1, 0}),
                          Topic("Cats or dogs", "Bob", {"Cats", "Dogs"}, {0, 1})},
                         {Vote(0, 1, "Zed"), Vote(0, 2, "Amy"), Vote(1, 2, "Amy")});
}

// Topics and rules are indexed by record number, so topic 2 of a switch is element 1 here. The
// votes stay raw bytes, enough to compare them or to count records by size.
struct Board {
  std::vector<votedata::TopicRecord> topics;
  std::vector<TopicRules> rules;
  std::string votes;
};

// Opens a shared session as a door does, so it can't be used while a child holds the files
// exclusively.
Board Read(const TempDir& dir) {
  votedata::DataFiles files;
  EXPECT_EQ(votedata::OpenDataFiles(files, dir.Path() + "/", false),
            votedata::SessionOpen::kOpened);
  Board b;
  for (std::int32_t i = 0; i < files.topics.Count(); ++i) {
    votedata::TopicRecord t;
    files.topics.Read(i, &t);
    b.topics.push_back(t);
  }
  b.rules = votedata::ReadAllTopicRules(files, files.topics.Count());
  b.votes = dir.Read("KIVOR2.DAT");
  return b;
}

// 2027-07-01 16:00 UTC in minutes since 1970.
constexpr std::int64_t kJuly1st1600Utc = (57 * 365 + 14 + 181) * 1440LL + 16 * 60;

TEST(TopicJobs, EachJobMakesItsChangeAndSaysSo) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // its report
    std::string tz = "UTC";
  };
  // The cases run in order on one board and build on each other: the second /close finds topic 2
  // closed already. 18:00 in Berlin's summer time is 16:00 UTC, so the second /CLOSES names the
  // moment already stored and changes nothing.
  const Case cases[] = {
      {{"/CLOSE=2"}, "Topic 2 is now closed.\n"},
      {{"/close=2"}, "Topic 2 is closed; nothing changed.\n"},
      {{"/OPEN=2"}, "Topic 2 is now open.\n"},
      // Given in local time, kept in UTC, shown in local time again.
      {{"/CLOSES=1,2027-07-01 18:00"},
       "Topic 1 is now open until 2027-07-01 18:00.\n",
       "Europe/Berlin"},
      {{"/CLOSES=1,2027-07-01 16:00"},
       "Topic 1 is open until 2027-07-01 16:00; nothing changed.\n"},
      {{"/RESULTS=1,Voted"},
       "Topic 1 now shows its results to callers who have voted on it, and to all once it is "
       "closed.\n"},
      {{"/TITLE=2,Cats, dogs\x1b[2J or fish?"},
       "Topic 2 is now titled \"Cats, dogs[2J or fish?\".\n"},
      {{"/CHOICE=1,3,Sea green"}, "Choice 3 of topic 1 is now \"Sea green\".\n"},
      {{"/OWNCHOICES=2,No"}, "Topic 2 now takes no own choices.\n"},
      {{"/CLOSES=2,2001-01-01 00:00"}, "Topic 2 is now closed since 2001-01-01 00:00.\n"},
  };
  TempDir dir;
  WriteBoard(dir);
  const std::string votes = dir.Read("KIVOR2.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = Kivored(dir, c.args, c.tz);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.err, "");
  }
  const Board b = Read(dir);
  EXPECT_EQ(b.votes, votes);  // no vote touched
  // The constant is 57 years of 365 days, 14 leap days and 181 days from January to June, 21000
  // days in all, times 1440 plus 960 minutes: 30240960.
  EXPECT_EQ(b.rules[0].closesAt, kJuly1st1600Utc);
  EXPECT_EQ(b.rules[0].resultsShown, ResultsShown::kVoted);
  EXPECT_FALSE(b.rules[0].closed);
  EXPECT_FALSE(b.rules[1].closed);
  // The flag was cleared by /OPEN=2, and the closing time of 2001 alone closes the topic. July
  // 2027 serves as the present here, so the result does not depend on the clock.
  EXPECT_TRUE(votedata::IsClosed(b.rules[1], kJuly1st1600Utc));
  EXPECT_FALSE(b.rules[1].ownChoices);
  EXPECT_TRUE(b.rules[0].ownChoices);
  // Only the first comma separates the topic number from the text; later ones belong to the title.
  // The escape byte is dropped, but the printable "[2J" after it stays.
  EXPECT_EQ(b.topics[1].title.View(), "Cats, dogs[2J or fish?");
  EXPECT_EQ(b.topics[0].choices[2].View(), "Sea green");
  EXPECT_EQ(b.topics[0].votes[0], 1);  // counts untouched
  // One rules record of 32 bytes for each of the two topics.
  EXPECT_EQ(dir.Read("KIVOR3.DAT").size(), 2u * 32);

  // /OPEN of a topic past its closing time opens it for good; "never" takes
  // the closing time away.
  EXPECT_EQ(Kivored(dir, {"/OPEN=2"}).out, "Topic 2 is now open.\n");
  EXPECT_EQ(Kivored(dir, {"/CLOSES=1,NEVER"}).out, "Topic 1 is now open.\n");
  // A closing time of 0 means never.
  EXPECT_EQ(Read(dir).rules[0].closesAt, 0);
  EXPECT_EQ(Read(dir).rules[1].closesAt, 0);
  EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
}

TEST(TopicJobs, ATextIsCutToItsField) {
  TempDir dir;
  WriteBoard(dir);
  const std::string longText(100, 'x');
  // 100 characters are no error: the job succeeds and keeps the first 70.
  EXPECT_EQ(Kivored(dir, {"/TITLE=1," + longText}).code, 0);
  EXPECT_EQ(Kivored(dir, {"/CHOICE=2,1," + longText}).code, 0);
  const Board b = Read(dir);
  EXPECT_EQ(b.topics[0].title.View(), std::string(70, 'x'));
  EXPECT_EQ(b.topics[1].choices[0].View(), std::string(70, 'x'));
  EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
}

TEST(TopicJobs, WhatCannotBeDoneChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the start of its message
  };
  // Topic 3 and choice 3 are well-formed numbers that this board lacks, so the message tells what
  // it holds. Topic 0 and choice 21 are refused as malformed. 2027 is no leap year, and a title of
  // control bytes alone has no text left.
  const Case cases[] = {
      {{"/CLOSE=3"}, 64, "kivored: there is no topic 3; KIVOR1.DAT holds 2 topics.\n"},
      {{"/CHOICE=2,3,Fish"}, 64, "kivored: topic 2 has 2 choices, no choice 3.\n"},
      {{"/CLOSE=0"}, 64, "kivored: malformed switch \"/CLOSE=0\""},
      {{"/CLOSE=1,2"}, 64, "kivored: malformed switch"},
      {{"/OPEN=one"}, 64, "kivored: malformed switch"},
      {{"/CLOSES=1"}, 64, "kivored: malformed switch"},
      {{"/CLOSES=1,2027-02-29 10:00"}, 64, "kivored: malformed switch"},
      {{"/CLOSES=1,2027-01-01 24:00"}, 64, "kivored: malformed switch"},
      {{"/CLOSES=1,tomorrow"}, 64, "kivored: malformed switch"},
      {{"/RESULTS=1,sometimes"}, 64, "kivored: malformed switch"},
      {{"/TITLE=1"}, 64, "kivored: malformed switch"},
      {{"/TITLE=1,\x01\x02"}, 64, "kivored: malformed switch"},
      {{"/CHOICE=1,21,Too many"}, 64, "kivored: malformed switch"},
      {{"/OWNCHOICES=1,maybe"}, 64, "kivored: malformed switch"},
      {{"/CLOSE=1", "/OPEN=1"}, 64, "kivored: \"/OPEN=1\" is a second job"},
  };
  TempDir dir;
  WriteBoard(dir);
  const std::string topics = dir.Read("KIVOR1.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = Kivored(dir, c.args);
    EXPECT_EQ(r.code, c.code);
    // Only the start is compared, so a case may leave out the rest of a longer message.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
  // One check after the loop covers all cases, since none may write. The absent rules file also
  // shows that of two jobs on one command line not even the first is carried out.
  EXPECT_EQ(dir.Read("KIVOR1.DAT"), topics);
  EXPECT_FALSE(dir.Exists("KIVOR3.DAT"));

  // A missing data file is never created.
  TempDir empty;
  empty.Write("KIVOR1.DAT", dir.Read("KIVOR1.DAT"));
  const auto missing = Kivored(empty, {"/CLOSE=1"});
  EXPECT_EQ(missing.code, 66);
  EXPECT_EQ(missing.err,
            "kivored: cannot open KIVOR2.DAT to change it: No such file or directory.\n");
  EXPECT_FALSE(empty.Exists("KIVOR2.DAT"));
  EXPECT_FALSE(empty.Exists("KIVOR3.DAT"));
}

// A child holding the files as a door does (shared) or as the editor does
// (exclusive) until `leave` exists.
pid_t HoldFiles(const TempDir& dir, bool exclusive) {
  const std::string d = dir.Path() + "/";
  const pid_t pid = fork();
  if (pid == 0) {
    votedata::DataFiles files;
    if (votedata::OpenDataFiles(files, d, exclusive) != votedata::SessionOpen::kOpened) _exit(3);
    // The marker is made only once the lock is held, so when HoldFiles returns the files are truly
    // in use.
    std::fclose(std::fopen((d + "in").c_str(), "w"));
    while (access((d + "leave").c_str(), F_OK) != 0) usleep(10000);
    // _exit ends the child without running destructors, so its copies of the test's objects, the
    // TempDir among them, clean up nothing.
    _exit(0);
  }
  while (!dir.Exists("in")) usleep(10000);
  return pid;
}

// The child must be reaped before "leave" is removed, or it could miss the marker and wait
// forever. Both markers must go before the next HoldFiles, whose child would otherwise leave at
// once and whose parent would not wait for the lock.
void Release(const TempDir& dir, pid_t holder) {
  std::fclose(std::fopen(dir.File("leave").c_str(), "w"));
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  unlink(dir.File("leave").c_str());
  unlink(dir.File("in").c_str());
}

TEST(TopicJobs, RunWhileADoorRunsAndWaitOnlyForTheEditor) {
  TempDir dir;
  WriteBoard(dir);
  const pid_t door = HoldFiles(dir, false);
  const auto inDoor = Kivored(dir, {"/CLOSE=1"});
  EXPECT_EQ(inDoor.code, 0) << inDoor.err;
  Release(dir, door);
  EXPECT_TRUE(Read(dir).rules[0].closed);

  const pid_t editor = HoldFiles(dir, true);
  const auto busy = Kivored(dir, {"/OPEN=1"});
  EXPECT_EQ(busy.code, 75);
  EXPECT_NE(busy.err.find("has the data files to itself"), std::string::npos) << busy.err;
  // Reads the bytes directly, because the child still has the files to itself and no session can
  // be opened.
  EXPECT_EQ(dir.Read("KIVOR3.DAT")[0], 1);  // still closed
  Release(dir, editor);
}

// Doors vote as fast as they can while the sysop's jobs change titles and
// rules: every vote is stored, every change is there, the files are sound.
TEST(TopicJobs, DoorsVotingMeanwhileLoseNothing) {
  TempDir dir;
  WriteBoard(dir);
  constexpr int kDoors = 4, kVotes = 40;
  std::vector<pid_t> doors;
  for (int n = 0; n < kDoors; ++n) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child opens its own session after the fork, so the doors compete for the files as
      // separate processes do.
      votedata::DataFiles files;
      if (votedata::OpenDataFiles(files, dir.Path() + "/", false) != votedata::SessionOpen::kOpened)
        _exit(3);
      for (int v = 0; v < kVotes; ++v) {
        // Names such as "Node2-17" differ between doors and rounds, so 160 different callers vote,
        // alternating between choices 1 and 2.
        const std::string name = "Node" + std::to_string(n) + "-" + std::to_string(v);
        // Topic 1 stays open; topic 2 is closed and opened meanwhile.
        if (votedata::StoreVote(files, 0, 1 + v % 2, "", name) != votedata::StoreResult::kStored)
          _exit(4);
      }
      _exit(0);
    }
    doors.push_back(pid);
  }
  // The titles change the same topic record whose counts the doors are raising. Even rounds close
  // topic 2 and odd ones open it, so round 5 leaves "Title 5" and an open topic.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Kivored(dir, {"/TITLE=1,Title " + std::to_string(i)}).code, 0);
    EXPECT_EQ(Kivored(dir, {i % 2 ? "/OPEN=2" : "/CLOSE=2"}).code, 0);
  }
  // All doors must have ended before the board is read, or votes still to come would be missing.
  // Exit code 3 means that a door could not open the files, 4 that a vote was not stored.
  for (pid_t pid : doors) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Board b = Read(dir);
  // 3 votes from the start and 4 * 40 new ones make 163 records of 39 bytes, 6357 bytes.
  EXPECT_EQ(b.votes.size(), (3u + kDoors * kVotes) * 39);
  EXPECT_EQ(b.topics[0].title.View(), "Title 5");
  EXPECT_FALSE(b.rules[1].closed);
  const auto check = Kivored(dir, {"/CHECK"});
  EXPECT_EQ(check.code, 0) << check.out;
}

}  // namespace
