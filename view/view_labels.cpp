// Atom label texts and the bond label bits.
#include "view/view_labels.h"

#include <algorithm>
#include <unordered_map>

#include "command/atom_items.h"
#include "core/error_frames.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"

namespace {

struct LabelState {
  std::unordered_map<uint64_t, BondLabelMasks> bonds;
  std::string packedTypeNames;
};

LabelState& S() {
  static LabelState state;
  return state;
}

// The type names of the current force field as the atom items format them.
TypeNameTable CurrentTypeNames() {
  TypeNameTable out;
  ErrorFrame frame;
  try {
    const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
    std::string& packed = S().packedTypeNames;
    packed.assign(table.names.size() * kTypeNameEntrySize, '\0');
    for (size_t i = 0; i < table.names.size(); ++i)
      packed.replace(i * kTypeNameEntrySize, std::min<size_t>(table.names[i].size(), 4), table.names[i], 0, 4);
    out = TypeNameTable{packed.data(), static_cast<int32_t>(table.names.size())};
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  return out;
}

}  // namespace

BondLabelMasks GetBondLabelMasks(const AtomNode* atom) {
  auto it = S().bonds.find(atom->serial);
  return it == S().bonds.end() ? BondLabelMasks{} : it->second;
}

void SetBondLabelMasks(const AtomNode* atom, BondLabelMasks masks) {
  if (masks.length == 0 && masks.order == 0)
    S().bonds.erase(atom->serial);
  else
    S().bonds[atom->serial] = masks;
}

std::string FormatViewAtomLabel(const AtomNode* atom) {
  if ((atom->flags & kAtomLabelModeMask) == 0) return {};
  return FormatAtomLabel(atom, CurrentTypeNames());
}

void EnsureAtomTypeTable() { (void)CurrentTypeNames(); }

void DrawResidueLabelsGdi(platform::gdi::Dc& dc) { (void)dc; }
void DrawResidueLabelsGl(bool draw) { (void)draw; }

void ResetViewLabels() { S() = LabelState{}; }
