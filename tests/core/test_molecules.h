// Building small molecular systems in tests: a fixture with a fresh heap,
// string pool, element table and current workspace, builders for atoms,
// residues, bonds and known molecules, and a check of the invariants that
// every edit of the tree must keep.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/atom_numbering.h"
#include "core/change_mask.h"
#include "core/core_state.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/fragments.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "tests/support/core_roles_recorder.h"
#include "../support/recorded_error_reports.h"

namespace test_molecules {

inline constexpr int kH = 1;
inline constexpr int kC = 6;
inline constexpr int kN = 7;
inline constexpr int kO = 8;

// Messages shown while a test runs (warnings and errors), by number.
inline std::vector<int32_t>& ShownMessages() {
  static std::vector<int32_t> shown;
  return shown;
}

inline void RecordMessage(MessageKind, int32_t id, const char*) { ShownMessages().push_back(id); }

// Bonds two atoms, ignoring valence and keeping lone atoms: the plain way to
// lay out a test molecule.
inline void Bond(AtomNode* a, AtomNode* b, int order = kBondSingle) {
  ASSERT_TRUE(SetBondOrder(a, b, order, true, false, false, true));
}

inline void Place(AtomNode* atom, double x, double y, double z) {
  atom->point.x = x;
  atom->point.y = y;
  atom->point.z = z;
}

// Every atom under `node` in pre-order.
inline std::vector<AtomNode*> AtomsOf(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  return atoms;
}

// The workspace's molecules, empty ones included.
inline std::vector<MoleculeNode*> MoleculesOf(WorkspaceNode* workspace) {
  std::vector<MoleculeNode*> molecules;
  for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind == kMoleculeNodeType) molecules.push_back(static_cast<MoleculeNode*>(n));
  }
  return molecules;
}

// An empty molecular system: the core state fresh (ResetCoreState),
// a string pool and element table, a fresh recorder in every
// role core calls up through (test_support::CoreRoles()), and a new current
// workspace. EndSystem undoes it.
inline WorkspaceNode* StartEmptySystem() {
  ResetCoreState();
  test_support::InstallFreshCoreRoles();
  InitStringPool();
  InstallElementTable(BuildElementTable(false));
  WorkspaceNode* workspace = NewWorkspace();
  SetWorkspace(workspace);
  return workspace;
}

inline void EndSystem() {
  test_support::CoreRolesRecorder::Uninstall();
  ResetCoreState();
}

class StructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!IsStringLibraryLoaded()) {
      ASSERT_TRUE(
          OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
          << error;
    }
    ResetErrorFrames();
    ShownMessages().clear();
    test_support::RecordErrorReports(RecordMessage);
    workspace_ = StartEmptySystem();
  }

  void TearDown() override {
    EndSystem();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }

  MoleculeNode* Molecule(const char* name = nullptr) { return NewMolecule(workspace_, name); }

  // A residue appended to the molecule and numbered after its others.
  ResidueNode* Residue(MoleculeNode* molecule, const char* name) {
    auto* residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
    LinkNode(residue, molecule, kLinkAppend);
    residue->nameOffset = InternString(name);
    residue->number = molecule->residueCount++;
    residue->sequenceNumber = residue->number + 1;
    return residue;
  }

  std::vector<AtomNode*> Atoms(TreeNode* parent, int count, int element = kC) {
    std::vector<AtomNode*> atoms;
    for (int i = 0; i < count; ++i) atoms.push_back(NewAtom(parent, element));
    return atoms;
  }

  // A molecule of `count` atoms of `element` with the given bonds (atom
  // indices), all single unless an order is given.
  struct GraphBond {
    int a, b, order = kBondSingle;
  };
  std::vector<AtomNode*> Graph(int count, const std::vector<GraphBond>& bonds, int element = kC) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms = Atoms(molecule, count, element);
    for (const GraphBond& b : bonds) Bond(atoms[b.a], atoms[b.b], b.order);
    return atoms;
  }

  std::vector<AtomNode*> Chain(int count, int element = kC) {
    std::vector<GraphBond> bonds;
    for (int i = 0; i + 1 < count; ++i) bonds.push_back({i, i + 1});
    return Graph(count, bonds, element);
  }

  std::vector<AtomNode*> RingOf(int count, int order = kBondSingle) {
    std::vector<GraphBond> bonds;
    for (int i = 0; i < count; ++i) bonds.push_back({i, (i + 1) % count, order});
    return Graph(count, bonds);
  }

  // Known molecules (carbon skeletons).
  std::vector<AtomNode*> Cyclohexane() { return RingOf(6); }
  // Atoms 0-9; the fused bond joins atoms 4 and 9.
  std::vector<AtomNode*> Naphthalene() {
    return Graph(10, {{0, 1, 4},
                      {1, 2, 4},
                      {2, 3, 4},
                      {3, 4, 4},
                      {4, 9, 4},
                      {9, 0, 4},
                      {4, 5, 4},
                      {5, 6, 4},
                      {6, 7, 4},
                      {7, 8, 4},
                      {8, 9, 4}});
  }
  // Bridgeheads 0 and 3; two-carbon bridges 1-2 and 4-5; one-carbon bridge 6.
  std::vector<AtomNode*> Norbornane() {
    return Graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 3}});
  }
  // Corners 0-7 of a cube: 0-3 the bottom face, 4-7 the top face.
  std::vector<AtomNode*> Cubane() {
    return Graph(8, {{0, 1},
                     {1, 2},
                     {2, 3},
                     {3, 0},
                     {4, 5},
                     {5, 6},
                     {6, 7},
                     {7, 4},
                     {0, 4},
                     {1, 5},
                     {2, 6},
                     {3, 7}});
  }

  // The invariants every edit keeps: neighbour lists mirror each other; no
  // covalent bond joins two molecules; every molecule is one connected
  // fragment; atom and residue numbers are pre-order positions and the
  // residue count is right.
  void ExpectConsistent() {
    for (MoleculeNode* molecule : MoleculesOf(workspace_)) {
      std::vector<AtomNode*> atoms = AtomsOf(molecule);
      int residues = 0;
      for (TreeNode* n = molecule->firstChild; n != nullptr; n = n->nextSibling) {
        if (n->kind == kResidueNodeType) {
          EXPECT_EQ(static_cast<ResidueNode*>(n)->number, residues) << "residue number";
          ++residues;
        }
      }
      EXPECT_EQ(molecule->residueCount, residues);
      for (size_t k = 0; k < atoms.size(); ++k) {
        AtomNode* atom = atoms[k];
        EXPECT_EQ(atom->number, static_cast<int32_t>(k)) << "atom number";
        for (int i = 0; i < atom->neighbourCount; ++i) {
          AtomNode* partner = atom->neighbours[i];
          EXPECT_EQ(GetBondOrder(partner, atom), atom->bondOrders[i]) << "mirrored bond";
          if (IsCovalentOrder(atom->bondOrders[i])) {
            EXPECT_EQ(FindAncestorOfType(partner, kMoleculeNodeType), molecule)
                << "covalent bond between molecules";
          }
        }
      }
      if (!atoms.empty()) {
        EXPECT_EQ(FloodFillConnected(atoms[0], NewWalkStamp()), static_cast<int32_t>(atoms.size()))
            << "molecule is not one fragment";
      }
    }
  }

  WorkspaceNode* workspace_ = nullptr;
};

}  // namespace test_molecules
