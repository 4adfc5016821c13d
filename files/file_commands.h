// The File menu commands (New, Open, Merge, Save, Save As, Open Script and
// the recent files) and the script commands that open, merge and write
// molecule files and choose a parameter set.
#pragma once

#include <cstdint>
#include <vector>

// ---- Numbers --------------------------------------------------------------------------------------------

inline constexpr int32_t kMenuFirstRecentFile = 20609;  // to 20612


inline constexpr const char* kFileOpenFailed = "File open failed.";

inline constexpr int32_t kCalculationAbInitio = 2;
inline constexpr int32_t kCalculationDensityFunctional = 3;

// ---- Hooks --------------------------------------------------------------------------------------------

// Services of the other subsystems that the commands use. Null members keep
// their defaults, written beside them.
struct FileCommandHooks {
  // New: atom colours by element, Balls and Cylinders... made Sticks,
  // software drawing scale 1, zoom 0.625, annotations deleted, workspace
  // reset, view reset, results reset, grids and contour plot dropped,
  // quantum results released, dipole hidden, a redraw. Default: the system
  // emptied.
  void (*resetForNew)() = nullptr;
  // Open: atom colours by element again. Default: nothing.
  void (*resetAtomColours)() = nullptr;
  // Open and Merge: a rendering method of 4101 becomes 4096. Default: nothing.
  void (*leaveRenderMethod4101)() = nullptr;
  // The total charge and the multiplicity (24963, 24903) back to 0 and 1,
  // each announced when it changed. Default: the native text's values.
  void (*resetChargeAndMultiplicity)() = nullptr;
  // Runs a script file: row 1 text, 2 compiled, 3 Tcl. Default: nothing.
  void (*runScriptFile)(const char* path, int32_t row) = nullptr;
  // The parameter-set names of the current force field (separated by blanks,
  // commas or tabs) and the choice of one by index. Default: none.
  const char* (*parameterSetNames)() = nullptr;
  void (*selectParameterSet)(int32_t index) = nullptr;
  // Sends the Save command to the main window (the answer to "save
  // changes?"). Default: SaveCommand.
  void (*sendSaveCommand)() = nullptr;
};
void SetFileCommandHooks(const FileCommandHooks& hooks);

// ---- Menu commands ------------------------------------------------------------------------------------------

void NewCommand();
void OpenCommand();
void MergeCommand();
// 1 on success.
int32_t SaveCommand();
int32_t SaveAsCommand();
void OpenScriptCommand();
// The recent-file items 20609 to 20612.
void OpenRecentFileCommand(int32_t menuId);

// ---- Entries for other subsystems ------------------------------------------------------------------------------

// Test-opens the file ("File open failed." when it cannot be read; 0), reads
// it replacing the system, makes it the first recent file and the current
// file (its full path), clears the modified flag; 1.
int32_t OpenMoleculeFileByName(const char* path);
// Reads the file replacing (or merging into) the system. Replacing makes the
// full path the current file and clears the modified flag; merging keeps the
// current file and marks the system changed.
void OpenNamedMoleculeFile(const char* path, int32_t replace);
// The file named on the command line, and open-file.
void OpenFileEntry(const char* path);
// merge-file.
void OpenFileScriptEntry(const char* path);
// write-file: asks before replacing another file than the current one,
// writes in the current type, and on success makes the path current and
// clears the modified flag.
void SaveMoleculeFileAs(const char* path);
// use-parameter-set.
void SelectParameterSetByName(const char* commandName, const char* setName);

// 0: stop; 1: go on. Yes sends Save and goes on only when it cleared the
// modified flag.
int32_t AskSaveChanges(const char* fileName, int32_t withCancel);
int32_t AskSaveChangesWithCancel(const char* fileName);
// Before the program closes: asks (with Cancel) only for a changed system;
// 1 to go on. The start-up hook `askSaveChanges`.
int32_t ConfirmDocumentClose();

// ---- Registration ------------------------------------------------------------------------------------------------

// Binds open-file, merge-file, write-file and use-parameter-set.
void RegisterFileScriptCommands();

// The menu commands this module handles, for the menu command dispatcher.
struct MenuHandlerEntry {
  int32_t id;
  void (*handler)();
};
const std::vector<MenuHandlerEntry>& FileMenuHandlers();

// Installs the handlers of the File and Edit menu commands of this module
// with the menu command dispatcher (start-up).
void InstallFileMenuHandlers();
// Runs one of those commands by id; false for an id this module lacks.
bool RunFileMenuCommand(int32_t id);

// The file named on the command line: the file type (0 kvn, 1 PDB), then
// OpenFileEntry. The start-up hook `openMoleculeFile`.
void OpenFileFromCommandLine(const char* path, int32_t fileType);

// Start-up in one call: the document's items, the document services, the
// script commands of this subsystem, the undo copies in the heap's registry,
// and the File and Edit menu handlers.
void RegisterFileSubsystem();

// Back to the start state (tests).
void ResetFileCommands();
