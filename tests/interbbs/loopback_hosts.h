// Boards of a FidoNet-technology network on this machine for the tests:
// each a directory with its own crashmail configuration (the data area
// KIVOR_DATA as *.MSG or JAM) and binkd on a loopback port, the hub's links
// polling it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interbbs/address.h"

namespace nettest {

using interbbs::Address;

// "2:250/1" (these hosts are nodes, never points), without the network
// library, so that tests of the programs alone can use these hosts.
inline std::string NodeText(const Address& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

inline std::string Find(const std::string& name) {
  for (const char* dir :
       {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin", "/sbin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// A port on 127.0.0.1 that nothing listens on now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  return ntohs(a.sin_port);
}

struct Host {
  std::string name, dir;
  Address address;
  int port = 0;
  std::vector<Address> links;
  std::string Sub(const std::string& s) const { return dir + "/" + s; }
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

inline void Configure(const Host& h, const Host* hub, bool jam) {
  for (const char* d : {"in", "out", "tmp", "pkt", "kout", "area", "bad"})
    std::filesystem::create_directories(h.Sub(d));
  std::string self = NodeText(h.address);
  std::string cm = "SYSOP \"Sysop\"\nLOGFILE \"" + h.Sub("crashmail.log") + "\"\nLOGLEVEL 4\n" +
                   "DUPEFILE \"" + h.Sub("dupes") + "\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\n" +
                   "INBOUND \"" + h.Sub("in") + "\"\nOUTBOUND \"" + h.Sub("out") + "\"\n" +
                   "TEMPDIR \"" + h.Sub("tmp") + "\"\nCREATEPKTDIR \"" + h.Sub("tmp") + "\"\n" +
                   "PACKETDIR \"" + h.Sub("pkt") + "\"\nSTATSFILE \"" + h.Sub("stats") + "\"\n" +
                   "AKA " + self + "\nDOMAIN \"fidonet\"\n";
  for (const Address& l : h.links) cm += "NODE " + NodeText(l) + " \"\" \"\"\n";
  cm += "MSG_HIGHWATER\nJAM_HIGHWATER\n";
  cm += "AREA \"BAD\" " + self + " MSG \"" + h.Sub("bad") + "\"\n";
  cm += "AREA \"KIVOR_DATA\" " + self +
        (jam ? " JAM \"" + h.Sub("area/KIVOR") : " MSG \"" + h.Sub("area")) + "\"\n";
  for (const Address& l : h.links) cm += "EXPORT " + NodeText(l) + "\n";
  WriteText(h.Sub("crashmail.prefs"), cm);

  std::string bk = "domain fidonet " + h.Sub("out") + " 2\naddress " + self + "@fidonet\n" +
                   "sysname \"" + h.name + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n" +
                   "nodeinfo 115200,TCP,BINKP\niport " + std::to_string(h.port) + "\n" +
                   "bindaddr 127.0.0.1\ninbound " + h.Sub("in") + "\ninbound-nonsecure " +
                   h.Sub("in") + "\ntemp-inbound " + h.Sub("tmp") + "\nlog " + h.Sub("binkd.log") +
                   "\nloglevel 4\nconlog 0\npid-file " + h.Sub("binkd.pid") + "\ntry 1\n";
  for (const Address& l : h.links)
    bk += "node " + NodeText(l) + "@fidonet " +
          (hub ? "127.0.0.1:" + std::to_string(hub->port) : std::string("-")) + " -\n";
  WriteText(h.Sub("binkd.cfg"), bk);
}

}  // namespace nettest
