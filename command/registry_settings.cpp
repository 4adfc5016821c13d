/*
 * Moves settings between memory and the per-user registry at start-up and exit, or calls the
 * snapshot routines when the registry is not the chosen store. Folders, basis sets and converter
 * rows live in one static state object, while the other named values pass through a SettingsRecord
 * that is collected, filled key by key and then applied. Start-up resolves the folders first,
 * writes defaults if the root key is missing, reads the keys and finally remembers a baseline.
 * Saving collects a fresh record and writes the keys in one merging batch, unless start-up marked
 * the settings file as damaged.
 */
#include "command/registry_settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "command/element_colours.h"
#include "core/error_frames.h"
#include "command/message_sink.h"
#include "command/settings_record.h"
#include "core/checked_files.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/registry/profile_ini.h"
#include "platform/registry/registry.h"
#include "lexory/ids.h"

namespace command {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

constexpr int32_t kBuiltInBasisSetList = 8757;
// Counts characters without the terminator, so buffers are declared one larger: 261 bytes for 260
// characters.
constexpr size_t kMaxPathText = 260;
constexpr const char* kWelcomeTitle = "Welcome to Quelmar";
constexpr const char* kWelcomeText =
    "Quelmar has been configured with default\nsettings since this is your first time\nrunning Taviro on this system.";

// Both the reader and the writer of the "Path" key walk this table. A name given to SetPathFile
// that is not listed here stays in memory and is not saved.
const char* const kPathFileNames[] = {
    "ReactionKVNFileA",     "ReactionKVNFileB",     "ReactionKVNFileC",     "ReactionKVNFileD",
    "ReactionKVNFileTS",    "ReactionDataFileA",    "ReactionDataFileB",    "ReactionDataFileC",
    "ReactionDataFileD",    "ReactionDataFileTS",   "EquilibriumKVNFileA",  "EquilibriumKVNFileB",
    "EquilibriumKVNFileC",  "EquilibriumKVNFileD",  "EquilibriumDataFileA", "EquilibriumDataFileB",
    "EquilibriumDataFileC", "EquilibriumDataFileD", "PreviousFile1",        "PreviousFile2",
    "PreviousFile3",        "PreviousFile4",
};

// The same four parts as a ConverterEntry, held as pointers to literals so that the table is
// constant data.
struct FixedConverter {
  const char* description;
  const char* pattern;
  const char* library;
  const char* shortName;
};
// Written after the entries of the list, so that under an equal description the row from this
// table is the one that remains in the registry.
const FixedConverter kFixedConverters[] = {
    {"MDL MOL", "*.mol", "molkvn.so", "MOL"},
    {"MOPAC Z-Matrix", "*.zmt", "zmatkvn.so", "ZMT"},
    {"Tripos MOL2", "*.ml2", "ml2kvn.so", "ML2"},
    {"ChemDraw CHM", "*.chm", "chmkvn.so", "CHM"},
};

// A default-constructed value is the state before anything is read; ResetRegistrySettings assigns
// one to start again.
struct RegistrySettingsData {
  ProgramPaths paths;
  std::vector<BasisSetEntry> basisSets;
  std::vector<ConverterEntry> converters;
  bool damaged = false;  // the user's settings file could not be read this run
};

// Built on the first call, so it does not depend on the order in which static objects of other
// modules are constructed. A reset assigns into the same object, so a reference from
// GetProgramPaths or the list accessors still refers to the live member, though references to list
// elements do not survive.
RegistrySettingsData& RegistrySettingsState() {
  static RegistrySettingsData state;
  return state;
}

std::string KeyPath(const char* sub) { return std::string(kSettingsRootKey) + "\\" + sub; }

std::string ApplicationTitle() {
  std::string name = LoadNumberedString(kApplicationNameText);
  return name.empty() ? std::string("Quelmar") : name;
}

// The format must hold exactly one %s. snprintf cuts the message at 599 characters, so a very long
// path shortens the box text and cannot overrun the buffer.
void ShowFailure(const char* format, const std::string& path) {
  char text[600];
  std::snprintf(text, sizeof text, format, path.c_str());
  ShowSinkBox(text, ApplicationTitle().c_str(), kBoxOk | kBoxIconError);
}

}  // namespace

// Creates a key below the root; a closed key (after the box) when it cannot.
RegistryKey CreateSettingsKey(const char* sub) {
  std::string path = KeyPath(sub);
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, path);
  if (!key.IsOpen()) ShowFailure("OPEN: registry path %s failed.", path);
  return key;
}

