// The Qt backend: the event loop that services the message queue, frame
// windows with their menu bars, and the common controls inside them.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <map>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_qt.h"
#include "platform/win/callback_errors.h"
#include "platform/win/common_controls.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/qt/qt_controls.h"
#include "platform/win/qt/qt_internal.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace qt {
namespace {

// Ties the model's windows to Qt widgets and carries traffic both ways. Qt input on a widget is
// posted to its window as messages, while changes in the model reach the backend object, which
// finds the widget by handle in one shared map and updates it. A shared syncing flag marks updates
// that come from the model, so that the resize and focus handlers do not report them back as user
// actions. The message queue is serviced from wake-up events and one single-shot timer inside Qt's
// loop. Installing needs a live QApplication, and uninstalling detaches the backend from the model
// before its widgets are deleted.
struct WidgetEntry {
  QPointer<QWidget> widget;
  QPointer<QWidget> topLevel;
  bool ownsTopLevel = false;  // a top-level model window: its top-level widget is its own
};

struct QtState {
  // An entry can outlive its widget, because Qt deletes children with their parent. The QPointers
  // then read as null, so a lookup by handle has to be checked even for a window that is still
  // listed.
  std::map<WindowHandle, WidgetEntry> widgets;
  bool syncing = false;  // model -> widget updates under way: ignore the echo
};

QtState& QtBackendState() {
  static QtState state;
  return state;
}

using Syncing = SyncScope;

// Only the left and right buttons have a flag here; others are dropped. On a release Qt no longer
// counts the button that went up, so the message for a lone left click carries 1 button on the way
// down and none on the way up.
uint32_t ButtonsOf(Qt::MouseButtons buttons) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  return keys;
}

void PostMouse(WindowHandle window, QMouseEvent* event, uint32_t message) {
  // The position is relative to the widget that got the event, so the message carries client
  // coordinates of its window.
  QPoint p = event->position().toPoint();
  PostMouseMessage(window, message, p.x(), p.y(), ButtonsOf(event->buttons()));
}

}  // namespace

void PaintWindowSurface(QWidget* widget, WindowHandle window) {
  // Sent rather than posted: the window has to finish drawing before its surface is looked up and
  // copied below.
  GuardCallback([&] { SendMessage(window, WM_PAINT, 0, 0); });
  QPainter painter(widget);
  // Without a surface the background is filled by hand. SurfaceWidget declares itself opaque, so
  // Qt does not erase beneath it and old pixels would stay.
  if (const QImage* surface = gdi::WindowSurfaceImage(window))
    painter.drawImage(0, 0, *surface);
  else
    painter.fillRect(widget->rect(), widget->palette().window());
}

namespace {

// A surface that stands for a model window: forwards input as messages,
// paints through WM_PAINT.
class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(WindowHandle window, QWidget* parent) : QWidget(parent), window_(window) {
    // Without tracking, Qt reports moves only while a button is held, and WM_MOUSEMOVE would be
    // missing during plain hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that each paint covers the whole widget, which spares the erase before it and
    // the flicker that comes with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    GuardCallback([&] {
      if (e->button() == Qt::LeftButton) PostMouse(window_, e, WM_LBUTTONDOWN);
      if (e->button() == Qt::RightButton) PostMouse(window_, e, WM_RBUTTONDOWN);
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    GuardCallback([&] {
      if (e->button() == Qt::LeftButton) PostMouse(window_, e, WM_LBUTTONUP);
      if (e->button() == Qt::RightButton) PostMouse(window_, e, WM_RBUTTONUP);
    });
  }
  // Qt delivers the second press of a double click here and not to mousePressEvent, so a double
  // click arrives as down, up, double click, up.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    GuardCallback([&] {
      if (e->button() == Qt::LeftButton) PostMouse(window_, e, WM_LBUTTONDBLCLK);
      if (e->button() == Qt::RightButton) PostMouse(window_, e, WM_RBUTTONDBLCLK);
    });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    GuardCallback([&] { PostMouse(window_, e, WM_MOUSEMOVE); });
  }
  // A key can yield two messages, one, or none. Typing "a" posts the key 'A' (65) and then WM_CHAR
  // 97; a comma has no virtual key here and posts only WM_CHAR 44; Return has a key but its text
  // lies below 0x20, so no WM_CHAR follows.
  void keyPressEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    // A printable character typed follows its key as WM_CHAR.
    const QString text = e->text();
    const bool typed = text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A key with neither a code nor a plain character goes to the base class, which ignores it so
    // that Qt offers it to the parent widget.
    if (vk == 0 && !typed) return QWidget::keyPressEvent(e);
    GuardCallback([&] {
      if (vk != 0) PostKeyMessage(window_, vk, true);
      if (typed) PostMessage(window_, WM_CHAR, text[0].unicode(), 1);
    });
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    int vk = VirtualKeyOf(e->key());
    // While a key is held Qt may report release and press pairs. Dropping the repeated releases
    // lets the window see a run of key-downs and a single key-up at the end.
    if (vk == 0 || e->isAutoRepeat()) return QWidget::keyReleaseEvent(e);
    GuardCallback([&] { PostKeyMessage(window_, vk, false); });
  }
  void paintEvent(QPaintEvent*) override { PaintWindowSurface(this, window_); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other
  // Focus that the model sets itself arrives with Qt::OtherFocusReason (see WindowChange::Focus),
  // so it fails the test below and does not call SetFocus a second time.
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    // A click gave the window the focus: the model follows (WM_SETFOCUS).
    if (!QtBackendState().syncing && e->reason() == Qt::MouseFocusReason)
      GuardCallback([&] { SetFocus(window_); });
  }
  void wheelEvent(QWheelEvent* e) override {
    // The high word of wParam holds the turn in steps of 120 (one notch).
    int delta = e->angleDelta().y();
    QPoint p = e->position().toPoint();
    GuardCallback([&] {
      PostMessage(window_, WM_MOUSEWHEEL, MakeWParam(ButtonsOf(e->buttons()), static_cast<uint32_t>(delta)),
                  MakeLParam(p.x(), p.y()));
    });
  }
  // Posted each time the pointer leaves; the window need not have asked for it beforehand.
  void leaveEvent(QEvent*) override {
    GuardCallback([&] { PostMessage(window_, WM_MOUSELEAVE, 0, 0); });
  }

  WindowHandle window_;
};

