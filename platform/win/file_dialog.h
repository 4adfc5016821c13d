// The platform's common Open and Save dialogs, with an option pane of the
// program's own below the standard controls.
//
// The pane is a control model (labels, check boxes, number fields, a
// multi-line text) with callbacks: the dialog shows the model, writes the
// user's changes back into it before each callback and shows it again after.
// A presenter runs the dialog: the Qt backend installs one that shows a real
// dialog; until then a scripted presenter answers from a queue, so tests and
// headless runs never wait.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

// Flags of a request, with their usual values.
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x4;
// An open dialog that lets the user choose several files at once.
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
inline constexpr uint32_t OFN_EXPLORER = 0x80000;

// Failure codes of a dialog (0 is a plain cancel).
inline constexpr uint32_t CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr uint32_t FNERR_INVALIDFILENAME = 0x3002;

enum class PaneControlKind { Label, CheckBox, NumberField, MultiLineText };

struct PaneControl {
  int id = 0;
  PaneControlKind kind = PaneControlKind::Label;
  std::string text;  // caption of labels and check boxes; value of fields
  bool checked = false;
  bool visible = true;
  bool enabled = true;
  bool readOnly = false;
  int limit = 0;  // longest text of a field, 0 without limit
};

// The program's part of a dialog. The callbacks see the model as the user
// left it and may change it.
class FileDialogPane {
 public:
  virtual ~FileDialogPane() = default;
  std::vector<PaneControl>& Controls() { return controls_; }
  PaneControl* Find(int id);
  // The dialog is up: set the controls for the command.
  virtual void OnInit() {}
  // The selected file or the chosen type changed (filter row from 1).
  virtual void OnSelectionChange(const std::string& path, int filterRow) { (void)path, (void)filterRow; }
  virtual void OnTypeChange(const std::string& path, int filterRow) { (void)path, (void)filterRow; }
  virtual void OnFolderChange(const std::string& folder) { (void)folder; }
  // The user confirmed a name; false keeps the dialog open.
  virtual bool OnConfirm(const std::string& path, int filterRow) {
    (void)path, (void)filterRow;
    return true;
  }

 protected:
  std::vector<PaneControl> controls_;
};

struct FileDialogFilter {
  std::string text;     // "Molecule (*.KVN)"
  std::string pattern;  // "*.kvn"; several patterns separated by ";"
};

struct FileDialogRequest {
  bool save = false;
  WindowHandle owner = 0;
  std::string title;
  std::vector<FileDialogFilter> filters;
  int filterRow = 1;  // from 1
  std::string initialFolder;
  std::string initialName;
  std::string defaultExtension;  // without the point; added to a name without one
  // The extension added to a name without one is that of the chosen filter
  // row ("*.pdb;*.ent" adds "pdb"); a row of "*.*" adds defaultExtension.
  bool extensionFollowsFilter = false;
  uint32_t flags = 0;
  FileDialogPane* pane = nullptr;
  int helpId = 0;
};

struct FileDialogResult {
  bool ok = false;
  std::string path;  // the first chosen file
  // Every chosen file in the order the dialog lists them (one unless the
  // request allows several).
  std::vector<std::string> paths;
  int filterRow = 1;
  uint32_t errorCode = 0;  // 0 for a plain cancel
};

class FileDialogPresenter {
 public:
  virtual ~FileDialogPresenter() = default;
  virtual FileDialogResult Present(const FileDialogRequest& request) = 0;
};

// Installs a presenter (null: the scripted one); returns the previous. The
// presenter is the role "file dialogs": the program installs the toolkit's
// dialogs when it has a window and its own answer when it has none.
FileDialogPresenter* SetFileDialogPresenter(FileDialogPresenter* presenter);
bool IsFileDialogPresenterInstalled();

// Runs a dialog through the presenter in use. A default extension is added to
// a chosen name without one.
FileDialogResult RunFileDialog(const FileDialogRequest& request);

// The extension (without the point) a name without one gets when the
// request's filter row `row` (from 1) is chosen; empty for none.
std::string DefaultExtensionFor(const FileDialogRequest& request, int row);

// The scripted presenter: each answer picks a path and a filter row (or
// cancels, or fails with a code). It plays the dialog as a user would: the
// pane's OnInit, a type change and a selection change for the answer, then
// OnConfirm; a refused confirmation takes the next answer, and with none
// left the dialog is cancelled. Without any answer the dialog is cancelled.
class ScriptedFileDialogPresenter : public FileDialogPresenter {
 public:
  struct Answer {
    std::string path;
    int filterRow = 0;  // 0: keep the request's row
    bool cancel = false;
    uint32_t errorCode = 0;
    // Applied to the pane before the confirmation (id, text, checked).
    std::vector<PaneControl> edits;
    // Further files chosen with `path` (a dialog that allows several).
    std::vector<std::string> more;
  };
  FileDialogResult Present(const FileDialogRequest& request) override;
  void QueueAnswer(const Answer& answer) { answers_.push_back(answer); }
  void QueuePath(const std::string& path, int filterRow = 0) { answers_.push_back({path, filterRow, false, 0, {}, {}}); }
  // Several files chosen at once (only the first when the request does not allow several).
  void QueuePaths(const std::vector<std::string>& paths) {
    Answer answer;
    if (!paths.empty()) answer.path = paths.front();
    answer.more.assign(paths.begin() + (paths.empty() ? 0 : 1), paths.end());
    answers_.push_back(answer);
  }
  const std::vector<FileDialogRequest>& Requests() const { return requests_; }
  // The pane's controls as the last dialog left them.
  const std::vector<PaneControl>& LastPane() const { return lastPane_; }
  void Clear();

 private:
  std::deque<Answer> answers_;
  std::vector<FileDialogRequest> requests_;
  std::vector<PaneControl> lastPane_;
};

ScriptedFileDialogPresenter& DefaultFileDialogPresenter();

// Forgets the scripted answers and removes an installed presenter.
void ResetFileDialogs();

// Installs the Qt presenter (defined by the Qt backend; a QApplication must
// exist).
void InstallQtFileDialogPresenter();

}  // namespace platform::win
