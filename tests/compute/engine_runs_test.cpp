// Runs inside the workbench's own process against the real computation
// server: which atoms travel, and what a run that ends early leaves behind.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/engine_runs.h"
#include "compute/runs/compute_runs.h"
#include "command/core_role_owners.h"
#include "command/log_file.h"
#include "command/message_sink.h"
#include "command/state_variable_table.h"
#include "core/change_mask.h"
#include "core/item_changes.h"
#include "core/numbered_text.h"
#include "core/test_molecules.h"
#include "protocol/catalogue.h"
#include "protocol/wire/dde_blocks.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "support/private_runtime_folder.h"

namespace {

using namespace test_molecules;
using protocol::wire::CalculationType;

class EngineRunsTest : public StructureTest {
 protected:
  void SetUp() override {
    UsePrivateRuntimeFolder();
    StructureTest::SetUp();
    ResetComputeState();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
    // The method's parameter file the run uploads; its contents are the
    // reference well's business only.
    // Tests running side by side share the file: it is put in place whole
    // and left there.
    std::string parFile = ForceFieldFilePath(GetCurrentParameterSetName(GetCurrentForceField()) + ".par");
    std::filesystem::create_directories(std::filesystem::path(parFile).parent_path());
    if (!std::filesystem::exists(parFile)) {
      std::string part = parFile + "." + std::to_string(getpid());
      std::ofstream(part, std::ios::binary) << std::string(100, 'p');
      std::filesystem::rename(part, parFile);
    }
  }
  void TearDown() override {
    ResetComputeState();
    bands::ResetNormalModeStore();
    ItemChanges().Install(nullptr);
    ResetChangeMask();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }

