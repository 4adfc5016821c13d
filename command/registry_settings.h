// Settings in the per-user registry (platform/registry: HKEY_CURRENT_USER is
// a file under $XDG_CONFIG_HOME/quelmar). Start-up reads them, exit writes
// them; the first start of a user finds no key, says so, and writes the
// defaults.
//
// Layout: the root "SOFTWARE\Brovanti\Quelmar\1.0" with the keys "Path"
// (folders, data files, recent files), "Preferences", "Network", "Compute",
// "AbInitio", "Colors", "BasisSet", "Filter" and one key per force-field
// family ("amber", "bio+", ...) with a sub-key per parameter set. Every value
// is text (the codecs of core/settings_codecs.h); a missing key or value is
// never an error: the current value stays.
//
// The values of "Preferences", "Network" and "Compute" pass through the
// settings record (command/settings_record.h), whose table of fields names
// the key of each. The keys of the other modules ("AbInitio", the
// computation options, the converter rows) are read and written by their
// settings owners (SettingsOwner::ReadRegistryKeys, WriteRegistryKeys), the
// force-field keys by the role below; a module that is not there leaves its
// values in the registry as the user had them, since a write replaces only
// the values it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace platform {
class RegistryKey;
}

namespace command {

class SettingsRecord;

inline constexpr const char* kSettingsRootKey = "SOFTWARE\\Brovanti\\Quelmar\\1.0";

// ---- Folders and files of the "Path" key ------------------------------------------------------------

// Folders end in '/'.
struct ProgramPaths {
  std::string programFolder;           // ChemExePath
  std::string parameterFolder;         // VuvoRaduZivu: the run-files folder
  std::string logFolder;               // ChemLogPath
  std::string scriptFolder;            // ChemScriptPath
  std::string tempFolder;              // ChemTempPath
  std::string tutorFolder;             // ChemTutorPath
  std::string quelmarTutorFolder;      // QuelmarTutorPath
  std::string quelmarReferenceFolder;  // QuelmarReferencePath
  // ReactionKVNFileA.. ReactionDataFileA.. EquilibriumKVNFileA.. EquilibriumDataFileA..
  // PreviousFile1..4, by value name, in the order written.
  std::vector<std::pair<std::string, std::string>> files;
  int32_t batchIndex = 0;  // BatchIndex
};

ProgramPaths& GetProgramPaths();
// A named file text of the "Path" key (empty when unknown).
std::string GetPathFile(const std::string& valueName);
void SetPathFile(const std::string& valueName, const std::string& text);

// Reads the "Path" key; each folder left empty, or naming no existing
// folder, gets its default: the run-files folder "<program folder>/../runfiles"
// (normalised), the per-user data folder for logs, the current folder for
// scripts and the system's temporary folder for the rest. The program folder
// is always the folder of the running program (ChemExePath is written for
// other programs, never trusted over that). With the INI store every folder
// gets its default.
void ReadProgramPaths();
void WriteProgramPaths();

// ---- Lists of "BasisSet" and "Filter" ------------------------------------------------------------------

struct BasisSetEntry {
  std::string name;
  std::string file;
};
struct ConverterEntry {
  std::string description;  // the value name
  std::string pattern;
  std::string library;
  std::string shortName;
};
// Held here until their owners (the computations, the file types) take them.
std::vector<BasisSetEntry>& BasisSetEntries();
std::vector<ConverterEntry>& ConverterEntries();

void ReadBasisSetSettings();
void WriteBasisSetSettings();
// "%s|%s|%s": split at the first two '|'; a text with fewer leaves the
// missing parts empty.
void ReadFilterSettings();
// The current entries, then always the four built-in converters.
void WriteFilterSettings();
// The settings owner of the basis sets and the converter rows in the INI
// store (start-up).
void InstallSettingsListsOwner();

// ---- Record sections --------------------------------------------------------------------------------------

// Read the named fields of one key into the record (missing values keep the
// record's value).
void ReadPreferences(SettingsRecord* record);
void ReadNetworkSettings(SettingsRecord* record);
void ReadComputeChoices(SettingsRecord* record);
// Write the known fields of one key; a key that cannot be created shows
// "OPEN: registry path %s failed." and writes nothing.
void WritePreferences(const SettingsRecord& record);
void WriteNetworkSettings(const SettingsRecord& record);
void WriteComputeChoices(const SettingsRecord& record);

// ---- Other modules' keys ------------------------------------------------------------------------------------

// A key below the settings' root: opened (closed when missing) or created.
// The settings owners read and write their own keys with them
// (SettingsOwner::ReadRegistryKeys and WriteRegistryKeys).
platform::RegistryKey OpenSettingsKey(const char* sub);
platform::RegistryKey CreateSettingsKey(const char* sub);

// The force fields' part of the settings.
class ForceFieldSettings {
 public:
  virtual ~ForceFieldSettings() = default;
  // Writes each force field's keys (the parameter sets). Stand-in: nothing.
  virtual void WriteKeys() {}
  // Asks every force field for its parameter-set names. Stand-in: nothing.
  virtual void QueryParameterSetNames() {}
  // Forgets the parameter sets read so far, so that the next query reads
  // them from the settings again. Stand-in: nothing.
  virtual void ForgetParameterSets() {}
};
RoleSlot<ForceFieldSettings>& ForceFieldSettingsRole();

// The default force-field keys of the first run; a key that cannot be
// created shows "Failed Key Open: %s" and ends the routine.
void WriteForceFieldDefaults();

// ---- Start-up and exit ----------------------------------------------------------------------------------------

// True when the root key exists; else shows the welcome box and answers false.
bool ShowFirstRunWelcome();
// Start-up: collect the record, welcome and write the defaults on the first
// run, read every key, apply the record.
void ReadSettingsFromRegistry();
// Exit (and the first run): every key in one registry write.
void SaveSettingsToRegistry();

// By the store chosen (settings_record.h): the registry, or the INI file and
// the snapshot.
void ReadSettingsAtStartup();
// True when the user's settings file could not be read at start-up: the
// program then runs with its defaults and saves nothing (the file is kept).
bool AreSettingsDamaged();
void SaveSettingsAtExit();

// Forgets the paths and lists (tests).
void ResetRegistrySettings();

}  // namespace command
