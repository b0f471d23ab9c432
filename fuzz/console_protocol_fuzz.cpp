// The sysop console's message decoder, on bytes from a peer. The first byte
// picks the side that sent them (a door or a viewer); the rest is decoded
// message after message, as a door or a viewer reads its socket.
//
// What must hold besides "no crash":
//  - a whole message uses exactly its frame (header + announced length) and
//    never more than the bytes at hand; anything else uses nothing;
//  - a whole message, encoded again, decodes to the same message with the
//    same length (the encoders and the decoder agree);
//  - an update's cursor and runs lie inside the screen, so applying it to a
//    viewer's copy stays inside the cells.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "sysop/protocol.h"

namespace cp = sysop::protocol;

namespace {

using fuzz::Check;

bool SameCells(const grid::Cell& a, const grid::Cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

bool InsideScreen(int column, int row) {
  return column >= 1 && column <= grid::kScreenColumns && row >= 1 && row <= grid::kScreenRows;
}

// The message encoded again, as its sender would have.
std::string Encode(const cp::Message& message, cp::From from) {
  std::string out;
  if (const auto* hello = std::get_if<cp::Hello>(&message)) {
    if (hello->version == cp::kVersion) cp::AppendHello(out, from, *hello);
  } else if (const auto* info = std::get_if<cp::Info>(&message)) {
    cp::AppendInfo(out, *info);
  } else if (const auto* screen = std::get_if<cp::WholeScreen>(&message)) {
    cp::AppendScreen(out, *screen);
  } else if (const auto* update = std::get_if<cp::Update>(&message)) {
    cp::AppendUpdate(out, *update);
  } else if (const auto* keys = std::get_if<cp::Keys>(&message)) {
    cp::AppendKeys(out, keys->codes);
  } else if (std::holds_alternative<cp::Busy>(message)) {
    cp::AppendBusy(out);
  } else {
    cp::AppendBreak(out);
  }
  return out;
}

bool SameMessage(const cp::Message& a, const cp::Message& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<cp::Hello>(&a)) {
    const auto& y = std::get<cp::Hello>(b);
    return x->version == y.version && x->node == y.node && x->mode == y.mode;
  }
  if (const auto* x = std::get_if<cp::Info>(&a)) {
    const auto& y = std::get<cp::Info>(b);
    return x->node == y.node && x->minutesLeft == y.minutesLeft &&
           x->idleSeconds == y.idleSeconds && x->place == y.place && x->callerName == y.callerName;
  }
  if (const auto* x = std::get_if<cp::WholeScreen>(&a)) {
    const auto& y = std::get<cp::WholeScreen>(b);
    if (x->cursorColumn != y.cursorColumn || x->cursorRow != y.cursorRow) return false;
    for (std::size_t i = 0; i < x->cells.size(); ++i)
      if (!SameCells(x->cells[i], y.cells[i])) return false;
    return true;
  }
  if (const auto* x = std::get_if<cp::Update>(&a)) {
    const auto& y = std::get<cp::Update>(b);
    if (x->bells != y.bells || x->cursorColumn != y.cursorColumn || x->cursorRow != y.cursorRow ||
        x->runs.size() != y.runs.size())
      return false;
    for (std::size_t r = 0; r < x->runs.size(); ++r) {
      const cp::Run& p = x->runs[r];
      const cp::Run& q = y.runs[r];
      if (p.row != q.row || p.column != q.column || p.cells.size() != q.cells.size()) return false;
      for (std::size_t i = 0; i < p.cells.size(); ++i)
        if (!SameCells(p.cells[i], q.cells[i])) return false;
    }
    return true;
  }
  if (const auto* x = std::get_if<cp::Keys>(&a)) return x->codes == std::get<cp::Keys>(b).codes;
  return true;  // Break
}

void CheckUpdate(const cp::Update& update) {
  Check(InsideScreen(update.cursorColumn, update.cursorRow));
  for (const cp::Run& run : update.runs) {
    Check(!run.cells.empty());
    Check(InsideScreen(run.column, run.row));
    Check(run.column + run.cells.size() - 1 <= static_cast<std::size_t>(grid::kScreenColumns));
  }
  cp::ScreenCells cells{};
  cp::Apply(update, cells);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const cp::From from = (data[0] & 1) != 0 ? cp::From::kViewer : cp::From::kDoor;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!bytes.empty()) {
    const cp::Decoded d = cp::Decode(bytes, from);
    if (d.status != cp::Status::kMessage) {
      Check(d.used == 0);
      break;
    }
    Check(d.used >= cp::kHeaderSize && d.used <= bytes.size());
    const std::size_t announced =
        static_cast<std::uint8_t>(bytes[1]) + 256u * static_cast<std::uint8_t>(bytes[2]);
    Check(d.used == cp::kHeaderSize + announced);
    if (const auto* update = std::get_if<cp::Update>(&d.message)) CheckUpdate(*update);
    if (const auto* screen = std::get_if<cp::WholeScreen>(&d.message))
      Check(InsideScreen(screen->cursorColumn, screen->cursorRow));

    // Hellos of another version carry their version only; everything else
    // encodes back to a frame that decodes to the same message. (An encoded
    // update may choose other runs' lengths; it must still decode the same.)
    const std::string again = Encode(d.message, from);
    if (!again.empty()) {
      const cp::Decoded e = cp::Decode(again, from);
      Check(e.status == cp::Status::kMessage && e.used == again.size());
      Check(SameMessage(d.message, e.message));
    }
    bytes.remove_prefix(d.used);
  }
  return 0;
}
