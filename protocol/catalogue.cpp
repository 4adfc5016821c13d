#include "protocol/catalogue.h"

#include <cstring>
#include <iterator>

namespace engine::catalogue {
namespace {

// The servers: per method family one program, started under a local or a
// remote name (the numbered strings 5968-5981 hold the same names).
constexpr Server kServers[] = {
    {"quelmar-engine-orvel", "quelmar-engine-orvel-net", 5968, 5969, kMechanics},
    {"quelmar-engine-mm", "quelmar-engine-mm-net", 5970, 5971, kMechanics},
    {"quelmar-engine-eht", "quelmar-engine-eht-net", 5972, 5973, kSemiEmpirical},
    {"quelmar-engine-se", "quelmar-engine-se-net", 5974, 5975, kSemiEmpirical},
    {"quelmar-engine-ab", "quelmar-engine-ab-net", 5976, 5977, kAbInitio},
    {"quelmar-engine-zandor", "quelmar-engine-zandor-net", 5978, 5979, kSemiEmpirical},
    {"quelmar-engine-dft", "quelmar-engine-dft-net", 5980, 5981, kDensityFunctional},
};
constexpr const Server* kOrvelServer = &kServers[0];
constexpr const Server* kMechanicsServer = &kServers[1];
constexpr const Server* kHuckelServer = &kServers[2];
constexpr const Server* kSemiEmpiricalServer = &kServers[3];
constexpr const Server* kAbInitioServer = &kServers[4];
constexpr const Server* kZandorServer = &kServers[5];
constexpr const Server* kDensityFunctionalServer = &kServers[6];

// The parameter files of the semi-empirical methods (file name string,
// values per line, lines per entry, entries).
constexpr ParameterFile kHuckelFiles[] = {{9392, 14, 1, 210}};
constexpr ParameterFile kCndoFiles[] = {{9393, 12, 1, 108}};
constexpr ParameterFile kMindo3Files[] = {{9394, 12, 1, 210}, {9395, 13, 1, 210}, {9396, 4, 1, 22155, true}};
constexpr ParameterFile kMndoFiles[] = {{9400, 12, 1, 210}, {9401, 13, 1, 210}};
constexpr ParameterFile kAm1Files[] = {{9397, 12, 1, 210}, {9398, 13, 1, 210}, {9399, 10, 3, 210}};
constexpr ParameterFile kPm3Files[] = {{9414, 12, 1, 210}, {9415, 13, 1, 210}, {9416, 10, 3, 210}};
constexpr ParameterFile kMndoDFiles[] = {{9402, 12, 1, 210}, {9403, 13, 1, 210}, {9404, 10, 3, 210}};
constexpr ParameterFile kZindo1Files[] = {{9405, 13, 1, 108}, {9406, 10, 1, 108}, {9407, 9, 1, 108}};
constexpr ParameterFile kZindoSFiles[] = {
    {9408, 13, 1, 108}, {9409, 10, 1, 108}, {9410, 9, 1, 108}, {9411, 3, 1, 108}};
constexpr ParameterFile kTndoFiles[] = {{9412, 12, 1, 210}, {9413, 13, 1, 210}};

constexpr uint32_t kSinglesCi = 1u << 1;
// The methods computed through MOPAC also CI over every microstate of a window.
constexpr uint32_t kMicrostateCi = 1u << 2;

// What the methods offer: molecular mechanics has no orbitals; extended
// Hueckel no gradients, so only single points; the quantum methods compute
// orbitals, CNDO, INDO, Zandor, MINDO/3, the methods computed through MOPAC
// and the ab initio methods also singles CI; our own CNDO, INDO, Zandor,
// MINDO/3 and ZINDO/S also CI over every microstate of a window.
constexpr MethodOffers kMechanicsOffers{.gradient = true, .orbitals = false, .ciKinds = 0, .runs = kMechanicsRuns};
constexpr MethodOffers kHuckelOffers{.gradient = false, .orbitals = true, .ciKinds = 0, .runs = kSinglePointOnly};
constexpr MethodOffers kZdoOffers{
    .gradient = true, .orbitals = true, .ciKinds = kSinglesCi | kMicrostateCi, .gradientPerBohr = true};
constexpr MethodOffers kMopacOffers{.gradient = true, .orbitals = true, .ciKinds = kSinglesCi, .heatOfFormation = true};
constexpr MethodOffers kMindo3Offers{
    .gradient = true,
    .orbitals = true,
    .ciKinds = kSinglesCi | kMicrostateCi,
    .heatOfFormation = true,
    .gradientPerBohr = true};
constexpr MethodOffers kZindoOffers{.gradient = true, .orbitals = true, .gradientPerBohr = true};
constexpr MethodOffers kZindoSOffers{
    .gradient = false, .orbitals = true, .ciKinds = kSinglesCi | kMicrostateCi, .runs = kSinglePointOnly};
constexpr MethodOffers kQuantumOffers{.gradient = true, .orbitals = true};
constexpr MethodOffers kAbInitioOffers{.gradient = true, .orbitals = true, .ciKinds = kSinglesCi};

// The methods. The server computes a row by its `model`: OpenMM for
// molecular mechanics, our own extended Hueckel, CNDO/INDO (Zandor is CNDO/2
// or INDO on its own values) and MINDO/3, MOPAC for the NDDO methods, psi4
// for ab initio and density functional.
const MethodRow kMethods[] = {
    {kMechanics, 0, "Orvel+", kOrvelServer, {}, kMechanicsOffers, "openmm"},
    {kMechanics, -1, "molecular mechanics", kMechanicsServer, {}, kMechanicsOffers, "openmm"},
    {kSemiEmpirical, 0, "extended Hueckel", kHuckelServer, kHuckelFiles, kHuckelOffers, "extended-huckel"},
    {kSemiEmpirical, 1, "CNDO", kSemiEmpiricalServer, kCndoFiles, kZdoOffers, "zdo"},
    {kSemiEmpirical, 2, "INDO", kSemiEmpiricalServer, kCndoFiles, kZdoOffers, "zdo"},
    {kSemiEmpirical, 3, "MINDO/3", kSemiEmpiricalServer, kMindo3Files, kMindo3Offers, "mindo3"},
    {kSemiEmpirical, 4, "MNDO", kSemiEmpiricalServer, kMndoFiles, kMopacOffers, "mopac"},
    {kSemiEmpirical, 5, "AM1", kSemiEmpiricalServer, kAm1Files, kMopacOffers, "mopac"},
    {kSemiEmpirical, 6, "PM3", kSemiEmpiricalServer, kPm3Files, kMopacOffers, "mopac"},
    {kSemiEmpirical, 7, "MNDO/d", kSemiEmpiricalServer, kMndoDFiles, kMopacOffers, "mopac"},
    {kSemiEmpirical, 8, "ZINDO/1", kSemiEmpiricalServer, kZindo1Files, kZindoOffers, ""},
    {kSemiEmpirical, 9, "ZINDO/S", kSemiEmpiricalServer, kZindoSFiles, kZindoSOffers, "zindo-s"},
    {kSemiEmpirical, 10, "TNDO", kSemiEmpiricalServer, kTndoFiles, kQuantumOffers, ""},
    // Zandor's values come from its own ".abp" sets, sent in the layout of
    // the CNDO/INDO file.
    {kSemiEmpirical, 11, "Zandor", kZandorServer, kCndoFiles, kZdoOffers, "zdo"},
    {kAbInitio, -1, "ab initio", kAbInitioServer, {}, kAbInitioOffers, "psi4"},
    {kDensityFunctional, -1, "density functional", kDensityFunctionalServer, {}, kAbInitioOffers, "psi4"},
};

// ---- The streams --------------------------------------------------------------------------------

using B = Block;
using W = When;

// Molecular mechanics.
constexpr StreamBlock kMmSinglePoint[] = {{B::Results}, {B::Gradients}};
constexpr StreamBlock kMmMoving[] = {{B::Results}, {B::Coordinates}};
constexpr StreamBlock kMmVibrations[] = {{B::Results}, {B::Modes}};
constexpr StreamBlock kMmDynamics[] = {{B::Velocities}, {B::Results}, {B::Coordinates}};

// Quantum methods. The per-atom results of a step: the charges, and with
// gradients the spin results and the gradients.
constexpr StreamBlock kQmSinglePoint[] = {{B::Results},
                                          {B::Charges},
                                          {B::Spins, W::Gradient},
                                          {B::Gradients, W::Gradient},
                                          {B::Orbitals},
                                          {B::Transitions, W::Transitions},
                                          {B::Coefficients, W::Coefficients}};
constexpr StreamBlock kQmMoving[] = {
    {B::Results}, {B::Coordinates}, {B::Charges}, {B::Spins, W::Gradient}, {B::Gradients, W::Gradient}};
constexpr StreamBlock kQmEnergyAndModes[] = {{B::Results},
                                             {B::Charges},
                                             {B::Spins, W::Gradient},
                                             {B::Gradients, W::Gradient},
                                             {B::Orbitals},
                                             {B::Modes},
                                             {B::Coefficients, W::Coefficients}};
constexpr StreamBlock kQmModes[] = {{B::Modes}};
constexpr StreamBlock kQmDynamics[] = {
    {B::Velocities}, {B::Results}, {B::Coordinates}, {B::Charges}, {B::Gradients, W::Gradient}};
constexpr StreamBlock kQmMonteCarlo[] = {{B::Results}, {B::Coordinates}, {B::Charges}, {B::Gradients, W::Gradient}};
constexpr StreamBlock kQmLoopTail[] = {{B::Orbitals}, {B::Coefficients, W::Coefficients}};

const RunStream kNone{};
const RunStream kMmSinglePointStream{kMmSinglePoint, false, {}};
const RunStream kMmMovingStream{kMmMoving, true, {}};
const RunStream kMmVibrationStream{kMmVibrations, false, {}};
const RunStream kMmDynamicsStream{kMmDynamics, true, {}};
const RunStream kMmMonteCarloStream{kMmMoving, true, {}};
const RunStream kQmSinglePointStream{kQmSinglePoint, false, {}};
const RunStream kQmMovingStream{kQmMoving, true, kQmLoopTail};
const RunStream kQmFirstLookStream{kQmEnergyAndModes, false, {}};
const RunStream kQmModesStream{kQmModes, false, {}};
const RunStream kQmDynamicsStream{kQmDynamics, true, kQmLoopTail};
const RunStream kQmMonteCarloStream{kQmMonteCarlo, true, kQmLoopTail};

}  // namespace

std::span<const Server> Servers() { return kServers; }
std::span<const MethodRow> Methods() { return kMethods; }

const MethodRow* FindMethod(int32_t calculationMethod, int32_t semiEmpiricalMethod, int32_t forceField) {
  for (const MethodRow& row : kMethods) {
    if (row.calculationMethod != calculationMethod) continue;
    if (calculationMethod == kSemiEmpirical && row.variant != semiEmpiricalMethod) continue;
    // The Orvel+ row is force field 0's; the other row every other's.
    if (calculationMethod == kMechanics && (forceField == 0) != (row.variant == 0)) continue;
    return &row;
  }
  return nullptr;
}

const MethodRow* FindServedMethod(const Server& server, int32_t semiEmpiricalMethod) {
  for (const MethodRow& row : kMethods) {
    if (row.server != &server) continue;
    if (server.calculationMethod == kSemiEmpirical && row.variant != semiEmpiricalMethod) continue;
    return &row;
  }
  return nullptr;
}

const Server* FindServer(const std::string& name) {
  for (const Server& s : kServers)
    if (name == s.local || name == s.remote) return &s;
  return nullptr;
}

const char* ServerName(const MethodRow& row, bool remote) { return remote ? row.server->remote : row.server->local; }

bool Offers(const MethodRow& row, CalculationType run) { return (row.offers.runs & Bit(run)) != 0; }

bool OffersConfigurationInteraction(const MethodRow& row, int32_t ciKind) {
  return ciKind >= 0 && ciKind < 32 && (row.offers.ciKinds & (1u << ciKind)) != 0;
}

const char* RunName(CalculationType run) {
  switch (run) {
    case CalculationType::SinglePoint: return "single point";
    case CalculationType::Optimization: return "geometry optimisation";
    case CalculationType::Vibrations: return "vibrations";
    case CalculationType::TransitionStateEigenvector: return "transition state (eigenvector following)";
    case CalculationType::TransitionStateSynchronous: return "transition state (synchronous transit)";
    case CalculationType::MolecularDynamics: return "molecular dynamics";
    case CalculationType::LangevinDynamics: return "Langevin dynamics";
    case CalculationType::MonteCarlo: return "Monte Carlo";
  }
  return "run";
}

std::string WhyNotOffered(const MethodRow& row, CalculationType run) {
  if (Offers(row, run)) return "";
  std::string why = std::string(row.name) + " cannot compute " + RunName(run);
  if (!row.offers.gradient) why += ": it needs gradients, which " + std::string(row.name) + " does not compute";
  return why;
}

std::span<const ParameterFile> SemiEmpiricalFiles(int32_t method) {
  const MethodRow* row = FindMethod(kSemiEmpirical, method);
  return row != nullptr ? row->files : std::span<const ParameterFile>();
}

int64_t SemiEmpiricalValueBytes(int32_t method) {
  const MethodRow* row = FindMethod(kSemiEmpirical, method);
  if (row == nullptr) return -1;
  int64_t bytes = 0;
  for (const ParameterFile& f : row->files) bytes += f.ValueBytes();
  return bytes;
}

bool SemiEmpiricalHasPairs(int32_t method) {
  for (const ParameterFile& f : SemiEmpiricalFiles(method))
    if (f.pairs) return true;
  return false;
}

const RunStream& StreamOf(int32_t calculationMethod, CalculationType type, const wire::QuantumOptionRecord* quantum) {
  if (calculationMethod == kMechanics) {
    switch (type) {
      case CalculationType::SinglePoint: return kMmSinglePointStream;
      case CalculationType::Optimization:
      case CalculationType::TransitionStateEigenvector:
      case CalculationType::TransitionStateSynchronous: return kMmMovingStream;
      case CalculationType::Vibrations: return kMmVibrationStream;
      case CalculationType::MolecularDynamics:
      case CalculationType::LangevinDynamics: return kMmDynamicsStream;
      case CalculationType::MonteCarlo: return kMmMonteCarloStream;
    }
    return kNone;
  }
  switch (type) {
    case CalculationType::SinglePoint: return kQmSinglePointStream;
    case CalculationType::Optimization:
    case CalculationType::TransitionStateSynchronous: return kQmMovingStream;
    case CalculationType::TransitionStateEigenvector:
      return quantum != nullptr && quantum->tsControl2 == 0 ? kQmFirstLookStream : kQmMovingStream;
    case CalculationType::Vibrations:
      return quantum != nullptr && quantum->vibrationControl1 != 0 ? kQmFirstLookStream : kQmModesStream;
    case CalculationType::MolecularDynamics:
    case CalculationType::LangevinDynamics: return kQmDynamicsStream;
    case CalculationType::MonteCarlo: return kQmMonteCarloStream;
  }
  return kNone;
}

bool Sends(const StreamBlock& block, const MethodRow& row, const wire::QuantumOptionRecord* quantum) {
  switch (block.when) {
    case When::Always: return true;
    case When::Gradient: return row.offers.gradient;
    case When::Transitions:
      return quantum != nullptr && quantum->ciKind == 1 && OffersConfigurationInteraction(row, 1);
    case When::Coefficients: return quantum != nullptr && quantum->runControlWord != 0;
  }
  return false;
}

}  // namespace engine::catalogue
