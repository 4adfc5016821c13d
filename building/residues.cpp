#include "building/residues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "building/branch_turning.h"
#include "building/build_targets.h"
#include "building/hydrogen_placement.h"
#include "building/residue_geometry.h"
#include "building/residue_templates.h"
#include "building/geometry.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/string_library.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_access.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/view_requests.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"

namespace building {

namespace {

constexpr int32_t kMaxNewAtoms = 100;
constexpr uint32_t kResidueBuildChangeBits = 495;
constexpr double kMaxLinkDistance = 2.0;  // Angstrom; a peptide or phosphate link is about 1.3-1.6
constexpr double kMaxHydrogenBond = 1.3;  // Angstrom; bonds to hydrogen are 0.95-1.1 long

struct ResidueState {
  int32_t labelMode = 0;
};

ResidueState& ResiduesState() {
  static ResidueState state;
  return state;
}

using build_geometry::PositionOf;

void SetResiduePoint(AtomNode* atom, const Vector3& p) {
  atom->point.x = p.x;
  atom->point.y = p.y;
  atom->point.z = p.z;
  atom->point.colourWord |= kProjectAgain;
}

bool HasName(const ResidueTemplateAtom& ta, uint32_t name) {
  if (name == 0) return false;
  for (uint32_t n : ta.names) {
    if (n == 0) return false;
    if (n == name) return true;
  }
  return false;
}

template <class F>
void ForEachResidueAtom(const ResidueNode* residue, F f) {
  for (TreeNode* child = residue->firstChild; child != nullptr;) {
    TreeNode* next = child->nextSibling;
    if (child->kind == kAtomNodeType) f(static_cast<AtomNode*>(child));
    child = next;
  }
}

void Bond(AtomNode* a, AtomNode* b, uint8_t order) {
  if (a == nullptr || b == nullptr || a == b) return;
  const uint8_t current = GetBondOrder(a, b);
  if (current == order) return;
  SetBondOrder(a, b, order, true, false, current != kNoBond && current != kBondHydrogen && order != kBondHydrogen,
               true);
}

bool IsBonded(const AtomNode* a, const AtomNode* b) { return GetBondOrder(a, b) != kNoBond; }

bool IsNew(const std::vector<AtomNode*>& newAtoms, const AtomNode* atom) {
  for (const AtomNode* a : newAtoms)
    if (a == atom) return true;
  return false;
}

// ---- Placement of new atoms -----------------------------------------------------------------------

// The point X at distance r from a, angle theta (X-a-b) and torsion tau
// (X-a-b-d); false when the frame is degenerate.
bool PlaceAtomInternalImpl(Vector3* x, double r, const Vector3& a, double theta, const Vector3& b, double tau,
                             const Vector3& d) {
  const Vector3 m = NormalizeVector(SubtractVectors(a, b));
  Vector3 n = CrossProduct(SubtractVectors(b, d), m);
  if (VectorLength(n) < 1e-5 || VectorLength(SubtractVectors(a, b)) < 1e-5) return false;
  n = NormalizeVector(n);
  const Vector3 k = CrossProduct(n, m);
  const Vector3 dir = AddVectors(ScaleVector(m, -std::cos(theta)),
                                 ScaleVector(AddVectors(ScaleVector(k, std::cos(tau)), ScaleVector(n, std::sin(tau))),
                                             std::sin(theta)));
  *x = AddVectors(a, ScaleVector(NormalizeVector(dir), r));
  return true;
}

// The point at distance r1 from p1 and r2 from p2 nearest `hint` (else the
// one on the circle of such points farthest from the line's own frame);
// on the line between them, in proportion to r1 and r2, where no point is
// at both distances.
Vector3 BetweenTwo(const Vector3& p1, double r1, const Vector3& p2, double r2, const Vector3* hint) {
  const Vector3 along = SubtractVectors(p2, p1);
  const double d = VectorLength(along);
  if (d < 1e-6) return AddVectors(p1, Vector3{r1, 0, 0});
  const Vector3 u = ScaleVector(along, 1.0 / d);
  if (d >= r1 + r2 || d <= std::fabs(r1 - r2)) return AddVectors(p1, ScaleVector(u, d * r1 / (r1 + r2)));
  const double a = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
  const double h = std::sqrt(std::max(0.0, r1 * r1 - a * a));
  const Vector3 centre = AddVectors(p1, ScaleVector(u, a));
  Vector3 side{};
  if (hint != nullptr) side = SubtractVectors(*hint, centre);
  side = SubtractVectors(side, ScaleVector(u, DotProduct(side, u)));
  if (VectorLength(side) < 1e-6) {
    side = CrossProduct(u, std::fabs(u.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0});
  }
  return AddVectors(centre, ScaleVector(NormalizeVector(side), h));
}

// Places the listed new atoms from their template atoms' internal
// coordinates: an atom goes where its bond partner, angle partner and
// torsion partner say once all three are placed; atoms that never get all
// three are placed from the bond and the angle (anti to a placed neighbour
// of the angle partner), or last next to a placed neighbour.
// The usual length of a bond from hydrogen to a heavy atom of the element.
double HydrogenBondLength(int32_t element) {
  switch (element) {
    case 6: return 1.09;
    case 7: return 1.01;
    case 8: return 0.96;
    case 16: return 1.336;
    default: return 1.0;
  }
}

int32_t PlaceNewAtoms(ResidueNode* residue, ResidueTemplate* t, const std::vector<AtomNode*>& newAtoms,
                      ResidueNode* previous, AtomSurroundings* around) {
  MatchResidueAtoms(residue, t);
  std::vector<const ResidueTemplateAtom*> templateOf(newAtoms.size(), nullptr);
  for (size_t i = 0; i < newAtoms.size(); ++i)
    for (const ResidueTemplateAtom& ta : t->atoms)
      if (ta.builtAtom == newAtoms[i]) templateOf[i] = &ta;
  std::vector<bool> placed(newAtoms.size(), false);
  auto isPlaced = [&](const AtomNode* atom) {
    if (atom == nullptr) return false;
    for (size_t i = 0; i < newAtoms.size(); ++i)
      if (newAtoms[i] == atom) return static_cast<bool>(placed[i]);
    return true;
  };
  int32_t count = 0;
  // Hydrogens on atoms already in place (a residue read from a file) go where
  // their neighbours leave room; the template's internal coordinates only
  // tell which of equivalent places each takes. Once every heavy atom is
  // placed (and turned clear of the file's atoms), the hydrogens placed from
  // the template go the same way, where they stood telling their place.
  auto placeHydrogens = [&](bool again) {
    std::vector<AddedHydrogen> hydrogens;
    for (size_t i = 0; i < newAtoms.size(); ++i) {
      AtomNode* x = newAtoms[i];
      // Reading a file, a heavy atom added on an atom in place goes by the
      // same geometry (the CD1 a leucine lacks beside the CD2 it has); its
      // own branch then follows from it.
      AtomNode* centre = nullptr;
      if (x->element > 1 && !again && around != nullptr) {
        int32_t inPlace = 0;
        for (int n = 0; n < x->neighbourCount; ++n)
          if (IsCovalentOrder(x->bondOrders[n]) && isPlaced(x->neighbours[n])) {
            ++inPlace;
            centre = x->neighbours[n];
          }
        if (inPlace != 1 || IsNew(newAtoms, centre)) continue;
        AddedHydrogen h;
        h.atom = x;
        h.centre = centre;
        h.length = IdealBondLength(x, centre);
        if (const ResidueTemplateAtom* ta = templateOf[i]; ta != nullptr && ta->internalCount > 0) {
          AtomNode* a = ResolveTemplateRef(ta->bondRefs[0], residue, t, previous);
          AtomNode* b = ResolveTemplateRef(ta->angleRefs[0], residue, t, previous);
          AtomNode* d = ResolveTemplateRef(ta->torsionRefs[0], residue, t, previous);
          if (a == centre) {
            h.length = ta->bondLengths[0];
            h.angle = ta->bondAngles[0];
            h.anglePartner = b;
            if (isPlaced(b) && isPlaced(d))
              h.hasHint = PlaceAtomInternalImpl(&h.hint, ta->bondLengths[0], PositionOf(a), ta->bondAngles[0], PositionOf(b),
                                                ta->torsions[0], PositionOf(d));
          }
        }
        hydrogens.push_back(h);
        continue;
      }
      if (x->element != 1 || x->neighbourCount != 1 || placed[i] != again) continue;
      if (again) {
        AddedHydrogen h;
        h.atom = x;
        h.length = Distance(PositionOf(x), PositionOf(x->neighbours[0]));
        h.hasHint = true;
        h.hint = PositionOf(x);
        hydrogens.push_back(h);
        continue;
      }
      AddedHydrogen h;
      h.atom = x;
      h.length = HydrogenBondLength(x->neighbours[0]->element);
      if (const ResidueTemplateAtom* ta = templateOf[i]; ta != nullptr && ta->internalCount > 0) {
        AtomNode* a = ResolveTemplateRef(ta->bondRefs[0], residue, t, previous);
        AtomNode* b = ResolveTemplateRef(ta->angleRefs[0], residue, t, previous);
        AtomNode* d = ResolveTemplateRef(ta->torsionRefs[0], residue, t, previous);
        if (a == x->neighbours[0]) {
          h.length = ta->bondLengths[0];
          h.angle = ta->bondAngles[0];
          h.anglePartner = b;
          if (isPlaced(a) && isPlaced(b) && isPlaced(d))
            h.hasHint = PlaceAtomInternalImpl(&h.hint, ta->bondLengths[0], PositionOf(a), ta->bondAngles[0], PositionOf(b),
                                              ta->torsions[0], PositionOf(d));
        }
      }
      hydrogens.push_back(h);
    }
    for (AtomNode* done : PlaceHydrogensByNeighbours(hydrogens, isPlaced, around))
      for (size_t i = 0; i < newAtoms.size(); ++i)
        if (newAtoms[i] == done && !placed[i]) {
          placed[i] = true;
          ++count;
        }
  };
  placeHydrogens(false);
  // Reading a file, a heavy atom the file lacks between two it has (an
  // arginine's CD between its CG and NE) goes where it bonds both: on the
  // circle of points at its two bond lengths, nearest where the template
  // would put it from one side; where the two are farther apart than both
  // bonds, on the line between them.
  if (around != nullptr)
    for (size_t i = 0; i < newAtoms.size(); ++i) {
      AtomNode* x = newAtoms[i];
      if (placed[i] || x->element <= 1) continue;
      AtomNode* ends[2] = {};
      int32_t held = 0;
      for (int n = 0; n < x->neighbourCount; ++n)
        if (IsCovalentOrder(x->bondOrders[n]) && x->neighbours[n]->element > 1 && !IsNew(newAtoms, x->neighbours[n]))
          if (held++ < 2) ends[held - 1] = x->neighbours[n];
      if (held != 2) continue;
      Vector3 hint{};
      bool hasHint = false;
      if (const ResidueTemplateAtom* ta = templateOf[i])
        for (int k = 0; k < ta->internalCount && !hasHint; ++k) {
          AtomNode* a = ResolveTemplateRef(ta->bondRefs[k], residue, t, previous);
          AtomNode* b = ResolveTemplateRef(ta->angleRefs[k], residue, t, previous);
          AtomNode* d = ResolveTemplateRef(ta->torsionRefs[k], residue, t, previous);
          if (isPlaced(a) && isPlaced(b) && isPlaced(d))
            hasHint = PlaceAtomInternalImpl(&hint, ta->bondLengths[k], PositionOf(a), ta->bondAngles[k], PositionOf(b),
                                            ta->torsions[k], PositionOf(d));
        }
      SetResiduePoint(x, BetweenTwo(PositionOf(ends[0]), IdealBondLength(x, ends[0]), PositionOf(ends[1]),
                             IdealBondLength(x, ends[1]), hasHint ? &hint : nullptr));
      placed[i] = true;
      ++count;
    }
  for (int pass = 0; pass < 3; ++pass) {
    bool progress = true;
    while (progress) {
      progress = false;
      for (size_t i = 0; i < newAtoms.size(); ++i) {
        if (placed[i]) continue;
        AtomNode* x = newAtoms[i];
        const ResidueTemplateAtom* ta = templateOf[i];
        bool done = false;
        for (int k = 0; ta != nullptr && k < ta->internalCount && !done; ++k) {
          AtomNode* a = ResolveTemplateRef(ta->bondRefs[k], residue, t, previous);
          AtomNode* b = ResolveTemplateRef(ta->angleRefs[k], residue, t, previous);
          AtomNode* d = ResolveTemplateRef(ta->torsionRefs[k], residue, t, previous);
          if (!isPlaced(a) || !isPlaced(b)) continue;
          Vector3 p;
          if (isPlaced(d)) {
            done = PlaceAtomInternalImpl(&p, ta->bondLengths[k], PositionOf(a), ta->bondAngles[k], PositionOf(b),
                                           ta->torsions[k], PositionOf(d));
          } else if (pass >= 1) {
            // Staggered about the bond to a placed neighbour of the angle
            // partner (else any frame): of the three staggered places, the
            // one farthest from a's neighbours placed already, so that two
            // atoms placed this way on one centre never share a place.
            AtomNode* s = nullptr;
            for (int n = 0; n < b->neighbourCount && s == nullptr; ++n)
              if (b->neighbours[n] != a && b->neighbours[n] != x && isPlaced(b->neighbours[n])) s = b->neighbours[n];
            Vector3 ref = s != nullptr ? PositionOf(s) : AddVectors(PositionOf(b), Vector3{0.31, 0.83, 0.47});
            double farthest = -1.0;
            for (double tau : {180.0, 60.0, -60.0}) {
              Vector3 q;
              if (!PlaceAtomInternalImpl(&q, ta->bondLengths[k], PositionOf(a), ta->bondAngles[k], PositionOf(b),
                                         tau * 3.14159265358979323846 / 180.0, ref) &&
                  !PlaceAtomInternalImpl(&q, ta->bondLengths[k], PositionOf(a), ta->bondAngles[k], PositionOf(b),
                                         tau * 3.14159265358979323846 / 180.0,
                                         AddVectors(PositionOf(b), Vector3{0.9, -0.2, 0.4})))
                continue;
              double nearest = 1e9;
              for (int n = 0; n < a->neighbourCount; ++n) {
                AtomNode* other = a->neighbours[n];
                if (other != x && other != b && isPlaced(other))
                  nearest = std::min(nearest, Distance(q, PositionOf(other)));
              }
              if (nearest > farthest + 1e-6) {
                farthest = nearest;
                p = q;
                done = true;
              }
            }
          }
          if (done) SetResiduePoint(x, p);
        }
        if (!done && pass == 2) {
          // Beside the first placed neighbour.
          for (int n = 0; n < x->neighbourCount && !done; ++n) {
            if (!isPlaced(x->neighbours[n])) continue;
            const double r = ta != nullptr && ta->internalCount > 0 ? ta->bondLengths[0] : 1.0;
            SetResiduePoint(x, AddVectors(PositionOf(x->neighbours[n]), Vector3{0, r, 0}));
            done = true;
          }
        }
        if (done) {
          placed[i] = true;
          ++count;
          progress = true;
        }
      }
    }
  }
  if (around != nullptr) {
    TurnAddedBranchesApart(newAtoms, *around);
    placeHydrogens(true);
  }
  return count;
}

}  // namespace

bool PlaceAtomInternal(Vector3* x, double r, const Vector3& a, double theta, const Vector3& b, double tau,
                       const Vector3& d) {
  return PlaceAtomInternalImpl(x, r, a, theta, b, tau, d);
}

int32_t PlaceAtomsFromTemplate(ResidueNode* residue, ResidueTemplate* t, const std::vector<AtomNode*>& atoms,
                               ResidueNode* previous) {
  return PlaceNewAtoms(residue, t, atoms, previous, nullptr);
}

// ---- Residue nodes --------------------------------------------------------------------------------------

ResidueNode* CreateResidue(MoleculeNode* molecule, uint32_t nameOffset, int32_t sequenceNumber,
                           char insertionCode, char chainId, int32_t secondaryStructure, bool front) {
  auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
  residue->nameOffset = nameOffset;
  residue->insertionCode = insertionCode;
  residue->chainId = chainId;
  residue->secondaryStructure = secondaryStructure;
  residue->flags = (static_cast<uint32_t>(ResiduesState().labelMode) & kResidueLabelModeMask) | kResidueModified;
  residue->ribbonStyle = kResidueRibbonNone;
  residue->point.colourWord = kColourByElement | kProjectAgain;
  if (front) {
    LinkNode(residue, molecule, kLinkFirstChild);
    ++molecule->residueCount;
    RenumberMolecule(molecule);
    int32_t index = 0;
    for (TreeNode* child = molecule->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind != kResidueNodeType) continue;
      auto* r = static_cast<ResidueNode*>(child);
      r->number = index++;
      r->sequenceNumber = r->number + 1;
    }
  } else {
    LinkNode(residue, molecule, kLinkAppend);
    residue->number = molecule->residueCount++;
    residue->sequenceNumber = sequenceNumber != 0 ? sequenceNumber : residue->number + 1;
  }
  if (IsInCurrentWorkspace(molecule)) AddTreeChangeFlags(0x800, 1);
  return residue;
}

