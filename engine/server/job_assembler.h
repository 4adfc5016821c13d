// The server's reading of the workbench's messages: first the method's
// parameters (once per connection), then each run's job in the order the
// workbench sends it. The assembler knows from the records already received
// which message comes next, how long it may be, and when a job is complete;
// anything else is refused with a reason, never stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/backend/backend.h"

namespace engine {

// The calculation method a server name serves (the catalogue's): 0
// molecular mechanics, 1 semi-empirical, 2 ab initio, 3 density functional;
// -1 for an unknown name.
int32_t MethodOfServerName(const std::string& name);

class JobAssembler {
 public:
  enum class Step {
    NeedMore,        // the message was taken; more are due
    ParametersDone,  // the method's parameters are complete
    JobComplete,     // a run's job is complete: `TakeJob`
    Activation,      // a keep-alive message, nothing to do
    Refused,         // `error` says why; the link should end
  };

  explicit JobAssembler(int32_t method);

  // The longest payload the next message may carry: the receiver checks a
  // header against it before reading the payload.
  int32_t MaxNextPayload() const;

  Step Feed(int32_t type, int32_t argument1, std::span<const uint8_t> payload);
  const std::string& error() const { return error_; }
  Job TakeJob();
  // Forgets a job under way; the method's parameters stay.
  void RestartRun();
  bool parametersDone() const { return stage_ >= Stage::BatchWord; }
  // The semi-empirical method the parameters were sent for; -1 before them
  // or under another method.
  int32_t semiEmpiricalMethod() const { return SemiEmpiricalMethod(); }

 private:
  enum class Stage {
    ParameterStart,   // MM: .par length (type 11); others: int32 4
    ParFile,          // MM: .par pieces
    SeMethod,         // SE: int32 method
    SeValues,         // SE: value block
    SePairCount,      // SE method 3: pair count
    SePairs,          // SE method 3: pairs
    AbPath,           // AI/DFT: 144-byte path and counts
    AbSetCounts, AbElements, AbShells, AbPrimitives,
    BatchWord,        // each run starts here
    BatchFolder,
    QuantumRecord,
    AbInitioRecord,
    RunRecord,
    ForceFieldRecord,
    AtomTotal,
    Atoms,
    RestraintCounts,
    Restraints,
    QuantumPart,
    QuantumAtoms,
    Reactant,
    Product,
    Velocities,
  };

  Step Refuse(const std::string& why);
  // What the server's calculation method is sent once per connection.
  protocol::catalogue::Parameters Parameters() const;
  Step AfterAtoms();
  Step AfterRestraints();
  Step AfterQuantumData();
  Step Complete();
  Step ParametersComplete();
  bool Dynamics() const;
  // The semi-empirical method of the parameters received; -1 before them or
  // under another method.
  int32_t SemiEmpiricalMethod() const;

  int32_t method_;
  Stage stage_;
  std::string error_;
  Job job_;
  std::vector<uint8_t> parameters_;  // as it arrives
  SharedBytes sharedParameters_;     // once whole
  int64_t parameterBytesDue_ = 0;
  int32_t seMethod_ = 0;
  int64_t pairsDue_ = 0;
  std::array<int32_t, 4> abCounts_{};
  int32_t atomTotal_ = 0;
  std::array<int32_t, 4> restraintCounts_{};
  int64_t restraintBytesDue_ = 0;
  std::vector<uint8_t> restraintBytes_;
};

}  // namespace engine
