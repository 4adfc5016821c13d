#include "files/file_dialogs.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "command/message_sink.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "platform/files/program_folders.h"

using platform::win::FileDialogFilter;
using platform::win::PaneControl;
using platform::win::PaneControlKind;

namespace {

struct DialogState {
  int32_t helpId = 0;
  PdbOptionHooks pdb;
  bool pdbHydrogens = true;
  bool pdbConnectivity = true;
};

DialogState& S() {
  static DialogState state;
  return state;
}

bool GetHydrogens() { return S().pdb.getHydrogens ? S().pdb.getHydrogens() : S().pdbHydrogens; }
void SetHydrogens(bool on) {
  if (S().pdb.setHydrogens) S().pdb.setHydrogens(on);
  else S().pdbHydrogens = on;
}
bool GetConnectivity() { return S().pdb.getConnectivity ? S().pdb.getConnectivity() : S().pdbConnectivity; }
void SetConnectivity(bool on) {
  if (S().pdb.setConnectivity) S().pdb.setConnectivity(on);
  else S().pdbConnectivity = on;
}

bool IsPdbHeaderRecord(const char* line) {
  static const char* const kRecords[] = {"header", "compnd", "source", "remark", "author", "jrnl  ", "revdat"};
  for (const char* record : kRecords) {
    if (strncasecmp(line, record, 6) == 0) return true;
  }
  return false;
}

std::vector<FileDialogFilter> ToDialogFilters(const std::vector<char>& filter) {
  std::vector<FileDialogFilter> rows;
  for (const FilterRow& row : SplitFileFilter(filter)) rows.push_back({row.text, row.pattern});
  return rows;
}

}  // namespace

// ---- Preview ------------------------------------------------------------------------------------------

std::optional<std::string> PreviewPdbHeader(const std::string& path, bool pdb) {
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char line[256];
  while (text.size() < kPreviewLimit && std::fgets(line, sizeof line, file) != nullptr) {
    bool comment = line[0] == ';';
    if (!comment && !(pdb && IsPdbHeaderRecord(line))) break;
    size_t length = std::strlen(line);
    while (length > 1 && static_cast<unsigned char>(line[length - 1]) < 32) --length;
    line[length] = '\0';
    const char* shown = comment ? line + 1 : line;
    if (text.size() + std::strlen(shown) + 2 + 1 > kPreviewLimit) {
      ShowWarning(kWarnPreviewFull, static_cast<int>(kPreviewLimit));
      break;
    }
    text += shown;
    text += "\r\n";
  }
  std::fclose(file);
  return text;
}

// ---- The option pane ----------------------------------------------------------------------------------

FileOptionPane::FileOptionPane(int32_t command) : command_(command) {
  controls_ = {
      {kPaneKvnLabel, PaneControlKind::Label, "KVN Options"},
      {kPaneVelocities, PaneControlKind::CheckBox, "&Velocities"},
      {kPanePdbLabel, PaneControlKind::Label, "PDB Options"},
      {kPaneHydrogens, PaneControlKind::CheckBox, "&Hydrogens"},
      {kPaneConnectivity, PaneControlKind::CheckBox, "Connectivit&y"},
      {kPaneCommentLabel, PaneControlKind::Label, "Co&mments:"},
      {kPaneComment, PaneControlKind::MultiLineText, ""},
  };
  if (PaneControl* comment = Find(kPaneComment)) comment->limit = static_cast<int>(kPreviewLimit);
}

void FileOptionPane::Show(int id, bool visible) {
  if (PaneControl* control = Find(id)) control->visible = visible;
}

void FileOptionPane::OnInit() {
  bool save = command_ == kDialogSaveAs || command_ == kDialogSaveAsAlt;
  if (!save) {
    for (int id : {kPaneKvnLabel, kPaneVelocities, kPanePdbLabel, kPaneHydrogens, kPaneConnectivity}) Show(id, false);
    if (PaneControl* comment = Find(kPaneComment)) comment->readOnly = true;
    return;
  }
  Find(kPaneVelocities)->checked = GetVelocityInFile();
  Find(kPaneHydrogens)->checked = GetHydrogens();
  Find(kPaneConnectivity)->checked = GetConnectivity();
  size_t length = 0;
  Find(kPaneComment)->text = GetCommentText(&length);
}

void FileOptionPane::OnTypeChange(const std::string& path, int filterRow) { OnSelectionChange(path, filterRow); }

