// The Qt backend of the window layer, on Qt's offscreen platform: dialogs
// rendered from templates and clicked through, the queue serviced from Qt's
// loop, errors carried out of Qt callbacks, menus, message boxes, clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <QGuiApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QDialogButtonBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTextBrowser>
#include <QAbstractScrollArea>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include "core/error_frames.h"
#include "platform/win/clipboard.h"
#include "platform/win/common_controls.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/input_state.h"
#include "platform/win/dialogs.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/property_sheet.h"
#include "platform/win/help_display.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "platform/win/rich_edit.h"
#include "platform/win/tree_view.h"
#include "platform/gdi/window_paint.h"

using namespace platform::win;

namespace {

constexpr int kQtEdit = 101, kQtRadioA = 110, kQtRadioB = 111, kQtCheck = 130, kQtList = 140, kThrow = 160;

// Qt allows one application object per process, so the first call creates it and later calls
// return the same one. It is left alive until the process ends, because widgets may exist only
// while it does.
QApplication& QtApp() {
  static QApplication* app = [] {
    // The 0 keeps a platform that is already set in the environment, so the tests can also be run
    // on a visible display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so all
    // three must be static and not locals of the lambda.
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The dialog holds one control of each kind the tests use, laid out by row and column.
DialogTemplate Template() {
  DialogTemplate t;
  t.number = 35;
  t.caption = "Set Bond Length";
  // The reference returned points into the vector and becomes invalid when the next add makes it
  // grow, so extra settings are applied in the same statement and no reference is kept.
  auto add = [&](int id, ControlKind kind, const char* caption, int row, int column) -> ControlTemplate& {
    t.controls.push_back(TemplateControl(id, kind, caption, row, column));
    return t.controls.back();
  };
  add(-1, ControlKind::StaticText, "Length:", 0, 0);
  add(kQtEdit, ControlKind::Edit, "", 0, 1).textLimit = 6;
  // A group runs from one groupStart to the next: Single and Double exclude each other, and the
  // check box below opens a group of its own, outside theirs.
  add(kQtRadioA, ControlKind::RadioButton, "Single", 1, 0).groupStart = true;
  add(kQtRadioB, ControlKind::RadioButton, "Double", 1, 1);
  add(kQtCheck, ControlKind::CheckBox, "Keep", 2, 0).groupStart = true;
  add(kQtList, ControlKind::ListBox, "", 3, 0);
  add(kThrow, ControlKind::Button, "Fail", 4, 0);
  add(IDOK, ControlKind::DefaultButton, "OK", 4, 1);
  add(IDCANCEL, ControlKind::Button, "Cancel", 4, 2);
  return t;
}

// The backend names each widget after its control id, such as control-101. The result is null if
// the dialog has no Qt window or has no child with both that name and type W, so the callers that
// chain a click rely on the dialog being open.
template <class W>
W* Control(WindowHandle dialog, int id) {
  QWidget* top = QtTopLevelWidgetForWindow(dialog);
  return top ? top->findChild<W*>(QStringLiteral("control-%1").arg(id)) : nullptr;
}

// The key code is 0 and just the text is filled in, so a widget treats each event as a typed
// character. sendEvent returns after the widget has handled the event, so the text is in place
// when this returns.
void TypeInto(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// The counterpart of TypeInto: a key code without text, for keys such as Escape and Return that
// act and do not write.
void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// Runs `step` from Qt's loop once the current call waits in it.
void Later(std::function<void()> step) { QTimer::singleShot(0, &QtApp(), std::move(step)); }

// These tests run real widgets against the window model. The main window logs commands, timer
// ticks and sizes; dialogs run Proc(), which copies the fields into members on OK so that they can
// be checked after the dialog is gone. A modal call does not return until its dialog ends, so the
// user's part is queued with Later before the call and runs inside the dialog's own loop.
class WinQtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtApp();
    ResetWindowLayer();
    ClearDialogPositions();
    // The backend goes in before the main window is created, so that the window gets a Qt widget.
    InstallQtWindowLayer();
    RegisterDialogTemplate(Template());
    WindowDesc desc;
    desc.className = "Main";
    desc.text = "Quelmar";
    desc.rect = Rect{50, 50, 650, 450};
    desc.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_COMMAND) commands.push_back(static_cast<int>(LowWord(wp)));
      if (m == WM_TIMER) ++timerTicks;
      if (m == WM_SIZE) lastSize = {SignedLowWord(lp), SignedHighWord(lp)};
      if (m == WM_ENTERIDLE) ++idleMenus;
      return DefWindowProc(w, m, wp, lp);
    };
    main = CreateAppWindow(desc);
    ShowWindow(main, SW_SHOW);
  }
  void TearDown() override {
    ResetWindowLayer();
    UninstallQtWindowLayer();
    ClearDialogTemplates();
  }

  // Each call gives a new procedure that writes to this fixture. It returns 1 for a message it has
  // handled and 0 for the rest.
  DialogProc Proc() {
    return [this](WindowHandle dlg, uint32_t msg, WParam wp, LParam) -> intptr_t {
      if (msg == WM_INITDIALOG) {
        SetDlgItemText(dlg, kQtEdit, "1.54");
        CheckRadioButton(dlg, kQtRadioA, kQtRadioB, kQtRadioA);
        ListAddItem(dlg, kQtList, "C1-C2");
        ListAddItem(dlg, kQtList, "C2-H5");
        return 1;
      }
      if (msg != WM_COMMAND) return 0;
      switch (LowWord(wp)) {
        case kThrow:
          // Thrown while Qt is delivering a click, so it has to be stored and raised later,
          // outside Qt's own code.
          throw NumberedError{12784};
        case IDOK:
          // The fields are read before EndDialog, while the dialog and its controls still exist.
          text = GetDlgItemText(dlg, kQtEdit);
          doubleBond = IsDlgButtonChecked(dlg, kQtRadioB) == BST_CHECKED;
          keep = IsDlgButtonChecked(dlg, kQtCheck) == BST_CHECKED;
          bond = ListGetSelection(dlg, kQtList);
          EndDialog(dlg, IDOK);
          return 1;
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return 1;
      }
      return 0;
    };
  }

