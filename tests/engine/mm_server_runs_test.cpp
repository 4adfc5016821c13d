// Molecular-mechanics runs of the real computation server program over
// loopback: the job as the workbench sends it (parameter file, options,
// atoms), the results as it receives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "protocol/link/job_messages.h"
#include "protocol/link/server_link.h"
#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "engine_server.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using protocol::link::LinkStatus;

using testing::kPi;

// A water force field: types OW and HW, a stretch, a bend and van der Waals.
std::vector<uint8_t> WaterParameters() {
  testing::ParWriter w;
  w.Kind(1);
  // The wildcard takes index 0, so OW is 1 and HW is 2; the tables below and the typeIndex values
  // in TwoWaters rely on these numbers.
  w.Types({"**", "OW", "HW"}, {1.0, 15.9994, 1.008});
  std::vector<uint8_t> s;
  w.Int(&s, 1);
  w.Int(&s, 1);
  w.Int(&s, 2);
  w.Double(&s, 553.0);
  w.Double(&s, 0.9572);
  w.Record(kTagStretch, s);
  std::vector<uint8_t> b;
  w.Int(&b, 1);
  w.Int(&b, 2);
  w.Int(&b, 1);
  w.Int(&b, 2);
  w.Double(&b, 100.0);
  // The bend angle is stored in radians, unlike the length above, which goes in as it is.
  w.Double(&b, 104.52 * kPi / 180);
  w.Record(kTagBend, b);
  std::vector<uint8_t> v;
  w.Int(&v, 3);
  // One value per type, in the order of the type list, all radii before all well depths. The zeros
  // for HW leave the oxygen pair as the one source of van der Waals energy between the two waters.
  for (double r : {0.0, 1.7683, 0.0}) w.Double(&v, r);
  for (double e : {0.0, 0.1521, 0.0}) w.Double(&v, e);
  w.Record(kTagAtomVdw, v);
  w.End();
  return w.bytes;
}

// Two waters, a little off their best geometry.
std::vector<protocol::wire::EngineAtomRecord> TwoWaters() {
  // Each water is three rows with its oxygen first; the i % 3 tests below depend on that order.
  const double xyz[6][3] = {{0, 0, 0},       {0.96, 0.05, 0}, {-0.26, 0.93, 0.02},
                            {2.95, 0.1, 0.2}, {3.3, -0.75, 0.4}, {3.4, 0.8, 0.6}};
  std::vector<protocol::wire::EngineAtomRecord> atoms(6);
  for (int32_t i = 0; i < 6; ++i) {
    auto& a = atoms[i];
    a.atomNumber = i;
    a.atomicNumber = i % 3 == 0 ? 8 : 1;
    a.typeIndex = i % 3 == 0 ? 1 : 2;
    a.charge = i % 3 == 0 ? -0.834 : 0.417;
    a.mass = i % 3 == 0 ? 15.9994 : 1.008;
    a.position = {xyz[i][0], xyz[i][1], xyz[i][2]};
    // Index of the oxygen of atom i's own water: atom 4 gives 4 - 1 = 3.
    const int32_t o = i - i % 3;
    if (i % 3 == 0) {
      a.neighbourCount = 2;
      // The neighbour's index sits in the low 16 bits with a 1 above them, so atom 0 names atom 1
      // as 1 + 65536 = 65537. Indices count from 0, as atomNumber does.
      a.neighbours[0] = (o + 1) | (1 << 16);
      a.neighbours[1] = (o + 2) | (1 << 16);
    } else {
      a.neighbourCount = 1;
      a.neighbours[0] = o | (1 << 16);
    }
  }
  return atoms;
}

// These values must agree with the options set in LocalModel, or the server and the local model
// would compute different energies. The van der Waals 1-4 scale is not repeated there: no two
// atoms of a water are three bonds apart, so it has nothing to act on.
protocol::wire::ForceFieldOptionRecord Options() {
  protocol::wire::ForceFieldOptionRecord f;
  f.inverseDielectricScale = 1.0;
  f.vdw14Scale = 0.5;
  f.electrostatic14Scale = 0.8333;
  return f;
}

