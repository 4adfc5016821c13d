// Numbering: atom numbers stay pre-order positions through insertions and
// deletions (also when renumbering waits for the end of a scope), and lookups by (molecule, atom) and (molecule, residue) number
// answer what a scan of the tree would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_molecules.h"

namespace {

using namespace test_molecules;

class Numbering : public StructureTest {
 protected:
  // Every atom of every molecule is found by its numbers, and numbers past
  // the end are not.
  void ExpectLookupsMatchTree() {
    int moleculeNumber = 0;
    for (MoleculeNode* molecule : MoleculesOf(workspace_)) {
      if (molecule->childCount == 0) continue;
      ++moleculeNumber;
      std::vector<AtomNode*> atoms = AtomsOf(molecule);
      for (size_t k = 0; k < atoms.size(); ++k) {
        int32_t status = -1;
        EXPECT_EQ(
            FindAtomByNumbers(moleculeNumber, static_cast<int32_t>(k + 1), workspace_, &status),
            atoms[k]);
        EXPECT_EQ(status, kLookupFound);
        int32_t atomNumber = 0, molNumber = 0;
        GetAtomNumbers(atoms[k], &atomNumber, &molNumber);
        EXPECT_EQ(atomNumber, static_cast<int32_t>(k + 1));
        EXPECT_EQ(molNumber, moleculeNumber);
      }
      int32_t status = -1;
      EXPECT_EQ(FindAtomByNumbers(moleculeNumber, static_cast<int32_t>(atoms.size() + 1),
                                  workspace_, &status),
                nullptr);
      EXPECT_EQ(status, kLookupNoMember);
    }
  }
};

TEST_F(Numbering, AtomsInsertedInTheMiddleAreFoundInPreOrder) {
  MoleculeNode* m = Molecule();
  ResidueNode* r1 = Residue(m, "ALA");
  ResidueNode* r2 = Residue(m, "GLY");
  ResidueNode* r3 = Residue(m, "SER");
  Atoms(r1, 3);
  Atoms(r2, 2);
  Atoms(r3, 4);
  ExpectLookupsMatchTree();  // also builds the indexes
  AtomNode* inserted = NewAtom(r2, kO);
  EXPECT_EQ(inserted->number, 5);
  AtomNode* first = NewAtom(r1, kN);
  EXPECT_EQ(first->number, 3);
  NewAtom(m, kC);  // directly under the molecule, after the residues
  ExpectLookupsMatchTree();
}

TEST_F(Numbering, NumbersCloseUpAfterDeletions) {
  MoleculeNode* m = Molecule();
  ResidueNode* residues[5];
  for (ResidueNode*& r : residues) {
    r = Residue(m, "GLY");
    Atoms(r, 3);
  }
  ExpectLookupsMatchTree();
  std::vector<AtomNode*> atoms = AtomsOf(m);
  DeleteAtomNode(atoms[4], true);  // middle atom of residue 2
  ExpectLookupsMatchTree();

  DeleteResidue(residues[1], true);  // residue 2 of 5
  EXPECT_EQ(m->residueCount, 4);
  EXPECT_EQ(residues[2]->number, 1);
  EXPECT_EQ(residues[4]->number, 3);
  EXPECT_EQ(static_cast<AtomNode*>(residues[2]->firstChild)->number, 3);
  ExpectLookupsMatchTree();

  // Deleting every atom of a residue deletes the residue; of a molecule, the molecule.
  for (TreeNode* a = residues[0]->firstChild; a != nullptr;) {
    TreeNode* next = a->nextSibling;
    DeleteAtomNode(static_cast<AtomNode*>(a), true);
    a = next;
  }
  EXPECT_EQ(m->residueCount, 3);
  EXPECT_EQ(residues[2]->number, 0);
  ExpectLookupsMatchTree();
}

TEST_F(Numbering, LookupStatus) {
  Chain(3);
  MoleculeNode* second = Molecule();
  Residue(second, "HOH");
  Atoms(static_cast<ResidueNode*>(second->firstChild), 3, kO);
  struct Case {
    int32_t molecule, atom;
    int32_t status;
  };
  const Case atomCases[] = {{1, 1, kLookupFound},      {2, 3, kLookupFound},
                            {0, 1, kLookupNoMolecule}, {-1, 1, kLookupNoMolecule},
                            {3, 1, kLookupNoMolecule}, {1, 0, kLookupNoMember},
                            {1, -2, kLookupNoMember},  {1, 4, kLookupNoMember}};
  for (const Case& c : atomCases) {
    int32_t status = -1;
    AtomNode* atom = FindAtomByNumbers(c.molecule, c.atom, workspace_, &status);
    EXPECT_EQ(status, c.status) << c.molecule << "," << c.atom;
    EXPECT_EQ(atom != nullptr, c.status == kLookupFound);
  }
  const Case residueCases[] = {{2, 1, kLookupFound},
                               {2, 2, kLookupNoMember},
                               {2, 0, kLookupNoMember},
                               {1, 1, kLookupNoMember},
                               {0, 1, kLookupNoMolecule}};
  for (const Case& c : residueCases) {
    int32_t status = -1;
    ResidueNode* residue = FindResidueByNumbers(c.molecule, c.atom, workspace_, &status);
    EXPECT_EQ(status, c.status) << c.molecule << "," << c.atom;
    EXPECT_EQ(residue != nullptr, c.status == kLookupFound);
  }
}

TEST_F(Numbering, EmptyMoleculesDoNotCount) {
  std::vector<AtomNode*> a = Chain(2);
  MoleculeNode* empty = Molecule();
  std::vector<AtomNode*> c = Chain(2);
  EXPECT_EQ(GetMoleculeByNumber(2, workspace_), FindAncestorOfType(c[0], kMoleculeNodeType));
  EXPECT_EQ(GetMoleculeByNumber(3, workspace_), nullptr);
  int32_t atomNumber = 0, moleculeNumber = 0;
  GetAtomNumbers(c[1], &atomNumber, &moleculeNumber);
  EXPECT_EQ(atomNumber, 2);
  EXPECT_EQ(moleculeNumber, 2);
  EXPECT_EQ(GetMoleculeIndex(empty), 2);  // not among them: their number

  // The empty molecule gains an atom: it counts from then on.
  NewAtom(empty, kC);
  EXPECT_EQ(GetMoleculeByNumber(2, workspace_), empty);
  EXPECT_EQ(GetMoleculeByNumber(3, workspace_), FindAncestorOfType(c[0], kMoleculeNodeType));
  ExpectLookupsMatchTree();
}

TEST_F(Numbering, TheLookupCacheFollowsEdits) {
  std::vector<AtomNode*> a = Chain(6);
  int32_t status = 0;
  EXPECT_EQ(FindAtomByNumbers(1, 2, workspace_, &status), a[1]);
  EXPECT_EQ(LookupAtomCache(1, 3, workspace_), a[2]);
  EXPECT_EQ(LookupAtomCache(1, 4, workspace_), nullptr);  // only the next one
  EXPECT_EQ(LookupAtomCache(2, 3, workspace_), nullptr);

  // Deleting the cached atom's predecessor renumbers it: the cache gives nothing
  // and the lookup still answers by the new numbers.
  EXPECT_EQ(FindAtomByNumbers(1, 3, workspace_, &status), a[2]);
  SetBondOrder(a[0], a[1], kNoBond, false, false, false, false);  // a[0] goes alone
  EXPECT_EQ(LookupAtomCache(1, 4, workspace_), nullptr);
  EXPECT_EQ(FindAtomByNumbers(1, 3, workspace_, &status), a[3]);
  EXPECT_EQ(ClearAtomCache(), -1);
  EXPECT_EQ(LookupAtomCache(1, 4, workspace_), nullptr);
}

TEST_F(Numbering, LookupsSurviveEditsMadeBehindTheirBack) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> a = Atoms(m, 4);
  ExpectLookupsMatchTree();
  // Another module reorders atoms with LinkNode and renumbers the molecule.
  LinkNode(a[3], m, kLinkFirstChild);
  RenumberMolecule(m);
  ExpectLookupsMatchTree();
  // Or relinks without renumbering: a stale index entry is not trusted.
  LinkNode(a[0], m, kLinkFirstChild);
  int32_t status = 0;
  for (int k = 1; k <= 4; ++k) {
    AtomNode* found = FindAtomByNumbers(1, k, workspace_, &status);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, k - 1);
  }
}

