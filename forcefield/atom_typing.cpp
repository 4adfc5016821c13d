// Type calculation: ring marks, the bond predicates and the pattern matcher
// of "connectedto".
#include "forcefield/atom_typing.h"

#include <array>

#include "core/change_mask.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "forcefield/force_fields.h"
#include "forcefield/type_rules.h"

namespace forcefield {

namespace {

// Gives each atom it visits the type of the first rule whose predicates all hold, taking the rules
// for the atom's element in the cursor's order. Ring marks are set on the atom first, because two
// predicates read them; others count bonds by order, and the pattern test searches the bonds
// around the atom with backtracking. No predicate reads an atom type, so the order in which atoms
// are visited does not change the result. The type rules must be selected before typing starts.
constexpr int32_t kRingSlots = 10;

// The matching state of one "connectedto" test: the atom bound to each ring
// digit, and the trail of bindings so that a failed branch takes its own back.
struct MatchState {
  // Indexed by ring digit; null means not bound yet. Slot 0 stays empty, since digit 0 stands for
  // no ring digit.
  std::array<AtomNode*, kRingSlots> slots{};
  std::array<int32_t, 64> trail{};
  int32_t trailSize = 0;
};

// ---- Ring marks -------------------------------------------------------------------------------------

void WalkRing(AtomNode* centre, AtomNode* from, int32_t depth, uint32_t stamp) {
  // `from` lies `depth` steps from the centre, so meeting the centre here closes a ring of depth +
  // 1 bonds: five at depth 4, six at depth 5. Smaller rings leave no mark.
  for (int32_t i = 0; i < from->neighbourCount; ++i) {
    // A ring through the centre uses two of its bonds, so one that includes the first neighbour is
    // still found by entering it from its other end.
    if (depth == 0 && i == 0) continue;
    AtomNode* q = from->neighbours[i];
    if (q == nullptr) continue;
    if (depth == 5) {
      if (q == centre) centre->flags |= kAtomInSixRing;
      continue;
    }
    if (depth > 5) continue;
    if (depth == 4 && q == centre) centre->flags |= kAtomInFiveRing;
    // The centre carries the stamp as well, so the walk never passes through it. An atom with a
    // single neighbour cannot be part of a ring.
    if (q->walkStamp == stamp || q->neighbourCount <= 1) continue;
    // Stamps are not taken back: an atom entered one to three steps out is not entered again.
    // Atoms farther out stay unstamped, so that another branch can still reach them.
    if (depth < 3) q->walkStamp = stamp;
    WalkRing(centre, q, depth + 1, stamp);
  }
}

// ---- Predicates -----------------------------------------------------------------------------------------

int32_t CountNeighboursWithBond(const AtomNode* atom, uint8_t order) {
  // Neighbours of element 0 are left out, whatever their bond.
  int32_t n = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->neighbours[i] != nullptr && atom->neighbours[i]->element != 0 && atom->bondOrders[i] == order) ++n;
  return n;
}

// Pattern words: header (count, root, bound slot) then nodes of four words.
struct PatternView {
  const int32_t* words;
  int32_t Root() const { return words[1]; }
  int32_t BoundSlot() const { return words[2]; }
  // Node 2, for example, starts at word 3 + 4 * 2 = 11.
  const int32_t* Node(int32_t i) const { return words + 3 + 4 * i; }
  int32_t AtomCode(int32_t i) const { return Node(i)[0]; }
  // The second word packs two values: 0x00030002 holds bond code 2 and ring digit 3.
  int32_t BondCode(int32_t i) const { return Node(i)[1] & 0xFFFF; }
  int32_t RingDigit(int32_t i) const { return (Node(i)[1] >> 16) & 0xFFFF; }
  int32_t NextSibling(int32_t i) const { return Node(i)[2]; }
  int32_t FirstChild(int32_t i) const { return Node(i)[3]; }
};

bool AtomCodeMatches(int32_t code, const AtomNode* atom) {
  const int32_t e = atom->element;
  switch (code) {
    case kPatternNotHydrogen: return e != 1;
    case kPatternHalogen: return e == 9 || e == 17 || e == 35 || e == 53;
    case kPatternAnyAtom: return e != 0;
    case kPatternUnitedHydrogen: return e == 1 && (atom->flags & kAtomUnited) != 0;
    case kPatternHeteroAtom: return e == 7 || e == 8 || e == 9 || e == 15 || e == 16 || e == 17 || e == 35 || e == 53;
    case kPatternLowNitrogen: return e == 7 && atom->neighbourCount <= 2;
    // Any other code is an atomic number, so 6 matches carbon.
    default: return code == e;
  }
}

// Clears the slots bound since the trail had length `mark`. The slot that MatchConnectedTo fills
// beforehand is not on the trail and so survives.
void Unbind(MatchState* m, int32_t mark) {
  while (m->trailSize > mark) m->slots[static_cast<size_t>(m->trail[static_cast<size_t>(--m->trailSize)])] = nullptr;
}

// Bond code 0 accepts any bond order. The slot is bound last, so a false answer leaves no new
// binding behind.
bool AtomMatchesPatternNode(const PatternView& p, int32_t node, AtomNode* atom, uint8_t order, MatchState* m) {
  const int32_t bond = p.BondCode(node);
  if (bond != 0 && bond != order) return false;
  if (!AtomCodeMatches(p.AtomCode(node), atom)) return false;
  const int32_t digit = p.RingDigit(node);
  if (digit != 0) {
    AtomNode*& slot = m->slots[static_cast<size_t>(digit)];
    // The first atom met with a digit claims its slot; a later node with the same digit must land
    // on that same atom, which is how a pattern closes a ring.
    if (slot == nullptr) {
      slot = atom;
      m->trail[static_cast<size_t>(m->trailSize++)] = digit;
    } else if (slot != atom) {
      return false;
    }
  }
  return true;
}

bool MatchPatternNode(const PatternView& p, int32_t node, AtomNode* atom, AtomNode* parent, uint8_t order,
                      MatchState* m);

struct Placement {
  const PatternView* p;
  MatchState* m;
  AtomNode* atom;
  std::array<int32_t, kMaxNeighbours> nodes{};
  int32_t k = 0;
  std::array<int32_t, kMaxNeighbours> candidates{};  // neighbour slots of usable neighbours
  int32_t usable = 0;
  std::array<bool, kMaxNeighbours> used{};
};

// Places pattern node `j` and the ones after it on unused candidates, in the
// lexicographic order of candidate positions; bindings of a failed try are
// undone before the next.
bool PlaceFrom(Placement* pl, int32_t j) {
  // For pattern nodes (any atom, oxygen) on neighbours (O, C), the first try puts O on node 0 and
  // fails on C for node 1; the next puts C on node 0 and O on node 1.
  if (j == pl->k) return true;
  for (int32_t c = 0; c < pl->usable; ++c) {
    if (pl->used[static_cast<size_t>(c)]) continue;
    const int32_t slot = pl->candidates[static_cast<size_t>(c)];
    const int32_t mark = pl->m->trailSize;
    pl->used[static_cast<size_t>(c)] = true;
    if (MatchPatternNode(*pl->p, pl->nodes[static_cast<size_t>(j)], pl->atom->neighbours[slot], pl->atom,
                         pl->atom->bondOrders[slot], pl->m) &&
        PlaceFrom(pl, j + 1))
      return true;
    pl->used[static_cast<size_t>(c)] = false;
    Unbind(pl->m, mark);
  }
  return false;
}

// Tests one pattern node and, through PlaceFrom, its children on the atom's neighbours. With no
// parent, the atom under test is not compared itself: `node` is then the first of the siblings to
// place around it. On failure the trail is back at its length on entry; on success the bindings
// stay for the nodes matched next.
bool MatchPatternNode(const PatternView& p, int32_t node, AtomNode* atom, AtomNode* parent, uint8_t order,
                      MatchState* m) {
  const int32_t mark = m->trailSize;
  int32_t first = node;
  if (parent != nullptr) {
    if (!AtomMatchesPatternNode(p, node, atom, order, m)) return false;
    first = p.FirstChild(node);
  }
  if (first == -1) return true;
  Placement pl;
  pl.p = &p;
  pl.m = m;
  pl.atom = atom;
  for (int32_t n = first; n != -1; n = p.NextSibling(n)) {
    if (pl.k == kMaxNeighbours) {  // more pattern atoms than any atom has neighbours
      Unbind(m, mark);
      return false;
    }
    pl.nodes[static_cast<size_t>(pl.k++)] = n;
  }
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* q = atom->neighbours[i];
    // The parent is barred so that a pattern branch cannot turn straight back. Hydrogen bonds do
    // not count as connections.
    if (q == nullptr || q == parent || atom->bondOrders[i] == kBondHydrogen) continue;
    pl.candidates[static_cast<size_t>(pl.usable++)] = i;
  }
  // Each pattern node needs a neighbour of its own, while neighbours left over do not prevent a
  // match.
  if (pl.k <= pl.usable && PlaceFrom(&pl, 0)) return true;
  // Also releases the ring digit this atom itself may have bound above.
  Unbind(m, mark);
  return false;
}

