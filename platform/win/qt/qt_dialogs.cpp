// Dialog templates and their control models shown as Qt forms; property sheets
// as tabbed dialogs. What the user does goes back into the model through the
// same calls that tests make (ClickDialogItem ...), each guarded so that no
// error crosses Qt; keys that the dialog logic owns (Return, Escape, F1-F12)
// are posted to the queue so that filters and IsDialogMessage see them.
#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QShowEvent>
#include <QWindow>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "platform/win/callback_errors.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/property_sheet.h"
#include "platform/win/qt/qt_internal.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

namespace platform::win::qt {
namespace {

// The selection last put into an edit widget, so that later syncs leave the
// user's cursor alone unless the program moved it.
std::map<WindowHandle, std::pair<int, int>>& AppliedSelections() {
  static std::map<WindowHandle, std::pair<int, int>> applied;
  return applied;
}

// The model window of a widget or of the nearest parent that shows one.
WindowHandle WindowOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (WindowHandle window = QtWindowForWidget(w)) return window;
  return 0;
}

bool IsDialogKey(int vk) {
  return vk == VK_RETURN || vk == VK_ESCAPE || (vk >= VK_F1 && vk <= VK_F12);
}

// Routes the dialog keys of form widgets into the queue.
class KeyRouter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return false;
    if (event->type() == QEvent::MouseButtonDblClick) {
      WindowHandle control = QtWindowForWidget(widget);
      const ControlModel* model = FindControlModel(control);
      if (model && (model->kind == ControlKind::RadioButton || model->kind == ControlKind::OwnerDrawnButton)) {
        GuardCallback([&] { DoubleClickDialogItem(GetParent(control), model->id); });
        return true;
      }
      return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    int vk = VirtualKeyOf(key->key());
    if (!IsDialogKey(vk)) return false;
    WindowHandle target = WindowOfWidget(widget);
    if (target == 0) return false;
    const ControlModel* model = FindControlModel(target);
    if (vk == VK_RETURN && model && model->multiLine) return false;  // a new line
    if (event->type() == QEvent::KeyRelease) {
      if (!key->isAutoRepeat()) SetKeyDown(vk, false);
      return true;
    }
    GuardCallback([&] { PostKeyMessage(target, vk, true); });
    return true;
  }
};

KeyRouter& Router() {
  static KeyRouter* router = [] {
    auto* r = new KeyRouter();
    // Keep the model's focus where Qt's is (Tab and clicks move it in Qt).
    QObject::connect(qApp, &QApplication::focusChanged, r, [](QWidget*, QWidget* now) {
      if (IsSyncing() || !now) return;
      WindowHandle control = QtWindowForWidget(now);
      if (control == 0 || !FindControlModel(control) || GetFocus() == control) return;
      GuardCallback([&] {
        SyncScope sync;
        SetFocus(control);
      });
    });
    return r;
  }();
  return *router;
}

class DialogWindowWidget : public QDialog {
 public:
  explicit DialogWindowWidget(WindowHandle dialog) : dialog_(dialog) {}

  // The window it stays above (its owner's), kept through every show: the
  // toolkit may set a window's transient parent afresh when it shows it.
  void SetOwner(QWidget* owner) {
    owner_ = owner;
    KeepAboveOwner();
  }

 protected:
  void showEvent(QShowEvent* e) override {
    KeepAboveOwner();
    QDialog::showEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    GuardCallback([&] { CloseDialogWindow(dialog_); });
  }
  void reject() override {}  // Escape is the dialog procedure's business
  void accept() override {}

 private:
  void KeepAboveOwner() {
    if (owner_ == nullptr) return;
    winId();
    owner_->winId();
    if (windowHandle() != nullptr && owner_->windowHandle() != nullptr)
      windowHandle()->setTransientParent(owner_->windowHandle());
  }
  QPointer<QWidget> owner_;
  WindowHandle dialog_;
};

class SheetWindowWidget : public QDialog {
 public:
  explicit SheetWindowWidget(WindowHandle sheet) : sheet_(sheet) {}
  QTabWidget* tabs = nullptr;
  QDialogButtonBox* buttons = nullptr;
  std::vector<QWidget*> placeholders;

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    GuardCallback([&] { PropSheetPressButton(sheet_, PSBTN_CANCEL); });
  }
  void reject() override {}
  void accept() override {}

 private:
  WindowHandle sheet_;
};