TEST_F(Numbering, RenumberingAWorkspaceNumbersEachMoleculeFromZero) {
  std::vector<AtomNode*> a = Chain(3);
  std::vector<AtomNode*> b = Chain(2);
  for (AtomNode* atom : a) atom->number = 40;
  for (AtomNode* atom : b) atom->number = 40;
  RenumberMolecule(workspace_);
  EXPECT_EQ(b[0]->number, 0);
  EXPECT_EQ(a[2]->number, 2);
  ExpectConsistent();
}

TEST_F(Numbering, ShownAtomIndexSkipsHiddenHydrogens) {
  MoleculeNode* m = Molecule();
  std::vector<AtomNode*> a = Atoms(m, 4);
  a[1]->element = kH;
  a[1]->flags |= kAtomUnited;
  a[1]->walkLevel = 77;
  IndexShownAtoms(m);
  EXPECT_EQ(a[0]->walkLevel, 0);
  EXPECT_EQ(a[1]->walkLevel, 77);
  EXPECT_EQ(a[2]->walkLevel, 1);
  EXPECT_EQ(a[3]->walkLevel, 2);
}

TEST_F(Numbering, AtomIndexFile) {
  std::vector<AtomNode*> first = Chain(2);
  first[1]->element = kH;
  first[1]->flags |= kAtomUnited;  // hidden: not written
  Chain(2);
  const std::string path = ::testing::TempDir() + "atom_index_test.txt";
  std::remove(path.c_str());
  WriteAtomIndexFile(path.c_str());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1 1 1\n2 1 2\n3 2 2\n");

  // A folder that does not exist: an error, and no file.
  const std::string bad = ::testing::TempDir() + "no-such-folder/index.txt";
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    WriteAtomIndexFile(bad.c_str());
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  EXPECT_NE(raised, 0);
  EXPECT_FALSE(std::ifstream(bad).good());
}

