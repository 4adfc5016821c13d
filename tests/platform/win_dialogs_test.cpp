// Dialogs driven through their control model, without any display.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/error_frames.h"
#include "platform/win/dialog_help.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

// The ids within a radio group run without gaps, because CheckRadioButton takes a first and a last
// id: 110 to 112 for one group, 120 to 121 for the other.
constexpr int kEdit = 101;
constexpr int kNotes = 102;
constexpr int kRadioA = 110, kRadioB = 111, kRadioC = 112;
constexpr int kRadioX = 120, kRadioY = 121;
constexpr int kCheck = 130;
constexpr int kList = 140;
constexpr int kCombo = 141;
constexpr int kSlider = 150;
constexpr int kApplyButton = 160;
constexpr int kPicture = 170, kLabel = 171;

// Builds the form most tests share. The order of the add calls matters: a radio group is the run
// of buttons from one groupStart control up to the next.
DialogTemplate TestTemplate(int number) {
  DialogTemplate t;
  t.number = number;
  t.caption = "Bond Length";
  // The returned reference points into t.controls, and a later push_back may move the elements.
  // Flags are therefore set in the same statement and the reference is not kept.
  auto add = [&](int id, ControlKind kind, const char* caption, int row, int column) -> ControlTemplate& {
    t.controls.push_back(TemplateControl(id, kind, caption, row, column));
    return t.controls.back();
  };
  add(-1, ControlKind::StaticText, "Length:", 0, 0);
  // With this limit, typing "123456789012" leaves "123456789".
  add(kEdit, ControlKind::Edit, "", 0, 1).textLimit = 9;
  add(kNotes, ControlKind::Edit, "", 1, 0).multiLine = true;
  add(kRadioA, ControlKind::RadioButton, "A", 2, 0).groupStart = true;
  add(kRadioB, ControlKind::RadioButton, "B", 2, 1);
  add(kRadioC, ControlKind::RadioButton, "C", 2, 2);
  add(kRadioX, ControlKind::RadioButton, "X", 3, 0).groupStart = true;
  add(kRadioY, ControlKind::RadioButton, "Y", 3, 1);
  // The groupStart on a check box closes the X-Y radio group before it.
  add(kCheck, ControlKind::CheckBox, "Hydrogens", 4, 0).groupStart = true;
  add(kList, ControlKind::ListBox, "", 5, 0);
  add(kCombo, ControlKind::ComboBox, "", 5, 1);
  add(kSlider, ControlKind::TrackBar, "", 6, 0);
  add(kApplyButton, ControlKind::Button, "Apply", 7, 0);
  add(IDOK, ControlKind::DefaultButton, "OK", 7, 1);
  add(IDCANCEL, ControlKind::Button, "Cancel", 7, 2);
  return t;
}

// One notification as the dialog procedure saw it. For WM_COMMAND the code is the high word of
// wParam, for WM_HSCROLL the low word.
struct Event {
  uint32_t message;
  int id;
  uint32_t code;
};

