#include "core/change_mask.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/computation_notices.h"
#include "core/item_changes.h"
#include "core/structure_document.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "lexory/ids.h"

namespace core {

namespace {

struct ChangeMaskData {
  ChangeMask mask;
  uint64_t records = 0;  // AddChangeFlags calls so far
};

ChangeMaskData& ChangeMaskState() {
  static ChangeMaskData state;
  return state;
}

struct BitAnnouncement {
  uint32_t bit;
  std::initializer_list<int32_t> items;
};

// The order of announcement: counts first, then the per-atom data.
const BitAnnouncement kAnnouncements[] = {
    {kChangeAtomCount, {kItemAtomCount}},
    {kChangeResidueCount, {kItemResidueCount}},
    {kChangeMoleculeCount, {kItemMoleculeCount}},
    {kChangeSelectedMode, {kItemVibrationSelectedMode}},
    {kChangeSelectedTransition, {kItemSpectrumSelectedTransition}},
    {kChangeCoordination, {kItemCoordination}},
    {kChangeChirality, {kItemChirality}},
    {kChangePositions,
     {kItemCoordinates, kItemResidueCenter, kItemNamedSelectionValue, kItemSelectionValue, kItemGradient}},
    {kChangeBonds, {kItemNeighbors, kItemIsRingAtom}},
    {kChangeVelocities, {kItemVelocity}},
    {kChangeElements, {kItemAtomicNumber, kItemAtomicSymbol, kItemAtomMass}},
    {kChangeAtomNames, {kItemAtomName}},
    {kChangeMasses, {kItemAtomMass}},
    {kChangeAtomTypes, {kItemAtomType}},
    {kChangeCharges, {kItemAtomCharge, kItemResidueAtomCharge}},
};

// The bits whose data shows in atom labels.
constexpr uint32_t kLabelBits =
    kChangeAtomCount | kChangeElements | kChangeAtomNames | kChangeMasses | kChangeAtomTypes | kChangeCharges;

void AnnounceOnce(int32_t item, std::vector<int32_t>* announced) {
  // A variable that two bits name (atom-mass) is announced once.
  if (std::find(announced->begin(), announced->end(), item) != announced->end()) return;
  announced->push_back(item);
  AnnounceItemChange(item);
}

void AnnounceBits(uint32_t bits) {
  std::vector<int32_t> announced;
  bool labelAnnounced = false;
  for (const BitAnnouncement& row : kAnnouncements) {
    if ((bits & row.bit) == 0) continue;
    if (row.bit == kChangePositions) ComputationNoticesRole()->PositionsChanged();
    for (int32_t item : row.items) AnnounceOnce(item, &announced);
    if (!labelAnnounced && (row.bit & kLabelBits) != 0) {
      labelAnnounced = true;
      AnnounceOnce(kItemAtomLabel, &announced);
    }
  }
}

}  // namespace

void AddChangeFlags(uint32_t bits, int32_t markChanged) {
  ChangeMaskState().mask.bits |= bits;
  ++ChangeMaskState().records;
  if (markChanged) StructureDocumentRole()->MarkStructureChanged();
}

void FlushChangeNotifications() {
  ChangeMask& mask = ChangeMaskState().mask;
  if (mask.flushing || mask.bits == 0) return;
  const uint32_t bits = mask.bits;
  ErrorFrame frame;
  try {
    mask.flushing = true;
    AnnounceBits(bits);
  } catch (const NumberedError&) {
  }
  mask.flushing = false;
  // Only what was announced is cleared: a bit that a listener set during the
  // flush is still owed its announcement.
  mask.bits &= ~bits;
  PopErrorFrame(0);
}

uint32_t GetChangeMask() { return ChangeMaskState().mask.bits; }

uint64_t CountChangeRecords() { return ChangeMaskState().records; }


void ResetChangeMask() {
  // The record count only grows: a cache taken before the reset must not
  // match a count taken after it.
  const uint64_t records = ChangeMaskState().records;
  ChangeMaskState() = ChangeMaskData{};
  ChangeMaskState().records = records + 1;
}

}  // namespace core
