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

#include "engine/link/job_messages.h"
#include "engine/link/server_link.h"
#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "engine/wire/job_records.h"
#include "engine/wire/option_records.h"
#include "engine_server.h"
#include "mm_reference.h"
#include "mm_test_support.h"

extern char** environ;

namespace engine::mm {
namespace {

namespace fs = std::filesystem;
using link::LinkStatus;

const char* const kEntry = "/usr/share/pymol/data/tut/1hpv.pdb";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Runs the workbench headless on a script; answers its exit status.
int RunWorkbench(const fs::path& folder, const std::string& script) {
  const fs::path path = folder / "run.scr";
  std::ofstream(path) << script;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env.push_back(v);
  }
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    env.push_back(std::string(name) + "=" + (folder / "home").string());
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  fs::create_directories(folder / "home");
  fs::permissions(folder / "home", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = std::string(QUELMAR_BIN_DIR) + "/quelmar";
  std::string headless = "-headless";
  std::string scriptPath = path.string();
  char* argv[] = {program.data(), headless.data(), scriptPath.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The atoms of a native molecule file as the workbench sends them, with the
// molecule of each; type indexes from the parameter file's type names.
struct KvnSystem {
  std::vector<wire::EngineAtomRecord> atoms;
  std::vector<std::string> residueOf;
};

KvnSystem ReadKvn(const fs::path& path, const ParameterFile& p, const std::string& leaveOut) {
  std::map<std::string, int32_t> typeOf;
  for (int32_t t = 0; t < p.typeCount(); ++t) {
    std::string n = p.typeNames[t];
    std::transform(n.begin(), n.end(), n.begin(), ::toupper);
    typeOf.emplace(n, t);
  }
  KvnSystem out;
  std::ifstream in(path);
  std::string line, residue;
  // Molecules are read whole, then kept unless they hold the left-out residue.
  std::vector<wire::EngineAtomRecord> molecule;
  std::vector<std::vector<int32_t>> neighbours;
  bool keep = true;
  auto flush = [&] {
    if (keep) {
      const int32_t base = static_cast<int32_t>(out.atoms.size());
      for (size_t i = 0; i < molecule.size(); ++i) {
        auto& a = molecule[i];
        a.atomNumber = base + static_cast<int32_t>(i);
        a.neighbourCount = static_cast<int32_t>(neighbours[i].size());
        for (size_t k = 0; k < neighbours[i].size() && k < 12; ++k) a.neighbours[k] = (base + neighbours[i][k]) | (1 << 16);
        out.atoms.push_back(a);
      }
    }
    molecule.clear();
    neighbours.clear();
    keep = true;
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "mol") flush();
    if (word == "res") {
      int n;
      s >> n >> residue;
      if (residue == leaveOut) keep = false;
    }
    if (word != "atom") continue;
    int32_t number, count;
    std::string name, element, type, flags;
    wire::EngineAtomRecord a;
    s >> number >> name >> element >> type >> flags >> a.charge >> a.position[0] >> a.position[1] >> a.position[2] >>
        count;
    std::transform(type.begin(), type.end(), type.begin(), ::toupper);
    a.typeIndex = typeOf.count(type) ? typeOf[type] : 0;
    a.atomicNumber = element == "H" ? 1 : element == "C" ? 6 : element == "N" ? 7 : element == "O" ? 8 : 16;
    a.mass = a.typeIndex > 0 ? p.masses[a.typeIndex] : 12.0;
    std::vector<int32_t> nb;
    for (int32_t k = 0; k < count; ++k) {
      int32_t j;
      std::string order;
      s >> j >> order;
      nb.push_back(j - 1);
    }
    molecule.push_back(a);
    neighbours.push_back(nb);
    out.residueOf.push_back(residue);
  }
  flush();
  return out;
}

// The force-field options the workbench fills for AMBER's default set.
wire::ForceFieldOptionRecord AmberOptions(int32_t cutoff) {
  wire::ForceFieldOptionRecord f;
  f.distanceDependentDielectric = 1;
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
    link::ServerLink link;
    engine::testing::RecordedMessages messages;
  };
  std::unique_ptr<Server> Start(const wire::MechanicsRunRecord& run, const std::vector<wire::EngineAtomRecord>& atoms,
                                int32_t cutoff) {
    unsetenv("QUELMAR_ENGINE_BACKEND");
    auto s = std::make_unique<Server>();
    s->link.messages = &s->messages;
    s->link.replyTimeoutMs = 600000;
    std::string error;
    int32_t information = 0;
    EXPECT_EQ(s->link.StartLocal(engine::testing::ServerPath("quelmar-engine-mm"), 1, &error), LinkStatus::Ok)
        << error;
    EXPECT_EQ(link::ReceiveInformationWord(s->link, &information, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(link::SendParameterFile(s->link, par_, &error), LinkStatus::Ok) << error;
    EXPECT_EQ(link::SendBatchState(s->link, 0, "", &error), LinkStatus::Ok) << error;
    EXPECT_EQ(link::SendRecord(s->link, wire::Encode(run), &error), LinkStatus::Ok) << error;
    EXPECT_EQ(link::SendRecord(s->link, wire::Encode(AmberOptions(cutoff)), &error), LinkStatus::Ok) << error;
    EXPECT_EQ(link::SendAtoms(s->link, atoms, &error), LinkStatus::Ok) << error;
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
  auto s = Start(wire::MechanicsRunRecord{}, whole.atoms, 0);
  wire::ComputationResults r;
  std::string error;
  EXPECT_EQ(link::ReceiveResults(s->link, &r, &error), LinkStatus::ServerError);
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
    auto s = Start(wire::MechanicsRunRecord{}, protein.atoms, 0);
    wire::ComputationResults r;
    ASSERT_EQ(link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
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
    wire::MechanicsRunRecord run;
    run.calculationType = 1;
    run.maxCycles = 50;
    run.dataFrequency = 10;
    auto s = Start(run, protein.atoms, 1);
    const int32_t n = static_cast<int32_t>(protein.atoms.size());
    wire::ComputationResults r;
    std::vector<std::array<double, 3>> x;
    std::vector<double> energies;
    do {
      ASSERT_EQ(link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(link::ReceiveVectors(s->link, n, &x, &error), LinkStatus::Ok) << error;
      energies.push_back(r.totalEnergy);
    } while (!r.runFinished && energies.size() < 10);
    EXPECT_EQ(energies.size(), 5u);
    EXPECT_EQ(r.countA, 50);
    for (size_t k = 1; k < energies.size(); ++k) EXPECT_LT(energies[k], energies[k - 1]);
  }
  {
    // A hundred dynamics steps.
    wire::MechanicsRunRecord run;
    run.calculationType = 2;
    run.runTime = 0.1;
    run.timeStep = 0.001;
    run.dataFrequency = 25;
    auto s = Start(run, protein.atoms, 1);
    const int32_t n = static_cast<int32_t>(protein.atoms.size());
    wire::ComputationResults r;
    std::vector<std::array<double, 3>> v, x;
    int blocks = 0;
    do {
      ASSERT_EQ(link::ReceiveVectors(s->link, n, &v, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(link::ReceiveResults(s->link, &r, &error), LinkStatus::Ok) << error;
      ASSERT_EQ(link::ReceiveVectors(s->link, n, &x, &error), LinkStatus::Ok) << error;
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
