// The same runs over the conversation transport: the workbench starts the
// server by its name, pokes the job and requests the answers.
#include "protocol/link/dde_link.h"
#include "protocol/wire/dde_blocks.h"
#include "engine_server.h"
#include "support/private_runtime_folder.h"

namespace engine {
namespace {

using protocol::link::LinkStatus;

TEST(ConversationRuns, SinglePointAndFiftyStepDynamics) {
  UsePrivateRuntimeFolder();
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  protocol::link::ConversationLink l;
  l.replyTimeoutMs = 20000;
  testing::RecordedMessages messages;
  l.messages = &messages;
  std::string error;
  ASSERT_EQ(l.Start(testing::ServerPath("quelmar-engine-mm"), "quelmar-engine-mm", &error), LinkStatus::Ok) << error;
  int32_t word = 0;
  ASSERT_EQ(protocol::link::ReceiveInformationWord(l, &word, &error), LinkStatus::Ok) << error;
  EXPECT_EQ(word >> 16, 1);
  ASSERT_EQ(protocol::link::SendParameterFile(l, std::vector<uint8_t>(20000, 1), &error), LinkStatus::Ok) << error;

  auto atoms = testing::LineOfAtoms(137);
  auto sendJob = [&](const protocol::wire::MechanicsRunRecord& run) {
    ASSERT_EQ(protocol::link::SendBatchState(l, 0, "", &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::SendRecord(l, protocol::wire::Encode(run), &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::SendRecord(l, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), &error),
              LinkStatus::Ok)
        << error;
    ASSERT_EQ(protocol::link::SendAtoms(l, atoms, &error), LinkStatus::Ok) << error;
  };
  sendJob(protocol::wire::MechanicsRunRecord{});
  protocol::wire::ComputationResults r;
  ASSERT_EQ(protocol::link::ReceiveResults(l, &r, &error), LinkStatus::Ok) << error;
  EXPECT_NEAR(r.totalEnergy, 137 * 50.0 * 0.25, 1e-9);
  std::vector<std::array<double, 3>> g;
  ASSERT_EQ(protocol::link::ReceiveVectors(l, 137, &g, &error), LinkStatus::Ok) << error;
  EXPECT_NEAR(g[100][1], -50.0, 1e-9);

  // The conversation stays for the next run.
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 2;
  run.runTime = 0.05;
  sendJob(run);
  int blocks = 0;
  std::vector<std::array<double, 3>> v, x;
  do {
    ASSERT_EQ(protocol::link::ReceiveVectors(l, 137, &v, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveResults(l, &r, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveVectors(l, 137, &x, &error), LinkStatus::Ok) << error;
    ++blocks;
  } while (!r.runFinished && blocks < 100);
  EXPECT_EQ(blocks, 50);
  pid_t pid = l.ServerProcess();
  l.Stop(5000);
  EXPECT_NE(kill(pid, 0), 0) << "the server ends with its conversation";
}

TEST(ConversationRuns, BlocksNotLongerThanTheirHeaderAreRefused) {
  UsePrivateRuntimeFolder();
  std::string why;
  for (size_t n : {size_t(0), size_t(19), size_t(20)})
    EXPECT_FALSE(protocol::wire::DecodeBlock(std::vector<uint8_t>(n), &why)) << n;
  protocol::wire::Block b;
  b.type = 9999;
  b.payload = {0};
  auto bytes = protocol::wire::EncodeBlock(b);
  EXPECT_EQ(bytes.size(), 21u);
  EXPECT_TRUE(protocol::wire::DecodeBlock(bytes, &why));
  bytes[0] = 2;  // a length beyond the block
  EXPECT_FALSE(protocol::wire::DecodeBlock(bytes, &why));
  EXPECT_NE(why.find("length of 2"), std::string::npos) << why;
}

}  // namespace
}  // namespace engine
