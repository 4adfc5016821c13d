/*
 * Numbers residues and atoms in pre-order and answers lookups by 1-based number through indexes
 * built on demand. A lookup by numbers first tries the atom after the last one found, then goes
 * from the workspace index to a molecule and from that molecule's index to the atom or residue.
 * Indexes, the last-index shortcut and the cache share one global state, and serials, child counts
 * and checks on the entry found decide whether an index still holds. Renumbering drops a
 * molecule's index, so code that moves nodes must renumber or clear the state before it relies on
 * lookups again.
 */
#include "core/atom_numbering.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace core {

namespace {


// The atoms and residues of one molecule in pre-order. `atomsByPosition` says
// that every atom's number equals its position (the normal state), so that
// atom k is entry k - 1; otherwise lookups search the entries for the number.
struct MoleculeIndex {
  // Copied from the molecule when the index is built. The table is keyed by address, so a
  // differing serial is what shows that the entry does not belong to the molecule now at that
  // address.
  uint64_t serial = 0;
  std::vector<AtomNode*> atoms;
  std::vector<ResidueNode*> residues;
  bool atomsByPosition = true;
  bool residuesByPosition = true;
};

// The molecules with children of one workspace, in order, and the empty
// molecules that were skipped (a molecule that gains children moves the
// numbers of those after it).
struct WorkspaceIndex {
  uint64_t serial = 0;
  // Compared with the workspace's current child count, so adding or removing a child makes the
  // index stale without a walk over the children.
  int32_t childCount = 0;
  std::vector<MoleculeNode*> molecules;
  std::vector<NodeRef> emptyMolecules;
  // The reverse of `molecules`: the 0-based place of each molecule in that list, which spares
  // FindMoleculePosition a scan.
  std::unordered_map<const MoleculeNode*, int32_t> positions;
};

struct NumberingState {
  std::unordered_map<const MoleculeNode*, MoleculeIndex> molecules;
  // The index found last (a read appends every atom of a large file to one
  // molecule after another); cleared whenever an index is dropped.
  const MoleculeNode* lastMolecule = nullptr;
  // Points into `molecules`. Elements of an unordered_map keep their address when others are
  // inserted, so the pointer survives growth, but not the erasure of its element.
  MoleculeIndex* lastIndex = nullptr;
  std::unordered_map<const WorkspaceNode*, WorkspaceIndex> workspaces;
  // The lookup cache: the last atom found and the numbers it was asked by.
  int32_t cacheMolecule = -1;
  int32_t cacheAtom = -1;
  // Held as a NodeRef, not a bare pointer, because the atom may be freed between two lookups.
  NodeRef cacheNode;
};

NumberingState g_state;

// --- Molecule indexes -------------------------------------------------------

// `pending` is an atom being numbered right now, left out of the check.
MoleculeIndex& BuildMoleculeIndex(MoleculeNode* molecule, const AtomNode* pending = nullptr) {
  MoleculeIndex& index = g_state.molecules[molecule];
  // Overwrites the entry in place, so a reference or lastIndex that already points to it sees the
  // rebuilt content.
  index = MoleculeIndex{};
  index.serial = molecule->serial;
  TreeWalker w;
  BeginWalk(&w, molecule, kWalkPreOrder, kMaskAtoms | kMaskResidue);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(node);
      // The size before the push is the position this atom is about to take. Atoms numbered 0, 1,
      // 3 fail at the third, where the size is 2, and lookups then search by number. A pending
      // atom still carries an old number, which must not switch the index to that slower search.
      if (atom != pending && atom->number != static_cast<int32_t>(index.atoms.size())) {
        index.atomsByPosition = false;
      }
      index.atoms.push_back(atom);
    } else if (node->kind == kResidueNodeType) {
      auto* residue = static_cast<ResidueNode*>(node);
      if (residue->number != static_cast<int32_t>(index.residues.size())) {
        index.residuesByPosition = false;
      }
      index.residues.push_back(residue);
    }
  }
  return index;
}