  // Gives the last dialog in the list, or 0 if there is none; the tests also use the 0 to show
  // that a dialog has gone.
  WindowHandle OpenDialog() {
    auto dialogs = FindWindowsOfClass("Dialog");
    return dialogs.empty() ? 0 : dialogs.back();
  }

  WindowHandle main = 0;
  std::vector<int> commands;
  int timerTicks = 0;
  int idleMenus = 0;
  Point lastSize{-1, -1};
  std::string text;
  bool doubleBond = false;
  bool keep = false;
  int bond = -1;
};

TEST_F(WinQtBackendTest, ATemplateIsRenderedAndClickedThroughAsAModalDialog) {
  bool rendered = false;
  Later([&] {
    WindowHandle dialog = OpenDialog();
    auto* edit = Control<QLineEdit>(dialog, kQtEdit);
    auto* single = Control<QRadioButton>(dialog, kQtRadioA);
    auto* keepBox = Control<QCheckBox>(dialog, kQtCheck);
    auto* list = Control<QListWidget>(dialog, kQtList);
    auto* ok = Control<QPushButton>(dialog, IDOK);
    ASSERT_TRUE(edit && single && keepBox && list && ok);
    // Both halves belong to a modal dialog: its window is on the screen, and its owner takes no
    // input meanwhile.
    rendered = QtTopLevelWidgetForWindow(dialog)->isVisible() && !IsWindowEnabled(main);
    // What WM_INITDIALOG put into the model shows in the widgets.
    EXPECT_EQ(edit->text(), "1.54");
    EXPECT_TRUE(single->isChecked());
    EXPECT_EQ(list->count(), 2);
    // Selecting the text makes the typing replace "1.54". Without this the four characters already
    // there would leave room for two more.
    edit->selectAll();
    // Nine characters are typed into a field limited to six, so "1.3399" remains, as checked after
    // the dialog.
    TypeInto(edit, "1.3399999");  // the field takes six characters
    Control<QRadioButton>(dialog, kQtRadioB)->click();
    EXPECT_FALSE(single->isChecked());  // the model keeps the group
    keepBox->click();
    // Row 1 is "C2-H5", the second item added in WM_INITDIALOG, so bond must come out as 1.
    list->setCurrentRow(1);
    ok->click();
  });
  EXPECT_EQ(DialogBoxParam(35, main, Proc(), 0), IDOK);
  EXPECT_TRUE(rendered);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(text, "1.3399");
  EXPECT_TRUE(doubleBond);
  EXPECT_TRUE(keep);
  EXPECT_EQ(bond, 1);
  EXPECT_EQ(OpenDialog(), 0u);
}

// A modeless dialog (the dynamics results) stays above the window that owns
// it: a click on the main window does not bury it under it.
TEST_F(WinQtBackendTest, AModelessDialogStaysAboveItsOwner) {
  WindowHandle dialog = CreateDialogParam(35, main, Proc(), 0);
  ASSERT_NE(dialog, 0u);
  QWidget* top = QtTopLevelWidgetForWindow(dialog);
  QWidget* owner = QtTopLevelWidgetForWindow(main);
  ASSERT_TRUE(top != nullptr && owner != nullptr);
  // The dialog must be a window of its own and not a child widget, which would be clipped to the
  // main window.
  EXPECT_TRUE(top->isWindow());
  // The native window behind a widget exists only after it has been created, so both the test for
  // null here and the order of the checks matter.
  ASSERT_NE(top->windowHandle(), nullptr);
  // The transient parent is what tells a window system to keep one window above another.
  EXPECT_EQ(top->windowHandle()->transientParent(), owner->windowHandle());
  // An owner disabled while a modal dialog of its own runs leaves it usable.
  EnableWindow(main, false);
  EXPECT_TRUE(top->isEnabled());
  EnableWindow(main, true);
  DestroyWindow(dialog);
}

