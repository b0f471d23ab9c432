// kivored's command-line jobs run as a nightly event or cron runs them: no
// terminal, the report on standard output, errors on standard error, and the
// exit code. Damaged files built byte by byte for each kind of damage.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "editor/maintenance_repair.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/crash_files.h"
#include "tests/support/file_faults.h"
#include "tests/support/process.h"
#include "tests/support/stop_at_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"
#include "votedata/maintenance_open.h"
#include "votedata/update_journal.h"

namespace {

using edtest::Topic;
using edtest::Vote;
using testsupport::TempDir;
using votedata::TopicRecord;
using votedata::VoteRecord;

using JobResult = edtest::CommandResult;

// Runs the real program to its end, so the tests judge it by its exit code, its output and the
// files it leaves.
JobResult Kivored(const TempDir& dir, std::vector<std::string> args) {
  return edtest::RunKivored(dir, std::move(args));
}

// The names and contents of every file in `dir`.
std::set<std::pair<std::string, std::string>> Contents(const TempDir& dir) {
  // A sorted set, so two snapshots compare equal whatever order the directory lists its entries
  // in. The tests take one before and one after a job to show that no file was added, removed or
  // changed.
  std::set<std::pair<std::string, std::string>> files;
  DIR* d = opendir(dir.Path().c_str());
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") files.insert({name, dir.Read(name)});
  }
  closedir(d);
  return files;
}

// Three sound topics with their votes.
edtest::Fixture Sound() {
  // The stored counts agree with the vote records: topic 1 has Amy on choice 1 and Zed and Kim on
  // choice 2, which gives 1, 2, 0 and a total of 3. The damages below use these record numbers, 0
  // to 4 for the votes, so a change here shifts the expected report lines.
  edtest::Fixture f;
  f.topics = {Topic("Best colour?", "Ann", {"Red", "Blue", "Green"}, {1, 2, 0}),
              Topic("Cats or dogs", "Bob", {"Cats", "Dogs"}, {1, 1}),
              Topic("No votes yet", "Cy", {"Yes", "No"})};
  f.votes = {Vote(0, 2, "Zed"), Vote(1, 1, "Zed"), Vote(0, 1, "Amy"), Vote(0, 2, "Kim"),
             Vote(1, 2, "Amy")};
  return f;
}

// Returns the topic file and hands the vote file back through `votes`, so that a damage can change
// both before anything is written.
std::string Bytes(const edtest::Fixture& f, std::string& votes) {
  votes = edtest::Bytes(f.votes);
  return edtest::Bytes(f.topics);
}

struct Damage {
  const char* name;
  // Changes the sound files' bytes.
  void (*apply)(std::string& topics, std::string& votes, const TempDir& dir);
  std::vector<std::string> lines;  // the report lines it gives, in order
  bool repairsToSound = false;     // the repair gives back the sound files, byte for byte
};

// Changes only the length byte in front of a text and leaves the characters alone. A length of 200
// is stored as the byte 0xC8.
void SetLength(std::string& bytes, std::size_t offset, int length) {
  bytes[offset] = static_cast<char>(length);
}

