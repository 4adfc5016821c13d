// The residue dialogs driven as a user drives them, through their menu
// commands: Mutate (list, isomer from the real handedness of CA, OK and
// Cancel), the modeless Amino Acids builder (presets, fields, buttons, the
// beta turn, the isomer) and the Nucleic Acids builder (forms, sugar form,
// the Z sets in turn, double strands).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "building/amino_acid_builder.h"
#include "building/chain_building.h"
#include "building/mutation.h"
#include "building/nucleic_acid_builder.h"
#include "building/residue_module.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/vector_math.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace {

namespace win = platform::win;
using forcefield_test::RaisedBy;

// Multiplying by this turns degrees into radians and dividing turns radians into degrees. The
// builders keep torsions in radians, while the dialog fields show degrees.
constexpr double kDialogDeg = M_PI / 180;

// Test fixture that runs the residue dialogs without a user. Modal dialogs are handled by a driver
// function that receives the window and presses its controls; modeless ones are opened by Open and
// then clicked from the test body.
class ResidueDialogTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    AllocateStateVariableTable();
    ResetSelections();
    InitSelections();
    // Registration comes last, once the dispatcher and the state variable table are fresh; a reset
    // after it would drop what the module registered.
    RegisterResidueModule();
  }

  void TearDown() override {
    // The drivers capture locals of the test by reference, so none may stay installed once that
    // test has ended.
    win::SetModalDialogDriver(nullptr);
    // A failed ASSERT leaves a test before it closes its dialog, so both builders are forgotten
    // here whether or not they were closed.
    for (int number : {kAminoAcidsDialog, kNucleicAcidsDialog}) ForgetModelessDialog(number);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    ResetSelections();
    // The chosen torsions and sugar form outlive the dialogs. Without these resets a test that
    // ends on other angles would change the conformation the next one starts from.
    ResetAminoAcidBuilder();
    ResetNucleicAcidBuilder();
    FreeResidueTemplateCache();
    ForceFieldTest::TearDown();
  }

  // The modeless builder the menu command opened.
  static win::WindowHandle Open(int32_t menu, int dialogNumber) {
    // RaisedBy runs the command and returns the number of the error it raised, with 0 for none.
    EXPECT_EQ(RaisedBy([menu] { DispatchMenuCommand(menu); }), 0);
    win::WindowHandle dialog = GetModelessDialogWindow(dialogNumber);
    EXPECT_NE(dialog, 0u);
    return dialog;
  }

  // The button of the palette entry named `caption`.
  static int ButtonOf(win::WindowHandle dialog, int first, const std::string& caption) {
    // Buttons are found by caption within the 36 ids from the first one, so the tests do not
    // depend on the order of the palette. When nothing matches, the failure is recorded and the
    // first id is returned, which lets the test carry on.
    for (int id = first; id < first + 36; ++id)
      if (win::GetDlgItemText(dialog, id) == caption) return id;
    ADD_FAILURE() << "no button " << caption;
    return first;
  }
};

Vector3 DialogPoint(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

std::vector<ResidueNode*> DialogResidues(TreeNode* molecule) {
  std::vector<ResidueNode*> out;
  // Children of other kinds are skipped and the order of the chain is kept. The result is a
  // snapshot, so the tests call this again after clicks that add residues.
  for (TreeNode* r = molecule->firstChild; r != nullptr; r = r->nextSibling)
    if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
  return out;
}

double Phi(ResidueNode* previous, ResidueNode* r) {
  // Phi is the torsion from C of the previous residue through N and CA to C, in degrees. It
  // therefore needs two joined residues, and all four atoms must exist, because their pointers are
  // read unchecked.
  return TorsionAngle(DialogPoint(FindResidueAtom(previous, {"C"})), DialogPoint(FindResidueAtom(r, {"N"})),
                      DialogPoint(FindResidueAtom(r, {"CA"})), DialogPoint(FindResidueAtom(r, {"C"}))) /
         kDialogDeg;
}

TEST_F(ResidueDialogTest, MutateListsTheTemplatesAndTakesTheIsomerFromCalpha) {
  AddAminoAcidResidue("GLY");
  ResidueNode* r = AddAminoAcidResidue("CYS");
  AddAminoAcidResidue("GLY");
  // The selection is made at residue level from one atom of the middle residue, which makes the
  // cysteine the one to mutate.
  SelectInCurrentSelection(1, kSelectResidues, 0, r->firstChild);
  // L-cysteine's CA is R by priority; it is still the L isomer.
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
    ASSERT_EQ(number, kMutateDialog);
    EXPECT_GE(win::ListGetCount(dialog, kMutateList), 20);
    const int selected = win::ListGetSelection(dialog, kMutateList);
    EXPECT_EQ(win::ListGetItemText(dialog, kMutateList, selected), "Cys") << "the residue's own name";
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kMutateIsomerL), win::BST_CHECKED);
    for (int i = 0; i < win::ListGetCount(dialog, kMutateList); ++i)
      if (win::ListGetItemText(dialog, kMutateList, i) == "Val") win::SelectDialogListItem(dialog, kMutateList, i);
    // Val has been picked by now, so Cancel has a pending choice to throw away; cancelling an
    // untouched dialog would prove less.
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesMutate); }), 0);
  EXPECT_STREQ(GetPooledString(r->nameOffset), "CYS") << "Cancel changes nothing";

  // OK on Val with the D isomer; a double-click on Ala with L.
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    for (int i = 0; i < win::ListGetCount(dialog, kMutateList); ++i)
      if (win::ListGetItemText(dialog, kMutateList, i) == "Val") win::SelectDialogListItem(dialog, kMutateList, i);
    win::ClickDialogItem(dialog, kMutateIsomerD);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesMutate); }), 0);
  // The residue node survives the mutation and only its contents change, so the same pointer is
  // read after every round.
  EXPECT_STREQ(GetPooledString(r->nameOffset), "VAL");
  // PresentIsomerOf gives 1 for the D isomer and 0 for L.
  EXPECT_EQ(PresentIsomerOf(r), 1);
  win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
    // The dialog is opened anew here, so the ticked D button has to come from the residue that the
    // previous round left behind.
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kMutateIsomerD), win::BST_CHECKED) << "D-valine is D";
    for (int i = 0; i < win::ListGetCount(dialog, kMutateList); ++i)
      if (win::ListGetItemText(dialog, kMutateList, i) == "Ala") win::SelectDialogListItem(dialog, kMutateList, i);
    win::ClickDialogItem(dialog, kMutateIsomerL);
    // OK is never pressed in this round: the double-click on the list must both accept the choice
    // and close the dialog.
    win::DoubleClickDialogItem(dialog, kMutateList);
  });
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesMutate); }), 0);
  EXPECT_STREQ(GetPooledString(r->nameOffset), "ALA");
  EXPECT_EQ(PresentIsomerOf(r), 0);

  // With nothing selected there is no residue to work on, and the command must raise its error.
  ClearSelection();
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesMutate); }), kErrMutateNoResidue);
}

