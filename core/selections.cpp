/*
 * Keeps the current selection and the named atom lists and answers which atoms belong to them. The
 * current selection is the parent node of the lists made after it, the boundary list among them;
 * its members carry a flag, while membership of other lists is counted on the atom. Single
 * additions and removals go through SelectAtomInList, which keeps array, flag or count, and hash
 * index in step. Emptying a list frees it unless it is the current selection or the boundary.
 * NotifySelectionChanged marks centre and boundary stale, and they are worked out when next read.
 */
#include "core/selections.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/item_changes.h"
#include "core/change_mask.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/memory_blocks.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/structure_helpers.h"
#include "core/computation_notices.h"
#include "core/structure_document.h"
#include "core/view_requests.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace core {

namespace {

// Lists shorter than this are searched element by element; longer ones keep a
// hash set of their members, so that filling or naming a large selection
// stays linear.
constexpr int32_t kIndexedListLength = 32;

// The hash set of one list's members, with the serial, count and array address it was built from.
// IndexOf compares these with the list and refills the set on a mismatch, for instance when
// another list now lives at the same address.
struct ListIndex {
  uint64_t serial = 0;
  int32_t count = 0;
  AtomNode** atoms = nullptr;
  std::unordered_set<const AtomNode*> members;
};

// The number of shown atoms (not hidden united hydrogens) among the first
// `counted` entries of a list, kept while the list only grows at its end and
// no change was recorded to the atoms, so that announcing each of a run of
// single selections does not count the whole selection again.
struct ShownCount {
  const NamedSelection* list = nullptr;
  uint64_t serial = 0;
  uint64_t edits = 0;    // SelectionState::listEdits when counted
  uint64_t changes = 0;  // CountChangeRecords() when counted
  int32_t counted = 0;
  int32_t shown = 0;
};

// The exact count for an atom whose one-byte listCount has reached 255. The serial tells whether
// the entry belongs to the atom now at this address or to an earlier one.
struct OverflowCount {
  uint64_t serial = 0;
  int32_t count = 0;
};

// The two main lists are registered as heap pointers, whereas `lastList` and the keys of the side
// tables are plain addresses. Those are checked by serial or by an object test before anything is
// read from them.
struct SelectionState {
  NamedSelection* current = nullptr;  // CurrentSelectionList
  NamedSelection* boundary = nullptr;  // SelectionBoundaryList
  // The boundary list is filled from the current selection when it is next
  // asked for after a change was announced, so that a run of single
  // selections costs one fill rather than one per selection.
  bool boundaryStale = false;
  bool pointersRegistered = false;
  int32_t selectionLevel = kSelectAtoms;
  int32_t secondaryStructureSelectMode = 0;
  int32_t multipleSelectionSwitch = 0;
  int32_t selectSphereSwitch = 0;
  int32_t reorderSwitch = 1;
  Vector3 selectionCentre{0, 0, 0};
  // The centre is computed when it is next read after a change was
  // announced: from the atoms where they are then.
  bool centreStale = false;
  // Bumped by every change to a list other than an atom added at its end.
  uint64_t listEdits = 0;
  // The list NewNamedSelection made last (checked before use: it may be freed
  // or moved since).
  TreeNode* lastList = nullptr;
  ShownCount shownCount;
  // Nonzero while a geometric pass runs; molecules and residues already taken in that pass carry
  // the same value as their walkStamp.
  uint32_t passStamp = 0;
  int32_t fixedAtomCount = 0;
  int32_t mechanicalAtomCount = 0;
  std::unordered_map<const AtomNode*, OverflowCount> overflow;
  std::unordered_map<const NamedSelection*, ListIndex> indexes;
  // Every list array in use. The arrays live outside the object heap, so the
  // ones whose lists died with a reset of the heap are freed here.
  std::unordered_set<void*> arrays;
};

// The state is created at first use, so it does not depend on the order in which static objects
// are set up.
SelectionState& SelectionsState() {
  static SelectionState state;
  return state;
}


void Announce(int32_t item) { AnnounceItemChange(item); }

// ---- Membership counts ------------------------------------------------------------------

void IncrementListCount(AtomNode* atom) {
  // Up to 254 the byte is exact; 255 means that the overflow table has the count. From 254, one
  // more list sets the byte to 255 and the entry to 255; the next one raises the entry to 256 and
  // leaves the byte alone.
  if (atom->listCount < 254) {
    ++atom->listCount;
    return;
  }
  SelectionState& s = SelectionsState();
  if (atom->listCount == 254) {
    atom->listCount = 255;
    s.overflow[atom] = {atom->serial, 255};
    return;
  }
  OverflowCount& o = s.overflow[atom];
  // An entry left by an earlier atom at this address, or one just created, starts again from 255,
  // the least that the byte stands for.
  if (o.serial != atom->serial) o = {atom->serial, 255};
  ++o.count;
}

void DecrementListCount(AtomNode* atom) {
  if (atom->listCount == 0) return;
  if (atom->listCount < 255) {
    --atom->listCount;
    return;
  }
  SelectionState& s = SelectionsState();
  auto it = s.overflow.find(atom);
  // Without a matching entry the count is taken as 255. From 256 the entry drops to 255 and the
  // byte stays; from 255 the result is 254, which fits the byte again, and the entry is erased.
  int32_t exact = (it != s.overflow.end() && it->second.serial == atom->serial) ? it->second.count : 255;
  --exact;
  if (exact < 255) {
    atom->listCount = static_cast<uint8_t>(exact);
    if (it != s.overflow.end()) s.overflow.erase(it);
  } else {
    // Reaching this needs a count above 255, which only a matching entry can supply, so the
    // iterator is valid.
    it->second.count = exact;
  }
}

// ---- Member indexes of long lists ---------------------------------------------------------

void DropIndex(const NamedSelection* list) { SelectionsState().indexes.erase(list); }

// The index of a list when it is long enough to have one, built on demand
// and checked against the list, so that a list changed behind its back is
// indexed again rather than answered wrongly.
ListIndex* IndexOf(NamedSelection* list) {
  // A list that has become short also loses the index it had when it was longer.
  if (list->count < kIndexedListLength) {
    DropIndex(list);
    return nullptr;
  }
  ListIndex& index = SelectionsState().indexes[list];
  if (index.serial != list->serial || index.count != list->count || index.atoms != list->atoms) {
    index.serial = list->serial;
    index.count = list->count;
    index.atoms = list->atoms;
    index.members.clear();
    index.members.reserve(static_cast<size_t>(list->count) * 2);
    for (int32_t i = 0; i < list->count; ++i) {
      if (list->atoms[i] != nullptr) index.members.insert(list->atoms[i]);
    }
  }
  return &index;
}

// Follows one addition or removal, so that IndexOf finds count and array matching and need not
// refill the set. It must run after list->count has its new value. A list without an index stays
// without one.
void NoteIndexChange(NamedSelection* list, const AtomNode* atom, bool added) {
  auto it = SelectionsState().indexes.find(list);
  if (it == SelectionsState().indexes.end()) return;
  ListIndex& index = it->second;
  if (added) {
    index.members.insert(atom);
  } else {
    index.members.erase(atom);
  }
  index.count = list->count;
  index.atoms = list->atoms;
}

// Removal needs this linear search even for an indexed list, because the set knows membership but
// not position.
int32_t FindInList(const NamedSelection* list, const AtomNode* atom) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->atoms[i] == atom) return i;
  }
  return -1;
}