void DropMoleculeIndex(const MoleculeNode* molecule) {
  // The shortcut goes before the erase, whichever molecule it names, since lastIndex would dangle
  // if it pointed to the erased entry.
  g_state.lastMolecule = nullptr;
  g_state.lastIndex = nullptr;
  g_state.molecules.erase(molecule);
}

MoleculeIndex* FindMoleculeIndex(const MoleculeNode* molecule) {
  // lastMolecule and lastIndex are set and cleared together, so a match with a non-null molecule
  // means that lastIndex can be read. The serial is compared here as well, because this path skips
  // the table lookup.
  if (molecule == g_state.lastMolecule && g_state.lastIndex->serial == molecule->serial) return g_state.lastIndex;
  auto it = g_state.molecules.find(molecule);
  if (it == g_state.molecules.end()) return nullptr;
  if (it->second.serial != molecule->serial) {
    DropMoleculeIndex(molecule);
    return nullptr;
  }
  g_state.lastMolecule = molecule;
  g_state.lastIndex = &it->second;
  return &it->second;
}

MoleculeIndex& MoleculeIndexOf(MoleculeNode* molecule) {
  MoleculeIndex* index = FindMoleculeIndex(molecule);
  return index != nullptr ? *index : BuildMoleculeIndex(molecule);
}

bool IsAtomEntryValid(const AtomNode* atom, const MoleculeNode* molecule, int32_t number) {
  // IsObjectPointer comes first: the index holds plain pointers that may outlive their atoms, and
  // the fields are read after that test has passed.
  return IsObjectPointer(atom) && atom->kind == kAtomNodeType && atom->number == number &&
         MoleculeOf(const_cast<AtomNode*>(atom)) == molecule;
}

bool IsResidueEntryValid(const ResidueNode* residue, const MoleculeNode* molecule, int32_t number) {
  // A residue must be a direct child of the molecule, whereas the atom check climbs with
  // MoleculeOf.
  return IsObjectPointer(residue) && residue->kind == kResidueNodeType &&
         residue->number == number && residue->parent == molecule;
}

// The first atom of the molecule in pre-order whose number is `number`, from
// the index; null when there is none.
AtomNode* SearchAtom(MoleculeIndex& index, const MoleculeNode* molecule, int32_t number) {
  if (index.atomsByPosition) {
    // The index of a molecule with 3 atoms answers numbers 0 to 2; -1 and 3 give null without
    // touching the vector.
    if (number < 0 || number >= static_cast<int32_t>(index.atoms.size())) return nullptr;
    AtomNode* atom = index.atoms[number];
    return IsAtomEntryValid(atom, molecule, number) ? atom : nullptr;
  }
  for (AtomNode* atom : index.atoms) {
    if (atom->number == number) return atom;
  }
  return nullptr;
}

ResidueNode* SearchResidue(MoleculeIndex& index, const MoleculeNode* molecule, int32_t number) {
  if (index.residuesByPosition) {
    if (number < 0 || number >= static_cast<int32_t>(index.residues.size())) return nullptr;
    ResidueNode* residue = index.residues[number];
    return IsResidueEntryValid(residue, molecule, number) ? residue : nullptr;
  }
  for (ResidueNode* residue : index.residues) {
    if (residue->number == number) return residue;
  }
  return nullptr;
}

// An index entry that does not hold up (the tree was edited behind the
// index's back) makes the index be built again once before the answer counts.
AtomNode* FindAtomInMolecule(MoleculeNode* molecule, int32_t number) {
  MoleculeIndex& index = MoleculeIndexOf(molecule);
  AtomNode* atom = SearchAtom(index, molecule, number);
  // Null from an index searched by number is final. The rebuild below is for the positional case,
  // where null can also mean that the entry at that position failed its check.
  if (atom != nullptr || !index.atomsByPosition) return atom;
  // A number outside the index is answered with null without a rebuild, so asking for a missing
  // atom does not cost a walk of the molecule.
  if (number >= 0 && number < static_cast<int32_t>(index.atoms.size())) {
    // The rebuild may find numbers that no longer match positions; SearchAtom then goes through
    // the entries instead, so the second answer holds in either state.
    return SearchAtom(BuildMoleculeIndex(molecule), molecule, number);
  }
  return nullptr;
}