// A drop-down list offers its choices only and is as wide as the longest
// (the choices arrive after the box is made); a combo box also takes typing.
TEST_F(WinQtBackendTest, ADropDownListIsChosenFromAndWideEnoughForItsChoices) {
  constexpr int kChoices = 170, kTyped = 171;
  DialogTemplate t;
  t.number = 36;
  t.caption = "Tree Options";
  t.controls.push_back(TemplateControl(kChoices, ControlKind::ComboBox, "", 0, 1));
  // readOnly turns the combo box into a drop-down list without a line to type in; the second box
  // leaves it off.
  t.controls.back().readOnly = true;
  t.controls.push_back(TemplateControl(kTyped, ControlKind::ComboBox, "", 1, 1));
  t.controls.push_back(TemplateControl(IDOK, ControlKind::DefaultButton, "OK", 2, 1));
  RegisterDialogTemplate(t);
  // Far longer than "UPGMA" and added during WM_INITDIALOG, when the box already exists, so its
  // width has to follow the items and cannot be settled at creation.
  const QString longest = "Neighbour Joining with a long name";
  int chosen = -1;
  Later([&] {
    WindowHandle dialog = OpenDialog();
    auto* choices = Control<QComboBox>(dialog, kChoices);
    auto* typed = Control<QComboBox>(dialog, kTyped);
    ASSERT_TRUE(choices && typed);
    EXPECT_FALSE(choices->isEditable());
    EXPECT_EQ(choices->lineEdit(), nullptr);
    EXPECT_TRUE(typed->isEditable());
    EXPECT_EQ(choices->currentText(), "UPGMA");
    EXPECT_GE(choices->width(), choices->fontMetrics().horizontalAdvance(longest));
    choices->setCurrentIndex(1);
    // Qt emits activated when a user picks an item, but not for setCurrentIndex, so the test emits
    // it by hand to make the choice reach the model.
    emit choices->activated(1);
    Control<QPushButton>(dialog, IDOK)->click();
  });
  DialogProc proc = [&](WindowHandle dlg, uint32_t msg, WParam wp, LParam) -> intptr_t {
    if (msg == WM_INITDIALOG) {
      ListAddItem(dlg, kChoices, "UPGMA");
      ListAddItem(dlg, kChoices, longest.toStdString());
      ListSetSelection(dlg, kChoices, 0);
      return 1;
    }
    if (msg == WM_COMMAND && LowWord(wp) == IDOK) {
      chosen = ListGetSelection(dlg, kChoices);
      EndDialog(dlg, IDOK);
      return 1;
    }
    return 0;
  };
  EXPECT_EQ(DialogBoxParam(36, main, proc, 0), IDOK);
  EXPECT_EQ(chosen, 1);
}

TEST_F(WinQtBackendTest, EscapeInAFieldTravelsThroughTheQueueAndCancels) {
  int filterSaw = 0;
  // The hook sees messages that the dialog's loop has fetched. A count of exactly one therefore
  // proves that Escape went through the queue and was not consumed inside the widget. Returning
  // false lets the dialog act on it.
  int hook = SetMessageFilterHook([&](int code, const Message& m) {
    if (code == MSGF_DIALOGBOX && m.message == WM_KEYDOWN) ++filterSaw;
    return false;
  });
  Later([&] { PressKey(Control<QLineEdit>(OpenDialog(), kQtEdit), Qt::Key_Escape); });
  EXPECT_EQ(DialogBoxParam(35, main, Proc(), 0), IDCANCEL);
  EXPECT_EQ(filterSaw, 1);
  // The hook refers to a local counter, so it is removed before a further dialog or the end of the
  // test.
  RemoveMessageFilterHook(hook);

  // Return clicks the default button.
  Later([&] { PressKey(Control<QLineEdit>(OpenDialog(), kQtEdit), Qt::Key_Return); });
  EXPECT_EQ(DialogBoxParam(35, main, Proc(), 0), IDOK);
  // The member text is filled on OK alone and was still empty after the cancelled dialog, so the
  // value comes from this second run.
  EXPECT_EQ(text, "1.54");
}

TEST_F(WinQtBackendTest, AnErrorThrownInAClickHandlerIsRaisedByThePumpThatRanQt) {
  Later([&] { Control<QPushButton>(OpenDialog(), kThrow)->click(); });
  try {
    DialogBoxParam(35, main, Proc(), 0);
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12784);
  }
  // The exception leaves DialogBoxParam by unwinding, and even then the dialog must be gone and
  // its owner enabled again.
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(OpenDialog(), 0u);

  // The same for a modeless dialog clicked while a pump runs Qt.
  WindowHandle dialog = CreateDialogParam(35, main, Proc(), 0);
  ASSERT_NE(dialog, 0u);
  // click() itself returns normally. The error is stored and comes out of the first PeekMessage;
  // the second one is quiet, since raising it has removed it.
  Control<QPushButton>(dialog, kThrow)->click();  // as if from Qt's loop
  Message m;
  EXPECT_THROW(PeekMessage(&m, PM_REMOVE), NumberedError);
  EXPECT_NO_THROW(PeekMessage(&m, PM_REMOVE));
}

