// kivor-newdoor as a sysop runs it from an installation, and the door it makes
// started the way a BBS host starts it: through the wrapper, from the host's
// own directory, with a node and a drop file or with the node alone.
//
// The installation is the build's test installation, or the one that the
// environment's KIVOR_INSTALLATION names (the package unpacked, say).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "settings/schema.h"
#include "tests/door/door_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::TempDir;

std::string Installation() {
  const char* env = std::getenv("KIVOR_INSTALLATION");
  return env && *env ? env : KIVOR_TEST_PREFIX;
}

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the installed kivor-newdoor for this installation with `args`.
Outcome NewDoor(std::vector<std::string> args, const std::string& cwd = {}) {
  testsupport::ProcessOptions o;
  o.program = Installation() + "/bin/kivor-newdoor";
  o.args = {"--prefix=" + Installation()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.dir = cwd;
  o.caller = testsupport::CallerKind::kNone;
  testsupport::Process p;
  EXPECT_TRUE(p.Start(o)) << p.Error();
  testsupport::ExitStatus s = p.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe();
  return {s.code, p.Stdout(), p.Stderr()};
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A caller on a BBS line reaches the menu through the wrapper and quits.
void CallThroughWrapper(const std::string& wrapper, const std::string& hostDir,
                        std::vector<std::string> args) {
  testsupport::ProcessOptions o;
  o.program = wrapper;
  o.args = std::move(args);
  o.dir = hostDir;  // hosts start doors in their own directory
  o.rows = 24;
  testsupport::Terminal t(testsupport::TerminalEncoding::kCp437);
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(doortest::WaitForMenu(t));
  t.Type("q");
  testsupport::ExitStatus s = t.WaitForExit();
  EXPECT_TRUE(s.exited && s.code == 0) << s.Describe() << "\n" << t.Dump();
}

TEST(NewDoor, MakesADoorThatAHostRunsThroughItsWrapper) {
  // The host's directory: node 1's drop file passed by its path, node 2's
  // found in the node's directory.
  doortest::DoorFiles host;
  // (Names that need quoting, in the wrapper and on the host's command line.)
  ASSERT_EQ(mkdir(host.File("node's 2").c_str(), 0755), 0);
  host.WriteDoorSys("Robin Caller");
  ASSERT_EQ(std::rename(host.File("DOOR.SYS").c_str(), host.File("node's 2/DOOR.SYS").c_str()), 0);
  host.WriteDoorSys("Pat Caller");

  TempDir boards;
  const std::string door = boards.File("door's dir");
  Outcome r = NewDoor({"--sysop=Jane Sysop", "--node-dir=" + host.Path() + "/node's %N", door});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string quotedWrapper = "'" + boards.Path() + "/door'\\''s dir/run-kivor'";
  EXPECT_NE(r.out.find("  " + quotedWrapper + " <node> <dropfile>\n"), std::string::npos) << r.out;

  EXPECT_EQ(Entries(door), (std::vector<std::string>{"KIVOR.CFG", "KIVOR.INI", "kivor.ans",
                                                     "run-kivor", "strings.dat", "strings.txt"}));
  EXPECT_EQ(Mode(door), 0755u);
  for (const char* name : {"KIVOR.CFG", "KIVOR.INI", "kivor.ans", "strings.dat", "strings.txt"})
    EXPECT_EQ(Mode(door + "/" + name), 0644u) << name;
  EXPECT_EQ(Mode(door + "/run-kivor"), 0755u);
  EXPECT_EQ(boards.Read("door's dir/KIVOR.CFG"),
            "kivor: a host that runs doors on standard input and output, with DOOR.SYS\r\n"
            "Jane Sysop\r\nDOOR.SYS\r\n38400\r\n");
  EXPECT_EQ(boards.Read("door's dir/KIVOR.INI"), settings::DefaultIniText());
  EXPECT_EQ(boards.Size("door's dir/strings.dat"), 25 * 151);
  EXPECT_EQ(boards.ReadLines("door's dir/strings.txt").size(), 56u);
  EXPECT_EQ(boards.Read("door's dir/kivor.ans"),
            ReadFile(Installation() + "/share/kivor/kivor.ans"));
  EXPECT_NE(boards.Read("door's dir/run-kivor").find("kivor='" + Installation() + "/bin/kivor'"),
            std::string::npos);

  CallThroughWrapper(door + "/run-kivor", host.Path(), {"1", host.File("DOOR.SYS")});
  EXPECT_EQ(boards.Size("door's dir/KIVOR1.DAT"), 0);  // the session ran in the door directory
  EXPECT_EQ(boards.Size("door's dir/KIVOR2.DAT"), 0);
  CallThroughWrapper(door + "/run-kivor", host.Path(), {"2"});
}

TEST(NewDoor, ARelativeNodeDirectoryIsTakenFromWhereItRan) {
  // A host whose drop files are in tmp/<node> under its own directory, where
  // the sysop runs kivor-newdoor; the host starts the door from there too.
  doortest::DoorFiles host;
  ASSERT_EQ(mkdir(host.File("tmp").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(host.File("tmp/3").c_str(), 0755), 0);
  host.WriteDoorSys("Robin Caller");
  ASSERT_EQ(std::rename(host.File("DOOR.SYS").c_str(), host.File("tmp/3/DOOR.SYS").c_str()), 0);
  TempDir boards;
  const std::string door = boards.File("door");
  Outcome r = NewDoor({"--node-dir=tmp/%N", door}, host.Path());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("The relative --node-dir \"tmp/%N\" is taken from " + host.Path() + "."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("looks in " + host.Path() + "/tmp/<node>"), std::string::npos) << r.out;
  CallThroughWrapper(door + "/run-kivor", host.Path(), {"3"});

  r = NewDoor({"--node-dir=", boards.File("other")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--node-dir needs a path"), std::string::npos) << r.err;
}

TEST(NewDoor, EachKindOfHostGetsItsDropFileAndCommandLine) {
  struct Case {
    const char* host;
    const char* dropType;
    const char* commandTail;
  };
  for (const Case& c : {Case{"stdio", "DOOR.SYS", "<node> <dropfile>\n"},
                        Case{"door32", "DOOR32.SYS", "<node> <dropfile> /h<handle>\n"},
                        Case{"connect-back", "DOOR32.SYS", "<node> <dropfile> /p<port>\n"}}) {
    SCOPED_TRACE(c.host);
    TempDir dir;
    Outcome r = NewDoor({std::string("--host=") + c.host, dir.Path()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(dir.Path() + "/run-kivor " + c.commandTail), std::string::npos) << r.out;
    std::vector<std::string> config = dir.ReadLines("KIVOR.CFG");
    ASSERT_EQ(config.size(), 4u);
    EXPECT_EQ(config[1], "Sysop");
    EXPECT_EQ(config[2], c.dropType);
  }
}

TEST(NewDoor, CharsetGoesIntoKivorIniAndTheRestStaysAtItsDefault) {
  for (const char* charset : {"utf8", "auto", "cp437"}) {
    SCOPED_TRACE(charset);
    TempDir dir;
    Outcome r = NewDoor({std::string("--charset=") + charset, dir.Path()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected = settings::DefaultIniText();
    const std::string line = "\r\ncharset = cp437\r\n";
    expected.replace(expected.find(line), line.size(),
                     "\r\ncharset = " + std::string(charset) + "\r\n");
    EXPECT_EQ(dir.Read("KIVOR.INI"), expected);
  }
}

TEST(NewDoor, NeverOverwritesAFileAndWritesNothingThen) {
  // Any file it would write, in any letter case kivor would find it in.
  for (const char* name : {"KIVOR.CFG", "kivor.cfg", "kivor.ini", "STRINGS.TXT", "strings.dat",
                           "Kivor.Ans", "run-kivor"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.Write(name, "mine");
    Outcome r = NewDoor({dir.Path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir.File(name) + " is already there"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{name});
    EXPECT_EQ(dir.Read(name), "mine");
  }
}

TEST(NewDoor, AMistakenCommandLineMakesNothing) {
  TempDir dir;
  const std::string door = dir.File("door");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {
           Case{{"--host=telnet", door}, "--host is stdio, door32 or connect-back"},
           Case{{"--colour", door}, "unknown option \"--colour\""},
           Case{{door, dir.File("other")}, "one directory only"},
           Case{{"--prefix=usr", door}, "--prefix needs a full path"},
           Case{{"--prefix=" + dir.Path(), door}, "there is no kivor program at"},
           Case{{"--sysop=", door}, "--sysop needs a name"},
           Case{{"--charset=latin1", door}, "--charset is cp437, utf8 or auto, not \"latin1\""},
       }) {
    SCOPED_TRACE(c.message);
    Outcome r = NewDoor(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(Entries(dir.Path()).empty());
  }
}

TEST(NewDoor, NeverWritesThroughALinkPlantedWhileItWorks) {
  // Someone who can write the door directory plants a link to a FIFO outside
  // it under the name of the last file, as soon as the first file appears:
  // the run stops and the FIFO gets nothing. Bounded: a few runs, a deadline.
  TempDir outside;
  const std::string fifo = outside.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> stop{false};
  std::atomic<long> received{0};
  std::thread drain([&] {
    char buffer[4096];
    while (!stop) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0)
        received += n;
      else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int planted = 0;
  for (int run = 0; run < 8 && std::chrono::steady_clock::now() < deadline; ++run) {
    TempDir dir;
    const std::string first = dir.File("KIVOR.CFG");
    const std::string last = dir.File("run-kivor");
    std::atomic<bool> done{false};
    std::atomic<bool> linked{false};
    std::thread planter([&] {
      while (!done && access(first.c_str(), F_OK) != 0) std::this_thread::yield();
      if (!done && symlink(fifo.c_str(), last.c_str()) == 0) linked = true;
    });
    Outcome r = NewDoor({dir.Path()});
    done = true;
    planter.join();
    if (!linked) continue;  // planted too late: the run had finished
    ++planted;
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("cannot create " + last), std::string::npos) << r.err;
    // Nothing of the run is left; the planted link is untouched.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"run-kivor"});
  }
  stop = true;
  drain.join();
  close(reader);
  EXPECT_EQ(received, 0) << "bytes written through the planted link";
  EXPECT_GT(planted, 0) << "no run was caught in time";
}

TEST(NewDoor, ADoorDirectoryThatIsALinkOnlyWithFollowLink) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("door").c_str()), 0);
  Outcome r = NewDoor({dir.File("door")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(dir.File("door") + " is a symbolic link; give --follow-link"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Entries(dir.File("real")).empty());

  r = NewDoor({"--follow-link", dir.File("door")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Made the door directory " + dir.File("real") + " "), std::string::npos)
      << r.out;
  EXPECT_EQ(Entries(dir.File("real")),
            (std::vector<std::string>{"KIVOR.CFG", "KIVOR.INI", "kivor.ans", "run-kivor",
                                      "strings.dat", "strings.txt"}));
}

TEST(NewDoor, OwnerGivesTheDirectoryAndItsFilesToTheBbsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t uid = nobody->pw_uid;
  TempDir dir;
  const std::string door = dir.File("door");
  Outcome r = NewDoor({"--owner=nobody", door});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name :
       {"", "/KIVOR.CFG", "/kivor.ans", "/run-kivor", "/strings.dat", "/strings.txt"}) {
    struct stat st {};
    ASSERT_EQ(stat((door + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, uid) << name;
  }
  EXPECT_EQ(r.out.find("belong to root"), std::string::npos) << r.out;
}

}  // namespace