// ---- Array storage ---------------------------------------------------------------------

int32_t Capacity(const NamedSelection* list) {
  // The capacity is read from the size of the memory block; the list itself stores only its count.
  return list->atoms == nullptr ? 0 : static_cast<int32_t>(GetMemorySize(list->atoms) / sizeof(AtomNode*));
}

// Makes room for `n` entries. The array grows geometrically (and shrinks only
// well below its size), so that adding atoms one at a time costs a constant
// amortised time rather than a copy of the array per atom. Entries past the
// count are always null.
void EnsureArray(NamedSelection* list, int32_t n) {
  const int64_t capacity = Capacity(list);
  int64_t wanted = capacity;
  if (n > capacity) {
    // The limit keeps the doubled size in bytes within GetMaxInt(). With room for 8, a request for
    // 9 allocates 16, and a request for 100 allocates exactly 100.
    const int64_t limit = GetMaxInt() / static_cast<int64_t>(sizeof(AtomNode*));
    wanted = std::max<int64_t>({int64_t{n}, 8, std::min(capacity * 2, limit)});
  } else if (capacity > 64 && n < capacity / 4) {
    // With room for 128 and 31 needed, the array shrinks to 62 entries. That leaves slack on both
    // sides, so alternating additions and removals do not reallocate each time.
    wanted = std::max<int64_t>(int64_t{n} * 2, 8);
  }
  if (wanted == capacity) return;
  void* old = list->atoms;
  void* grown = ReallocateMemory(old, static_cast<size_t>(wanted) * sizeof(AtomNode*));
  if (grown == nullptr) {
    // The allocator reports no error of its own until start-up has set one.
    if (wanted > capacity) RaiseError(kErrOutOfMemory);
    return;  // a failed shrink keeps the larger array
  }
  if (grown != old) {
    // The set has to follow a block that moved, or FreeOrphanArrays would free the old address and
    // miss the new one.
    SelectionsState().arrays.erase(old);
    SelectionsState().arrays.insert(grown);
  }
  list->atoms = static_cast<AtomNode**>(grown);
}

// These are the two lists that outlive being emptied; ResizeAtomList frees the node of any other
// list whose length goes to 0.
bool IsListOfFamily(const NamedSelection* list) {
  SelectionState& s = SelectionsState();
  return list == s.current || list == s.boundary;
}

void AppendToList(NamedSelection* list, AtomNode* atom) {
  // Room is made first, so that an allocation error leaves count and entries as they were.
  EnsureArray(list, list->count + 1);
  list->atoms[list->count++] = atom;
}

void RemoveAt(NamedSelection* list, int32_t position) {
  // Removal shifts entries, so the cached shown count cannot be continued from where it stopped;
  // raising the edit counter makes it start over.
  ++SelectionsState().listEdits;
  // The count is left for the caller to lower. Removing position 1 of 5 moves three entries down
  // and nulls the last slot.
  std::memmove(list->atoms + position, list->atoms + position + 1,
               static_cast<size_t>(list->count - position - 1) * sizeof(AtomNode*));
  list->atoms[list->count - 1] = nullptr;
}

bool IsHiddenUnited(const AtomNode* atom) { return IsHiddenUnitedHydrogen(atom); }

