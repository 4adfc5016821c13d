#include "compute/engine_runs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "command/change_delivery.h"
#include "command/log_file.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/message_sink.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "compute/quantum/quantum_job.h"
#include "compute/quantum/quantum_results.h"
#include "core/atom_numbering.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/numbered_text.h"
#include "core/value_buffer.h"
#include "core/status_line.h"
#include "view/view_overlays.h"
#include "engine/link/dde_link.h"
#include "engine/link/job_messages.h"
#include "engine/mm/close_contacts.h"
#include "engine/wire/framing.h"
#include "files/kvn_writer.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"

namespace {

// An option item whose name the option items' strings give: the data
// collection period.
constexpr int32_t kDataFrequencyItem = 24726;

using engine::link::LinkStatus;
using engine::wire::CalculationType;
namespace link = engine::link;
namespace wire = engine::wire;

// Server names by method (string numbers): local, remote.
int32_t ServerNameText(int32_t method, int32_t forceField, int32_t semiEmpirical, bool remote) {
  int32_t local = 5968;
  switch (method) {
    case 0: local = forceField == 0 ? 5968 : 5970; break;
    case 1: local = semiEmpirical == 0 ? 5972 : (semiEmpirical == 11 ? 5978 : 5974); break;
    case 2: local = 5976; break;
    default: local = 5980; break;
  }
  return remote ? local + 1 : local;
}

bool IsSocketEngine() {
  const ComputeState& s = Compute();
  return s.engineKind == kEngineRemote || s.localSocketTransport;
}

// The texts the server sends beside its data go to the log, the status line
// and the warning boxes; an error block ends the run (reported there).
class EngineTexts : public link::ServerMessages {
 public:
  void Text(int32_t type, int32_t number, const std::string& text) override {
    (void)number;
    if (type == wire::kTypeError) return;  // raised by the run when the receive ends
    ReportEngineMessage(type, text.c_str(), Compute().engineServerName.c_str());
  }
  void Intruder(const std::string& what) override { ShowWarning(kWarnEngineIntruder, what.c_str()); }
};

EngineTexts& Texts() {
  static EngineTexts texts;
  return texts;
}

// Between the slices of a wait: the window messages (Cancel among them) are
// handled; the wait goes on while the run owns the engine.
bool PumpDuringWait() {
  ErrorFrame frame;
  bool ok = true;
  try {
    PumpMessages(10);
  } catch (const NumberedError&) {
    ok = false;
  }
  PopErrorFrame(1);
  const ComputeState& s = Compute();
  if (s.duringWait) s.duringWait();
  return ok && s.busy && !s.computationCancelled && !s.scanStopped;
}

[[noreturn]] void RaiseLinkError(LinkStatus status, const std::string& why, bool sending) {
  ComputeState& s = Compute();
  if (status == LinkStatus::ServerError) {
    std::string name = s.engineServerName;
    StopComputationEngine(false);
    ReportEngineMessage(kEngineError, why.c_str(), name.c_str());
  }
  StopComputationEngine(false);
  if (status == LinkStatus::Closed || status == LinkStatus::Cancelled) RaiseError(kErrEngineGone);
  if (sending) RaiseError(kErrEngineSend, "send", why.c_str());
  RaiseError(kErrEngineReceive, why.c_str());
}

void Check(LinkStatus status, const std::string& why, bool sending) {
  if (status != LinkStatus::Ok) RaiseLinkError(status, why, sending);
}

link::EngineLink& Link() {
  ComputeState& s = Compute();
  if (!s.link || !s.link->IsConnected()) RaiseError(kErrEngineGone);
  return *s.link;
}

std::string ProgramPath(const std::string& name) {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

// ---- Method parameters ------------------------------------------------------------------------

void UploadParameterFile() {
  int32_t kind = GetCurrentForceField();
  std::string path = ForceFieldFilePath(GetCurrentParameterSetName(kind) + ".par");
  // A set nobody has compiled yet (a user's first run with that force
  // field) is compiled now rather than refused.
  if (!std::filesystem::exists(path)) {
    CompileCurrentParameterSet();
    path = ForceFieldFilePath(GetCurrentParameterSetName(kind) + ".par");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseError(kErrEngineSocket, ("the parameter file " + path + " cannot be read").c_str(), "");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) RaiseError(kErrEngineSocket, ("the parameter file " + path + " is empty").c_str(), "");
  std::string why;
  Check(link::SendParameterFile(Link(), bytes, &why), why, true);
}

// What the server of the current link was sent of a quantum method's
// parameters: a server that stays between runs must start again when they
// change (another basis set, an edited parameter file).
std::vector<uint8_t>& SentQuantumParameters() {
  static std::vector<uint8_t> sent;
  return sent;
}

std::vector<uint8_t> Joined(std::initializer_list<const std::vector<uint8_t>*> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

std::vector<uint8_t> QuantumParameterBytes(const SemiEmpiricalUpload& upload, int32_t method) {
  const std::vector<uint8_t> head = wire::EncodeInt(method);
  return Joined({&head, &upload.values, &upload.pairs});
}

std::vector<uint8_t> QuantumParameterBytes(const QuantumSystemRecords& records) {
  return Joined({&records.pathBlock, &records.basisBlocks});
}

// The values of the method's parameter files, file after file, then the
// pair lines of a method that has them.
void SendSemiEmpiricalParameters() {
  const int32_t method = Compute().semiEmpiricalMethod;
  const SemiEmpiricalUpload upload = BuildSemiEmpiricalUpload(method);
  std::string why;
  Check(link::SendInt(Link(), 4, &why), why, true);
  Check(link::SendInt(Link(), method, &why), why, true);
  Check(link::SendRecord(Link(), upload.values, &why), why, true);
  if (upload.hasPairs) {
    Check(link::SendInt(Link(), upload.pairCount, &why), why, true);
    Check(link::SendRecord(Link(), upload.pairs, &why), why, true);
  }
  SentQuantumParameters() = QuantumParameterBytes(upload, method);
}

// The integral folder with the four counts, then the basis sets the atoms
// use: per-set element counts, element records, shells, primitives.
void SendBasisSets() {
  const QuantumSystemRecords records = BuildAbInitioRecords(Options().integralPath);
  std::string why;
  Check(link::SendInt(Link(), 4, &why), why, true);
  Check(link::SendRecord(Link(), records.pathBlock, &why), why, true);
  if (!records.basisBlocks.empty()) {
    const std::vector<std::vector<uint8_t>> groups = SplitBasisBlocks(records);
    if (groups.empty()) RaiseError(kErrEngineSend, "send", "the basis-set blocks do not match their counts");
    for (const std::vector<uint8_t>& group : groups) Check(link::SendRecord(Link(), group, &why), why, true);
  }
  SentQuantumParameters() = QuantumParameterBytes(records);
}

void SendMethodParameters() {
  SentQuantumParameters().clear();
  switch (Compute().calculationMethod) {
    case 0: UploadParameterFile(); break;
    case 1: SendSemiEmpiricalParameters(); break;
    default: SendBasisSets(); break;
  }
}

void InitEngineSession() {
  ComputeState& s = Compute();
  int32_t word = 0;
  std::string why;
  Check(link::ReceiveInformationWord(Link(), &word, &why), why, false);
  s.engineNodes = (word >> 16) & 0xFFFF;
  s.engineSecondValue = word & 0xFFFF;
  SendMethodParameters();
}

// The time-outs, the wait and the texts of a new link.
void Configure(link::EngineLink& l) {
  const ComputeState& s = Compute();
  l.connectTimeoutMs = s.connectTimeoutMs;
  l.replyTimeoutMs = s.replyTimeoutMs;
  l.waitHook = PumpDuringWait;
  l.messages = &Texts();
}

// The conversation server: an open conversation starts its next run with a
// reset; otherwise the server is found or started and the session begins.
void ConnectConversationEngine() {
  ComputeState& s = Compute();
  std::string why;
  if (s.link && s.connected && s.link->IsConnected()) {
    auto* conversation = static_cast<link::ConversationLink*>(s.link.get());
    Check(conversation->Reset(&why), why, true);
    return;
  }
  SelectEngineServerName();
  auto conversation = std::make_unique<link::ConversationLink>();
  Configure(*conversation);
  link::ConversationLink* started = conversation.get();
  s.link = std::move(conversation);
  SetComputationBusy(true);
  LinkStatus st = started->Start(ProgramPath(s.engineServerName), s.engineServerName, &why);
  if (st != LinkStatus::Ok) {
    s.link->Kill();
    if (s.computationCancelled || s.scanStopped) RaiseError(kErrEngineGone);
    ShowWarning(kErrEngineSocket, why.c_str(), "127.0.0.1");
    RaiseError(kErrEngineCommand, s.engineServerName.c_str());
  }
  s.connected = true;
  InitEngineSession();
}

void LaunchComputationEngine() {
  ComputeState& s = Compute();
  SelectEngineServerName();
  auto sockets = std::make_unique<link::ServerLink>();
  Configure(*sockets);
  link::ServerLink* started = sockets.get();
  s.link = std::move(sockets);
  std::string why;
  LinkStatus st;
  SetComputationBusy(true);  // the waits of the start go on while this holds
  if (s.engineKind == kEngineRemote) {
    ShowStructureStatus(kMsgRemoteEngineStarting, s.host, s.nodes);
    link::RemoteHost remote{s.host, s.userId};  // the texts end within their arrays
    st = started->StartRemote(remote, s.engineServerName, s.nodes, &why);
  } else {
    st = started->StartLocal(ProgramPath(s.engineServerName), s.nodes, &why);
  }
  if (st != LinkStatus::Ok) {
    s.engineRestartNeeded = true;
    s.link->Kill();
    // A start the user cancelled ends without a message.
    if (s.computationCancelled || s.scanStopped) RaiseError(kErrEngineGone);
    ShowWarning(kErrEngineSocket, why.c_str(), s.engineKind == kEngineRemote ? s.host : "127.0.0.1");
    RaiseError(kErrEngineStart);
  }
  if (s.engineKind == kEngineRemote) ShowStructureStatus(kMsgRemoteEngineStarted, s.host, s.nodes);
  s.connected = true;
  InitEngineSession();
}

// ---- The job ------------------------------------------------------------------------------------

void SendDynamicsOptions() {
  ComputeState& s = Compute();
  s.run.restraintsActive = 0;
  if (s.run.dataFrequency < 1) {
    s.run.dataFrequency = INT32_MAX;
    NotifyStateVariableChanged(kDataFrequencyItem);
  }
  if (s.quantum.useElectricField != 0) {
    s.run.fieldStrength = s.quantum.fieldStrength;
    s.run.fieldDirection = s.quantum.fieldDirection;
    s.run.fieldInUse = s.quantum.useElectricField;
  }
  std::string why;
  Check(link::SendRecord(Link(), wire::Encode(s.run), &why), why, true);
}

// Fills the dielectric and 1-4 fields of the force-field record from the
// current set of force field `kind` (0 Orvel+, 1-5 the others; nothing for
// the rest).
void FillForceFieldRecord(wire::ForceFieldOptionRecord* record, int32_t kind) {
  if (kind < 0 || kind > 5) return;
  const ParameterSetSettings* set = GetCurrentParameterSetSettings(kind);
  if (set == nullptr) return;
  if (kind == 0) {
    record->orvelElectrostatics = set->electrostatics - 11;
    return;
  }
  record->distanceDependentDielectric = set->optionInt == kDielectricConstant ? 0 : 1;
  record->inverseDielectricScale = set->optionA == 0 ? 0 : 1.0 / set->optionA;
  record->electrostatic14Scale = set->optionB;
  record->vdw14Scale = set->optionC;
}

void SendForceFieldOptions() {
  ComputeState& s = Compute();
  FillForceFieldRecord(&s.forceField, GetCurrentForceField());
  wire::ForceFieldOptionRecord record = s.forceField;
  if (!IsLogOpen()) record.mechanicsPrintLevel += 10;
  std::string why;
  Check(link::SendRecord(Link(), wire::Encode(record), &why), why, true);
}

const RunObserver* g_observer = nullptr;

void SendSystem(const std::vector<AtomNode*>& atoms) {
  ComputeState& s = Compute();
  int32_t selected = 0;
  for (const AtomNode* a : atoms)
    if (a->flags & kAtomSelected) ++selected;
  s.totalAtoms = static_cast<int32_t>(atoms.size());
  s.computedCount = selected == 0 ? s.totalAtoms : selected;
  s.run.selectionOnly = selected == 0 ? 0 : 1;
  std::string why;
  std::vector<wire::EngineAtomRecord> records = BuildEngineAtomRecords(atoms, s.calculationMethod);
  Check(link::SendAtoms(Link(), records, &why), why, true);
  if (g_observer && g_observer->systemSent) g_observer->systemSent(records);
}

// The spins of the orbitals the server sends back: two when the options sent
// asked for unrestricted orbitals.
int32_t g_sentSpins = 1;

// The quantum options (and for ab initio and density functional the ab
// initio options), the run options, the system, then the partition of the
// quantum atoms, their basis data and the transit end points.
void SendQuantumJob(const std::vector<AtomNode*>& atoms) {
  ComputeState& s = Compute();
  std::string why;
  const int32_t semiEmpirical = s.calculationMethod == 1 ? s.semiEmpiricalMethod : -1;
  const wire::QuantumOptionRecord q =
      QuantumOptionsForJob(s.quantum, semiEmpirical, GetCurrentParameterSet(6), IsLogOpen());
  g_sentSpins = q.uhf != 0 ? 2 : 1;
  Check(link::SendRecord(Link(), wire::Encode(q), &why), why, true);
  if (s.calculationMethod >= 2) Check(link::SendRecord(Link(), wire::Encode(s.abInitio), &why), why, true);
  SendDynamicsOptions();
  SendSystem(atoms);
  const wire::QuantumPartRecord part = BuildQuantumPartition(atoms, s.semiEmpiricalMethod);
  Check(link::SendRecordWithArgument(Link(), wire::Encode(part), 0, &why), why, true);
  if (s.calculationMethod >= 2) {
    std::vector<uint8_t> bytes;
    for (const wire::QuantumAtomRecord& r : BuildAbInitioRecords(Options().integralPath).atomBasis) {
      const std::vector<uint8_t> one = wire::Encode(r);
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    Check(link::SendRecordWithArgument(Link(), bytes, 1, &why), why, true);
  }
  const TransitionEndpoints& e = s.endpoints;
  if (CalculationType(s.run.calculationType & 0xFF) == CalculationType::TransitionStateSynchronous &&
      e.haveReactant && e.haveProduct) {
    Check(link::SendRecordWithArgument(Link(), wire::EncodeVectors(e.reactantPositions), 1, &why), why, true);
    Check(link::SendRecordWithArgument(Link(), wire::EncodeVectors(e.productPositions), 1, &why), why, true);
  }
}

// The folder where a batch run's server writes its report: the user's home
// folder on a remote host, else the log folder. The system goes there too,
// as "Batch<index>.kvn", so the report has its molecule beside it.
std::string BatchFolder() {
  const ComputeState& s = Compute();
  std::string folder = GetProgramPaths().logFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.size() > 259) RaiseError(kErrEngineSend, "send", ("the log folder " + folder + " is too long").c_str());
  const std::string kvn = folder + "Batch" + std::to_string(s.batchIndex) + ".kvn";
  SaveKvnFile(kvn.c_str(), nullptr);
  if (s.engineKind == kEngineRemote) return "/home/" + std::string(s.userId) + "/";
  return folder;
}

void SendMechanicsJob(const std::vector<AtomNode*>& atoms) {
  ComputeState& s = Compute();
  std::string why;
  // The run options travel before the system: whether only the selection
  // moves must be known from this run's atoms already, not left from the
  // previous run's.
  s.run.selectionOnly = std::any_of(atoms.begin(), atoms.end(),
                                    [](const AtomNode* a) { return (a->flags & kAtomSelected) != 0; })
                            ? 1
                            : 0;
  int32_t word = (s.computeMode << 24) | (s.batchIndex & 0xFFFFFF);
  Check(link::SendBatchState(Link(), word, s.computeMode == 1 ? BatchFolder() : std::string(), &why), why, true);
  if (s.calculationMethod != 0) {
    SendQuantumJob(atoms);
  } else {
    SendDynamicsOptions();
    SendForceFieldOptions();
    SendSystem(atoms);
  }
  CalculationType t = CalculationType(s.run.calculationType & 0xFF);
  if (s.run.restart != 0 && (t == CalculationType::MolecularDynamics || t == CalculationType::LangevinDynamics)) {
    std::vector<std::array<double, 3>> v;
    for (const AtomNode* a : atoms) v.push_back({a->velocity[0], a->velocity[1], a->velocity[2]});
    Check(link::SendVelocities(Link(), v, &why), why, true);
  }
}

// ---- Results ------------------------------------------------------------------------------------

constexpr int32_t kResultItems[] = {kItemTotalEnergy,         kItemStretchEnergy, kItemBendEnergy,
                                    kItemTorsionEnergy,       kItemNonbondEnergy, kItemHydrogenBondEnergy,
                                    kItemElectrostaticEnergy, kItemRmsGradient,   kItemGradientX,
                                    kItemGradientY,           kItemGradientZ,     kItemOptimConverged};

// A results block whose energy is not a number, or (under molecular
// mechanics) beyond what any real system gives, ends the run before anything
// of its step reaches the system: the atoms keep the last sound step's
// coordinates, or their own.
void RefuseUnsoundEnergy(const wire::ComputationResults& r) {
  const bool mechanics = Compute().calculationMethod == 0;
  const double energies[] = {r.totalEnergy, r.potentialEnergy, r.kineticEnergy};
  for (double e : energies) {
    if (!std::isfinite(e) || (mechanics && std::fabs(e) > engine::mm::kLargestSoundEnergy)) {
      StopComputationEngine(false);
      RaiseError(kErrUnsoundEnergy, e);
    }
  }
}

wire::ComputationResults ReceiveResultsRecord() {
  wire::ComputationResults r;
  std::string why;
  Check(link::ReceiveResults(Link(), &r, &why), why, false);
  RefuseUnsoundEnergy(r);
  Compute().resultsDelivered = true;
  return r;
}

void ReceiveSinglePointResults() {
  ComputeState& s = Compute();
  s.results = ReceiveResultsRecord();
  s.optimConverged = s.results.converged;
  for (int32_t item : kResultItems) NotifyStateVariableChanged(item);
  s.run.randomSeed = static_cast<int32_t>(s.results.randomSeed + 0.1);
  AnnounceQuantumResults(s.calculationMethod);
  if (s.calculationMethod != 0) return;
  const wire::ComputationResults& r = s.results;
  CalculationType t = CalculationType(s.run.calculationType & 0xFF);
  bool terms = false;
  if (t == CalculationType::SinglePoint || t == CalculationType::Vibrations) {
    ShowStructureStatus(kMsgSinglePointStatus, r.totalEnergy, r.rmsGradient);
    LogMessage(kMsgSinglePointLog, r.totalEnergy, r.rmsGradient);
    terms = true;
  } else if (t == CalculationType::Optimization) {
    const char* yes = r.converged ? "YES" : "NO";
    ShowStructureStatus(kMsgOptimizationStep, r.totalEnergy, r.rmsGradient, yes, r.countA, r.countB);
    LogMessage(kMsgOptimizationStep, r.totalEnergy, r.rmsGradient, yes, r.countA, r.countB);
    terms = r.runFinished != 0;
  }
  if (terms)
    LogMessage(GetCurrentForceField() == 0 ? kMsgOrvelTerms : kMsgMechanicsTerms, r.stretchEnergy, r.bendEnergy,
               r.torsionEnergy, r.nonbondEnergy, r.hydrogenBondEnergy, r.electrostaticEnergy);
}

void ReceiveDynamicsResults() {
  ComputeState& s = Compute();
  s.results = ReceiveResultsRecord();
  if (WorkspaceNode* w = GetWorkspace()) w->sysValue = s.results.temperature;
  const wire::ComputationResults& r = s.results;
  CalculationType t = CalculationType(s.run.calculationType & 0xFF);
  if (t == CalculationType::MonteCarlo) {
    ShowStructureStatus(kMsgMonteCarloStatus, r.simulationTime, r.potentialEnergy, r.temperature);
    LogMessage(kMsgMonteCarloLog, r.simulationTime, r.potentialEnergy, r.temperature);
  } else {
    ShowStructureStatus(kMsgDynamicsStatus, r.simulationTime, r.totalEnergy, r.temperature);
    LogMessage(kMsgDynamicsLog, r.simulationTime, r.potentialEnergy, r.kineticEnergy, r.totalEnergy, r.temperature);
  }
  for (int32_t item : {kItemDynamicsInfoTemperature, kItemDynamicsInfoTotalEnergy, kItemDynamicsInfoPotentialEnergy,
                       kItemDynamicsInfoKineticEnergy, kItemMonteCarloAcceptance, kItemTotalEnergy,
                       kItemDynamicsInfoElapsedTime, kItemDynamicsInfoLastStep})
    NotifyStateVariableChanged(item);
  for (int32_t item : kResultItems) NotifyStateVariableChanged(item);
  s.run.randomSeed = static_cast<int32_t>(r.randomSeed);
}

enum class AtomArray { Coordinates, Velocities, Gradients };

using AtomValues = std::vector<std::array<double, 3>>;

// The whole array arrives before any atom takes a value, so a link that
// fails half-way leaves the system as it was; so does an array with a value
// that is not a number, which ends the run.
AtomValues ReceiveAtomValues(AtomArray kind) {
  ComputeState& s = Compute();
  AtomValues values;
  std::string why;
  Check(link::ReceiveVectors(Link(), s.totalAtoms, &values, &why), why, false);
  const std::vector<AtomNode*> atoms = EngineAtoms(s.calculationMethod);
  if (atoms.size() != values.size()) RaiseError(kErrEngineReceive, "the system changed during the run");
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& v = values[i];
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) continue;
    StopComputationEngine(false);
    const int32_t word = kind == AtomArray::Coordinates   ? kWordCoordinates
                         : kind == AtomArray::Velocities ? kWordVelocities
                                                         : kWordGradients;
    int32_t atom = 0, molecule = 0;
    GetAtomNumbers(atoms[i], &atom, &molecule);
    RaiseError(kErrUnsoundAtomValues, LoadResourceText(word).c_str(), atom, molecule);
  }
  return values;
}

void PutAtomValues(AtomArray kind, const AtomValues& values) {
  ComputeState& s = Compute();
  std::vector<AtomNode*> atoms = EngineAtoms(s.calculationMethod);
  if (atoms.size() != values.size()) RaiseError(kErrEngineReceive, "the system changed during the run");
  const double scale = ReceivedGradientScale(s.calculationMethod, s.semiEmpiricalMethod);
  for (size_t i = 0; i < atoms.size(); ++i) {
    AtomNode* a = atoms[i];
    const auto& v = values[i];
    switch (kind) {
      case AtomArray::Coordinates:
        a->point.x = v[0];
        a->point.y = v[1];
        a->point.z = v[2];
        break;
      case AtomArray::Velocities:
        for (int k = 0; k < 3; ++k) a->velocity[k] = v[k];
        break;
      case AtomArray::Gradients:
        for (int k = 0; k < 3; ++k) a->gradient[k] = -scale * v[k];
        break;
    }
  }
  if (kind == AtomArray::Gradients) s.gradientCount = static_cast<int32_t>(atoms.size());
  if (kind == AtomArray::Coordinates) {
    UpdateAllCentresOfMass();
    AddChangeFlags(0x4, 1);
  } else {
    AddChangeFlags(kind == AtomArray::Velocities ? 0x10 : 0x10000, 1);
  }
}

void ReceiveAtomArray(AtomArray kind) { PutAtomValues(kind, ReceiveAtomValues(kind)); }

// A dynamics step: the velocities come before the step's results and
// coordinates, and are taken only once those are sound too.
void ReceiveDynamicsStep(bool velocities) {
  AtomValues v;
  if (velocities) v = ReceiveAtomValues(AtomArray::Velocities);
  ReceiveDynamicsResults();
  ReceiveAtomArray(AtomArray::Coordinates);
  if (velocities) PutAtomValues(AtomArray::Velocities, v);
}

// The modes of a vibration run: their count, the 56-byte rows, then the
// displacements in the pieces the server announced when it connected.
void ReceiveNormalModes() {
  ComputeState& s = Compute();
  std::string why;
  wire::Message m;
  Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
  const int32_t count = *wire::DecodeInt(m.payload);
  const int32_t atoms = s.totalAtoms;
  if (count < 0 || count > 3 * atoms) RaiseError(kErrEngineReceive, "the server sent a wrong number of modes");
  std::vector<ReceivedMode> modes(static_cast<size_t>(count));
  if (count > 0) {
    Check(Link().Receive(wire::kTypeData, 56 * count, true, m, &why), why, false);
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* row = m.payload.data() + 56 * k;
      auto real = [row](int at) {
        double v;
        std::memcpy(&v, row + at, 8);
        return v;
      };
      modes[k].frequency = real(0);
      modes[k].intensity = real(16);
      modes[k].intensityComponents = {real(24), real(32), real(40)};
    }
  }
  const int32_t pieces = std::max(1, s.engineSecondValue);
  int32_t next = 0;
  for (int32_t p = 0; p < pieces && next < count; ++p) {
    Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
    const int32_t inPiece = *wire::DecodeInt(m.payload);
    if (inPiece < 0 || inPiece > count - next) RaiseError(kErrEngineReceive, "the server sent a wrong piece of modes");
    if (inPiece == 0) continue;
    const int32_t bytes = inPiece * atoms * 24;
    Check(Link().Receive(wire::kTypeData, bytes, true, m, &why), why, false);
    for (int32_t k = 0; k < inPiece; ++k) {
      ReceivedMode& mode = modes[next + k];
      mode.displacements.resize(atoms);
      for (int32_t i = 0; i < atoms; ++i)
        std::memcpy(mode.displacements[i].data(), m.payload.data() + (static_cast<size_t>(k) * atoms + i) * 24, 24);
    }
    next += inPiece;
  }
  if (next != count) RaiseError(kErrEngineReceive, "the server sent fewer mode displacements than modes");
  if (g_observer && g_observer->modesReceived) g_observer->modesReceived(std::move(modes));
}