void RenumberResidues(TreeNode* node) {
  if (node == nullptr) return;
  if (node->kind == kWorkspaceNodeType) {
    for (TreeNode* m = node->firstChild; m != nullptr; m = m->nextSibling)
      if (m->kind == kMoleculeNodeType) RenumberResidues(m);
    return;
  }
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kResidueNodeType) continue;
    auto* r = static_cast<ResidueNode*>(child);
    r->sequenceNumber = r->number + 1;
  }
}

int32_t GetResidueLabelMode() { return ResiduesState().labelMode; }
void SetResidueLabelMode(int32_t mode) { ResiduesState().labelMode = mode & static_cast<int32_t>(kResidueLabelModeMask); }

std::string FormatResidueLabel(const ResidueNode* residue) {
  const uint32_t mode = residue->flags & kResidueLabelModeMask;
  const char* name = residue->nameOffset != 0 ? GetPooledString(residue->nameOffset) : "";
  if (name == nullptr) name = "";
  const char* modified = (residue->flags & kResidueModified) != 0 ? "*" : "";
  char text[96];
  switch (mode) {
    case 1: std::snprintf(text, sizeof text, "%s%s", modified, name); break;
    case 2: std::snprintf(text, sizeof text, "%d", residue->number + 1); break;
    case 3: std::snprintf(text, sizeof text, "%s%s %d", modified, name, residue->number + 1); break;
    case 4: std::snprintf(text, sizeof text, "%s%s %d", modified, name, residue->sequenceNumber); break;
    case 5: {
      const char* word = "none";
      switch (residue->secondaryStructure) {
        case 1: word = "helix"; break;
        case 2: word = "sheet"; break;
        case 3: word = "coil"; break;
        case 4: word = "sheetplus"; break;
        case 6: word = "turn"; break;
        default: break;
      }
      std::snprintf(text, sizeof text, "%s", word);
      break;
    }
    default: return {};
  }
  return text;
}

