/*
 * Opens and checks the nodes directory, then gives a door its lock and listening socket, or a
 * viewer its connection. Both sides work from an open directory descriptor and reach the lock and
 * socket by name under it, so a later rename of the path does not lead them elsewhere.
 * NodeListener::Open locks, unlinks, binds and listens in that order. The opening calls report
 * failure as a closed handle or a null pointer, with the reason in `why`.
 */
#include "sysop/node_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/text.h"

namespace sysop {

namespace {

std::string Reason(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// The address of `name` in the open directory `dirFd`; false when it does not fit.
bool AddressIn(int dirFd, const std::string& name, sockaddr_un& addr) {
  std::string path = "/proc/self/fd/" + text::IntToText(dirFd) + "/" + name;
  addr = {};
  addr.sun_family = AF_UNIX;
  // The >= leaves room for the terminating zero copied below. Descriptor 7 and node 3 give
  // /proc/self/fd/7/3.sock, 22 bytes however long the door's own path is.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int NewSocket() {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

}  // namespace

platform::FileHandle OpenNodesDirectory(const std::string& doorDir, NodesUse use,
                                        std::string& why) {
  // No separator is added, so a doorDir other than "" has to end in a slash.
  std::string path = doorDir + kNodesDirName;
  // An existing directory is no failure here, because the checks below judge it. A viewer skips
  // the mkdir, so for it a missing directory fails at the open.
  if (use == NodesUse::kDoor && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = Reason("cannot make " + path, errno);
    return platform::FileHandle();
  }
  platform::FileHandle dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.IsOpen()) {
    int err = errno;
    why = err == ELOOP || err == ENOTDIR ? path + " is not a directory of its own (a symlink?)"
                                         : Reason("cannot open " + path, err);
    errno = err;  // the caller tells a refused user by it
    return platform::FileHandle();
  }
  struct stat st {};
  // Looks at the descriptor, not the path, so owner and mode are those of the directory that was
  // really opened.
  if (fstat(dir.Fd(), &st) != 0) {
    why = Reason("cannot look at " + path, errno);
    return platform::FileHandle();
  }
  if (st.st_uid != geteuid() && !(use == NodesUse::kViewer && geteuid() == 0)) {
    why = path + " belongs to uid " + text::IntToText(static_cast<long>(st.st_uid)) +
          ", not to uid " + text::IntToText(static_cast<long>(geteuid()));
    return platform::FileHandle();
  }
  // Any group or other bit refuses the directory: 0750 leaves 050, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0) {
    why = path + " is open to other users (it must be mode 0700)";
    return platform::FileHandle();
  }
  return dir;
}

std::string NodeLockName(int node) {
  return text::IntToText(node) + ".lock";
}

std::string NodeSocketName(int node) {
  return text::IntToText(node) + ".sock";
}

bool PeerAllowed(int fd, long& uid) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // Stays -1 on failure, so a caller can tell an unknown peer from uid 0.
  uid = -1;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return false;
  uid = static_cast<long>(cred.uid);
  return cred.uid == geteuid() || cred.uid == 0;
}

