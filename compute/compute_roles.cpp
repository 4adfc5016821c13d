#include "compute/compute_roles.h"

#include <cmath>

#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/link/engine_link.h"
#include "compute/link/result_items.h"
#include "compute/options/option_roles.h"
#include "compute/options/option_state.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "files/file_roles.h"
#include "view/plotted_values.h"
#include "view/view_overlays.h"
#include "view/view_roles.h"
#include "protocol/catalogue.h"

namespace compute {

namespace {

// The methods whose parameters are the basis sets of the system's atoms.
bool SystemSentWithBasisSets() { return protocol::catalogue::TakesBasisSets(Options().calculationMethod); }

// The dipole arrow belongs to the results that showed it: hidden and
// unavailable until the next results bring one.
void DropDipole() { SetDipoleAvailable(false); }

class DocumentResults : public ComputationResults {
 public:
  // Only the servers that were sent the basis sets of the document's atoms
  // (ab initio and density functional) hold its system between runs.
  void RequestEngineRestart() override {
    if (SystemSentWithBasisSets()) SetEngineRestartNeeded();
  }
  void StructureEdited() override {
    InvalidateInertialAxes();
    ClearPlottedValues();
    DropDipole();
    ClearPlottedGrids();
  }
  void AxesStale() override { InvalidateInertialAxes(); }
  // The periodic box and the cut-offs belong to the system that goes.
  void ResetResults() override {
    ResetComputationResults();
    const double none[3] = {0, 0, 0};
    SetPeriodicBox(none, false);
    SetCutoffType(0);
    SetOuterCutoff(14);
    SetInnerCutoff(10);
    DropDipole();
    ClearPlottedGrids();
    ClearPlottedValues();
    ReleaseQuantumResults();
  }
};

class RunState : public ComputationState {
 public:
  bool IsComputing() override { return Compute().busy; }
  bool HasGradientData() override {
    const ComputeState& s = Compute();
    return s.gradientCount > 0 ||
           (!protocol::catalogue::IsQuantum(Options().calculationMethod) && s.results.rmsGradient != 0);
  }
  bool HasPeriodicBox() override {
    const auto& box = Options().run.boxSize;
    return box[0] > 0 && box[1] > 0 && box[2] > 0;
  }
  Vector3 PeriodicBoxSize() override {
    const auto& box = Options().run.boxSize;
    return {box[0], box[1], box[2]};
  }
  // The view draws the selected mode's vector from each atom's vector set.
  int32_t SelectedBandLine() override { return bands::SelectedModeColumn(); }
  double DipoleMagnitude() override { return Compute().results.dipoleMoment; }
  Vector3 DipoleComponents() override {
    const auto& d = Compute().results.dipoleVector;
    return {d[0], d[1], d[2]};
  }
  double TotalEnergy() override { return Compute().results.totalEnergy; }
  // Only orbitals the grid module holds give bond orders.
  double ComputedBondOrder(int32_t first, int32_t second) override {
    const QuantumModuleCalls* module = QuantumModule();
    if (module == nullptr || module->bondOrder == nullptr || module->hasOrbitals == nullptr ||
        module->hasOrbitals() == 0)
      return 0.0;
    const double order = module->bondOrder(first, second);
    return std::isfinite(order) ? order : 0.0;
  }
};

}  // namespace

void InstallComputeRoles() {
  static DocumentResults results;
  static RunState state;
  Results().Install(&results);
  ComputationStateRole().Install(&state);
}

void RemoveComputeRoles() {
  Results().Install(nullptr);
  ComputationStateRole().Install(nullptr);
}

}  // namespace compute
