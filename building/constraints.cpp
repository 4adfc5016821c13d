/*
 * Keeps constraint records in two places: under one root node, which owns them, and in short
 * priority lists hung on the atoms they concern. Creating a record links it to the root and then
 * enters it in the lists, where a stronger record displaces a weaker one on the same atoms.
 * Lookups go through the atoms' lists, while clean-up walks the root, because a record can be
 * missing from a list and still exist. Atoms are stored in canonical order, so that the same bond,
 * angle or torsion compares equal from either end.
 */
#include "building/constraints.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/object_heap.h"
#include "core/settings_codecs.h"
#include "core/structure_helpers.h"
#include "lexory/ids.h"

namespace building {

namespace {

struct ConstraintState {
  // The root, kept with its serial so that a root lost with a heap reset is
  // never used again (a new node may take the same address).
  NodeRef root;
  // Backs the pointer GetGeometryName returns.
  std::string geometryName;
};

ConstraintState& ConstraintsState() {
  static ConstraintState state;
  return state;
}

// A pair with a null in it is left as given.
void OrderPair(AtomNode** a, AtomNode** b) {
  if (*a != nullptr && *b != nullptr && PrecedesInIdentityOrder(*b, *a)) std::swap(*a, *b);
}

// Puts the atoms of a torsion, angle or bond in their canonical order.
void CanonicalOrder(uint32_t type, AtomNode** atoms) {
  switch (type) {
    case kTorsionConstraint:
      // With the same atom at both ends the ends can't decide the direction, so the middle atoms
      // do.
      if (atoms[0] == atoms[3]) {
        OrderPair(&atoms[1], &atoms[2]);
      } else if (atoms[3] != nullptr && atoms[0] != nullptr && PrecedesInIdentityOrder(atoms[3], atoms[0])) {
        // Both swaps are needed: reading a torsion backwards leaves it the same, while swapping
        // only the ends would name another one. Serials 9, 4, 6, 2 become 2, 6, 4, 9.
        std::swap(atoms[0], atoms[3]);
        std::swap(atoms[1], atoms[2]);
      }
      break;
    case kAngleConstraint:
      // The vertex in slot 1 stays put.
      OrderPair(&atoms[0], &atoms[2]);
      break;
    case kBondConstraint:
      OrderPair(&atoms[0], &atoms[1]);
      break;
    default:
      break;
  }
}

// Whether slot i of a record is listed on its atom: torsions and angles only
// on their end atoms.
bool IsListedSlot(const ConstraintRecord* record, int32_t i) {
  if (record->type == kTorsionConstraint || record->type == kAngleConstraint)
    return i == 0 || i == record->count - 1;
  return true;
}

bool IsLiveAtom(const AtomNode* atom) {
  // The order of the tests matters: the kind may be read only once the pointer is known to be an
  // object.
  return atom != nullptr && IsObjectPointer(atom) && atom->kind == kAtomNodeType;
}

bool HoldsAtom(const ConstraintRecord* record, const AtomNode* atom) {
  for (int32_t i = 0; i < record->count && i < kMaxConstraintAtoms; ++i)
    if (record->atoms[i] == atom) return true;
  return false;
}

void SetTopKey(AtomConstraintList* list) { list->topKey = list->count > 0 ? list->entries[0]->key : 0; }

}  // namespace

int32_t ConstraintPriorityKey(int32_t level, int32_t sublevel, uint32_t type) {
  // A larger key means a higher priority, with the level outweighing the rest. Sublevel and type
  // must stay below 16, or they would spill into the digit above.
  const uint32_t key = 256u * static_cast<uint32_t>(level) + 16u * static_cast<uint32_t>(sublevel) + type;
  return static_cast<int32_t>(key);
}

int32_t ConstraintLevel(int32_t key) { return key >> 8; }

// Both atoms must be non-null; the one with the lower serial comes first.
bool PrecedesInIdentityOrder(const AtomNode* a, const AtomNode* b) { return a->serial < b->serial; }

HolderNode* GetConstraintRoot() {
  if (HolderNode* root = ConstraintsState().root.Get<HolderNode>()) return root;
  CreateConstraintRoot();
  return ConstraintsState().root.Get<HolderNode>();
}

void CreateConstraintRoot() {
  TreeNode* root = AllocateNode(kHolderNodeType, sizeof(HolderNode));
  ConstraintsState().root = NodeRef(root);
}

ConstraintValue RealConstraintValue(double value) {
  ConstraintValue v{};
  v.real = value;
  return v;
}

ConstraintValue CodeConstraintValue(int32_t code) {
  ConstraintValue v{};
  v.words[0] = code;
  v.words[1] = 0;
  return v;
}

// Does not look for an earlier record on the same atoms, so callers that want a replacement delete
// that one first. Apart from atom0, missing atoms are accepted and simply not listed.
ConstraintRecord* CreateConstraint(int32_t level, int32_t sublevel, uint32_t type, uint32_t flags,
                                   ConstraintValue value, AtomNode* atom0, AtomNode* atom1, AtomNode* atom2,
                                   AtomNode* atom3, AtomNode* atom4) {
  if (atom0 == nullptr) return nullptr;
  // A chirality record needs a centre with three neighbours or more.
  if (type == kChiralityConstraint && atom0->neighbourCount < 3) return nullptr;
  HolderNode* root = GetConstraintRoot();
  auto* record = AllocateNodeOf<ConstraintRecord>(kConstraintNodeType);
  record->type = type;
  record->key = ConstraintPriorityKey(level, sublevel, type);
  record->flags = flags;
  record->value = value;
  record->atoms[0] = atom0;
  switch (type) {
    case kTorsionConstraint:
      record->atoms[1] = atom1;
      record->atoms[2] = atom2;
      record->atoms[3] = atom3;
      record->count = 4;
      CanonicalOrder(type, record->atoms);
      break;
    case kGeometryConstraint:
      // The neighbours are those of this moment, as many as fit; a bond made later does not add to
      // the record.
      record->count = 1;
      for (int32_t i = 0; i < atom0->neighbourCount && record->count < kMaxConstraintAtoms; ++i)
        record->atoms[record->count++] = atom0->neighbours[i];
      break;
    case kAngleConstraint:
      record->atoms[1] = atom1;
      record->atoms[2] = atom2;
      record->count = 3;
      CanonicalOrder(type, record->atoms);
      break;
    case kBondConstraint:
      record->atoms[1] = atom1;
      record->count = 2;
      CanonicalOrder(type, record->atoms);
      break;
    case kChiralityConstraint:
      // Kept in the order given, without sorting.
      record->atoms[1] = atom1;
      record->atoms[2] = atom2;
      record->atoms[3] = atom3;
      record->atoms[4] = atom4;
      record->count = 4 + (atom4 != nullptr ? 1 : 0);
      break;
    default:
      record->count = 1;
      break;
  }
  LinkNode(record, root, kLinkAppend);
  for (int32_t i = 0; i < record->count; ++i) {
    AtomNode* atom = record->atoms[i];
    if (atom == nullptr || !IsListedSlot(record, i)) continue;
    // A temporary record is not listed on an atom that keeps its position, though it still exists
    // under the root.
    if ((flags & kConstraintTemporary) != 0 && (atom->flags & kAtomKeepPosition) != 0) continue;
    InsertConstraintInAtomList(atom, record);
  }
  return record;
}

ConstraintRecord* FindConstraint(uint32_t type, AtomNode* atom0, AtomNode* atom1, AtomNode* atom2,
                                 AtomNode* atom3) {
  AtomNode* atoms[4] = {atom0, atom1, atom2, atom3};
  CanonicalOrder(type, atoms);
  // For other types, geometry and chirality among them, the first atom alone identifies the
  // record.
  int32_t n = 1;
  if (type == kTorsionConstraint) n = 4;
  if (type == kAngleConstraint) n = 3;
  if (type == kBondConstraint) n = 2;
  // The lists of all the atoms are tried, since a record may have been pushed out of one and still
  // stand in another.
  for (int32_t i = 0; i < n; ++i) {
    if (atoms[i] == nullptr) continue;
    AtomConstraintList* list = FindAtomConstraintList(atoms[i]);
    if (list == nullptr) continue;
    for (int32_t e = 0; e < list->count; ++e) {
      ConstraintRecord* record = list->entries[e];
      if (record->type != type) continue;
      bool same = true;
      for (int32_t k = 0; k < n && same; ++k) same = record->atoms[k] == atoms[k];
      if (same) return record;
    }
  }
  return nullptr;
}

void DeleteConstraint(ConstraintRecord* record) {
  if (record == nullptr) return;
  // The lists hold plain pointers, so the record must leave them before it is freed.
  for (int32_t i = 0; i < record->count && i < kMaxConstraintAtoms; ++i) {
    // An atom that is gone has taken its list with it.
    if (IsLiveAtom(record->atoms[i])) RemoveConstraintFromAtomList(record->atoms[i], record);
  }
  FreeNode(record);
}

void DeleteAtomConstraints(AtomNode* atom) {
  if (atom == nullptr) return;
  if (AtomConstraintList* list = FindAtomConstraintList(atom)) {
    // Works on a copy, because each deletion shifts the list's entries and the last one frees the
    // list itself.
    std::vector<ConstraintRecord*> listed(list->entries, list->entries + list->count);
    for (ConstraintRecord* record : listed) DeleteConstraint(record);
  }
  // Records that name the atom without being listed on it (the middle atoms
  // of torsions and angles, records pushed out of a full or covered list)
  // would keep a pointer to a freed atom: they go too.
  HolderNode* root = ConstraintsState().root.Get<HolderNode>();
  if (root == nullptr) return;
  // Gathered first and deleted afterwards, so that the walk does not step on from a freed node.
  std::vector<ConstraintRecord*> holding;
  for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling) {
    auto* record = static_cast<ConstraintRecord*>(n);
    if (n->kind == kConstraintNodeType && HoldsAtom(record, atom)) holding.push_back(record);
  }
  for (ConstraintRecord* record : holding) DeleteConstraint(record);
}