bool AppendResidueLabel(std::string* text, size_t capacity, const ResidueNode* residue) {
  char piece[32];
  std::snprintf(piece, sizeof piece, " %.5s %d", GetPooledString(residue->nameOffset), residue->number + 1);
  if (text->size() + std::strlen(piece) + 7 <= capacity) {
    *text += piece;
    return false;
  }
  *text += " (...)";
  return true;
}

bool IsResidueFullySelected(const ResidueNode* residue) {
  bool all = true;
  ForEachResidueAtom(residue, [&](AtomNode* atom) {
    if ((atom->flags & kAtomSelected) == 0) all = false;
  });
  return all;
}

bool IsMetalElement(int32_t element) {
  switch (element) {
    case 3: case 4: case 11: case 12: case 13: case 19: case 20: case 31: case 37: case 38: case 49: case 50:
    case 55: case 56: case 81: case 82: case 83:
      return true;
    default:
      return (element >= 21 && element <= 30) || (element >= 39 && element <= 48) ||
             (element >= 57 && element <= 80) || (element >= 87 && element <= 103);
  }
}

AtomNode* FindResidueAtom(const ResidueNode* residue, std::initializer_list<const char*> names) {
  if (residue == nullptr) return nullptr;
  for (const char* name : names) {
    const uint32_t id = FindPooledString(name);
    if (id == 0) continue;
    for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling)
      if (child->kind == kAtomNodeType && static_cast<AtomNode*>(child)->nameOffset == id)
        return static_cast<AtomNode*>(child);
  }
  return nullptr;
}

