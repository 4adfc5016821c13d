// The user-interface helpers on the window models: message boxes by number
// and where they go, modal and modeless dialogs with their bookkeeping, the
// busy state of the menu bar, remembered places, number fields and the
// main-window size variables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "command/command_state.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/text_windows.h"
#include "command/command_roles.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "platform/win/common_controls.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace win = platform::win;

namespace {

// Fills in only what the tests need. The remaining fields of the template keep their defaults.
win::ControlTemplate Control(int id, win::ControlKind kind, const char* caption = "") {
  win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  return c;
}

struct Shown {
  int32_t id;
  bool error;
};
std::vector<Shown> g_messages;
// Keeps the number and whether it was an error, and drops the text, so the tests do not depend on
// the wording. The list is global, and tests that count messages clear it before each step.
void RecordUiMessage(MessageKind kind, int32_t id, const char*) { g_messages.push_back({id, kind == MessageKind::Error}); }

// Records the bookkeeping while a box is up.
class WatchingPresenter : public win::MessageBoxPresenter {
 public:
  // The dialog number and the modal flag are read here because they hold only while the box is up.
  // By the time the call that showed the box returns, they have been put back.
  int Present(const win::MessageBoxRequest& request) override {
    requests.push_back(request);
    activeIds.push_back(GetActiveDialogId());
    modal.push_back(IsModalActive());
    return answer;
  }
  // The three lists grow together: the same index in each belongs to the same box.
  std::vector<win::MessageBoxRequest> requests;
  std::vector<int> activeIds;
  std::vector<bool> modal;
  int answer = win::IDNO;
};

// Gives each test a fresh window layer and command state, one visible main window, and a presenter
// that answers message boxes in place of a user.
class UiHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The string library stays loaded from test to test, so only the first test of the process
    // opens it. Without it the numbered texts could not be compared.
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    // The resets come before anything is created, so that no window, dialog record or error frame
    // of an earlier test is left when the main window is made.
    win::ResetWindowLayer();
    ResetCommandState();
    ResetErrorFrames();
    g_messages.clear();
    test_support::RecordErrorReports(RecordUiMessage);
    InitScriptContexts();
    win::WindowDesc desc;
    desc.className = "Quelmar";
    // The edges are left, top, right and bottom, which makes the window 800 by 600. The centring
    // and size tests below rely on these numbers.
    desc.rect = win::Rect{100, 100, 900, 700};
    main_ = win::CreateAppWindow(desc);
    win::ShowWindow(main_, win::SW_SHOW);
    SetMainWindowHandle(main_);
    // The layer gets a pointer to a member of the fixture, so it must not show a box after the
    // test object is gone.
    win::SetMessageBoxPresenter(&presenter_);
  }
  void TearDown() override {
    win::ResetWindowLayer();
    ResetCommandState();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }

  // A modeless dialog of a template with one button.
  WindowHandle Modeless(int number) {
    // The template has to be registered under its number before CreateModelessDialog can build a
    // dialog from it.
    win::DialogTemplate t;
    t.number = number;
    t.caption = "Dialog " + std::to_string(number);
    t.controls = {Control(win::IDOK, win::ControlKind::DefaultButton, "OK")};
    win::RegisterDialogTemplate(t);
    // The procedure answers 0 to each message, which leaves the handling to the default.
    return CreateModelessDialog(number, [](WindowHandle, uint32_t, win::WParam, win::LParam) -> intptr_t { return 0; },
                                0);
  }

  WindowHandle main_ = 0;
  WatchingPresenter presenter_;
};

TEST_F(UiHelpersTest, BoxByNumberFormatsItsTextAndKeepsTheBookkeeping) {
  presenter_.answer = win::IDYES;
  // The title and the text are both looked up by number, and the last three arguments fill the
  // places in the text.
  int32_t answer = ShowMessageBoxById(0, kApplicationNameText, 16272, kBoxYesNo, "42", 1L, 9L);
  EXPECT_EQ(answer, win::IDYES);
  ASSERT_EQ(presenter_.requests.size(), 1u);
  EXPECT_EQ(presenter_.requests[0].caption, "Quelmar");
  EXPECT_EQ(presenter_.requests[0].text, "The whole number 42 must lie from 1 to 9.");
  // These two values were noted by the presenter while the box was up. The checks after them read
  // the state as it is now.
  EXPECT_EQ(presenter_.activeIds[0], kMessageBoxDialogId);
  EXPECT_TRUE(presenter_.modal[0]);
  // Afterwards the bookkeeping is as before the box.
  EXPECT_EQ(GetActiveDialogId(), 0);
  EXPECT_FALSE(IsModalActive());
}

