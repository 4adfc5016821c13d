// Starting the real computation server for a test, as the workbench does:
// from the program folder, under a server name, over loopback, with the
// reference well computing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/link/job_messages.h"
#include "protocol/link/server_link.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"

namespace engine::testing {

inline std::string ServerPath(const std::string& name = "quelmar-engine-mm") {
  return std::string(QUELMAR_BIN_DIR) + "/" + name;
}

// Collects the texts the server sends.
struct RecordedMessages : protocol::link::ServerMessages {
  std::vector<std::string> texts;
  int intruders = 0;
  void Text(int32_t type, int32_t, const std::string& text) override {
    texts.push_back(std::to_string(type) + ": " + text);
  }
  void Intruder(const std::string&) override { ++intruders; }
};

// `n` atoms of carbon, 0.5 Å off their wells in y.
inline std::vector<protocol::wire::EngineAtomRecord> LineOfAtoms(int32_t n, double offset = 0.5) {
  std::vector<protocol::wire::EngineAtomRecord> atoms(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    auto& a = atoms[static_cast<size_t>(i)];
    a.atomNumber = i;
    a.atomicNumber = 6;
    a.mass = 12.011;
    a.position = {1.5 * i, offset, 0};
  }
  return atoms;
}

// A started server with its parameters sent, ready for a job.
struct StartedServer {
  protocol::link::ServerLink link;
  RecordedMessages messages;
  int32_t information = 0;

  explicit StartedServer(const std::string& name = "quelmar-engine-mm") {
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
    link.messages = &messages;
    link.replyTimeoutMs = 20000;
    std::string error;
    EXPECT_EQ(link.StartLocal(ServerPath(name), 1, &error), protocol::link::LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::ReceiveInformationWord(link, &information, &error), protocol::link::LinkStatus::Ok)
        << error;
    std::vector<uint8_t> par(1000, 7);
    EXPECT_EQ(protocol::link::SendParameterFile(link, par, &error), protocol::link::LinkStatus::Ok) << error;
  }

  // A molecular-mechanics job.
  protocol::link::LinkStatus SendJob(const protocol::wire::MechanicsRunRecord& run,
                                     const std::vector<protocol::wire::EngineAtomRecord>& atoms, std::string* error,
                                     const std::array<int32_t, 4>& restraintCounts = {0, 0, 0, 0}) {
    protocol::link::LinkStatus s = protocol::link::SendBatchState(link, 0, "", error);
    if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendRecord(link, protocol::wire::Encode(run), error);
    if (s == protocol::link::LinkStatus::Ok)
      s = protocol::link::SendRecord(link, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), error);
    if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendAtoms(link, atoms, error);
    if (s == protocol::link::LinkStatus::Ok && run.restraintsActive) {
      size_t n = 0;
      for (int32_t c : restraintCounts) n += static_cast<size_t>(c);
      s = protocol::link::SendRestraints(link, restraintCounts, std::vector<uint8_t>(n * 56, 1), error);
    }
    return s;
  }
};

}  // namespace engine::testing
