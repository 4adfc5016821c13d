/*
 * Connects atom typing and the parameter sets to the rest of the program. RegisterForceFieldModule
 * installs static adapter objects in the roles for type names and settings, adds the menu commands
 * and registers the force-field variable. Most adapters only look up the current force field and
 * pass the request on. Text handed out as a bare pointer lives in module or object storage, so
 * callers must use or copy it before the next call that rebuilds it.
 */
#include "forcefield/forcefield_module.h"

#include <string>

#include "core/atom_type_names.h"
#include "core/node_records.h"

#include <string>

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "command/atom_items.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_edit_dialogs.h"
#include "forcefield/parameter_set_dialog.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "platform/win/window_types.h"

namespace forcefield {

namespace {

// Keeps the strings alive behind the pointers that CurrentParameterSetNamesText and
// CurrentTypeNameTable return.
struct ModuleState {
  std::string setNames;
  std::string packedNames;  // the current table as 5-byte entries for the atom items
};

ModuleState& ForcefieldModuleState() {
  static ModuleState state;
  return state;
}

// Rebuilds the packed table on each call, which ends the life of the pointer returned before.
TypeNameTable CurrentTypeNameTable() {
  const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
  std::string& packed = ForcefieldModuleState().packedNames;
  // Filling with 0 first ends and pads every entry: with 5-byte entries, "CT" at index 3 occupies
  // bytes 15 and 16, and bytes 17 to 19 stay 0. Names are cut to four characters to leave room for
  // the ending 0.
  packed.assign(table.names.size() * kTypeNameEntrySize, '\0');
  for (size_t i = 0; i < table.names.size(); ++i)
    packed.replace(i * kTypeNameEntrySize, std::min<size_t>(table.names[i].size(), 4), table.names[i], 0, 4);
  return TypeNameTable{packed.data(), static_cast<int32_t>(table.names.size())};
}

// Goes through the role, so installed computation settings carry out the switch in place of the
// built-in ones.
void ForceFieldItemChanged(int32_t, int32_t value) { ComputationSettingsRole()->SwitchForceField(value); }

}  // namespace

void CalculateTypesCommand(int32_t useSelection) {
  const int cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
  ErrorFrame frame;
  try {
    // With nothing selected the request falls back to the whole workspace, even when the selection
    // was asked for.
    TreeNode* node = useSelection != 0 && IsAnythingSelected() ? static_cast<TreeNode*>(GetCurrentSelection())
                                                               : static_cast<TreeNode*>(GetWorkspace());
    // Passing false types all atoms under the node, whether marked or not.
    AssignAtomTypes(node, false);
    RequestRedraw();
  } catch (const NumberedError&) {
  }
  // Reached after a numbered error as well, since the handler above swallows it.
  platform::win::SetCursor(cursor);
  PopErrorFrame(0);
}

// The pointer is good until the next call, which assigns the string anew.
const char* CurrentParameterSetNamesText() {
  ForcefieldModuleState().setNames = GetParameterSetNames(GetCurrentForceField());
  return ForcefieldModuleState().setNames.c_str();
}

void SelectCurrentForceFieldSet(int32_t index) {
  const int32_t kind = GetCurrentForceField();
  const int32_t base = BaseForceFieldKind(kind);
  // Kinds 4 and 5 count here as 1 and 2, so the later versions of AMBER and BIO+ also take the
  // version path.
  if (base == kForceFieldAmber || base == kForceFieldBio) {
    SetParameterVersionItem(index);
    // The force field is asked for again instead of using kind, because setting the version item
    // may have changed it.
    SetCurrentParameterSet(GetCurrentForceField(), index);
  } else {
    SetCurrentParameterSet(kind, index);
  }
}

// The name is passed on unchanged, so the caller has to supply it in upper case as the parameter
// says.
int32_t LookUpAtomTypeForFile(int32_t forceField, const char* upperName) {
  return FindAtomTypeIndex(forceField, upperName);
}

const char* AtomTypeNameText(int32_t forceField, int32_t index) {
  const AtomTypeTable& table = GetAtomTypeTable(forceField);
  // Index 0 counts as no type: in a table of 40 entries, 1 to 39 give a name, while 0, 40 and
  // negative values give "**".
  if (index <= 0 || index >= static_cast<int32_t>(table.names.size())) return "**";
  return table.names[static_cast<size_t>(index)].c_str();
}

namespace {

// The names the selection status text shows.
class TypeNamesOfTheForceField : public AtomTypeNames {
 public:
  const char* ForceFieldName() override {
    // Kept in the object because GetForceFieldName returns a temporary string, whose text would be
    // gone after the return.
    name_ = GetForceFieldName(GetCurrentForceField());
    return name_.c_str();
  }
  const char* AtomTypeName(const AtomNode* atom) override {
    // The index has meaning only in the table it was assigned from, so atoms must be retyped after
    // a switch for this name to be right.
    return AtomTypeNameText(GetCurrentForceField(), atom->typeIndex);
  }