TEST_F(ResidueDialogTest, AminoAcidsBuilderAddsResiduesWithTheChosenConformation) {
  win::WindowHandle dialog = Open(kMenuDatabasesAminoAcids, kAminoAcidsDialog);
  ASSERT_NE(dialog, 0u);
  // The builder is modeless, so its menu command can be given again while it is open. That must
  // raise an error and not open a second window.
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesAminoAcids); }), kErrAminoAcidsOpen);
  EXPECT_EQ(win::IsDlgButtonChecked(dialog, kRadioBetaSheet), win::BST_CHECKED) << "180, 180 is the beta sheet";
  // Under a preset the angle fields only display its values; they accept typing once Other is
  // chosen.
  EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kAminoPhiField)));

  // Three residues of an alpha helix.
  win::ClickDialogItem(dialog, kRadioAlphaHelix);
  EXPECT_EQ(win::GetDlgItemText(dialog, kAminoPhiField), "-58");
  const int ala = ButtonOf(dialog, kAminoFirstButton, "Ala");
  for (int i = 0; i < 3; ++i) win::ClickDialogItem(dialog, ala);
  MoleculeNode* m = static_cast<MoleculeNode*>(GetWorkspace()->firstChild);
  ASSERT_NE(m, nullptr);
  std::vector<ResidueNode*> residues = DialogResidues(m);
  ASSERT_EQ(residues.size(), 3u);
  // The third residue is measured against the second, because the first has no previous C and so
  // no phi.
  EXPECT_NEAR(Phi(residues[1], residues[2]), -58, 1.0);
  // The angles used stay the builder's: a later add-amino-acid takes them.
  EXPECT_NEAR(AminoAcidTorsions()[0] / kDialogDeg, -58, 1e-9);
  // Entry 0 of the torsions is phi and entry 1 is psi.
  EXPECT_NEAR(AminoAcidTorsions()[1] / kDialogDeg, -47, 1e-9);

  // "Other" with typed angles and the D isomer.
  win::ClickDialogItem(dialog, kRadioOther);
  EXPECT_TRUE(win::IsWindowEnabled(win::GetDlgItem(dialog, kAminoPhiField)));
  win::TypeDialogItemText(dialog, kAminoPhiField, "-100");
  win::TypeDialogItemText(dialog, kAminoPsiField, "120");
  win::ClickDialogItem(dialog, kAminoIsomerD);
  win::ClickDialogItem(dialog, ala);
  residues = DialogResidues(m);
  ASSERT_EQ(residues.size(), 4u);
  // The fourth residue is joined to the third, so its phi shows the typed -100, while the earlier
  // residues keep the helix angles they were built with.
  EXPECT_NEAR(Phi(residues[2], residues[3]), -100, 1.0);
  EXPECT_NE(residues[3]->flags & kResidueDForm, 0u);
  EXPECT_NEAR(AminoAcidTorsions()[0] / kDialogDeg, -100, 1e-9);

  // A beta turn adds two residues, the second with phi -90.
  win::ClickDialogItem(dialog, kAminoIsomerL);
  win::ClickDialogItem(dialog, kRadioBetaTurn);
  // A single click takes the chain from four residues to six, so indices 4 and 5 are the pair that
  // forms the turn.
  win::ClickDialogItem(dialog, ButtonOf(dialog, kAminoFirstButton, "Gly"));
  residues = DialogResidues(m);
  ASSERT_EQ(residues.size(), 6u);
  EXPECT_NEAR(Phi(residues[3], residues[4]), -60, 1.0);
  EXPECT_NEAR(Phi(residues[4], residues[5]), -90, 1.0);

  // A field that is no number adds nothing.
  win::ClickDialogItem(dialog, kRadioOther);
  // One unreadable field is enough to refuse the click: the count must stay at six and no residue
  // may be built from half of the input.
  win::TypeDialogItemText(dialog, kAminoPsiField, "left");
  win::ClickDialogItem(dialog, ala);
  EXPECT_EQ(DialogResidues(m).size(), 6u);

  // The command's preset presses the open dialog's radio.
  SelectAlphaHelixConformation();
  // The preset was chosen by a direct call while the dialog showed Other, so the radio has to
  // follow a change made outside the window.
  EXPECT_EQ(win::IsDlgButtonChecked(dialog, kRadioAlphaHelix), win::BST_CHECKED);

  win::CloseDialogWindow(dialog);
  // A handle of 0 means that closing also dropped the record of the dialog, so the menu command no
  // longer finds it open.
  EXPECT_EQ(GetModelessDialogWindow(kAminoAcidsDialog), 0u);
}