// The client area of a frame window: its size is the model's client size.
class ClientWidget : public SurfaceWidget {
 public:
  ClientWidget(WindowHandle window, QWidget* parent) : SurfaceWidget(window, parent) {}

 protected:
  // Two directions meet here. With the syncing flag set, the model has resized the frame and only
  // the client size needs correcting; otherwise the size came from Qt, and the model has to learn
  // both the outer rectangle and the client size.
  void resizeEvent(QResizeEvent*) override {
    if (QtBackendState().syncing) {
      // The model placed the frame without counting the rows of its menu
      // bar: the window learns the client size it really has, so that what it
      // lays out at its bottom edge (the status bar) stays in view.
      if (window()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) return;
      GuardCallback([&] {
        // Measured against the outer size the model gave, not the toolkit's
        // frame: a frame whose margins appear only once it is shown (the
        // off-screen platform's) would otherwise make the client look smaller
        // than it is by those margins.
        Rect outer = GetWindowRect(window_);
        // Taken before SetWindowFrame, which can change what GetClientRect returns; the comparison
        // below needs both values.
        Rect before = GetClientRect(window_);
        // The frame is passed as outer size minus client size. With an outer size of 400 x 300 and
        // a menu bar of 22 rows, the client widget is 400 x 278 and the values are 0 and 22.
        SetWindowFrame(window_, outer.Width() - width(), outer.Height() - height());
        Rect after = GetClientRect(window_);
        if (after.Width() != before.Width() || after.Height() != before.Height())
          PostMessage(window_, WM_SIZE, 0, MakeLParam(after.Width(), after.Height()));
      });
      // The model already holds the outer rectangle it has just applied, so there is no move to
      // report.
      return;
    }
    GuardCallback([&] {
      QWidget* frame = window();
      // frameGeometry() includes the title bar and borders, so the difference from this widget's
      // size covers the decorations as well as the menu bar.
      QRect outer = frame->frameGeometry();
      Rect before = GetClientRect(window_);
      Rect outerBefore = GetWindowRect(window_);
      // Set before the move, so that the client size is already worked out with the present frame
      // when the move is handled.
      SetWindowFrame(window_, outer.width() - width(), outer.height() - height());
      // MoveWindow comes back to the backend as a Place change. With the flag set, WindowChanged
      // leaves the top-level widget alone instead of moving and resizing what Qt has just placed.
      Syncing syncing;
      // QRect::right() is the last column inside, while Rect holds the edge past it. A left of 100
      // and a width of 300 give right() 399 and a Rect edge of 400.
      MoveWindow(window_, Rect{outer.left(), outer.top(), outer.right() + 1, outer.bottom() + 1}, false);
      // The window kept its size but its menu bar took other rows (a font
      // came late, the bar wrapped): only the client changed, which the
      // move does not tell.
      Rect after = GetClientRect(window_);
      // If the outer size changed, the move itself tells the window about its new size, so WM_SIZE
      // is sent by hand only when it did not.
      bool outerResized = outer.width() != outerBefore.Width() || outer.height() != outerBefore.Height();
      if (!outerResized && (after.Width() != before.Width() || after.Height() != before.Height()))
        SendMessage(window_, WM_SIZE, 0, MakeLParam(after.Width(), after.Height()));
    });
  }
};

// A top-level window: an optional menu bar above the client area.
class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(WindowHandle window) : window_(window) {
    // With no margins or spacing, the client takes the frame's whole inner area below the menu
    // bar, which the size arithmetic in ClientWidget relies on.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    client_ = new ClientWidget(window, this);
    client_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(client_);
  }
  ClientWidget* Client() const { return client_; }
  // Made on first request. A frame that was never asked for a bar has no QMenuBar child, and
  // ClientWidget::resizeEvent uses that to tell that there are no menu rows to count.
  QMenuBar* MenuBar() {
    if (!menuBar_) {
      menuBar_ = new QMenuBar(this);
      // Keeps the bar inside the window on platforms that would otherwise move it to a shared bar
      // at the top of the screen.
      menuBar_->setNativeMenuBar(false);
      // As the layout's menu bar it gets its rows above the client, which shrinks and so receives
      // a resize event.
      static_cast<QVBoxLayout*>(layout())->setMenuBar(menuBar_);
    }
    return menuBar_;
  }

 protected:
  // The frame stays open unless the window's own handling of WM_CLOSE ends in its destruction;
  // WindowDestroyed then hides and deletes the frame.
  void closeEvent(QCloseEvent* e) override {
    // The window's procedure decides, in our loop.
    e->ignore();
    GuardCallback([&] { PostMessage(window_, WM_CLOSE, 0, 0); });
  }

 private:
  WindowHandle window_;
  ClientWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
};

// Status bar: a label per part, placed at the part's edges.
class StatusBarWidget : public QWidget {
 public:
  StatusBarWidget(WindowHandle window, QWidget* parent) : QWidget(parent), window_(window) {}
  // Brings the number of labels in line with the number of parts, then places them all. Labels
  // that remain are reused, so a change of text alone creates no widgets.
  void Sync() {
    std::vector<int> parts = StatusBarGetParts(window_);
    while (labels_.size() < parts.size()) {
      auto* label = new QLabel(this);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      label->show();
      labels_.push_back(label);
    }
    while (labels_.size() > parts.size()) {
      delete labels_.back();
      labels_.pop_back();
    }
    Place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Place(); }