TEST_F(WinQtBackendTest, PostedMessagesAndTimersAreServicedFromQtsLoop) {
  // A message posted from a Qt callback ends a wait in GetMessage.
  Later([&] { PostMessage(main, WM_USER + 7, 0, 0); });
  Message m;
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_USER + 7u);

  // A worker thread's message ends the wait too.
  std::thread worker([this] {
    // The pause gives the main thread time to enter its wait, so the post has to wake Qt's loop
    // from another thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessage(main, 0xA151, 1, 0);
  });
  ASSERT_TRUE(GetMessage(&m));
  worker.join();
  EXPECT_EQ(m.message, 0xA151u);

  // A timer comes due while GetMessage waits in Qt.
  SetTimer(main, 3, 20);
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 3u);
  // Fetching does not call the window; the tick is counted once the message is dispatched.
  DispatchMessage(m);
  EXPECT_EQ(timerTicks, 1);

  // While Qt runs a loop of its own (a message box), posted messages and
  // timers still reach their windows.
  QTimer::singleShot(0, &QtApp(), [&] { PostMessage(main, WM_COMMAND, 20522, 0); });
  // The box is up for about 120 ms, several periods of the 20 ms timer, before this step finds it
  // as the active modal widget and presses No.
  QTimer::singleShot(120, &QtApp(), [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(MessageBox(main, "Stop the run?", "Quelmar", MB_YESNO | MB_ICONQUESTION), IDNO);
  // MessageBox has returned and no pump ran here, so the command can only have been dispatched
  // while the box was open.
  EXPECT_EQ(commands, (std::vector<int>{20522}));
  // One tick was counted before the box opened, so a total of 2 needs at least one more from
  // inside it.
  EXPECT_GE(timerTicks, 2);
  KillTimer(main, 3);
}

TEST_F(WinQtBackendTest, AWatchedDescriptorWakesGetMessageThroughQt) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::string got;
  // The routine takes its byte out of the pipe, because a descriptor that still has data would be
  // reported again. It also posts a message, since running a routine does not by itself make
  // GetMessage return.
  int id = WatchDescriptor(pipeFds[0], kDescriptorReadable, [&](uint32_t ready) {
    EXPECT_EQ(ready, kDescriptorReadable);
    char c;
    if (::read(pipeFds[0], &c, 1) == 1) got += c;
    PostMessage(main, WM_USER + 9, 0, 0);
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::write(pipeFds[1], "a", 1), 1);
  });
  Message m;
  ASSERT_TRUE(GetMessage(&m));
  writer.join();
  EXPECT_EQ(m.message, WM_USER + 9u);
  EXPECT_EQ(got, "a");

  // Paused, the descriptor wakes nobody; set again, it does.
  SetDescriptorWatchEvents(id, 0);
  // The byte stays in the pipe while the watch is paused. It is this unread byte that wakes the
  // loop once the events are set again, with no further write.
  ASSERT_EQ(::write(pipeFds[1], "b", 1), 1);
  // Gives Qt a chance to report the descriptor; an unchanged got then shows that the pause works.
  QCoreApplication::processEvents();
  EXPECT_EQ(got, "a");
  SetDescriptorWatchEvents(id, kDescriptorReadable);
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(got, "ab");

  // A routine that throws: the fetch that ran Qt raises it.
  UnwatchDescriptor(id);
  id = WatchDescriptor(pipeFds[0], kDescriptorReadable, [&](uint32_t) {
    char c;
    // The byte is read before the throw so that the descriptor does not stay readable and raise
    // the error again and again.
    ssize_t ignored = ::read(pipeFds[0], &c, 1);
    (void)ignored;
    throw NumberedError{12784};
  });
  ASSERT_EQ(::write(pipeFds[1], "c", 1), 1);
  // Qt may need more than one round to notice the descriptor, so the fetch is repeated for about
  // 200 ms at most. The first fetch that raises ends the loop.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) {
          PeekMessage(&m, PM_NOREMOVE);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      },
      NumberedError);
  // The watch ends before the descriptors are closed, since the system may give a closed number to
  // some other file.
  UnwatchDescriptor(id);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(WinQtBackendTest, PumpRunsQtsPendingEventsAndKeepsItsCount) {
  int ran = 0;
  Later([&] { ++ran; });
  for (int i = 0; i < 3; ++i) PostMessage(main, WM_COMMAND, 100 + i, 0);
  // The limit counts queue messages and not Qt events: the queued step runs, two of the three
  // commands are dispatched, and one stays behind.
  EXPECT_TRUE(PumpPendingMessages(2));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(commands, (std::vector<int>{100, 101}));
  EXPECT_EQ(PendingMessageCount(), 1);
}

TEST_F(WinQtBackendTest, TheMenuBarShowsTheModelAndFeedsCommandsBack) {
  MenuHandle bar = CreateMenu();
  MenuHandle file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 20618, "&New");
  AppendMenu(file, MF_STRING | MF_GRAYED, 20622, "&Save");
  AppendMenu(bar, MF_POPUP, file, "&File");
  AppendMenu(bar, MF_STRING, 20522, "Ca&ncel");
  SetMenu(main, bar);
  QMenuBar* qbar = QtTopLevelWidgetForWindow(main)->findChild<QMenuBar*>();
  ASSERT_NE(qbar, nullptr);
  ASSERT_EQ(qbar->actions().size(), 2);
  QMenu* qfile = qbar->actions()[0]->menu();
  ASSERT_NE(qfile, nullptr);
  ASSERT_EQ(qfile->actions().size(), 2);
  // Save was appended with MF_GRAYED, so its action must be disabled from the start, without a
  // redraw.
  EXPECT_FALSE(qfile->actions()[1]->isEnabled());
  // Triggering an action is what a click on the entry does. The command is posted, so it shows in
  // commands after the pump below.
  qfile->actions()[0]->trigger();
  qbar->actions()[1]->trigger();
  PumpPendingMessages(0);
  EXPECT_EQ(commands, (std::vector<int>{20618, 20522}));

  // A state change shows after DrawMenuBar.
  EnableMenuItem(bar, 1, MF_BYPOSITION | MF_GRAYED);
  DrawMenuBar(main);
  EXPECT_FALSE(qbar->actions()[1]->isEnabled());
}

// A captured picture (a packed bitmap, as Copy Image puts it) is an image
// that other programs paste, of the picture's size and colours.
TEST_F(WinQtBackendTest, APictureOnTheClipboardIsAnImageOtherProgramsPaste) {
  // 2 x 2, 24 bits, bottom-up rows padded to 4 bytes: red, green / blue, white.
  ClipboardBytes dib(40, 0);
  // Writes the low n bytes of v with the lowest first, as the bitmap header requires: put(14, 24,
  // 2) stores 24 and then 0.
  auto put = [&dib](size_t at, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) dib[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  // The five calls fill in the header's own size of 40, the width, the height, one plane and 24
  // bits per pixel. The remaining fields stay 0, which for the compression means plain pixels.
  put(0, 40, 4);
  put(4, 2, 4);
  put(8, 2, 4);
  put(12, 1, 2);
  put(14, 24, 2);
  // A pixel is stored as blue, green, red, so 255, 0, 0 is blue. Two pixels take 6 bytes, and the
  // two zeros at the end pad the row to 8.
  const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0,   // bottom: blue, white
                          0, 0, 255, 0, 255, 0, 0, 0};      // top: red, green
  dib.insert(dib.end(), std::begin(rows), std::end(rows));
  ASSERT_TRUE(OpenClipboard(main));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, dib);
  CloseClipboard();
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(2, 2));
  // QImage counts rows from the top, so y = 0 is the second row of the array; swapped colours here
  // would mean that the picture was not turned over.
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
  // The workbench's own paste still finds its type.
  EXPECT_EQ(GetClipboardData(CF_BITMAP), std::optional<ClipboardBytes>(dib));
}