// Membership is recorded by the selected flag for the current selection and by the atom's list
// count for other lists, the boundary included. Call it once per actual change, as the count does
// not notice repeats.
void MarkMember(NamedSelection* list, AtomNode* atom, bool added) {
  if (list == SelectionsState().current) {
    if (added) {
      atom->flags |= kAtomSelected;
    } else {
      atom->flags &= ~kAtomSelected;
    }
  } else if (added) {
    IncrementListCount(atom);
  } else {
    DecrementListCount(atom);
  }
}

// The heap block of a list array: null it before freeing the node.
void FreeArray(NamedSelection* list) {
  ++SelectionsState().listEdits;
  // The array leaves the tracked set before it is freed, so that FreeOrphanArrays cannot free it a
  // second time.
  SelectionsState().arrays.erase(list->atoms);
  FreeMemory(list->atoms);
  list->atoms = nullptr;
  list->count = 0;
}

// Frees each array still tracked, whether or not a list uses it. Lists that are alive must be
// cleared beforehand, which takes their arrays out of the set.
void FreeOrphanArrays() {
  SelectionState& s = SelectionsState();
  for (void* block : s.arrays) FreeMemory(block);
  s.arrays.clear();
}

// Compares addresses without reading through `list`, so it can be asked about a list that a
// removal may just have freed. The current selection is not its own child and answers false.
bool IsChildList(const NamedSelection* list) {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr || list == nullptr) return false;
  for (TreeNode* n = current->firstChild; n != nullptr; n = n->nextSibling) {
    if (n == list) return true;
  }
  return false;
}

}  // namespace

// The atoms are gathered before the caller sees them, so a loop over the result can change the
// selection without disturbing the walk. `mask` must admit atoms only, because nodes are cast
// without a check.
std::vector<AtomNode*> AtomsInWorkspace(uint32_t mask) {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, mask);
  while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  return atoms;
}

// ---- The current selection for the object model ------------------------------------------------

void SelectAtomInCurrentSelection(AtomNode* atom) {
  // With no current list the flag alone records the selection; RebuildSelectionFromFlags can make
  // the list from the flags later.
  if (SelectionsState().current == nullptr) {
    atom->flags |= kAtomSelected;
    return;
  }
  SelectAtomInList(SelectionsState().current, 1, kSelectAtoms, 0, atom);
}

void DeselectAtomInCurrentSelection(AtomNode* atom) {
  if (SelectionsState().current == nullptr) {
    atom->flags &= ~kAtomSelected;
    return;
  }
  SelectAtomInList(SelectionsState().current, 0, kSelectAtoms, 0, atom);
}

// Goes through the children of the current selection, so the boundary list is covered and the
// current selection itself is not. It stops as soon as the atom's list count is 0.
void RemoveAtomFromNamedSelections(AtomNode* atom) {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr) return;
  TreeNode* n = current->firstChild;
  while (n != nullptr && GetAtomListCount(atom) > 0) {
    TreeNode* next = n->nextSibling;  // the list may be freed when it loses its last atom
    if (n->kind == kNamedSelectionNodeType) SelectAtomInList(static_cast<NamedSelection*>(n), 0, kSelectAtoms, 0, atom);
    n = next;
  }
}

void RecomputeStoredSelectionCentre() {
  GetSelectionCentre(&SelectionsState().selectionCentre);
  SelectionsState().centreStale = false;
}

void RequestSelectionRedraw() { ViewRequestsRole()->RequestRedraw(); }

// ---- List maintenance -------------------------------------------------------------------------------

void InitSelections() {
  SelectionState& s = SelectionsState();
  // The pointers are registered once; ResetSelections clears the mark, so that the next call
  // registers them again.
  if (!s.pointersRegistered) {
    RegisterHeapPointer(&s.current);
    RegisterHeapPointer(&s.boundary);
    s.pointersRegistered = true;
  }
  // Lists still alive (no reset came before) are emptied and freed first.
  if (s.current != nullptr) {
    // Clearing frees a child other than the boundary, and firstChild then differs. Only a child
    // still in place is freed by hand, so each turn removes one child and the loop ends.
    while (s.current->firstChild != nullptr) {
      auto* child = static_cast<NamedSelection*>(s.current->firstChild);
      ClearAtomList(child);
      if (s.current->firstChild == child) FreeNode(child);  // the boundary list stays after clearing
    }
    // Clearing leaves the node of the current selection allocated, so it is freed separately,
    // after its children.
    ClearAtomList(s.current);
    FreeNode(s.current);
  }
  // Whatever the side tables held belonged to lists of the heap that was reset.
  FreeOrphanArrays();
  s.overflow.clear();
  s.indexes.clear();
  s.current = nullptr;
  s.boundary = nullptr;
  s.boundaryStale = false;
  char name[24];
  LoadNumberedString(kSelectionListNameString, name, sizeof name);
  // The order matters: with no current selection the first list made becomes it, and the second is
  // then linked under it as the boundary.
  s.current = NewNamedSelection(name);
  s.boundary = NewNamedSelection(name);
  s.selectionCentre = {0, 0, 0};
  s.centreStale = false;
  s.shownCount = {};
  s.lastList = nullptr;
}

