#include "compute/compute_menu_rules.h"

#include "command/companion_programs.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/options/option_state.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "files/document_state.h"
#include "files/property_files.h"
#include "lexory/ids.h"
#include "softrender/plot_settings.h"
#include "core/numbered_text.h"

namespace compute {

namespace compute_menu {
namespace {

using protocol::wire::CalculationType;

// ---- The computations' state the rules read ---------------------------------------------------

int32_t Method() { return Options().calculationMethod; }
bool IsQuantum(int32_t method) { return protocol::catalogue::IsQuantum(method); }
bool AbInitioOptionOn() { return Options().abInitio.abInitioFlag != 0; }
bool ExcitedState() { return Options().quantum.excitedState != 0; }
bool PolarizabilityAsked() { return Options().quantum.polarizability != 0; }
bool HasOrbitals() { return StoredOrbitals().OrbitalsPerSpin() > 0; }
// The kind of the run that left the results.
int32_t LastRunType() { return Compute().computedWith.run.calculationType; }

// Whether the method of the next run offers a run (its catalogue row).
bool RowOffers(CalculationType run) {
  const protocol::catalogue::MethodRow* row = FindMethodRow(Options());
  return row != nullptr && protocol::catalogue::Offers(*row, run);
}

// A quantum method whose variant cannot run a configuration interaction, a
// transition-state search or dynamics: ab initio and density functional
// with the ab initio option, an excited state under the semi-empirical
// methods.
bool QuantumVariantUnavailable(int32_t method) {
  if (protocol::catalogue::TakesAbInitioOptions(method)) return AbInitioOptionOn();
  if (protocol::catalogue::TakesSemiEmpiricalFiles(method)) return ExcitedState();
  return false;
}

// What molecular mechanics cannot do at all (a configuration interaction, a
// transition state) counts as unavailable too.
bool QuantumOnlyAvailable() { return IsQuantum(Method()) && !QuantumVariantUnavailable(Method()); }

}  // namespace

bool IsMechanicsMethod() { return !IsQuantum(Method()); }
bool IsSemiEmpiricalMethod() { return protocol::catalogue::TakesSemiEmpiricalFiles(Method()); }

bool CanOptimizeGeometry() {
  if (PolarizabilityAsked()) return false;
  if (protocol::catalogue::TakesAbInitioOptions(Method()) && AbInitioOptionOn()) return false;
  return RowOffers(CalculationType::Optimization);
}

bool CanRunDynamics() {
  const int32_t method = Method();
  return !PolarizabilityAsked() && !(IsQuantum(method) && QuantumVariantUnavailable(method)) &&
         RowOffers(CalculationType::MolecularDynamics);
}

bool CanRunSinglePointCi() {
  const protocol::catalogue::MethodRow* row = FindMethodRow(Options());
  return QuantumOnlyAvailable() && row != nullptr && protocol::catalogue::OffersConfigurationInteraction(*row, 1);
}

bool CanSearchTransitionState() {
  return QuantumOnlyAvailable() && !PolarizabilityAsked() &&
         (RowOffers(CalculationType::TransitionStateEigenvector) ||
          RowOffers(CalculationType::TransitionStateSynchronous));
}

bool CanAnalyseVibrationsAndRotations() { return IsMechanicsMethod() || CanSearchTransitionState(); }

bool HasVibrationalSpectrum() {
  return HasNormalModes() &&
         LastRunType() != static_cast<int32_t>(protocol::wire::CalculationType::TransitionStateEigenvector);
}

bool HasNormalModes() { return bands::GetSpectrumLineCount(bands::kVibrationalLines) > 0; }

bool HasElectronicSpectrum() { return bands::GetSpectrumLineCount(bands::kElectronicLines) > 0; }

bool HasQuantumOrbitals() { return IsQuantum(Method()) && HasOrbitals(); }

bool CanPlotMolecularGraphs() { return IsMechanicsMethod() ? CountMolecules() > 0 : HasOrbitals(); }

bool HasProperties() {
  return WasEnergyImported() || (IsMechanicsMethod() && Compute().results.totalEnergy != 0.0) || HasOrbitals();
}

bool HasPotentialCoordinates() {
  const int32_t selected = CountSelectedAtoms(true);
  return FindNamedSelectionById(kPlot1SelectionString) != nullptr || (selected >= 2 && selected <= 4);
}

bool HasPlottedGrid() { return HasPlottedGrids(); }

bool IsIsosurfaceShown() { return HasPlottedGrids() && GetPlotGridSettings().showIsosurface != 0; }

bool IsComputeMode(int32_t mode) { return GetComputeMode() == mode; }

}  // namespace compute_menu

// QSAR Properties starts its companion program. Where this installation has
// none, one box says so by name instead of a failed start's two.
static void StartQsarProgram() {
  constexpr const char* kQsarProgram = "vudodo.exe";
  if (IsCompanionInstalled(kQsarProgram)) {
    SpawnModule(kQsarProgram);
    return;
  }
  constexpr const char* kFeature = "QSAR Properties";
  const std::string text =
      NumberedText(kNoteCompanionMissing, kFeature, CompanionProgramPath(kQsarProgram).c_str());
  ShowSinkBox(text.c_str(), kFeature, kBoxOk | kBoxIconInformation);
}

void RegisterComputeMenuCommands() {
  constexpr MenuBarMenu kCompute = MenuBarMenu::Compute;
  // The compute mode is stored without an announcement; its items show it.
  RegisterMenuCommand({.id = kMenuComputeModeInteractive,
                       .caption = "&Interactive",
                       .place = {kCompute, 2, 0},
                       .handler = [](int32_t) { *ComputeModeStorage() = 0; },
                       .checked = [] { return compute_menu::IsComputeMode(0); }});
  RegisterMenuCommand({.id = kMenuComputeModeBatch,
                       .caption = "&Batch",
                       .place = {kCompute, 2, 1},
                       .handler = [](int32_t) { *ComputeModeStorage() = 1; },
                       .checked = [] { return compute_menu::IsComputeMode(1); }});
  RegisterMenuCommand({.id = kMenuComputeModeOther,
                       .caption = "Ot&her Mode",
                       .place = {kCompute, 2, 2},
                       .handler = [](int32_t) { *ComputeModeStorage() = 2; },
                       .checked = [] { return compute_menu::IsComputeMode(2); }});
  RegisterMenuCommand({.id = kMenuComputeConformationalSearch,
                       .caption = "Conform&ational Search",
                       .place = {kCompute, 3, 0},
                       .handler = [](int32_t) { SpawnModule("TvConformation"); }});
  RegisterMenuCommand({.id = kMenuComputeQsarProperties,
                       .caption = "&QSAR Properties",
                       .place = {kCompute, 3, 1},
                       .handler = [](int32_t) { StartQsarProgram(); }});
  // The surface of the plotted grid: offered once a grid was computed.
  RegisterMenuCommand({.id = kMenuDisplayShowIsosurface,
                       .caption = "Show Isosurface\tF3",
                       .place = {MenuBarMenu::Display, 4, 0},
                       .handler = [](int32_t) { ToggleShowIsosurface(); },
                       .enabled = compute_menu::HasPlottedGrid,
                       .checked = compute_menu::IsIsosurfaceShown});
}

}  // namespace compute