RegistryKey OpenSettingsKey(const char* sub) { return RegistryKey::Open(RegistryRoot::CurrentUser, KeyPath(sub)); }

namespace {

std::string CurrentFolder() {
  char buffer[kMaxPathText + 1];
  GetCurrentDirectoryPath(buffer, sizeof buffer);
  return buffer;
}

std::string SystemTempFolder() {
  // The error_code form reports failure without throwing, so a missing temporary folder leads to
  // "/tmp" and start-up goes on.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

std::string WithSlash(std::string folder) {
  // An empty folder becomes "/", the root of the file system. Callers must therefore put in the
  // default before calling this, or test for empty as ReadProgramPaths does for the parameter
  // folder.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ReadPathText(const RegistryKey& key, const char* name) {
  char buffer[kMaxPathText + 1];
  int size = static_cast<int>(sizeof buffer);
  ReadRegistryString(key, name, "", buffer, &size);
  return buffer;
}

// A stored folder that no longer exists (a removed install, another
// machine's settings) counts as empty, so that its default applies.
std::string ReadFolder(const RegistryKey& key, const char* name) {
  std::string folder = ReadPathText(key, name);
  std::error_code ec;
  // With the error_code form a folder that cannot be examined also answers false, and so is
  // cleared like a missing one.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) folder.clear();
  return folder;
}

// ---- Fields of the record ----------------------------------------------------------------------------

void ReadRecordKey(const char* keyName, SettingsRecord* record) {
  RegistryKey key = OpenSettingsKey(keyName);
  if (!key.IsOpen()) return;
  for (const SettingsField& f : SettingsFields()) {
    // Fields flagged kFieldWrittenWhenOn are written by WriteRecordKey but not read back here. The
    // key name is compared with strcmp, so its case must match the field table exactly.
    if (std::strcmp(f.key, keyName) != 0 || (f.flags & (kFieldIniOnly | kFieldWrittenWhenOn)) != 0) continue;
    std::string text;
    // A missing value leaves what the caller's record already holds, which at start-up is the
    // value gathered by CollectSettingsRecord.
    if (!key.QueryString(f.name, &text)) continue;
    // The field size includes a terminator: with a size of 10, a text of 9 characters passes whole
    // and one of 10 is cut to 9. A text field must have a size of at least 1, or the subtraction
    // would wrap.
    if (f.kind == SettingKind::Text && text.size() >= f.size) text.resize(f.size - 1u);
    DecodeSettingText(record, f, text);
  }
}

void WriteRecordKey(const char* keyName, const SettingsRecord& record, RegistryKey& key) {
  for (const SettingsField& f : SettingsFields()) {
    // A field the record does not know is skipped, so the value stored by an earlier run is left
    // alone.
    if (std::strcmp(f.key, keyName) != 0 || (f.flags & kFieldIniOnly) != 0 || !record.IsKnown(f)) continue;
    if ((f.flags & kFieldWrittenWhenOn) != 0) {
      // Any non-zero value is written as 1; zero writes nothing.
      if (record.GetInt(f.name) != 0) WriteRegistryBool(key, 1, f.name);
      continue;
    }
    switch (f.kind) {
      case SettingKind::Double:
        WriteRegistryDouble(key, record.GetDouble(f.name), f.name);
        break;
      case SettingKind::Integer:
        WriteRegistryInt(key, record.GetInt(f.name), f.name);
        break;
      case SettingKind::Boolean:
        WriteRegistryBool(key, record.GetInt(f.name), f.name);
        break;
      case SettingKind::Choice: {
        std::string word;
        LoadListWord(&word, record.GetInt(f.name), f.listId, f.base);
        // A value the word list does not name is kept as its number.
        if (word.empty())
          WriteRegistryInt(key, record.GetInt(f.name), f.name);
        else
          WriteRegistryString(word.c_str(), key, f.name);
        break;
      }
      case SettingKind::Text:
        WriteRegistryString(record.GetText(f.name).c_str(), key, f.name);
        break;
    }
  }
}

void WriteRecordSection(const char* keyName, const SettingsRecord& record) {
  RegistryKey key = CreateSettingsKey(keyName);
  if (!key.IsOpen()) return;
  WriteRecordKey(keyName, record, key);
  // Written after the record's fields, so this constant is what the key ends up with whatever the
  // record holds.
  if (std::strcmp(keyName, "Compute") == 0) WriteRegistryInt(key, -1, "MechanicsComponentFlags");
}

// ---- Force-field defaults -----------------------------------------------------------------------------

struct Value {
  const char* name;
  // Not owned: either a literal or the c_str() of a string in the caller's keep list, which must
  // stay in place until the value has been written.
  const char* data;
};

// The path is relative to the settings root; KeyPath puts the root in front when the key is
// created.
struct DefaultKey {
  const char* path;
  std::vector<Value> values;
};

// Builds the values of a set whose files are named after it. The names are made at run time, so
// they are stored in keep and the returned values only point at them; keep must outlive the result
// and must not reallocate.
std::vector<Value> PatternSet(const std::string& set, std::vector<std::string>* keep) {
  // bio85, charmm19 and charmm22 name every file after the set, the 1-4 van
  // der Waals table (n14) too: without it their 1-4 pairs would take the
  // ordinary van der Waals values, which CHARMM replaces for its 1-4 pairs.
  // charmm22 adds its Urey-Bradley terms (ub), without which its bends lack
  // the 1-3 stretch CHARMM puts beside them.
  const char* endings[] = {"str", "ben", "tor", "imp", "nbd", "npr", "n14", "ub"};
  // The order of the endings fixes the indexes used below: b + 0 is "str" and b + 7 is "ub".
  // Changing the list means changing those indexes and the 8 that is subtracted.
  for (const char* e : endings) keep->push_back(set + e + ".txt");
  const std::vector<std::string>& k = *keep;
  // Start of the eight names just added. Called for bio85, charmm19 and charmm22 in turn on one
  // list, b is 0, 8 and 16, so "charmm19ben.txt" is found at k[9].
  size_t b = k.size() - 8;
  std::vector<Value> values = {{"QuadraticStretch", k[b].c_str()},
                               {"QuadraticBend", k[b + 1].c_str()},
                               {"FourierTorsion", k[b + 2].c_str()},
                               {"QuadraticImpTorsion", k[b + 3].c_str()},
                               {"6-12AtomVDW", k[b + 4].c_str()},
                               {"6-12PairVDW", k[b + 5].c_str()},
                               {"6-12Atom14VDW", k[b + 6].c_str()},
                               {"Dielectric", "Constant"},
                               {"DielectricScale", "1"},
                               {"1-4ElectrostaticScale", "1"},
                               {"1-4VanDerWaalsscale", "1"},
                               {"6-12AtomVDWFormat", "RStarEpsilon"},
                               {"6-12PairVDWFormat", "RStarEpsilon"},
                               {"FileFormat", "text"}};
  // The "ub" name is put in keep for every set, but becomes a value only for charmm22.
  if (set == "charmm22") values.push_back({"UreyBradleyStretch", k[b + 7].c_str()});
  return values;
}

// amber94 and amber96 share every table and scale except the torsion file, which is therefore the
// one argument. The pointer is stored as given and must outlive the returned values.
std::vector<Value> Amber94Set(const char* torsion) {
  return {{"QuadraticStretch", "am94astr.txt"},
          {"QuadraticBend", "am94aben.txt"},
          {"FourierTorsion", torsion},
          {"FourierImpTorsion", "am94aimp.txt"},
          {"6-12AtomVDW", "am94anbd.txt"},
          {"10-12PairHBond", ""},
          {"6-12PairVDW", ""},
          {"6-12Atom14VDW", ""},
          {"DielectricScale", "1"},
          {"1-4ElectrostaticScale", "0.833"},
          {"1-4VanDerWaalsscale", "0.5"},
          {"6-12AtomVDWFormat", "rStarEpsilon"},
          {"6-12PairVDWFormat", "rStarEpsilon"},
          {"FileFormat", "text"}};
}

}  // namespace

// ---- Paths ---------------------------------------------------------------------------------------------

ProgramPaths& GetProgramPaths() { return RegistrySettingsState().paths; }

// Names are compared as the registry compares them, and a copy is returned. An unknown name and a
// stored empty text look the same to the caller.
std::string GetPathFile(const std::string& valueName) {
  for (const auto& [name, text] : RegistrySettingsState().paths.files)
    if (platform::RegistryNamesEqual(name, valueName)) return text;
  return std::string();
}

// Replacing in place keeps one entry per name and the order of first insertion. A new name is
// added with the caller's spelling; a later call with an equal name changes only the text.
void SetPathFile(const std::string& valueName, const std::string& text) {
  for (auto& [name, value] : RegistrySettingsState().paths.files)
    if (platform::RegistryNamesEqual(name, valueName)) {
      value = text;
      return;
    }
  RegistrySettingsState().paths.files.emplace_back(valueName, text);
}

void ReadProgramPaths() {
  ProgramPaths& p = RegistrySettingsState().paths;
  // On the INI store there is no registry to read: every folder gets its
  // default (this system has no initialisation file of the older platforms).
  RegistryKey key = IsSettingsInRegistry() ? OpenSettingsKey("Path") : RegistryKey();
  // The program folder is where the running program is: a folder stored by
  // another install (or another build) must not send companion programs and
  // data files there. The stored value is still written for other programs.
  p.programFolder = WithSlash(platform::ProgramFolder());

  p.parameterFolder = ReadFolder(key, "VuvoRaduZivu");
  if (p.parameterFolder.empty()) {
    // Needs the program folder set above. From "/opt/q/bin/" it forms "/opt/q/bin/../runfiles",
    // which is normalised to "/opt/q/runfiles". The normalising works on the text alone, so the
    // folder need not exist.
    std::string runFiles = p.programFolder + "../runfiles";
    // A longer path is not used and the parameter folder stays empty.
    if (runFiles.size() <= 247) {
      std::filesystem::path full = std::filesystem::absolute(runFiles).lexically_normal();
      p.parameterFolder = full.string();
    }
  }
  // Left empty when no default was found, because WithSlash would turn the empty text into "/".
  if (!p.parameterFolder.empty()) p.parameterFolder = WithSlash(p.parameterFolder);

  // The log goes to the user's own data folder: the program folder is not
  // the user's to write, and the current folder changes with the dialogs.
  p.logFolder = ReadFolder(key, "ChemLogPath");
  if (p.logFolder.empty()) p.logFolder = platform::UserDataFolder();
  p.logFolder = WithSlash(p.logFolder);
  p.scriptFolder = ReadFolder(key, "ChemScriptPath");
  // Taken as it is at this moment; a later change of the current folder does not move the script
  // folder.
  if (p.scriptFolder.empty()) p.scriptFolder = CurrentFolder();
  p.scriptFolder = WithSlash(p.scriptFolder);

  // Pairs each value name with the member it fills, so that the four folders share one reading and
  // one default.
  struct Temp {
    const char* name;
    std::string* folder;
  } temps[] = {{"ChemTempPath", &p.tempFolder},
               {"ChemTutorPath", &p.tutorFolder},
               {"QuelmarTutorPath", &p.quelmarTutorFolder},
               {"QuelmarReferencePath", &p.quelmarReferenceFolder}};
  for (const Temp& t : temps) {
    *t.folder = ReadFolder(key, t.name);
    if (t.folder->empty()) *t.folder = SystemTempFolder();
    *t.folder = WithSlash(*t.folder);
  }
  // Going through SetPathFile makes a second read replace the entries instead of doubling them.
  for (const char* name : kPathFileNames) SetPathFile(name, ReadPathText(key, name));
  // Without an open key the batch index keeps its present value.
  if (key.IsOpen()) ReadRegistryLong(key, "BatchIndex", &p.batchIndex);
}

void WriteProgramPaths() {
  const ProgramPaths& p = RegistrySettingsState().paths;
  RegistryKey key = CreateSettingsKey("Path");
  if (!key.IsOpen()) return;
  struct Folder {
    const char* name;
    const std::string* text;
  } folders[] = {{"ChemExePath", &p.programFolder},
                 {"VuvoRaduZivu", &p.parameterFolder},
                 {"ChemLogPath", &p.logFolder},
                 {"ChemScriptPath", &p.scriptFolder},
                 {"ChemTempPath", &p.tempFolder},
                 {"ChemTutorPath", &p.tutorFolder},
                 {"QuelmarTutorPath", &p.quelmarTutorFolder},
                 {"QuelmarReferencePath", &p.quelmarReferenceFolder}};
  for (const Folder& f : folders) WriteRegistryString(f.text->c_str(), key, f.name);
  // A name that was never set gives an empty text, so every name in the table gets a value in the
  // key.
  for (const char* name : kPathFileNames) WriteRegistryString(GetPathFile(name).c_str(), key, name);
  WriteRegistryLong(key, p.batchIndex, "BatchIndex");
}

// ---- Lists -----------------------------------------------------------------------------------------------

std::vector<BasisSetEntry>& BasisSetEntries() { return RegistrySettingsState().basisSets; }
std::vector<ConverterEntry>& ConverterEntries() { return RegistrySettingsState().converters; }

// Has three outcomes: the stored sets replace the list, a list already filled is kept when the key
// cannot be read, or an empty list is filled from the built-in text.
void ReadBasisSetSettings() {
  std::vector<BasisSetEntry>& list = RegistrySettingsState().basisSets;
  RegistryKey key = OpenSettingsKey("BasisSet");
  std::vector<platform::RegistryValue> values;
  if (key.IsOpen() && key.ListValues(&values)) {
    // Cleared as soon as the listing succeeds, even if it holds no string values; the list is then
    // empty and the built-in sets are loaded below.
    list.clear();
    for (const platform::RegistryValue& v : values)
      if (v.type == platform::RegistryValueType::String) list.push_back({v.name, v.data});
  }
  if (!list.empty()) return;
  // The built-in list: words in pairs (name, file) until an empty word.
  std::string text = LoadListText(kBuiltInBasisSetList);
  for (int32_t i = 0;; i += 2) {
    std::string name;
    std::string file;
    GetListWord(&name, i, text, 0);
    GetListWord(&file, i + 1, text, 0);
    // Stopping on either word keeps half a pair out of the list: with five words, two sets are
    // added and the fifth word is dropped.
    if (name.empty() || file.empty()) break;
    list.push_back({name, file});
  }
}

void WriteBasisSetSettings() {
  RegistryKey key = CreateSettingsKey("BasisSet");
  if (!key.IsOpen()) return;
  for (const BasisSetEntry& e : RegistrySettingsState().basisSets) WriteRegistryString(e.file.c_str(), key, e.name.c_str());
}

namespace {

// A converter row "pattern|library|short name" under its description: it
// replaces the row of the same description, or joins the list.
void AddConverterEntry(const std::string& description, const std::string& data) {
  ConverterEntry e;
  e.description = description;
  // For "*.mol|molkvn.so|MOL" the separators are at 5 and 15: the pattern is the first 5
  // characters, the library the 15 - 5 - 1 = 9 from position 6, and the short name starts at 16.
  // Without a separator the whole text is the pattern, and a third '|' stays in the short name.
  size_t first = data.find('|');
  e.pattern = data.substr(0, first);
  if (first != std::string::npos) {
    size_t second = data.find('|', first + 1);
    e.library = data.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) e.shortName = data.substr(second + 1);
  }
  std::vector<ConverterEntry>& list = RegistrySettingsState().converters;
  for (ConverterEntry& old : list)
    if (platform::RegistryNamesEqual(old.description, e.description)) {
      // The whole row is replaced, empty parts included, and keeps its place in the list.
      old = e;
      return;
    }
  list.push_back(e);
}

}  // namespace