std::unique_ptr<NodeListener> NodeListener::Open(int nodesDir, int node, std::string& why) {
  std::unique_ptr<NodeListener> l(new NodeListener());
  // The listener needs a descriptor of its own: the handle in NodeConsole::Start is a local that
  // ends with that call, while Remove uses the directory at the end of the session.
  l->dir_ = platform::FileHandle(fcntl(nodesDir, F_DUPFD_CLOEXEC, 0));
  if (!l->dir_.IsOpen()) {
    why = Reason("cannot keep nodes/ open", errno);
    return nullptr;
  }
  std::string lockName = NodeLockName(node);
  l->lock_ = platform::FileHandle(
      openat(l->dir_.Fd(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!l->lock_.IsOpen()) {
    why = Reason("cannot open nodes/" + lockName, errno);
    return nullptr;
  }
  if (!platform::LockRange(l->lock_.Fd(), 0, 0, platform::LockKind::kExclusive, /*wait=*/false)) {
    // Either errno can stand for a conflicting lock, so both are reported as another door of the
    // node.
    why = errno == EAGAIN || errno == EACCES
              ? "another door of node " + text::IntToText(node) + " holds nodes/" + lockName
              : Reason("cannot lock nodes/" + lockName, errno);
    return nullptr;
  }

  // Under the lock: whatever socket is there was left by a door that ended.
  l->name_ = NodeSocketName(node);
  // bind fails on a name that exists, so a leftover has to go first; ENOENT only means there was
  // none.
  if (unlinkat(l->dir_.Fd(), l->name_.c_str(), 0) != 0 && errno != ENOENT) {
    why = Reason("cannot remove the old nodes/" + l->name_, errno);
    return nullptr;
  }
  sockaddr_un addr;
  if (!AddressIn(l->dir_.Fd(), l->name_, addr)) {
    why = "the socket's address does not fit";
    return nullptr;
  }
  l->socket_ = platform::FileHandle(NewSocket());
  if (!l->socket_.IsOpen()) {
    why = Reason("cannot make a socket", errno);
    return nullptr;
  }
  // 0777 without 0177 leaves 0600. The mask belongs to the whole process, so it is put back right
  // after bind, whether that worked or not.
  mode_t oldMask = umask(0177);
  int rc = bind(l->socket_.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bindErr = errno;
  umask(oldMask);
  if (rc != 0) {
    why = Reason("cannot bind nodes/" + l->name_, bindErr);
    return nullptr;
  }
  l->bound_ = true;
  // The umask at bind gave the socket its mode 0600; nothing changes it later
  // through its name, which someone may have swapped for a link meanwhile.
  // What is kept is which socket is ours, for Remove.
  struct stat st {};
  if (fstatat(l->dir_.Fd(), l->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = Reason("cannot set up nodes/" + l->name_, errno);
    return nullptr;
  }
  if (!S_ISSOCK(st.st_mode)) {
    why = "cannot set up nodes/" + l->name_ + ": something else took its name";
    return nullptr;
  }
  l->inode_ = st.st_ino;
  // If this fails, `l` is destroyed on return, and with bound_ and inode_ both set its destructor
  // unlinks the new socket.
  if (listen(l->socket_.Fd(), 8) != 0) {
    why = Reason("cannot listen on nodes/" + l->name_, errno);
    return nullptr;
  }
  return l;
}

void NodeListener::Remove() {
  if (!bound_) return;
  // Cleared first, so that the destructor does nothing after an explicit Remove.
  bound_ = false;
  // Only the socket bound here: the lock has been held since, so no other
  // door of the node can have bound one, but a sysop may have moved things.
  struct stat st {};
  if (fstatat(dir_.Fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == inode_ &&
      S_ISSOCK(st.st_mode))
    unlinkat(dir_.Fd(), name_.c_str(), 0);
}

// The body runs before the members are destroyed, so lock_ is still held while the socket's name
// is removed and no new door of the node can bind in between.
NodeListener::~NodeListener() {
  Remove();
}

platform::FileHandle NodeListener::Accept(std::string& refused, long* uid) {
  refused.clear();
  for (;;) {
    platform::FileHandle peer(
        accept4(socket_.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!peer.IsOpen()) {
      if (errno == EINTR) continue;
      return peer;
    }
    long peerUid = -1;
    const bool allowed = PeerAllowed(peer.Fd(), peerUid);
    if (uid != nullptr) *uid = peerUid;
    if (allowed) return peer;
    // One refusal ends the call, and `peer` closes on return. An invalid handle with `refused`
    // filled therefore says nothing about further viewers waiting; with it empty, accept4 had none
    // or failed.
    refused = "refused a viewer of uid " + text::IntToText(peerUid) + ": only uid " +
              text::IntToText(static_cast<long>(geteuid())) + " or root may watch";
    return platform::FileHandle();
  }
}

bool NodeInUse(int nodesDir, int node) {
  platform::FileHandle lock(
      openat(nodesDir, NodeLockName(node).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.IsOpen()) return false;
  struct flock fl {};
  // F_OFD_GETLK takes no lock; it asks whether a read lock on the whole file would be blocked. The
  // kernel puts the blocking lock's type in l_type, or F_UNLCK when there is none, so testing
  // cannot keep a starting door from its lock.
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(lock.Fd(), F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

platform::FileHandle ConnectNode(int nodesDir, int node, std::string& why) {
  sockaddr_un addr;
  if (!AddressIn(nodesDir, NodeSocketName(node), addr)) {
    why = "the socket's address does not fit";
    return platform::FileHandle();
  }
  // Unlike NewSocket this socket blocks, so connect waits when the door's backlog is full instead
  // of failing with EAGAIN.
  platform::FileHandle s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.IsOpen()) {
    why = Reason("cannot make a socket", errno);
    return platform::FileHandle();
  }
  int rc;
  do {
    rc = connect(s.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    why = Reason("cannot connect to nodes/" + NodeSocketName(node), errno);
    return platform::FileHandle();
  }
  long uid = -1;
  // On the connecting side the peer's uid is that of the process that called listen. Root passes
  // whatever it is, as it may watch another user's door.
  if (!PeerAllowed(s.Fd(), uid) && geteuid() != 0) {
    why = "nodes/" + NodeSocketName(node) + " is served by uid " + text::IntToText(uid);
    return platform::FileHandle();
  }
  return s;
}

}  // namespace sysop
