// The four option records of a computation. Each is program-wide state of the
// workbench and, byte for byte, a data message to the computation server; the
// snapshot file keeps the run record as it was sent. The layouts are fixed:
// little-endian, 32-bit integers, doubles on 8-byte boundaries, every gap an
// explicit reserved field so that the struct has no hidden padding.
//
// The records travel through `Encode`/`Decode`, which write and read field by
// field in the record's order; the in-memory struct is never copied as raw
// bytes, so the wire does not depend on the host's layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol::wire {

// What a run computes (the `calculationType` of the run record).
enum class CalculationType : int32_t {
  SinglePoint = 0,
  Optimization = 1,
  MolecularDynamics = 2,
  Vibrations = 4,
  TransitionStateEigenvector = 5,
  TransitionStateSynchronous = 6,
  LangevinDynamics = 7,
  MonteCarlo = 8,
};

// The run kind, optimiser, dynamics and run-control options.
struct MechanicsRunRecord {
  static constexpr size_t kSize = 336;

  int32_t calculationType = 0;
  int32_t restraintsActive = 0;
  int32_t optimizer = 2;
  int32_t reserved12 = 0;
  int32_t maxCycles = 200;
  int32_t reserved20 = 0;
  double rmsGradient = 0.1;
  int32_t reserved32 = 0;
  int32_t selectionOnly = 0;
  int32_t periodicBoundaries = 0;
  int32_t constantTemperature = 1;
  double bathRelaxationTime = 0.1;
  int32_t reserved56 = 0;
  int32_t restart = 0;
  int32_t randomSeed = -1111;
  int32_t reserved68 = 0;
  std::array<double, 3> boxSize{0, 0, 0};
  std::array<double, 3> reserved96{0, 0, 0};
  double startingTemperature = 0;
  double simulationTemperature = 300;
  double finalTemperature = 0;
  double heatTime = 0;
  double runTime = 1;
  double coolTime = 0;
  double timeStep = 0.001;
  double temperatureStep = 1;
  double friction = 0;
  double fixedValue1 = 50;
  int32_t mechanicsComponentFlags = 0;
  int32_t reserved204 = 0;
  double fixedValue2 = 0;
  double fixedValue3 = 1;
  int32_t fixedCount = 100;
  int32_t reserved228 = 0;
  double fixedValue4 = 0.01;
  double fixedValue5 = 0.01;
  int32_t dataFrequency = 1;
  int32_t warningType = 2;
  double fieldStrength = 0;
  int32_t fieldDirection = 0;
  std::array<uint8_t, 20> reserved268{};
  int32_t vibrationControl1 = 0;
  int32_t vibrationControl2 = 0;
  int32_t fieldInUse = 0;
  int32_t computeSubmode = 0;
  std::array<uint8_t, 16> reserved304{};
  std::array<uint8_t, 16> reservedTail{};

  // Calls `f(field)` for every field in wire order.
  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.calculationType), f(r.restraintsActive), f(r.optimizer), f(r.reserved12), f(r.maxCycles);
    f(r.reserved20), f(r.rmsGradient), f(r.reserved32), f(r.selectionOnly), f(r.periodicBoundaries);
    f(r.constantTemperature), f(r.bathRelaxationTime), f(r.reserved56), f(r.restart), f(r.randomSeed);
    f(r.reserved68), f(r.boxSize), f(r.reserved96), f(r.startingTemperature), f(r.simulationTemperature);
    f(r.finalTemperature), f(r.heatTime), f(r.runTime), f(r.coolTime), f(r.timeStep);
    f(r.temperatureStep), f(r.friction), f(r.fixedValue1), f(r.mechanicsComponentFlags), f(r.reserved204);
    f(r.fixedValue2), f(r.fixedValue3), f(r.fixedCount), f(r.reserved228), f(r.fixedValue4);
    f(r.fixedValue5), f(r.dataFrequency), f(r.warningType), f(r.fieldStrength), f(r.fieldDirection);
    f(r.reserved268), f(r.vibrationControl1), f(r.vibrationControl2), f(r.fieldInUse), f(r.computeSubmode);
    f(r.reserved304), f(r.reservedTail);
  }

  bool operator==(const MechanicsRunRecord&) const = default;
};

// The quantum-mechanics options.
struct QuantumOptionRecord {
  static constexpr size_t kSize = 392;

