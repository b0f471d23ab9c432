// Keys from the caller and the local keyboard in one stream, and the watch
// over the session while the door waits for them.
//
// The key wait goes in rounds. A round looks at the caller's carrier, then
// for a key; a round that finds none checks the idle limit and then blocks
// in the platform wait until either side has input, a signal arrives or a
// short time passes. So a waiting door sleeps in poll() instead of spinning,
// and still:
//   - takes a key from either side as soon as it arrives (poll wakes on it);
//   - refreshes the status line, and with it ends a session whose time is
//     up, in every 1000th round and besides whenever the time of day has
//     moved on to another second;
//   - notices the idle limit within a fraction of a second of the exact
//     second it is reached;
//   - notices a lost carrier at once (the channel's descriptor wakes poll on
//     a hang-up, SIGHUP interrupts it), and on a serial line at the next
//     round at the latest.
// KeyWaiting, which a door calls over and over while it waits for "any key",
// sleeps the same short moment each time it finds nothing.
// Every time check reads the platform clock, so a replaced clock drives them.
#include "doorkit/terminal/input.h"

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/status_line.h"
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
constexpr std::size_t kLineCapacity = 255;

// Rounds of the key wait between two status-line refreshes at the most.
constexpr std::int16_t kRoundsPerRefresh = 1000;
// The longest a round that found nothing sleeps.
constexpr int kRoundWaitMs = 100;
// Pause after dropping the caller, so the line has gone down before the
// carrier is looked at again.
constexpr int kHangUpPauseMs = 1000;

// The second of the day at the last status-line refresh of the key wait.
std::int32_t refreshedAtSecond = -1;

platform::Channel* CallerChannel() {
  return session.localMode ? nullptr : FossilChannel();
}

[[noreturn]] void LostCarrier() {
  // For the local console only: the caller is gone.
  platform::WriteLocalMessageLine();
  platform::WriteLocalMessageLine("User Hung up!  Returning to BBS!");
  platform::Halt(0);
}

// A caller channel that has ended, or SIGHUP, is a lost carrier. The local
// side has no carrier: a SIGHUP there, or a keyboard at its end, means the
// sysop's terminal is gone and nobody is left to use the door.
void WatchCarrier() {
  if (platform::HangupSignalled()) LostCarrier();
  if (session.localMode ? platform::LocalKeyboard().Gone() : !FossilCarrier()) LostCarrier();
}

// Gives the time slice back and refreshes the status line, which ends the
// session when the time is up.
void Refresh() {
  refreshedAtSecond = platform::SecondsOfDay();
  ReleaseTimeSlice();
  if (session.statusLineOn) UpdateStatusLine();
}

// Between the refreshes of every 1000th round, a refresh whenever the clock
// has moved on to another second, so the minutes shown and the time-out never
// lag behind while the wait sleeps. It leaves the round count alone.
void RefreshOnNewSecond() {
  if (platform::SecondsOfDay() != refreshedAtSecond) Refresh();
}

bool LocalKeyWaiting() {
  return platform::LocalKeyboard().KeyPressed();
}

}  // namespace

std::uint8_t GetKey() {
  if (session.pendingKeyPresent) {
    session.pendingKeyPresent = 0;
    return session.pendingKey;
  }
  session.lastKeyRemote = 0;
  ResetIdleClock();
  platform::Keyboard& keyboard = platform::LocalKeyboard();
  for (;;) {
    // The carrier first, then the refresh on a new second: its short wait
    // ends as soon as a key arrives, so it never holds back a key.
    WatchCarrier();
    RefreshOnNewSecond();

    bool got = false;
    bool sysopKey = false;
    std::uint8_t key = 0;
    // The local keyboard goes first and wins the round; a byte from the
    // caller stays in the channel for the next round instead of being lost.
    if (keyboard.KeyPressed()) {
      std::uint8_t k = keyboard.ReadKey();
      if (k == 0 && keyboard.KeyPressed()) {
        std::uint8_t scan = keyboard.ReadKey();
        if (scan == kAltC && session.chatAllowed) {
          if (session.inChat) {
            session.chatEndRequested = 1;
            return scan;
          }
          session.inChat = 1;
          SysopChat();
          session.inChat = 0;
          sysopKey = true;  // the key is used up; the wait goes on
        } else if (scan == kAltH) {
          // Drop the caller; the carrier test of the next round ends the session.
          FossilHangUp();
          platform::Delay(kHangUpPauseMs);
          sysopKey = true;
        } else {
          // The first half of an extended key now, its scan code next time.
          session.pendingKey = scan;
          session.pendingKeyPresent = 1;
          return 0;
        }
      } else {
        key = k;
        got = true;
        session.lastKeyRemote = 0;
      }
    }
    if (!got && !sysopKey && !session.localMode && FossilReadKey(&key)) {
      got = true;
      session.lastKeyRemote = 1;
    }

    if (++pollCount >= kRoundsPerRefresh) {
      Refresh();
      pollCount = 0;
    }
    if (got) return key;
    CheckIdle();
    platform::WaitForInput(CallerChannel(), &keyboard, kRoundWaitMs);
  }
}

