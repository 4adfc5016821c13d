#include "core/fragments.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/structure_helpers.h"
#include "core/status_line.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace core {

namespace {

constexpr int32_t kStatusEvery = 100;

void StampReached(AtomNode* atom, uint32_t stamp) {
  atom->walkStamp = stamp;
  if (ResidueNode* residue = ResidueOf(atom)) {
    if (residue->walkStamp != stamp) {
      residue->walkStamp = stamp;
      residue->walkLevel = 1;
    } else {
      residue->walkLevel += 1;
    }
  }
}

// The depth-first fill; `reached` (when given) collects the atoms reached.
int32_t Fill(AtomNode* atom, uint32_t stamp, std::vector<AtomNode*>* reached) {
  if (atom->walkStamp == stamp) return 0;
  StampReached(atom, stamp);
  if (reached != nullptr) reached->push_back(atom);
  atom->queueLink = nullptr;
  TreeNode* top = atom;
  int32_t count = 1;
  while (top != nullptr) {
    auto* current = static_cast<AtomNode*>(top);
    // Bonds mostly join atoms made one after the other.
    PrefetchNodesAhead(current);
    top = current->queueLink;
    for (int32_t i = 0; i < current->neighbourCount; ++i) {
      AtomNode* next = current->neighbours[i];
      if (current->bondOrders[i] == 0 || next == nullptr || next->walkStamp == stamp) continue;
      StampReached(next, stamp);
      if (reached != nullptr) reached->push_back(next);
      next->queueLink = top;
      top = next;
      ++count;
    }
  }
  return count;
}

// A new unnamed molecule at the end of the workspace. After the first one the
// previous fragment is the workspace's last child, and the new one goes right
// after it, so that splitting into many fragments does not walk the
// workspace's child list for each of them.
MoleculeNode* NewFragmentMolecule(WorkspaceNode* workspace, MoleculeNode* previous) {
  if (previous == nullptr || previous->parent != workspace || previous->nextSibling != nullptr) {
    return NewMolecule(workspace, nullptr);
  }
  auto* molecule = AllocateNodeOf<MoleculeNode>(kMoleculeNodeType);
  LinkNode(molecule, previous, kLinkAfter);
  if (workspace == GetWorkspace()) AddTreeChangeFlags(kChangeMoleculeCount, 0);
  return molecule;
}

}  // namespace

int32_t FloodFillConnected(AtomNode* atom, uint32_t stamp) {
  if (atom == nullptr) return 0;
  return Fill(atom, stamp, nullptr);
}

