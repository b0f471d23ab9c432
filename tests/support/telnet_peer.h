// The caller's telnet client on a channel that speaks telnet: takes the
// telnet commands out of what the program sends (keeping them for the test to
// check), turns IAC IAC back into one 0xFF data byte, and answers
// negotiations the way a BBS caller's client does.
//
//   testsupport::Terminal t(testsupport::TerminalEncoding::kCp437);
//   testsupport::TelnetPeer peer;
//   peer.Attach(t);                       // the screen sees only the data
//   ... t.Start(...) on CallerKind::kSocket ...
//   ASSERT_TRUE(t.WaitUntil([&](auto&) { return peer.Saw(TelnetPeer::kWill, TelnetPeer::kEcho); },
//                           "WILL ECHO"));
//   t.Type(TelnetPeer::Escape("\xff") + "\r" + std::string(1, '\0'));
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class Terminal;

class TelnetPeer {
 public:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                kSb = 250, kSe = 240;
  static constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTerminalType = 24,
                                kWindowSize = 31;

  struct Command {
    std::uint8_t verb = 0;    // kWill, kWont, kDo, kDont, kSb, or a one-byte command (NOP, GA...)
    std::uint8_t option = 0;  // the option of a negotiation or subnegotiation
    std::string data;         // the bytes of a subnegotiation after its option
    bool operator==(const Command&) const = default;
    friend void PrintTo(const Command& c, std::ostream* os);  // for test messages
  };

  // With `answer`, negotiations are answered as a client that accepts
  // BINARY, ECHO and SGA from the program and offers BINARY and SGA, and
  // refuses every other option; without it, nothing is answered.
  explicit TelnetPeer(bool answer = true) : answer_(answer) {}

  // The data bytes in what the program sent; commands are kept in
  // Commands(). Sequences split between calls are joined.
  std::string Decode(std::string_view bytes);
  // The answers owed for what was decoded since the last call.
  std::string TakeReplies();

  const std::vector<Command>& Commands() const { return commands_; }
  bool Saw(std::uint8_t verb, std::uint8_t option) const;
  // Everything decoded as data so far.
  const std::string& Data() const { return data_; }

  // Makes `terminal` see only the data, and sends the answers back through it.
  void Attach(Terminal& terminal);

  // A caller's data as its client sends it: each 0xFF doubled.
  static std::string Escape(std::string_view data);
  // IAC `verb` `option`.
  static std::string Negotiation(std::uint8_t verb, std::uint8_t option);

 private:
  void Answer(std::uint8_t verb, std::uint8_t option);

  enum class State { kData, kIac, kOption, kSubOption, kSub, kSubIac };
  bool answer_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  Command sub_;
  std::vector<Command> commands_;
  std::string data_;
  std::string replies_;
  // Options already agreed, so an answer is not repeated (no negotiation loop).
  bool local_on_[256] = {};   // options we (the client) do
  bool remote_on_[256] = {};  // options the program does
};

}  // namespace testsupport