std::uint8_t GetTextKey() {
  for (;;) {
    std::uint8_t k = GetKey();
    // A local extended key (0, then its scan code) is no text: both halves go,
    // so a cursor key does not type its scan code's letter.
    if (k == 0 && session.pendingKeyPresent) {
      GetKey();
      continue;
    }
    // Text keeps no control byte: only printable keys, besides BS and Enter.
    if (k == kBackspace || k == kEnter || (k >= 32 && k <= 126)) return k;
  }
}

namespace {

// The line editor of ReadLine and ReadField: keys are kept and echoed while
// the text is shorter than `limit`; BS takes the last one back.
std::string EditLine(std::size_t limit) {
  std::string text;
  for (;;) {
    std::uint8_t k = GetTextKey();
    if (k == kEnter) return text;
    if (k == kBackspace) {
      if (!text.empty()) {
        text.pop_back();
        WriteRaw("\b \b");
      }
      continue;
    }
    // A key that does not fit is neither kept nor shown.
    if (text.size() < limit) {
      text.push_back(static_cast<char>(k));
      WriteRaw(text.substr(text.size() - 1));
    }
  }
}

int HighlightOf(int foreground) {
  if (foreground < 8) return foreground + 8;
  if (foreground > 8) return foreground - 8;
  return 15;
}

}  // namespace

std::string ReadLine() {
  std::string text = EditLine(kLineCapacity);
  NewLine();
  return text;
}

std::string ReadField(std::uint8_t width, int foreground, int background) {
  platform::ConsoleGrid& con = platform::Screen();
  const int highlight = HighlightOf(foreground);
  const int savedForeground = session.currentForeground;
  const int savedBackground = session.currentBackground;

  // An empty field in its colours, the cursor at its start.
  SetColours(foreground, background);
  for (int i = 0; i < width; ++i) WriteRaw(" ");
  for (int i = 0; i < width; ++i) WriteRaw("\b");
  const int start = con.WhereX();

  std::string text = EditLine(width);

  // The entry again in the highlight colour on the surrounding background,
  // padded to the field's width.
  SetForeground(highlight);
  SetBackground(savedBackground);
  while (con.WhereX() > start) WriteRaw("\b");
  WriteRaw(text);
  // A field that reaches the screen's right edge would never see the cursor
  // at its end column, so the padding is also bounded by the field's width.
  for (int pads = 0; con.WhereX() < start + width && pads < width; ++pads) WriteRaw(" ");

  SetForeground(savedForeground);
  NewLine();
  SetColours(savedForeground, savedBackground);
  return text;
}

bool AskYesNo(std::string_view question, std::string_view yesText, std::string_view noText) {
  const int width = VisibleLength(yesText);
  std::string prompt = "|09";
  prompt += question;
  prompt += yesText;
  WritePipe(platform::CutText(prompt));
  bool answer = true;
  bool chosen = false;
  for (;;) {
    std::uint8_t k = GetKey();
    if (k >= 'a' && k <= 'z') k = static_cast<std::uint8_t>(k - 'a' + 'A');
    // The caller's cursor keys end in D (left) and C (right); the local ones
    // arrive as the scan codes K (left) and M (right).
    if (k == 'D' || k == 'K' || k == 'Y') {
      answer = true;
      chosen = true;
    } else if (k == 'C' || k == 'M' || k == 'N') {
      answer = false;
      chosen = true;
    }
    if (chosen) {
      for (int i = 0; i < width; ++i) WriteRaw("\b");
      WritePipe(answer ? yesText : noText);
    }
    if (k == kEnter) break;
  }
  NewLine();
  return answer;
}

bool KeyWaiting() {
  if (session.statusLineOn) UpdateStatusLine();
  bool waiting = InputPending();
  if (!waiting) {
    // A door waiting for "any key" calls this over and over: a caller who
    // has gone must end the session here too, not only after the idle limit.
    WatchCarrier();
    CheckIdle();
    // The caller asks again at once; the short sleep until either side has
    // input keeps that loop from spinning, and a key still ends it at once.
    platform::WaitForInput(CallerChannel(), &platform::LocalKeyboard(), kRoundWaitMs);
  }
  return waiting;
}

bool InputPending() {
  if (!session.localMode && FossilDataReady()) return true;
  return LocalKeyWaiting();
}

void CheckIdle() {
  if (IdleSeconds() < static_cast<std::int32_t>(session.idleLimitMinutes) * 60) return;
  NewLine();
  WritePipeLine(platform::CutText("|16|12No activity in |11" + IntToText(session.idleLimitMinutes) +
                                  "|12 minutes - quitting!"));
  platform::Halt(0);
}

}  // namespace kit
