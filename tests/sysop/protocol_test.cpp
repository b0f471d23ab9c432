/*
 * Checks the console wire format in both directions: messages appended by the codec are decoded
 * again from one running buffer, and frames built by hand from raw bytes must be refused with the
 * right status. The hand-built frames come from Frame and Bytes, so they can hold what the Append
 * functions would not write. The last test goes one step further and joins the screen diff, the
 * encoder, the decoder and Apply, comparing the patched copy with the new screen cell by cell.
 */
#include "sysop/protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace cp = sysop::protocol;

namespace {

// The header is the type byte and then the payload length, low byte first: 300 bytes give 0x2C,
// 0x01. The length has 16 bits, so a payload must stay below 65536 bytes. Types used below: 1
// Hello, 2 Info, 3 whole screen, 4 Update, 5 Keys, 6 Break.
std::string Frame(std::uint8_t type, std::string_view payload) {
  std::string f;
  f.push_back(static_cast<char>(type));
  f.push_back(static_cast<char>(payload.size() & 0xFF));
  f.push_back(static_cast<char>(payload.size() >> 8));
  f.append(payload);
  return f;
}

// Takes ints so that zero bytes and values above 127 can be listed as they are; a string literal
// turned into a string would end at its first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

cp::WholeScreen SampleScreen() {
  cp::WholeScreen s;
  // 256 and 7 share no factor, so a character and attribute pair comes again only after 1792
  // cells; cells shifted by a few places therefore fail the comparison.
  for (std::size_t i = 0; i < s.cells.size(); ++i)
    s.cells[i] = grid::Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i % 7)};
  s.cursorColumn = 80;
  s.cursorRow = 25;
  return s;
}

}  // namespace

TEST(ConsoleProtocol, EveryMessageComesBackAsSentAndNeedsAllItsBytes) {
  std::string door;
  cp::AppendHello(door, cp::From::kDoor, {cp::kVersion, 7, cp::Mode::kAttach});
  // Edge values: negative minutes must keep their sign, 65535 is the most an unsigned 16-bit
  // number holds, and the name's high byte and ESC sequence must arrive unchanged.
  cp::Info info{3, -2, 65535, cp::Place::kAddingTopic, "J\x81rgen \x1b[2J"};
  cp::AppendInfo(door, info);
  cp::AppendScreen(door, SampleScreen());
  cp::Update update{2, 10, 25, {{25, 73, {{'5', 0x5E}, {' ', 0x5E}}}, {1, 1, {{'x', 7}}}}};
  cp::AppendUpdate(door, update);

  // Every prefix short of a whole message asks for more.
  for (std::size_t n = 0; n < cp::kHeaderSize + 3; ++n)
    EXPECT_EQ(cp::Decode(std::string_view(door).substr(0, n), cp::From::kDoor).status,
              cp::Status::kNeedMore)
        << n;

  std::string_view rest = door;
  // Cuts off what Decode used, so the calls must follow the order of the appends; std::get throws
  // if another type comes out.
  auto next = [&]() {
    cp::Decoded d = cp::Decode(rest, cp::From::kDoor);
    EXPECT_EQ(d.status, cp::Status::kMessage);
    rest.remove_prefix(d.used);
    return d.message;
  };
  auto hello = std::get<cp::Hello>(next());
  EXPECT_EQ(hello.version, cp::kVersion);
  EXPECT_EQ(hello.node, 7);
  auto gotInfo = std::get<cp::Info>(next());
  EXPECT_EQ(gotInfo.node, 3);
  EXPECT_EQ(gotInfo.minutesLeft, -2);
  EXPECT_EQ(gotInfo.idleSeconds, 65535);
  EXPECT_EQ(gotInfo.place, cp::Place::kAddingTopic);
  EXPECT_EQ(gotInfo.callerName, info.callerName);
  auto screen = std::get<cp::WholeScreen>(next());
  EXPECT_EQ(screen.cursorColumn, 80);
  EXPECT_EQ(screen.cursorRow, 25);
  for (std::size_t i = 0; i < screen.cells.size(); ++i) {
    ASSERT_EQ(screen.cells[i].ch, SampleScreen().cells[i].ch) << i;
    ASSERT_EQ(screen.cells[i].attr, SampleScreen().cells[i].attr) << i;
  }
  auto gotUpdate = std::get<cp::Update>(next());
  EXPECT_EQ(gotUpdate.bells, 2);
  EXPECT_EQ(gotUpdate.cursorColumn, 10);
  ASSERT_EQ(gotUpdate.runs.size(), 2u);
  EXPECT_EQ(gotUpdate.runs[0].row, 25);
  EXPECT_EQ(gotUpdate.runs[0].column, 73);
  ASSERT_EQ(gotUpdate.runs[0].cells.size(), 2u);
  EXPECT_EQ(gotUpdate.runs[0].cells[1].attr, 0x5E);
  EXPECT_TRUE(rest.empty());

  std::string viewer;
  cp::AppendHello(viewer, cp::From::kViewer, {cp::kVersion, 0, cp::Mode::kList});
  cp::AppendKeys(viewer, std::string(100, 'k'));  // two frames: 64 and 36
  cp::AppendBreak(viewer);
  rest = viewer;
  // Decodes as from a viewer, because the sender decides which types are known: Keys from a door
  // would be kUnknown.
  auto take = [&]() {
    cp::Decoded d = cp::Decode(rest, cp::From::kViewer);
    EXPECT_EQ(d.status, cp::Status::kMessage);
    rest.remove_prefix(d.used);
    return d.message;
  };
  EXPECT_EQ(std::get<cp::Hello>(take()).mode, cp::Mode::kList);
  EXPECT_EQ(std::get<cp::Keys>(take()).codes.size(), cp::kMaxKeys);
  EXPECT_EQ(std::get<cp::Keys>(take()).codes, std::string(36, 'k'));
  EXPECT_TRUE(std::holds_alternative<cp::Break>(take()));
  EXPECT_TRUE(rest.empty());
}

