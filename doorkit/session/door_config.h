// The door kit's configuration file and command-line switches.
#pragma once

namespace kit {

class SessionContext;

// Reads the four lines of the file named by session.configFileName, then
// calls ParseKitSwitches. Returns only on success.
void LoadDoorConfig(SessionContext& kit);
// Applies the kit's switches of the command line (the program's ParamStr): "/L",
// "/D", "/N", "/B", and the caller's channel: "/H" (an inherited handle), "/P"
// (a connect-back port), "/T+" or "/T-" (telnet on or off).
void ParseKitSwitches(SessionContext& kit);

}  // namespace kit