  int32_t computeEnergy = 1;
  int32_t reserved4 = 0;
  double scfConvergence = 0.01;
  int32_t scfIterations = 50;
  int32_t totalCharge = 0;
  int32_t multiplicity = 1;
  int32_t plotRequested = 0;
  int32_t graphKind = 1;
  int32_t graphOrbitalKind = 1;
  int32_t graphOrbitalNumber = 0;
  int32_t horizontalGrid = 45;
  int32_t verticalGrid = 45;
  int32_t contourCount = 15;
  std::array<double, 3> planeOrigin{0, 0, 0};
  std::array<double, 3> horizontalStep{0, 0, 0};
  std::array<double, 3> verticalStep{0, 0, 0};
  int32_t uhf = 0;
  int32_t excitedState = 0;
  int32_t accelerateConvergence = 1;
  int32_t reserved140 = 0;
  double huckelConstant = 1.75;
  int32_t huckelWeighted = 0;
  int32_t dOrbitalsSecondRow = 0;
  int32_t betaOrbitals = 0;
  int32_t printLevel = 0;
  int32_t ciKind = 0;
  int32_t reserved172 = 0;
  double sigmaSigmaWeight = 1;
  double piPiWeight = 1;
  double huckelScalingFactor = 1;
  int32_t ciCriterion = 0;
  int32_t ciOccupied = 3;
  int32_t ciUnoccupied = 3;
  int32_t reserved212 = 0;
  double ciExcitationEnergy = 0;
  int32_t runControlWord = 0;
  int32_t levelShift = 0;
  int32_t tsControl1 = 1;
  int32_t tsControl2 = 1;
  int32_t vibrationControl1 = 0;
  int32_t vibrationControl2 = 0;
  int32_t quadraticTransit = 0;
  // The second phase of eigenvector following (tsControl2 1): the mode of
  // the first phase's list, from 1, that the search climbs; 0 leaves the
  // choice to the server (the lowest curved mode).
  int32_t tsMode = 0;
  double fieldStrength = 0;
  int32_t fieldDirection = 1;
  int32_t reserved268 = 0;
  double polarizabilityField = 0;
  int32_t polarizabilityAxis = 1;
  int32_t polarizability = 0;
  int32_t zandorParameterSet = 0;
  int32_t zandorVersion = 1;
  int32_t useAuxiliaryBasis = 0;
  int32_t auxiliaryBasis = 1;
  int32_t exchangeFunctional = 0;
  int32_t correlationFunctional = 0;
  std::array<uint8_t, 16> reserved312{};
  double smallDensityCutoff = 0.000001;
  int32_t useSmallDensityCutoff = 0;
  int32_t useMullikenDensity = 0;
  int32_t stateToOptimize = 0;
  int32_t ciStateToOptimize = 0;
  int32_t useElectricField = 0;
  int32_t useMagneticField = 0;
  int32_t magneticFieldDirection = 1;
  int32_t reserved364 = 0;
  double magneticFieldStrength = 0;
  int32_t readHcthCoefficients = 0;
  int32_t extrapolateConvergence = 0;
  std::array<uint8_t, 8> reserved384{};

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.computeEnergy), f(r.reserved4), f(r.scfConvergence), f(r.scfIterations), f(r.totalCharge);
    f(r.multiplicity), f(r.plotRequested), f(r.graphKind), f(r.graphOrbitalKind), f(r.graphOrbitalNumber);
    f(r.horizontalGrid), f(r.verticalGrid), f(r.contourCount), f(r.planeOrigin), f(r.horizontalStep);
    f(r.verticalStep), f(r.uhf), f(r.excitedState), f(r.accelerateConvergence), f(r.reserved140);
    f(r.huckelConstant), f(r.huckelWeighted), f(r.dOrbitalsSecondRow), f(r.betaOrbitals), f(r.printLevel);
    f(r.ciKind), f(r.reserved172), f(r.sigmaSigmaWeight), f(r.piPiWeight), f(r.huckelScalingFactor);
    f(r.ciCriterion), f(r.ciOccupied), f(r.ciUnoccupied), f(r.reserved212), f(r.ciExcitationEnergy);
    f(r.runControlWord), f(r.levelShift), f(r.tsControl1), f(r.tsControl2), f(r.vibrationControl1);
    f(r.vibrationControl2), f(r.quadraticTransit), f(r.tsMode), f(r.fieldStrength), f(r.fieldDirection);
    f(r.reserved268), f(r.polarizabilityField), f(r.polarizabilityAxis), f(r.polarizability);
    f(r.zandorParameterSet), f(r.zandorVersion), f(r.useAuxiliaryBasis), f(r.auxiliaryBasis);
    f(r.exchangeFunctional), f(r.correlationFunctional), f(r.reserved312), f(r.smallDensityCutoff);
    f(r.useSmallDensityCutoff), f(r.useMullikenDensity), f(r.stateToOptimize), f(r.ciStateToOptimize);
    f(r.useElectricField), f(r.useMagneticField), f(r.magneticFieldDirection), f(r.reserved364);
    f(r.magneticFieldStrength), f(r.readHcthCoefficients), f(r.extrapolateConvergence), f(r.reserved384);
  }

  bool operator==(const QuantumOptionRecord&) const = default;
};