// Runs dialogs with no window backend. A test makes a dialog from a registered template, acts as
// the user through calls such as ClickDialogItem and TypeDialogItemText, and checks what the
// procedure recorded in the fixture's members. Modal runs also need a driver, set with
// SetModalDialogDriver, which does the user's part while DialogBoxParam is running.
class WinDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    // Saved places are kept per template number and not per dialog, so one left by an earlier test
    // would spoil the check that an unsaved dialog is centred.
    ClearDialogPositions();
    RegisterDialogTemplate(TestTemplate(40));
    WindowDesc desc;
    desc.className = "Main";
    // 600 wide and 400 high; the centring checks count on these numbers.
    desc.rect = Rect{100, 100, 700, 500};
    main = CreateAppWindow(desc);
    ShowWindow(main, SW_SHOW);
  }
  void TearDown() override {
    ResetWindowLayer();
    ClearDialogTemplates();
    ClearDialogPositions();
  }

  // A procedure that records the commands and reads the fields on OK.
  DialogProc Recorder() {
    // The lambda holds the fixture's this pointer, so no dialog may outlive the fixture. TearDown
    // resets the window layer while the members still exist.
    return [this](WindowHandle dlg, uint32_t msg, WParam wp, LParam lp) -> intptr_t {
      switch (msg) {
        case WM_INITDIALOG:
          initParam = lp;
          // Filling the fields from the program adds no events: the modal test counts exactly
          // five, all from user actions.
          SetDlgItemText(dlg, kEdit, "1.54");
          CheckRadioButton(dlg, kRadioA, kRadioC, kRadioA);
          ListAddItem(dlg, kList, "C1");
          ListAddItem(dlg, kList, "C2");
          return 1;
        case WM_COMMAND:
          events.push_back({msg, static_cast<int>(LowWord(wp)), HighWord(wp)});
          if (LowWord(wp) == IDOK) {
            // The fields are read before EndDialog, because after a modal run the dialog's window
            // is gone.
            readText = GetDlgItemText(dlg, kEdit);
            readRadio = IsDlgButtonChecked(dlg, kRadioB);
            readCheck = IsDlgButtonChecked(dlg, kCheck);
            readList = ListGetSelection(dlg, kList);
            EndDialog(dlg, IDOK);
          } else if (LowWord(wp) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
          }
          return 1;
        case WM_HSCROLL:
          // A scroll message carries the control's handle in lParam and no id, so the id is looked
          // up from the handle.
          events.push_back({msg, GetDlgCtrlID(static_cast<WindowHandle>(lp)), LowWord(wp)});
          return 1;
        default:
          return 0;
      }
    };
  }

  // Gives the ids of the recorded commands in order of arrival. The codes are dropped, so an
  // EN_CHANGE from an edit counts just like a click.
  std::vector<int> CommandIds() const {
    std::vector<int> ids;
    for (const Event& e : events)
      if (e.message == WM_COMMAND) ids.push_back(e.id);
    return ids;
  }

  WindowHandle main = 0;
  LParam initParam = 0;
  std::vector<Event> events;
  std::string readText;
  int readRadio = -1;
  int readCheck = -1;
  // Starts at -2 because -1 is already the answer for a list with no selection.
  int readList = -2;
};

TEST_F(WinDialogTest, ModalRunFillsTheFormAndReturnsTheEndDialogResult) {
  bool ownerDisabledMeanwhile = false;
  WindowHandle seenDialog = 0;
  // The driver is called once WM_INITDIALOG has filled the form and the owner is disabled. Its
  // last click, on OK, makes the procedure call EndDialog, which gives DialogBoxParam its result.
  SetModalDialogDriver([&](WindowHandle dlg, int number) {
    EXPECT_EQ(number, 40);
    seenDialog = dlg;
    ownerDisabledMeanwhile = !IsWindowEnabled(main);
    EXPECT_EQ(GetDlgItemText(dlg, kEdit), "1.54");  // set by WM_INITDIALOG
    EXPECT_TRUE(TypeDialogItemText(dlg, kEdit, "1.09"));
    EXPECT_TRUE(ClickDialogItem(dlg, kRadioB));
    EXPECT_TRUE(ClickDialogItem(dlg, kCheck));
    EXPECT_TRUE(SelectDialogListItem(dlg, kList, 1));
    EXPECT_TRUE(ClickDialogItem(dlg, IDOK));
  });
  intptr_t result = DialogBoxParam(40, main, Recorder(), 77);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(initParam, 77);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_FALSE(IsWindow(seenDialog));
  EXPECT_EQ(readText, "1.09");
  EXPECT_EQ(readRadio, BST_CHECKED);
  EXPECT_EQ(readCheck, BST_CHECKED);
  EXPECT_EQ(readList, 1);
  // Each user action notified the procedure with its control's code.
  ASSERT_EQ(events.size(), 5u);
  // Events 1 and 2, not checked here, are the clicks on radio button B and the check box.
  EXPECT_EQ(events[0].id, kEdit);
  EXPECT_EQ(events[0].code, EN_CHANGE);
  EXPECT_EQ(events[3].id, kList);
  EXPECT_EQ(events[3].code, LBN_SELCHANGE);
  EXPECT_EQ(events[4].id, IDOK);
}

