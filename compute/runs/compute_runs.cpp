#include "compute/runs/compute_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/log_file.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/script_files.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "compute/runs/averages.h"
#include "compute/runs/averages_window.h"
#include "compute/runs/mode_animation.h"
#include "compute/runs/polarizability_dialog.h"
#include "compute/runs/potential_scan.h"
#include "compute/runs/run_dialogs.h"
#include "compute/runs/transition_state_dialog.h"
#include "compute/setup/setup_dialogs.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "core/status_line.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_writer.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "protocol/catalogue.h"
#include "view/avi_recording.h"
#include "view/image_capture.h"

namespace compute {

namespace {

namespace wire = protocol::wire;
using wire::CalculationType;

constexpr int32_t kDataFrequencyItem = 24726;
// Debye per (atomic unit of field x cubic Angstrom): the polarizability of
// a finite-field dipole difference.
constexpr double kDebyeFieldFactor = 2.5418;
// The step of a polarizability run that has none.
constexpr double kDefaultPolarizabilityStep = 0.0005;
// The playback script in the program folder.
constexpr const char* kPlaybackScript = "chem_dynamics.scr";

ComputeRunsState& R() { return ComputeRuns(); }

std::string FileWord() {
  const char* name = GetCurrentFileName();
  return name != nullptr && name[0] != '\0' ? std::string(name) : LoadResourceText(kUntitledText);
}

std::string MethodWord(const RunOptions& options) {
  std::string word;
  LoadListWord(&word, options.calculationMethod, kCalculationMethodList, 0);
  return word;
}

// The lines that say which method a run uses: the force field's word, the
// semi-empirical method's word, or the density functional's exchange and
// correlation (a hybrid functional names both in one).
void LogMethodLines(const RunOptions& options) {
  namespace catalogue = protocol::catalogue;
  const int32_t method = options.calculationMethod;
  if (!catalogue::IsQuantum(method) && catalogue::FindFamily(method) != nullptr) {
    LogText("%s", GetForceFieldName(GetCurrentForceField()).c_str());
  } else if (catalogue::TakesSemiEmpiricalFiles(method)) {
    LogText("%s", ::MethodWord(method, options.semiEmpiricalMethod).c_str());
  } else if (catalogue::TakesFunctionals(method)) {
    const int32_t exchange = options.quantum.exchangeFunctional;
    std::string word;
    LoadListWord(&word, exchange, kExchangeFunctionalList, 0);
    // A whole exchange-correlation functional (a hybrid) takes no correlation.
    const catalogue::Functional *x = nullptr, *c = nullptr;
    if (catalogue::ChooseFunctionals(exchange, options.quantum.correlationFunctional, &x, &c).empty() && c == nullptr) {
      LogText("Exchange-Correlation=%s", word.c_str());
      return;
    }
    LogText("Exchange=%s", word.c_str());
    LoadListWord(&word, options.quantum.correlationFunctional, kCorrelationFunctionalList, 0);
    LogText("Correlation=%s", word.c_str());
  }
}

// A run's first lines in the log: what it is, by which method, on which file.
void LogRun(int32_t id, const RunOptions& options) {
  if (!IsLogOpen()) return;
  LogMessage(id, MethodWord(options).c_str(), FileWord().c_str());
  LogMethodLines(options);
}

bool HaveAtoms() {
  if (CountAtomsInNode(GetWorkspace()) > 0) return true;
  ShowWarning(kWarnNoAtomToCompute);
  return false;
}

// Whether the method of the options offers a kind of run (its catalogue row:
// a method without gradients offers single points only).
bool Offers(const RunOptions& options, CalculationType type) {
  const protocol::catalogue::MethodRow* row = FindMethodRow(options);
  return row == nullptr || protocol::catalogue::Offers(*row, type);
}

CalculationType TypeOf(int32_t calculationType) { return CalculationType(calculationType & 0xFF); }

// ---- Snapshots ----------------------------------------------------------------------------------

std::string SnapshotName() {
  const char* name = GetSnapshotFileName();
  return name != nullptr ? std::string(name) : std::string();
}

std::string WithoutExtension(std::string path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path;
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  if (a.empty() || b.empty()) return false;
  std::filesystem::path pa = std::filesystem::weakly_canonical(a, e1);
  std::filesystem::path pb = std::filesystem::weakly_canonical(b, e2);
  return !e1 && !e2 ? pa == pb : a == b;
}

// A snapshot write that failed (a full disk): the file is given up, so the
// end of the run does not report it a second time, and the run ends with
// the error naming it.
[[noreturn]] void SnapshotWriteFailed() {
  R().snapshots.writer.Close();
  RaiseError(kErrWriteFile, SnapshotName().c_str());
}

// The recording: the snapshot file is the chosen name with the snapshot
// extension, and the system goes as a native molecule file under the chosen
// name itself, so the frames have their molecule beside them. Neither is
// ever the user's molecule file, and the system is not written where the
// frames go.
void CreateSnapshotFile(const RunOptions& options) {
  SnapshotState& st = R().snapshots;
  const std::string chosen = SnapshotName();
  if (chosen.empty()) RaiseError(kErrRecordNoFile);
  const std::string path = WithoutExtension(chosen) + LoadResourceText(kSnapshotExtension);
  const char* molecule = GetCurrentFileName();
  if (molecule != nullptr && SamePath(path, molecule)) RaiseError(kErrSnapshotOverMolecule, molecule);
  if (!SamePath(chosen, path) && (molecule == nullptr || !SamePath(chosen, molecule)))
    SaveKvnFile(chosen.c_str(), nullptr);
  SetSnapshotFileName(path.c_str());
  if (!st.writer.Create(path, options.run)) RaiseError(kErrWriteFile, path.c_str());
  st.run = st.writer.Run();
  st.haveRun = true;
  st.stepCounter = 0;
}

void WriteSnapshotFrame(const RunOptions& options) {
  SnapshotState& st = R().snapshots;
  const ComputeState& s = Compute();
  if (st.mode == 2 && st.writer.IsOpen() && st.stepCounter % std::max(1, st.snapshotPeriod) == 0) {
    std::vector<std::array<double, 3>> positions, velocities;
    for (const AtomNode* a : EngineAtoms(options.calculationMethod)) {
      positions.push_back({a->point.x, a->point.y, a->point.z});
      velocities.push_back({a->velocity[0], a->velocity[1], a->velocity[2]});
    }
    if (!st.writer.WriteFrame(positions, velocities, s.results)) SnapshotWriteFailed();
    LogMessage(kLogSnapshotWritten, SnapshotName().c_str());
  }
  ++st.stepCounter;
  AccumulateAverages(st.stepCounter, false, s.results);
}

// At the end of every dynamics run: a recording that received steps and atoms
// gets its header; one that did not leaves no snapshot name behind.
void FinishSnapshotFile(const RunOptions& options) {
  SnapshotState& st = R().snapshots;
  if (st.mode != 2 || !st.writer.IsOpen()) {
    FinishAveragesFile();
    return;
  }
  if (st.writer.Atoms() > 0 && st.stepCounter > 0) {
    const int32_t period = std::max(1, st.snapshotPeriod);
    const int32_t stepsPerFrame = period * options.run.dataFrequency;
    const bool ok = st.writer.Finish(stepsPerFrame);
    st.header.frameCount = st.writer.Frames();
    st.header.atomCount = st.writer.Atoms();
    st.header.stepsPerFrame = stepsPerFrame;
    st.playbackStart = 0;
    st.playbackEnd = (st.stepCounter - 1) / period;
    NotifyStateVariableChanged(kItemDynamicsPlaybackEnd);
    if (!ok) {
      CloseAveragesFile();
      RaiseError(kErrWriteFile, SnapshotName().c_str());
    }
  } else {
    st.writer.Close();
    SetSnapshotFileName(nullptr);
  }
  FinishAveragesFile();
}

// Opens the snapshot file and checks it against the system's atoms under
// `method`.
snapshot::Head OpenSnapshot(std::ifstream& in, const std::string& name, int32_t method) {
  in.open(name, std::ios::binary);
  if (!in) RaiseError(kErrReadFile, name.c_str());
  snapshot::Head head;
  snapshot::ReadFailure failure;
  if (!snapshot::ReadHead(in, &head, &failure)) {
    if (failure.newerVersion) RaiseError(kErrSnapshotVersion, name.c_str(), failure.version);
    RaiseError(kErrSnapshotDamaged, name.c_str(), static_cast<long>(failure.offset), failure.what.c_str());
  }
  const std::vector<wire::EngineAtomRecord> records = BuildEngineAtomRecords(EngineAtoms(method), method);
  if (static_cast<int32_t>(records.size()) != head.header.atomCount) RaiseError(kErrSnapshotAtomCount, name.c_str());
  for (size_t i = 0; i < records.size(); ++i) {
    const std::vector<uint8_t> bytes = wire::Encode(records[i]);
    int32_t words[8];
    std::memcpy(words, bytes.data(), sizeof words);
    const auto& stored = head.atomWords[i];
    if (stored[0] != words[0] || stored[1] != words[1] || stored[6] != words[6] || stored[7] != words[7])
      RaiseError(kErrSnapshotAtomDiffers, name.c_str());
  }
  return head;
}

// The view after a shown step; a movie being recorded takes it as a frame.
void RefreshDynamicsView() {
  UpdateAllCentresOfMass();
  RequestRedraw();
  if (IsAviRecording()) CopyImage(0);
}

}  // namespace

int32_t PlayBackSnapshots(int32_t method) {
  ComputeState& s = Compute();
  SnapshotState& st = R().snapshots;
  st.framesShown = 0;
  const std::string name = SnapshotName();
  if (name.empty()) RaiseError(kErrPlaybackNoFile);
  std::ifstream in;
  const snapshot::Head head = OpenSnapshot(in, name, method);
  const int32_t frames = head.header.frameCount;
  if (frames < 1) RaiseError(kErrPlaybackNoFile);
  // The playback period: the run record of the file as the options left it.
  const int32_t period = std::max(1, st.haveRun ? st.run.dataFrequency : head.run.dataFrequency);
  // A file of one frame plays that frame.
  if (frames > 1 && period > frames - 1) RaiseError(kErrDataPeriodTooLong, period);
  const int32_t first = std::clamp(st.playbackStart, 0, frames - 1);
  const int32_t last = std::clamp(st.playbackEnd, first, frames - 1);
  const std::string script = platform::ProgramFolder() + "/" + kPlaybackScript;
  const bool haveScript = std::filesystem::exists(script);

  RunCancelHandler previous = SetCancelHandler(CancelComputation);
  s.computationCancelled = false;
  SetComputationBusy(true);
  RefreshAverages(true, TypeOf(head.run.calculationType) == CalculationType::MonteCarlo ? 8 : 2, head.run);
  struct Ending {
    RunCancelHandler previous;
    ~Ending() {
      CloseAveragesFile();
      StopAviRecording();
      SetComputationBusy(false);
      SetCancelHandler(previous);
    }
  } ending{previous};
  OpenAveragesFile(name);

  const std::vector<AtomNode*> atoms = EngineAtoms(method);
  const int32_t refresh = std::max(1, s.viewRefreshPeriod);
  int32_t shown = -1;
  for (int32_t f = first; f <= last; f += period) {
    PumpMessages(100);
    if (!IsComputationBusy() || s.computationCancelled) break;
    snapshot::Frame frame;
    snapshot::ReadFailure failure;
    if (!snapshot::ReadFrame(in, head, f, &frame, &s.results, &failure))
      RaiseError(kErrSnapshotDamaged, name.c_str(), static_cast<long>(failure.offset), failure.what.c_str());
    s.resultsDelivered = true;  // the frame's results, as its run computed them
    for (size_t i = 0; i < atoms.size(); ++i) {
      atoms[i]->point.x = frame.positions[i][0];
      atoms[i]->point.y = frame.positions[i][1];
      atoms[i]->point.z = frame.positions[i][2];
      for (int k = 0; k < 3; ++k) atoms[i]->velocity[k] = frame.velocities[i][k];
    }
    if (!atoms.empty()) {
      RecomputeStoredSelectionCentre();
      AddChangeFlags(0x14, haveScript ? 0 : 1);
    }
    const int32_t step = f - first;
    if (step % refresh == 0) {
      RefreshDynamicsView();
      if (haveScript) {
        SetComputationBusy(false);
        RunScriptFile(script.c_str(), true);
        SetComputationBusy(true);
      }
    }
    ShowStructureStatus(kStatusPlaybackFrame, f, frames - 1, s.results.simulationTime, s.results.totalEnergy);
    LogMessage(kStatusPlaybackFrame, f, frames - 1, s.results.simulationTime, s.results.totalEnergy);
    AccumulateAverages(f, true, s.results);
    ++st.framesShown;
    shown = step;
  }
  if (shown >= 0 && shown % refresh != 0) RefreshDynamicsView();
  FinishAveragesFile();
  return st.framesShown;
}

ComputeRunsState& ComputeRuns() {
  static ComputeRunsState state;
  return state;
}

void ResetComputeRuns() {
  ComputeRunsState& r = ComputeRuns();
  r.snapshots.writer.Close();
  r.polarizability = {};
  r.scan = {};
  r.snapshots.mode = 0;
  r.snapshots.snapshotPeriod = 1;
  r.snapshots.playbackStart = r.snapshots.playbackEnd = 0;
  r.snapshots.header = {};
  r.snapshots.haveRun = false;
  r.snapshots.stepCounter = 0;
  r.snapshots.framesShown = 0;
  r.monteCarlo = {};
  ResetAverages();
}

// ---- Single point, polarizability, optimisation, vibrations ------------------------------------

bool RunSinglePoint(RunOptions& options) {
  if (!HaveAtoms()) return false;
  LogRun(kLogSinglePointRun, options);
  return RunComputation(CalculationType::SinglePoint, options);
}

bool RunSinglePoint() {
  RunOptions options = TakeRunOptions();
  return RunSinglePoint(options);
}

void SinglePointCommand() {
  RunOptions options = TakeRunOptions();
  if (options.quantum.polarizability != 0) {
    double* limit = nullptr;
    // The SCF limit of the method's own options.
    if (protocol::catalogue::TakesAbInitioOptions(options.calculationMethod))
      limit = &options.abInitio.scfConvergence;
    else if (protocol::catalogue::IsQuantum(options.calculationMethod))
      limit = &options.quantum.scfConvergence;
    if (limit != nullptr && *limit > 1e-7) {
      ShowMessageBox(0, "Warning", "SCF convergence limit has been set to 1.0e-8", 0);
      *limit = 1e-8;
      Options().quantum.scfConvergence = options.quantum.scfConvergence;
      Options().abInitio.scfConvergence = options.abInitio.scfConvergence;
    }
    RunPolarizability(options);
    return;
  }
  options.quantum.computeEnergy = 1;
  RunSinglePoint(options);
}

// Compute > Single Point CI: the configuration interaction of this single
// point is chosen in its dialog on a copy of the quantum options, which
// replaces them on OK; then the single point runs. A system with fewer
// valence orbitals than occupied ones gets none.
void SinglePointCiCommand() {
  const OptionState& o = Options();
  if (o.calculationMethod == kMethodMechanics || !HaveAtoms()) return;
  protocol::wire::QuantumOptionRecord copy = o.quantum;
  const int32_t electrons = CountValenceElectrons();
  const int32_t occupied = o.calculationMethod == kMethodSemiEmpirical
                               ? (electrons + 1 - copy.totalCharge - copy.multiplicity) / 2 + copy.multiplicity - 1
                               : (electrons - copy.totalCharge) / 2;
  if (CountWorkspaceOrbitals() < occupied) {
    ShowWarning(kWarnTooFewValenceOrbitals);
    SetVariableFromInteger(kItemConfigurationInteraction, 0);
    return;
  }
  if (!RunConfigurationInteractionDialog(&copy, o.calculationMethod == kMethodSemiEmpirical ? 2 : -1)) return;
  copy.computeEnergy = 1;
  copy.plotRequested = 0;
  ApplyQuantumOptionRecord(copy);
  RunSinglePoint();
}

void RunPolarizability() {
  RunOptions options = TakeRunOptions();
  RunPolarizability(options);
}

// Six runs in fields +F and -F along each axis, then one without a field.
// The tensor is computed only when all six ended; after a cancel or a
// failure nothing is shown as a result and the next run starts a fresh
// server.
void RunPolarizability(RunOptions& options) {
  ComputeState& s = Compute();
  Polarizability& p = R().polarizability;
  p = {};
  if (!HaveAtoms()) return;
  protocol::wire::QuantumOptionRecord& q = options.quantum;
  const double step =
      std::abs(q.polarizabilityField) > 0 ? std::abs(q.polarizabilityField) : kDefaultPolarizabilityStep;
  std::array<std::array<double, 3>, 3> d{};
  int32_t ended = 0;
  bool broken = false;
  // A run that fails ends the series; its error goes on after the status.
  ErrorFrame frame;
  try {
    for (double field : {step, -step}) {
      for (int32_t axis = 0; axis < 3 && !broken; ++axis) {
        q.polarizabilityField = field;
        q.polarizabilityAxis = axis;
        ++p.singlePoints;
        if (!RunSinglePoint(options)) {
          broken = true;
          break;
        }
        ++ended;
        for (int r = 0; r < 3; ++r) d[r][axis] += field > 0 ? s.results.dipoleVector[r] : -s.results.dipoleVector[r];
      }
      if (broken) break;
    }
  } catch (const NumberedError&) {
    broken = true;
  }
  q.polarizabilityField = 0;
  if (broken) {
    s.engineRestartNeeded = true;
    ShowStructureStatus(kStatusPolarizabilityIncomplete, ended);
  }
  PopErrorFrame(0);
  if (broken) return;
  ++p.singlePoints;
  RunSinglePoint(options);  // the field-free reference
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.tensor[r][c] = d[r][c] / (2 * step * kDebyeFieldFactor);
  p.mean = (p.tensor[0][0] + p.tensor[1][1] + p.tensor[2][2]) / 3.0;
  p.valid = true;
  ShowStructureStatus(kStatusPolarizability, std::abs(p.mean));
}

void RunGeometryOptimizationCommand(bool interactive) {
  if (interactive) {
    if (CountAtomsInNode(GetWorkspace()) == 0) {
      ShowWarning(kWarnNoAtomToCompute);
      return;
    }
    if (!Offers(TakeRunOptions(), CalculationType::Optimization)) RaiseError(kErrOptimizationMethod);
    if (!RunOptimizationDialog()) return;
  }
  RunOptions options = TakeRunOptions();
  if (!HaveAtoms()) return;
  if (!Offers(options, CalculationType::Optimization)) RaiseError(kErrOptimizationMethod);
  if (protocol::catalogue::IsQuantum(options.calculationMethod)) options.quantum.computeEnergy = 1;
  LogRun(kLogOptimizationRun, options);
  if (IsLogOpen()) {
    std::string optimizer;
    LoadListWord(&optimizer, options.run.optimizer, kOptimizerList, 0);
    LogText("%s optimizer", optimizer.c_str());
  }
  RunComputation(CalculationType::Optimization, options);
}

namespace {

// The modes of a run go to the normal-mode store, each with its column of
// the atoms' displacement vectors.
RunObserver ModeObserver(bands::ModeOrigin origin, int32_t method) {
  RunObserver observer;
  observer.modesReceived = [origin, method](std::vector<ReceivedMode> received) {
    const std::vector<AtomNode*> atoms = EngineAtoms(method);
    std::vector<bands::NormalMode> modes;
    std::vector<std::array<double, 3>> displacements;
    for (size_t k = 0; k < received.size(); ++k) {
      bands::NormalMode m;
      m.frequency = received[k].frequency;
      m.column = static_cast<int32_t>(k);
      m.intensity = received[k].intensity;
      m.intensityComponents = received[k].intensityComponents;
      m.symmetryLabel = {' ', ' ', ' ', ' '};
      modes.push_back(m);
      displacements.insert(displacements.end(), received[k].displacements.begin(), received[k].displacements.end());
    }
    bands::PutNormalModes(modes, displacements, atoms, origin);
  };
  return observer;
}

}  // namespace

bool RunVibrationalAnalysis() {
  RunOptions options = TakeRunOptions();
  if (!Offers(options, CalculationType::Vibrations)) RaiseError(kErrVibrationsMethod);
  if (!HaveAtoms()) return false;
  LogRun(kLogVibrationsRun, options);
  // The energy, charges and orbitals at the geometry come before the modes.
  if (!protocol::catalogue::IsQuantum(options.calculationMethod))
    options.run.vibrationControl1 = 1;
  else
    options.quantum.vibrationControl1 = 1;
  const RunObserver observer = ModeObserver(bands::ModeOrigin::Vibrations, options.calculationMethod);
  if (!RunComputation(CalculationType::Vibrations, options, &observer)) return false;
  // An interactive run ends with a word of what it found and where to see
  // it (a batch server keeps its results to itself).
  if (Compute().computeMode != 0) return true;
  ShowStructureStatus(kStatusVibrationsDone, bands::ModeCount());
  LogMessage(kStatusVibrationsDone, bands::ModeCount());
  return true;
}

void RunTransitionStateCommand(bool interactive) {
  RunOptions options = TakeRunOptions();
  if (!HaveAtoms()) return;
  if (!protocol::catalogue::IsQuantum(options.calculationMethod)) RaiseError(kErrTransitionStateMechanics);
  if (!Offers(options, CalculationType::TransitionStateEigenvector)) RaiseError(kErrTransitionStateMethod);
  if (interactive) {
    // The options dialog chooses the search and its limits; the run takes
    // them as the dialog left them.
    if (!RunTransitionSearchDialog()) return;
    options.run = Options().run;
    options.quantum.quadraticTransit = Options().quantum.quadraticTransit;
  }
  options.quantum.tsMode = 0;
  if (TypeOf(options.run.calculationType) == CalculationType::TransitionStateSynchronous) {
    LogRun(kLogSynchronousTransitRun, options);
    RunComputation(CalculationType::TransitionStateSynchronous, options);
    return;
  }
  // The first look: the energy and the modes of the Hessian at the geometry.
  options.quantum.tsControl1 = 1;
  options.quantum.tsControl2 = 0;
  options.run.optimizer = 4;
  LogRun(kLogEigenvectorFollowingRun, options);
  const RunObserver observer = ModeObserver(bands::ModeOrigin::TransitionStateSearch, options.calculationMethod);
  const bool ended = RunComputation(CalculationType::TransitionStateEigenvector, options, &observer);
  // The modes are offered; a confirmed choice searches with the limits typed
  // there, moving the atoms.
  if (interactive && ended && RunTransitionStateSearchDialog()) {
    options.run.maxCycles = Options().run.maxCycles;
    options.run.rmsGradient = Options().run.rmsGradient;
    options.quantum.tsControl2 = 1;
    // The server climbs the mode chosen from the first look's list.
    options.quantum.tsMode = ChosenTransitionStateMode();
    LogRun(kLogEigenvectorFollowingRun, options);
    RunComputation(CalculationType::TransitionStateEigenvector, options);
  }
}

// ---- Dynamics -----------------------------------------------------------------------------------

namespace {

void CheckSnapshotSettings() {
  const SnapshotState& st = R().snapshots;
  if (st.mode == 1 && (SnapshotName().empty() || st.header.frameCount < 1)) RaiseError(kErrPlaybackNoFile);
  if (st.mode == 2 && SnapshotName().empty()) RaiseError(kErrRecordNoFile);
}

// The heating, run and cooling times and the step a run is sent with, each
// in its item's range: a value that came from the settings or a file
// unchecked is refused by its item's name (a Monte Carlo run names its own
// step counts and largest move).
void RefuseRunTimesOutOfRange(const wire::MechanicsRunRecord& run, bool monteCarlo) {
  struct Time {
    int32_t item;
    double value;
    bool stepSize;
  };
  const Time times[] = {
      {monteCarlo ? kItemMonteCarloValueB : kItemDynamicsHeatTime, run.heatTime, false},
      {monteCarlo ? kItemMonteCarloValueD : kItemDynamicsRunTime, run.runTime, false},
      {monteCarlo ? kItemMonteCarloValueA : kItemDynamicsCoolTime, run.coolTime, false},
      {monteCarlo ? kItemMonteCarloValueC : kItemDynamicsTimeStep, run.timeStep, true},
  };
  for (const Time& t : times) {
    const bool inRange = t.stepSize ? t.value > 0 && t.value <= 1e10 : t.value >= 0 && t.value <= 1e10;
    if (!inRange) RaiseError(kErrRunTimeOutOfRange, GetItemName(t.item).c_str(), t.value, t.stepSize ? "(0, 1e10]" : "[0, 1e10]");
  }
}

void RunDynamics(CalculationType type, RunOptions& options) {
  ComputeState& s = Compute();
  SnapshotState& st = R().snapshots;
  if (st.mode == 1) {
    ResetImageOptions();
    PlayBackSnapshots(options.calculationMethod);
    s.suppressBatchReportPlayback = true;
    return;
  }
  const wire::MechanicsRunRecord& run = options.run;
  RefuseRunTimesOutOfRange(run, type == CalculationType::MonteCarlo);
  // Counted in floating point: a long run at a tiny step has more steps than
  // a 64-bit integer holds (the server refuses it by its step count).
  const double total = run.heatTime + run.runTime + run.coolTime;
  const double steps = std::round(total / run.timeStep);
  if (run.dataFrequency > steps) RaiseError(kErrDataPeriodTooLong, run.dataFrequency);

  // After an error the files are finished quietly (the error has been
  // shown); a run that ended finishes them below, where a failed write
  // fails the run.
  struct Ending {
    const RunOptions& options;
    bool finished = false;
    ~Ending() {
      if (finished) return;
      ErrorFrame frame;
      try {
        FinishSnapshotFile(options);
      } catch (const NumberedError&) {
      }
      R().snapshots.writer.Close();
      CloseAveragesFile();
      PopErrorFrame(1);
    }
  } ending{options};
  st.stepCounter = 0;
  if (st.mode == 2) CreateSnapshotFile(options);
  RefreshAverages(false, static_cast<int32_t>(type), options.run);
  OpenAveragesFile(st.mode == 2 ? SnapshotName() : (GetCurrentFileName() ? GetCurrentFileName() : ""));
  const int32_t log = type == CalculationType::LangevinDynamics ? kLogLangevinDynamicsRun
                      : type == CalculationType::MonteCarlo      ? kLogMonteCarloRun
                                                                 : kLogMolecularDynamicsRun;
  LogRun(log, options);
  if (!protocol::catalogue::IsQuantum(options.calculationMethod) && IsLogOpen())
    LogMessage(kLogDynamicsParameters, run.runTime, run.simulationTemperature, run.timeStep, run.dataFrequency);
  RunObserver observer;
  observer.systemSent = [](const std::vector<wire::EngineAtomRecord>& atoms) {
    SnapshotState& st = R().snapshots;
    if (st.mode == 2 && st.writer.IsOpen() && !st.writer.WriteAtoms(atoms)) SnapshotWriteFailed();
  };
  observer.stepReceived = [&options] { WriteSnapshotFrame(options); };
  RunComputation(type, options, &observer);
  ending.finished = true;
  struct Closing {
    ~Closing() {
      R().snapshots.writer.Close();
      CloseAveragesFile();
    }
  } closing;
  FinishSnapshotFile(options);
}

}  // namespace

void RunDynamicsCommand(CalculationType type, bool interactive) {
  RunOptions options = TakeRunOptions();
  if (!HaveAtoms()) return;
  if (!Offers(options, type)) RaiseError(kErrDynamicsMethod);
  wire::MechanicsRunRecord& run = options.run;
  MonteCarloValues& mc = R().monteCarlo;
  const bool monteCarlo = type == CalculationType::MonteCarlo;
  run.calculationType = static_cast<int32_t>(type);
  // A Monte Carlo run sends its own step counts and largest move in place of
  // the dynamics times and step, at no bath coupling; afterwards its values
  // take what the run was sent.
  if (monteCarlo) {
    run.heatTime = mc.heatSteps;
    run.runTime = mc.runSteps;
    run.coolTime = mc.coolSteps;
    run.timeStep = mc.maxMove;
    run.constantTemperature = 0;
  }
  struct Restore {
    std::function<void()> back;
    ~Restore() { back(); }
  } restore{[&] {
    if (monteCarlo) mc = {run.heatTime, run.runTime, run.coolTime, run.timeStep};
  }};
  if (interactive) {
    if (!RunDynamicsOptionsDialog(run)) return;
  } else {
    CheckSnapshotSettings();
  }
  RunDynamics(type, options);
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

void SetSnapshotMode(int32_t item, int32_t value) {
  (void)item;
  SnapshotState& st = R().snapshots;
  const bool changed = st.mode != value;
  st.mode = value;
  if (value == 1 && !SnapshotName().empty()) {
    // Playback takes the frames and the run record of the file.
    ErrorFrame frame;
    try {
      std::ifstream in;
      const snapshot::Head head = OpenSnapshot(in, SnapshotName(), Options().calculationMethod);
      st.header = head.header;
      st.run = head.run;
      st.haveRun = true;
      st.playbackStart = 0;
      st.playbackEnd = std::max(0, head.header.frameCount - 1);
    } catch (const NumberedError&) {
      st.mode = 0;
      st.header = {};
    }
    // A file that cannot be played back fails the assignment (its reason
    // was shown): the mode is none, and a script stops here instead of
    // computing a real run where it asked for a playback.
    if (frame.errorFlag != 0 && (changed || st.mode != value)) NotifyStateVariableChanged(kItemDynamicsPlayback);
    PopErrorFrame(0);
  }
  if (changed || st.mode != value) NotifyStateVariableChanged(kItemDynamicsPlayback);
}

// The molecule files' dynamics record names a snapshot file: it is
// checked against the system and its run record taken for playback.
class SnapshotFiles : public SnapshotPlayback {
 public:
  bool OpenForPlayback() override { return Check(SnapshotName(), true); }
  bool CanPlayBack(const char* path) override { return path != nullptr && Check(path, false); }

  static bool Check(const std::string& name, bool adopt) {
    bool ok = false;
    ErrorFrame frame;
    try {
      std::ifstream in;
      const snapshot::Head head = OpenSnapshot(in, name, Options().calculationMethod);
      if (adopt) {
        SnapshotState& st = R().snapshots;
        st.header = head.header;
        st.run = head.run;
        st.haveRun = true;
        st.playbackStart = 0;
        st.playbackEnd = std::max(0, head.header.frameCount - 1);
      }
      ok = true;
    } catch (const NumberedError&) {
    }
    PopErrorFrame(1);
    return ok;
  }
};

SnapshotFiles& SnapshotFileRole() {
  static SnapshotFiles files;
  return files;
}

// The frames of the snapshot file named now; 0 when no file of that name
// reads.
int32_t NamedSnapshotFrames() {
  const std::string name = SnapshotName();
  if (name.empty()) return 0;
  std::ifstream in(name, std::ios::binary);
  snapshot::Head head;
  snapshot::ReadFailure failure;
  if (!in || !snapshot::ReadHead(in, &head, &failure)) return 0;
  return head.header.frameCount;
}

// The first and last frame to play lie among the frames of the snapshot
// file (restoring the factory settings takes them as they are).
void SetPlaybackStart(int32_t, int32_t value) {
  if (!IsRestoringFactorySettings()) {
    const int32_t frames = NamedSnapshotFrames();
    if (frames < 1) RaiseError(kErrPlaybackNoFile);
    if (value >= frames) RaiseError(kErrPlaybackStartBeyond, frames);
  }
  R().snapshots.playbackStart = value;
}

void SetPlaybackEnd(int32_t, int32_t value) {
  SnapshotState& st = R().snapshots;
  if (!IsRestoringFactorySettings()) {
    const int32_t frames = NamedSnapshotFrames();
    if (frames < 1) RaiseError(kErrPlaybackNoFile);
    if (value < st.playbackStart || value >= frames) RaiseError(kErrPlaybackEndOutside, st.playbackStart, frames);
  }
  st.playbackEnd = value;
}

void RegisterRunItems() {
  constexpr uint16_t kOption = kItemVariable | kItemFactoryValue | kItemWritable;
  SnapshotState& st = R().snapshots;
  MonteCarloValues& mc = R().monteCarlo;
  RegisterLongEnumVariable(kItemDynamicsPlayback, &st.mode, 0, kOption, SetSnapshotMode, kSnapshotModeList);
  RegisterIntegerVariable(kItemDynamicsSnapshotPeriod, &st.snapshotPeriod, 1, {}, kOption);
  RegisterIntegerVariable(kItemScreenRefreshPeriod, &Compute().viewRefreshPeriod, 1, 32767, kOption);
  RegisterLongIntegerVariable(kItemDynamicsPlaybackPeriod, &st.run.dataFrequency, 1, {}, kOption);
  RegisterLongIntegerVariable(kItemDynamicsPlaybackStart, &st.playbackStart, 0, {}, kOption, SetPlaybackStart);
  RegisterLongIntegerVariable(kItemDynamicsPlaybackEnd, &st.playbackEnd, 0, {}, kOption, SetPlaybackEnd);
  RegisterIntegerVariable(kItemDynamicsAveragesFrequency, &Averages().frequency, 1, {}, kOption);
  RegisterRealVariable(kItemMonteCarloValueB, &mc.heatSteps, 0, 1e10, kOption, 0);
  RegisterRealVariable(kItemMonteCarloValueD, &mc.runSteps, 0, 1e10, kOption, 0);
  RegisterRealVariable(kItemMonteCarloValueA, &mc.coolSteps, 0, 1e10, kOption, 0);
  RegisterRealVariable(kItemMonteCarloValueC, &mc.maxMove, 1e-10, 1e10, kOption, 0);
}

}  // namespace

bool OpenSnapshotPlayback() {
  const std::string name = SnapshotName();
  return !name.empty() && SnapshotFiles::Check(name, true);
}

void RegisterComputeRuns() {
  ResetComputeRuns();
  RegisterRunItems();
  RegisterPotentialScans();
  SetPotentialChartHost(&PlotDialogChartHost());
  RegisterAnimationVariables();
  RegisterRunDialogs();
  RegisterPolarizabilitiesDialog();
  RegisterTransitionStateDialog();
  RegisterAveragesWindows();
  Snapshots().Install(&SnapshotFileRole());
  BindArglessCommand(kItemDoSinglePoint, [](int32_t) { SinglePointCommand(); });
  BindArglessCommand(kItemDoOptimization, [](int32_t) { RunGeometryOptimizationCommand(false); });
  BindArglessCommand(kItemDoVibrationalAnalysis, [](int32_t) { RunVibrationalAnalysis(); });
  BindArglessCommand(kItemDoMolecularDynamics,
                     [](int32_t) { RunDynamicsCommand(CalculationType::MolecularDynamics, false); });
  BindArglessCommand(kItemDoLangevinDynamics,
                     [](int32_t) { RunDynamicsCommand(CalculationType::LangevinDynamics, false); });
  BindArglessCommand(kItemDoMonteCarlo, [](int32_t) { RunDynamicsCommand(CalculationType::MonteCarlo, false); });
  BindStringArgCommand(kItemAppendAverages,
                       [](int32_t item, const char* text) { SetAveragesCommand(GetItemName(item).c_str(), text, false); });
  BindStringArgCommand(kItemAssignAverages,
                       [](int32_t item, const char* text) { SetAveragesCommand(GetItemName(item).c_str(), text, true); });

  constexpr MenuBarMenu kCompute = MenuBarMenu::Compute;
  RegisterMenuCommand({.id = kMenuComputeSinglePoint,
                       .caption = "&Single Point",
                       .place = {kCompute, 0, 0},
                       .handler = [](int32_t) { SinglePointCommand(); }});
  RegisterMenuCommand({.id = kMenuComputeSinglePointCi,
                       .caption = "Sin&gle Point CI...",
                       .place = {kCompute, 0, 1},
                       .handler = [](int32_t) { SinglePointCiCommand(); },
                       .enabled = compute_menu::CanRunSinglePointCi});
  RegisterMenuCommand({.id = kMenuComputeGeometryOptimization,
                       .caption = "Geometry Optimi&zation...",
                       .place = {kCompute, 0, 2},
                       .handler = [](int32_t) { RunGeometryOptimizationCommand(true); },
                       .enabled = compute_menu::CanOptimizeGeometry});
  RegisterMenuCommand({.id = kMenuComputeMolecularDynamics,
                       .caption = "Molecular &Dynamics...",
                       .place = {kCompute, 0, 3},
                       .handler = [](int32_t) { RunDynamicsCommand(CalculationType::MolecularDynamics, true); },
                       .enabled = compute_menu::CanRunDynamics});
  RegisterMenuCommand({.id = kMenuComputeLangevinDynamics,
                       .caption = "&Langevin Dynamics...",
                       .place = {kCompute, 0, 4},
                       .handler = [](int32_t) { RunDynamicsCommand(CalculationType::LangevinDynamics, true); },
                       .enabled = compute_menu::CanRunDynamics});
  RegisterMenuCommand({.id = kMenuComputeMonteCarlo,
                       .caption = "&Monte Carlo...",
                       .place = {kCompute, 0, 5},
                       .handler = [](int32_t) { RunDynamicsCommand(CalculationType::MonteCarlo, true); },
                       .enabled = compute_menu::CanRunDynamics});
  RegisterMenuCommand({.id = kMenuComputeTransitionState,
                       .caption = "&Transition State...",
                       .place = {kCompute, 0, 6},
                       .handler = [](int32_t) { RunTransitionStateCommand(true); },
                       .enabled = compute_menu::CanSearchTransitionState});
  RegisterMenuCommand({.id = kMenuComputeVibrationRotationAnalysis,
                       .caption = "Vibration, Rotation Anal&ysis",
                       .place = {kCompute, 0, 8},
                       .handler = [](int32_t) { RunVibrationalAnalysis(); },
                       .enabled = compute_menu::CanAnalyseVibrationsAndRotations});
  // The second entries of optimisation and dynamics: for scripts, on no menu.
  RegisterMenuCommand({.id = kMenuComputeGeometryOptimizationAlt,
                       .handler = [](int32_t) { RunGeometryOptimizationCommand(true); }});
  RegisterMenuCommand({.id = kMenuComputeMolecularDynamicsAlt,
                       .handler = [](int32_t) { RunDynamicsCommand(CalculationType::MolecularDynamics, true); }});
}

}  // namespace compute