// Deferred renumbering: the same edits made inside a DeferredAtomNumbering end
// with exactly the numbers the atom-by-atom renumbering gives.
class DeferredNumbering : public Numbering {
 protected:
  // Atom numbers in pre-order, then residue numbers, then the residue count.
  static std::vector<int32_t> NumbersOf(MoleculeNode* m) {
    std::vector<int32_t> out;
    for (AtomNode* atom : AtomsOf(m)) out.push_back(atom->number);
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r)->number);
    out.push_back(m->residueCount);
    return out;
  }

  // A chain of four residues (with an unnumbered atom first when asked)
  // gains atoms in its middle residues, at its end and under the molecule,
  // loses one atom and the whole of its third residue; inside a scope over
  // the workspace when `deferred`.
  std::vector<int32_t> EditChain(bool deferred, bool unnumberedFirst) {
    MoleculeNode* m = Molecule();
    if (unnumberedFirst) NewAtomNode(m, false);
    std::vector<ResidueNode*> r;
    for (int i = 0; i < 4; ++i) {
      r.push_back(Residue(m, "GLY"));
      Atoms(r.back(), 3);
    }
    {
      std::optional<DeferredAtomNumbering> scope;
      if (deferred) scope.emplace(workspace_);
      NewAtom(r[0], kH);
      NewAtom(r[1], kH);
      NewAtom(r[1], kH);
      DeleteAtomNode(static_cast<AtomNode*>(r[1]->firstChild), true);
      for (AtomNode* atom : AtomsOf(r[2])) DeleteAtomNode(atom, true);  // the last one takes the residue
      NewAtom(r[3], kH);
      NewAtom(m, kO);
      NewAtom(r[0], kH);
    }
    return NumbersOf(m);
  }
};

TEST_F(DeferredNumbering, EndsWithTheNumbersOfAtomByAtomRenumbering) {
  for (bool unnumberedFirst : {false, true}) {
    SCOPED_TRACE(unnumberedFirst ? "a molecule not numbered by position" : "a molecule numbered by position");
    const std::vector<int32_t> plain = EditChain(false, unnumberedFirst);
    const std::vector<int32_t> deferred = EditChain(true, unnumberedFirst);
    EXPECT_EQ(deferred, plain);
  }
  // Numbered by position, the result is the walk order: 3 residues left of
  // 5, 4 and 4 atoms, and the oxygen after them.
  std::vector<int32_t> walk;
  for (int32_t k = 0; k < 14; ++k) walk.push_back(k);
  walk.insert(walk.end(), {0, 1, 2, 3});
  EXPECT_EQ(EditChain(true, false), walk);
}

TEST_F(DeferredNumbering, AMoleculeDeletedInsideTheScopeIsLeftAlone) {
  MoleculeNode* kept = Molecule();
  ResidueNode* residue = Residue(kept, "GLY");
  Atoms(residue, 2);
  MoleculeNode* doomed = Molecule();
  Atoms(doomed, 2);
  {
    DeferredAtomNumbering scope(workspace_);
    NewAtom(residue, kH);
    NewAtomNode(doomed, true);
    for (AtomNode* atom : AtomsOf(doomed)) DeleteAtomNode(atom, true);  // the last one takes the molecule
    Atoms(Molecule(), 2);  // may reuse the freed molecule's block
  }
  ExpectLookupsMatchTree();
}

}  // namespace
