// The Qt forms of the tree-view and rich-text controls. Both show their
// model and hand the user's input back to it; the rich text paints only the
// lines and columns in view, so alignments of thousands of columns scroll
// as fast as short texts.
#include "platform/win/qt/qt_controls.h"

#include <QAbstractScrollArea>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win/callback_errors.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_internal.h"
#include "platform/win/rich_edit.h"
#include "platform/win/tree_view.h"
#include "platform/win/window_system.h"

namespace platform::win::qt {
namespace {

// Red sits in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue, the reverse of Qt's
// own QRgb order.
QColor ColorOf(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

uint32_t KeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// ---- Tree view -------------------------------------------------------------------------------

constexpr int kItemRole = Qt::UserRole + 1;

class TreeViewWidget;

// Opens an editor only when the control's parent allows the edit, and hands
// the new text (or the cancel) back to the model.
class LabelDelegate : public QStyledItemDelegate {
 public:
  LabelDelegate(WindowHandle window, QObject* parent) : QStyledItemDelegate(parent), window_(window) {}
  // The editor's life is createEditor, then setModelData if the user confirms, then destroyEditor;
  // editing_ and committed_ carry the state between them and are mutable because Qt declares these
  // overrides const. A null return keeps the label as it is, and allowed stays false if the
  // callback ends before assigning it.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TreeItem item = static_cast<TreeItem>(index.data(kItemRole).toULongLong());
    bool allowed = false;
    GuardCallback([&] { allowed = BeginTreeViewLabelEdit(window_, item); });
    if (!allowed) return nullptr;
    editing_ = item;
    committed_ = false;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  // The text goes to the control's model only; the index is not written here, so the widget item
  // gets its label from a later Sync. committed_ is set before the callback so that destroyEditor
  // will not report the same edit again as a cancel.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    TreeItem item = static_cast<TreeItem>(index.data(kItemRole).toULongLong());
    committed_ = true;
    std::string text = line ? line->text().toStdString() : std::string();
    GuardCallback([&] { EndTreeViewLabelEdit(window_, item, text); });
  }
  // Reaching this with committed_ still false means that no text was handed back, so the model is
  // told of a cancel by way of nullopt. editing_ is reset afterwards, which keeps a second call
  // from reporting another one.
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (!committed_ && editing_ != 0) {
      TreeItem item = editing_;
      GuardCallback([&] { EndTreeViewLabelEdit(window_, item, std::nullopt); });
    }
    editing_ = 0;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 private:
  WindowHandle window_;
  mutable TreeItem editing_ = 0;
  mutable bool committed_ = false;
};

// Shows the tree-view model of one window. Clicks, label edits and expansions are passed to the
// model, and Sync brings the model's state back into the widget items whenever its revision has
// moved. made_ links the two sides, and each widget item carries its model handle under kItemRole
// for the way back.
class TreeViewWidget : public QTreeWidget {
 public:
  TreeViewWidget(WindowHandle window, QWidget* parent) : QTreeWidget(parent), window_(window) {
    setHeaderHidden(true);
    setColumnCount(1);
    // A double click is left to the model through itemDoubleClicked; with Qt's default the widget
    // would also toggle the item by itself.
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The delegate has the tree as its QObject parent and is deleted with it, since
    // setItemDelegate takes no ownership.
    setItemDelegate(new LabelDelegate(window, this));
    setIconSize(QSize(16, 16));
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
      GuardCallback([&] { ClickTreeView(window_, ItemOf(item)); });
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
      GuardCallback([&] { DoubleClickTreeView(window_, ItemOf(item)); });
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      // The position is in viewport coordinates, as itemAt expects. A click on empty space finds
      // no item and is reported as item 0.
      TreeItem item = ItemOf(itemAt(at));
      GuardCallback([&] { RightClickTreeView(window_, item, Point{at.x(), at.y()}); });
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
      Expanded(item, true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
      Expanded(item, false);
    });
  }

