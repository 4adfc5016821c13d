// Restraints: extra harmonic forces of a run (every method and run kind) on
// the named selections of one to four atoms. A one-atom selection is tethered to a
// point; two, three and four atoms hold a distance, an angle or a torsion
// near a target. The values live in the named selection itself, so they are
// saved with the system and go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include "compute/compute_namespace.h"

namespace core { struct NamedSelection; }

namespace compute {

// The largest force constant and tether distance a restraint takes.
inline constexpr double kRestraintForceLimit = 1000000;
inline constexpr double kRestraintTetherLimit = 1000000;

// Restraint bits of a named selection beyond those of core/node_records.h.
inline constexpr uint32_t kRestraintDefaultForce = 0x08;
inline constexpr uint32_t kRestraintTetherAtPoint = 0x20;
inline constexpr uint32_t kRestraintTetherComputed = 0x40;

inline constexpr int32_t kRestraintTetherKind = 0;
inline constexpr int32_t kRestraintTorsionKind = 3;
inline constexpr size_t kRestraintRecordBytes = 56;

// The force constant a restraint of `atoms` atoms starts with.
double DefaultRestraintForce(int32_t atoms);

// The named selections (children of the current selection, the boundary
// list left out) of 1 to 4 atoms.
std::vector<NamedSelection*> RestraintCandidates();
int32_t CountRestraintCandidates();
// Per kind (tether, distance, angle, torsion): the restraints switched on.
void CountRestraints(int32_t counts[4]);
bool HasActiveRestraints();
// The 56-byte records of the active restraints of `kind`, in walk order:
// kind, four atom numbers (the engine's numbering of the workspace), 0, the
// force constant, then the tether point or the target (Angstrom, or radians
// for angles and torsions) and two zeros.
std::vector<uint8_t> CollectRestraints(int32_t kind);

// Dialog "Restraint Forces": the candidates not restraining (left list) and
// those restraining (right list), and the target and force constant of the
// restraint chosen on the right.
inline constexpr int kRestraintDialog = 46;
inline constexpr int kRestraintOffList = 4096;
inline constexpr int kRestraintAdd = 4097;
inline constexpr int kRestraintRemove = 4098;
inline constexpr int kRestraintOnList = 4099;
inline constexpr int kRestraintValueComputed = 4101;
inline constexpr int kRestraintValueOther = 4102;
inline constexpr int kRestraintValueLabel = 4103;
inline constexpr int kRestraintValue = 4104;
inline constexpr int kRestraintValueUnit = 4105;
inline constexpr int kRestraintForceDefault = 4107;
inline constexpr int kRestraintForceOther = 4108;
inline constexpr int kRestraintForce = 4109;
inline constexpr int kRestraintTetherPoint = 4111;
inline constexpr int kRestraintTetherComputedChoice = 4112;
inline constexpr int kRestraintTetherOther = 4113;
inline constexpr int kRestraintTetherX = 4115;  // y 4117, z 4119

// Setup > Restraints...: 17392 when no named selection has 1 to 4 atoms,
// else the dialog. OK writes every edit back into its selection.
void ShowRestraintsDialog();
void RegisterRestraintDialog();

// The commands restraint, restraint-tether, use-restraint and
// use-no-restraints, and the dialog.
void RegisterRestraints();

}  // namespace compute