// The job's atoms, which must be as many as were sent.
std::vector<AtomNode*> ReceivingAtoms(size_t values) {
  std::vector<AtomNode*> atoms = EngineAtoms(Compute().calculationMethod);
  if (atoms.size() != values) RaiseError(kErrEngineReceive, "the system changed during the run");
  return atoms;
}

void ReceiveAtomCharges() {
  std::vector<double> charges;
  std::string why;
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, -1, Compute().totalAtoms, &charges, &why), why, false);
  PutAtomCharges(ReceivingAtoms(charges.size()), charges);
}

// The spin populations, then the coupling values; a semi-empirical server
// may send them as spin blocks.
void ReceiveAtomSpinResults() {
  std::vector<double> populations, couplings;
  std::string why;
  const int32_t n = Compute().totalAtoms;
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, wire::kTypeSpin, n, &populations, &why), why, false);
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, wire::kTypeSpin, n, &couplings, &why), why, false);
  PutAtomSpins(ReceivingAtoms(populations.size()), populations, couplings);
}

// The orbital count and block; the stored orbitals are released first, so a
// failed receive leaves none.
OrbitalRecord ReceiveOrbitals() {
  ReleaseQuantumResults();
  std::string why;
  wire::Message m;
  Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
  const int32_t count = *wire::DecodeInt(m.payload);
  if (CoefficientBytes(count, g_sentSpins) < 0) RaiseError(kErrEngineReceive, "the server sent a wrong orbital count");
  std::vector<uint8_t> bytes;
  Check(link::ReceivePieces(Link(), 36 * static_cast<size_t>(count) + 4, &bytes, &why), why, false);
  std::optional<ReceivedOrbitals> orbitals = DecodeOrbitalBlock(bytes, count, g_sentSpins);
  if (!orbitals) RaiseError(kErrEngineReceive, "the orbitals do not read");
  return std::move(orbitals->record);
}

