// The dialogs of the running program open showing what the system is now
// (the labels its atoms, residues and bonds carry, the ribbons its residues
// are drawn with), so that OK without a change changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "core/node_records.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "platform/win/dialog_template_numbers.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "view/display_state.h"
#include "view/view_labels.h"

namespace fs = std::filesystem;
namespace win = platform::win;

namespace {

std::vector<ResidueNode*> Residues() {
  std::vector<ResidueNode*> residues;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  while (TreeNode* node = NextWalkNode(&w)) residues.push_back(static_cast<ResidueNode*>(node));
  return residues;
}

std::vector<AtomNode*> Atoms() {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(node));
  return atoms;
}

// One dialog opened from its menu on a state: the buttons it must show
// checked, and whether OK then leaves the state as it was.
struct Case {
  const char* what;
  std::function<void()> setUp;
  int32_t menu;
  bool sheet;  // a property sheet (its first page is looked at)
  std::vector<int> checked;
  std::vector<int> unchecked;  // a group of mixed states checks none
};

std::vector<std::string> g_faults;

void LookAtEveryDialog() {
  const std::vector<Case> cases = {
      {"labels of a system never labelled", [] {}, kMenuDisplayLabels, false, {4096, 4110, 4116}},
      {"residue names, atom symbols and bond lengths",
       [] {
         for (ResidueNode* r : Residues()) r->flags = (r->flags & ~kResidueLabelModeMask) | 1;
         for (AtomNode* a : Atoms()) {
           a->flags = (a->flags & ~kAtomLabelModeMask) | 1;
           BondLabelMasks masks;
           masks.length = static_cast<uint16_t>((1u << a->neighbourCount) - 1);
           SetBondLabelMasks(a, masks);
         }
       },
       kMenuDisplayLabels, false, {4097, 4111, 4117}},
      {"residues labelled two ways",
       [] { Residues().front()->flags = (Residues().front()->flags & ~kResidueLabelModeMask) | 2; },
       kMenuDisplayLabels, false, {4097, 4117}, {4110, 4111, 4112, 4113, 4114, 4115}},
      {"ribbons of every residue",
       [] {
         for (ResidueNode* r : Residues()) SetResidueDisplayStyle(r, kRibbonThick);
       },
       kMenuDisplayRendering, true, {kRibbonThick}},
      {"residues drawn two ways", [] { SetResidueDisplayStyle(Residues().front(), kRibbonThin); },
       kMenuDisplayRendering, true, {kRibbonNoChange}},
  };
  for (const Case& c : cases) {
    c.setUp();
    std::vector<uint32_t> residueFlags;
    std::vector<int32_t> ribbons;
    for (ResidueNode* r : Residues()) {
      residueFlags.push_back(r->flags);
      ribbons.push_back(GetResidueDisplayStyle(r));
    }
    std::vector<uint32_t> atomFlags;
    for (AtomNode* a : Atoms()) atomFlags.push_back(a->flags);
    bool shown = false;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
      shown = true;
      win::WindowHandle page = c.sheet ? win::PropSheetGetPageWindow(dialog, 0) : dialog;
      for (int id : c.checked)
        if (win::IsDlgButtonChecked(page, id) != 1)
          g_faults.push_back(std::string(c.what) + ": " + std::to_string(id) + " is not checked");
      for (int id : c.unchecked)
        if (win::IsDlgButtonChecked(page, id) != 0)
          g_faults.push_back(std::string(c.what) + ": " + std::to_string(id) + " is checked");
      if (c.sheet)
        win::PropSheetPressButton(dialog, win::PSBTN_OK);
      else
        win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
    });
    DispatchMenuCommand(c.menu);
    win::SetModalDialogDriver(nullptr);
    if (!shown) g_faults.push_back(std::string(c.what) + ": no dialog");
    std::vector<uint32_t> residueFlagsAfter, atomFlagsAfter;
    std::vector<int32_t> ribbonsAfter;
    for (ResidueNode* r : Residues()) {
      residueFlagsAfter.push_back(r->flags);
      ribbonsAfter.push_back(GetResidueDisplayStyle(r));
    }
    for (AtomNode* a : Atoms()) atomFlagsAfter.push_back(a->flags);
    if (ribbonsAfter != ribbons) g_faults.push_back(std::string(c.what) + ": OK changed the ribbons");
    const uint32_t labelBits = kResidueLabelModeMask;
    for (size_t i = 0; i < residueFlags.size() && i < residueFlagsAfter.size(); ++i)
      if ((residueFlags[i] & labelBits) != (residueFlagsAfter[i] & labelBits)) {
        g_faults.push_back(std::string(c.what) + ": OK changed a residue's label");
        break;
      }
    for (size_t i = 0; i < atomFlags.size() && i < atomFlagsAfter.size(); ++i)
      if ((atomFlags[i] & kAtomLabelModeMask) != (atomFlagsAfter[i] & kAtomLabelModeMask)) {
        g_faults.push_back(std::string(c.what) + ": OK changed an atom's label");
        break;
      }
  }
}

TEST(DialogStatesStartup, DialogsOpenShowingTheCurrentStateAndOkKeepsIt) {
  char pattern[] = "/tmp/quelmar-dialog-states-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::copy_file(fs::path(QUELMAR_TEST_DATA) / "gui/two_chains.pdb", folder / "two.pdb");
  std::string path = (folder / "two.pdb").string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_faults.clear();
  EXPECT_EQ(RunQuelmarApp(3, argv, LookAtEveryDialog), 0);
  std::string all;
  for (const std::string& fault : g_faults) all += fault + "\n";
  EXPECT_TRUE(g_faults.empty()) << all;
  fs::remove_all(folder);
}

}  // namespace
