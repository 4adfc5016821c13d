#include "compute/link/job_writer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>

#include "command/change_delivery.h"
#include "command/log_file.h"
#include "command/registry_settings.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/link/engine_link.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/quantum/quantum_job.h"
#include "compute/restraints/restraints.h"
#include "core/atom_numbering.h"
#include "core/error_frames.h"
#include "core/numbered_text.h"
#include "files/kvn_writer.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "lexory/ids.h"
#include "protocol/close_contacts.h"
#include "protocol/link/job_messages.h"
#include "protocol/wire/parameter_lines.h"
#include "protocol/catalogue.h"

namespace compute {

namespace {

// An option item whose name the option items' strings give: the data
// collection period.
constexpr int32_t kDataFrequencyItem = 24726;

using protocol::wire::CalculationType;
namespace link = protocol::link;
namespace wire = protocol::wire;

// ---- Method parameters ------------------------------------------------------------------------

// The stamp of the file at `path`, empty when it cannot be read.
SentParameterFileStamp StampOfParameterFile(const std::string& path) {
  std::error_code error;
  SentParameterFileStamp stamp{path, std::filesystem::file_size(path, error), {}};
  if (error) return {};
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return stamp;
}

// The path of the current parameter set's binary parameter file.
std::string CurrentParameterFileForUpload() {
  return ForceFieldFilePath(GetCurrentParameterSetName(GetCurrentForceField()) + ".par");
}

// The bytes of a file, empty when it cannot be read.
std::vector<uint8_t> ReadParameterFileForUpload(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // One read of the whole file: a compiled set is megabytes, and a search
  // sends it at the start of its server's session.
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

JobWriterMemory& JobWriterState() { return Compute().jobWriter; }
std::vector<uint8_t>& SentMethodParameters() { return JobWriterState().methodParameters; }
SentParameterFileStamp& SentParameterFile() { return JobWriterState().parameterFile; }
SentParameterLines& SentLines() { return JobWriterState().lines; }

// The atom types of the atoms a molecular-mechanics run sends, ascending.
std::vector<int32_t> TypesOfRunAtoms(const std::vector<AtomNode*>& atoms) {
  std::vector<int32_t> types;
  for (const AtomNode* a : atoms) types.push_back(a->typeIndex);
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

// Whether the current parameter file is the one the server was sent the
// lines of, and those lines serve atoms of `types`.
bool SameParameterFileAsSent(const std::vector<int32_t>& types) {
  const SentParameterLines& lines = SentLines();
  if (!std::includes(lines.types.begin(), lines.types.end(), types.begin(), types.end())) return false;
  const std::string path = CurrentParameterFileForUpload();
  const SentParameterFileStamp now = StampOfParameterFile(path);
  const SentParameterFileStamp& sent = SentParameterFile();
  if (!now.path.empty() && now.path == sent.path && now.size == sent.size && now.written == sent.written) return true;
  return ReadParameterFileForUpload(path) == lines.file;
}

void UploadParameterFile() {
  std::string path = CurrentParameterFileForUpload();
  // A set nobody has compiled yet (a user's first run with that force
  // field) is compiled now rather than refused.
  if (!std::filesystem::exists(path)) {
    CompileCurrentParameterSet();
    path = CurrentParameterFileForUpload();
  }
  if (!std::ifstream(path, std::ios::binary))
    RaiseError(kErrEngineSocket, ("the parameter file " + path + " cannot be read").c_str(), "");
  const SentParameterFileStamp stamp = StampOfParameterFile(path);
  // The file read for the previous session while it shows the same stamp.
  SentParameterLines& lines = SentLines();
  const SentParameterFileStamp& before = lines.fileStamp;
  if (stamp.path.empty() || stamp.path != before.path || stamp.size != before.size || stamp.written != before.written ||
      lines.file.empty()) {
    lines.file = ReadParameterFileForUpload(path);
    lines.fileStamp = stamp;
  }
  if (lines.file.empty()) RaiseError(kErrEngineSocket, ("the parameter file " + path + " is empty").c_str(), "");
  // Only the lines the atoms' types can take: the Orvel+ file runs to 12 MB,
  // and sending and reading it whole cost a small molecule's session more
  // than its optimisations. A later run with a type outside them starts a
  // new server (PrepareJob).
  lines.types = TypesOfRunAtoms(EngineAtoms(0));
  std::vector<uint8_t> bytes = protocol::wire::ParameterFileForTypes(lines.file, lines.types);
  std::string why;
  Check(link::SendParameterFile(Link(), bytes, &why), why, true);
  SentMethodParameters() = std::move(bytes);
  SentParameterFile() = stamp;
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
void SendSemiEmpiricalParameters(int32_t method) {
  const SemiEmpiricalUpload upload = BuildSemiEmpiricalUpload(method);
  std::string why;
  Check(link::SendInt(Link(), 4, &why), why, true);
  Check(link::SendInt(Link(), method, &why), why, true);
  Check(link::SendRecord(Link(), upload.values, &why), why, true);
  if (upload.hasPairs) {
    Check(link::SendInt(Link(), upload.pairCount, &why), why, true);
    Check(link::SendRecord(Link(), upload.pairs, &why), why, true);
  }
  SentMethodParameters() = QuantumParameterBytes(upload, method);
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
  SentMethodParameters() = QuantumParameterBytes(records);
}

// ---- The job ------------------------------------------------------------------------------------

void SendDynamicsOptions(RunOptions& options) {
  wire::MechanicsRunRecord& run = options.run;
  run.restraintsActive = HasActiveRestraints() ? 1 : 0;
  if (run.dataFrequency < 1) {
    run.dataFrequency = INT32_MAX;
    NotifyStateVariableChanged(kDataFrequencyItem);
  }
  if (options.quantum.useElectricField != 0) {
    run.fieldStrength = options.quantum.fieldStrength;
    run.fieldDirection = options.quantum.fieldDirection;
    run.fieldInUse = options.quantum.useElectricField;
  }
  std::string why;
  Check(link::SendRecord(Link(), wire::Encode(run), &why), why, true);
}

void SendForceFieldOptions(RunOptions& options) {
  FillForceFieldRecord(&options.forceField, GetCurrentForceField());
  wire::ForceFieldOptionRecord record = options.forceField;
  if (!IsLogOpen()) record.mechanicsPrintLevel += 10;
  std::string why;
  Check(link::SendRecord(Link(), wire::Encode(record), &why), why, true);
}

void SendSystem(RunOptions& options, const std::vector<AtomNode*>& atoms, const RunObserver* observer) {
  ComputeState& s = Compute();
  int32_t selected = 0;
  for (const AtomNode* a : atoms)
    if (a->flags & kAtomSelected) ++selected;
  s.totalAtoms = static_cast<int32_t>(atoms.size());
  s.computedCount = selected == 0 ? s.totalAtoms : selected;
  options.run.selectionOnly = selected == 0 ? 0 : 1;
  std::string why;
  std::vector<wire::EngineAtomRecord> records = BuildEngineAtomRecords(atoms, options.calculationMethod);
  Check(link::SendAtoms(Link(), records, &why), why, true);
  if (observer && observer->systemSent) observer->systemSent(records);
}

// The restraints switched on, after the system whose atom numbers they
// use: the four counts, then each kind's records. Nothing goes when the run
// record said there are none.
void SendRestraints(const RunOptions& options) {
  if (options.run.restraintsActive == 0) return;
  int32_t counts[4];
  CountRestraints(counts);
  std::vector<uint8_t> records;
  for (int32_t kind = 0; kind < 4; ++kind) {
    const std::vector<uint8_t> some = CollectRestraints(kind);
    records.insert(records.end(), some.begin(), some.end());
  }
  std::string why;
  Check(link::SendRestraints(Link(), {counts[0], counts[1], counts[2], counts[3]}, records, &why), why, true);
}

wire::QuantumOptionRecord QuantumOptionsSent(const RunOptions& options) {
  const bool semiEmpirical = protocol::catalogue::TakesSemiEmpiricalFiles(options.calculationMethod);
  const protocol::catalogue::MethodRow* row = semiEmpirical ? FindMethodRow(options) : nullptr;
  // The current set of a method whose values come from sets of its own.
  const int32_t set =
      row != nullptr && row->options.parameterSets >= 0 ? GetCurrentParameterSet(row->options.parameterSets) : 0;
  return QuantumOptionsForJob(options.quantum, semiEmpirical ? options.semiEmpiricalMethod : -1, set, IsLogOpen());
}

// The quantum options (and for ab initio and density functional the ab
// initio options), the run options, the system, the restraints, then the partition of the
// quantum atoms, their basis data and the transit end points.
void SendQuantumJob(RunOptions& options, const std::vector<AtomNode*>& atoms, const RunObserver* observer) {
  std::string why;
  Check(link::SendRecord(Link(), wire::Encode(QuantumOptionsSent(options)), &why), why, true);
  if (protocol::catalogue::TakesAbInitioOptions(options.calculationMethod))
    Check(link::SendRecord(Link(), wire::Encode(options.abInitio), &why), why, true);
  SendDynamicsOptions(options);
  SendSystem(options, atoms, observer);
  SendRestraints(options);
  const wire::QuantumPartRecord part = BuildQuantumPartition(atoms, options.semiEmpiricalMethod);
  Check(link::SendRecordWithArgument(Link(), wire::Encode(part), 0, &why), why, true);
  if (protocol::catalogue::TakesBasisSets(options.calculationMethod)) {
    std::vector<uint8_t> bytes;
    for (const wire::QuantumAtomRecord& r : BuildAbInitioRecords(Options().integralPath).atomBasis) {
      const std::vector<uint8_t> one = wire::Encode(r);
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    Check(link::SendRecordWithArgument(Link(), bytes, 1, &why), why, true);
  }
  const TransitionEndpoints& e = Compute().endpoints;
  if (CalculationType(options.run.calculationType & 0xFF) == CalculationType::TransitionStateSynchronous &&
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

// Before a quantum run starts a server: what the job will send is checked
// (every atom's basis set, the parameter files), so bad input ends the run
// with its own message and the server is never started; the orbitals of the
// previous run are dropped, and the orbitals' coefficients are asked for.
void PrepareQuantumJob(RunOptions& options) {
  ComputeState& s = Compute();
  const std::vector<uint8_t> parameters =
      protocol::catalogue::TakesBasisSets(options.calculationMethod)
          ? QuantumParameterBytes(BuildAbInitioRecords(Options().integralPath))
          : QuantumParameterBytes(BuildSemiEmpiricalUpload(options.semiEmpiricalMethod), options.semiEmpiricalMethod);
  if (s.connected && parameters != SentMethodParameters()) s.engineRestartNeeded = true;
  ReleaseQuantumResults();
  if (options.quantum.runControlWord == 0) options.quantum.runControlWord = 1;
}

// Before a molecular-mechanics run starts a server: atoms that lie on top of
// each other are refused, the first pairs named by the numbers the workbench
// shows, so a run never starts from energies no optimiser or integrator can
// follow. The pairs are those of the atoms and bonds the job would send.
void RefuseOverlappingAtoms(const RunOptions& options, const std::vector<AtomNode*>& atoms) {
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
  const bool periodic = options.run.periodicBoundaries != 0;
  const std::vector<protocol::mm::CloseContact> overlaps =
      protocol::mm::FindOverlappingAtoms(positions, neighbours, periodic ? &options.run.boxSize : nullptr);
  if (overlaps.empty()) return;
  constexpr size_t kShown = 5;
  std::string list;
  for (size_t k = 0; k < overlaps.size() && k < kShown; ++k) {
    const protocol::mm::CloseContact& c = overlaps[k];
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

void SendMethodParameters(const RunOptions& options) {
  SentMethodParameters().clear();
  SentParameterFile() = {};
  SentLines().types.clear();
  const protocol::catalogue::Family* family = protocol::catalogue::FindFamily(options.calculationMethod);
  switch (family != nullptr ? family->parameters : protocol::catalogue::Parameters::BasisSets) {
    case protocol::catalogue::Parameters::ForceFieldFile:
      UploadParameterFile();
      break;
    case protocol::catalogue::Parameters::SemiEmpiricalFiles:
      SendSemiEmpiricalParameters(options.semiEmpiricalMethod);
      break;
    case protocol::catalogue::Parameters::BasisSets:
      SendBasisSets();
      break;
  }
}

void PrepareJob(RunOptions& options, const std::vector<AtomNode*>& atoms) {
  if (!protocol::catalogue::IsQuantum(options.calculationMethod)) {
    RefuseOverlappingAtoms(options, atoms);
    // A parameter file compiled again since the kept server was sent it (a
    // parameter edited, its table changed) goes to a new server.
    // So does a run with an atom type whose lines the server was not sent.
    ComputeState& s = Compute();
    if (s.connected && !SameParameterFileAsSent(TypesOfRunAtoms(atoms))) s.engineRestartNeeded = true;
  } else {
    PrepareQuantumJob(options);
  }
}

int32_t SentSpins(const RunOptions& options) { return QuantumOptionsSent(options).uhf != 0 ? 2 : 1; }

void SendJob(RunOptions& options, const std::vector<AtomNode*>& atoms, const RunObserver* observer) {
  ComputeState& s = Compute();
  std::string why;
  // The run options travel before the system: whether only the selection
  // moves must be known from this run's atoms already, not left from the
  // previous run's.
  options.run.selectionOnly =
      std::any_of(atoms.begin(), atoms.end(), [](const AtomNode* a) { return (a->flags & kAtomSelected) != 0; }) ? 1
                                                                                                               : 0;
  int32_t word = (s.computeMode << 24) | (s.batchIndex & 0xFFFFFF);
  Check(link::SendBatchState(Link(), word, s.computeMode == 1 ? BatchFolder() : std::string(), &why), why, true);
  if (protocol::catalogue::IsQuantum(options.calculationMethod)) {
    SendQuantumJob(options, atoms, observer);
  } else {
    SendDynamicsOptions(options);
    SendForceFieldOptions(options);
    SendSystem(options, atoms, observer);
    SendRestraints(options);
  }
  CalculationType t = CalculationType(options.run.calculationType & 0xFF);
  if (options.run.restart != 0 && (t == CalculationType::MolecularDynamics || t == CalculationType::LangevinDynamics)) {
    std::vector<std::array<double, 3>> v;
    for (const AtomNode* a : atoms) v.push_back({a->velocity[0], a->velocity[1], a->velocity[2]});
    Check(link::SendVelocities(Link(), v, &why), why, true);
  }
}

}  // namespace compute