ResidueNode* PreviousResidueOf(ResidueNode* residue) {
  TreeNode* previous = GetPreviousSibling(residue);
  return previous != nullptr && previous->kind == kResidueNodeType ? static_cast<ResidueNode*>(previous) : nullptr;
}

ResidueNode* NextResidueOf(ResidueNode* residue) {
  TreeNode* next = residue->nextSibling;
  return next != nullptr && next->kind == kResidueNodeType ? static_cast<ResidueNode*>(next) : nullptr;
}

// ---- Pairing and matching ---------------------------------------------------------------------------

int32_t MatchTemplateAtoms(ResidueNode* residue, ResidueTemplate* t, uint32_t stamp) {
  const uint32_t hydrogenName = FindPooledString("H");
  int32_t pairs = 0;
  for (ResidueTemplateAtom& ta : t->atoms) {
    ta.builtAtom = nullptr;
    AtomNode* found = nullptr;
    for (TreeNode* child = residue->firstChild; child != nullptr && found == nullptr; child = child->nextSibling) {
      if (child->kind != kAtomNodeType || child->walkStamp == stamp) continue;
      auto* atom = static_cast<AtomNode*>(child);
      if (HasName(ta, atom->nameOffset) && atom->element == static_cast<int8_t>(ta.element)) {
        found = atom;
        break;
      }
      // A lone "H" on the atom the template hydrogen sits on.
      if (ta.element == 1 && ta.neighbourCount == 1 && IsTemplateAtomIndex(ta.neighbours[0]) && hydrogenName != 0 &&
          atom->nameOffset == hydrogenName && atom->neighbourCount == 1 &&
          HasName(t->atoms[ta.neighbours[0]], atom->neighbours[0]->nameOffset))
        found = atom;
    }
    if (found != nullptr) {
      ta.builtAtom = found;
      found->walkStamp = stamp;
      ++pairs;
    }
  }
  // Hydrogens named by another convention (HB1 and HB2 where the template
  // says HB2 and HB3): a template hydrogen still without its atom takes a
  // hydrogen of the residue that sits on the same heavy atom, bonded to it
  // or, read from a file without bonds, at a bond's length from it.
  for (ResidueTemplateAtom& ta : t->atoms) {
    if (ta.builtAtom != nullptr || ta.element != 1 || ta.neighbourCount != 1 || !IsTemplateAtomIndex(ta.neighbours[0]))
      continue;
    const AtomNode* heavy = t->atoms[ta.neighbours[0]].builtAtom;
    if (heavy == nullptr) continue;
    for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind != kAtomNodeType || child->walkStamp == stamp) continue;
      auto* atom = static_cast<AtomNode*>(child);
      if (atom->element != 1) continue;
      const bool sits = atom->neighbourCount > 0
                            ? atom->neighbourCount == 1 && atom->neighbours[0] == heavy
                            : Distance(PositionOf(atom), PositionOf(heavy)) <= kMaxHydrogenBond;
      if (!sits) continue;
      ta.builtAtom = atom;
      atom->walkStamp = stamp;
      ++pairs;
      break;
    }
  }
  if (pairs == t->AtomCount()) residue->residueKind = t->kind;
  else if (t->kind == kTemplateAminoAcid) residue->residueKind = kResidueAminoAcidUnmatched;
  else if (t->kind == kTemplateNucleotide) residue->residueKind = kResidueNucleotideUnmatched;
  return pairs;
}

int32_t MatchResidueAtoms(ResidueNode* residue, ResidueTemplate* t) {
  return MatchTemplateAtoms(residue, t, NewWalkStamp());
}

