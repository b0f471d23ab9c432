/*
 * Files are tracked as numbered nodes, apart from their names: a write or sync finds its file
 * through the descriptor, while a rename or link only changes which names lead to a node. The
 * recorded calls share one order: the fault check counts the call, the system does the real work,
 * and an event is appended once that has succeeded. CrashStates works in memory alone, replaying
 * the first events over the maps the constructor filled, once for each choice of the changes a
 * crash may lose. ReadDirState and WriteDirState carry such states from and to a real directory.
 */
#include "tests/support/crash_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr off_t kSector = 512;

// Returns "" for a path that cannot be resolved. The constructor's ReadDirState throws on an empty
// name, so dir_ is not empty afterwards and an unresolvable path does not match it.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.empty() ? "." : path.c_str(), buf) == nullptr) return {};
  return buf;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes past the new ones stay, and a gap before them is filled with zeros, as in a file: 2 bytes
// at offset 5 of a 3-byte file make it 7 long, with zeros at 3 and 4.
void Overwrite(std::string& contents, off_t offset, std::string_view bytes) {
  const auto at = static_cast<std::size_t>(offset);
  if (contents.size() < at + bytes.size()) contents.resize(at + bytes.size(), '\0');
  contents.replace(at, bytes.size(), bytes);
}

}  // namespace

DirState ReadDirState(const std::string& dir) {
  DirState state;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throw std::runtime_error("cannot read " + dir);
  while (struct dirent* e = ::readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    // This also drops "." and "..", subdirectories, and a file that vanished since readdir; stat
    // follows a symbolic link, so a link to a regular file counts as one.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    state[e->d_name] = bytes.str();
  }
  ::closedir(d);
  return state;
}

void WriteDirState(const std::string& dir, const DirState& state) {
  // The loop walks a copy of the directory's state, so unlinking does not disturb it. Removing the
  // files first also parts hard links, which would otherwise let one name's contents overwrite
  // another's.
  for (const auto& [name, contents] : ReadDirState(dir)) {
    (void)contents;
    ::unlink((dir + "/" + name).c_str());
  }
  for (const auto& [name, contents] : state) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
}

RecordingFileSystem::RecordingFileSystem(std::string dir)
    : system_(platform::SystemFileSystem()), dir_(RealPath(dir)) {
  for (const auto& [name, contents] : ReadDirState(dir_)) {
    const int node = nextNode_++;
    initialContents_[node] = contents;
    initialNames_[name] = node;
  }
  // names_ follows the run from here on; initialNames_ stays as it is, because each replay starts
  // from it.
  names_ = initialNames_;
}

void RecordingFileSystem::FailAt(Call call, int n, int err, std::size_t partialBytes) {
  // The count is made absolute: after 3 writes, n = 2 makes the fifth write fail.
  faults_.push_back({call, Calls(call) + n, err, partialBytes});
}

int RecordingFileSystem::Calls(Call call) const {
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

// Call this exactly once for each recorded call, since it advances the count that the faults are
// matched against; failing calls count too. Calls on other paths return before reaching it and so
// do not shift the numbering.
bool RecordingFileSystem::Failing(Call call, std::size_t* partialBytes) {
  const int n = ++calls_[call];
  for (const Fault& f : faults_) {
    if (f.call != call || f.n != n) continue;
    if (partialBytes != nullptr) *partialBytes = f.partialBytes;
    errno = f.err;
    return true;
  }
  return false;
}

std::string RecordingFileSystem::NameIn(const std::string& path) const {
  // Only the directory part is resolved, so a file that does not exist yet still gets its name.
  if (RealPath(platform::DirectoryOf(path)) != dir_) return {};
  return BaseName(path);
}

int RecordingFileSystem::NodeOf(int fd) const {
  auto it = fdNodes_.find(fd);
  return it == fdNodes_.end() ? -1 : it->second;
}

int RecordingFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  const std::string name = NameIn(path);
  if (name.empty()) return system_.Open(path, flags, mode);
  if (Failing(Call::kOpen)) return -1;
  const int fd = system_.Open(path, flags, mode);
  if (fd < 0) return fd;
  // Creation is told from the names, not from the flags: the open succeeded, so a name unknown
  // until now is a new file.
  auto it = names_.find(name);
  int node;
  if (it == names_.end()) {
    node = nextNode_++;
    names_[name] = node;
    events_.push_back({Kind::kCreate, node, name, {}, 0, {}});
  } else {
    node = it->second;
    if (flags & O_TRUNC) events_.push_back({Kind::kTruncate, node, {}, {}, 0, {}});
  }
  // The descriptor is tied to the node, not the name, so writes through it still reach the right
  // file after a rename or an unlink.
  fdNodes_[fd] = node;
  return fd;
}

void RecordingFileSystem::Close(int fd) {
  // The system may give this number to a file elsewhere next; a stale entry would record that
  // file's writes as this one's.
  fdNodes_.erase(fd);
  system_.Close(fd);
}

ssize_t RecordingFileSystem::PRead(int fd, void* buf, std::size_t size, off_t offset) {
  return system_.PRead(fd, buf, size, offset);
}

