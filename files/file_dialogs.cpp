/*
 * Runs the dialogs that pick molecule, script, log, snapshot, tutorial and data files, and handles
 * the extra options some of them carry. A picker fills a request, builds a FileOptionPane for one
 * menu command, gives request and pane the same filter rows, and hands both to RunFileDialog. The
 * pane loads its controls from the stored options, follows the selected path and row, and writes
 * the options back on confirmation. Help id, log append flag and PDB options live in one shared
 * record, so the help id must be set before a dialog that reads it is run. Pickers that return a
 * path give nothing on cancel.
 */
#include "files/file_dialogs.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/message_sink.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/file_types.h"
#include "platform/files/program_folders.h"
#include "platform/win/help_display.h"
#include "lexory/ids.h"

namespace files {

using platform::win::FileDialogFilter;
using platform::win::PaneControl;
using platform::win::PaneControlKind;

namespace {

// State that outlives a single dialog. The help id is left by one picker and read by later ones,
// and the append flag changes only after a log file has been opened successfully.
struct FileDialogsData {
  int32_t helpId = 0;
  int32_t logAppend = 0;
  PdbFileOptions pdb;
};

// The record is built on first use, so code that runs during static initialisation can reach it
// without depending on the order of source files.
FileDialogsData& FileDialogsState() {
  static FileDialogsData state;
  return state;
}

bool GetHydrogens() { return FileDialogsState().pdb.hydrogens; }
void SetHydrogens(bool on) { FileDialogsState().pdb.hydrogens = on; }
bool GetConnectivity() { return FileDialogsState().pdb.connectivity; }
void SetConnectivity(bool on) { FileDialogsState().pdb.connectivity = on; }

// Unlike the PDB options above, these values are not kept here; each call asks DialogOptions()
// afresh, so the pane shows the current setting whenever it is opened.
int32_t MechanicsLevel() { return DialogOptions()->MechanicsPrintLevel(); }
int32_t QuantumLevel() { return DialogOptions()->QuantumPrintLevel(); }
int32_t SnapshotPeriod() { return DialogOptions()->SnapshotPeriod(); }
int32_t RunKind() { return DialogOptions()->DynamicsRunKind(); }

// A whole number of a field within its bounds; a warning and nothing when it
// is not one.
std::optional<long> ReadField(const PaneControl& control, long lowest, long highest) {
  const std::string& text = control.text;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise reject a
  // good number.
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // Only spaces and tabs may follow the digits: "12 " is accepted as 12, while "12a" and "1.5" are
  // refused because strspn stops before the end of the rest.
  bool blank = end != nullptr && std::strspn(end, " \t") == std::strlen(end);
  if (text.empty() || end == text.c_str() || !blank || errno == ERANGE) {
    ShowWarning(kWarnNotWholeNumber, text.c_str());
    return std::nullopt;
  }
  // Both bounds are inclusive. The warning names them, so the user sees the permitted range as
  // well as the text typed.
  if (value < lowest || value > highest) {
    ShowWarning(kWarnWholeNumberOutOfRange, text.c_str(), lowest, highest);
    return std::nullopt;
  }
  return value;
}

// Both arguments are numbers of stored strings. Any answer other than Yes counts as a refusal, so
// callers may overwrite a file only on true.
bool Ask(int32_t question, int32_t title) {
  std::string text = LoadNumberedString(static_cast<uint32_t>(question));
  std::string caption = LoadNumberedString(static_cast<uint32_t>(title));
  return ShowSinkBox(text.c_str(), caption.c_str(), kBoxYesNo) == kAnswerYes;
}

bool IsPdbHeaderRecord(const char* line) {
  // Each entry is six characters long because six are compared. "jrnl  " needs its two spaces:
  // without them the comparison would meet the end of the string at the fifth character and never
  // match a padded record name.
  static const char* const kRecords[] = {"header", "compnd", "source", "remark", "author", "jrnl  ", "revdat"};
  for (const char* record : kRecords) {
    if (strncasecmp(line, record, 6) == 0) return true;
  }
  return false;
}

std::vector<FileDialogFilter> ToDialogFilters(const std::vector<char>& filter) {
  std::vector<FileDialogFilter> rows;
  // The order of the rows is kept, since the dialog reports its choice as a row number that the
  // pane uses as an index into this same list.
  for (const FilterRow& row : SplitFileFilter(filter)) rows.push_back({row.text, row.pattern});
  return rows;
}

}  // namespace

// ---- Preview ------------------------------------------------------------------------------------------

std::optional<std::string> PreviewPdbHeader(const std::string& path, bool pdb) {
  // Nothing is returned when the file is missing or cannot be opened; a readable file without
  // leading comment lines gives an empty string instead. The caller relies on this difference: the
  // first leaves the comment box as it was, the second clears it.
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char line[256];
  while (text.size() < kPreviewLimit && std::fgets(line, sizeof line, file) != nullptr) {
    bool comment = line[0] == ';';
    // Reading ends at the first line that is neither a comment nor, for PDB, a header record, so
    // only the unbroken block at the top of the file is shown and the coordinates are not scanned.
    if (!comment && !(pdb && IsPdbHeaderRecord(line))) break;
    // Line ends and other trailing control characters are cut, but the first character is kept. A
    // line holding only ";" thus shrinks to length 1, and skipping the semicolon below still
    // leaves a valid empty string, shown as a blank line.
    size_t length = std::strlen(line);
    while (length > 1 && static_cast<unsigned char>(line[length - 1]) < 32) --length;
    line[length] = '\0';
    const char* shown = comment ? line + 1 : line;
    // The 2 counts the carriage return and line feed added below, the 1 a terminating null. With a
    // limit of 100 and 90 characters collected, a line of 7 still fits (90 + 7 + 3 = 100) and one
    // of 8 ends the preview with a warning.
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
  // Every control is created whatever the command is; OnInit then decides which are visible. The
  // other methods can therefore use the result of Find for these ids without testing it.
  controls_ = {
      {kPaneKvnLabel, PaneControlKind::Label, "KVN Options"},
      {kPaneVelocities, PaneControlKind::CheckBox, "&Velocities"},
      {kPanePdbLabel, PaneControlKind::Label, "PDB Options"},
      {kPaneHydrogens, PaneControlKind::CheckBox, "&Hydrogens"},
      {kPaneConnectivity, PaneControlKind::CheckBox, "Connectivit&y"},
      {kPaneSnapshotLabel, PaneControlKind::Label, "Snap Shot Period:"},
      {kPaneSnapshotPeriod, PaneControlKind::NumberField, ""},
      {kPaneSnapshotUnit, PaneControlKind::Label, "data steps"},
      {kPaneMechanicsLabel, PaneControlKind::Label, "&Mechanics Print Level:"},
      {kPaneMechanicsLevel, PaneControlKind::NumberField, ""},
      {kPaneAppend, PaneControlKind::CheckBox, "&Append"},
      {kPaneQuantumLabel, PaneControlKind::Label, "&Quantum Print Level:"},
      {kPaneQuantumLevel, PaneControlKind::NumberField, ""},
      {kPaneCommentLabel, PaneControlKind::Label, "Co&mments:"},
      {kPaneComment, PaneControlKind::MultiLineText, ""},
  };
  // The box takes the same limit as the preview, so a full preview fits into it.
  if (PaneControl* comment = Find(kPaneComment)) comment->limit = static_cast<int>(kPreviewLimit);
}

void FileOptionPane::Show(int id, bool visible) {
  if (PaneControl* control = Find(id)) control->visible = visible;
}

// Sets visibility and starting values from the command alone. Order matters: the save step hides
// the velocities box for a snapshot dialog, and the snapshot step after it shows the box again.
void FileOptionPane::OnInit() {
  bool save = command_ == kMenuFileSave || command_ == kMenuFileSaveAs;
  for (int id : {kPaneKvnLabel, kPaneVelocities, kPanePdbLabel, kPaneHydrogens, kPaneConnectivity}) Show(id, save);
  if (save) {
    Find(kPaneVelocities)->checked = GetVelocityInFile();
    Find(kPaneHydrogens)->checked = GetHydrogens();
    Find(kPaneConnectivity)->checked = GetConnectivity();
  }
  bool snapshot = command_ == kMenuComputeMolecularDynamics;
  for (int id : {kPaneSnapshotLabel, kPaneSnapshotPeriod, kPaneSnapshotUnit}) Show(id, snapshot);
  if (snapshot) {
    Show(kPaneVelocities, true);
    Find(kPaneVelocities)->checked = GetVelocityInFile();
    Find(kPaneSnapshotPeriod)->text = std::to_string(SnapshotPeriod());
  }
  bool log = command_ == kMenuFileStartLog;
  for (int id : {kPaneMechanicsLabel, kPaneMechanicsLevel, kPaneAppend, kPaneQuantumLabel, kPaneQuantumLevel})
    Show(id, log);
  if (log) {
    Show(kPaneCommentLabel, false);
    Show(kPaneComment, false);
    Find(kPaneAppend)->checked = FileDialogsState().logAppend != 0;
    Find(kPaneMechanicsLevel)->text = std::to_string(MechanicsLevel());
    Find(kPaneQuantumLevel)->text = std::to_string(QuantumLevel());
  }
  // Dialogs that write start with the document's own comment, ready to edit. In the others the box
  // only displays, so it is made read-only.
  if (save || snapshot) {
    size_t length = 0;
    Find(kPaneComment)->text = GetCommentText(&length);
  } else {
    Find(kPaneComment)->readOnly = true;
  }
}

void FileOptionPane::OnTypeChange(const std::string& path, int filterRow) { OnSelectionChange(path, filterRow); }

// filterRow counts from 1: row 1 is kvn and row 2 is PDB. The options of the type not chosen are
// disabled rather than hidden, and OnConfirm skips disabled controls, so their stored values
// survive.
void FileOptionPane::OnSelectionChange(const std::string& path, int filterRow) {
  bool save = command_ == kMenuFileSave || command_ == kMenuFileSaveAs;
  bool writes = save || command_ == kMenuComputeMolecularDynamics;
  if (command_ != kMenuFileStartLog && !writes && !path.empty()) {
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
  // Converts the dialog's row, counted from 1, to an index counted from 0.
  SelectFileTypeInDialog(filterRow - 1);
}

// Takes the default extension from the three characters before the last closing bracket of the row
// text: in "Molecule (*.KVN)" the bracket is at 15, so characters 12 to 14 give "KVN". A row
// outside the list, or a text without such a bracket, leaves the extension empty.
void FileOptionPane::SelectFileTypeInDialog(int row) {
  defaultExtension_.clear();
  if (row >= 0 && static_cast<size_t>(row) < filters_.size()) {
    const std::string& text = filters_[static_cast<size_t>(row)].text;
    size_t close = text.rfind(')');
    if (close != std::string::npos && close >= 3) defaultExtension_ = text.substr(close - 3, 3);
  }
  // Only the first two rows have a comment box. Hiding it also keeps OnConfirm from storing its
  // text, because that step requires a visible box.
  bool comments = (row == 0 || row == 1) && command_ != kMenuFileStartLog;
  Show(kPaneCommentLabel, comments);
  Show(kPaneComment, comments);
}

// Stores a setting only if its control is both visible and enabled, so a dialog cannot change
// options it did not offer. Apart from the log dialog, which has its own checks, it always
// accepts.
bool FileOptionPane::OnConfirm(const std::string& path, int) {
  if (command_ == kMenuFileStartLog) return ConfirmLogFile(path);
  PaneControl* velocities = Find(kPaneVelocities);
  if (velocities->visible && velocities->enabled) SetVelocityInFile(velocities->checked);
  PaneControl* hydrogens = Find(kPaneHydrogens);
  if (hydrogens->visible && hydrogens->enabled) SetHydrogens(hydrogens->checked);
  PaneControl* connectivity = Find(kPaneConnectivity);
  if (connectivity->visible && connectivity->enabled) SetConnectivity(connectivity->checked);
  PaneControl* period = Find(kPaneSnapshotPeriod);
  if (period->visible) {
    // An invalid period has been reported and is skipped.
    if (std::optional<long> value = ReadField(*period, 1, 2147483647L)) {
      // ReadField has already limited the value to 1 through 2147483647, so the narrowing to 32
      // bits loses nothing.
      DialogOptions()->SetSnapshotPeriod(static_cast<int32_t>(*value));
    }
  }
  // Only the dialogs that write keep the comment: an open dialog's box shows
  // the preview of another file.
  PaneControl* comment = Find(kPaneComment);
  bool writes = command_ == kMenuFileSave || command_ == kMenuFileSaveAs || command_ == kMenuComputeMolecularDynamics;
  if (writes && comment->visible && comment->enabled) SetCommentText(comment->text);
  return true;
}

bool FileOptionPane::ConfirmLogFile(const std::string& path) {
  // Both fields are read before either result is tested, so two bad entries give two warnings in
  // one attempt. Nothing is stored unless both are whole numbers from 0 to 9.
  std::optional<long> mechanics = ReadField(*Find(kPaneMechanicsLevel), 0, 9);
  std::optional<long> quantum = ReadField(*Find(kPaneQuantumLevel), 0, 9);
  if (!mechanics || !quantum) return false;
  DialogOptions()->SetMechanicsPrintLevel(static_cast<int32_t>(*mechanics));
  DialogOptions()->SetQuantumPrintLevel(static_cast<int32_t>(*quantum));
  bool append = Find(kPaneAppend)->checked;
  bool exists = ::access(path.c_str(), F_OK) == 0;
  std::FILE* file = nullptr;
  // Appending needs an existing file. With Append checked and no such file, the other branch
  // creates it without a question.
  if (append && exists) {
    file = std::fopen(path.c_str(), "a");
  } else {
    if (exists && !Ask(kQuestionLogExists, kTitleLogExists)) return false;
    // Mode "w" empties an existing file at this point, which is why the question has to come
    // first.
    file = std::fopen(path.c_str(), "w");
  }
  if (file == nullptr) {
    ShowWarning(kErrCreateFile, path.c_str());
    return false;
  }
  // The file was opened only to create or empty it and to prove that it can be written; no handle
  // is kept.
  std::fclose(file);
  FileDialogsState().logAppend = append ? 1 : 0;
  return true;
}

// Returns a reference to the shared record, so a change made through it shows up in the pane's
// check boxes the next time a save dialog opens.
PdbFileOptions& GetPdbFileOptions() { return FileDialogsState().pdb; }
int32_t GetLogAppendFlag() { return FileDialogsState().logAppend; }

// ---- Pickers --------------------------------------------------------------------------------------------

std::optional<ChosenFile> ChooseMoleculeFile(const char* title, int helpId, bool save) {
  FileDialogsState().helpId = helpId;
  FileOptionPane pane(save ? kMenuFileSave : kMenuFileOpen);
  platform::win::FileDialogRequest request;
  request.save = save;
  request.title = title;
  request.filters = ToDialogFilters(BuildFileFilter(kMoleculeFilterText));
  pane.SetFilters(request.filters);
  // File types count from 0 and rows from 1, so type 1 (PDB) selects row 2.
  request.filterRow = GetFileType() + 1;
  if (save) {
    // Save starts on the document's own type: the type its name says, not
    // the row an Open or a Merge left chosen.
    const int32_t own = FileTypeForPath(GetCurrentFileName());
    // A negative type means the name does not tell one; the row of the current file type then
    // stays.
    if (own >= 0) request.filterRow = own + 1;
  }
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY |
                  (save ? platform::win::OFN_PATHMUSTEXIST : platform::win::OFN_FILEMUSTEXIST);
  if (save) {
    // A name typed without an extension takes the chosen type's.
    request.defaultExtension = "kvn";
    request.extensionFollowsFilter = true;
  }
  request.pane = &pane;
  request.helpId = helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  if (!result.ok) {
    // Cancel and failure both arrive here. Code 0 produces no message, so only a real failure is
    // reported.
    ReportFileDialogError(result.errorCode);
    return std::nullopt;
  }
  return ChosenFile{result.path, result.filterRow};
}

std::optional<std::string> ChooseScriptFile(int* filterRow, bool run) {
  FileOptionPane pane(kMenuScriptOpenScript);
  platform::win::FileDialogRequest request;
  request.title = run ? "Run Script" : "Compile Script";
  request.filters = ToDialogFilters(BuildFileFilter(run ? kScriptFilterText : kCompileFilterText));
  pane.SetFilters(request.filters);
  // filterRow is optional and works both ways: a null pointer or a value below 1 starts on row 1,
  // and the row finally used is written back only when a file was chosen.
  request.filterRow = filterRow && *filterRow > 0 ? *filterRow : 1;
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY | platform::win::OFN_FILEMUSTEXIST;
  request.pane = &pane;
  request.helpId = FileDialogsState().helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  if (!result.ok) {
    ReportFileDialogError(result.errorCode);
    return std::nullopt;
  }
  if (filterRow) *filterRow = result.filterRow;
  return result.path;
}

namespace {

// Runs a dialog with the pane of `command`; the chosen path or nothing (a
// failure reported).
std::optional<platform::win::FileDialogResult> RunPaneDialog(platform::win::FileDialogRequest request,
                                                             int32_t command, int32_t filterText) {
  // The pane is a local object that the request merely points to, so it has to live until
  // RunFileDialog returns. The request is the caller's copy, which lets a caller pass the same one
  // again.
  FileOptionPane pane(command);
  request.filters = ToDialogFilters(BuildFileFilter(filterText));
  pane.SetFilters(request.filters);
  request.pane = &pane;
  request.helpId = FileDialogsState().helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  if (!result.ok) {
    ReportFileDialogError(result.errorCode);
    return std::nullopt;
  }
  return result;
}

// A plain open dialog of one filter row.
std::optional<std::string> RunPlainOpenDialog(const char* title, const char* text, const char* pattern) {
  platform::win::FileDialogRequest request;
  request.title = title;
  request.filters = {{text, pattern}};
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY;
  request.helpId = FileDialogsState().helpId;
  platform::win::FileDialogResult result = platform::win::RunFileDialog(request);
  // Unlike the dialogs with a pane, this one gives no message on failure; the caller cannot tell
  // it from a cancel.
  if (!result.ok) return std::nullopt;
  return result.path;
}

}  // namespace

// On entry path holds the proposed name, on success the chosen one; after a cancel it is
// unchanged. The help id is set first because RunPaneDialog reads it from the shared record.
bool ChooseLogFile(std::string* path, const std::string& logFolder) {
  FileDialogsState().helpId = 400;
  platform::win::FileDialogRequest request;
  request.save = true;
  request.title = "Start Log";
  request.initialFolder = logFolder;
  request.initialName = *path;
  request.defaultExtension = "LOG";
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY;
  std::optional<platform::win::FileDialogResult> result = RunPaneDialog(request, kMenuFileStartLog, kLogFilterText);
  if (!result) return false;
  *path = result->path;
  return true;
}

bool ChooseSnapshotSaveFile(std::string* path) {
  platform::win::FileDialogRequest request;
  request.save = true;
  request.title = RunKind() == 8 ? "Save Monte Carlo Snapshot" : "Save Dynamics Snapshot";
  request.defaultExtension = "kvn";
  request.flags = platform::win::OFN_EXPLORER | platform::win::OFN_HIDEREADONLY;
  for (;;) {
    // Cleared on each round, so path is empty after a cancel, whatever the caller passed in.
    path->clear();
    std::optional<platform::win::FileDialogResult> result = RunPaneDialog(request, kMenuComputeMolecularDynamics, kSnapshotFilterText);
    if (!result) return false;
    // Refusing to replace an existing file reopens the dialog instead of cancelling; the loop ends
    // only with a cancel, a new name or a Yes.
    if (::access(result->path.c_str(), F_OK) == 0 && !Ask(kQuestionSnapshotExists, kTitleSnapshotExists)) continue;
    *path = result->path;
    return true;
  }
}

bool ChooseSnapshotFile(std::string* path, void (*setCaption)(const char* caption)) {
  int32_t kind = RunKind();
  if (setCaption) {
    setCaption(kind == 7   ? "Langevin Dynamics Snapshots"
               : kind == 8 ? "Monte Carlo Snapshots"
                           : "Molecular Dynamics Snapshots");
  }
  bool proposed = false;
  std::string current = GetCurrentFileName();
  // A snapshot name is proposed only if the document is not kvn, has a name, and no snapshot name
  // is set yet. An existing snapshot name is never replaced here.
  if (GetFileType() != kFileTypeKvn && GetSnapshotFileName() == nullptr && !current.empty()) {
    std::string name = StripExtension(current.c_str()) + "." + GetFileTypeNameOf(kFileTypeKvn);
    SetSnapshotFileName(name.c_str());
    proposed = true;
  }
  int32_t type = GetFileType();
  // The file type is switched to kvn just for the dialog. The old type is saved above and put back
  // below, since it belongs to the open document.
  SetFileType(kFileTypeKvn);
  FileDialogsState().helpId = 448;
  bool chosen = false;
  ErrorFrame frame;
  try {
    // A NumberedError thrown in here ends at the empty handler with chosen still false, so the
    // type is restored and the proposed name withdrawn just as after a cancel.
    chosen = ChooseSnapshotSaveFile(path);
  } catch (const NumberedError&) {
  }
  SetFileType(type);
  // Only a name proposed by this call is removed; one that was set earlier stays even when the
  // user cancels.
  if (proposed && !chosen) SetSnapshotFileName(nullptr);
  PopErrorFrame(0);
  return chosen;
}

// Returns 1 only when the help viewer could show the chosen file. path is filled in as soon as a
// file is chosen, so it may be set although the result is 0.
int32_t OpenTutorialFile(std::string* path) {
  FileDialogsState().helpId = 368;
  std::optional<std::string> chosen = RunPlainOpenDialog("Open Tutorial File", "Tutorial (*.CHM)", "*.CHM");
  if (!chosen) return 0;
  *path = *chosen;
  platform::win::HelpRequest request;
  request.file = *chosen;
  request.command = platform::win::HELP_CONTENTS;
  if (platform::win::ShowHelp(request)) return 1;
  ShowSinkBox(
      "Bad choice! - still unable to find the tutorials (RUZARADODA.ROZ) at this location.  Please try again by "
      "clicking on the Tutorials menu item and then choose a directory (possibly on your original CD) where the "
      "tutorials reside.",
      "Error", kBoxOk);
  return 0;
}

int32_t ChooseRateDataFile(int32_t slot) {
  // These slots take a kvn molecule file, the other slots an ext file: slot 5 offers *.kvn and
  // slot 7 offers *.ext.
  bool kvn = slot == 4 || slot == 5 || slot == 6 || slot == 9 || slot == 10;
  std::optional<std::string> chosen =
      RunPlainOpenDialog("Get Rate Data File (must have Thermo, Vib, Rot)", kvn ? "Molecule (*.KVN)" : "External (*.EXT)",
                         kvn ? "*.kvn" : "*.ext");
  // A slot outside 1 to 10 stores nothing. The result is 1 even after a cancel, so it does not
  // tell whether a file was set.
  if (chosen && slot >= 1 && slot <= 10) DialogOptions()->SetRateDataFile(slot, chosen->c_str());
  return 1;
}

int32_t ChooseEquilibriumDataFile(int32_t slot) {
  bool kvn = slot >= 5 && slot <= 8;
  std::optional<std::string> chosen =
      RunPlainOpenDialog("Get Equilibrium Data File (must have Thermo, Vib, Rot)",
                         kvn ? "Molecule (*.KVN)" : "External (*.EXT)", kvn ? "*.kvn" : "*.ext");
  if (chosen && slot >= 1 && slot <= 8) DialogOptions()->SetEquilibriumDataFile(slot, chosen->c_str());
  return 1;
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

// Returns 0 without showing anything for code 0, otherwise the answer of the message box.
int32_t ReportFileDialogError(uint32_t code) {
  if (code == 0) return 0;
  std::string text = LoadNumberedString(static_cast<uint32_t>(FileDialogErrorMessage(code)));
  return ShowSinkBox(text.c_str(), "Error", kBoxOk | kBoxIconError);
}

int32_t GetDialogHelpId() { return FileDialogsState().helpId; }
void SetDialogHelpId(int32_t id) { FileDialogsState().helpId = id; }

// Replaces the whole record, so the PDB options return to their defaults along with the help id
// and the append flag.
void ResetFileDialogState() { FileDialogsState() = FileDialogsData{}; }

}  // namespace files
