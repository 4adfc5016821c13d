// The change mask: editing code records what kind of data changed as bits,
// and one flush turns the bits gathered since the last flush into change
// announcements of the matching state variables, so that a long edit
// announces each variable once.
//
// The object tree reaches the mask through AddTreeChangeFlags.
#pragma once

#include <cstdint>

#include "core/selections.h"
#include "lexory/ids.h"
#include "core/core_namespace.h"

namespace core {

// Change bits.
inline constexpr uint32_t kChangeCoordination = 0x1;  // neighbour counts
inline constexpr uint32_t kChangeChirality = 0x2;     // stereo labels
inline constexpr uint32_t kChangePositions = 0x4;     // coordinates
inline constexpr uint32_t kChangeBonds = 0x8;
inline constexpr uint32_t kChangeVelocities = 0x10;
inline constexpr uint32_t kChangeElements = 0x20;
inline constexpr uint32_t kChangeAtomNames = 0x40;
inline constexpr uint32_t kChangeAtomTypes = 0x80;  // force-field types
inline constexpr uint32_t kChangeCharges = 0x100;
inline constexpr uint32_t kChangeAtomCount = 0x200;      // atoms added or deleted
inline constexpr uint32_t kChangeMoleculeCount = 0x400;  // molecules added, deleted or merged
inline constexpr uint32_t kChangeResidueCount = 0x800;   // residues added, deleted or moved
inline constexpr uint32_t kChangeSelectedMode = 0x1000;  // selected normal mode
inline constexpr uint32_t kChangeSelectedTransition = 0x2000;
inline constexpr uint32_t kChangeMasses = 0x4000;
inline constexpr uint32_t kChangeBasisSets = 0x8000;    // cleared without an announcement
inline constexpr uint32_t kChangeParameterB = 0x40000;  // cleared without an announcement
inline constexpr uint32_t kChangeParameterA = 0x80000;  // cleared without an announcement

// The flush announces kItemSpectrumSelectedTransition and
// kItemVibrationSelectedMode (lexory/ids.h).

// The pending bits and the guard that keeps a flush from running inside
// another.
struct ChangeMask {
  uint32_t bits = 0;
  bool flushing = false;
};

// ORs the bits into the mask; with `markChanged` the document is also marked
// changed.
void AddChangeFlags(uint32_t bits, int32_t markChanged);
// Announces every variable of the pending bits once, in the fixed order of
// the bits, through NotifyStateVariableChanged, and clears the bits it
// announced. Nothing happens inside a running flush or with no bits pending.
// Bits added while the flush runs stay pending for the next one.
void FlushChangeNotifications();
uint32_t GetChangeMask();
// How many changes were recorded (AddChangeFlags calls, whatever their bits)
// since start-up: what caches of atom data compare to notice an edit.
uint64_t CountChangeRecords();
// A change with `markChanged` marks the document changed (its role), and the
// positions bit tells the computations (their role).

// Mask and guard back to their start state (tests).
void ResetChangeMask();

}  // namespace core
