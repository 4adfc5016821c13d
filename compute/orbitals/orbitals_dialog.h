// The Orbitals dialog: the energy-level diagram of the stored orbitals, the
// choice of one orbital (by the mouse, the arrow keys, or a number counted
// from the LUMO, from the HOMO or absolutely, per spin), its energy and
// symmetry, and its plot (or its square's) as a contour map or an isosurface.
#pragma once

#include <cstdint>

#include "compute/orbitals/orbital_diagram.h"
#include "platform/win/window_types.h"
#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kOrbitalsDialog = 64;
// Controls.
inline constexpr int kOrbitalDiagram = 4096;
inline constexpr int kOrbitalScrollBar = 4097;
inline constexpr int kOrbitalZoomOut = 4099;
inline constexpr int kOrbitalLabels = 4100;
inline constexpr int kOrbitalPlot = 4101;
inline constexpr int kOrbitalSquared = 4103;
inline constexpr int kOrbitalAlpha = 4104;
inline constexpr int kOrbitalBeta = 4105;
inline constexpr int kOrbitalLumoPlus = 4106;
inline constexpr int kOrbitalHomoMinus = 4107;
inline constexpr int kOrbitalByNumber = 4108;
inline constexpr int kOrbitalNumber = 4109;
inline constexpr int kOrbitalEnergy = 4110;
inline constexpr int kOrbitalCopy = 4111;
inline constexpr int kOrbitalContours = 4116;
inline constexpr int kOrbitalIsosurface = 4117;
inline constexpr int kOrbitalOptions = 4118;
inline constexpr int kOrbitalSymmetry = 4119;
// The dialog's own messages: step the selection (wParam 1 down, 0 up),
// refresh the number field, the selection changed.
inline constexpr uint32_t kOrbitalStepMessage = 32779;
inline constexpr uint32_t kOrbitalRefreshNumber = 32780;
inline constexpr uint32_t kOrbitalSelected = 32781;

// The ranges of the number field per choice kind (0 LUMO plus, 1 HOMO
// minus, 2 number) for the spin of `beta`; false when the spin has no LUMO
// (kind 0) or no HOMO (kind 1).
bool GetOrbitalNumberRange(const OrbitalDiagram& diagram, int32_t kind, bool beta, int32_t* low, int32_t* high);

// Compute > Orbitals: refused (17376) unless a quantum method left orbitals.
void ShowOrbitalsDialog();
// The open dialog's diagram and selection (null / -1 when closed).
const OrbitalDiagram* OpenOrbitalDiagram();
int32_t OrbitalDialogSelection();

// The diagram is a child window of the class "OrbitalDisp" over the
// dialog's picture area (4096): it paints the levels and takes the mouse
// and the Up and Down keys. Registered at start-up, once; a dialog opened
// before raises 12784.
inline constexpr const char* kOrbitalDisplayClass = "OrbitalDisp";
void RegisterOrbitalDisplayClass();
bool IsOrbitalDisplayClassRegistered();
// The "OrbitalDisp" window of the open dialog; 0 when none is open.
platform::win::WindowHandle OrbitalDisplayWindow();

void RegisterOrbitalsDialog();
// Forgets what the dialog kept between openings (tests).
void ResetOrbitalsDialog();

}  // namespace compute
