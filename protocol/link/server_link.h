// The workbench's end of the socket link to a computation server: two
// listeners on the loopback address, the server started from an argument
// vector (locally, or on another host through OpenSSH with a port forward),
// its two connections accepted only when they present the one-time key the
// server was given, and the paced sending and filtered receiving of
// messages. Every wait has a time limit and asks the caller's wait hook
// between slices, so the user can cancel it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/wire/channel.h"
#include "platform/process/process.h"

namespace protocol::link {

// The message blocks a server sends beside its data: log and status texts,
// warnings and errors, each with the number the server gave it.
class ServerMessages {
 public:
  virtual ~ServerMessages() = default;
  virtual void Text(int32_t type, int32_t number, const std::string& text) {
    (void)type;
    (void)number;
    (void)text;
  }
  // A connection that did not present the key was closed.
  virtual void Intruder(const std::string& what) { (void)what; }
};

enum class LinkStatus {
  Ok,
  Closed,       // the server closed the link or is gone
  TimedOut,     // the server did not answer in time
  Cancelled,    // the wait hook said stop
  Refused,      // the server sent something the link does not accept
  ServerError,  // the server reported an error block
  Failed,       // a socket or process error
};

// Where the remote server runs: host, user, and the program to start there.
struct RemoteHost {
  std::string host;
  std::string user;
  std::string sshProgram = "ssh";
};

// Whether a text may go to ssh as a host name, user or server name: letters,
// digits and . _ -, not starting with '-', at most 64 characters.
bool IsSafeRemoteWord(const std::string& text);
// The ssh argument vector of a remote start (the key goes on ssh's input).
std::vector<std::string> RemoteStartArguments(const RemoteHost& remote, const std::string& serverName,
                                              uint16_t dataPort, uint16_t controlPort, int32_t nodes);

// What the runs need of a link, whichever transport carries it.
class EngineLink {
 public:
  virtual ~EngineLink() = default;

  // Time-outs: for the server to connect, and for any reply.
  int connectTimeoutMs = 20000;
  int replyTimeoutMs = 300000;
  platform::net::WaitHook waitHook;
  ServerMessages* messages = nullptr;

  virtual bool IsConnected() const = 0;
  virtual bool ServerRunning() = 0;
  virtual pid_t ServerProcess() const = 0;
  // A message without waiting for the server's end marker.
  virtual LinkStatus SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                                 int32_t argument2, std::string* error) = 0;
  // Waits for the end marker of the server's previous answer (reporting the
  // texts that come before it), then sends.
  virtual LinkStatus SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1,
                               int32_t argument2, std::string* error) = 0;
  // The next message of `wantedType` (-1: any data type) of exactly
  // `length` bytes, or of at most `length` bytes when `exact` is false;
  // text blocks and end markers before it are reported and skipped. An error
  // block ends the wait with ServerError and its text.
  virtual LinkStatus Receive(int32_t wantedType, int32_t length, bool exact, wire::Message& out,
                             std::string* error) = 0;
  // Asks the server to end and closes the link; a server process that does
  // not go by itself within `graceMs` is ended.
  virtual void Stop(int graceMs = 2000) = 0;
  // Closes the link and ends the server process at once.
  virtual void Kill() = 0;
  // Lets go of the server without stopping it, so that it finishes a batch
  // job alone: waits (within the reply time-out) for the server's answer to
  // the last message, so the job has arrived whole, then closes the link.
  // The server's process is waited for in the background. ServerError, with
  // the server's reason, when the server refused the job (a batch folder it
  // cannot write its report into).
  virtual LinkStatus Release(std::string* error) = 0;

 protected:
  // Between two messages of a stream that the caller does not wait for
  // (texts, skipped blocks): the wait hook, a few times a second, as a wait
  // would ask it; false (with the reason) when it says stop.
  bool HookBetweenMessages(std::string* error);

 private:
  std::chrono::steady_clock::time_point lastHook_{};
};

class ServerLink : public EngineLink {
 public:
  ServerLink();
  ~ServerLink() override;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Starts the server program `programPath` (its name is the server name)
  // with "<data port> <control port> <nodes>" and the key in its
  // environment, and accepts its two connections.
  LinkStatus StartLocal(const std::string& programPath, int32_t nodes, std::string* error);
  // The same on another host through ssh with the user's keys; the server
  // there reaches the listeners through a port forward.
  LinkStatus StartRemote(const RemoteHost& remote, const std::string& serverName, int32_t nodes,
                         std::string* error);

  bool IsConnected() const override { return data_.IsOpen() && control_.IsOpen(); }
  bool ServerRunning() override;
  pid_t ServerProcess() const override { return server_.WasStarted() ? server_.Pid() : -1; }
  LinkStatus SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1, int32_t argument2,
                         std::string* error) override;
  LinkStatus SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t argument1, int32_t argument2,
                       std::string* error) override;
  LinkStatus Receive(int32_t wantedType, int32_t length, bool exact, wire::Message& out,
                     std::string* error) override;
  // Sends the quit byte on the control connection first.
  void Stop(int graceMs = 2000) override;
  void Kill() override;
  LinkStatus Release(std::string* error) override;

 private:
  LinkStatus Listen(std::string* error);
  LinkStatus AcceptBoth(std::string* error);
  LinkStatus ReceiveAny(wire::Message& out, int32_t maxPayload, std::string* error);
  void ReapServer(int graceMs);

  std::string key_;
  platform::net::Listener dataListener_;
  platform::net::Listener controlListener_;
  wire::Channel data_;
  wire::Channel control_;
  platform::ChildProcess server_;
  int pendingEndMarkers_ = 0;
  // Messages sent and end markers received since the link started.
  int64_t sentMessages_ = 0;
  int64_t endMarkersSeen_ = 0;
};

// What a received message is to the receive loops: an end marker, a text
// block (reported to `messages`), an error block (reported, its text in
// `error`) or data.
enum class ServerBlock { EndMarker, Text, Error, Data };
ServerBlock ClassifyServerBlock(const wire::Message& m, ServerMessages* messages, std::string* error);

// Starts a server program from `argv` with the extra environment entries;
// `input`, when not empty, goes to its standard input as one line. The
// one-time key of an earlier start never reaches it. False with the reason.
bool StartServerProcess(platform::ChildProcess& server, const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv, const std::string& input, std::string* error);
// Waits up to `graceMs` for the server to end by itself, then ends it; the
// server is forgotten afterwards.
void EndServerProcess(platform::ChildProcess& server, int graceMs);
// A server that ended by itself is forgotten; true while it runs.
bool ServerProcessRuns(platform::ChildProcess& server);

// A fresh one-time key: 32 bytes of the system's random source as 64 hex
// digits; empty when the source cannot give them.
std::string NewKey();
// Compares two keys in time independent of where they differ.
bool SameKey(const std::string& a, const std::string& b);

}  // namespace protocol::link