bool MatchConnectedTo(const int32_t* pattern, AtomNode* atom) {
  PatternView p{pattern};
  MatchState m;
  // Binding the tested atom first lets a ring in the pattern close on it.
  if (p.BoundSlot() != 0) m.slots[static_cast<size_t>(p.BoundSlot())] = atom;
  if (p.Root() == -1) return true;
  return MatchPatternNode(p, p.Root(), atom, nullptr, 0, &m);
}

bool EvaluateTypePredicate(AtomNode* atom, const TypeRuleEntry& entry) {
  switch (entry.kind) {
    case kRuleIsSp:
      return CountNeighboursWithBond(atom, kBondTriple) == 1 || CountNeighboursWithBond(atom, kBondDouble) == 2;
    case kRuleIsSp2:
      // A carbon with two double bonds and no aromatic one fails here and counts as sp instead.
      return CountNeighboursWithBond(atom, kBondTriple) == 0 &&
             (CountNeighboursWithBond(atom, kBondDouble) == 1 || CountNeighboursWithBond(atom, kBondAromatic) >= 1);
    case kRuleIsSp3:
      return CountNeighboursWithBond(atom, kBondTriple) == 0 && CountNeighboursWithBond(atom, kBondDouble) == 0 &&
             CountNeighboursWithBond(atom, kBondAromatic) == 0;
    case kRuleIn5Ring: return (atom->flags & kAtomInFiveRing) != 0;
    case kRuleIn6Ring: return (atom->flags & kAtomInSixRing) != 0;
    case kRuleConnectedTo: return MatchConnectedTo(entry.pattern, atom);
    case kRuleHasSingleBond: return CountNeighboursWithBond(atom, kBondSingle) > 0;
    case kRuleHasDoubleBond: return CountNeighboursWithBond(atom, kBondDouble) > 0;
    case kRuleHasTripleBond: return CountNeighboursWithBond(atom, kBondTriple) > 0;
    case kRuleHasAromaticBond: return CountNeighboursWithBond(atom, kBondAromatic) > 0;
    default: return false;
  }
}

}  // namespace