void DeleteTemporaryConstraints() {
  HolderNode* root = ConstraintsState().root.Get<HolderNode>();
  if (root == nullptr) return;
  TreeNode* n = root->firstChild;
  while (n != nullptr) {
    // Taken before the record may be freed.
    TreeNode* next = n->nextSibling;
    auto* record = static_cast<ConstraintRecord*>(n);
    if (n->kind == kConstraintNodeType && (record->flags & kConstraintTemporary) != 0) DeleteConstraint(record);
    n = next;
  }
}

void DeleteAllConstraints() {
  HolderNode* root = ConstraintsState().root.Get<HolderNode>();
  if (root == nullptr) return;
  while (root->firstChild != nullptr) {
    TreeNode* n = root->firstChild;
    if (n->kind == kConstraintNodeType) {
      DeleteConstraint(static_cast<ConstraintRecord*>(n));
    } else {
      FreeSubtree(n);
    }
  }
}

AtomConstraintList* FindAtomConstraintList(const AtomNode* atom) {
  if (atom == nullptr) return nullptr;
  TreeNode* first = atom->firstChild;
  if (first != nullptr && first->kind == kAtomConstraintListNodeType) return static_cast<AtomConstraintList*>(first);
  // The list is made as the first child; look further only for safety.
  for (TreeNode* n = first; n != nullptr; n = n->nextSibling)
    if (n->kind == kAtomConstraintListNodeType) return static_cast<AtomConstraintList*>(n);
  return nullptr;
}

