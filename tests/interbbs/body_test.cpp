// Echomail texts and the message bodies in them, and the hostile bodies.
#include "interbbs/body.h"

#include <gtest/gtest.h>

#include "interbbs/echomail.h"

namespace {

using namespace interbbs;

// The fourth number, the point, is 0 and is left out of the text form: 2:250/1.
const Address kOrigin{2, 250, 1, 0};
const MessageId kTopic{kOrigin, 0x2a};

TEST(Echomail, TheTextCarriesAreaKludgesBodyTearAndOrigin) {
  EchomailText e{"KIVOR_DATA", {kOrigin, 0x2b}, {"kivor: 1", "kind: ballot"}, "Ann's BBS", kOrigin};
  EXPECT_EQ(BuildEchomailText(e),
            "AREA:KIVOR_DATA\r\x01MSGID: 2:250/1 0000002b\r\x01"
            "CHRS: CP437 2\rkivor: 1\r"
            "kind: ballot\r--- kivor\r * Origin: Ann's BBS (2:250/1)\r");
  // SEEN-BY and PATH are added behind the origin line, as tossers do in transit; neither they nor
  // the tear and origin lines may end up in the body.
  ParsedText p = ParseMessageText(BuildEchomailText(e) + "SEEN-BY: 250/1 3\r\x01PATH: 250/1\r");
  EXPECT_EQ(p.area, "KIVOR_DATA");
  EXPECT_EQ(p.msgid, "2:250/1 0000002b");
  EXPECT_EQ(p.chrs, "CP437 2");
  EXPECT_EQ(p.body, (std::vector<std::string>{"kivor: 1", "kind: ballot"}));
  // As a *.MSG tosser files it (no AREA line), with LF after each CR.
  ParsedText q = ParseMessageText("\x01MSGID: 2:250/1 0000002b\r\nkivor: 1\r\n--- x\r\n");
  EXPECT_EQ(q.area, "");
  EXPECT_EQ(q.body, (std::vector<std::string>{"kivor: 1"}));
}

// Builds a valid body of the given kind, setting just the fields that kind carries. The round trip
// compares whole bodies, so a field set here but not encoded would come back as its default and
// fail the test.
Body Every(Kind kind) {
  Body b;
  b.id = {{2, 250, 3, 0}, 0x99};
  b.kind = kind;
  b.time = 1800000000;
  // A new topic is named by its own id; the other kinds must point to an existing one.
  if (kind != Kind::kTopic) b.topic = kTopic;
  switch (kind) {
    case Kind::kTopic:
      b.title = "Best editor \x82";  // code page 437 stays as it is
      b.author = "Ann Sysop";
      // The second choice has ": " inside its text, so a reader that splits a line at any but the
      // first one would damage it.
      b.choices = {{{kOrigin, 0x30}, "vi"}, {{kOrigin, 0x31}, "emacs: the OS"}};
      b.rules = {true, 29983680, ResultsRule::kVoted, false};
      break;
    case Kind::kChoiceAdded:
      b.choice = {{{2, 250, 3, 0}, 0x40}, "nano"};
      b.slot = 3;
      break;
    // A ballot is a withdrawal's voter and board plus the choice voted for, hence the fall
    // through.
    case Kind::kBallot:
      b.choiceId = {kOrigin, 0x31};
      [[fallthrough]];
    case Kind::kBallotWithdrawn:
      b.voter = "Bob Caller";
      b.voterBoard = {2, 250, 3, 0};
      break;
    case Kind::kRulesChanged:
      b.rules = {false, 0, ResultsRule::kClosed, true};
      break;
    case Kind::kTopicWithdrawn:
      break;
  }
  return b;
}

TEST(Body, EveryKindReadsBackAsWritten) {
  for (Kind k : {Kind::kTopic, Kind::kChoiceAdded, Kind::kBallot, Kind::kBallotWithdrawn,
                 Kind::kRulesChanged, Kind::kTopicWithdrawn}) {
    Body b = Every(k);
    BodyParse p = ParseBody(EncodeBody(b));
    // An assertion, not an expectation: the next line dereferences the optional.
    ASSERT_TRUE(p.body) << static_cast<int>(k) << " " << p.error;
    EXPECT_EQ(*p.body, b) << static_cast<int>(k);
  }
  std::vector<std::string> lines = EncodeBody(Every(Kind::kBallot));
  // Pins the exact lines and their order, which the round trip alone would not: a change made to
  // both writer and reader would still pass there.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"kivor: 1", "id: 2:250/3 00000099", "kind: ballot",
                                      "topic: 2:250/1 0000002a", "voter: Bob Caller", "at: 2:250/3",
                                      "vote: 2:250/1 00000031", "time: 1800000000"}));
  // Minutes since 1970 in UTC: 29983680 / 1440 is 20822 whole days, which is 4 January 2027 at
  // midnight.
  EXPECT_EQ(MinuteText(29983680), "2027-01-04 00:00");
  EXPECT_EQ(ParseMinute("2027-01-04 00:00"), 29983680u);
  // A day the month lacks is refused, not carried over into March.
  EXPECT_EQ(ParseMinute("2027-02-31 00:00"), std::nullopt);
}

