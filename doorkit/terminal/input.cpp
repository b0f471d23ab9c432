// Keys from the caller and the local keyboard in one stream, and the watch
// over the session while the door waits for them.
//
// The key wait goes in rounds. A round looks at the caller's carrier, then
// for a key; a round that finds none checks the idle limit and then blocks
// in the platform wait until either side has input (the sysop console's
// viewers are the local keyboard's side), a signal arrives, or the next
// moment at which something the wait watches changes without input: the
// idle limit, the minute at which the minutes left change (the status line's
// field, and with it the time limit), and on a serial line, whose dropped
// carrier wakes nothing, the next look at it. So an idle door sleeps in
// poll() from one such moment to the next (on a remote session with the
// status line, once a minute) and still:
//   - takes a key from either side as soon as it arrives (poll wakes on it);
//   - refreshes the status line, and with it ends a session whose time is
//     up, in every 1000th round and besides whenever the time of day has
//     moved on to another second, which it has at each of those moments;
//   - notices the idle limit within a fraction of a second of the exact
//     second it is reached;
//   - notices a lost carrier at once (the channel's descriptor wakes poll on
//     a hang-up, SIGHUP interrupts it), and on a serial line within a second.
// KeyWaiting, which a door calls over and over while it waits for "any key",
// sleeps the same way each time it finds nothing.
// Every time check reads the console's clock, so a replaced clock drives them
// (and a clock that does not move by itself keeps the sleeps short). The one
// exception is the caller's Esc limit (250 ms): a caller's unfinished escape
// sequence is held only that long in real time, and the wait wakes for it.
#include "doorkit/terminal/input.h"

#include <algorithm>

#include "doorkit/session/fossil.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/kit.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/status_line.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/wait.h"

namespace kit {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kAltC = 0x2E;
constexpr std::uint8_t kAltH = 0x23;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::size_t kLineCapacity = 255;

// Rounds of the key wait between two status-line refreshes at the most.
constexpr std::int16_t kRoundsPerRefresh = 1000;
// The longest a round that found nothing sleeps when nothing comes due.
constexpr std::int64_t kLongestSleepMs = 60 * 60 * 1000;
// How often a serial line's carrier is looked at while the wait sleeps.
constexpr std::int64_t kSerialCarrierMs = 1000;
// Pause after dropping the caller, so the line has gone down before the
// carrier is looked at again.
constexpr int kHangUpPauseMs = 1000;

platform::Channel* CallerChannel(Kit& kit) {
  return kit.session.localMode ? nullptr : FossilChannel(kit);
}

[[noreturn]] void LostCarrier(Kit& kit) {
  // A caller who took no output for the idle limit is as gone as one who
  // hung up; the log says which it was.
  platform::Channel* channel = CallerChannel(kit);
  if (channel != nullptr && channel->OutputGaveUp() == platform::Channel::GaveUp::kStalled)
    kit.console.CopyLineToLocalLog("The caller took no output for " +
                                   IntToText(kit.session.idleLimitMinutes) +
                                   " minutes: the session ends.");
  // For the local console only: the caller is gone. The line end before it
  // is the screen's; the host's log gets the message line alone.
  kit.console.grid.WriteLine();
  kit.console.WriteLocalMessageLine("User Hung up!  Returning to BBS!");
  platform::Halt(0);
}

// Gives the time slice back and refreshes the status line, which ends the
// session when the time is up.
void Refresh(Kit& kit) {
  kit.refreshedAtSecond = kit.console.clock.SecondsOfDay();
  ReleaseTimeSlice(kit);
  if (kit.session.statusLineOn) UpdateStatusLine(kit);
}

// Between the refreshes of every 1000th round, a refresh whenever the clock
// has moved on to another second, so the minutes shown and the time-out never
// lag behind while the wait sleeps. It leaves the round count alone.
void RefreshOnNewSecond(Kit& kit) {
  if (kit.console.clock.SecondsOfDay() != kit.refreshedAtSecond) Refresh(kit);
}

bool LocalKeyWaiting(Kit& kit) {
  return kit.console.Keys().KeyPressed();
}

// Takes the caller's bytes from the channel into the caller's key decoder
// until it has a key or the channel has no more; the bytes after that key
// stay in the channel for the next round. True when a key is ready. The Esc
// limit is the line's real time, as the bytes' spacing on it is, whatever
// clock the session's own times run on.
bool CallerKeyReady(Kit& kit) {
  platform::KeyDecoder& keys = kit.callerKeys;
  keys.ReadUtf8(kit.link.charset == text::CallerCharset::kUtf8);
  const std::int64_t now = platform::MonotonicMs();
  keys.Expire(now);
  std::uint8_t byte = 0;
  while (!keys.HasKey() && FossilReadKey(kit, &byte))
    keys.Feed(std::string_view(reinterpret_cast<const char*>(&byte), 1), now);
  return keys.HasKey();
}

// Sleeps until either side has input, a signal arrives or the next moment at
// which a round has something to do without input (see the top of the file).
// A side found gone in this round (its end of file read while looking for a
// key, or the caller's output failing as it is handed on) no longer wakes the
// wait, so the output goes first and then the carrier is looked at.
void SleepUntilDue(Kit& kit) {
  platform::Channel* channel = CallerChannel(kit);
  if (channel != nullptr) channel->Flush();
  WatchCarrier(kit);
  std::int64_t ms = MsUntilIdleSeconds(kit, kit.session.idleLimitMinutes * 60);
  if (kit.session.statusLineOn) ms = std::min(ms, MsUntilNextMinuteUsed(kit));
  if (channel != nullptr && channel->Kind() == platform::ChannelKind::kSerial)
    ms = std::min(ms, kSerialCarrierMs);
  // The caller's unfinished sequence counts as it is once its time is up.
  const int escapeMs = kit.callerKeys.MsUntilExpiry(platform::MonotonicMs());
  if (escapeMs >= 0) ms = std::min<std::int64_t>(ms, escapeMs);
  ms = std::clamp<std::int64_t>(ms, 1, kLongestSleepMs);
  platform::WaitForInput(&kit.console.view, channel, &kit.console.Keys(),
                         kit.console.clock.RealWaitMs(static_cast<int>(ms)));
}

}  // namespace