// The same system computed in this process.
std::unique_ptr<MmModel> LocalModel(const std::vector<protocol::wire::EngineAtomRecord>& records) {
  std::string error;
  auto p = ReadParameterFile(WaterParameters(), &error);
  // A fatal ASSERT cannot be used in a function that returns a value, so failures are recorded
  // here and the run goes on.
  EXPECT_TRUE(p) << error;
  const std::vector<MmAtom> atoms = testing::AtomsOfRecords(records);
  MmOptions o;
  o.inverseDielectricScale = 1.0;
  o.electrostatic14Scale = 0.8333;
  auto model = MmModel::Build(*p, atoms, o, {}, &error);
  EXPECT_TRUE(model) << error;
  return model;
}

// A session with one server process. The constructor starts it, takes its information word and
// sends the parameter file, in that order; after that SendJob may be called more than once on the
// same link. The link holds a pointer to the messages member, so the struct is passed by
// reference, not copied.
struct MmServer {
  protocol::link::ServerLink link;
  engine::testing::RecordedMessages messages;
  MmServer() {
    // Cleared before the server starts, so that a backend chosen in the tester's environment is
    // not passed on to it.
    unsetenv("QUELMAR_ENGINE_BACKEND");
    link.messages = &messages;
    link.replyTimeoutMs = 60000;
    std::string error;
    int32_t information = 0;
    EXPECT_EQ(link.StartLocal(engine::testing::ServerPath("quelmar-engine-mm"), 1, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::ReceiveInformationWord(link, &information, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::SendParameterFile(link, WaterParameters(), &error), LinkStatus::Ok) << error;
  }
  LinkStatus SendJob(const protocol::wire::MechanicsRunRecord& run,
                     const std::vector<protocol::wire::EngineAtomRecord>& atoms, std::string* error) {
    // The records go in a fixed order: batch state, run, options, atoms. Each is sent only if the
    // one before it went through, so the returned status and error text belong to the first
    // failure.
    LinkStatus s = protocol::link::SendBatchState(link, 0, "", error);
    if (s == LinkStatus::Ok) s = protocol::link::SendRecord(link, protocol::wire::Encode(run), error);
    if (s == LinkStatus::Ok) s = protocol::link::SendRecord(link, protocol::wire::Encode(Options()), error);
    if (s == LinkStatus::Ok) s = protocol::link::SendAtoms(link, atoms, error);
    return s;
  }
};

TEST(MmServerRuns, SinglePointAnswersTheForceFieldsEnergyTermsAndGradient) {
  MmServer server;
  const auto atoms = TwoWaters();
  std::string error;
  ASSERT_EQ(server.SendJob(protocol::wire::MechanicsRunRecord{}, atoms, &error), LinkStatus::Ok) << error;
  protocol::wire::ComputationResults r;
  ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
  std::vector<std::array<double, 3>> words;
  ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 6, &words, &error), LinkStatus::Ok) << error;