  // A methyl carbon with one hidden united-atom hydrogen and two shown ones,
  // and an oxygen.
  std::vector<AtomNode*> Methanol() {
    MoleculeNode* m = NewMolecule(GetWorkspace(), nullptr);
    AtomNode* c = NewAtom(m, kC);
    AtomNode* hidden = NewAtom(m, kH);
    AtomNode* h1 = NewAtom(m, kH);
    AtomNode* o = NewAtom(m, kO);
    Bond(c, hidden);
    Bond(c, h1);
    Bond(c, o);
    hidden->flags |= kAtomUnited;
    Place(c, 0, 0, 0);
    Place(hidden, 9, 9, 9);
    Place(h1, 1, 0.2, 0);
    Place(o, 3.5, 0.4, 0);
    for (AtomNode* a : {c, hidden, h1, o}) a->mass = 12;
    return {c, hidden, h1, o};
  }

};

// The hidden hydrogen is left out of the atoms, the count and its carbon's
// neighbours under every method, so what comes back lines up with what went.
TEST_F(EngineRunsTest, HiddenHydrogenIsLeftOutUnderEveryMethod) {
  auto atoms = Methanol();
  for (int32_t method : {0, 1, 2, 3}) {
    std::vector<AtomNode*> sent = EngineAtoms(method);
    ASSERT_EQ(sent, (std::vector<AtomNode*>{atoms[0], atoms[2], atoms[3]})) << method;
    auto records = BuildEngineAtomRecords(sent, method);
    ASSERT_EQ(records[0].neighbourCount, 2) << method;
    int32_t order = method == 0 ? (1 << 16) : 0;
    EXPECT_EQ(records[0].neighbours[0], 1 + order) << method;
    EXPECT_EQ(records[0].neighbours[1], 2 + order) << method;
    EXPECT_EQ(records[0].neighbours[2], -1) << method;
    EXPECT_EQ(records[2].atomNumber, 2);
    EXPECT_EQ(records[2].position[0], 3.5);
  }
}

// A run's status text reaches the status line and the log by one path: the
// single point's energy and gradient, then each optimisation step's line,
// the last standing when the run ends.
TEST_F(EngineRunsTest, ARunsStatusTextReachesTheStatusLineAndTheLog) {
  Methanol();
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("run-status-" + std::to_string(getpid()) + ".log");
  StartLog(log.c_str(), false);
  ASSERT_TRUE(RunComputation(CalculationType::SinglePoint));
  const protocol::wire::ComputationResults single = Compute().results;
  EXPECT_EQ(GetStatusMessageText(), NumberedText(kMsgSinglePointStatus, single.totalEnergy, single.rmsGradient));
  ASSERT_TRUE(RunComputation(CalculationType::Optimization));
  const protocol::wire::ComputationResults& r = Compute().results;
  const std::string lastStep =
      NumberedText(kMsgOptimizationStep, r.totalEnergy, r.rmsGradient, r.converged ? "YES" : "NO", r.countA, r.countB);
  EXPECT_EQ(GetStatusMessageText(), lastStep);
  StopLogQuietly();
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(log);
  const auto logged = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(logged(NumberedText(kMsgSinglePointLog, single.totalEnergy, single.rmsGradient)));
  EXPECT_TRUE(logged(lastStep));
}

// A single point in the process: the energy of the three shown atoms, and
// their gradients; the hidden hydrogen keeps none.
TEST_F(EngineRunsTest, SinglePointFillsResultsAndGradients) {
  auto atoms = Methanol();
  RunComputation(CalculationType::SinglePoint);
  const ComputeState& s = Compute();
  // Wells at x = 0, 1.5, 3: (0) + (0.25 + 0.04) + (0.25 + 0.16), times k/2.
  EXPECT_NEAR(s.results.totalEnergy, 50.0 * (0.29 + 0.41), 1e-9);
  EXPECT_NEAR(atoms[2]->gradient[0], 100.0 * (1 - 1.5), 1e-9);
  EXPECT_NEAR(atoms[3]->gradient[1], 100.0 * 0.4, 1e-9);
  EXPECT_EQ(atoms[1]->gradient[0], 0.0);
  EXPECT_FALSE(IsComputationBusy());
}

// The local socket server is kept from one run to the next, whatever their
// kinds: a search's optimisations follow each other on one server, and a
// vibration analysis or a single point follows an optimisation on it. It is
// started anew when the restart is asked (a method or parameter set
// changed), and when it went between two runs (killed, crashed: the next run
// starts a new one instead of waiting on the dead link, and reports nothing).
TEST_F(EngineRunsTest, LocalSocketServerIsKeptBetweenRunsAndReplacedWhenGoneOrChanged) {
  auto atoms = Methanol();
  ASSERT_TRUE(Compute().useSockets);
  auto backToTheStart = [&atoms] {
    Place(atoms[0], 0, 0, 0);
    Place(atoms[2], 1, 0.2, 0);
    Place(atoms[3], 3.5, 0.4, 0);
  };
  ASSERT_TRUE(RunComputation(CalculationType::Optimization));
  ASSERT_TRUE(Compute().link);
  const pid_t first = Compute().link->ServerProcess();
  ASSERT_GT(first, 0);
  EXPECT_TRUE(Compute().connected) << "the server waits for the next run";
  EXPECT_FALSE(IsComputationBusy());
  EXPECT_EQ(kill(first, 0), 0) << "the server process lives on";

  auto gone = [](pid_t pid) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      if (text.empty() || text.find(") Z") != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  };
  struct Case {
    const char* what;
    std::function<void()> between;
    CalculationType run;
    bool newServer;
  };
  const Case cases[] = {
      {"an optimisation follows", [] {}, CalculationType::Optimization, false},
      {"a single point follows", [] {}, CalculationType::SinglePoint, false},
      {"a vibration analysis follows", [] {}, CalculationType::Vibrations, false},
      {"molecular dynamics follows", [] {}, CalculationType::MolecularDynamics, false},
      {"an optimisation after the dynamics", [] {}, CalculationType::Optimization, false},
      {"the server was killed between runs",
       [&gone] {
         const pid_t pid = Compute().link->ServerProcess();
         kill(pid, SIGKILL);
         EXPECT_TRUE(gone(pid));
       },
       CalculationType::SinglePoint, true},
      {"a restart was asked (method or parameter set changed)", [] { Compute().engineRestartNeeded = true; },
       CalculationType::Optimization, true},
  };
  pid_t previous = first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.between();
    ShownMessages().clear();
    backToTheStart();
    RunOptions options = TakeRunOptions();
    options.run.runTime = 0.05;
    ASSERT_TRUE(RunComputation(c.run, options));
    EXPECT_EQ(Compute().results.runFinished, 1);
    if (c.run == CalculationType::SinglePoint) EXPECT_NEAR(Compute().results.totalEnergy, 50.0 * (0.29 + 0.41), 1e-9);
    EXPECT_TRUE(Compute().connected) << "the server waits for the next run";
    const pid_t now = Compute().link->ServerProcess();
    EXPECT_GT(now, 0);
    if (c.newServer) {
      EXPECT_NE(now, previous);
      EXPECT_TRUE(gone(previous));
    } else {
      EXPECT_EQ(now, previous);
    }
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_FALSE(IsComputationBusy());
    previous = now;
  }
  // The workbench's reset (its exit) ends the kept server.
  ASSERT_TRUE(Compute().connected);
  ResetComputeState();
  EXPECT_TRUE(gone(previous)) << "the kept server ends with the workbench";
}

