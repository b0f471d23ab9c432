// KIVOR.INI: the line syntax, the schema's checks and the messages a sysop
// gets for a line the door does not take.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/ini_parser.h"
#include "settings/schema.h"

namespace settings {
namespace {

// An empty file is accepted, not refused. The "more" text is only searched for that word, so the
// default prompt can be reworded freely as long as it keeps "more" in lower case.
TEST(KivorIni, NoFileTextMeansEveryDefault) {
  const SettingsResult r = ReadSettingsText("");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.settings.charset(), Charset::kCp437);
  EXPECT_FALSE(r.settings.paging());
  EXPECT_TRUE(r.settings.chatRestore());
  EXPECT_NE(r.settings.Text("more").find("more"), std::string::npos);
}

// CRLF and bare LF line ends are mixed on purpose, and blank lines and indented comments sit
// between the entries. The chat restore key is left out, so its result shows that a file setting
// some keys of a section leaves the others at their defaults.
TEST(KivorIni, ReadsSectionsKeysAndValuesInAnyCaseAndLineEnd) {
  const SettingsResult r = ReadSettingsText(
      "; a comment\r\n"
      "  [Terminal]  \r\n"
      "CHARSET = utf8\r\n"
      "\tPaging=on   \n"
      "\n"
      "[TEXTS]\n"
      "  ; an indented comment\n"
      "more = \"  |15-- more; or not --  \"\n"
      "busy = a \"quoted\" word; kept\n");
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.settings.charset(), Charset::kUtf8);
  EXPECT_TRUE(r.settings.paging());
  EXPECT_TRUE(r.settings.chatRestore());
  // The quotes come off, but the blanks inside them stay, and so does the semicolon: a ";" starts
  // a comment only at the beginning of a line.
  EXPECT_EQ(r.settings.Text("more"), "  |15-- more; or not --  ");
  // This value does not begin with a quote, so its inner quotes are ordinary characters and ";
  // kept" is part of the text.
  EXPECT_EQ(r.settings.Text("busy"), "a \"quoted\" word; kept");
}

// Inner quotes need no escaping, because the closing quote is the last one on the line. Here that
// is the one after the blank, so the blank before it is kept and the two blanks after it are
// dropped.
TEST(KivorIni, QuotedValueRunsToTheLastQuote) {
  const SettingsResult r = ReadSettingsText("[texts]\nmore = \"say \"hi\" \"  \n");
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.settings.Text("more"), "say \"hi\" ");
}