// True when `a` makes `b` superfluous: same type, same atoms in the same order, and a key at least
// as high. A level 3 record is the exception, covering only others of level 3. Equal keys cover
// each other, so the newer record wins on insertion.
bool ConstraintCovers(const ConstraintRecord* a, const ConstraintRecord* b) {
  if (a->type != b->type || a->count != b->count) return false;
  for (int32_t i = 0; i < a->count && i < kMaxConstraintAtoms; ++i)
    if (a->atoms[i] != b->atoms[i]) return false;
  if (a->key < b->key) return false;
  const int32_t levelA = ConstraintLevel(a->key);
  const int32_t levelB = ConstraintLevel(b->key);
  return !(levelA == 3 && levelB != 3);
}

// Keeps the list sorted by falling key, with topKey equal to the first entry's key.
void InsertConstraintInAtomList(AtomNode* atom, ConstraintRecord* record) {
  AtomConstraintList* list = FindAtomConstraintList(atom);
  if (list == nullptr) {
    list = AllocateNodeOf<AtomConstraintList>(kAtomConstraintListNodeType);
    LinkNode(list, atom, kLinkFirstChild);
    list->topKey = 0;
    list->count = 0;
  }
  const int32_t k = record->key;
  if (list->count >= kMaxAtomConstraints) {
    // In a full list a weaker newcomer is turned away; one with an equal or higher key costs the
    // last entry its place.
    if (list->entries[list->count - 1]->key > k) return;
    // The last entry leaves this list only; the record stays under the root.
    list->count = kMaxAtomConstraints - 1;
  }
  // Finds the first entry whose key is not above the new one. With keys 1332, 1076, 820, a new
  // 1076 on other atoms goes to index 1, ahead of its equal.
  int32_t position = list->count;
  bool replaced = false;
  for (int32_t i = 0; i < list->count; ++i) {
    ConstraintRecord* e = list->entries[i];
    if (ConstraintCovers(record, e)) {
      // Taking over the slot keeps the order, since the entries passed so far all have higher
      // keys.
      list->entries[i] = record;
      position = i;
      replaced = true;
      break;
    }
    // Something at least as strong is already listed, so the record stays out of this list but
    // remains under the root.
    if (ConstraintCovers(e, record)) return;
    if (e->key > k) continue;
    position = i;
    break;
  }
  if (!replaced) {
    // Shifts from the end so that nothing is overwritten; the check for a full list above
    // guarantees the free slot.
    for (int32_t i = list->count; i > position; --i) list->entries[i] = list->entries[i - 1];
    list->entries[position] = record;
    list->count += 1;
  }
  if (position == 0) list->topKey = k;
  // A weaker record on the same atoms may stand further down. The loop must stop after the
  // removal, which moves the later entries up.
  for (int32_t i = position + 1; i < list->count; ++i) {
    if (ConstraintCovers(record, list->entries[i])) {
      RemoveConstraintFromAtomList(atom, list->entries[i]);
      break;
    }
  }
}

// Does nothing if the record isn't listed. An emptied list is freed, so a list pointer held across
// this call may no longer be valid.
void RemoveConstraintFromAtomList(AtomNode* atom, ConstraintRecord* record) {
  AtomConstraintList* list = FindAtomConstraintList(atom);
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->entries[i] != record) continue;
    for (int32_t j = i; j + 1 < list->count; ++j) list->entries[j] = list->entries[j + 1];
    list->count -= 1;
    list->entries[list->count] = nullptr;
    if (list->count == 0) {
      FreeNode(list);
    } else {
      SetTopKey(list);
    }
    return;
  }
}

// The pointer is good until the next call, which rewrites the same string. A negative code gives
// an empty name.
const char* GetGeometryName(int32_t code) {
  ConstraintsState().geometryName.clear();
  if (code >= 0) LoadListWord(&ConstraintsState().geometryName, code, kGeometryNamesList, 0);
  return ConstraintsState().geometryName.c_str();
}

// Forgets the reference to the root; a later GetConstraintRoot then begins a new one.
void ResetConstraints() { ConstraintsState() = ConstraintState{}; }

}  // namespace building
