// The workbench program types a protein entry with AMBER and compiles its
// parameter file; the server program computes it: a single point, a
// fifty-cycle optimisation and a hundred dynamics steps. The inhibitor of the
// entry has no AMBER parameters, and the server refuses the whole entry
// naming its atoms.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "protocol/link/job_messages.h"
#include "protocol/link/server_link.h"
#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "engine_server.h"
#include "mm_reference.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

using testing::KvnSystem;
using testing::kEntry;
using testing::ReadBytes;
using testing::ReadKvn;
using testing::RunWorkbench;

namespace fs = std::filesystem;
using protocol::link::LinkStatus;

// The force-field options the workbench fills for AMBER's default set.
protocol::wire::ForceFieldOptionRecord AmberOptions(int32_t cutoff, bool distanceDependent = true) {
  protocol::wire::ForceFieldOptionRecord f;
  f.distanceDependentDielectric = distanceDependent ? 1 : 0;
  f.inverseDielectricScale = 1.0;
  f.electrostatic14Scale = 0.5;
  f.vdw14Scale = 0.5;
  f.cutoffType = cutoff;
  f.innerCutoff = 8;
  f.outerCutoff = 10;
  return f;
}

class EntryWithAmber : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kEntry)) return;
    folder_ = fs::temp_directory_path() / ("quelmar-mm-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const std::string script = std::string("molecular-mechanics-method = amber\nfile-format = pdb\nopen-file \"") +
                               kEntry + "\"\nmenu-build-calculate-types\nmenu-setup-compile-parameter-file\n" +
                               "file-format = kvn\nwrite-file \"" + (folder_ / "entry.kvn").string() + "\"\n";
    status_ = RunWorkbench(folder_, script);
    for (const auto& e : fs::recursive_directory_iterator(folder_ / "home")) {
      if (e.path().extension() == ".par") par_ = ReadBytes(e.path());
    }
  }
  static void TearDownTestSuite() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  void SetUp() override {
    if (!fs::exists(kEntry)) GTEST_SKIP() << kEntry << " is not installed";
    ASSERT_EQ(status_, 0) << "the workbench script failed";
    ASSERT_FALSE(par_.empty()) << "no parameter file was compiled";
    std::string error;
    auto p = ReadParameterFile(par_, &error);
    ASSERT_TRUE(p) << error;
    parameters_ = *p;
  }

  struct Server {
    protocol::link::ServerLink link;
    engine::testing::RecordedMessages messages;
  };
  std::unique_ptr<Server> Start(const protocol::wire::MechanicsRunRecord& run,
                                const std::vector<protocol::wire::EngineAtomRecord>& atoms, int32_t cutoff,
                                bool distanceDependent = true) {
    unsetenv("QUELMAR_ENGINE_BACKEND");
    auto s = std::make_unique<Server>();
    s->link.messages = &s->messages;
    s->link.replyTimeoutMs = 600000;
    std::string error;
    int32_t information = 0;
    EXPECT_EQ(s->link.StartLocal(engine::testing::ServerPath("quelmar-engine-mm"), 1, &error), LinkStatus::Ok)
        << error;
    EXPECT_EQ(protocol::link::ReceiveInformationWord(s->link, &information, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::SendParameterFile(s->link, par_, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::SendBatchState(s->link, 0, "", &error), LinkStatus::Ok) << error;
    EXPECT_EQ(protocol::link::SendRecord(s->link, protocol::wire::Encode(run), &error), LinkStatus::Ok) << error;
    EXPECT_EQ(
        protocol::link::SendRecord(s->link, protocol::wire::Encode(AmberOptions(cutoff, distanceDependent)), &error),
        LinkStatus::Ok)
        << error;
    EXPECT_EQ(protocol::link::SendAtoms(s->link, atoms, &error), LinkStatus::Ok) << error;
    return s;
  }

  static inline fs::path folder_;
  static inline int status_ = -1;
  static inline std::vector<uint8_t> par_;
  ParameterFile parameters_;
};

TEST_F(EntryWithAmber, TheInhibitorWithoutParametersIsRefusedByItsAtoms) {
  const KvnSystem whole = ReadKvn(folder_ / "entry.kvn", parameters_, "");
  ASSERT_GT(whole.atoms.size(), 3000u);
  auto s = Start(protocol::wire::MechanicsRunRecord{}, whole.atoms, 0);
  protocol::wire::ComputationResults r;
  std::string error;
  EXPECT_EQ(protocol::link::ReceiveResults(s->link, &r, &error), LinkStatus::ServerError);
  EXPECT_NE(error.find("no parameters for"), std::string::npos) << error;
  // The first atom named belongs to the inhibitor (residue 478).
  const size_t at = error.find(": stretch ");
  ASSERT_NE(at, std::string::npos) << error;
  const int32_t atom = std::atoi(error.c_str() + at + 10);
  ASSERT_GT(atom, 0);
  EXPECT_EQ(whole.residueOf[atom - 1], "478") << error;
}

TEST_F(EntryWithAmber, ProteinSinglePointOptimisationAndDynamics) {
  const KvnSystem protein = ReadKvn(folder_ / "entry.kvn", parameters_, "478");
  ASSERT_GT(protein.atoms.size(), 3000u);
  std::string error;
  {
    // Single point without a cut-off.
    auto s = Start(protocol::wire::MechanicsRunRecord{}, protein.atoms, 0);
    protocol::wire::ComputationResults r;
    ASSERT_EQ(protocol::link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
    const std::vector<MmAtom> atoms = testing::AtomsOfRecords(protein.atoms);
    MmOptions o;
    o.distanceDependentDielectric = true;
    o.inverseDielectricScale = 1.0;
    // Term by term as the plain reading of the forms computes them.
    const TermEnergies want = reference::Evaluate(parameters_, atoms, o);
    const double got[6] = {r.stretchEnergy, r.bendEnergy, r.torsionEnergy, r.nonbondEnergy, r.hydrogenBondEnergy,
                           r.electrostaticEnergy};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-5 * (1 + std::fabs(want[k]))) << k;
    EXPECT_GT(r.stretchEnergy, 0);
    EXPECT_GT(r.torsionEnergy, 0);
    EXPECT_LT(r.electrostaticEnergy, 0);
    EXPECT_LT(r.totalEnergy, 0) << "a folded protein with its waters";
  }
  {
    // Fifty optimisation cycles with a switched cut-off: the energy falls.
    protocol::wire::MechanicsRunRecord run;
    run.calculationType = 1;
    run.maxCycles = 50;
    run.dataFrequency = 10;
    auto s = Start(run, protein.atoms, 1);
    const int32_t n = static_cast<int32_t>(protein.atoms.size());
    protocol::wire::ComputationResults r;
    std::vector<std::array<double, 3>> x;
    std::vector<double> energies;
    do {
      ASSERT_EQ(protocol::link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(protocol::link::ReceiveVectors(s->link, n, &x, &error), LinkStatus::Ok) << error;
      energies.push_back(r.totalEnergy);
    } while (!r.runFinished && energies.size() < 10);
    EXPECT_EQ(energies.size(), 5u);
    EXPECT_EQ(r.countA, 50);
    for (size_t k = 1; k < energies.size(); ++k) EXPECT_LT(energies[k], energies[k - 1]);
  }
  {
    // A hundred dynamics steps, with a constant dielectric: the entry's
    // crystal waters have hydrogens without van der Waals terms, and under
    // the distance-dependent dielectric's 1/r² one of them may fall onto a
    // carboxylate oxygen within a few hundred steps, as the random
    // velocities have it (it did at some seeds before the switched cut-off
    // switched the electrostatic force, and does at this one since).
    protocol::wire::MechanicsRunRecord run;
    run.calculationType = 2;
    run.runTime = 0.1;
    run.timeStep = 0.001;
    run.dataFrequency = 25;
    auto s = Start(run, protein.atoms, 1, false);
    const int32_t n = static_cast<int32_t>(protein.atoms.size());
    protocol::wire::ComputationResults r;
    std::vector<std::array<double, 3>> v, x;
    int blocks = 0;
    do {
      ASSERT_EQ(protocol::link::ReceiveVectors(s->link, n, &v, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(protocol::link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(protocol::link::ReceiveVectors(s->link, n, &x, &error), LinkStatus::Ok) << error;
      ++blocks;
      EXPECT_TRUE(std::isfinite(r.totalEnergy) && std::isfinite(r.temperature));
    } while (!r.runFinished && blocks < 10);
    EXPECT_EQ(blocks, 4);
    EXPECT_NEAR(r.simulationTime, 0.1, 1e-9);
    EXPECT_GT(r.temperature, 100);
    EXPECT_LT(r.temperature, 1000);
  }
}

}  // namespace
}  // namespace engine::mm