TEST_F(WinDialogTest, RadioButtonsChangeOnlyInsideTheirGroup) {
  // A modeless dialog needs no driver: CreateDialogParam returns at once and the test acts on the
  // handle directly.
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  ASSERT_NE(dlg, 0u);
  // Gives the second group a choice first, so that the click on C can be seen to leave it alone.
  CheckRadioButton(dlg, kRadioX, kRadioY, kRadioY);
  ClickDialogItem(dlg, kRadioC);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioC), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioY), BST_CHECKED);
  ClickDialogItem(dlg, kRadioX);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioY), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioC), BST_CHECKED);
  // A check box toggles.
  ClickDialogItem(dlg, kCheck);
  ClickDialogItem(dlg, kCheck);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_UNCHECKED);
  // A double click on a radio button is a click and then a double click.
  events.clear();
  DoubleClickDialogItem(dlg, kRadioB);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, BN_CLICKED);
  EXPECT_EQ(events[1].code, BN_DOUBLECLICKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioB), BST_CHECKED);
}

TEST_F(WinDialogTest, TypingKeepsToTheTextLimitButTheProgramMaySetMore) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  TypeDialogItemText(dlg, kEdit, "123456789012");
  EXPECT_EQ(GetDlgItemText(dlg, kEdit), "123456789");
  SetDlgItemText(dlg, kEdit, "123456789012");
  EXPECT_EQ(GetDlgItemText(dlg, kEdit), "123456789012");
  // The size includes the terminating zero, so 5 leaves room for four characters.
  EXPECT_EQ(GetDlgItemText(dlg, kEdit, 5), "1234");
  LimitDlgItemText(dlg, kEdit, 3);
  // Typing replaces the old text, and the new limit of 3 cuts "98765" to "987".
  TypeDialogItemText(dlg, kEdit, "98765");
  EXPECT_EQ(GetDlgItemText(dlg, kEdit), "987");

  FocusDlgItem(dlg, kEdit);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kEdit));
  int start = -1, end = -1;
  // Giving an edit the focus selects its whole text, here 0 to 3 for "987".
  ASSERT_TRUE(GetDlgItemSelection(dlg, kEdit, &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3);
}

TEST_F(WinDialogTest, NumbersFromFields) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  struct Case {
    const char* text;
    bool ok;
    long value;
  } cases[] = {{"42", true, 42}, {" -7 ", true, -7}, {"12a", false, 0}, {"", false, 0},
               {"99999999999999999999", false, 0}};
  // Blanks around a number are accepted. A trailing letter, an empty field and a number too large
  // for a long are refused, and for those only the flag is checked.
  for (const Case& c : cases) {
    SetDlgItemText(dlg, kEdit, c.text);
    // Starts as the opposite of the expected answer, so the check also fails if GetDlgItemInt
    // never writes the flag.
    bool ok = !c.ok;
    long value = GetDlgItemInt(dlg, kEdit, &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  SetDlgItemInt(dlg, kEdit, -15);
  EXPECT_EQ(GetDlgItemText(dlg, kEdit), "-15");
}

TEST_F(WinDialogTest, KeysReturnEscapeAndTheCloseBox) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  // Tab moves to the next control that takes the focus.
  FocusDlgItem(dlg, kEdit);
  PressDialogKey(dlg, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kNotes));
  // Return clicks the default button, except in a multi-line edit.
  FocusDlgItem(dlg, kNotes);
  PressDialogKey(dlg, VK_RETURN);
  EXPECT_TRUE(CommandIds().empty());
  FocusDlgItem(dlg, kEdit);
  PressDialogKey(dlg, VK_RETURN);
  EXPECT_EQ(CommandIds(), (std::vector<int>{IDOK}));
  events.clear();
  // Escape and the close box each send their own IDCANCEL, hence two in the list. The dialog still
  // answers after the earlier OK because EndDialog only hides a modeless one.
  PressDialogKey(dlg, VK_ESCAPE);
  CloseDialogWindow(dlg);
  EXPECT_EQ(CommandIds(), (std::vector<int>{IDCANCEL, IDCANCEL}));
  // Return on a focused push button presses that button.
  events.clear();
  // The OK and Cancel commands above ended the dialog and so hid it; it is shown again before a
  // control gets the focus.
  ShowWindow(dlg, SW_SHOW);
  SetFocus(GetDlgItem(dlg, kApplyButton));
  PressDialogKey(dlg, VK_RETURN);
  EXPECT_EQ(CommandIds(), (std::vector<int>{kApplyButton}));
}