// The offsets follow the record layout. A topic takes 1572 bytes: the title's length at 0, the
// author's at 71, that of choice n at 37 + 71 * n, the count of choice n at 1526 + 2 * n, the
// total at 1568 and choiceCount at 1570, low byte first. A vote takes 39 bytes with the name's
// length at 2, and a rules record takes 32. Report lines about KIVOR2.DAT come before those about
// KIVOR1.DAT.
const Damage kDamages[] = {
    {"torn topic record",
     [](std::string& t, std::string&, const TempDir&) { t += std::string(100, 'x'); },
     {"KIVOR1.DAT record 3: a torn record: 100 bytes after the last whole record"},
     true},
    {"torn vote record",
     [](std::string&, std::string& v, const TempDir&) { v += "abc"; },
     {"KIVOR2.DAT record 5: a torn record: 3 bytes after the last whole record"},
     true},
    {"choice count above 20",
     [](std::string& t, std::string&, const TempDir&) { t[1572 * 2 + 1570] = 25; },
     {"KIVOR1.DAT record 2 (topic 3): choiceCount is 25, not 0-20"}},
    {"negative choice count and its votes",
     [](std::string& t, std::string&, const TempDir&) {
       // Two 0xFF bytes make the 16-bit value -1, which the check treats as no choices. Topic 2's
       // two votes then name missing choices, and its counts of 1 and 1 and its total of 2 stand
       // against no vote records, so one bad field gives six lines.
       t[1572 + 1570] = '\xff';
       t[1572 + 1571] = '\xff';
     },
     {"KIVOR2.DAT record 1: names choice 1 of topic 2, which has 0 choices",
      "KIVOR2.DAT record 4: names choice 2 of topic 2, which has 0 choices",
      "KIVOR1.DAT record 1 (topic 2): choiceCount is -1, not 0-20",
      "KIVOR1.DAT record 1 (topic 2): choice 1 counts 1 votes, the vote records 0",
      "KIVOR1.DAT record 1 (topic 2): choice 2 counts 1 votes, the vote records 0",
      "KIVOR1.DAT record 1 (topic 2): totalVotes is 2, the vote records 0"}},
    {"texts longer than their fields",
     [](std::string& t, std::string& v, const TempDir&) {
       // One text of each kind, just past or far past its limit: topic 1's title, topic 2's
       // author, topic 1's choice 2 at 37 + 142 = 179, and the name in vote record 3 at 117 + 2 =
       // 119.
       SetLength(t, 0, 80);
       SetLength(t, 1572 + 71, 37);
       SetLength(t, 37 + 71 * 2, 71);
       SetLength(v, 39 * 3 + 2, 200);
     },
     {"KIVOR2.DAT record 3: voterName is 200 characters long, more than its 36",
      "KIVOR1.DAT record 0 (topic 1): title is 80 characters long, more than its 70",
      "KIVOR1.DAT record 0 (topic 1): choice 2 is 71 characters long, more than its 70",
      "KIVOR1.DAT record 1 (topic 2): author is 37 characters long, more than its 36"}},
    {"counts that differ from the votes",
     [](std::string& t, std::string&, const TempDir&) {
       // Topic 1's total stays 3 and is not reported although its counts now add up to 10, because
       // the total is compared with the vote records and not with the counts. All twenty slots are
       // compared, including those past choiceCount. The votes themselves are intact, so the
       // repair can restore every number.
       t[1526 + 2 * 3] = 7;          // topic 1, choice 3
       t[1572 * 2 + 1568] = 1;       // topic 3's total
       t[1572 * 2 + 1526 + 40] = 2;  // topic 3, choice 20 (past its choices)
     },
     {"KIVOR1.DAT record 0 (topic 1): choice 3 counts 7 votes, the vote records 0",
      "KIVOR1.DAT record 2 (topic 3): choice 20 counts 2 votes, the vote records 0",
      "KIVOR1.DAT record 2 (topic 3): totalVotes is 1, the vote records 0"},
     true},
    {"votes for a missing topic and missing choices",
     [](std::string&, std::string& v, const TempDir&) {
       // These become records 5 to 7, after the five sound ones. No count includes them, so
       // dropping them gives back the sound files.
       v += edtest::Bytes(
           std::vector<VoteRecord>{Vote(3, 1, "Gone"), Vote(0, 4, "Out"), Vote(2, 0, "Nil")});
     },
     {"KIVOR2.DAT record 5: names topic 4 (record 3), which does not exist",
      "KIVOR2.DAT record 6: names choice 4 of topic 1, which has 3 choices",
      "KIVOR2.DAT record 7: names choice 0 of topic 3, which has 2 choices"},
     true},
    {"a second vote of a caller",
     [](std::string& t, std::string& v, const TempDir&) {
       // Letter case counts; control bytes (in a record from before names were
       // cleaned) do not.
       v += edtest::Bytes(
           std::vector<VoteRecord>{Vote(0, 3, "Amy"), Vote(0, 3, "amy"), Vote(0, 1, "K\x07im")});
       // Choice 3 counts both "Amy" and "amy". Amy's vote there is her second on the topic, so
       // only "amy" remains: the choice falls from 2 to 1 and the total from 5 to 4. The second
       // vote of Kim was never counted, so choice 1 needs no line.
       t[1526 + 2 * 3] = 2;  // both counted
       t[1568] = 5;
     },
     {"KIVOR2.DAT record 5: a second vote of \"Amy\" on topic 1 (the first is record 2)",
      "KIVOR2.DAT record 7: a second vote of \"Kim\" on topic 1 (the first is record 3)",
      "KIVOR1.DAT record 0 (topic 1): choice 3 counts 2 votes, the vote records 1",
      "KIVOR1.DAT record 0 (topic 1): totalVotes is 5, the vote records 4"}},
    {"more votes than a count holds",
     [](std::string& t, std::string& v, const TempDir&) {
       // Adds 32768 voters with different names, one more than a 16-bit count can hold. They
       // follow records 0 to 4, so the last one is record 5 + 32767 = 32772, the only one
       // reported.
       std::vector<VoteRecord> many;
       for (int i = 0; i <= 32767; ++i) many.push_back(Vote(2, 1, "C" + std::to_string(i)));
       v += edtest::Bytes(many);
       t[1572 * 2 + 1526 + 2] = '\xff';  // choice 1 and the total at 32767
       t[1572 * 2 + 1526 + 3] = '\x7f';
       t[1572 * 2 + 1568] = '\xff';
       t[1572 * 2 + 1569] = '\x7f';
     },
     {"KIVOR2.DAT record 32772: one vote more than choice 1 can count (32767)"}},
    {"a rules file of the wrong length",
     [](std::string&, std::string&, const TempDir& dir) {
       // 42 bytes: one whole record of 32 and 10 bytes of a second, which gives both a torn record
       // and too few records for three topics.
       dir.Write("KIVOR3.DAT", std::string("\x01", 1) + std::string(31 + 10, '\0'));
     },
     {"KIVOR3.DAT record 1: a torn record: 10 bytes after the last whole record",
      "KIVOR3.DAT: 1 rules records for 3 topics"},
     true},
    {"rules records past the last topic, and values no rule knows",
     [](std::string&, std::string&, const TempDir& dir) {
       // Four records for three topics. The 0x80 is the top byte of a 32-bit number in bytes 4 to
       // 7, which makes the closing time -2147483648. What the fourth record holds gets no line of
       // its own, since the record count already covers it.
       std::string rules(4 * 32, '\0');
       rules[32 + 1] = 9;       // topic 2's results
       rules[64 + 7] = '\x80';  // topic 3's closing time
       rules[96] = 1;
       dir.Write("KIVOR3.DAT", rules);
     },
     {"KIVOR3.DAT: 4 rules records for 3 topics",
      "KIVOR3.DAT record 1 (topic 2): its results value is 9",
      "KIVOR3.DAT record 2 (topic 3): its closing time is -2147483648"},
     true},
    {"an unfinished deletion",
     [](std::string&, std::string&, const TempDir& dir) { dir.Write("KIVOR.TMP", "partial"); },
     {"KIVOR.TMP: a topic deletion or a repair stopped before its journal was complete; the "
      "next start undoes it"},
     true},
};

