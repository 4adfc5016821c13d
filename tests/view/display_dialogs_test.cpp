// The Labels, Element Color and User Colors dialogs driven as a user would,
// through the menu commands that open them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "command/atom_items.h"
#include "command/menu_dispatcher.h"
#include "core/element_access.h"
#include "lexory/ids.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "view/display_dialogs.h"
#include "view/view_fixture.h"
#include "view/view_labels.h"

namespace {

namespace win = platform::win;
using test_molecules::Place;

// Opens each dialog by dispatching its menu command, plays the user from a callback while the
// dialog is up, then checks what reached the atoms, residues, element table or colour table. SetUp
// resets the window layer, message boxes, dispatcher, labels and dialogs, which are all global,
// and only then registers the dialogs. TearDown resets the same state so that the next test does
// not inherit it. Two tests open no window and call the residue text and colour position functions
// directly.
class DisplayDialogsTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetCommonDialogs();
    ResetMenuDispatcher();
    ResetViewLabels();
    ResetDisplayDialogs();
    RegisterDisplayDialogs();
  }
  void TearDown() override {
    // The driver installed by Run captures that call's locals by reference, so it goes first and
    // must not be invoked once Run has returned.
    win::SetModalDialogDriver(nullptr);
    win::ResetCommonDialogs();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetViewLabels();
    ResetDisplayDialogs();
    ViewTest::TearDown();
  }

  // The driver has to be in place before the command is dispatched, because the dialog is driven
  // while DispatchMenuCommand is still running. The `ran` flag catches a command that opens no
  // dialog; without it the expectations inside `drive` would be skipped and the test would still
  // pass.
  void Run(int32_t menu, int expected, const std::function<void(win::WindowHandle)>& drive) {
    bool ran = false;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      EXPECT_EQ(number, expected);
      ran = true;
      drive(dialog);
    });
    DispatchMenuCommand(menu);
    EXPECT_TRUE(ran);
  }
};

TEST_F(DisplayDialogsTest, LabelsWithNothingSelectedLabelEveryAtomAndResidueAndTheDefault) {
  MoleculeNode* m = Molecule();
  ResidueNode* residue = Residue(m, "ALA");
  std::vector<AtomNode*> atoms = Atoms(residue, 3);
  test_molecules::Bond(atoms[0], atoms[1]);
  test_molecules::Bond(atoms[1], atoms[2], kBondDouble);
  // A bond-length label that Bond Order replaces.
  SetBondLabelMasks(atoms[0], {1, 0});
  Run(kMenuDisplayLabels, kLabelsDialog, [](win::WindowHandle dialog) {
    // Every group starts at what the system shows: no atom or residue labels,
    // and bonds labelled two ways (one length, the others nothing) check no
    // bond button.
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kLabelAtomNone), win::BST_CHECKED);
    EXPECT_EQ(win::IsDlgButtonChecked(dialog, kLabelResidueNone), win::BST_CHECKED);
    for (int id = kLabelBondNone; id <= kLabelBondOrder; ++id)
      EXPECT_EQ(win::IsDlgButtonChecked(dialog, id), win::BST_UNCHECKED) << id;
    win::ClickDialogItem(dialog, kLabelAtomNone + 2);        // Name
    win::ClickDialogItem(dialog, kLabelResidueNone + 3);     // Name+Seq
    win::DoubleClickDialogItem(dialog, kLabelBondOrder);     // presses OK
  });
  // The stored mode is the button's offset from its None button: +2 gives atom mode 2, +3 gives
  // residue mode 3. The atom mode also becomes the default.
  for (AtomNode* atom : atoms) EXPECT_EQ(atom->flags & kAtomLabelModeMask, 2u);
  EXPECT_EQ(residue->flags & kResidueLabelModeMask, 3u);
  EXPECT_EQ(GetDefaultLabelMode(), 2);
  EXPECT_EQ(GetBondLabelMasks(atoms[0]).length, 0);
  // The mask has one bit per neighbour: atoms[0] has a single bond, so 1; atoms[1] has two, so 1 +
  // 2 = 3.
  EXPECT_EQ(GetBondLabelMasks(atoms[0]).order, 1);
  EXPECT_EQ(GetBondLabelMasks(atoms[1]).order, 3);  // both neighbours
  EXPECT_TRUE(view_test::WasAnnounced(kItemAtomLabel));
  // The modified flag can put a '*' before the residue name, so it is cleared before the text is
  // compared.
  residue->flags &= ~kResidueModified;
  EXPECT_EQ(FormatResidueLabel(residue), "ALA 1");
}

