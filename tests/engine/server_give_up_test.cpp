// A workbench that stops reading in the middle of a run: the server's write
// does not get through within its send time-out, and the server stops the
// run and ends instead of computing on for nobody. The server runs in this
// process (its time-out made short), the workbench's end is two channels
// driven by hand.
#include <chrono>
#include <future>
#include <thread>

#include "engine/server/energy_models.h"
#include "engine/server/socket_server.h"
#include "engine_server.h"
#include "protocol/wire/channel.h"
#include "protocol/wire/framing.h"

namespace engine {
namespace {

using platform::net::IoResult;
using protocol::link::LinkStatus;

// The workbench's end of the link over two accepted channels: paced sends
// wait for the end marker of the previous answer.
class HandLink : public protocol::link::EngineLink {
 public:
  protocol::wire::Channel data, control;
  int pending = 0;

  bool IsConnected() const override { return data.IsOpen(); }
  bool ServerRunning() override { return true; }
  pid_t ServerProcess() const override { return -1; }
  LinkStatus SendUnpaced(int32_t type, std::span<const uint8_t> payload, int32_t a1, int32_t a2,
                         std::string* error) override {
    return data.Send(protocol::wire::WorkbenchHeader(type, static_cast<int32_t>(payload.size()), a1, a2), payload, 5000,
                     nullptr, error) == IoResult::Ok
               ? LinkStatus::Ok
               : LinkStatus::Failed;
  }
  LinkStatus SendPaced(int32_t type, std::span<const uint8_t> payload, int32_t a1, int32_t a2,
                       std::string* error) override {
    while (pending == 0) {
      protocol::wire::Message m;
      if (data.Receive(m, protocol::wire::kMaxPayload, 5000, nullptr, error) != protocol::wire::ReceiveStatus::Ok)
        return LinkStatus::Failed;
      if (m.header.type == protocol::wire::kTypeEndMarker) ++pending;
    }
    --pending;
    return SendUnpaced(type, payload, a1, a2, error);
  }
  LinkStatus Receive(int32_t, int32_t, bool, protocol::wire::Message&, std::string*) override {
    return LinkStatus::Failed;
  }
  void Stop(int) override {}
  void Kill() override {}
  protocol::link::LinkStatus Release(std::string*) override { return protocol::link::LinkStatus::Ok; }
};

bool AcceptKeyed(const platform::net::Listener& listener, protocol::wire::Channel& out) {
  platform::net::Socket s;
  if (platform::net::Accept(listener, s, 5000, nullptr, nullptr) != IoResult::Ok) return false;
  out = protocol::wire::Channel(std::move(s));
  protocol::wire::Message greeting;
  return out.Receive(greeting, static_cast<int32_t>(protocol::wire::kKeyLength), 5000, nullptr, nullptr) ==
         protocol::wire::ReceiveStatus::Ok;
}

TEST(ServerGivesUp, AWorkbenchThatStopsReadingEndsTheRunAndTheServer) {
  RegisterEnergyModels({"quelmar-engine-mm"});
  platform::net::Listener dataListener, controlListener;
  std::string error;
  ASSERT_TRUE(platform::net::ListenLoopback(dataListener, &error)) << error;
  ASSERT_TRUE(platform::net::ListenLoopback(controlListener, &error)) << error;
  ServerOptions o;
  o.serverName = "quelmar-engine-mm";
  o.backEndName = "reference";
  o.dataPort = dataListener.port;
  o.controlPort = controlListener.port;
  o.key = std::string(protocol::wire::kKeyLength, 'k');
  o.sendTimeoutMs = 1000;
  std::future<int> server = std::async(std::launch::async, [o] { return RunSocketServer(o); });

  HandLink l;
  ASSERT_TRUE(AcceptKeyed(controlListener, l.control));
  ASSERT_TRUE(AcceptKeyed(dataListener, l.data));
  // The information word, then the parameters and a dynamics run far too
  // long to end by itself while the test runs; then nothing is read.
  protocol::wire::Message word;
  ASSERT_EQ(l.data.Receive(word, 4, 5000, nullptr, &error), protocol::wire::ReceiveStatus::Ok) << error;
  ASSERT_EQ(protocol::link::SendParameterFile(l, std::vector<uint8_t>(1000, 7), &error), LinkStatus::Ok) << error;
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 2;
  run.runTime = 50000;  // 50,000,000 steps of the default 1 fs
  ASSERT_EQ(protocol::link::SendBatchState(l, 0, "", &error), LinkStatus::Ok) << error;
  ASSERT_EQ(protocol::link::SendRecord(l, protocol::wire::Encode(run), &error), LinkStatus::Ok) << error;
  ASSERT_EQ(protocol::link::SendRecord(l, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), &error),
            LinkStatus::Ok)
      << error;
  ASSERT_EQ(protocol::link::SendAtoms(l, testing::LineOfAtoms(200), &error), LinkStatus::Ok) << error;

  const bool ended = server.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // However it went, the server is told to go before the test ends.
  l.control.Close();
  l.data.Close();
  EXPECT_TRUE(ended) << "the server computed on after its writes stopped getting through";
  server.wait();
}

}  // namespace
}  // namespace engine
