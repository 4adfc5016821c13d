// The main loop's per-message frames (quit error, the resource question, other
// errors absorbed), the pumps and the Cancel action.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command/main_loop.h"
#include "command/script_contexts.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace win = platform::win;

namespace {

constexpr uint32_t kRaise = win::WM_USER + 1;  // wParam: the error to raise
constexpr uint32_t kPump = win::WM_USER + 2;   // pumps (nested dispatch)

// Holds what the window procedure received, in order, but only user messages, WM_KEYDOWN and
// WM_COMMAND. A WM_CLOSE, for example, leaves no entry.
std::vector<uint32_t> g_seen;
std::vector<int32_t> g_shownErrors;
// Keeps errors only, so a warning or other kind of message does not show up in g_shownErrors.
void RecordMessage(MessageKind kind, int32_t id, const char*) {
  if (kind == MessageKind::Error) g_shownErrors.push_back(id);
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The string library stays loaded between tests, so only the first SetUp that finds it missing
    // opens it.
    if (!IsStringLibraryLoaded()) {
      std::string error;
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    win::ResetWindowLayer();
    ResetUiHelpers();
    ResetMainLoop();
    ResetErrorFrames();
    test_support::RecordErrorReports(RecordMessage);
    g_seen.clear();
    g_shownErrors.clear();
    win::DefaultMessageBoxPresenter().Clear();
    win::WindowDesc desc;
    desc.className = "Quelmar";
    desc.rect = win::Rect{0, 0, 400, 300};
    desc.proc = [](WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) -> win::LResult {
      // Recorded before anything is raised or pumped, so a message whose handling ends in an error
      // still counts as seen.
      if (message >= win::WM_USER || message == win::WM_KEYDOWN || message == win::WM_COMMAND) g_seen.push_back(message);
      if (message == kRaise) {
        // kQuitRequest is cast the same way as when it was posted, so the two compare equal.
        // Reporting is set to 0 before the raise, and the tests expect this error to stay out of
        // g_shownErrors.
        if (wParam == static_cast<win::WParam>(kQuitRequest)) SetErrorReporting(0);
        RaiseError(static_cast<int32_t>(wParam));
      }
      // Queued messages are handled inside this one, so g_seen lists kPump first and then whatever
      // the pump dispatched.
      if (message == kPump) PumpMessages(0);
      // A command leaves two entries, the message and then its id. The 0x10000 offset lifts the id
      // above the 16-bit range, so it cannot be mistaken for a message number.
      if (message == win::WM_COMMAND) g_seen.push_back(0x10000 + win::LowWord(wParam));
      return win::DefWindowProc(window, message, wParam, lParam);
    };
    main_ = win::CreateAppWindow(desc);
    SetMainWindowHandle(main_);
  }
  void TearDown() override {
    win::ResetWindowLayer();
    ResetMainLoop();
    ResetUiHelpers();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }

  // Runs the loop under a frame of its own; the error that left it, or 0.
  int32_t Loop() {
    int32_t left = 0;
    ErrorFrame frame;
    try {
      RunMainLoop();
    } catch (const NumberedError& e) {
      left = e.id;
    }
    // Reached both after a normal return and after a caught error, so the frame made above is
    // taken off either way.
    PopErrorFrame(1);
    return left;
  }

  const std::vector<win::MessageBoxRequest>& Boxes() { return win::DefaultMessageBoxPresenter().Shown(); }

  WindowHandle main_ = 0;
};

TEST_F(MainLoopTest, OrdinaryErrorsAreAbsorbedAndTheQuitMessageEndsTheLoop) {
  // The error is reported once and absorbed by the frame around its message. The next message is
  // still dispatched, and the loop returns normally on the quit message, hence 0.
  win::PostMessage(main_, kRaise, 12368, 0);
  win::PostMessage(main_, win::WM_USER + 9, 0, 0);
  win::PostQuitMessage(0);
  EXPECT_EQ(Loop(), 0);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{kRaise, win::WM_USER + 9}));
  EXPECT_EQ(g_shownErrors, std::vector<int32_t>{12368});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(IsErrorPending());
}

TEST_F(MainLoopTest, TheQuitErrorEndsTheLoopWithoutABox) {
  win::PostMessage(main_, kRaise, kQuitRequest, 0);
  // Must stay undispatched. No quit message is posted either, so only the raised error can end the
  // loop.
  win::PostMessage(main_, win::WM_USER + 9, 0, 0);
  EXPECT_EQ(Loop(), kQuitRequest);
  EXPECT_EQ(g_seen, std::vector<uint32_t>{kRaise});
  EXPECT_TRUE(g_shownErrors.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainLoopTest, ResourceErrorsAskWhetherToEnd) {
  for (int32_t id : {12464, 12496, 12784}) {
    // IDNO keeps the loop running to the quit message, while IDYES lets the error itself leave the
    // loop.
    for (int answer : {win::IDNO, win::IDYES}) {
      win::DefaultMessageBoxPresenter().Clear();
      // SetUp runs once for all six rounds, so each round clears what the one before it recorded.
      g_seen.clear();
      // Queued before the loop starts, because the question is asked and answered while Loop is
      // running.
      win::DefaultMessageBoxPresenter().QueueAnswer(answer);
      win::PostMessage(main_, kRaise, static_cast<win::WParam>(id), 0);
      win::PostMessage(main_, win::WM_USER + 9, 0, 0);
      win::PostQuitMessage(0);
      int32_t left = Loop();
      ASSERT_EQ(Boxes().size(), 1u) << id;
      const win::MessageBoxRequest& box = Boxes()[0];
      EXPECT_EQ(box.caption, "Quelmar");
      EXPECT_EQ(box.text, LoadNumberedString(kAskQuitAfterResourceError));
      // The low four bits of the style hold the button set; the icon and the modality are checked
      // separately.
      EXPECT_EQ(box.style & 0xF, win::MB_YESNO);
      EXPECT_EQ(box.style & win::MB_ICONMASK, win::MB_ICONERROR);
      EXPECT_NE(box.style & win::MB_SYSTEMMODAL, 0u);
      if (answer == win::IDYES) {
        EXPECT_EQ(left, id);
        EXPECT_EQ(g_seen, std::vector<uint32_t>{kRaise});
        // What was left queued is not for a loop that has ended.
        win::ResetMessageQueue();
      } else {
        EXPECT_EQ(left, 0);
        EXPECT_EQ(g_seen, (std::vector<uint32_t>{kRaise, win::WM_USER + 9}));
      }
    }
  }
}

TEST_F(MainLoopTest, ResourceQuestionIsAskedEvenForAScriptWritingAFile) {
  std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("main_loop_" + std::to_string(::getpid()) + "_replies.txt");
  // A leftover file would make the final existence check fail for the wrong reason.
  std::filesystem::remove(output);
  InitScriptContexts();
  int32_t script = PushScriptContext(nullptr, "resources.scr");
  GetScriptContext(script)->destination = kDestinationOutputFile;
  GetScriptContext(script)->output = output.string();
  SetCurrentContext(script);
  win::PostMessage(main_, kRaise, 12496, 0);
  win::PostQuitMessage(0);
  // The result is ignored: only where the question appears matters here, not how it is answered.
  Loop();
  ResetScriptContexts();
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(output));  // asked in a box, not written to the file
}

