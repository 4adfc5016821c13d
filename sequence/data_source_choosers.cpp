#include "sequence/data_source_choosers.h"

#include "command/ui_helpers.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_functions.h"
#include "sequence/sequences.h"
#include "sequence/tree_sources.h"

namespace sequence {

namespace win = platform::win;

DataSourceBase* CreateDataSource(int typeId) {
  switch (typeId) {
    case kSourceAllSequences: return new DataSource_SequenceSet_All(kChoiceActiveOnly);
    case kSourceCurrentMsa: return new DataSource_AlignedSet_PrimaryMSA(kChoiceActiveOnly);
    case kSourceDefaultFunction: {
      auto* function = new DataSource_SeqFunction_KWIndex;
      function->SetSource(static_cast<DataSource_AlignedSet*>(CreateDataSource(kSourceCurrentMsa)));
      return function;
    }
    case kSourceCurrentTree: return new DataSource_PhyloTree_PrimaryPhyloTree;
    default: return nullptr;
  }
}

void BuildDataSourceChoices(DataSourceChoiceList* list, int32_t kind, DataSource_AlignedSet* object) {
  list->kind = kind;
  if (kind < 4)
    list->Add("All Sequences", [](uint32_t flags) { return new DataSource_SequenceSet_All(flags); });
  if (kind < 8) {
    if (!MsaList().Empty())
      list->Add("Current MSA", [](uint32_t flags) { return new DataSource_AlignedSet_PrimaryMSA(flags); });
    for (MSA* msa : MsaList())
      list->Add("MSA: " + msa->label, [msa](uint32_t flags) { return new DataSource_AlignedSet_MSA(msa, flags); });
  }
  if ((kind & ~0x17) == 0) {
    if (!TreeList().Empty())
      list->Add("Current PhyloTree", [](uint32_t) { return new DataSource_PhyloTree_PrimaryPhyloTree; });
    for (PhyloTree* tree : TreeList()) {
      list->Add("PhyloTree: " + tree->label, [tree](uint32_t) {
        auto* source = new DataSource_PhyloTree_Subtree;
        source->SetRoot(tree->root);
        return source;
      });
    }
  }
  if (kind == 0 || kind == 8) {
    list->Add("Simple Matching", [](uint32_t) { return new DataSource_SeqFunction_Simple; });
    list->Add("Kabat-Wu Index", [](uint32_t) { return new DataSource_SeqFunction_KWIndex; });
    list->Add("Consistency", [](uint32_t) { return new DataSource_SeqFunction_Consistency; });
    if (object) {
      for (int i = 0; i < object->AttrCount(); ++i) {
        const char* name = object->AttrName(i);
        if (name == nullptr || object->Count(name) < object->ColumnCount()) continue;
        list->Add(std::string("MSA Property: ") + name,
                  [object, i](uint32_t) { return new DataSource_SeqFunction_Property(object, i); });
      }
    }
  }
  NotifyDataSourcesNow(kCodeChoicesFilling, reinterpret_cast<intptr_t>(list));
}

namespace {

uint32_t DialogFlags(win::WindowHandle dialog) {
  uint32_t flags = 0;
  if (win::IsDlgButtonChecked(dialog, kActiveOnlyCheck) == win::BST_CHECKED) flags |= kChoiceActiveOnly;
  if (win::IsDlgButtonChecked(dialog, kCopyOfCheck) == win::BST_CHECKED) flags |= kChoiceCopyOf;
  return flags;
}

DataSourceBase* MakeChoice(const DataSourceChoiceList& list, int index, uint32_t flags) {
  if (index < 0 || static_cast<size_t>(index) >= list.choices.size()) return nullptr;
  const DataSourceChoice& choice = list.choices[static_cast<size_t>(index)];
  DataSourceBase* source = choice.factory(flags);
  if (source) source->SetName(choice.text);
  return source;
}

void FillList(win::WindowHandle dialog, int id, const DataSourceChoiceList& list) {
  for (const DataSourceChoice& choice : list.choices) win::ListAddItem(dialog, id, choice.text);
}

// The workspace's docked windows show the new names.
void RepaintWorkspace() {
  for (win::WindowHandle window : BroadcastWindows()) win::InvalidateWindow(window);
}

win::ControlTemplate Control(int id, win::ControlKind kind, const std::string& caption, int row, int column,
                             int rowSpan = 1, int columnSpan = 1) {
  win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.rowSpan = rowSpan;
  c.columnSpan = columnSpan;
  return c;
}

}  // namespace

DataSourceBase* ChooseDataSource(int32_t kind, DataSource_AlignedSet* object) {
  DataSourceChoiceList list;
  BuildDataSourceChoices(&list, kind, object);
  DataSourceBase* chosen = nullptr;
  RunModalDialog(kSelectDataSourceDialog, [&](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    if (message == win::WM_INITDIALOG) {
      FillList(dialog, kChoiceList, list);
      win::CheckDlgButton(dialog, kActiveOnlyCheck, win::BST_CHECKED);
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    int id = static_cast<int>(w & 0xFFFF);
    if (id == win::IDOK) {
      chosen = MakeChoice(list, win::ListGetSelection(dialog, kChoiceList), DialogFlags(dialog));
      if (chosen) RepaintWorkspace();
      win::EndDialog(dialog, win::IDOK);
      return 1;
    }
    if (id == win::IDCANCEL) {
      win::EndDialog(dialog, win::IDCANCEL);
      return 1;
    }
    return 0;
  }, 0);
  return chosen;
}

std::pair<DataSourceBase*, DataSourceBase*> ChooseProfileSources(int32_t kind, DataSource_AlignedSet* object) {
  DataSourceChoiceList first, second;
  BuildDataSourceChoices(&first, kind, object);
  BuildDataSourceChoices(&second, kind, object);
  std::pair<DataSourceBase*, DataSourceBase*> chosen{nullptr, nullptr};
  RunModalDialog(kSelectProfileSourcesDialog, [&](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    if (message == win::WM_INITDIALOG) {
      FillList(dialog, kChoiceList, first);
      FillList(dialog, kSecondChoiceList, second);
      win::CheckDlgButton(dialog, kActiveOnlyCheck, win::BST_CHECKED);
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    int id = static_cast<int>(w & 0xFFFF);
    if (id == win::IDOK) {
      int a = win::ListGetSelection(dialog, kChoiceList);
      int b = win::ListGetSelection(dialog, kSecondChoiceList);
      if (a >= 0 && b >= 0) {
        uint32_t flags = DialogFlags(dialog);
        chosen = {MakeChoice(first, a, flags), MakeChoice(second, b, flags)};
        RepaintWorkspace();
      }
      win::EndDialog(dialog, win::IDOK);
      return 1;
    }
    if (id == win::IDCANCEL) {
      win::EndDialog(dialog, win::IDCANCEL);
      return 1;
    }
    return 0;
  }, 0);
  return chosen;
}

void RegisterChooserDialogs() {
  using K = win::ControlKind;
  win::DialogTemplate single;
  single.number = kSelectDataSourceDialog;
  single.caption = "Select Data Source";
  single.controls = {Control(-1, K::GroupBox, "Data Sources", 0, 0, 1, 2),
                     Control(kChoiceList, K::ListBox, "", 1, 0, 6, 2),
                     Control(-1, K::GroupBox, "Options", 7, 0, 1, 2),
                     Control(kActiveOnlyCheck, K::CheckBox, "Active Only", 8, 0),
                     Control(kCopyOfCheck, K::CheckBox, "Copy Of", 8, 1),
                     Control(win::IDOK, K::DefaultButton, "OK", 9, 0),
                     Control(win::IDCANCEL, K::Button, "Cancel", 9, 1)};
  win::RegisterDialogTemplate(single);
  win::DialogTemplate pair;
  pair.number = kSelectProfileSourcesDialog;
  pair.caption = "Select Profile Sources";
  pair.controls = {Control(-1, K::GroupBox, "Profile Source #1", 0, 0, 1, 2),
                   Control(kChoiceList, K::ListBox, "", 1, 0, 6, 2),
                   Control(-1, K::GroupBox, "Profile Source #2", 0, 2, 1, 2),
                   Control(kSecondChoiceList, K::ListBox, "", 1, 2, 6, 2),
                   Control(-1, K::GroupBox, "Options", 7, 0, 1, 4),
                   Control(kActiveOnlyCheck, K::CheckBox, "Active Only", 8, 0),
                   Control(kCopyOfCheck, K::CheckBox, "Copy Of", 8, 1),
                   Control(win::IDOK, K::DefaultButton, "OK", 9, 2),
                   Control(win::IDCANCEL, K::Button, "Cancel", 9, 3)};
  win::RegisterDialogTemplate(pair);
}

}  // namespace sequence
