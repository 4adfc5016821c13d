#include "sequence/sequence_viewer.h"

#include <algorithm>
#include <memory>

#include "platform/gdi/cell_rows.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/clipboard.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/sequences.h"

namespace sequence {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr int kBar = 10;  // scroll bars along the right and the bottom edge
constexpr gdi::ColorRef kSelectionBack = gdi::Rgb(51, 102, 204);
constexpr gdi::ColorRef kTrack = gdi::Rgb(230, 230, 230);
constexpr gdi::ColorRef kThumb = gdi::Rgb(160, 160, 160);

struct ViewerWindows {
  std::map<win::WindowHandle, std::unique_ptr<SequenceViewer>> viewers;
};

ViewerWindows& Viewers() {
  static ViewerWindows windows;
  return windows;
}

const void* ListenerKey(win::WindowHandle window) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(window)); }

void FillBox(gdi::Dc& dc, int left, int top, int right, int bottom, gdi::ColorRef color) {
  if (right <= left || bottom <= top) return;
  gdi::FillRect(dc, gdi::Rect{left, top, right, bottom}, gdi::CreateSolidBrush(color));
}

// The character height in pixels of a height in twips (96 pixels an inch).
int EmPixels(int32_t twips) { return std::max(1, (twips * 96 + 720) / 1440); }

}  // namespace

// ---- Row layout -------------------------------------------------------------------------------------

std::string NameField(const std::string& label) {
  std::string field = label.substr(0, 8);
  field.resize(8, ' ');
  return field;
}

std::string RowName(const DataSource_SequenceSet& set, int row) {
  Sequence* s = set.SequenceAt(row);
  return NameField(s ? s->label : "ancestral");
}

int64_t RowStart(const DataSource_SequenceSet& set, int row) {
  int64_t at = kRowPrefix;
  for (int j = 0; j < row; ++j) at += set.Length(j) + 11;
  return at;
}

