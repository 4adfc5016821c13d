// The message queue, windows, timers, input state and the carrying of errors
// out of toolkit callbacks, without any toolkit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error_frames.h"
#include "platform/win/callback_errors.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

// One call of a window procedure. Sent and dispatched messages are logged alike, in the order in
// which they arrive.
struct Seen {
  WindowHandle window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
};

// Time stands still in these tests: the clock reads the field now, which moves when a test adds to
// it, so timers come due at exact moments. Windows from MakeWindow log each message they receive
// in seen, in one list for all windows, which lets a test compare the order between windows.
class WinQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    SetMessageClock([this] { return now; });
  }
  void TearDown() override {
    ResetWindowLayer();
    // The clock function holds a pointer to this fixture, so it is taken back before the fixture
    // is destroyed.
    SetMessageClock(nullptr);
  }

  // A window that records what reaches its procedure.
  WindowHandle MakeWindow(const std::string& className = "Test", WindowHandle parent = 0,
                          WindowHandle owner = 0) {
    WindowDesc desc;
    desc.className = className;
    desc.parent = parent;
    desc.owner = owner;
    desc.style = parent ? WS_CHILD : 0;
    desc.proc = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      seen.push_back({w, m, wp, lp});
      // A reply of 42 can be told apart from the 0 that a send to a dead window returns.
      if (m == WM_USER + 1) return 42;
      return DefWindowProc(w, m, wp, lp);
    };
    return CreateAppWindow(desc);
  }

  // Starting at WM_USER leaves out the system messages that a window receives by itself, such as
  // those of its creation. Tests that look for WM_TIMER or WM_SIZE pass a lower bound, and
  // everything from that number upwards is then included.
  std::vector<uint32_t> SeenMessages(WindowHandle window, uint32_t from = WM_USER) {
    std::vector<uint32_t> out;
    for (const Seen& s : seen)
      if (s.window == window && s.message >= from) out.push_back(s.message);
    return out;
  }

  int64_t now = 1000;
  std::vector<Seen> seen;
};

TEST_F(WinQueueTest, PostedMessagesComeInOrderAndQuitAfterThem) {
  WindowHandle w = MakeWindow();
  PostMessage(w, WM_USER + 5, 1, 2);
  // Quit is posted before the second message but delivered after it, since it is held back until
  // the queue is empty. GetMessage then returns false with the exit code 3 in wParam, and after
  // that the quit is used up.
  PostQuitMessage(3);
  PostMessage(w, WM_USER + 6, 0, 0);

  Message m;
  // PM_NOREMOVE leaves the message in place, so the GetMessage below fetches the same one again.
  ASSERT_TRUE(PeekMessage(&m, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 5u);
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_USER + 5u);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(m.lParam, 2);
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_USER + 6u);
  EXPECT_FALSE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
}

TEST_F(WinQueueTest, SendCallsAtOnceAndDeadWindowsGetNothing) {
  WindowHandle w = MakeWindow();
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 0, 0), 42);
  PostMessage(w, WM_USER + 2, 0, 0);
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 0, 0), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER + 3, 0, 0));

  // A message posted before the window died is still fetched (the loop may
  // want to see it) but its dispatch reaches nobody.
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  // Drops what the destruction itself logged, so an empty list afterwards means that the dispatch
  // called no procedure.
  seen.clear();
  EXPECT_EQ(DispatchMessage(m), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WinQueueTest, OtherThreadsPostInOrderWithTheirOwnMessages) {
  WindowHandle w = MakeWindow();
  PostMessage(w, WM_USER + 1, 0, 0);
  std::thread worker([w] {
    for (int i = 0; i < 100; ++i) PostMessage(w, 0xA151, static_cast<WParam>(i), 0);
  });
  // With the worker finished before the first fetch the order is certain: this thread's message,
  // then the worker's hundred in the order of i.
  worker.join();
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
    EXPECT_EQ(m.message, 0xA151u);
    EXPECT_EQ(m.wParam, static_cast<WParam>(i));
  }
  // A message posted by another thread to a window that died meanwhile is dropped.
  std::thread late([w] { PostMessage(w, 0xA151, 0, 0); });
  // Joined before the window is destroyed, so the message is already queued when its window dies.
  late.join();
  DestroyWindow(w);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  seen.clear();
  DispatchMessage(m);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WinQueueTest, PumpHandlesAtMostTheCountGiven) {
  WindowHandle w = MakeWindow();
  for (int i = 0; i < 5; ++i) PostMessage(w, WM_USER + 10 + i, 0, 0);
  // The result stays true as long as no quit was met. A count of 2 handles two of the five
  // messages and leaves three; a count of 0 means no limit.
  EXPECT_TRUE(PumpPendingMessages(2));
  EXPECT_EQ(SeenMessages(w), (std::vector<uint32_t>{WM_USER + 10, WM_USER + 11}));
  EXPECT_EQ(PendingMessageCount(), 3);
  EXPECT_TRUE(PumpPendingMessages(0));
  EXPECT_EQ(PendingMessageCount(), 0);
  EXPECT_EQ(SeenMessages(w).size(), 5u);

  PostQuitMessage(0);
  PostMessage(w, WM_USER + 20, 0, 0);
  EXPECT_FALSE(PumpPendingMessages(10));  // the posted one first, then the quit
  EXPECT_EQ(SeenMessages(w).back(), WM_USER + 20u);
}

