#include "platform/telnet_channel.h"

#include <libtelnet.h>

#include <deque>
#include <exception>
#include <string>
#include <utility>

namespace platform {
namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
const telnet_telopt_t kOptionsWithNaws[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

class TelnetChannel final : public Channel {
 public:
  TelnetChannel(std::unique_ptr<Channel> inner, bool askWindowSize)
      : inner_(std::move(inner)), askWindowSize_(askWindowSize) {
    telnet_ =
        telnet_init(askWindowSize ? kOptionsWithNaws : kOptions, &TelnetChannel::OnEvent, 0, this);
    if (telnet_ != nullptr) {
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
      if (askWindowSize) telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
      if (kept_) {
        telnet_free(telnet_);  // no destructor runs for a constructor that throws
        telnet_ = nullptr;
        RethrowKept();
      }
      inner_->Flush();
    }
  }
  ~TelnetChannel() override {
    if (telnet_ != nullptr) telnet_free(telnet_);
  }
  TelnetChannel(const TelnetChannel&) = delete;
  TelnetChannel& operator=(const TelnetChannel&) = delete;

  bool Usable() override { return telnet_ != nullptr && inner_->Usable(); }

  bool DataReady() override {
    // Pump can leave the queue empty although bytes came, as when they were negotiation only,
    // hence the second look.
    if (received_.empty()) Pump();
    return !received_.empty();
  }

  int TakeByte() override {
    if (!DataReady()) return -1;
    int c = received_.front();
    received_.pop_front();
    return c;
  }

  void WriteBlock(std::string_view bytes) override {
    if (telnet_ == nullptr || bytes.empty()) return;
    telnet_send(telnet_, bytes.data(), bytes.size());
    RethrowKept();
  }

  void Flush() override { inner_->Flush(); }
  bool Carrier() override { return inner_->Carrier(); }
  void HangUp() override { inner_->HangUp(); }
  void Drain() override { inner_->Drain(); }
  void Release() override { inner_->Release(); }
  int WaitFd() const override { return inner_->WaitFd(); }
  bool SetLineSpeed(std::uint32_t bps) override { return inner_->SetLineSpeed(bps); }
  ChannelKind Kind() const override { return inner_->Kind(); }
  void SetOutputLimits(int stallMs, std::int64_t endMs) override {
    inner_->SetOutputLimits(stallMs, endMs);
  }
  GaveUp OutputGaveUp() const override { return inner_->OutputGaveUp(); }

  std::optional<WindowSize> windowSize;

 private:
  // Hands what the caller sent so far to the telnet parser.
  void Pump() {
    std::string chunk;
    while (inner_->DataReady()) {
      int c = inner_->TakeByte();
      if (c < 0) break;
      chunk.push_back(static_cast<char>(c));
      if (chunk.size() >= 4096) break;
    }
    if (!chunk.empty() && telnet_ != nullptr) telnet_recv(telnet_, chunk.data(), chunk.size());
    RethrowKept();
    // Answers to the caller's negotiation go out at once.
    inner_->Flush();
  }

  // Caller data after the telnet layer: the byte that follows a CR as the
  // second half of a line end (LF or NUL) is dropped.
  void Deliver(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      auto c = static_cast<unsigned char>(data[i]);
      // CR LF CR NUL A is queued as CR CR A; a second CR in a row is kept.
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n' || c == '\0') continue;
      }
      if (c == '\r') afterCr_ = true;
      received_.push_back(c);
    }
  }

  // Called from inside libtelnet, which is C: nothing may unwind through it.
  // An end of the program (or any other exception) raised on the way is kept
  // and thrown again once libtelnet has returned (RethrowKept).
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* user) {
    auto* self = static_cast<TelnetChannel*>(user);
    if (self->kept_) return;  // the program is ending: the call's later events are not wanted
    try {
      switch (ev->type) {
        case TELNET_EV_DATA:
          self->Deliver(ev->data.buffer, ev->data.size);
          break;
        case TELNET_EV_SUBNEGOTIATION:
          // NAWS: width and height, two bytes each, high byte first; taken
          // only when the door asked for it (a client may send one unasked).
          if (self->askWindowSize_ && ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
            auto byte = [ev](std::size_t i) {
              return static_cast<unsigned char>(ev->sub.buffer[i]);
            };
            self->windowSize = WindowSize{byte(0) * 256 + byte(1), byte(2) * 256 + byte(3)};
          }
          break;
        case TELNET_EV_SEND:
          self->inner_->WriteBlock(std::string_view(ev->data.buffer, ev->data.size));
          break;
        default:
          // Commands, negotiation results and protocol warnings are the
          // telnet layer's own business.
          break;
      }
    } catch (...) {
      self->kept_ = std::current_exception();
    }
  }

  void RethrowKept() {
    if (!kept_) return;
    std::exception_ptr e = std::exchange(kept_, nullptr);
    std::rethrow_exception(e);
  }

  std::unique_ptr<Channel> inner_;
  telnet_t* telnet_ = nullptr;
  std::deque<unsigned char> received_;
  bool afterCr_ = false;
  bool askWindowSize_ = false;
  std::exception_ptr kept_;  // raised inside OnEvent, for RethrowKept
};

}  // namespace

std::unique_ptr<Channel> MakeTelnetChannel(std::unique_ptr<Channel> inner, bool askWindowSize) {
  return std::make_unique<TelnetChannel>(std::move(inner), askWindowSize);
}

std::optional<WindowSize> TelnetWindowSize(const Channel& channel) {
  const auto* telnet = dynamic_cast<const TelnetChannel*>(&channel);
  return telnet != nullptr ? telnet->windowSize : std::nullopt;
}

}  // namespace platform