int32_t SplitMoleculeByConnectivity(MoleculeNode* molecule, bool recompute, bool report) {
  if (molecule == nullptr || !IsObjectPointer(molecule) || molecule->kind != kMoleculeNodeType) {
    return 0;
  }
  // The atoms in pre-order, each with its position in walkLevel, so that a
  // fragment's atoms can be moved in tree order without walking the rest of
  // the molecule for every fragment.
  // A deletion that cuts a long chain splits it once for each cut: the lists
  // keep their room from one split to the next (a split within a split, were
  // there one, uses lists of its own).
  static std::vector<AtomNode*> keptAtoms, keptFragment;
  static bool inUse = false;
  std::vector<AtomNode*> ownAtoms, ownFragment;
  const bool reuse = !inUse;
  struct Release {
    bool reuse;
    ~Release() {
      if (reuse) inUse = false;
    }
  } release{reuse};
  inUse = true;
  std::vector<AtomNode*>& atoms = reuse ? keptAtoms : ownAtoms;
  std::vector<AtomNode*>& fragment = reuse ? keptFragment : ownFragment;
  atoms.clear();
  // Every atom under the molecule in pre-order, as a pre-order walk with the
  // atom mask gives them, without the walker's mask test on every node.
  for (TreeNode* n = molecule->firstChild; n != nullptr;) {
    if (n->kind == kAtomNodeType) {
      n->walkLevel = static_cast<int32_t>(atoms.size());
      atoms.push_back(static_cast<AtomNode*>(n));
    }
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n != molecule && n->nextSibling == nullptr) n = n->parent;
    n = n == nullptr || n == molecule ? nullptr : n->nextSibling;
  }
  if (atoms.empty()) return 0;

  const uint32_t first = NewWalkStamp();
  const int32_t firstSize = Fill(atoms[0], first, nullptr);
  auto* workspace = molecule->parent != nullptr && molecule->parent->kind == kWorkspaceNodeType
                        ? static_cast<WorkspaceNode*>(molecule->parent)
                        : nullptr;
  if (firstSize < static_cast<int32_t>(atoms.size()) && workspace != nullptr) {
    int32_t fragmentNumber = 0;
    int32_t moved = 0;
    std::vector<ResidueNode*> partial;
    // Residues that lost atoms to any fragment: their centres are computed
    // once at the end, not once per fragment (a residue that holds every
    // atom of the file, as converters write them, loses atoms to each of
    // thousands of fragments).
    std::vector<ResidueNode*> cut;
    std::unordered_set<ResidueNode*> cutSeen;
    MoleculeNode* lastPart = nullptr;
    for (AtomNode* start : atoms) {
      // Atoms of the first fragment stay; atoms of fragments already split
      // off have left the molecule.
      if (start->walkStamp == first || start->parent == nullptr || MoleculeOf(start) != molecule) {
        continue;
      }
      const uint32_t stamp = NewWalkStamp();
      fragment.clear();
      Fill(start, stamp, &fragment);
      MoleculeNode* part = NewFragmentMolecule(workspace, lastPart);
      lastPart = part;
      ++fragmentNumber;
      if (report) ShowStructureStatus(kFragmentStatusMessage, fragmentNumber, moved);
      // Bonds that leave the molecule (they should not exist) are not followed
      // out of it.
      std::erase_if(fragment, [&](AtomNode* a) { return MoleculeOf(a) != molecule; });
      std::sort(fragment.begin(), fragment.end(),
                [](const AtomNode* x, const AtomNode* y) { return x->walkLevel < y->walkLevel; });
      partial.clear();
      for (AtomNode* atom : fragment) {
        TreeNode* parent = atom->parent;
        if (parent == molecule) {
          LinkNode(atom, part, kLinkAppend);
        } else if (parent->kind == kResidueNodeType && parent->parent == molecule) {
          auto* residue = static_cast<ResidueNode*>(parent);
          if (residue->walkStamp == stamp && residue->walkLevel == residue->childCount) {
            LinkNode(residue, part, kLinkAppend);
          } else {
            LinkNode(atom, part, kLinkAppend);
            if (residue->walkLevel >= 0) {
              residue->flags |= kResidueModified;
              partial.push_back(residue);
              residue->walkLevel = -1;  // noted once
            }
          }
        }
        ++moved;
        if (report && moved % kStatusEvery == 0) {
          ShowStructureStatus(kFragmentStatusMessage, fragmentNumber, moved);
        }
      }
      for (ResidueNode* residue : partial)
        if (cutSeen.insert(residue).second) cut.push_back(residue);
      RenumberMolecule(part);
      // While numbering is deferred (atoms deleted together), later deletions
      // in the new molecule wait for it too, as they do in the molecules that
      // were there before.
      DeferNumberingOf(part);
      if (recompute) UpdateCentreOfMass(part, false);
    }
    if (recompute) {
      for (ResidueNode* residue : cut) UpdateCentreOfMass(residue, false);
    }
    ForgetWorkspaceIndex(workspace);
  }
  RenumberMolecule(molecule);
  if (recompute) UpdateCentreOfMass(molecule, true);
  return 0;
}

void MergeMolecules(MoleculeNode* target, MoleculeNode* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  const bool inCurrent = IsInCurrentWorkspace(target);
  if (inCurrent && (target->residueCount > 0 || source->residueCount > 0)) {
    AddTreeChangeFlags(kChangeResidueCount, 0);
  }
  for (TreeNode* child = source->firstChild; child != nullptr;) {
    TreeNode* next = child->nextSibling;
    LinkNode(child, target, kLinkAppend);
    child = next;
  }
  if (WorkspaceNode* workspace = WorkspaceOf(source)) ForgetWorkspaceIndex(workspace);
  if (WorkspaceNode* workspace = WorkspaceOf(target)) ForgetWorkspaceIndex(workspace);
  ForgetMoleculeIndex(source);
  FreeNode(source);
  RenumberMolecule(target);
  if (inCurrent) AddTreeChangeFlags(kChangeMoleculeCount, 0);
}

