// The blocks a semi-empirical run sends, in the order and sizes the
// workbench reads them: results, charges, spins and gradients but for
// extended Hueckel, the orbitals and the coefficients; a job that asks for
// configuration interaction, which no semi-empirical back end computes, is
// refused before any block goes out. Vibrations, the first look of a
// transition-state search and dynamics send their own sequences; extended
// Hueckel, which has no gradients, refuses them before any block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/server/run_loop.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

struct Sent {
  int32_t type;
  size_t size;
  bool operator==(const Sent&) const = default;
};

Job WaterJob(int32_t method, int32_t ciKind) {
  Job job;
  job.calculationMethod = 1;
  job.semiEmpiricalMethod = method;
  protocol::wire::QuantumOptionRecord q;
  q.runControlWord = 1;
  q.ciKind = ciKind;
  job.quantum = q;
  job.methodParameters = EncodeParameters(testing::ShippedParameters(method));
  const testing::Molecule m = testing::Water();
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    a.mass = a.atomicNumber == 8 ? 15.999 : 1.008;
    job.atoms.push_back(a);
  }
  return job;
}

std::vector<Sent> Stream(const Job& job, std::string* why) {
  // The back end of the semi-empirical server: each job says its method.
  std::optional<BackEnd> backEnd = MakeSemiEmpiricalBackEnd(-1);
  std::vector<Sent> sent;
  RunReporter reporter;
  *why = RunJob(*backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& payload) {
    sent.push_back({type, payload.size()});
    return true;
  });
  return sent;
}

TEST(SemiEmpiricalStreams, ASinglePointSendsWhatTheWorkbenchReadsInItsOrder) {
  // Water: six valence orbitals, three atoms.
  const Sent results{protocol::wire::kTypeData, protocol::wire::ComputationResults::kSize};
  const Sent perAtom{protocol::wire::kTypeCharges, 3 * 8};
  const Sent gradients{protocol::wire::kTypeData, 3 * 24};
  const Sent count{protocol::wire::kTypeData, 4};
  const Sent orbitals{protocol::wire::kTypeData, 36 * 6 + 4};
  const Sent coefficients{protocol::wire::kTypeData, 6 * 6 * 8};
  struct Case {
    int32_t method;
    std::vector<Sent> expected;
  };
  std::vector<Case> cases = {{0, {results, perAtom, count, orbitals, coefficients}}};
  if (testing::HaveMopac())
    cases.push_back({5, {results, perAtom, perAtom, perAtom, gradients, count, orbitals, coefficients}});
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(Stream(WaterJob(c.method, 0), &why), c.expected) << "method " << c.method;
    EXPECT_EQ(why, "") << "method " << c.method;
  }
}

// Each results record of a quantum run follows a status block that names the
// method and the run and gives the energy the record holds (the heat of
// formation where the method reports one), so the workbench's status line
// shows it; an optimisation's say their cycle and, at the last, whether it
// converged.
TEST(SemiEmpiricalStreams, EveryResultsRecordFollowsAStatusTextWithItsEnergy) {
  struct Recorder : RunReporter {
    std::vector<std::string> events;
    void Status(const std::string& text) override { events.push_back(text); }
  };
  struct Case {
    const char* what;
    int32_t method;
    protocol::wire::CalculationType type;
    const char* begins;
    const char* label;
  };
  const Case cases[] = {
      {"CNDO single point", 1, protocol::wire::CalculationType::SinglePoint, "CNDO single point: energy ", "energy "},
      {"INDO optimisation", 2, protocol::wire::CalculationType::Optimization, "INDO geometry optimisation: energy ",
       "energy "},
      {"extended Hueckel single point", 0, protocol::wire::CalculationType::SinglePoint,
       "Extended Hueckel single point: energy ", "energy "},
  };
  for (const Case& c : cases) {
    Job job = WaterJob(c.method, 0);
    job.run.calculationType = static_cast<int32_t>(c.type);
    job.run.maxCycles = 3;
    job.run.dataFrequency = 1;
    std::optional<BackEnd> backEnd = MakeSemiEmpiricalBackEnd(-1);
    Recorder reporter;
    std::vector<protocol::wire::ComputationResults> records;
    const std::string why = RunJob(*backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& payload) {
      if (type == protocol::wire::kTypeData && payload.size() == protocol::wire::ComputationResults::kSize) {
        records.push_back(*protocol::wire::DecodeComputationResults(payload));
        reporter.events.push_back("results");
      }
      return true;
    });
    ASSERT_EQ(why, "") << c.what;
    ASSERT_FALSE(records.empty()) << c.what;
    ASSERT_EQ(reporter.events.size(), 2 * records.size()) << c.what;
    for (size_t k = 0; k < records.size(); ++k) {
      const std::string& text = reporter.events[2 * k];
      EXPECT_EQ(reporter.events[2 * k + 1], "results") << c.what;
      EXPECT_EQ(text.rfind(c.begins, 0), 0u) << text;
      const double shown = std::strtod(text.c_str() + text.find(c.label) + std::strlen(c.label), nullptr);
      EXPECT_NEAR(shown, records[k].totalEnergy, 5e-5) << text;
      EXPECT_EQ(text.find("gradient") != std::string::npos, c.method != 0) << text;
    }
    if (c.type == protocol::wire::CalculationType::Optimization) {
      EXPECT_NE(reporter.events.front().find(", cycle 1"), std::string::npos) << reporter.events.front();
      EXPECT_NE(reporter.events[reporter.events.size() - 2].find("converged"), std::string::npos);
    }
  }
}

