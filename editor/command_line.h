// The editor's command line. Without parameters kivored is the interactive
// editor; "--help" and "--version" answer on standard output and end; the
// maintenance switches run one job without a screen (maintenance.h).
#pragma once

#include <string_view>

#include "platform/program.h"

namespace editor {

// The switches, as "--help" shows them after the name and version line.
inline constexpr std::string_view kUsage =
    "usage: kivored [--help | --version | /CHECK | /REPAIR | /EXPORT[=<file>] |\n"
    "                /BULLETIN=<file.ans> | /HTML=<file.html> | /CLOSE=<n> | /OPEN=<n> |\n"
    "                /CLOSES=<n>,<YYYY-MM-DD HH:MM>|never | /RESULTS=<n>,always|voted|closed |\n"
    "                /OWNCHOICES=<n>,yes|no | /TITLE=<n>,<text> | /CHOICE=<n>,<c>,<text> |\n"
    "                /NETKEY | /NETSHARE=<n> | /NETSCAN | /NETTOSS]\n"
    "               [/WAIT=<seconds>]\n"
    "  (no parameters)  edit the topics and votes of KIVOR1.DAT and KIVOR2.DAT in\n"
    "                   the current directory (also while doors run there)\n"
    "  /CHECK           report every broken rule of the data files (exit code 65)\n"
    "  /REPAIR          mend the data files (while no door is running)\n"
    "  /EXPORT[=<file>] write the statistics to KIVOR.TXT or <file>\n"
    "  /BULLETIN=<file> write the results of every topic with bars as an ANSI screen\n"
    "  /HTML=<file>     write them as one HTML page\n"
    "  /CLOSE=<n>       close topic <n> (as callers count them), /OPEN=<n> opens it\n"
    "  /CLOSES=<n>,<t>  close topic <n> at local time <t>, or never\n"
    "  /RESULTS=<n>,<w> show its results always, to callers who voted, or once closed\n"
    "  /OWNCHOICES=<n>,yes|no  whether callers may add their own choice to it\n"
    "  /TITLE=<n>,<text>, /CHOICE=<n>,<c>,<text>  change its title, or choice <c>\n"
    "                   (these changes run while doors run)\n"
    "  /NETKEY          make this board's network key; print its [net.members] line\n"
    "  /NETSHARE=<n>    share topic <n> with the network at the next /NETSCAN\n"
    "  /NETSCAN         write this board's changes for the network (outbound_packets)\n"
    "  /NETTOSS         apply the network's new messages from the data area\n"
    "  /WAIT=<seconds>  while the data files are busy, try again until then\n"
    "  --help           this text\n"
    "  --version        the name and version\n";

// Answers "--help" and "--version" as the first parameter (exit code 0);
// returns without writing anything for every other command line.
void AnswerInformationSwitches(const platform::CommandLine& commandLine);

}  // namespace editor
