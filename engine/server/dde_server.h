// The computation server over the conversation transport: it offers the
// service of its server name on the computation topic and on the topic of
// the workbench's process id, takes the job's blocks as pokes, and hands its
// answers out one per request once "READYSEND: " says one is waiting. It
// serves one conversation and ends when the workbench leaves it.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct ConversationServerOptions {
  std::string serverName;
  std::string backEndName;
  uint32_t workbenchPid = 0;
  int waitForClientMs = 30000;
};

int RunConversationServer(const ConversationServerOptions& options);

}  // namespace engine
