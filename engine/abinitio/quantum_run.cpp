#include "engine/abinitio/quantum_run.h"

#include <algorithm>
#include <cmath>

#include "engine/abinitio/abinitio_backend.h"

#include "engine/backend/drivers.h"
#include "engine/drivers/dynamics.h"
#include "engine/drivers/transition_states.h"
#include "engine/drivers/vibrations.h"
#include "engine/semiempirical/se_backend.h"
#include "engine/wire/framing.h"
#include "engine/wire/job_records.h"
#include "engine/wire/little_endian.h"

namespace engine::abinitio {

using wire::kTypeCharges;
using wire::kTypeData;

std::vector<uint8_t> EncodeOrbitalBlock(const OrbitalSet& o) {
  std::vector<uint8_t> out;
  wire::ByteWriter w(out);
  const size_t n = o.energies.size();
  for (size_t k = 0; k < n; ++k) w.f64(o.energies[k]);
  for (size_t k = 0; k < n; ++k) w.f64(k < o.occupancies.size() ? o.occupancies[k] : 0.0);
  for (size_t k = 0; k < n; ++k) w.i32(k < o.integers.size() ? o.integers[k] : 0);
  for (size_t k = 0; k < n; ++k) w.f64(k < o.reals.size() ? o.reals[k] : 0.0);
  for (size_t k = 0; k < n; ++k) w.i32(k < o.symmetryNumbers.size() ? o.symmetryNumbers[k] : 0);
  for (size_t k = 0; k < n; ++k) {
    std::array<char, 4> label = k < o.symmetryLabels.size() ? o.symmetryLabels[k] : std::array<char, 4>{};
    for (char c : label) w.u8(static_cast<uint8_t>(c));
  }
  for (char c : o.molecularSymmetry) w.u8(static_cast<uint8_t>(c));
  return out;
}

bool SendPieces(const std::vector<uint8_t>& bytes, const BlockSender& send) {
  for (size_t at = 0; at < bytes.size(); at += wire::kPieceSize) {
    size_t n = std::min<size_t>(wire::kPieceSize, bytes.size() - at);
    if (!send(kTypeData, std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n)))) return false;
  }
  return true;
}

namespace {

std::vector<Vec3> Negated(const std::vector<Vec3>& g) {
  std::vector<Vec3> out(g.size());
  for (size_t i = 0; i < g.size(); ++i)
    for (int k = 0; k < 3; ++k) out[i][k] = -g[i][k];
  return out;
}

std::vector<double> PerAtom(const std::vector<double>& values, size_t atoms) {
  std::vector<double> out(values);
  out.resize(atoms, 0.0);
  return out;
}

}  // namespace

