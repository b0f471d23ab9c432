#include "doorkit/session/sysop_console.h"

#include <memory>
#include <string>

#include "doorkit/session/door_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_server.h"
#include "platform/keyboard.h"
#include "platform/node_socket.h"
#include "platform/program.h"

namespace kit {

namespace {

std::unique_ptr<platform::ConsoleServer> server;
CallerPlace place = CallerPlace::kMenu;

void Log(std::string_view line) {
  platform::CopyLineToLocalLog(line);
}

platform::console_protocol::Info SessionInfo() {
  platform::console_protocol::Info info;
  info.node = session.nodeNumber;
  info.minutesLeft = MinutesLeft();
  std::int32_t idle = IdleSeconds();
  info.idleSeconds = static_cast<std::uint16_t>(idle < 0 ? 0 : (idle > 65535 ? 65535 : idle));
  info.place = session.inChat ? CallerPlace::kChat : place;
  info.callerName = session.userName.Str();
  return info;
}

}  // namespace

void StartSysopConsole() {
  if (session.localMode || server) return;
  std::string why;
  platform::FileHandle nodes = platform::OpenNodesDirectory("", platform::NodesUse::kDoor, why);
  std::unique_ptr<platform::NodeListener> listener;
  if (nodes.IsOpen()) listener = platform::NodeListener::Open(nodes.Fd(), session.nodeNumber, why);
  if (!listener) {
    Log("Sysop console: node " + std::to_string(session.nodeNumber) + " runs without one: " + why);
    return;
  }
  platform::ConsoleServer::Hooks hooks;
  hooks.info = SessionInfo;
  hooks.log = Log;
  hooks.ctrlBreak = platform::NoteBreak;
  server = std::make_unique<platform::ConsoleServer>(platform::Screen(), platform::TheClock(),
                                                     std::move(listener), std::move(hooks));
  platform::SetLocalKeyboard(server.get());
}

void ServeSysopConsole() {
  if (server) server->Pump();
}

void StopSysopConsole() {
  if (!server) return;
  platform::SetLocalKeyboard(nullptr);
  server->Close();
  server.reset();
}

void SetCallerPlace(CallerPlace p) {
  place = p;
}

}  // namespace kit
