// The rigid moves of the Edit and Setup menus: Invert through the POINT,
// Reflect through the PLANE, Translate, Rotate, Align Molecules to their
// principal axes, Align Viewer, and the Get and Set Velocity dialog; their
// command-language forms; and the principal axes of inertia they and the
// computations use.
//
// "Selected" means the current selection without hidden united-atom
// hydrogens; with nothing selected the moves act on every atom.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace core { struct NamedSelection; }
namespace core { struct TreeNode; }

namespace building {

inline constexpr int kTranslateDialog = 10;
inline constexpr int kRotateDialog = 34;
inline constexpr int kAlignMoleculesDialog = 38;
inline constexpr int kAlignViewerDialog = 39;
inline constexpr int kSetVelocityDialog = 59;

// Translate: mode 4096 selection / 4097 viewer; viewer fields 4102-4104;
// origin 4106 POINT, 4107 Origin, 4108 Other; point fields 4112-4114.
inline constexpr int kTranslateSelection = 4096;
inline constexpr int kTranslateViewer = 4097;
inline constexpr int kTranslateViewerFirstField = 4102;
inline constexpr int kTranslatePoint = 4106;
inline constexpr int kTranslateOrigin = 4107;
inline constexpr int kTranslateOther = 4108;
inline constexpr int kTranslatePointFirstField = 4112;
// Rotate: axes 4096-4099 (x, y, z, LINE), angle 4100, 4101 molecules, 4102 viewer.
inline constexpr int kRotateAxisX = 4096;
inline constexpr int kRotateAxisLine = 4099;
inline constexpr int kRotateAngleField = 4100;
inline constexpr int kRotateMolecules = 4101;
inline constexpr int kRotateViewer = 4102;
// Align Molecules: major axis 4097-4099, major target 4101-4104 (x, y, z,
// LINE), minor box 4105, minor axis 4107-4109, minor target 4111-4113.
inline constexpr int kAlignMajorPrimary = 4097;
inline constexpr int kAlignMajorX = 4101;
inline constexpr int kAlignMajorLine = 4104;
inline constexpr int kAlignMinorBox = 4105;
inline constexpr int kAlignMinorPrimary = 4107;
inline constexpr int kAlignMinorX = 4111;
// Align Viewer: 4096-4099 (x, y, z, LINE).
inline constexpr int kAlignViewerX = 4096;
inline constexpr int kAlignViewerLine = 4099;
// Set Velocity.
inline constexpr int kVelocityAverageMagnitude = 4099;
inline constexpr int kVelocityAtPoint = 4100;
inline constexpr int kVelocityAlongLine = 4101;
inline constexpr int kVelocityRelative = 4102;
inline constexpr int kVelocityFirstComponent = 4106;
inline constexpr int kVelocityMagnitude = 4109;
inline constexpr int kVelocityCentreMagnitude = 4113;
inline constexpr int kVelocityAngularMagnitude = 4117;
inline constexpr int kVelocitySetNew = 4118;
inline constexpr int kVelocityQuenchTranslation = 4119;
inline constexpr int kVelocityQuenchRotation = 4120;
inline constexpr int kVelocityTranslationalEnergy = 4123;
inline constexpr int kVelocityRotationalEnergy = 4124;

// The principal axes of inertia of the list's atoms (of the workspace when
// the list holds none): unit rows by increasing moment, the moments and the
// centre of mass. No atom or no mass: moments 0 and the unit axes.
void ComputePrincipalAxes(Vector3 axes[3], double moments[3], Vector3* centre, const NamedSelection* list);
// The mass of the list's atoms, or of the workspace when it holds none.
double GetTotalMass(const NamedSelection* list);

void InvertCommand();
void ReflectCommand();
// Turns the selection (`all`: every atom) or the view by `angle` (radians)
// about the viewer's x, y or z axis (0-2) or the LINE (3).
void RotateStructure(double angle, int32_t axis, bool viewer, bool all);
// Turns the view so that the model's x, y or z axis (0-2) or the LINE (3)
// points along the viewer's z axis.
void AlignViewer(int32_t target);
// Carries principal axis `axis` (0-2) of the selected atoms' molecules onto
// the viewer's axis `target` (0-2) or the LINE (3); with a minor axis, then
// turns about the target so that the minor axis lies along `minorTarget`.
void AlignMolecules(int32_t axis, int32_t target, int32_t minorAxis, int32_t minorTarget);
// Every selected atom (all) gets `direction` (normalised) times `magnitude`.
void SetSelectionVelocities(const Vector3& direction, double magnitude);
// Velocity of the centre of mass and angular velocity of the selected atoms.
Vector3 CentreOfMassVelocity();
Vector3 AngularVelocity();
void QuenchTranslation();
void QuenchRotation();

// Start-up: the dialogs, the menu handlers, the items and the principal axes
// of the structure-building role.
void RegisterTransformCommands();
// Dialog memories back to their start (tests).
void ResetTransforms();

}  // namespace building
