// The editor's command line. Without parameters kivored is the interactive
// editor; "--help" and "--version" answer on standard output and end.
#pragma once

#include <string_view>

namespace editor {

// The switches, as "--help" shows them after the name and version line.
inline constexpr std::string_view kUsage =
    "usage: kivored [--help | --version]\n"
    "  (no parameters)  edit the topics and votes of KIVOR1.DAT and KIVOR2.DAT in\n"
    "                   the current directory (while no door is running there)\n"
    "  --help           this text\n"
    "  --version        the name and version\n";

// Answers "--help" and "--version" as the first parameter (exit code 0);
// returns without writing anything for every other command line.
void AnswerInformationSwitches();

}  // namespace editor