bool MatchResidueToTemplate(ResidueNode* residue, ResidueTemplate* t) {
  if (residue == nullptr || t == nullptr) return false;
  const int32_t pairs = MatchResidueAtoms(residue, t);
  int32_t atoms = 0;
  ForEachResidueAtom(residue, [&](AtomNode*) { ++atoms; });
  return pairs == t->AtomCount() && atoms == pairs;
}

bool ClassifyResidueTerminus(ResidueNode* residue) {
  ResidueTemplate* plain = LoadResidueTemplate(residue->nameOffset, 0, true);
  if (plain != nullptr && MatchResidueToTemplate(residue, plain)) return true;
  ResidueTemplate* minus = LoadResidueTemplate(residue->nameOffset, kTerminusMinus, true);
  if (minus != nullptr && MatchResidueToTemplate(residue, minus)) {
    residue->flags |= kTerminusMinus;
    return true;
  }
  ResidueTemplate* plus = LoadResidueTemplate(residue->nameOffset, kTerminusPlus, true);
  if (plus != nullptr && MatchResidueToTemplate(residue, plus)) {
    residue->flags |= kTerminusPlus;
    return true;
  }
  if (plain == nullptr && minus == nullptr && plus == nullptr)
    ShowStatusText(kStatusNoTemplate, GetPooledString(residue->nameOffset), "");
  return false;
}

// ---- References ------------------------------------------------------------------------------------------

AtomNode* ResolveTemplateRef(uint32_t ref, ResidueNode* residue, ResidueTemplate* t, ResidueNode* previous) {
  if (ref == kTemplateRefNone) return nullptr;
  if (IsTemplateAtomIndex(ref)) {
    if (static_cast<int32_t>(ref) >= t->AtomCount()) return nullptr;
    return t->atoms[ref].builtAtom;
  }
  const int digit = static_cast<int>(ref & 0xF);
  if (IsTemplateNextRef(ref)) return FindMarkedAtom(NextResidueOf(residue), digit);
  if (IsTemplatePreviousRef(ref)) return FindMarkedAtom(previous, digit);
  return nullptr;
}

namespace {

// CountSurplusNeighbours with the pool offset of "SG" looked up by the caller
// (once for a whole residue).
int32_t SurplusNeighbours(ResidueTemplate* t, AtomNode* atom, uint32_t sulfurName) {
  const ResidueTemplateAtom* owner = nullptr;
  for (const ResidueTemplateAtom& ta : t->atoms)
    if (ta.builtAtom == atom) owner = &ta;
  if (owner == nullptr) return -1;
  // A metal binds a nitrogen or an oxygen through a lone pair: a serine's OG
  // or a water bound to magnesium keeps its hydrogens. A thiol's hydrogen
  // gives way to the metal (a zinc-bound cysteine is a thiolate).
  int32_t count = atom->neighbourCount;
  if (atom->element == 7 || atom->element == 8)
    for (int32_t i = 0; i < atom->neighbourCount; ++i)
      if (IsMetalElement(atom->neighbours[i]->element)) --count;
  int32_t surplus = count - owner->neighbourCount;
  if (atom->nameOffset == sulfurName && t->cacheSlot >= 0 &&
      (TemplateCacheEntryMatches(t->cacheSlot, FindPooledString("CYX"), 0) ||
       TemplateCacheEntryMatches(t->cacheSlot, FindPooledString("MPR"), 0)))
    --surplus;
  return surplus < 0 ? 0 : surplus;
}

}  // namespace

namespace {

// The neighbours an atom has within its residue beyond those the template
// gives it there.
int32_t InnerSurplus(ResidueTemplate* t, AtomNode* atom) {
  const ResidueTemplateAtom* owner = nullptr;
  for (const ResidueTemplateAtom& ta : t->atoms)
    if (ta.builtAtom == atom) owner = &ta;
  if (owner == nullptr) return 0;
  int32_t inner = 0, wanted = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->neighbours[i]->parent == atom->parent) ++inner;
  for (int32_t j = 0; j < owner->neighbourCount; ++j)
    if (IsTemplateAtomIndex(owner->neighbours[j])) ++wanted;
  return inner - wanted;
}

}  // namespace

int32_t CountSurplusNeighbours(ResidueTemplate* t, AtomNode* atom) {
  return SurplusNeighbours(t, atom, FindPooledString("SG"));
}

// ---- Building ----------------------------------------------------------------------------------------------

