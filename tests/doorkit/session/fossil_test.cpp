// The caller's link operations.
#include "doorkit/session/fossil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/multitasker.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

class FossilTest : public testsupport::KitTest {
 protected:
  // An open link on a recording channel, as the session start leaves it.
  testsupport::RecordingChannel* OpenLink(std::uint32_t speed = 38400) {
    auto* caller = UseRecordingCaller();
    kit::session.commPort = 0;
    kit::session.localMode = 0;
    kit::session.portSpeed = speed;
    EXPECT_TRUE(kit::FossilInit());
    caller->calls.clear();
    return caller;
  }
};

TEST_F(FossilTest, LineParameterByteBySpeed) {
  struct Case {
    std::uint32_t speed;
    std::uint8_t byte;
    bool known;
  };
  const std::vector<Case> cases = {
      {300, 0x43, true},   {600, 0x63, true},   {1200, 0x83, true},   {2400, 0xA3, true},
      {4800, 0xC3, true},  {9600, 0xE3, true},  {19200, 0x03, true},  {38400, 0x23, true},
      {57600, 0x43, true}, {57601, 0x83, true}, {115200, 0x83, true}, {0, 0, false},
      {14400, 0, false},   {28800, 0, false},   {110, 0, false},
  };
  for (const Case& c : cases) {
    bool known = !c.known;
    EXPECT_EQ(kit::FossilLineParameter(c.speed, &known), c.byte) << c.speed;
    EXPECT_EQ(known, c.known) << c.speed;
  }
  EXPECT_EQ(kit::FossilLineParameter(2400), 0xA3);
}

TEST_F(FossilTest, InitSetsTheLineOnlyForSpeedsOfTheTable) {
  struct Case {
    std::uint32_t speed;
    std::vector<std::uint32_t> set;
  };
  const std::vector<Case> cases = {
      {38400, {38400}}, {115200, {115200}}, {300, {300}}, {14400, {}}, {0, {}}};
  for (const Case& c : cases) {
    kit::ResetSessionForTest();
    auto* caller = UseRecordingCaller();
    kit::session.portSpeed = c.speed;
    EXPECT_TRUE(kit::FossilInit());
    EXPECT_EQ(caller->speeds, c.set) << c.speed;
    EXPECT_EQ(kit::FossilChannel(), caller);
  }
}

TEST_F(FossilTest, StatusPollsKeepTheStatusByte) {
  auto* caller = OpenLink();
  caller->input = "A";
  EXPECT_TRUE(kit::FossilDataReady());
  EXPECT_EQ(kit::session.fossilStatus, 0x01);
  EXPECT_TRUE(kit::FossilCarrier());
  EXPECT_EQ(kit::session.fossilStatus & 0x80, 0x80);
  EXPECT_EQ(kit::FossilTakeChar(), 'A');
  EXPECT_EQ(kit::session.fossilStatus, 'A');

  // Nothing waiting: the character 0, and no byte is taken.
  caller->calls.clear();
  EXPECT_EQ(kit::FossilTakeChar(), 0);
  EXPECT_EQ(kit::session.fossilStatus, 0);
  EXPECT_EQ(caller->calls, std::vector<std::string>{"DataReady"});
  std::uint8_t key = 99;
  EXPECT_FALSE(kit::FossilReadKey(&key));
  EXPECT_EQ(key, 99);

  caller->input = "\xff";
  EXPECT_TRUE(kit::FossilReadKey(&key));
  EXPECT_EQ(key, 0xFF);

  caller->carrier = false;
  EXPECT_FALSE(kit::FossilCarrier());
  EXPECT_EQ(kit::session.fossilStatus & 0x80, 0);
}

TEST_F(FossilTest, WritesHangUpFlushAndRelease) {
  auto* caller = OpenLink();
  kit::FossilWriteText("");
  kit::FossilWriteText("Hello\r\n");
  kit::FossilHangUp();
  kit::FossilFlushOutput();
  kit::FossilRelease();
  EXPECT_EQ(caller->written, "Hello\r\n");
  EXPECT_EQ(caller->calls,
            (std::vector<std::string>{"WriteBlock", "WriteBlock", "HangUp", "Drain", "Release"}));
  // A released link reaches the channel no more.
  caller->calls.clear();
  kit::FossilWriteText("late");
  EXPECT_FALSE(kit::FossilDataReady());
  EXPECT_EQ(kit::FossilChannel(), nullptr);
  EXPECT_TRUE(caller->calls.empty());
}

TEST_F(FossilTest, NothingReachesTheChannelWithoutAnOpenLink) {
  struct Case {
    std::string what;
    std::int16_t port;
    bool init;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"never opened", 0, false, true},
      {"port -1", -1, true, true},
      {"the channel did not answer", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::ResetSessionForTest();
    auto* caller = UseRecordingCaller();
    caller->usable = c.usable;
    caller->input = "x";
    if (c.init) kit::FossilInit();
    kit::session.commPort = c.port;
    caller->calls.clear();
    std::uint8_t key = 0;
    kit::FossilWriteText("text");
    EXPECT_FALSE(kit::FossilDataReady());
    EXPECT_FALSE(kit::FossilCarrier());
    EXPECT_EQ(kit::FossilTakeChar(), 0);
    EXPECT_FALSE(kit::FossilReadKey(&key));
    kit::FossilHangUp();
    kit::FossilFlushOutput();
    kit::FossilRelease();
    kit::ReleaseTimeSlice();
    EXPECT_EQ(kit::FossilChannel(), nullptr);
    EXPECT_TRUE(caller->calls.empty()) << testing::PrintToString(caller->calls);
    EXPECT_EQ(kit::session.fossilStatus, 0);
  }
}

TEST_F(FossilTest, ARealSocketCarriesBytesBothWays) {
  UseSocketCaller();
  kit::session.portSpeed = 38400;
  ASSERT_TRUE(kit::FossilInit());
  kit::FossilWriteText("\x1b[2J\xfe");
  kit::ReleaseTimeSlice();  // a wait hands buffered output on
  EXPECT_EQ(CallerReceived(), "\x1b[2J\xfe");
  kit::FossilFlushOutput();
  CallerTypes("q");
  std::uint8_t key = 0;
  for (int i = 0; i < 500 && !kit::FossilReadKey(&key); ++i) kit::ReleaseTimeSlice();
  EXPECT_EQ(key, 'q');
  EXPECT_TRUE(kit::FossilCarrier());
  CallerHangsUp();
  for (int i = 0; i < 500 && kit::FossilCarrier(); ++i) kit::ReleaseTimeSlice();
  EXPECT_FALSE(kit::FossilCarrier());
}

}  // namespace
