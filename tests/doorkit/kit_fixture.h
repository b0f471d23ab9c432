// An in-process door kit session for tests: a socketpair as the caller, the
// console grid as the local screen, a scripted local keyboard, a manual clock,
// and program ends observed as exceptions.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::ResetSessionForTest();
    platform::Screen().Reset();
    platform::SetClock(&clock);
    clock.Set(12, 0, 0);
    platform::SetLocalKeyboard(&keyboard);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    kit::SetFossilChannel(nullptr);
    platform::SetLocalKeyboard(nullptr);
    platform::SetClock(nullptr);
    platform::SetCommandLine(std::vector<std::string>{});
    if (sv[0] >= 0) close(sv[0]);
    if (sv[1] >= 0) close(sv[1]);
  }

  // Puts the door-side end of the socketpair behind the kit's link operations.
  void UseSocketCaller() { kit::SetFossilChannel(platform::MakeFdChannel(sv[0], sv[0])); }
  // Everything the caller has received so far.
  std::string CallerReceived() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // Bytes typed by the caller.
  void CallerTypes(const std::string& bytes) {
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The caller hangs up.
  void CallerHangsUp() {
    close(sv[1]);
    sv[1] = -1;
  }
  std::string Row(int row) { return platform::Screen().RowText(row); }

  ObserveProgramEnd observe;
  platform::ManualClock clock;
  platform::ScriptedKeyboard keyboard;
  int sv[2] = {-1, -1};
};

}  // namespace testsupport
