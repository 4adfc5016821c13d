#include "forcefield/forcefield_module.h"

#include <string>

#include "core/atom_type_names.h"
#include "core/node_records.h"

#include <string>

#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "command/atom_items.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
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

namespace {

struct ModuleState {
  std::string setNames;
  std::string packedNames;  // the current table as 5-byte entries for the atom items
};

ModuleState& S() {
  static ModuleState state;
  return state;
}

TypeNameTable CurrentTypeNameTable() {
  const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
  std::string& packed = S().packedNames;
  packed.assign(table.names.size() * kTypeNameEntrySize, '\0');
  for (size_t i = 0; i < table.names.size(); ++i)
    packed.replace(i * kTypeNameEntrySize, std::min<size_t>(table.names[i].size(), 4), table.names[i], 0, 4);
  return TypeNameTable{packed.data(), static_cast<int32_t>(table.names.size())};
}

void ForceFieldItemChanged(int32_t, int32_t value) { ComputationSettingsRole()->SwitchForceField(value); }

}  // namespace

void CalculateTypesCommand(int32_t useSelection) {
  const int cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
  ErrorFrame frame;
  try {
    TreeNode* node = useSelection != 0 && IsAnythingSelected() ? static_cast<TreeNode*>(GetCurrentSelection())
                                                               : static_cast<TreeNode*>(GetWorkspace());
    AssignAtomTypes(node, false);
    RequestRedraw();
  } catch (const NumberedError&) {
  }
  platform::win::SetCursor(cursor);
  PopErrorFrame(0);
}

const char* CurrentParameterSetNamesText() {
  S().setNames = GetParameterSetNames(GetCurrentForceField());
  return S().setNames.c_str();
}

void SelectCurrentForceFieldSet(int32_t index) {
  const int32_t kind = GetCurrentForceField();
  const int32_t base = BaseForceFieldKind(kind);
  if (base == kForceFieldAmber || base == kForceFieldBio) {
    SetParameterVersionItem(index);
    SetCurrentParameterSet(GetCurrentForceField(), index);
  } else {
    SetCurrentParameterSet(kind, index);
  }
}

int32_t LookUpAtomTypeForFile(int32_t forceField, const char* upperName) {
  return FindAtomTypeIndex(forceField, upperName);
}

const char* AtomTypeNameText(int32_t forceField, int32_t index) {
  const AtomTypeTable& table = GetAtomTypeTable(forceField);
  if (index <= 0 || index >= static_cast<int32_t>(table.names.size())) return "**";
  return table.names[static_cast<size_t>(index)].c_str();
}

namespace {

// The names the selection status text shows.
class TypeNamesOfTheForceField : public AtomTypeNames {
 public:
  const char* ForceFieldName() override {
    name_ = GetForceFieldName(GetCurrentForceField());
    return name_.c_str();
  }
  const char* AtomTypeName(const AtomNode* atom) override {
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
    for (int32_t kind = 0; kind < 7; ++kind) ReloadParameterSetNames(kind);
  }
};

}  // namespace

void RegisterForceFieldModule() {
  static TypeNamesOfTheForceField typeNames;
  AtomTypeNamesRole().Install(&typeNames);
  SetMenuCommandHandler(kMenuBuildCalculateTypes, [](int32_t) { CalculateTypesCommand(1); });
  SetMenuCommandHandler(kMenuBuildCompileTypeRules, [](int32_t) { CompileTypeRulesCommand(); });
  SetMenuCommandHandler(kMenuSetupCompileParameterFile, [](int32_t) { CompileCurrentParameterSet(); });
  RegisterParameterSetDialog();
  SetMenuCommandHandler(kMenuSetupSelectParameterSet, [](int32_t) { OpenSelectParameterSetDialog(); });
  SetMenuCommandHandler(kMenuSetupEditParameters, [](int32_t) { ParameterEditDispatch(); });

  static TypeNameTableOfTheForceField typeNameTables;
  TypeNameTablesRole().Install(&typeNameTables);
  static ParameterSetKeys parameterSetKeys;
  ForceFieldSettingsRole().Install(&parameterSetKeys);

  // Until the computation settings own it, the force field is a variable of
  // this module.
  RegisterEnumVariable(kItemMolecularMechanicsMethod, BuiltInForceFieldStorage(), 0,
                       kItemVariable | kItemFactoryValue | kItemWritable, ForceFieldItemChanged, kKvnForceFieldList);
}
