/*
 * Answers message boxes through a replaceable presenter, with a recording one that never waits as
 * the fallback. MessageBox disables the owner, asks the presenter and enables the owner again. The
 * button list for a style is the common base: it supplies the default answer and the test that
 * turns any answer without a button into that default.
 */
#include "platform/win/message_box.h"

#include "platform/win/callback_errors.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

struct MessageBoxData {
  MessageBoxPresenter* presenter = nullptr;
};

MessageBoxData& MessageBoxState() {
  static MessageBoxData state;
  return state;
}

bool Offers(uint32_t style, int answer) {
  for (int b : MessageBoxButtons(style))
    if (b == answer) return true;
  return false;
}

}  // namespace

// The order matters, because DefaultMessageBoxAnswer picks from it by index.
std::vector<int> MessageBoxButtons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int DefaultMessageBoxAnswer(uint32_t style) {
  std::vector<int> buttons = MessageBoxButtons(style);
  size_t index = 0;
  switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2: index = 1; break;
    case MB_DEFBUTTON3: index = 2; break;
    default:
      // With no second or third button asked for, Abort/Retry/Ignore defaults to Retry.
      if ((style & MB_TYPEMASK) == MB_ABORTRETRYIGNORE) index = 1;
      break;
  }
  // A default beyond the last button falls back to the first: MB_DEFBUTTON3 on an OK box gives
  // IDOK.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int RecordingMessageBoxPresenter::Present(const MessageBoxRequest& request) {
  shown_.push_back(request);
  int answer = DefaultMessageBoxAnswer(request.style);
  if (!answers_.empty()) {
    int scripted = answers_.front();
    // Removed even when the box has no such button, so it cannot leak into the next one.
    answers_.pop_front();
    if (Offers(request.style, scripted)) answer = scripted;
  }
  return answer;
}

void RecordingMessageBoxPresenter::QueueAnswer(int answer) { answers_.push_back(answer); }

void RecordingMessageBoxPresenter::Clear() {
  shown_.clear();
  answers_.clear();
}

RecordingMessageBoxPresenter& DefaultMessageBoxPresenter() {
  static RecordingMessageBoxPresenter presenter;
  return presenter;
}

MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
  MessageBoxPresenter* old = MessageBoxState().presenter;
  MessageBoxState().presenter = presenter;
  return old;
}

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               uint32_t style) {
  MessageBoxRequest request{IsWindow(owner) ? owner : 0, text, caption, style};
  // As in Win32, EnableWindow returns true for a window that was already disabled; such an owner
  // stays disabled afterwards.
  bool reEnable = request.owner != 0 && !EnableWindow(request.owner, false);
  int answer = 0;
  try {
    MessageBoxPresenter* presenter = MessageBoxState().presenter ? MessageBoxState().presenter : &DefaultMessageBoxPresenter();
    answer = presenter->Present(request);
  } catch (...) {
    if (reEnable) EnableWindow(request.owner, true);
    throw;
  }
  if (reEnable) EnableWindow(request.owner, true);
  // Comes after the owner is enabled, so an error thrown here does not leave it disabled.
  RethrowStoredCallbackError();
  if (!Offers(style, answer)) answer = DefaultMessageBoxAnswer(style);
  return answer;
}

void ResetMessageBoxes() {
  MessageBoxState().presenter = nullptr;
  DefaultMessageBoxPresenter().Clear();
}

}  // namespace platform::win