TEST_F(MainLoopTest, AVanishedMainWindowEndsTheProgramQuietly) {
  // No quit message is posted, so the loop has to notice that its window is gone. It then leaves
  // with the quit error, not with a normal return.
  win::PostMessage(main_, win::WM_CLOSE, 0, 0);  // the default procedure destroys it
  EXPECT_EQ(Loop(), kQuitRequest);
  EXPECT_TRUE(g_shownErrors.empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainLoopTest, PumpsHandleAtMostTheirCountAndTurnQuitIntoTheQuitError) {
  for (int i = 0; i < 5; ++i) win::PostMessage(main_, win::WM_USER + 20 + i, 0, 0);
  PumpMessages(2);
  EXPECT_EQ(g_seen.size(), 2u);
  // A count of 0 means no limit: the three messages left after the first two are all handled,
  // which makes five.
  PumpMessages(0);
  EXPECT_EQ(g_seen.size(), 5u);
  win::PostQuitMessage(0);
  int32_t caught = 0;
  {
    ErrorFrame frame;
    try {
      PumpMessages(1);
    } catch (const NumberedError& e) {
      caught = e.id;
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(caught, kQuitRequest);
  win::Message m;
  EXPECT_FALSE(win::PeekMessage(&m, win::PM_REMOVE));  // consumed
  EXPECT_TRUE(g_shownErrors.empty());
}

TEST_F(MainLoopTest, AcceleratorsAreTranslatedOnlyInTheOutermostDispatch) {
  SetMainAccelerators(win::CreateAcceleratorTable({{win::FVIRTKEY, win::VK_F11, kMenuComputeProperties}}));
  win::Message key;
  key.window = main_;
  key.message = win::WM_KEYDOWN;
  key.wParam = static_cast<win::WParam>(win::VK_F11);
  // Dispatched directly from the test, so this is the outermost dispatch: the key arrives as a
  // command and no WM_KEYDOWN is recorded.
  DispatchAppMessage(key);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{win::WM_COMMAND, 0x10000 + kMenuComputeProperties}));
  // Inside a long operation that pumps, the key reaches the window as a key.
  g_seen.clear();
  // Waits in the queue until the kPump message below pumps it, which makes its dispatch a nested
  // one.
  win::PostMessage(main_, win::WM_KEYDOWN, static_cast<win::WParam>(win::VK_F11), 0);
  win::Message pump;
  pump.window = main_;
  pump.message = kPump;
  DispatchAppMessage(pump);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{kPump, win::WM_KEYDOWN}));
  EXPECT_FALSE(IsDispatchNested());
}

TEST_F(MainLoopTest, AnErrorInANestedDispatchReachesTheFrameThatPumped) {
  // The main loop is not running here, so its absorbing frame is absent and the error passes
  // through PumpMessages to the caller's frame.
  win::PostMessage(main_, kRaise, 12368, 0);
  int32_t caught = 0;
  {
    ErrorFrame frame;
    try {
      PumpMessages(0);
    } catch (const NumberedError& e) {
      caught = e.id;
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(caught, 12368);
  // The nesting mark must be undone even when an error leaves the dispatch, or later keys would no
  // longer be translated as accelerators.
  EXPECT_FALSE(IsDispatchNested());
}

int g_cancels = 0;
void CountCancel() { ++g_cancels; }

TEST_F(MainLoopTest, CancelRunsTheInstalledHandlerOrLeavesContextHelp) {
  g_cancels = 0;
  // Returns the handler that was installed before, which is none after the resets in SetUp.
  EXPECT_EQ(SetCancelHandler(CountCancel), nullptr);
  RunCancelAction();
  EXPECT_EQ(g_cancels, 1);
  EnterContextHelpMode();
  RunCancelAction();  // only leaves the mode
  EXPECT_EQ(g_cancels, 1);
  EXPECT_FALSE(IsContextHelpMode());
  // Returns 0 because the cancel action has already left the mode.
  EXPECT_EQ(LeaveContextHelpMode(), 0);
  // Hands back the test's own handler and uninstalls it.
  EXPECT_EQ(SetCancelHandler(nullptr), CountCancel);
}

}  // namespace
