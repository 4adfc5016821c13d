// quelmar-engine: the computation server. It is started under the name of
// the server the workbench chose (a link to this program in the program
// folder) or as itself with that name in front of the other arguments:
//
//   <server name> <data port> <control port> <nodes>
//   quelmar-engine <server name> <data port> <control port> <nodes>
//   <server name> Taviro <workbench process id> <version>
//   quelmar-engine --server-names
//
// The first two serve the socket link; the third offers the server name as
// a conversation service to the workbench of that process (same user only);
// the last lists the names of the catalogue's servers, one a line (the build
// makes a link to this program under each).
// The one-time key comes in the environment (QUELMAR_ENGINE_KEY), or, when
// that is not set, as the first line of the standard input; never on the
// command line, where other users could read it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/server/dde_server.h"
#include "engine/server/energy_models.h"
#include "engine/server/socket_server.h"
#include "protocol/catalogue.h"

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ParsePort(const char* text, uint16_t& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v <= 0 || v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

int Usage(const std::string& self) {
  std::fprintf(stderr, "usage: %s [server name] <data port> <control port> <nodes>\n", self.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string self = BaseName(args[0]);
  if (args.size() == 2 && args[1] == "--server-names") {
    for (const protocol::catalogue::Server& s : protocol::catalogue::Servers())
      std::printf("%s\n%s\n", s.local, s.remote);
    return 0;
  }
  engine::ServerOptions o;
  size_t first = 1;
  if (protocol::catalogue::FindServer(self) != nullptr) {
    o.serverName = self;
  } else {
    if (args.size() < 2) return Usage(self);
    o.serverName = BaseName(args[1]);
    first = 2;
  }
  if (args.size() != first + 3) return Usage(self);
  // The back end that computes: the reference well when asked for (tests),
  // else the one of the server name.
  if (const char* backEnd = std::getenv("QUELMAR_ENGINE_BACKEND")) o.backEndName = backEnd;
  engine::RegisterEnergyModels(args);
  if (args[first] == "Taviro") {
    engine::ConversationServerOptions c;
    c.serverName = o.serverName;
    c.backEndName = o.backEndName;
    c.workbenchPid = static_cast<uint32_t>(std::strtoul(args[first + 1].c_str(), nullptr, 10));
    return engine::RunConversationServer(c);
  }
  if (!ParsePort(args[first].c_str(), o.dataPort) || !ParsePort(args[first + 1].c_str(), o.controlPort))
    return Usage(self);
  o.nodes = std::atoi(args[first + 2].c_str());

  if (const char* key = std::getenv("QUELMAR_ENGINE_KEY")) {
    o.key = key;
    // The key is the link's alone: no program the server starts (MOPAC, a
    // worker) inherits it.
    ::unsetenv("QUELMAR_ENGINE_KEY");
  } else {
    std::getline(std::cin, o.key);
  }
  return engine::RunSocketServer(o);
}
