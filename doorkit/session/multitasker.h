// Giving idle time back to the host, and the normal cursor shape.
#pragma once

namespace platform {
class Console;
}  // namespace platform

namespace kit {

class SessionContext;
struct DoorSession;

void DetectMultitasker(DoorSession& session);
// A short blocking wait on the caller's channel and the local keyboard.
void ReleaseTimeSlice(SessionContext& kit);
void SetNormalCursor(platform::Console& console);

}  // namespace kit