// The ab initio options.
struct AbInitioOptionRecord {
  static constexpr size_t kSize = 64;

  int32_t calculateGradient = 0;
  int32_t reserved4 = 0;
  double twoElectronCutoff = 1e-10;
  int32_t twoElectronBufferSize = 3200;
  int32_t fiveDOrbitals = 1;
  int32_t abInitioFlag = 0;
  int32_t initialGuess = 0;
  int32_t integralFormat = 0;
  int32_t directScf = 0;
  double scfConvergence = 0.00001;
  int32_t ghostAtoms = 0;
  int32_t mp2 = 0;
  int32_t mp2FrozenCore = 0;
  int32_t reserved60 = 0;

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.calculateGradient), f(r.reserved4), f(r.twoElectronCutoff), f(r.twoElectronBufferSize);
    f(r.fiveDOrbitals), f(r.abInitioFlag), f(r.initialGuess), f(r.integralFormat), f(r.directScf);
    f(r.scfConvergence), f(r.ghostAtoms), f(r.mp2), f(r.mp2FrozenCore), f(r.reserved60);
  }

  bool operator==(const AbInitioOptionRecord&) const = default;
};

// The force-field options of one molecular-mechanics run.
struct ForceFieldOptionRecord {
  static constexpr size_t kSize = 176;

  int32_t reserved0 = 0;
  int32_t reserved4 = 0;
  int32_t presetWord = 1;
  std::array<uint8_t, 12> reserved12{};
  int32_t distanceDependentDielectric = 0;
  int32_t reserved28 = 0;
  int32_t orvelElectrostatics = 0;
  int32_t reserved36 = 0;
  double inverseDielectricScale = 0;
  double reserved48 = 0;
  double presetValue0 = 78.0;
  double vdw14Scale = 0;
  double electrostatic14Scale = 0;
  int32_t cutoffType = 0;
  int32_t reserved84 = 0;
  double innerCutoff = 0;
  double outerCutoff = 0;
  int32_t reserved104 = 0;
  int32_t reserved108 = 0;
  double presetValue1 = 10.0;
  double presetValue2 = 10.0;
  std::array<double, 3> reserved128{0, 0, 0};
  int32_t reserved152 = 0;
  int32_t reserved156 = 0;
  double presetValue3 = 100.0;
  int32_t mechanicsPrintLevel = 0;
  int32_t reserved172 = 0;

  template <class Self, class F>
  static void Fields(Self& r, F&& f) {
    f(r.reserved0), f(r.reserved4), f(r.presetWord), f(r.reserved12), f(r.distanceDependentDielectric);
    f(r.reserved28), f(r.orvelElectrostatics), f(r.reserved36), f(r.inverseDielectricScale), f(r.reserved48);
    f(r.presetValue0), f(r.vdw14Scale), f(r.electrostatic14Scale), f(r.cutoffType), f(r.reserved84);
    f(r.innerCutoff), f(r.outerCutoff), f(r.reserved104), f(r.reserved108), f(r.presetValue1);
    f(r.presetValue2), f(r.reserved128), f(r.reserved152), f(r.reserved156), f(r.presetValue3);
    f(r.mechanicsPrintLevel), f(r.reserved172);
  }

  bool operator==(const ForceFieldOptionRecord&) const = default;
};

// The wire bytes of a record, field by field.
std::vector<uint8_t> Encode(const MechanicsRunRecord& r);
std::vector<uint8_t> Encode(const QuantumOptionRecord& r);
std::vector<uint8_t> Encode(const AbInitioOptionRecord& r);
std::vector<uint8_t> Encode(const ForceFieldOptionRecord& r);

// The record read from exactly its size of bytes; nothing when the length
// differs, so a short or long payload never leaves stale fields behind.
std::optional<MechanicsRunRecord> DecodeMechanicsRunRecord(std::span<const uint8_t> bytes);
std::optional<QuantumOptionRecord> DecodeQuantumOptionRecord(std::span<const uint8_t> bytes);
std::optional<AbInitioOptionRecord> DecodeAbInitioOptionRecord(std::span<const uint8_t> bytes);
std::optional<ForceFieldOptionRecord> DecodeForceFieldOptionRecord(std::span<const uint8_t> bytes);

}  // namespace protocol::wire
