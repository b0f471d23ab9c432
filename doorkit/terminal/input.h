// Keys from the caller and the local keyboard in one stream, with the idle,
// carrier and time watch while waiting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/key_decoder.h"

namespace kit {

class Kit;

// Once the door has waited kBusyAfterMs for another node's change of the
// data files, the caller is told KIVOR.INI's [texts] busy; a key then gives
// the wait up.
inline constexpr std::int64_t kBusyAfterMs = 10'000;

// What the door watches while it waits for the update lock, which another
// node may hold for good (stopped with SIGSTOP): SIGTERM and Ctrl-Break, a
// lost carrier (SIGHUP, or the line's end seen on its descriptor), the
// caller's time and the idle limit, each ending the session as the key wait
// would; after kBusyAfterMs it tells the caller [texts] busy, and a key from
// either side then gives the wait up.
class SessionLockWatch final : public platform::LockWatch {
 public:
  explicit SessionLockWatch(Kit& kit) : kit_(kit) {}
  bool KeepWaiting(std::int64_t waitedMs) override;

 private:
  Kit& kit_;
  bool toldBusy_ = false;  // in this wait
};

// The next key from the caller or the local keyboard. A printable key is its
// byte; an extended key (local, or a caller's sequence the decoder knows) is
// 0, and the next call gives its scan code.
std::uint8_t GetKey(Kit& kit);
// The next key whole: a byte, or an extended key with its scan code.
platform::Key NextKey(Kit& kit);
std::uint8_t GetTextKey(Kit& kit);
std::string ReadLine(Kit& kit);
std::string ReadField(Kit& kit, std::uint8_t width, int foreground, int background);
bool AskYesNo(Kit& kit, std::string_view question, std::string_view yesText,
              std::string_view noText);
bool KeyWaiting(Kit& kit);
bool InputPending(Kit& kit);
void CheckIdle(Kit& kit);
// Ends the session as a hang-up ("User Hung up!  Returning to BBS!", exit
// code 0) when the caller's carrier is gone, SIGHUP arrived, or, in a local
// session, nobody can type at the local keyboard any more.
void WatchCarrier(Kit& kit);

}  // namespace kit
