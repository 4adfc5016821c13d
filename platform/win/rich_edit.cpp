#include "platform/win/rich_edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/win/clipboard.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

// Above this many formats the table is compacted to those still in use.
constexpr size_t kFormatTableLimit = 4096;
constexpr int kPageLines = 20;

struct EditModel {
  std::string text;
  std::vector<uint16_t> formatIndex;  // one per character
  std::vector<CharFormat> formats{CharFormat{}};
  std::map<std::tuple<std::string, int, uint32_t, uint32_t>, uint16_t> formatIds{{{"", 200, 0, 0xFFFFFF}, 0}};
  uint16_t defaultFormat = 0;
  int anchor = 0;
  int caret = 0;
  uint32_t eventMask = 0;
  bool readOnly = false;
  uint64_t textRevision = 1;
  uint64_t formatRevision = 1;
  uint64_t caretRevision = 0;
  // Line starts, valid while linesRevision == textRevision.
  std::vector<int> lineStarts;
  uint64_t linesRevision = 0;
  int desiredColumn = -1;  // kept while Up and Down move the caret
  size_t compactAt = 4096;  // the table size at which unused formats are dropped
};

struct RichEditData {
  std::map<WindowHandle, EditModel> edits;
  bool listening = false;
};

RichEditData& RichEditState() {
  static RichEditData state;
  return state;
}

void ForgetEdit(WindowHandle window) { RichEditState().edits.erase(window); }

EditModel* EditModelOf(WindowHandle edit) {
  auto it = RichEditState().edits.find(edit);
  return it == RichEditState().edits.end() || !IsWindow(edit) ? nullptr : &it->second;
}

std::string Normalize(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

int Length(const EditModel& m) { return static_cast<int>(m.text.size()); }
int SelStart(const EditModel& m) { return std::min(m.anchor, m.caret); }
int SelEnd(const EditModel& m) { return std::max(m.anchor, m.caret); }

const std::vector<int>& Lines(EditModel& m) {
  if (m.linesRevision != m.textRevision) {
    m.lineStarts.assign(1, 0);
    for (size_t i = 0; i < m.text.size(); ++i)
      if (m.text[i] == '\n') m.lineStarts.push_back(static_cast<int>(i) + 1);
    m.linesRevision = m.textRevision;
  }
  return m.lineStarts;
}

int LineOf(EditModel& m, int position) {
  const std::vector<int>& lines = Lines(m);
  auto it = std::upper_bound(lines.begin(), lines.end(), position);
  return static_cast<int>(it - lines.begin()) - 1;
}

int LineEnd(EditModel& m, int line) {
  const std::vector<int>& lines = Lines(m);
  return line + 1 < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(line) + 1] - 1 : Length(m);
}

std::tuple<std::string, int, uint32_t, uint32_t> KeyOf(const CharFormat& f) {
  return {f.face, f.height, f.textColor, f.backColor};
}

// The index of a format in the table, added when new. A text with more
// distinct formats in use than an index can tell shows the rest in the
// default format.
uint16_t Intern(EditModel& m, const CharFormat& format) {
  auto key = KeyOf(format);
  auto it = m.formatIds.find(key);
  if (it != m.formatIds.end()) return it->second;
  if (m.formats.size() >= 0xFFFF) return m.defaultFormat;
  CharFormat full = format;
  full.mask = 0;
  m.formats.push_back(full);
  uint16_t index = static_cast<uint16_t>(m.formats.size() - 1);
  m.formatIds.emplace(std::move(key), index);
  return index;
}

void IndexFormats(EditModel& m) {
  m.formatIds.clear();
  for (size_t i = 0; i < m.formats.size(); ++i) m.formatIds.emplace(KeyOf(m.formats[i]), static_cast<uint16_t>(i));
}

// Keeps the formats in use, in their order, and renumbers the characters;
// runs before a change, so that the table stays small.
void CompactFormats(EditModel& m, bool force = false) {
  if (!force && m.formats.size() < m.compactAt) return;
  std::vector<int> remap(m.formats.size(), -1);
  std::vector<CharFormat> kept;
  auto keep = [&](uint16_t index) {
    if (remap[index] < 0) {
      remap[index] = static_cast<int>(kept.size());
      kept.push_back(m.formats[index]);
    }
    return static_cast<uint16_t>(remap[index]);
  };
  m.defaultFormat = keep(m.defaultFormat);
  for (uint16_t& index : m.formatIndex) index = keep(index);
  m.formats = std::move(kept);
  IndexFormats(m);
  // Many formats really in use: wait until the table doubles again.
  m.compactAt = std::max(kFormatTableLimit, 2 * m.formats.size());
}

