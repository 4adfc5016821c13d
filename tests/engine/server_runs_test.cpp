// Runs of the real computation server over loopback with the reference well.
#include <signal.h>

#include <cmath>

#include "engine_server.h"
#include "engine/backend/reference_well.h"

namespace engine {
namespace {

using protocol::link::LinkStatus;
using testing::LineOfAtoms;
using testing::StartedServer;

double WellEnergy(const std::vector<protocol::wire::EngineAtomRecord>& atoms) {
  double e = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    Vec3 c = ReferenceWellCentre(i);
    for (int k = 0; k < 3; ++k) e += 0.5 * kReferenceForceConstant * std::pow(atoms[i].position[k] - c[k], 2);
  }
  return e;
}

// A single point answers the well's energy and gradient for every system
// size, across the block boundaries of atoms (136) and vectors (682).
TEST(ServerRuns, SinglePointAnswersTheWellAcrossBlockSizes) {
  for (int32_t n : {1, 136, 137, 683}) {
    StartedServer server;
    EXPECT_EQ(server.information >> 16, 1) << "node count";
    auto atoms = LineOfAtoms(n);
    atoms.back().position = {1.5 * (n - 1) + 0.25, -0.5, 2.0};
    std::string error;
    protocol::wire::MechanicsRunRecord run;
    ASSERT_EQ(server.SendJob(run, atoms, &error), LinkStatus::Ok) << error;
    protocol::wire::ComputationResults r;
    ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
    EXPECT_NEAR(r.totalEnergy, WellEnergy(atoms), 1e-9) << n;
    EXPECT_EQ(r.runFinished, 1);
    EXPECT_EQ(r.randomSeed, -1111);
    std::vector<std::array<double, 3>> words;
    ASSERT_EQ(protocol::link::ReceiveVectors(server.link, n, &words, &error), LinkStatus::Ok) << error;
    // The words are -dE/dx: the last atom's displacement times -k.
    EXPECT_NEAR(words.back()[0], -kReferenceForceConstant * 0.25, 1e-9);
    EXPECT_NEAR(words.back()[2], -kReferenceForceConstant * 2.0, 1e-9);
    if (n > 1) EXPECT_NEAR(words.front()[1], -kReferenceForceConstant * 0.5, 1e-9);
  }
}

// 300 distance restraints travel as pieces of 16,384 and 416 bytes and the
// job still completes.
TEST(ServerRuns, RestraintsInPiecesCompleteTheJob) {
  EXPECT_EQ(protocol::link::PieceSizes(300 * 56, 16384), (std::vector<size_t>{16384, 416}));
  EXPECT_EQ(protocol::link::PieceSizes(100000, 32767), (std::vector<size_t>{32767, 32767, 32767, 1699}));
  StartedServer server;
  protocol::wire::MechanicsRunRecord run;
  run.restraintsActive = 1;
  std::string error;
  ASSERT_EQ(server.SendJob(run, LineOfAtoms(3), &error, {0, 300, 0, 0}), LinkStatus::Ok) << error;
  protocol::wire::ComputationResults r;
  EXPECT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
}

// An optimisation streams results and coordinates until the last block,
// which says it converged onto the wells.
TEST(ServerRuns, OptimisationLoopEndsOnTheWells) {
  StartedServer server;
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 1;
  run.rmsGradient = 0.01;
  auto atoms = LineOfAtoms(5);
  std::string error;
  ASSERT_EQ(server.SendJob(run, atoms, &error), LinkStatus::Ok) << error;
  protocol::wire::ComputationResults r;
  std::vector<std::array<double, 3>> x;
  int blocks = 0;
  do {
    ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 5, &x, &error), LinkStatus::Ok) << error;
    ++blocks;
  } while (!r.runFinished && blocks < 1000);
  EXPECT_EQ(r.converged, 1);
  EXPECT_LE(r.rmsGradient, 0.01);
  EXPECT_GT(blocks, 1);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(x[i][1], 0.0, 1e-3);
}

// A dynamics run of 50 steps sends 50 blocks of velocities, results and
// coordinates, the last marked finished, at constant total energy.
TEST(ServerRuns, FiftyStepDynamicsConservesEnergy) {
  StartedServer server;
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 2;
  run.runTime = 0.05;
  run.timeStep = 0.001;
  auto atoms = LineOfAtoms(4, 0.1);
  std::string error;
  ASSERT_EQ(server.SendJob(run, atoms, &error), LinkStatus::Ok) << error;
  std::vector<double> totals;
  protocol::wire::ComputationResults r;
  std::vector<std::array<double, 3>> v, x;
  do {
    ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 4, &v, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 4, &x, &error), LinkStatus::Ok) << error;
    totals.push_back(r.totalEnergy);
  } while (!r.runFinished && totals.size() < 100);
  EXPECT_EQ(totals.size(), 50u);
  EXPECT_NEAR(r.simulationTime, 0.05, 1e-12);
  double start = WellEnergy(atoms);
  for (double t : totals) EXPECT_NEAR(t, start, 0.02 * start);
}

