/*
 * Holds the current force field and keeps the compiled typing rules in step with the files they
 * come from. SelectCurrentTypeRules compares a signature of the atom-type table and rules text
 * with the one stored at the last compile, compiles again when they differ, and then selects the
 * rules. A switch stores the new kind first and retypes afterwards, because typing asks for the
 * current kind. Callers reach the kind through ComputationSettingsRole, whose built-in object uses
 * the state kept here.
 */
#include "forcefield/force_fields.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/node_records.h"
#include "forcefield/atom_typing.h"
#include "lexory/ids.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "core/text_helpers.h"
#include "lexory/ids.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/type_rules.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"
#include "platform/win/input_state.h"
#include "platform/win/window_types.h"

namespace forcefield {

namespace {

constexpr const char* kDataFolder = "forcefield";

struct ForceFieldState {
  int32_t forceField = kForceFieldAmber;  // the stand-in's force field
  // Type-table signatures the compiled rules were made against, by kind.
  bool signaturesRead = false;
  // Indexed by kind; 0 means no usable compiled rules are on record for it.
  uint64_t compiledSignatures[kForceFieldKinds] = {};
  // The rules text last hashed: its path, size and time, and the hash.
  std::string textPath;
  uintmax_t textSize = 0;
  std::filesystem::file_time_type textTime{};
  uint64_t textHash = 0;
};

ForceFieldState& ForceFieldsState() {
  static ForceFieldState state;
  return state;
}

std::string SignaturesFileName() { return ForceFieldFileName(kCompiledTypeRulesFile) + ".types"; }

// A hash of the rules text's bytes, read again only when the text found is
// another file or has changed size or time since the last hash.
uint64_t RulesTextHash() {
  ForceFieldState& s = ForceFieldsState();
  const std::string path = ForceFieldFilePath(ForceFieldFileName(kTypeRulesTextFile));
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // A missing text hashes as 0 and the remembered hash stays untouched.
  if (error) return 0;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
  if (error) return 0;
  if (path == s.textPath && size == s.textSize && time == s.textTime) return s.textHash;
  std::ifstream in(path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  char c = 0;
  while (in.get(c)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  s.textPath = path;
  s.textSize = size;
  s.textTime = time;
  s.textHash = h;
  return h;
}

// What compiled rules of a kind were made against: its atom-type table and
// the rules text. Rules compiled from another text (an earlier version's, or
// before the user edited it) are compiled again, as are rules compiled
// against another type table; 0 when the kind has no type table.
uint64_t CompiledRulesSignature(int32_t kind) {
  const uint64_t table = AtomTypeTableSignature(kind);
  if (table == 0) return 0;
  const uint64_t mixed = (table ^ RulesTextHash()) * 1099511628211ull;
  // 0 is reserved for "no type table", so a mix that happens to be 0 is moved to 1.
  return mixed == 0 ? 1 : mixed;
}

// The flag is set before the file is opened, so a missing file is not tried again at each
// selection; its kinds stay at 0 and count as stale.
void ReadSignatures() {
  ForceFieldState& s = ForceFieldsState();
  s.signaturesRead = true;
  for (uint64_t& v : s.compiledSignatures) v = 0;
  std::ifstream in(ForceFieldFilePath(SignaturesFileName()));
  int32_t kind = 0;
  unsigned long long value = 0;
  while (in >> kind >> value)
    if (kind >= 0 && kind < kForceFieldKinds) s.compiledSignatures[kind] = value;
}

// Writes one "kind signature" line per kind, the form ReadSignatures takes back. A kind without a
// section in the loaded rules gets 0, which matches no real signature, so selecting it compiles
// again.
void WriteSignatures() {
  ForceFieldState& s = ForceFieldsState();
  const CompiledTypeRules* rules = GetLoadedTypeRules();
  std::ostringstream out;
  for (int32_t kind = 0; kind < kForceFieldKinds; ++kind) {
    s.compiledSignatures[kind] =
        rules != nullptr && rules->forceFieldOffsets[kind] != -1 ? CompiledRulesSignature(kind) : 0;
    out << kind << ' ' << s.compiledSignatures[kind] << '\n';
  }
  s.signaturesRead = true;
  platform::WriteFileAtomically(ForceFieldWritePath(SignaturesFileName()), out.str());
}

// Type names become indexes into the atom-type tables during the compile, which is why a changed
// table makes the compiled file stale. The text may come from the shipped folder, but the result
// goes to the user's folder.
void CompileRulesText() {
  CompileTypeRules(
      ForceFieldFilePath(ForceFieldFileName(kTypeRulesTextFile)),
      ForceFieldWritePath(ForceFieldFileName(kCompiledTypeRulesFile)),
      [](int32_t kind, const char* name) { return FindAtomTypeIndex(kind, name); },
      [](int32_t kind) { return GetForceFieldName(kind); });
  // Comes after the compile, so an error raised there leaves the old signatures in place.
  WriteSignatures();
}

}  // namespace

int32_t ComputationSettings::CurrentForceField() { return ForceFieldsState().forceField; }

// The built-in settings ask no question, so nothing can be declined and the result is always true.
bool ComputationSettings::SwitchForceField(int32_t kind) {
  SwitchForceFieldAndRetype(kind);
  return true;
}

// ---- Names and files -------------------------------------------------------------------------------

std::string GetForceFieldName(int32_t kind) {
  if (kind < 0 || kind >= kForceFieldKinds) return {};
  std::string word;
  LoadListWord(&word, kind, kKvnForceFieldList, 0);
  return word;
}

int32_t FindForceFieldByName(const std::string& name) {
  for (int32_t kind = 0; kind < kForceFieldKinds; ++kind) {
    const std::string word = GetForceFieldName(kind);
    // The lengths must agree first, so a name that is only the beginning of a longer one does not
    // match. Empty words are skipped, so an empty name gives -1.
    if (!word.empty() && word.size() == name.size() && CompareNoCase(word.c_str(), name.c_str(), name.size()) == 0)
      return kind;
  }
  return -1;
}

int32_t BaseForceFieldKind(int32_t kind) { return kind == 4 ? 1 : kind == 5 ? 2 : kind; }

std::string ForceFieldFilePath(const std::string& fileName) {
  return platform::DataFilePath(std::string(kDataFolder) + "/" + fileName);
}

std::string ForceFieldWritePath(const std::string& fileName) {
  const std::string folder = platform::UserDataFolder() + "/" + kDataFolder;
  platform::MakeFolders(folder);
  return folder + "/" + fileName;
}

std::string ForceFieldFileName(int32_t id) { return LoadNumberedString(static_cast<uint32_t>(id)); }

// ---- The computation settings -----------------------------------------------------------------------------------------

RoleSlot<ComputationSettings>& ComputationSettingsRole() {
  // Declared before the slot that points to it, so it is built first and destroyed last.
  static ComputationSettings standIn;
  static RoleSlot<ComputationSettings> slot("computation settings", "compute", &standIn);
  return slot;
}

int32_t GetCurrentForceField() { return ComputationSettingsRole()->CurrentForceField(); }

void SetCurrentForceFieldValue(int32_t kind) {
  if (kind < 0 || kind >= kForceFieldKinds || kind == ForceFieldsState().forceField) return;
  // Stored before the notice goes out, so a listener that reads the force field gets the new
  // value.
  ForceFieldsState().forceField = kind;
  NotifyStateVariableChanged(kItemMolecularMechanicsMethod);
  // The status bar names the force field of the next run, also when a file
  // or the kept settings switch it.
  ComputationSettingsRole()->UpdateMethodCaption();
}

// The address stays good for the whole run: the state is a static object, and ResetForceFields
// assigns into it instead of replacing it.
int32_t* BuiltInForceFieldStorage() { return &ForceFieldsState().forceField; }

void SwitchForceFieldAndRetype(int32_t kind) {
  const int32_t before = ForceFieldsState().forceField;
  if (kind == before || kind < 0 || kind >= kForceFieldKinds) return;
  // Must precede the typing, since AssignAtomTypes selects the rules of whichever force field is
  // current.
  SetCurrentForceFieldValue(kind);
  if (GetWorkspace() == nullptr || CountAtoms(true) == 0) return;
  ErrorFrame frame;
  try {
    AssignAtomTypes(GetWorkspace(), false);
    RequestRedraw();
  } catch (const NumberedError&) {
    // Going back through the setter announces the change again: a failed switch from 1 to 3 sends
    // one notice for 3 and another for 1.
    SetCurrentForceFieldValue(before);
  }
  PopErrorFrame(0);
}

// ---- Rules of the current force field --------------------------------------------------------------

void SelectCurrentTypeRules() {
  ForceFieldState& s = ForceFieldsState();
  const int32_t kind = GetCurrentForceField();
  const std::string compiledName = ForceFieldFileName(kCompiledTypeRulesFile);
  if (!s.signaturesRead) ReadSignatures();
  const uint64_t signature = CompiledRulesSignature(kind);
  const bool compiledExists = FileExists(ForceFieldFilePath(compiledName).c_str());
  // A signature of 0 (no type table) always counts as stale, even though an unset entry also holds
  // 0 and would compare equal.
  const bool stale = !compiledExists || signature == 0 || s.compiledSignatures[kind] != signature;
  if (stale) {
    CompileRulesText();
  }
  // The path is looked up again instead of being kept from above, because a compile may just have
  // put a file in the user's folder, which goes before the shipped one.
  SelectTypeRules(kind, ForceFieldFilePath(compiledName), GetForceFieldName(kind));
}

void CompileTypeRulesCommand() {
  const int cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
  ErrorFrame frame;
  try {
    // Freed before the compile, so its name look-ups do not work from the tables held until now.
    FreeAtomTypeTables();
    CompileRulesText();
  } catch (const NumberedError&) {
  }
  // Numbered errors end in the empty handler above, so the cursor and error frame are restored
  // after a failed compile too.
  platform::win::SetCursor(cursor);
  PopErrorFrame(0);
}

void ResetForceFields() {
  // The current kind returns to AMBER, and the signatures will be read from their file at the next
  // selection.
  ForceFieldsState() = ForceFieldState{};
  ResetTypeRuleStore();
}

}  // namespace forcefield
