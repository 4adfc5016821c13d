// The periodic box of molecular-mechanics runs and its solvation: the solute
// is turned to its principal axes and centred, a box is chosen around it and
// filled with pre-equilibrated water (files/water_box.h).
//
// The box is planned on the coordinates alone: nothing of the user's system
// moves until the box is accepted (OK of the dialog, or a command that goes
// on to solvate), so a refusal or Cancel leaves the system where it was.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "compute/compute_namespace.h"

namespace core { class ReadMonitor; }

namespace compute {

// An edge of the box is at most this long (the large water box's reach).
inline constexpr double kMaximumBoxEdge = 56.1041;
// The automatic cubic box is at least this long.
inline constexpr double kMinimumCubicEdge = 18.70136136;
// Water molecules per cubic Angstrom the dialog counts with.
inline constexpr double kWatersPerCubicAngstrom = 0.03302433530015192;
inline constexpr double kDefaultSolventDistance = 2.3;
inline constexpr double kMaximumSolventDistance = 3200;

// Dialog "Periodic Box Options" and its controls.
inline constexpr int kPeriodicBoxDialog = 23;
inline constexpr int kBoxSoluteExtentX = 4096;  // 4096-4098, read-only
inline constexpr int kBoxEdgeX = 4099;          // 4099-4101
inline constexpr int kBoxWaterCount = 4102;     // read-only
inline constexpr int kBoxSolventDistance = 4103;

// Where the solute goes: p' = flip * (rotation * (p - pivot) - shift), the
// rotation's rows being the new x, y and z axes (the secondary, the third and
// the primary principal axis), flip a half turn about y and/or z that puts
// the centre of mass in the lower half of the box.
struct SolventBoxPlan {
  Vector3 extent{0, 0, 0};  // the solute's edges after the turn
  double edge = kMinimumCubicEdge;  // the cubic box around it
  bool fits = true;
  bool empty = true;
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector3 pivot{0, 0, 0};
  Vector3 shift{0, 0, 0};
  double flip[3] = {1, 1, 1};
};

// The cubic edge for a solute: twice its largest extent, within
// [kMinimumCubicEdge, kMaximumBoxEdge].
double CubicBoxEdge(const Vector3& extent);
// ceil(x * y * z * kWatersPerCubicAngstrom).
int32_t MaximumWaterCount(const double box[3]);

// Plans the box around every atom of the system; moves nothing.
SolventBoxPlan PlanSolventBox();
// Moves the atoms as the plan says.
void ApplySolventBoxPlan(const SolventBoxPlan& plan);

// The smallest distance between solvent and solute atoms, Angstrom.
double GetSolventDistance();
void SetSolventDistance(double distance);

// The box edges of the run settings.
void GetPeriodicBox(double box[3]);

// Fills `box` around the (already placed) solute of `extent`: periodic
// boundaries on, the box stored, switched cut-offs at half the smallest edge
// (the inner 4 Angstrom less, or 0), and the water read. Answers the number of
// water molecules added. An error of the water box passes on, with the run
// settings as they were.
int32_t SolvateInWaterBox(const Vector3& extent, const double box[3], ReadMonitor& monitor);

// Setup > Periodic Box... (with the dialog) and the solvate command (without).
void RunPeriodicBoxCommand(bool withDialog);
// solvate-box x y z (a command of this module) solvates a box of the given
// edges, each at least the solute's extent on its axis and at most
// kMaximumBoxEdge.

// Start-up: the dialog, the menu command and the two commands.
void RegisterPeriodicBox();
void ResetPeriodicBox();

}  // namespace compute