 private:
  std::string name_;
};

// The current parameter set's type names, for atom labels and atom-type.
class TypeNameTableOfTheForceField : public TypeNameTables {
 public:
  TypeNameTable Current() override { return CurrentTypeNameTable(); }
};

// Each force field's parameter sets in the settings.
class ParameterSetKeys : public ForceFieldSettings {
 public:
  void WriteKeys() override { WriteForceFieldKeys(); }
  void QueryParameterSetNames() override { QueryAllParameterSetNames(); }
  void ForgetParameterSets() override {
    // Covers kinds 0 to 6, the whole range of force fields.
    for (int32_t kind = 0; kind < 7; ++kind) ReloadParameterSetNames(kind);
  }
};

// The force fields' keys and parameter sets in the INI store: a section per
// force field and per set (the parameter sets' own readers and writers know
// both stores), and every set's record in the snapshot.
class ParameterSetsOfTheIniStore : public SettingsOwner {
 public:
  // The section argument is not needed: WriteForceFieldKeys serves this store and the other
  // settings store alike.
  void WriteIniSections(const std::string&) override { WriteForceFieldKeys(); }
  void ReadIniSections(const std::string&) override {
    // The names of all kinds are reloaded before the query that follows, so that query does not
    // run on a mix of old and new lists.
    for (int32_t kind = 0; kind < 7; ++kind) ReloadParameterSetNames(kind);
    QueryAllParameterSetNames();
  }
  // The sets are read again from their sections right after a snapshot is
  // restored, so its records are only kept, never taken back.
  std::vector<std::string> SnapshotRecords(SnapshotRecordKind kind) override {
    // Stays empty for any other kind of record, so this owner adds nothing to those parts of the
    // snapshot.
    std::vector<std::string> records;
    if (kind == SnapshotRecordKind::ParameterSets)
      for (const ParameterSetSettings& record : GetParameterSetSettingsList())
        records.push_back(SerializeParameterSetSettings(record));
    return records;
  }
};

}  // namespace

// The adapters are function-local statics because the roles are given their addresses, which must
// outlive this call.
void RegisterForceFieldModule() {
  static TypeNamesOfTheForceField typeNames;
  AtomTypeNamesRole().Install(&typeNames);
  // The handler passes 1, so the command types the selection when there is one and the whole
  // workspace otherwise.
  RegisterMenuCommand({.id = kMenuBuildCalculateTypes,
                       .caption = "Calculate &Types",
                       .place = {MenuBarMenu::Build, 2, 0},
                       .handler = [](int32_t) { CalculateTypesCommand(1); }});
  RegisterMenuCommand({.id = kMenuBuildCompileTypeRules,
                       .caption = "Compile Type &Rules",
                       .place = {MenuBarMenu::Build, 2, 1},
                       .handler = [](int32_t) { CompileTypeRulesCommand(); }});
  RegisterParameterSetDialog();
  RegisterMenuCommand({.id = kMenuSetupSelectParameterSet,
                       .caption = "Select &Parameter Set...",
                       .place = {MenuBarMenu::Setup, 1, 0},
                       .handler = [](int32_t) { OpenSelectParameterSetDialog(); }});
  // The parameters of one to four bonded atoms: an atom's type, a bond, an
  // angle or a torsion.
  RegisterMenuCommand({.id = kMenuSetupEditParameters,
                       .caption = "&Edit Parameters...",
                       .place = {MenuBarMenu::Setup, 1, 1},
                       .handler = [](int32_t) { ParameterEditDispatch(); },
                       .enabled = [] {
                         const int32_t n = CountSelectedAtoms(true);
                         // The count is tested first, so the bond test runs only for one to four
                         // atoms; with none or five selected the command is disabled at once.
                         return n >= 1 && n <= 4 && IsBondedSelection();
                       }});
  RegisterMenuCommand({.id = kMenuSetupCompileParameterFile,
                       .caption = "&Compile Parameter File",
                       .place = {MenuBarMenu::Setup, 1, 2},
                       .handler = [](int32_t) { CompileCurrentParameterSet(); }});

  static TypeNameTableOfTheForceField typeNameTables;
  TypeNameTablesRole().Install(&typeNameTables);
  static ParameterSetKeys parameterSetKeys;
  ForceFieldSettingsRole().Install(&parameterSetKeys);
  static ParameterSetsOfTheIniStore iniStore;
  // The settings code calls this object later to read and write the sections, so it has to be
  // static like the adapters above.
  AddSettingsOwner(&iniStore);

  // Until the computation settings own it, the force field is a variable of
  // this module.
  RegisterEnumVariable(kItemMolecularMechanicsMethod, BuiltInForceFieldStorage(), 0,
                       kItemVariable | kItemFactoryValue | kItemWritable, ForceFieldItemChanged, kKvnForceFieldList);
}

}  // namespace forcefield