void ReadFilterSettings() {
  RegistryKey key = OpenSettingsKey("Filter");
  std::vector<platform::RegistryValue> values;
  // The list is not cleared first: stored rows are merged into those already there, unlike the
  // basis sets, which are replaced.
  if (!key.IsOpen() || !key.ListValues(&values)) return;
  for (const platform::RegistryValue& v : values)
    if (v.type == platform::RegistryValueType::String) AddConverterEntry(v.name, v.data);
}

namespace {

// The two lists of the settings in the INI store: section "BasisSet" (a key
// per set, its file as the value) and section "Filter" (a key per converter,
// "pattern|library|short name" as the value), as in the registry.
class SettingsListsInTheIniFile : public SettingsOwner {
 public:
  void WriteIniSections(const std::string& iniPath) override {
    std::string error;
    // Deleting the section first keeps sets that have left the list from staying in the file.
    bool written = platform::DeleteProfileSection(iniPath, "BasisSet", &error);
    for (const BasisSetEntry& e : RegistrySettingsState().basisSets)
      written = written && platform::WriteProfileString(iniPath, "BasisSet", e.name, e.file, &error);
    // Each write runs only while all earlier ones have succeeded, so after the first failure
    // nothing more is tried and a single error is raised at the end.
    auto row = [&](const std::string& description, const std::string& pattern, const std::string& library,
                   const std::string& shortName) {
      written = written &&
                platform::WriteProfileString(iniPath, "Filter", description, pattern + "|" + library + "|" + shortName,
                                             &error);
    };
    for (const ConverterEntry& e : RegistrySettingsState().converters) row(e.description, e.pattern, e.library, e.shortName);
    for (const FixedConverter& c : kFixedConverters) row(c.description, c.pattern, c.library, c.shortName);
    if (!written) RaiseError(kErrWriteFile, iniPath.c_str());
  }
  void ReadIniSections(const std::string& iniPath) override {
    const std::vector<std::string> names = platform::ListProfileKeys(iniPath, "BasisSet");
    // A file without basis sets leaves the current list as it is, so an absent section does not
    // empty it.
    if (!names.empty()) {
      std::vector<BasisSetEntry>& list = RegistrySettingsState().basisSets;
      list.clear();
      for (const std::string& name : names) {
        std::string file;
        if (platform::ReadProfileString(iniPath, "BasisSet", name, &file)) list.push_back({name, file});
      }
    }
    for (const std::string& description : platform::ListProfileKeys(iniPath, "Filter")) {
      std::string data;
      if (!platform::ReadProfileString(iniPath, "Filter", description, &data)) continue;
      AddConverterEntry(description, data);
    }
  }
};

}  // namespace

