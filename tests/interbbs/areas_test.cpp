// The incoming areas as tossers keep them: *.MSG directories and JAM bases,
// read after a high-water mark of our own.
#include <gtest/gtest.h>

#include <filesystem>

#include "interbbs/area.h"
#include "interbbs/jam_area.h"
#include "interbbs/msg_area.h"
#include "tests/interbbs/net_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;

AreaMessage Plain(const std::string& to, std::uint32_t serial) {
  AreaMessage m;
  m.from = "kivor";
  m.to = to;
  m.subject = "kivor ballot";
  // The literal is split after the second \x01 because a hex escape takes in every hex digit that
  // follows: unsplit, the C of CHRS would become part of the escape. MSGID needs no split, as M is
  // no hex digit.
  m.text = "\x01MSGID: 2:250/2 " + Hex8(serial) +
           "\r\x01"
           "CHRS: CP437 2\rkivor: 1\r--- kivor\r";
  return m;
}

struct Collected {
  std::vector<AreaMessage> messages;
  std::vector<std::string> problems;
  // Both callbacks hold `this`, so the Collected must stay in place while a scan uses them.
  // Problems are kept as "number: reason", the form the damaged-base test compares.
  AreaVisitor Visitor() {
    return {[this](const AreaMessage& m) { messages.push_back(m); },
            [this](std::uint32_t n, const std::string& why) {
              problems.push_back(std::to_string(n) + ": " + why);
            }};
  }
};

TEST(MsgArea, ReadsInNumberOrderAfterTheMarkAndLeavesOtherFilesAlone) {
  testsupport::TempDir dir;
  // Written as 2, 10, 1 so that neither creation order nor name order, which puts 10 before 2, can
  // pass for number order.
  for (std::uint32_t n : {2u, 10u, 1u})
    WriteBytes(dir.File(std::to_string(n) + ".msg"), StoredMessage(Plain("KIVOR", n)));
  WriteBytes(dir.File("3.MSG"), StoredMessage(Plain("Sysop", 3)));
  WriteBytes(dir.File("lastread"), "xx");
  WriteBytes(dir.File("../x.msg.bak"), "xx");
  // This file and the directory below have message names but hold no message: each must be
  // reported without ending the scan.
  WriteBytes(dir.File("4.msg"), "short");
  std::filesystem::create_directory(dir.File("5.msg"));
  Collected all;
  AreaScan scan = ReadMsgArea(dir.Path(), 0, all.Visitor());
  ASSERT_TRUE(scan.ok) << scan.why;
  EXPECT_EQ(scan.last, 10u);
  ASSERT_EQ(all.messages.size(), 4u);
  EXPECT_EQ(all.messages[0].number, 1u);
  EXPECT_EQ(all.messages[3].number, 10u);
  // The order is 1, 2, 3, 10, so index 2 is 3.MSG: an upper-case extension counts too.
  EXPECT_EQ(all.messages[2].to, "Sysop");
  EXPECT_EQ(all.messages[0].msgid, "2:250/2 00000001");
  EXPECT_EQ(all.problems.size(), 2u);  // the short one and the directory

  Collected after;
  scan = ReadMsgArea(dir.Path(), 3, after.Visitor());
  ASSERT_EQ(after.messages.size(), 1u);
  EXPECT_EQ(after.messages[0].number, 10u);
  // The area was packed and renumbered below the mark: read from the start.
  Collected again;
  scan = ReadMsgArea(dir.Path(), 50, again.Visitor());
  EXPECT_TRUE(scan.renumbered);
  EXPECT_EQ(again.messages.size(), 4u);
  EXPECT_FALSE(ReadMsgArea(dir.File("absent"), 0, again.Visitor()).ok);
}

