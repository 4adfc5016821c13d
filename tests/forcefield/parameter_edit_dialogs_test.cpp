// The Edit Parameters dialogs driven as a user would: which dialog a
// selection opens, the values shown read-only until Edit, Save asking first
// and writing the user's copy of the table, No and Cancel changing nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "core/selections.h"
#include "forcefield/forcefield_module.h"
#include "forcefield/parameter_edit_dialogs.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using test_molecules::Bond;

TEST(ParameterEditDialogChoice, TheSelectionAndMethodChooseTheDialog) {
  struct Case {
    int32_t atoms, method, semi;
    int dialog;
  };
  // With one atom the method and the third value pick the dialog, and {1, 2, 0} gets none. The
  // cases with two, three and four atoms give 139, 140 and 141, while zero and five atoms give 0.
  const Case cases[] = {{1, 0, 0, 138}, {1, 1, 1, 142}, {1, 1, 2, 142}, {1, 1, 11, 142}, {1, 1, 8, 143},
                        {1, 1, 9, 143}, {1, 1, 3, 144},  {1, 1, 5, 145},  {1, 2, 0, 0},    {2, 1, 5, 139},
                        {3, 0, 0, 140}, {4, 3, 0, 141},  {0, 0, 0, 0},    {5, 0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ParameterEditDialogFor(c.atoms, c.method, c.semi), c.dialog) << c.atoms << " " << c.method << " " << c.semi;
}

class ParameterEditDialogTest : public ForceFieldTest {
 protected:
  // The base class goes first, because it points the data and settings folders at the test's own
  // directory before anything here can write defaults.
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
    RegisterForceFieldModule();
    WriteForceFieldDefaults();  // as the first run does: amber94 names its own tables
    SetCurrentForceFieldValue(kForceFieldAmber94);
    // Two bonded CT carbons, both selected.
    MoleculeNode* m = Molecule();
    a_ = NewAtom(m, 6);
    b_ = NewAtom(m, 6);
    Bond(a_, b_);
    // The index is looked up in the same force field that was just made current, so the dialog
    // finds the atoms' type names in the matching set.
    a_->typeIndex = b_->typeIndex = static_cast<uint8_t>(FindAtomTypeIndex(kForceFieldAmber94, "CT"));
    // Two selected atoms make the command open the bond dialog, which Run expects.
    SelectInCurrentSelection(1, 3, 0, a_);
    SelectInCurrentSelection(1, 3, 0, b_);
  }

  void TearDown() override {
    // The driver installed by Run refers to Run's own parameter, which is gone once Run returns,
    // so it must be removed before any other dialog could call it.
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    ResetSelections();
    ForceFieldTest::TearDown();
  }

  // The driver is called while the menu command is still running, so everything in `drive` happens
  // with the dialog open, and Run returns after the command ends. Any error the command raises
  // fails the test.
  void Run(const std::function<void(win::WindowHandle)>& drive) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      EXPECT_EQ(number, kEditBondParametersDialog);
      drive(dialog);
    });
    EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuSetupEditParameters); }), 0);
  }

  // ReadFile gives an empty string when the user's copy does not exist, so a missing table shows
  // up as a failed search.
  std::string UserTable() { return ReadFile(UserForceFieldFolder() + "/am94astr.txt"); }

  AtomNode* a_ = nullptr;
  AtomNode* b_ = nullptr;
};

TEST_F(ParameterEditDialogTest, EditThenSaveWritesTheUsersTableAfterAsking) {
  // The answer is queued before Run because the question is asked in the middle of it, when Save
  // is clicked.
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  Run([](win::WindowHandle dialog) {
    EXPECT_EQ(win::GetWindowText(dialog), "Edit Amber Parameters");
    EXPECT_EQ(win::GetDlgItemText(dialog, 4096), "CT");
    EXPECT_EQ(win::GetDlgItemText(dialog, 4098), "310");
    EXPECT_EQ(win::GetDlgItemText(dialog, 4101), "Nil");
    // Typing into a read-only field is reported as false, which is how the test tells the two
    // states of the dialog apart.
    EXPECT_FALSE(win::TypeDialogItemText(dialog, 4098, "300")) << "read-only until Edit";
    win::ClickDialogItem(dialog, kEditEditButton);
    EXPECT_TRUE(win::TypeDialogItemText(dialog, 4098, "-305.5"));
    win::ClickDialogItem(dialog, kEditSaveButton);
  });
  ASSERT_EQ(win::DefaultMessageBoxPresenter().Shown().size(), 1u);
  EXPECT_EQ(win::DefaultMessageBoxPresenter().Shown()[0].caption, "Verify Permanent Change");
  // The leading newline ties the match to the start of a line, and the spaces check the columns as
  // well as the value.
  EXPECT_NE(UserTable().find("\nCT    CT        -305.5 "), std::string::npos) << UserTable().substr(0, 300);
}

TEST_F(ParameterEditDialogTest, NoToTheQuestionKeepsTheDialogAndTheTable) {
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  Run([](win::WindowHandle dialog) {
    win::ClickDialogItem(dialog, kEditEditButton);
    win::TypeDialogItemText(dialog, 4098, "1");
    win::ClickDialogItem(dialog, kEditSaveButton);
    EXPECT_TRUE(win::IsWindow(dialog)) << "the dialog stays open";
    // After the answer No the dialog is still open, so the test has to leave it through Cancel,
    // which drops the typed "1".
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  // The folder is new for each test, so the absence of the file shows that not even an unchanged
  // copy of the table was written.
  EXPECT_FALSE(fs::exists(UserForceFieldFolder() + "/am94astr.txt"));
}

}  // namespace