TEST_F(WinQueueTest, TimersFireOncePerFetchHoweverLateAndStopWhenKilled) {
  WindowHandle w = MakeWindow();
  SetTimer(w, 7, 100);
  Message m;
  // The timer was set at 1000 and is due at 1100, so nothing is ready yet.
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  now += 1000;  // ten intervals late: still one message
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  // The missed ticks are dropped, and the next one is due at 2100, a full interval after the fetch
  // at 2000.
  EXPECT_EQ(MillisecondsToNextTimer(), 100);

  // Posted messages go before a due timer.
  now += 100;
  PostMessage(w, WM_USER + 1, 0, 0);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);

  EXPECT_TRUE(KillTimer(w, 7));
  EXPECT_FALSE(KillTimer(w, 7));
  now += 500;
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  // -1 says that there is no timer to wait for, as opposed to 0 or more milliseconds until the
  // next one.
  EXPECT_EQ(MillisecondsToNextTimer(), -1);
}

TEST_F(WinQueueTest, TimerRoutineRunsInsteadOfTheProcedureAndDiesWithItsWindow) {
  WindowHandle w = MakeWindow();
  int routineRuns = 0;
  SetTimer(w, 2, 1000, [&](WindowHandle win, uint32_t msg, uintptr_t id, uint32_t) {
    EXPECT_EQ(win, w);
    EXPECT_EQ(msg, WM_TIMER);
    EXPECT_EQ(id, 2u);
    ++routineRuns;
  });
  // A timer without a window gets its id from the layer, so two requests with id 0 must come back
  // with different ids, and those ids are what KillTimer needs.
  uintptr_t a = SetTimer(0, 0, 10, [&](WindowHandle, uint32_t, uintptr_t, uint32_t) {});
  uintptr_t b = SetTimer(0, 0, 10, [&](WindowHandle, uint32_t, uintptr_t, uint32_t) {});
  EXPECT_NE(a, b);
  // Both are killed before the clock moves; otherwise they would be due in the pump below as well.
  EXPECT_TRUE(KillTimer(0, a));
  EXPECT_TRUE(KillTimer(0, b));

  now += 1000;
  seen.clear();
  EXPECT_TRUE(PumpPendingMessages(0));
  EXPECT_EQ(routineRuns, 1);
  EXPECT_TRUE(SeenMessages(w, WM_TIMER).empty());

  DestroyWindow(w);
  // Five further intervals pass, so the timer would be due by now if it had outlived its window.
  now += 5000;
  Message m;
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
}

TEST_F(WinQueueTest, WaitingWithNothingThatCouldArriveIsAnErrorNotAHang) {
  Message m;
  // The queue is empty and there is neither a timer nor a backend, so nothing could end the wait,
  // and GetMessage throws instead of blocking.
  EXPECT_THROW(GetMessage(&m), std::logic_error);
  WindowHandle w = MakeWindow();
  SetTimer(w, 1, 50);  // with a test clock the timer can never come due by waiting
  EXPECT_THROW(GetMessage(&m), std::logic_error);
}