TEST_F(ResidueDialogTest, NucleicAcidsBuilderTakesFormsSugarAndDoubleStrands) {
  win::WindowHandle dialog = Open(kMenuDatabasesNucleicAcids, kNucleicAcidsDialog);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesNucleicAcids); }), kErrNucleicAcidsOpen);
  EXPECT_EQ(win::IsDlgButtonChecked(dialog, kRadioBForm), win::BST_CHECKED);

  // A form shows its torsions and sets its sugar form; the torsions change
  // only when a nucleotide is added.
  win::ClickDialogItem(dialog, kRadioAForm);
  EXPECT_EQ(win::GetDlgItemText(dialog, kNucleicFirstField), "-74.82");
  EXPECT_EQ(win::IsDlgButtonChecked(dialog, kNucleicThreeEndo), win::BST_CHECKED);
  // The sugar form takes effect with the click, unlike the torsions, which stay at the B form's
  // values although the field already shows -74.82.
  EXPECT_EQ(NucleicSugarForm(), 1);
  EXPECT_NEAR(NucleicTorsions()[0] / kDialogDeg, -39.17, 1e-9) << "still the B form's alpha";

  win::ClickDialogItem(dialog, kRadioBForm);
  // This click ticks the box; the second click on it, before the Z form, unticks it again.
  win::ClickDialogItem(dialog, kNucleicDoubleStrandedBox);
  const int da = ButtonOf(dialog, kNucleicFirstButton, "dA");
  const int dg = ButtonOf(dialog, kNucleicFirstButton, "dG");
  win::ClickDialogItem(dialog, da);
  win::ClickDialogItem(dialog, dg);
  std::vector<MoleculeNode*> molecules;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
    molecules.push_back(static_cast<MoleculeNode*>(m));
  // Two nucleotides were added but there are still two molecules: the complement grows along with
  // its strand and does not start a new molecule at each click.
  ASSERT_EQ(molecules.size(), 2u) << "a strand and its complement";
  std::vector<ResidueNode*> strand = DialogResidues(molecules[0]);
  ASSERT_EQ(strand.size(), 2u);
  ASSERT_NE(strand[0]->partner, nullptr);
  // The partner of dA is its complement dT. Case is ignored, since the stored name need not be
  // spelled like the button.
  EXPECT_STRCASEEQ(GetPooledString(static_cast<ResidueNode*>(strand[0]->partner)->nameOffset), "dT");
  EXPECT_NEAR(NucleicTorsions()[0] / kDialogDeg, -39.17, 1e-6);

  // Z form: the nucleotides take the two sets in turn.
  win::ClickDialogItem(dialog, kNucleicDoubleStrandedBox);
  win::ClickDialogItem(dialog, kRadioZForm);
  win::ClickDialogItem(dialog, dg);
  // Entry 6 is chi. It is read after each click because the next nucleotide overwrites it with the
  // other set.
  const double firstChi = NucleicTorsions()[6] / kDialogDeg;
  win::ClickDialogItem(dialog, dg);
  const double secondChi = NucleicTorsions()[6] / kDialogDeg;
  EXPECT_NE(firstChi, secondChi);
  // Either set may come first, but the two clicks must give one 68 and one -150; using the same
  // set twice fails.
  EXPECT_TRUE((firstChi == 68 && secondChi == -150) || (firstChi == -150 && secondChi == 68));

  // The sugar form radio announces its variable.
  win::ClickDialogItem(dialog, kNucleicThreeEndo);
  // As with the A form above, the click alone sets the sugar form; no nucleotide is added in
  // between.
  EXPECT_EQ(NucleicSugarForm(), 1);
  win::CloseDialogWindow(dialog);
  EXPECT_EQ(GetModelessDialogWindow(kNucleicAcidsDialog), 0u);
}

}  // namespace