ResidueNode* FindResidueInMolecule(MoleculeNode* molecule, int32_t number) {
  MoleculeIndex& index = MoleculeIndexOf(molecule);
  ResidueNode* residue = SearchResidue(index, molecule, number);
  if (residue != nullptr || !index.residuesByPosition) return residue;
  if (number >= 0 && number < static_cast<int32_t>(index.residues.size())) {
    return SearchResidue(BuildMoleculeIndex(molecule), molecule, number);
  }
  return nullptr;
}

// --- Workspace indexes ------------------------------------------------------

WorkspaceIndex& BuildWorkspaceIndex(WorkspaceNode* workspace) {
  WorkspaceIndex& index = g_state.workspaces[workspace];
  index = WorkspaceIndex{};
  index.serial = workspace->serial;
  index.childCount = workspace->childCount;
  for (TreeNode* child = workspace->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kMoleculeNodeType) continue;
    auto* molecule = static_cast<MoleculeNode*>(child);
    // Empty molecules take no number. With children A, B (empty) and C, C gets position 1 and is
    // molecule 2.
    if (child->childCount > 0) {
      index.positions[molecule] = static_cast<int32_t>(index.molecules.size());
      index.molecules.push_back(molecule);
    } else {
      index.emptyMolecules.emplace_back(child);
    }
  }
  return index;
}

bool IsWorkspaceIndexCurrent(const WorkspaceIndex& index, const WorkspaceNode* workspace) {
  if (index.serial != workspace->serial || index.childCount != workspace->childCount) return false;
  // A skipped molecule that gains an atom shifts the numbers after it while the workspace's child
  // count stays the same, so each skipped one is looked at again. A listed molecule that has lost
  // its children is caught by IsMoleculeEntryValid instead.
  for (const NodeRef& empty : index.emptyMolecules) {
    if (!empty.IsLive() || empty.node->childCount != 0 || empty.node->parent != workspace) {
      return false;
    }
  }
  return true;
}

bool IsMoleculeEntryValid(const MoleculeNode* molecule, const WorkspaceNode* workspace) {
  return IsObjectPointer(molecule) && molecule->kind == kMoleculeNodeType &&
         molecule->parent == workspace && molecule->childCount > 0;
}

WorkspaceIndex& GetWorkspaceIndex(WorkspaceNode* workspace) {
  auto it = g_state.workspaces.find(workspace);
  if (it != g_state.workspaces.end() && IsWorkspaceIndexCurrent(it->second, workspace)) {
    return it->second;
  }
  return BuildWorkspaceIndex(workspace);
}

// --- Lookup cache -----------------------------------------------------------

void StoreCache(int32_t moleculeNumber, int32_t atomNumber, AtomNode* atom) {
  g_state.cacheMolecule = moleculeNumber;
  g_state.cacheAtom = atomNumber;
  g_state.cacheNode = NodeRef(atom);
}

// Numbers `node` and every residue and atom under it, from *residues and
// *atoms on, in pre-order (the order of a pre-order walk, without its
// per-node kind test: a read renumbers every atom of a large file); appends
// the marked atoms to `marked` when it is given.
void NumberInPreOrder(TreeNode* node, int32_t* residues, int32_t* atoms, std::vector<AtomNode*>* marked) {
  // The counters are shared through the recursion, so numbering runs on from one branch to the
  // next. A node takes its number before its children do, which makes the order pre-order.
  if (node->kind == kAtomNodeType) {
    auto* atom = static_cast<AtomNode*>(node);
    atom->number = (*atoms)++;
    if (marked != nullptr && (atom->flags & kAtomMark) != 0) marked->push_back(atom);
  } else if (node->kind == kResidueNodeType) {
    static_cast<ResidueNode*>(node)->number = (*residues)++;
  }
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
    NumberInPreOrder(child, residues, atoms, marked);
}