TEST(SemiEmpiricalStreams, ConfigurationInteractionIsRefusedBeforeAnyBlock) {
  std::string why;
  EXPECT_TRUE(Stream(WaterJob(0, 1), &why).empty());
  EXPECT_NE(why.find("configuration interaction"), std::string::npos) << why;
}

// Water's three vibrations: the count, the 56-byte rows, one piece of
// displacements of the three atoms.
std::vector<Sent> ModeBlocks() {
  return {{protocol::wire::kTypeData, 4},
          {protocol::wire::kTypeData, 3 * 56},
          {protocol::wire::kTypeData, 4},
          {protocol::wire::kTypeData, 3 * 3 * 24}};
}

TEST(SemiEmpiricalStreams, RunsThatMoveOrAnalyseTheAtomsSendTheirOwnSequences) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed";
  const Sent results{protocol::wire::kTypeData, protocol::wire::ComputationResults::kSize};
  const Sent perAtom{protocol::wire::kTypeCharges, 3 * 8};
  const Sent vectors{protocol::wire::kTypeData, 3 * 24};
  const Sent count{protocol::wire::kTypeData, 4};
  const Sent orbitals{protocol::wire::kTypeData, 36 * 6 + 4};
  const Sent coefficients{protocol::wire::kTypeData, 6 * 6 * 8};
  auto join = [](std::initializer_list<std::vector<Sent>> parts) {
    std::vector<Sent> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<Sent> firstStep = {results, perAtom, perAtom, perAtom, vectors, count, orbitals};
  const std::vector<Sent> dynamicsStep = {vectors, results, vectors, perAtom, vectors};
  struct Case {
    const char* what;
    protocol::wire::CalculationType type;
    std::function<void(Job&)> setUp;
    std::vector<Sent> expected;
  };
  const Case cases[] = {
      {"vibrations", protocol::wire::CalculationType::Vibrations, [](Job& j) { j.quantum->vibrationControl1 = 1; },
       join({firstStep, ModeBlocks(), {coefficients}})},
      {"vibrations without the energy first", protocol::wire::CalculationType::Vibrations, [](Job&) {}, ModeBlocks()},
      {"the first look of eigenvector following", protocol::wire::CalculationType::TransitionStateEigenvector,
       [](Job& j) { j.quantum->tsControl2 = 0; }, join({firstStep, ModeBlocks(), {coefficients}})},
      {"two steps of dynamics", protocol::wire::CalculationType::MolecularDynamics,
       [](Job& j) {
         j.run.heatTime = j.run.coolTime = 0;
         j.run.timeStep = 0.0005;
         j.run.runTime = 0.001;
         j.run.dataFrequency = 1;
       },
       join({dynamicsStep, dynamicsStep, {count, orbitals, coefficients}})},
  };
  for (const Case& c : cases) {
    Job job = WaterJob(5, 0);
    job.run.calculationType = static_cast<int32_t>(c.type);
    c.setUp(job);
    std::string why;
    EXPECT_EQ(Stream(job, &why), c.expected) << c.what;
    EXPECT_EQ(why, "") << c.what;
  }
}

