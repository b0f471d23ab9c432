// The sysop console protocol: how a door serves its local console to viewers
// (`kivor /SPY`) on a Unix socket, nodes/<node>.sock in the door directory.
//
// Why a protocol of its own, and why this one:
//  - Framed messages. Every message is a type byte, a payload length (two
//    bytes, low byte first) and the payload. A reader knows where a message
//    ends before it looks inside, so a message it does not know is told from
//    a torn or garbled one.
//  - A limit on each length, by type (kLimits below), checked as soon as the
//    three header bytes are in: a peer that announces more is dropped at
//    once, before anything is buffered for it. Nothing a viewer sends can make
//    a door hold more than kMaxToDoorFrame bytes of it.
//  - A version in the first message of each side (Hello). Its first two
//    payload bytes are the version, in every version to come, so an old
//    viewer can still read a newer door's version and say so, instead of
//    misreading what follows. A door drops a viewer of another version; a
//    viewer that meets a door of another version says which and ends.
//  - The door speaks first, and only to a peer whose uid (SO_PEERCRED) is
//    the door's own or root: anyone else is closed without a byte.
//
// A session, door side first:
//    door   -> viewer  Hello   version, node
//    viewer -> door    Hello   version, mode (list or attach)
//    door   -> viewer  Info    node, minutes left, seconds idle, place, caller name
//  list: the viewer closes after Info. attach, then:
//    door   -> viewer  Screen  the whole 80 x 25 screen and the cursor
//    door   -> viewer  Update  changed cells, the cursor and bells, as they happen
//    viewer -> door    Keys    local-keyboard keys (PC key codes, 0 + scan code
//                              for an extended key)
//    viewer -> door    Break   Ctrl-Break at the local keyboard
// A door whose viewer slots are all taken by attached viewers answers a new
// connection with its Hello and Busy, and closes it.
// Either side ends by closing. The door never waits for a viewer: one that
// stops reading falls behind, loses what was queued for it and gets a whole
// Screen once it reads again. A message that is malformed, too long,
// unknown, or out of turn (anything before Hello) drops that viewer only.
//
// Cells are as on the local console: a code page 437 byte and an attribute
// (foreground + 16 x background, blink in bit 7). Columns and rows count from
// 1, on the whole screen (the status line is row 25).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/console.h"

