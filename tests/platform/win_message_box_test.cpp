// Message boxes through the recording presenter.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error_frames.h"
#include "platform/win/callback_errors.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

// The owner is a plain window without a backend, and unless a test sets another presenter the
// boxes go to the recording one, which answers at once instead of waiting for a user.
class WinMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    WindowDesc desc;
    desc.className = "Main";
    main = CreateAppWindow(desc);
  }
  void TearDown() override { ResetWindowLayer(); }
  WindowHandle main = 0;
};

TEST_F(WinMessageBoxTest, ButtonsAndDefaultAnswerByStyle) {
  // Without an MB_DEFBUTTON flag the answer is the first button, except for Abort/Retry/Ignore,
  // where it is Retry. MB_DEFBUTTON2 turns OK/Cancel into Cancel. The icon and modality bits must
  // not disturb the choice of buttons.
  struct Case {
    uint32_t style;
    std::vector<int> buttons;
    int answer;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONWARNING, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_YESNO | MB_ICONERROR | MB_SYSTEMMODAL, {IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.style), c.buttons) << c.style;
    EXPECT_EQ(DefaultMessageBoxAnswer(c.style), c.answer) << c.style;
    // No answer is queued, so the box shown must come to the same result as the two functions
    // above.
    EXPECT_EQ(MessageBox(main, "text", "caption", c.style), c.answer) << c.style;
  }
}

TEST_F(WinMessageBoxTest, ScriptedAnswersAreRecordedAndAnswersTheBoxLacksRefused) {
  RecordingMessageBoxPresenter& boxes = DefaultMessageBoxPresenter();
  boxes.QueueAnswer(IDNO);
  boxes.QueueAnswer(IDYES);  // an OK box has no Yes
  boxes.QueueAnswer(IDABORT);
  EXPECT_EQ(MessageBox(main, "Save changes?", "Quelmar", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  // The queued IDYES is used up and replaced by the default IDOK. Were it left in the queue, the
  // third box would not get its IDABORT.
  EXPECT_EQ(MessageBox(main, "Done.", "Quelmar", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(0, "Bad atom.", "Warning", MB_ABORTRETRYIGNORE | MB_ICONWARNING), IDABORT);
  ASSERT_EQ(boxes.Shown().size(), 3u);
  EXPECT_EQ(boxes.Shown()[0].text, "Save changes?");
  EXPECT_EQ(boxes.Shown()[0].caption, "Quelmar");
  EXPECT_EQ(boxes.Shown()[0].owner, main);
  EXPECT_EQ(boxes.Shown()[2].style, MB_ABORTRETRYIGNORE | MB_ICONWARNING);
}

// A presenter that looks at the world while its box is up.
class WatchingPresenter : public MessageBoxPresenter {
 public:
  // The owner's state is read first, so it is recorded even when the call goes on to throw.
  int Present(const MessageBoxRequest& request) override {
    ownerEnabled = IsWindowEnabled(request.owner);
    if (storeError) StoreCallbackError(std::make_exception_ptr(NumberedError{12608}));
    if (fail) throw std::runtime_error("no display");
    return answer;
  }
  bool ownerEnabled = true;
  bool storeError = false;
  bool fail = false;
  int answer = IDOK;
};

TEST_F(WinMessageBoxTest, TheOwnerIsDisabledWhileTheBoxIsUpWhateverHappens) {
  WatchingPresenter presenter;
  SetMessageBoxPresenter(&presenter);
  presenter.answer = 42;  // not a button: the default answer instead
  EXPECT_EQ(MessageBox(main, "t", "c", MB_OKCANCEL), IDOK);
  EXPECT_FALSE(presenter.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(main));

  presenter.fail = true;
  // The presenter's exception passes through MessageBox, which must still enable the owner on the
  // way out, or the main window would stay closed to input.
  EXPECT_THROW(MessageBox(main, "t", "c", MB_OK), std::runtime_error);
  EXPECT_TRUE(IsWindowEnabled(main));

  // An owner that was disabled already stays disabled.
  presenter.fail = false;
  EnableWindow(main, false);
  // The earlier state is put back, not simply "enabled"; otherwise a nested box would reopen an
  // owner that an outer dialog had disabled.
  MessageBox(main, "t", "c", MB_OK);
  EXPECT_FALSE(IsWindowEnabled(main));
  EnableWindow(main, true);

  // An error stored by a toolkit callback while the box was up is raised after it.
  presenter.storeError = true;
  try {
    MessageBox(main, "t", "c", MB_OK);
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12608);
  }
  EXPECT_TRUE(IsWindowEnabled(main));
  // The presenter is a local object, so it is unregistered before it goes out of scope; a later
  // box would otherwise call into a dead object.
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