 private:
  // Each part gives its right edge, and a negative edge reaches to the end of the bar. Parts of
  // 100, 250 and -1 in a bar 400 wide give labels over 0-100, 100-250 and 250-400.
  void Place() {
    std::vector<int> parts = StatusBarGetParts(window_);
    int left = 0;
    // A resize can arrive after the parts changed but before Sync has run, so the loop stops at
    // the shorter of the two lists.
    for (size_t i = 0; i < labels_.size() && i < parts.size(); ++i) {
      int right = parts[i] < 0 ? width() : parts[i];
      // A bar narrower than its fixed parts would give the last one a negative width: edges 250
      // and -1 in a bar 200 wide make 200 - 250, which becomes 0.
      labels_[i]->setGeometry(left, 0, std::max(0, right - left), height());
      labels_[i]->setText(QString::fromUtf8(StatusBarGetText(window_, static_cast<int>(i))));
      labels_[i]->setFrameStyle(StatusBarIsBorderless(window_, static_cast<int>(i))
                                    ? QFrame::NoFrame
                                    : (QFrame::Panel | QFrame::Sunken));
      left = right;
    }
  }
  WindowHandle window_;
  std::vector<QLabel*> labels_;
};

// Keeps two lists parallel to the model's buttons: shape_ says what the actions were built for,
// and actions_ holds the actions themselves. An index therefore means the same button in the model
// and in both lists.
class ToolBarWidget : public QToolBar {
 public:
  ToolBarWidget(WindowHandle window, QWidget* parent) : QToolBar(parent), window_(window) {}
  // The buttons are made once (and again only when the bar's set of buttons
  // changes); a change of a button's state updates its action in place, so a
  // busy change during a long run costs a few flags, not a new bar.
  void Sync() {
    const std::vector<ToolbarButton> buttons = ToolbarGetButtons(window_);
    // After this, actions_ has one entry for each button, so the loop below can index it without a
    // check of its size.
    if (!SameButtons(buttons)) Rebuild(buttons);
    for (size_t i = 0; i < buttons.size(); ++i) {
      QAction* action = actions_[i];
      if (action == nullptr) continue;
      const ToolbarButton& b = buttons[i];
      const QString tip = QString::fromUtf8(b.tooltip);
      if (action->toolTip() != tip) {
        // The caption is the first word of the tooltip, or the button's id if there is none: "Open
        // a file" gives "Open".
        const QString text = tip.section(' ', 0, 0);
        action->setText(text.isEmpty() ? QString::number(b.id) : text);
        action->setToolTip(tip);
      }
      // An action counts as checked only while it is checkable, so this has to come before
      // setChecked. Neither call emits triggered, so updating the state does not click the button.
      if (action->isCheckable() != b.checkGroup) action->setCheckable(b.checkGroup);
      if (action->isChecked() != b.checked) action->setChecked(b.checked);
      if (action->isEnabled() != b.enabled) action->setEnabled(b.enabled);
    }
  }

 private:
  // The same buttons in the same order with the same images.
  bool SameButtons(const std::vector<ToolbarButton>& buttons) const {
    // Checked first, because the loop below indexes shape_ by the position in buttons.
    if (buttons.size() != shape_.size()) return false;
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].id != shape_[i].first || buttons[i].image != shape_[i].second) return false;
    return true;
  }
  void Rebuild(const std::vector<ToolbarButton>& buttons) {
    clear();
    actions_.clear();
    shape_.clear();
    for (const ToolbarButton& b : buttons) {
      shape_.emplace_back(b.id, b.image);
      if (b.id == kToolbarSeparator) {
        addSeparator();
        // The empty slot keeps later indexes in step with the model; Sync skips it.
        actions_.push_back(nullptr);
        continue;
      }
      QString text = QString::fromUtf8(b.tooltip).section(' ', 0, 0);
      QAction* action = addAction(text.isEmpty() ? QString::number(b.id) : text);
      int width = 0, height = 0;
      std::vector<uint32_t> pixels = ToolbarGetImage(window_, b.image, &width, &height);
      if (!pixels.empty()) {
        // This QImage only wraps the vector's memory, which is gone after this pass of the loop.
        // The copy() below gives the icon pixels of its own. Without an image the button shows its
        // caption.
        QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                     QImage::Format_ARGB32);
        action->setIcon(QIcon(QPixmap::fromImage(image.copy())));
      }
      // The handler takes copies of the id and the handle, since the button it is built from
      // belongs to a list that is gone by the time of a click.
      int id = b.id;
      WindowHandle window = window_;
      QObject::connect(action, &QAction::triggered, action,
                       [window, id] { GuardCallback([&] { ClickToolbarButton(window, id); }); });
      actions_.push_back(action);
    }
  }

  WindowHandle window_;
  std::vector<std::pair<int, int>> shape_;  // each button's id and image, as made
  std::vector<QAction*> actions_;           // each button's action; none for a separator
};

class ProgressWidget : public QProgressBar {
 public:
  ProgressWidget(WindowHandle window, QWidget* parent) : QProgressBar(parent), window_(window) {
    setTextVisible(false);
  }
  void Sync() {
    int minimum = 0, maximum = 100;
    ProgressGetRange(window_, &minimum, &maximum);
    // The range goes first: QProgressBar ignores a value outside its current range, so a position
    // of 500 would be lost while the maximum is still 100.
    setRange(minimum, maximum);
    setValue(ProgressGetPosition(window_));
  }

 private:
  WindowHandle window_;
};

// The Qt side of a menu: rebuilt from the model when it opens.
void FillMenu(QMenu* qmenu, WindowHandle window, MenuHandle menu);

// Function keys pressed while a menu is open go to the message-filter hooks
// (code MSGF_MENU), as a menu's own loop would offer them; F1 also tells the
// window that the menu is idle with F1 down (WM_ENTERIDLE), for context help.
class MenuKeyFilter : public QObject {
 public:
  MenuKeyFilter(WindowHandle window, QObject* parent) : QObject(parent), window_(window) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Everything except F1 to F12 goes on to the menu, so arrows, Enter and letters keep their
    // usual effect there.
    if (event->type() != QEvent::KeyPress) return false;
    int vk = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
    if (vk < VK_F1 || vk > VK_F12) return false;
    bool taken = false;
    GuardCallback([&] {
      // The message is built by hand because this key press goes to the open menu's widget and not
      // through the window's queue.
      Message m;
      m.window = window_;
      m.message = WM_KEYDOWN;
      m.wParam = static_cast<WParam>(vk);
      m.lParam = 1;
      m.time = static_cast<uint32_t>(MessageClockNow());
      taken = CallMessageFilter(m, MSGF_MENU);
      if (!taken && vk == VK_F1) SendMessage(window_, WM_ENTERIDLE, MSGF_MENU, 0);
    });
    // True stops the event here, so a key that a hook has taken has no further effect on the menu.
    return taken;
  }

 private:
  WindowHandle window_;
};