TEST_F(WinQtBackendTest, ClipboardGoesThroughQt) {
  uint32_t binary = RegisterClipboardFormat("Quelmar Binary");
  ASSERT_TRUE(OpenClipboard(main));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, ClipboardBytes{'k', 'v', 'n'});
  // The zero in the middle shows that the data is carried by its length and not cut off at the
  // first null byte.
  SetClipboardData(binary, ClipboardBytes{1, 0, 2});
  CloseClipboard();
  EXPECT_EQ(GetClipboardText(), "kvn");
  ASSERT_TRUE(GetClipboardData(binary).has_value());
  EXPECT_EQ(*GetClipboardData(binary), (ClipboardBytes{1, 0, 2}));
  EXPECT_TRUE(IsClipboardFormatAvailable(binary));
}

TEST_F(WinQtBackendTest, HelpPagesOpenInTheHelpWindowAtTheirAnchor) {
  // The process id in the name keeps test runs that happen at the same time out of each other's
  // folder.
  const std::string folder = (std::filesystem::temp_directory_path() / ("qt-help-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/index.html") << "<html><head><title>Contents</title></head><body>"
                                        << "<a href=\"menus.html\">menus</a></body></html>";
  std::ofstream(folder + "/menus.html") << "<html><head><title>Menus</title></head><body>"
                                        << "<p id=\"20619\">File &gt; Open</p></body></html>";
  // A line of the map holds the topic number, a tab and the page with its anchor.
  std::ofstream(folder + "/" + kHelpTopicMap) << "20619\tmenus.html#20619\n";
  // With no help window open the shown page is the empty string; the end of the test relies on the
  // same answer.
  EXPECT_EQ(QtShownHelpPage(), "");
  // The call names index.html, but for HELP_CONTEXT the topic 20619 is looked up in the map beside
  // it, and that leads to menus.html and its anchor.
  ASSERT_TRUE(ShowHelp({folder + "/index.html", HELP_CONTEXT, 20619, ""}));
  EXPECT_EQ(QtShownHelpPage(), folder + "/menus.html#20619");
  QWidget* window = nullptr;
  // The help window is a top-level widget of its own and not a child of main, so it is searched
  // for by its object name.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "helpWindow") window = w;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->windowTitle().endsWith("Menus")) << window->windowTitle().toStdString();
  auto* browser = window->findChild<QTextBrowser*>("helpPage");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("File > Open"));
  // The same window shows the next page; the contents are one step back.
  ASSERT_TRUE(ShowHelp({folder + "/index.html", HELP_CONTENTS, 0, ""}));
  EXPECT_EQ(QtShownHelpPage(), folder + "/index.html");
  // Stepping back returns to the topic page with its anchor, which shows that the second ShowHelp
  // added to the history of the same browser.
  browser->backward();
  EXPECT_EQ(QtShownHelpPage(), folder + "/menus.html#20619");
  // Quitting help closes the window.
  EXPECT_TRUE(ShowHelp({"", HELP_QUIT, 0, ""}));
  // Qt puts off deferred deletions until control returns to an event loop, and none is running
  // here, so they are delivered by hand before checking that the window is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QtShownHelpPage(), "");
  std::filesystem::remove_all(folder);
}

