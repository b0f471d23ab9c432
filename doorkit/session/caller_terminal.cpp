#include "doorkit/session/caller_terminal.h"

#include "doorkit/session/fossil.h"
#include "doorkit/session/session_context.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/telnet_channel.h"
#include "platform/wait.h"

namespace kit {

namespace {

constexpr int kUnknownBelow = 10;  // a size under this says nothing
constexpr int kLargestSize = 999;

// Rows or columns as the session keeps them: 0 for unknown.
int Known(std::int32_t n) {
  return n >= kUnknownBelow && n <= kLargestSize ? static_cast<int>(n) : 0;
}

}  // namespace

void RefreshCallerSize(SessionContext& kit) {
  platform::Channel* channel = FossilChannel(kit);
  if (channel == nullptr) return;
  const auto naws = platform::TelnetWindowSize(*channel);
  if (!naws) return;
  DoorSession& session = kit.session;
  if (Known(kit.terminal.dropRows) == 0 && Known(naws->rows) != 0)
    session.termRows = static_cast<std::uint16_t>(naws->rows);
  if (Known(kit.terminal.dropColumns) == 0 && Known(naws->columns) != 0)
    session.termColumns = static_cast<std::uint16_t>(naws->columns);
}

std::string_view ProbeQueries(bool size) {
  static constexpr std::string_view kCharset = "\x1b[6n\xef\xbb\xbf\x1b[6n";
  static constexpr std::string_view kCharsetAndSize =
      "\x1b[6n\xef\xbb\xbf\x1b[6n\x1b[999;999H\x1b[6n";
  return size ? kCharsetAndSize : kCharset;
}

void ProbeAnswers::Feed(unsigned char b) {
  switch (state_) {
    case State::kIdle:
      if (b == 0x1B) state_ = State::kEscape;
      return;
    case State::kEscape:
      row_ = column_ = 0;
      state_ = b == '[' ? State::kRow : b == 0x1B ? State::kEscape : State::kIdle;
      return;
    case State::kRow:
    case State::kColumn: {
      int& n = state_ == State::kRow ? row_ : column_;
      if (b >= '0' && b <= '9') {
        if (n < 100000) n = n * 10 + (b - '0');
      } else if (b == ';' && state_ == State::kRow) {
        state_ = State::kColumn;
      } else if (b == 'R' && state_ == State::kColumn) {
        if (count_ < 3) reports_[count_++] = {row_, column_};
        state_ = State::kIdle;
      } else {
        state_ = b == 0x1B ? State::kEscape : State::kIdle;
      }
      return;
    }
  }
}

std::optional<bool> ProbeAnswers::Utf8() const {
  if (count_ < 2) return std::nullopt;
  return reports_[0].row == reports_[1].row && reports_[0].column == reports_[1].column;
}

ProbeAnswers RunProbe(platform::Channel& channel, platform::Clock& clock, bool size) {
  ProbeAnswers answers;
  const int wanted = size ? 3 : 2;
  channel.WriteBlock(ProbeQueries(size));
  channel.Flush();
  const std::int64_t end = clock.MonotonicMs() + kProbeLimitMs;
  while (answers.Count() < wanted) {
    while (answers.Count() < wanted && channel.DataReady()) {
      const int b = channel.TakeByte();
      if (b < 0) break;
      answers.Feed(static_cast<unsigned char>(b));
    }
    const std::int64_t left = end - clock.MonotonicMs();
    if (answers.Count() >= wanted || left <= 0 || !channel.Carrier()) break;
    platform::WaitForInput(nullptr, &channel, nullptr, static_cast<int>(left));
  }
  return answers;
}

void SettleCallerTerminal(SessionContext& kit) {
  DoorSession& session = kit.session;
  const CallerTerminalHints& hints = kit.terminal;
  const settings::Charset wanted = kit.settings.charset();
  platform::Channel* channel = FossilChannel(kit);

  std::optional<text::CallerCharset> charset = hints.dropCharset;
  int rows = Known(hints.dropRows), columns = Known(hints.dropColumns);
  if (channel != nullptr && (rows == 0 || columns == 0)) {
    if (auto naws = platform::TelnetWindowSize(*channel)) {
      if (rows == 0) rows = Known(naws->rows);
      if (columns == 0) columns = Known(naws->columns);
    }
  }
  if (!charset && wanted == settings::Charset::kAuto && channel != nullptr) {
    const ProbeAnswers answers = RunProbe(*channel, kit.console.clock, /*size=*/true);
    charset =
        answers.Utf8().value_or(false) ? text::CallerCharset::kUtf8 : text::CallerCharset::kCp437;
    if (rows == 0) rows = Known(answers.Rows());
    if (columns == 0) columns = Known(answers.Columns());
  }
  if (!charset)
    charset = wanted == settings::Charset::kUtf8 ? text::CallerCharset::kUtf8
                                                 : text::CallerCharset::kCp437;
  if (rows == 0) rows = Known(hints.pageLength);
  session.termRows = static_cast<std::uint16_t>(rows != 0 ? rows : 24);
  session.termColumns = static_cast<std::uint16_t>(columns != 0 ? columns : 80);
  session.callerCharset = *charset;
  SetCallerCharset(kit, *charset);
}

}  // namespace kit
