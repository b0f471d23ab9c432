// Giving idle time back to the host, and the normal cursor shape.
#pragma once

namespace kit {

void DetectMultitasker();
// A short blocking wait on the caller's channel and the local keyboard.
void ReleaseTimeSlice();
void SetNormalCursor();

}  // namespace kit