  void Sync() {
    uint64_t revision = TreeViewRevision(window_);
    if (revision == shown_) return;
    shown_ = revision;
    if (state() == QAbstractItemView::EditingState) return;  // rebuilt after the edit
    SyncScope syncing;
    // With signals blocked, the setExpanded calls below do not come back through itemExpanded and
    // itemCollapsed as if the user had made them. The SyncScope covers what is not a signal, such
    // as focusInEvent.
    QSignalBlocker block(this);
    // The same items under the same parents (a click that selects, a label or
    // a picture that changes) are updated where they are: rebuilt, the items
    // under the mouse would go between the two clicks of a double click.
    std::vector<std::pair<TreeItem, TreeItem>> shape;
    // The shape holds handles and parents only, so a changed text, image or expansion leaves it
    // equal, while an added, removed, moved or reordered item makes it differ and forces the
    // rebuild.
    for (TreeItem item : TreeViewItemsInOrder(window_))
      if (TreeViewGetItem(window_, item)) shape.emplace_back(item, TreeViewGetParent(window_, item));
    if (shape != shape_) {
      // clear() deletes the widget items that made_ points to, so both must be emptied together.
      clear();
      made_.clear();
      // A parent has to come before its children in this order, because its widget item is looked
      // up in made_ when the child is created. Parent 0 marks a top-level item.
      for (auto [item, parent] : shape) {
        QTreeWidgetItem* widgetItem = parent == 0 ? new QTreeWidgetItem(this)
                                                  : new QTreeWidgetItem(made_.count(parent) ? made_[parent] : nullptr);
        made_[item] = widgetItem;
        widgetItem->setData(0, kItemRole, QVariant::fromValue<qulonglong>(item));
        widgetItem->setFlags(widgetItem->flags() | Qt::ItemIsEditable);
      }
      shape_ = std::move(shape);
    }
    TreeItem selection = TreeViewGetSelection(window_);
    QTreeWidgetItem* current = nullptr;
    // The selected item shows its own picture, so moving the selection changes the icons of two
    // items; both are corrected here because every item is refreshed.
    for (auto& [item, widgetItem] : made_) {
      std::optional<TreeItemData> data = TreeViewGetItem(window_, item);
      if (!data) continue;
      widgetItem->setText(0, QString::fromUtf8(data->text));
      widgetItem->setIcon(0, IconOf(item == selection ? data->selectedImage : data->image));
      if (item == selection) current = widgetItem;
    }
    for (auto& [item, widgetItem] : made_)
      if (std::optional<TreeItemData> data = TreeViewGetItem(window_, item)) widgetItem->setExpanded(data->expanded);
    if (current) {
      if (currentItem() != current) setCurrentItem(current);
    } else {
      // Without a selection in the model, the current item and the highlight are both removed, as
      // Qt keeps them separately.
      setCurrentItem(nullptr);
      clearSelection();
    }
  }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    QTreeWidget::focusInEvent(e);
    // Focus that arrives while a sync is running comes from our own code, so it must not be sent
    // back to the window system as a user's change.
    if (!IsSyncing()) GuardCallback([&] { SetFocus(window_); });
  }
  // Keys held with Ctrl or Alt go through the message queue, where the
  // window's accelerators see them (Ctrl+O with the project tree in focus
  // opens a file); the tree keeps the keys it moves and edits with.
  void keyPressEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    // A key without a virtual key code stays with the tree even when Ctrl or Alt is held, as there
    // is nothing to post for it.
    if (vk == 0 || !IsCommandChord(e)) return QTreeWidget::keyPressEvent(e);
    GuardCallback([&] { PostKeyMessage(window_, vk, true); });
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    if (vk == 0 || !IsCommandChord(e)) return QTreeWidget::keyReleaseEvent(e);
    // Qt reports a held key as repeated release and press pairs. The repeated releases are
    // dropped, so the window sees several key-downs and one final key-up.
    if (!e->isAutoRepeat()) GuardCallback([&] { PostKeyMessage(window_, vk, false); });
  }

 private:
  // The user opened or closed an item: the model follows without rebuilding the view.
  void Expanded(QTreeWidgetItem* item, bool expanded) {
    if (IsSyncing()) return;
    GuardCallback([&] {
      SyncScope syncing;
      TreeViewExpand(window_, ItemOf(item), expanded);
    });
    // The revision is read after the model has changed, so the next Sync finds nothing new and
    // leaves the view alone.
    shown_ = TreeViewRevision(window_);
  }
  static bool IsCommandChord(const QKeyEvent* e) {
    return (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
  }
  // A null item gives 0, the same value that stands for no item elsewhere in this class.
  TreeItem ItemOf(QTreeWidgetItem* item) const {
    return item ? static_cast<TreeItem>(item->data(0, kItemRole).toULongLong()) : 0;
  }
  // Each image number is fetched from the model once and then served from icons_. An image without
  // pixels is cached too, as an empty icon, so it is not asked for again.
  QIcon IconOf(int image) {
    auto it = icons_.find(image);
    if (it != icons_.end()) return it->second;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = TreeViewGetImage(window_, image, &width, &height);
    QIcon icon;
    if (!pixels.empty()) {
      // The QImage only borrows the vector's memory, with rows of width * 4 bytes; the copy below
      // gives the pixmap data that does not depend on the local vector.
      QImage picture(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_ARGB32);
      icon = QIcon(QPixmap::fromImage(picture.copy()));
    }
    icons_[image] = icon;
    return icon;
  }
  WindowHandle window_;
  uint64_t shown_ = 0;
  std::map<int, QIcon> icons_;
  std::vector<std::pair<TreeItem, TreeItem>> shape_;  // the items shown, in order, with their parents
  // The pointers belong to the tree widget and are valid until the next clear().
  std::map<TreeItem, QTreeWidgetItem*> made_;
};

