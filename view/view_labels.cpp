// Atom label texts and the bond label bits.
#include "view/view_labels.h"

#include <algorithm>
#include <unordered_map>

#include <GL/gl.h>

#include <cstdio>

#include "command/atom_items.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "view/display_state.h"
#include "view/gdi_molecule.h"
#include "view/gl_primitives.h"
#include "view/printing.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"

namespace view {

namespace {

// Bond bits are keyed by atom serial, and an atom without an entry counts as having none. The
// packed names live here because the type-name table handed out points into them.
struct LabelState {
  std::unordered_map<uint64_t, BondLabelMasks> bonds;
  std::string packedTypeNames;
};

LabelState& ViewLabelsState() {
  static LabelState state;
  return state;
}

// The type names of the current force field as the atom items format them.
TypeNameTable CurrentTypeNames() {
  // An error on the way leaves this at its default, since it is assigned last.
  TypeNameTable out;
  ErrorFrame frame;
  try {
    const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
    std::string& packed = ViewLabelsState().packedTypeNames;
    packed.assign(table.names.size() * kTypeNameEntrySize, '\0');
    // As many bytes are replaced as inserted, so the entries stay on their grid: a six-letter name
    // writes its first 4 letters over 4 zeros, a two-letter name 2 over 2 with the zeros after it
    // kept.
    for (size_t i = 0; i < table.names.size(); ++i)
      packed.replace(i * kTypeNameEntrySize, std::min<size_t>(table.names[i].size(), 4), table.names[i], 0, 4);
    // The table borrows the packed bytes, which the next call rewrites, so it has to be used
    // before then.
    out = TypeNameTable{packed.data(), static_cast<int32_t>(table.names.size())};
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  return out;
}

}  // namespace

BondLabelMasks GetBondLabelMasks(const AtomNode* atom) {
  auto it = ViewLabelsState().bonds.find(atom->serial);
  return it == ViewLabelsState().bonds.end() ? BondLabelMasks{} : it->second;
}

void SetBondLabelMasks(const AtomNode* atom, BondLabelMasks masks) {
  // Clearing both masks drops the entry, so the map holds labelled atoms only.
  if (masks.length == 0 && masks.order == 0)
    ViewLabelsState().bonds.erase(atom->serial);
  else
    ViewLabelsState().bonds[atom->serial] = masks;
}

std::string FormatViewAtomLabel(const AtomNode* atom) {
  // Testing the mode first spares unlabelled atoms the repacking of the type names, which runs on
  // each call.
  if ((atom->flags & kAtomLabelModeMask) == 0) return {};
  return FormatAtomLabel(atom, CurrentTypeNames());
}

void EnsureAtomTypeTable() { (void)CurrentTypeNames(); }


namespace {

// Calls `draw` with each labelled residue that has a shown, unclipped atom,
// its point projected, and its label.
template <typename Draw>
void WalkLabelledResidues(Draw draw) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (IsPrintCancelled()) break;
    auto* residue = static_cast<ResidueNode*>(node);
    if ((residue->flags & kResidueLabelModeMask) == 0) continue;
    bool found = false;
    TreeWalker atoms;
    BeginWalk(&atoms, residue, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* a = NextWalkNode(&atoms)) {
      auto* atom = static_cast<AtomNode*>(a);
      if (!IsAtomShownGdi(atom)) continue;
      ProjectIfNeeded(&atom->point);
      // Clipping is judged on the projected point, hence the projection just before; one passing
      // atom settles the residue and ends the inner walk.
      if (IsPointClipped(atom->point)) continue;
      found = true;
      break;
    }
    if (!found) continue;
    ProjectIfNeeded(&residue->point);
    const std::string label = FormatResidueLabel(residue);
    if (!label.empty()) draw(residue, label);
  }
}

}  // namespace

void DrawResidueLabelsGdi(platform::gdi::Dc& dc) {
  WalkLabelledResidues([&](const ResidueNode* residue, const std::string& label) {
    platform::gdi::TextOut(dc, residue->point.screenX, residue->point.screenY, label.c_str());
  });
}

void DrawResidueLabelsGl(bool draw) {
  WalkLabelledResidues([&](const ResidueNode* residue, const std::string& label) {
    // The walk has projected the points by now, so a call without drawing still leaves them up to
    // date.
    if (!draw) return;
    if (IsLightBackground())
      glColor4f(0, 0, 0, 1);
    else
      glColor4f(1, 1, 1, 1);
    DrawGlText(label.c_str(), residue->point.x, residue->point.y, residue->point.z);
  });
}

void ResetViewLabels() { ViewLabelsState() = LabelState{}; }

}  // namespace view