CharFormat Merge(const CharFormat& base, const CharFormat& change) {
  CharFormat out = base;
  if (change.mask & CFM_FACE) out.face = change.face;
  if (change.mask & CFM_SIZE) out.height = change.height;
  if (change.mask & CFM_COLOR) out.textColor = change.textColor;
  if (change.mask & CFM_BACKCOLOR) out.backColor = change.backColor;
  out.mask = 0;
  return out;
}

// Applies a change to characters [start, end): each distinct old format is
// merged once.
void ApplyRange(EditModel& m, int start, int end, const CharFormat& change) {
  if (end - start <= 64) {
    // Short ranges (a residue, a word) meet one or two formats.
    std::vector<std::pair<uint16_t, uint16_t>> merged;
    for (int i = start; i < end; ++i) {
      uint16_t& index = m.formatIndex[static_cast<size_t>(i)];
      auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p.first == index; });
      if (it == merged.end()) {
        merged.emplace_back(index, Intern(m, Merge(m.formats[index], change)));
        it = merged.end() - 1;
      }
      index = it->second;
    }
    return;
  }
  std::vector<int> merged(m.formats.size(), -1);
  for (int i = start; i < end; ++i) {
    uint16_t old = m.formatIndex[static_cast<size_t>(i)];
    if (merged[old] < 0) merged[old] = Intern(m, Merge(m.formats[old], change));
    m.formatIndex[static_cast<size_t>(i)] = static_cast<uint16_t>(merged[old]);
  }
}

LResult NotifyParent(WindowHandle edit, int code, uint32_t message, WParam wParam, LParam lParam) {
  EditModel* m = EditModelOf(edit);
  WindowHandle parent = GetParent(edit);
  if (!m || !IsWindow(parent)) return 0;
  RichEditNotify notify;
  notify.header = NotifyHeader{edit, static_cast<uintptr_t>(GetDlgCtrlID(edit)), code};
  notify.message = message;
  notify.wParam = wParam;
  notify.lParam = lParam;
  notify.selectionStart = SelStart(*m);
  notify.selectionEnd = SelEnd(*m);
  return SendMessage(parent, WM_NOTIFY, notify.header.idFrom, reinterpret_cast<LParam>(&notify));
}

void CommandToParent(WindowHandle edit, uint32_t code) {
  WindowHandle parent = GetParent(edit);
  if (IsWindow(parent))
    SendMessage(parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(edit)), code),
                static_cast<LParam>(edit));
}

// Moves the selection; tells the parent when it changed and the mask asks.
void Select(WindowHandle edit, int anchor, int caret, bool byUser) {
  EditModel* m = EditModelOf(edit);
  if (!m) return;
  int length = Length(*m);
  anchor = std::clamp(anchor, 0, length);
  caret = std::clamp(caret, 0, length);
  bool changed = SelStart(*m) != std::min(anchor, caret) || SelEnd(*m) != std::max(anchor, caret);
  m->anchor = anchor;
  m->caret = caret;
  if (byUser) ++m->caretRevision;
  NotifyControlChanged(edit);
  if (changed && (m->eventMask & ENM_SELCHANGE)) NotifyParent(edit, EN_SELCHANGE, 0, 0, 0);
}