namespace {

void RetypeUntyped(ResidueNode* residue) {
  bool any = false;
  ForEachResidueAtom(residue, [&](AtomNode* atom) {
    if (atom->typeIndex == 0 && !IsHiddenUnitedHydrogen(atom)) {
      atom->flags |= kAtomMark;
      any = true;
    }
  });
  if (any) AssignAtomTypes(residue, true);
  ForEachResidueAtom(residue, [](AtomNode* atom) { atom->flags &= ~kAtomMark; });
}

AtomNode* NewTemplateAtom(ResidueNode* residue, uint32_t buildFlags) {
  DisplaySettings* display = &DisplaySettingsRole().Get();
  AtomNode* atom = NewAtomNode(residue, true);
  atom->point.colourWord = kColourByElement | kProjectAgain;
  atom->basisSet = -1;
  atom->flags = (atom->flags & ~kAtomLabelModeMask) |
                (static_cast<uint32_t>(display->DefaultLabelMode()) & kAtomLabelModeMask);
  const int32_t method = display->RenderMethod();
  atom->renderMethod = method == 4101 ? kRenderSticks : method;
  atom->dotSurface = display->AddDots();
  for (double& s : atom->scale) s = 1.0;
  if ((buildFlags & kBuildHidden) != 0) atom->flags |= kAtomHidden;
  return atom;
}

// Reorders the atom's neighbours so that its first three are `partners` in
// order; false (with warning 12736) when one is not a neighbour.
bool OrderImproperNeighbours(AtomNode* atom, AtomNode* const partners[3], ResidueNode* residue) {
  for (int i = 0; i < 3; ++i) {
    int found = -1;
    for (int n = i; n < atom->neighbourCount; ++n)
      if (atom->neighbours[n] == partners[i]) found = n;
    if (found < 0) {
      ShowWarning(kWarnImproperPartner, GetPooledString(atom->nameOffset), GetPooledString(residue->nameOffset));
      return false;
    }
    std::swap(atom->neighbours[i], atom->neighbours[found]);
    std::swap(atom->bondOrders[i], atom->bondOrders[found]);
    // The partner's own list keeps its order; only this atom's changes.
  }
  return true;
}

// Moves atoms whose names the template does not know out of the residue, and
// deletes new hydrogens (then element-0 atoms, then new atoms hanging on them
// alone) that sit on atoms with more bonds than the template gives them.
// Answers whether the residue changed: an atom deleted for more bonds within
// the residue than the template gives (not for bonds to other residues).
bool TrimSurplusAtoms(ResidueNode* residue, ResidueTemplate* t, std::vector<AtomNode*>* newAtoms) {
  MoleculeNode* molecule = MoleculeOf(residue);
  std::vector<AtomNode*> strangers;
  ForEachResidueAtom(residue, [&](AtomNode* atom) {
    bool known = false;
    for (const ResidueTemplateAtom& ta : t->atoms) {
      if (HasName(ta, atom->nameOffset)) {
        known = true;
        break;
      }
    }
    if (!known) strangers.push_back(atom);
  });
  for (AtomNode* atom : strangers) {
    ShowWarning(kWarnAtomNotInTemplate, GetPooledString(atom->nameOffset), GetPooledString(residue->nameOffset));
    if (molecule != nullptr) {
      LinkNode(atom, molecule, kLinkAppend);
      RenumberMolecule(molecule);
    }
  }
  std::vector<AtomNode*> doomed;
  std::vector<AtomNode*> heirs;  // the atom each doomed one sat on
  auto isNew = [&](AtomNode* a) {
    for (AtomNode* n : *newAtoms)
      if (n == a) return true;
    return false;
  };
  const uint32_t sulfurName = FindPooledString("SG");
  // Hydrogens left out for bonds to other residues (a metal on a cysteine's
  // sulfur, a sugar on an asparagine's nitrogen) leave the residue the
  // template's; only a surplus within the residue changes it.
  bool changed = false;
  ForEachResidueAtom(residue, [&](AtomNode* atom) {
    int32_t surplus = SurplusNeighbours(t, atom, sulfurName);
    const bool within = surplus > 0 && InnerSurplus(t, atom) > 0;
    const size_t before = doomed.size();
    // New hydrogens first, then new element-0 atoms, and last new atoms that
    // hang on this atom alone: a bond the file gives (a glutamate's CD bonded
    // to a lysine's NZ) takes the place of the template atom it replaces.
    for (int pass = 0; pass < 3 && surplus > 0; ++pass) {
      for (int n = 0; n < atom->neighbourCount && surplus > 0; ++n) {
        AtomNode* other = atom->neighbours[n];
        const bool wanted = pass == 0   ? other->element == 1
                            : pass == 1 ? other->element == 0
                                        : other->element > 1 && other->neighbourCount == 1;
        bool already = false;
        for (AtomNode* d : doomed)
          if (d == other) already = true;
        if (wanted && !already && isNew(other)) {
          doomed.push_back(other);
          heirs.push_back(atom);
          --surplus;
        }
      }
    }
    if (within && doomed.size() > before) changed = true;
  });
  for (size_t i = 0; i < doomed.size(); ++i) {
    AtomNode* atom = doomed[i];
    // The template's charges add up to the residue's whole charge: the
    // charge of a hydrogen left out (a cysteine's on a sulfur bound to a
    // metal) goes to the atom it sat on, so that no fraction is left.
    heirs[i]->charge += atom->charge;
    for (auto it = newAtoms->begin(); it != newAtoms->end(); ++it)
      if (*it == atom) {
        newAtoms->erase(it);
        break;
      }
    for (ResidueTemplateAtom& ta : t->atoms)
      if (ta.builtAtom == atom) ta.builtAtom = nullptr;
    DeleteAtom(atom, false);
  }
  return changed;
}

// Whether the bond from the residue's atom to `other` is one the template
// gives (the peptide or phosphodiester bond to the residue before or after).
bool IsTemplateLink(const ResidueTemplateAtom& ta, const AtomNode* other, ResidueNode* previous, ResidueNode* next) {
  for (int j = 0; j < ta.neighbourCount; ++j) {
    const uint32_t ref = ta.neighbours[j];
    if (IsTemplatePreviousRef(ref) && FindMarkedAtom(previous, static_cast<int>(ref & 0xF)) == other) return true;
    if (IsTemplateNextRef(ref) && FindMarkedAtom(next, static_cast<int>(ref & 0xF)) == other) return true;
  }
  return false;
}

// Reading a file: a side-chain amine acylated by another residue (a
// lysine's NZ bonded to a glutamate's CD, a lactam's LINK record) is a
// neutral amide with one hydrogen, the file's own when it gives one; the
// carboxyl that acylates it is a neutral amide carbon. The hydrogens left
// out give their charges to their nitrogen, and the residue's charge
// loses the proton (or the carboxylate's charge) that the amide lacks.
void MakeLinkedAmidesNeutral(ResidueTemplate* t, ResidueNode* previous, ResidueNode* next,
                             std::vector<AtomNode*>* newAtoms) {
  for (ResidueTemplateAtom& ta : t->atoms) {
    AtomNode* atom = ta.builtAtom;
    if (atom == nullptr || (atom->element != 6 && atom->element != 7)) continue;
    bool acyl = false;
    for (int32_t i = 0; i < atom->neighbourCount && !acyl; ++i) {
      AtomNode* other = atom->neighbours[i];
      if (!IsCovalentOrder(atom->bondOrders[i]) || other->parent == atom->parent) continue;
      if (IsTemplateLink(ta, other, previous, next)) continue;
      acyl = (atom->element == 7 && other->element == 6) || (atom->element == 6 && other->element == 7);
    }
    if (!acyl) continue;
    int32_t templateHydrogens = 0, templateOxygens = 0;
    for (int j = 0; j < ta.neighbourCount; ++j)
      if (IsTemplateAtomIndex(ta.neighbours[j]) && static_cast<int32_t>(ta.neighbours[j]) < t->AtomCount()) {
        const int32_t element = t->atoms[ta.neighbours[j]].element;
        templateHydrogens += element == 1 ? 1 : 0;
        templateOxygens += element == 8 ? 1 : 0;
      }
    if (atom->element == 7) {
      if (templateHydrogens < 3) continue;  // an amide or an imine already
      std::vector<AtomNode*> given, added;
      for (int32_t i = 0; i < atom->neighbourCount; ++i)
        if (atom->neighbours[i]->element == 1) (IsNew(*newAtoms, atom->neighbours[i]) ? added : given).push_back(atom->neighbours[i]);
      // One hydrogen: the file's, else the first added.
      const size_t keepAdded = given.empty() ? 1 : 0;
      for (size_t k = keepAdded; k < added.size(); ++k) {
        AtomNode* h = added[k];
        atom->charge += h->charge;
        for (auto it = newAtoms->begin(); it != newAtoms->end(); ++it)
          if (*it == h) {
            newAtoms->erase(it);
            break;
          }
        for (ResidueTemplateAtom& other : t->atoms)
          if (other.builtAtom == h) other.builtAtom = nullptr;
        DeleteAtom(h, false);
      }
      atom->charge -= 1.0;  // the ammonium's proton
    } else {
      int32_t oxygens = 0;
      for (int32_t i = 0; i < atom->neighbourCount; ++i) oxygens += atom->neighbours[i]->element == 8 ? 1 : 0;
      if (templateOxygens == 2 && oxygens == 1) atom->charge += 1.0;  // the carboxylate's charge
    }
  }
}

}  // namespace

