// The Select Parameter Set dialog driven as a user would: its title and list,
// OK on a later AMBER set switching to AMBER's later version, Cancel
// changing nothing.
#include <gtest/gtest.h>

#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "forcefield/forcefield_module.h"
#include "forcefield/parameter_set_dialog.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace {

namespace win = platform::win;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;

class ParameterSetDialogTest : public ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    AllocateStateVariableTable();
    RegisterForceFieldModule();
  }

  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    ForceFieldTest::TearDown();
  }

  // Opens the dialog through its menu command with `drive` as the user.
  void Run(const std::function<void(win::WindowHandle)>& drive) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      ASSERT_EQ(number, kSelectParameterSetDialog);
      drive(dialog);
    });
    EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuSetupSelectParameterSet); }), 0);
  }
};

TEST_F(ParameterSetDialogTest, OkOnALaterAmberSetSwitchesToAmbersLaterVersion) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  Run([](win::WindowHandle dialog) {
    EXPECT_EQ(win::GetWindowText(dialog), "Select Amber Parameter Set");
    EXPECT_EQ(win::ListGetCount(dialog, kParameterSetList), 5);
    EXPECT_EQ(win::ListGetSelection(dialog, kParameterSetList), 0);
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kParameterSetCopy))) << "Copy is for Zandor sets";
    win::SelectDialogListItem(dialog, kParameterSetList, 4);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  EXPECT_EQ(GetCurrentForceField(), kForceFieldAmber94);
  EXPECT_EQ(GetCurrentParameterSetName(kForceFieldAmber94), "amber96");
}

TEST_F(ParameterSetDialogTest, ADoubleClickActsAsOkAndCancelChangesNothing) {
  SetCurrentForceFieldValue(kForceFieldOpls);
  Run([](win::WindowHandle dialog) {
    EXPECT_EQ(win::GetWindowText(dialog), "Select Opls Parameter Set");
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(GetCurrentForceField(), kForceFieldOpls);
  SetCurrentForceFieldValue(kForceFieldAmber);
  Run([](win::WindowHandle dialog) {
    win::SelectDialogListItem(dialog, kParameterSetList, 2);
    win::DoubleClickDialogItem(dialog, kParameterSetList);
  });
  EXPECT_EQ(GetCurrentForceField(), kForceFieldAmber);
  EXPECT_EQ(GetCurrentParameterSetName(kForceFieldAmber), "ambers");
}

}  // namespace