void Replace(WindowHandle edit, const std::string& raw, bool byUser) {
  EditModel* m = EditModelOf(edit);
  if (!m) return;
  std::string text = Normalize(raw);
  int start = SelStart(*m), end = SelEnd(*m);
  uint16_t format = start > 0 ? m->formatIndex[static_cast<size_t>(start) - 1] : m->defaultFormat;
  m->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
  m->formatIndex.erase(m->formatIndex.begin() + start, m->formatIndex.begin() + end);
  m->formatIndex.insert(m->formatIndex.begin() + start, text.size(), format);
  ++m->textRevision;
  ++m->formatRevision;
  int caret = start + static_cast<int>(text.size());
  m->anchor = m->caret = caret;
  if (byUser) ++m->caretRevision;
  NotifyControlChanged(edit);
  if (m->eventMask & ENM_SELCHANGE) NotifyParent(edit, EN_SELCHANGE, 0, 0, 0);
  if (byUser && (m->eventMask & ENM_CHANGE)) CommandToParent(edit, EN_CHANGE);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void MoveCaret(WindowHandle edit, int to, bool extend) {
  EditModel* m = EditModelOf(edit);
  Select(edit, extend ? m->anchor : to, to, true);
}

void HandleKey(WindowHandle edit, int key) {
  EditModel* m = EditModelOf(edit);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool control = GetKeyState(VK_CONTROL) < 0;
  int line = LineOf(*m, m->caret);
  int column = m->caret - Lines(*m)[static_cast<size_t>(line)];
  auto vertical = [&](int delta) {
    if (m->desiredColumn < 0) m->desiredColumn = column;
    int target = std::clamp(line + delta, 0, static_cast<int>(Lines(*m).size()) - 1);
    int start = Lines(*m)[static_cast<size_t>(target)];
    int desired = m->desiredColumn;
    MoveCaret(edit, std::min(start + desired, LineEnd(*m, target)), shift);
    m->desiredColumn = desired;
  };
  switch (key) {
    case VK_LEFT:
      if (!shift && SelStart(*m) != SelEnd(*m)) MoveCaret(edit, SelStart(*m), false);
      else MoveCaret(edit, m->caret - 1, shift);
      break;
    case VK_RIGHT:
      if (!shift && SelStart(*m) != SelEnd(*m)) MoveCaret(edit, SelEnd(*m), false);
      else MoveCaret(edit, m->caret + 1, shift);
      break;
    case VK_UP: vertical(-1); return;
    case VK_DOWN: vertical(1); return;
    case VK_PRIOR: vertical(-kPageLines); return;
    case VK_NEXT: vertical(kPageLines); return;
    case VK_HOME: MoveCaret(edit, control ? 0 : Lines(*m)[static_cast<size_t>(line)], shift); break;
    case VK_END: MoveCaret(edit, control ? Length(*m) : LineEnd(*m, line), shift); break;
    case VK_BACK:
    case VK_DELETE:
      if (m->readOnly) break;
      if (key == VK_DELETE && shift) {  // cut
        if (SelStart(*m) == SelEnd(*m)) break;
        SetClipboardText(edit, m->text.substr(static_cast<size_t>(SelStart(*m)),
                                              static_cast<size_t>(SelEnd(*m) - SelStart(*m))));
        Replace(edit, "", true);
        break;
      }
      if (SelStart(*m) == SelEnd(*m)) {
        int other = key == VK_BACK ? m->caret - 1 : m->caret + 1;
        if (other < 0 || other > Length(*m)) break;
        m->anchor = other;
      }
      Replace(edit, "", true);
      break;
    case VK_INSERT:
      if (control && SelStart(*m) != SelEnd(*m))
        SetClipboardText(edit, m->text.substr(static_cast<size_t>(SelStart(*m)),
                                              static_cast<size_t>(SelEnd(*m) - SelStart(*m))));
      else if (shift && !m->readOnly)
        if (auto text = GetClipboardText()) Replace(edit, *text, true);
      break;
    case 'A':
      if (control) Select(edit, 0, Length(*m), true);
      break;
    case 'C':
      if (control && SelStart(*m) != SelEnd(*m))
        SetClipboardText(edit, m->text.substr(static_cast<size_t>(SelStart(*m)),
                                              static_cast<size_t>(SelEnd(*m) - SelStart(*m))));
      break;
    case 'V':
      if (control && !m->readOnly)
        if (auto text = GetClipboardText()) Replace(edit, *text, true);
      break;
    default: break;
  }
  m->desiredColumn = -1;
}

LResult RichEditProc(WindowHandle edit, uint32_t message, WParam wParam, LParam lParam) {
  EditModel* m = EditModelOf(edit);
  if (!m) return DefWindowProc(edit, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      RichEditSetText(edit, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return 1;
    case WM_GETTEXTLENGTH: return static_cast<LResult>(m->text.size());
    case WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      size_t n = std::min(static_cast<size_t>(wParam) - 1, m->text.size());
      std::memcpy(reinterpret_cast<char*>(lParam), m->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LResult>(n);
    }
    case WM_SETFOCUS: CommandToParent(edit, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: CommandToParent(edit, EN_KILLFOCUS); return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      if ((m->eventMask & ENM_KEYEVENTS) && NotifyParent(edit, EN_MSGFILTER, message, wParam, lParam) != 0)
        return 0;
      if (!EditModelOf(edit)) return 0;
      if (message == WM_KEYDOWN) {
        HandleKey(edit, static_cast<int>(wParam));
      } else {
        char c = static_cast<char>(wParam);
        bool control = GetKeyState(VK_CONTROL) < 0;
        if (!m->readOnly && !control && (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\r')) {
          Replace(edit, std::string(1, c == '\r' ? '\n' : c), true);
        }
      }
      return 0;
    default: return DefWindowProc(edit, message, wParam, lParam);
  }
}

}  // namespace

WindowHandle CreateRichEdit(WindowHandle parent, int id, const Rect& rect, uint32_t style) {
  if (!RichEditState().listening) {
    AddWindowDestroyListener(&ForgetEdit);
    RichEditState().listening = true;
  }
  WindowDesc desc;
  desc.className = kRichEditClass;
  desc.style = WS_CHILD | WS_VISIBLE;
  desc.rect = rect;
  desc.parent = parent;
  desc.controlId = id;
  desc.proc = &RichEditProc;
  WindowHandle edit = CreateAppWindow(desc);
  if (edit == 0) return 0;
  RichEditState().edits[edit].readOnly = (style & ES_READONLY) != 0;
  ShowWindow(edit, SW_SHOW);
  NotifyControlChanged(edit);
  return edit;
}

bool IsRichEdit(WindowHandle window) { return EditModelOf(window) != nullptr; }

bool RichEditSetText(WindowHandle edit, const std::string& text) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  m->text = Normalize(text);
  m->formatIndex.assign(m->text.size(), m->defaultFormat);
  if (m->formats.size() > 1) {
    CharFormat keep = m->formats[m->defaultFormat];
    m->formats.assign(1, keep);
    IndexFormats(*m);
    m->defaultFormat = 0;
    std::fill(m->formatIndex.begin(), m->formatIndex.end(), 0);
  }
  ++m->textRevision;
  ++m->formatRevision;
  m->anchor = m->caret = 0;
  NotifyControlChanged(edit);
  return true;
}

std::string RichEditGetText(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m ? m->text : std::string();
}

std::string RichEditGetText(WindowHandle edit, size_t maxChars) {
  EditModel* m = EditModelOf(edit);
  return m ? m->text.substr(0, maxChars) : std::string();
}

int RichEditTextLength(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m ? Length(*m) : 0;
}

bool RichEditSetSelection(WindowHandle edit, int start, int end) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  if (start < 0) {
    start = end = Length(*m);
  } else if (end < 0) {
    end = Length(*m);
  }
  Select(edit, start, end, false);
  return true;
}

bool RichEditGetSelection(WindowHandle edit, int* start, int* end) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  if (start) *start = SelStart(*m);
  if (end) *end = SelEnd(*m);
  return true;
}