TEST(JamArea, ReadsSubfieldsAndTextsAfterTheMarkAndSkipsTheDeleted) {
  testsupport::TempDir dir;
  // Numbering starts at 5, so the messages are 5 to 8 and the deleted one is 6.
  JamWriter jam(5);
  jam.Add(Plain("KIVOR", 1));
  jam.Add(Plain("KIVOR", 2), true);
  jam.Add(Plain("Sysop", 3));
  jam.Add(Plain("KIVOR", 4));
  jam.Save(dir.File("KIVORDAT"));
  WriteBytes(dir.File("KIVORDAT.jlr"), "lastread of users");
  Collected all;
  AreaScan scan = ReadJamBase(dir.File("KIVORDAT"), 0, all.Visitor());
  ASSERT_TRUE(scan.ok) << scan.why;
  EXPECT_EQ(scan.last, 8u);
  ASSERT_EQ(all.messages.size(), 3u);
  EXPECT_EQ(all.messages[0].number, 5u);
  EXPECT_EQ(all.messages[0].msgid, "2:250/2 00000001");
  // The MSGID line is gone from the text and comes back only in msgid, while CHRS stays.
  EXPECT_EQ(all.messages[0].text,
            "\x01"
            "CHRS: CP437 2\rkivor: 1\r--- kivor\r");
  EXPECT_EQ(all.messages[1].to, "Sysop");
  EXPECT_EQ(all.messages[2].number, 8u);
  Collected after;
  ReadJamBase(dir.File("KIVORDAT"), 7, after.Visitor());
  ASSERT_EQ(after.messages.size(), 1u);
  EXPECT_EQ(dir.Read("KIVORDAT.jlr"), "lastread of users");
}

TEST(JamArea, HostileBasesArePassedOverMessageByMessage) {
  JamWriter jam;
  jam.Add(Plain("KIVOR", 1));
  jam.Add(Plain("KIVOR", 2));
  jam.Add(Plain("KIVOR", 3));
  jam.Add(Plain("KIVOR", 4));
  // Message 1: its index points past the header file.
  std::uint32_t far = 0x7FFFFFFF;
  // An index record is 8 bytes with the header's offset in its second half, so messages 1, 2 and 3
  // have theirs at 4, 12 and 20.
  std::memcpy(jam.jdx.data() + 4, &far, 4);
  // Message 2: a subfield longer than its message's subfields.
  std::uint32_t second;
  std::memcpy(&second, jam.jdx.data() + 12, 4);
  std::uint32_t huge = 0xFFFFFF00;
  // The fixed header takes 76 bytes; the first subfield follows, with its length 4 bytes in.
  std::memcpy(jam.jhr.data() + second + 76 + 4, &huge, 4);
  // Message 3: its text past the end of the text file.
  std::uint32_t third;
  std::memcpy(&third, jam.jdx.data() + 20, 4);
  // So close to the 32-bit limit that offset plus text length, added in 32 bits, would wrap to a
  // small number and seem to fit.
  std::uint32_t offset = 0xFFFFFFF0;
  std::memcpy(jam.jhr.data() + third + 60, &offset, 4);
  testsupport::TempDir dir;
  jam.Save(dir.File("BAD"));
  Collected c;
  AreaScan scan = ReadJamBase(dir.File("BAD"), 0, c.Visitor());
  ASSERT_TRUE(scan.ok);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0].number, 4u);
  EXPECT_EQ(c.problems, (std::vector<std::string>{
                            "1: its header lies past the end of the header file",
                            "2: a subfield is longer than the subfields",
                            "3: its text is too long or lies past the end of the text file"}));
  // Damage to single messages left the scan ok; a header file that is no JAM header fails the
  // whole base.
  WriteBytes(dir.File("BAD.jhr"), "not a jam base");
  EXPECT_FALSE(ReadJamBase(dir.File("BAD"), 0, c.Visitor()).ok);
}

TEST(Mark, TheHighWaterMarkIsKeptInAFileOfOurOwn) {
  testsupport::TempDir dir;
  std::string why;
  EXPECT_EQ(ReadMark(dir.File(kMarkFileName), why), 0u);
  ASSERT_TRUE(WriteMark(dir.File(kMarkFileName), 1234, why));
  EXPECT_EQ(ReadMark(dir.File(kMarkFileName), why), 1234u);
  dir.Write(kMarkFileName, "garbage garbage!");
  // A damaged mark gives no value, while a missing file gives 0, so a caller can tell the two
  // apart.
  EXPECT_EQ(ReadMark(dir.File(kMarkFileName), why), std::nullopt);
}

}  // namespace
