// Replace Protein Residues driven through its menu command and dialog: a
// residue copied to the clipboard takes the place of a selected one (fitted
// on the old N, bonded on both sides, numbered in place), Cancel leaves the
// protein as it was, an empty clipboard offers to delete and join, and
// fragments or selections that do not fit are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "build/amino_acid_builder.h"
#include "build/residue_templates.h"
#include "build/residues.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/vector_math.h"
#include "files/clipboard_exchange.h"
#include "files/residue_replace.h"
#include "files/text_stream.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace {

namespace win = platform::win;
using forcefield_test::RaisedBy;

Vector3 P(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

std::vector<ResidueNode*> ResiduesOf(TreeNode* molecule) {
  std::vector<ResidueNode*> out;
  for (TreeNode* r = molecule->firstChild; r != nullptr; r = r->nextSibling)
    if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
  return out;
}

int CountMolecules() {
  int n = 0;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) n += m->kind == kMoleculeNodeType;
  return n;
}

class ReplaceTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetClipboard();
    ResetMenuDispatcher();
    ResetSelections();
    InitSelections();
    ResetTextStream();
    RegisterResidueReplace();
    InstallShellMessageBoxes();
  }

  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetClipboard();
    ResetMenuDispatcher();
    ResetSelections();
    ResetTextStream();
    ResetAminoAcidBuilder();
    FreeResidueTemplateCache();
    ForceFieldTest::TearDown();
  }

  // A glycine copied whole from the middle of a short chain, then the chain
  // deleted; a helix of five alanines whose middle residue is selected.
  MoleculeNode* ProteinWithGlycineOnTheClipboard() {
    AddAminoAcidResidue("ALA");
    ResidueNode* gly = AddAminoAcidResidue("GLY");
    AddAminoAcidResidue("ALA");
    Select(gly);
    CopySelectionToClipboard();
    ClearSelection();
    DeleteMolecule(GetWorkspace()->firstChild, true);
    ClearAminoChainEnd();
    SelectAlphaHelixConformation();
    for (int i = 0; i < 5; ++i) AddAminoAcidResidue("ALA");
    MoleculeNode* protein = static_cast<MoleculeNode*>(GetWorkspace()->firstChild);
    Select(ResiduesOf(protein)[2]);
    return protein;
  }

  static void Select(ResidueNode* r) {
    ClearSelection();
    SelectInCurrentSelection(1, kSelectResidues, 0, r->firstChild);
  }

  static void Replace(const std::function<void(win::WindowHandle)>& drive) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      ASSERT_EQ(number, kReplaceResiduesDialog);
      drive(dialog);
    });
    EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  }
};

TEST_F(ReplaceTest, ACopiedResidueTakesThePlaceOfTheSelectedOne) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  std::vector<ResidueNode*> before = ResiduesOf(protein);
  const Vector3 oldN = P(FindResidueAtom(before[2], {"N"}));
  Replace([](win::WindowHandle dialog) {
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kReplacePositionControl)))
        << "one residue for one: the same N-C length";
    EXPECT_EQ(win::GetDlgItemText(dialog, kReplaceOffset), "0");
    EXPECT_EQ(win::GetDlgItemPosition(dialog, kReplaceRotationControl), 50);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  ASSERT_EQ(CountMolecules(), 1) << "the fragment joined the protein";
  std::vector<ResidueNode*> after = ResiduesOf(protein);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_STREQ(GetPooledString(after[2]->nameOffset), "GLY");
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i]->sequenceNumber, static_cast<int32_t>(i) + 1);
  AtomNode* n = FindResidueAtom(after[2], {"N"});
  EXPECT_NEAR(Distance(P(n), oldN), 0, 1e-6) << "the new N on the old one";
  EXPECT_NE(GetBondOrder(FindResidueAtom(after[1], {"C"}), n), kNoBond);
  EXPECT_NE(GetBondOrder(FindResidueAtom(after[2], {"C"}), FindResidueAtom(after[3], {"N"})), kNoBond);
}

TEST_F(ReplaceTest, CancelLeavesTheProteinAndRemovesTheFragment) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  Replace([](win::WindowHandle dialog) {
    win::MoveDialogItem(dialog, kReplaceRotationControl, 100);
    EXPECT_NE(win::GetDlgItemText(dialog, kReplaceNewOrientation), "") << "half a turn shown";
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(CountMolecules(), 1);
  std::vector<ResidueNode*> residues = ResiduesOf(protein);
  ASSERT_EQ(residues.size(), 5u);
  EXPECT_STREQ(GetPooledString(residues[2]->nameOffset), "ALA");
}

TEST_F(ReplaceTest, AnEmptyClipboardOffersToDeleteAndJoin) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  win::ResetClipboard();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  EXPECT_EQ(ResiduesOf(protein).size(), 5u) << "No keeps everything";
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  std::vector<ResidueNode*> residues = ResiduesOf(protein);
  ASSERT_EQ(residues.size(), 4u);
  EXPECT_NE(GetBondOrder(FindResidueAtom(residues[1], {"C"}), FindResidueAtom(residues[2], {"N"})), kNoBond)
      << "the gap is closed";
}

TEST_F(ReplaceTest, FragmentsAndSelectionsThatDoNotFitAreRefused) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  // The first residue has no residue before it.
  Select(ResiduesOf(protein)[0]);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), kErrReplaceSelection);
  EXPECT_EQ(CountMolecules(), 1) << "the pasted fragment is removed again";
  // A lone atom is not a peptide.
  Select(ResiduesOf(protein)[2]);
  win::SetClipboardText(0, "mol 1\natom 1 N N ** - 0 0 0 0 0\nendmol 1\n");
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), kErrReplaceNotPeptide);
  EXPECT_EQ(CountMolecules(), 1);
  // Damaged text is refused by the reader, nothing added.
  win::SetClipboardText(0, "mol 1\natom 99999999999 C Xq ** - 0 0 0 0 0\nendmol 1\n");
  EXPECT_NE(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  EXPECT_EQ(CountMolecules(), 1);
}

TEST_F(ReplaceTest, OrientationIsDefinedForASymmetricSpread) {
  // Four atoms spread alike in every direction across the axis: no division
  // by zero, orientation 0.
  AddAminoAcidResidue("GLY");
  std::vector<AtomNode*> atoms;
  for (TreeNode* a = ResiduesOf(GetWorkspace()->firstChild)[0]->firstChild; a != nullptr && atoms.size() < 4;
       a = a->nextSibling)
    atoms.push_back(static_cast<AtomNode*>(a));
  const Vector3 spots[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (size_t i = 0; i < atoms.size(); ++i) {
    atoms[i]->point.x = spots[i].x;
    atoms[i]->point.y = spots[i].y;
    atoms[i]->point.z = spots[i].z;
  }
  const double a = OrientationAcrossAxis(atoms, {0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_NEAR(a, 0, 1e-12);
}

}  // namespace