TEST(ConsoleProtocol, AHelloOfAnotherVersionGivesItsVersionOnly) {
  // A later version may send a longer Hello; its version is still read.
  std::string later = Frame(1, Bytes({2, 0, 9, 9, 9, 9}));
  // The version is 2 + 0 * 256 = 2. It is looked at before the exact length: the table below has a
  // version 1 Hello of four bytes refused as kMalformed, while these six pass and are used up
  // whole.
  cp::Decoded d = cp::Decode(later, cp::From::kDoor);
  ASSERT_EQ(d.status, cp::Status::kMessage);
  EXPECT_EQ(std::get<cp::Hello>(d.message).version, 2);
  EXPECT_EQ(d.used, later.size());
}

TEST(ConsoleProtocol, MalformedOversizedAndUnknownMessagesAreRefused) {
  // Cursor bytes of 7 are on the screen, so this payload is wrong only in its sender or length; 81
  // is past the last column and the last row.
  std::string screenPayload(cp::kScreenPayload, '\x07');
  std::string badCursor = screenPayload;
  badCursor[0] = 81;
  // The type and sender are judged first, then the length, then the contents. kTooLong stands for
  // a length the type cannot have, too short included. Update payloads are bells, cursor column
  // and row, then runs of row, column, count and character/attribute pairs: 1, 80, 2 would reach
  // column 81.
  struct Case {
    const char* what;
    cp::From from;
    std::string bytes;
    cp::Status status;
  } cases[] = {
      {"type 0", cp::From::kViewer, Frame(0, ""), cp::Status::kUnknown},
      {"type 200, known before its length", cp::From::kViewer, Bytes({200}), cp::Status::kUnknown},
      {"a door's message from a viewer", cp::From::kViewer, Frame(3, screenPayload),
       cp::Status::kUnknown},
      {"keys from a door", cp::From::kDoor, Frame(5, "a"), cp::Status::kUnknown},
      {"keys over the limit, refused on the header alone", cp::From::kViewer, Bytes({5, 65, 0}),
       cp::Status::kTooLong},
      {"a length of 65535", cp::From::kViewer, Bytes({1, 0xFF, 0xFF}), cp::Status::kTooLong},
      {"no keys", cp::From::kViewer, Frame(5, ""), cp::Status::kTooLong},
      {"a break with a payload", cp::From::kViewer, Frame(6, "x"), cp::Status::kTooLong},
      {"a short hello", cp::From::kViewer, Frame(1, Bytes({1, 0})), cp::Status::kTooLong},
      {"a hello of this version, too long", cp::From::kViewer, Frame(1, Bytes({1, 0, 2, 0})),
       cp::Status::kMalformed},
      {"an unknown mode", cp::From::kViewer, Frame(1, Bytes({1, 0, 3})), cp::Status::kMalformed},
      {"a screen one byte short", cp::From::kDoor, Frame(3, screenPayload.substr(1)),
       cp::Status::kTooLong},
      {"a screen with the cursor off the screen", cp::From::kDoor, Frame(3, badCursor),
       cp::Status::kMalformed},
      {"an update with row 0", cp::From::kDoor, Frame(4, Bytes({0, 1, 1, 0, 1, 1, 'x', 7})),
       cp::Status::kMalformed},
      {"an update run past the row's end", cp::From::kDoor,
       Frame(4, Bytes({0, 1, 1, 1, 80, 2, 'x', 7, 'y', 7})), cp::Status::kMalformed},
      {"an update run of no cells", cp::From::kDoor, Frame(4, Bytes({0, 1, 1, 1, 1, 0})),
       cp::Status::kMalformed},
      {"an update run cut short", cp::From::kDoor, Frame(4, Bytes({0, 1, 1, 1, 1, 2, 'x', 7})),
       cp::Status::kMalformed},
      {"an update with half a run header", cp::From::kDoor, Frame(4, Bytes({0, 1, 1, 1, 1})),
       cp::Status::kMalformed},
      {"info of an unknown place", cp::From::kDoor, Frame(2, Bytes({1, 5, 0, 0, 0, 9, 0})),
       cp::Status::kMalformed},
      {"info whose name length is wrong", cp::From::kDoor,
       Frame(2, Bytes({1, 5, 0, 0, 0, 1, 3, 'a'})), cp::Status::kMalformed},
  };
  for (const Case& c : cases) {
    cp::Decoded d = cp::Decode(c.bytes, c.from);
    EXPECT_EQ(d.status, c.status) << c.what;
    // A refused message uses up nothing, so the reader gets no place to go on from.
    EXPECT_EQ(d.used, 0u) << c.what;
  }
}

