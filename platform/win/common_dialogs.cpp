/*
 * Runs the colour, font and print dialogs as plain calls: each packs a copy of the caller's
 * settings into a choice, hands it to the current presenter and writes the result back only when
 * the presenter answers true. Limits are applied here, before or after the presenter runs, so a
 * presenter need not enforce them. With no presenter installed, the scripted one records the
 * request and answers from its queue. The installed pointer and the scripted presenter are shared
 * by every caller until ResetCommonDialogs.
 */
#include "platform/win/common_dialogs.h"

#include <algorithm>

namespace platform::win {

namespace {

// Returned by reference so that callers can assign through it. The pointer is not owned: nothing
// here deletes it, so a presenter must outlive its installation.
CommonDialogPresenter*& Installed() {
  static CommonDialogPresenter* presenter = nullptr;
  return presenter;
}

CommonDialogPresenter& Current() {
  return Installed() ? *Installed() : DefaultCommonDialogPresenter();
}

// Cuts a name to `limit` bytes without splitting a UTF-8 character.
std::string BoundedName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  // name[end] is the first byte cut off; while it is a continuation byte, the cut lies inside a
  // character and moves back. With limit 31 and a two-byte character at bytes 30 and 31, the
  // result keeps 30 bytes.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// A presenter may hand back anything; what reaches the caller is a setting
// that the printing code can use.
PrintSettings Sane(PrintSettings settings) {
  settings.copies = std::max(settings.copies, 1);
  settings.minPage = std::max(settings.minPage, 1);
  // Needs the corrected minPage: std::clamp below requires a lower bound no greater than the
  // upper.
  settings.maxPage = std::max(settings.maxPage, settings.minPage);
  if (settings.pageRange) {
    settings.fromPage = std::clamp(settings.fromPage, settings.minPage, settings.maxPage);
    settings.toPage = std::clamp(settings.toPage, settings.minPage, settings.maxPage);
    if (settings.toPage < settings.fromPage) std::swap(settings.fromPage, settings.toPage);
  }
  return settings;
}

}  // namespace

CommonDialogPresenter* SetCommonDialogPresenter(CommonDialogPresenter* presenter) {
  CommonDialogPresenter* previous = Installed();
  Installed() = presenter;
  return previous;
}

bool ChooseColorDialog(WindowHandle owner, ColorRef& color, CustomColors& customColors) {
  ColorChoice choice{owner, color & 0x00FFFFFF, customColors};
  if (!Current().PresentColor(choice)) return false;
  color = choice.color & 0x00FFFFFF;
  customColors = choice.customColors;
  return true;
}

bool ChooseFontDialog(WindowHandle owner, FontDescription& font) {
  FontChoice choice{owner, font};
  choice.font.faceName = BoundedName(choice.font.faceName, kMaxFaceNameLength);
  if (!Current().PresentFont(choice)) return false;
  font = choice.font;
  font.faceName = BoundedName(font.faceName, kMaxFaceNameLength);
  font.color &= 0x00FFFFFF;
  return true;
}

bool PrintDialog(WindowHandle owner, PrintSettings& settings) {
  PrintChoice choice{owner, Sane(settings)};
  if (!Current().PresentPrint(choice)) return false;
  settings = Sane(choice.settings);
  return true;
}

bool ScriptedCommonDialogPresenter::PresentColor(ColorChoice& choice) {
  // Recorded before an answer is looked for, so cancelled requests are listed too, with the
  // settings as they came in.
  colorRequests_.push_back(choice);
  if (colorAnswers_.empty()) return false;
  std::optional<ColorAnswer> answer = colorAnswers_.front();
  colorAnswers_.pop_front();
  // A queued Cancel is used up like any other answer, since it was popped above.
  if (!answer) return false;
  choice.color = answer->color;
  if (answer->customColors) choice.customColors = *answer->customColors;
  return true;
}

bool ScriptedCommonDialogPresenter::PresentFont(FontChoice& choice) {
  fontRequests_.push_back(choice);
  if (fontAnswers_.empty()) return false;
  std::optional<FontDescription> answer = fontAnswers_.front();
  fontAnswers_.pop_front();
  if (!answer) return false;
  choice.font = *answer;
  return true;
}

bool ScriptedCommonDialogPresenter::PresentPrint(PrintChoice& choice) {
  printRequests_.push_back(choice);
  if (printAnswers_.empty()) return false;
  std::optional<PrintSettings> answer = printAnswers_.front();
  printAnswers_.pop_front();
  if (!answer) return false;
  choice.settings = *answer;
  return true;
}

void ScriptedCommonDialogPresenter::Clear() {
  colorAnswers_.clear();
  fontAnswers_.clear();
  printAnswers_.clear();
  colorRequests_.clear();
  fontRequests_.clear();
  printRequests_.clear();
}

ScriptedCommonDialogPresenter& DefaultCommonDialogPresenter() {
  static ScriptedCommonDialogPresenter presenter;
  return presenter;
}

void ResetCommonDialogs() {
  DefaultCommonDialogPresenter().Clear();
  Installed() = nullptr;
}

}  // namespace platform::win
