/*
 * Parses the program's output one byte at a time, with the parser state kept in the object so that
 * a sequence cut between two Decode calls resumes where it stopped. Data bytes are returned and
 * also gathered in data_, commands are recorded, and negotiations pass through Answer, which
 * queues its bytes in replies_. Attach joins these steps as a Terminal filter: decode a chunk,
 * take the queued replies, type them back, and hand the data on to the screen.
 */
#include "tests/support/telnet_peer.h"

#include <algorithm>

#include "tests/support/terminal.h"

namespace testsupport {

void PrintTo(const TelnetPeer::Command& c, std::ostream* os) {
  *os << "{" << static_cast<int>(c.verb) << " " << static_cast<int>(c.option);
  for (char b : c.data) *os << " " << static_cast<int>(static_cast<std::uint8_t>(b));
  *os << "}";
}

std::string TelnetPeer::Negotiation(std::uint8_t verb, std::uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string TelnetPeer::Escape(std::string_view data) {
  std::string out;
  for (char c : data) {
    out += c;
    if (static_cast<std::uint8_t>(c) == kIac) out += c;
  }
  return out;
}

bool TelnetPeer::Saw(std::uint8_t verb, std::uint8_t option) const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [&](const Command& c) { return c.verb == verb && c.option == option; });
}

void TelnetPeer::Answer(std::uint8_t verb, std::uint8_t option) {
  if (!answer_) return;
  bool welcome = option == kBinary || option == kEcho || option == kSga;
  switch (verb) {
    case kWill:  // the program offers to do it
      // A second WILL for an option already on matches neither branch and gets no reply, while a
      // refused option is not remembered and draws a DONT each time.
      if (welcome && !remote_on_[option]) {
        remote_on_[option] = true;
        replies_ += Negotiation(kDo, option);
      } else if (!welcome) {
        replies_ += Negotiation(kDont, option);
      }
      break;
    case kWont:
      if (remote_on_[option]) {
        remote_on_[option] = false;
        replies_ += Negotiation(kDont, option);
      }
      break;
    case kDo:  // the program asks us to do it; a client echoes nothing itself
      // The first DO SGA queues 255 251 3 (WILL) and a repeat queues nothing. ECHO goes to the
      // refusing branch here although WILL ECHO is accepted above.
      if (option != kEcho && welcome && !local_on_[option]) {
        local_on_[option] = true;
        replies_ += Negotiation(kWill, option);
      } else if (option == kEcho || !welcome) {
        replies_ += Negotiation(kWont, option);
      }
      break;
    case kDont:
      if (local_on_[option]) {
        local_on_[option] = false;
        replies_ += Negotiation(kWont, option);
      }
      break;
  }
}

std::string TelnetPeer::Decode(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out += ch;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          out += ch;
          // The range test relies on the four verbs that take an option byte being consecutive,
          // 251 to 254.
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSubOption;
        } else {
          commands_.push_back(Command{b, 0, {}});
          state_ = State::kData;
        }
        break;
      case State::kOption:
        commands_.push_back(Command{verb_, b, {}});
        Answer(verb_, b);
        state_ = State::kData;
        break;
      case State::kSubOption:
        // Assigning a new Command also drops the data gathered for the previous subnegotiation.
        sub_ = Command{kSb, b, {}};
        state_ = State::kSub;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else {
          sub_.data += ch;
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          commands_.push_back(sub_);
          state_ = State::kData;
        } else {
          sub_.data += ch;  // IAC IAC inside a subnegotiation is one 0xFF
          state_ = State::kSub;
        }
        break;
    }
  }
  data_ += out;
  return out;
}

std::string TelnetPeer::TakeReplies() {
  std::string out;
  // The swap leaves replies_ empty, so no answer is handed out twice.
  out.swap(replies_);
  return out;
}

void TelnetPeer::Attach(Terminal& terminal) {
  // The lambda holds a bare pointer to this peer, so the peer must exist for as long as the
  // terminal is pumped.
  terminal.SetFilter([this, &terminal](std::string_view bytes) {
    std::string data = Decode(bytes);
    std::string replies = TakeReplies();
    if (!replies.empty()) terminal.Type(replies);
    return data;
  });
}

}  // namespace testsupport
