// kivored: the sysop's editor for the voting booth's topic and vote files in
// the current directory. Without parameters it is the interactive editor; with
// a switch it does one maintenance job without a screen (maintenance.h).
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/editor_state.h"
#include "editor/maintenance.h"
#include "editor/record_screen.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "settings/settings.h"
#include "text/text.h"

int main(int argc, char** argv) {
  // The editor ends through Halt: its ProgramEnd unwinds to here, through the
  // destructors of everything made below, and gives the exit code.
  try {
    platform::SystemClock clock;
    platform::Console console(clock);
    platform::Program program(&console, platform::CommandLine(argc, argv));
    platform::InstallSignalHandlers();
    editor::AnswerInformationSwitches(program.commandLine);
    // KIVOR.INI is the door directory's, shared with the door: a line neither
    // program takes stops both, so the sysop hears of it at once.
    if (settings::SettingsResult read = settings::ReadSettingsFile(); read.error) {
      console.SetCallerStreams(-1, -1);
      console.WriteLocalMessageLine(read.error->message);
      // The network jobs end as their other setting faults do (EX_USAGE).
      const std::string first = program.commandLine.ParamStr(1);
      const std::string name = text::UpperCase(first.substr(0, first.find('=')));
      const bool netJob =
          name == "/NETKEY" || name == "/NETSHARE" || name == "/NETSCAN" || name == "/NETTOSS";
      platform::Halt(netJob ? editor::kExitUsage : 1);
    }
    platform::SystemCalendar calendar;
    if (program.commandLine.ParamCount() > 0) {
      std::vector<std::string> params;
      for (int i = 1; i <= program.commandLine.ParamCount(); ++i)
        params.push_back(program.commandLine.ParamStr(i));
      // No caller: standard error is free for the run-time error report.
      console.SetCallerStreams(-1, -1);
      platform::Halt(editor::RunMaintenance(program, params, "", clock, calendar));
    }
    // The console is drawn full-screen on the terminal the editor runs in;
    // without one, finished console lines go to standard output.
    if (!console.view.Start()) console.grid.SetLineEcho(grid::LineEcho::kStdout);
    console.UseTerminalKeyboard(0);
    editor::Editor editor{console, calendar, {}};
    editor::StartEditor(editor);
    editor::RunEditor(editor);
  } catch (const platform::ProgramEnd& end) {
    return end.code;
  }
}