// The kept server was sent the parameter file when it started: a file
// compiled again since (a parameter edited) goes to a new server, and the
// same file keeps the server.
TEST_F(EngineRunsTest, ARecompiledParameterFileStartsANewServer) {
  Methanol();
  const std::string parFile = ForceFieldFilePath(GetCurrentParameterSetName(GetCurrentForceField()) + ".par");
  // Put in place whole: runs of other tests may read it meanwhile (the
  // reference well reads none of it).
  auto write = [&parFile](char fill) {
    const std::string part = parFile + "." + std::to_string(getpid());
    std::ofstream(part, std::ios::binary) << std::string(100, fill);
    std::filesystem::rename(part, parFile);
  };
  write('p');
  ASSERT_TRUE(RunComputation(CalculationType::SinglePoint));
  const pid_t first = Compute().link->ServerProcess();
  struct Case {
    const char* what;
    char fill;
    bool newServer;
  };
  const Case cases[] = {
      {"the same file", 'p', false},
      {"the file compiled again with other parameters", 'q', true},
      {"that file again", 'q', false},
  };
  pid_t previous = first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.fill);
    ASSERT_TRUE(RunComputation(CalculationType::SinglePoint));
    const pid_t now = Compute().link->ServerProcess();
    EXPECT_EQ(now != previous, c.newServer);
    previous = now;
  }
  write('p');
}