// A caller channel that has ended, or SIGHUP, is a lost carrier. The local
// side has no carrier: a SIGHUP there, or a keyboard at its end, means the
// sysop's terminal is gone and nobody is left to use the door. Output given
// up because the caller's time ran out while it waited ends the session as
// the time does.
void WatchCarrier(Kit& kit) {
  if (platform::HangupSignalled()) LostCarrier(kit);
  if (kit.session.localMode ? kit.console.Keys().Gone() : !FossilCarrier(kit)) {
    platform::Channel* channel = CallerChannel(kit);
    if (channel != nullptr && channel->OutputGaveUp() == platform::Channel::GaveUp::kTimeUp &&
        kit.session.statusLineOn)
      UpdateStatusLine(kit);
    LostCarrier(kit);
  }
}

bool SessionLockWatch::KeepWaiting(std::int64_t waitedMs) {
  if (waitedMs == 0) toldBusy_ = false;
  platform::CheckBreak();
  // The output first (a caller gone while it waited is seen there too), then
  // the line itself: its end is read from the descriptor, not only told by
  // SIGHUP.
  if (platform::Channel* channel = CallerChannel(kit_)) channel->Flush();
  WatchCarrier(kit_);
  // The status line's refresh ends a session whose time is up.
  if (kit_.session.statusLineOn) UpdateStatusLine(kit_);
  CheckIdle(kit_);
  if (!toldBusy_) {
    if (waitedMs < kBusyAfterMs) return true;
    NewLine(kit_);
    WritePipeLine(kit_, kit_.settings.Text("busy"));
    if (platform::Channel* channel = CallerChannel(kit_)) channel->Flush();
    toldBusy_ = true;
    return true;
  }
  if (!InputPending(kit_)) return true;
  GetKey(kit_);
  NewLine(kit_);
  return false;
}

