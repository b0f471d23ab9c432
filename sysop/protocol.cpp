/*
 * Turns the messages between a door and its viewers into frames and back, and works out what
 * changed between two screens. Decode checks in stages: type and sender, then length, then
 * payload, so the Parse functions can read their fixed fields without testing the size again. The
 * Append functions write the same layouts, and the two must change together. For updates,
 * ChangedRuns finds the runs, UpdateLength sizes them, AppendUpdate frames them and Apply writes
 * them into a copy of the cells. No state is kept between calls.
 */
#include "sysop/protocol.h"

#include <algorithm>

namespace sysop::protocol {

namespace {

std::uint8_t Byte(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// The low byte comes first: 0x2C 0x01 reads as 0x012C, 300. The caller must know that both bytes
// are there.
std::uint16_t Word(std::string_view s, std::size_t i) {
  return static_cast<std::uint16_t>(Byte(s, i) | (Byte(s, i + 1) << 8));
}

void PutByte(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutWord(std::string& out, unsigned value) {
  PutByte(out, value);
  PutByte(out, value >> 8);
}

// The length goes out as 16 bits with higher bits dropped, so callers have to keep it within the
// type's limit.
void PutHeader(std::string& out, Type type, std::size_t length) {
  PutByte(out, static_cast<unsigned>(type));
  PutWord(out, static_cast<unsigned>(length));
}

void PutCell(std::string& out, const grid::Cell& cell) {
  PutByte(out, cell.ch);
  PutByte(out, cell.attr);
}

grid::Cell CellAt(std::string_view s, std::size_t i) {
  return grid::Cell{Byte(s, i), Byte(s, i + 1)};
}

// A known type from the wrong side finds no entry either: kKeys from a door gives null, which
// Decode reports as kUnknown.
const Limit* LimitOf(std::uint8_t type, From from) {
  for (const Limit& limit : kLimits)
    if (static_cast<std::uint8_t>(limit.type) == type && limit.from == from) return &limit;
  return nullptr;
}

bool ValidCursor(std::uint8_t column, std::uint8_t row) {
  return column >= 1 && column <= grid::kScreenColumns && row >= 1 && row <= grid::kScreenRows;
}

// Positions count from 1 and cells from 0: column 1 of row 2 is cell 80, column 80 of row 25 is
// cell 1999.
std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>((row - 1) * grid::kScreenColumns + (column - 1));
}

// The payload rules of each type; false when they are broken.
bool ParseHello(std::string_view p, From from, Hello& hello) {
  hello.version = Word(p, 0);
  if (hello.version != kVersion) return true;  // only the version is read
  // The limit table lets longer Hellos through so that other versions can be read above; this
  // version takes exactly 3 bytes.
  if (p.size() != 3) return false;
  if (from == From::kDoor) {
    hello.node = Byte(p, 2);
    return true;
  }
  std::uint8_t mode = Byte(p, 2);
  if (mode != static_cast<std::uint8_t>(Mode::kList) &&
      mode != static_cast<std::uint8_t>(Mode::kAttach))
    return false;
  hello.mode = static_cast<Mode>(mode);
  return true;
}

bool ParseInfo(std::string_view p, Info& info) {
  info.node = Byte(p, 0);
  // The cast restores the sign: 0xFFFF on the wire is -1 minute.
  info.minutesLeft = static_cast<std::int16_t>(Word(p, 1));
  info.idleSeconds = Word(p, 3);
  std::uint8_t place = Byte(p, 5);
  if (place < static_cast<std::uint8_t>(Place::kMenu) ||
      place > static_cast<std::uint8_t>(Place::kChat))
    return false;
  info.place = static_cast<Place>(place);
  std::size_t nameLength = Byte(p, kInfoFixed);
  // The name must fill the rest exactly: 5 bytes of name need a payload of 6 + 1 + 5 = 12. Without
  // this, substr would quietly accept a name shorter than announced.
  if (p.size() != kInfoFixed + 1 + nameLength) return false;
  info.callerName = std::string(p.substr(kInfoFixed + 1));
  return true;
}

bool ParseScreen(std::string_view p, WholeScreen& screen) {
  screen.cursorColumn = Byte(p, 0);
  screen.cursorRow = Byte(p, 1);
  if (!ValidCursor(screen.cursorColumn, screen.cursorRow)) return false;
  // The limits fix a Screen's payload at exactly kScreenPayload bytes, so the last cell read here
  // ends at the payload's end.
  for (std::size_t i = 0; i < kScreenCells; ++i) screen.cells[i] = CellAt(p, 2 + 2 * i);
  return true;
}

bool ParseUpdate(std::string_view p, Update& update) {
  update.bells = Byte(p, 0);
  update.cursorColumn = Byte(p, 1);
  update.cursorRow = Byte(p, 2);
  if (!ValidCursor(update.cursorColumn, update.cursorRow)) return false;
  std::size_t at = 3;
  while (at < p.size()) {
    if (p.size() - at < 3) return false;
    Run run;
    run.row = Byte(p, at);
    run.column = Byte(p, at + 1);
    std::size_t count = Byte(p, at + 2);
    at += 3;
    // A run stays on its row: column 80 with 1 cell ends at 80 and passes, column 79 with 3 ends
    // at 81 and fails.
    if (!ValidCursor(run.column, run.row) || count == 0 ||
        run.column + count - 1 > static_cast<std::size_t>(grid::kScreenColumns))
      return false;
    // Checked before any cell is read, since the count is only the peer's claim.
    if (p.size() - at < 2 * count) return false;
    run.cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) run.cells.push_back(CellAt(p, at + 2 * i));
    at += 2 * count;
    update.runs.push_back(std::move(run));
  }
  return true;
}

}  // namespace

std::string_view PlaceName(Place place) {
  switch (place) {
    case Place::kMenu:
      return "menu";
    case Place::kVoting:
      return "voting";
    case Place::kAddingTopic:
      return "adding a topic";
    case Place::kResults:
      return "results";
    case Place::kChat:
      return "chat";
  }
  return "?";
}

std::string_view StatusText(Status status) {
  switch (status) {
    case Status::kMessage:
      return "a message";
    case Status::kNeedMore:
      return "an unfinished message";
    case Status::kUnknown:
      return "a message of an unknown type";
    case Status::kTooLong:
      return "a message of a length outside its limits";
    case Status::kMalformed:
      return "a malformed message";
  }
  return "?";
}

Decoded Decode(std::string_view bytes, From from) {
  Decoded d;
  if (bytes.empty()) return d;
  // One byte is enough to refuse an unknown type, without waiting for the rest of the header.
  const Limit* limit = LimitOf(Byte(bytes, 0), from);
  if (limit == nullptr) {
    d.status = Status::kUnknown;
    return d;
  }
  if (bytes.size() < kHeaderSize) return d;
  std::size_t length = Word(bytes, 1);
  // Judged before the payload is awaited, so an excessive length is refused at once. A length
  // below the minimum gets kTooLong as well.
  if (length < limit->minLength || length > limit->maxLength) {
    d.status = Status::kTooLong;
    return d;
  }
  // The status is still kNeedMore. A Keys frame with 2 codes takes 5 bytes; with 4 of them in, 4 -
  // 3 = 1 is less than 2.
  if (bytes.size() - kHeaderSize < length) return d;
  std::string_view p = bytes.substr(kHeaderSize, length);
  bool ok = false;
  switch (limit->type) {
    case Type::kHello:
      ok = ParseHello(p, from, d.message.emplace<Hello>());
      break;
    case Type::kInfo:
      ok = ParseInfo(p, d.message.emplace<Info>());
      break;
    case Type::kScreen:
      ok = ParseScreen(p, d.message.emplace<WholeScreen>());
      break;
    case Type::kUpdate:
      ok = ParseUpdate(p, d.message.emplace<Update>());
      break;
    case Type::kKeys:
      d.message.emplace<Keys>().codes = std::string(p);
      ok = true;
      break;
    case Type::kBreak:
      d.message.emplace<Break>();
      ok = true;
      break;
    case Type::kBusy:
      d.message.emplace<Busy>();
      ok = true;
      break;
  }
  d.status = ok ? Status::kMessage : Status::kMalformed;
  // After a malformed payload nothing counts as used and `message` may be half filled, so it is to
  // be read only under kMessage.
  d.used = ok ? kHeaderSize + length : 0;
  return d;
}

void AppendHello(std::string& out, From from, const Hello& hello) {
  PutHeader(out, Type::kHello, 3);
  PutWord(out, hello.version);
  PutByte(out, from == From::kDoor ? hello.node : static_cast<std::uint8_t>(hello.mode));
}

void AppendInfo(std::string& out, const Info& info) {
  // Cut to 255 bytes, the most its one-byte length can tell.
  std::string_view name = std::string_view(info.callerName).substr(0, kMaxName);
  PutHeader(out, Type::kInfo, kInfoFixed + 1 + name.size());
  PutByte(out, info.node);
  PutWord(out, static_cast<std::uint16_t>(info.minutesLeft));
  PutWord(out, info.idleSeconds);
  PutByte(out, static_cast<std::uint8_t>(info.place));
  PutByte(out, static_cast<unsigned>(name.size()));
  out.append(name);
}

void AppendScreen(std::string& out, const WholeScreen& screen) {
  PutHeader(out, Type::kScreen, kScreenPayload);
  PutByte(out, screen.cursorColumn);
  PutByte(out, screen.cursorRow);
  for (const grid::Cell& cell : screen.cells) PutCell(out, cell);
}

// Nothing is cut here, so the caller compares UpdateLength with kMaxUpdate first. 25 fully changed
// rows take 3 + 25 x 163 = 4078 bytes, more than the 4002 of a Screen.
void AppendUpdate(std::string& out, const Update& update) {
  PutHeader(out, Type::kUpdate, UpdateLength(update.runs));
  PutByte(out, update.bells);
  PutByte(out, update.cursorColumn);
  PutByte(out, update.cursorRow);
  for (const Run& run : update.runs) {
    PutByte(out, run.row);
    PutByte(out, run.column);
    PutByte(out, static_cast<unsigned>(run.cells.size()));
    for (const grid::Cell& cell : run.cells) PutCell(out, cell);
  }
}

void AppendKeys(std::string& out, std::string_view codes) {
  // 150 codes go out as frames of 64, 64 and 22. Empty input appends nothing, as a Keys frame must
  // hold at least one code.
  while (!codes.empty()) {
    std::string_view part = codes.substr(0, kMaxKeys);
    PutHeader(out, Type::kKeys, part.size());
    out.append(part);
    codes.remove_prefix(part.size());
  }
}

void AppendBreak(std::string& out) {
  PutHeader(out, Type::kBreak, 0);
}

void AppendBusy(std::string& out) {
  PutHeader(out, Type::kBusy, 0);
}

std::vector<Run> ChangedRuns(const ScreenCells& before, const ScreenCells& after) {
  // A gap of unchanged cells this short costs less sent along (2 bytes a
  // cell) than a new run's header (3 bytes).
  constexpr int kJoinGap = 1;
  auto same = [&](int column, int row) {
    const grid::Cell& a = before[CellIndex(column, row)];
    const grid::Cell& b = after[CellIndex(column, row)];
    return a.ch == b.ch && a.attr == b.attr;
  };
  std::vector<Run> runs;
  for (int row = 1; row <= grid::kScreenRows; ++row) {
    int column = 1;
    while (column <= grid::kScreenColumns) {
      if (same(column, row)) {
        ++column;
        continue;
      }
      int first = column, last = column;
      // `last` moves only on changed cells, so a run never ends in unchanged ones. Changes at
      // columns 5 and 7 become one run of 3 cells, 9 bytes against 10 for two runs; with changes
      // at 5 and 8, the gap reaches 2 at column 7 and the run ends at 5.
      for (int c = column + 1; c <= grid::kScreenColumns; ++c) {
        if (!same(c, row))
          last = c;
        else if (c - last > kJoinGap)
          break;
      }
      Run run;
      run.row = static_cast<std::uint8_t>(row);
      run.column = static_cast<std::uint8_t>(first);
      for (int c = first; c <= last; ++c) run.cells.push_back(after[CellIndex(c, row)]);
      runs.push_back(std::move(run));
      column = last + 1;
    }
  }
  return runs;
}

std::size_t UpdateLength(const std::vector<Run>& runs) {
  // Has to match what AppendUpdate writes: 3 fixed bytes, then 3 for each run and 2 for each cell,
  // so one run of 2 cells makes 10.
  std::size_t length = 3;
  for (const Run& run : runs) length += 3 + 2 * run.cells.size();
  return length;
}

void Apply(const Update& update, ScreenCells& cells) {
  for (const Run& run : update.runs) {
    std::size_t at = CellIndex(run.column, run.row);
    // The bound only stops writes past the last cell; that a run stays on its own row rests on the
    // checks in ParseUpdate. The cursor and bells are left to the caller.
    for (std::size_t i = 0; i < run.cells.size() && at + i < cells.size(); ++i)
      cells[at + i] = run.cells[i];
  }
}

}  // namespace sysop::protocol