// The coefficients of the orbitals (b x b per spin), then the orbitals go to
// the grid module; without the module they are kept all the same.
void ReceiveCoefficientsAndHandOver(OrbitalRecord orbitals) {
  std::string why;
  std::vector<uint8_t> bytes;
  const int64_t size = CoefficientBytes(orbitals.OrbitalTotal(), orbitals.spins);
  Check(link::ReceivePieces(Link(), static_cast<size_t>(size), &bytes, &why), why, false);
  orbitals.coefficients = *wire::DecodeDoubles(bytes);
  KeepQuantumOrbitals(std::move(orbitals));
}

// The electronic transitions of a configuration-interaction run.
class LinkTransitions : public bands::EngineDataSource {
 public:
  int32_t ReceiveInt32() override {
    std::string why;
    wire::Message m;
    Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
    return *wire::DecodeInt(m.payload);
  }
  void ReceiveBytes(std::span<uint8_t> out) override {
    std::string why;
    std::vector<uint8_t> bytes;
    Check(link::ReceivePieces(Link(), out.size(), &bytes, &why), why, false);
    std::copy(bytes.begin(), bytes.end(), out.begin());
  }
};

bool ExtendedHuckel() {
  const ComputeState& s = Compute();
  return s.calculationMethod == 1 && s.semiEmpiricalMethod == 0;
}

