/*
 * Ties a session's console to the listener and server that show it: Start builds both or logs why
 * it could not, Serve pumps the server, and Stop takes it down again, with a non-null server_ as
 * the running state all three test.
 */
#include "sysop/node_console.h"

#include <memory>
#include <string>

#include "platform/program.h"
#include "sysop/node_socket.h"

namespace sysop {

void NodeConsole::Start(platform::Console& console, int node, InfoSource info) {
  if (server_) return;
  std::string why;
  platform::FileHandle nodes = OpenNodesDirectory("", NodesUse::kDoor, why);
  std::unique_ptr<NodeListener> listener;
  if (nodes.IsOpen()) listener = NodeListener::Open(nodes.Fd(), node, why);
  if (!listener) {
    console.CopyLineToLocalLog("Sysop console: node " + std::to_string(node) +
                               " runs without one: " + why);
    return;
  }
  ConsoleServer::Hooks hooks;
  hooks.info = std::move(info);
  hooks.log = [&console](std::string_view line) { console.CopyLineToLocalLog(line); };
  hooks.ctrlBreak = platform::NoteBreak;
  console_ = &console;
  server_ = std::make_unique<ConsoleServer>(console.grid, console.clock, std::move(listener),
                                            std::move(hooks));
  console.UseKeyboard(server_.get());
}

void NodeConsole::Serve() {
  if (server_) server_->Pump();
}

void NodeConsole::Stop() {
  if (!server_) return;
  // The console must drop its keyboard pointer first, since the reset below destroys the server it
  // points to.
  console_->UseKeyboard(nullptr);
  server_->Close();
  server_.reset();
}

}  // namespace sysop
