// The records of a job sent to the computation server and of the results it
// sends back, besides the option records. Same rules as there: fixed
// little-endian layouts, sizes and offsets checked at compile time, encoded
// and decoded field by field; a payload of the wrong length is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol::wire {

// One atom of the system (every atom that is not a hidden united-atom
// hydrogen, numbered from 0 in walk order).
struct EngineAtomRecord {
  static constexpr size_t kSize = 120;
  static constexpr int32_t kMaxNeighbours = 12;
  // Flag bits of `flags`.
  static constexpr int32_t kFlagI = 1;
  static constexpr int32_t kFlagA = 2;
  static constexpr int32_t kFlagD = 4;
  static constexpr int32_t kFlagSelected = 8;

  int32_t atomNumber = 0;
  int32_t atomicNumber = 0;
  int32_t typeIndex = 0;
  int32_t flags = 0;
  int32_t fixed = 0;
  int32_t quantumRegion = 0;
  int32_t reserved24 = 0;
  int32_t neighbourCount = 0;
  // Under molecular mechanics: the neighbour's number plus its bond order
  // byte shifted left by 16; unused words -1.
  std::array<int32_t, 12> neighbours{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  double charge = 0;
  std::array<double, 3> position{0, 0, 0};
  double mass = 0;

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.atomNumber), f(r.atomicNumber), f(r.typeIndex), f(r.flags), f(r.fixed), f(r.quantumRegion);
    f(r.reserved24), f(r.neighbourCount), f(r.neighbours), f(r.charge), f(r.position), f(r.mass);
  }
  bool operator==(const EngineAtomRecord&) const = default;
};

// Atom records per data message: 136 records, 16,320 bytes.
inline constexpr int32_t kAtomsPerBlock = 136;
// Three-double per-atom arrays per data message: 682 atoms, 16,368 bytes.
inline constexpr int32_t kVectorsPerBlock = 682;
// The largest piece of a long payload (restraints, parameter files, orbitals).
inline constexpr int32_t kPieceSize = 16384;
// The most atoms a job may hold.
inline constexpr int32_t kMaxAtoms = 1000000;

// The quantum partition of one part: nine int32 then the atom numbers.
struct QuantumPartRecord {
  static constexpr size_t kHeadSize = 36;
  int32_t firstAtom = 1;
  int32_t lastAtom = 0;
  int32_t firstOrbital = 1;
  int32_t lastOrbital = 0;
  int32_t largestOrbitalCount = 0;
  int32_t largestAtomCount = 0;
  int32_t reserved24 = 0;
  int32_t one = 1;
  int32_t semiEmpiricalMethod = 0;
  std::vector<int32_t> atomNumbers;  // 1-based, in partition order

  bool operator==(const QuantumPartRecord&) const = default;
};

// The quantum data of one atom (ab initio and density functional).
struct QuantumAtomRecord {
  static constexpr size_t kSize = 32;
  int32_t atomNumber = 0;   // 1-based in the first N records, else 0
  int32_t basisSet = 0;     // 1-based among the sets used, 0 none
  int32_t extraKind = 0;
  int32_t reserved12 = 0;
  double extraExponent = 0;
  int32_t ghost = 0;
  int32_t reserved28 = 0;

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.atomNumber), f(r.basisSet), f(r.extraKind), f(r.reserved12), f(r.extraExponent), f(r.ghost);
    f(r.reserved28);
  }
  bool operator==(const QuantumAtomRecord&) const = default;
};

inline constexpr size_t kRestraintRecordSize = 56;

// The results of a run, sent whole after every step of a loop run and once
// after a single point. The carried fields the workbench does not read are
// kept as they came.
struct ComputationResults {
  static constexpr size_t kSize = 424;

  double totalEnergy = 0;
  double stretchEnergy = 0;
  double bendEnergy = 0;
  double torsionEnergy = 0;
  double nonbondEnergy = 0;
  double hydrogenBondEnergy = 0;
  double electrostaticEnergy = 0;
  std::array<double, 4> carried56{};
  double monteCarloAcceptance = 0;
  std::array<double, 4> carried96{};
  double bindingEnergy = 0;
  double scfEnergyA = 0;
  double electronicEnergy = 0;
  double nuclearEnergy = 0;
  double heatOfFormation = 0;
  double mp2Energy = 0;
  double randomSeed = 0;
  std::array<double, 3> carried184{};
  double dipoleMoment = 0;
  std::array<double, 3> dipoleVector{};
  double rmsGradient = 0;
  std::array<double, 3> gradientComponents{};
  double temperature = 0;
  double potentialEnergy = 0;
  double kineticEnergy = 0;
  std::array<double, 2> carried296{};
  double simulationTime = 0;
  int32_t countA = 0;
  int32_t countB = 0;
  int32_t converged = 0;
  int32_t runFinished = 0;
  std::array<uint8_t, 88> carried336{};

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.totalEnergy), f(r.stretchEnergy), f(r.bendEnergy), f(r.torsionEnergy), f(r.nonbondEnergy);
    f(r.hydrogenBondEnergy), f(r.electrostaticEnergy), f(r.carried56), f(r.monteCarloAcceptance);
    f(r.carried96), f(r.bindingEnergy), f(r.scfEnergyA), f(r.electronicEnergy), f(r.nuclearEnergy);
    f(r.heatOfFormation), f(r.mp2Energy), f(r.randomSeed), f(r.carried184), f(r.dipoleMoment);
    f(r.dipoleVector), f(r.rmsGradient), f(r.gradientComponents), f(r.temperature), f(r.potentialEnergy);
    f(r.kineticEnergy), f(r.carried296), f(r.simulationTime), f(r.countA), f(r.countB), f(r.converged);
    f(r.runFinished), f(r.carried336);
  }
  bool operator==(const ComputationResults&) const = default;
};

std::vector<uint8_t> Encode(const EngineAtomRecord& r);
std::vector<uint8_t> Encode(const QuantumAtomRecord& r);
std::vector<uint8_t> Encode(const ComputationResults& r);
std::vector<uint8_t> Encode(const QuantumPartRecord& r);

// `count` atom records from a block of exactly count x 120 bytes.
std::optional<std::vector<EngineAtomRecord>> DecodeAtomBlock(std::span<const uint8_t> bytes);
std::optional<std::vector<QuantumAtomRecord>> DecodeQuantumAtoms(std::span<const uint8_t> bytes);
std::optional<ComputationResults> DecodeComputationResults(std::span<const uint8_t> bytes);
// A part record: the head and exactly as many atom numbers as the rest holds.
std::optional<QuantumPartRecord> DecodeQuantumPartRecord(std::span<const uint8_t> bytes);

// Three doubles per atom.
std::vector<uint8_t> EncodeVectors(std::span<const std::array<double, 3>> vectors);
std::optional<std::vector<std::array<double, 3>>> DecodeVectors(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeDoubles(std::span<const double> values);
std::optional<std::vector<double>> DecodeDoubles(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeInt(int32_t value);
std::optional<int32_t> DecodeInt(std::span<const uint8_t> bytes);

}  // namespace protocol::wire