  auto local = LocalModel(atoms);
  std::vector<double> xyz, g;
  // Coordinates are laid flat for the local model: component k of atom i is at 3 * i + k, and the
  // gradient comes back in the same layout.
  for (const auto& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
  double e = 0;
  TermEnergies t{};
  ASSERT_TRUE(local->Evaluate(xyz, &e, &g, &t, &error)) << error;
  EXPECT_NEAR(r.totalEnergy, e, 1e-9);
  EXPECT_NEAR(r.stretchEnergy, t[0], 1e-9);
  EXPECT_NEAR(r.bendEnergy, t[1], 1e-9);
  EXPECT_NEAR(r.nonbondEnergy, t[3], 1e-9);
  EXPECT_NEAR(r.electrostaticEnergy, t[5], 1e-9);
  EXPECT_GT(r.stretchEnergy, 0);
  EXPECT_LT(r.electrostaticEnergy, 0) << "the two waters attract";
  EXPECT_EQ(r.runFinished, 1);
  for (size_t i = 0; i < 6; ++i) {
    // The server sends forces, so each component is the negative of the local gradient.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(words[i][k], -g[3 * i + k], 1e-9);
  }
}

TEST(MmServerRuns, FiftyCycleOptimisationLowersTheEnergyEveryBlock) {
  MmServer server;
  protocol::wire::MechanicsRunRecord run;
  run.calculationType = 1;
  run.maxCycles = 50;
  run.rmsGradient = 1e-6;
  std::string error;
  ASSERT_EQ(server.SendJob(run, TwoWaters(), &error), LinkStatus::Ok) << error;
  protocol::wire::ComputationResults r;
  std::vector<std::array<double, 3>> x;
  std::vector<double> energies;
  do {
    ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 6, &x, &error), LinkStatus::Ok) << error;
    // One block arrives per cycle, results first and coordinates after. The limit of 100 ends the
    // loop if no block is ever marked as finished.
    energies.push_back(r.totalEnergy);
  } while (!r.runFinished && energies.size() < 100);
  EXPECT_EQ(energies.size(), 50u);
  EXPECT_EQ(r.countA, 50) << "cycles";
  // The small margin allows for rounding once the steps have almost stopped changing the energy.
  for (size_t k = 1; k < energies.size(); ++k) EXPECT_LE(energies[k], energies[k - 1] + 1e-12);
  // The waters keep their shape: O-H near 0.9572 Å.
  const double oh = std::sqrt(std::pow(x[1][0] - x[0][0], 2) + std::pow(x[1][1] - x[0][1], 2) +
                              std::pow(x[1][2] - x[0][2], 2));
  EXPECT_NEAR(oh, 0.9572, 0.02);
}

// Every reported step carries its energy by term, computed at that step
// (the six terms add up to its potential energy), whichever way the run
// steps: molecular and Langevin dynamics compute them with the step's
// forces, Monte Carlo apart.
TEST(MmServerRuns, HundredStepDynamicsSendsVelocitiesResultsAndCoordinates) {
  struct Case {
    const char* what;
    int32_t type;
    double runTime, timeStep;
    int blocks;
  };
  // The dynamics cases run 0.05 / 0.0005 = 100 steps and report every 10, which makes 10 blocks.
  // For Monte Carlo runTime is itself the number of steps, again 100, and the reported simulation
  // time is expected to be 100 as well.
  for (const Case& c : {Case{"molecular dynamics", 2, 0.05, 0.0005, 10}, Case{"Langevin dynamics", 7, 0.05, 0.0005, 10},
                        Case{"Monte Carlo", 8, 100, 0.02, 10}}) {
    MmServer server;
    protocol::wire::MechanicsRunRecord run;
    run.calculationType = c.type;
    run.runTime = c.runTime;
    run.timeStep = c.timeStep;
    run.friction = 20;
    run.dataFrequency = 10;
    run.simulationTemperature = 300;
    std::string error;
    ASSERT_EQ(server.SendJob(run, TwoWaters(), &error), LinkStatus::Ok) << c.what << ": " << error;
    protocol::wire::ComputationResults r;
    std::vector<std::array<double, 3>> v, x;
    int blocks = 0;
    std::vector<double> stretches;
    do {
      // Dynamics blocks begin with velocities, while Monte Carlo sends none; waiting for them
      // there would put the reads out of step with the stream.
      if (c.type != 8) {
        ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 6, &v, &error), LinkStatus::Ok) << error;
      }
      ASSERT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(protocol::link::ReceiveVectors(server.link, 6, &x, &error), LinkStatus::Ok) << error;
      ++blocks;
      EXPECT_TRUE(std::isfinite(r.temperature) && std::isfinite(r.totalEnergy));
      EXPECT_NEAR(r.totalEnergy, r.potentialEnergy + r.kineticEnergy, 1e-9) << c.what;
      const double terms = r.stretchEnergy + r.bendEnergy + r.torsionEnergy + r.nonbondEnergy +
                           r.hydrogenBondEnergy + r.electrostaticEnergy;
      // The tolerance grows with the size of the energy, since the rounding of the sum does: at
      // -1000 it is about 1e-6.
      EXPECT_NEAR(terms, r.potentialEnergy, 1e-9 * (1 + std::fabs(r.potentialEnergy))) << c.what << " block " << blocks;
      EXPECT_NE(r.electrostaticEnergy, 0.0) << c.what << " block " << blocks;
      stretches.push_back(r.stretchEnergy);
    } while (!r.runFinished && blocks < 100);
    EXPECT_EQ(blocks, c.blocks) << c.what;
    // Terms computed once at the start and then repeated would make the first and last values
    // equal.
    EXPECT_NE(stretches.front(), stretches.back()) << c.what << ": each step's own terms";
    EXPECT_NEAR(r.simulationTime, c.type == 8 ? 100 : 0.05, 1e-12) << c.what;
    EXPECT_GT(r.temperature, 0) << c.what;
  }
}