void FileOptionPane::OnSelectionChange(const std::string& path, int filterRow) {
  bool save = command_ == kDialogSaveAs || command_ == kDialogSaveAsAlt;
  if (command_ != kDialogStartLog && !save && !path.empty()) {
    // Only the open dialogs preview: a save dialog's box holds the comment
    // that will be written.
    if (std::optional<std::string> preview = PreviewPdbHeader(path, filterRow == 2)) {
      Find(kPaneComment)->text = *preview;
    }
  }
  if (save) {
    for (int id : {kPaneKvnLabel, kPaneVelocities}) Find(id)->enabled = filterRow == 1;
    for (int id : {kPanePdbLabel, kPaneHydrogens, kPaneConnectivity}) Find(id)->enabled = filterRow == 2;
  }
  SelectFileTypeInDialog(filterRow - 1);
}

void FileOptionPane::SelectFileTypeInDialog(int row) {
  defaultExtension_.clear();
  if (row >= 0 && static_cast<size_t>(row) < filters_.size()) {
    const std::string& text = filters_[static_cast<size_t>(row)].text;
    size_t close = text.rfind(')');
    if (close != std::string::npos && close >= 3) defaultExtension_ = text.substr(close - 3, 3);
  }
  bool comments = row == 0 || row == 1;
  Show(kPaneCommentLabel, comments);
  Show(kPaneComment, comments);
}

bool FileOptionPane::OnConfirm(const std::string&, int) {
  PaneControl* velocities = Find(kPaneVelocities);
  if (velocities->visible && velocities->enabled) SetVelocityInFile(velocities->checked);
  PaneControl* hydrogens = Find(kPaneHydrogens);
  if (hydrogens->visible && hydrogens->enabled) SetHydrogens(hydrogens->checked);
  PaneControl* connectivity = Find(kPaneConnectivity);
  if (connectivity->visible && connectivity->enabled) SetConnectivity(connectivity->checked);
  PaneControl* comment = Find(kPaneComment);
  bool save = command_ == kDialogSaveAs || command_ == kDialogSaveAsAlt;
  if (save && comment->visible && comment->enabled) SetCommentText(comment->text);
  return true;
}

void SetPdbOptionHooks(const PdbOptionHooks& hooks) { S().pdb = hooks; }

// ---- Pickers --------------------------------------------------------------------------------------------

std::optional<ChosenFile> ChooseMoleculeFile(const char* title, int helpId, bool save) {
  S().helpId = helpId;
  FileOptionPane pane(save ? kDialogSaveAs : kDialogOpen);
  platform::win::FileDialogRequest request;
  request.save = save;
  request.title = title;
  request.filters = ToDialogFilters(BuildFileFilter(kMoleculeFilterText));
  pane.SetFilters(request.filters);
  request.filterRow = GetFileType() + 1;
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY |
                  (save ? platform::win::OFN_PATHMUSTEXIST : platform::win::OFN_FILEMUSTEXIST);
  if (save) request.defaultExtension = "kvn";
  request.pane = &pane;
  request.helpId = helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  if (!result.ok) {
    ReportFileDialogError(result.errorCode);
    return std::nullopt;
  }
  return ChosenFile{result.path, result.filterRow};
}

std::optional<std::string> ChooseScriptFile(int* filterRow, bool run) {
  FileOptionPane pane(kDialogOpenScript);
  platform::win::FileDialogRequest request;
  request.title = run ? "Run Script" : "Compile Script";
  request.filters = ToDialogFilters(BuildFileFilter(run ? kScriptFilterText : kCompileFilterText));
  pane.SetFilters(request.filters);
  request.filterRow = filterRow && *filterRow > 0 ? *filterRow : 1;
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY | platform::win::OFN_FILEMUSTEXIST;
  request.pane = &pane;
  request.helpId = S().helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  if (!result.ok) {
    ReportFileDialogError(result.errorCode);
    return std::nullopt;
  }
  if (filterRow) *filterRow = result.filterRow;
  return result.path;
}

// ---- Failures ----------------------------------------------------------------------------------------------

int32_t FileDialogErrorMessage(uint32_t code) {
  if (code >= 1 && code <= 8) return static_cast<int32_t>(18178 + code - 1);
  if (code >= 9 && code <= 11) return static_cast<int32_t>(18192 + code - 9);
  if (code >= 4097 && code <= 4103) return static_cast<int32_t>(18195 + code - 4097);
  if (code >= 4104 && code <= 4107) return static_cast<int32_t>(18208 + code - 4104);
  if (code == 8193) return 18212;
  if (code >= 12289 && code <= 12291) return static_cast<int32_t>(18213 + code - 12289);
  if (code == 65535) return 18177;
  return 18217;
}

int32_t ReportFileDialogError(uint32_t code) {
  if (code == 0) return 0;
  std::string text = LoadNumberedString(static_cast<uint32_t>(FileDialogErrorMessage(code)));
  return ShowSinkBox(text.c_str(), "Error", kBoxOk | kBoxIconError);
}

int32_t GetDialogHelpId() { return S().helpId; }
void SetDialogHelpId(int32_t id) { S().helpId = id; }

void ResetFileDialogState() { S() = DialogState{}; }
