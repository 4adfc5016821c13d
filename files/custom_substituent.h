// The custom substituent: Build > Save Substituent writes the whole system
// (its selected atom marks where the group attaches) to the user's
// "customsubstituent.kvn"; Build > Substitute Selected H > Custom reads it
// back as a new molecule and joins it in place of the first selected
// hydrogen of the host, then builds the group in place.
#pragma once

#include <string>
#include "files/files_namespace.h"

namespace files {

// The file read: the user's saved group, else the one shipped with the program.
std::string CustomSubstituentReadPath();
// The file written: in the per-user data folder.
std::string CustomSubstituentWritePath();

void CustomSubstituentCommand();
void SaveCustomSubstituent();

// Start-up: the two menu handlers.
void RegisterCustomSubstituentCommands();

}  // namespace files