// A picture control: painting it sends the control WM_PAINT (which the
// dialog procedure answers by drawing into the control's surface), then
// shows that surface. Its size is the model's, so that what the procedure
// draws for the control's client area fits the widget. Like a static
// control, it lets mouse presses through to its dialog, in the dialog's
// client coordinates (the control's place in the model plus the point).
class PictureWidget : public QWidget {
 public:
  PictureWidget(WindowHandle control, QWidget* parent) : QWidget(parent), control_(control) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    Rect client = GetClientRect(control);
    setFixedSize(std::max(1, client.Width()), std::max(1, client.Height()));
  }

 protected:
  void paintEvent(QPaintEvent*) override { PaintWindowSurface(this, control_); }
  void mousePressEvent(QMouseEvent* e) override {
    const uint32_t message = e->button() == Qt::LeftButton    ? WM_LBUTTONDOWN
                             : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                              : 0;
    if (message == 0) return QWidget::mousePressEvent(e);
    GuardCallback([&] {
      const Rect place = GetWindowRect(control_);
      const QPoint p = e->position().toPoint();
      PostMouseMessage(GetParent(control_), message, place.left + p.x(), place.top + p.y(),
                       message == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON);
    });
  }
  // A drag that began on the picture: its moves and the left button's release.
  void mouseMoveEvent(QMouseEvent* e) override { ForwardLeft(e, WM_MOUSEMOVE, e->buttons() & Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* e) override { ForwardLeft(e, WM_LBUTTONUP, e->button() == Qt::LeftButton); }

 private:
  void ForwardLeft(QMouseEvent* e, uint32_t message, bool left) {
    if (!left) return;
    GuardCallback([&] {
      const Rect place = GetWindowRect(control_);
      const QPoint p = e->position().toPoint();
      PostMouseMessage(GetParent(control_), message, place.left + p.x(), place.top + p.y(),
                       message == WM_MOUSEMOVE ? MK_LBUTTON : 0);
    });
  }
  WindowHandle control_;
};

// An owner-drawn button: shown as a picture that its dialog draws (through
// WM_DRAWITEM), clicked with the mouse or the space bar; its double click
// goes through the key router as a radio button's does.
class OwnerDrawnButtonWidget : public PictureWidget {
 public:
  OwnerDrawnButtonWidget(WindowHandle control, int id, QWidget* parent)
      : PictureWidget(control, parent), control_(control), id_(id) {
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    setFocus(Qt::MouseFocusReason);
  }
  // A release clicks only after a press on the button (not after the double
  // click, which the key router takes).
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (rect().contains(e->position().toPoint())) Click();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat())
      Click();
    else
      PictureWidget::keyPressEvent(e);
  }

 private:
  void Click() {
    WindowHandle dialog = GetParent(control_);
    GuardCallback([&] { ClickDialogItem(dialog, id_); });
  }
  WindowHandle control_;
  int id_;
  bool pressed_ = false;
};

template <class Signal, class Widget, class Body>
void OnUser(Widget* widget, Signal signal, Body body) {
  QObject::connect(widget, signal, widget, [body](auto... args) {
    if (IsSyncing()) return;
    GuardCallback([&] { body(args...); });
  });
}