TEST_F(WinQtBackendTest, PropertySheetTabsFollowTheModel) {
  for (int number : {161, 162}) {
    DialogTemplate t;
    t.number = number;
    t.caption = "Page";
    ControlTemplate edit;
    edit.id = 1000;
    edit.kind = ControlKind::Edit;
    t.controls.push_back(edit);
    RegisterDialogTemplate(t);
  }
  PropertySheetHeader header;
  header.owner = main;
  header.caption = "Preferences";
  int applied = 0;
  for (int number : {161, 162}) {
    PropertySheetPage page;
    page.templateNumber = number;
    page.title = number == 161 ? "Paths" : "Network";
    // The value returned says whether the message was handled. The veto on leaving a page travels
    // separately, through SetDialogMessageResult: it is true while the field holds "bad".
    page.proc = [&](WindowHandle dlg, uint32_t msg, WParam, LParam lp) -> intptr_t {
      if (msg == WM_NOTIFY && reinterpret_cast<NotifyHeader*>(lp)->code == PSN_KILLACTIVE)
        SetDialogMessageResult(dlg, GetDlgItemText(dlg, 1000) == "bad");
      if (msg == WM_NOTIFY && reinterpret_cast<NotifyHeader*>(lp)->code == PSN_APPLY) ++applied;
      return msg == WM_NOTIFY || msg == WM_INITDIALOG;
    };
    header.pages.push_back(page);
  }
  Later([&] {
    WindowHandle sheet = FindWindowsOfClass("PropertySheet").back();
    QWidget* top = QtTopLevelWidgetForWindow(sheet);
    auto* tabs = top->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Network");
    auto* edit = top->findChild<QLineEdit*>(QStringLiteral("control-1000"));
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, "bad");
    tabs->setCurrentIndex(1);  // vetoed: the first tab comes back
    // The veto is decided within setCurrentIndex, so the tab is already back at 0 when the call
    // returns.
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Replaces "bad" with a text that the page accepts, so the second attempt to change the tab
    // goes through.
    edit->selectAll();
    TypeInto(edit, "ok");
    tabs->setCurrentIndex(1);
    // The sheet's model has to agree with the tab shown in Qt.
    EXPECT_EQ(PropSheetGetCurrentPage(sheet), 1);
    top->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(PropertySheet(header), 1);
  // OK notifies both pages, the one that was left as well as the active one, so the count is 2.
  EXPECT_EQ(applied, 2);
}

TEST_F(WinQtBackendTest, InputOnTheClientAreaBecomesMessagesWithTheKeyState) {
  QWidget* client = QtWidgetForWindow(main);
  ASSERT_NE(client, nullptr);
  // Shift is given in the event's modifiers and no Shift key event is sent, so the MK_SHIFT
  // expected below must be taken from the mouse event itself.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), client->mapToGlobal(QPointF(12, 34)),
                    Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(client, &press);
  QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(client, &ctrlC);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_LBUTTONDOWN);
  EXPECT_EQ(m.window, main);
  EXPECT_EQ(SignedLowWord(m.lParam), 12);
  EXPECT_EQ(SignedHighWord(m.lParam), 34);
  EXPECT_EQ(m.wParam, MK_LBUTTON | MK_SHIFT);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  // The event's text is a small "c", but a key message carries the key's code, which is the
  // capital letter.
  EXPECT_EQ(m.wParam, static_cast<WParam>('C'));
  // The accelerator table sees Ctrl down, as the key event said.
  AccelHandle table = CreateAcceleratorTable({{FVIRTKEY | FCONTROL, 'C', 20592}});
  // The translation sends the command to the window directly, so it is in commands without a pump.
  EXPECT_TRUE(TranslateAccelerator(main, table, m));
  EXPECT_EQ(commands, (std::vector<int>{20592}));
}

// A quick Ctrl+key: the toolkit delivers the press of the key and the release
// of Ctrl before the loop reads the key from the queue; the accelerator is
// still the Ctrl one, and a plain key typed after it is still plain.
TEST_F(WinQtBackendTest, AcceleratorsSeeTheModifiersOfTheKeyPressNotOfTheRead) {
  QWidget* client = QtWidgetForWindow(main);
  ASSERT_NE(client, nullptr);
  struct Case {
    Qt::KeyboardModifiers held;
    Qt::Key key;
    const char* text;
    int command;  // 0: no accelerator
  };
  // Each entry needs an exact set of modifiers, so a plain A in the third case must not find the
  // Ctrl+A entry.
  AccelHandle table = CreateAcceleratorTable({{FVIRTKEY | FCONTROL, 'A', 20623},
                                              {FVIRTKEY | FCONTROL | FSHIFT, 'S', 20622},
                                              {FVIRTKEY, VK_F2, 20600}});
  const Case cases[] = {
      {Qt::ControlModifier, Qt::Key_A, "a", 20623},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S, "S", 20622},
      {Qt::NoModifier, Qt::Key_A, "a", 0},
      {Qt::NoModifier, Qt::Key_F2, "", 20600},
  };
  for (const Case& c : cases) {
    commands.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, c.held, c.text);
    QApplication::sendEvent(client, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.held, c.text);
    QApplication::sendEvent(client, &release);
    // Every modifier let go before the loop looks at the queue; a later key
    // has Ctrl down (it must not turn the plain key read before it into one).
    for (Qt::Key modifier : {Qt::Key_Control, Qt::Key_Shift}) {
      // This stands for a fast typist: when the loop reads the key, the present key state no
      // longer matches the one at the press.
      QKeyEvent up(QEvent::KeyRelease, modifier, Qt::NoModifier);
      QApplication::sendEvent(client, &up);
    }
    // Misleads in the other direction: Ctrl is down during the read, and a plain A would become
    // Ctrl+A if the present state were used.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(client, &ctrl);
    Message m;
    bool translated = false;
    // The whole queue is read, and the presses of Ctrl are passed over. TranslateAccelerator
    // stands first in the "or", so it is called for each key even after an earlier one matched.
    while (PeekMessage(&m, PM_REMOVE))
      if (m.message == WM_KEYDOWN && m.wParam != static_cast<WParam>(VK_CONTROL))
        translated = TranslateAccelerator(main, table, m) || translated;
    EXPECT_EQ(translated, c.command != 0) << c.text;
    EXPECT_EQ(commands, c.command ? std::vector<int>{c.command} : std::vector<int>{}) << c.text;
    // Ctrl is let go and the queue emptied, so that the next case starts with no modifier down and
    // no leftover messages.
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(client, &ctrlUp);
    while (PeekMessage(&m, PM_REMOVE)) {
    }
  }
}

TEST_F(WinQtBackendTest, TheFrameReportsItsClientSizeAndItsCloseBox) {
  QWidget* top = QtTopLevelWidgetForWindow(main);
  top->resize(500, 300);
  // Lets Qt deliver what the resize has set off, so that the model and lastSize have caught up
  // before they are compared.
  QApplication::processEvents();
  QWidget* client = QtWidgetForWindow(main);
  EXPECT_EQ(GetClientRect(main).right, client->width());
  EXPECT_EQ(GetClientRect(main).bottom, client->height());
  EXPECT_EQ(lastSize.x, client->width());
  EXPECT_EQ(lastSize.y, client->height());
  // The model moves the frame too.
  MoveWindow(main, Rect{10, 10, 410, 310});
  // The rectangle given to MoveWindow is the outer one: 410 - 10 = 400 is the width with the
  // frame, so it is compared with frameGeometry and not with the widget's own width.
  EXPECT_EQ(top->frameGeometry().width(), 400);
  top->close();  // the procedure decides, in our loop
  // Closing from Qt's side turns into a WM_CLOSE in the queue. Until that is dispatched the window
  // has to stay visible, since a procedure may refuse or ask first.
  EXPECT_TRUE(top->isVisible());
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_CLOSE);
  DispatchMessage(m);  // the default procedure destroys the window
  EXPECT_FALSE(IsWindow(main));
}

