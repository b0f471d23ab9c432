// The wrapper script a BBS host runs, as the host guide prints it and as
// kivor-newdoor installs it, run under dash (Debian's /bin/sh) from the host's
// own directory: with a node and a drop file, with the node alone, and with
// nothing it can use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::TempDir;

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(KIVOR_SOURCE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The script of the guide's wrapper section: its first shell block.
std::string GuideWrapper() {
  const std::string guide = SourceFile("docs/hosts.md");
  const std::size_t section = guide.find("## The wrapper script");
  const std::size_t begin = guide.find("```sh\n", section);
  const std::size_t end = guide.find("```\n", begin + 6);
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos)
    return {};
  return guide.substr(begin + 6, end - begin - 6);
}

// `script` with its three settings at the top pointing into the test's directories.
std::string WithSettings(const std::string& script, const std::string& doorDir,
                         const std::string& nodeDirs) {
  const std::pair<std::string, std::string> settings[] = {
      {"door_dir=", doorDir}, {"kivor=", KIVOR_BINARY}, {"node_dirs=", nodeDirs}};
  std::string out;
  std::size_t from = 0;
  while (from < script.size()) {
    std::size_t end = script.find('\n', from);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(from, end - from);
    for (const auto& [name, value] : settings)
      if (line.starts_with(name)) line = name + "'" + value + "'";
    out += line + "\n";
    from = end + 1;
  }
  return out;
}

struct WrapperRun {
  int code = -1;
  std::string err;
  bool reachedMenu = false;
};

// The host starts the wrapper under dash in its own directory, on a pty line;
// a caller who reaches the menu quits.
WrapperRun RunUnderDash(const std::string& wrapper, const std::string& hostDir,
                        std::vector<std::string> args) {
  testsupport::ProcessOptions o;
  o.program = "dash";
  o.args = {wrapper};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.dir = hostDir;
  o.rows = 24;
  testsupport::Terminal t(testsupport::TerminalEncoding::kCp437);
  EXPECT_TRUE(t.Start(o)) << t.Error();
  WrapperRun r;
  if (!args.empty()) {
    r.reachedMenu = doortest::WaitForMenu(t);
    if (r.reachedMenu) t.Type("q");
  }
  testsupport::ExitStatus s = t.WaitForExit();
  EXPECT_TRUE(s.exited) << s.Describe();
  r.code = s.code;
  r.err = t.process().Stderr();
  return r;
}

TEST(Wrapper, StartsTheDoorWithANodeAndADropFileOrTheNodeAloneUnderDash) {
  // The door directory, and the host's: node 1's drop file passed by its
  // path, node 2's found in the node's directory.
  doortest::DoorFiles door;
  door.WriteStrings();
  door.WriteConfig("DOOR.SYS");
  doortest::DoorFiles host;
  ASSERT_EQ(mkdir(host.File("node2").c_str(), 0755), 0);
  host.WriteDoorSys("Robin Caller");
  ASSERT_EQ(std::rename(host.File("DOOR.SYS").c_str(), host.File("node2/DOOR.SYS").c_str()), 0);
  host.WriteDoorSys("Pat Caller");

  const std::string guide = GuideWrapper();
  ASSERT_NE(guide.find("#!/bin/sh\n"), std::string::npos) << guide;
  std::string installed = SourceFile("setup/run-kivor.in");
  ASSERT_NE(installed.find("@DOOR_DIR@"), std::string::npos);
  const std::string nodeDirs = host.Path() + "/node%N";
  TempDir scripts;
  scripts.Write("guide", WithSettings(guide, door.Path(), nodeDirs));
  scripts.Write("installed", WithSettings(installed, door.Path(), nodeDirs));

  for (const char* script : {"guide", "installed"}) {
    SCOPED_TRACE(script);
    const std::string wrapper = scripts.File(script);
    WrapperRun withDropFile = RunUnderDash(wrapper, host.Path(), {"1", host.File("DOOR.SYS")});
    EXPECT_TRUE(withDropFile.reachedMenu);
    EXPECT_EQ(withDropFile.code, 0);
    EXPECT_EQ(withDropFile.err, "");

    WrapperRun nodeAlone = RunUnderDash(wrapper, host.Path(), {"2"});
    EXPECT_TRUE(nodeAlone.reachedMenu);
    EXPECT_EQ(nodeAlone.code, 0);
    EXPECT_EQ(nodeAlone.err, "");

    WrapperRun nothing = RunUnderDash(wrapper, host.Path(), {});
    EXPECT_EQ(nothing.code, 1);
    EXPECT_EQ(nothing.err, "usage: run-kivor <node> [<dropfile>] [more kivor switches]\n");
  }
  // Both sessions ran in the door directory, not in the host's.
  EXPECT_EQ(door.Size("KIVOR1.DAT"), 0);
  EXPECT_FALSE(host.Exists("KIVOR1.DAT"));
}

}  // namespace
