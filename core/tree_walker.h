// The tree walker: the one cursor with which the program visits the object
// tree. A walk is chosen by a mode and filtered by a kind mask; the walker
// always holds the next accepted node before it returns the current one, so
// the caller may free, unlink or relink the node it just received.
//
//   TreeWalker w;
//   BeginWalk(&w, start, kWalkPreOrder, kMaskAtoms);
//   while (TreeNode* node = NextWalkNode(&w)) { ... }
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Walk modes.
enum WalkMode : uint32_t {
  kWalkPreOrder = 0,          // the start's subtree, parents first
  kWalkPostOrder = 1,         // the start's subtree, children first, start last
  kWalkChildren = 2,          // the start's children
  kWalkSiblings = 3,          // the start and its following siblings
  kWalkNeighbours = 4,        // bonded neighbours of an atom, in slot order
  kWalkListMembers = 5,       // members of an atom list
  kWalkListMolecules = 6,     // distinct molecules of a list's members
  kWalkBonds = 7,             // every bond of the subtree once
  kWalkBreadthFirst = 10,     // breadth-first over bonds from an atom
  kWalkBreadthFirstList = 11, // breadth-first from every member of a list
  kWalkPathBack = 12,         // from the last breadth-first node back to a stop node
  kWalkPathFromOrigin = 13,   // the same path, origin first
  kWalkSmallestRing = 14,     // the smallest ring through an atom
  kWalkAtomConstraints = 15,  // entries of an atom constraint list
  kWalkConstraintAtoms = 16,  // atoms of a constraint record
  kWalkListResidues = 17,     // distinct residues of a list's members
};

// Kind mask bits. A node is accepted when it passes the structure test (0x1
// nodes with children, 0x2 nodes without) and the kind test.
inline constexpr uint32_t kMaskWithChildren = 0x1;
inline constexpr uint32_t kMaskWithoutChildren = 0x2;
inline constexpr uint32_t kMaskWorkspace = 0x20;
inline constexpr uint32_t kMaskMolecule = 0x40;
inline constexpr uint32_t kMaskResidue = 0x80;
inline constexpr uint32_t kMaskAtom = 0x100;
inline constexpr uint32_t kMaskNamedSelection = 0x200;
inline constexpr uint32_t kMaskConstraint = 0x400;
inline constexpr uint32_t kMaskAtomConstraintList = 0x800;
inline constexpr uint32_t kMaskShownAtom = 0x1000;  // atoms other than hidden united-atom hydrogens
inline constexpr uint32_t kMaskAtomVectorSet = 0x2000;
inline constexpr uint32_t kMaskModeSet = 0x4000;
inline constexpr uint32_t kMaskAnnotation = 0x8000;
inline constexpr uint32_t kMaskUnusedKind = 0x10000;
inline constexpr uint32_t kMaskAromaticRing = 0x20000;
inline constexpr uint32_t kMaskHolder = 0xFFFFF;  // a holder passes with any bit of it

// Masks the program uses often.
inline constexpr uint32_t kMaskAtoms = 0x10F;
inline constexpr uint32_t kMaskShownAtoms = 0x100F;
inline constexpr uint32_t kMaskMoleculesWithChildren = 0x41;
inline constexpr uint32_t kMaskResidues = 0x8F;
inline constexpr uint32_t kMaskStructure = 0x1EF;  // workspace, molecules, residues, atoms
inline constexpr uint32_t kMaskUpToAnnotations = 0xFFFF;
inline constexpr uint32_t kMaskModeSets = 0x400F;
inline constexpr uint32_t kMaskAromaticRings = 0x2000F;
inline constexpr uint32_t kMaskEverything = 0xFFFFF;

struct TreeWalker {
  TreeNode* start;     // start node; the list node for list modes; the stop node for 12 and 13
  uint32_t mode;
  uint32_t kindMask;
  TreeNode* next;      // what the next call returns, already accepted; null at the end
  int32_t index;       // position in a list or neighbour array
  TreeNode* current;   // the node returned last
  int32_t bondIndex;   // modes 4 and 7: neighbour slot of the bond of the node returned last
  uint32_t stamp;      // this walk's stamp
  TreeNode* tail;      // modes 10 and 11: the last node of the breadth-first queue
};

// The stop node that matches no node: a path walk (modes 12 and 13) given it
// runs all the way back to the search origin.
TreeNode* NoNodeStop();

// Sets up the walk and places `next` on the first accepted node. A null start
// gives an empty walk in every mode. Modes 12 and 13 continue a breadth-first
// walk on the same walker from its current node.
void BeginWalk(TreeWalker* walker, TreeNode* start, uint32_t mode, uint32_t kindMask);
// Returns `next` (null at the end) and moves `next` on.
TreeNode* NextWalkNode(TreeWalker* walker);
// Modes 0-3: sets `next` to the node. Modes 4-7, 10 and 12-17: steps until
// `next` is the node or the walk ends. Modes 8, 9 and 11: nothing.
void SeekWalk(TreeWalker* walker, TreeNode* node);
// The structure test and the kind test; a null node counts as accepted.
bool IsNodeAccepted(const TreeNode* node, uint32_t kindMask);
// Mode 4: the start atom's order in slot bondIndex; mode 7: the current atom's;
// otherwise 0.
uint8_t GetWalkBondOrder(const TreeWalker* walker);
// Mode 4: (start, current); mode 7: (current, its neighbour in slot bondIndex);
// mode 14: (current, next), for the last ring atom the ring-closing bond.
// Other modes leave the outputs unchanged.
void GetWalkBondAtoms(const TreeWalker* walker, AtomNode** first, AtomNode** second);

// A fresh stamp: the counter plus one (0 is never handed out, since new nodes
// carry 0).
uint32_t NewWalkStamp();
// Puts the stamp counter back to its start (tests).
void ResetWalkStampCounter();

}  // namespace core