TEST_F(WinQueueTest, MessageFilterHooksTakeMessagesNewestFirst) {
  std::vector<int> calls;
  int first = SetMessageFilterHook([&](int code, const Message&) {
    calls.push_back(1);
    return code == MSGF_MENU;
  });
  int second = SetMessageFilterHook([&](int, const Message& m) {
    calls.push_back(2);
    return m.message == WM_KEYDOWN && m.wParam == static_cast<WParam>(VK_F1);
  });
  Message f1;
  f1.message = WM_KEYDOWN;
  f1.wParam = VK_F1;
  EXPECT_TRUE(CallMessageFilter(f1, MSGF_DIALOGBOX));
  // The newer hook took F1, so the older one was not asked and calls holds just the 2.
  EXPECT_EQ(calls, (std::vector<int>{2}));
  Message other;
  other.message = WM_CHAR;
  // The newer hook declines WM_CHAR, and the older one takes it because of the code MSGF_MENU.
  // With MSGF_DIALOGBOX both decline, and the filter answers false.
  EXPECT_TRUE(CallMessageFilter(other, MSGF_MENU));
  EXPECT_FALSE(CallMessageFilter(other, MSGF_DIALOGBOX));
  EXPECT_TRUE(RemoveMessageFilterHook(second));
  EXPECT_TRUE(RemoveMessageFilterHook(first));
  EXPECT_FALSE(RemoveMessageFilterHook(first));
  EXPECT_FALSE(CallMessageFilter(f1, MSGF_MENU));
}

TEST_F(WinQueueTest, DestroySendsToParentFirstAndFreesChildrenOwnedWindowsFocusAndCapture) {
  WindowHandle main = MakeWindow("Main");
  WindowHandle child = MakeWindow("Child", main);
  WindowHandle owned = MakeWindow("Owned", 0, main);
  // Focus and capture are placed on the child, so they can be cleared only by a destruction that
  // reaches down from main.
  SetFocus(child);
  SetCapture(child);
  seen.clear();
  DestroyWindow(main);
  std::vector<WindowHandle> order;
  for (const Seen& s : seen)
    if (s.message == WM_DESTROY) order.push_back(s.window);
  // The owned window goes first, then main hears WM_DESTROY before its child, so a parent can
  // still use its children while it cleans up.
  EXPECT_EQ(order, (std::vector<WindowHandle>{owned, main, child}));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_TRUE(TopLevelWindows().empty());
}

TEST_F(WinQueueTest, CreateRefusedByItsProcedureGivesNoWindow) {
  WindowDesc desc;
  desc.className = "Refuses";
  desc.proc = [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    return m == WM_CREATE ? -1 : DefWindowProc(w, m, wp, lp);
  };
  // The -1 from WM_CREATE makes the creation fail: the caller gets 0, and the half-made window is
  // gone from the class search too.
  EXPECT_EQ(CreateAppWindow(desc), 0u);
  EXPECT_TRUE(FindWindowsOfClass("Refuses").empty());
}

TEST_F(WinQueueTest, MouseGoesToTheCaptureWindowWithSignedPointAndKeyState) {
  WindowHandle view = MakeWindow("View");
  WindowHandle other = MakeWindow("Other");
  SetKeyDown(VK_SHIFT, true);
  SetCapture(view);
  // The message is aimed at other, but the capture redirects it to view. The x of -5 travels as
  // the 16-bit word 65531, which is why SignedLowWord has to read it. MK_SHIFT is not passed in;
  // it is added from the key state set above.
  PostMouseMessage(other, WM_MOUSEMOVE, -5, 300, MK_LBUTTON);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.window, view);
  EXPECT_EQ(SignedLowWord(m.lParam), -5);
  EXPECT_EQ(SignedHighWord(m.lParam), 300);
  EXPECT_EQ(m.wParam, MK_LBUTTON | MK_SHIFT);

  ReleaseCapture();
  SetKeyDown(VK_SHIFT, false);
  PostMouseMessage(other, WM_LBUTTONDOWN, 1, 2, MK_LBUTTON);
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.window, other);
  EXPECT_EQ(m.wParam, MK_LBUTTON);
  // A negative key state means down; posting the press has recorded the button as well.
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(WinQueueTest, KeysRecordTheirStateAndAltMakesSystemKeys) {
  WindowHandle w = MakeWindow();
  PostKeyMessage(w, VK_ESCAPE, true);
  // The state changes when the key is posted, before anyone has fetched the message.
  EXPECT_LT(GetKeyState(VK_ESCAPE), 0);
  PostKeyMessage(w, VK_MENU, true);
  // Alt is down at this moment, so X becomes WM_SYSKEYDOWN with kKeyAltDown set. The Escape
  // release comes after Alt was let go and is an ordinary WM_KEYUP again.
  PostKeyMessage(w, 'X', true);
  PostKeyMessage(w, VK_MENU, false);
  PostKeyMessage(w, VK_ESCAPE, false);
  EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
  EXPECT_EQ(GetKeyState(VK_F1), 0);

  std::vector<Message> got;
  Message m;
  while (PeekMessage(&m, PM_REMOVE)) got.push_back(m);
  // Two messages for Escape, two for Alt and one for X, whose release is not posted.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].message, WM_KEYDOWN);
  EXPECT_EQ(got[2].message, WM_SYSKEYDOWN);
  EXPECT_EQ(got[2].wParam, static_cast<WParam>('X'));
  EXPECT_NE(got[2].lParam & kKeyAltDown, 0);
  EXPECT_EQ(got[4].message, WM_KEYUP);
}