// Atoms are known by their index: the molecules of the run one after another,
// each in pre-order, so that within any molecule made from one of them the
// order of indices is the pre-order. A group is one connected piece and is one
// molecule: the molecule it belongs to is `groupMolecule` (the first ones are
// the molecules there at the start, the others are made at the end in the
// order of their numbers). A residue's members are its atoms that are still
// in it; they always lie in one group, and `anchor` is the first of them.
struct DeferredSplits::State {
  std::vector<MoleculeNode*> molecules;  // the molecules there at the start
  std::vector<NodeRef> moleculeRefs;
  std::vector<int32_t> moleculeStart;    // their first index, and one past the last
  std::vector<AtomNode*> atoms;
  std::unordered_map<const AtomNode*, int32_t> indexOf;
  std::vector<int32_t> bondStart, bonded;  // covalent partners of each atom
  std::vector<uint8_t> alive;
  std::vector<int32_t> residueOf;  // -1 for an atom hanging under its molecule
  std::vector<ResidueNode*> residues;
  std::vector<NodeRef> residueRefs;
  std::vector<int32_t> residueEnd, anchor, members;
  std::vector<int32_t> groupOf;
  std::vector<std::set<int32_t>> groupAtoms;
  std::vector<int32_t> groupMolecule;
  int32_t moleculeCount = 0;  // those there at the start and those to be made

  // Scratch of the searches and residue counts of one cut.
  std::vector<uint32_t> mark;
  uint32_t nextMark = 1;
  std::vector<uint32_t> residueSeen;
  uint32_t cutNumber = 0;

  bool Build(const std::vector<AtomNode*>& listed);
  void MoveDoomedToFront(const std::vector<AtomNode*>& listed);
  void Deleting(int32_t x);
  void Cut(int32_t x, int32_t group);
  bool IsMember(int32_t atom) const {
    const int32_t r = residueOf[atom];
    return r >= 0 && members[r] > 0 && groupOf[anchor[r]] == groupOf[atom];
  }
  // Moves a residue's anchor to its first alive atom in `group` at or after it.
  void SeekAnchor(int32_t r, int32_t group) {
    int32_t a = anchor[r];
    while (a < residueEnd[r] && !(alive[a] != 0 && groupOf[a] == group)) ++a;
    anchor[r] = a;
  }
  void Finish();
};

namespace {

DeferredSplits::State* g_splits = nullptr;

}  // namespace