// Builds one entry for a menu bar or a menu, testing for a separator, then a submenu, then a
// command. New actions and submenus are made children of the container, which is what lets
// FillMenu and RebuildMenuBar tell which ones to delete.
QAction* AddItem(QWidget* container, WindowHandle window, MenuHandle menu, const MenuItemView& item,
                 int position) {
  QString text = QString::fromUtf8(item.text);
  bool enabled = (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
  if (item.flags & MF_SEPARATOR) {
    auto* action = new QAction(container);
    action->setSeparator(true);
    container->addAction(action);
    return action;
  }
  if (item.flags & MF_POPUP) {
    auto* sub = new QMenu(text, container);
    // The filter is a child of the submenu and is deleted with it.
    sub->installEventFilter(new MenuKeyFilter(window, sub));
    MenuHandle popup = item.popup;
    // The window is told first, so that it can still grey, check or change items; the menu is then
    // refilled from the model and shows those changes.
    QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, window, popup, position] {
      GuardCallback([&] {
        NotifyMenuPopupOpening(window, popup, position);
        FillMenu(sub, window, popup);
      });
    });
    // The zero selection tells the window that no item is highlighted any more, before it hears
    // that the menu has closed.
    QObject::connect(sub, &QMenu::aboutToHide, sub, [window] {
      GuardCallback([&] {
        NotifyMenuSelect(window, 0, 0, 0);
        SendMessage(window, WM_EXITMENULOOP, 0, 0);
      });
    });
    // Filled at once as well as on opening. FillMenu and AddItem call each other, so this builds
    // the whole tree of submenus below this item.
    FillMenu(sub, window, popup);
    QAction* action = sub->menuAction();
    action->setEnabled(enabled);
    container->addAction(action);
    // A submenu has no command id, so its position in the parent menu is reported with MF_POPUP; a
    // command below reports its id instead.
    QObject::connect(action, &QAction::hovered, action, [window, menu, position] {
      GuardCallback([&] { NotifyMenuSelect(window, menu, static_cast<uint32_t>(position), MF_POPUP); });
    });
    return action;
  }
  auto* action = new QAction(text, container);
  action->setEnabled(enabled);
  // Only an item that is checked now is made checkable. Its mark comes from the model again when
  // the menu is refilled.
  if (item.flags & MF_CHECKED) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  int id = item.id;
  QObject::connect(action, &QAction::triggered, action,
                   [window, id] { GuardCallback([&] { NotifyMenuCommand(window, id); }); });
  QObject::connect(action, &QAction::hovered, action, [window, menu, id] {
    GuardCallback([&] { NotifyMenuSelect(window, menu, static_cast<uint32_t>(id), MF_MOUSESELECT); });
  });
  container->addAction(action);
  return action;
}

void FillMenu(QMenu* qmenu, WindowHandle window, MenuHandle menu) {
  // Submenus built earlier are children of qmenu; clear() removes only actions.
  for (QAction* action : qmenu->actions()) {
    // actions() returns a list of its own, so removing from the menu does not disturb the loop.
    qmenu->removeAction(action);
    // This can run from a signal of the very menu being filled, so deletion waits for the event
    // loop. A submenu's action belongs to that submenu and goes with it; other actions are deleted
    // only if this menu is their parent.
    if (QMenu* sub = action->menu()) sub->deleteLater();
    else if (action->parent() == qmenu) action->deleteLater();
  }
  // Separators count too, so the position matches the item's place in the model's menu.
  int position = 0;
  for (const MenuItemView& item : GetMenuItems(menu)) AddItem(qmenu, window, menu, item, position++);
}