// The quit byte ends a long run: the server is gone soon after.
// A dynamics run far longer than any test.
void StartLongDynamics(StartedServer& server) {
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 2;
  run.runTime = 100000;
  std::string error;
  ASSERT_EQ(server.SendJob(run, LineOfAtoms(2), &error), LinkStatus::Ok) << error;
}

TEST(ServerRuns, QuitByteEndsALongRun) {
  StartedServer server;
  StartLongDynamics(server);
  std::string error;
  protocol::wire::ComputationResults r;
  std::vector<std::array<double, 3>> v;
  ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 2, &v, &error), LinkStatus::Ok) << error;
  ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
  EXPECT_EQ(r.runFinished, 0);
  pid_t pid = server.link.ServerProcess();
  server.link.Stop(5000);
  EXPECT_FALSE(server.link.ServerRunning());
  EXPECT_NE(kill(pid, 0), 0) << "the server process is gone";
}

// A server killed in the middle of a run ends the receive with a closed
// link, not a hang.
TEST(ServerRuns, KilledServerClosesTheLink) {
  StartedServer server;
  StartLongDynamics(server);
  std::string error;
  kill(server.link.ServerProcess(), SIGKILL);
  // Blocks sent before the kill are still read in the stream's own order
  // (velocities, results, coordinates) until the link reports the end.
  LinkStatus s = LinkStatus::Ok;
  protocol::wire::ComputationResults r;
  std::vector<std::array<double, 3>> v;
  for (int i = 0; i < 1000000 && s == LinkStatus::Ok; ++i) {
    s = protocol::link::ReceiveVectors(server.link, 2, &v, &error);
    if (s == LinkStatus::Ok) s = protocol::link::ReceiveResults(server.link, &r, &error);
    if (s == LinkStatus::Ok) s = protocol::link::ReceiveVectors(server.link, 2, &v, &error);
  }
  EXPECT_EQ(s, LinkStatus::Closed) << error;
}

// A job the server cannot read comes back as an error block with the reason.
TEST(ServerRuns, BadJobComesBackAsAnError) {
  StartedServer server;
  std::string error;
  ASSERT_EQ(protocol::link::SendBatchState(server.link, 0, "", &error), LinkStatus::Ok);
  // A run record one byte short.
  ASSERT_EQ(protocol::link::SendRecord(server.link, std::vector<uint8_t>(335), &error), LinkStatus::Ok);
  protocol::wire::ComputationResults r;
  EXPECT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::ServerError);
  EXPECT_NE(error.find("run options"), std::string::npos) << error;
}

// A dynamics or Monte Carlo run whose time step, times or step count lie
// outside what a run can take is refused by the server with an error block
// before its first step, whichever back end integrates it (the reference
// well's own integrator for dynamics, the shared driver for Monte Carlo).
TEST(ServerRuns, DynamicsOutsideItsRangesIsRefusedBeforeItsFirstStep) {
  struct Case {
    const char* what;
    int32_t type;  // 2 molecular dynamics, 7 Langevin, 8 Monte Carlo
    double heat, run, cool, step;
    const char* said;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"1e22 steps", 2, 0, 1e10, 0, 1e-12, "the run has 1e+22 steps (1e+10 ps at 1e-12 ps a step), more than"},
      {"one step more than a run takes", 7, 0, 100000.001, 0, 0.001, "the run has 100000001 steps"},
      {"a step of 0", 2, 0, 1, 0, 0, "the time step of 0 ps lies outside (0, 1e10]"},
      {"a step that is not a number", 2, 0, 1, 0, nan, "the time step of nan ps lies outside (0, 1e10]"},
      {"a step over 1e10 ps", 7, 0, 1, 0, 2e10, "the time step of 2e+10 ps lies outside (0, 1e10]"},
      {"a negative heating time", 2, -5, 1, 0, 0.001, "the heating time of -5 ps lies outside [0, 1e10]"},
      {"a run time of 1e300", 2, 0, 1e300, 0, 0.001, "the run time of 1e+300 ps lies outside [0, 1e10]"},
      {"a negative cooling time", 7, 0, 1, -0.5, 0.001, "the cooling time of -0.5 ps lies outside [0, 1e10]"},
      {"no step", 2, 0, 0, 0, 0.001, "the run has no step"},
      {"2e8 Monte Carlo sweeps", 8, 0, 2e8, 0, 0.05, "the run has 200000000 sweeps, more than"},
      {"a Monte Carlo move of 0", 8, 0, 100, 0, 0, "the largest Monte Carlo move of 0 Å lies outside (0, 1e10]"},
      {"negative Monte Carlo sweeps", 8, -3, 100, 0, 0.05, "the heating sweeps of -3 lie outside [0, 1e10]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartedServer server;
    protocol::wire::MechanicsRunRecord run;
    run.calculationType = c.type;
    run.heatTime = c.heat;
    run.runTime = c.run;
    run.coolTime = c.cool;
    run.timeStep = c.step;
    std::string error;
    ASSERT_EQ(server.SendJob(run, LineOfAtoms(2), &error), LinkStatus::Ok) << error;
    protocol::wire::Message m;
    EXPECT_EQ(server.link.Receive(protocol::wire::kTypeData, protocol::wire::kMaxPayload, false, m, &error),
              LinkStatus::ServerError);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace engine
