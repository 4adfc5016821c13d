// The file dialogs over QFileDialog: the standard controls of the toolkit's
// own (non-native) dialog, with the program's option pane laid out below
// them. The pane's model is written from the widgets before each callback and
// shown again after it; a callback that fails keeps its error for the caller.
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <vector>

#include "platform/win/callback_errors.h"
#include "platform/win/file_dialog.h"
#include "platform/win/qt/qt_internal.h"

namespace platform::win {

namespace {

QString QText(const std::string& text) { return QString::fromStdString(text); }

// "Molecule (*.KVN)" with pattern "*.kvn;*.mol" as Qt writes a filter.
QString FilterText(const FileDialogFilter& filter) {
  QString patterns = QText(filter.pattern);
  patterns.replace(';', ' ');
  QString text = QText(filter.text);
  int open = text.lastIndexOf('(');
  if (open > 0) text = text.left(open).trimmed();
  return text + " (" + patterns + ")";
}

class PaneFileDialog : public QFileDialog {
 public:
  PaneFileDialog(QWidget* parent, const FileDialogRequest& request) : QFileDialog(parent), request_(request) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setWindowTitle(QText(request.title));
    setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(request.save                                  ? QFileDialog::AnyFile
                : (request.flags & OFN_ALLOWMULTISELECT) != 0 ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
    setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
    QStringList filters;
    for (const FileDialogFilter& filter : request.filters) filters << FilterText(filter);
    if (!filters.isEmpty()) {
      setNameFilters(filters);
      int row = request.filterRow >= 1 && request.filterRow <= filters.size() ? request.filterRow : 1;
      selectNameFilter(filters[row - 1]);
    }
    if (!request.initialFolder.empty()) setDirectory(QText(request.initialFolder));
    if (!request.initialName.empty()) selectFile(QText(request.initialName));
    const std::string suffix = DefaultExtensionFor(request, request.filterRow);
    if (!suffix.empty()) setDefaultSuffix(QText(suffix));
    if (request.pane != nullptr) BuildPane();
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
      Run([&] { request_.pane->OnSelectionChange(path.toStdString(), FilterRow()); });
    });
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) {
      // The name typed without an extension takes the chosen type's.
      if (request_.save && request_.extensionFollowsFilter)
        setDefaultSuffix(QText(DefaultExtensionFor(request_, FilterRow())));
      QStringList files = selectedFiles();
      std::string path = files.isEmpty() ? std::string() : files.first().toStdString();
      Run([&] { request_.pane->OnTypeChange(path, FilterRow()); });
    });
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
      Run([&] { request_.pane->OnFolderChange(folder.toStdString()); });
    });
  }

  int FilterRow() const {
    int row = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
    return row < 0 ? 1 : row + 1;
  }

  void accept() override {
    QStringList files = selectedFiles();
    std::string path = files.isEmpty() ? std::string() : files.first().toStdString();
    // A folder is entered, not chosen: the pane has nothing to confirm.
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
      QFileDialog::accept();
      return;
    }
    bool ok = true;
    Run([&] { ok = request_.pane->OnConfirm(path, FilterRow()); });
    if (ok && !HasStoredCallbackError()) QFileDialog::accept();
  }

  void Start() {
    Run([&] { request_.pane->OnInit(); });
  }

 private:
  // Runs a pane callback with the model brought up to date first and shown
  // again afterwards.
  template <class Body>
  void Run(Body&& body) {
    if (request_.pane == nullptr) return;
    ReadWidgets();
    GuardCallback(std::forward<Body>(body));
    ShowModel();
  }

  void BuildPane() {
    auto* pane = new QWidget(this);
    auto* layout = new QGridLayout(pane);
    int row = 0;
    int column = 0;
    std::vector<PaneControl>& controls = request_.pane->Controls();
    for (size_t index = 0; index < controls.size(); ++index) {
      PaneControl& control = controls[index];
      // A label stays on the row of the field it names: one in the last
      // column starts the next row instead of leaving its field to wrap.
      const bool labelsField = control.kind == PaneControlKind::Label && index + 1 < controls.size() &&
                               controls[index + 1].kind == PaneControlKind::NumberField;
      if (labelsField && column == 3) {
        column = 0;
        ++row;
      }
      QWidget* widget = nullptr;
      switch (control.kind) {
        case PaneControlKind::Label: widget = new QLabel(pane); break;
        case PaneControlKind::CheckBox: widget = new QCheckBox(pane); break;
        case PaneControlKind::NumberField: widget = new QLineEdit(pane); break;
        case PaneControlKind::MultiLineText: widget = new QPlainTextEdit(pane); break;
      }
      if (control.kind == PaneControlKind::MultiLineText) {
        layout->addWidget(widget, ++row, 0, 1, 4);
        ++row;
        column = 0;
      } else {
        layout->addWidget(widget, row, column);
        if (++column == 4) {
          column = 0;
          ++row;
        }
      }
      widgets_[control.id] = widget;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(this->layout())) {
      grid->addWidget(pane, grid->rowCount(), 0, 1, grid->columnCount());
    }
    ShowModel();
  }

  void ReadWidgets() {
    for (PaneControl& control : request_.pane->Controls()) {
      QWidget* widget = widgets_[control.id];
      if (auto* check = qobject_cast<QCheckBox*>(widget)) control.checked = check->isChecked();
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) control.text = edit->text().toStdString();
      if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        QString value = text->toPlainText();
        value.replace("\n", "\r\n");
        control.text = value.toStdString();
      }
    }
  }

  void ShowModel() {
    for (const PaneControl& control : request_.pane->Controls()) {
      QWidget* widget = widgets_[control.id];
      if (widget == nullptr) continue;
      QString caption = QText(control.text);
      caption.replace('&', QString());
      if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(caption);
      if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setText(caption);
        check->setChecked(control.checked);
      }
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(QText(control.text));
        if (control.limit > 0) edit->setMaxLength(control.limit);
        edit->setReadOnly(control.readOnly);
      }
      if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        QString value = QText(control.text);
        value.replace("\r\n", "\n");
        if (text->toPlainText() != value) text->setPlainText(value);
        text->setReadOnly(control.readOnly);
      }
      widget->setVisible(control.visible);
      widget->setEnabled(control.enabled);
    }
  }

  FileDialogRequest request_;
  std::map<int, QWidget*> widgets_;
};

class QtFileDialogPresenter : public FileDialogPresenter {
 public:
  FileDialogResult Present(const FileDialogRequest& request) override {
    FileDialogResult result;
    QWidget* owner = request.owner != 0 ? qt::TopLevelOf(request.owner) : nullptr;
    PaneFileDialog dialog(owner, request);
    dialog.Start();
    int answer = dialog.exec();
    if (answer == QDialog::Accepted) {
      QStringList files = dialog.selectedFiles();
      if (!files.isEmpty()) {
        result.ok = true;
        result.path = files.first().toStdString();
        for (const QString& file : files) result.paths.push_back(file.toStdString());
        result.filterRow = dialog.FilterRow();
      }
    }
    // An error of a pane callback reaches the operation that ran the dialog.
    RethrowStoredCallbackError();
    return result;
  }
};

}  // namespace

void InstallQtFileDialogPresenter() {
  static QtFileDialogPresenter presenter;
  SetFileDialogPresenter(&presenter);
}

}  // namespace platform::win
