// Common controls as models: status bar, toolbar and progress bar.
//
// Each is a child window of its parent (the main window, say) with its model
// kept here; the backend shows the model and reports clicks on toolbar
// buttons through ClickToolbarButton, which tests call directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

// Status bar: parts given by their right edges (-1: to the right end), a text per part.
WindowHandle CreateStatusBar(WindowHandle parent, int id, const std::string& text);
bool StatusBarSetParts(WindowHandle bar, const std::vector<int>& rightEdges);
std::vector<int> StatusBarGetParts(WindowHandle bar);
// Part 0 always exists; text for a part past the last is refused.
bool StatusBarSetText(WindowHandle bar, int part, const std::string& text, bool borderless = false);
std::string StatusBarGetText(WindowHandle bar, int part);
bool StatusBarIsBorderless(WindowHandle bar, int part);
// The rectangle of a part inside the bar's client area (for placing a child there).
Rect StatusBarGetPartRect(WindowHandle bar, int part);

// Toolbar buttons.
inline constexpr int kToolbarSeparator = 0;  // id of a separator entry
struct ToolbarButton {
  int id = kToolbarSeparator;  // the command id, or kToolbarSeparator
  int image = -1;              // index into the toolbar's image strip
  std::string tooltip;
  bool checkGroup = false;     // one of a group of which one stays checked
  bool checked = false;
  bool enabled = true;
};
WindowHandle CreateToolbar(WindowHandle parent, int id);
bool ToolbarAddButtons(WindowHandle bar, const std::vector<ToolbarButton>& buttons);
std::vector<ToolbarButton> ToolbarGetButtons(WindowHandle bar);
bool ToolbarSetChecked(WindowHandle bar, int id, bool checked);
bool ToolbarIsChecked(WindowHandle bar, int id);
bool ToolbarSetEnabled(WindowHandle bar, int id, bool enabled);
bool ToolbarIsEnabled(WindowHandle bar, int id);
bool ToolbarSetTooltip(WindowHandle bar, int id, const std::string& tooltip);
// The image strip of the buttons: `count` images of width x height pixels side
// by side, 32-bit ARGB rows top first (copied). Image i of a button is the
// i-th square of the strip.
bool ToolbarSetImages(WindowHandle bar, int width, int height, int count, const uint32_t* pixels);
// One image as ARGB rows, empty when the index is outside the strip.
std::vector<uint32_t> ToolbarGetImage(WindowHandle bar, int index, int* width, int* height);
// A click on an enabled button: a check-group button becomes the checked one
// of its group (the buttons between separators), then WM_COMMAND (id, 0) with
// the toolbar as lParam is posted to the toolbar's parent.
bool ClickToolbarButton(WindowHandle bar, int id);

// Progress bar: a range and a position kept inside it.
WindowHandle CreateProgressBar(WindowHandle parent, int id);
bool ProgressSetRange(WindowHandle bar, int minimum, int maximum);
bool ProgressSetPosition(WindowHandle bar, int position);
int ProgressGetPosition(WindowHandle bar);
bool ProgressGetRange(WindowHandle bar, int* minimum, int* maximum);

// The messages of these controls, for code that works through SendMessage.
// Status bar: SB_SETTEXT (part | SBT_NOBORDERS, text), SB_SETPARTS (count, edges).
inline constexpr uint32_t SB_SETTEXT = 0x0401;
inline constexpr uint32_t SB_SETPARTS = 0x0404;
inline constexpr uint32_t SBT_NOBORDERS = 0x0100;
// Progress bar: PBM_SETRANGE (0, minimum low | maximum high), PBM_SETPOS (position).
inline constexpr uint32_t PBM_SETRANGE = 0x0401;
inline constexpr uint32_t PBM_SETPOS = 0x0402;
inline constexpr uint32_t PBM_SETRANGE32 = 0x0406;
inline constexpr uint32_t PBM_GETPOS = 0x0408;
// Toolbar: by button id, with the state in the low word of lParam.
inline constexpr uint32_t TB_ENABLEBUTTON = 0x0401;
inline constexpr uint32_t TB_CHECKBUTTON = 0x0402;
inline constexpr uint32_t TB_ISBUTTONENABLED = 0x0409;
inline constexpr uint32_t TB_ISBUTTONCHECKED = 0x040A;

void ResetCommonControls();

}  // namespace platform::win