// Numbers every residue and atom under `node` from 0 in pre-order; answers the
// residue count.
int32_t NumberSubtree(TreeNode* node, std::vector<AtomNode*>* marked = nullptr) {
  // Counting starts at 0, so the final counter is also the count: three residues get 0, 1 and 2,
  // and 3 is returned.
  int32_t residues = 0;
  int32_t atoms = 0;
  NumberInPreOrder(node, &residues, &atoms, marked);
  return residues;
}

// The molecule's index is built again when a lookup or an appended atom next
// needs it.
void RenumberOneMolecule(MoleculeNode* molecule, std::vector<AtomNode*>* marked = nullptr) {
  molecule->residueCount = NumberSubtree(molecule, marked);
  DropMoleculeIndex(molecule);
}

void FormatLine(char* out, ...) {
  va_list args;
  va_start(args, out);
  FormatMessageV(kAtomIndexLineFormat, out, args);
  va_end(args);
}

}  // namespace

void RenumberMolecule(TreeNode* node) {
  if (node == nullptr) return;
  if (node->kind == kWorkspaceNodeType) {
    for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kMoleculeNodeType) RenumberOneMolecule(static_cast<MoleculeNode*>(child));
    }
    return;
  }
  if (MoleculeNode* molecule = MoleculeOf(node)) {
    RenumberOneMolecule(molecule);
    return;
  }
  // Outside a molecule there is no residueCount to store and no index to drop, so the numbers
  // alone are written.
  NumberSubtree(node);
}

void RenumberMoleculeCollectingMarked(MoleculeNode* molecule, std::vector<AtomNode*>* marked) {
  RenumberOneMolecule(molecule, marked);
}

// Walks the tree itself and leaves the indexes alone, so it can check the numbering independently
// of them. It stops at the first mismatch.
bool IsNumberedByPosition(const MoleculeNode* molecule) {
  int32_t residues = 0;
  int32_t atoms = 0;
  TreeWalker w;
  BeginWalk(&w, const_cast<MoleculeNode*>(molecule), kWalkPreOrder, kMaskAtoms | kMaskResidue);
  while (TreeNode* n = NextWalkNode(&w)) {
    if (n->kind == kAtomNodeType) {
      if (static_cast<AtomNode*>(n)->number != atoms++) return false;
    } else if (n->kind == kResidueNodeType) {
      if (static_cast<ResidueNode*>(n)->number != residues++) return false;
    }
  }
  return molecule->residueCount == residues;
}

void GetAtomNumbers(const AtomNode* atom, int32_t* atomNumber, int32_t* moleculeNumber) {
  if (atomNumber != nullptr) *atomNumber = atom->number + 1;
  if (moleculeNumber != nullptr) {
    *moleculeNumber = GetMoleculeIndex(MoleculeOf(const_cast<AtomNode*>(atom))) + 1;
  }
}

MoleculeNode* GetMoleculeByNumber(int32_t n, WorkspaceNode* workspace) {
  if (workspace == nullptr || n < 1) return nullptr;
  WorkspaceIndex* index = &GetWorkspaceIndex(workspace);
  if (n > static_cast<int32_t>(index->molecules.size())) return nullptr;
  MoleculeNode* molecule = index->molecules[n - 1];
  if (IsMoleculeEntryValid(molecule, workspace)) return molecule;
  // The entry failed its check, so the list is built anew. It may have become shorter, hence the
  // second range test; its entries were just read from the tree and need no further check.
  index = &BuildWorkspaceIndex(workspace);
  return n <= static_cast<int32_t>(index->molecules.size()) ? index->molecules[n - 1] : nullptr;
}

