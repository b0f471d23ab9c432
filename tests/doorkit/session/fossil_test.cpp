// The caller's link operations.
#include "doorkit/session/fossil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/multitasker.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

// Drives the link functions through a session whose channel writes down the calls it gets, and
// lastly through a real socket. A test sets the port, local mode or speed in kit.session where it
// matters, opens the link with FossilInit, and then compares the channel's log, the bytes and
// session.fossilStatus. The log also counts what must not happen: an empty one proves that a call
// stopped before the channel.
class FossilTest : public testsupport::KitTest {
 protected:
  // An open link on a recording channel, as the session start leaves it.
  testsupport::RecordingChannel* OpenLink(std::uint32_t speed = 38400) {
    auto* caller = UseRecordingCaller();
    kit.session.commPort = 0;
    kit.session.localMode = 0;
    kit.session.portSpeed = speed;
    EXPECT_TRUE(kit::FossilInit(kit));
    // Drops the calls made by the init itself, so a later comparison of the whole list holds only
    // the test's own.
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
  // In the known rows the low five bits are 00011 and the top three vary with the speed: 2400
  // gives 101 00011, 0xA3. The byte can't be turned back into a speed, since 300 and 57600 share
  // 0x43, and 1200 and 115200 share 0x83.
  const std::vector<Case> cases = {
      {300, 0x43, true},   {600, 0x63, true},   {1200, 0x83, true},   {2400, 0xA3, true},
      {4800, 0xC3, true},  {9600, 0xE3, true},  {19200, 0x03, true},  {38400, 0x23, true},
      {57600, 0x43, true}, {57601, 0x83, true}, {115200, 0x83, true}, {0, 0, false},
      {14400, 0, false},   {28800, 0, false},   {110, 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check passes only if the function
    // writes the flag in both the true and the false case.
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
  // An empty list means that the init still succeeds and opens the link but leaves the channel's
  // speed alone, as for 14400 and 0.
  const std::vector<Case> cases = {
      {38400, {38400}}, {115200, {115200}}, {300, {300}}, {14400, {}}, {0, {}}};
  for (const Case& c : cases) {
    FreshKit();
    auto* caller = UseRecordingCaller();
    kit.session.portSpeed = c.speed;
    EXPECT_TRUE(kit::FossilInit(kit));
    EXPECT_EQ(caller->speeds, c.set) << c.speed;
    EXPECT_EQ(kit::FossilChannel(kit), caller);
  }
}

TEST_F(FossilTest, StatusPollsKeepTheStatusByte) {
  auto* caller = OpenLink();
  caller->input = "A";
  EXPECT_TRUE(kit::FossilDataReady(kit));
  EXPECT_EQ(kit.session.fossilStatus, 0x01);
  EXPECT_TRUE(kit::FossilCarrier(kit));
  // The same field now holds the carrier answer; only bit 0x80 is compared.
  EXPECT_EQ(kit.session.fossilStatus & 0x80, 0x80);
  EXPECT_EQ(kit::FossilTakeChar(kit), 'A');
  EXPECT_EQ(kit.session.fossilStatus, 'A');

  // Nothing waiting: the character 0, and no byte is taken.
  caller->calls.clear();
  EXPECT_EQ(kit::FossilTakeChar(kit), 0);
  EXPECT_EQ(kit.session.fossilStatus, 0);
  // The data poll comes first and its "no" ends the call, so no read shows up in the log.
  EXPECT_EQ(caller->calls, std::vector<std::string>{"DataReady"});
  std::uint8_t key = 99;
  EXPECT_FALSE(kit::FossilReadKey(kit, &key));
  // A failed read leaves the caller's variable as it was; only the return value tells whether a
  // key came.
  EXPECT_EQ(key, 99);

  // The highest byte value must come through as 255 and count as a key.
  caller->input = "\xff";
  EXPECT_TRUE(kit::FossilReadKey(kit, &key));
  EXPECT_EQ(key, 0xFF);

  caller->carrier = false;
  EXPECT_FALSE(kit::FossilCarrier(kit));
  EXPECT_EQ(kit.session.fossilStatus & 0x80, 0);
}

TEST_F(FossilTest, WritesHangUpFlushAndRelease) {
  auto* caller = OpenLink();
  // An empty text still makes one block write, hence the two "WriteBlock" entries below.
  kit::FossilWriteText(kit, "");
  kit::FossilWriteText(kit, "Hello\r\n");
  kit::FossilHangUp(kit);
  kit::FossilFlushOutput(kit);
  kit::FossilRelease(kit);
  EXPECT_EQ(caller->written, "Hello\r\n");
  EXPECT_EQ(caller->calls,
            (std::vector<std::string>{"WriteBlock", "WriteBlock", "HangUp", "Drain", "Release"}));
  // A released link reaches the channel no more.
  caller->calls.clear();
  kit::FossilWriteText(kit, "late");
  EXPECT_FALSE(kit::FossilDataReady(kit));
  EXPECT_EQ(kit::FossilChannel(kit), nullptr);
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
    FreshKit();
    auto* caller = UseRecordingCaller();
    caller->usable = c.usable;
    caller->input = "x";
    // The init runs before the row's port is put in, so the "port -1" row shows that later calls
    // look at the port again.
    if (c.init) kit::FossilInit(kit);
    kit.session.commPort = c.port;
    caller->calls.clear();
    std::uint8_t key = 0;
    kit::FossilWriteText(kit, "text");
    EXPECT_FALSE(kit::FossilDataReady(kit));
    EXPECT_FALSE(kit::FossilCarrier(kit));
    EXPECT_EQ(kit::FossilTakeChar(kit), 0);
    EXPECT_FALSE(kit::FossilReadKey(kit, &key));
    kit::FossilHangUp(kit);
    kit::FossilFlushOutput(kit);
    kit::FossilRelease(kit);
    // Belongs in this list because on an open link it reaches the channel to hand on buffered
    // output.
    kit::ReleaseTimeSlice(kit);
    EXPECT_EQ(kit::FossilChannel(kit), nullptr);
    EXPECT_TRUE(caller->calls.empty()) << testing::PrintToString(caller->calls);
    EXPECT_EQ(kit.session.fossilStatus, 0);
  }
}

TEST_F(FossilTest, ARealSocketCarriesBytesBothWays) {
  UseSocketCaller();
  kit.session.portSpeed = 38400;
  ASSERT_TRUE(kit::FossilInit(kit));
  kit::FossilWriteText(kit, "\x1b[2J\xfe");
  kit::ReleaseTimeSlice(kit);  // a wait hands buffered output on
  EXPECT_EQ(CallerReceived(), "\x1b[2J\xfe");
  kit::FossilFlushOutput(kit);
  CallerTypes("q");
  std::uint8_t key = 0;
  // Bytes cross a socket with a delay, so up to 500 tries are made with a wait between them. If
  // none brings the key, it stays 0 and the next check fails.
  for (int i = 0; i < 500 && !kit::FossilReadKey(kit, &key); ++i) kit::ReleaseTimeSlice(kit);
  EXPECT_EQ(key, 'q');
  EXPECT_TRUE(kit::FossilCarrier(kit));
  CallerHangsUp();
  for (int i = 0; i < 500 && kit::FossilCarrier(kit); ++i) kit::ReleaseTimeSlice(kit);
  EXPECT_FALSE(kit::FossilCarrier(kit));
}

}  // namespace