std::uint8_t GetKey(Kit& kit) {
  if (kit.session.pendingKeyPresent) {
    kit.session.pendingKeyPresent = 0;
    return kit.session.pendingKey;
  }
  kit.session.lastKeyRemote = 0;
  ResetIdleClock(kit);
  platform::Keyboard& keyboard = kit.console.Keys();
  for (;;) {
    // The carrier first, then the refresh on a new second: its short wait
    // ends as soon as a key arrives, so it never holds back a key.
    WatchCarrier(kit);
    RefreshOnNewSecond(kit);

    bool got = false;
    bool sysopKey = false;
    std::uint8_t key = 0;
    // The local keyboard goes first and wins the round; a byte from the
    // caller stays in the channel for the next round instead of being lost.
    if (keyboard.KeyPressed()) {
      std::uint8_t k = keyboard.ReadKey();
      if (k == 0 && keyboard.KeyPressed()) {
        std::uint8_t scan = keyboard.ReadKey();
        if (scan == kAltC && kit.session.chatAllowed) {
          if (kit.session.inChat) {
            kit.session.chatEndRequested = 1;
            return scan;
          }
          kit.session.inChat = 1;
          SysopChat(kit);
          kit.session.inChat = 0;
          sysopKey = true;  // the key is used up; the wait goes on
        } else if (scan == kAltH) {
          // Drop the caller; the carrier test of the next round ends the session.
          FossilHangUp(kit);
          kit.console.Delay(kHangUpPauseMs);
          sysopKey = true;
        } else {
          // The first half of an extended key now, its scan code next time.
          kit.session.pendingKey = scan;
          kit.session.pendingKeyPresent = 1;
          return 0;
        }
      } else {
        key = k;
        got = true;
        kit.session.lastKeyRemote = 0;
      }
    }
    if (!got && !sysopKey && !kit.session.localMode && CallerKeyReady(kit)) {
      const platform::Key k = kit.callerKeys.TakeKey();
      got = true;
      kit.session.lastKeyRemote = 1;
      key = k.code;
      if (k.kind == platform::Key::Kind::kExtended) {
        // As a local extended key: 0 now, its scan code next time.
        kit.session.pendingKey = k.code;
        kit.session.pendingKeyPresent = 1;
        key = 0;
      }
    }

    if (++kit.pollCount >= kRoundsPerRefresh) {
      Refresh(kit);
      kit.pollCount = 0;
    }
    if (got) return key;
    CheckIdle(kit);
    SleepUntilDue(kit);
  }
}

platform::Key NextKey(Kit& kit) {
  std::uint8_t k = GetKey(kit);
  if (k == 0 && kit.session.pendingKeyPresent) return {platform::Key::Kind::kExtended, GetKey(kit)};
  return {platform::Key::Kind::kByte, k};
}

std::uint8_t GetTextKey(Kit& kit) {
  for (;;) {
    std::uint8_t k = GetKey(kit);
    // An extended key of either side (0, then its scan code) is no text: both halves go,
    // so a cursor key does not type its scan code's letter.
    if (k == 0 && kit.session.pendingKeyPresent) {
      GetKey(kit);
      continue;
    }
    // Text keeps no control byte: printable keys (code page 437's upper half
    // included, so a typed "é" is kept as its byte 0x82), besides BS and Enter.
    if (k == kBackspace || k == kEnter || (k >= 32 && k != 127)) return k;
  }
}

namespace {

// The line editor of ReadLine and ReadField: keys are kept and echoed while
// the text is shorter than `limit`; BS takes the last one back.
std::string EditLine(Kit& kit, std::size_t limit) {
  std::string text;
  for (;;) {
    std::uint8_t k = GetTextKey(kit);
    if (k == kEnter) return text;
    if (k == kBackspace) {
      if (!text.empty()) {
        text.pop_back();
        WriteRaw(kit, "\b \b");
      }
      continue;
    }
    // A key that does not fit is neither kept nor shown.
    if (text.size() < limit) {
      text.push_back(static_cast<char>(k));
      WriteRaw(kit, text.substr(text.size() - 1));
    }
  }
}

int HighlightOf(int foreground) {
  if (foreground < 8) return foreground + 8;
  if (foreground > 8) return foreground - 8;
  return 15;
}

}  // namespace