QWidget* MakeControl(WindowHandle dialog, WindowHandle control, const ControlModel& model, QWidget* parent) {
  int id = model.id;
  QString caption = QString::fromUtf8(GetWindowText(control));
  auto resync = [control] { SyncDialogControl(control); };
  switch (model.kind) {
    case ControlKind::StaticText:
      return new QLabel(caption, parent);
    case ControlKind::GroupBox: {
      // The members of a group lie in the grid's cells below its box, not
      // inside it: the box is drawn as the group's heading, its title over a
      // rule, rather than as an empty frame.
      auto* group = new QGroupBox(caption, parent);
      group->setFlat(true);
      group->setStyleSheet(QStringLiteral("QGroupBox { border: none; border-bottom: 1px solid palette(mid); "
                                          "margin-top: 1.4em; } QGroupBox::title { subcontrol-origin: margin; "
                                          "left: 0px; }"));
      return group;
    }
    case ControlKind::Picture:
      return new PictureWidget(control, parent);
    case ControlKind::OwnerDrawnButton:
      return new OwnerDrawnButtonWidget(control, id, parent);
    case ControlKind::Edit:
    case ControlKind::RichText:
      if (model.multiLine || model.kind == ControlKind::RichText) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setTabChangesFocus(true);
        OnUser(edit, &QPlainTextEdit::textChanged, [=] {
          TypeDialogItemText(dialog, id, edit->toPlainText().toUtf8().toStdString());
          resync();
        });
        return edit;
      } else {
        auto* edit = new QLineEdit(parent);
        // Room for a signed angle or value with its decimals at least, however
        // narrow the grid's column would make the field.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0000.000")) + 12);
        OnUser(edit, &QLineEdit::textEdited, [=](const QString& text) {
          TypeDialogItemText(dialog, id, text.toUtf8().toStdString());
          resync();
        });
        return edit;
      }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      button->setDefault(model.kind == ControlKind::DefaultButton);
      OnUser(button, &QPushButton::clicked, [=](bool) { ClickDialogItem(dialog, id); });
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(caption, parent);
      OnUser(box, &QCheckBox::clicked, [=](bool) {
        ClickDialogItem(dialog, id);
        resync();
      });
      return box;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(caption, parent);
      radio->setAutoExclusive(false);  // the model keeps the groups
      OnUser(radio, &QRadioButton::clicked, [=](bool) {
        ClickDialogItem(dialog, id);
        resync();
      });
      return radio;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      OnUser(list, &QListWidget::currentRowChanged, [=](int row) { SelectDialogListItem(dialog, id, row); });
      OnUser(list, &QListWidget::itemDoubleClicked, [=](QListWidgetItem*) { DoubleClickDialogItem(dialog, id); });
      return list;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      OnUser(combo, qOverload<int>(&QComboBox::activated), [=](int index) {
        SelectDialogListItem(dialog, id, index);
        resync();
      });
      if (model.readOnly) return combo;  // a drop-down list: nothing to type into
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      OnUser(combo->lineEdit(), &QLineEdit::textEdited, [=](const QString& text) {
        TypeDialogItemText(dialog, id, text.toUtf8().toStdString());
      });
      return combo;
    }
    case ControlKind::TrackBar:
    case ControlKind::ScrollBar: {
      QAbstractSlider* slider = nullptr;
      Qt::Orientation orientation = model.vertical ? Qt::Vertical : Qt::Horizontal;
      if (model.kind == ControlKind::TrackBar)
        slider = new QSlider(orientation, parent);
      else
        slider = new QScrollBar(orientation, parent);
      OnUser(slider, &QAbstractSlider::valueChanged, [=](int value) {
        MoveDialogItem(dialog, id, value, slider->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION);
      });
      return slider;
    }
    case ControlKind::UpDown: {
      auto* spin = new QSpinBox(parent);
      OnUser(spin, qOverload<int>(&QSpinBox::valueChanged),
             [=](int value) { MoveDialogItem(dialog, id, value, SB_THUMBPOSITION); });
      return spin;
    }
    case ControlKind::TreeView: {
      auto* tree = new QTreeWidget(parent);
      tree->setHeaderHidden(true);
      return tree;
    }
  }
  return new QLabel(caption, parent);
}

QStringList ItemsOf(const ControlModel& model) {
  QStringList items;
  for (const std::string& item : model.items) items << QString::fromUtf8(item);
  return items;
}

void ApplySelection(WindowHandle control, const ControlModel& model, QWidget* widget) {
  std::pair<int, int> wanted{model.selectionStart, model.selectionEnd};
  auto& applied = AppliedSelections();
  auto it = applied.find(control);
  if (it != applied.end() && it->second == wanted) return;
  applied[control] = wanted;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (model.selectionEnd < 0)
      edit->selectAll();
    else
      edit->setSelection(model.selectionStart, std::max(0, model.selectionEnd - model.selectionStart));
  }
}