namespace sysop::protocol {

inline constexpr std::uint16_t kVersion = 1;

inline constexpr std::size_t kHeaderSize = 3;  // type, length (low byte first)
inline constexpr std::size_t kScreenCells =
    static_cast<std::size_t>(grid::kScreenColumns) * static_cast<std::size_t>(grid::kScreenRows);
using ScreenCells = std::array<grid::Cell, kScreenCells>;

enum class Type : std::uint8_t {
  kHello = 1,   // both ways: version (2 bytes), then door: node; viewer: mode
  kInfo = 2,    // door: the session as the node list shows it
  kScreen = 3,  // door: cursor column, cursor row, then 2000 x (character, attribute)
  kUpdate = 4,  // door: bells, cursor column, cursor row, then runs of changed cells
  kKeys = 5,    // viewer: 1 to kMaxKeys key codes
  kBreak = 6,   // viewer: nothing
  kBusy = 7,    // door: nothing; every viewer slot is taken, and the door closes
};

// Who sent a message; each type is valid one way only (Hello both ways).
enum class From { kDoor, kViewer };

inline constexpr std::size_t kMaxKeys = 64;
inline constexpr std::size_t kMaxName = 255;
// A Hello may grow in later versions; this one reads its version from any
// Hello up to this length.
inline constexpr std::size_t kMaxHello = 64;
inline constexpr std::size_t kScreenPayload = 2 + 2 * kScreenCells;
// An update never exceeds a whole screen: the door sends a Screen instead.
inline constexpr std::size_t kMaxUpdate = kScreenPayload;
inline constexpr std::size_t kInfoFixed =
    6;  // node, minutes (2), idle (2), place, then name length

struct Limit {
  Type type;
  From from;
  std::size_t minLength, maxLength;
};
inline constexpr Limit kLimits[] = {
    {Type::kHello, From::kDoor, 3, kMaxHello},
    {Type::kHello, From::kViewer, 3, kMaxHello},
    {Type::kInfo, From::kDoor, kInfoFixed + 1, kInfoFixed + 1 + kMaxName},
    {Type::kScreen, From::kDoor, kScreenPayload, kScreenPayload},
    {Type::kUpdate, From::kDoor, 3, kMaxUpdate},
    {Type::kKeys, From::kViewer, 1, kMaxKeys},
    {Type::kBreak, From::kViewer, 0, 0},
    {Type::kBusy, From::kDoor, 0, 0},
};
// The longest frame a door accepts from a viewer.
inline constexpr std::size_t kMaxToDoorFrame = kHeaderSize + kMaxHello;

enum class Mode : std::uint8_t { kList = 1, kAttach = 2 };

// Where in the door the caller is, for the node list.
enum class Place : std::uint8_t {
  kMenu = 1,
  kVoting = 2,
  kAddingTopic = 3,
  kResults = 4,
  kChat = 5,
};
std::string_view PlaceName(Place place);  // "menu", "voting", ...

struct Hello {
  std::uint16_t version = kVersion;
  // Read only when the version is this one.
  std::uint8_t node = 0;      // door
  Mode mode = Mode::kAttach;  // viewer
};

struct Info {
  std::uint8_t node = 0;
  std::int16_t minutesLeft = 0;
  std::uint16_t idleSeconds = 0;  // 65535 and more read as 65535
  Place place = Place::kMenu;
  std::string callerName;  // code page 437, at most kMaxName bytes
};

struct WholeScreen {
  std::uint8_t cursorColumn = 1, cursorRow = 1;
  ScreenCells cells{};
};

struct Run {
  std::uint8_t row = 1, column = 1;
  std::vector<grid::Cell> cells;  // 1 to 80, not past the row's end
};

struct Update {
  std::uint8_t bells = 0;
  std::uint8_t cursorColumn = 1, cursorRow = 1;
  std::vector<Run> runs;
};

struct Keys {
  std::string codes;
};

struct Break {};

struct Busy {};

using Message = std::variant<Hello, Info, WholeScreen, Update, Keys, Break, Busy>;

enum class Status {
  kMessage,    // a whole message: `message`, `used` bytes
  kNeedMore,   // the bytes end inside a message: read more and decode again
  kUnknown,    // a type this side does not take from that peer
  kTooLong,    // a length outside the type's limits
  kMalformed,  // the payload breaks the type's rules
};
std::string_view StatusText(Status status);

struct Decoded {
  Status status = Status::kNeedMore;
  std::size_t used = 0;
  Message message;
};

// Decodes the message at the front of `bytes`, sent by `from`. A pure
// function: no state, nothing kept. A Hello of another version decodes to a
// Hello with just its version.
Decoded Decode(std::string_view bytes, From from);

// Encoders: each appends one whole frame to `out`. Texts longer than a
// limit are cut to it.
void AppendHello(std::string& out, From from, const Hello& hello);
void AppendInfo(std::string& out, const Info& info);
void AppendScreen(std::string& out, const WholeScreen& screen);
void AppendUpdate(std::string& out, const Update& update);
void AppendKeys(std::string& out, std::string_view codes);  // in frames of kMaxKeys
void AppendBreak(std::string& out);
void AppendBusy(std::string& out);

// What changed from `before` to `after`, as runs of cells. Unchanged cells
// between two changed ones on a row are sent along when that is shorter than
// a new run. The result may be longer than a Screen (then send a Screen).
std::vector<Run> ChangedRuns(const ScreenCells& before, const ScreenCells& after);
// The payload length an update with these runs takes.
std::size_t UpdateLength(const std::vector<Run>& runs);

// Applies an Update to a viewer's copy of the cells.
void Apply(const Update& update, ScreenCells& cells);

}  // namespace sysop::protocol
