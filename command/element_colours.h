// The element colours the user chose. The settings keep them in the "Colors"
// key (or INI section): one value per element whose colour differs from the
// built-in table, named by the element symbol, holding the colour word of
// kElementColourWords counted from -1 ("black" is colour 0). Scripts set them
// with color-element.
#pragma once

#include <string>
#include "command/command_namespace.h"

namespace platform {
class RegistryKey;
}

namespace command {

// Gives each element named in the key the colour of its word; values that
// name no element or no colour are passed over (the colour stays).
void ReadElementColours(const platform::RegistryKey& key);
// Clears the key and writes the colours that differ from the built-in table.
void WriteElementColours(platform::RegistryKey& key);

// The same for the "Colors" section of an INI file.
void ReadElementColoursFromIni(const std::string& iniPath);
void WriteElementColoursToIni(const std::string& iniPath);

// color-element (element number, colour word): registered by the command
// language at start-up.
void RegisterElementColourCommand();

}  // namespace command
