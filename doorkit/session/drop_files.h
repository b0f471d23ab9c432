// Drop files written by the BBS, and the local log-in.
#pragma once

namespace kit {

// The dispatch by session.dropFileType; then the COM number becomes the port
// number, names are put in capitals and node 0 becomes 1.
void ReadDropFile();
void ReadDorinfo();
void ReadDoorSys();
void ReadDoor32Sys();
void LocalLogin();

}  // namespace kit
