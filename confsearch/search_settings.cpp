/*
 * Keeps the search settings and the program's own preferences in memory and moves them to and from
 * INI text. One table ties each search setting's section, key and default text to its member, and
 * both reading and writing walk that table, so the two directions stay in step. Two shared
 * objects, reached through accessor functions, hold the values. The file functions wrap the text
 * functions with loading, saving and error messages; a failed read ends in CancelError, whereas a
 * failed write returns false. The flag "all" adds window placement, recent files and auto-save to
 * the search settings.
 */
#include "confsearch/search_settings.h"

#include <variant>

#include "confsearch/helpers.h"
#include "confsearch/numbers.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"

namespace confsearch {

namespace {

using Field = std::variant<int16_t SearchSettings::*, int32_t SearchSettings::*, float SearchSettings::*,
                           bool SearchSettings::*>;

// One row of the settings table. The type of the member that "field" points to selects the parser
// on reading and the formatter on writing, so changing a setting's type in SearchSettings needs no
// change to its row while the type is one of Field's alternatives.
struct Key {
  const char* section;
  const char* name;
  // Kept as text because a default goes through the same trimming and parsing as a value from the
  // file; it must therefore parse as the member's type.
  const char* defaultText;
  Field field;
};

// In the order of reading and writing.
const Key kKeys[] = {
    {"Ranges", "MinVary", "1", &SearchSettings::MinVary},
    {"Ranges", "MaxVary", "8", &SearchSettings::MaxVary},
    {"Ranges", "MinAcyclic", "60", &SearchSettings::MinAcyclic},
    {"Ranges", "MaxAcyclic", "180", &SearchSettings::MaxAcyclic},
    {"Ranges", "MinCyclic", "30", &SearchSettings::MinCyclic},
    {"Ranges", "MaxCyclic", "120", &SearchSettings::MaxCyclic},
    {"Method", "ChooseInitial", "0", &SearchSettings::ChooseInitial},
    {"Method", "Acceptance", "0", &SearchSettings::Acceptance},
    {"Method", "MaxEnergy", "6", &SearchSettings::MaxEnergy},
    {"Method", "NormalTemperature", "300", &SearchSettings::NormalTemperature},
    {"Method", "StuckTemperature", "2000", &SearchSettings::StuckTemperature},
    {"Method", "StuckSameMax", "15", &SearchSettings::StuckSameMax},
    {"Method", "StuckRejectMax", "30", &SearchSettings::StuckRejectMax},
    {"Tests", "TooClose", "True", &SearchSettings::TooClose},
    {"Tests", "TooCloseCriterion", ".5", &SearchSettings::TooCloseCriterion},
    {"Tests", "PreviousTorsions", "True", &SearchSettings::PreviousTorsions},
    {"Tests", "PreviousTorsionsCriterion", "15", &SearchSettings::PreviousTorsionsCriterion},
    {"Tests", "KeepChiralCenters", "False", &SearchSettings::KeepChiralCenters},
    {"Tests", "CompareEnergy", "True", &SearchSettings::CompareEnergy},
    {"Tests", "CompareEnergyCriterion", ".05", &SearchSettings::CompareEnergyCriterion},
    {"Tests", "CompareTorsions", "False", &SearchSettings::CompareTorsions},
    {"Tests", "CompareTorsionsCriterion", "5", &SearchSettings::CompareTorsionsCriterion},
    {"Tests", "CompareRMS", "True", &SearchSettings::CompareRMS},
    {"Tests", "CompareRMSCriterion", ".25", &SearchSettings::CompareRMSCriterion},
    {"Tests", "RMSIgnoreH", "True", &SearchSettings::RMSIgnoreH},
    {"Tests", "RMSEquivalentOrders", "True", &SearchSettings::RMSEquivalentOrders},
    {"Optimization", "MaxGradient", ".01", &SearchSettings::MaxGradient},
    {"Optimization", "MaxCycles", "1000", &SearchSettings::MaxCycles},
    {"Optimization", "ScreenUpdatePeriod", "10", &SearchSettings::ScreenUpdatePeriod},
    {"Random Number Seed", "SeedChoice", "1", &SearchSettings::SeedChoice},
    {"Random Number Seed", "SeedValue", "12345", &SearchSettings::SeedValue},
    {"Limits", "MaxTries", "100000", &SearchSettings::MaxTries},
    {"Limits", "MaxOpts", "1000", &SearchSettings::MaxOpts},
    {"Limits", "MaxConfs", "1000", &SearchSettings::MaxConfs},
};

// The position of a name here is its index in windowPlacement and the number handed to
// applyWindowValue, so the order must not change alone.
const char* const kWindowKeys[] = {"Top", "Left", "Width", "Height"};

// The value of a key as the lookup gives it: the default when missing, at
// most 127 characters, trimmed.
std::string ReadValue(const IniText& ini, const char* section, const char* key, const char* defaultText) {
  std::string value;
  if (!ini.Get(section, key, &value)) value = defaultText;
  // The cut comes before the trim, so leading blanks use up part of the limit: 3 blanks followed
  // by 126 characters are cut to 127 and trimmed to 124.
  if (value.size() > 127) value.resize(127);
  return std::string(Trim(value));
}

// Shows the reason, then throws. As it never returns, callers may dereference a parsed optional
// right after their check.
[[noreturn]] void ReadFailure(const std::string& name, const std::string& reason) {
  ShowError("Error reading file " + name + ": " + reason);
  throw CancelError();
}

}  // namespace

SearchSettings& Settings() {
  static SearchSettings settings;
  return settings;
}

ProgramSettings& Program() {
  static ProgramSettings program;
  return program;
}

// The program's fields are reset one by one, because assigning a fresh ProgramSettings would also
// replace the applyWindowValue and showPreviousFiles hooks.
void ResetSettings() {
  Settings() = SearchSettings{};
  ProgramSettings& p = Program();
  p.windowPlacement = {-1, -1, -1, -1};
  p.recentSearchFiles = {};
  p.autoSave = false;
}

std::string SettingsFilePath() { return platform::UserConfigFolder() + "/tvconf.ini"; }

// Values are stored as they are parsed, so when one is malformed the exception leaves the keys
// before it in the table already set and the later ones unchanged.
void ReadSettings(const IniText& ini, const std::string& name, bool all) {
  SearchSettings& s = Settings();
  for (const Key& key : kKeys) {
    std::string text = ReadValue(ini, key.section, key.name, key.defaultText);
    std::string reason = "the value \"" + text + "\" of " + key.name + " is not ";
    // The dereferenced member is a reference type; without stripping that, none of the type tests
    // would match and each setting would take the final int32_t branch.
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            s.*member = IsTrueText(text);
          } else if constexpr (std::is_same_v<T, float>) {
            auto value = ParseSingle(text);
            if (!value) ReadFailure(name, reason + "a number");
            s.*member = *value;
          } else if constexpr (std::is_same_v<T, int16_t>) {
            auto value = ParseInt16(text);
            if (!value) ReadFailure(name, reason + "a whole number from -32768 to 32767");
            s.*member = *value;
          } else {
            auto value = ParseInt32(text);
            if (!value) ReadFailure(name, reason + "a whole number from -2147483648 to 2147483647");
            s.*member = *value;
          }
        },
        key.field);
  }
  if (!all) return;
  ProgramSettings& p = Program();
  for (int i = 0; i < 4; ++i) {
    std::string text = ReadValue(ini, "Window", kWindowKeys[i], "-1");
    auto value = TextToInteger(text);
    // Unlike a bad search setting, a bad window value is reported and passed over, and the
    // remaining values are still read.
    if (!value) {
      ShowError(std::string("Bad INI setting for \"") + kWindowKeys[i] + "\":" + text);
      continue;
    }
    // -1 stands for "not set": the placement held in memory stays and the window is not touched.
    if (*value == -1) continue;
    p.windowPlacement[static_cast<size_t>(i)] = *value;
    if (p.applyWindowValue) p.applyWindowValue(i, *value);
  }
  std::array<std::string, 4> files;
  size_t used = 0;
  for (int i = 0; i < 4; ++i) {
    std::string text = ReadValue(ini, "Previous Files", ("PrevFile" + std::to_string(i + 1)).c_str(), "");
    // Closes gaps: with PrevFile1 and PrevFile3 empty, PrevFile2 and PrevFile4 land in places 0
    // and 1, and the rest stay empty.
    if (!text.empty()) files[used++] = text;
  }
  p.recentSearchFiles = files;
  // Called after the new list is stored, so the hook can read it from Program().
  if (p.showPreviousFiles) p.showPreviousFiles();
  p.autoSave = IsTrueText(ReadValue(ini, "Preferences", "AutoSave", "False"));
}

