// An in-process door kit session for tests: a socketpair as the caller, the
// console grid as the local screen, a scripted local keyboard, a manual clock,
// and program ends observed as exceptions. A temporary directory holds the
// configuration file and the drop file of a session.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/kit.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_clock.h"

namespace testsupport {

// A caller's channel that records every operation the kit makes on it, for the
// fine rules of the link. The test keeps a pointer; the kit owns the object.
class RecordingChannel final : public platform::Channel {
 public:
  bool usable = true;
  bool carrier = true;
  std::string input;                  // bytes the caller has sent, not yet taken
  std::string written;                // every byte handed to the channel
  std::vector<std::string> calls;     // the operations, in order
  std::vector<std::uint32_t> speeds;  // the line speeds asked for

  bool Usable() override { return Note("Usable"), usable; }
  bool DataReady() override { return Note("DataReady"), !input.empty(); }
  int TakeByte() override {
    Note("TakeByte");
    if (input.empty()) return -1;
    auto b = static_cast<unsigned char>(input.front());
    input.erase(0, 1);
    return b;
  }
  void WriteBlock(std::string_view bytes) override {
    Note("WriteBlock");
    written.append(bytes);
  }
  void Flush() override { Note("Flush"); }
  bool Carrier() override { return Note("Carrier"), carrier; }
  void HangUp() override { Note("HangUp"); }
  void Drain() override { Note("Drain"); }
  void Release() override { Note("Release"); }
  int WaitFd() const override { return -1; }
  bool SetLineSpeed(std::uint32_t bitsPerSecond) override {
    Note("SetLineSpeed");
    speeds.push_back(bitsPerSecond);
    return false;
  }
  // The output limits set, and why output was given up (as the test says).
  int stallMs = 0;
  std::int64_t endMs = 0;
  GaveUp gaveUp = GaveUp::kNo;
  void SetOutputLimits(int stall, std::int64_t end) override {
    stallMs = stall;
    endMs = end;
  }
  GaveUp OutputGaveUp() const override { return gaveUp; }

 private:
  void Note(const char* call) { calls.emplace_back(call); }
};

// A DOOR.SYS of 20 lines for a remote ANSI caller on COM1 at 38400 with 60 minutes.
inline std::vector<std::string> DoorSysLines() {
  return {"COM1:", "38400", "8",           "1",           "38400",    "Y",        "Y",
          "Y",     "Y",     "Jane Caller", "Springfield", "555-0100", "555-0101", "",
          "100",   "5",     "01/01/99",    "3600",        "60",       "GR"};
}

// A DORINFO1.DEF for the same caller.
inline std::vector<std::string> DorinfoLines() {
  return {"KIVOR BBS",   "SYSOP", "PERSON", "COM1", "38400 BAUD,N,8,1", "0", "Jane", "Caller",
          "Springfield", "1",     "100",    "60"};
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A local session's standard error is free for the local-only texts.
    console.SetCallerStreams(-1, -1);
    clock.Set(12, 0, 0);
    console.UseKeyboard(&keyboard);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    kit::SetFossilChannel(kit, nullptr);
    if (sv[0] >= 0) close(sv[0]);
    if (sv[1] >= 0) close(sv[1]);
  }

  // A fresh kit for the next case of a test, on the same console.
  void FreshKit() {
    Renew(kit, observe.program, console);
    console.SetCallerStreams(-1, -1);
  }
  // A fresh run of the program (an empty exit chain) and a fresh kit on it.
  void FreshRun() {
    observe.NewRun();
    FreshKit();
  }

  // Puts the door-side end of the socketpair behind the kit's link operations.
  void UseSocketCaller() { kit::SetFossilChannel(kit, platform::MakeFdChannel(sv[0], sv[0])); }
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
  std::string Row(int row) { return console.grid.RowText(row); }
  // A screen row without its trailing blanks.
  std::string RowTrimmed(int row) {
    std::string r = Row(row);
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
  }
  // The grid as text, to look for a message anywhere on it.
  std::string ScreenText() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r) + "\n";
    return all;
  }

  // Puts a recording channel behind the kit's link operations.
  RecordingChannel* UseRecordingCaller() {
    auto channel = std::make_unique<RecordingChannel>();
    RecordingChannel* p = channel.get();
    kit::SetFossilChannel(kit, std::move(channel));
    return p;
  }

  // Writes the configuration file KIVOR.CFG in dir; StartKit names it.
  void WriteConfig(std::string_view dropType, std::string_view speed = "38400",
                   std::string_view localName = "Joe Sysop") {
    dir.Write("KIVOR.CFG", CrLfLines({"Kivor voting booth", std::string(localName),
                                      std::string(dropType), std::string(speed)}));
    configPath = dir.File("KIVOR.CFG");
  }
  // The command line: `params`, then "/D" naming dir as the drop-file directory.
  void CommandLine(std::vector<std::string> params = {}) {
    params.push_back("/D" + dir.Path());
    observe.program.commandLine = platform::CommandLine(std::move(params));
  }
  // Runs the kit's start-up the way the door does: KitInitialise, the door's
  // configuration name, StartSession.
  void StartKit() {
    kit::KitInitialise(kit);
    kit.session.configFileName = configPath;
    kit::StartSession(kit);
  }
  // A local session (LOCAL drop-file type); the sysop types `name` and Enter
  // at the name prompt (an empty name takes the offered "Joe Sysop").
  void StartLocalSession(std::string_view name = "") {
    WriteConfig("LOCAL");
    CommandLine();
    keyboard.Type(name);
    keyboard.Type("\r");
    StartKit();
  }
  // A remote session from `doorSys` (DoorSysLines() by default) with the
  // socketpair as the caller. The colour codes of the start are left for the
  // test to read with CallerReceived.
  void StartRemoteSession(std::vector<std::string> doorSys = DoorSysLines()) {
    WriteConfig("DOOR.SYS");
    dir.Write("DOOR.SYS", CrLfLines(doorSys));
    CommandLine();
    UseSocketCaller();
    StartKit();
  }

  testsupport::TestClock clock;
  platform::Console console{clock};
  ObserveProgramEnd observe{&console};
  kit::Kit kit{observe.program, console};
  TempDir dir;
  std::string configPath;
  platform::ScriptedKeyboard keyboard;
  int sv[2] = {-1, -1};
};

}  // namespace testsupport