bool RichEditReplaceSelection(WindowHandle edit, const std::string& text) {
  if (!EditModelOf(edit)) return false;
  Replace(edit, text, false);
  return true;
}

bool RichEditSetFormat(WindowHandle edit, bool selectionOnly, const CharFormat& format) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  CompactFormats(*m);
  if (selectionOnly) {
    ApplyRange(*m, SelStart(*m), SelEnd(*m), format);
  } else {
    ApplyRange(*m, 0, Length(*m), format);
    m->defaultFormat = Intern(*m, Merge(m->formats[m->defaultFormat], format));
    CompactFormats(*m, true);  // every character changed: drop what none uses
  }
  ++m->formatRevision;
  NotifyControlChanged(edit);
  return true;
}

bool RichEditSetFormatRanges(WindowHandle edit, const std::vector<FormatRange>& ranges) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  for (const FormatRange& range : ranges) {
    CompactFormats(*m);
    int start = std::clamp(range.start, 0, Length(*m));
    int end = std::clamp(range.start + std::max(range.length, 0), start, Length(*m));
    ApplyRange(*m, start, end, range.format);
  }
  ++m->formatRevision;
  NotifyControlChanged(edit);
  return true;
}

CharFormat RichEditGetFormat(WindowHandle edit, int position) {
  EditModel* m = EditModelOf(edit);
  if (!m) return CharFormat{};
  if (position < 0 || position >= Length(*m)) return m->formats[m->defaultFormat];
  return m->formats[m->formatIndex[static_cast<size_t>(position)]];
}

