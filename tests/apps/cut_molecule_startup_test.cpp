// Deleting atoms that cut a molecule in two, in the running program: the
// program's real start-up (headless) on a script that opens alanine
// dipeptide; the middle residue's atoms are selected and Edit > Clear deletes
// them together. The molecule keeps its name and first residue, the last
// residue becomes a molecule of its own after it, and both are numbered anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace cut_molecule_startup_test {

namespace {

struct Seen {
  std::vector<std::string> before;  // per molecule: name and residue names
  std::vector<std::string> after;
  bool numbered = true;
};
Seen& Probe() {
  static Seen seen;
  return seen;
}

std::string NameOf(uint32_t offset) {
  const char* text = offset != 0 ? GetPooledString(offset) : nullptr;
  return text != nullptr ? text : "-";
}

std::vector<std::string> Describe() {
  std::vector<std::string> molecules;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    std::string text = NameOf(static_cast<MoleculeNode*>(m)->nameOffset) + ":";
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType) text += "|" + NameOf(static_cast<ResidueNode*>(r)->nameOffset);
    molecules.push_back(text);
  }
  return molecules;
}

void ClearTheMiddleResidue() {
  Probe().before = Describe();
  TreeNode* molecule = GetWorkspace()->firstChild;
  while (molecule != nullptr && molecule->kind != kMoleculeNodeType) molecule = molecule->nextSibling;
  if (molecule == nullptr) return;
  int residue = 0;
  for (TreeNode* r = molecule->firstChild; r != nullptr; r = r->nextSibling) {
    if (r->kind != kResidueNodeType) continue;
    if (residue++ == 1)
      for (TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling)
        if (a->kind == kAtomNodeType) SelectAtomInCurrentSelection(static_cast<AtomNode*>(a));
  }
  NotifySelectionChanged(0);
  DispatchMenuCommand(kMenuEditClear);
  Probe().after = Describe();
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    int32_t number = 0;
    TreeWalker w;
    BeginWalk(&w, m, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* a = NextWalkNode(&w))
      Probe().numbered = Probe().numbered && static_cast<AtomNode*>(a)->number == number++;
  }
}

TEST(CutMoleculeStartupTest, ClearingTheMiddleResidueLeavesItsNeighboursAsTwoMolecules) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-cut-molecule-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "open.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/alanine-dipeptide.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  Probe() = Seen{};
  EXPECT_EQ(RunQuelmarApp(3, argv, ClearTheMiddleResidue), 0);
  ASSERT_EQ(Probe().before.size(), 1u);
  const std::string name = Probe().before[0].substr(0, Probe().before[0].find(':'));
  // Three residues before: the first stays with the molecule's name, the
  // third goes to a new unnamed molecule after it.
  ASSERT_EQ(Probe().after.size(), 2u) << Probe().before[0];
  EXPECT_EQ(Probe().after[0].substr(0, Probe().after[0].find(':')), name);
  EXPECT_EQ(Probe().after[1].substr(0, Probe().after[1].find(':')), "-");
  EXPECT_EQ(std::count(Probe().after[0].begin(), Probe().after[0].end(), '|'), 1) << Probe().after[0];
  EXPECT_EQ(std::count(Probe().after[1].begin(), Probe().after[1].end(), '|'), 1) << Probe().after[1];
  EXPECT_TRUE(Probe().numbered);
  std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace cut_molecule_startup_test
