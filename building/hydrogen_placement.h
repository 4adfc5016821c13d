// Hydrogens added to atoms whose other neighbours are already in place (a
// residue completed from its template on the heavy atoms of a file): each is
// put where the neighbours leave room for it, not where the template's
// internal coordinates put it in the template's own conformation. A hydrogen
// whose place the neighbours fix (the fourth bond of a tetrahedral centre,
// the third of a trigonal one, the pair of a methylene group) goes there; a
// hydrogen that can turn about its bond (hydroxyl, thiol, methyl, ammonium)
// is turned away from the atoms around it and, when it is polar, toward an
// acceptor at hydrogen-bond distance.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace building {

// The atoms around a place: a grid of cells over the atoms of a node, to
// which placed atoms are added. Queries reach at most kSurroundingsReach.
// The cells over the node's atoms (and one cell around them) are an array
// of lists; a cell beyond them, or every cell when the atoms are spread so
// thinly that the array would hold many more cells than atoms, is kept in a
// table. Either way the atoms of a cell are met in the order they were added.
inline constexpr double kSurroundingsReach = 3.2;  // Angstrom

class AtomSurroundings {
 public:
  AtomSurroundings() = default;
  // Every atom under `node` (a workspace, molecule or residue).
  explicit AtomSurroundings(TreeNode* node);
  // The atoms given, in the order given (a reader's atoms in the order it
  // made them, when that is still the order of the tree: the same as the
  // surroundings of the structure, without a descent through it).
  explicit AtomSurroundings(const std::vector<AtomNode*>& atoms);
  void Add(AtomNode* atom);
  // Calls `f` for every atom held within `reach` (at most kSurroundingsReach) of `p`.
  void ForEachNear(const Vector3& p, double reach, const std::function<void(AtomNode*)>& f) const;

 private:
  struct Key {
    int32_t x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  static Key KeyOf(const Vector3& p);
  // The atoms under `node` in pre-order, each with its cell, worked out in
  // the same descent (a read holds every atom of a large file).
  static void Collect(TreeNode* node, std::vector<AtomNode*>* atoms, std::vector<Key>* keys);
  // Holds `atoms`, whose cells are `keys`, in their order.
  void Hold(const std::vector<AtomNode*>& atoms, const std::vector<Key>& keys);
  // Add with the atom's cell already worked out.
  void AddAt(AtomNode* atom, const Key& k);
  // The array's index of a cell, or -1 for a cell kept in the table.
  int64_t CellIndex(const Key& k) const;
  // A cell outside the array, in the table.
  struct Slot {
    Key key{0, 0, 0};
    int32_t head = -1, tail = -1;  // head -1: the slot is free
  };
  // The cell's slot, or null when it holds no atom.
  const Slot* TableSlot(const Key& k) const;
  // The cell's slot, made when it held no atom.
  Slot* AddTableSlot(const Key& k);
  // The entry's cell list, first and last entry: `entry` goes last.
  void Append(int32_t& head, int32_t& tail, int32_t entry);

  Key low_{0, 0, 0};
  int64_t size_[3] = {0, 0, 0};
  std::vector<int32_t> head_, tail_;  // per cell of the array: first and last entry, -1 for none
  std::vector<AtomNode*> held_;        // every atom, one entry each
  std::vector<int32_t> next_;          // per entry: the next entry of its cell, -1 for none
  // The cells outside the array (all of them for a structure whose box would
  // need too large an array): open addressing over a power of two of slots,
  // at most half of them used.
  std::vector<Slot> table_;
  size_t tableUsed_ = 0;
};

// An oxygen, or a nitrogen with no hydrogen and fewer than three heavy
// neighbours: an atom a polar hydrogen may point at.
bool IsHydrogenBondAcceptor(const AtomNode* atom);

// One hydrogen to place: its atom (bonded to its heavy atom alone), its bond
// length, the angle it makes at the heavy atom with a neighbour of the heavy
// atom (radians; 0 for the ideal angle of the centre), and where
// the template would put it (`hint`, when it can), which decides which of
// two or three equivalent places it takes.
struct AddedHydrogen {
  AtomNode* atom = nullptr;
  // The atom it hangs on; null for its only neighbour. (A heavy atom added
  // on an atom in place is placed the same way: then its other bonds lead
  // to atoms still to be placed.)
  AtomNode* centre = nullptr;
  double length = 1.0;
  double angle = 0.0;
  const AtomNode* anglePartner = nullptr;  // the neighbour the angle is measured to
  bool hasHint = false;
  Vector3 hint{};
};

// Places the hydrogens whose heavy atom and every other neighbour of it are
// placed (`isPlaced`); hydrogens bonded to a metal-bound nitrogen or oxygen
// ignore the metal. `around` gives the atoms a turning hydrogen keeps away
// from (null: the atoms of the heavy atom's residue and its neighbours).
// Answers the hydrogens placed (the caller adds them to `around`); the
// others are left for the caller.
std::vector<AtomNode*> PlaceHydrogensByNeighbours(const std::vector<AddedHydrogen>& hydrogens,
                                                  const std::function<bool(const AtomNode*)>& isPlaced,
                                                  const AtomSurroundings* around);

}  // namespace building