// A popup menu for TrackPopupMenu: each command action carries its id.
void FillPopup(QMenu* qmenu, MenuHandle menu) {
  // Fills submenus by recursion. Unlike AddItem it connects no signals: the choice is read from
  // the action that exec() returns.
  for (const MenuItemView& item : GetMenuItems(menu)) {
    bool enabled = (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
    if (item.flags & MF_SEPARATOR) {
      qmenu->addSeparator();
    } else if (item.flags & MF_POPUP) {
      QMenu* sub = qmenu->addMenu(QString::fromUtf8(item.text));
      sub->setEnabled(enabled);
      FillPopup(sub, item.popup);
    } else {
      QAction* action = qmenu->addAction(QString::fromUtf8(item.text));
      action->setEnabled(enabled);
      action->setData(item.id);
      if (item.flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
  }
}

class QtPopupMenuPresenter : public PopupMenuPresenter {
 public:
  // Returns the id of the chosen command, or 0 when the menu is closed without a choice.
  int Present(const PopupMenuRequest& request) override {
    QWidget* owner = WidgetOf(request.owner);
    QMenu menu(owner);
    FillPopup(&menu, request.menu);
    // With an owner widget the point is taken as relative to it; without one it is used as a
    // screen position.
    QPoint at = owner ? owner->mapToGlobal(QPoint(request.point.x, request.point.y))
                      : QPoint(request.point.x, request.point.y);
    QAction* chosen = nullptr;
    {
      // The menu runs Qt's own loop: the queue is serviced from it meanwhile.
      ToolkitModalScope scope;
      chosen = menu.exec(at);
    }
    return chosen ? chosen->data().toInt() : 0;
  }
};

void RebuildMenuBar(WindowHandle window) {
  auto* frame = dynamic_cast<FrameWidget*>(TopLevelOf(window));
  // Ends here for a window without a widget and for dialogs and sheets, whose top level is not a
  // FrameWidget.
  if (!frame) return;
  QMenuBar* bar = frame->MenuBar();
  for (QAction* action : bar->actions()) {
    bar->removeAction(action);
    // The rebuild may have been asked for by a command from this same bar, so its actions and
    // menus must live until that signal has returned.
    if (QMenu* sub = action->menu()) sub->deleteLater();
    else if (action->parent() == bar) action->deleteLater();
  }
  MenuHandle menu = GetMenu(window);
  // A hidden bar takes no rows in the layout, so the client area grows back to the full height.
  bar->setVisible(menu != 0);
  int position = 0;
  for (const MenuItemView& item : GetMenuItems(menu)) AddItem(bar, window, menu, item, position++);
}

// Moves a widget to where the model has its window. Under the syncing flag, the resize events this
// causes are not taken for the user's.
void ApplyPlace(WindowHandle window, QWidget* widget) {
  Rect r = GetWindowRect(window);
  Syncing syncing;
  if (GetParent(window) != 0) {
    // A child's rectangle is used as it stands, because setGeometry counts from the parent widget.
    // Negative sizes become 0.
    widget->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    return;
  }
  QWidget* top = widget->window();
  QRect outer = top->frameGeometry();
  // resize() takes the inner size but the model holds the outer one. With decorations of 16 x 39,
  // an outer size of 816 x 639 asks for 800 x 600. move() already counts from the outer corner.
  int extraW = outer.width() - top->width();
  int extraH = outer.height() - top->height();
  top->move(r.left, r.top);
  // An empty rectangle leaves the size to Qt; only the position is applied.
  if (r.Width() > 0 && r.Height() > 0)
    top->resize(std::max(1, r.Width() - extraW), std::max(1, r.Height() - extraH));
}

void SyncCommonControl(WindowHandle window, QWidget* widget) {
  // At most one of the three casts matches, so a widget of any other kind passes through
  // unchanged.
  if (auto* status = dynamic_cast<StatusBarWidget*>(widget)) status->Sync();
  if (auto* tools = dynamic_cast<ToolBarWidget*>(widget)) tools->Sync();
  if (auto* progress = dynamic_cast<ProgressWidget*>(widget)) progress->Sync();
  (void)window;
}

// The backend proper.
// A grabbed picture as rows of 0x00RRGGBB; false for an empty one.
bool ToScreenImage(const QImage& grabbed, ScreenImage* out) {
  if (grabbed.isNull() || grabbed.width() <= 0 || grabbed.height() <= 0) return false;
  // Converting first gives each pixel 32 bits in a known layout, which the cast of the row below
  // depends on.
  const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
  out->width = image.width();
  out->height = image.height();
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than an int holds.
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  for (int y = 0; y < out->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    // Format_RGB32 keeps 0xFF in the top byte, which the mask clears: 0xFF336699 becomes
    // 0x00336699.
    for (int x = 0; x < out->width; ++x) out->pixels[static_cast<size_t>(y) * out->width + x] = row[x] & 0xFFFFFFu;
  }
  return true;
}

// Takes the model's calls and owns the wake-up events, the timer and the socket notifiers. WakeUp,
// WakeUpFromAnyThread and the timer all end in Service, which handles the queue and then sets the
// timer for the next due moment.
class QtBackend : public QObject, public WindowBackend {
 public:
  QtBackend() {
    wakeType_ = static_cast<QEvent::Type>(QEvent::registerEventType());
    foreignWakeType_ = static_cast<QEvent::Type>(QEvent::registerEventType());
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Service(); });
  }

  void ProcessPendingEvents() override {
    // Long operations pump after every line or atom; running Qt's events at
    // most once a millisecond keeps that cheap without making input wait.
    if (lastRun_.isValid() && lastRun_.nsecsElapsed() < 1000000) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() does not carry out deleteLater(), so without this line destroyed widgets
    // would pile up during a long operation that never returns to the outer loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Started after the events have run, so the time they took does not count toward the
    // millisecond.
    lastRun_.start();
  }

  void WaitForEvents(int timeoutMs) override {
    // The timer ends the wait below if nothing else happens. A negative timeout sets no limit of
    // its own, but a timer already armed by Rearm can still end the wait.
    if (timeoutMs >= 0) timer_.start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lastRun_.start();
  }

  void WakeUp() override {
    // One pending event is enough however many messages are posted: a hundred calls before Qt
    // delivers it still make a single event.
    if (!wakePosted_) {
      wakePosted_ = true;
      QCoreApplication::postEvent(this, new QEvent(wakeType_));
    }
    // The next timer may have changed as well, so the Qt timer is brought forward if needed.
    Rearm();
  }

  void WakeUpFromAnyThread() override {
    // postEvent() may be called from any thread. The flag wakePosted_ is a plain bool that belongs
    // to the loop's thread, so it is neither read nor set here, and each call posts an event.
    QCoreApplication::postEvent(this, new QEvent(foreignWakeType_));
  }

  bool event(QEvent* e) override {
    if (e->type() == wakeType_ || e->type() == foreignWakeType_) {
      // Cleared before servicing, so that a message posted during Service() asks for a new event
      // instead of being left waiting.
      if (e->type() == wakeType_) wakePosted_ = false;
      Service();
      return true;
    }
    return QObject::event(e);
  }

  void WindowCreated(WindowHandle window) override {
    std::string cls = GetClassName(window);
    WindowHandle parent = GetParent(window);
    if (parent == 0) {
      if (cls == "Dialog" || cls == "PropertySheet") return;  // built when complete
      auto* frame = new FrameWidget(window);
      frame->setWindowTitle(QString::fromUtf8(GetWindowText(window)));
      // The handle stands for the client area, with the frame as its top level. That is why
      // painting and input use client coordinates while the title and visibility go to the frame.
      RegisterWidget(window, frame->Client(), frame);
      Rect r = GetWindowRect(window);
      if (r.Width() > 0 && r.Height() > 0) ApplyPlace(window, frame->Client());
      return;
    }
    if (IsDialog(parent)) return;  // dialog controls: built with their dialog
    if (cls == "Dialog") return;   // a sheet's page: a form, built when complete
    QWidget* container = WidgetOf(parent);
    // A window whose parent has no widget gets none either; later changes to it end at the null
    // check in WindowChanged.
    if (!container) return;
    QWidget* widget = nullptr;
    // The three common controls come first, then the classes that CreateControlWidget knows; a
    // null from it means that the window draws itself on a plain surface.
    if (cls == "StatusBar")
      widget = new StatusBarWidget(window, container);
    else if (cls == "ToolBar")
      widget = new ToolBarWidget(window, container);
    else if (cls == "ProgressBar")
      widget = new ProgressWidget(window, container);
    else if (QWidget* control = CreateControlWidget(window, cls, container))
      widget = control;
    else
      widget = new SurfaceWidget(window, container);
    RegisterWidget(window, widget, container->window());
    ApplyPlace(window, widget);
  }

  void DialogCreated(WindowHandle dialog) override { BuildDialog(dialog); }

  void WindowDestroyed(WindowHandle window) override {
    auto it = QtBackendState().widgets.find(window);
    if (it == QtBackendState().widgets.end()) return;
    QPointer<QWidget> widget = it->second.widget;
    QPointer<QWidget> top = it->second.topLevel;
    bool ownsTop = it->second.ownsTopLevel;
    // Copied out and removed before anything is hidden, so events set off by hide() no longer find
    // a widget under this handle.
    QtBackendState().widgets.erase(it);
    ForgetDialogWidgetState(window);
    if (QWidget* doomed = ownsTop ? top.data() : widget.data()) {
      // Possibly inside one of its own signals: hide now, delete when back in the loop.
      doomed->hide();
      doomed->deleteLater();
    }
  }

  void WindowChanged(WindowHandle window, WindowChange what) override {
    QWidget* widget = WidgetOf(window);
    // Comes before the null check below, because a property sheet has no widget until its first
    // Control change builds it.
    if (what == WindowChange::Control && IsPropertySheet(window)) {
      if (!widget) BuildPropertySheet(window);
      SyncPropertySheet(window);
      return;
    }
    if (!widget) return;
    QWidget* top = TopLevelOf(window);
    bool isTop = GetParent(window) == 0;
    // Has to be read before the scope on the next line, which sets the same flag.
    bool fromQt = IsSyncing();  // the model follows Qt here: nothing to show
    Syncing syncing;
    switch (what) {
      case WindowChange::Text:
        if (isTop && top) top->setWindowTitle(QString::fromUtf8(GetWindowText(window)));
        SyncDialogControl(window);
        SyncCommonControl(window, widget);
        break;
      case WindowChange::Enabled:
        (isTop && top ? top : widget)->setEnabled(IsWindowEnabled(window));
        break;
      case WindowChange::Visible: {
        QWidget* target = isTop && top ? top : widget;
        // Set before showing, since a change of modality has no effect on a window that is already
        // visible.
        if (isTop && (IsModalDialog(window) || IsPropertySheet(window)))
          target->setWindowModality(Qt::ApplicationModal);
        target->setVisible(IsWindowShownFlag(window));
        break;
      }
      case WindowChange::Place: {
        // A top-level window that Qt moved is where the model says; the
        // children that its size notification placed are shown there now.
        if (fromQt && isTop) break;
        if (FindControlModel(window) || (IsDialog(window) && !isTop)) break;  // laid out by their form
        Rect r = GetWindowRect(window);
        // Only the position comes from the model here; the size is left as it is.
        if (isTop && (IsDialog(window) || IsPropertySheet(window))) {
          if (top) top->move(r.left, r.top);
          break;
        }
        ApplyPlace(window, widget);
        break;
      }
      case WindowChange::Cursor:
        widget->setCursor(CursorFor(GetWindowCursor(window)));
        break;
      case WindowChange::Control:
        SyncDialogControl(window);
        SyncCommonControl(window, widget);
        // When the change came from the widget itself, it already shows the new state and is not
        // written to again.
        if (!fromQt) SyncControlWidget(widget);
        break;
      case WindowChange::Focus:
        widget->setFocus(Qt::OtherFocusReason);
        break;
      case WindowChange::Activate:
        if (isTop && top && top->isVisible()) {
          top->raise();
          top->activateWindow();
        }
        break;
      case WindowChange::Redraw:
        widget->update();
        break;
      // repaint() paints before it returns, while update() above only asks for a paint that Qt may
      // merge with others.
      case WindowChange::PaintNow:
        widget->repaint();
        break;
      // Nothing to do here: the bar is rebuilt through MenuBarChanged.
      case WindowChange::Menu:
        break;
    }
  }

  Rect ScreenArea() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return WindowBackend::ScreenArea();
    // The available area leaves out task bars and docks. The right and bottom edges get the same +
    // 1 as in ClientWidget::resizeEvent.
    QRect r = screen->availableGeometry();
    return Rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }

  // The key state is what the input events delivered so far said (see
  // InputStateTracker), as for a queue that hands out input in order.
  bool QueryKeyState(int, bool*) override { return false; }

  void CursorChanged(int cursorId) override {
    QCursor cursor = CursorFor(cursorId);
    // While a window holds the capture the mouse belongs to it, so its cursor is the one in view;
    // otherwise the active window's is set.
    WindowHandle target = GetCapture() ? GetCapture() : GetActiveWindow();
    if (QWidget* widget = WidgetOf(target)) widget->setCursor(cursor);
  }

  void CaptureChanged(WindowHandle window) override {
    // Qt has one mouse grabber at a time, so the old grab ends first. If the new window has no
    // widget, releasing is all that happens.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QWidget* widget = WidgetOf(window);
    // Only a visible widget can grab the mouse.
    if (widget && widget->isVisible()) widget->grabMouse();
  }

  void MenuBarChanged(WindowHandle window) override { RebuildMenuBar(window); }

  void Beep(int) override { QApplication::beep(); }

  // One socket notifier per kind of event watched; a notifier of a watch
  // that went (perhaps inside its own signal) is deleted once back in the loop.
  void DescriptorWatchChanged(int id) override {
    const DescriptorWatch* watch = nullptr;
    // Held in a local variable because watch points into it until the end of the method.
    std::vector<DescriptorWatch> watches = DescriptorWatches();
    for (const DescriptorWatch& w : watches)
      if (w.id == id) watch = &w;
    Notifiers& n = notifiers_[id];
    // A notifier is bound to its descriptor for life, so a watch that moved to another one needs
    // new notifiers. The -1 of a fresh entry does not count as a move.
    if (watch == nullptr || (n.fd >= 0 && n.fd != watch->fd)) {
      for (QSocketNotifier* notifier : {n.read, n.write, n.exception}) Discard(notifier);
      notifiers_.erase(id);
      if (watch == nullptr) return;
    }
    // Looked up again because the erase above may have removed the entry that n refers to; in that
    // case a new, empty one is made.
    Notifiers& kept = notifiers_[id];
    kept.fd = watch->fd;
    Sync(kept.read, id, watch->fd, watch->events, kDescriptorReadable, QSocketNotifier::Read);
    Sync(kept.write, id, watch->fd, watch->events, kDescriptorWritable, QSocketNotifier::Write);
    Sync(kept.exception, id, watch->fd, watch->events, kDescriptorException, QSocketNotifier::Exception);
  }

  // Gives notifiers to watches that were registered before this backend was installed.
  void TakeUpDescriptorWatches() {
    for (const DescriptorWatch& w : DescriptorWatches()) DescriptorWatchChanged(w.id);
  }

  // What a capture of the window shows: a top-level window whole (its menu
  // and bars), a child as its own widget.
  static QWidget* CaptureWidget(WindowHandle window) {
    return GetParent(window) == 0 ? qt::TopLevelOf(window) : WidgetOf(window);
  }

  bool GrabWindow(WindowHandle window, ScreenImage* out) override {
    QWidget* widget = CaptureWidget(window);
    if (widget == nullptr) return false;
    // grab() paints the widget afresh, so a surface goes through WM_PAINT and the picture shows
    // its present state, even where other windows cover it.
    return ToScreenImage(widget->grab().toImage(), out);
  }

  bool GrabScreen(ScreenImage* out, std::string* why) override {
    // A Wayland compositor keeps the screen to itself: only a portal the
    // user confirms may read it, which a capture from a script cannot wait for.
    if (QGuiApplication::platformName().startsWith("wayland")) {
      if (why != nullptr) *why = "the Wayland display server does not let programs read the screen";
      return false;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
      if (why != nullptr) *why = "there is no screen";
      return false;
    }
    // Window id 0 stands for the whole screen.
    if (!ToScreenImage(screen->grabWindow(0).toImage(), out)) {
      if (why != nullptr) *why = "the display server refused to give the screen's pixels";
      return false;
    }
    return true;
  }

  bool QueryCursorPosition(WindowHandle window, bool client, Point* at) override {
    QPoint p = QCursor::pos();
    if (window != 0) {
      // With client set, the position counts from the window's own widget; otherwise from what a
      // capture shows, which for a top-level window includes the menu bar. Window 0 keeps screen
      // coordinates.
      QWidget* widget = client ? WidgetOf(window) : CaptureWidget(window);
      if (widget == nullptr) return false;
      p = widget->mapFromGlobal(p);
    }
    *at = Point{p.x(), p.y()};
    return true;
  }

 private:
  struct Notifiers {
    int fd = -1;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    QSocketNotifier* exception = nullptr;
  };

  static void Discard(QSocketNotifier* notifier) {
    if (notifier == nullptr) return;
    // Disabled at once, so that it sends no further signal in the time before its deletion.
    notifier->setEnabled(false);
    notifier->deleteLater();
  }

  // Creates a notifier only when its kind of event is first wanted. One no longer wanted is
  // disabled and kept, so switching events on and off does not create new objects.
  void Sync(QSocketNotifier*& notifier, int id, int fd, uint32_t events, uint32_t kind, QSocketNotifier::Type type) {
    bool wanted = (events & kind) != 0;
    if (wanted && notifier == nullptr) {
      notifier = new QSocketNotifier(fd, type, this);
      QObject::connect(notifier, &QSocketNotifier::activated, this,
                       [id, kind] { DeliverDescriptorReady(id, kind); });
    }
    if (notifier != nullptr && notifier->isEnabled() != wanted) notifier->setEnabled(wanted);
  }

  std::map<int, Notifiers> notifiers_;

  void Service() {
    // While a fetch is waiting inside the toolkit the queue is left to it, and only the timer is
    // set again.
    if (!IsFetchWaitingInToolkit()) ServiceQueueFromToolkit(0);
    Rearm();
  }
  void Rearm() {
    int64_t ms = MillisecondsToNextTimer();
    // While an error waits to be raised nothing is serviced: no need to wake.
    if (ms < 0 || HasStoredCallbackError()) return;
    // Capped at 2^30 ms, about twelve days, to fit the int that QTimer takes. If the cap is
    // reached, Service simply arms the timer again.
    int wait = static_cast<int>(std::min<int64_t>(ms, 1 << 30));
    // The timer is only ever brought forward: with 50 ms left, a wait of 200 changes nothing and a
    // wait of 10 restarts it. Waking early is harmless, since Service works out the next wait
    // anew.
    if (!timer_.isActive() || timer_.remainingTime() > wait) timer_.start(wait);
  }

  QEvent::Type wakeType_;
  QEvent::Type foreignWakeType_;
  QElapsedTimer lastRun_;
  QTimer timer_;
  bool wakePosted_ = false;
};

