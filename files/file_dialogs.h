// The workbench's side of the file dialogs: the option pane below the
// standard controls (native-text and PDB options, the comment box with a
// preview of the selected file's comments), the molecule and script file
// pickers, and the messages for failed dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/file_dialog.h"
#include "files/files_namespace.h"

namespace files {

// Commands a dialog serves.

// Controls of the option pane.
inline constexpr int kPaneCommentLabel = 4096;
inline constexpr int kPaneComment = 4097;
inline constexpr int kPaneKvnLabel = 4098;
inline constexpr int kPaneVelocities = 1040;
inline constexpr int kPanePdbLabel = 4099;
inline constexpr int kPaneHydrogens = 4100;
inline constexpr int kPaneConnectivity = 4101;
inline constexpr int kPaneSnapshotLabel = 4102;
inline constexpr int kPaneSnapshotPeriod = 4103;
inline constexpr int kPaneSnapshotUnit = 4104;
inline constexpr int kPaneMechanicsLabel = 1041;
inline constexpr int kPaneMechanicsLevel = 1042;
inline constexpr int kPaneQuantumLabel = 1043;
inline constexpr int kPaneQuantumLevel = 1044;
inline constexpr int kPaneAppend = 1045;

inline constexpr size_t kPreviewLimit = 61440;

// The comment lines of a native text file (";" lines without the ";") or,
// with `pdb`, the header records of a PDB file, CR LF after each; the first
// other line ends the preview. Nothing when the file does not exist or cannot
// be read.
std::optional<std::string> PreviewPdbHeader(const std::string& path, bool pdb);

// The option pane of the molecule and script dialogs.
class FileOptionPane : public platform::win::FileDialogPane {
 public:
  explicit FileOptionPane(int32_t command);
  void OnInit() override;
  void OnSelectionChange(const std::string& path, int filterRow) override;
  void OnTypeChange(const std::string& path, int filterRow) override;
  bool OnConfirm(const std::string& path, int filterRow) override;
  // The extension of the chosen filter row (three characters before its ")").
  const std::string& DefaultExtension() const { return defaultExtension_; }

 private:
  void SelectFileTypeInDialog(int row);
  void Show(int id, bool visible);
  bool ConfirmLogFile(const std::string& path);
  int32_t command_;
  std::string defaultExtension_;
  std::vector<platform::win::FileDialogFilter> filters_;

 public:
  // The dialog's filter rows, for the default extension of a chosen row.
  void SetFilters(const std::vector<platform::win::FileDialogFilter>& filters) { filters_ = filters; }
};

// The Append box of the last confirmed Start Log dialog.
int32_t GetLogAppendFlag();

// The PDB options the pane shows and sets (hydrogens-in-pdb and
// connect-records-in-pdb keep their values here).
struct PdbFileOptions {
  bool hydrogens = true;
  bool connectivity = true;
};
PdbFileOptions& GetPdbFileOptions();

// The molecule file dialog of Open, Merge (`save` false) or Save As (`save`
// true): the filter of message 10000 with the converter rows, the current
// type's row, the pane. On OK the chosen row and path; a failure is reported.
struct ChosenFile {
  std::string path;
  int filterRow = 1;
};
std::optional<ChosenFile> ChooseMoleculeFile(const char* title, int helpId, bool save);

// The Run Script (run true) or Compile Script dialog; the filter row comes
// from and goes back to `filterRow`.
std::optional<std::string> ChooseScriptFile(int* filterRow, bool run);

// The Start Log dialog: a proposal in, the choice out. The pane checks the
// print levels (0 to 9) and prepares the file: kept for Append, else emptied
// after asking when it exists.
bool ChooseLogFile(std::string* path, const std::string& logFolder);
// The snapshot save dialog; an existing file is replaced only after asking
// (No shows the dialog again).
bool ChooseSnapshotSaveFile(std::string* path);
// Sets the owner's caption (through `setCaption`) and runs the snapshot save
// dialog with the native type; when the document is of another type and has
// no snapshot name, the current file's name with the native extension is the
// snapshot name meanwhile (kept only when a file is chosen).
bool ChooseSnapshotFile(std::string* path, void (*setCaption)(const char* caption));
// Lets the user locate the tutorial help file and opens it; 1 when shown.
int32_t OpenTutorialFile(std::string* path);
// The data files of the rate (slots 1-10) and equilibrium (1-8) calculations;
// always 1.
int32_t ChooseRateDataFile(int32_t slot);
int32_t ChooseEquilibriumDataFile(int32_t slot);

// Shows the message of a dialog failure (code 0 shows nothing and answers 0).
int32_t ReportFileDialogError(uint32_t code);
// The message number of a failure code.
int32_t FileDialogErrorMessage(uint32_t code);

// The help number of the dialog now running (F1 inside a file dialog).
int32_t GetDialogHelpId();
void SetDialogHelpId(int32_t id);

// Back to the start state (tests).
void ResetFileDialogState();

}  // namespace files