void InstallSettingsListsOwner() {
  // Registered by address, so it has static storage and stays valid for the rest of the run.
  static SettingsListsInTheIniFile owner;
  AddSettingsOwner(&owner);
}

void WriteFilterSettings() {
  RegistryKey key = CreateSettingsKey("Filter");
  if (!key.IsOpen()) return;
  auto write = [&](const std::string& description, const std::string& pattern, const std::string& library,
                   const std::string& shortName) {
    // The reverse of the split in AddConverterEntry. Nothing is escaped, so a '|' in the pattern
    // or library would move the later parts when the row is read back.
    std::string data = pattern + "|" + library + "|" + shortName;
    WriteRegistryString(data.c_str(), key, description.c_str());
  };
  for (const ConverterEntry& e : RegistrySettingsState().converters) write(e.description, e.pattern, e.library, e.shortName);
  for (const FixedConverter& c : kFixedConverters) write(c.description, c.pattern, c.library, c.shortName);
}

// ---- Record sections -----------------------------------------------------------------------------------

void ReadPreferences(SettingsRecord* record) { ReadRecordKey("Preferences", record); }
void ReadNetworkSettings(SettingsRecord* record) { ReadRecordKey("Network", record); }
void ReadComputeChoices(SettingsRecord* record) { ReadRecordKey("Compute", record); }
void WritePreferences(const SettingsRecord& record) { WriteRecordSection("Preferences", record); }
void WriteNetworkSettings(const SettingsRecord& record) { WriteRecordSection("Network", record); }
void WriteComputeChoices(const SettingsRecord& record) { WriteRecordSection("Compute", record); }

