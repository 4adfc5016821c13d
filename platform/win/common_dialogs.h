// The platform's common Colour, Font and Print dialogs.
//
// Each dialog takes its settings in and, when the user confirms, hands the
// chosen ones back; on Cancel the caller's settings are left as they were. A
// presenter runs the dialogs: the Qt backend installs one that shows real
// dialogs; until then a scripted presenter records each request and answers
// from a queue (Cancel when the queue is empty), so tests and headless runs
// never wait.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

// A colour as 0x00BBGGRR.
using ColorRef = uint32_t;

inline constexpr ColorRef MakeColorRef(int red, int green, int blue) {
  return static_cast<ColorRef>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
inline constexpr int RedOf(ColorRef color) { return static_cast<int>(color & 0xFF); }
inline constexpr int GreenOf(ColorRef color) { return static_cast<int>((color >> 8) & 0xFF); }
inline constexpr int BlueOf(ColorRef color) { return static_cast<int>((color >> 16) & 0xFF); }

using CustomColors = std::array<ColorRef, 16>;

struct ColorChoice {
  WindowHandle owner = 0;
  ColorRef color = 0;
  CustomColors customColors{};
};

// Longest face name a font description holds.
inline constexpr size_t kMaxFaceNameLength = 31;

struct FontDescription {
  std::string faceName;  // at most kMaxFaceNameLength bytes
  // In logical units: negative is the character height, positive the cell
  // height (with the internal leading), 0 the default size.
  int height = 0;
  int weight = 400;  // 100 (thin) .. 400 (normal) .. 700 (bold) .. 900; 0 is normal
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  ColorRef color = 0;
};

struct FontChoice {
  WindowHandle owner = 0;
  FontDescription font;
};

struct PrintSettings {
  int copies = 1;
  // false: print all pages; true: pages fromPage .. toPage.
  bool pageRange = false;
  int fromPage = 1;
  int toPage = 1;
  // The pages the document has (limits of the range).
  int minPage = 1;
  int maxPage = 9999;
  std::string printerName;  // empty: the default printer
  std::string toFile;       // non-empty: print into this file
};

struct PrintChoice {
  WindowHandle owner = 0;
  PrintSettings settings;
};

class CommonDialogPresenter {
 public:
  virtual ~CommonDialogPresenter() = default;
  // Each shows its dialog over `choice` and answers true with the user's
  // settings written into it, or false on Cancel.
  virtual bool PresentColor(ColorChoice& choice) = 0;
  virtual bool PresentFont(FontChoice& choice) = 0;
  virtual bool PresentPrint(PrintChoice& choice) = 0;
};

// Installs a presenter (null: the scripted one); returns the previous.
CommonDialogPresenter* SetCommonDialogPresenter(CommonDialogPresenter* presenter);

// Asks for a colour starting at `color`. True: `color` and `customColors` hold
// what the user chose; false (Cancel): both are left as they were.
bool ChooseColorDialog(WindowHandle owner, ColorRef& color, CustomColors& customColors);

// Asks for a font starting at `font`. True: `font` holds the choice (its face
// name cut to kMaxFaceNameLength bytes); false: `font` is left as it was.
bool ChooseFontDialog(WindowHandle owner, FontDescription& font);

// Asks how to print. True: `settings` holds the choice, with at least one copy
// and a page range inside the document's pages; false: left as it was.
bool PrintDialog(WindowHandle owner, PrintSettings& settings);

// The scripted presenter: records each request and answers with the next
// queued answer of its kind; with none queued, it cancels.
class ScriptedCommonDialogPresenter : public CommonDialogPresenter {
 public:
  struct ColorAnswer {
    ColorRef color = 0;
    std::optional<CustomColors> customColors;  // unset: keep the request's
  };
  bool PresentColor(ColorChoice& choice) override;
  bool PresentFont(FontChoice& choice) override;
  bool PresentPrint(PrintChoice& choice) override;

  // std::nullopt queues a Cancel.
  void QueueColor(std::optional<ColorAnswer> answer) { colorAnswers_.push_back(std::move(answer)); }
  void QueueFont(std::optional<FontDescription> answer) { fontAnswers_.push_back(std::move(answer)); }
  void QueuePrint(std::optional<PrintSettings> answer) { printAnswers_.push_back(std::move(answer)); }

  const std::vector<ColorChoice>& ColorRequests() const { return colorRequests_; }
  const std::vector<FontChoice>& FontRequests() const { return fontRequests_; }
  const std::vector<PrintChoice>& PrintRequests() const { return printRequests_; }
  void Clear();

 private:
  std::deque<std::optional<ColorAnswer>> colorAnswers_;
  std::deque<std::optional<FontDescription>> fontAnswers_;
  std::deque<std::optional<PrintSettings>> printAnswers_;
  std::vector<ColorChoice> colorRequests_;
  std::vector<FontChoice> fontRequests_;
  std::vector<PrintChoice> printRequests_;
};

ScriptedCommonDialogPresenter& DefaultCommonDialogPresenter();

// Forgets the scripted answers and requests and removes an installed presenter.
void ResetCommonDialogs();

}  // namespace platform::win