TEST(KivorIni, EveryBadLineIsNamedWithItsNumberAndText) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"[terminal]\ncharset = cp437\nsparkles = on\n",
       "KIVOR.INI line 3: unknown key \"sparkles\" in [terminal]"},
      {"[colours]\n", "KIVOR.INI line 1: unknown section [colours]"},
      {"charset = utf8\n", "KIVOR.INI line 1: \"charset\" comes before any [section]"},
      {"[terminal]\ncharset = latin1\n",
       "KIVOR.INI line 2: bad value for \"charset\" in [terminal]: \"latin1\" (cp437, utf8 or "
       "auto)"},
      {"[terminal]\npaging = yes\n",
       "KIVOR.INI line 2: bad value for \"paging\" in [terminal]: \"yes\" (on or off)"},
      {"[terminal]\npaging =\n",
       "KIVOR.INI line 2: bad value for \"paging\" in [terminal]: \"\" (on or off)"},
      {"[terminal]\nPaging = on\npaging = off\n",
       "KIVOR.INI line 3: key \"paging\" a second time in [terminal]"},
      {"[terminal]\n[texts]\n[Terminal]\n", "KIVOR.INI line 3: section [terminal] a second time"},
      {"[terminal\n", "KIVOR.INI line 1: no \"]\" after the section name: \"[terminal\""},
      {"[]\n", "KIVOR.INI line 1: no section name between \"[\" and \"]\": \"[]\""},
      {"[ter minal]\n",
       "KIVOR.INI line 1: a section name holds only letters, digits, dots, dashes and "
       "underscores: \"[ter minal]\""},
      {"[terminal] x\n", "KIVOR.INI line 1: text after the section heading: \"[terminal] x\""},
      {"[terminal]\npaging on\n",
       "KIVOR.INI line 2: no \"=\" after the key (a key holds no blanks): \"paging on\""},
      {"[terminal]\npaging\r\n", "KIVOR.INI line 2: no \"=\" after the key: \"paging\""},
      {"[terminal]\n= on\n", "KIVOR.INI line 2: no key before \"=\": \"= on\""},
      {"[texts]\nmore = \"open\n", "KIVOR.INI line 2: no closing quote: \"more = \"open\""},
      {"[texts]\nmore = a\x1b[2Jb\n",
       "KIVOR.INI line 2: bad value for \"more\" in [texts]: with a control character in it"},
      {"[texts]\nmore = a\rb\n",
       "KIVOR.INI line 2: bad value for \"more\" in [texts]: with a control character in it"},
  };
  // The assertion on the error must come before its message is read, since the error is an
  // optional result; it prints the file text that was wrongly accepted.
  for (const Case& c : cases) {
    const SettingsResult r = ReadSettingsText(c.file);
    ASSERT_TRUE(r.error) << c.file;
    EXPECT_EQ(r.error->message, c.message);
  }
  // One character over the limit of 255. The message gives the length in place of the value, so a
  // very long line does not fill the sysop's screen.
  const SettingsResult longText =
      ReadSettingsText("[texts]\nbusy = " + std::string(256, 'x') + "\n");
  ASSERT_TRUE(longText.error);
  EXPECT_EQ(longText.error->message,
            "KIVOR.INI line 2: bad value for \"busy\" in [texts]: of 256 characters (255 at most)");
}

// The BEL byte in the key comes out as "?", so printing the message cannot send a control code to
// the terminal.
TEST(KivorIni, ControlBytesInANameNeverReachTheMessage) {
  const SettingsResult r = ReadSettingsText("[terminal]\nbe\x07ll = on\n");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message, "KIVOR.INI line 2: unknown key \"be?ll\" in [terminal]");
}

TEST(KivorIni, TheDefaultFileReadsBackAsEveryDefault) {
  const std::string text = DefaultIniText();
  const SettingsResult r = ReadSettingsText(text);
  ASSERT_FALSE(r.error) << r.error->message;
  const Settings defaults;
  for (const SectionDecl& section : Schema()) {
    // Headings and keys are searched for together with their line ends. The leading CRLF before a
    // key ties the match to the start of a line, so a longer name that ends the same way does not
    // count.
    EXPECT_NE(text.find("[" + std::string(section.name) + "]\r\n"), std::string::npos);
    for (const KeyDecl& key : section.keys) {
      EXPECT_NE(text.find("\r\n" + std::string(key.name) + " = "), std::string::npos) << key.name;
      EXPECT_EQ(r.settings.Value(section.name, key.name), key.defaultValue) << key.name;
      // A check returns nothing when it accepts a value, so false here means that the declared
      // default passes its own check.
      EXPECT_FALSE(key.check(key.defaultValue)) << key.name;
    }
  }
}

