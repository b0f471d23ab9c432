// The sysop console of one remote session: the local console, which nobody
// sees on the node, is served to the sysop's viewers (`kivor /SPY<n>`) on
// nodes/<node>.sock in the door directory, and what they type counts as the
// local keyboard (text for the caller, ALT-C chat, ALT-H hang-up, Ctrl-C as
// Ctrl-Break). See server.h and node_socket.h.
#pragma once

#include <functional>
#include <memory>

#include "platform/console.h"
#include "sysop/protocol.h"
#include "sysop/server.h"

namespace sysop {

using CallerPlace = protocol::Place;

class NodeConsole {
 public:
  // What the node list and the viewers' header say of the session, asked
  // for whenever a viewer needs it.
  using InfoSource = std::function<protocol::Info()>;

  NodeConsole() = default;
  NodeConsole(const NodeConsole&) = delete;
  NodeConsole& operator=(const NodeConsole&) = delete;

  // Starts serving `console` for `node`: makes or checks nodes/, takes the
  // node's lock, binds its socket, and makes the viewers the console's
  // keyboard. When any of it fails, the session runs without and the
  // console's log says why. Nothing happens when it runs already.
  void Start(platform::Console& console, int node, InfoSource info);
  // From the output operations: sends the viewers what changed, when it is due.
  void Serve();
  // The end of the session: the viewers get the last screen, then the socket
  // is removed. Safe when the console never started, and more than once.
  void Stop();
  bool Running() const { return server_ != nullptr; }

  // Where in the door the caller is, for the node list of `kivor /SPY`.
  void SetPlace(CallerPlace place) { place_ = place; }
  CallerPlace Place() const { return place_; }

 private:
  platform::Console* console_ = nullptr;
  std::unique_ptr<ConsoleServer> server_;
  CallerPlace place_ = CallerPlace::kMenu;
};

}  // namespace sysop