// Recomputes both marks from the current bonds, so the bonds must be in place first. The fresh
// stamp makes marks left by earlier walks irrelevant without clearing them.
void MarkRingMembership(AtomNode* atom) {
  atom->flags &= ~(kAtomInSixRing | kAtomInFiveRing);
  if (atom->neighbourCount <= 1) return;
  const uint32_t stamp = NewWalkStamp();
  atom->walkStamp = stamp;
  WalkRing(atom, atom, 0, stamp);
}

void AssignAtomType(AtomNode* atom) {
  MarkRingMembership(atom);
  // Type 0 remains when no rule matches.
  atom->typeIndex = 0;
  TypeRuleCursor cursor;
  InitTypeRuleCursor(&cursor, atom->element);
  while (NextTypeRule(&cursor)) {
    for (;;) {
      TypeRuleEntry entry = ReadTypeRuleEntry(&cursor);
      if (entry.kind == kRuleEntryEnd) break;
      if (entry.kind == kRuleEntryResult) {
        atom->typeIndex = static_cast<uint8_t>(entry.typeIndex & 0xFF);
        AddTreeChangeFlags(kChangeAtomTypes, 0);
        return;
      }
      // One failed predicate drops the whole rule; the outer loop then asks for the next.
      if (!EvaluateTypePredicate(atom, entry)) break;
    }
  }
}

// Expects the rules to be selected already. A null node is ignored.
void AssignAtomTypesWithSelectedRules(TreeNode* node, bool markedOnly) {
  if (node == nullptr) return;
  auto visit = [markedOnly](AtomNode* atom) {
    if (markedOnly) {
      const bool marked = (atom->flags & kAtomMark) != 0;
      // The mark is used up by the visit, so an atom listed twice is typed once when `markedOnly`
      // is set.
      atom->flags &= ~kAtomMark;
      if (!marked) return;
    }
    AssignAtomType(atom);
  };
  // The current selection keeps its atoms in its own array, so that is read instead of walking a
  // tree.
  if (node == GetCurrentSelection()) {
    const NamedSelection* list = GetCurrentSelection();
    for (int32_t i = 0; i < list->count; ++i) visit(list->atoms[i]);
    return;
  }
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) visit(static_cast<AtomNode*>(n));
}

// Selects the current rules, then types the atoms under `node`. ReadWaterBoxFile calls it once its
// first molecule is bonded and copies the resulting types to the later ones.
void AssignAtomTypes(TreeNode* node, bool markedOnly) {
  SelectCurrentTypeRules();
  AssignAtomTypesWithSelectedRules(node, markedOnly);
}

}  // namespace forcefield