bool DeferredSplits::State::Build(const std::vector<AtomNode*>& listed) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return false;
  std::unordered_set<const MoleculeNode*> seen;
  for (AtomNode* atom : listed) {
    MoleculeNode* molecule = MoleculeOf(atom);
    if (molecule == nullptr || molecule->parent != workspace) return false;
    if (seen.insert(molecule).second) {
      molecules.push_back(molecule);
      moleculeRefs.emplace_back(molecule);
    }
  }
  for (MoleculeNode* molecule : molecules) {
    // A molecule marked whole for a deletion loses its atoms without cuts.
    if (molecule->walkLevel == 1 || !IsNumberedByPosition(molecule)) return false;
    moleculeStart.push_back(static_cast<int32_t>(atoms.size()));
    for (TreeNode* child = molecule->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kAtomNodeType) {
        atoms.push_back(static_cast<AtomNode*>(child));
        residueOf.push_back(-1);
      } else if (child->kind == kResidueNodeType) {
        const auto r = static_cast<int32_t>(residues.size());
        residues.push_back(static_cast<ResidueNode*>(child));
        residueRefs.emplace_back(child);
        anchor.push_back(static_cast<int32_t>(atoms.size()));
        for (TreeNode* a = child->firstChild; a != nullptr; a = a->nextSibling) {
          if (a->kind != kAtomNodeType) return false;
          atoms.push_back(static_cast<AtomNode*>(a));
          residueOf.push_back(r);
        }
        residueEnd.push_back(static_cast<int32_t>(atoms.size()));
        members.push_back(residueEnd.back() - anchor.back());
      } else {
        return false;
      }
    }
  }
  moleculeStart.push_back(static_cast<int32_t>(atoms.size()));
  const auto n = static_cast<int32_t>(atoms.size());
  indexOf.reserve(atoms.size());
  for (int32_t i = 0; i < n; ++i) indexOf.emplace(atoms[i], i);
  bondStart.reserve(atoms.size() + 1);
  for (int32_t m = 0; m + 1 < static_cast<int32_t>(moleculeStart.size()); ++m) {
    for (int32_t i = moleculeStart[m]; i < moleculeStart[m + 1]; ++i) {
      bondStart.push_back(static_cast<int32_t>(bonded.size()));
      const AtomNode* atom = atoms[i];
      for (int32_t k = 0; k < atom->neighbourCount; ++k) {
        const AtomNode* partner = atom->neighbours[k];
        const uint8_t order = atom->bondOrders[k];
        if (partner == nullptr || order == 0) continue;
        // Orders that are neither covalent nor none join pieces without
        // counting as cuts: such molecules are split at each cut.
        if (!IsCovalentOrder(order)) return false;
        auto it = indexOf.find(partner);
        if (it == indexOf.end() || it->second < moleculeStart[m] || it->second >= moleculeStart[m + 1]) return false;
        bonded.push_back(it->second);
      }
    }
  }
  bondStart.push_back(static_cast<int32_t>(bonded.size()));
  alive.assign(atoms.size(), 1);
  groupOf.resize(atoms.size());
  mark.assign(atoms.size(), 0);
  residueSeen.assign(residues.size(), 0);
  // Each molecule must be one piece to begin with.
  std::vector<int32_t> stack;
  for (int32_t m = 0; m + 1 < static_cast<int32_t>(moleculeStart.size()); ++m) {
    const int32_t first = moleculeStart[m];
    const int32_t end = moleculeStart[m + 1];
    if (first == end) return false;
    int32_t reached = 1;
    mark[first] = 1;
    stack.assign(1, first);
    while (!stack.empty()) {
      const int32_t a = stack.back();
      stack.pop_back();
      for (int32_t k = bondStart[a]; k < bondStart[a + 1]; ++k) {
        const int32_t b = bonded[k];
        if (mark[b] != 0) continue;
        mark[b] = 1;
        ++reached;
        stack.push_back(b);
      }
    }
    if (reached != end - first) return false;
    groupAtoms.emplace_back();
    std::set<int32_t>& group = groupAtoms.back();
    for (int32_t i = first; i < end; ++i) {
      groupOf[i] = m;
      group.insert(group.end(), i);
    }
    groupMolecule.push_back(m);
  }
  std::fill(mark.begin(), mark.end(), 0);
  nextMark = 1;
  moleculeCount = static_cast<int32_t>(molecules.size());
  return true;
}

