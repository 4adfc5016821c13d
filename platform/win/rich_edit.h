// The rich-text control: a child window holding a text whose characters each
// carry a format (face, height, text and background colour), with a
// selection and a caret, keyboard editing and its notifications.
//
// The model lives here and is the truth: the backend paints it (only the part
// in view, so long texts stay fast) and reports the user's mouse through the
// "user" call below; keys reach the control as WM_KEYDOWN and WM_CHAR.
// Character positions count a line break as one position; line breaks are
// kept as "\n" (texts given with "\r\n" or "\r" are read so).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

inline constexpr const char* kRichEditClass = "RichEdit20A";

// A format; `mask` says which members a change sets.
inline constexpr uint32_t CFM_BACKCOLOR = 0x04000000;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t CFM_SIZE = 0x80000000;
struct CharFormat {
  uint32_t mask = 0;
  std::string face;           // empty: the toolkit's fixed-pitch face
  int height = 200;           // twips (1/20 point)
  uint32_t textColor = 0;     // red in the low byte
  uint32_t backColor = 0xFFFFFF;
  bool operator==(const CharFormat& other) const {
    return face == other.face && height == other.height && textColor == other.textColor &&
           backColor == other.backColor;
  }
};

// Event-mask bits: which input and changes the parent hears of.
inline constexpr uint32_t ENM_CHANGE = 0x00000001;
inline constexpr uint32_t ENM_SCROLL = 0x00000004;
inline constexpr uint32_t ENM_KEYEVENTS = 0x00010000;
inline constexpr uint32_t ENM_MOUSEEVENTS = 0x00020000;
inline constexpr uint32_t ENM_SELCHANGE = 0x00080000;

// WM_NOTIFY codes; lParam points to a RichEditNotify.
inline constexpr int EN_MSGFILTER = 0x0700;
inline constexpr int EN_SELCHANGE = 0x0702;
struct RichEditNotify {
  NotifyHeader header;
  // EN_MSGFILTER: the key or mouse message the control is about to handle;
  // a nonzero answer of the parent swallows it.
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  // EN_SELCHANGE: the new selection.
  int selectionStart = 0;
  int selectionEnd = 0;
};

inline constexpr uint32_t ES_READONLY = 0x0800;

// Creates the control as a visible child (style: ES_READONLY or 0). It
// answers WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH for its text, tells its
// parent EN_SETFOCUS and EN_CHANGE through WM_COMMAND and sends
// WM_PARENTNOTIFY when a mouse button goes down in it.
WindowHandle CreateRichEdit(WindowHandle parent, int id, const Rect& rect, uint32_t style = 0);
bool IsRichEdit(WindowHandle window);

// The whole text, replacing the old one; every character takes the default
// format (the one "all text" changes last set). The selection goes to the start.
bool RichEditSetText(WindowHandle edit, const std::string& text);
std::string RichEditGetText(WindowHandle edit);
// At most `maxChars` characters from the start.
std::string RichEditGetText(WindowHandle edit, size_t maxChars);
int RichEditTextLength(WindowHandle edit);
// The selection, clamped to the text; an end of -1 means the end of the
// text, a start of -1 clears the selection to a caret at the end. The caret
// is at `end`.
bool RichEditSetSelection(WindowHandle edit, int start, int end);
bool RichEditGetSelection(WindowHandle edit, int* start, int* end);
// Replaces the selection by the text, which takes the format of the
// character before it (the default format at the start); the caret follows it.
bool RichEditReplaceSelection(WindowHandle edit, const std::string& text);
// Applies the members of `format` named by its mask to the selection, or to
// every character and the default format.
bool RichEditSetFormat(WindowHandle edit, bool selectionOnly, const CharFormat& format);
// Applies formats to many ranges at once (one change for the backend).
struct FormatRange {
  int start = 0;
  int length = 0;
  CharFormat format;
};
bool RichEditSetFormatRanges(WindowHandle edit, const std::vector<FormatRange>& ranges);
// The full format of the character at `position` (the default one past the end).
CharFormat RichEditGetFormat(WindowHandle edit, int position);
CharFormat RichEditDefaultFormat(WindowHandle edit);

// Lines: their count (an empty text has one), the position of a line's first
// character, the line of a position, and a line's text without its break (at
// most `maxChars` characters when it is given).
int RichEditLineCount(WindowHandle edit);
int RichEditLineIndex(WindowHandle edit, int line);
int RichEditLineFromChar(WindowHandle edit, int position);
std::string RichEditGetLine(WindowHandle edit, int line, size_t maxChars = std::string::npos);

uint32_t RichEditSetEventMask(WindowHandle edit, uint32_t mask);  // answers the old mask
uint32_t RichEditGetEventMask(WindowHandle edit);
bool RichEditIsReadOnly(WindowHandle edit);

// For the backend: the text, each character's format index and the formats.
struct RichEditView {
  const std::string* text = nullptr;
  const std::vector<uint16_t>* formatIndex = nullptr;
  const std::vector<CharFormat>* formats = nullptr;
  int selectionStart = 0;
  int selectionEnd = 0;
  // Counters that grow when the text, the formats or the caret changed; the
  // caret counter grows only when the user moved it (the view then scrolls to it).
  uint64_t textRevision = 0;
  uint64_t formatRevision = 0;
  uint64_t caretRevision = 0;
};
RichEditView GetRichEditView(WindowHandle edit);

// A mouse message of the user at character `position` (the backend maps the
// point): EN_MSGFILTER first when the mask asks for mouse events, then
// WM_PARENTNOTIFY for a button going down, the focus, and the selection
// (down: a caret, with Shift an extension; move with the left button: an
// extension; double click: the word).
bool RichEditUserMouse(WindowHandle edit, uint32_t message, uint32_t keys, int position, Point point = {});

}  // namespace platform::win