std::string ReadLine(Kit& kit) {
  std::string text = EditLine(kit, kLineCapacity);
  NewLine(kit);
  return text;
}

std::string ReadField(Kit& kit, std::uint8_t width, int foreground, int background) {
  grid::ConsoleGrid& con = kit.console.grid;
  const int highlight = HighlightOf(foreground);
  const int savedForeground = kit.session.currentForeground;
  const int savedBackground = kit.session.currentBackground;

  // An empty field in its colours, the cursor at its start.
  SetColours(kit, foreground, background);
  for (int i = 0; i < width; ++i) WriteRaw(kit, " ");
  for (int i = 0; i < width; ++i) WriteRaw(kit, "\b");
  const int start = con.WhereX();

  std::string text = EditLine(kit, width);

  // The entry again in the highlight colour on the surrounding background,
  // padded to the field's width.
  SetForeground(kit, highlight);
  SetBackground(kit, savedBackground);
  while (con.WhereX() > start) WriteRaw(kit, "\b");
  WriteRaw(kit, text);
  // A field that reaches the screen's right edge would never see the cursor
  // at its end column, so the padding is also bounded by the field's width.
  for (int pads = 0; con.WhereX() < start + width && pads < width; ++pads) WriteRaw(kit, " ");

  SetForeground(kit, savedForeground);
  NewLine(kit);
  SetColours(kit, savedForeground, savedBackground);
  return text;
}

bool AskYesNo(Kit& kit, std::string_view question, std::string_view yesText,
              std::string_view noText) {
  const int width = VisibleLength(yesText);
  std::string prompt = "|09";
  prompt += question;
  prompt += yesText;
  WritePipe(kit, text::CutText(prompt));
  bool answer = true;
  bool chosen = false;  // once an answer is chosen, every key shows it again
  for (;;) {
    const platform::Key key = NextKey(kit);
    if (key.kind == platform::Key::Kind::kExtended) {
      // Left is Yes, Right is No, as the two answers stand on the line.
      if (key.code == kLeft || key.code == kRight) {
        answer = key.code == kLeft;
        chosen = true;
      }
    } else if (key.code == 'y' || key.code == 'Y' || key.code == 'n' || key.code == 'N') {
      answer = key.code == 'y' || key.code == 'Y';
      chosen = true;
    }
    if (chosen) {
      for (int i = 0; i < width; ++i) WriteRaw(kit, "\b");
      WritePipe(kit, answer ? yesText : noText);
    }
    if (key.kind == platform::Key::Kind::kByte && key.code == kEnter) break;
  }
  NewLine(kit);
  return answer;
}

bool KeyWaiting(Kit& kit) {
  if (kit.session.statusLineOn) UpdateStatusLine(kit);
  bool waiting = InputPending(kit);
  if (!waiting) {
    // A door waiting for "any key" calls this over and over: a caller who
    // has gone must end the session here too, not only after the idle limit.
    WatchCarrier(kit);
    CheckIdle(kit);
    // The caller asks again at once; the sleep until either side has input
    // or something comes due keeps that loop from spinning, and a key still
    // ends it at once.
    SleepUntilDue(kit);
  }
  return waiting;
}

bool InputPending(Kit& kit) {
  // A caller's unfinished sequence is a key within its time limit.
  if (!kit.session.localMode && (CallerKeyReady(kit) || kit.callerKeys.Holding())) return true;
  return LocalKeyWaiting(kit);
}

void CheckIdle(Kit& kit) {
  if (IdleSeconds(kit) < static_cast<std::int32_t>(kit.session.idleLimitMinutes) * 60) return;
  NewLine(kit);
  WritePipeLine(kit,
                text::CutText("|16|12No activity in |11" + IntToText(kit.session.idleLimitMinutes) +
                              "|12 minutes - quitting!"));
  platform::Halt(0);
}

}  // namespace kit