// The second phase of eigenvector following climbs the mode the workbench
// chose from the first look's list: two cycles up the first and up the
// third mode of water leave different geometries, and a mode beyond the
// list is refused before any block goes out.
TEST(SemiEmpiricalStreams, TheSearchClimbsTheModeChosenFromTheFirstLook) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed";
  RegisterSemiEmpiricalBackEnd();
  struct Outcome {
    std::string why;
    size_t blocks = 0;
    std::vector<double> last;  // the last coordinates sent
  };
  auto search = [](int32_t mode) {
    Job job = WaterJob(5, 0);
    job.run.calculationType = static_cast<int32_t>(protocol::wire::CalculationType::TransitionStateEigenvector);
    job.run.maxCycles = 2;
    job.run.rmsGradient = 1e-9;
    job.quantum->tsControl2 = 1;
    job.quantum->tsMode = mode;
    std::optional<BackEnd> backEnd = MakeSemiEmpiricalBackEnd(-1);
    Outcome out;
    RunReporter reporter;
    out.why = RunJob(*backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& payload) {
      ++out.blocks;
      if (type == protocol::wire::kTypeData && payload.size() == 3 * 24) {
        out.last.resize(9);
        std::memcpy(out.last.data(), payload.data(), payload.size());
      }
      return true;
    });
    return out;
  };
  const Outcome first = search(1), third = search(3), beyond = search(4);
  ASSERT_EQ(first.why, "");
  ASSERT_EQ(third.why, "");
  ASSERT_EQ(first.last.size(), 9u);
  ASSERT_EQ(third.last.size(), 9u);
  double apart = 0;
  for (size_t k = 0; k < 9; ++k) apart = std::max(apart, std::abs(first.last[k] - third.last[k]));
  EXPECT_GT(apart, 1e-3) << "Å: the two searches climbed the same way";
  EXPECT_NE(beyond.why.find("mode 4 of 3"), std::string::npos) << beyond.why;
  EXPECT_EQ(beyond.blocks, 0u);
}

// Synchronous transit between ammonia and its mirror image through the
// hydrogens' plane ends at the flat transition state: every step sends its
// results, coordinates and per-atom blocks, and the last coordinates put the
// nitrogen in the plane of the hydrogens.
TEST(SemiEmpiricalStreams, SynchronousTransitOfAmmoniaEndsFlat) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed";
  RegisterSemiEmpiricalBackEnd();
  Job job = WaterJob(5, 0);
  job.atoms.clear();
  const double height = 0.38;
  for (int i = 0; i < 4; ++i) {
    JobAtom a;
    a.number = i;
    a.atomicNumber = i == 0 ? 7 : 1;
    a.mass = i == 0 ? 14.007 : 1.008;
    const double angle = 2.0 * M_PI * (i - 1) / 3.0;
    a.position = i == 0 ? Vec3{0, 0, height} : Vec3{0.98 * std::cos(angle), 0.98 * std::sin(angle), 0};
    job.atoms.push_back(a);
  }
  job.reactant = job.Positions();
  job.product = job.reactant;
  job.product[0][2] = -height;
  job.run.calculationType = static_cast<int32_t>(protocol::wire::CalculationType::TransitionStateSynchronous);
  job.run.maxCycles = 60;
  job.run.rmsGradient = 0.01;
  std::optional<BackEnd> backEnd = MakeSemiEmpiricalBackEnd(-1);
  std::vector<double> last;
  struct Noting : RunReporter {
    std::string warnings;
    void Warning(int32_t, const std::string& text) override { warnings += text + "\n"; }
  } reporter;
  const std::string why = RunJob(*backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& payload) {
    if (type == protocol::wire::kTypeData && payload.size() == 4 * 24) {
      last.resize(12);
      std::memcpy(last.data(), payload.data(), payload.size());
    }
    return true;
  });
  ASSERT_EQ(why, "") << reporter.warnings;
  ASSERT_EQ(last.size(), 12u);
  const double hydrogens = (last[5] + last[8] + last[11]) / 3;
  EXPECT_NEAR(last[2], hydrogens, 0.01) << "Å: the nitrogen lies in the hydrogens' plane";
}

TEST(SemiEmpiricalStreams, ExtendedHueckelRefusesRunsThatNeedGradientsBeforeAnyBlock) {
  for (protocol::wire::CalculationType type :
       {protocol::wire::CalculationType::Vibrations, protocol::wire::CalculationType::TransitionStateEigenvector,
        protocol::wire::CalculationType::MolecularDynamics}) {
    Job job = WaterJob(0, 0);
    job.run.calculationType = static_cast<int32_t>(type);
    std::string why;
    EXPECT_TRUE(Stream(job, &why).empty()) << static_cast<int>(type);
    EXPECT_NE(why.find("gradients"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace engine::se
