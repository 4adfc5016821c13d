// The computation server over the socket link: it connects to the
// workbench's two ports (control first, then data), proves itself with the
// one-time key, announces its node count, reads the method's parameters and
// the jobs, runs each job on its back end and streams the results back,
// until the quit byte arrives on the control connection or the workbench
// closes the link.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct ServerOptions {
  std::string serverName;    // the name the server was started as
  std::string backEndName;   // the back end that computes; the server name's own when empty
  std::string host = "127.0.0.1";
  uint16_t dataPort = 0;
  uint16_t controlPort = 0;
  int32_t nodes = 1;
  std::string key;           // the one-time key the workbench handed over
  int connectTimeoutMs = 10000;
  // A write that does not get through within this time means the workbench
  // has stopped reading: the server stops the run and ends.
  int sendTimeoutMs = 60000;
};

// Serves one connection; answers the process exit status (0 after a quit or
// a closed link, 1 when the link could not be made, 2 after a refused job).
int RunSocketServer(const ServerOptions& options);

}  // namespace engine
