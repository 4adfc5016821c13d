#include "files/file_commands.h"
#include "files/residue_replace.h"
#include "files/property_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command/command_roles.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/state_variable_table.h"
#include "command/text_windows.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/status_line.h"
#include "command/script_files.h"
#include "command/ui_helpers.h"
#include "core/view_matrix.h"
#include "files/custom_substituent.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/edit_commands.h"
#include "files/file_dialogs.h"
#include "files/file_types.h"
#include "files/undo_redo.h"
#include "forcefield/forcefield_module.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "core/numbered_text.h"

namespace files {

namespace {

constexpr uint32_t kBoxIconQuestion = 0x20;
constexpr int kHelpOpen = 368;
constexpr int kHelpMerge = 384;
constexpr int kHelpSave = 400;
constexpr int kHelpScript = 432;

struct FileCommandState {
  int scriptFilterRow = 1;
};

FileCommandState& FileCommandsState() {
  static FileCommandState state;
  return state;
}

void RefreshDirectory() { RefreshCurrentDirectoryVariable(); }

void RequestEngineRestart() { Results()->RequestEngineRestart(); }

// Whether the file can be read; when not, a box names the file and the
// status line says why.
bool TestOpen(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    const std::string reason = std::string(path) + ": " + std::strerror(errno);
    std::string text = NumberedText(kErrOpenFile, path);
    ShowSinkBox(text.c_str(), "", kBoxOk);
    ShowStructureStatus(kStatusTextMessage, reason.c_str());
    return false;
  }
  std::fclose(file);
  return true;
}

// A file a write would replace: a regular file (through a link too). A pipe
// or a device is no file to ask about; the write refuses it saying why.
bool FileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Without a window no one sees a question: one whose answer could write over
// a user's file is answered so that nothing on disk changes, and that is said
// on standard error. True when the question was answered so.
bool AnsweredWithoutWindow(const std::string& question, const char* answer) {
  if (IsInteractiveSession()) return false;
  const std::string said = NumberedText(kNoteNoOneToAnswer, question.c_str(), answer);
  std::fprintf(stderr, "%s\n", said.c_str());
  std::fflush(stderr);
  return true;
}

// Asks before a write replaces an existing file; true to go on.
bool ConfirmReplace(const char* path) {
  if (!FileExists(path)) return true;
  std::string question = NumberedText(kQuestionReplaceFile, path);
  if (AnsweredWithoutWindow(question, "No")) return false;
  std::string title = LoadNumberedString(kApplicationNameText);
  return ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo | kBoxIconQuestion) == kAnswerYes;
}

