// Residue order along the backbone.
#include "core/residue_order.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"

namespace core {

namespace {

// The other spelling of a nucleotide atom name: "O3*" <-> "O3'"; empty when
// the name has neither mark.
std::string OtherSpelling(const char* name) {
  std::string other(name);
  for (char& c : other) {
    // Only the first mark is swapped: "O3*" gives "O3'", and a second mark further on would stay
    // as it is.
    if (c == '*') {
      c = '\'';
      return other;
    }
    if (c == '\'') {
      c = '*';
      return other;
    }
  }
  return {};
}

// Compares pool offsets instead of characters. Offset 0 matches nothing, not even an atom whose
// own nameOffset is 0.
AtomNode* FindAtomWithName(const ResidueNode* residue, uint32_t offset) {
  if (offset == 0) return nullptr;
  for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind == kAtomNodeType && static_cast<AtomNode*>(n)->nameOffset == offset) return static_cast<AtomNode*>(n);
  }
  return nullptr;
}

// The residue kind picks the link atom's name, then the lowest neighbour slot that leads into
// another residue wins. From an amino acid's "C", the bonds to its own CA and O are passed over
// and the N of the next residue gives the answer. The partner's name is not checked, so a bond
// from the link atom into any other residue counts.
ResidueNode* NeighbourResidueThrough(const ResidueNode* residue, const char* aminoName, const char* nucleotideName) {
  const char* name = IsAminoAcidResidue(residue) ? aminoName : IsNucleotideResidue(residue) ? nucleotideName : nullptr;
  if (name == nullptr) return nullptr;
  AtomNode* link = FindResidueAtom(residue, name);
  if (link == nullptr) return nullptr;
  for (int i = 0; i < link->neighbourCount; ++i) {
    AtomNode* partner = link->neighbours[i];
    if (partner == nullptr) continue;
    ResidueNode* other = ResidueOf(partner);
    if (other != nullptr && other != residue) return other;
  }
  return nullptr;
}

// The residues under a molecule, or under every molecule of a workspace, in
// tree order.
std::vector<ResidueNode*> ResiduesUnder(TreeNode* node) {
  std::vector<ResidueNode*> residues;
  auto collect = [&](TreeNode* molecule) {
    for (TreeNode* n = molecule->firstChild; n != nullptr; n = n->nextSibling)
      if (n->kind == kResidueNodeType) residues.push_back(static_cast<ResidueNode*>(n));
  };
  // Null, or a node that is neither molecule nor workspace, gives an empty list, and sorting it
  // then changes nothing.
  if (node == nullptr) return residues;
  if (node->kind == kMoleculeNodeType) {
    collect(node);
  } else if (node->kind == kWorkspaceNodeType) {
    for (TreeNode* m = node->firstChild; m != nullptr; m = m->nextSibling)
      if (m->kind == kMoleculeNodeType) collect(m);
  }
  return residues;
}

AtomNode* FirstAtomOf(ResidueNode* residue) {
  for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAtomNodeType) return static_cast<AtomNode*>(n);
  return nullptr;
}

}  // namespace

bool IsAminoAcidResidue(const ResidueNode* residue) {
  return residue != nullptr &&
         (residue->residueKind == kResidueAminoAcid || residue->residueKind == kResidueAminoAcidUnmatched);
}

bool IsNucleotideResidue(const ResidueNode* residue) {
  return residue != nullptr &&
         (residue->residueKind == kResidueNucleotide || residue->residueKind == kResidueNucleotideUnmatched);
}

AtomNode* FindResidueAtom(const ResidueNode* residue, const char* name) {
  if (residue == nullptr || name == nullptr) return nullptr;
  // The spelling as given is tried first; the other one matters only when no atom of the residue
  // bears that name.
  if (AtomNode* atom = FindAtomWithName(residue, FindPooledString(name))) return atom;
  const std::string other = OtherSpelling(name);
  return other.empty() ? nullptr : FindAtomWithName(residue, FindPooledString(other.c_str()));
}

