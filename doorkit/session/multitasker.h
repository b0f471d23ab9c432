// Giving idle time back to the host, and the normal cursor shape.
#pragma once

namespace platform {
class Console;
}  // namespace platform

namespace kit {

class SessionContext;

// Brings the local screen and the caller up to date; never sleeps.
void ReleaseTimeSlice(SessionContext& kit);
void SetNormalCursor(platform::Console& console);

}  // namespace kit
