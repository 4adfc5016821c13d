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

// Commands a dialog serves.
inline constexpr int32_t kDialogOpen = 20619;  // Open and Merge
inline constexpr int32_t kDialogSaveAs = 20622;
inline constexpr int32_t kDialogSaveAsAlt = 20623;
inline constexpr int32_t kDialogSnapshot = 20532;
inline constexpr int32_t kDialogStartLog = 20625;
inline constexpr int32_t kDialogOpenScript = 20707;

// Controls of the option pane.
inline constexpr int kPaneCommentLabel = 4096;
inline constexpr int kPaneComment = 4097;
inline constexpr int kPaneKvnLabel = 4098;
inline constexpr int kPaneVelocities = 1040;
inline constexpr int kPanePdbLabel = 4099;
inline constexpr int kPaneHydrogens = 4100;
inline constexpr int kPaneConnectivity = 4101;

inline constexpr int32_t kWarnPreviewFull = 13296;   // d: 61440
inline constexpr int32_t kScriptFilterText = 10016;
inline constexpr int32_t kCompileFilterText = 10017;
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
  int32_t command_;
  std::string defaultExtension_;
  std::vector<platform::win::FileDialogFilter> filters_;

 public:
  // The dialog's filter rows, for the default extension of a chosen row.
  void SetFilters(const std::vector<platform::win::FileDialogFilter>& filters) { filters_ = filters; }
};

// Where the PDB options live (the PDB module's items). Defaults: kept here.
struct PdbOptionHooks {
  bool (*getHydrogens)() = nullptr;
  void (*setHydrogens)(bool on) = nullptr;
  bool (*getConnectivity)() = nullptr;
  void (*setConnectivity)(bool on) = nullptr;
};
void SetPdbOptionHooks(const PdbOptionHooks& hooks);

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

// Shows the message of a dialog failure (code 0 shows nothing and answers 0).
int32_t ReportFileDialogError(uint32_t code);
// The message number of a failure code.
int32_t FileDialogErrorMessage(uint32_t code);

// The help number of the dialog now running (F1 inside a file dialog).
int32_t GetDialogHelpId();
void SetDialogHelpId(int32_t id);

// Back to the start state (tests).
void ResetFileDialogState();