RoleSlot<ForceFieldSettings>& ForceFieldSettingsRole() {
  // Declared before the slot that holds its address, so it is built first and destroyed last.
  static ForceFieldSettings standIn;
  static RoleSlot<ForceFieldSettings> slot("force-field settings", "forcefield", &standIn);
  return slot;
}

// ---- Force-field defaults -----------------------------------------------------------------------------------

void WriteForceFieldDefaults() {
  std::vector<std::string> keep;
  // The values in keys point into these strings. Three PatternSet calls add 8 names each, 24 in
  // all, so 64 places rule out a reallocation, which would move the strings and leave the earlier
  // pointers dangling. Raise the number if many more sets are added.
  keep.reserve(64);
  std::vector<DefaultKey> keys = {
      {"amber",
       {{"FileFormat", "Text"},
        {"CustomNames", "amber2, amber3, ambers, amber94, amber96"},
        {"CurrentFiles", "1"},
        {"Amber94CurrentFiles", "3"},
        {"MMVersionIdItem", "4"},
        {"AtomTypeMass", "ambertyp.txt"},
        {"Amber94AtomTypeMass", "amber94typ.txt"}}},
      {"bio+",
       {{"AtomTypeMass", "biotyp.txt"},
        {"Charmm22AtomTypeMass", "charmmtyp.txt"},
        {"CurrentFiles", "0"},
        {"Charmm22CurrentFiles", "0"},
        {"FileFormat", "Text"},
        {"CustomNames", "bio83,bio85,charmm19,charmm22"},
        {"MMVersionIdItem", "4"}}},
      {"amber\\amber2",
       {{"QuadraticStretch", "amberstr.txt"},
        {"QuadraticBend", "amberben.txt"},
        {"FourierTorsion", "ambertor.txt"},
        {"FourierImpTorsion", "amberimp.txt"},
        {"6-12AtomVDW", "ambernbd.txt"},
        {"10-12PairHBond", "amberhbd.txt"},
        {"Dielectric", "DistanceDepend"},
        {"FileFormat", "text"}}},
      {"amber\\ambers",
       {{"QuadraticStretch", "am90sstr.txt"},
        {"QuadraticBend", "am90sben.txt"},
        {"FourierTorsion", "am90stor.txt"},
        {"6-12AtomVDW", "am90snbd.txt"},
        {"FourierImpTorsion", ""},
        {"10-12PairHBond", ""},
        {"6-12PairVDW", ""},
        {"FileFormat", "text"}}},
      {"amber\\amber94", Amber94Set("am94ator.txt")},
      {"amber\\amber96", Amber94Set("am96ator.txt")},
      {"bio+\\bio83",
       {{"QuadraticStretch", "bio83str.txt"},
        {"QuadraticBend", "bio83ben.txt"},
        {"FourierTorsion", "bio83tor.txt"},
        {"QuadraticImpTorsion", "bio83imp.txt"},
        {"6-12AtomVDW", "bio83nbd.txt"},
        {"DielectricScale", "2.5"},
        {"1-4ElectrostaticScale", "1"},
        {"6-12AtomVDWFormat", "SlaterKirkwood"},
        {"6-12PairVDWFormat", "SlaterKirkwood"},
        {"FileFormat", "text"}}},
      {"bio+\\bio85", PatternSet("bio85", &keep)},
      {"bio+\\charmm19", PatternSet("charmm19", &keep)},
      {"bio+\\charmm22", PatternSet("charmm22", &keep)},
  };
  for (const DefaultKey& k : keys) {
    std::string path = KeyPath(k.path);
    RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, path);
    if (!key.IsOpen()) {
      // Ending at the first failure shows one box, not one for each remaining key.
      ShowFailure("Failed Key Open: %s", path);
      return;
    }
    // Empty texts are written as well, so such a value exists in the key instead of being absent.
    for (const Value& v : k.values) WriteRegistryString(v.data, key, v.name);
  }
}