std::string RunQuantumJob(BackEnd& backEnd, const Job& job, RunReporter& reporter, const BlockSender& send) {
  if (!backEnd.energy) return "this back end computes no energies";
  if (!job.quantum) return "the job carries no quantum options";
  std::string why = backEnd.energy->Prepare(job);
  if (!why.empty()) return why;
  const wire::QuantumOptionRecord& q = *job.quantum;
  const size_t n = job.atoms.size();
  bool linkUp = true;
  // Extended Hueckel gives charges only: no spins, no gradients.
  const bool chargesOnly = job.calculationMethod == 1 && job.semiEmpiricalMethod == 0;
  auto energyFailure = [&]() -> std::string {
    EnergyModel* model = backEnd.energy.get();
    if (auto* m = dynamic_cast<AbInitioEnergyModel*>(model); m && !m->lastError().empty()) return m->lastError();
    if (auto* m = dynamic_cast<se::SemiEmpiricalEnergyModel*>(model); m && !m->lastError().empty()) return m->lastError();
    return "an energy could not be computed";
  };
  auto results = [&](const RunStep& s) { linkUp = linkUp && send(kTypeData, wire::Encode(ResultsOf(job, s))); };
  auto charges = [&](const EnergyEvaluation& e) {
    linkUp = linkUp && send(kTypeCharges, wire::EncodeDoubles(PerAtom(e.charges, n)));
  };
  auto spins = [&](const EnergyEvaluation& e) {
    linkUp = linkUp && send(kTypeCharges, wire::EncodeDoubles(PerAtom(e.spinPopulations, n)));
    linkUp = linkUp && send(kTypeCharges, wire::EncodeDoubles(PerAtom(e.spinCouplings, n)));
  };
  auto gradients = [&](const EnergyEvaluation& e) {
    std::vector<Vec3> g = e.gradient;
    g.resize(n, Vec3{0, 0, 0});
    linkUp = linkUp && SendVectorBlocks(Negated(g), send);
  };
  auto atomBlocks = [&](const EnergyEvaluation& e) {
    charges(e);
    if (chargesOnly) return;
    spins(e);
    gradients(e);
  };
  // The orbitals are taken once, where the geometry of the results is the
  // model's last: the block now, the coefficients (with `runControlWord`)
  // at the end of the run, after whatever blocks the run sends between.
  OrbitalSet kept;
  auto orbitalBlocks = [&]() -> std::string {
    if (!backEnd.orbitals) return "this back end offers no orbitals";
    kept = OrbitalSet{};
    std::string w = backEnd.orbitals->Orbitals(job, kept);
    if (!w.empty()) return w;
    linkUp = linkUp && send(kTypeData, wire::EncodeInt(static_cast<int32_t>(kept.energies.size())));
    linkUp = linkUp && SendPieces(EncodeOrbitalBlock(kept), send);
    return "";
  };
  auto coefficientBlocks = [&]() {
    if (q.runControlWord == 0) return;
    linkUp = linkUp && SendPieces(wire::EncodeDoubles(kept.coefficients), send);
  };
  // The energy at the job's geometry, reported as the one finished step.
  auto reference = [&](RunStep& s) -> bool {
    s.energy = backEnd.energy->Evaluate(job.Positions(), reporter);
    if (!std::isfinite(s.energy.totalEnergy)) return false;
    s.positions = job.Positions();
    s.finished = true;
    s.converged = true;
    s.evaluations = 1;
    return true;
  };
  auto modesOf = [&](std::vector<NormalMode>& modes) -> std::string {
    drivers::FiniteDifferenceVibrations fallback;
    VibrationRole& role = backEnd.vibrations ? *backEnd.vibrations : fallback;
    return role.Vibrations(*backEnd.energy, job, reporter, modes);
  };
  switch (job.Type()) {
    case wire::CalculationType::SinglePoint: {
      RunStep s;
      if (!reference(s)) return energyFailure();
      results(s);
      atomBlocks(s.energy);
      if (!(why = orbitalBlocks()).empty()) return why;
      if (q.ciKind == 1 && job.calculationMethod >= 1 && backEnd.transitions) {
        std::vector<std::array<uint8_t, 112>> rows;
        if (!(why = backEnd.transitions->Transitions(job, rows)).empty()) return why;
        linkUp = linkUp && send(kTypeData, wire::EncodeInt(static_cast<int32_t>(rows.size())));
        std::vector<uint8_t> bytes;
        for (const auto& r : rows) bytes.insert(bytes.end(), r.begin(), r.end());
        linkUp = linkUp && SendPieces(bytes, send);
      }
      coefficientBlocks();
      break;
    }
    case wire::CalculationType::Optimization: {
      DescentOptimizer fallback;
      OptimizationRole& role = backEnd.optimization ? *backEnd.optimization : fallback;
      bool failedEnergy = false;
      std::string late;
      why = role.Optimize(*backEnd.energy, job, reporter, [&](const RunStep& s) {
        if (failedEnergy) return;
        if (!std::isfinite(s.energy.totalEnergy)) {
          failedEnergy = true;
          return;
        }
        results(s);
        linkUp = linkUp && SendVectorBlocks(s.positions, send);
        atomBlocks(s.energy);
        if (s.finished && late.empty()) late = orbitalBlocks();
      });
      if (failedEnergy && why.empty()) why = energyFailure();
      if (why.empty()) why = late;
      if (why.empty()) coefficientBlocks();
      break;
    }
    case wire::CalculationType::Vibrations: {
      // With `vibrationControl1` the energy, the per-atom blocks and the
      // orbitals at the geometry come first; then the modes.
      if (chargesOnly) return "vibrations need gradients, which extended Hueckel does not compute";
      const bool first = q.vibrationControl1 != 0;
      if (first) {
        RunStep s;
        if (!reference(s)) return energyFailure();
        results(s);
        atomBlocks(s.energy);
        if (!(why = orbitalBlocks()).empty()) return why;
      }
      std::vector<NormalMode> modes;
      if (!(why = modesOf(modes)).empty()) return why;
      linkUp = linkUp && SendModes(modes, n, send);
      if (first) coefficientBlocks();
      break;
    }
    case wire::CalculationType::TransitionStateEigenvector:
    case wire::CalculationType::TransitionStateSynchronous: {
      if (chargesOnly) return "transition states need gradients, which extended Hueckel does not compute";
      const bool transit = job.Type() == wire::CalculationType::TransitionStateSynchronous;
      if (!transit && q.tsControl2 == 0) {
        // The first look of eigenvector following: the energy at the
        // geometry and the modes of its Hessian, from which the user
        // chooses before the search moves any atom.
        RunStep s;
        if (!reference(s)) return energyFailure();
        results(s);
        atomBlocks(s.energy);
        if (!(why = orbitalBlocks()).empty()) return why;
        std::vector<NormalMode> modes;
        if (!(why = modesOf(modes)).empty()) return why;
        linkUp = linkUp && SendModes(modes, n, send);
        coefficientBlocks();
        break;
      }
      drivers::EigenvectorFollowing following;
      if (!transit && q.tsMode > 0) {
        // The mode the user chose from the first look's list: the same
        // analysis at the same geometry gives the same list.
        std::vector<NormalMode> modes;
        if (!(why = modesOf(modes)).empty()) return why;
        if (q.tsMode > static_cast<int32_t>(modes.size()))
          return "the search was asked to climb mode " + std::to_string(q.tsMode) + " of " +
                 std::to_string(modes.size());
        following.guide = modes[static_cast<size_t>(q.tsMode - 1)].displacements;
      }
      drivers::SynchronousTransit synchronous;
      OptimizationRole& role =
          transit ? static_cast<OptimizationRole&>(synchronous) : static_cast<OptimizationRole&>(following);
      bool failedEnergy = false;
      std::string late;
      why = role.Optimize(*backEnd.energy, job, reporter, [&](const RunStep& s) {
        if (failedEnergy) return;
        if (!std::isfinite(s.energy.totalEnergy)) {
          failedEnergy = true;
          return;
        }
        results(s);
        linkUp = linkUp && SendVectorBlocks(s.positions, send);
        atomBlocks(s.energy);
        if (s.finished && late.empty()) late = orbitalBlocks();
      });
      if (failedEnergy && why.empty()) why = energyFailure();
      if (why.empty()) why = late;
      if (why.empty()) coefficientBlocks();
      break;
    }
    case wire::CalculationType::MolecularDynamics:
    case wire::CalculationType::LangevinDynamics:
    case wire::CalculationType::MonteCarlo: {
      // Each reported step: the velocities (not for Monte Carlo), the
      // results, the coordinates, the charges and the gradients.
      if (chargesOnly) return "dynamics need gradients, which extended Hueckel does not compute";
      const bool monteCarlo = job.Type() == wire::CalculationType::MonteCarlo;
      drivers::Dynamics fallback;
      DynamicsRole& role = backEnd.dynamics && !monteCarlo ? *backEnd.dynamics : fallback;
      bool failedEnergy = false;
      std::string late;
      why = role.Simulate(*backEnd.energy, job, reporter, [&](const RunStep& s) {
        if (failedEnergy) return;
        if (!std::isfinite(s.energy.totalEnergy)) {
          failedEnergy = true;
          return;
        }
        if (!monteCarlo) linkUp = linkUp && SendVectorBlocks(s.velocities, send);
        results(s);
        linkUp = linkUp && SendVectorBlocks(s.positions, send);
        charges(s.energy);
        gradients(s.energy);
        if (s.finished && late.empty()) late = orbitalBlocks();
      });
      if (failedEnergy && why.empty()) why = energyFailure();
      if (why.empty()) why = late;
      if (why.empty()) coefficientBlocks();
      break;
    }
    default:
      return "the quantum server does not offer runs of kind " + std::to_string(job.run.calculationType & 0xFF);
  }
  if (!linkUp) return "the link to the workbench was lost";
  return why;
}

}  // namespace engine::abinitio