TEST_F(WinQueueTest, CursorsByIdPerWindowAndNow) {
  WindowHandle w = MakeWindow();
  // SetCursor answers with the cursor that was shown before.
  EXPECT_EQ(SetCursor(IDC_WAIT), IDC_ARROW);
  EXPECT_EQ(GetCursor(), IDC_WAIT);
  // The cursor shown now and the cursor a window asks for are kept apart, so IDC_WAIT above has
  // not changed the window's own.
  EXPECT_EQ(GetWindowCursor(w), IDC_ARROW);
  SetWindowCursor(w, 3002);
  EXPECT_EQ(GetWindowCursor(w), 3002);
  uint32_t pixels[4] = {0xFF000000u, 0, 0, 0xFFFFFFFFu};
  DefineCursorImage(3002, CursorImage{2, 2, 1, 1, pixels});
  pixels[0] = 0;  // the model keeps its own copy
  const CursorImage* image = FindCursorImage(3002);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels[0], 0xFF000000u);
  EXPECT_EQ(FindCursorImage(3005), nullptr);
}

// A backend whose toolkit callbacks throw, as a widget's handler might.
class ThrowingBackend : public WindowBackend {
 public:
  void ProcessPendingEvents() override {
    // GuardCallback catches and stores the exception, so the loop reaches each error in the list.
    // While one is stored, a further one does not replace it.
    for (int id : pendingErrors) GuardCallback([id] { throw NumberedError{id}; });
    pendingErrors.clear();
  }
  std::vector<int> pendingErrors;
};

TEST_F(WinQueueTest, AnErrorInAToolkitCallbackIsRaisedByThePumpThatRanTheToolkit) {
  ThrowingBackend backend;
  SetWindowBackend(&backend);
  WindowHandle w = MakeWindow();
  PostMessage(w, WM_USER + 1, 0, 0);
  backend.pendingErrors = {12784, 12496};  // the first is what the user saw
  Message m;
  try {
    // The toolkit runs inside PeekMessage, and its error is raised before a message is handed out,
    // so the posted one is not lost.
    PeekMessage(&m, PM_REMOVE);
    ADD_FAILURE() << "no error raised";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12784);
  }
  // The second error, 12496, must not stay behind and surface in some later, unrelated fetch.
  EXPECT_FALSE(HasStoredCallbackError());
  // The queue is intact: the next fetch gets the message.
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  // The backend is a local object and has to be detached before it is destroyed.
  SetWindowBackend(nullptr);
}