// ---- Start-up and exit ----------------------------------------------------------------------------------------

bool ShowFirstRunWelcome() {
  // Opened, not created: creating the root, or any key below it, would end the first-run state.
  // For the same reason this test must come before the first write; ReadProgramPaths may run
  // earlier because it only opens its key.
  RegistryKey root = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsRootKey);
  if (root.IsOpen()) return true;
  ShowSinkBox(kWelcomeText, kWelcomeTitle, kBoxOk);
  return false;
}

namespace {

// Values of the store that their settings cannot take (a number that is
// "abc", "nan" or "inf") are said, not passed over: the settings keep their
// defaults.
void ReportRefusedSettings() {
  std::vector<std::string> refused = TakeRefusedSettings();
  for (std::string& value : TakeRefusedStoredValues()) refused.push_back(std::move(value));
  if (refused.empty()) return;
  std::string text = "These settings hold values they cannot take and keep their defaults:";
  // Limits the height of the box: with 25 refused values the first 20 are listed and "..."
  // follows, while exactly 20 are listed without it.
  for (size_t i = 0; i < refused.size() && i < 20; ++i) text += "\n" + refused[i];
  if (refused.size() > 20) text += "\n...";
  ShowSinkBox(text.c_str(), "Settings not read", kBoxOk | kBoxIconWarning);
}

}  // namespace