int32_t BuildResidueFromTemplate(ResidueNode* residue, ResidueTemplate* t, uint32_t buildFlags,
                                 AtomSurroundings* around) {
  if (t == nullptr) {
    residue->flags |= kResidueModified;
    if ((buildFlags & kBuildCentre) != 0) UpdateCentreOfMass(residue, false);
    ForEachResidueAtom(residue, [](AtomNode* atom) { atom->flags |= kAtomMark; });
    AssignAtomTypes(residue, true);
    ForEachResidueAtom(residue, [](AtomNode* atom) { atom->flags &= ~kAtomMark; });
    return 0;
  }
  AcquireResidueTemplate(t);
  std::vector<AtomNode*> newAtoms;
  ErrorFrame frame;
  try {
    // 1. Pairing; a residue none of whose atoms pairs is left alone.
    int32_t atomCount = 0;
    ForEachResidueAtom(residue, [&](AtomNode*) { ++atomCount; });
    const int32_t pairs = MatchResidueAtoms(residue, t);
    if (atomCount > 0 && pairs == 0) {
      ReleaseResidueTemplate(t);
      PopErrorFrame(0);
      return 0;
    }
    const int32_t forceField = GetCurrentForceField();
    const bool mechanics = !protocol::catalogue::IsQuantum(ComputationSettingsRole()->CalculationMethod());
    // 2. Missing atoms are created; every atom takes the template's name,
    // element, mass, type and charge.
    for (ResidueTemplateAtom& ta : t->atoms) {
      const bool none = forceField >= 0 && forceField < kTemplateForceFields &&
                        (ta.forceFieldFlags[forceField] & kTemplateFieldNone) != 0;
      if (ta.builtAtom != nullptr) {
        AtomNode* atom = ta.builtAtom;
        if (atom->element <= 1 && (atom->flags & kAtomUnited) != 0 && !none) {
          newAtoms.push_back(atom);
          atom->flags &= ~kAtomKeepPosition;
        }
        atom->flags &= ~(kAtomImproperCentre | kAtomUnited);
      } else {
        if (static_cast<int32_t>(newAtoms.size()) >= kMaxNewAtoms)
          RaiseError(kErrTooManyNewAtoms, GetPooledString(residue->nameOffset));
        ta.builtAtom = NewTemplateAtom(residue, buildFlags);
        newAtoms.push_back(ta.builtAtom);
      }
    }
    for (ResidueTemplateAtom& ta : t->atoms) {
      AtomNode* atom = ta.builtAtom;
      atom->nameOffset = ta.names[0];
      atom->element = static_cast<int8_t>(ta.element);
      if ((atom->flags & kAtomMassSet) == 0) atom->mass = element_access::Mass(ta.element);
      const bool inRange = forceField >= 0 && forceField < kTemplateForceFields;
      if (inRange && mechanics && (ta.forceFieldFlags[forceField] & kTemplateFieldNone) != 0) {
        atom->flags |= kAtomUnited;
        if (!newAtoms.empty() && newAtoms.back() == atom) newAtoms.pop_back();
      }
      if ((ta.atomFlags & kTemplateAtomUnited) != 0) atom->flags |= kAtomUnited;
      if (inRange) {
        atom->typeIndex = ta.typeIndex[forceField];
        if ((buildFlags & kBuildKeepCharges) == 0) atom->charge = ta.charges[forceField];
      }
    }
    // 3. The neighbours in the chain and their modified marks.
    ResidueNode* previous = PreviousResidueOf(residue);
    ResidueNode* next = NextResidueOf(residue);
    const bool previousModified = previous != nullptr && (previous->flags & kResidueModified) != 0;
    const bool nextModified = next != nullptr && (next->flags & kResidueModified) != 0;
    // 4. Bonds.
    for (ResidueTemplateAtom& ta : t->atoms) {
      for (int j = 0; j < ta.neighbourCount; ++j) {
        const uint32_t ref = ta.neighbours[j];
        AtomNode* other = nullptr;
        if (IsTemplatePreviousRef(ref)) {
          other = FindMarkedAtom(previous, static_cast<int>(ref & 0xF));
        } else if (IsTemplateNextRef(ref)) {
          other = FindMarkedAtom(next, static_cast<int>(ref & 0xF));
        } else if (IsTemplateAtomIndex(ref) && static_cast<int32_t>(ref) < t->AtomCount()) {
          other = t->atoms[ref].builtAtom;
          if (other != nullptr && (other->flags & kAtomUnited) != 0 && other->element <= 1)
            ta.builtAtom->flags |= kAtomUnited;
        }
        if (other == nullptr || (!IsTemplateAtomIndex(ref) && ResidueOf(other) == nullptr)) continue;
        // Two atoms that were already in place far apart are a break in the
        // chain (residues missing from a file), not a bond.
        if (!IsTemplateAtomIndex(ref) && !IsNew(newAtoms, ta.builtAtom) && !IsNew(newAtoms, other) &&
            Distance(PositionOf(ta.builtAtom), PositionOf(other)) > kMaxLinkDistance)
          continue;
        Bond(ta.builtAtom, other, ta.bondKinds[j]);
      }
    }
    // 5. Improper centres of the current force field.
    if (forceField >= 0 && forceField < kTemplateForceFields) {
      for (ResidueTemplateAtom& ta : t->atoms) {
        if ((ta.forceFieldFlags[forceField] & kTemplateFieldImproper) == 0) continue;
        AtomNode* atom = ta.builtAtom;
        AtomNode* partners[3] = {};
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
          const uint32_t ref = ta.improperRefs[forceField][i];
          partners[i] = ResolveTemplateRef(ref, residue, t, previous);
          if (partners[i] == nullptr) ok = false;
          else if (!IsTemplateAtomIndex(ref) && !IsBonded(atom, partners[i])) ok = false;
        }
        if (ok) ok = OrderImproperNeighbours(atom, partners, residue);
        if (ok) atom->flags |= kAtomImproperCentre;
      }
    }
    // 6. Atoms the template does not have, and hydrogens in excess.
    const bool deleted = TrimSurplusAtoms(residue, t, &newAtoms);
    if (around != nullptr) MakeLinkedAmidesNeutral(t, previous, next, &newAtoms);
    // 7. Modified mark and kind.
    if (!deleted) {
      residue->flags &= ~kResidueModified;
      residue->residueKind = t->kind;
    } else {
      residue->flags |= kResidueModified;
      residue->residueKind = t->kind == kTemplateAminoAcid    ? kResidueAminoAcidUnmatched
                             : t->kind == kTemplateNucleotide ? kResidueNucleotideUnmatched
                                                              : residue->residueKind;
    }
    // 8. Placement of the new atoms from the template geometry.
    if (!newAtoms.empty() && (buildFlags & kBuildPlace) != 0) {
      PlaceNewAtoms(residue, t, newAtoms, previous, around);
      if (around != nullptr)
        for (AtomNode* atom : newAtoms) around->Add(atom);
    }
    // 9. The neighbours keep their own marks.
    if (previous != nullptr && !previousModified) previous->flags &= ~kResidueModified;
    if (next != nullptr && !nextModified) next->flags &= ~kResidueModified;
    // 10. Centre, types, change bits.
    if ((buildFlags & kBuildCentre) != 0) UpdateCentreOfMass(residue, false);
    RetypeUntyped(residue);
    if (IsInCurrentWorkspace(residue)) AddTreeChangeFlags(kResidueBuildChangeBits, 1);
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(t);
  PopErrorFrame(0);
  return static_cast<int32_t>(newAtoms.size());
}