std::vector<std::string> RowLines(const DataSource_SequenceSet& set) {
  std::vector<std::string> lines;
  const std::vector<SetMember> members = set.Members();
  lines.reserve(members.size());
  for (const SetMember& m : members) {
    std::string line = NameField(m.sequence ? m.sequence->label : "ancestral") + ": ";
    const size_t length = static_cast<size_t>(std::max(m.length, 0));
    if (m.residues) line.append(*m.residues, 0, std::min(m.residues->size(), length));
    line.resize(kRowPrefix + length, ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<SelectionRow> FindSelectionRow(const DataSource_SequenceSet& set, int64_t start, int64_t end) {
  int64_t rowStart = kRowPrefix;
  int k = 0;
  for (const SetMember& m : set.Members()) {
    if (rowStart <= start && end <= rowStart + m.length)
      return SelectionRow{k, static_cast<int>(start - rowStart), static_cast<int>(end - start)};
    rowStart += m.length + 11;
    ++k;
  }
  return std::nullopt;
}

// ---- The viewer --------------------------------------------------------------------------------------

SequenceViewer::SequenceViewer(win::WindowHandle window) : window_(window) {}

SequenceViewer::~SequenceViewer() {
  if (source_ && IsLiveDataSource(source_)) {
    source_->ForgetListener(ListenerKey(window_));
    source_->Release();
  }
}

void SequenceViewer::Create() {
  auto* all = static_cast<DataSource_SequenceSet*>(CreateDataSource(kSourceAllSequences));
  if (all != nullptr) {
    all->ListenWindow(window_);
    all->kind = kKindAllSequencesView;
  }
  source_ = all;
  Fill();
}

void SequenceViewer::Fill() {
  std::string name = source_ ? source_->GetName() : "";
  win::SetWindowText(window_, "Seqs: " + name);
  TextFormat plain;
  plain.twips = ZoomTwips(ZoomStep());
  if (source_ == nullptr || source_->SequenceCount() == 0)
    text_.SetText({"No Alignments"}, plain);
  else
    text_.SetText(RowLines(*source_), plain);
  topLine_ = std::min(topLine_, std::max(0, text_.LineCount() - 1));
  Invalidate();
}

void SequenceViewer::SetSource(DataSource_SequenceSet* source) {
  if (source_ && IsLiveDataSource(source_)) {
    source_->ForgetListener(ListenerKey(window_));
    source_->Release();
  }
  source_ = source;
  if (source_) {
    source_->ListenWindow(window_);
    source_->NotifyChanged();
  } else {
    Fill();
  }
}

void SequenceViewer::OnNotify(int32_t code) {
  if (code == kCodeFinished) {
    source_ = nullptr;
    return;
  }
  if (code == kCodeDataChanged || code == kCodeViewersRefill) Fill();
}

int32_t SequenceViewer::ZoomStep() const { return source_ ? source_->zoomStep : 0; }

void SequenceViewer::SetZoomStep(int32_t step) {
  if (source_) source_->zoomStep = step;
}

void SequenceViewer::ApplyZoomToAll() {
  text_.ApplySizeToAll(ZoomTwips(ZoomStep()));
  KeepCaretVisible();
  Invalidate();
}

TextFormat SequenceViewer::FullFormat(gdi::ColorRef textColor, gdi::ColorRef back) const {
  return TextFormat{textColor, back, ZoomTwips(ZoomStep())};
}

void SequenceViewer::Invalidate() const {
  if (win::IsWindow(window_)) win::InvalidateWindow(window_);
}

SequenceViewer::Size SequenceViewer::Client() const {
  win::Rect r = win::GetClientRect(window_);
  return {r.right - r.left, r.bottom - r.top};
}

CellMetrics SequenceViewer::MetricsOf(int32_t twips) const {
  auto it = metrics_.find(twips);
  if (it != metrics_.end()) return it->second;
  if (!measure_) measure_ = gdi::CreateImageDc(1, 1);
  CellMetrics m;
  if (measure_) {
    gdi::LogFont log;
    log.height = -EmPixels(twips);
    log.pitchAndFamily = gdi::FIXED_PITCH | gdi::FF_MODERN;
    log.faceName = kViewerFace;
    m.font = gdi::CreateFontIndirect(log);
    gdi::GdiHandle old = gdi::SelectObject(*measure_, m.font);
    gdi::Size wide;
    gdi::GetTextExtentPoint32(*measure_, "M", &wide);
    gdi::TextMetrics tm;
    gdi::GetTextMetrics(*measure_, &tm);
    gdi::SelectObject(*measure_, old);
    m.width = std::max(1, wide.cx);
    m.height = std::max(1, tm.height);
    m.ascent = std::max(1, tm.ascent);
  }
  metrics_[twips] = m;
  return m;
}

int SequenceViewer::LineHeight(int line) const { return MetricsOf(text_.LineTwips(line)).height; }

int SequenceViewer::ColumnX(int line, int column) const {
  if (text_.LineIsUniform(line)) return column * MetricsOf(text_.LineTwips(line)).width;
  int x = 0;
  for (int c = 0; c < column; ++c) x += MetricsOf(text_.FormatOfIndex(text_.FormatIndex(line, c)).twips).width;
  return x;
}

int SequenceViewer::ColumnAtX(int line, int x) const {
  int length = static_cast<int>(text_.Line(line).size());
  if (x <= 0) return 0;
  if (text_.LineIsUniform(line)) {
    int w = MetricsOf(text_.LineTwips(line)).width;
    return std::min(length, (x + w / 2) / w);
  }
  int at = 0;
  for (int c = 0; c < length; ++c) {
    int w = MetricsOf(text_.FormatOfIndex(text_.FormatIndex(line, c)).twips).width;
    if (x < at + w / 2) return c;
    at += w;
  }
  return length;
}

int SequenceViewer::ContentWidth() const {
  int widest = 0;
  for (int line = 0; line < text_.LineCount(); ++line)
    widest = std::max(widest, static_cast<int>(text_.Line(line).size()) * MetricsOf(text_.LineTwips(line)).width);
  return widest + 2;
}

int SequenceViewer::VisibleLines(int fromLine, int height) const {
  int count = 0;
  for (int line = fromLine, y = 0; line < text_.LineCount() && y + LineHeight(line) <= height; ++line, ++count)
    y += LineHeight(line);
  return std::max(1, count);
}

void SequenceViewer::ScrollTo(int topLine, int scrollX) {
  topLine_ = std::clamp(topLine, 0, std::max(0, text_.LineCount() - 1));
  scrollX_ = std::max(0, std::min(scrollX, ContentWidth()));
  Invalidate();
}

int64_t SequenceViewer::PositionAt(int x, int y) const {
  if (text_.LineCount() == 0) return 0;
  int line = topLine_;
  for (int top = 0; line < text_.LineCount() - 1; ++line) {
    int h = LineHeight(line);
    if (y < top + h) break;
    top += h;
  }
  return text_.LineStart(line) + ColumnAtX(line, x + scrollX_);
}

gdi::Point SequenceViewer::PointOf(int64_t position) const {
  if (text_.LineCount() == 0) return {0, 0};
  int line = text_.LineOfPosition(position);
  int y = 0;
  if (line >= topLine_)
    for (int l = topLine_; l < line; ++l) y += LineHeight(l);
  else
    for (int l = line; l < topLine_; ++l) y -= LineHeight(l);
  int column = static_cast<int>(position - text_.LineStart(line));
  return {ColumnX(line, column) - scrollX_, y};
}

void SequenceViewer::KeepCaretVisible() {
  Size client = Client();
  int width = client.width - kBar, height = client.height - kBar;
  if (width <= 0 || height <= 0 || text_.LineCount() == 0) return;
  int line = text_.LineOfPosition(text_.Caret());
  if (line < topLine_) topLine_ = line;
  while (line >= topLine_ + VisibleLines(topLine_, height) && topLine_ < line) ++topLine_;
  int x = ColumnX(line, static_cast<int>(text_.Caret() - text_.LineStart(line)));
  int w = MetricsOf(text_.LineTwips(line)).width;
  if (x < scrollX_) scrollX_ = std::max(0, x - width / 4);
  if (x + w > scrollX_ + width) scrollX_ = x + w - width + width / 4;
}

void SequenceViewer::MoveCaret(int64_t caret, bool extend) {
  text_.SetSelection(extend ? text_.Anchor() : caret, caret);
  KeepCaretVisible();
  Invalidate();
}

bool SequenceViewer::OnKeyDown(int key, bool control, bool shift) {
  if (control && key == win::VK_LEFT) {
    if (ZoomStep() > kMinKeyZoomStep) SetZoomStep(ZoomStep() - 1);
    ApplyZoomToAll();
    return false;
  }
  if (control && key == win::VK_RIGHT) {
    SetZoomStep(ZoomStep() + 1);
    ApplyZoomToAll();
    return false;
  }
  if (key == win::VK_ESCAPE) {
    SetZoomStep(0);
    ApplyZoomToAll();
    return true;
  }
  // What the text control does with the other keys.
  if (text_.LineCount() == 0) return true;
  int64_t caret = text_.Caret();
  int line = text_.LineOfPosition(caret);
  int column = static_cast<int>(caret - text_.LineStart(line));
  auto lineLength = [&](int l) { return static_cast<int>(text_.Line(l).size()); };
  int height = Client().height - kBar;
  switch (key) {
    case win::VK_LEFT: MoveCaret(std::max<int64_t>(0, caret - 1), shift); return true;
    case win::VK_RIGHT: MoveCaret(std::min(text_.Length() - 1, caret + 1), shift); return true;
    case win::VK_UP:
    case win::VK_DOWN:
    case win::VK_PRIOR:
    case win::VK_NEXT: {
      int step = key == win::VK_UP || key == win::VK_DOWN ? 1 : VisibleLines(topLine_, std::max(1, height));
      int target = std::clamp(line + ((key == win::VK_UP || key == win::VK_PRIOR) ? -step : step), 0,
                              text_.LineCount() - 1);
      MoveCaret(text_.LineStart(target) + std::min(column, lineLength(target)), shift);
      return true;
    }
    case win::VK_HOME: MoveCaret(control ? 0 : text_.LineStart(line), shift); return true;
    case win::VK_END:
      MoveCaret(control ? text_.Length() - 1 : text_.LineStart(line) + lineLength(line), shift);
      return true;
    case win::VK_DELETE:
      if (shift) {
        CopySelection();
        text_.ReplaceSelection("");
      } else {
        text_.DeleteForward();
      }
      KeepCaretVisible();
      Invalidate();
      return true;
    case win::VK_BACK:
      text_.DeleteBackward();
      KeepCaretVisible();
      Invalidate();
      return true;
    case win::VK_RETURN: OnChar('\n'); return true;
    case win::VK_INSERT:
      if (control) CopySelection();
      else if (shift) Paste();
      return true;
    default: break;
  }
  if (control && key == 'C') CopySelection();
  if (control && key == 'V') Paste();
  if (control && key == 'X') {
    CopySelection();
    text_.ReplaceSelection("");
    Invalidate();
  }
  if (control && key == 'A') {
    text_.SetSelection(0, text_.Length() - 1);
    Invalidate();
  }
  return true;
}

void SequenceViewer::OnChar(char c) {
  if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) return;
  text_.ReplaceSelection(std::string(1, c));
  KeepCaretVisible();
  Invalidate();
}

void SequenceViewer::CopySelection() const {
  if (text_.SelectionStart() == text_.SelectionEnd()) return;
  std::string selected = text_.TextRange(text_.SelectionStart(), text_.SelectionEnd());
  if (!win::OpenClipboard(window_)) return;
  win::EmptyClipboard();
  win::SetClipboardData(win::CF_TEXT, win::ClipboardBytes(selected.begin(), selected.end()));
  win::CloseClipboard();
}

void SequenceViewer::Paste() {
  if (!win::OpenClipboard(window_)) return;
  std::optional<win::ClipboardBytes> bytes = win::GetClipboardData(win::CF_TEXT);
  win::CloseClipboard();
  if (!bytes) return;
  std::string text(bytes->begin(), bytes->end());
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  text_.ReplaceSelection(text);
  KeepCaretVisible();
  Invalidate();
}

bool SequenceViewer::OnScrollBarPress(int x, int y) {
  Size client = Client();
  int width = client.width - kBar, height = client.height - kBar;
  if (x >= width && y < height) {
    int lines = std::max(1, text_.LineCount());
    int thumb = std::max(8, height * VisibleLines(topLine_, height) / lines);
    int top = (height - thumb) * topLine_ / std::max(1, lines - 1);
    draggingBar_ = 1;
    dragOffset_ = y >= top && y < top + thumb ? y - top : thumb / 2;
    OnMouseMove(x, y, true);
    return true;
  }
  if (y >= height && x < width) {
    int content = std::max(1, ContentWidth());
    int thumb = std::clamp(width * width / content, 8, std::max(8, width));
    int left = content > width ? (width - thumb) * scrollX_ / std::max(1, content - width) : 0;
    draggingBar_ = 2;
    dragOffset_ = x >= left && x < left + thumb ? x - left : thumb / 2;
    OnMouseMove(x, y, true);
    return true;
  }
  return x >= width || y >= height;
}

void SequenceViewer::OnButtonDown(int x, int y, bool shift) {
  if (OnScrollBarPress(x, y)) return;
  int64_t at = PositionAt(x, y);
  text_.SetSelection(shift ? text_.Anchor() : at, at);
  selecting_ = true;
  Invalidate();
}

void SequenceViewer::OnMouseMove(int x, int y, bool buttonDown) {
  if (!buttonDown) {
    selecting_ = false;
    draggingBar_ = 0;
    return;
  }
  Size client = Client();
  int width = client.width - kBar, height = client.height - kBar;
  if (draggingBar_ == 1) {
    int lines = std::max(1, text_.LineCount());
    int thumb = std::max(8, height * VisibleLines(topLine_, height) / lines);
    int span = std::max(1, height - thumb);
    ScrollTo((y - dragOffset_) * (lines - 1) / span, scrollX_);
    return;
  }
  if (draggingBar_ == 2) {
    int content = std::max(1, ContentWidth());
    int thumb = std::clamp(width * width / content, 8, std::max(8, width));
    int span = std::max(1, width - thumb);
    ScrollTo(topLine_, static_cast<int>(static_cast<int64_t>(x - dragOffset_) * std::max(0, content - width) / span));
    return;
  }
  if (!selecting_) return;
  text_.SetSelection(text_.Anchor(), PositionAt(x, y));
  KeepCaretVisible();
  Invalidate();
}

void SequenceViewer::OnButtonUp(int x, int y) {
  if (selecting_) text_.SetSelection(text_.Anchor(), PositionAt(x, y));
  selecting_ = false;
  draggingBar_ = 0;
  Invalidate();
}

void SequenceViewer::OnWheel(int delta, bool shift) {
  int notches = delta / 120;
  if (shift) ScrollTo(topLine_, scrollX_ - notches * 8 * MetricsOf(ZoomTwips(ZoomStep())).width);
  else ScrollTo(topLine_ - 3 * notches, scrollX_);
}

void SequenceViewer::PaintLine(gdi::Dc& dc, int line, int y, int width) {
  const std::string& chars = text_.Line(line);
  int length = static_cast<int>(chars.size());
  int lineHeight = LineHeight(line);
  int lineAscent = MetricsOf(text_.LineTwips(line)).ascent;
  int64_t lineStart = text_.LineStart(line);
  int64_t selStart = text_.SelectionStart(), selEnd = text_.SelectionEnd();
  // The first column that shows.
  int column = 0, x = -scrollX_;
  if (text_.LineIsUniform(line)) {
    int w = MetricsOf(text_.LineTwips(line)).width;
    column = std::min(length, scrollX_ / w);
    x = column * w - scrollX_;
  } else {
    while (column < length) {
      int w = MetricsOf(text_.FormatOfIndex(text_.FormatIndex(line, column)).twips).width;
      if (x + w > 0) break;
      x += w;
      ++column;
    }
  }
  // Cells of one height are drawn together, one call for a whole line of
  // one height; the selection shows in inverted colours.
  std::vector<gdi::ColorRef> texts, backs;
  while (column < length && x < width) {
    int32_t twips = text_.FormatOfIndex(text_.FormatIndex(line, column)).twips;
    CellMetrics m = MetricsOf(twips);
    int end = column;
    texts.clear();
    backs.clear();
    while (end < length && x + (end - column) * m.width < width) {
      const TextFormat& format = text_.FormatOfIndex(text_.FormatIndex(line, end));
      if (format.twips != twips) break;
      bool selected = lineStart + end >= selStart && lineStart + end < selEnd;
      texts.push_back(selected ? kWhite : format.text);
      backs.push_back(selected ? kSelectionBack : format.back);
      ++end;
    }
    gdi::SelectObject(dc, m.font);
    gdi::DrawCellRow(dc, x, y, m.width, lineHeight, lineAscent - m.ascent,
                     std::string_view(chars.data() + column, static_cast<size_t>(end - column)), texts.data(),
                     backs.data());
    x += (end - column) * m.width;
    column = end;
  }
}

void SequenceViewer::PaintScrollBars(gdi::Dc& dc, int width, int height) {
  FillBox(dc, width, 0, width + kBar, height + kBar, kTrack);
  FillBox(dc, 0, height, width, height + kBar, kTrack);
  int lines = std::max(1, text_.LineCount());
  int thumb = std::max(8, height * VisibleLines(topLine_, height) / lines);
  if (thumb < height) {
    int top = (height - thumb) * topLine_ / std::max(1, lines - 1);
    FillBox(dc, width + 2, top, width + kBar - 2, top + thumb, kThumb);
  }
  int content = std::max(1, ContentWidth());
  if (content > width) {
    int hthumb = std::clamp(width * width / content, 8, std::max(8, width));
    int left = (width - hthumb) * scrollX_ / std::max(1, content - width);
    FillBox(dc, left, height + 2, left + hthumb, height + kBar - 2, kThumb);
  }
}

void SequenceViewer::Paint(gdi::Dc& dc, int width, int height) {
  int textWidth = width - kBar, textHeight = height - kBar;
  FillBox(dc, 0, 0, width, height, kWhite);
  if (textWidth <= 0 || textHeight <= 0) return;
  gdi::SaveDC(dc);
  gdi::IntersectClipRect(dc, 0, 0, textWidth, textHeight);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  int y = 0;
  for (int line = topLine_; line < text_.LineCount() && y < textHeight; ++line) {
    PaintLine(dc, line, y, textWidth);
    y += LineHeight(line);
  }
  // The caret, when nothing is selected.
  if (text_.LineCount() > 0 && text_.SelectionStart() == text_.SelectionEnd() && win::GetFocus() == window_) {
    gdi::Point p = PointOf(text_.Caret());
    int line = text_.LineOfPosition(text_.Caret());
    FillBox(dc, p.x, p.y, p.x + 1, p.y + LineHeight(line), kBlack);
  }
  gdi::RestoreDC(dc, -1);
  PaintScrollBars(dc, textWidth, textHeight);
}

// ---- The window ---------------------------------------------------------------------------------------

SequenceViewer* ViewerOfWindow(win::WindowHandle window) {
  auto it = Viewers().viewers.find(window);
  return it == Viewers().viewers.end() ? nullptr : it->second.get();
}

SequenceViewer* CurrentSequenceViewer() { return ViewerOfWindow(CurrentChildWindow()); }

void ShowCurrentMsaInViewer(win::WindowHandle window) {
  SequenceViewer* viewer = ViewerOfWindow(window);
  if (viewer == nullptr) return;
  auto* msa = static_cast<DataSource_SequenceSet*>(CreateDataSource(kSourceCurrentMsa));
  if (msa == nullptr) return;
  msa->kind = kKindAlignmentView;
  viewer->SetSource(msa);
}

void ResetViewerWindows() { Viewers().viewers.clear(); }

namespace {

bool KeyDown(int key) { return win::GetKeyState(key) < 0; }

void ChooseViewerSource(SequenceViewer& viewer) {
  auto* chosen = static_cast<DataSource_SequenceSet*>(ChooseDataSource(kSourceAllSequences, nullptr));
  if (chosen != nullptr) viewer.SetSource(chosen);
}

}  // namespace

win::LResult SequenceViewerWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  SequenceViewer* viewer = ViewerOfWindow(window);
  win::Rect client = win::GetClientRect(window);
  switch (message) {
    case win::WM_CREATE: {
      auto made = std::make_unique<SequenceViewer>(window);
      viewer = made.get();
      Viewers().viewers[window] = std::move(made);
      if (ChildControl* control = FindChildControl(window); control && control->contextMenu == 0)
        control->contextMenu = win::LoadMenuResource(kSequenceViewerContextMenu);
      viewer->Create();
      return 0;
    }
    case win::WM_DESTROY: Viewers().viewers.erase(window); return 0;
    case win::WM_PAINT: {
      gdi::PaintStruct paint;
      if (gdi::Dc* dc = gdi::BeginPaint(window, &paint)) {
        if (viewer) viewer->Paint(*dc, client.right - client.left, client.bottom - client.top);
        gdi::EndPaint(window, &paint);
      }
      return 0;
    }
    case win::WM_ERASEBKGND: return 1;
    case win::WM_SIZE:
      if (viewer) viewer->Invalidate();
      return 0;
    case win::WM_SETFOCUS:
    case win::WM_MOUSEACTIVATE:
      if (CurrentChildWindow() != window) BecomeCurrentChildWindow(window, kSequenceViewerFrameMenu);
      if (viewer) viewer->Invalidate();
      return 0;
    case win::WM_PARENTNOTIFY: SetCurrentChildWindow(window); return 0;
    case win::WM_KEYDOWN:
      if (viewer) viewer->OnKeyDown(static_cast<int>(wParam), KeyDown(win::VK_CONTROL), KeyDown(win::VK_SHIFT));
      return 0;
    case win::WM_CHAR:
      if (viewer && wParam >= 0x20 && wParam < 0x100) viewer->OnChar(static_cast<char>(wParam));
      return 0;
    case win::WM_LBUTTONDOWN:
      win::SetFocus(window);
      if (viewer) viewer->OnButtonDown(win::SignedLowWord(lParam), win::SignedHighWord(lParam), (wParam & win::MK_SHIFT) != 0);
      return 0;
    case win::WM_MOUSEMOVE:
      if (viewer) viewer->OnMouseMove(win::SignedLowWord(lParam), win::SignedHighWord(lParam), (wParam & win::MK_LBUTTON) != 0);
      return 0;
    case win::WM_LBUTTONUP:
      if (viewer) viewer->OnButtonUp(win::SignedLowWord(lParam), win::SignedHighWord(lParam));
      return 0;
    case win::WM_MOUSEWHEEL:
      if (viewer)
        viewer->OnWheel(static_cast<int16_t>((wParam >> 16) & 0xFFFF), (wParam & win::MK_SHIFT) != 0);
      return 0;
    case win::WM_COMMAND:
      if (viewer && static_cast<int>(wParam & 0xFFFF) == kCtxSequencesDataSource) {
        ChooseViewerSource(*viewer);
        return 0;
      }
      break;
    default:
      if (message == kWorkspaceNotifyMessage) {
        if (viewer) viewer->OnNotify(static_cast<int32_t>(wParam & 0xFFFF));
        return 0;
      }
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace sequence