// The order matters here: folders, then the check of the file, then the first-run defaults, then
// the reads, and the record is applied only once all its keys are in.
void ReadSettingsFromRegistry() {
  // The folders are read first (normally from the program's entry), so that
  // a first run writes real folders.
  if (RegistrySettingsState().paths.programFolder.empty()) ReadProgramPaths();
  SettingsRecord record;
  // Collected before any key is read, so that values missing from the registry keep their current
  // setting when the record is applied.
  CollectSettingsRecord(&record);
  std::string why;
  if (!platform::CheckRegistryFile(RegistryRoot::CurrentUser, &why)) {
    // A damaged file is the user's: never overwrite it, and never mistake it
    // for a first run.
    RegistrySettingsState().damaged = true;
    std::string text = why +
                       "\n\nQuelmar starts with its default settings and will not save settings in this run. "
                       "Mend or remove the file to keep your settings again.";
    ShowSinkBox(text.c_str(), "Settings not read", kBoxOk | kBoxIconWarning);
    // Applies the record as collected, with nothing from the file. The return also skips the
    // welcome and the writing of defaults.
    ApplySettingsRecord(record, false);
    return;
  }
  if (!ShowFirstRunWelcome()) {
    platform::RegistryBatch batch(RegistryRoot::CurrentUser);
    WriteProgramPaths();
    SaveSettingsToRegistry();
    // Comes after the save, whose WriteKeys call may write the same force-field keys, so that the
    // defaults are the values that remain.
    WriteForceFieldDefaults();
    batch.Commit();
    // Parameter sets read before the defaults existed hold the built-in
    // file names (every AMBER set on parm94's tables); read again, they take
    // the defaults just written, and the settings saved at exit keep them.
    ForceFieldSettingsRole()->ForgetParameterSets();
  }
  // A first run takes this path too and reads back what it has just written, so both kinds of
  // start end in the same way.
  ReadPreferences(&record);
  ReadNetworkSettings(&record);
  ReadComputeChoices(&record);
  ReadOwnersRegistryKeys();
  ReadBasisSetSettings();
  ReadFilterSettings();
  RegistryKey colors = OpenSettingsKey("Colors");
  if (colors.IsOpen()) ReadElementColours(colors);
  // Asked only after the defaults are written and the old sets forgotten, so that a first run sees
  // the new keys.
  ForceFieldSettingsRole()->QueryParameterSetNames();
  ApplySettingsRecord(record, false);
  // Called after the reads and the applying, so that whatever either has refused by then appears
  // in one box.
  ReportRefusedSettings();
  // What this run read: at exit only what it changed since is written, so
  // that another workbench's changes meanwhile are kept.
  platform::RememberRegistryBaseline(RegistryRoot::CurrentUser);
}