namespace {

void CollectResidues(TreeNode* node, std::vector<ResidueNode*>* out) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kResidueNodeType) out->push_back(static_cast<ResidueNode*>(child));
    else if (child->kind == kMoleculeNodeType) CollectResidues(child, out);
  }
}

}  // namespace

void ClearModifiedMarksOfMatchingResidues(TreeNode* node) {
  if (node == nullptr) return;
  std::vector<ResidueNode*> residues;
  if (node->kind == kResidueNodeType) residues.push_back(static_cast<ResidueNode*>(node));
  else CollectResidues(node, &residues);
  for (ResidueNode* residue : residues) {
    if ((residue->flags & kResidueModified) == 0) continue;
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, residue->flags & kResidueTerminusFlags, true);
    if (t != nullptr && MatchResidueToTemplate(residue, t)) residue->flags &= ~kResidueModified;
  }
}

int32_t CheckResidueTemplates(TreeNode* node, bool withoutQuestions) {
  if (node == nullptr) return 0;
  std::vector<ResidueNode*> residues;
  if (node->kind == kResidueNodeType) residues.push_back(static_cast<ResidueNode*>(node));
  else CollectResidues(node, &residues);
  std::string list;
  bool full = false;
  int32_t counted = 0;
  bool decided = false;
  uint32_t keepCharges = 0;
  DeferredAtomNumbering numbering(node);
  for (ResidueNode* residue : residues) {
    if ((residue->flags & kResidueModified) != 0) continue;
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, residue->flags, true);
    if (t == nullptr || !MatchResidueToTemplate(residue, t)) {
      ++counted;
      if (!full) full = AppendResidueLabel(&list, 40, residue);
      continue;
    }
    if (!decided) {
      decided = true;
      if (HasCharges()) {
        bool keep = true;
        if (!withoutQuestions) {
          const std::string question = LoadNumberedString(kQuestionKeepUserCharges);
          const std::string title = LoadNumberedString(kApplicationNameText);
          keep = ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo) == kAnswerYes;
        }
        if (keep) keepCharges = kBuildKeepCharges;
        else SetChargesPresent(0);
      }
    }
    ShowStatusText(kStatusRebuildingResidue, GetPooledString(residue->nameOffset), residue->sequenceNumber);
    BuildResidueFromTemplate(residue, t, kBuildPlace | keepCharges);
    ForEachResidueAtom(residue, [](AtomNode* atom) {
      if (atom->typeIndex != 0) atom->flags &= ~kAtomMark;
    });
  }
  if (node->kind == kWorkspaceNodeType) {
    for (TreeNode* m = node->firstChild; m != nullptr; m = m->nextSibling)
      if (m->kind == kMoleculeNodeType) RenumberMolecule(m);
  } else if (MoleculeNode* molecule = MoleculeOf(node)) {
    RenumberMolecule(molecule);
  }
  if (counted > 0) ShowStatusText(kStatusResiduesUnmatched, list.c_str());
  return counted;
}

void ResetResidues() { ResiduesState() = ResidueState{}; }

}  // namespace building