TEST_F(DisplayDialogsTest, LabelsCancelChangesNothing) {
  std::vector<AtomNode*> atoms = Chain(2);
  Run(kMenuDisplayLabels, kLabelsDialog, [](win::WindowHandle dialog) {
    // A mode is picked before Cancel, so a dialog that wrote to the atoms on the click instead of
    // on OK would fail here.
    win::ClickDialogItem(dialog, kLabelAtomNone + 1);
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(atoms[0]->flags & kAtomLabelModeMask, 0u);
  EXPECT_FALSE(view_test::WasAnnounced(kItemAtomLabel));
}

TEST_F(DisplayDialogsTest, ResidueLabelTexts) {
  MoleculeNode* m = Molecule();
  ResidueNode* r = Residue(m, "GLY");
  // 42 differs from the 1 printed by modes 2 and 3, so the table shows which number a mode uses;
  // mode 4 is the one that prints sequenceNumber.
  r->sequenceNumber = 42;
  r->secondaryStructure = kSecondaryHelix;
  const struct {
    uint32_t flags;
    const char* text;
  } cases[] = {{0, ""}, {1, "GLY"}, {2, "1"}, {3, "GLY 1"}, {4, "GLY 42"}, {5, "helix"},
               {1 | kResidueModified, "*GLY"}, {2 | kResidueModified, "1"}, {6, ""}};
  for (const auto& c : cases) {
    r->flags = c.flags;
    EXPECT_EQ(FormatResidueLabel(r), c.text) << c.flags;
  }
}

TEST_F(DisplayDialogsTest, ColourListPositionsMapBothWays) {
  // Indices 2 and 3 trade places, as do 6 and 7. Swapping twice restores the order, so index 2
  // goes to position 3 and position 3 comes back as index 2.
  const int32_t expected[12] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 10, 11};
  for (int32_t index = 0; index < 12; ++index) {
    EXPECT_EQ(ColorIndexToListPosition(index), expected[index]);
    EXPECT_EQ(ListPositionToColorIndex(ColorIndexToListPosition(index)), index);
  }
  EXPECT_EQ(ColorIndexToListPosition(12), -1);
  EXPECT_EQ(ColorIndexToListPosition(-1), -1);
}

TEST_F(DisplayDialogsTest, ElementColorPickingGreenForCarbonStoresIndexTwo) {
  const int32_t before = element_access::Colour(6);
  // If carbon already had colour 2, the check after OK would pass without the dialog storing
  // anything.
  ASSERT_NE(before, 2);
  Run(kMenuDisplayElementColor, kElementColorDialog, [](win::WindowHandle dialog) {
    EXPECT_EQ(win::ListGetCount(dialog, kElementColorElements), 103);
    EXPECT_EQ(win::ListGetCount(dialog, kElementColorColors), 12);
    EXPECT_EQ(win::ListGetItemText(dialog, kElementColorColors, 3), "Green");
    EXPECT_EQ(win::ListGetItemText(dialog, kElementColorColors, 9), "Yellow");  // User2
    // List rows count from 0, so element number 6 is row 5. Colour row 3 is Green, which the
    // position mapping turns into index 2.
    win::SelectDialogListItem(dialog, kElementColorElements, 5);  // carbon
    win::SelectDialogListItem(dialog, kElementColorColors, 3);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_EQ(element_access::Colour(6), 2);
  // Cancel keeps it; Revert reads the table back from its strings.
  Run(kMenuDisplayElementColor, kElementColorDialog, [](win::WindowHandle dialog) {
    win::SelectDialogListItem(dialog, kElementColorElements, 5);
    EXPECT_EQ(win::ListGetSelection(dialog, kElementColorColors), 3);
    win::SelectDialogListItem(dialog, kElementColorColors, 4);
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(element_access::Colour(6), 2);
  Run(kMenuDisplayElementColor, kElementColorDialog,
      [](win::WindowHandle dialog) { win::ClickDialogItem(dialog, kElementColorRevert); });
  // Revert reaches back past the first dialog, which was confirmed with OK, and not just past the
  // cancelled one.
  EXPECT_EQ(element_access::Colour(6), before);
}

TEST_F(DisplayDialogsTest, UserColorsTakeTheChosenColourAndNameButNotPureBlack) {
  // Answers are used up in the order queued, one for each press of Define: black goes to User2 and
  // red to User3.
  win::ScriptedCommonDialogPresenter& chooser = win::DefaultCommonDialogPresenter();
  chooser.QueueColor(win::ScriptedCommonDialogPresenter::ColorAnswer{0});  // black: ignored
  chooser.QueueColor(win::ScriptedCommonDialogPresenter::ColorAnswer{win::MakeColorRef(255, 0, 0)});
  // The user colours start at table entry 8, so User2 is entry 9 and User3 entry 10. Their names
  // count from 0, which makes User2's name number 1.
  const float oldBlue = GetGlColorTable()[9][2];
  Run(kMenuDisplayUserColors, kUserColorsDialog, [](win::WindowHandle dialog) {
    EXPECT_EQ(win::GetDlgItemText(dialog, kUserColorName), "White");
    win::ClickDialogItem(dialog, kUserColor1 + 1);  // User2
    EXPECT_EQ(win::GetDlgItemText(dialog, kUserColorName), "Yellow");
    win::ClickDialogItem(dialog, kUserColorDefine);  // black
    win::TypeDialogItemText(dialog, kUserColorName, "Gold");
    // Moving to User3 must not lose the name just typed for User2.
    win::ClickDialogItem(dialog, kUserColor1 + 2);  // User3, then red for it
    win::ClickDialogItem(dialog, kUserColorDefine);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_EQ(GetUserColorName(1), "Gold");
  EXPECT_EQ(GetGlColorTable()[9][2], oldBlue);
  EXPECT_FLOAT_EQ(GetGlColorTable()[10][0], 1.0f);
  EXPECT_FLOAT_EQ(GetGlColorTable()[10][1], 0.0f);
  EXPECT_EQ(ColorIndexToRgb(10), win::MakeColorRef(255, 0, 0));
}

}  // namespace
