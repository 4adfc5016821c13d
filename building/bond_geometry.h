// Set Bond Length, Set Bond Angle and Set Bond Torsion: the geometry of the
// two, three or four selected atoms becomes the given value by a rigid move
// of one side of the structure (a shift along the bond, or a turn about the
// centre or the middle bond); the other side stays where it is.
//
// Each operation shows its own error (13472, 13504, 13488) and absorbs it,
// so that a dialog, a script or a scan goes on; nothing has moved then. Any
// other error passes on.
#pragma once

#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace building {

inline constexpr int kSetBondLengthDialog = 42;
inline constexpr int kSetBondAngleDialog = 43;
inline constexpr int kSetBondTorsionDialog = 44;
inline constexpr int kBondValueField = 4096;

// Length in Angstrom, angles in radians. True when the geometry was set.
bool SetBondLength(double length);
bool SetBondAngle(double angle);
bool SetBondTorsion(double angle);

// The rigid turn by `angle` (radians, right-handed) about the axis through
// `point` along `axis`.
AffineMatrix RotationAboutAxis(const Vector3& point, const Vector3& axis, double angle);

// Start-up: the dialogs, the Edit menu handlers and set-bond-length,
// set-bond-angle and set-bond-torsion.
void RegisterBondGeometryCommands();

}  // namespace building