TEST_F(UiHelpersTest, BoxesGoToTheOutputFileOfAScriptUnlessForced) {
  // The process id in the name keeps test programs that run at the same time from writing to the
  // same file.
  std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("ui_helpers_" + std::to_string(::getpid()) + "_output.txt");
  // A file left over from an earlier run would spoil the line counts below.
  std::filesystem::remove(output);
  int32_t script = PushScriptContext(nullptr, "questions.scr");
  // The destination is a setting of the script's context, so it takes effect only once that
  // context is made the current one.
  GetScriptContext(script)->destination = kDestinationOutputFile;
  GetScriptContext(script)->output = output.string();
  SetCurrentContext(script);
  // Opens the file again on each call and so sees what has been written up to then.
  auto lines = [&] {
    std::vector<std::string> out;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  struct Case {
    uint32_t style;
    int32_t answer;
  } cases[] = {{kBoxYesNo, kAnswerYes}, {kBoxYesNoCancel, kAnswerYes}, {kBoxOk, kAnswerOk}, {kBoxOkCancel, kAnswerOk}};
  // No one is asked when the boxes go to the file, so the answer follows from the buttons: yes
  // where there is a yes button, otherwise OK.
  for (const Case& c : cases) {
    EXPECT_EQ(ShowMessageBoxById(0, kApplicationNameText, 13184, c.style, "abc"), c.answer) << c.style;
  }
  EXPECT_TRUE(presenter_.requests.empty());
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_NE(lines()[0].find("abc is not a number."), std::string::npos);
  // A forced box is shown in every case.
  ShowMessageBoxById(1, kApplicationNameText, 13184, kBoxOk, "abc");
  EXPECT_EQ(presenter_.requests.size(), 1u);
  // The forced box went to the presenter instead of the file, so the file still has its four
  // lines.
  EXPECT_EQ(lines().size(), 4u);
  std::filesystem::remove(output);
}

TEST_F(UiHelpersTest, QuestionsWithThreeButtonsAndForcedSystemBoxesHaveNoOwner) {
  struct Case {
    int force;
    uint32_t style;
    bool owned;
    uint32_t shownStyle;
  } cases[] = {
      {0, kBoxOk, true, kBoxOk},
      {0, kBoxAbortRetryIgnore, false, kBoxAbortRetryIgnore},
      {0, kBoxYesNoCancel | kBoxSystemModal, false, kBoxYesNoCancel},
      {1, kBoxYesNo | kBoxSystemModal, false, kBoxYesNo},
      {0, kBoxYesNo | kBoxSystemModal, true, kBoxYesNo | kBoxSystemModal},
  };
  // Where a system-modal box loses its owner, it loses the system-modal bit too, as the third and
  // fourth rows show. An unforced yes/no box keeps both. The requests are cleared for each row so
  // that the first one is always the box just shown.
  for (const Case& c : cases) {
    presenter_.requests.clear();
    ShowMessageBox(c.force, "t", "x", c.style);
    ASSERT_EQ(presenter_.requests.size(), 1u);
    EXPECT_EQ(presenter_.requests[0].owner, c.owned ? main_ : 0u) << c.style;
    EXPECT_EQ(presenter_.requests[0].style, c.shownStyle) << c.style;
  }
}

TEST_F(UiHelpersTest, ModelessDialogsAreDisabledWhileABoxIsUp) {
  WindowHandle dialog = Modeless(97);
  ASSERT_NE(dialog, 0u);
  // The state has to be looked at while the box is up, so this presenter checks the dialog from
  // inside Present.
  class Check : public win::MessageBoxPresenter {
   public:
    int Present(const win::MessageBoxRequest&) override {
      enabledDuring = win::IsWindowEnabled(dialog);
      return win::IDOK;
    }
    WindowHandle dialog = 0;
    // Starts as true, so the test also fails if the presenter is never called.
    bool enabledDuring = true;
  } check;
  check.dialog = dialog;
  win::SetMessageBoxPresenter(&check);
  ShowMessageBox(0, "t", "x", kBoxOk);
  EXPECT_FALSE(check.enabledDuring);
  EXPECT_TRUE(win::IsWindowEnabled(dialog));
}

TEST_F(UiHelpersTest, ModalDialogRunsThroughTheDriverAndRestoresEverything) {
  win::DialogTemplate t;
  t.number = 40;
  t.caption = "Modal";
  t.controls = {Control(win::IDOK, win::ControlKind::DefaultButton, "OK")};
  win::RegisterDialogTemplate(t);
  // Stands open only to show that it is disabled during the modal dialog and enabled again
  // afterwards.
  WindowHandle modeless = Modeless(98);
  // The starting values are the opposite of what is expected, so a driver that never runs is
  // noticed.
  int seenId = -1;
  bool seenModal = false;
  bool modelessEnabled = true;
  // The driver plays the user while the dialog is up. It notes the state first and then clicks OK,
  // which makes the procedure end the dialog.
  win::SetModalDialogDriver([&](WindowHandle dialog, int number) {
    seenId = GetActiveDialogId();
    seenModal = IsModalActive();
    modelessEnabled = win::IsWindowEnabled(modeless);
    EXPECT_EQ(number, 40);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  // The low word of wParam holds the number of the control that was clicked. The 7 given to
  // EndDialog comes back as the result of RunModalDialog.
  auto proc = [](WindowHandle dialog, uint32_t message, win::WParam wParam, win::LParam) -> intptr_t {
    if (message == win::WM_COMMAND && win::LowWord(wParam) == static_cast<uint32_t>(win::IDOK)) {
      win::EndDialog(dialog, 7);
      return 1;
    }
    return 0;
  };
  EXPECT_EQ(RunModalDialog(40, proc, 0), 7);
  EXPECT_EQ(seenId, 40);
  EXPECT_TRUE(seenModal);
  EXPECT_FALSE(modelessEnabled);
  EXPECT_TRUE(win::IsWindowEnabled(modeless));
  EXPECT_TRUE(win::IsWindowEnabled(main_));
  EXPECT_EQ(GetActiveDialogId(), 0);
  EXPECT_FALSE(IsModalActive());
}

TEST_F(UiHelpersTest, AnErrorInAModalDialogLeavesEverythingUsable) {
  win::DialogTemplate t;
  t.number = 41;
  t.controls = {Control(win::IDOK, win::ControlKind::DefaultButton, "OK")};
  win::RegisterDialogTemplate(t);
  WindowHandle modeless = Modeless(99);
  // The click sends the command message on which the procedure below raises its error, so the
  // error leaves from the middle of the modal dialog.
  win::SetModalDialogDriver([](WindowHandle dialog, int) { win::ClickDialogItem(dialog, win::IDOK); });
  auto failing = [](WindowHandle, uint32_t message, win::WParam, win::LParam) -> intptr_t {
    if (message == win::WM_COMMAND) RaiseError(12784);
    return 0;
  };
  // Noted before the dialog runs, because the checks afterwards compare the active window with it.
  WindowHandle owner = GetDialogOwnerWindow();
  int32_t caught = 0;
  ErrorFrame frame;
  try {
    RunModalDialog(41, failing, 0);
  } catch (const NumberedError& e) {
    caught = e.id;
  }
  // Takes off the one frame that was opened before the try block, whether or not an error was
  // caught.
  PopErrorFrame(1);
  EXPECT_EQ(caught, 12784);
  EXPECT_TRUE(win::IsWindowEnabled(modeless));
  EXPECT_TRUE(win::IsWindowEnabled(main_));
  EXPECT_EQ(win::GetActiveWindow(), owner);  // the owner is active again
  EXPECT_TRUE(win::IsWindowEnabled(owner));
  EXPECT_FALSE(IsModalActive());
  EXPECT_EQ(GetActiveDialogId(), 0);
}

TEST_F(UiHelpersTest, UnknownTemplateRaisesTheResourceErrorAndTemplateThreeCallsTheProcedure) {
  int32_t caught = 0;
  {
    ErrorFrame frame;
    try {
      // No template is registered under 175, so the call must end in an error instead of a result.
      RunModalDialog(175, nullptr, 0);
    } catch (const NumberedError& e) {
      caught = e.id;
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(caught, 12784);
  // For this number the procedure is called without any template having been registered, and its
  // answer becomes the result. The 1 is added only if the dialog counts as active during the call:
  // 21 * 2 + 1 = 43.
  auto work = [](WindowHandle, uint32_t, win::WParam, win::LParam parameter) -> intptr_t {
    return parameter * 2 + (GetActiveDialogId() == kModalWorkTemplate ? 1 : 0);
  };
  EXPECT_EQ(RunModalDialog(kModalWorkTemplate, work, 21), 43);
}

TEST_F(UiHelpersTest, RegistryOfModelessDialogsSurvivesAReset) {
  WindowHandle a = Modeless(97);
  WindowHandle b = Modeless(100);
  ASSERT_EQ(GetModelessDialogWindow(97), a);
  ASSERT_EQ(FindModelessDialogByWindow(b)->templateNumber, 100);
  // The order matters: the list is saved, then replaced by an empty registry, then restored. The
  // check between the last two steps proves that the registry really was empty.
  SaveModelessDialogList();
  NewModelessDialogRegistry();
  EXPECT_EQ(FindModelessDialog(97), nullptr);
  RestoreModelessDialogList();
  std::vector<ModelessDialogRecord> list = ListModelessDialogs();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].window, b);  // newest first, as before
  EXPECT_EQ(list[1].window, a);
  // Forgetting one dialog takes out its record alone; the other one is still found.
  ForgetModelessDialog(97);
  EXPECT_EQ(GetModelessDialogWindow(97), 0u);
  EXPECT_EQ(GetModelessDialogWindow(100), b);
}

TEST_F(UiHelpersTest, WhileBusyOnlyCancelIsEnabledOnTheMenuBar) {
  // The table has to exist before the window variables can be registered in it.
  AllocateStateVariableTable();
  RegisterWindowVariables();
  win::MenuHandle bar = win::CreateMenu();
  win::AppendMenu(bar, win::MF_POPUP, win::CreatePopupMenu(), "&File");
  // Cancel starts out greyed, the reverse of the other entries, so that the change in both
  // directions can be seen.
  win::AppendMenu(bar, win::MF_STRING | win::MF_GRAYED, kMenuCancel, "Ca&ncel");
  win::AppendMenu(bar, win::MF_POPUP, win::CreatePopupMenu(), "&Help");
  win::SetMenu(main_, bar);
  // Two dialogs that differ only in their numbers: 95 is disabled while the program is busy, 96
  // stays usable.
  WindowHandle busyDialog = Modeless(95);
  WindowHandle otherDialog = Modeless(96);
  // Asks by position because the two popup menus have no command number: 0 is File, 1 is Cancel
  // and 2 is Help.
  auto grey = [&](int position) { return (win::GetMenuState(bar, position, win::MF_BYPOSITION) & win::MF_GRAYED) != 0; };

  // The busy state is entered through the variable, as a script would do it, and left further down
  // by a direct call. Both ways must reach the menu bar.
  AssignItemFromText(kItemCalculationRunning, "true");
  EXPECT_EQ(GetBusyState(), 1);
  EXPECT_TRUE(grey(0));
  EXPECT_FALSE(grey(1));
  EXPECT_TRUE(grey(2));
  EXPECT_FALSE(win::IsWindowEnabled(busyDialog));
  EXPECT_TRUE(win::IsWindowEnabled(otherDialog));

  SetBusyMenuState(0);
  EXPECT_EQ(GetBusyState(), 0);
  EXPECT_FALSE(grey(0));
  EXPECT_TRUE(grey(1));
  EXPECT_TRUE(win::IsWindowEnabled(busyDialog));
}

TEST_F(UiHelpersTest, PlacesAreRestoredUnlessBothCoordinatesAreUnsaved) {
  WindowHandle dialog = Modeless(120);
  win::MoveWindow(dialog, win::Rect{0, 0, 200, 100});
  // Only a pair of -1 means that no place was saved. Here x is 0, so the -1 is a real coordinate
  // and the dialog goes to the top edge of -1.
  win::SaveDialogPosition(120, 0, -1);
  PlaceWindow(dialog, false, true, 120);
  EXPECT_EQ(win::GetWindowRect(dialog), (win::Rect{0, -1, 200, 99}));

  WindowHandle other = Modeless(121);
  win::MoveWindow(other, win::Rect{0, 0, 200, 100});
  // The centre of the main window is (500, 400). Half of the dialog's 200 by 100 is taken off,
  // which gives the corner (400, 350).
  PlaceWindow(other, false, true, 0);  // unsaved: centred over the main window
  EXPECT_EQ(win::GetWindowRect(other), (win::Rect{400, 350, 600, 450}));
  // With the third argument false the call stores the present place instead of restoring one. The
  // number 0 leaves it to the registry to find template 121.
  PlaceWindow(other, false, false, 0);  // saved by its registry record's template
  EXPECT_EQ(win::GetDialogPosition(121).x, 400);
  EXPECT_EQ(win::GetDialogPosition(121).y, 350);
}

TEST_F(UiHelpersTest, NumberFieldsWarnAndFocusOnBadInput) {
  win::DialogTemplate t;
  t.number = 130;
  t.controls = {Control(10, win::ControlKind::Edit), Control(11, win::ControlKind::Edit),
                Control(12, win::ControlKind::Edit)};
  win::RegisterDialogTemplate(t);
  WindowHandle dialog = CreateModelessDialog(130, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  struct LongCase {
    const char* text;
    bool ok;
    int32_t warning;
  } longCases[] = {{"12", true, 0}, {" 7 ", true, 0}, {"12a", false, 13200}, {"99", false, 16272}, {"", false, 13200}};
  // The accepted range is 0 to 50. Text that is no number, the empty field included, gives 13200,
  // while 99 is a number outside the range and gives 16272.
  for (const LongCase& c : longCases) {
    g_messages.clear();
    win::SetDlgItemText(dialog, 10, c.text);
    long value = -1;
    EXPECT_EQ(GetDialogItemLong(dialog, &value, 10, 0, 50), c.ok) << c.text;
    // Blanks around the number are allowed. The comparison works for them too, because std::stol
    // skips leading blanks and stops at trailing ones.
    if (c.ok) {
      EXPECT_EQ(value, std::stol(c.text));
    }
    if (c.warning) {
      ASSERT_EQ(g_messages.size(), 1u) << c.text;
      EXPECT_EQ(g_messages[0].id, c.warning);
    }
  }
  struct DoubleCase {
    const char* text;
    int32_t kind;
    bool ok;
    int32_t warning;
  } doubleCases[] = {
      {"1.5", 0, true, 0},       {"2", 1, false, 12321},      {"0", 2, false, 12322},
      {"x", 0, false, 13184},    {"1.5x", 0, false, 13184},   {"0.12345678901234567890123", 0, false, 15392},
  };
  // The range is 0 to 2. Kind 1 refuses the upper limit 2 and kind 2 the lower limit 0, each with
  // its own warning. The long fraction lies within the range, so it is the text that is refused
  // and not the value.
  for (const DoubleCase& c : doubleCases) {
    g_messages.clear();
    win::SetDlgItemText(dialog, 11, c.text);
    double value = 0;
    EXPECT_EQ(GetDialogItemDouble(dialog, &value, 11, 0.0, 2.0, c.kind, true), c.ok) << c.text;
    if (c.warning) {
      ASSERT_FALSE(g_messages.empty()) << c.text;
      EXPECT_EQ(g_messages[0].id, c.warning) << c.text;
    }
  }
  // Without warn nothing is said.
  g_messages.clear();
  win::SetDlgItemText(dialog, 11, "5");
  double value = 0;
  EXPECT_FALSE(GetDialogItemDouble(dialog, &value, 11, 0.0, 2.0, 0, false));
  EXPECT_TRUE(g_messages.empty());
  // Angles come back in radians.
  win::SetDlgItemText(dialog, 12, "90");
  // The limits are given in degrees, as the user types them; only the result is converted, so 90
  // becomes half of pi.
  EXPECT_TRUE(GetDialogItemAngle(dialog, &value, 12, -180, 180, true));
  EXPECT_DOUBLE_EQ(value, 3.141592653589793 / 2);
  // A vector needs all three fields.
  double vector[3] = {9, 9, 9};
  double values[3] = {1, 2, 3};
  // The fields are numbered on from the first one: 10, 11 and 12 take the three values, written
  // with three decimals.
  SetDialogItemsVector(dialog, values, 10);
  EXPECT_EQ(win::GetDlgItemText(dialog, 11), "2.000");
  EXPECT_TRUE(GetDialogItemVector(dialog, vector, 0, 5, 0, 10, false));
  EXPECT_EQ(vector[2], 3.0);
  // 7 lies above the limit of 5. Fields 10 and 11 still hold good numbers, so the third one alone
  // makes the whole vector fail.
  win::SetDlgItemText(dialog, 12, "7");
  EXPECT_FALSE(GetDialogItemVector(dialog, vector, 0, 5, 0, 10, false));
  EXPECT_EQ(vector[0], 1.0);  // nothing stored on failure
}

TEST_F(UiHelpersTest, WindowSizeVariablesClampAndKeepTheFrame) {
  AllocateStateVariableTable();
  RegisterWindowVariables();
  // The frame takes 10 from the width and 40 from the height. The view sizes below differ from the
  // outer sizes by these amounts.
  win::SetWindowFrame(main_, 10, 40);
  struct Case {
    int32_t item;
    const char* value;
    int width;
    int height;
  } cases[] = {
      {kItemWindowOuterHeight, "0", 800, 1},
      {kItemWindowOuterHeight, "40000", 800, 32767},
      {kItemWindowOuterWidth, "640", 640, 32767},
      {kItemWindowViewHeight, "300", 640, 340},
      {kItemWindowViewWidth, "500", 510, 340},
  };
  // Each row starts from the size the previous one left. Outer heights are held within 1 to 32767.
  // View sizes have the frame added: 300 + 40 = 340 high and 500 + 10 = 510 wide.
  for (const Case& c : cases) {
    AssignItemFromText(c.item, c.value);
    win::Rect r = win::GetWindowRect(main_);
    EXPECT_EQ(r.Width(), c.width) << c.item << " " << c.value;
    EXPECT_EQ(r.Height(), c.height) << c.item << " " << c.value;
    EXPECT_EQ(r.left, 100);  // not moved
  }
  // The value read back is the 300 of the view and not the outer height of 340. The buffer belongs
  // to the caller, who frees it below.
  ValueBuffer* text = GetItemValueText(kItemWindowViewHeight);
  EXPECT_NE(std::string(text->data, GetValueBufferSize(text)).find("300"), std::string::npos);
  FreeValueBuffer(text);
}

TEST_F(UiHelpersTest, StatusTextGoesToTheBarAndTheVariable) {
  WindowHandle bar = win::CreateStatusBar(main_, kStatusBarId, "Status Line");
  SetStatusBarHandle(bar);
  ShowStatusText(13184, "q");
  EXPECT_EQ(win::StatusBarGetText(bar, 0), "q is not a number. Type a number.");
  // The number 0 clears the line.
  ShowStatusText(0);
  EXPECT_EQ(win::StatusBarGetText(bar, 0), "");
  // Stands in for the view window and answers only for number 5, so any other number passed to it
  // would show up as "?".
  struct CustomCaptions : ViewWindow {
    std::string CustomMenuCaption(int32_t id) override { return id == 5 ? "Custom five" : "?"; }
  } captions;
  ViewWindowRole().Install(&captions);
  // The view window is asked for 5, the number without its top bit.
  ShowStatusText(0x8005);
  // The role is emptied because it points to a local object that ends with this test.
  ViewWindowRole().Install(nullptr);
  EXPECT_EQ(win::StatusBarGetText(bar, 0), "Custom five");
}

// A redraw asks the view to draw its scene anew, unless redisplay is
// inhibited; the window is invalidated only then.
TEST_F(UiHelpersTest, ARedrawMarksThePaintPendingThroughTheViewWindow) {
  // Counts the paint requests instead of drawing anything.
  struct Recorder : ViewWindow {
    bool IsRedisplayInhibited() override { return inhibited; }
    void MarkPaintPending() override { ++marked; }
    bool inhibited = false;
    int marked = 0;
  } view;
  ViewWindowRole().Install(&view);
  RequestRedraw();
  EXPECT_EQ(view.marked, 1);
  SetRedrawSuspended(true);
  RequestRedraw();
  // Lifted again before the check, so that a failing test does not leave redraws suspended.
  SetRedrawSuspended(false);
  EXPECT_EQ(view.marked, 1) << "a suspended redraw marks nothing";
  ViewWindowRole().Install(nullptr);
}

}  // namespace

namespace {

class TextWindowsTest : public UiHelpersTest {
 protected:
  void SetUp() override {
    // The base fixture resets the window layer, so the templates are registered only after it has
    // run.
    UiHelpersTest::SetUp();
    RegisterTextWindowTemplates();
    ResetTextWindows();
  }
  void TearDown() override {
    // The text windows are dropped while the window layer still stands; the base fixture resets
    // that afterwards.
    ResetTextWindows();
    UiHelpersTest::TearDown();
  }
};

TEST_F(TextWindowsTest, ReportWaitsForOkWhileTheProgramGoesOn) {
  // The window procedure is a lambda without captures, so the counter has to be static. It is set
  // to 0 separately because a static keeps its value when the test is repeated in one process.
  static int handled = 0;
  handled = 0;
  win::SetWindowProc(main_, [](WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
    if (message == win::WM_USER + 5) {
      ++handled;
      WindowHandle report = GetModelessDialogWindow(kTextWindowTemplate);
      EXPECT_EQ(win::GetWindowText(report), "Report");
      EXPECT_EQ(win::GetDlgItemText(report, kTextWindowTextControl), "line one\nline two");
      win::ClickDialogItem(report, win::IDOK);
      return win::LResult{0};
    }
    return win::DefWindowProc(window, message, wParam, lParam);
  });
  // Posted beforehand because ShowTextWindow does not return until the report is answered. Its
  // message loop delivers this message to the main window, whose procedure clicks OK. Without the
  // click the call would go on waiting.
  win::PostMessage(main_, win::WM_USER + 5, 0, 0);
  ShowTextWindow("line one\nline two");
  EXPECT_EQ(handled, 1);
  // Closing the report also takes it out of the registry of modeless dialogs.
  EXPECT_EQ(GetModelessDialogWindow(kTextWindowTemplate), 0u);
  EXPECT_NE(win::GetDialogPosition(kTextWindowTemplate).x, -1);  // its place is remembered
}

TEST_F(TextWindowsTest, WithoutAnyoneToAnswerTheReportIsPrinted) {
  SetInteractiveSession(false);
  // The capture has to start before the call that prints. The text comes out with a line end
  // added.
  testing::internal::CaptureStdout();
  ShowTextWindow("headless report");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "headless report\n");
  EXPECT_TRUE(ListModelessDialogs().empty());
}

TEST_F(TextWindowsTest, ScriptWindowSitsInTheCornerWithRoomForAFrameAndCancelClosesIt) {
  WindowHandle first = OpenScriptRunningWindow("/scripts/outer.scr");
  WindowHandle second = OpenScriptRunningWindow("/scripts/inner.scr");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(win::GetDlgItemText(second, kScriptPathControl), "/scripts/inner.scr");
  win::Rect a = win::GetWindowRect(first);
  win::Rect b = win::GetWindowRect(second);
  // In the bottom-right quarter of the 1024 by 768 screen, with room for a
  // window manager's frame and title bar between it and the screen's edges.
  EXPECT_GT(a.left, 512);
  EXPECT_GT(a.top, 384);
  EXPECT_LE(a.right, 1024 - 32);
  EXPECT_LE(a.bottom, 768 - 32);
  EXPECT_EQ(b, a);  // the nested script's window over the outer one
  // Cancel closes only the window it belongs to; the window of the outer script stays.
  win::ClickDialogItem(second, win::IDCANCEL);
  EXPECT_FALSE(win::IsWindow(second));
  EXPECT_TRUE(win::IsWindow(first));
}

TEST_F(TextWindowsTest, PauseEndsAtOnceForZeroOrWhileEscapeIsHeld) {
  // Uses the steady clock, so a change of the system time cannot distort the measurement.
  auto elapsed = [](int32_t seconds) {
    auto start = std::chrono::steady_clock::now();
    WaitSeconds(kItemPause, seconds);
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(elapsed(0), std::chrono::seconds(1));
  // With Escape held down, a pause of five seconds must be over in less than one.
  win::SetKeyDown(win::VK_ESCAPE, true);
  EXPECT_LT(elapsed(5), std::chrono::seconds(1));
  // The key is released first, otherwise the last pause would end at once as well.
  win::SetKeyDown(win::VK_ESCAPE, false);
  EXPECT_GE(elapsed(1), std::chrono::milliseconds(995));  // the clock counts whole milliseconds
}

}  // namespace