TEST_F(WinQtBackendTest, CommonControlsShowTheirModels) {
  WindowHandle status = CreateStatusBar(main, 20751, "Status Line");
  MoveWindow(status, Rect{0, 200, 400, 224});
  // The numbers are the right edges of the parts, and -1 extends the last one to the end of the
  // bar. Part 1 therefore begins at 320, where part 0 ends.
  StatusBarSetParts(status, {320, 360, 400, -1});
  StatusBarSetText(status, 2, "MM+");
  QWidget* statusWidget = QtWidgetForWindow(status);
  ASSERT_NE(statusWidget, nullptr);
  QList<QLabel*> labels = statusWidget->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 4);
  EXPECT_EQ(labels[0]->text(), "Status Line");
  EXPECT_EQ(labels[2]->text(), "MM+");
  EXPECT_EQ(labels[1]->geometry().left(), 320);

  // The progress bar is a child of the status bar and not of main, so its widget has to be created
  // inside another control's widget.
  WindowHandle progress = CreateProgressBar(status, 20674);
  ProgressSetRange(progress, 0, 10);
  ProgressSetPosition(progress, 4);
  auto* bar = qobject_cast<QProgressBar*>(QtWidgetForWindow(progress));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 4);

  WindowHandle tools = CreateToolbar(main, 20752);
  ToolbarAddButtons(tools, {{10288, 0, "Draw", true, true, true}, {10289, 1, "Select", true, false, true}});
  auto* qtools = qobject_cast<QToolBar*>(QtWidgetForWindow(tools));
  ASSERT_NE(qtools, nullptr);
  ASSERT_EQ(qtools->actions().size(), 2);
  // Choosing Select checks it and clears Draw, so the two behave as one group in the model. The
  // command itself waits in the queue until the pump.
  qtools->actions()[1]->trigger();
  EXPECT_TRUE(ToolbarIsChecked(tools, 10289));
  EXPECT_FALSE(ToolbarIsChecked(tools, 10288));
  PumpPendingMessages(0);
  EXPECT_EQ(commands, (std::vector<int>{10289}));
}

TEST_F(WinQtBackendTest, FunctionKeysInAnOpenMenuReachTheFilterHooks) {
  MenuHandle bar = CreateMenu();
  MenuHandle file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 20618, "&New");
  AppendMenu(bar, MF_POPUP, file, "&File");
  SetMenu(main, bar);
  QMenu* qfile = QtTopLevelWidgetForWindow(main)->findChild<QMenuBar*>()->actions()[0]->menu();
  int f9 = 0;
  int hook = SetMessageFilterHook([&](int code, const Message& m) {
    if (code == MSGF_MENU && m.wParam == static_cast<WParam>(VK_F9)) ++f9;
    // The hook takes F9 and lets other keys through, so the two keys sent below go different ways.
    return m.wParam == static_cast<WParam>(VK_F9);
  });
  QKeyEvent keyF9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
  // The event is sent straight to the menu widget, as Qt would do with the menu open; nothing has
  // to pop up on the screen.
  QApplication::sendEvent(qfile, &keyF9);
  QKeyEvent keyF1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(qfile, &keyF1);
  EXPECT_EQ(f9, 1);
  // Two keys were sent but one WM_ENTERIDLE arrived: a key that a hook takes is not passed on to
  // the window as well.
  EXPECT_EQ(idleMenus, 1);
  EXPECT_LT(GetKeyState(VK_F1), 0);
  RemoveMessageFilterHook(hook);
}


TEST_F(WinQtBackendTest, APaintedWindowShowsItsSurface) {
  WindowDesc desc;
  desc.className = "Painted";
  desc.style = WS_CHILD | WS_VISIBLE;
  desc.parent = main;
  desc.rect = Rect{0, 0, 60, 40};
  desc.proc = [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    // This window draws itself, so WM_PAINT must not reach the default procedure; everything else
    // does.
    if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
    platform::gdi::PaintStruct ps;
    // BeginPaint may give no device context, and EndPaint is called only for a painting that was
    // begun.
    if (platform::gdi::Dc* dc = platform::gdi::BeginPaint(w, &ps)) {
      platform::gdi::FillRect(*dc, ps.paint, platform::gdi::CreateSolidBrush(platform::gdi::Rgb(0, 128, 0)));
      platform::gdi::EndPaint(w, &ps);
    }
    return 0;
  };
  WindowHandle painted = CreateAppWindow(desc);
  ShowWindow(painted, SW_SHOW);
  QWidget* widget = QtWidgetForWindow(painted);
  ASSERT_NE(widget, nullptr);
  // grab() renders the widget at once, so the test does not depend on when Qt would deliver a
  // paint event.
  QImage shot = widget->grab().toImage();
  // The point lies in the middle of the 60 by 40 window, away from its edges.
  EXPECT_EQ(QColor(shot.pixel(30, 20)), QColor(0, 128, 0));
}