ResidueNode* FindResidueByNumbers(int32_t moleculeNumber, int32_t residueNumber,
                                  WorkspaceNode* workspace, int32_t* status) {
  int32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  MoleculeNode* molecule = GetMoleculeByNumber(moleculeNumber, workspace);
  if (molecule == nullptr) {
    *status = kLookupNoMolecule;
    return nullptr;
  }
  ResidueNode* residue =
      residueNumber < 1 ? nullptr : FindResidueInMolecule(molecule, residueNumber - 1);
  *status = residue != nullptr ? kLookupFound : kLookupNoMember;
  return residue;
}

AtomNode* LookupAtomCache(int32_t moleculeNumber, int32_t atomNumber, WorkspaceNode* workspace) {
  auto* cached = g_state.cacheNode.Get<AtomNode>();
  if (cached == nullptr || workspace == nullptr) return nullptr;
  // After atom 5 of molecule 2 was found, the cached atom must still have number 4, and the
  // request must be for atom 6 of molecule 2.
  if (cached->number != g_state.cacheAtom - 1 || moleculeNumber != g_state.cacheMolecule ||
      atomNumber != g_state.cacheAtom + 1) {
    return nullptr;
  }
  if (WorkspaceOf(cached) != workspace) return nullptr;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  SeekWalk(&w, cached);
  NextWalkNode(&w);  // the cached atom itself
  auto* following = static_cast<AtomNode*>(NextWalkNode(&w));
  // The walk covers the whole workspace and can step into the next molecule. With positional
  // numbering the first atom there has number 0 and so counts as 1, while a request that gets this
  // far is for 2 or more.
  if (following == nullptr || following->number + 1 != atomNumber) return nullptr;
  return following;
}

AtomNode* FindAtomByNumbers(int32_t moleculeNumber, int32_t atomNumber, WorkspaceNode* workspace,
                            int32_t* status) {
  int32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  if (AtomNode* atom = LookupAtomCache(moleculeNumber, atomNumber, workspace)) {
    // Moving the cache on to the atom just found lets a run of requests for 1, 2, 3 and so on hit
    // it from the second one on.
    StoreCache(moleculeNumber, atomNumber, atom);
    *status = kLookupFound;
    return atom;
  }
  MoleculeNode* molecule = GetMoleculeByNumber(moleculeNumber, workspace);
  if (molecule == nullptr) {
    *status = kLookupNoMolecule;
    return nullptr;
  }
  AtomNode* atom = atomNumber < 1 ? nullptr : FindAtomInMolecule(molecule, atomNumber - 1);
  if (atom == nullptr) {
    *status = kLookupNoMember;
    return nullptr;
  }
  StoreCache(moleculeNumber, atomNumber, atom);
  *status = kLookupFound;
  return atom;
}

int32_t ClearAtomCache() {
  g_state.cacheMolecule = -1;
  g_state.cacheAtom = -1;
  g_state.cacheNode = NodeRef();
  // Fresh tables rather than clear(): clearing keeps the bucket arrays, and
  // this runs for every atom freed.
  g_state.lastMolecule = nullptr;
  g_state.lastIndex = nullptr;
  // The test for emptiness avoids making a new table when there is nothing to drop, the likely
  // case when many atoms are freed in a row.
  if (!g_state.molecules.empty()) g_state.molecules = {};
  if (!g_state.workspaces.empty()) g_state.workspaces = {};
  return -1;
}

void IndexShownAtoms(TreeNode* node) {
  int32_t next = 0;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskShownAtoms);
  while (TreeNode* atom = NextWalkNode(&w)) atom->walkLevel = next++;
}