TEST_F(WinDialogTest, F1AsksTheDialogForHelpOnTheFocusedControl) {
  std::vector<std::pair<int, WindowHandle>> asked;
  WindowHandle dlg = CreateDialogParam(
      40, main,
      [&](WindowHandle, uint32_t msg, WParam, LParam lp) -> intptr_t {
        if (msg != WM_HELP) return 0;
        // lParam holds a pointer to the HelpInfo. The fields are copied out, so nothing relies on
        // the structure after the call.
        const auto* info = reinterpret_cast<const HelpInfo*>(lp);
        asked.emplace_back(info->controlId, info->control);
        return 1;
      },
      0);
  ShowWindow(dlg, SW_SHOW);
  FocusDlgItem(dlg, kEdit);
  EXPECT_TRUE(PressDialogKey(dlg, VK_F1));
  SetFocus(main);  // the focus outside the dialog: help on the dialog itself
  EXPECT_TRUE(PressDialogKey(dlg, VK_F1));
  EXPECT_EQ(asked, (std::vector<std::pair<int, WindowHandle>>{{kEdit, GetDlgItem(dlg, kEdit)}, {0, dlg}}));
}

TEST_F(WinDialogTest, DisabledAndHiddenControlsIgnoreTheUser) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  EnableDlgItem(dlg, kApplyButton, false);
  EXPECT_FALSE(ClickDialogItem(dlg, kApplyButton));
  ShowDlgItem(dlg, kCheck, false);
  EXPECT_FALSE(ClickDialogItem(dlg, kCheck));
  EXPECT_FALSE(TypeDialogItemText(dlg, kApplyButton, "x"));  // not an edit
  EXPECT_TRUE(CommandIds().empty());
  EnableDlgItem(dlg, kApplyButton, true);
  EXPECT_TRUE(ClickDialogItem(dlg, kApplyButton));
  // A single entry shows that the refused clicks left no command behind.
  EXPECT_EQ(CommandIds(), (std::vector<int>{kApplyButton}));
}

TEST_F(WinDialogTest, ListItemsKeepSelectionAndDataInStep) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  // Removes C1 and C2, which Recorder adds on WM_INITDIALOG, so that the indexes below start at 0.
  ListReset(dlg, kList);
  EXPECT_EQ(ListAddItem(dlg, kList, "ALA"), 0);
  EXPECT_EQ(ListAddItem(dlg, kList, "GLY"), 1);
  ListSetItemData(dlg, kList, 1, 501);
  ListSetSelection(dlg, kList, 1);
  // Inserting ahead of the selected item moves GLY from index 1 to 2, and both the selection and
  // its data value 501 must move with it.
  EXPECT_EQ(ListInsertItem(dlg, kList, 0, "SER"), 0);
  EXPECT_EQ(ListGetSelection(dlg, kList), 2);  // still GLY
  EXPECT_EQ(ListGetItemText(dlg, kList, 2), "GLY");
  EXPECT_EQ(ListGetItemData(dlg, kList, 2), 501);
  // The result is the number of items left: three less one.
  EXPECT_EQ(ListDeleteItem(dlg, kList, 0), 2);
  EXPECT_EQ(ListGetSelection(dlg, kList), 1);
  // Deleting the selected item leaves nothing selected; the selection does not pass to a
  // neighbour.
  EXPECT_EQ(ListDeleteItem(dlg, kList, 1), 1);
  EXPECT_EQ(ListGetSelection(dlg, kList), -1);
  // An index past the end gives -1 and removes nothing, as the count of 1 below confirms.
  EXPECT_EQ(ListDeleteItem(dlg, kList, 5), -1);
  EXPECT_FALSE(ListSetSelection(dlg, kList, 3));
  EXPECT_EQ(ListGetCount(dlg, kList), 1);
  EXPECT_EQ(ListAddItem(dlg, kEdit, "x"), -1);  // not a list

  // A combo box shows the chosen item in its field.
  ListAddItem(dlg, kCombo, "AMBER");
  ListAddItem(dlg, kCombo, "OPLS");
  EXPECT_TRUE(SelectDialogListItem(dlg, kCombo, 1));
  EXPECT_EQ(GetDlgItemText(dlg, kCombo), "OPLS");
  EXPECT_EQ(events.back().code, CBN_SELCHANGE);
}

