// kivor: the voting booth door.
#include "door/door.h"
#include "door/startup.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/kit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  // The door ends through Halt: its ProgramEnd unwinds to here, through the
  // destructors of everything made below, and gives the exit code.
  try {
    platform::SystemClock clock;
    platform::Console console(clock);
    platform::Program program(&console, platform::CommandLine(argc, argv));
    platform::InstallSignalHandlers();
    kit::Kit kit(program, console);
    kit::KitInitialise(kit);
    // A local session is drawn on the terminal the door runs in; a remote
    // caller is on standard input and output.
    kit.kitUsesTerminal = true;
    door::Door door(kit);
    door::DoorStart(door);
  } catch (const platform::ProgramEnd& end) {
    return end.code;
  }
}