TEST_F(WinQtBackendTest, TreeViewShowsItsItemsAndReportsClicks) {
  std::vector<int> codes;
  WindowDesc desc;
  desc.className = "Holder";
  desc.style = WS_CHILD | WS_VISIBLE;
  desc.parent = main;
  desc.rect = Rect{0, 0, 200, 200};
  // The tree sends its notifications to its parent, so the holder is the window that logs the
  // codes, in their order of arrival.
  desc.proc = [&](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m == WM_NOTIFY) codes.push_back(reinterpret_cast<const NotifyHeader*>(lp)->code);
    return DefWindowProc(w, m, wp, lp);
  };
  WindowHandle holder = CreateAppWindow(desc);
  ShowWindow(holder, SW_SHOW);
  WindowHandle tree = CreateTreeView(holder, 5, Rect{0, 0, 200, 200});
  TreeItem root = TreeViewInsertItem(tree, 0, {"Project", 0, 0, 0, true});
  TreeItem child = TreeViewInsertItem(tree, root, {"seq1", 1, 1, 0, false});
  auto* widget = dynamic_cast<QTreeWidget*>(QtWidgetForWindow(tree));
  ASSERT_NE(widget, nullptr);
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  QTreeWidgetItem* top = widget->topLevelItem(0);
  EXPECT_EQ(top->text(0), "Project");
  ASSERT_EQ(top->childCount(), 1);
  EXPECT_TRUE(top->isExpanded());
  TreeViewSetItemText(tree, child, "seq1 - MOLECULE");
  // The item is looked up again from the widget, so the check holds even if the text change
  // replaces the item objects.
  EXPECT_EQ(widget->topLevelItem(0)->child(0)->text(0), "seq1 - MOLECULE");
  emit widget->itemDoubleClicked(widget->topLevelItem(0)->child(0), 0);
  // The double click by itself has to move the selection. The codes below show that the change is
  // reported before the click, so a handler for NM_DBLCLK can read the new selection.
  EXPECT_EQ(TreeViewGetSelection(tree), child);
  EXPECT_EQ(codes, (std::vector<int>{TVN_SELCHANGED, NM_DBLCLK}));
}

// With the project tree in focus, Ctrl+O still reaches the window's
// accelerators through the queue; the arrow keys stay the tree's own.
TEST_F(WinQtBackendTest, ChordsPressedInATreeViewReachTheAccelerators) {
  WindowHandle tree = CreateTreeView(main, 5, Rect{0, 0, 200, 200});
  TreeItem root = TreeViewInsertItem(tree, 0, {"Project", 0, 0, 0, true});
  TreeViewInsertItem(tree, root, {"seq1", 1, 1, 0, false});
  auto* widget = dynamic_cast<QTreeWidget*>(QtWidgetForWindow(tree));
  ASSERT_NE(widget, nullptr);
  Message m;
  // Removes whatever creating the window and the tree may have queued, so that the peeks below see
  // nothing but the keys.
  while (PeekMessage(&m, PM_REMOVE)) {
  }
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  // An arrow key is used up by the tree for moving its selection, so it leaves no message.
  EXPECT_FALSE(PeekMessage(&m, PM_NOREMOVE));
  QKeyEvent ctrlO(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, "o");
  QApplication::sendEvent(widget, &ctrlO);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  EXPECT_EQ(m.window, tree);
  EXPECT_EQ(m.wParam, static_cast<WParam>('O'));
  AccelHandle table = CreateAcceleratorTable({{FVIRTKEY | FCONTROL, 'O', 20011}});
  // The message belongs to the tree, but the translation is asked for main, and so the command
  // arrives at main's procedure.
  EXPECT_TRUE(TranslateAccelerator(main, table, m));
  EXPECT_EQ(commands, (std::vector<int>{20011}));
}

TEST_F(WinQtBackendTest, RichTextPaintsItsColoursAndTakesTyping) {
  WindowHandle edit = CreateRichEdit(main, 6, Rect{0, 0, 300, 120});
  RichEditSetText(edit, "name    : ACDE\nother   : FGHI");
  CharFormat red;
  // The mask says which fields of the format count: both colours are set, and the rest of the
  // text's format is left as it is.
  red.mask = CFM_COLOR | CFM_BACKCOLOR;
  // Red sits in the lowest byte of this colour value, so 0x0000FF is pure red and not blue.
  red.textColor = 0x0000FF;
  red.backColor = 0x000000;
  // The range begins at character 10 and is 4 long: "name    : " takes ten characters, and "ACDE"
  // follows.
  RichEditSetFormatRanges(edit, {{10, 4, red}});
  auto* widget = dynamic_cast<QAbstractScrollArea*>(QtWidgetForWindow(edit));
  ASSERT_NE(widget, nullptr);
  QImage shot = widget->viewport()->grab().toImage();
  bool black = false, red_ = false;
  // The upper half of the view is searched for exact colours. One pixel of each is enough, since
  // smoothed letter edges are mixtures that match neither.
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height() / 2; ++y) {
      QColor c(shot.pixel(x, y));
      if (c == QColor(0, 0, 0)) black = true;
      if (c == QColor(255, 0, 0)) red_ = true;
    }
  EXPECT_TRUE(black);  // the black background of the coloured residues
  EXPECT_TRUE(red_);   // and their red letters
  // A start of -1 puts the caret at the end of the text, so the typed letters follow "FGHI".
  RichEditSetSelection(edit, -1, 0);
  TypeInto(widget, "KL");
  // Typed characters go through the queue as messages, so the text changes when they are
  // dispatched and not when they are typed.
  PumpPendingMessages(0);
  EXPECT_EQ(RichEditGetLine(edit, 1), "other   : FGHIKL");
}

}  // namespace