// A section keyed by data, declared as a later one (member boards by their
// address) will be: the reader takes any key its check takes, in the file's
// order, beside a section of named keys.
std::optional<std::string> CheckAddress(std::string_view key) {
  // zone:net/node, digits only
  const auto colon = key.find(':'), slash = key.find('/');
  // An empty part is refused as well, so "21:/100" and "21:1/" are not addresses.
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // For "21:1/100" the colon is at 2 and the slash at 4, giving "21", "1" and "100". The order
  // test comes before the middle part is cut out, because its length, slash - colon - 1, is
  // unsigned and would wrap if the slash came first.
  if (colon != std::string_view::npos && slash != std::string_view::npos && colon < slash &&
      digits(key.substr(0, colon)) && digits(key.substr(colon + 1, slash - colon - 1)) &&
      digits(key.substr(slash + 1)))
    return std::nullopt;
  // The returned text is the hint that ends the "bad key" message.
  return std::string("(zone:net/node)");
}
// Only an empty value is refused; any other text passes, such as "xyz" below.
std::optional<std::string> CheckKeyText(std::string_view value) {
  if (value.empty()) return std::string("(a key in base64)");
  return std::nullopt;
}
constexpr KeyDecl kNetKeys[] = {{"area", "KIVOR", CheckCallerText, "the area"}};
// A section with named keys has no check functions of its own. A section keyed by data lists no
// keys and gives two functions instead, the first for the key and the second for the value.
constexpr SectionDecl kNetSchema[] = {
    {"net", kNetKeys, nullptr, nullptr, "the network"},
    {"net.members", {}, CheckAddress, CheckKeyText, "one line per member board"},
};

TEST(KivorIni, ASectionKeyedByDataTakesTheKeysItsCheckTakes) {
  const SettingsResult r =
      ReadSettingsText("[NET]\narea = POLLS\n[net.members]\n21:1/100 = AbC+/=\n21:1/101=xyz\n",
                       "KIVOR.INI", kNetSchema);
  ASSERT_FALSE(r.error) << r.error->message;
  EXPECT_EQ(r.settings.Value("net", "area"), "POLLS");
  const auto& members = r.settings.DataEntries("net.members");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "21:1/100");
  // The line is split at its first "=", so the one that ends the base64 text stays in the value.
  EXPECT_EQ(members[0].value, "AbC+/=");
  EXPECT_EQ(members[1].key, "21:1/101");
  // Entries of named keys are not listed as data entries; "area" is reached through Value alone.
  EXPECT_TRUE(r.settings.DataEntries("net").empty());

  struct Case {
    const char* file;
    const char* message;
  };
  // A repeated data key is an error like a repeated named one, rather than the later line winning.
  // The last case shows that "net.members" is a section name of its own: "members" under [net]
  // does not lead to it.
  for (const Case& c : {
           Case{"[net.members]\nboard = x\n",
                "KIVOR.INI line 2: bad key \"board\" in [net.members]: (zone:net/node)"},
           Case{"[net.members]\n21:1/100 =\n",
                "KIVOR.INI line 2: bad value for \"21:1/100\" in [net.members]: (a key in base64)"},
           Case{"[net.members]\n21:1/100 = a\n21:1/100 = b\n",
                "KIVOR.INI line 3: key \"21:1/100\" a second time in [net.members]"},
           Case{"[net]\nmembers = x\n", "KIVOR.INI line 2: unknown key \"members\" in [net]"},
       }) {
    const SettingsResult bad = ReadSettingsText(c.file, "KIVOR.INI", kNetSchema);
    ASSERT_TRUE(bad.error) << c.file;
    EXPECT_EQ(bad.error->message, c.message);
  }
}

// The parser is given no schema, so it judges syntax only. A heading takes a place in the result
// like an entry does, which makes three lines with the heading at index 0.
TEST(KivorIni, DataKeyedLinesAreParsedInOrder) {
  const auto lines = ParseIni("[net.members]\n21:1/100 = AbC+/=\n21:1/101=x\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, IniLineKind::kSection);
  EXPECT_EQ(lines[0].name, "net.members");
  EXPECT_EQ(lines[1].kind, IniLineKind::kEntry);
  EXPECT_EQ(lines[1].name, "21:1/100");
  EXPECT_EQ(lines[1].value, "AbC+/=");
  EXPECT_EQ(lines[2].name, "21:1/101");
  EXPECT_EQ(lines[2].value, "x");
}

}  // namespace
}  // namespace settings