// ---- Rich text ----------------------------------------------------------------------------------

struct FontEntry {
  QFont font;
  int ascent = 0;
  int height = 0;
  int charWidth = -1;  // the advance of every character of a fixed-pitch font, -1 otherwise
};

// Paints a rich-edit model and turns mouse and key input into messages for it. Sync compares the
// model's revisions with those last seen; Layout then fills per-line tables that painting, hit
// testing and caret scrolling share. Text is handled as Latin-1, one byte to a character, so a
// model position is directly an offset into the string.
class RichEditWidget : public QAbstractScrollArea {
 public:
  RichEditWidget(WindowHandle window, QWidget* parent) : QAbstractScrollArea(parent), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  }

  void Sync() {
    RichEditView view = GetRichEditView(window_);
    if (!view.text) return;
    // Layout has to run before ScrollToCaret, which reads the line tables and relies on scroll
    // ranges that fit the new text. A caret move alone skips the layout, whose cost grows with the
    // whole text.
    if (view.textRevision != textRevision_ || view.formatRevision != formatRevision_) {
      textRevision_ = view.textRevision;
      formatRevision_ = view.formatRevision;
      Layout(view);
    }
    if (view.caretRevision != caretRevision_) {
      caretRevision_ = view.caretRevision;
      ScrollToCaret(view);
    }
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    RichEditView view = GetRichEditView(window_);
    QPainter painter(viewport());
    const std::vector<CharFormat>& formats = *view.formats;
    CharFormat base = RichEditDefaultFormat(window_);
    // The background is filled before the early return, so a control without a layout still shows
    // its own colour.
    painter.fillRect(viewport()->rect(), ColorOf(base.backColor));
    if (!view.text || lineStart_.empty()) return;
    const std::string& text = *view.text;
    const std::vector<uint16_t>& index = *view.formatIndex;
    int scrollX = horizontalScrollBar()->value();
    int scrollY = verticalScrollBar()->value();
    int width = viewport()->width(), height = viewport()->height();
    size_t first = static_cast<size_t>(
        std::max<ptrdiff_t>(0, std::upper_bound(lineTop_.begin(), lineTop_.end() - 1, scrollY) - lineTop_.begin() - 1));
    for (size_t line = first; line + 1 < lineTop_.size() && lineTop_[line] - scrollY < height; ++line) {
      int y = lineTop_[line] - scrollY;
      int lineHeight = lineTop_[line + 1] - lineTop_[line];
      int start = lineStart_[line];
      int end = LineEnd(line, text);
      int position = start;
      int x = -scrollX;
      if (uniform_[line] >= 0 && fonts_[static_cast<size_t>(uniform_[line])].charWidth > 0) {
        int cw = fonts_[static_cast<size_t>(uniform_[line])].charWidth;
        // In a fixed-pitch line the columns left of the view are skipped by arithmetic, keeping
        // one spare. With 8-pixel characters and scrollX 805, 100 - 1 = 99 columns are skipped and
        // x becomes -805 + 792 = -13. The minimum stops the skip at the end of a shorter line.
        int skip = std::min(end - start, std::max(0, scrollX / cw - 1));
        position += skip;
        x += skip * cw;
      }
      int selectionLeft = -1, selectionRight = -1;
      while (position < end && x < width) {
        uint16_t format = index[static_cast<size_t>(position)];
        int runEnd = position + 1;
        while (runEnd < end && index[static_cast<size_t>(runEnd)] == format) ++runEnd;
        const FontEntry& font = fonts_[static_cast<size_t>(fontOfFormat_[format])];
        int runWidth = RunWidth(font, text, position, runEnd);
        // Runs that end left of the view are not drawn, but still advance x and still pass through
        // MarkSelection below.
        if (x + runWidth >= 0) {
          const CharFormat& f = formats[format];
          painter.fillRect(x, y, runWidth, lineHeight, ColorOf(f.backColor));
          painter.setFont(font.font);
          painter.setPen(ColorOf(f.textColor));
          // The line's ascent is used, not the run's own, so that fonts of different sizes stand
          // on one baseline.
          painter.drawText(x, y + ascent_[line], QString::fromLatin1(text.data() + position, runEnd - position));
        }
        MarkSelection(view, font, text, position, runEnd, x, &selectionLeft, &selectionRight);
        x += runWidth;
        position = runEnd;
      }
      if (view.selectionEnd > end && view.selectionStart <= end && selectionLeft < 0 && x < width) {
        selectionLeft = x;  // the line break is selected
      }
      // A selection that runs past the line's end shows the selected line break as 6 extra pixels
      // after the last character.
      if (view.selectionEnd > end && view.selectionStart <= end) selectionRight = x + 6;
      if (selectionLeft >= 0 && selectionRight > selectionLeft) {
        // Xor with white inverts what is already painted, so black on white turns into white on
        // black. It must therefore follow the text, and the normal mode is restored for the lines
        // still to come.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(selectionLeft, y, selectionRight - selectionLeft, lineHeight, Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      // The caret shows only with focus and an empty selection. Both bounds are inclusive: a caret
      // at end stands before the line break, and the next line starts at end + 1, so no two lines
      // claim it.
      if (hasFocus() && view.selectionStart == view.selectionEnd && view.selectionStart >= start &&
          view.selectionStart <= end) {
        int caretX = XOf(line, view.selectionStart, text, index) - scrollX;
        painter.fillRect(caretX, y, 1, lineHeight, Qt::black);
      }
    }
  }

  // Lines are not wrapped, so a new size changes only the scroll ranges and the line tables stay
  // valid.
  void resizeEvent(QResizeEvent*) override { UpdateScrollBars(); }

  void keyPressEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    QString text = e->text();
    GuardCallback([&] {
      // The key goes first and its characters follow as WM_CHAR. With Ctrl or Alt held only the
      // key is posted, which leaves the chord to accelerators. Of the control characters only
      // carriage return and tab are sent as characters; Backspace reaches the window as a key
      // alone.
      if (vk != 0) PostKeyMessage(window_, vk, true);
      bool command = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
      if (!command)
        for (QChar c : text)
          if (c.unicode() >= 0x20 || c == '\r' || c == '\t')
            if (c.unicode() < 0x100) PostMessage(window_, WM_CHAR, c.unicode(), 1);
    });
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    if (vk != 0 && !e->isAutoRepeat()) GuardCallback([&] { PostKeyMessage(window_, vk, false); });
  }
  // Refusing the focus change makes Qt deliver Tab to keyPressEvent, so it can be typed into the
  // text.
  bool focusNextPrevChild(bool) override { return false; }

  void mousePressEvent(QMouseEvent* e) override {
    uint32_t message = e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    Mouse(e, message);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Mouse(e, WM_LBUTTONDBLCLK);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Moves matter only while the left button is down, when they extend a selection by dragging.
    if (e->buttons() & Qt::LeftButton) Mouse(e, WM_MOUSEMOVE);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP);
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    if (!IsSyncing()) GuardCallback([&] { SetFocus(window_); });
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
  }

 private:
  void Mouse(QMouseEvent* e, uint32_t message) {
    QPoint at = e->position().toPoint();
    // The pixel is turned into a text position here because only the widget knows the layout; the
    // model receives both.
    int position = PositionAt(at);
    uint32_t keys = KeysOf(e->buttons(), e->modifiers());
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) keys |= MK_LBUTTON;
    GuardCallback([&] { RichEditUserMouse(window_, message, keys, position, Point{at.x(), at.y()}); });
  }

  int LineEnd(size_t line, const std::string& text) const {
    return line + 1 < lineStart_.size() ? lineStart_[line + 1] - 1 : static_cast<int>(text.size());
  }

  int RunWidth(const FontEntry& font, const std::string& text, int start, int end) const {
    if (font.charWidth > 0) return (end - start) * font.charWidth;
    return QFontMetrics(font.font).horizontalAdvance(QString::fromLatin1(text.data() + start, end - start));
  }

  // Gives x from the line's start, before scrolling, so paintEvent subtracts scrollX. Without a
  // fixed pitch it measures character by character, as PositionAt does, and takes longer the
  // further right the position lies.
  int XOf(size_t line, int position, const std::string& text, const std::vector<uint16_t>& index) const {
    int start = lineStart_[line];
    if (uniform_[line] >= 0 && fonts_[static_cast<size_t>(uniform_[line])].charWidth > 0)
      return (position - start) * fonts_[static_cast<size_t>(uniform_[line])].charWidth;
    int x = 0;
    for (int p = start; p < position; ++p) x += RunWidth(fonts_[static_cast<size_t>(fontOfFormat_[index[static_cast<size_t>(p)]])], text, p, p + 1);
    return x;
  }

  // Widens the line's selected span by the part of this run that is selected. The left edge is set
  // once, by the first run that overlaps; the right edge moves with each later one. For a run 10
  // to 20 at x 0 with 8-pixel characters, a selection of 12 to 15 gives 16 to 40.
  void MarkSelection(const RichEditView& view, const FontEntry& font, const std::string& text, int start, int end,
                     int x, int* left, int* right) const {
    int from = std::max(start, view.selectionStart), to = std::min(end, view.selectionEnd);
    if (from >= to) return;
    int l = x + RunWidth(font, text, start, from);
    int r = l + RunWidth(font, text, from, to);
    if (*left < 0) *left = l;
    *right = r;
  }

  int PositionAt(QPoint at) const {
    RichEditView view = GetRichEditView(window_);
    if (!view.text || lineStart_.empty()) return 0;
    int y = at.y() + verticalScrollBar()->value();
    int x = at.x() + horizontalScrollBar()->value();
    size_t line = static_cast<size_t>(
        std::max<ptrdiff_t>(0, std::upper_bound(lineTop_.begin(), lineTop_.end() - 1, y) - lineTop_.begin() - 1));
    line = std::min(line, lineStart_.size() - 1);
    int start = lineStart_[line], end = LineEnd(line, *view.text);
    if (uniform_[line] >= 0 && fonts_[static_cast<size_t>(uniform_[line])].charWidth > 0) {
      int cw = fonts_[static_cast<size_t>(uniform_[line])].charWidth;
      // Adding half a character rounds to the nearest gap between characters: with a width of 8, x
      // 11 gives column 1 and x 13 gives column 2. The clamp holds clicks beside the text,
      // including negative x while dragging, to the line.
      return std::clamp(start + (x + cw / 2) / cw, start, end);
    }
    int left = 0;
    for (int p = start; p < end; ++p) {
      int w = RunWidth(fonts_[static_cast<size_t>(fontOfFormat_[(*view.formatIndex)[static_cast<size_t>(p)]])],
                       *view.text, p, p + 1);
      if (x < left + w / 2) return p;
      left += w;
    }
    return end;
  }

  // Fonts are shared by face and height, so formats that differ only in colour get the same id. An
  // id is an index into fonts_, which only grows, so ids handed out earlier stay valid.
  int FontFor(const CharFormat& format) {
    auto key = std::make_pair(format.face, format.height);
    auto it = fontIds_.find(key);
    if (it != fontIds_.end()) return it->second;
    FontEntry entry;
    entry.font.setStyleHint(QFont::Monospace);
    entry.font.setFamilies({QString::fromStdString(format.face), QStringLiteral("Monospace")});
    if (format.face.empty()) entry.font.setFamily(QStringLiteral("Monospace"));
    entry.font.setFixedPitch(true);
    // The height is in twentieths of a point: 200 gives 10 points. The lower bound of 1 avoids a
    // size of zero or less, which Qt rejects.
    entry.font.setPointSizeF(std::max(1, format.height) / 20.0);
    QFontMetrics metrics(entry.font, viewport());
    entry.ascent = metrics.ascent();
    entry.height = metrics.height();
    // Equal advances for a wide and a narrow letter are taken as proof of a fixed pitch, as the
    // font actually found may be proportional despite the request. Otherwise charWidth stays -1
    // and widths are measured.
    int m = metrics.horizontalAdvance(QLatin1Char('M')), i = metrics.horizontalAdvance(QLatin1Char('i'));
    if (m == i && m > 0) entry.charWidth = m;
    fonts_.push_back(entry);
    int id = static_cast<int>(fonts_.size()) - 1;
    fontIds_[key] = id;
    return id;
  }

  // Line starts, heights and widths from the model.
  void Layout(const RichEditView& view) {
    const std::string& text = *view.text;
    const std::vector<uint16_t>& index = *view.formatIndex;
    fontOfFormat_.assign(view.formats->size(), 0);
    for (size_t f = 0; f < view.formats->size(); ++f) fontOfFormat_[f] = FontFor((*view.formats)[f]);
    // All fonts are created before the line loop, which holds references into fonts_ that a
    // push_back could invalidate.
    int baseFont = FontFor(RichEditDefaultFormat(window_));
    // There is at least one line, even for empty text, so the caret has a place to be drawn.
    lineStart_.assign(1, 0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') lineStart_.push_back(static_cast<int>(i) + 1);
    size_t lines = lineStart_.size();
    lineTop_.assign(lines + 1, 0);
    ascent_.assign(lines, 0);
    uniform_.assign(lines, -1);
    maxWidth_ = 0;
    for (size_t line = 0; line < lines; ++line) {
      int start = lineStart_[line], end = LineEnd(line, text);
      // An empty line has no character to take a font from; the default format's font gives it a
      // height.
      int font = start < end ? fontOfFormat_[index[static_cast<size_t>(start)]] : baseFont;
      bool uniform = true;
      int ascent = fonts_[static_cast<size_t>(font)].ascent, descent = fonts_[static_cast<size_t>(font)].height - ascent;
      int width = 0;
      int runStart = start;
      // The loop goes one step past the last character, where f is -1, to close the final run.
      // With fonts A A B, p = 2 closes the two A's and p = 3 closes B, which also marks the line
      // as mixed.
      for (int p = start; p <= end; ++p) {
        int f = p < end ? fontOfFormat_[index[static_cast<size_t>(p)]] : -1;
        int runFont = runStart < end ? fontOfFormat_[index[static_cast<size_t>(runStart)]] : font;
        if (p < end && f == runFont) continue;
        if (runStart < p) {
          const FontEntry& entry = fonts_[static_cast<size_t>(runFont)];
          width += RunWidth(entry, text, runStart, p);
          ascent = std::max(ascent, entry.ascent);
          descent = std::max(descent, entry.height - entry.ascent);
          if (runFont != font) uniform = false;
        }
        runStart = p;
      }
      ascent_[line] = ascent;
      // Ascent and descent are maximised separately because the fonts share a baseline. Ascent 12
      // of height 16 beside ascent 10 of height 18 gives 12 + 8 = 20, more than either font alone.
      lineTop_[line + 1] = lineTop_[line] + ascent + descent;
      if (uniform) uniform_[line] = font;
      maxWidth_ = std::max(maxWidth_, width);
    }
    UpdateScrollBars();
  }

  void UpdateScrollBars() {
    int total = lineTop_.empty() ? 0 : lineTop_.back();
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineTop_.size() > 1 ? std::max(1, lineTop_[1] - lineTop_[0]) : 16);
    // The 8 extra pixels leave room for the caret after the last character of the widest line.
    horizontalScrollBar()->setRange(0, std::max(0, maxWidth_ + 8 - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(8);
  }

  // Scrolls just far enough to show the caret, which is taken to be at the selection's end, and
  // leaves the view still if it is already visible.
  void ScrollToCaret(const RichEditView& view) {
    if (lineStart_.empty()) return;
    int caret = view.selectionEnd;
    size_t line = static_cast<size_t>(
        std::upper_bound(lineStart_.begin(), lineStart_.end(), caret) - lineStart_.begin() - 1);
    if (line + 1 >= lineTop_.size()) return;
    int top = lineTop_[line], bottom = lineTop_[line + 1];
    QScrollBar* v = verticalScrollBar();
    if (top < v->value()) v->setValue(top);
    else if (bottom > v->value() + viewport()->height()) v->setValue(bottom - viewport()->height());
    int x = XOf(line, caret, *view.text, *view.formatIndex);
    QScrollBar* h = horizontalScrollBar();
    // Horizontally some 20 pixels are kept beyond the caret, so typing does not scroll at every
    // character. In a view 300 wide at scroll 0, x 297 exceeds 296 and scrolls to 17, which puts
    // the caret at 280.
    if (x < h->value()) h->setValue(std::max(0, x - 20));
    else if (x > h->value() + viewport()->width() - 4) h->setValue(x - viewport()->width() + 20);
  }

  WindowHandle window_;
  uint64_t textRevision_ = 0, formatRevision_ = 0, caretRevision_ = 0;
  std::vector<FontEntry> fonts_;
  std::map<std::pair<std::string, int>, int> fontIds_;
  // Maps a format index of the model to an index into fonts_; rebuilt by each Layout.
  std::vector<int> fontOfFormat_;
  std::vector<int> lineStart_;
  // Holds one entry more than there are lines: the last is the height of the whole text, so the
  // height of a line is the next top minus its own.
  std::vector<int> lineTop_;
  std::vector<int> ascent_;
  std::vector<int> uniform_;  // the one font of a line, -1 when it has several
  int maxWidth_ = 0;
};

}  // namespace

// Null means that the class has no widget of its own here, and the caller must be ready for it. A
// new widget belongs to its Qt parent when one is given.
QWidget* CreateControlWidget(WindowHandle window, const std::string& className, QWidget* parent) {
  if (className == kTreeViewClass) return new TreeViewWidget(window, parent);
  if (className == kRichEditClass) return new RichEditWidget(window, parent);
  return nullptr;
}

bool SyncControlWidget(QWidget* widget) {
  // The type is found with dynamic_cast because these classes declare no Q_OBJECT, which
  // qobject_cast requires. False tells the caller that the widget is neither of the two and
  // nothing was done.
  if (auto* tree = dynamic_cast<TreeViewWidget*>(widget)) {
    tree->Sync();
    return true;
  }
  if (auto* edit = dynamic_cast<RichEditWidget*>(widget)) {
    edit->Sync();
    return true;
  }
  return false;
}

}  // namespace platform::win::qt