CharFormat RichEditDefaultFormat(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m ? m->formats[m->defaultFormat] : CharFormat{};
}

int RichEditLineCount(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m ? static_cast<int>(Lines(*m).size()) : 0;
}

int RichEditLineIndex(WindowHandle edit, int line) {
  EditModel* m = EditModelOf(edit);
  if (!m || line < 0 || line >= static_cast<int>(Lines(*m).size())) return -1;
  return Lines(*m)[static_cast<size_t>(line)];
}

int RichEditLineFromChar(WindowHandle edit, int position) {
  EditModel* m = EditModelOf(edit);
  if (!m) return 0;
  return LineOf(*m, std::clamp(position, 0, Length(*m)));
}

std::string RichEditGetLine(WindowHandle edit, int line, size_t maxChars) {
  EditModel* m = EditModelOf(edit);
  if (!m || line < 0 || line >= static_cast<int>(Lines(*m).size())) return std::string();
  int start = Lines(*m)[static_cast<size_t>(line)];
  size_t length = static_cast<size_t>(LineEnd(*m, line) - start);
  return m->text.substr(static_cast<size_t>(start), std::min(length, maxChars));
}

uint32_t RichEditSetEventMask(WindowHandle edit, uint32_t mask) {
  EditModel* m = EditModelOf(edit);
  if (!m) return 0;
  uint32_t old = m->eventMask;
  m->eventMask = mask;
  return old;
}

uint32_t RichEditGetEventMask(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m ? m->eventMask : 0;
}

bool RichEditIsReadOnly(WindowHandle edit) {
  EditModel* m = EditModelOf(edit);
  return m && m->readOnly;
}

RichEditView GetRichEditView(WindowHandle edit) {
  RichEditView view;
  EditModel* m = EditModelOf(edit);
  if (!m) return view;
  view.text = &m->text;
  view.formatIndex = &m->formatIndex;
  view.formats = &m->formats;
  view.selectionStart = SelStart(*m);
  view.selectionEnd = SelEnd(*m);
  view.textRevision = m->textRevision;
  view.formatRevision = m->formatRevision;
  view.caretRevision = m->caretRevision;
  return view;
}

bool RichEditUserMouse(WindowHandle edit, uint32_t message, uint32_t keys, int position, Point point) {
  EditModel* m = EditModelOf(edit);
  if (!m) return false;
  LParam at = MakeLParam(point.x, point.y);
  if ((m->eventMask & ENM_MOUSEEVENTS) && NotifyParent(edit, EN_MSGFILTER, message, keys, at) != 0) return true;
  if (!EditModelOf(edit)) return true;
  bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_LBUTTONDBLCLK;
  if (down) {
    WindowHandle parent = GetParent(edit);
    if (IsWindow(parent)) SendMessage(parent, WM_PARENTNOTIFY, MakeWParam(message, 0), at);
    if (EditModelOf(edit)) SetFocus(edit);
  }
  m = EditModelOf(edit);
  if (!m) return true;
  position = std::clamp(position, 0, Length(*m));
  switch (message) {
    case WM_LBUTTONDOWN: Select(edit, (keys & MK_SHIFT) ? m->anchor : position, position, true); break;
    case WM_MOUSEMOVE:
      if (keys & MK_LBUTTON) Select(edit, m->anchor, position, true);
      break;
    case WM_LBUTTONDBLCLK: {
      int start = position, end = position;
      while (start > 0 && IsWordChar(m->text[static_cast<size_t>(start) - 1])) --start;
      while (end < Length(*m) && IsWordChar(m->text[static_cast<size_t>(end)])) ++end;
      Select(edit, start, end, true);
      break;
    }
    default: break;
  }
  return true;
}

}  // namespace platform::win