// The per-atom results of a quantum step: charges, and but for extended
// Hueckel the spins and gradients.
void ReceiveQuantumAtomResults() {
  ReceiveAtomCharges();
  if (ExtendedHuckel()) return;
  ReceiveAtomSpinResults();
  ReceiveAtomArray(AtomArray::Gradients);
}

bool IsDynamics(CalculationType type) {
  return type == CalculationType::MolecularDynamics || type == CalculationType::LangevinDynamics ||
         type == CalculationType::MonteCarlo;
}

// The blocks of one reported step of a quantum loop run: dynamics send the
// velocities (but Monte Carlo), their results, the coordinates, the charges
// and the gradients; the others their results, the coordinates when the
// atoms move, and the per-atom results.
void ReceiveQuantumStep(CalculationType type) {
  if (IsDynamics(type)) {
    ReceiveDynamicsStep(type != CalculationType::MonteCarlo);
    ReceiveAtomCharges();
    ReceiveAtomArray(AtomArray::Gradients);
    return;
  }
  ReceiveSinglePointResults();
  if (type != CalculationType::SinglePoint && type != CalculationType::Vibrations) {
    const bool moves = type != CalculationType::TransitionStateEigenvector || Compute().quantum.tsControl2 != 0;
    if (moves) ReceiveAtomArray(AtomArray::Coordinates);
  }
  ReceiveQuantumAtomResults();
}