TEST_F(WinDialogTest, ControlsAnswerTheMessagesOfTheirKind) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  // String messages carry a plain char pointer in lParam.
  auto text = [](const char* t) { return reinterpret_cast<LParam>(t); };
  SendDlgItemMessage(dlg, kList, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, text("ALA")), 0);
  // Inserted at 0, GLY comes first and ALA moves to index 1.
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_INSERTSTRING, 0, text("GLY")), 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_SETCURSEL, 5, 0), LB_ERR);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETTEXTLEN, 1, 0), 3);
  SendDlgItemMessage(dlg, kList, LB_SETITEMDATA, 0, 77);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETITEMDATA, 0, 0), 77);
  EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_DELETESTRING, 0, 0), 1);
  // The combo box numbers mean the same for its list.
  EXPECT_EQ(SendDlgItemMessage(dlg, kCombo, CB_ADDSTRING, 0, text("MM+")), 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, kCombo, CB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetDlgItemText(dlg, kCombo), "MM+");
  // The combo box already holds "MM+", so a real add would have returned index 1; the 0 means the
  // message was not handled.
  EXPECT_EQ(SendDlgItemMessage(dlg, kCombo, LB_ADDSTRING, 0, text("x")), 0);  // not a combo message

  SendDlgItemMessage(dlg, kCheck, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendDlgItemMessage(dlg, kCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendDlgItemMessage(dlg, kEdit, EM_LIMITTEXT, 2, 0);
  TypeDialogItemText(dlg, kEdit, "1234");
  EXPECT_EQ(GetDlgItemText(dlg, kEdit), "12");
  // WM_SETTEXT is the program's way in and ignores the limit of 2 set above, so all three
  // characters of "C-H" arrive.
  SendDlgItemMessage(dlg, kEdit, WM_SETTEXT, 0, text("C-H"));
  char buffer[8];
  // The result leaves out the terminating zero: 3, although four bytes are written.
  EXPECT_EQ(SendDlgItemMessage(dlg, kEdit, WM_GETTEXT, sizeof buffer, reinterpret_cast<LParam>(buffer)), 3);
  EXPECT_STREQ(buffer, "C-H");
  SendDlgItemMessage(dlg, kEdit, EM_SETSEL, 1, 2);
  // The selection comes back packed, with the start in the low word and the end in the high word.
  EXPECT_EQ(SendDlgItemMessage(dlg, kEdit, EM_GETSEL, 0, 0), static_cast<LResult>(MakeWParam(1, 2)));

  SendDlgItemMessage(dlg, kSlider, TBM_SETRANGE, 1, MakeLParam(10, 30));
  // 5 lies below the minimum of 10 and is raised to it.
  SendDlgItemMessage(dlg, kSlider, TBM_SETPOS, 1, 5);
  EXPECT_EQ(SendDlgItemMessage(dlg, kSlider, TBM_GETPOS, 0, 0), 10);
  // The -100 travels in a 16-bit word and has to be read back as signed; as unsigned it would be
  // 65436, and -50 would fall outside the range.
  SendDlgItemMessage(dlg, kSlider, UDM_SETRANGE, 0, MakeLParam(100, -100));  // maximum low, minimum high
  SendDlgItemMessage(dlg, kSlider, TBM_SETPOS, 1, -50);
  EXPECT_EQ(SendDlgItemMessage(dlg, kSlider, TBM_GETPOS, 0, 0), -50);
  // An id that is not in the dialog gives 0 and does not fail.
  EXPECT_EQ(SendDlgItemMessage(dlg, 9999, BM_GETCHECK, 0, 0), 0);  // no such control
}

TEST_F(WinDialogTest, APictureControlIsPaintedByItsDialog) {
  DialogTemplate t;
  t.number = 41;
  t.controls.push_back(TemplateControl(kPicture, ControlKind::Picture, "", 0, 0));
  t.controls.push_back(TemplateControl(kLabel, ControlKind::StaticText, "Preview", 1, 0));
  t.controls.push_back(TemplateControl(IDOK, ControlKind::DefaultButton, "OK", 2, 0));
  RegisterDialogTemplate(t);
  int paints = 0;
  WindowHandle dlg = CreateDialogParam(41, main, [&](WindowHandle, uint32_t msg, WParam, LParam) -> intptr_t {
    // Adds 1 for each WM_PAINT that reaches the dialog's procedure. SendMessage delivers before it
    // returns, so the count can be checked right after it.
    paints += msg == WM_PAINT;
    return msg == WM_PAINT || msg == WM_INITDIALOG;
  }, 0);
  ASSERT_NE(dlg, WindowHandle{0});
  SendMessage(GetDlgItem(dlg, kLabel), WM_PAINT, 0, 0);
  EXPECT_EQ(paints, 0) << "a label paints itself";
  SendMessage(GetDlgItem(dlg, kPicture), WM_PAINT, 0, 0);
  EXPECT_EQ(paints, 1) << "a picture is the dialog's to draw";
}

TEST_F(WinDialogTest, AnOwnerDrawnButtonIsClickedLikeAButtonAndDrawnByItsDialog) {
  constexpr int kFirst = 180, kSecond = 181;
  DialogTemplate t;
  t.number = 42;
  t.controls.push_back(SizedTemplateControl(kFirst, ControlKind::OwnerDrawnButton, "Fe", 0, 0, 28, 24));
  t.controls.push_back(SizedTemplateControl(kSecond, ControlKind::OwnerDrawnButton, "Co", 0, 1, 28, 24));
  RegisterDialogTemplate(t);
  // Keeps copies of the DrawItem fields, since the procedure gets only a pointer to the structure.
  struct Drawn {
    int id;
    WindowHandle control;
    uint32_t state;
  };
  std::vector<Drawn> drawn;
  WindowHandle dlg = CreateDialogParam(42, main, [&](WindowHandle, uint32_t msg, WParam wp, LParam lp) -> intptr_t {
    // Recorder does not handle WM_DRAWITEM, so this procedure does its own recording into the
    // fixture's events.
    if (msg == WM_COMMAND) events.push_back({msg, static_cast<int>(LowWord(wp)), HighWord(wp)});
    if (msg == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DrawItem*>(lp);
      EXPECT_EQ(static_cast<int>(wp), item->controlId);
      drawn.push_back({item->controlId, item->control, item->state});
    }
    return msg == WM_COMMAND || msg == WM_DRAWITEM;
  }, 0);
  ASSERT_NE(dlg, WindowHandle{0});
  const WindowHandle first = GetDlgItem(dlg, kFirst);
  const WindowHandle second = GetDlgItem(dlg, kSecond);
  const Rect client = GetClientRect(first);
  EXPECT_EQ(client.Width(), 28);
  EXPECT_EQ(client.Height(), 24);

  // Clicks and double clicks notify as a button's do.
  EXPECT_TRUE(ClickDialogItem(dlg, kFirst));
  EXPECT_TRUE(DoubleClickDialogItem(dlg, kSecond));
  // One event from the click on the first button, then two from the second, because a double click
  // also sends the click before it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, kFirst);
  EXPECT_EQ(events[0].code, BN_CLICKED);
  EXPECT_EQ(events[1].id, kSecond);
  EXPECT_EQ(events[1].code, BN_CLICKED);
  EXPECT_EQ(events[2].code, BN_DOUBLECLICKED);

  // Painting asks the dialog to draw the control, with its state.
  struct Case {
    const char* what;
    // The button that takes the focus, while enabled applies to kFirst, the one being painted. In
    // the disabled case the focus is on the other button, so ODS_DISABLED is expected alone.
    WindowHandle focus;
    bool enabled;
    uint32_t state;
  } cases[] = {
      {"plain", second, true, 0},
      {"focused", first, true, ODS_FOCUS},
      {"disabled", second, false, ODS_DISABLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(c.focus);
    EnableDlgItem(dlg, kFirst, c.enabled);
    // Drops any drawing that the focus or enable change may have caused, so that just the WM_PAINT
    // below is counted.
    drawn.clear();
    SendMessage(first, WM_PAINT, 0, 0);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].id, kFirst);
    EXPECT_EQ(drawn[0].control, first);
    EXPECT_EQ(drawn[0].state, c.state);
    EnableDlgItem(dlg, kFirst, true);
  }
}