// The new list is empty and has no array yet. Clearing it or resizing it to 0 frees it, even if it
// never held an atom, unless it is the current selection or the boundary.
NamedSelection* NewNamedSelection(const char* name) {
  SelectionState& s = SelectionsState();
  auto* list = AllocateNodeOf<NamedSelection>(kNamedSelectionNodeType);
  list->count = 0;
  list->atoms = nullptr;
  list->restraintFlags = 1;
  list->forceConstant = 0;
  list->restraintValue = 0;
  std::strncpy(list->name, name != nullptr ? name : "", sizeof list->name - 1);
  // strncpy writes no terminator when it has to cut a name, so the last byte is set by hand.
  list->name[sizeof list->name - 1] = '\0';
  if (s.current == nullptr) {
    s.current = list;
  } else {
    // Read before linking, so that the count passed on below does not include this list's own
    // link.
    const uint64_t linkChanges = CountLinkChanges();
    // After the last list when it is known: an append walks the child list
    // whenever atoms were made since the last list (a file read that names a
    // list per residue).
    TreeNode* last = s.lastList;
    // The remembered list is used only if it is still an object, still under the current selection
    // and still the last child. Otherwise the list is appended the ordinary way.
    if (last != nullptr && IsObjectPointer(last) && last->parent == s.current && last->nextSibling == nullptr) {
      LinkNode(list, last, kLinkAfter);
    } else {
      LinkNode(list, s.current, kLinkAppend);
    }
    s.lastList = list;
    NoteNamedSelectionAppended(list, linkChanges);
  }
  Announce(kItemNamedSelectionName);
  Announce(kItemNamedSelectionCount);
  return list;
}

// The scratch list is linked under the current selection like any named list, so its user has to
// clear it, which frees it, when done.
NamedSelection* NewScratchSelection() {
  char name[16];
  LoadNumberedString(kScratchListNameString, name, sizeof name);
  return NewNamedSelection(name);
}

// Changes the length only. Flags and list counts of entries cut off are the caller's concern, and
// added entries are null until the caller writes them. A length of 0 or less frees the array and,
// except for the current selection and the boundary, the list too, so the pointer must not be used
// afterwards.
void ResizeAtomList(NamedSelection* list, int32_t n) {
  if (list == nullptr) return;
  ++SelectionsState().listEdits;
  if (n > 0) {
    const int32_t maxEntries = GetMaxInt() / static_cast<int32_t>(sizeof(AtomNode*));
    if (n > maxEntries) n = maxEntries;
    int32_t old = list->count;
    // The tail is nulled while the old array is still in place, which keeps the rule that entries
    // past the count are null.
    if (n < old) std::fill(list->atoms + n, list->atoms + old, nullptr);
    EnsureArray(list, n);
    list->count = n;
    // Callers overwrite entries after a resize. The index could not notice that when count and
    // address stay the same, so it is dropped.
    DropIndex(list);
    return;
  }
  DropIndex(list);
  FreeArray(list);
  if (!IsListOfFamily(list)) FreeNode(list);
}

void ResizeCurrentSelection(int32_t n) { ResizeAtomList(SelectionsState().current, n); }

void ClearAtomList(NamedSelection* list) {
  if (list == nullptr) return;
  const bool current = list == SelectionsState().current;
  // Each member gives back its flag or count before the array goes, since ResizeAtomList does
  // neither. Null entries, left by a resize that was not filled, are passed over.
  for (int32_t i = 0; i < list->count; ++i) {
    AtomNode* atom = list->atoms[i];
    if (atom == nullptr) continue;
    if (current) {
      atom->flags &= ~kAtomSelected;
    } else {
      DecrementListCount(atom);
    }
  }
  ResizeAtomList(list, 0);
}

void ClearSelection() { ClearAtomList(SelectionsState().current); }

void ClearListAndRedraw(NamedSelection* list) {
  ClearAtomList(list);
  RequestSelectionRedraw();
}

bool IsAtomInList(const NamedSelection* list, const AtomNode* atom) {
  if (list == nullptr || atom == nullptr) return false;
  // The flag answers at once for the current selection, without a search. It must therefore agree
  // with the array, and code that writes one has to write the other.
  if (list == SelectionsState().current) return (atom->flags & kAtomSelected) != 0;
  // An atom counted in no list needs no search. The count leaves out the current selection, which
  // was dealt with above.
  if (atom->listCount == 0 || list->count == 0) return false;
  if (ListIndex* index = IndexOf(const_cast<NamedSelection*>(list))) return index->members.count(atom) != 0;
  return FindInList(list, atom) >= 0;
}