// The kept server was sent only the lines its atoms' types can take: a run
// with a type outside them goes to a new server, one whose types were all
// sent stays on the kept one.
TEST_F(EngineRunsTest, ARunWithATypeNotSentStartsANewServer) {
  const std::vector<AtomNode*> atoms = Methanol();
  AtomNode* carbon = atoms[0];
  AtomNode* oxygen = atoms[3];
  carbon->typeIndex = 3;
  oxygen->typeIndex = 5;
  ASSERT_TRUE(RunComputation(CalculationType::SinglePoint));
  pid_t previous = Compute().link->ServerProcess();
  struct Case {
    const char* what;
    int32_t carbonType;
    int32_t oxygenType;
    bool newServer;
  };
  const Case cases[] = {
      {"the same types", 3, 5, false},
      {"a type the server was not sent", 3, 7, true},
      {"types all sent", 7, 7, false},
      {"the types of the first run, not sent to this server", 3, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    carbon->typeIndex = c.carbonType;
    oxygen->typeIndex = c.oxygenType;
    ASSERT_TRUE(RunComputation(CalculationType::SinglePoint));
    const pid_t now = Compute().link->ServerProcess();
    EXPECT_EQ(now != previous, c.newServer);
    previous = now;
  }
}

// A vibration analysis on the server kept from the run before it gives the
// modes a fresh server gives, whatever that run was: the atoms the run before
// moved are told as changed before the modes come, not after, when they
// would throw the new modes away.
TEST_F(EngineRunsTest, VibrationsOnTheKeptServerGiveTheModesOfAFreshServer) {
  auto atoms = Methanol();
  const std::vector<AtomNode*> shown = {atoms[0], atoms[2], atoms[3]};
  // Changes are told as in the program: the structure's change bits become
  // item changes, which reach the modes' discard.
  AllocateStateVariableTable();
  InstallItemChangeDelivery();
  ResetChangeMask();
  struct Seen {
    std::vector<bands::NormalMode> modes;
    std::vector<std::array<double, 3>> displacements;
  };
  // The modes as the user finds them: after the changes owed are told, as
  // the main loop tells them before it takes its next message.
  auto seen = [&shown] {
    FlushChangeNotifications();
    Seen out;
    out.modes = bands::NormalModes();
    for (int32_t k = 0; k < static_cast<int32_t>(out.modes.size()); ++k)
      for (const AtomNode* atom : shown) {
        std::array<double, 3> d{NAN, NAN, NAN};
        bands::ModeDisplacement(atom, k, &d);
        out.displacements.push_back(d);
      }
    return out;
  };
  auto backToTheStart = [&atoms] {
    Place(atoms[0], 0, 0, 0);
    Place(atoms[2], 1, 0.2, 0);
    Place(atoms[3], 3.5, 0.4, 0);
  };

  Compute().engineRestartNeeded = true;
  ASSERT_TRUE(RunVibrationalAnalysis());
  const Seen fresh = seen();
  ASSERT_EQ(fresh.modes.size(), 9u) << "three modes for each of the three shown atoms";

  struct Case {
    const char* what;
    CalculationType before;
  };
  const Case cases[] = {
      {"an optimisation, which moves the atoms", CalculationType::Optimization},
      {"molecular dynamics, which moves the atoms and gives them velocities", CalculationType::MolecularDynamics},
      {"a single point", CalculationType::SinglePoint},
      {"a vibration analysis", CalculationType::Vibrations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backToTheStart();
    RunOptions options = TakeRunOptions();
    options.run.runTime = 0.05;
    ShownMessages().clear();
    ASSERT_TRUE(RunComputation(c.before, options));
    ASSERT_TRUE(Compute().connected) << "the server waits for the next run";
    const pid_t kept = Compute().link->ServerProcess();
    ASSERT_TRUE(RunVibrationalAnalysis());
    EXPECT_EQ(Compute().link->ServerProcess(), kept) << "the vibrations ran on the kept server";
    const Seen now = seen();
    EXPECT_EQ(now.modes.size(), fresh.modes.size()) << "the modes are there, as many as a fresh server's";
    if (now.modes.size() != fresh.modes.size()) continue;
    for (size_t k = 0; k < now.modes.size(); ++k) {
      EXPECT_EQ(now.modes[k].frequency, fresh.modes[k].frequency) << k;
      EXPECT_EQ(now.modes[k].intensity, fresh.modes[k].intensity) << k;
    }
    EXPECT_EQ(now.displacements, fresh.displacements);
    EXPECT_TRUE(ShownMessages().empty());
  }
}

// An optimisation that converged, then one that never ran (refused for
// atoms on top of each other) or was cut short: the second does not report
// the first one's convergence.
TEST_F(EngineRunsTest, ARunWithoutResultsNeverReportsThePreviousConvergence) {
  auto atoms = Methanol();
  ASSERT_TRUE(RunComputation(CalculationType::Optimization));
  ASSERT_EQ(Compute().results.converged, 1);
  Place(atoms[3], atoms[2]->point.x, atoms[2]->point.y, atoms[2]->point.z);
  ErrorFrame frame;
  try {
    RunComputation(CalculationType::Optimization);
  } catch (const NumberedError&) {
  }
  EXPECT_EQ(GetLastErrorId(), kErrAtomsOverlap);
  PopErrorFrame(1);
  EXPECT_EQ(Compute().results.converged, 0);
  EXPECT_FALSE(IsComputationBusy());
}

// Cancel in the middle of a long dynamics run stops the server; the run ends
// without a further message, idle, and the atoms hold the positions of the
// last complete block.
TEST_F(EngineRunsTest, CancelMidRunStopsTheServerAndLeavesCompleteBlocks) {
  auto atoms = Methanol();
  Options().run.runTime = 1000;
  int slices = 0;
  Compute().duringWait = [&slices] {
    if (++slices == 50) CancelComputation();
  };
  RunComputation(CalculationType::MolecularDynamics);
  const ComputeState& s = Compute();
  EXPECT_TRUE(s.computationCancelled);
  EXPECT_FALSE(IsComputationBusy());
  EXPECT_EQ(std::count(ShownMessages().begin(), ShownMessages().end(), kErrEngineGone), 0)
      << "Cancel shows no message of its own";
  EXPECT_EQ(s.link->ServerProcess(), -1) << "the server is gone";
  // The hidden hydrogen never moves; the others stay near their wells.
  EXPECT_EQ(atoms[1]->point.x, 9);
  for (AtomNode* a : {atoms[0], atoms[2], atoms[3]}) EXPECT_TRUE(std::isfinite(a->point.x));
}

// A server killed in the middle of a run: the run ends with the link gone,
// the workbench is idle, and the next run starts a fresh server.
TEST_F(EngineRunsTest, KilledServerEndsTheRunAndTheNextRunWorks) {
  Methanol();
  Options().run.runTime = 1000;
  int slices = 0;
  Compute().duringWait = [&slices] {
    // Once results flow, the server goes without a word.
    pid_t pid = Compute().link ? Compute().link->ServerProcess() : -1;
    if (Compute().results.simulationTime > 0 && pid > 0 && ++slices == 1) kill(pid, SIGKILL);
  };
  // The run ended without its results: its error goes on to the caller.
  {
    ErrorFrame frame;
    try {
      RunComputation(CalculationType::MolecularDynamics);
    } catch (const NumberedError&) {
    }
    EXPECT_EQ(frame.errorFlag, 1);
    EXPECT_EQ(GetLastErrorId(), kErrEngineGone);
    PopErrorFrame(1);
  }
  EXPECT_EQ(std::count(ShownMessages().begin(), ShownMessages().end(), kErrEngineGone), 1);
  EXPECT_FALSE(IsComputationBusy());
  Compute().duringWait = nullptr;
  ShownMessages().clear();
  RunComputation(CalculationType::SinglePoint);
  double expected = 0;
  for (size_t i = 0; i < 3; ++i) {
    AtomNode* a = EngineAtoms()[i];
    expected += 50.0 * (std::pow(a->point.x - 1.5 * double(i), 2) + a->point.y * a->point.y + a->point.z * a->point.z);
  }
  EXPECT_NEAR(Compute().results.totalEnergy, expected, 1e-9);
  EXPECT_EQ(Compute().results.runFinished, 1);
  for (int32_t id : ShownMessages()) ADD_FAILURE() << "message " << id << " after the second run";
}

// The data period goes out as the largest count when it is below 1.
TEST_F(EngineRunsTest, DataPeriodBelowOneIsSentAsTheLargestCount) {
  Methanol();
  RunOptions options = TakeRunOptions();
  options.run.dataFrequency = 0;
  RunComputation(CalculationType::SinglePoint, options);
  EXPECT_EQ(options.run.dataFrequency, 2147483647) << "the record the run was handed went out so";
}

}  // namespace

namespace {

// With sockets off, the local server is a conversation server: it stays
// between runs (the second run reuses it) and the results are the same.
TEST_F(EngineRunsTest, ConversationServerStaysBetweenRuns) {
  auto atoms = Methanol();
  Compute().useSockets = false;
  RunComputation(CalculationType::SinglePoint);
  EXPECT_NEAR(Compute().results.totalEnergy, 50.0 * (0.29 + 0.41), 1e-9);
  ASSERT_TRUE(Compute().link);
  pid_t first = Compute().link->ServerProcess();
  EXPECT_GT(first, 0);
  EXPECT_TRUE(Compute().connected);
  Options().run.runTime = 0.05;
  RunComputation(CalculationType::MolecularDynamics);
  EXPECT_EQ(Compute().link->ServerProcess(), first);
  EXPECT_EQ(Compute().results.runFinished, 1);
  EXPECT_NEAR(Compute().results.simulationTime, 0.05, 1e-12);
  EXPECT_NE(atoms[2]->point.y, 0.2) << "the atoms moved";
  EXPECT_TRUE(ShownMessages().empty());
}

}  // namespace

namespace {

// The workbench finds its servers and their conversation by the numbered
// texts the catalogue names; the server program knows them by the
// catalogue's names: the two agree, and every server name is a number's.
TEST_F(EngineRunsTest, ServerNamesAndConversationNamesAgreeWithTheServer) {
  std::vector<std::string> names, served;
  for (int32_t id = 5968; id <= 5981; ++id) names.push_back(LoadResourceText(id));
  for (const protocol::catalogue::Server& server : protocol::catalogue::Servers()) {
    EXPECT_EQ(LoadResourceText(server.localText), server.local);
    EXPECT_EQ(LoadResourceText(server.remoteText), server.remote);
    served.push_back(server.local);
    served.push_back(server.remote);
  }
  std::sort(names.begin(), names.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(names, served);
  EXPECT_EQ(LoadResourceText(kTextEngineTopicName), protocol::wire::kEngineTopic);
  EXPECT_EQ(LoadResourceText(kTextEngineFormatName), protocol::wire::kEngineItem);
}

}  // namespace

#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "compute/engine_settings.h"
#include "protocol/link/dde_link.h"

namespace {

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A batch server writes its files after the run has ended on the
// workbench's side: they are waited for, each written whole.
bool AppearsWithin(const std::filesystem::path& path, int seconds) {
  for (int i = 0; i < seconds * 20 && !std::filesystem::exists(path); ++i) usleep(50000);
  return std::filesystem::exists(path);
}

// In batch mode a run sends the job and ends at once; the server computes
// alone and writes its report and property file into the log folder, where
// the system went as Batch<index>.kvn. The status line says where, and the
// next run takes the next index. The same over sockets and conversations.
TEST_F(EngineRunsTest, BatchRunsLeaveTheirReportBesideTheSystemOverEitherTransport) {
  auto atoms = Methanol();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-batch-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string keptLogFolder = GetProgramPaths().logFolder;
  GetProgramPaths().logFolder = folder.string() + "/";
  const int32_t keptMode = *ComputeModeStorage();
  *ComputeModeStorage() = 1;
  int32_t index = 3;
  for (bool sockets : {true, false}) {
    SCOPED_TRACE(sockets ? "sockets" : "conversation");
    Compute().useSockets = sockets;
    Compute().batchIndex = index;
    const double y = atoms[2]->point.y;
    EXPECT_TRUE(RunComputation(CalculationType::SinglePoint));
    EXPECT_FALSE(IsComputationBusy());
    EXPECT_EQ(Compute().batchIndex, index + 1);
    const auto [status, text] = test_support::CoreRoles().TakeLastStatus();
    EXPECT_EQ(status, kMsgBatchResultsPlaced);
    EXPECT_NE(text.find("Batch" + std::to_string(index) + ".TXT"), std::string::npos) << text;
    EXPECT_EQ(atoms[2]->point.y, y) << "nothing comes back into the system";
    const std::string stem = (folder / ("Batch" + std::to_string(index))).string();
    EXPECT_NE(FileText(stem + ".kvn").find("atom"), std::string::npos);
    ASSERT_TRUE(AppearsWithin(stem + ".EXT", 60));
    ASSERT_TRUE(AppearsWithin(stem + ".TXT", 60));
    const std::string property = FileText(stem + ".EXT");
    EXPECT_EQ(property.rfind("[TVH begin]", 0), 0u) << property;
    EXPECT_NE(property.find("[total-energy]\n35\n"), std::string::npos) << property;
    EXPECT_NE(property.find("[TVH end]"), std::string::npos) << property;
    const std::string report = FileText(stem + ".TXT");
    EXPECT_NE(report.find("single point of 3 atoms"), std::string::npos) << report;
    EXPECT_NE(report.find("energy 35 kcal/mol"), std::string::npos) << report;
    ++index;
  }
  // The next interactive run reaches a server of its own, not the one that
  // may still be busy with the batch job.
  *ComputeModeStorage() = 0;
  EXPECT_TRUE(RunComputation(CalculationType::SinglePoint));
  EXPECT_NEAR(Compute().results.totalEnergy, 35.0, 1e-9);
  *ComputeModeStorage() = keptMode;
  GetProgramPaths().logFolder = keptLogFolder;
  std::filesystem::remove_all(folder);
}

// The stored settings choose how the server is reached: without networking
// the server is local whatever kind was stored, host and user come only with
// the remote kind, the node count stays within 1 to 256, and with UseSockets
// off the next local run talks to a conversation server.
TEST_F(EngineRunsTest, StoredSettingsChooseHowTheServerIsReached) {
  AddEngineSettingsOwner();
  struct Case {
    const char* what;
    int32_t networking, kind, nodes;
    int32_t wantKind, wantNodes;
    const char* wantHost;
  };
  const Case cases[] = {
      {"networking off", 0, kEngineRemote, 4, kEngineLocal, 4, "far.example"},
      {"remote", 1, kEngineRemote, 999, kEngineRemote, 256, "far.example"},
      {"local with networking", 1, kEngineLocal, 0, kEngineLocal, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetComputeState();
    SettingsRecord record;
    record.SetInt("Networking", c.networking);
    record.SetInt("BackendCommunications", c.kind);
    record.SetText("BackendEthernetServer", "far.example");
    record.SetText("BackendUserId", "chem");
    record.SetInt("BackendNodes", c.nodes);
    record.SetInt("UseSockets", 1);
    ApplySettingsRecord(record, false);
    EXPECT_EQ(Compute().engineKind, c.wantKind);
    EXPECT_EQ(Compute().nodes, c.wantNodes);
    EXPECT_STREQ(Compute().host, c.wantHost);
    EXPECT_TRUE(Compute().useSockets);
  }
  ResetComputeState();
  SettingsRecord record;
  record.SetInt("UseSockets", 0);
  ApplySettingsRecord(record, false);
  auto atoms = Methanol();
  RunComputation(CalculationType::SinglePoint);
  EXPECT_NEAR(Compute().results.totalEnergy, 35.0, 1e-9);
  EXPECT_FALSE(Compute().localSocketTransport);
  EXPECT_NE(dynamic_cast<protocol::link::ConversationLink*>(Compute().link.get()), nullptr);
}

}  // namespace