TEST_F(WinQueueTest, ToolkitServicesTheQueueOnlyOutsideOurOwnFetch) {
  WindowHandle w = MakeWindow();
  PostMessage(w, WM_USER + 1, 0, 0);
  PostQuitMessage(0);
  // The result counts the messages dispatched; the quit is neither dispatched nor counted.
  EXPECT_EQ(ServiceQueueFromToolkit(0), 1);
  EXPECT_EQ(SeenMessages(w), (std::vector<uint32_t>{WM_USER + 1}));

  // Inside our own fetch the loop takes the messages itself.
  struct Backend : WindowBackend {
    // Starting at -1 lets the 0 expected below prove that the callback ran and that the service
    // call inside it declined to dispatch.
    int serviced = -1;
    void ProcessPendingEvents() override { serviced = ServiceQueueFromToolkit(0); }
  } backend;
  SetWindowBackend(&backend);
  PostMessage(w, WM_USER + 2, 0, 0);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(backend.serviced, 0);
  EXPECT_EQ(m.message, WM_USER + 2u);
  {
    // ... unless the toolkit runs a loop of its own from there.
    ToolkitModalScope scope;
    PostMessage(w, WM_USER + 3, 0, 0);
    EXPECT_EQ(ServiceQueueFromToolkit(0), 1);
  }
  // The quit message waits for our loop.
  ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  SetWindowBackend(nullptr);

  // A stored error stops the servicing until it has been raised.
  StoreCallbackError(std::make_exception_ptr(NumberedError{1}));
  PostMessage(w, WM_USER + 4, 0, 0);
  EXPECT_EQ(ServiceQueueFromToolkit(0), 0);
  EXPECT_THROW(RethrowStoredCallbackError(), NumberedError);
}

TEST_F(WinQueueTest, ServicedHandlerThatThrowsIsKeptForThePump) {
  WindowDesc desc;
  desc.className = "Thrower";
  desc.proc = [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m == WM_USER) throw NumberedError{4242};
    return DefWindowProc(w, m, wp, lp);
  };
  WindowHandle w = CreateAppWindow(desc);
  PostMessage(w, WM_USER, 0, 0);
  PostMessage(w, WM_USER, 0, 0);
  // Two messages are posted, but the first handler throws. The error is stored and servicing
  // stops, so the count is 1.
  EXPECT_EQ(ServiceQueueFromToolkit(0), 1);  // stops after the first error
  EXPECT_TRUE(HasStoredCallbackError());
  Message m;
  try {
    // The stored error is raised by the next fetch even though no toolkit is attached.
    PeekMessage(&m, PM_REMOVE);
    ADD_FAILURE() << "no error raised";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 4242);
  }
}

TEST_F(WinQueueTest, WindowStateTextEnableVisibilityAndPlaces) {
  WindowHandle main = MakeWindow("Main");
  WindowHandle child = MakeWindow("Child", main);
  SetWindowText(main, "Quelmar");
  EXPECT_EQ(GetWindowText(main), "Quelmar");
  char buffer[4];
  // A buffer of 4 bytes takes three characters and the terminator, and the result counts the
  // characters alone.
  EXPECT_EQ(SendMessage(main, WM_GETTEXT, sizeof buffer, reinterpret_cast<LParam>(buffer)), 3);
  EXPECT_STREQ(buffer, "Que");
  // EnableWindow tells whether the window was disabled before: false on the first call, true on
  // the second.
  EXPECT_FALSE(EnableWindow(main, false));
  EXPECT_TRUE(EnableWindow(main, true));
  ShowWindow(child, SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  ShowWindow(main, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
  seen.clear();
  MoveWindow(main, Rect{10, 20, 410, 320});
  SetWindowFrame(main, 8, 30);
  // The outer size is 400 by 300. The frame figures are totals for both sides, so the client area
  // is 400 - 8 = 392 wide and 300 - 30 = 270 high.
  EXPECT_EQ(GetClientRect(main), (Rect{0, 0, 392, 270}));
  ASSERT_FALSE(SeenMessages(main, WM_SIZE).empty());
  EXPECT_EQ(GetParent(child), main);
  // MakeWindow gives its windows no control id, so the child is found under 0.
  EXPECT_EQ(GetDlgItem(main, 0), child);
}

TEST_F(WinQueueTest, LastActivePopupIsTheNewestActiveOwnedWindow) {
  WindowHandle main = MakeWindow("Main");
  ShowWindow(main, SW_SHOW);
  EXPECT_EQ(GetLastActivePopup(main), main);
  WindowHandle popup = MakeWindow("Popup", 0, main);
  ShowWindow(popup, SW_SHOW);
  // Showing a top-level window also activates it, and that is what makes it the last active popup.
  EXPECT_EQ(GetActiveWindow(), popup);
  EXPECT_EQ(GetLastActivePopup(main), popup);
  EnableWindow(popup, false);
  // A disabled popup cannot take input, so the search passes it over and falls back to the owner.
  EXPECT_EQ(GetLastActivePopup(main), main);
}

}  // namespace
