/*
 * Rebuilds a job from its blocks as a state machine: stage_ names the block due next, and Feed
 * checks that block, stores it and moves the stage on. The parameter stages run first and end in
 * ParametersComplete; the job stages start at BatchWord and end in Complete. Counts read from one
 * block fix the sizes of later ones, so MaxNextPayload and Feed have to change together. After
 * JobComplete the caller takes the job with TakeJob, and the next job starts at BatchWord with the
 * same shared parameters.
 */
#include "engine/server/job_assembler.h"

#include <algorithm>
#include <cstring>

#include "protocol/catalogue.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/little_endian.h"

namespace engine {
namespace {

using namespace protocol::wire;

// Limits on lengths and counts that arrive in the messages, tested before anything is reserved or
// summed from them.
constexpr int32_t kMaxParameterFile = 64 * 1024 * 1024;
// Applies to each of the four restraint kinds separately, so a job may hold up to 4000000 in all.
constexpr int32_t kMaxRestraints = 1000000;
constexpr int32_t kBatchFolderSize = 260;
// A 128-byte text field followed by four 32-bit counts: 128 + 4 * 4 = 144. The AbPath stage reads
// the counts from offset 128.
constexpr int32_t kIntegralPathSize = 144;

}  // namespace

// Answers -1 for a name the catalogue does not know.
int32_t MethodOfServerName(const std::string& name) {
  const protocol::catalogue::Server* server = protocol::catalogue::FindServer(name);
  return server != nullptr ? server->calculationMethod : -1;
}

JobAssembler::JobAssembler(int32_t method) : method_(method), stage_(Stage::ParameterStart) {
  job_.calculationMethod = method;
}

// Leaves stage_ and whatever was already stored as they are, so a refused assembler can hold part
// of a job. The session replaces it with a new one.
JobAssembler::Step JobAssembler::Refuse(const std::string& why) {
  error_ = why;
  return Step::Refused;
}

// A method without a family in the catalogue is treated as one that takes basis sets.
protocol::catalogue::Parameters JobAssembler::Parameters() const {
  const protocol::catalogue::Family* family = protocol::catalogue::FindFamily(method_);
  return family != nullptr ? family->parameters : protocol::catalogue::Parameters::BasisSets;
}

// Answers -1 for methods without semi-empirical files and until the parameters are complete. The
// comparison relies on the enum order: every parameter stage must stand before BatchWord.
int32_t JobAssembler::SemiEmpiricalMethod() const {
  return protocol::catalogue::TakesSemiEmpiricalFiles(method_) && stage_ >= Stage::BatchWord ? seMethod_ : -1;
}

// Tells whether velocities follow the job: only a restarted molecular or Langevin dynamics run
// sends them. The calculation type is the low byte of its word, so 0x0103 counts as type 3.
bool JobAssembler::Dynamics() const {
  auto t = CalculationType(job_.run.calculationType & 0xFF);
  return job_.run.restart != 0 && (t == CalculationType::MolecularDynamics || t == CalculationType::LangevinDynamics);
}

// The largest payload the current stage can take. It is an upper bound for the caller to test
// first; Feed then demands the exact size where one is known.
int32_t JobAssembler::MaxNextPayload() const {
  // Atoms and velocities come in full blocks and a shorter last one. With 3 velocities left and
  // room for more in a block, the limit is 3 * 24 = 72 bytes.
  auto remainingAtoms = [this](int32_t perBlock, int32_t size) {
    int32_t left = atomTotal_ - static_cast<int32_t>(stage_ == Stage::Atoms ? job_.atoms.size() : job_.velocities.size());
    return std::min(left, perBlock) * size;
  };
  // Stages that take a single 32-bit word keep this default.
  int32_t n = 4;
  switch (stage_) {
    case Stage::ParFile: n = static_cast<int32_t>(std::min<int64_t>(parameterBytesDue_, kPieceSize)); break;
    case Stage::SeValues:
      n = static_cast<int32_t>(std::min<int64_t>(protocol::catalogue::SemiEmpiricalValueBytes(seMethod_), kMaxPayload));
      break;
    case Stage::SePairs: n = static_cast<int32_t>(std::min<int64_t>(pairsDue_, kMaxPayload)); break;
    case Stage::AbPath: n = kIntegralPathSize; break;
    case Stage::AbSetCounts: n = abCounts_[0] * 4; break;
    case Stage::AbElements: n = abCounts_[1] * 8; break;
    case Stage::AbShells: n = abCounts_[2] * 16; break;
    // Widened to 64 bits before multiplying, so the product cannot overflow before it is capped.
    case Stage::AbPrimitives: n = static_cast<int32_t>(std::min<int64_t>(int64_t(abCounts_[3]) * 32, kMaxPayload)); break;
    case Stage::BatchFolder: n = kBatchFolderSize; break;
    case Stage::QuantumRecord: n = QuantumOptionRecord::kSize; break;
    case Stage::AbInitioRecord: n = AbInitioOptionRecord::kSize; break;
    case Stage::RunRecord: n = MechanicsRunRecord::kSize; break;
    case Stage::ForceFieldRecord: n = ForceFieldOptionRecord::kSize; break;
    case Stage::Atoms: n = remainingAtoms(kAtomsPerBlock, EngineAtomRecord::kSize); break;
    case Stage::RestraintCounts: n = 16; break;
    case Stage::Restraints: n = static_cast<int32_t>(std::min<int64_t>(restraintBytesDue_, kPieceSize)); break;
    case Stage::QuantumPart: n = QuantumPartRecord::kHeadSize + 4 * atomTotal_; break;
    case Stage::QuantumAtoms: n = static_cast<int32_t>(std::min<int64_t>(int64_t(atomTotal_) * 32, kMaxPayload)); break;
    case Stage::Reactant:
    case Stage::Product: n = static_cast<int32_t>(std::min<int64_t>(int64_t(atomTotal_) * 24, kMaxPayload)); break;
    case Stage::Velocities: n = remainingAtoms(kVectorsPerBlock, 24); break;
    default: break;
  }
  // A keep-alive or a control word may come at any time.
  return std::max(n, 4);
}

JobAssembler::Step JobAssembler::ParametersComplete() {
  // The stage has to move first, because SemiEmpiricalMethod below answers -1 in any earlier
  // stage.
  stage_ = Stage::BatchWord;
  // Received whole: from now on the session's jobs share it.
  sharedParameters_ = SharedBytes(std::move(parameters_));
  // A moved-from vector has no specified content, so it is emptied explicitly.
  parameters_ = {};
  job_.methodParameters = sharedParameters_;
  job_.semiEmpiricalMethod = SemiEmpiricalMethod();
  return Step::ParametersDone;
}

// The finished job stays in job_ until TakeJob; a batch word fed before that would write into it.
JobAssembler::Step JobAssembler::Complete() {
  stage_ = Stage::BatchWord;
  return Step::JobComplete;
}

// First of three steps that each either ask for their optional blocks or pass on to the next. A
// mechanics job with no restraints and no restart therefore completes right after its atoms.
JobAssembler::Step JobAssembler::AfterAtoms() {
  if (job_.run.restraintsActive != 0) {
    stage_ = Stage::RestraintCounts;
    return Step::NeedMore;
  }
  return AfterRestraints();
}

// A quantum job sends its partition even when it has no atoms.
JobAssembler::Step JobAssembler::AfterRestraints() {
  if (protocol::catalogue::IsQuantum(method_)) {
    stage_ = Stage::QuantumPart;
    return Step::NeedMore;
  }
  return AfterQuantumData();
}

// Reached after the atoms or restraints of a mechanics job, and after the quantum data or the
// product of a quantum one. The stage test keeps a job whose product has just arrived from asking
// for the reactant again.
JobAssembler::Step JobAssembler::AfterQuantumData() {
  if (protocol::catalogue::IsQuantum(method_) && job_.Type() == CalculationType::TransitionStateSynchronous &&
      stage_ != Stage::Product) {
    stage_ = Stage::Reactant;
    return Step::NeedMore;
  }
  // With no atoms there is no velocity block to wait for.
  if (Dynamics() && atomTotal_ > 0) {
    stage_ = Stage::Velocities;
    return Step::NeedMore;
  }
  return Complete();
}

// Hands the job out and prepares an empty one that carries the method and the shared parameters,
// so the next job needs only its own blocks.
Job JobAssembler::TakeJob() {
  Job out = std::move(job_);
  job_ = Job{};
  job_.calculationMethod = method_;
  job_.methodParameters = sharedParameters_;
  job_.semiEmpiricalMethod = SemiEmpiricalMethod();
  return out;
}

void JobAssembler::RestartRun() {
  // While parameters are still arriving there is no run to restart, and their reception goes on
  // undisturbed. Later, a half-received job is thrown away but the parameters are kept.
  if (stage_ < Stage::BatchWord) return;
  job_ = Job{};
  job_.calculationMethod = method_;
  job_.methodParameters = sharedParameters_;
  job_.semiEmpiricalMethod = SemiEmpiricalMethod();
  stage_ = Stage::BatchWord;
}

// Takes one block and tells the caller what it led to. An activation block is answered in any
// stage without touching the job.
JobAssembler::Step JobAssembler::Feed(int32_t type, int32_t argument1, std::span<const uint8_t> payload) {
  (void)argument1;
  if (type == kTypeActivation) return Step::Activation;
  const size_t size = payload.size();
  if (size > static_cast<size_t>(MaxNextPayload()))
    return Refuse("a message of " + std::to_string(size) + " bytes is longer than the job allows here");
  // Demands an exact type and size. On a mismatch it fills error_ itself, so callers return
  // Refused directly instead of going through Refuse.
  auto expect = [&](int32_t wantedType, size_t wantedSize, const char* what) -> bool {
    if (type != wantedType || size != wantedSize) {
      error_ = std::string("expected ") + what + " (" + std::to_string(wantedSize) + " bytes of type " +
               std::to_string(wantedType) + "), got " + std::to_string(size) + " bytes of type " +
               std::to_string(type);
      return false;
    }
    return true;
  };
  // Reads the first four payload bytes, so the size is checked with expect before each use.
  auto intOf = [&]() { return ByteReader(payload).i32(); };

  switch (stage_) {
    case Stage::ParameterStart:
      if (Parameters() == protocol::catalogue::Parameters::ForceFieldFile) {
        if (!expect(kTypeControl, 4, "the length of the parameter file")) return Step::Refused;
        int32_t length = intOf();
        // Tested before the reserve below, so a wild length cannot cause a huge allocation.
        if (length <= 0 || length > kMaxParameterFile)
          return Refuse("the parameter file length " + std::to_string(length) + " is out of range");
        parameterBytesDue_ = length;
        parameters_.clear();
        parameters_.reserve(static_cast<size_t>(length));
        stage_ = Stage::ParFile;
        return Step::NeedMore;
      }
      // A failed expect has already filled error_; an empty error_ here means the block had the
      // right form but the wrong word.
      if (!expect(kTypeData, 4, "the parameter kind word") || intOf() != 4)
        return error_.empty() ? Refuse("the parameter kind word is not 4") : Step::Refused;
      stage_ = Parameters() == protocol::catalogue::Parameters::SemiEmpiricalFiles ? Stage::SeMethod : Stage::AbPath;
      return Step::NeedMore;

    case Stage::ParFile:
      if (type != kTypeData || size == 0) return Refuse("expected a piece of the parameter file");
      parameters_.insert(parameters_.end(), payload.begin(), payload.end());
      parameterBytesDue_ -= static_cast<int64_t>(size);
      return parameterBytesDue_ == 0 ? ParametersComplete() : Step::NeedMore;

    case Stage::SeMethod: {
      if (!expect(kTypeData, 4, "the semi-empirical method")) return Step::Refused;
      seMethod_ = intOf();
      // A negative size is the catalogue's sign for an unknown method. Checking it here keeps it
      // out of the size conversion in the next stage.
      if (protocol::catalogue::SemiEmpiricalValueBytes(seMethod_) < 0)
        return Refuse("semi-empirical method " + std::to_string(seMethod_) + " is unknown");
      stage_ = Stage::SeValues;
      return Step::NeedMore;
    }
    case Stage::SeValues:
      if (!expect(kTypeData, static_cast<size_t>(protocol::catalogue::SemiEmpiricalValueBytes(seMethod_)),
                  "the parameter values"))
        return Step::Refused;
      parameters_.assign(payload.begin(), payload.end());
      if (protocol::catalogue::SemiEmpiricalHasPairs(seMethod_)) {
        stage_ = Stage::SePairCount;
        return Step::NeedMore;
      }
      return ParametersComplete();
    case Stage::SePairCount: {
      if (!expect(kTypeData, 4, "the pair count")) return Step::Refused;
      int32_t pairs = intOf();
      if (pairs < 0 || pairs > protocol::catalogue::kMaxPairs)
        return Refuse("the pair count " + std::to_string(pairs) + " is out of range");
      // Each pair takes 32 bytes, so 3 pairs make 96. A count of zero still leads to SePairs,
      // which then expects an empty data block.
      pairsDue_ = int64_t(pairs) * 32;
      stage_ = Stage::SePairs;
      return Step::NeedMore;
    }
    case Stage::SePairs:
      if (!expect(kTypeData, static_cast<size_t>(pairsDue_), "the parameter pairs")) return Step::Refused;
      // Appended to the values, so the parameters hold the values first and the pairs behind them.
      parameters_.insert(parameters_.end(), payload.begin(), payload.end());
      return ParametersComplete();

    case Stage::AbPath: {
      if (!expect(kTypeData, kIntegralPathSize, "the integral folder and basis counts")) return Step::Refused;
      ByteReader in(payload.subspan(128));
      for (int32_t& c : abCounts_) c = in.i32();
      const int32_t limits[4] = {64, 64 * 104, 1000000, 4000000};
      for (int i = 0; i < 4; ++i)
        if (abCounts_[i] < 0 || abCounts_[i] > limits[i]) return Refuse("a basis-set count is out of range");
      // The primitives must arrive in one block, so a count within its own limit can still be too
      // large here.
      if (int64_t(abCounts_[3]) * 32 > kMaxPayload) return Refuse("the basis sets hold too many primitives");
      // The whole block, path field and counts included, becomes the head of the parameters; the
      // basis-set blocks are appended to it.
      parameters_.assign(payload.begin(), payload.end());
      // Without basis sets no further block is expected, whatever the other three counts say.
      if (abCounts_[0] == 0) return ParametersComplete();
      stage_ = Stage::AbSetCounts;
      return Step::NeedMore;
    }
    case Stage::AbSetCounts:
    case Stage::AbElements:
    case Stage::AbShells:
    case Stage::AbPrimitives: {
      const size_t sizes[4] = {size_t(abCounts_[0]) * 4, size_t(abCounts_[1]) * 8, size_t(abCounts_[2]) * 16,
                               size_t(abCounts_[3]) * 32};
      // Turns the stage into an index into sizes, so the four stages must stay adjacent and in
      // this order in the enum. AbShells gives 2, hence 16 bytes per shell.
      int index = static_cast<int>(stage_) - static_cast<int>(Stage::AbSetCounts);
      if (!expect(kTypeData, sizes[index], "a basis-set block")) return Step::Refused;
      parameters_.insert(parameters_.end(), payload.begin(), payload.end());
      if (stage_ == Stage::AbPrimitives) return ParametersComplete();
      stage_ = static_cast<Stage>(static_cast<int>(stage_) + 1);
      return Step::NeedMore;
    }

    case Stage::BatchWord:
      if (!expect(kTypeControl, 4, "the batch state")) return Step::Refused;
      job_.batchWord = intOf();
      // The top byte tells whether a folder follows: 0x01000005 gives 1 and leads to BatchFolder,
      // 0x00000005 gives 0 and skips it.
      if ((job_.batchWord >> 24) == 1) {
        stage_ = Stage::BatchFolder;
        return Step::NeedMore;
      }
      stage_ = protocol::catalogue::IsQuantum(method_) ? Stage::QuantumRecord : Stage::RunRecord;
      return Step::NeedMore;
    case Stage::BatchFolder:
      if (!expect(kTypeControl, kBatchFolderSize, "the batch folder")) return Step::Refused;
      job_.batchFolder = MessageText(payload);
      stage_ = protocol::catalogue::IsQuantum(method_) ? Stage::QuantumRecord : Stage::RunRecord;
      return Step::NeedMore;
    case Stage::QuantumRecord:
      if (!expect(kTypeData, QuantumOptionRecord::kSize, "the quantum options")) return Step::Refused;
      job_.quantum = DecodeQuantumOptionRecord(payload);
      stage_ = protocol::catalogue::TakesAbInitioOptions(method_) ? Stage::AbInitioRecord : Stage::RunRecord;
      return Step::NeedMore;
    case Stage::AbInitioRecord:
      if (!expect(kTypeData, AbInitioOptionRecord::kSize, "the ab initio options")) return Step::Refused;
      job_.abInitio = DecodeAbInitioOptionRecord(payload);
      stage_ = Stage::RunRecord;
      return Step::NeedMore;
    case Stage::RunRecord:
      if (!expect(kTypeData, MechanicsRunRecord::kSize, "the run options")) return Step::Refused;
      job_.run = *DecodeMechanicsRunRecord(payload);
      // Quantum jobs carry no force-field options and go straight to the atom count.
      stage_ = protocol::catalogue::IsQuantum(method_) ? Stage::AtomTotal : Stage::ForceFieldRecord;
      return Step::NeedMore;
    case Stage::ForceFieldRecord:
      if (!expect(kTypeData, ForceFieldOptionRecord::kSize, "the force-field options")) return Step::Refused;
      job_.forceField = DecodeForceFieldOptionRecord(payload);
      stage_ = Stage::AtomTotal;
      return Step::NeedMore;
    case Stage::AtomTotal:
      if (!expect(kTypeData, 4, "the atom count")) return Step::Refused;
      atomTotal_ = intOf();
      if (atomTotal_ < 0 || atomTotal_ > kMaxAtoms)
        return Refuse("the atom count " + std::to_string(atomTotal_) + " is out of range");
      job_.atoms.clear();
      job_.atoms.reserve(static_cast<size_t>(atomTotal_));
      // Zero atoms means no atom block, so the later steps are decided at once.
      if (atomTotal_ == 0) return AfterAtoms();
      stage_ = Stage::Atoms;
      return Step::NeedMore;
    case Stage::Atoms: {
      size_t due = size_t(std::min<int32_t>(kAtomsPerBlock, atomTotal_ - int32_t(job_.atoms.size())));
      if (!expect(kTypeData, due * EngineAtomRecord::kSize, "a block of atoms")) return Step::Refused;
      auto records = DecodeAtomBlock(payload);
      for (const EngineAtomRecord& r : *records) {
        int32_t index = static_cast<int32_t>(job_.atoms.size());
        // Atom numbers count from zero without gaps, which makes an atom's number its index in
        // job_.atoms.
        if (r.atomNumber != index) return Refuse("atom " + std::to_string(index) + " comes with another number");
        // Bounds the loop below, which indexes the record's fixed neighbour array with this count.
        if (r.neighbourCount < 0 || r.neighbourCount > EngineAtomRecord::kMaxNeighbours)
          return Refuse("atom " + std::to_string(index) + " has a neighbour count out of range");
        JobAtom a;
        a.number = r.atomNumber;
        a.atomicNumber = r.atomicNumber;
        a.typeIndex = r.typeIndex;
        a.flags = r.flags;
        a.fixed = r.fixed != 0;
        a.quantum = r.quantumRegion != 0;
        for (int32_t k = 0; k < r.neighbourCount; ++k) {
          int32_t word = r.neighbours[k];
          // Molecular mechanics sends each neighbour's bond order in the word's high half.
          const bool orders = !protocol::catalogue::IsQuantum(method_);
          // For mechanics the word 0x00020005 means neighbour 5 with bond order 2. A quantum job
          // uses the whole word as the number and records order 0.
          int32_t number = orders ? (word & 0xFFFF) : word;
          int32_t order = orders ? ((word >> 16) & 0xFFFF) : 0;
          // Compared with the announced total, not with the atoms read so far, because a neighbour
          // may come later in the list.
          if (number < 0 || number >= atomTotal_)
            return Refuse("atom " + std::to_string(index) + " names a neighbour outside the system");
          a.neighbours.push_back(number);
          a.bondOrders.push_back(order);
        }
        a.charge = r.charge;
        a.position = r.position;
        a.mass = r.mass;
        job_.atoms.push_back(std::move(a));
      }
      if (static_cast<int32_t>(job_.atoms.size()) == atomTotal_) return AfterAtoms();
      return Step::NeedMore;
    }
    case Stage::RestraintCounts: {
      if (!expect(kTypeData, 16, "the restraint counts")) return Step::Refused;
      ByteReader in(payload);
      int64_t total = 0;
      for (int32_t& c : restraintCounts_) {
        c = in.i32();
        if (c < 0 || c > kMaxRestraints) return Refuse("a restraint count is out of range");
        total += c;
      }
      restraintBytesDue_ = total * int64_t(kRestraintRecordSize);
      restraintBytes_.clear();
      job_.restraints.clear();
      // With all four counts zero no restraint block follows.
      if (total == 0) return AfterRestraints();
      stage_ = Stage::Restraints;
      return Step::NeedMore;
    }
    case Stage::Restraints: {
      if (type != kTypeData || size == 0) return Refuse("expected a piece of the restraints");
      restraintBytes_.insert(restraintBytes_.end(), payload.begin(), payload.end());
      restraintBytesDue_ -= static_cast<int64_t>(size);
      // A piece may end in the middle of a record, so nothing is decoded until all bytes are in.
      if (restraintBytesDue_ > 0) return Step::NeedMore;
      size_t at = 0;
      // The records carry no kind here; it follows from their position. Counts of 2, 0, 1, 0 give
      // the first two records kind 0 and the third kind 2.
      for (int32_t kind = 0; kind < 4; ++kind) {
        for (int32_t i = 0; i < restraintCounts_[kind]; ++i) {
          JobRestraint r;
          r.kind = kind;
          std::memcpy(r.bytes.data(), restraintBytes_.data() + at, kRestraintRecordSize);
          at += kRestraintRecordSize;
          job_.restraints.push_back(r);
        }
      }
      restraintBytes_.clear();
      return AfterRestraints();
    }
    case Stage::QuantumPart: {
      // The atom list makes the length variable, so only the type is tested here and the decoder
      // judges the rest.
      if (type != kTypeData) return Refuse("expected the quantum partition");
      auto part = DecodeQuantumPartRecord(payload);
      if (!part) return Refuse("the quantum partition does not read");
      for (int32_t n : part->atomNumbers)
        if (n < 1 || n > atomTotal_) return Refuse("the quantum partition names an atom outside the system");
      // The session chose its back end for the method the parameters came with, so a job for
      // another method cannot be run with it.
      if (protocol::catalogue::TakesSemiEmpiricalFiles(method_) && part->semiEmpiricalMethod != seMethod_)
        return Refuse("the job asks for semi-empirical method " + std::to_string(part->semiEmpiricalMethod) +
                      " but the parameters were sent for method " + std::to_string(seMethod_));
      job_.computedAtoms = part->atomNumbers;
      if (protocol::catalogue::TakesBasisSets(method_)) {
        stage_ = Stage::QuantumAtoms;
        return Step::NeedMore;
      }
      return AfterQuantumData();
    }
    case Stage::QuantumAtoms: {
      if (!expect(kTypeData, size_t(atomTotal_) * QuantumAtomRecord::kSize, "the quantum atom data"))
        return Step::Refused;
      auto records = DecodeQuantumAtoms(payload);
      if (!records) return Refuse("the quantum atom data do not read");
      for (const QuantumAtomRecord& r : *records)
        if (r.atomNumber < 0 || r.atomNumber > atomTotal_ || r.basisSet < 0 || r.basisSet > abCounts_[0])
          return Refuse("the quantum atom data name an atom or a basis set that was not sent");
      job_.quantumAtoms = std::move(*records);
      return AfterQuantumData();
    }
    case Stage::Reactant:
    case Stage::Product: {
      if (!expect(kTypeData, size_t(atomTotal_) * 24, "transit coordinates")) return Step::Refused;
      auto v = DecodeVectors(payload);
      // Both structures have the same form, 24 bytes per atom, so only their order tells them
      // apart: the reactant comes first.
      if (stage_ == Stage::Reactant) {
        job_.reactant = *v;
        stage_ = Stage::Product;
        return Step::NeedMore;
      }
      job_.product = *v;
      // stage_ is still Product here, which AfterQuantumData needs to see in order to go on to the
      // velocities or the end.
      return AfterQuantumData();
    }
    case Stage::Velocities: {
      size_t due = size_t(std::min<int32_t>(kVectorsPerBlock, atomTotal_ - int32_t(job_.velocities.size())));
      if (!expect(kTypeData, due * 24, "a block of velocities")) return Step::Refused;
      auto v = DecodeVectors(payload);
      job_.velocities.insert(job_.velocities.end(), v->begin(), v->end());
      // Velocities are the last blocks a job can have, so the final one completes it.
      if (static_cast<int32_t>(job_.velocities.size()) == atomTotal_) return Complete();
      return Step::NeedMore;
    }
  }
  // Every case above returns, so this is reached only when stage_ matches none of them.
  return Refuse("the job is in an unknown state");
}

}  // namespace engine