// A caption's text as shown without its access keys: "&&" is an ampersand,
// a lone "&" marks the letter after it.
QString WithoutAccessKeys(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// A form: the controls of a dialog in a grid. A static text's access key
// moves the focus to the control after it (its buddy), as the label of a
// field does; a static text with no such control shows its caption without
// the access-key marks.
QWidget* BuildForm(WindowHandle dialog, QWidget* parent, QWidget* topLevel) {
  auto* form = new QWidget(parent);
  auto* grid = new QGridLayout(form);
  form->installEventFilter(&Router());
  RegisterWidget(dialog, form, topLevel);
  WindowHandle lastLabel = 0;
  for (WindowHandle control : GetChildWindows(dialog)) {
    const ControlModel* model = FindControlModel(control);
    if (!model) continue;
    QWidget* widget = MakeControl(dialog, control, *model, form);
    widget->setObjectName(QStringLiteral("control-%1").arg(model->id));
    widget->installEventFilter(&Router());
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
      combo->lineEdit()->installEventFilter(&Router());
    grid->addWidget(widget, model->row, model->column, model->rowSpan, model->columnSpan);
    RegisterWidget(control, widget, topLevel);
    SyncDialogControl(control);
    if (lastLabel != 0 && widget->focusPolicy() != Qt::NoFocus) {
      qobject_cast<QLabel*>(WidgetOf(lastLabel))->setBuddy(widget);
      SyncDialogControl(lastLabel);
    }
    lastLabel = qobject_cast<QLabel*>(widget) ? control : 0;
  }
  return form;
}

}  // namespace

void BuildDialog(WindowHandle dialog) {
  WindowHandle parent = GetParent(dialog);
  if (parent != 0) {
    // A property-sheet page: its form waits for the sheet to take it into its tab.
    QWidget* sheetWidget = TopLevelOf(parent);
    QWidget* form = BuildForm(dialog, sheetWidget, sheetWidget);
    form->hide();
    return;
  }
  auto* top = new DialogWindowWidget(dialog);
  // A dialog stays above the window that owns it (a modeless one too, such as
  // the dynamics results: a click on the main window must not bury it). The
  // owner is the window system's transient parent, not the widget's parent:
  // a disabled owner (while a modal dialog runs) must not disable it.
  if (GetOwner(dialog) != 0) top->SetOwner(TopLevelOf(GetOwner(dialog)));
  top->setWindowTitle(QString::fromUtf8(GetWindowText(dialog)));
  top->installEventFilter(&Router());
  auto* layout = new QVBoxLayout(top);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* form = BuildForm(dialog, top, top);
  layout->addWidget(form);
  top->adjustSize();
  // Wide enough for its whole title beside the frame's buttons: a cut title
  // ("Molecul... ce Field") does not say which dialog this is.
  constexpr int kTitleBarAllowance = 110;  // icon and the three frame buttons
  QFont titleFont = top->font();
  titleFont.setBold(true);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(top->windowTitle()) + kTitleBarAllowance;
  if (top->width() < titleWidth) top->resize(titleWidth, top->height());
  // The model takes the form's size, so that centring and saved places fit it.
  Rect r = GetWindowRect(dialog);
  SyncScope sync;
  MoveWindow(dialog, Rect{r.left, r.top, r.left + top->width(), r.top + top->height()}, false);
}

