#include "platform/win/file_dialog.h"

#include "platform/roles/role_slot.h"

namespace platform::win {

namespace {

// The scripted presenter stands in until the program installs the one of its
// window (or of its headless run).
RoleSlot<FileDialogPresenter>& Slot() {
  static RoleSlot<FileDialogPresenter> slot("file dialogs", "apps", &DefaultFileDialogPresenter());
  return slot;
}

// A name without a point in its last component gets the default extension.
std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  if (extension.empty() || path.empty()) return path;
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (path.find('.', start) != std::string::npos) return path;
  return path + "." + extension;
}

}  // namespace

std::string DefaultExtensionFor(const FileDialogRequest& request, int row) {
  if (!request.extensionFollowsFilter || row < 1 || static_cast<size_t>(row) > request.filters.size())
    return request.defaultExtension;
  // The row's first pattern: "*.pdb" of "*.pdb;*.ent".
  std::string pattern = request.filters[static_cast<size_t>(row) - 1].pattern;
  pattern = pattern.substr(0, pattern.find(';'));
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return request.defaultExtension;
  std::string extension = pattern.substr(2);
  if (extension.find_first_of("*?") != std::string::npos) return request.defaultExtension;
  return extension;
}

PaneControl* FileDialogPane::Find(int id) {
  for (PaneControl& control : controls_) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

FileDialogPresenter* SetFileDialogPresenter(FileDialogPresenter* presenter) {
  FileDialogPresenter* previous = Slot().IsInstalled() ? &Slot().Get() : nullptr;
  Slot().Install(presenter);
  return previous;
}

bool IsFileDialogPresenterInstalled() { return Slot().IsInstalled(); }

FileDialogResult RunFileDialog(const FileDialogRequest& request) {
  FileDialogResult result = Slot()->Present(request);
  if (result.ok) {
    result.path = WithDefaultExtension(result.path, DefaultExtensionFor(request, result.filterRow));
    if (result.paths.empty()) result.paths.push_back(result.path);
    else result.paths.front() = result.path;
  }
  return result;
}

FileDialogResult ScriptedFileDialogPresenter::Present(const FileDialogRequest& request) {
  requests_.push_back(request);
  FileDialogPane* pane = request.pane;
  if (pane) pane->OnInit();
  FileDialogResult result;
  while (!answers_.empty()) {
    Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.cancel || answer.errorCode != 0) {
      result.errorCode = answer.errorCode;
      break;
    }
    int row = answer.filterRow > 0 ? answer.filterRow : request.filterRow;
    std::string path = WithDefaultExtension(answer.path, DefaultExtensionFor(request, row));
    if (pane) {
      pane->OnTypeChange(path, row);
      pane->OnSelectionChange(path, row);
      for (const PaneControl& edit : answer.edits) {
        if (PaneControl* control = pane->Find(edit.id)) {
          control->text = edit.text;
          control->checked = edit.checked;
        }
      }
      if (!pane->OnConfirm(path, row)) continue;
    }
    result.ok = true;
    result.path = answer.path;
    result.paths.push_back(answer.path);
    if (request.flags & OFN_ALLOWMULTISELECT)
      result.paths.insert(result.paths.end(), answer.more.begin(), answer.more.end());
    result.filterRow = row;
    break;
  }
  if (pane) lastPane_ = pane->Controls();
  return result;
}

void ScriptedFileDialogPresenter::Clear() {
  answers_.clear();
  requests_.clear();
  lastPane_.clear();
}

ScriptedFileDialogPresenter& DefaultFileDialogPresenter() {
  static ScriptedFileDialogPresenter presenter;
  return presenter;
}

void ResetFileDialogs() {
  DefaultFileDialogPresenter().Clear();
  Slot().Install(nullptr);
}

}  // namespace platform::win
