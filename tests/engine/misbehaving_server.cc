// A computation server that misbehaves on purpose, for the tests of the
// workbench's end of the link. (A .cc file, so that the folder's test program
// does not take it in; engine/CMakeLists.txt builds it as a program.)
//
//   QUELMAR_MISBEHAVE=<mode> quelmar-engine-misbehaving <data port> <control port> <nodes>
//
// Modes: silent (connects with the key, then never answers), garbage (sends
// bytes without the link's mark), cut (closes in the middle of a message),
// huge (announces a 2 GB message), nokey (connects without the key, twice),
// chatter (streams log texts without a pause), absent (never connects), trickle (strangers that send a byte now and then hold both ports first),
// short (answers a results record 100 bytes short).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire/channel.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

using namespace protocol::wire;

namespace {

bool Connect(uint16_t port, Channel& out, const std::string& key) {
  platform::net::Socket s;
  if (platform::net::Connect("127.0.0.1", port, s, 5000, nullptr) != platform::net::IoResult::Ok) return false;
  out = Channel(std::move(s));
  if (key.empty()) return true;
  std::vector<uint8_t> k(key.begin(), key.end());
  return out.Send(ServerHeader(kTypeGreeting, static_cast<int32_t>(k.size())), k, 5000, nullptr, nullptr) ==
         platform::net::IoResult::Ok;
}

void Raw(Channel& c, const std::vector<uint8_t>& bytes) {
  platform::net::SendAll(c.socket(), bytes.data(), bytes.size(), 5000, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  uint16_t dataPort = static_cast<uint16_t>(std::atoi(argv[1]));
  uint16_t controlPort = static_cast<uint16_t>(std::atoi(argv[2]));
  const char* keyText = std::getenv("QUELMAR_ENGINE_KEY");
  const char* modeText = std::getenv("QUELMAR_MISBEHAVE");
  std::string key = keyText ? keyText : "";
  std::string mode = modeText ? modeText : "silent";

  if (mode == "absent") {
    // Runs without ever connecting.
    sleep(30);
    return 0;
  }
  if (mode == "trickle") {
    // Two strangers per port that connect first and trickle a byte now and
    // then without ever finishing a greeting; then the real server.
    std::vector<std::thread> strangers;
    for (uint16_t port : {controlPort, controlPort, dataPort, dataPort}) {
      strangers.emplace_back([port] {
        Channel c;
        if (!Connect(port, c, "")) return;
        for (int i = 0; i < 50; ++i) {
          Raw(c, {0x5A});
          usleep(300000);
        }
      });
    }
    usleep(300000);
    Channel control, data;
    if (!Connect(controlPort, control, key) || !Connect(dataPort, data, key)) return 1;
    uint8_t word[4] = {0, 0, 1, 0};
    data.Send(ServerHeader(kTypeData, 4), word, 5000, nullptr, nullptr);
    for (std::thread& t : strangers) t.join();
    return 0;
  }
  if (mode == "nokey") {
    // Two strangers first, then the real server.
    Channel a, b, control, data;
    Connect(controlPort, a, std::string(kKeyLength, '0'));
    Connect(controlPort, b, "");
    sleep(1);
    if (!Connect(controlPort, control, key) || !Connect(dataPort, data, key)) return 1;
    uint8_t word[4] = {0, 0, 1, 0};
    data.Send(ServerHeader(kTypeData, 4), word, 5000, nullptr, nullptr);
    sleep(30);
    return 0;
  }

  Channel control, data;
  if (!Connect(controlPort, control, key) || !Connect(dataPort, data, key)) return 1;
  if (mode == "silent") {
    sleep(60);
    return 0;
  }
  if (mode == "garbage") {
    Raw(data, std::vector<uint8_t>(64, 0xEE));
    sleep(60);
    return 0;
  }
  if (mode == "huge") {
    MessageHeader h = ServerHeader(kTypeData, 0x7FFFFFF0);
    auto bytes = EncodeHeader(h);
    Raw(data, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    sleep(60);
    return 0;
  }
  if (mode == "cut") {
    MessageHeader h = ServerHeader(kTypeData, 4);
    auto bytes = EncodeHeader(h);
    std::vector<uint8_t> v(bytes.begin(), bytes.end());
    v.push_back(0);
    v.push_back(0);
    Raw(data, v);
    return 0;
  }
  if (mode == "chatter") {
    // The information word, then log texts without a pause for 40 s and
    // never the data that is waited for.
    uint8_t word[4] = {0, 0, 1, 0};
    data.Send(ServerHeader(kTypeData, 4), word, 5000, nullptr, nullptr);
    const std::vector<uint8_t> text = TextPayload("step");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end)
      if (data.Send(ServerHeader(kTypeLogText, static_cast<int32_t>(text.size())), text, 5000, nullptr, nullptr) !=
          platform::net::IoResult::Ok)
        return 0;
    return 0;
  }
  if (mode == "short") {
    uint8_t word[4] = {0, 0, 1, 0};
    data.Send(ServerHeader(kTypeData, 4), word, 5000, nullptr, nullptr);
    std::vector<uint8_t> results(ComputationResults::kSize - 100, 0);
    data.Send(ServerHeader(kTypeData, static_cast<int32_t>(results.size())), results, 5000, nullptr, nullptr);
    sleep(60);
    return 0;
  }
  return 1;
}