// The running index counts through the workspace, while atom numbers start again in each molecule
// and leave gaps at hidden hydrogens. If molecule 1 has three atoms, the last of them hidden, the
// first line of molecule 2 is formatted from 3, 1 and 2.
void WriteAtomIndexFile(const char* path) {
  // The lines go to a temporary file beside the target, which replaces the
  // target only once every line is written, so a failure keeps the old file.
  std::string temporary = std::string(path) + ".part";
  std::FILE* file = nullptr;
  ErrorFrame frame;
  try {
    file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) RaiseError(kStartupFileErrorIds.create, path);
    WorkspaceNode* workspace = GetWorkspace();
    int32_t running = 0;
    int32_t moleculeNumber = 0;
    const TreeNode* lastMolecule = nullptr;
    TreeWalker w;
    BeginWalk(&w, workspace, kWalkPreOrder, kMaskShownAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(node);
      MoleculeNode* molecule = MoleculeOf(atom);
      // Pre-order keeps the atoms of a molecule together, so its position is looked up once per
      // molecule and not once per atom.
      if (molecule != lastMolecule) {
        lastMolecule = molecule;
        moleculeNumber = FindMoleculePosition(molecule, workspace) + 1;
      }
      char line[1000];
      FormatLine(line, ++running, atom->number + 1, moleculeNumber);
      if (std::fputs(line, file) < 0 || std::fputc('\n', file) == EOF) {
        RaiseError(kStartupFileErrorIds.write, path);
      }
    }
    std::FILE* done = file;
    // Cleared before fclose because the stream is gone even when closing fails, and the handler
    // below would otherwise close it a second time.
    file = nullptr;
    // Buffered output may fail to reach the disk until the close, so its result is checked before
    // the rename replaces the target.
    if (std::fclose(done) != 0) RaiseError(kStartupFileErrorIds.write, path);
    if (std::rename(temporary.c_str(), path) != 0) RaiseError(kStartupFileErrorIds.create, path);
  } catch (const NumberedError&) {
    if (file != nullptr) std::fclose(file);
    std::remove(temporary.c_str());
  }
  PopErrorFrame(0);
}

int32_t FindMoleculePosition(const MoleculeNode* molecule, WorkspaceNode* workspace) {
  if (molecule == nullptr || workspace == nullptr) return -1;
  WorkspaceIndex* index = &GetWorkspaceIndex(workspace);
  auto it = index->positions.find(molecule);
  if (it == index->positions.end()) return -1;
  // A listed molecule may have lost its children since the index was built. The rebuild leaves it
  // out, and the answer becomes -1.
  if (!IsMoleculeEntryValid(molecule, workspace)) {
    index = &BuildWorkspaceIndex(workspace);
    it = index->positions.find(molecule);
    if (it == index->positions.end()) return -1;
  }
  return it->second;
}

int32_t CountMoleculesWithChildren(WorkspaceNode* workspace) {
  if (workspace == nullptr) return 0;
  return static_cast<int32_t>(GetWorkspaceIndex(workspace).molecules.size());
}

// The atom must already be linked as the last one in pre-order. An existing index gains it unless
// it is already the last entry; without an index, the walk that builds one collects it. Either way
// it ends up last, so a third atom makes the size 3 and gets number 2.
void NumberAppendedAtom(MoleculeNode* molecule, AtomNode* atom) {
  MoleculeIndex* index = FindMoleculeIndex(molecule);
  if (index != nullptr && (index->atoms.empty() || index->atoms.back() != atom)) {
    index->atoms.push_back(atom);
  } else if (index == nullptr) {
    index = &BuildMoleculeIndex(molecule, atom);
  }
  atom->number = static_cast<int32_t>(index->atoms.size()) - 1;
}

bool HasMoleculeIndex(const MoleculeNode* molecule) { return FindMoleculeIndex(molecule) != nullptr; }

void ForgetMoleculeIndex(const MoleculeNode* molecule) { DropMoleculeIndex(molecule); }

void ForgetWorkspaceIndex(const WorkspaceNode* workspace) { g_state.workspaces.erase(workspace); }

void ResetAtomNumbering() { g_state = NumberingState{}; }

}  // namespace core