TEST(MaintenanceCheck, SoundFilesPassWithExitCode0) {
  TempDir dir;
  const edtest::Fixture f = edtest::MixedFixture(7, 500);
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  // Taken before the run, so that the last line also shows that a check leaves nothing behind in
  // the directory.
  const auto before = Contents(dir);
  const JobResult r = Kivored(dir, {"/CHECK"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "KIVOR1.DAT: 7 topics, KIVOR2.DAT: 500 votes: no damage found.\n");
  EXPECT_EQ(Contents(dir), before);
}

TEST(MaintenanceCheck, EachKindOfDamageIsReportedWithItsRecordAndExitCode65) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    std::string votes;
    std::string topics = Bytes(Sound(), votes);
    // Applied before the two files are written: a damage changes these byte strings, and some
    // write a further file into `dir` themselves.
    d.apply(topics, votes, dir);
    dir.Write("KIVOR1.DAT", topics);
    dir.Write("KIVOR2.DAT", votes);
    const auto before = Contents(dir);
    const JobResult r = Kivored(dir, {"/check"});
    EXPECT_EQ(r.code, 65) << r.out << r.err;
    // The expected lines must open the report in this order, and the summary must close it with
    // their number, so a problem reported in addition is caught as well.
    std::string expected;
    for (const auto& line : d.lines) expected += line + "\n";
    const std::string summary = std::to_string(d.lines.size()) +
                                (d.lines.size() == 1 ? " problem" : " problems") + " found.\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    EXPECT_TRUE(r.out.ends_with(summary)) << r.out;
    EXPECT_EQ(Contents(dir), before) << "the check changed a file";
  }
}

TEST(MaintenanceCheck, ACompleteDeletionJournalIsReportedAndLeftAlone) {
  TempDir dir;
  const edtest::Fixture f = edtest::MixedFixture(4, 40);
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  // A deletion stopped right after its journal became complete.
  const std::string d = dir.Path() + "/";
  // The same deletion runs to its end on a twin directory to learn the number of the call that
  // completes the journal. Opening is counted too, so the twin and the child below must open the
  // files the same way or the number would point at another call.
  const int complete = [&] {
    TempDir twin;
    edtest::WriteDataFiles(twin, f.topics, f.votes);
    testsupport::StopAtCall counting;
    votedata::DataFiles files;
    files.fileSystem = &counting;
    votedata::OpenDataFiles(files, twin.Path() + "/", true);
    votedata::DeleteTopic(files, twin.Path() + "/", 1);
    return testsupport::MomentsOf(counting.Calls()).journalComplete;
  }();
  ASSERT_GT(complete, 0);
  const int status = [&] {
    // The stop ends the whole process, so it has to happen in a child. The child reports 42 when
    // it was stopped at the chosen call; reaching _exit(0) means that the call never came, and the
    // assertion after it fails.
    pid_t pid = fork();
    if (pid == 0) {
      testsupport::StopAtCall fs(complete, /*bySignal=*/false);
      votedata::DataFiles files;
      files.fileSystem = &fs;
      votedata::OpenDataFiles(files, d, true);
      votedata::DeleteTopic(files, d, 1);
      _exit(0);
    }
    int s = 0;
    waitpid(pid, &s, 0);
    return s;
  }();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
  // The stopped deletion is now on disk. Neither the check nor the refused export may finish it or
  // change a byte of it.
  const auto before = Contents(dir);
  const JobResult r = Kivored(dir, {"/CHECK"});
  EXPECT_EQ(r.code, 65);
  EXPECT_TRUE(
      r.out.starts_with("KIVOR.TMP: a topic deletion stopped after its journal was "
                        "complete; the next start finishes it\n"))
      << r.out;
  EXPECT_EQ(Contents(dir), before);
  // The outputs wait for the next start to finish it.
  const JobResult e = Kivored(dir, {"/EXPORT"});
  // Code 75 tells a nightly job to try again later, in contrast to the 65 of a check that found a
  // problem.
  EXPECT_EQ(e.code, 75) << e.err;
  EXPECT_EQ(Contents(dir), before);
}