ResidueNode* FindFollowingResidue(const ResidueNode* residue) { return NeighbourResidueThrough(residue, "C", "O3'"); }

ResidueNode* FindPrecedingResidue(const ResidueNode* residue) { return NeighbourResidueThrough(residue, "N", "P"); }

// Walks the chain and links each residue behind the one before it. With the bonds A-B-C and the
// tree order A, C, B, the first step moves B behind A, which gives A, B, C; C then already stands
// behind B and is left alone.
void MoveChainIntoOrder(ResidueNode* head) {
  if (head == nullptr) return;
  std::unordered_set<const ResidueNode*> placed{head};
  ResidueNode* current = head;
  // The insert fails on a residue that was already placed, which ends the walk when a chain runs
  // back into itself.
  for (ResidueNode* next = FindFollowingResidue(current); next != nullptr && placed.insert(next).second;
       next = FindFollowingResidue(current)) {
    if (next->parent != head->parent) break;  // chains never leave their molecule
    // A residue already in place is not relinked, so a chain that is in order does not raise
    // CountLinkChanges.
    if (current->nextSibling != next) LinkNode(next, current, kLinkAfter);
    current = next;
  }
}

void SortResiduesByBackbone(TreeNode* moleculeOrWorkspace) {
  // The list is complete before anything is relinked, so the moves below cannot disturb the loops
  // over it.
  const std::vector<ResidueNode*> residues = ResiduesUnder(moleculeOrWorkspace);
  std::unordered_map<const ResidueNode*, ResidueNode*> following;
  std::unordered_set<const ResidueNode*> hasPredecessor;
  for (ResidueNode* residue : residues) {
    ResidueNode* next = FindFollowingResidue(residue);
    if (next == nullptr) continue;
    following[residue] = next;
    hasPredecessor.insert(next);
  }
  // Heads in tree order; a cyclic chain has none and keeps its order.
  for (ResidueNode* residue : residues) {
    // A head has a following residue and is nobody's following residue: in A-B-C only A passes. If
    // two heads lead to the same residue of their molecule, the head later in tree order ends up
    // with it, since its chain is moved last.
    if (following.count(residue) == 0 || hasPredecessor.count(residue) != 0) continue;
    MoveChainIntoOrder(residue);
  }
}

// Steps back along the chain while the secondary-structure code stays the same. With the codes 1 1
// 2 2 2 and an atom in the fourth residue, the walk stops at the third and returns the first atom
// among its children.
AtomNode* FindRunStartAtom(AtomNode* atom) {
  ResidueNode* residue = atom != nullptr ? ResidueOf(atom) : nullptr;
  if (residue == nullptr) return atom;
  const int32_t code = residue->secondaryStructure;
  ResidueNode* first = residue;
  // Ends the walk on a cyclic chain whose residues all share one code: in the ring A-B-C, starting
  // at A, it visits C and B, meets A again and stops at B.
  std::unordered_set<const ResidueNode*> seen{residue};
  for (ResidueNode* before = FindPrecedingResidue(first);
       before != nullptr && before->secondaryStructure == code && seen.insert(before).second;
       before = FindPrecedingResidue(first))
    first = before;
  AtomNode* found = FirstAtomOf(first);
  return found != nullptr ? found : atom;
}

// The same walk in the other direction. The result is the first atom of the run's last residue,
// not that residue's last atom; with the codes 1 1 2 2 2 and a start in the third residue, it
// comes from the fifth.
AtomNode* FindRunEndAtom(AtomNode* atom) {
  ResidueNode* residue = atom != nullptr ? ResidueOf(atom) : nullptr;
  if (residue == nullptr) return atom;
  const int32_t code = residue->secondaryStructure;
  ResidueNode* last = residue;
  std::unordered_set<const ResidueNode*> seen{residue};
  for (ResidueNode* after = FindFollowingResidue(last);
       after != nullptr && after->secondaryStructure == code && seen.insert(after).second;
       after = FindFollowingResidue(last))
    last = after;
  AtomNode* found = FirstAtomOf(last);
  return found != nullptr ? found : atom;
}

}  // namespace core
