// kivor: the voting booth door.
#include "door/startup.h"
#include "doorkit/session/door_session.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::InstallSignalHandlers();
  platform::SetCommandLine(argc, argv);
  kit::KitInitialise();
  // A local session is drawn on the terminal the door runs in; a remote
  // caller is on standard input and output.
  kit::kitUsesTerminal = true;
  door::DoorStart();
}