// Adds or removes one atom or, at a level above atoms, everything under the enclosing node of that
// level. For a single atom the answer is 1 if it was a member before the call: 1 for a repeated
// addition or a real removal, 0 for a new addition. Group calls answer 0. After a removal `list`
// may have been freed.
int32_t SelectAtomInList(NamedSelection* list, int32_t select, int32_t level, int32_t carryHydrogens,
                         TreeNode* node) {
  if (list == nullptr || node == nullptr) return 0;
  SelectionState& s = SelectionsState();
  // A whole molecule, residue or workspace, taken once per geometric pass.
  if (level < kSelectAtoms && level >= 0) {
    // Levels double as node types. If the node has no ancestor of the wanted type, the call goes
    // on and treats it as a single atom.
    TreeNode* owner = FindAncestorOfType(node, static_cast<NodeType>(level));
    if (owner != nullptr) {
      if (s.passStamp != 0) {
        if (owner->walkStamp == s.passStamp) return 0;
        owner->walkStamp = s.passStamp;
      }
      // Passing atom level ends the recursion, because the nested calls no longer enter this
      // branch.
      SelectSubtreeAtoms(list, select, kSelectAtoms, carryHydrogens, owner);
      return 0;
    }
  }
  if (node->kind != kAtomNodeType) return 0;
  auto* atom = static_cast<AtomNode*>(node);

  const bool present = IsAtomInList(list, atom);
  int32_t answer = 0;
  if (select != 0) {
    if (present) return 1;
    // The array is extended first, as that step can raise an error; flag, count and index then
    // follow an entry that exists. The index also needs the new count.
    AppendToList(list, atom);
    MarkMember(list, atom, true);
    NoteIndexChange(list, atom, true);
  } else {
    if (!present) return 0;
    int32_t position = FindInList(list, atom);
    if (position < 0) {
      // A selected flag without an entry: the flag alone is wrong.
      if (list == s.current) atom->flags &= ~kAtomSelected;
      return 0;
    }
    RemoveAt(list, position);
    // The mark is taken back while the list is still alive, since the branch below may free it.
    MarkMember(list, atom, false);
    // RemoveAt has not lowered the count yet, so a count of 1 here means that the last atom has
    // just gone.
    if (list->count - 1 > 0) {
      --list->count;
      NoteIndexChange(list, atom, false);
      EnsureArray(list, list->count);
      // Shrinking can move the array after the index noted its address. Writing the new address
      // keeps IndexOf from refilling the whole set at the next query.
      auto it = s.indexes.find(list);
      if (it != s.indexes.end()) it->second.atoms = list->atoms;
    } else {
      ResizeAtomList(list, 0);  // a named list that loses its last atom is freed
    }
    answer = 1;
  }

  // The hidden hydrogens folded into a united atom go with it, except into
  // the current selection.
  if (carryHydrogens != 0 && (atom->flags & kAtomUnited) != 0 && atom->element >= 2) {
    AtomNode* hydrogens[kMaxNeighbours];
    int32_t n = 0;
    for (int32_t i = 0; i < atom->neighbourCount && n < kMaxNeighbours; ++i) {
      AtomNode* neighbour = atom->neighbours[i];
      if (neighbour != nullptr && IsHiddenUnited(neighbour)) hydrogens[n++] = neighbour;
    }
    for (int32_t i = 0; i < n; ++i) {
      // Tested on every turn, because deselecting a hydrogen can itself empty the list and free
      // it.
      if (!IsChildList(list)) break;  // freed by the removal above, or the current selection
      SelectAtomInList(list, select, kSelectAtoms, 0, hydrogens[i]);
    }
  }
  return answer;
}

int32_t SelectInCurrentSelection(int32_t select, int32_t level, int32_t carryHydrogens, TreeNode* node) {
  return SelectAtomInList(SelectionsState().current, select, level, carryHydrogens, node);
}

void SelectSubtreeAtoms(NamedSelection* list, int32_t select, int32_t level, int32_t carryHydrogens,
                        TreeNode* node) {
  if (node == nullptr) return;
  // A node lying deeper than `level` is replaced by its ancestor there, so an atom with the
  // residue level stands for its whole residue. A node already at that level or above it is used
  // as it is.
  if (level >= 0 && static_cast<uint32_t>(level) < node->kind) {
    TreeNode* owner = FindAncestorOfType(node, static_cast<NodeType>(level));
    if (owner != nullptr) node = owner;
  }
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    SelectAtomInList(list, select, kSelectAtoms, carryHydrogens, n);
    // Removing the last atom of a named list frees it.
    if (select == 0 && list != SelectionsState().current && list != SelectionsState().boundary && !IsChildList(list)) break;
  }
}

// Adds to `to`, or removes from it, the atoms of `from` that pass `test`; a null test lets all
// pass. United atoms bring their hidden hydrogens along unless `to` is the current selection.
void CopyAtomList(NamedSelection* from, NamedSelection* to, int32_t select, AtomTest test) {
  if (from == nullptr || to == nullptr || from == to) return;
  // The source may be resized while atoms are removed from the target only
  // when both are the same list, which is excluded above.
  for (int32_t i = 0; i < from->count; ++i) {
    AtomNode* atom = from->atoms[i];
    if (atom == nullptr) continue;
    if (test != nullptr && !test(atom)) continue;
    SelectAtomInList(to, select, kSelectAtoms, 1, atom);
    // A named list that has lost its last atom no longer exists, so the loop must not touch it
    // again.
    if (select == 0 && to != SelectionsState().current && to != SelectionsState().boundary && !IsChildList(to)) break;
  }
}

// Moves exactly the atoms listed, without carrying hidden hydrogens. `from` ends empty and is
// freed unless it is the current selection or the boundary.
void MoveListAtoms(NamedSelection* to, NamedSelection* from) {
  if (to == nullptr || from == nullptr || to == from) return;
  for (int32_t i = 0; i < from->count; ++i) {
    if (from->atoms[i] != nullptr) SelectAtomInList(to, 1, kSelectAtoms, 0, from->atoms[i]);
  }
  // Taking the atoms out one by one would shift the array once per atom; the
  // list ends empty either way.
  ClearAtomList(from);
}