void BuildPropertySheet(WindowHandle sheet) {
  auto* top = new SheetWindowWidget(sheet);
  top->setWindowTitle(QString::fromUtf8(GetWindowText(sheet)));
  top->installEventFilter(&Router());
  auto* layout = new QVBoxLayout(top);
  top->tabs = new QTabWidget(top);
  layout->addWidget(top->tabs);
  for (int i = 0; i < PropSheetGetPageCount(sheet); ++i) {
    auto* placeholder = new QWidget(top->tabs);
    auto* pageLayout = new QVBoxLayout(placeholder);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    top->tabs->addTab(placeholder, QString::fromUtf8(PropSheetGetPageTitle(sheet, i)));
    top->placeholders.push_back(placeholder);
  }
  QDialogButtonBox::StandardButtons which = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
  if (PropSheetHasApplyButton(sheet)) which |= QDialogButtonBox::Apply;
  if (PropSheetHasHelpButton(sheet)) which |= QDialogButtonBox::Help;
  top->buttons = new QDialogButtonBox(which, top);
  for (QAbstractButton* b : top->buttons->buttons())
    if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
  layout->addWidget(top->buttons);
  RegisterWidget(sheet, top, top);
  QTabWidget* tabs = top->tabs;
  OnUser(tabs, &QTabWidget::currentChanged, [sheet](int index) {
    PropSheetSetCurrentPage(sheet, index);
    SyncPropertySheet(sheet);
  });
  QDialogButtonBox* box = top->buttons;
  OnUser(box, &QDialogButtonBox::clicked, [sheet, box](QAbstractButton* button) {
    switch (box->standardButton(button)) {
      case QDialogButtonBox::Ok: PropSheetPressButton(sheet, PSBTN_OK); break;
      case QDialogButtonBox::Cancel: PropSheetPressButton(sheet, PSBTN_CANCEL); break;
      case QDialogButtonBox::Apply: PropSheetPressButton(sheet, PSBTN_APPLYNOW); break;
      case QDialogButtonBox::Help: PropSheetPressButton(sheet, PSBTN_HELP); break;
      default: break;
    }
  });
  top->resize(520, 420);
}

void SyncPropertySheet(WindowHandle sheet) {
  auto* top = dynamic_cast<SheetWindowWidget*>(TopLevelOf(sheet));
  if (!top) return;
  SyncScope sync;
  for (int i = 0; i < PropSheetGetPageCount(sheet) && i < static_cast<int>(top->placeholders.size()); ++i) {
    WindowHandle page = PropSheetGetPageWindow(sheet, i);
    QWidget* form = page ? WidgetOf(page) : nullptr;
    QWidget* placeholder = top->placeholders[static_cast<size_t>(i)];
    if (form && form->parentWidget() != placeholder) {
      form->setParent(placeholder);
      placeholder->layout()->addWidget(form);
      form->setVisible(IsWindowShownFlag(page));
    }
  }
  int current = PropSheetGetCurrentPage(sheet);
  if (current >= 0 && top->tabs->currentIndex() != current) top->tabs->setCurrentIndex(current);
}

void ForgetDialogWidgetState(WindowHandle window) { AppliedSelections().erase(window); }

void SyncDialogControl(WindowHandle control) {
  const ControlModel* model = FindControlModel(control);
  QWidget* widget = WidgetOf(control);
  if (!model || !widget) return;
  SyncScope sync;
  widget->setEnabled(IsWindowEnabled(control));
  widget->setVisible(IsWindowShownFlag(control));
  QString text = QString::fromUtf8(GetWindowText(control));
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(label->buddy() ? text : WithoutAccessKeys(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setMaxLength(model->textLimit > 0 ? model->textLimit : 32767);
    if (edit->text() != text) edit->setText(text);
    edit->setReadOnly(model->readOnly);
    ApplySelection(control, *model, widget);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    if (plain->toPlainText() != text) plain->setPlainText(text);
    plain->setReadOnly(model->readOnly);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
    if (button->isCheckable()) button->setChecked(model->checked == BST_CHECKED);
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    if (model->redraw) {
      QStringList items = ItemsOf(*model);
      bool same = list->count() == items.size();
      for (int i = 0; same && i < items.size(); ++i) same = list->item(i)->text() == items[i];
      if (!same) {
        list->clear();
        list->addItems(items);
      }
      list->setCurrentRow(model->selection);
      if (model->selection < 0) list->clearSelection();
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (model->redraw) {
      QStringList items = ItemsOf(*model);
      bool same = combo->count() == items.size();
      for (int i = 0; same && i < items.size(); ++i) same = combo->itemText(i) == items[i];
      if (!same) {
        combo->clear();
        combo->addItems(items);
        // Never narrower than its longest choice: the dialog grows to fit.
        combo->setMinimumWidth(combo->sizeHint().width());
      }
      combo->setCurrentIndex(model->selection);
    }
    if (combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    slider->setRange(model->minimum, model->maximum);
    slider->setValue(model->position);
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->setRange(model->minimum, model->maximum);
    spin->setValue(model->position);
  }
}

}  // namespace platform::win::qt
