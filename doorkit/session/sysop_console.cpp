/*
 * Serves the local console to viewers for the length of a remote session. Starting opens the
 * node's listener, wraps it in a server held in kit.sysopServer and makes that server the
 * console's keyboard; pumping from the output path then keeps it going until the stop. That
 * pointer is the only running flag: while it is null, pumping and stopping do nothing.
 */
#include "doorkit/session/sysop_console.h"

#include <algorithm>
#include <memory>
#include <string>

#include "doorkit/session/door_session.h"
#include "platform/console_server.h"
#include "platform/node_socket.h"
#include "platform/program.h"

namespace kit {

namespace {

platform::console_protocol::Info SessionInfo(SessionContext& kit) {
  const DoorSession& session = kit.session;
  platform::console_protocol::Info info;
  info.node = session.nodeNumber;
  info.minutesLeft = MinutesLeft(kit);
  // Never below 0; held to what the field takes.
  info.idleSeconds = static_cast<std::uint16_t>(std::min<std::int32_t>(IdleSeconds(kit), 65535));
  // Chat overrides the stored place without changing it, so the earlier place shows again once
  // inChat clears.
  info.place = session.inChat ? CallerPlace::kChat : kit.callerPlace;
  info.callerName = session.userName.Str();
  return info;
}

}  // namespace

void StartSysopConsole(SessionContext& kit) {
  if (kit.session.localMode || kit.sysopServer) return;
  std::string why;
  platform::FileHandle nodes = platform::OpenNodesDirectory("", platform::NodesUse::kDoor, why);
  std::unique_ptr<platform::NodeListener> listener;
  if (nodes.IsOpen())
    listener = platform::NodeListener::Open(nodes.Fd(), kit.session.nodeNumber, why);
  // Either failure ends here, since a directory that did not open leaves the listener null too.
  if (!listener) {
    kit.console.CopyLineToLocalLog("Sysop console: node " + std::to_string(kit.session.nodeNumber) +
                                   " runs without one: " + why);
    return;
  }
  platform::ConsoleServer::Hooks hooks;
  // Captured by reference, so each call reports the session as it is then.
  hooks.info = [&kit] { return SessionInfo(kit); };
  hooks.log = [&kit](std::string_view line) { kit.console.CopyLineToLocalLog(line); };
  hooks.ctrlBreak = platform::NoteBreak;
  kit.sysopServer = std::make_unique<platform::ConsoleServer>(
      kit.console.grid, kit.console.clock, std::move(listener), std::move(hooks));
  kit.console.UseKeyboard(kit.sysopServer.get());
}

void ServeSysopConsole(SessionContext& kit) {
  if (kit.sysopServer) kit.sysopServer->Pump();
}

void StopSysopConsole(SessionContext& kit) {
  if (!kit.sysopServer) return;
  // The console was given a raw pointer, so it must let go before reset() destroys the server.
  kit.console.UseKeyboard(nullptr);
  kit.sysopServer->Close();
  kit.sysopServer.reset();
}

void SetCallerPlace(SessionContext& kit, CallerPlace place) {
  kit.callerPlace = place;
}

}  // namespace kit