// Fills only the entries that the list already has: a list of 6 receives the first 6 of 10
// selected atoms. Size it with ResizeAtomList beforehand, with its entries still null, because
// atoms overwritten here do not get their list count lowered.
void CopySelectionInto(NamedSelection* list) {
  NamedSelection* current = SelectionsState().current;
  if (list == nullptr || current == nullptr || list == current) return;
  ++SelectionsState().listEdits;
  int32_t n = std::min(current->count, list->count);
  for (int32_t i = 0; i < n; ++i) {
    AtomNode* atom = current->atoms[i];
    list->atoms[i] = atom;
    if (atom != nullptr) IncrementListCount(atom);
  }
  // Overwriting entries changes neither count nor address, so IndexOf would still trust the old
  // set if it were not dropped.
  DropIndex(list);
}

// Makes the array agree with the flags, in tree order, which repairs a list whose flags were
// written directly. `n` only reserves space and need not be exact.
void RebuildSelectionFromFlags(int32_t n) {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr) return;
  std::vector<AtomNode*> flagged;
  flagged.reserve(static_cast<size_t>(std::max(n, 0)));
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    if ((atom->flags & kAtomSelected) != 0) flagged.push_back(atom);
  }
  if (flagged.empty()) {
    ResizeAtomList(current, 0);
    return;
  }
  ResizeAtomList(current, static_cast<int32_t>(flagged.size()));
  std::copy(flagged.begin(), flagged.end(), current->atoms);
}

void SaveSelectionCountForUndo() { SetUndoSelectionCount(SelectionsState().current ? SelectionsState().current->count : 0); }
void SaveSelectionCountForRedo() { SetRedoSelectionCount(SelectionsState().current ? SelectionsState().current->count : 0); }

namespace {

// Writes a bit of flags2 on each member, hidden hydrogens included, and leaves the list and its
// membership marks alone.
void SetSecondFlag(NamedSelection* list, uint32_t bit, bool on) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) {
    AtomNode* atom = list->atoms[i];
    if (atom == nullptr) continue;
    if (on) {
      atom->flags2 |= bit;
    } else {
      atom->flags2 &= ~bit;
    }
  }
}

}  // namespace

void MarkFixedAtoms(NamedSelection* list) {
  SetSecondFlag(list, kAtomFixed, true);
  SelectionsState().fixedAtomCount = CountSelectedAtoms(true);
}

void MarkMechanicalAtoms(NamedSelection* list) {
  SetSecondFlag(list, kAtomMechanical, true);
  SelectionsState().mechanicalAtomCount = CountSelectedAtoms(true);
}

void ClearFixedAtoms(NamedSelection* list) {
  SetSecondFlag(list, kAtomFixed, false);
  SelectionsState().fixedAtomCount = 0;
}

void ClearMechanicalAtoms(NamedSelection* list) {
  SetSecondFlag(list, kAtomMechanical, false);
  SelectionsState().mechanicalAtomCount = 0;
}

int32_t GetFixedAtomCount() { return SelectionsState().fixedAtomCount; }
int32_t GetMechanicalAtomCount() { return SelectionsState().mechanicalAtomCount; }

// Marks atoms under `node` that have typeIndex 0 and answers how many there were. Marks that other
// atoms already carry are not cleared.
int32_t MarkUntypedAtoms(TreeNode* node) {
  int32_t marked = 0;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(n);
    if (atom->typeIndex != 0) continue;
    atom->flags |= kAtomMark;
    ++marked;
  }
  return marked;
}

int32_t GetAtomListCount(const AtomNode* atom) {
  if (atom == nullptr) return 0;
  if (atom->listCount < 255) return atom->listCount;
  // A byte of 255 sends the question to the overflow table. An entry with another serial belongs
  // to an earlier atom, and 255 is answered instead.
  auto it = SelectionsState().overflow.find(atom);
  return (it != SelectionsState().overflow.end() && it->second.serial == atom->serial) ? it->second.count : 255;
}

// ---- Queries -------------------------------------------------------------------------------------------

NamedSelection* GetCurrentSelection() { return SelectionsState().current; }
NamedSelection* GetSelectionBoundary() {
  SelectionState& s = SelectionsState();
  if (s.boundaryStale && s.boundary != nullptr && s.current != nullptr) {
    s.boundaryStale = false;
    // Clearing empties the boundary list without freeing it, so the same node is filled again. The
    // copy takes selected atoms that have a covalent bond to an unselected one.
    ClearAtomList(s.boundary);
    CopyAtomList(s.current, s.boundary, 1, IsSelectionBoundaryAtom);
  }
  return s.boundary;
}

int32_t CountListAtoms(const NamedSelection* list, bool excludeHidden) {
  if (list == nullptr) return 0;
  if (!excludeHidden) return list->count;
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->atoms[i] != nullptr && !IsHiddenUnited(list->atoms[i])) ++n;
  }
  return n;
}