void ReadSettingsFile(const std::string& path, const std::string& name, bool all) {
  IniText ini;
  std::string error;
  if (!ini.Load(path, &error)) ReadFailure(name, error);
  ReadSettings(ini, name, all);
}

void WriteSettings(IniText* ini, bool all) {
  const SearchSettings& s = Settings();
  for (const Key& key : kKeys) {
    // Here the settings are const, so the type must lose its const as well as its reference before
    // it is compared.
    std::string text = std::visit(
        [&](auto member) -> std::string {
          using T = std::remove_cvref_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, bool>)
            return BoolText(s.*member);
          else if constexpr (std::is_same_v<T, float>)
            return GeneralText(s.*member);
          else
            return std::to_string(s.*member);
        },
        key.field);
    ini->Set(key.section, key.name, text);
  }
  if (!all) return;
  const ProgramSettings& p = Program();
  for (int i = 0; i < 4; ++i)
    ini->Set("Window", kWindowKeys[i], std::to_string(p.windowPlacement[static_cast<size_t>(i)]));
  for (int i = 0; i < 4; ++i)
    ini->Set("Previous Files", "PrevFile" + std::to_string(i + 1), p.recentSearchFiles[static_cast<size_t>(i)]);
  ini->Set("Preferences", "AutoSave", BoolText(p.autoSave));
}

bool WriteSettingsFile(const std::string& path, const std::string& name, bool all) {
  IniText ini;
  std::string error;
  // Starts from the file's present content, so that entries WriteSettings does not set, such as
  // the window placement when "all" is false, are not dropped by the rewrite.
  if (!ini.Load(path, &error)) {
    ShowError("Error writing file " + name + ": " + error);
    return false;
  }
  WriteSettings(&ini, all);
  size_t slash = path.rfind('/');
  // The folder has to exist before the write. For "/a/b/tvconf.ini" this makes "/a/b"; a path
  // without a slash needs no folder.
  if (slash != std::string::npos) platform::MakeFolders(path.substr(0, slash));
  if (!platform::WriteFileAtomically(path, ini.Text(), &error)) {
    ShowError("Error writing file " + name + ": " + error);
    return false;
  }
  return true;
}

}  // namespace confsearch
