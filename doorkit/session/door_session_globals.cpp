/*
 * Defines namespace-wide session state; the record, counter and flag start zeroed.
 */
#include "doorkit/session/door_session.h"

namespace kit {

DoorSession session{};
std::int16_t pollCount = 0;
bool kitUsesTerminal = false;

}  // namespace kit
