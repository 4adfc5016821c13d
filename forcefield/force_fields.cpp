#include "forcefield/force_fields.h"

#include <cstdio>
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

namespace {

constexpr const char* kDataFolder = "forcefield";

struct ForceFieldState {
  int32_t forceField = kForceFieldAmber;  // the stand-in's force field
  // Type-table signatures the compiled rules were made against, by kind.
  bool signaturesRead = false;
  uint64_t compiledSignatures[kForceFieldKinds] = {};
};

ForceFieldState& S() {
  static ForceFieldState state;
  return state;
}

std::string SignaturesFileName() { return ForceFieldFileName(kCompiledTypeRulesFile) + ".types"; }

void ReadSignatures() {
  ForceFieldState& s = S();
  s.signaturesRead = true;
  for (uint64_t& v : s.compiledSignatures) v = 0;
  std::ifstream in(ForceFieldFilePath(SignaturesFileName()));
  int32_t kind = 0;
  unsigned long long value = 0;
  while (in >> kind >> value)
    if (kind >= 0 && kind < kForceFieldKinds) s.compiledSignatures[kind] = value;
}

void WriteSignatures() {
  ForceFieldState& s = S();
  const CompiledTypeRules* rules = GetLoadedTypeRules();
  std::ostringstream out;
  for (int32_t kind = 0; kind < kForceFieldKinds; ++kind) {
    s.compiledSignatures[kind] =
        rules != nullptr && rules->forceFieldOffsets[kind] != -1 ? AtomTypeTableSignature(kind) : 0;
    out << kind << ' ' << s.compiledSignatures[kind] << '\n';
  }
  s.signaturesRead = true;
  platform::WriteFileAtomically(ForceFieldWritePath(SignaturesFileName()), out.str());
}

void CompileRulesText() {
  CompileTypeRules(
      ForceFieldFilePath(ForceFieldFileName(kTypeRulesTextFile)),
      ForceFieldWritePath(ForceFieldFileName(kCompiledTypeRulesFile)),
      [](int32_t kind, const char* name) { return FindAtomTypeIndex(kind, name); },
      [](int32_t kind) { return GetForceFieldName(kind); });
  WriteSignatures();
}

}  // namespace

int32_t ComputationSettings::CurrentForceField() { return S().forceField; }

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
  static ComputationSettings standIn;
  static RoleSlot<ComputationSettings> slot("computation settings", "compute", &standIn);
  return slot;
}

int32_t GetCurrentForceField() { return ComputationSettingsRole()->CurrentForceField(); }

void SetCurrentForceFieldValue(int32_t kind) {
  if (kind < 0 || kind >= kForceFieldKinds || kind == S().forceField) return;
  S().forceField = kind;
  NotifyStateVariableChanged(kItemMolecularMechanicsMethod);
}

int32_t* BuiltInForceFieldStorage() { return &S().forceField; }

void SwitchForceFieldAndRetype(int32_t kind) {
  const int32_t before = S().forceField;
  if (kind == before || kind < 0 || kind >= kForceFieldKinds) return;
  SetCurrentForceFieldValue(kind);
  if (GetWorkspace() == nullptr || CountAtoms(true) == 0) return;
  ErrorFrame frame;
  try {
    AssignAtomTypes(GetWorkspace(), false);
    RequestRedraw();
  } catch (const NumberedError&) {
    SetCurrentForceFieldValue(before);
  }
  PopErrorFrame(0);
}

// ---- Rules of the current force field --------------------------------------------------------------

void SelectCurrentTypeRules() {
  ForceFieldState& s = S();
  const int32_t kind = GetCurrentForceField();
  const std::string compiledName = ForceFieldFileName(kCompiledTypeRulesFile);
  if (!s.signaturesRead) ReadSignatures();
  const uint64_t signature = AtomTypeTableSignature(kind);
  const bool compiledExists = FileExists(ForceFieldFilePath(compiledName).c_str());
  const bool stale = !compiledExists || signature == 0 || s.compiledSignatures[kind] != signature;
  if (stale) {
    CompileRulesText();
  }
  SelectTypeRules(kind, ForceFieldFilePath(compiledName), GetForceFieldName(kind));
}

void CompileTypeRulesCommand() {
  const int cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
  ErrorFrame frame;
  try {
    FreeAtomTypeTables();
    CompileRulesText();
  } catch (const NumberedError&) {
  }
  platform::win::SetCursor(cursor);
  PopErrorFrame(0);
}

void ResetForceFields() {
  S() = ForceFieldState{};
  ResetTypeRuleStore();
}
