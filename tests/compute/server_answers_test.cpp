// What a server sends back is checked against what the workbench asked for
// before any byte of it is copied: counts and sizes from the wire are
// reckoned in 64 bits, and a size no message can carry ends the run with
// the link's error instead of a read past the buffer.
#include <cmath>
#include <deque>
#include <memory>

#include "compute/compute_state.h"
#include "compute/link/result_items.h"
#include "compute/link/results_reader.h"
#include "core/test_molecules.h"
#include "lexory/ids.h"
#include "protocol/link/job_messages.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace {

namespace link = protocol::link;
namespace wire = protocol::wire;
using protocol::wire::CalculationType;

// A link that answers from a queue of payloads, whatever was asked, as a
// server that sends what it likes would; an empty queue is a closed link.
class ScriptedLink : public link::EngineLink {
 public:
  std::deque<std::vector<uint8_t>> answers;
  int receives = 0;

  bool IsConnected() const override { return true; }
  bool ServerRunning() override { return true; }
  pid_t ServerProcess() const override { return -1; }
  link::LinkStatus SendUnpaced(int32_t, std::span<const uint8_t>, int32_t, int32_t, std::string*) override {
    return link::LinkStatus::Ok;
  }
  link::LinkStatus SendPaced(int32_t, std::span<const uint8_t>, int32_t, int32_t, std::string*) override {
    return link::LinkStatus::Ok;
  }
  link::LinkStatus Receive(int32_t wantedType, int32_t, bool, wire::Message& out, std::string* error) override {
    ++receives;
    if (answers.empty()) {
      if (error) *error = "closed";
      return link::LinkStatus::Closed;
    }
    out.payload = std::move(answers.front());
    answers.pop_front();
    out.header = wire::ServerHeader(wantedType == -1 ? wire::kTypeData : wantedType,
                                    static_cast<int32_t>(out.payload.size()));
    return link::LinkStatus::Ok;
  }
  void Stop(int) override {}
  void Kill() override {}
  link::LinkStatus Release(std::string*) override { return link::LinkStatus::Ok; }
};

std::vector<uint8_t> Int(int32_t v) { return wire::EncodeInt(v); }

class ServerAnswersTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    ResetComputeState();
    auto l = std::make_unique<ScriptedLink>();
    scripted_ = l.get();
    Compute().link = std::move(l);
    Compute().connected = true;
  }
  void TearDown() override {
    ResetComputeState();
    StructureTest::TearDown();
  }

  // Reads the answer of a semi-empirical vibration run that sends only its
  // modes; the error it ended with, 0 when it ended well.
  int32_t ReadModes(int32_t atoms) {
    ComputeState& s = Compute();
    s.totalAtoms = atoms;
    s.engineSecondValue = 1;
    RunOptions options = TakeRunOptions();
    options.calculationMethod = 1;
    options.semiEmpiricalMethod = 1;
    options.quantum.vibrationControl1 = 0;
    ErrorFrame frame;
    try {
      ReceiveRunResults(options, CalculationType::Vibrations, nullptr);
    } catch (const NumberedError&) {
    }
    const int32_t id = frame.errorFlag ? GetLastErrorId() : 0;
    PopErrorFrame(1);
    return id;
  }

  ScriptedLink* scripted_ = nullptr;
};

// 7,800 atoms and a piece of 22,944 modes: 4,295,116,800 bytes, which wraps
// to 149,504 in 32 bits. The piece is refused before it is asked for; the
// link's error ends the run.
TEST_F(ServerAnswersTest, AModePieceLargerThanAMessageIsRefusedBeforeAnyRead) {
  const int32_t atoms = 7800, count = 22944;
  scripted_->answers = {Int(count), std::vector<uint8_t>(size_t{56} * count, 0), Int(count),
                        std::vector<uint8_t>(149504, 0)};
  EXPECT_EQ(ReadModes(atoms), kErrEngineReceive);
  EXPECT_EQ(scripted_->answers.size(), 1u) << "the wrapped piece was asked for";
}

// A piece that fits is read whole and the modes pass on.
TEST_F(ServerAnswersTest, AModePieceThatFitsIsRead) {
  const int32_t atoms = 2, count = 3;
  scripted_->answers = {Int(count), std::vector<uint8_t>(size_t{56} * count, 0), Int(count),
                        std::vector<uint8_t>(size_t{24} * count * atoms, 0)};
  EXPECT_EQ(ReadModes(atoms), 0);
  EXPECT_TRUE(scripted_->answers.empty());
}

// A total announced by the server (orbital coefficients) makes no room ahead
// for more than the server actually sends: a link that closes after one
// piece ends the receive, with no allocation of the announced size.
TEST_F(ServerAnswersTest, AnnouncedTotalsAreNotAllocatedAhead) {
  scripted_->answers = {std::vector<uint8_t>(wire::kPieceSize, 1)};
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_EQ(link::ReceivePieces(*scripted_, size_t{1} << 42, &bytes, &why), link::LinkStatus::Closed);
  EXPECT_EQ(bytes.size(), size_t(wire::kPieceSize));
  EXPECT_LT(bytes.capacity(), size_t{1} << 30);
}

// The seed a server sends back becomes the run's integer seed only when it
// is one: a value that is not a number or lies beyond the integer's range
// keeps the seed the run was sent with. (A single point rounds up from .9.)
TEST_F(ServerAnswersTest, ASeedThatIsNoIntegerKeepsTheRunsSeed) {
  struct Case {
    double sent;
    int32_t afterDynamics;
    int32_t afterSinglePoint;
  };
  const Case cases[] = {
      {1234.95, 1234, 1235},         {-7.0, -7, -6},   {2147483647.0, 2147483647, 2147483647},
      {2147483648.0, 99, 99},        {NAN, 99, 99},    {INFINITY, 99, 99},
      {1e300, 99, 99},               {-1e300, 99, 99},
  };
  for (const Case& c : cases) {
    wire::ComputationResults r;
    r.randomSeed = c.sent;
    RunOptions dynamics = TakeRunOptions();
    dynamics.run.calculationType = static_cast<int32_t>(CalculationType::MolecularDynamics);
    dynamics.run.randomSeed = 99;
    TakeDynamicsResults(dynamics, r);
    EXPECT_EQ(dynamics.run.randomSeed, c.afterDynamics) << c.sent;
    RunOptions single = TakeRunOptions();
    single.calculationMethod = 1;
    single.run.randomSeed = 99;
    TakeSinglePointResults(single, r);
    EXPECT_EQ(single.run.randomSeed, c.afterSinglePoint) << c.sent;
  }
}

}  // namespace
