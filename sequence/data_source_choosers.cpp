/*
 * Builds the lists of data sources a window can show, runs the modal dialogs that pick from them,
 * and makes the picked sources. BuildDataSourceChoices pairs each entry's text with a factory, so
 * no source exists until OK is pressed; RunChooser then reads the check boxes as flags and runs
 * the factory at the selected position. The built-in entries hold bare pointers to alignments,
 * trees and the given set, so a list is built anew for each dialog and dropped after it.
 * CreateDataSource makes a source straight from an id, with no dialog.
 */
#include "sequence/data_source_choosers.h"

#include <algorithm>

#include "command/ui_helpers.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "sequence/dialog_controls.h"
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
      // The downcast holds because the id asked for here makes an aligned set; if the case for
      // that id ever makes another kind of source, this line must change with it.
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
  // The mask leaves bits 0, 1, 2 and 4 free, so kinds 0 to 7 and 16 to 23 get the trees. Kind 8
  // has bit 3 set and gets none, while kind 16 gets trees but no sets or alignments.
  if ((kind & ~0x17) == 0) {
    if (!TreeList().Empty())
      list->Add("Current PhyloTree", [](uint32_t) { return new DataSource_PhyloTree_PrimaryPhyloTree; });
    for (PhyloTree* tree : TreeList()) {
      list->Add("PhyloTree: " + tree->label, [tree](uint32_t) {
        auto* source = new DataSource_PhyloTree_Subtree;
        // The root is read when the entry is chosen, not when the list is built.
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
        // A property needs at least one value per column to serve as a per-column function: in an
        // alignment 120 columns wide, one with 80 values is left out.
        if (name == nullptr || object->Count(name) < object->ColumnCount()) continue;
        list->Add(std::string("MSA Property: ") + name,
                  [object, i](uint32_t) { return new DataSource_SeqFunction_Property(object, i); });
      }
    }
  }
  // The list travels as an integer, and receivers append to it before this call returns. It comes
  // last, so their entries follow the built-in ones.
  NotifyDataSourcesNow(kCodeChoicesFilling, reinterpret_cast<intptr_t>(list));
}

namespace {

// Both boxes ticked give 1 | 2 = 3. The factories for sets and alignments pass the flags on; those
// for trees and functions ignore them.
uint32_t DialogFlags(win::WindowHandle dialog) {
  uint32_t flags = 0;
  if (win::IsDlgButtonChecked(dialog, kActiveOnlyCheck) == win::BST_CHECKED) flags |= kChoiceActiveOnly;
  if (win::IsDlgButtonChecked(dialog, kCopyOfCheck) == win::BST_CHECKED) flags |= kChoiceCopyOf;
  return flags;
}

// The position in the list box serves directly as the index into the choices. The entry's text
// replaces the name the source's constructor may have set. Null comes back for a position outside
// the list or from a factory that makes nothing.
DataSourceBase* MakeChoice(const DataSourceChoiceList& list, int index, uint32_t flags) {
  if (index < 0 || static_cast<size_t>(index) >= list.choices.size()) return nullptr;
  const DataSourceChoice& choice = list.choices[static_cast<size_t>(index)];
  DataSourceBase* source = choice.factory(flags);
  if (source) source->SetName(choice.text);
  return source;
}

// Items go in unsorted and one per choice, because MakeChoice relies on item i being choice i.
void FillList(win::WindowHandle dialog, int id, const DataSourceChoiceList& list) {
  for (const DataSourceChoice& choice : list.choices) win::ListAddItem(dialog, id, choice.text);
}

// The workspace's docked windows show the new names.
void RepaintWorkspace() {
  for (win::WindowHandle window : BroadcastWindows()) win::InvalidateWindow(window);
}

}  // namespace