// Keeps the recorded state of Shift, Ctrl and Alt (and of keys pressed in
// any widget) in step with Qt's input events.
class InputStateTracker : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifiers go first because the press of Shift itself may not count Shift among them yet;
        // the key's own state, set next, then has the last word.
        Record(key->modifiers());
        if (int vk = VirtualKeyOf(key->key()); vk != 0 && !key->isAutoRepeat())
          SetKeyDown(vk, event->type() == QEvent::KeyPress);
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
        Record(static_cast<QInputEvent*>(event)->modifiers());
        break;
      default:
        break;
    }
    // The filter only watches; the event goes on to its widget.
    return false;
  }

 private:
  // Taken anew from each input event, so a Shift released while another program had the focus is
  // put right at the next key or mouse move.
  static void Record(Qt::KeyboardModifiers mods) {
    SetKeyDown(VK_SHIFT, mods & Qt::ShiftModifier);
    SetKeyDown(VK_CONTROL, mods & Qt::ControlModifier);
    SetKeyDown(VK_MENU, mods & Qt::AltModifier);
  }
};

QtBackend* g_backend = nullptr;
QtPopupMenuPresenter* g_popups = nullptr;
InputStateTracker* g_tracker = nullptr;

}  // namespace

bool IsSyncing() { return QtBackendState().syncing; }
// Saves the old value rather than clearing the flag at the end, so that an inner scope does not
// switch off the one around it.
SyncScope::SyncScope() : saved_(QtBackendState().syncing) { QtBackendState().syncing = true; }
SyncScope::~SyncScope() { QtBackendState().syncing = saved_; }

