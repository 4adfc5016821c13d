// The workbench's end of the conversation transport to a computation server:
// a conversation with the service of the server name, started by the
// workbench when no server answers; job blocks go as pokes, answers are
// requested one at a time once "READYSEND: " says one waits. The transport
// checks that the server runs as the same user.
#pragma once

#include <memory>

#include "protocol/link/server_link.h"

namespace platform::dde {
class Instance;
}

namespace protocol::link {

class ConversationLink : public EngineLink {
 public:
  ConversationLink();
  ~ConversationLink() override;

  // The node count written into every block sent.
  int32_t nodes = 1;

  // Connects to a running server of `serverName`, or starts `programPath`
  // with "Taviro <own process id> <version>" and connects to it.
  LinkStatus Start(const std::string& programPath, const std::string& serverName, std::string* error);
  // Starts the exchange anew on the open conversation ("[reset]").
  LinkStatus Reset(std::string* error);

  bool IsConnected() const override;
  bool ServerRunning() override;
  pid_t ServerProcess() const override { return server_.WasStarted() ? server_.Pid() : -1; }
  LinkStatus SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1, int32_t argument2,
                         std::string* error) override;
  LinkStatus SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1, int32_t argument2,
                       std::string* error) override;
  LinkStatus Receive(int32_t wantedType, int32_t length, bool exact, wire::Message& out,
                     std::string* error) override;
  void Stop(int graceMs = 2000) override;
  void Kill() override;
  LinkStatus Release(std::string* error) override;

 private:
  LinkStatus Connect(const std::string& topic, std::string* error);
  // The next block the server hands out, waiting for it; with
  // `onlyWaiting`, TimedOut at once when none waits.
  LinkStatus NextBlock(wire::Message& out, std::string* error, bool onlyWaiting = false);

  std::unique_ptr<platform::dde::Instance> instance_;
  uint32_t conversation_ = 0;
  uint32_t format_ = 0;
  std::string serverName_;
  platform::ChildProcess server_;
  bool endMarkerSeen_ = false;
  bool alive_ = false;
};

}  // namespace protocol::link