void SaveSettingsToRegistry() {
  // Keeps the promise made in the start-up box that this run saves nothing.
  if (RegistrySettingsState().damaged) return;
  // Gathered anew from the program's present state; the record read at start-up is not kept.
  SettingsRecord record;
  CollectSettingsRecord(&record);
  // One file write for the whole save: a failure leaves the old settings.
  // Only what this run changed is written over what the file holds now.
  platform::RegistryBatch batch(RegistryRoot::CurrentUser, platform::RegistryBatch::Mode::Merge);
  WritePreferences(record);
  WriteComputeChoices(record);
  WriteOwnersRegistryKeys();
  WriteNetworkSettings(record);
  RegistryKey colors = CreateSettingsKey("Colors");
  // A key that could not be created has already shown its box; only that section is skipped and
  // the others are still written.
  if (colors.IsOpen()) WriteElementColours(colors);
  WriteFilterSettings();
  WriteBasisSetSettings();
  ForceFieldSettingsRole()->WriteKeys();
  WriteProgramPaths();
  std::string error;
  // ShowFailure's path argument carries the error text here.
  if (!batch.Commit(&error)) ShowFailure("The settings could not be saved: %s", error);
}

void ReadSettingsAtStartup() {
  // ReadProgramPaths always leaves the program folder ending in '/', so an empty one means the
  // folders have not been read yet. This is done for either store, as the INI store needs the
  // default folders too.
  if (RegistrySettingsState().paths.programFolder.empty()) ReadProgramPaths();
  if (IsSettingsInRegistry())
    ReadSettingsFromRegistry();
  else {
    ReadSettingsSnapshot();
    // The registry branch makes this report itself, so it is called only here.
    ReportRefusedSettings();
  }
}

bool AreSettingsDamaged() { return RegistrySettingsState().damaged; }

void SaveSettingsAtExit() {
  if (IsSettingsInRegistry())
    SaveSettingsToRegistry();
  else
    WriteSettingsSnapshot();
}

// Also clears the damaged mark, which allows saving again, and empties the program folder, so that
// the next start-up read works out the folders afresh.
void ResetRegistrySettings() { RegistrySettingsState() = RegistrySettingsData{}; }

}  // namespace command
