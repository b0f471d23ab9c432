// kivored's command line: "--help" and "--version" answer and end before the
// editor touches a file; no parameters is the editor; anything else is a
// maintenance switch or refused.
#include "editor/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

using Outcome = edtest::CommandResult;

Outcome RunEditor(const TempDir& dir, std::vector<std::string> args) {
  return edtest::RunKivored(dir, std::move(args));
}

TEST(EditorCommandLine, HelpAndVersionAnswerWithExitCodeZeroAndOpenNoFile) {
  const std::string nameAndVersion = "kivored " + std::string(platform::kVersion) + "\n";
  const std::string help = nameAndVersion + "the sysop's editor of the kivor voting booth\n\n" +
                           std::string(editor::kUsage);
  for (auto [arg, want] : {std::pair{"--help", help}, std::pair{"--version", nameAndVersion}}) {
    SCOPED_TRACE(arg);
    TempDir dir;
    Outcome r = RunEditor(dir, {arg});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
    EXPECT_FALSE(dir.Exists("KIVOR2.DAT"));
  }
}

TEST(EditorCommandLine, NoParametersStartTheEditorAndAnyOtherIsRefused) {
  {
    TempDir dir;
    Outcome r = RunEditor(dir, {});
    EXPECT_EQ(r.code, 1);  // the editor ran: no topics to edit
    EXPECT_NE(r.out.find("There are no topics to edit!"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.Exists("KIVOR1.DAT"));
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--HELP"}, {"x", "--version"}, {"-h"}}) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    Outcome r = RunEditor(dir, args);
    EXPECT_EQ(r.code, 64);  // an unknown switch
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.Exists("KIVOR1.DAT"));
  }
}

}  // namespace
