// Message boxes, shown through a replaceable presenter.
//
// Nothing in a test or in a script with no one to answer may wait for a
// click: until a toolkit installs its presenter, boxes go to a recording
// presenter that answers from a script of answers (or with the default button).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

// Button sets (the low four bits of the style).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button (the first unless one of these is given).
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;
// Modality.
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;

// The answers a style offers, in button order.
std::vector<int> MessageBoxButtons(uint32_t style);
// The answer of the default button. The abort/retry/ignore set defaults to
// Retry, as its users expect; an explicit MB_DEFBUTTONn wins.
int DefaultMessageBoxAnswer(uint32_t style);

struct MessageBoxRequest {
  WindowHandle owner = 0;
  std::string text;
  std::string caption;
  uint32_t style = 0;
};

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Shows the box and returns the answer (one of MessageBoxButtons(style)).
  virtual int Present(const MessageBoxRequest& request) = 0;
};

// Installs a presenter (null: the built-in recording one); returns the previous.
MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// The recording presenter: keeps every box and answers with the next scripted
// answer (an answer that the box does not offer is refused: the box gets its
// default answer instead), or with the default answer when none is scripted.
class RecordingMessageBoxPresenter : public MessageBoxPresenter {
 public:
  int Present(const MessageBoxRequest& request) override;
  void QueueAnswer(int answer);
  const std::vector<MessageBoxRequest>& Shown() const { return shown_; }
  void Clear();

 private:
  std::vector<MessageBoxRequest> shown_;
  std::deque<int> answers_;
};

// The built-in recording presenter (the one in use when none is installed).
RecordingMessageBoxPresenter& DefaultMessageBoxPresenter();

// Shows a box. The owner (when it is a live window) is disabled while the box
// is up and enabled again afterwards, also when the presenter throws. An
// error that a toolkit callback stored while the box was up is raised here.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               uint32_t style);

// Forgets the recording presenter's boxes and answers and removes any
// installed presenter.
void ResetMessageBoxes();

}  // namespace platform::win
