// The sockets of the sysop console: nodes/ in the door directory, one lock
// file and one Unix socket for each node in use.
//
//  - nodes/ is made with mode 0700 and must be a real directory (no
//    symlink), owned by the program's user, open to nobody else. Anything
//    else is refused: the directory decides who may connect, and a socket in
//    a directory another user controls could be swapped under the door.
//  - nodes/<node>.lock: a door holds an open-file-description write lock on
//    it for its whole session (the lock goes with the process, however it
//    ends). Only under that lock is a stale nodes/<node>.sock removed and a
//    new one bound (mode 0600), so two doors of one node never take each
//    other's socket: the second finds the lock held and runs without one.
//    A viewer tests the lock to tell a node in use from a socket left
//    behind by a door that was killed.
//  - Paths are given to bind and connect through the open directory
//    (/proc/self/fd/<fd>/<node>.sock): a socket address holds 108 bytes, and
//    a door directory's absolute path can be longer.
//  - A peer's uid (SO_PEERCRED) must be the program's own or root.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/files.h"

namespace sysop {

inline constexpr const char* kNodesDirName = "nodes";

// Who opens nodes/: the door makes it when it is missing and must own it; a
// viewer run by root may open another user's.
enum class NodesUse { kDoor, kViewer };

// Opens nodes/ in `doorDir` ("" for the current directory) and checks it as
// above. Not open, with `why` set, when it is missing or refused.
platform::FileHandle OpenNodesDirectory(const std::string& doorDir, NodesUse use, std::string& why);

// The file names of a node in nodes/.
std::string NodeLockName(int node);
std::string NodeSocketName(int node);

// True when the peer on a connected Unix socket is allowed: its uid is ours
// or root. `uid` is set to the peer's uid (or -1 when it cannot be told).
bool PeerAllowed(int fd, long& uid);

// The listening socket of one node, with the node's lock.
class NodeListener {
 public:
  // Takes the node's lock and binds its socket in `nodesDir` (an open nodes/).
  // Null with `why` set when the lock is held by another door of the node, or
  // when a step fails.
  static std::unique_ptr<NodeListener> Open(int nodesDir, int node, std::string& why);
  // Removes the socket (when it is still the one bound here), then lets the
  // lock go.
  ~NodeListener();
  NodeListener(const NodeListener&) = delete;
  NodeListener& operator=(const NodeListener&) = delete;

  // Non-blocking; readable when a viewer connects.
  int Fd() const { return socket_.Fd(); }
  // Removes the socket now (the end of the session); the lock is kept until
  // the object goes.
  void Remove();
  // The next viewer waiting to connect whose uid is allowed, non-blocking;
  // invalid when none waits. A refused peer is closed before a byte is sent,
  // and `refused` tells about it (empty otherwise). `uid`, when given, is set
  // to the peer's uid.
  platform::FileHandle Accept(std::string& refused, long* uid = nullptr);

 private:
  NodeListener() = default;
  platform::FileHandle dir_, lock_, socket_;
  std::string name_;
  ino_t inode_ = 0;
  bool bound_ = false;
};

// For a viewer: whether another program holds a node's lock (the node is in use).
bool NodeInUse(int nodesDir, int node);

// For a viewer: a connection to node `node`'s console; invalid with `why` set.
platform::FileHandle ConnectNode(int nodesDir, int node, std::string& why);

}  // namespace sysop
