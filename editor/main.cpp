// kivored: the sysop's editor for the voting booth's topic and vote files in
// the current directory. Without parameters it is the interactive editor; with
// a switch it does one maintenance job without a screen (maintenance.h).
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/editor_state.h"
#include "editor/maintenance.h"
#include "editor/record_screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/terminal_view.h"

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  platform::InstallSignalHandlers();
  editor::AnswerInformationSwitches();
  if (platform::ParamCount() > 0) {
    std::vector<std::string> params;
    for (int i = 1; i <= platform::ParamCount(); ++i) params.push_back(platform::ParamStr(i));
    // No caller: standard error is free for the run-time error report.
    platform::SetCallerStreams(-1, -1);
    platform::Halt(editor::RunMaintenance(params, "", platform::TheClock()));
  }
  // The console is drawn full-screen on the terminal the editor runs in;
  // without one, finished console lines go to standard output.
  if (!platform::StartTerminalView()) platform::Screen().SetLineEcho(platform::LineEcho::kStdout);
  // The editor never returns from here: it ends through Halt, so what it
  // made lives to the end of the program.
  platform::TerminalKeyboard keyboard(0);
  platform::SetLocalKeyboard(&keyboard);
  editor::Editor editor{platform::Screen(), keyboard, {}};
  editor::StartEditor(editor);
  editor::RunEditor(editor);
}
