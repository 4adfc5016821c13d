#include "engine/server/socket_server.h"

#include <cstdio>

#include "engine/backend/backend.h"
#include "engine/server/batch_report.h"
#include "engine/server/job_assembler.h"
#include "engine/server/energy_models.h"
#include "engine/server/run_loop.h"
#include "protocol/wire/channel.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace engine {
namespace {

using namespace protocol::wire;
using platform::net::IoResult;

class Link : public RunReporter {
 public:
  explicit Link(int sendTimeoutMs) : sendTimeoutMs_(sendTimeoutMs) {}
  Channel data;
  Channel control;
  bool quit = false;

  // The quit byte, or a closed control connection, ends the server.
  bool CheckQuit() {
    if (quit) return true;
    if (!control.IsOpen()) return quit = true;
    while (platform::net::Readable(control.socket(), 0)) {
      uint8_t byte = 0;
      size_t got = 0;
      IoResult r = platform::net::ReceiveExact(control.socket(), &byte, 1, 0, nullptr, &got, nullptr);
      if (r == IoResult::Closed || (r == IoResult::Ok && byte == kQuitByte)) return quit = true;
      if (r != IoResult::Ok) break;
    }
    return false;
  }

  // A write that does not get through (the workbench stopped reading, or
  // went) ends the link: the run in progress is told to stop, and the
  // server ends instead of computing on for nobody.
  bool Send(int32_t type, std::span<const uint8_t> payload, int32_t number = 0) {
    if (quit || !data.IsOpen()) return false;
    IoResult r = data.Send(ServerHeader(type, static_cast<int32_t>(payload.size()), number), payload,
                           sendTimeoutMs_, [this] { return !CheckQuit(); }, nullptr);
    if (r == IoResult::Ok) return true;
    quit = true;
    data.Close();
    return false;
  }
  bool SendText(int32_t type, const std::string& text, int32_t number = 0) {
    return Send(type, TextPayload(text), number);
  }
  bool EndMarker() {
    static const uint8_t kOne[1] = {0};
    return Send(kTypeEndMarker, kOne);
  }

  void Log(const std::string& text) override { SendText(kTypeLogText, text); }
  void Status(const std::string& text) override { SendText(kTypeStatusText, text); }
  void Warning(int32_t number, const std::string& text) override { SendText(kTypeWarning, text, number); }
  bool StopRequested() override { return CheckQuit(); }

 private:
  int sendTimeoutMs_;
};

bool ConnectAndGreet(const ServerOptions& o, uint16_t port, Channel& out) {
  platform::net::Socket s;
  std::string error;
  const IoResult r = platform::net::Connect(o.host, port, s, o.connectTimeoutMs, &error);
  if (r != IoResult::Ok) {
    if (error.empty())
      error = r == IoResult::TimedOut ? "no answer within " + std::to_string(o.connectTimeoutMs) + " ms"
                                      : "the connection was refused";
    std::fprintf(stderr, "%s: cannot reach the workbench at port %u: %s\n", o.serverName.c_str(), port,
                 error.c_str());
    return false;
  }
  out = Channel(std::move(s));
  std::vector<uint8_t> key(o.key.begin(), o.key.end());
  return out.Send(ServerHeader(kTypeGreeting, static_cast<int32_t>(key.size())), key, o.connectTimeoutMs, nullptr,
                  nullptr) == IoResult::Ok;
}

}  // namespace

int RunSocketServer(const ServerOptions& o) {
  const protocol::catalogue::Server* server = protocol::catalogue::FindServer(o.serverName);
  if (server == nullptr) {
    std::fprintf(stderr, "%s: not a computation server name\n", o.serverName.c_str());
    return 1;
  }
  Link link(o.sendTimeoutMs);
  if (!ConnectAndGreet(o, o.controlPort, link.control) || !ConnectAndGreet(o, o.dataPort, link.data)) return 1;

  // The back end of the method the parameters are sent for.
  std::optional<BackEnd> backEnd;
  std::string noBackEnd;

  // The information word: the node count in the high 16 bits.
  int32_t nodes = o.nodes < 1 ? 1 : (o.nodes > 256 ? 256 : o.nodes);
  if (!link.Send(kTypeData, EncodeInt(nodes << 16)) || !link.EndMarker()) return 1;

  JobAssembler assembler(server->calculationMethod);
  for (;;) {
    Message m;
    std::string reason;
    ReceiveStatus st = link.data.Receive(m, assembler.MaxNextPayload(), -1, [&link] { return !link.CheckQuit(); },
                                         &reason);
    if (st == ReceiveStatus::Cancelled || st == ReceiveStatus::Closed) return 0;
    if (st != ReceiveStatus::Ok) {
      link.SendText(kTypeError, "the server cannot read the job: " + reason);
      return 2;
    }
    JobAssembler::Step step = assembler.Feed(m.header.type, m.header.argument1, m.payload);
    if (step == JobAssembler::Step::Activation) continue;
    if (step == JobAssembler::Step::Refused) {
      link.SendText(kTypeError, "the server cannot read the job: " + assembler.error());
      link.EndMarker();
      return 2;
    }
    if (step == JobAssembler::Step::ParametersDone)
      backEnd = ServedBackEnd(*server, assembler.semiEmpiricalMethod(), o.backEndName, &noBackEnd);
    if (step != JobAssembler::Step::JobComplete) {
      if (!link.EndMarker()) return 0;
      continue;
    }
    Job job = assembler.TakeJob();
    if (IsBatchJob(job)) {
      // A job the server cannot run, or whose report it could not write, is
      // refused while the workbench still waits for the answer to it.
      std::string refused = backEnd ? BatchFolderProblem(job) : noBackEnd;
      if (!refused.empty()) {
        link.SendText(kTypeError, "the batch run cannot be done: " + refused);
        link.EndMarker();
        return 2;
      }
      // The workbench lets go of the link: the server computes alone,
      // writes its report and ends.
      link.EndMarker();
      const std::string why = RunBatchJob(*backEnd, job, o.serverName);
      if (why.empty()) return 0;
      std::fprintf(stderr, "%s: %s\n", o.serverName.c_str(), why.c_str());
      return 2;
    }
    if (!link.EndMarker()) return 0;
    if (!backEnd) {
      link.SendText(kTypeError, noBackEnd);
      continue;
    }
    std::string why = RunJob(*backEnd, job, link, [&link](int32_t type, const std::vector<uint8_t>& payload) {
      return link.Send(type, payload);
    });
    if (link.quit) return 0;
    if (!why.empty()) link.SendText(kTypeError, why);
  }
}

}  // namespace engine