// The Save command as the main window runs it: an error is reported and
// absorbed, as the message loop does for every command.
void SendSaveCommand() {
  ErrorFrame frame;
  try {
    SaveCommand();
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

void OpenOrMerge(bool replace) {
  if (replace) {
    if (IsStructureModified() && AskSaveChangesWithCancel(GetCurrentFileName()) == 0) return;
    ViewOfDocument()->ResetAtomColours();
  }
  ViewOfDocument()->LeaveNoChangeMethod();
  std::optional<ChosenFile> chosen =
      ChooseMoleculeFile(replace ? "Open File" : "Merge File", replace ? kHelpOpen : kHelpMerge, false);
  if (!chosen) return;
  const char* path = chosen->path.c_str();
  if (!TestOpen(path)) return;
  // A name whose extension stands for a known type is read as that type,
  // whatever row of the filter was chosen: the user typed what the file is.
  const int32_t typed = FileTypeForPath(chosen->path);
  SetFileType(typed >= 0 ? typed : chosen->filterRow - 1);
  if (ReadMoleculeFile(path, nullptr, replace ? 1 : 0) == 0) return;
  AddRecentFile(path);
  if (replace) {
    SetCurrentFileName(path);
    RefreshDirectory();
  }
  RequestEngineRestart();
  if (replace) ClearStructureModified();
  else MarkStructureChanged();
}

// ---- Script command handlers ----------------------------------------------------------------------------

void OpenFileItem(int32_t, const char* text) { OpenFileEntry(text); }
void MergeFileItem(int32_t, const char* text) { OpenFileScriptEntry(text); }
void WriteFileItem(int32_t, const char* text) { SaveMoleculeFileAs(text); }
void UseParameterSetItem(int32_t item, const char* text) {
  std::string name = GetItemName(item);
  SelectParameterSetByName(name.c_str(), text);
}

// A recent file's item shows its path, "&1 (none)" while the entry is empty.
std::string RecentFileItemText(int32_t id) {
  const int32_t entry = id - kMenuFirstRecentFile + 1;
  std::string text = "&" + std::to_string(entry) + " ";
  const std::string path = GetRecentFile(entry);
  if (path.empty()) return text + "(none)";
  // An ampersand of the path is a letter of the name, not a mnemonic.
  for (char c : path) {
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

}  // namespace

// ---- Menu commands -------------------------------------------------------------------------------------------

void NewCommand() {
  if (IsStructureModified() && AskSaveChangesWithCancel(GetCurrentFileName()) == 0) return;
  // The display first (colours, method, drawing scale, zoom), then the system
  // and everything that depends on it, then the view back to its start.
  ViewOfDocument()->ResetForNew();
  Workspace()->ResetPartially();
  ResetFileNameToUntitled();
  ClearCommentText();
  ResetView();
  Results()->ResetResults();
  RequestRedraw();
  ZoomView(1.0, 1);
  SetSnapshotFileName(nullptr);
  ResetChargeAndMultiplicity();
  // What the status line said of the old system ("8 atoms") goes with it.
  ShowStructureStatus(kStatusTextMessage, "");
}

void OpenCommand() { OpenOrMerge(true); }
void MergeCommand() { OpenOrMerge(false); }

int32_t SaveAsCommand() {
  std::optional<ChosenFile> chosen = ChooseMoleculeFile("Save File", kHelpSave, true);
  if (!chosen) return 0;
  const char* path = chosen->path.c_str();
  // The name and the type agree: an extension the user typed chooses the
  // type, as in Open; a bare name got the chosen type's extension.
  const int32_t typed = FileTypeForPath(chosen->path);
  SetFileType(typed >= 0 ? typed : chosen->filterRow - 1);
  CheckFileName(path);
  if (!ConfirmReplace(path)) return 0;
  if (WriteMoleculeFile(path, 0, 0) == 0) return 0;
  SetCurrentFileName(path);
  RefreshDirectory();
  ClearStructureModified();
  AddRecentFile(path);
  return 1;
}

int32_t SaveCommand() {
  std::string path = GetCurrentFileName();
  // A file the user may not write (a sample in a system folder, a read-only
  // copy) is never offered for saving: the user names another.
  if (path.empty() || !MayWriteFile(path)) return SaveAsCommand();
  CheckFileName(path.c_str());
  if (WriteMoleculeFile(path.c_str(), 0, 0) == 0) return 0;
  ClearStructureModified();
  return 1;
}

bool MayWriteFile(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(folder.c_str(), W_OK) == 0;
}

void OpenScriptCommand() {
  SetDialogHelpId(kHelpScript);
  std::optional<std::string> path = ChooseScriptFile(&FileCommandsState().scriptFilterRow, true);
  if (!path) return;
  // Rows: 1 text scripts, 2 compiled scripts, 3 Tcl scripts.
  if (FileCommandsState().scriptFilterRow == 3) {
    TclScripts()->Run(path->c_str());
    return;
  }
  RunScriptFile(path->c_str(), FileCommandsState().scriptFilterRow != 2);
}

void OpenRecentFileCommand(int32_t menuId) {
  std::string path = GetRecentFile(menuId - kMenuFirstRecentFile + 1);
  if (path.empty()) return;
  OpenMoleculeFileByName(path.c_str());
}

// ---- Entries --------------------------------------------------------------------------------------------------

int32_t OpenMoleculeFileByName(const char* path) {
  if (path == nullptr || !TestOpen(path)) return 0;
  std::string copy(path);  // the recent-file list may hold the caller's text
  if (ReadMoleculeFile(copy.c_str(), nullptr, 1) == 0) return 0;
  AddRecentFile(copy.c_str());
  SetCurrentFileName(copy.c_str());
  RefreshDirectory();
  RequestEngineRestart();
  ClearStructureModified();
  return 1;
}

void OpenNamedMoleculeFile(const char* path, int32_t replace) {
  std::string copy(path ? path : "");
  if (ReadMoleculeFile(copy.c_str(), nullptr, replace) == 0) return;
  // The whole path is kept, so that a later Save writes back where the file
  // came from; a merge leaves the document's own name alone and leaves the
  // merged system to be saved.
  if (replace) SetCurrentFileName(copy.c_str());
  RequestEngineRestart();
  if (replace) ClearStructureModified();
  else MarkStructureChanged();
}

void OpenFileEntry(const char* path) { OpenNamedMoleculeFile(path, 1); }
void OpenFileScriptEntry(const char* path) { OpenNamedMoleculeFile(path, 0); }

void SaveMoleculeFileAs(const char* path) {
  std::string copy(path ? path : "");
  CheckFileName(copy.c_str());
  // The script names the file it writes: the write is its own order, not a
  // question's answer. Only a window asks before replacing another file.
  if (IsInteractiveSession() && copy != GetCurrentFileName() && !ConfirmReplace(copy.c_str())) return;
  if (WriteMoleculeFile(copy.c_str(), 0, 0) == 0) return;
  SetCurrentFileName(copy.c_str());
  ClearStructureModified();
}

void SelectParameterSetByName(const char* commandName, const char* setName) {
  const char* names = CurrentParameterSetNamesText();
  std::string word;
  int32_t index = 0;
  std::string list = std::string(names ? names : "") + " ";
  for (char c : list) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (word.empty()) continue;
      if (strcasecmp(word.c_str(), setName ? setName : "") == 0) {
        SelectCurrentForceFieldSet(index);
        return;
      }
      ++index;
      word.clear();
    } else {
      word += c;
    }
  }
  RaiseError(kErrParameterSetUnknown, commandName ? commandName : "", setName ? setName : "");
}

int32_t AskSaveChanges(const char* fileName, int32_t withCancel) {
  const char* name = fileName != nullptr && *fileName != '\0' ? fileName : GetUntitledText().c_str();
  std::string text = NumberedText(kQuestionSaveChanges, name);
  // Not saved: the changes are left, the file on disk stays as it is.
  if (AnsweredWithoutWindow(text, "No")) return 1;
  std::string title = LoadNumberedString(kApplicationNameText);
  uint32_t style = (withCancel ? kBoxYesNoCancel : kBoxYesNo) | kBoxIconQuestion;
  int32_t answer = ShowSinkBox(text.c_str(), title.c_str(), style);
  if (answer == kAnswerCancel) return 0;
  if (answer == kAnswerNo) return 1;
  SendSaveCommand();
  return IsStructureModified() ? 0 : 1;
}

int32_t AskSaveChangesWithCancel(const char* fileName) { return AskSaveChanges(fileName, 1); }

int32_t ConfirmDocumentClose() {
  if (!IsStructureModified()) return 1;
  return AskSaveChangesWithCancel(GetCurrentFileName());
}

// ---- Registration ----------------------------------------------------------------------------------------------

void RegisterFileScriptCommands() {
  BindStringArgCommand(kItemOpenFile, OpenFileItem);
  BindStringArgCommand(kItemMergeFile, MergeFileItem);
  BindStringArgCommand(kItemWriteFile, WriteFileItem);
  BindStringArgCommand(kItemUseParameterSet, UseParameterSetItem);
}

const std::vector<MenuCommandRecord>& FileMenuRecords() {
  constexpr MenuBarMenu kFile = MenuBarMenu::File;
  // Open, Merge, a script and a recent file replace or add to the system:
  // Undo goes back to the system before them.
  static const std::vector<MenuCommandRecord> records = {
      {.id = kMenuFileNew, .caption = "&New\tCtrl+N", .place = {kFile, 0, 0}, .handler = [](int32_t) { NewCommand(); }},
      {.id = kMenuFileOpen,
       .caption = "&Open...\tCtrl+O",
       .place = {kFile, 0, 1},
       .handler = [](int32_t) { OpenCommand(); },
       .takesUndoCopy = true},
      {.id = kMenuFileMerge,
       .caption = "&Merge...",
       .place = {kFile, 0, 2},
       .handler = [](int32_t) { MergeCommand(); },
       .takesUndoCopy = true},
      {.id = kMenuFileSave, .caption = "&Save\tCtrl+S", .place = {kFile, 0, 3}, .handler = [](int32_t) { SaveCommand(); }},
      {.id = kMenuFileSaveAs,
       .caption = "Save &As...\tCtrl+A",
       .place = {kFile, 0, 4},
       .handler = [](int32_t) { SaveAsCommand(); }},
      {.id = kMenuFile1None,
       .caption = "&1 (none)",
       .place = {kFile, 4, 0},
       .handler = OpenRecentFileCommand,
       .takesUndoCopy = true,
       .text = RecentFileItemText},
      {.id = kMenuFile2None,
       .caption = "&2 (none)",
       .place = {kFile, 4, 1},
       .handler = OpenRecentFileCommand,
       .takesUndoCopy = true,
       .text = RecentFileItemText},
      {.id = kMenuFile3None,
       .caption = "&3 (none)",
       .place = {kFile, 4, 2},
       .handler = OpenRecentFileCommand,
       .takesUndoCopy = true,
       .text = RecentFileItemText},
      {.id = kMenuFile4None,
       .caption = "&4 (none)",
       .place = {kFile, 4, 3},
       .handler = OpenRecentFileCommand,
       .takesUndoCopy = true,
       .text = RecentFileItemText},
      {.id = kMenuScriptOpenScript,
       .caption = "&Open Script...",
       .place = {MenuBarMenu::Script, 0, 0},
       .handler = [](int32_t) { OpenScriptCommand(); },
       .takesUndoCopy = true},
  };
  return records;
}

namespace {

// The undo copy the dispatcher takes before the commands whose records ask.
class UndoCopyOfTheSystem : public UndoCopyKeeper {
 public:
  void TakeUndoCopy() override { SaveUndoSnapshot(); }
};

}  // namespace

void InstallFileMenuHandlers() {
  static UndoCopyOfTheSystem undoCopies;
  UndoCopyRole().Install(&undoCopies);
  for (const std::vector<MenuCommandRecord>* records : {&FileMenuRecords(), &EditMenuRecords()})
    for (const MenuCommandRecord& record : *records) RegisterMenuCommand(record);
}

void OpenFileFromCommandLine(const char* path, int32_t fileType) {
  SetFileType(fileType);
  OpenFileEntry(path);
}

void RegisterFileSubsystem() {
  // Saves of an earlier run that was killed part way leave their temporary
  // files beside their targets: this run removes them.
  platform::RemoveStaleTemporaries();
  DeclareFileRoles();
  RegisterDocumentVariables();
  InstallDocumentServices();
  RegisterFileScriptCommands();
  RegisterEditScriptCommands();
  // A start has nothing to undo, whatever an earlier start in this process
  // left.
  ResetUndoRedo();
  InstallFileMenuHandlers();
  InstallConverterRows();
  RegisterCustomSubstituentCommands();
  RegisterResidueReplace();
  RegisterPropertyFileVariables();
  InstallPropertyFileMenuHandlers();
}

void ResetFileCommands() { FileCommandsState() = FileCommandState{}; }

}  // namespace files