TEST(ConsoleProtocol, ChangedRunsCarryExactlyTheNewScreen) {
  // A fixed seed gives the same screens on every run.
  std::mt19937 random(13);
  cp::ScreenCells before{}, after{};
  for (int round = 0; round < 50; ++round) {
    after = before;
    // Every fifth round makes 2000 random writes, some hitting the same cell again; the others
    // make round % 40, so round 41 makes one.
    int changes = round % 5 == 0 ? 2000 : round % 40;
    for (int i = 0; i < changes; ++i) {
      auto at = random() % after.size();
      after[at] =
          grid::Cell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    }
    std::vector<cp::Run> runs = cp::ChangedRuns(before, after);
    cp::Update update{0, 1, 1, runs};
    std::string frame;
    cp::AppendUpdate(frame, update);
    // Skipping the rest also leaves `before` alone, so the next round still starts from the last
    // screen that was carried over.
    if (cp::UpdateLength(runs) > cp::kMaxUpdate) {
      EXPECT_EQ(cp::Decode(frame, cp::From::kDoor).status, cp::Status::kTooLong);
      continue;  // the door sends a whole screen instead
    }
    cp::Decoded d = cp::Decode(frame, cp::From::kDoor);
    ASSERT_EQ(d.status, cp::Status::kMessage);
    // The copy starts as the old screen, as a viewer's would, so a changed cell left out of the
    // runs keeps its old value and fails below.
    cp::ScreenCells copy = before;
    cp::Apply(std::get<cp::Update>(d.message), copy);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      ASSERT_EQ(copy[i].ch, after[i].ch) << round << " " << i;
      ASSERT_EQ(copy[i].attr, after[i].attr) << round << " " << i;
    }
    before = after;
  }
  EXPECT_TRUE(cp::ChangedRuns(before, before).empty());
}