// Hidden united hydrogens are counted out by a running total. After 1000 entries have been counted
// and one atom is appended, only the new entry is looked at.
int32_t CountSelectedAtoms(bool excludeHidden) {
  SelectionState& s = SelectionsState();
  NamedSelection* current = s.current;
  if (!excludeHidden || current == nullptr) return CountListAtoms(current, excludeHidden);
  ShownCount& c = s.shownCount;
  const uint64_t changes = CountChangeRecords();
  // A different list, an edit other than an append, or a recorded change to the atoms makes the
  // running total worthless, and counting starts again at entry 0.
  if (c.list != current || c.serial != current->serial || c.edits != s.listEdits || c.changes != changes ||
      c.counted > current->count) {
    c = ShownCount{current, current->serial, s.listEdits, changes, 0, 0};
  }
  for (; c.counted < current->count; ++c.counted) {
    const AtomNode* atom = current->atoms[c.counted];
    if (atom != nullptr && !IsHiddenUnited(atom)) ++c.shown;
  }
  return c.shown;
}
int32_t GetSelectionListLength() { return SelectionsState().current ? SelectionsState().current->count : 0; }

int32_t CountListHydrogens(const NamedSelection* list, bool onlyShown) {
  if (list == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const AtomNode* atom = list->atoms[i];
    if (atom == nullptr || atom->element != 1) continue;
    if (onlyShown && IsHiddenUnited(atom)) continue;
    ++n;
  }
  return n;
}

int32_t CountSelectedHydrogens(bool onlyShown) { return CountListHydrogens(SelectionsState().current, onlyShown); }

// Answers true only for a selection that leaves some atom of the workspace out: with nothing
// selected or with everything selected it is false. The walk ends at the first unselected atom.
bool IsAnythingSelected() {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr || current->count == 0) return false;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) {
    if ((static_cast<AtomNode*>(n)->flags & kAtomSelected) == 0) return true;
  }
  return false;
}

// Finds the residue whose atoms are exactly the selection, or null. Selecting 9 atoms of a residue
// of 10 fails on the count, and 10 atoms spread over two residues fail on the owner test.
ResidueNode* GetSelectedResidue() {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr || current->count == 0 || current->atoms[0] == nullptr) return nullptr;
  ResidueNode* residue = ResidueOf(current->atoms[0]);
  if (residue == nullptr || current->count != CountAtomsInNode(residue)) return nullptr;
  for (int32_t i = 0; i < current->count; ++i) {
    if (current->atoms[i] == nullptr || ResidueOf(current->atoms[i]) != residue) return nullptr;
  }
  return residue;
}

void GetListCentreOfMass(const NamedSelection* list, Vector3* out) {
  if (out == nullptr) return;
  *out = {0, 0, 0};
  if (list == nullptr || list->count == 0) return;
  double x = 0, y = 0, z = 0, mass = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const AtomNode* atom = list->atoms[i];
    if (atom == nullptr) continue;
    // The centre is weighted by mass: 12 at x = 0 and 4 at x = 4 give 16 / 16, so x = 1.
    x += atom->mass * atom->point.x;
    y += atom->mass * atom->point.y;
    z += atom->mass * atom->point.z;
    mass += atom->mass;
  }
  // Without any mass the division has no meaning, and the result stays at the origin set above.
  if (mass == 0) return;
  *out = {x / mass, y / mass, z / mass};
}

void GetSelectionCentre(Vector3* out) { GetListCentreOfMass(SelectionsState().current, out); }

bool GetSelectionCentreIfAny(Vector3* out) {
  NamedSelection* current = SelectionsState().current;
  if (current == nullptr || current->count == 0) return false;
  if (out != nullptr) GetSelectionCentre(out);
  return true;
}

void GetWorkspaceCentreOfMass(Vector3* out) {
  if (out == nullptr) return;
  double x = 0, y = 0, z = 0, mass = 0;
  for (AtomNode* atom : AtomsInWorkspace(kMaskAtoms)) {
    // Atoms with the mechanical mark take no part in the centre. If no mass is left, the origin is
    // returned.
    if ((atom->flags2 & kAtomMechanical) != 0) continue;
    x += atom->mass * atom->point.x;
    y += atom->mass * atom->point.y;
    z += atom->mass * atom->point.z;
    mass += atom->mass;
  }
  *out = mass == 0 ? Vector3{0, 0, 0} : Vector3{x / mass, y / mass, z / mass};
}

Vector3 GetStoredSelectionCentre() {
  // The first read after an announced change computes the centre; later reads return the stored
  // value until the next change is announced.
  if (SelectionsState().centreStale) RecomputeStoredSelectionCentre();
  return SelectionsState().selectionCentre;
}
void SetStoredSelectionCentre(const Vector3& centre) {
  SelectionsState().selectionCentre = centre;
  // A centre set from outside counts as current and holds until the next NotifySelectionChanged.
  SelectionsState().centreStale = false;
}

// A selected atom with at least one covalent bond to an unselected neighbour. Bonds of order 0 are
// hydrogen bonds and do not make a boundary.
bool IsSelectionBoundaryAtom(AtomNode* atom) {
  if (atom == nullptr || (atom->flags & kAtomSelected) == 0) return false;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (n != nullptr && atom->bondOrders[i] != 0 && (n->flags & kAtomSelected) == 0) return true;
  }
  return false;
}

// The counterpart on the other side: an unselected atom bonded to a selected one, again without
// counting bonds of order 0.
bool IsAtomBesideSelection(AtomNode* atom) {
  if (atom == nullptr || (atom->flags & kAtomSelected) != 0) return false;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (n != nullptr && atom->bondOrders[i] != 0 && (n->flags & kAtomSelected) != 0) return true;
  }
  return false;
}

