// Drop files written by the BBS, and the local log-in.
#pragma once

namespace kit {

class SessionContext;

// The dispatch by session.dropFileType; then the COM number becomes the port
// number, names are put in capitals and node 0 becomes 1.
void ReadDropFile(SessionContext& kit);
void ReadDorinfo(SessionContext& kit);
void ReadDoorSys(SessionContext& kit);
void ReadDoor32Sys(SessionContext& kit);
void LocalLogin(SessionContext& kit);

}  // namespace kit
