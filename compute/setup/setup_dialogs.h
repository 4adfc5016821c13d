// The option dialogs of the Setup menu: the molecular-mechanics force field
// with its options and energy components, the semi-empirical method with its
// options, configuration interaction and polarizabilities, and the finite
// external field. OK stores what the dialog shows through the option
// setters and change handlers (so a dialog refuses what a script is refused);
// Cancel changes nothing.
#pragma once

#include <cstdint>

#include "platform/win/dialogs.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// Whether the dialog's check box or radio button `id` is checked.
inline bool IsButtonChecked(platform::win::WindowHandle dialog, int id) {
  return platform::win::IsDlgButtonChecked(dialog, id) == platform::win::BST_CHECKED;
}

// ---- Molecular mechanics ------------------------------------------------------------------------

// "Molecular Mechanics Force Field": the force field, 4096 + its index
// (4100 and 4101 stand for the later versions and press 4097 and 4098).
inline constexpr int kForceFieldDialog = 8;
inline constexpr int kForceFieldOrvelButton = 4096;
inline constexpr int kForceFieldOplsButton = 4099;
inline constexpr int kForceFieldOptionsButton = 4102;
inline constexpr int kForceFieldComponentsButton = 4105;

// "Force Field Options" (22) and "Orvel+ Options" (32).
inline constexpr int kForceFieldOptionsDialog = 22;
inline constexpr int kOrvelOptionsDialog = 32;
inline constexpr int kDielectricConstantButton = 4097;
inline constexpr int kDielectricDistanceButton = 4098;
inline constexpr int kDielectricScale = 4101;
inline constexpr int kElectrostatic14Scale = 4104;
inline constexpr int kVdw14Scale = 4106;
inline constexpr int kOuterRadius = 4107;
inline constexpr int kInnerRadius = 4108;
inline constexpr int kCutoffNoneButton = 4109;  // + the cut-off type
inline constexpr int kBondDipolesButton = 4117;
inline constexpr int kAtomicChargesButton = 4118;

// "Components of Force Field Included": 4096 + bit (bond, angle, torsion,
// non-bonded, electrostatic, hydrogen-bonded).
inline constexpr int kComponentsDialog = 152;
inline constexpr int kFirstComponentBox = 4096;
inline constexpr int kComponentBoxes = 6;

// Makes `method` and `forceField` current together. When atoms exist and
// `ask`, question 8976 comes first; a No leaves both as they were (false).
// The atoms are typed again for a new force field.
bool SetMethodAndForceField(int32_t method, int32_t forceField, bool ask);
// Another force field under the same method (no question).
void ChangeForceField(int32_t forceField);
void ShowForceFieldDialog();

// ---- Quantum methods ----------------------------------------------------------------------------

// "Semi-empirical Method": 4096 + the method's number, for each
// semi-empirical row of the catalogue (up to kSemiEmpiricalMethodLimit).
inline constexpr int kSemiEmpiricalDialog = 9;
inline constexpr int kFirstMethodButton = 4096;
inline constexpr int kMethodOptionsButton = 4112;

// "Semi-empirical Options" of a method with the Hueckel-constant options (49).
inline constexpr int kHuckelOptionsDialog = 49;
inline constexpr int kHuckelCharge = 4096;
inline constexpr int kHuckelMultiplicity = 4098;
inline constexpr int kHuckelConstant = 4099;
inline constexpr int kHuckelScaleLabel = 4100;
inline constexpr int kHuckelScale = 4101;
inline constexpr int kHuckelUnweighted = 4102;
inline constexpr int kHuckelWeighted = 4103;
inline constexpr int kHuckelDOrbitals = 4104;

// "Semi-empirical Options" of the other methods (28).
inline constexpr int kMethodOptionsDialog = 28;
inline constexpr int kConvergenceLimit = 4096;
inline constexpr int kIterationLimit = 4097;
inline constexpr int kTotalCharge = 4098;
inline constexpr int kMultiplicity = 4100;
inline constexpr int kUhfButton = 4101;
inline constexpr int kRhfButton = 4102;
inline constexpr int kLowestButton = 4103;
inline constexpr int kNextLowestButton = 4104;
inline constexpr int kAccelerateBox = 4105;
inline constexpr int kConfigurationButton = 4106;
inline constexpr int kWeightGroup = 4108;
inline constexpr int kSigmaWeight = 4110;
inline constexpr int kPiWeight = 4112;
inline constexpr int kPolarizabilityButton = 4117;
inline constexpr int kIndoTermsBox = 4133;

// "Configuration Interaction" (60).
inline constexpr int kCiDialog = 60;
inline constexpr int kCiNoneButton = 4096;  // + the kind
inline constexpr int kCiOrbitalButton = 4099;
inline constexpr int kCiEnergyButton = 4100;
inline constexpr int kCiOccupied = 4102;
inline constexpr int kCiUnoccupied = 4104;
inline constexpr int kCiEnergy = 4106;

// "Polarizabilities" (117).
inline constexpr int kPolarizabilityDialog = 117;
inline constexpr int kPolarizeOnButton = 4119;
inline constexpr int kPolarizeOffButton = 4120;
inline constexpr int kPolarizeStrength = 4128;

// "External Field" (119).
inline constexpr int kExternalFieldDialog = 119;
inline constexpr int kElectricStrength = 4129;
inline constexpr int kElectricX = 4130;  // Y 4131, Z 4132
inline constexpr int kElectricBox = 4133;
inline constexpr int kMagneticBox = 4134;
inline constexpr int kMagneticX = 4135;  // Y 4136, Z 4137
inline constexpr int kMagneticStrength = 4138;

// The quantum atoms are the selected ones under a quantum method when some
// are selected, else all. Their valence electrons (each unselected
// neighbour of a selected quantum atom caps it with 7; ghost atoms left out
// under ab initio and density functional when ghost atoms are on), their
// nuclear charge, and their valence orbitals.
int32_t CountValenceElectrons();
int32_t SumAtomicNumbers();
int32_t CountWorkspaceOrbitals();

// "Variable to Optimize" (151): SCF, SCF + MP2, or a CI state.
inline constexpr int kStateToOptimizeDialog = 151;
inline constexpr int kOptimizeScfButton = 4096;  // + the state
inline constexpr int kCiStateNumber = 4100;

// "Transition State Search Options" (105).
inline constexpr int kTransitionSearchDialog = 105;
inline constexpr int kEigenvectorButton = 4352;
inline constexpr int kSynchronousButton = 4353;
inline constexpr int kLinearButton = 4354;
inline constexpr int kQuadraticButton = 4355;
inline constexpr int kSearchRmsGradient = 4358;
inline constexpr int kSearchMaxCycles = 4361;

// The configuration-interaction dialog on `record` for semi-empirical method
// `method` (-1: ab initio); true on OK.
bool RunConfigurationInteractionDialog(protocol::wire::QuantumOptionRecord* record, int32_t method);
// The energy an optimisation minimises (the Variable button of the
// optimisation options).
void ShowStateToOptimizeDialog();
// The search of the transition-state command: true on OK, with the run
// record's calculation type 5 (eigenvector following) or 6 (synchronous
// transit, which raises 17901 without a stored reactant and product).
bool RunTransitionSearchDialog();

// Replaces the quantum record with `copy`, announcing every variable whose
// field changed.
void ApplyQuantumOptionRecord(const protocol::wire::QuantumOptionRecord& copy);

void ShowSemiEmpiricalDialog();
void ShowExternalFieldDialog();

// Start-up: the templates and the Setup menu's handlers.
void RegisterSetupDialogs();
void RegisterRunOptionDialogs();

}  // namespace compute
