// The sequence and tree viewers in the running program: the program's real
// start-up (headless) builds the workspace with real viewers, which fill
// themselves from the project and paint onto their windows' surfaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "apps/workbench_app.h"
#include "lexory/ids.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/newick.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequences.h"
#include "sequence/tree_viewer.h"
#include "command/menu_dispatcher.h"

namespace {

namespace gdi = platform::gdi;
namespace win = platform::win;
using namespace sequence;

struct Seen {
  std::string allTitle;
  std::string firstLine;
  std::string treeTitle;
  gdi::ColorRef residueCell = 0;
  gdi::ColorRef leafMarker = 0;
  bool ready = false;
};
Seen g_seen;

win::WindowHandle WindowTitled(const std::string& title) {
  for (ChildControl* c : ChildControlList())
    if (c->HasOwnWindow() && !c->destroyed && win::GetWindowText(c->window) == title) return c->window;
  return 0;
}

TEST(SequenceViewersStartup, ViewersFillAndPaintInTheRunningProgram) {
  g_seen = Seen{};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-viewers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string script = (folder / "empty.scr").string();
  std::ofstream(script) << "\n";
  std::string path = script;
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  int code = RunQuelmarApp(3, argv, [] {
    for (const char* label : {"alpha", "beta"}) {
      Sequence* s = AppendNewSequence(SequenceList());
      s->label = label;
      s->SetResidues("ACDEFGHIKL");
    }
    NotifyDataSourcesNow(kCodeSequencesChanged, 0);
    win::WindowHandle all = WindowTitled("Seqs: All Sequences");
    if (SequenceViewer* viewer = ViewerOfWindow(all)) {
      g_seen.allTitle = win::GetWindowText(all);
      g_seen.firstLine = viewer->text().Line(0);
      SetCurrentChildWindow(all);
      DispatchMenuCommand(kMenuSequencesColorTaylor);
      win::SendMessage(all, win::WM_PAINT, 0, 0);
      gdi::Point p = viewer->PointOf(kRowPrefix);
      g_seen.residueCell = gdi::GetWindowSurfacePixel(all, p.x + 1, p.y + 1);
    }
    PhyloTree* tree = AppendNewPhyloTree(TreeList());
    ParseNewick(tree, "(alpha:1,beta:2);");
    LinkParents(tree->root, nullptr);
    SetNodeTrees(tree);
    Workspace().currentTree = tree;
    NotifyDataSourcesNow(kCodeCurrentTreeChanged, 0);
    win::WindowHandle treeWindow = WindowTitled("Tree: Current PhyloTree");
    if (TreeViewState* state = TreeStateOfWindow(treeWindow)) {
      g_seen.treeTitle = win::GetWindowText(treeWindow);
      win::SendMessage(treeWindow, win::WM_PAINT, 0, 0);
      g_seen.ready = state->ready;
      TreeNodeView* leaf = ViewOf(*state, RootView(*state)->node->ChildAt(0));
      g_seen.leafMarker = gdi::GetWindowSurfacePixel(treeWindow, leaf->x + 2, leaf->y);
    }
  });
  std::filesystem::remove_all(folder);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(g_seen.allTitle, "Seqs: All Sequences");
  EXPECT_EQ(g_seen.firstLine, "alpha   : ACDEFGHIKL");
  EXPECT_EQ(g_seen.residueCell, gdi::Rgb(0, 0, 0));  // Taylor colours on black
  EXPECT_EQ(g_seen.treeTitle, "Tree: Current PhyloTree");
  EXPECT_TRUE(g_seen.ready);
  EXPECT_EQ(g_seen.leafMarker, gdi::Rgb(100, 100, 255));
}

}  // namespace