// KIVOR.JNL as a door leaves it that was stopped once the intent of its
// change was durable: a new vote of "Bob" for choice 3 of topic 1, appended as
// vote record 5 of the sound files.
std::string PendingVoteJournal() {
  // The record must describe exactly these files: the vote number 5 is the number of votes already
  // stored, and the byte counts are the lengths before the change, 3 * 1572 = 4716 and 5 * 39 =
  // 195.
  const edtest::Fixture f = Sound();
  votedata::UpdateJournalRecord r{};
  r.mark = {'K', 'I', 'V', 'O', 'R', 'U', 'P', 'D'};
  r.endMark = {'K', 'I', 'V', 'O', 'R', 'E', 'N', 'D'};
  r.version = 1;
  r.topicNumber = 0;
  r.voteNumber = 5;
  r.topicBytes = static_cast<std::int64_t>(f.topics.size() * votedata::kTopicRecordSize);
  r.voteBytes = static_cast<std::int64_t>(f.votes.size() * votedata::kVoteRecordSize);
  r.topicBefore = f.topics[0];
  r.topicAfter = f.topics[0];
  // Index 2 is choice 3. Its count goes from 0 to 1 and the total from 3 to 4, matching the one
  // vote that is added.
  ++r.topicAfter.votes[2];
  ++r.topicAfter.totalVotes;
  r.voteAfter = Vote(0, 3, "Bob");
  votedata::Checksum sum;
  // Covers every byte in front of the checksum field, so it has to be computed after all the other
  // fields are set; a field changed later would make the journal count as torn.
  sum.Add(&r, offsetof(votedata::UpdateJournalRecord, checksum));
  r.checksum = sum.Value();
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST(MaintenanceCheck, ADoorsUnfinishedChangeIsReportedAndTheOutputsWaitForIt) {
  TempDir dir;
  const edtest::Fixture f = Sound();
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  dir.Write("KIVOR.JNL", PendingVoteJournal());
  const auto before = Contents(dir);
  const JobResult r = Kivored(dir, {"/CHECK"});
  EXPECT_EQ(r.code, 65) << r.err;
  // The summary gives 5 votes: the pending sixth is reported but not counted, since the check does
  // not apply it.
  EXPECT_EQ(r.out,
            "KIVOR.JNL: a change of KIVOR1.DAT record 0 (topic 1) and KIVOR2.DAT record 5 stopped "
            "before it was finished; the next start finishes it\n"
            "KIVOR1.DAT: 3 topics, KIVOR2.DAT: 5 votes: 1 problem found.\n");
  const JobResult e = Kivored(dir, {"/EXPORT"});
  EXPECT_EQ(e.code, 75);
  EXPECT_NE(e.err.find("KIVOR.JNL"), std::string::npos) << e.err;
  EXPECT_EQ(Contents(dir), before);

  // A cleared or torn journal is no change.
  for (std::string journal : {std::string(3280, '\0'), PendingVoteJournal().substr(0, 3000)}) {
    // The first journal is all zeros and so lacks the marks. The second is cut at 3000 bytes,
    // short of its end, since the two topic records in it alone take 3144.
    dir.Write("KIVOR.JNL", journal);
    EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
  }
}

// The sound files with the given damage.
void WriteDamaged(const TempDir& dir, const Damage& d) {
  // `apply` runs first because it works on the strings and may add files such as KIVOR3.DAT or
  // KIVOR.TMP to `dir`.
  std::string votes;
  std::string topics = Bytes(Sound(), votes);
  d.apply(topics, votes, dir);
  dir.Write("KIVOR1.DAT", topics);
  dir.Write("KIVOR2.DAT", votes);
}

TEST(MaintenanceRepair, EachKindOfDamageIsMendedAndASecondRunChangesNothing) {
  std::string soundVotes;
  const std::string soundTopics = Bytes(Sound(), soundVotes);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    WriteDamaged(dir, d);
    const JobResult r = Kivored(dir, {"/REPAIR"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Every broken rule the check names, with what was done about it.
    std::size_t at = 0;
    // The search goes on from the last hit, so the lines must come in the order the check gives
    // them. The ": " after each one leads in what the repair did about it.
    for (const auto& line : d.lines) {
      at = r.out.find(line + ": ", at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_TRUE(r.out.ends_with(" made.\n")) << r.out;
    // Elsewhere the repair cannot know the lost value, such as a choice count overwritten with 25,
    // so those cases rely on the check below finding the result consistent. Comparing inside
    // EXPECT_TRUE keeps whole binary files out of a failure message.
    if (d.repairsToSound) {
      EXPECT_TRUE(dir.Read("KIVOR1.DAT") == soundTopics);
      EXPECT_TRUE(dir.Read("KIVOR2.DAT") == soundVotes);
    }
    const JobResult check = Kivored(dir, {"/CHECK"});
    EXPECT_EQ(check.code, 0) << check.out;
    const auto repaired = Contents(dir);
    EXPECT_EQ(repaired.count({"KIVOR.TMP", ""}), 0u);
    // A repair that mended everything leaves nothing for a second one, which must say so and keep
    // every file as it is.
    const JobResult again = Kivored(dir, {"/REPAIR"});
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.ends_with(": no damage found, nothing changed.\n")) << again.out;
    EXPECT_EQ(Contents(dir), repaired);
  }
}

// A rules file of the wrong length becomes one record per topic, each rule
// kept as it was read; a crash at any moment of that repair leaves the rules
// as before or as repaired.
TEST(MaintenanceRepair, ARulesFileOfTheWrongLengthIsMendedWholeOrNotAtAll) {
  TempDir work;
  const edtest::Fixture f = Sound();
  edtest::WriteDataFiles(work, f.topics, f.votes);
  // 167 bytes with three faults, which the repair must count as 3: a tail of 7 bytes, five records
  // for three topics, and the value 5 in topic 3's record.
  std::string rules(5 * 32 + 7, '\0');
  rules[32] = 1;      // topic 2 closed
  rules[64 + 2] = 5;  // topic 3: a value no rule knows
  rules[128] = 1;     // past the last topic
  work.Write("KIVOR3.DAT", rules);
  const std::string before = work.Read("KIVOR3.DAT");
  const std::string d = work.Path() + "/";
  // Set up once the damaged files are in place, so that they are the state from which the recorded
  // events start.
  testsupport::RecordingFileSystem fs(work.Path());
  {
    // The block closes the files before the result is read back and kivored is started on the same
    // directory.
    votedata::DataFiles files;
    files.fileSystem = &fs;
    ASSERT_EQ(votedata::OpenForRepair(files, d, nullptr), votedata::JobOpen::kOpened);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    EXPECT_EQ(editor::RepairDataFiles(files, d, quiet), 3);
    std::fclose(quiet);
  }
  std::string expected(3 * 32, '\0');
  // Of everything set above only topic 2's closed flag is sound and within the three topics; the 5
  // falls back to 0 and the extra records go.
  expected[32] = 1;
  const std::string after = work.Read("KIVOR3.DAT");
  EXPECT_TRUE(after == expected);
  EXPECT_EQ(Kivored(work, {"/CHECK"}).code, 0);

  TempDir probe;
  const std::string p = probe.Path() + "/";
  // Runs from 0, a crash before the first event, up to and including EventCount(), a crash after
  // the last.
  for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
    for (const testsupport::DirState& state : fs.CrashStates(k, 64)) {
      testsupport::WriteDirState(probe.Path(), state);
      {
        votedata::DataFiles files;
        // Opening the files the way a door does is what recovers them, so nothing more is done
        // before the rules file is compared.
        ASSERT_EQ(votedata::OpenDataFiles(files, p, false), votedata::SessionOpen::kOpened);
      }
      const std::string now = probe.Read("KIVOR3.DAT");
      ASSERT_TRUE(now == before || now == after) << "crash after event " << k;
      EXPECT_FALSE(probe.Exists("KIVOR.TMP"));
    }
  }
}

TEST(MaintenanceRepair, FinishesADoorsInterruptedChangeFirst) {
  TempDir dir;
  const edtest::Fixture f = Sound();
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  dir.Write("KIVOR.JNL", PendingVoteJournal());
  const JobResult r = Kivored(dir, {"/REPAIR"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(
      r.out.starts_with("KIVOR.JNL: a change of KIVOR1.DAT record 0 (topic 1) and "
                        "KIVOR2.DAT record 5 stopped before it was finished; the next "
                        "start finishes it: finished\n"))
      << r.out;
  // The journal's change applied by hand: one more vote for choice 3, one more in the total, and
  // Bob's record at the end of the vote file.
  edtest::Fixture voted = f;
  ++voted.topics[0].votes[2];
  ++voted.topics[0].totalVotes;
  voted.votes.push_back(Vote(0, 3, "Bob"));
  EXPECT_TRUE(dir.Read("KIVOR1.DAT") == edtest::Bytes(voted.topics));
  EXPECT_TRUE(dir.Read("KIVOR2.DAT") == edtest::Bytes(voted.votes));
  EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
}

// Several kinds of damage at once, so that the repair rewrites both files.
const Damage kMixedDamage = {
    "mixed",
    [](std::string& t, std::string& v, const TempDir&) {
      // Amy's second vote on topic 1, a vote on a topic 8 that does not exist, and two stray bytes
      // after the last record make the vote file need a rewrite. The count of 9 in place of 1 and
      // a title length of 90 do the same for the topic file.
      v += edtest::Bytes(std::vector<VoteRecord>{Vote(0, 3, "Amy"), Vote(7, 1, "Gone")}) + "ab";
      t[1572 + 1526 + 2] = 9;  // topic 2, choice 1
      SetLength(t, 1572 * 2, 90);
    },
    {}};

TEST(MaintenanceRepair, AFullDiskAtItsJournalSaysWhichFileAndWhyAndChangesNothing) {
  // The first write that is the journal's fails: the repair ends with a line
  // that names the file and the reason, not a run-time error.
  const testsupport::FileFault full{"write", ENOSPC};
  // Which write is the journal's first depends on the writes made before it, so each run fails one
  // write later until the error output names KIVOR.TMP. Runs whose failed write was another one
  // are passed over.
  for (int n = 1; n <= 10; ++n) {
    TempDir dir;
    WriteDamaged(dir, kMixedDamage);
    const std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
    const JobResult r = edtest::RunKivored(
        dir, {"/REPAIR"}, testsupport::FaultEnvironment(dir.Path(), full, n, dir.File("counts")));
    if (r.err.find("write " + dir.File("KIVOR.TMP") + "]") == std::string::npos) continue;
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("KIVOR.TMP write: No space left on device; nothing was repaired, the "
                         "data files are as they were.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Read("KIVOR1.DAT") == topics);
    EXPECT_TRUE(dir.Read("KIVOR2.DAT") == votes);
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    return;
  }
  // Without this the test would pass when no run had reached the journal at all.
  FAIL() << "no run failed at the journal's first write";
}

TEST(MaintenanceRepairKilled, AtEachCallTheNextStartFindsTheFilesBeforeOrRepaired) {
  TempDir reference;
  WriteDamaged(reference, kMixedDamage);
  const std::string beforeTopics = reference.Read("KIVOR1.DAT");
  const std::string beforeVotes = reference.Read("KIVOR2.DAT");
  // The repair's own changing calls, counted on a copy.
  testsupport::StopAtCall counting;
  {
    // The file system is replaced before the files are opened, so the numbering starts with the
    // calls made by opening. The children below open the files the same way, which keeps call k
    // the same call for them.
    votedata::DataFiles files;
    files.fileSystem = &counting;
    const std::string r = reference.Path() + "/";
    ASSERT_EQ(votedata::OpenForRepair(files, r, nullptr), votedata::JobOpen::kOpened);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    editor::RepairDataFiles(files, r, quiet);
    std::fclose(quiet);
  }
  const auto calls = static_cast<int>(counting.Calls().size());
  const testsupport::RewriteMoments moments = testsupport::MomentsOf(counting.Calls());
  // Both moments must have been found, or the comparisons with k below would mean nothing.
  ASSERT_GT(moments.trailerWritten, 0);
  ASSERT_GT(moments.journalRemoved, 0);
  const std::string repairedTopics = reference.Read("KIVOR1.DAT");
  const std::string repairedVotes = reference.Read("KIVOR2.DAT");
  // Both files must really change; otherwise the states before and after the repair could not be
  // told apart.
  ASSERT_NE(repairedTopics, beforeTopics);
  ASSERT_NE(repairedVotes, beforeVotes);

  // Every call is tried twice on fresh files, once with a door as the next start and once with a
  // second repair, since either of them may meet the leftover journal.
  for (int k = 1; k <= calls; ++k) {
    for (bool doorStarts : {true, false}) {
      SCOPED_TRACE(testing::Message() << "call " << k << (doorStarts ? " door" : " repair"));
      TempDir dir;
      WriteDamaged(dir, kMixedDamage);
      const std::string d = dir.Path() + "/";
      // Even calls end the child by a signal and odd ones by its own exit, so both kinds of death
      // are covered without doubling the runs.
      const bool bySignal = k % 2 == 0;
      const pid_t pid = fork();
      if (pid == 0) {
        testsupport::StopAtCall fs(k, bySignal);
        votedata::DataFiles files;
        files.fileSystem = &fs;
        // A code other than 42, so that a failed open is not taken for the planned stop.
        if (votedata::OpenForRepair(files, d, nullptr) != votedata::JobOpen::kOpened) _exit(1);
        std::FILE* quiet = std::fopen("/dev/null", "w");
        editor::RepairDataFiles(files, d, quiet);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(bySignal ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 42);
      if (doorStarts) {
        votedata::DataFiles files;
        ASSERT_EQ(votedata::OpenDataFiles(files, d, false), votedata::SessionOpen::kOpened);
        const std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
        // Once its trailer is written the journal is complete: the repair is done.
        const bool done = k >= moments.trailerWritten;
        // Call k is carried out before the child stops, so a stop at the trailer write itself
        // already counts as repaired. From there on the door finishes the repair; before it the
        // door puts the old files back.
        EXPECT_TRUE(topics == (done ? repairedTopics : beforeTopics));
        EXPECT_TRUE(votes == (done ? repairedVotes : beforeVotes));
      } else {
        const JobResult r = Kivored(dir, {"/REPAIR"});
        EXPECT_EQ(r.code, 0) << r.err;
        // Up to the journal's removal there is a journal to finish or undo.
        EXPECT_EQ(r.out.starts_with("KIVOR.TMP: "), k < moments.journalRemoved) << r.out;
        // Unlike the door, the second repair must reach the repaired files from every k: where the
        // first one was undone, it does the work again.
        EXPECT_TRUE(dir.Read("KIVOR1.DAT") == repairedTopics);
        EXPECT_TRUE(dir.Read("KIVOR2.DAT") == repairedVotes);
      }
      EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    }
  }
}

// A machine that stops at any moment of a repair (the synced writes kept, any
// subset of the others): the next door finds the files before or repaired.
TEST(MaintenanceRepairKilled, EveryCrashStateRecoversToBeforeOrRepaired) {
  TempDir work;
  WriteDamaged(work, kMixedDamage);
  const std::string beforeTopics = work.Read("KIVOR1.DAT"), beforeVotes = work.Read("KIVOR2.DAT");
  const std::string d = work.Path() + "/";
  // Records the repair's operations from the damaged files onwards, and every crash state below is
  // built from that recording instead of from a new run.
  testsupport::RecordingFileSystem fs(work.Path());
  {
    votedata::DataFiles files;
    files.fileSystem = &fs;
    ASSERT_EQ(votedata::OpenForRepair(files, d, nullptr), votedata::JobOpen::kOpened);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    // A repair that changed nothing would leave no crash worth trying.
    EXPECT_GT(editor::RepairDataFiles(files, d, quiet), 0);
    std::fclose(quiet);
  }
  const std::string afterTopics = work.Read("KIVOR1.DAT"), afterVotes = work.Read("KIVOR2.DAT");
  TempDir probe;
  const std::string p = probe.Path() + "/";
  for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
    for (const testsupport::DirState& state : fs.CrashStates(k, 64)) {
      testsupport::WriteDirState(probe.Path(), state);
      {
        votedata::DataFiles files;
        ASSERT_EQ(votedata::OpenDataFiles(files, p, false), votedata::SessionOpen::kOpened);
      }
      const std::string topics = probe.Read("KIVOR1.DAT"), votes = probe.Read("KIVOR2.DAT");
      // The two files are judged as a pair: new topics beside old votes would each be valid alone
      // but must not occur together.
      ASSERT_TRUE((topics == beforeTopics && votes == beforeVotes) ||
                  (topics == afterTopics && votes == afterVotes))
          << "crash after event " << k;
      EXPECT_FALSE(probe.Exists("KIVOR.TMP"));
    }
  }
}

TEST(MaintenanceRepair, WhileADoorRunsItEndsWithExitCode75OrWaitsForTheDoorToEnd) {
  TempDir dir;
  WriteDamaged(dir, kMixedDamage);
  const std::string d = dir.Path() + "/";
  // A door session that ends once `leave` exists.
  const pid_t door = fork();
  // The child holds its session open until the file `leave` appears, looking every 10 ms. It ends
  // with 3 if it could not open the files.
  if (door == 0) {
    votedata::DataFiles files;
    if (votedata::OpenDataFiles(files, d, false) != votedata::SessionOpen::kOpened) _exit(3);
    while (access((d + "leave").c_str(), F_OK) != 0) usleep(10000);
    _exit(0);
  }
  while (Contents(dir).count({"KIVOR.JNL", ""}) == 0) usleep(10000);  // the door is in
  // Taken only after the door has created KIVOR.JNL; an earlier snapshot would lack that file and
  // blame the repair for it.
  const auto before = Contents(dir);
  const JobResult busy = Kivored(dir, {"/REPAIR"});
  EXPECT_EQ(busy.code, 75);
  EXPECT_NE(busy.err.find("a door or the editor has the data files open"), std::string::npos)
      << busy.err;
  EXPECT_EQ(Contents(dir), before);
  // With /WAIT it gets in once the last caller has left.
  const pid_t leaver = fork();
  // Creates `leave` after 0.7 seconds, by which time the repair below should be waiting; the 20
  // seconds it is given leave ample room for a slow machine.
  if (leaver == 0) {
    usleep(700000);
    std::FILE* f = std::fopen((d + "leave").c_str(), "w");
    std::fclose(f);
    _exit(0);
  }
  const JobResult waited = Kivored(dir, {"/REPAIR", "/WAIT=20"});
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_TRUE(waited.out.ends_with(" made.\n")) << waited.out;
  // Both children are collected before `leave` is removed, so the door cannot miss the file and go
  // on running.
  for (pid_t pid : {door, leaver}) waitpid(pid, nullptr, 0);
  unlink(dir.File("leave").c_str());
  EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
}

TEST(MaintenanceSwitches, UnknownAndMalformedSwitchesEndWithExitCode64AndWriteNothing) {
  TempDir dir;
  const edtest::Fixture f = Sound();
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  const auto before = Contents(dir);
  // Beyond unknown names, these cover a missing slash, a value where none belongs, a value left
  // out or empty, a wait that is negative, not a number, given twice or given without a job, and
  // two jobs at once. The last one carries an escape sequence.
  const std::vector<std::vector<std::string>> cases = {
      {"/FROB"},
      {"CHECK"},
      {"/CHECK=1"},
      {"/EXPORT="},
      {"/WAIT=5"},
      {"/CHECK", "/WAIT=-1"},
      {"/CHECK", "/WAIT=x"},
      {"/CHECK", "/EXPORT"},
      {"/CHECK", "/WAIT=1", "/WAIT=2"},
      {"/REPAIR=now"},
      {"/BULLETIN"},
      {"/HTML="},
      {"/REPAIR", "/CHECK"},
      {"/check\x1b[2J"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const JobResult r = Kivored(dir, args);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.out, "");
    // The complaint must fill the first line alone, with the usage text starting right after it.
    const std::size_t lineEnd = r.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_NE(r.err.find("kivored: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.substr(lineEnd + 1).starts_with("usage: kivored ")) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a switch's control bytes were echoed";
    EXPECT_EQ(Contents(dir), before);
  }
  const JobResult unknown = Kivored(dir, {"/FROB"});
  EXPECT_TRUE(unknown.err.starts_with("kivored: unknown switch \"/FROB\"\n")) << unknown.err;
}

TEST(MaintenanceOpen, MissingOrUnreadableFilesEndWithExitCode66AndCreateNothing) {
  {
    TempDir dir;
    const JobResult r = Kivored(dir, {"/CHECK"});
    EXPECT_EQ(r.code, 66);
    EXPECT_EQ(r.err, "kivored: cannot read KIVOR1.DAT: No such file or directory.\n");
    EXPECT_TRUE(Contents(dir).empty()) << "a data file was created";
  }
  {
    TempDir dir;
    // An empty KIVOR1.DAT is accepted, so the run gets as far as KIVOR2.DAT, where a directory of
    // that name makes reading fail with a different reason than a missing file.
    dir.Write("KIVOR1.DAT", "");
    ASSERT_EQ(mkdir(dir.File("KIVOR2.DAT").c_str(), 0755), 0);
    const JobResult r = Kivored(dir, {"/EXPORT"});
    EXPECT_EQ(r.code, 66);
    EXPECT_EQ(r.err, "kivored: cannot read KIVOR2.DAT: Is a directory.\n");
    EXPECT_FALSE(dir.Exists("KIVOR.TXT"));
  }
}

// The editor runs beside the doors, and so beside the jobs that run while
// doors run; only the repair needs the files alone.
TEST(MaintenanceOpen, WhileTheEditorRunsOnlyTheRepairEndsWithExitCode75) {
  TempDir dir;
  const edtest::Fixture f = Sound();
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  testsupport::Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
  // The editor sits at its record screen throughout, so each of these jobs must get by without
  // having the files to itself.
  for (const char* job : {"/CHECK", "/EXPORT", "/CLOSE=1"}) {
    const JobResult r = Kivored(dir, {job});
    EXPECT_EQ(r.code, 0) << job << r.err;
  }
  EXPECT_TRUE(dir.Exists("KIVOR.TXT"));
  const JobResult repair = Kivored(dir, {"/REPAIR"});
  EXPECT_EQ(repair.code, 75);
  // The editor must still answer its keys and end normally after the jobs have run beside it.
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(Kivored(dir, {"/CHECK"}).code, 0);
}

TEST(MaintenanceExport, WritesTheSameBytesAsOptionX) {
  TempDir dir;
  edtest::Fixture f = edtest::MixedFixture(5, 120);
  // Awkward data on purpose: bytes above 127, a pipe code, and a count of 3 under a total of 2,
  // which gives 150%. The two ways to export must agree on these as well.
  f.topics.push_back(Topic("Odd \xe9t\xe9", "|09Ed", {"x", "y"}, {3, 0}, 2));
  f.votes.push_back(Vote(9, 1, "Gone"));
  edtest::WriteDataFiles(dir, f.topics, f.votes);
  {
    // The block ends the editor session before the job runs, so the two exports do not overlap.
    testsupport::Terminal t;
    ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
    t.Type("x");
    ASSERT_TRUE(t.WaitForText("[ press any key ]"));
    t.Type(" ");
    ASSERT_TRUE(edtest::WaitForRecordScreen(t));
    t.Type("q");
    ASSERT_EQ(t.WaitForExit().code, 0);
  }
  const std::string interactive = dir.Read("KIVOR.TXT");
  ASSERT_FALSE(interactive.empty());
  // Removed so that the job has to write the file itself; a leftover would make the comparison
  // pass without it.
  ASSERT_EQ(unlink(dir.File("KIVOR.TXT").c_str()), 0);

  JobResult r = Kivored(dir, {"/EXPORT"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Statistics exported to \"KIVOR.TXT\".\n");
  EXPECT_TRUE(dir.Read("KIVOR.TXT") == interactive);

  mkdir(dir.File("out").c_str(), 0755);
  dir.Write("out/stats.txt", std::string(100000, '#'));  // an older, longer one is replaced
  r = Kivored(dir, {"/export=out/stats.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.Read("out/stats.txt") == interactive);
  struct stat st;
  ASSERT_EQ(stat(dir.File("out/stats.txt").c_str(), &st), 0);
  // Group and others need read permission, which a file created for its owner alone would lack.
  EXPECT_EQ(st.st_mode & 0044, 0044u) << "others cannot read the export";
  // Nothing is left beside it.
  DIR* d = opendir(dir.File("out").c_str());
  // Counts all names except "." and "..", so a temporary file would show up even if its name began
  // with a dot.
  int entries = 0;
  while (dirent* e = readdir(d))
    entries += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
  closedir(d);
  EXPECT_EQ(entries, 1);

  // A file that cannot be written: the run-time error report, and no temporary file left.
  r = Kivored(dir, {"/EXPORT=no/such/dir/x.txt"});
  // The exit code is the number of the run-time error, and the message names the path as it was
  // given.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "Runtime error 2 at no/such/dir/x.txt create.\n");
}

// Doors voting in child processes: new votes and changed votes, as fast as
// they can, until `stop` exists.
void VoteUntilStopped(const std::string& dir, int node) {
  votedata::DataFiles files;
  if (votedata::OpenDataFiles(files, dir, false) != votedata::SessionOpen::kOpened) _exit(3);
  // The round number picks the topic, the choice and the caller. With 3 topics and 40 names, each
  // pairing of the two comes up once in 120 rounds; after that callers return to topics they have
  // voted on.
  for (unsigned i = 0; access((dir + "stop").c_str(), F_OK) != 0; ++i) {
    // The node number keeps the names of different doors apart, and the word "caller" in every
    // name is what CountsMatchNames counts.
    const std::string name = "Node" + std::to_string(node) + " caller " + std::to_string(i % 40);
    votedata::StoreVote(files, static_cast<std::int32_t>(i % 3), static_cast<int>(1 + i % 2), "",
                        name);
  }
  _exit(0);
}

// In KIVOR.TXT every choice's count equals the names listed under it.
::testing::AssertionResult CountsMatchNames(const std::string& text) {
  std::size_t at = 0;
  int choices = 0;
  while ((at = text.find("\r\nvotes(", at)) != std::string::npos) {
    // Skips the 8 characters of the search text, CR and LF included, to stand on the count; stoi
    // then stops at the slash.
    at += 8;
    const int count = std::stoi(text.substr(at));
    // The names run from behind the 8 characters of "choice: " to the end of that line, so those
    // of the next choice are not counted.
    const std::size_t users = text.find("choice: ", at) + 8;
    const std::string names = text.substr(users, text.find("\r\n", users) - users);
    int listed = 0;
    for (std::size_t p = names.find("caller"); p != std::string::npos;
         p = names.find("caller", p + 1))
      ++listed;
    if (count != listed && !(count == 0 && text.substr(at - 2, 9) == "(0/0%)"))
      return ::testing::AssertionFailure() << "a count of " << count << " lists " << listed;
    ++choices;
  }
  return ::testing::AssertionSuccess() << choices << " choices";
}

// In a results page every topic's counts add up to its total.
::testing::AssertionResult CountsAddUp(const std::string& html) {
  int topics = 0;
  for (std::size_t at = 0; (at = html.find("<section>", at)) != std::string::npos; ++topics) {
    // The end of the section bounds the inner search; without it the cells of the next topic would
    // be added to this sum. When no cell is left, find gives npos, which is larger than any
    // position and ends the loop too.
    const std::size_t end = html.find("</section>", at);
    int sum = 0;
    for (std::size_t v = html.find("<td class=\"v\">", at); v < end;
         v = html.find("<td class=\"v\">", v + 1))
      sum += std::stoi(html.substr(v + 14));
    // The 7 characters of "Total: " are skipped, as the 14 of the cell's tag are above, so that
    // stoi starts on the number.
    const std::size_t total = html.find("Total: ", at) + 7;
    if (std::stoi(html.substr(total)) != sum)
      return ::testing::AssertionFailure() << "topic " << topics + 1 << " counts " << sum;
    at = end;
  }
  return ::testing::AssertionSuccess() << topics << " topics";
}

TEST(MaintenanceWhileDoorsVote, EveryCheckAndExportSeesOneConsistentState) {
  TempDir dir;
  // The doors rely on three topics of two choices each, the range of the numbers they vote with.
  edtest::WriteDataFiles(dir,
                         {Topic("One", "a", {"x", "y"}), Topic("Two", "b", {"x", "y"}),
                          Topic("Three", "c", {"x", "y"})},
                         {});
  const std::string d = dir.Path() + "/";
  std::vector<pid_t> doors;
  for (int node = 1; node <= 3; ++node) {
    pid_t pid = fork();
    // Every path through VoteUntilStopped ends in _exit, so a child does not come back into this
    // loop and start doors of its own.
    if (pid == 0) VoteUntilStopped(d, node);
    doors.push_back(pid);
  }
  // A job that finds a door's change still going on after its wait ends
  // with 75 (busy), as on a loaded machine; a nightly event tries again.
  auto job = [&dir](std::vector<std::string> args) {
    JobResult r = Kivored(dir, args);
    // At most six runs in all. Only 75 is tried again; any other code goes straight to the
    // caller's check.
    for (int again = 0; again < 5 && r.code == 75; ++again) r = Kivored(dir, args);
    return r;
  };
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const JobResult check = job({"/CHECK"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    const JobResult exported = job({"/EXPORT"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // Each door change touches a count and a vote record, so an export that read one file before a
    // change and the other after it would list too few or too many names.
    EXPECT_TRUE(CountsMatchNames(dir.Read("KIVOR.TXT")));
    ASSERT_EQ(job({"/HTML=results.html"}).code, 0);
    EXPECT_TRUE(CountsAddUp(dir.Read("results.html")));
  }
  // Ends the doors' loops, so that the waits below return; a door that could not open the files
  // has ended with 3 and fails the check on its status.
  dir.Write("stop", "");
  for (pid_t pid : doors) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Without a stored vote every check above would have passed on empty files.
  EXPECT_GT(dir.Size("KIVOR2.DAT"), 0) << "the doors never voted";
}

}  // namespace