TEST_F(WinDialogTest, SlidersKeepInsideTheirRangeAndNotify) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  SetDlgItemRange(dlg, kSlider, 1, 25);
  // 40 is beyond the range of 1 to 25, so the position stops at 25. The move to -3 below stops at
  // 1 in the same way and is reported with the scroll code it was given.
  SetDlgItemPosition(dlg, kSlider, 40);
  EXPECT_EQ(GetDlgItemPosition(dlg, kSlider), 25);
  MoveDialogItem(dlg, kSlider, -3, SB_THUMBTRACK);
  EXPECT_EQ(GetDlgItemPosition(dlg, kSlider), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, WM_HSCROLL);
  EXPECT_EQ(events.back().id, kSlider);
  EXPECT_EQ(events.back().code, SB_THUMBTRACK);
}

TEST_F(WinDialogTest, AnErrorInTheProcedureLeavesTheOwnerEnabledAndTheDialogGone) {
  WindowHandle dialog = 0;
  SetModalDialogDriver([&](WindowHandle dlg, int) {
    dialog = dlg;
    ClickDialogItem(dlg, kApplyButton);
  });
  auto proc = [](WindowHandle, uint32_t msg, WParam wp, LParam) -> intptr_t {
    // The error passes up through the click, the driver and DialogBoxParam. On its way the dialog
    // must be destroyed and the owner enabled and made active again, or the main window would stay
    // locked.
    if (msg == WM_COMMAND && LowWord(wp) == kApplyButton) throw NumberedError{12784};
    return msg == WM_INITDIALOG;
  };
  try {
    DialogBoxParam(40, main, proc, 0);
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12784);
  }
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(WinDialogTest, RunsThatCannotStartOrCouldNeverEnd) {
  // An unknown template number gives -1 from a modal run and a null handle from a modeless one;
  // neither throws.
  EXPECT_EQ(DialogBoxParam(999, main, Recorder(), 0), -1);
  EXPECT_EQ(CreateDialogParam(999, main, Recorder(), 0), 0u);
  // No driver, no toolkit: nobody could ever answer the dialog.
  EXPECT_THROW(DialogBoxParam(40, main, Recorder(), 0), std::logic_error);
  EXPECT_TRUE(IsWindowEnabled(main));
  // A refused run must leave nothing behind: the owner stays enabled and no window of the dialog
  // class remains.
  EXPECT_TRUE(FindWindowsOfClass("Dialog").empty());
}

