// Property files: computed results (orbitals, dipole moment, UV and IR
// spectra) as plain text between "[TVH begin]" and "[TVH end]", one section
// per command-language item: a header line with the item's name in square
// brackets and its value in the language's text form, continued over lines
// that end in a backslash; lines starting with ';' are comments. Reading
// assigns each wanted section to its item as an assignment statement would;
// switches choose which groups are exported and which are imported.
#pragma once

#include <cstdint>
#include <string>
#include "files/files_namespace.h"

namespace files {

// The eight switches and the two script commands (start-up).
void RegisterPropertyFileVariables();
// File > Export and File > Import: the options dialog, the file dialog, then
// the file. Nothing to export: status 6149.
void ExportPropertiesCommand();
void ImportPropertiesCommand();
void InstallPropertyFileMenuHandlers();

// Writes the wanted groups whose results exist; 12592 when the file cannot be
// made, 12848 when it cannot be written (the old file then stays).
int32_t WritePropertyFile(const char* path);
// Assigns the sections whose import gate is open; true when any was
// assigned. 12592 when the file cannot be opened, 18768 without the begin
// marker (nothing assigned); a file without its end marker keeps what was
// assigned and warns (18769); a value its item refuses ends the import with
// that item's error.
bool ImportPropertyFile(const char* path);
// The same for the rate and equilibrium plots: coordinates and the second
// energy item are not read, and an energy read is not marked imported.
bool ReadPropertyFile(const char* path);

// The import gates that only the computation plots open.
void SetPropertyImportGates(bool coordinates, bool totalEnergy, bool inertia);
// Whether a total energy came from an import (the computation results use
// it), and whether the IR spectrum read last is stale.
bool WasEnergyImported();
bool IsIrImportStale();

// A value text as the file holds it: lines broken after a blank or comma
// once more than 72 characters stand on the line, each broken line ending
// in a backslash; a final line feed.
std::string WrapPropertyValue(const std::string& text);

void ResetPropertyFiles();

}  // namespace files