namespace {

// Runs a chooser dialog over one list (164) or two (153). OK makes a source
// from each list's selected entry, with the dialog's flags, only when every
// list has a selection; the sources come back in list order.
std::vector<DataSourceBase*> RunChooser(int dialogNumber, const std::vector<const DataSourceChoiceList*>& lists) {
  // List i of the caller is shown in control i of this array, so at most two lists can be passed.
  static constexpr int kListIds[] = {kChoiceList, kSecondChoiceList};
  std::vector<DataSourceBase*> chosen;
  RunModalDialog(dialogNumber, [&](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    if (message == win::WM_INITDIALOG) {
      for (size_t i = 0; i < lists.size(); ++i) FillList(dialog, kListIds[i], *lists[i]);
      // Accepting the dialog untouched except for a selection therefore gives flags 1, active
      // sequences only.
      win::CheckDlgButton(dialog, kActiveOnlyCheck, win::BST_CHECKED);
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    int id = static_cast<int>(w & 0xFFFF);
    // Other commands, such as a click in a list or on a check box, leave the dialog open.
    if (id != win::IDOK && id != win::IDCANCEL) return 0;
    if (id == win::IDOK) {
      std::vector<int> selected;
      for (size_t i = 0; i < lists.size(); ++i) selected.push_back(win::ListGetSelection(dialog, kListIds[i]));
      // A missing selection reads as negative. Nothing is made then, but the dialog still closes,
      // and the caller sees the same empty result as after Cancel.
      if (std::all_of(selected.begin(), selected.end(), [](int s) { return s >= 0; })) {
        uint32_t flags = DialogFlags(dialog);
        for (size_t i = 0; i < lists.size(); ++i) chosen.push_back(MakeChoice(*lists[i], selected[i], flags));
        RepaintWorkspace();
      }
    }
    win::EndDialog(dialog, id);
    return 1;
  }, 0);
  return chosen;
}

}  // namespace

DataSourceBase* ChooseDataSource(int32_t kind, DataSource_AlignedSet* object) {
  DataSourceChoiceList list;
  BuildDataSourceChoices(&list, kind, object);
  std::vector<DataSourceBase*> chosen = RunChooser(kSelectDataSourceDialog, {&list});
  return chosen.empty() ? nullptr : chosen[0];
}

// Each list is built by its own call, so the code that invites extra entries is broadcast twice
// and listeners can add to both lists.
std::pair<DataSourceBase*, DataSourceBase*> ChooseProfileSources(int32_t kind, DataSource_AlignedSet* object) {
  DataSourceChoiceList first, second;
  BuildDataSourceChoices(&first, kind, object);
  BuildDataSourceChoices(&second, kind, object);
  std::vector<DataSourceBase*> chosen = RunChooser(kSelectProfileSourcesDialog, {&first, &second});
  // The chooser returns either no sources or one per list, so this test catches Cancel and a
  // half-made selection alike.
  if (chosen.size() < 2) return {nullptr, nullptr};
  return {chosen[0], chosen[1]};
}

// Both templates use the same ids for the two option boxes, which lets DialogFlags serve either
// dialog. The buttons must keep IDOK and IDCANCEL, the only commands RunChooser closes on;
// controls that are never queried carry -1.
void RegisterChooserDialogs() {
  using K = win::ControlKind;
  win::DialogTemplate single;
  single.number = kSelectDataSourceDialog;
  single.caption = "Select Data Source";
  single.controls = {DialogControl(-1, K::GroupBox, "Data Sources", 0, 0, 1, 2),
                     DialogControl(kChoiceList, K::ListBox, "", 1, 0, 6, 2),
                     DialogControl(-1, K::GroupBox, "Options", 7, 0, 1, 2),
                     DialogControl(kActiveOnlyCheck, K::CheckBox, "Active Only", 8, 0),
                     DialogControl(kCopyOfCheck, K::CheckBox, "Copy Of", 8, 1),
                     DialogControl(win::IDOK, K::DefaultButton, "OK", 9, 0),
                     DialogControl(win::IDCANCEL, K::Button, "Cancel", 9, 1)};
  win::RegisterDialogTemplate(single);
  win::DialogTemplate pair;
  pair.number = kSelectProfileSourcesDialog;
  pair.caption = "Select Profile Sources";
  pair.controls = {DialogControl(-1, K::GroupBox, "Profile Source #1", 0, 0, 1, 2),
                   DialogControl(kChoiceList, K::ListBox, "", 1, 0, 6, 2),
                   DialogControl(-1, K::GroupBox, "Profile Source #2", 0, 2, 1, 2),
                   DialogControl(kSecondChoiceList, K::ListBox, "", 1, 2, 6, 2),
                   DialogControl(-1, K::GroupBox, "Options", 7, 0, 1, 4),
                   DialogControl(kActiveOnlyCheck, K::CheckBox, "Active Only", 8, 0),
                   DialogControl(kCopyOfCheck, K::CheckBox, "Copy Of", 8, 1),
                   DialogControl(win::IDOK, K::DefaultButton, "OK", 9, 2),
                   DialogControl(win::IDCANCEL, K::Button, "Cancel", 9, 3)};
  win::RegisterDialogTemplate(pair);
}

}  // namespace sequence