// The server keeps the last job's model for the next job of the same system:
// a second single point of the session, at other coordinates, answers what a
// new server answers for it.
TEST(MmServerRuns, SecondJobOfASessionAnswersAsANewServer) {
  struct Answer {
    protocol::wire::ComputationResults results;
    std::vector<std::array<double, 3>> gradient;
  };
  auto singlePoint = [](MmServer& server, const std::vector<protocol::wire::EngineAtomRecord>& atoms) {
    Answer a;
    std::string error;
    EXPECT_EQ(server.SendJob(protocol::wire::MechanicsRunRecord{}, atoms, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::ReceiveResults(server.link, &a.results, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::ReceiveVectors(server.link, 6, &a.gradient, &error), LinkStatus::Ok) << error;
    return a;
  };
  auto moved = TwoWaters();
  // Each atom moves by a different amount, atom 5 by 0.2 along x and -0.03 along z. Moving all
  // atoms alike would leave every distance, and so the energy, unchanged.
  for (size_t i = 0; i < moved.size(); ++i) {
    moved[i].position[0] += 0.04 * static_cast<double>(i);
    moved[i].position[2] -= 0.03 * static_cast<double>(i % 2);
  }
  MmServer session;
  const Answer first = singlePoint(session, TwoWaters());
  const Answer second = singlePoint(session, moved);
  MmServer fresh;
  const Answer alone = singlePoint(fresh, moved);
  // Shows that the second answer was computed for the new coordinates and not repeated from the
  // first job.
  EXPECT_NE(first.results.totalEnergy, second.results.totalEnergy);
  // Compared exactly, not within a tolerance: a kept model has to give the same bits as a newly
  // built one.
  EXPECT_EQ(second.results.totalEnergy, alone.results.totalEnergy);
  EXPECT_EQ(second.results.stretchEnergy, alone.results.stretchEnergy);
  EXPECT_EQ(second.results.bendEnergy, alone.results.bendEnergy);
  EXPECT_EQ(second.results.nonbondEnergy, alone.results.nonbondEnergy);
  EXPECT_EQ(second.results.electrostaticEnergy, alone.results.electrostaticEnergy);
  EXPECT_EQ(second.gradient, alone.gradient);
}

TEST(MmServerRuns, UntypedAtomsAreRefusedByName) {
  MmServer server;
  auto atoms = TwoWaters();
  // Type 0 is the wildcard's index and marks an atom without a type.
  atoms[4].typeIndex = 0;
  std::string error;
  ASSERT_EQ(server.SendJob(protocol::wire::MechanicsRunRecord{}, atoms, &error), LinkStatus::Ok) << error;
  protocol::wire::ComputationResults r;
  // Sending the job succeeds; the refusal arrives in place of the results, so it shows up at the
  // first receive.
  EXPECT_EQ(protocol::link::ReceiveResults(server.link, &r, &error), LinkStatus::ServerError);
  // The message counts atoms from 1, so index 4 is named as 5.
  EXPECT_NE(error.find("1 atom has no force-field type: 5"), std::string::npos) << error;
}

}  // namespace
}  // namespace engine::mm