// A quantum run. A vibration run (with `vibrationControl1`) and the first
// look of eigenvector following send one step, its orbitals, then the modes;
// the loop runs send their steps until the finished one, then the orbitals;
// a configuration-interaction single point adds its transitions. The
// coefficients, when asked for, come last.
void ReceiveQuantumRunResults(CalculationType type) {
  const ComputeState& s = Compute();
  const bool modes = type == CalculationType::Vibrations ||
                     (type == CalculationType::TransitionStateEigenvector && s.quantum.tsControl2 == 0);
  const bool firstStep = type != CalculationType::Vibrations || s.quantum.vibrationControl1 != 0;
  std::optional<OrbitalRecord> orbitals;
  if (firstStep) {
    for (;;) {
      ReceiveQuantumStep(type);
      FlushChangeNotifications();
      if (g_observer && g_observer->stepReceived) g_observer->stepReceived();
      if (type == CalculationType::SinglePoint || modes || s.results.runFinished != 0) break;
      if (!PumpDuringWait()) {
        StopComputationEngine(false);
        RaiseError(kErrEngineGone);
      }
    }
    orbitals = ReceiveOrbitals();
  }
  if (type == CalculationType::SinglePoint && s.quantum.ciKind == 1 && (s.calculationMethod >= 2 || !ExtendedHuckel())) {
    LinkTransitions source;
    bands::ReceiveElectronicTransitions(source, -1);
  }
  if (modes) ReceiveNormalModes();
  if (!orbitals) return;
  if (s.quantum.runControlWord != 0)
    ReceiveCoefficientsAndHandOver(std::move(*orbitals));
  else
    HandOverQuantumResults(CurrentQuantumRecords(), std::move(*orbitals));
  // The received atoms marked the structure changed, which hides the old
  // dipole; the new one is there to draw once the last block is in.
  if (s.results.dipoleMoment != 0) {
    SetDipoleAvailable(true);
    InvalidateDipoleDisplay();
  }
}

