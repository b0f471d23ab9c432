/*
 * Matches the first parameter exactly, case included, against two switches; a match prints its
 * reply and ends the program, anything else returns to the caller.
 */
#include "editor/command_line.h"

#include <cstdio>
#include <string>

#include "platform/program.h"
#include "platform/version.h"

namespace editor {

namespace {

[[noreturn]] void Answer(std::string_view text) {
  // Written by length, since a string_view need not end in a null.
  std::fwrite(text.data(), 1, text.size(), stdout);
  platform::Halt(0);
}

}  // namespace

void AnswerInformationSwitches(const platform::CommandLine& commandLine) {
  const std::string first = commandLine.ParamStr(1);
  const std::string nameAndVersion = "kivored " + std::string(platform::kVersion) + "\n";
  if (first == "--version") Answer(nameAndVersion);
  if (first == "--help")
    Answer(nameAndVersion + "the sysop's editor of the kivor voting booth\n\n" +
           std::string(kUsage));
}

}  // namespace editor
