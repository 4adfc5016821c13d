// The File menu commands (New, Open, Merge, Save, Save As, Open Script and
// the recent files) and the script commands that open, merge and write
// molecule files and choose a parameter set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "files/files_namespace.h"

namespace files {

// ---- Numbers --------------------------------------------------------------------------------------------

// The first of the four recent-file items; the others follow it.
inline constexpr int32_t kMenuFirstRecentFile = kMenuFile1None;


inline constexpr int32_t kCalculationAbInitio = 2;
inline constexpr int32_t kCalculationDensityFunctional = 3;

// ---- Menu commands ------------------------------------------------------------------------------------------

void NewCommand();
void OpenCommand();
void MergeCommand();
// 1 on success.
int32_t SaveCommand();
// True when the user may write `path`: an existing file that is writable, or
// a new one in a writable folder. Save of a file the user may not write runs
// Save As instead.
bool MayWriteFile(const std::string& path);
int32_t SaveAsCommand();
void OpenScriptCommand();
// The four recent-file items, by their ids.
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

// The records of the File menu commands of this module (and Script > Open
// Script): their items, handlers and undo copies.
const std::vector<MenuCommandRecord>& FileMenuRecords();

// Registers the records of the File and Edit menu commands of this module
// with the menu command dispatcher, and the undo copy with its role
// (start-up).
void InstallFileMenuHandlers();

// The file named on the command line: the file type (0 kvn, 1 PDB), then
// OpenFileEntry. The start-up hook `openMoleculeFile`.
void OpenFileFromCommandLine(const char* path, int32_t fileType);

// Start-up in one call: the roles this folder declares, the document's items,
// the document services, the script commands of this subsystem, the undo
// copies in the heap's registry, and the File and Edit menu handlers.
void RegisterFileSubsystem();

// Back to the start state (tests).
void ResetFileCommands();

}  // namespace files