// The residues all of whose atoms are listed, and the listed atoms that hang
// under their molecule, go to the front of their molecule in the order they
// will be freed: each is then unlinked without a walk past the rest of the
// molecule, which keeps its order. Nothing else looks at the order of the
// children until the end, and these are gone by then.
void DeferredSplits::State::MoveDoomedToFront(const std::vector<AtomNode*>& listed) {
  std::vector<int32_t> listedOf(residues.size(), 0), lastListed(residues.size(), 0);
  std::vector<std::pair<int32_t, TreeNode*>> doomed;  // when freed, what
  for (size_t k = 0; k < listed.size(); ++k) {
    auto it = indexOf.find(listed[k]);
    if (it == indexOf.end()) continue;
    const int32_t r = residueOf[it->second];
    if (r < 0) {
      doomed.emplace_back(static_cast<int32_t>(k), listed[k]);
    } else {
      listedOf[r] += 1;
      lastListed[r] = static_cast<int32_t>(k);
    }
  }
  for (size_t r = 0; r < residues.size(); ++r) {
    const int32_t first = residueEnd[r] - static_cast<int32_t>(residues[r]->childCount);
    if (listedOf[r] == residueEnd[r] - first) doomed.emplace_back(lastListed[r], residues[r]);
  }
  std::sort(doomed.begin(), doomed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_map<TreeNode*, std::vector<TreeNode*>> fronts;
  for (const auto& [when, node] : doomed) fronts[node->parent].push_back(node);
  for (auto& [molecule, front] : fronts) MoveChildrenToFront(molecule, front);
}

void DeferredSplits::State::Deleting(int32_t x) {
  if (alive[x] == 0) return;
  // DeleteAtom splits when it takes more than one covalent bond away.
  int32_t covalent = 0;
  for (int32_t k = bondStart[x]; k < bondStart[x + 1]; ++k) covalent += alive[bonded[k]];
  const int32_t group = groupOf[x];
  const bool member = IsMember(x);
  alive[x] = 0;
  groupAtoms[group].erase(x);
  if (member) {
    const int32_t r = residueOf[x];
    if (--members[r] > 0 && anchor[r] == x) SeekAnchor(r, group);
  }
  if (covalent > 1 && !groupAtoms[group].empty()) Cut(x, group);
}

void DeferredSplits::State::Cut(int32_t x, int32_t group) {
  // One search from each partner; searches that meet are one side.
  std::vector<int32_t> starts;
  for (int32_t k = bondStart[x]; k < bondStart[x + 1]; ++k) {
    const int32_t b = bonded[k];
    if (alive[b] != 0 && std::find(starts.begin(), starts.end(), b) == starts.end()) starts.push_back(b);
  }
  const auto d = static_cast<int32_t>(starts.size());
  if (d < 2) return;
  if (nextMark > UINT32_MAX - 64) {
    std::fill(mark.begin(), mark.end(), 0);
    nextMark = 1;
  }
  const uint32_t base = nextMark;
  nextMark += static_cast<uint32_t>(d);
  std::vector<std::vector<int32_t>> found(static_cast<size_t>(d));
  std::vector<size_t> head(static_cast<size_t>(d), 0);
  std::vector<int32_t> side(static_cast<size_t>(d));
  auto sideOf = [&side](int32_t s) {
    while (side[s] != s) s = side[s] = side[side[s]];
    return s;
  };
  for (int32_t s = 0; s < d; ++s) {
    side[s] = s;
    found[s].push_back(starts[s]);
    mark[starts[s]] = base + static_cast<uint32_t>(s);
  }
  int32_t sides = d;
  for (;;) {
    bool moved = false;
    for (int32_t s = 0; s < d; ++s) {
      if (head[s] == found[s].size()) continue;
      moved = true;
      const int32_t a = found[s][head[s]++];
      for (int32_t k = bondStart[a]; k < bondStart[a + 1]; ++k) {
        const int32_t b = bonded[k];
        if (alive[b] == 0) continue;
        if (mark[b] >= base && mark[b] < base + static_cast<uint32_t>(d)) {
          const int32_t p = sideOf(s);
          const int32_t q = sideOf(static_cast<int32_t>(mark[b] - base));
          if (p != q) {
            side[q] = p;
            if (--sides == 1) return;  // the cut left one piece
          }
        } else {
          mark[b] = base + static_cast<uint32_t>(s);
          found[s].push_back(b);
        }
      }
    }
    if (!moved) break;
    int32_t open = 0;
    std::vector<uint8_t> counted(static_cast<size_t>(d), 0);
    for (int32_t s = 0; s < d; ++s) {
      const int32_t p = sideOf(s);
      if (head[s] < found[s].size() && counted[p] == 0) {
        counted[p] = 1;
        ++open;
      }
    }
    if (open <= 1) break;
  }

  // The pieces: each side that was used up, and the rest of the group.
  struct Piece {
    std::vector<int32_t> atoms;  // empty for the rest
    bool open = false;
    int32_t group = -1;
    int32_t first = 0;
    int32_t rank = -1;  // order among the pieces that leave
  };
  std::vector<Piece> pieces;
  {
    std::vector<int32_t> pieceOfSide(static_cast<size_t>(d), -1);
    for (int32_t s = 0; s < d; ++s) {
      const int32_t p = sideOf(s);
      if (pieceOfSide[p] < 0) {
        pieceOfSide[p] = static_cast<int32_t>(pieces.size());
        pieces.emplace_back();
      }
      Piece& piece = pieces[pieceOfSide[p]];
      if (head[s] < found[s].size()) piece.open = true;
      piece.atoms.insert(piece.atoms.end(), found[s].begin(), found[s].end());
    }
  }
  // The largest or the one still open stays in the group without its atoms
  // being touched.
  size_t rest = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (pieces[p].open || (!pieces[rest].open && pieces[p].atoms.size() > pieces[rest].atoms.size())) rest = p;
  }
  pieces[rest].atoms.clear();
  pieces[rest].group = group;

  // Members of each residue in each enumerated piece, before the groups change.
  ++cutNumber;
  std::vector<int32_t> touched;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> counts;  // per touched residue: piece, members
  std::unordered_map<int32_t, int32_t> slot;
  for (size_t p = 0; p < pieces.size(); ++p) {
    for (int32_t a : pieces[p].atoms) {
      const int32_t r = residueOf[a];
      if (r < 0 || !IsMember(a)) continue;
      if (residueSeen[r] != cutNumber) {
        residueSeen[r] = cutNumber;
        slot[r] = static_cast<int32_t>(touched.size());
        touched.push_back(r);
        counts.emplace_back();
      }
      auto& c = counts[slot[r]];
      if (c.empty() || c.back().first != static_cast<int32_t>(p)) c.emplace_back(static_cast<int32_t>(p), 0);
      c.back().second += 1;
    }
  }
  for (Piece& piece : pieces) {
    if (piece.group >= 0) continue;
    piece.group = static_cast<int32_t>(groupAtoms.size());
    groupAtoms.emplace_back();
    groupMolecule.push_back(-1);
    std::set<int32_t>& own = groupAtoms.back();
    for (int32_t a : piece.atoms) {
      groupOf[a] = piece.group;
      groupAtoms[group].erase(a);
      own.insert(a);
    }
  }
  for (Piece& piece : pieces) piece.first = *groupAtoms[piece.group].begin();
  size_t stays = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (pieces[p].first < pieces[stays].first) stays = p;
  }
  std::vector<size_t> leaving;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (p != stays) leaving.push_back(p);
  }
  std::sort(leaving.begin(), leaving.end(), [&pieces](size_t a, size_t b) { return pieces[a].first < pieces[b].first; });
  groupMolecule[pieces[stays].group] = groupMolecule[group];
  for (size_t k = 0; k < leaving.size(); ++k) {
    pieces[leaving[k]].rank = static_cast<int32_t>(k);
    groupMolecule[pieces[leaving[k]].group] = moleculeCount++;
  }

  // A residue cut between pieces: the staying piece keeps it when it holds
  // some of it; else the pieces leave in turn, each taking its members loose
  // while others remain, and the last takes the residue.
  for (size_t t = 0; t < touched.size(); ++t) {
    const int32_t r = touched[t];
    std::vector<int32_t> inPiece(pieces.size(), 0);
    int32_t listedCount = 0;
    for (const auto& [p, c] : counts[t]) {
      inPiece[p] += c;
      listedCount += c;
    }
    inPiece[rest] = members[r] - listedCount;
    int32_t holding = 0;
    for (size_t p = 0; p < pieces.size(); ++p) holding += inPiece[p] > 0 ? 1 : 0;
    if (holding <= 1) continue;
    size_t keeper = pieces.size();
    if (inPiece[stays] > 0) {
      keeper = stays;
    } else {
      keeper = pieces.size();
      for (size_t p = 0; p < pieces.size(); ++p) {
        if (inPiece[p] > 0 && (keeper == pieces.size() || pieces[p].rank > pieces[keeper].rank)) keeper = p;
      }
    }
    members[r] = inPiece[keeper];
    residues[r]->flags |= kResidueModified;
    SeekAnchor(r, pieces[keeper].group);
  }
}