TEST(Body, HostileBodiesAreRefusedWithAReason) {
  // Starts from a valid body and spoils one line, so the error can only come from that line. The
  // first line with the key is replaced; a key the body lacks is added at the end, as with
  // "choice" in a ballot.
  auto with = [](Kind k, const std::string& key, const std::string& value) {
    std::vector<std::string> lines = EncodeBody(Every(k));
    bool replaced = false;
    for (std::string& l : lines)
      if (l.starts_with(key + ": ") && !replaced) {
        l = key + ": " + value;
        replaced = true;
      }
    if (!replaced) lines.push_back(key + ": " + value);
    return lines;
  };
  std::vector<std::string> tooMany = EncodeBody(Every(Kind::kTopic));
  // The valid topic has 2 choices, so 19 more make 21, one over the limit. Their serials run from
  // 00000110 to 00000128 without a repeat, leaving the count as the only fault.
  for (int i = 0; i < 19; ++i)
    tooMany.push_back("choice: 2:250/1 000001" + std::to_string(10 + i) + " c");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* error;
  };
  // An empty error means the body must parse. The voter of control bytes alone gets the same error
  // as one that is too long, because nothing is left of it after cleaning.
  const Case cases[] = {
      {"nothing", {}, "not a kivor message of format 1"},
      {"another format", with(Kind::kBallot, "kivor", "2"), "not a kivor message of format 1"},
      {"unknown kind", with(Kind::kBallot, "kind", "vote"), "no kind or an unknown one"},
      {"key twice", with(Kind::kBallot, "voterx", "a"), ""},
      {"no time", with(Kind::kBallot, "time", "soon"), "no time or not a number"},
      {"bad topic", with(Kind::kBallot, "topic", "2:250/1 2a"),
       "no topic or not an address and serial"},
      {"voter too long", with(Kind::kBallot, "voter", std::string(37, 'x')),
       "the voter is empty or too long"},
      {"voter only controls", with(Kind::kBallot, "voter", "\x1b\x07"),
       "the voter is empty or too long"},
      {"no board", with(Kind::kBallot, "at", "somewhere"), "no voter's board address"},
      {"21 choices", tooMany, "a topic needs 1 to 20 choices"},
      {"slot 21", with(Kind::kChoiceAdded, "slot", "21"), "the slot is not 1 to 20"},
      {"slot +1", with(Kind::kChoiceAdded, "slot", "+1"), "the slot is not 1 to 20"},
      {"unknown rule", with(Kind::kRulesChanged, "results", "sometimes"),
       "the rules are missing or unknown"},
      {"choice in a ballot", with(Kind::kBallot, "choice", "2:250/1 00000001 x"),
       "a choice line where none belongs"},
      {"not key value", {"kivor: 1", "kind: ballot", "rubbish"}, "a line is not \"key: value\""},
      {"no id", with(Kind::kBallot, "id", "mine"), "no id or not an address and serial"},
      {"line too long", with(Kind::kTopic, "title", std::string(300, 'x')), "a line is too long"},
  };
  for (const Case& c : cases) {
    BodyParse p = ParseBody(c.lines);
    if (*c.error == '\0') {
      EXPECT_TRUE(p.body) << c.name << ": unknown keys are left alone";
      continue;
    }
    EXPECT_FALSE(p.body) << c.name;
    EXPECT_EQ(p.error, c.error) << c.name;
  }
  // `with` replaces a key that is present, so a real repeat has to be appended by hand. It is an
  // error; neither voter silently wins.
  std::vector<std::string> twice = EncodeBody(Every(Kind::kBallot));
  twice.push_back("voter: Mallory");
  EXPECT_EQ(ParseBody(twice).error, "the key \"voter\" is given twice");
}

TEST(Body, ControlBytesInTextsAreCleanedAway) {
  std::vector<std::string> lines = EncodeBody(Every(Kind::kTopic));
  for (std::string& l : lines)
    if (l.starts_with("title: ")) l = "title: Be\x1b[2Jst\x07 editor";
  BodyParse p = ParseBody(lines);
  ASSERT_TRUE(p.body);
  // Only the control bytes go: the escape is dropped but the printable "[2J" behind it stays,
  // harmless as plain text.
  EXPECT_EQ(p.body->title, "Be[2Jst editor");
}

}  // namespace