void ReceiveRunResults(CalculationType type) {
  if (Compute().calculationMethod != 0) {
    ReceiveQuantumRunResults(type);
    return;
  }
  for (int32_t blocks = 0;; ++blocks) {
    switch (type) {
      case CalculationType::SinglePoint:
        ReceiveSinglePointResults();
        ReceiveAtomArray(AtomArray::Gradients);
        return;
      case CalculationType::Vibrations:
        ReceiveSinglePointResults();
        ReceiveNormalModes();
        return;
      case CalculationType::TransitionStateEigenvector:
        ReceiveSinglePointResults();
        if (Compute().quantum.tsControl2 != 0) ReceiveAtomArray(AtomArray::Coordinates);
        break;
      case CalculationType::Optimization:
      case CalculationType::TransitionStateSynchronous:
        ReceiveSinglePointResults();
        ReceiveAtomArray(AtomArray::Coordinates);
        break;
      case CalculationType::MonteCarlo:
        ReceiveDynamicsStep(false);
        break;
      default:
        ReceiveDynamicsStep(true);
        break;
    }
    if (g_observer && g_observer->stepReceived) g_observer->stepReceived();
    if (Compute().results.runFinished != 0) return;
    // A server that streams without pause never makes the link wait: the
    // window messages (and Cancel) get their turn between blocks.
    if (!PumpDuringWait()) {
      StopComputationEngine(false);
      RaiseError(kErrEngineGone);
    }
  }
}

}  // namespace

// ---- The driver ---------------------------------------------------------------------------------

bool SelectEngineServerName() {
  ComputeState& s = Compute();
  int32_t text = ServerNameText(s.calculationMethod, GetCurrentForceField(), s.semiEmpiricalMethod,
                                s.engineKind == kEngineRemote);
  std::string name = LoadResourceText(text).substr(0, 100);
  bool changed = name != s.engineServerName;
  s.engineServerName = name;
  return changed;
}

const std::string& EngineServerName() { return Compute().engineServerName; }

namespace {
// The busy flag as the state variable backend-active reads it.
int32_t& BackendActiveWord() {
  static int32_t word = 0;
  return word;
}
}  // namespace

void SetComputationBusy(bool busy) {
  ComputeState& s = Compute();
  bool changed = s.busy != busy;
  s.busy = busy;
  BackendActiveWord() = busy ? 1 : 0;
  if (changed) NotifyStateVariableChanged(kItemBackendActive);
}

bool IsComputationBusy() { return Compute().busy; }

void StopComputationEngine(bool wait) {
  ComputeState& s = Compute();
  SetComputationBusy(false);
  if (s.link) {
    // A remote server is asked to quit; a local one is ended if it does not.
    s.link->Stop(wait ? 2000 : 500);
  }
  s.connected = false;
  s.engineServerName.clear();
}

void CancelComputation() {
  Compute().computationCancelled = true;
  SetErrorReporting(0);
  StopComputationEngine(false);
}

