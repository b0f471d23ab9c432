// Screen files: ANSI art, plain text or RIP scripts drawn by the sysop, shown
// byte by byte so that the caller can stop them.
#include "doorkit/terminal/display_file.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string>

#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "doorkit/terminal/output.h"
#include "platform/files.h"
#include "platform/program.h"

namespace kit {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kReadBlock = 64 * 1024;

// Looking for a waiting key costs a system call on the caller's channel,
// more than drawing a byte does. The display looks before its first byte and
// then once every 64 bytes: a stop still takes effect within microseconds of
// the key's arrival, a large screen is not slowed down by the looking, and
// no byte of the file is written after the stop key has been read.
constexpr std::size_t kStopCheckInterval = 64;
// The caller's carrier is looked at every 16th look for a key: a caller who
// hangs up in the middle of a long screen ends the session within a few
// kilobytes instead of after the whole file.
constexpr std::size_t kCarrierCheckEvery = 16;

// The file's path with the name looked up case-insensitively in its directory.
std::string Resolve(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return platform::ResolveFileName("", name);
  return platform::ResolveFileName(name.substr(0, slash + 1), name.substr(slash + 1));
}

// Opens a screen file for reading. Only a regular file is a screen file: a
// directory, a FIFO or a device of that name is not (it would block the door
// or never end).
bool OpenScreenFile(std::string_view name, platform::FileHandle& file) {
  return file.Open(Resolve(name), O_RDONLY);
}

bool IsStopKey(std::uint8_t k) {
  return k == ' ' || k == 's' || k == 'S';
}

// Writes the file until its end, its first Ctrl-Z or a stop key.
void ShowBytes(Kit& kit, const platform::FileHandle& file) {
  std::array<char, kReadBlock> buf;
  off_t offset = 0;
  std::size_t sinceCheck = kStopCheckInterval;
  std::size_t checks = 0;
  for (;;) {
    ssize_t n = file.ReadSome(buf.data(), buf.size(), offset);
    if (n < 0) platform::RunError(platform::kStatusDiskRead, "ShowFile");
    if (n == 0) return;
    offset += n;
    for (ssize_t i = 0; i < n; ++i) {
      const auto b = static_cast<std::uint8_t>(buf[static_cast<std::size_t>(i)]);
      if (b == kCtrlZ) return;  // the end of a text file; what follows is never shown
      if (++sinceCheck >= kStopCheckInterval) {
        sinceCheck = 0;
        if (checks++ % kCarrierCheckEvery == 0) WatchCarrier(kit);
        if (InputPending(kit) && IsStopKey(GetKey(kit))) return;  // other keys are ignored
      }
      if (b != 0) WriteRaw(kit, std::string_view(&buf[static_cast<std::size_t>(i)], 1));
    }
  }
}

}  // namespace

bool FileExists(std::string_view name) {
  platform::FileHandle file;
  return OpenScreenFile(name, file);
}

void ShowFile(Kit& kit, std::string_view name) {
  const std::uint8_t savedAnsi = kit.session.ansiOn;
  kit.session.ansiOn = 1;
  const int savedForeground = kit.session.currentForeground;
  const int savedBackground = kit.session.currentBackground;

  // The caller's graphics mode picks among files of one base name. A name
  // with a dot anywhere is taken as it stands. A mode that is neither plain
  // text (2 and below) nor RIP (5) is an ANSI session and gets the ANSI
  // choice.
  const std::string given(name);
  std::string chosen;
  std::string missing;
  if (given.find('.') != std::string::npos) {
    chosen = missing = given;
  } else if (kit.session.graphicsMode <= 2) {
    chosen = missing = given + ".asc";
  } else if (kit.session.graphicsMode == 5) {
    missing = given + ".rip";
    if (FileExists(missing))
      chosen = missing;
    else if (FileExists(given + ".ans"))
      chosen = given + ".ans";
    else
      chosen = given + ".asc";
  } else {
    missing = given + ".ans";
    chosen = FileExists(missing) ? missing : given + ".asc";
  }

  platform::FileHandle file;
  if (!OpenScreenFile(chosen, file)) {
    // A name that is there but cannot be shown (a directory, a FIFO, a
    // device, a file that cannot be read) is missing for the caller; the
    // sysop's log says which file it is and why.
    const int err = errno;
    if (err != ENOENT)
      kit.console.CopyLineToLocalLog("HEY! " + Resolve(chosen) +
                                     " Can't be shown: " + platform::FileErrorText(err) + "!");
    // The colours stay as the message left them.
    WritePipeLine(kit,
                  text::CutText("|12File: |11" + missing + " |12Missing! Please tell the SysOp."));
    kit.session.ansiOn = savedAnsi;
    return;
  }
  ShowBytes(kit, file);
  file.Close();
  SetColours(kit, savedForeground, savedBackground);
  kit.session.ansiOn = savedAnsi;
}

}  // namespace kit