void DeferredSplits::State::Finish() {
  // The group of each molecule still holding atoms.
  std::vector<int32_t> groupOfMolecule(static_cast<size_t>(moleculeCount), -1);
  for (size_t g = 0; g < groupAtoms.size(); ++g) {
    if (!groupAtoms[g].empty()) groupOfMolecule[groupMolecule[g]] = static_cast<int32_t>(g);
  }
  const auto original = static_cast<int32_t>(molecules.size());
  WorkspaceNode* workspace = GetWorkspace();
  std::vector<MoleculeNode*> made(static_cast<size_t>(moleculeCount), nullptr);
  MoleculeNode* last = nullptr;
  bool changed = false;
  for (int32_t m = original; m < moleculeCount; ++m) {
    if (groupOfMolecule[m] < 0) continue;
    made[m] = NewFragmentMolecule(workspace, last);
    last = made[m];
    changed = true;
  }
  // What each new molecule takes, in order: whole residues at their first
  // member, loose atoms.
  std::vector<std::vector<TreeNode*>> items(static_cast<size_t>(moleculeCount));
  for (int32_t a = 0; a < static_cast<int32_t>(atoms.size()); ++a) {
    if (alive[a] == 0) continue;
    const int32_t m = groupMolecule[groupOf[a]];
    if (m < original) continue;
    const int32_t r = residueOf[a];
    if (IsMember(a)) {
      if (anchor[r] == a) items[m].push_back(residues[r]);
    } else {
      items[m].push_back(atoms[a]);
    }
  }
  // Each node leaves from the front of its old list, in the order it is
  // appended to its new one.
  std::unordered_map<TreeNode*, std::vector<TreeNode*>> leaving;
  std::vector<TreeNode*> parents;
  for (int32_t m = original; m < moleculeCount; ++m) {
    for (TreeNode* item : items[m]) {
      std::vector<TreeNode*>& list = leaving[item->parent];
      if (list.empty()) parents.push_back(item->parent);
      list.push_back(item);
    }
  }
  for (TreeNode* parent : parents) MoveChildrenToFront(parent, leaving[parent]);
  for (int32_t m = original; m < moleculeCount; ++m) {
    for (TreeNode* item : items[m]) LinkNode(item, made[m], kLinkAppend);
  }
  // Residues left without members went when their last member did.
  for (size_t r = 0; r < residues.size(); ++r) {
    if (members[r] > 0) continue;
    if (auto* residue = residueRefs[r].Get<ResidueNode>()) {
      if (residue->childCount == 0) DeleteResidue(residue, false);
    }
  }
  // A molecule there at the start went when its last atom did; the others
  // are numbered again with the rest of the deletion.
  for (int32_t m = 0; m < original; ++m) {
    auto* molecule = moleculeRefs[m].Get<MoleculeNode>();
    if (molecule == nullptr) continue;
    if (groupOfMolecule[m] < 0) {
      if (molecule->childCount == 0) DeleteMolecule(molecule, false);
      changed = true;
    } else if (!NoteDeferredNumberingChange(molecule)) {
      RenumberMolecule(molecule);
    }
  }
  for (int32_t m = original; m < moleculeCount; ++m) {
    if (made[m] != nullptr) RenumberMolecule(made[m]);
  }
  if (changed) ForgetWorkspaceIndex(workspace);
}

DeferredSplits::DeferredSplits(const std::vector<AtomNode*>& atoms) {
  if (g_splits != nullptr || atoms.empty()) return;
  auto* state = new State;
  if (!state->Build(atoms)) {
    delete state;
    return;
  }
  state->MoveDoomedToFront(atoms);
  state_ = state;
  g_splits = state;
}

DeferredSplits::~DeferredSplits() {
  // Left by an error: the molecules are still made, so that none is left in
  // more than one piece.
  try {
    Finish();
  } catch (...) {
  }
}

void DeferredSplits::Finish() {
  if (state_ == nullptr) return;
  State* state = state_;
  state_ = nullptr;
  g_splits = nullptr;
  struct Free {
    State* state;
    ~Free() { delete state; }
  } free{state};
  state->Finish();
}

bool NoteDeferredSplitDeletion(AtomNode* atom) {
  if (g_splits == nullptr || atom == nullptr) return false;
  auto it = g_splits->indexOf.find(atom);
  if (it == g_splits->indexOf.end()) return false;
  g_splits->Deleting(it->second);
  return true;
}

}  // namespace core