void CancelPotentialScan() {
  Compute().scanStopped = true;
  SetErrorReporting(0);
  StopComputationEngine(false);
}

RunCancelHandler StartComputation(bool forceRestart, bool restartIfChanged) {
  ComputeState& s = Compute();
  RunCancelHandler previous = nullptr;
  bool installed = false;
  ErrorFrame frame;
  try {
    bool changed = SelectEngineServerName();
    bool wasLocal = s.localSocketTransport;
    s.localSocketTransport = s.useSockets && s.engineKind != kEngineRemote;
    if (wasLocal != s.localSocketTransport) {
      changed = true;
      restartIfChanged = true;
      StopComputationEngine(true);
    }
    EnableWarningBoxes();
    // The run's Cancel is in place before a server is started or reached:
    // the waits of the start pump window messages, and a Cancel met there
    // ends the start and the run.
    SetComputationBusy(true);
    previous = SetCancelHandler(CancelComputation);
    installed = true;
    // The flag of engine-restart-needed (a method, a parameter set or the
    // document changed) and the driver's own.
    const bool asked = s.engineRestartNeeded || Options().engineRestartNeeded != 0;
    bool restart = asked || (restartIfChanged && (changed || forceRestart));
    auto clearRestart = [&s] {
      s.engineRestartNeeded = false;
      if (Options().engineRestartNeeded == 0) return;
      Options().engineRestartNeeded = 0;
      NotifyStateVariableChanged(kItemEngineRestartNeeded);
    };
    if (!IsSocketEngine()) {
      // The conversation server stays between runs unless it must change.
      if (restart) {
        clearRestart();
        StopComputationEngine(true);
      }
      ConnectConversationEngine();
    } else if (restart || !s.connected) {
      clearRestart();
      StopComputationEngine(true);
      LaunchComputationEngine();
    }
    SetComputationBusy(true);
  } catch (const NumberedError&) {
    StopComputationEngine(false);
    if (installed) SetCancelHandler(previous);
  }
  PopErrorFrame(0);
  return previous;
}

void FinishComputation(RunCancelHandler previous) {
  ComputeState& s = Compute();
  SetComputationBusy(false);
  SetCancelHandler(previous);
  const bool report = s.computeMode == 1 && !s.suppressBatchReportPlayback && !s.suppressBatchReportSearch;
  if (s.computeMode == 1 && s.link) {
    // A batch server finishes its job alone: the link lets go of it without
    // stopping it, and the next run starts or reaches a server anew.
    s.link->Release();
    s.connected = false;
    s.engineServerName.clear();
  } else if (IsSocketEngine()) {
    StopComputationEngine(false);
  }
  if (report) {
    ShowStructureStatus(kMsgBatchResultsPlaced, s.batchIndex);
    ++s.batchIndex;
    NotifyStateVariableChanged(kItemBatchIndex);
  }
  s.suppressBatchReportPlayback = s.suppressBatchReportSearch = false;
}

namespace {

// Before a quantum run starts a server: what the job will send is checked
// (every atom's basis set, the parameter files), so bad input ends the run
// with its own message and the server is never started; the orbitals of the
// previous run are dropped, and the orbitals' coefficients are asked for.
void PrepareQuantumJob() {
  ComputeState& s = Compute();
  const std::vector<uint8_t> parameters =
      s.calculationMethod >= 2
          ? QuantumParameterBytes(BuildAbInitioRecords(Options().integralPath))
          : QuantumParameterBytes(BuildSemiEmpiricalUpload(s.semiEmpiricalMethod), s.semiEmpiricalMethod);
  if (s.connected && parameters != SentQuantumParameters()) s.engineRestartNeeded = true;
  ReleaseQuantumResults();
  if (s.quantum.runControlWord == 0) s.quantum.runControlWord = 1;
}

// Before a molecular-mechanics run starts a server: atoms that lie on top of
// each other are refused, the first pairs named by the numbers the workbench
// shows, so a run never starts from energies no optimiser or integrator can
// follow. The pairs are those of the atoms and bonds the job would send.
void RefuseOverlappingAtoms(const std::vector<AtomNode*>& atoms) {
  const ComputeState& s = Compute();
  std::unordered_map<const AtomNode*, int32_t> index;
  for (size_t i = 0; i < atoms.size(); ++i) index[atoms[i]] = static_cast<int32_t>(i);
  std::vector<std::array<double, 3>> positions;
  std::vector<std::vector<int32_t>> neighbours(atoms.size());
  positions.reserve(atoms.size());
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomNode* a = atoms[i];
    positions.push_back({a->point.x, a->point.y, a->point.z});
    for (int32_t k = 0; k < a->neighbourCount && k < kMaxNeighbours; ++k) {
      if (a->neighbours[k] == nullptr || a->bondOrders[k] == 0) continue;
      auto it = index.find(a->neighbours[k]);
      if (it != index.end()) neighbours[i].push_back(it->second);
    }
  }
  const bool periodic = s.run.periodicBoundaries != 0;
  const std::vector<engine::mm::CloseContact> overlaps =
      engine::mm::FindOverlappingAtoms(positions, neighbours, periodic ? &s.run.boxSize : nullptr);
  if (overlaps.empty()) return;
  constexpr size_t kShown = 5;
  std::string list;
  for (size_t k = 0; k < overlaps.size() && k < kShown; ++k) {
    const engine::mm::CloseContact& c = overlaps[k];
    int32_t first = 0, firstMolecule = 0, second = 0, secondMolecule = 0;
    GetAtomNumbers(atoms[c.first], &first, &firstMolecule);
    GetAtomNumbers(atoms[c.second], &second, &secondMolecule);
    if (!list.empty()) list += "; ";
    list += firstMolecule == secondMolecule
                ? NumberedText(kOverlapPairInMolecule, first, second, firstMolecule, c.distance)
                : NumberedText(kOverlapPairAcross, first, firstMolecule, second, secondMolecule, c.distance);
  }
  if (overlaps.size() > kShown)
    list += "; " + NumberedText(kOverlapMorePairs, static_cast<int32_t>(overlaps.size() - kShown));
  RaiseError(kErrAtomsOverlap, list.c_str());
}

}  // namespace