// ---- Selection state ------------------------------------------------------------------------------------

int32_t GetSelectionLevel() { return SelectionsState().selectionLevel; }

void SetSelectionLevel(int32_t level) {
  // Levels outside molecules to atoms are ignored, and so is the present level, which saves an
  // announcement without a change.
  if (level < kSelectMolecules || level > kSelectAtoms || level == SelectionsState().selectionLevel) return;
  SelectionsState().selectionLevel = level;
  Announce(kItemSelectionTarget);
}

bool IsMultipleSelectionOn() { return SelectionsState().multipleSelectionSwitch != 0; }

void SetMultipleSelection(bool on) {
  if (IsMultipleSelectionOn() == on) return;
  SelectionsState().multipleSelectionSwitch = on ? 1 : 0;
  Announce(kItemMultipleSelections);
}

void ToggleMultipleSelection() {
  SelectionsState().multipleSelectionSwitch = IsMultipleSelectionOn() ? 0 : 1;
  Announce(kItemMultipleSelections);
}

bool IsSelectSphereOn() { return SelectionsState().selectSphereSwitch != 0; }

void SetSelectSphere(bool on) {
  if (IsSelectSphereOn() == on) return;
  SelectionsState().selectSphereSwitch = on ? 1 : 0;
  Announce(kItemSelectSphere);
}

void ToggleSelectSphere() {
  SelectionsState().selectSphereSwitch = IsSelectSphereOn() ? 0 : 1;
  Announce(kItemSelectSphere);
}

bool IsReorderSelectionsOn() { return SelectionsState().reorderSwitch != 0; }

void SetReorderSelections(bool on) {
  if (IsReorderSelectionsOn() == on) return;
  SelectionsState().reorderSwitch = on ? 1 : 0;
  Announce(kItemReorderSelections);
}

int32_t GetSecondaryStructureSelectMode() { return SelectionsState().secondaryStructureSelectMode; }
void SetSecondaryStructureSelectMode(int32_t mode) { SelectionsState().secondaryStructureSelectMode = mode != 0 ? 1 : 0; }
uint32_t GetSelectionPassStamp() { return SelectionsState().passStamp; }
void SetSelectionPassStamp(uint32_t stamp) { SelectionsState().passStamp = stamp; }
// Writing through this pointer skips the range check and the announcement of SetSelectionLevel.
// SelectBackbone relies on that to switch the level for a moment unnoticed.
int32_t* SelectionLevelStorage() { return &SelectionsState().selectionLevel; }
int32_t* MultipleSelectionStorage() { return &SelectionsState().multipleSelectionSwitch; }
int32_t* SelectSphereStorage() { return &SelectionsState().selectSphereSwitch; }
int32_t* ReorderSelectionsStorage() { return &SelectionsState().reorderSwitch; }

// ---- Notification -----------------------------------------------------------------------------------------

void NotifySelectionChanged(int32_t showStatus) {
  SelectionState& s = SelectionsState();
  if (s.current == nullptr) return;
  // The stale marks are set before anything is announced, so that whoever reads the centre or
  // boundary in answer to an announcement gets the new state.
  s.boundaryStale = s.boundary != nullptr;
  s.centreStale = true;
  NoteSelectionMoved();
  ComputationNoticesRole()->MarkPlotGridStale();
  ViewRequestsRole()->MarkReferenceMarkersStale();
  ViewRequestsRole()->InvalidateView();
  if (showStatus != 0) ShowSelectionStatus();
  StructureDocumentRole()->MarkStructureChanged();
  Announce(kItemSelectedAtom);
  Announce(kItemSelectedAtomCount);
  Announce(kItemSelectionValue);
}

void NoteSelectionGeometryChanged() {
  Announce(kItemNamedSelectionValue);
  Announce(kItemSelectionValue);
  ComputationNoticesRole()->MarkPlotGridStale();
}

void SelectNode(TreeNode* node, int32_t select) {
  // A new selection replaces the old one unless multiple selection is on. Deselecting a node
  // leaves the rest of the selection alone.
  if (select == 1 && !IsMultipleSelectionOn()) ClearSelection();
  SelectInCurrentSelection(select, SelectionsState().selectionLevel, 1, node);
  NotifySelectionChanged(1);
  RequestSelectionRedraw();
}

// Forgets the lists without freeing their nodes, whereas InitSelections clears and frees lists
// that are still alive. It suits a heap that is itself being reset; afterwards there is no current
// selection until InitSelections runs.
void ResetSelections() {
  SelectionState& s = SelectionsState();
  s.current = nullptr;
  s.boundary = nullptr;
  s.boundaryStale = false;
  s.pointersRegistered = false;
  s.selectionLevel = kSelectAtoms;
  s.secondaryStructureSelectMode = 0;
  s.multipleSelectionSwitch = 0;
  s.selectSphereSwitch = 0;
  s.reorderSwitch = 1;
  s.selectionCentre = {0, 0, 0};
  s.centreStale = false;
  s.shownCount = {};
  s.lastList = nullptr;
  s.passStamp = 0;
  s.fixedAtomCount = 0;
  s.mechanicalAtomCount = 0;
  // The arrays lie outside the object heap and would outlive it, so they are freed here from the
  // tracked set, without reading the lists.
  FreeOrphanArrays();
  s.overflow.clear();
  s.indexes.clear();
}

}  // namespace core
