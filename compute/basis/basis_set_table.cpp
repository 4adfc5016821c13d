#include <strings.h>

#include "command/atom_items.h"
#include "command/item_values.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/command_roles.h"
#include "compute/basis/basis_sets.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "core/status_line.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "core/view_requests.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "lexory/ids.h"

namespace compute {

namespace {

struct BasisState {
  std::vector<BasisSetRecord> table;
  std::string nameText;  // the last name handed to the atom items
};

BasisState& BasisSetTableState() {
  static BasisState state;
  return state;
}

BasisSetRecord& Entry(int32_t index) {
  if (index < 0 || index >= GetBasisSetCount()) RaiseError(kErrBasisSetIndex, index);
  return BasisSetTableState().table[static_cast<size_t>(index)];
}

// The native files name their atoms' basis sets through this library.
class TableOfBasisSets : public BasisSetLibrary {
 public:
  int32_t Find(const char* name) override { return FindBasisSetByName(name); }
  std::string Name(int32_t index) override {
    return index < 0 || index >= GetBasisSetCount() ? std::string() : BasisSetTableState().table[static_cast<size_t>(index)].name;
  }
};

// The atom items name an atom's set through the library.
class NamesForAtomItems : public BasisSetNames {
 public:
  const char* Name(int32_t index) override {
    BasisSetTableState().nameText = index < 0 || index >= GetBasisSetCount() ? "None" : BasisSetTableState().table[static_cast<size_t>(index)].name;
    return BasisSetTableState().nameText.c_str();
  }
  // "None" (or nothing) takes the atom's set away; any other name must be a
  // set of the list, as associate-basis-set demands: a name that is not,
  // or a path, is refused by name rather than dropped.
  int32_t Find(const char* name) override {
    const std::string_view text = name != nullptr ? name : "";
    if (text.empty() || (text.size() == 4 && strncasecmp(text.data(), "None", 4) == 0)) return -1;
    const int32_t index = FindBasisSetByName(text);
    if (index < 0) RaiseError(kErrBasisSetUnknown, std::string(text).c_str());
    return index;
  }
};

// associate-basis-set NAME
void OnAssociateBasisSet(int32_t, ValueBuffer* arguments) {
  char name[256] = {};
  if (!ReadValueText(arguments, name, sizeof name)) RaiseError(kErrBasisSetUnknown, "");
  const int32_t index = FindBasisSetByName(name);
  if (index < 0) RaiseError(kErrBasisSetUnknown, name);
  ApplyBasisSetToAtoms(index);
}

void NoValue(int32_t, ValueBuffer*) {}

void WriteBasisSetCount(int32_t, ValueBuffer* output) { AppendValueLong(output, GetBasisSetCount()); }

// The settings keep the list ("BasisSet"); the table is made from it after
// every read and given back to it before every write. A list that is empty
// (a first start, or settings kept in the INI file) is the built-in one.
void TakeSettingsList(const SettingsRecord&, bool) {
  std::vector<BasisSetEntry>& list = BasisSetEntries();
  if (list.empty()) {
    const std::string text = LoadListText(kBasisSetDefaultList);
    for (int32_t i = 0;; i += 2) {
      std::string name;
      std::string file;
      GetListWord(&name, i, text, 0);
      GetListWord(&file, i + 1, text, 0);
      if (name.empty() || file.empty()) break;
      list.push_back({name, file});
    }
  }
  BasisSetTableState().table.clear();
  for (const BasisSetEntry& e : list) {
    // A set without a file (the machine settings name every set, and give a
    // file only to those that ship) is not offered.
    if (e.file.empty()) continue;
    if (!AppendBasisSet(e.name, e.file)) break;
  }
}

void GiveSettingsList(SettingsRecord&) {
  std::vector<BasisSetEntry>& list = BasisSetEntries();
  list.clear();
  for (const BasisSetRecord& r : BasisSetTableState().table) list.push_back({r.name, r.fileName});
}

}  // namespace

bool AppendBasisSet(const std::string& name, const std::string& fileName) {
  if (GetBasisSetCount() >= kMaxBasisSets) {
    ShowStructureStatus(kStatusBasisSetTableFull, GetBasisSetCount());
    StatusLineRole()->Beep();
    return false;
  }
  BasisSetTableState().table.push_back(BasisSetRecord{name, fileName, nullptr});
  return true;
}

int32_t GetBasisSetCount() { return static_cast<int32_t>(BasisSetTableState().table.size()); }

std::string GetBasisSetName(int32_t index) { return index == -1 ? std::string("None") : Entry(index).name; }

std::string GetBasisSetFileName(int32_t index) { return Entry(index).fileName; }

int32_t FindBasisSetByName(std::string_view name) {
  for (size_t i = 0; i < BasisSetTableState().table.size(); ++i) {
    const std::string& n = BasisSetTableState().table[i].name;
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

const ParsedBasisSet* GetBasisSetData(int32_t index) {
  return index == -1 ? nullptr : Entry(index).cachedData.get();
}

void SetBasisSetData(int32_t index, std::unique_ptr<ParsedBasisSet> data) {
  if (index == -1) return;
  Entry(index).cachedData = std::move(data);
}

void FreeBasisSets() { BasisSetTableState().table.clear(); }

int32_t ApplyBasisSetToAtoms(int32_t index) {
  if (index != -1) Entry(index);  // a bad index is refused before any atom changes
  const bool selectedOnly = IsAnythingSelected();
  bool labelled = false;
  int32_t changed = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind != kAtomNodeType) continue;
    auto* atom = static_cast<AtomNode*>(node);
    if (selectedOnly && (atom->flags & kAtomSelected) == 0) continue;
    atom->basisSet = index;
    ++changed;
    if ((atom->flags & kAtomLabelModeMask) == static_cast<uint32_t>(kLabelBasisSet)) labelled = true;
  }
  AnnounceItemChange(kItemAtomBasisSet);
  AnnounceItemChange(kItemBasisSetCount);
  MarkStructureChanged();
  if (labelled) ViewRequestsRole()->RequestRedraw();
  return changed;
}

void RegisterBasisSets() {
  static TableOfBasisSets library;
  BasisSets().Install(&library);
  static NamesForAtomItems names;
  BasisSetNamesRole().Install(&names);
  RegisterScalarItem(kItemAssociateBasisSet, kItemWritable | kElementString, OnAssociateBasisSet, NoValue);
  RegisterScalarItem(kItemBasisSetCount, kItemVariable | kElementInteger, nullptr, WriteBasisSetCount);
  // The settings keep their owners for the life of the process.
  class BasisSetListOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { GiveSettingsList(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { TakeSettingsList(record, fromSnapshot); }
  };
  static BasisSetListOwner owner;
  AddSettingsOwner(&owner);
}

void ResetBasisSets() {
  BasisSetTableState() = BasisState{};
  BasisSets().Install(nullptr);
  BasisSetNamesRole().Install(nullptr);
}

}  // namespace compute
