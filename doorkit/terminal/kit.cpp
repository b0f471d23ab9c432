/*
 * Gives a kit its defaults and passes the session side's start-up output on to the terminal
 * functions.
 */
#include "doorkit/terminal/kit.h"

#include "doorkit/session/fossil.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/status_line.h"

namespace kit {

void KitInitialise(Kit& kit) {
  DoorSession& session = kit.session;
  session.commPort = 1;
  kit.ansi.foreground = 15;
  kit.ansi.background = 0;
  // Set directly, since SetForeground does nothing while ANSI is off.
  kit.console.grid.TextColor(15);
  kit.console.grid.TextBackground(0);
  kit.ansi.bold = 0;
  session.statusLineOn = 1;
  session.statusForeground = 14;
  session.statusBackground = 5;
  session.pendingKeyPresent = 0;
  session.idleLimitMinutes = 5;
  session.configFileName = "door.cfg";
  ResetIdleClock(kit);
}

void Kit::StartupText(std::string_view pipeText) {
  WritePipe(*this, pipeText);
}

void Kit::StartupLine(std::string_view pipeText) {
  WritePipeLine(*this, pipeText);
}

void Kit::StartupColours(int foreground, int background) {
  SetForeground(*this, foreground);
  SetBackground(*this, background);
}

// May not return: with the time limit on, too few minutes left halt the program.
void Kit::StartupStatusLine() {
  UpdateStatusLine(*this);
}

// Bypasses WriteRaw, which would feed the reply back into the interpreter.
void Kit::Answer(std::string_view bytes) {
  FossilWriteText(*this, bytes);
}

}  // namespace kit
