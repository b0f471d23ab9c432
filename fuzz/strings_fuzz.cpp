// The string table: strings.txt as a sysop edits it, compiled into
// strings.dat as "kivor /string" does, then every entry used with its percent
// codes filled from a topic record that no careful writer made (the input's
// first 1572 bytes, also the topic file).
//
// What must hold besides "no crash":
//  - the compiler always writes 25 entries of 151 bytes, whatever strings.txt
//    holds, each at most 150 characters long;
//  - using an entry never ends the program.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/door.h"
#include "door/listing.h"
#include "door/menu.h"
#include "door/results.h"
#include "door/settings.h"
#include "door/startup.h"
#include "door/string_table.h"
#include "doorkit/terminal/output.h"
#include "fuzz/fuzz_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/records.h"

using fuzz::Ended;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dir = fuzz::ScratchDir();
  // The door's files are in its directory; the fuzzer's own (the corpus,
  // named relative to where it started) are found again afterwards.
  struct InDirectory {
    explicit InDirectory(const std::string& dir) : back(open(".", O_RDONLY | O_DIRECTORY)) {
      fuzz::Check(back >= 0 && chdir(dir.c_str()) == 0);
    }
    ~InDirectory() {
      fuzz::Check(fchdir(back) == 0);
      close(back);
    }
    int back;
  } inDirectory(dir);
  std::string topic = input.ConsumeBytesAsString(votedata::kTopicRecordSize);
  topic.resize(votedata::kTopicRecordSize, '\0');
  const auto counter = input.ConsumeIntegral<std::int16_t>();
  fuzz::WriteFile(dir + "strings.txt", input.ConsumeRemainingBytesAsString());
  fuzz::WriteFile(dir + "KIVOR1.DAT", topic);
  fuzz::WriteFile(dir + "KIVOR2.DAT", "");
  fuzz::RemoveFile(dir + "strings.dat");

  platform::ManualClock clock;
  platform::Console console{clock};
  console.SetCallerStreams(-1, -1);
  platform::Program program(&console, platform::CommandLine({"/STRING"}));
  kit::Kit kit{program, console};
  kit::KitInitialise(kit);
  door::Door door{kit};

  try {
    door::CompileStrings(door);
  } catch (const Ended& end) {
    fuzz::Check(end.code == 0);
  }
  const std::string compiled = fuzz::ReadFile(dir + "strings.dat");
  fuzz::Check(compiled.size() == door::kStringEntries * door::kStringRecordSize);
  for (int n = 0; n < door::kStringEntries; ++n)
    fuzz::Check(static_cast<unsigned char>(
                    compiled[static_cast<std::size_t>(n) * door::kStringRecordSize]) <=
                door::kStringCapacity);

  votedata::TopicRecord workTopic{};
  std::memcpy(&workTopic, topic.data(), sizeof workTopic);
  fuzz::Check(door.strings.Open(dir + "strings.dat"));
  fuzz::Check(door.dataFiles.topics.Open(dir + "KIVOR1.DAT", false) ==
              votedata::OpenResult::kOpened);
  fuzz::Check(door.dataFiles.votes.Open(dir + "KIVOR2.DAT", false) ==
              votedata::OpenResult::kOpened);
  try {
    // What the door draws from the table and the topic: the settings, the
    // menu's top, both topic lists, the heading, the choice list and the results.
    door.settings = door::ReadDoorSettings(door.strings);
    door::ShowMenuHeading(door);
    door::ShowTitleScreen(door);
    for (bool detailFlag : {false, true})
      door::ShowTopicList(kit, door.strings, door.dataFiles, door.calendar.NowUtcMinutes(),
                          detailFlag);
    door::ShowTopicHeading(kit, door.strings, workTopic);
    door::ShowChoiceList(kit, door.strings, workTopic);
    door::ShowResultsList(kit, door.strings, workTopic);
    // And every entry with every code filled, the numbers from the input.
    for (int n = 1; n <= door::kStringEntries; ++n)
      kit::WritePipeLine(
          kit, door.strings.Filled(
                   static_cast<door::StringEntry>(n),
                   {{"%N", text::IntToText(counter)},
                    {"%C", door::Shown(workTopic.choices[0])},
                    {"%T", door::Shown(workTopic.title)},
                    {"%U", door::Shown(workTopic.author)},
                    {"%P", door::PercentText(workTopic.votes[0], workTopic.totalVotes)}}));
  } catch (const Ended&) {
    fuzz::Check(false);
  }
  return 0;
}