void RegisterWidget(WindowHandle window, QWidget* widget, QWidget* topLevel) {
  QtBackendState().widgets[window] = WidgetEntry{widget, topLevel, GetParent(window) == 0};
}

// Null means either that the window was never registered or that Qt has already deleted its
// widget.
QWidget* WidgetOf(WindowHandle window) {
  auto it = QtBackendState().widgets.find(window);
  return it == QtBackendState().widgets.end() ? nullptr : it->second.widget.data();
}

QWidget* TopLevelOf(WindowHandle window) {
  auto it = QtBackendState().widgets.find(window);
  return it == QtBackendState().widgets.end() ? nullptr : it->second.topLevel.data();
}

QCursor CursorFor(int cursorId) {
  // A registered picture wins over the standard shape with the same id. The pixels are copied, so
  // the cursor does not depend on the image's memory.
  if (const CursorImage* image = FindCursorImage(cursorId); image && image->pixels) {
    QImage picture(reinterpret_cast<const uchar*>(image->pixels), image->width, image->height,
                   image->width * 4, QImage::Format_ARGB32);
    return QCursor(QPixmap::fromImage(picture.copy()), image->hotX, image->hotY);
  }
  switch (cursorId) {
    case IDC_IBEAM: return QCursor(Qt::IBeamCursor);
    case IDC_WAIT: return QCursor(Qt::WaitCursor);
    case IDC_CROSS: return QCursor(Qt::CrossCursor);
    case IDC_SIZEALL: return QCursor(Qt::SizeAllCursor);
    case IDC_NO: return QCursor(Qt::ForbiddenCursor);
    case IDC_HAND: return QCursor(Qt::PointingHandCursor);
    case IDC_APPSTARTING: return QCursor(Qt::BusyCursor);
    case IDC_HELP: return QCursor(Qt::WhatsThisCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

// Returns 0 for a key without a code, which callers treat as "no key message". Letters give their
// capital whatever the case typed: Key_C becomes 'A' + 2 = 67. Shift+Tab reaches Qt as Backtab and
// counts as Tab.
int VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
  }
}

// A second call does nothing. QApplication must exist already, as the event filter is installed on
// it.
void InstallBackend() {
  if (g_backend) return;
  g_backend = new QtBackend();
  SetWindowBackend(g_backend);
  g_backend->TakeUpDescriptorWatches();
  g_tracker = new InputStateTracker();
  qApp->installEventFilter(g_tracker);
  g_popups = new QtPopupMenuPresenter();
  SetPopupMenuPresenter(g_popups);
}

void UninstallBackend() {
  if (!g_backend) return;
  // The model lets go of the backend and the presenter first, so it no longer calls objects that
  // are being deleted.
  SetWindowBackend(nullptr);
  SetPopupMenuPresenter(nullptr);
  delete g_popups;
  g_popups = nullptr;
  qApp->removeEventFilter(g_tracker);
  delete g_tracker;
  g_tracker = nullptr;
  for (auto& [window, entry] : QtBackendState().widgets) {
    // Only frames and other own top levels are deleted here; child widgets go with the parent that
    // holds them.
    QWidget* doomed = entry.ownsTopLevel ? entry.topLevel.data() : nullptr;
    if (doomed) {
      doomed->hide();
      doomed->deleteLater();
    }
  }
  QtBackendState().widgets.clear();
  // The event loop may not run again after this, so the deletions queued above are carried out
  // now, while the backend still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Takes its timer and socket notifiers with it; Qt also drops events still queued for it.
  delete g_backend;
  g_backend = nullptr;
}

bool BackendInstalled() { return g_backend != nullptr; }

}  // namespace qt

void InstallQtWindowLayer() {
  qt::InstallBackend();
  qt::InstallQtServices();
}

void UninstallQtWindowLayer() {
  // The reverse of the order of installation.
  qt::UninstallQtServices();
  qt::UninstallBackend();
}

bool IsQtWindowLayerInstalled() { return qt::BackendInstalled(); }

// For a frame window this is the client area; QtTopLevelWidgetForWindow gives the frame around it.
QWidget* QtWidgetForWindow(WindowHandle window) { return qt::WidgetOf(window); }

QWidget* QtTopLevelWidgetForWindow(WindowHandle window) { return qt::TopLevelOf(window); }

// Matches only a window's registered widget or the top level it owns. A Qt child inside a control,
// such as a status bar's label, gives 0.
WindowHandle QtWindowForWidget(const QWidget* widget) {
  for (const auto& [window, entry] : qt::QtBackendState().widgets)
    if (entry.widget.data() == widget || (entry.ownsTopLevel && entry.topLevel.data() == widget))
      return window;
  return 0;
}

}  // namespace platform::win