ssize_t RecordingFileSystem::PWrite(int fd, const void* buf, std::size_t size, off_t offset) {
  const int node = NodeOf(fd);
  if (node < 0) return system_.PWrite(fd, buf, size, offset);
  std::size_t partial = 0;
  if (Failing(Call::kWrite, &partial)) {
    // The partial write below may change errno, and the caller must see the fault's own error.
    const int err = errno;
    partial = std::min(partial, size);
    if (partial > 0) {
      // The bytes that did reach the file are recorded although the call reports failure, so the
      // crash states contain the torn record.
      const ssize_t n = system_.PWrite(fd, buf, partial, offset);
      if (n > 0)
        events_.push_back(
            {Kind::kWrite,
             node,
             {},
             {},
             offset,
             std::string(static_cast<const char*>(buf), static_cast<std::size_t>(n))});
    }
    errno = err;
    return -1;
  }
  const ssize_t n = system_.PWrite(fd, buf, size, offset);
  // After a short write only the n bytes written are recorded, not the size asked for.
  if (n > 0)
    events_.push_back({Kind::kWrite,
                       node,
                       {},
                       {},
                       offset,
                       std::string(static_cast<const char*>(buf), static_cast<std::size_t>(n))});
  return n;
}

off_t RecordingFileSystem::Size(int fd) {
  return system_.Size(fd);
}

int RecordingFileSystem::Truncate(int fd, off_t length) {
  const int node = NodeOf(fd);
  if (node < 0) return system_.Truncate(fd, length);
  if (Failing(Call::kTruncate)) return -1;
  const int rc = system_.Truncate(fd, length);
  if (rc == 0) events_.push_back({Kind::kTruncate, node, {}, {}, length, {}});
  return rc;
}

int RecordingFileSystem::Sync(int fd) {
  const int node = NodeOf(fd);
  if (node < 0) return system_.Sync(fd);
  if (Failing(Call::kSync)) return -1;
  const int rc = system_.Sync(fd);
  // A failed sync leaves no event, so it makes no earlier write durable in the replay.
  if (rc == 0) events_.push_back({Kind::kSync, node, {}, {}, 0, {}});
  return rc;
}

int RecordingFileSystem::Unlink(const std::string& path) {
  const std::string name = NameIn(path);
  if (name.empty()) return system_.Unlink(path);
  if (Failing(Call::kUnlink)) return -1;
  const int rc = system_.Unlink(path);
  if (rc == 0) {
    names_.erase(name);
    events_.push_back({Kind::kUnlink, -1, name, {}, 0, {}});
  }
  return rc;
}

int RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string a = NameIn(from), b = NameIn(to);
  if (a.empty() || b.empty()) return system_.Rename(from, to);
  if (Failing(Call::kRename)) return -1;
  const int rc = system_.Rename(from, to);
  if (rc == 0) {
    auto it = names_.find(a);
    if (it != names_.end()) {
      // A file that already had the name b loses it here, as rename replaces its target.
      names_[b] = it->second;
      names_.erase(a);
    }
    events_.push_back({Kind::kRename, -1, a, b, 0, {}});
  }
  return rc;
}

int RecordingFileSystem::Link(const std::string& from, const std::string& to) {
  const std::string a = NameIn(from), b = NameIn(to);
  if (a.empty() || b.empty()) return system_.Link(from, to);
  if (Failing(Call::kLink)) return -1;
  const int rc = system_.Link(from, to);
  if (rc == 0) {
    auto it = names_.find(a);
    // Both names now lead to one node, so a later write through either shows under both.
    if (it != names_.end()) names_[b] = it->second;
    events_.push_back({Kind::kLink, -1, a, b, 0, {}});
  }
  return rc;
}

int RecordingFileSystem::SyncDirectory(const std::string& dir) {
  if (RealPath(dir) != dir_) return system_.SyncDirectory(dir);
  if (Failing(Call::kSyncDirectory)) return -1;
  const int rc = system_.SyncDirectory(dir);
  if (rc == 0) events_.push_back({Kind::kSyncDirectory, -1, {}, {}, 0, {}});
  return rc;
}