bool RunMechanicsComputation(CalculationType type, const RunObserver* observer) {
  ComputeState& s = Compute();
  if (s.busy) return false;
  const RunObserver* outer = g_observer;
  g_observer = observer;
  s.run.calculationType = static_cast<int32_t>(type);
  s.computeMode = GetComputeMode() == 1 ? 1 : 0;
  s.computationCancelled = false;
  s.scanStopped = false;
  RunCancelHandler previous = nullptr;
  bool started = false;
  ErrorFrame frame;
  try {
    std::vector<AtomNode*> atoms = EngineAtoms(s.calculationMethod);
    if (s.calculationMethod == 0) RefuseOverlappingAtoms(atoms);
    if (s.calculationMethod != 0) PrepareQuantumJob();
    previous = StartComputation(false, true);
    started = true;
    SendMechanicsJob(atoms);
    if (s.computeMode == 0) ReceiveRunResults(type);
  } catch (const NumberedError&) {
  }
  bool failed = frame.errorFlag != 0;
  if (started) FinishComputation(previous);
  if (failed) StopComputationEngine(false);
  int32_t id = GetLastErrorId();
  bool absorb = failed && id >= 12368 && id <= 12383;
  // A cancelled run ends without a second message.
  SetErrorReporting(1);
  g_observer = outer;
  const bool ok = !failed && !s.computationCancelled && !s.scanStopped;
  PopErrorFrame(absorb ? 1 : 0);
  return ok;
}

void ResetComputationResults() {
  ComputeState& s = Compute();
  s.results = wire::ComputationResults{};
  s.resultsDelivered = false;
  s.optimConverged = 0;
  s.gradientCount = 0;
  s.run.periodicBoundaries = 0;
  s.run.boxSize = {0, 0, 0};
  s.forceField.cutoffType = 0;
  s.forceField.outerCutoff = 14;
  s.forceField.innerCutoff = 10;
}

namespace {

// The real result items: the record's field each answers and its range. They
// refuse while no run has delivered results since the system was new, rather
// than answer the record's starting zeros as if computed.
struct ResultReal {
  int32_t item;
  double* storage;
  double minimum;
  double maximum;
};

std::vector<ResultReal>& ResultReals() {
  static std::vector<ResultReal> reals;
  return reals;
}

bool g_registeringResults = false;

const ResultReal* FindResultReal(int32_t item) {
  for (const ResultReal& r : ResultReals())
    if (r.item == item) return &r;
  return nullptr;
}

void GetResultReal(int32_t item, ValueBuffer* out) {
  const ResultReal* r = FindResultReal(item);
  if (r == nullptr) return;
  if (!g_registeringResults && !Compute().resultsDelivered) RaiseError(kErrNoQuantumResult, GetItemName(item).c_str());
  AppendValueDouble(out, *r->storage);
}

// A value assigned from outside a run (a property file read back) is a
// result the record now holds.
void SetResultReal(int32_t item, ValueBuffer* in) {
  const ResultReal* r = FindResultReal(item);
  if (r == nullptr) return;
  const bool opened = OpenArgumentList(in);
  const double value = ReadDoubleArgument(item, in, r->minimum, r->maximum, 0);
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  *r->storage = value;
  if (!IsRestoringFactorySettings()) Compute().resultsDelivered = true;
  NotifyStateVariableChanged(item);
}

}  // namespace

void RegisterResultVariables() {
  ComputeState& s = Compute();
  constexpr uint16_t kResult = 0x1600;
  wire::ComputationResults& r = s.results;
  ResultReals() = {
      {kItemTotalEnergy, &r.totalEnergy, -1e10, 1e10},
      {kItemStretchEnergy, &r.stretchEnergy, -1e10, 1e10},
      {kItemBendEnergy, &r.bendEnergy, -1e10, 1e10},
      {kItemTorsionEnergy, &r.torsionEnergy, -1e10, 1e10},
      {kItemNonbondEnergy, &r.nonbondEnergy, -1e10, 1e10},
      {kItemHydrogenBondEnergy, &r.hydrogenBondEnergy, -1e10, 1e10},
      {kItemElectrostaticEnergy, &r.electrostaticEnergy, -1e10, 1e10},
      {kItemRmsGradient, &r.rmsGradient, -1e10, 1e10},
      {kItemGradientX, &r.gradientComponents[0], -1e10, 1e10},
      {kItemGradientY, &r.gradientComponents[1], -1e10, 1e10},
      {kItemGradientZ, &r.gradientComponents[2], -1e10, 1e10},
      // What the last dynamics or Monte Carlo step reported.
      {kItemDynamicsInfoTemperature, &r.temperature, 0, 1e10},
      {kItemDynamicsInfoTotalEnergy, &r.totalEnergy, -1e10, 1e10},
      {kItemDynamicsInfoPotentialEnergy, &r.potentialEnergy, -1e10, 1e10},
      {kItemDynamicsInfoKineticEnergy, &r.kineticEnergy, -1e10, 1e10},
      {kItemMonteCarloAcceptance, &r.monteCarloAcceptance, 0, 1},
      {kItemDynamicsInfoElapsedTime, &r.simulationTime, 0, 1e10},
  };
  g_registeringResults = true;  // the factory values are the record's zeros
  for (const ResultReal& real : ResultReals()) {
    RegisterScalarItem(real.item, kResult, SetResultReal, GetResultReal);
    SetItemArgumentKinds(real.item, {kElementReal, 0});
  }
  g_registeringResults = false;
  RegisterLongBooleanVariable(kItemOptimConverged, &r.converged, kResult);
  RegisterLongBooleanVariable(kItemDynamicsInfoLastStep, &r.runFinished, kResult);
  // Read only: programs that start a computation watch it for the end.
  BackendActiveWord() = s.busy ? 1 : 0;
  RegisterLongBooleanVariable(kItemBackendActive, &BackendActiveWord(), kResult);
  RegisterQuantumResultItems();
}
