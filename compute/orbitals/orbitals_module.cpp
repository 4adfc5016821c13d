/*
 * Runs the orbital start-up steps in one fixed sequence: old results are reset first, then the
 * grid roles and the quantum module are set up, and the items, dialog and sheets are registered
 * last.
 */
#include "compute/orbitals/orbitals_module.h"

#include "compute/orbitals/graph_sheets.h"
#include "compute/orbitals/orbital_items.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/orbitals_dialog.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"

namespace compute {

void RegisterOrbitalModule() {
  ResetOrbitalResults();
  InstallPlotGridRoles();
  BindQuantumModule();
  RegisterOrbitalItems();
  RegisterOrbitalsDialog();
  RegisterGraphSheets();
  RegisterContourValueItems();
}

}  // namespace compute