// Works in three steps: sort the events into durable ones and optional units, pick sets of units
// to keep, then replay the events once for each set.
std::vector<DirState> RecordingFileSystem::CrashStates(std::size_t events,
                                                       std::size_t limit) const {
  events = std::min(events, events_.size());
  // Which events are durable for certain; the others are cut in units that a
  // crash keeps or loses each on its own (a write in sectors).
  struct Unit {
    std::size_t event;
    off_t from, to;  // the part of a write; the whole event otherwise
  };
  std::vector<bool> forced(events, false);
  std::vector<Unit> units;
  for (std::size_t i = 0; i < events; ++i) {
    const Event& e = events_[i];
    if (e.kind == Kind::kSync || e.kind == Kind::kSyncDirectory) continue;
    const bool content = e.kind == Kind::kWrite || e.kind == Kind::kTruncate;
    for (std::size_t j = i + 1; j < events && !forced[i]; ++j) {
      const Event& later = events_[j];
      // Contents need a later sync of the same file, names a later sync of the directory; syncing
      // a file does not make its name durable. With a write and then its sync, the write is
      // optional for events = 1 and forced for events = 2.
      forced[i] = content ? later.kind == Kind::kSync && later.node == e.node
                          : later.kind == Kind::kSyncDirectory;
    }
    if (forced[i]) continue;
    if (e.kind != Kind::kWrite) {
      units.push_back({i, 0, 0});
      continue;
    }
    const off_t end = e.offset + static_cast<off_t>(e.bytes.size());
    for (off_t at = e.offset; at < end;) {
      // Cuts at the next sector boundary of the file, not of the write: 1000 bytes at offset 300
      // become 300-512, 512-1024 and 1024-1300.
      const off_t next = std::min(end, (at / kSector + 1) * kSector);
      units.push_back({i, at, next});
      at = next;
    }
  }

  std::vector<std::vector<bool>> choices;
  const std::size_t u = units.size();
  // Each bit of the mask keeps or drops one unit. With the default limit of 256, up to 8 units are
  // tried in full; 9 would need 512 sets and go to the selection below. No units at all still give
  // one state.
  if (u <= 10 && (std::size_t{1} << u) <= std::max<std::size_t>(limit, 2)) {
    for (std::size_t mask = 0; mask < (std::size_t{1} << u); ++mask) {
      std::vector<bool> c(u);
      for (std::size_t b = 0; b < u; ++b) c[b] = (mask >> b) & 1;
      choices.push_back(c);
    }
  } else {
    std::set<std::vector<bool>> seen;
    auto add = [&](std::vector<bool> c) {
      // The floor of 2 leaves room for the all and none sets, added first, even with a smaller
      // limit.
      if (choices.size() < std::max<std::size_t>(limit, 2) && seen.insert(c).second)
        choices.push_back(std::move(c));
    };
    add(std::vector<bool>(u, true));
    add(std::vector<bool>(u, false));
    for (std::size_t n = 0; n < u; ++n) {
      // For each n: the changes reached the disk in order up to n, all but the n-th did, or the
      // n-th alone did.
      std::vector<bool> prefix(u, false), allBut(u, true), only(u, false);
      for (std::size_t b = 0; b < n; ++b) prefix[b] = true;
      allBut[n] = false;
      only[n] = true;
      add(prefix);
      add(allBut);
      add(only);
    }
    // The seed depends only on the event count, so the same run gives the same sets again and a
    // failure can be repeated.
    std::mt19937 random(static_cast<unsigned>(events) * 7919u + 17u);
    // Draws may repeat sets already seen, so the number of tries is bounded as well.
    for (std::size_t tries = 0; tries < 20 * limit && choices.size() < limit; ++tries) {
      std::vector<bool> c(u);
      for (std::size_t b = 0; b < u; ++b) c[b] = (random() & 1) != 0;
      add(c);
    }
  }

  std::vector<DirState> states;
  for (const std::vector<bool>& chosen : choices) {
    std::map<int, std::string> contents = initialContents_;
    std::map<std::string, int> names = initialNames_;
    // Units were added in event order, so one cursor serves the whole replay. Every optional event
    // must move it past its own units, kept or not, or later events would read the wrong choices.
    std::size_t unit = 0;
    for (std::size_t i = 0; i < events; ++i) {
      const Event& e = events_[i];
      if (e.kind == Kind::kSync || e.kind == Kind::kSyncDirectory) continue;
      if (e.kind == Kind::kWrite) {
        if (forced[i]) {
          Overwrite(contents[e.node], e.offset, e.bytes);
          continue;
        }
        for (; unit < u && units[unit].event == i; ++unit) {
          if (!chosen[unit]) continue;
          const Unit& part = units[unit];
          Overwrite(
              contents[e.node], part.from,
              std::string_view(e.bytes).substr(static_cast<std::size_t>(part.from - e.offset),
                                               static_cast<std::size_t>(part.to - part.from)));
        }
        continue;
      }
      if (!forced[i]) {
        const bool keep = chosen[unit++];
        if (!keep) continue;
      }
      switch (e.kind) {
        case Kind::kCreate:
          names[e.name] = e.node;
          break;
        case Kind::kTruncate:
          contents[e.node].resize(static_cast<std::size_t>(e.offset), '\0');
          break;
        case Kind::kUnlink:
          names.erase(e.name);
          break;
        case Kind::kRename:
          // The old name may be missing because the create or rename that made it was lost in this
          // set; then there is nothing to move.
          if (names.count(e.name) != 0) {
            names[e.to] = names[e.name];
            names.erase(e.name);
          }
          break;
        case Kind::kLink:
          if (names.count(e.name) != 0) names[e.to] = names[e.name];
          break;
        default:
          break;
      }
    }
    DirState state;
    // A name that survived without its writes gives an empty file for a new node, and contents
    // whose name was lost do not appear.
    for (const auto& [name, node] : names) state[name] = contents[node];
    states.push_back(std::move(state));
  }
  return states;
}

}  // namespace testsupport