TEST_F(WinDialogTest, EndDialogFromInitDialogEndsTheRunAtOnce) {
  auto proc = [](WindowHandle dlg, uint32_t msg, WParam, LParam) -> intptr_t {
    // The dialog ends before its loop starts. No driver is set here, yet nothing is thrown, unlike
    // in the test above: a dialog that has already ended needs nobody to answer it.
    if (msg == WM_INITDIALOG) EndDialog(dlg, 5);
    return 1;
  };
  EXPECT_EQ(DialogBoxParam(40, main, proc, 0), 5);
}

TEST_F(WinDialogTest, QuitDuringAModalRunEndsItAndStaysForTheMainLoop) {
  // The driver leaves without ending the dialog, so only the quit message can stop the loop. The
  // run gives 0, and WM_QUIT with its code 9 must still be there for the outer loop to fetch.
  SetModalDialogDriver([&](WindowHandle, int) { PostQuitMessage(9); });
  EXPECT_EQ(DialogBoxParam(40, main, Recorder(), 0), 0);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 9u);
}

TEST_F(WinDialogTest, ModalLoopDeliversOtherWindowsMessagesAndFiltersFirst) {
  int mainMessages = 0;
  SetWindowProc(main, [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m == WM_USER) ++mainMessages;
    return DefWindowProc(w, m, wp, lp);
  });
  int filtered = 0;
  // Returning true swallows the message, so the F1 key goes no further than this hook.
  int hook = SetMessageFilterHook([&](int code, const Message& m) {
    if (code == MSGF_DIALOGBOX && m.message == WM_KEYDOWN && m.wParam == static_cast<WParam>(VK_F1)) {
      ++filtered;
      return true;
    }
    return false;
  });
  SetModalDialogDriver([&](WindowHandle dlg, int) {
    // These are only posted, so the modal loop handles them in order after the driver returns.
    // Escape has to come last, because it leads to IDCANCEL and ends the run.
    PostMessage(main, WM_USER, 0, 0);
    PostMessage(GetDlgItem(dlg, kEdit), WM_KEYDOWN, VK_F1, 0);
    PostMessage(GetDlgItem(dlg, kEdit), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(DialogBoxParam(40, main, Recorder(), 0), IDCANCEL);
  EXPECT_EQ(mainMessages, 1);
  EXPECT_EQ(filtered, 1);
  // The hook refers to the local filtered, so it must be removed before the test returns.
  RemoveMessageFilterHook(hook);
}

TEST_F(WinDialogTest, ModelessDialogsAreRegisteredNewestFirstAndGetTheirKeys) {
  WindowHandle first = CreateDialogParam(40, main, Recorder(), 0);
  WindowHandle second = CreateDialogParam(40, main, Recorder(), 0);
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_EQ(ModelessDialogs(), (std::vector<WindowHandle>{second, first}));
  EXPECT_EQ(GetDialogTemplateNumber(first), 40);
  EXPECT_FALSE(IsModalDialog(first));

  SetCurrentDialogWindow(first);
  Message key;
  // The key message is built by hand and given straight to the router, which accepts it because
  // its window is a control of the current dialog.
  key.window = GetDlgItem(first, kEdit);
  key.message = WM_KEYDOWN;
  key.wParam = VK_ESCAPE;
  EXPECT_TRUE(RouteToCurrentDialog(key));
  EXPECT_EQ(CommandIds(), (std::vector<int>{IDCANCEL}));
  EXPECT_FALSE(IsWindowVisible(first));  // EndDialog hides a modeless dialog
  key.window = main;
  EXPECT_FALSE(RouteToCurrentDialog(key));  // not the dialog's

  DestroyWindow(first);
  EXPECT_EQ(ModelessDialogs(), (std::vector<WindowHandle>{second}));
  // Destroying the current dialog also clears the record of it, so no key is routed to a dead
  // handle.
  EXPECT_EQ(GetCurrentDialogWindow(), 0u);
}

TEST_F(WinDialogTest, PlacesAreRememberedPerTemplateAndUnsavedOnesCentred) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  Rect r = GetWindowRect(dlg);
  int width = r.Width(), height = r.Height();

  // The third argument picks the direction: true puts the window at its saved place, false, as
  // used further down, saves where it is now.
  PlaceWindow(dlg, 40, true, main);  // unsaved: centred over the main window
  Rect centred = GetWindowRect(dlg);
  // Half of the space left over in the 600 x 400 main window is added to its corner at (100, 100).
  // A dialog 200 wide, for example, would start at 300.
  EXPECT_EQ(centred.left, 100 + (600 - width) / 2);
  EXPECT_EQ(centred.top, 100 + (400 - height) / 2);

  // The size is unchanged, since -1 to height - 1 is still height. A y of -1 must not be taken for
  // "no place saved", which is reported as an x of -1.
  MoveWindow(dlg, Rect{0, -1, width, height - 1});
  PlaceWindow(dlg, 40, false, main);
  EXPECT_EQ(GetDialogPosition(40).x, 0);
  EXPECT_EQ(GetDialogPosition(40).y, -1);
  // Moves the dialog away first, so that the restore below has a visible effect.
  MoveWindow(dlg, Rect{300, 300, 300 + width, 300 + height});
  PlaceWindow(dlg, 40, true, main);  // (0, -1) is a saved place
  EXPECT_EQ(GetWindowRect(dlg).left, 0);
  EXPECT_EQ(GetWindowRect(dlg).top, -1);

  // Outside 1-176: never saved, always centred.
  PlaceWindow(dlg, 177, false, main);
  EXPECT_EQ(GetDialogPosition(177).x, -1);
  // 0 is just below the range, as 177 is just above it.
  EXPECT_FALSE(SaveDialogPosition(0, 5, 5));
}

TEST_F(WinDialogTest, CentringKeepsTheWindowInsideTheScreen) {
  WindowHandle dlg = CreateDialogParam(40, main, Recorder(), 0);
  Rect r = GetWindowRect(dlg);
  int width = r.Width(), height = r.Height();
  // A main window hanging off the bottom right corner of the 1024 x 768 screen.
  MoveWindow(main, Rect{900, 700, 1500, 1100});
  CentreWindowOver(dlg, main);
  // The middle of the main window is at x = 1200, beyond the screen's 1024, so the dialog is
  // pushed back until its right and bottom edges are 2 pixels inside.
  EXPECT_EQ(GetWindowRect(dlg).right, 1024 - 2);
  EXPECT_EQ(GetWindowRect(dlg).bottom, 768 - 2);
  // ... and off the top left corner.
  MoveWindow(main, Rect{-900, -700, -300, -300});
  CentreWindowOver(dlg, main);
  // Here the middle lies at (-600, -500). The corner is moved to (1, 1) and the size is kept, so
  // the window is shifted and not cut.
  EXPECT_EQ(GetWindowRect(dlg), (Rect{1, 1, 1 + width, 1 + height}));
}

}  // namespace
