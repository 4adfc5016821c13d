// The sequence and tree viewers in the running program: the program's real
// start-up (headless) builds the workspace with real viewers, which fill
// themselves from the project and paint onto their windows' surfaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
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
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "sequence/sequence_import.h"
#include "sequence/sequence_viewer_commands.h"
#include "sequence/workspace_services.h"
#include "sequence/engine_runs.h"
#include "sequence/output_text.h"
#include "command/ui_helpers.h"
#include "platform/win/common_controls.h"
#include "platform/win/message_box.h"

namespace sequence_viewers_startup_test {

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

// Runs the program headless on an empty script; `afterStartUp` runs once it
// has started. Answers the program's exit code.
int RunOnEmptyScript(const char* tag, void (*afterStartUp)()) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string script = (folder / "empty.scr").string();
  std::ofstream(script) << "\n";
  std::string path = script;
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  int code = RunQuelmarApp(3, argv, afterStartUp);
  std::filesystem::remove_all(folder);
  return code;
}

TEST(SequenceViewersStartup, ViewersFillAndPaintInTheRunningProgram) {
  g_seen = Seen{};
  int code = RunOnEmptyScript("quelmar-viewers-", [] {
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
  ASSERT_EQ(code, 0);
  EXPECT_EQ(g_seen.allTitle, "Seqs: All Sequences");
  EXPECT_EQ(g_seen.firstLine, "alpha   : ACDEFGHIKL");
  EXPECT_EQ(g_seen.residueCell, gdi::Rgb(0, 0, 0));  // Taylor colours on black
  EXPECT_EQ(g_seen.treeTitle, "Tree: Current PhyloTree");
  EXPECT_TRUE(g_seen.ready);
  EXPECT_EQ(g_seen.leafMarker, gdi::Rgb(100, 100, 255));
}

struct Modelled {
  std::string residues;
  bool mutateNamed = false;
  int profileRows = 0;
};
Modelled g_modelled;

std::string WorkspaceResidueNames() {
  std::string names;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling)
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType)
        names += std::string(names.empty() ? "" : " ") + GetPooledString(static_cast<ResidueNode*>(r)->nameOffset);
  return names;
}

// "Put Homologous to Structure" and the profile alignment reach their
// builders in the running program: a peptide built by the command language
// becomes a model of an aligned sequence.
TEST(SequenceViewersStartup, HomologyAndProfilesReachTheirBuildersInTheRunningProgram) {
  g_modelled = Modelled{};
  int code = RunOnEmptyScript("quelmar-homology-", [] {
    RunCommandText("add-amino-acid ALA;add-amino-acid CYS;add-amino-acid ASP");
    AddSequenceFromMolecule();
    if (SequenceList().Count() != 1) return;
    Sequence* structure = SequenceList().At(0);
    // As if the molecule had been read from a file.
    structure->structureLink->fileName = "peptide.kvn";
    Sequence* target = AppendNewSequence(SequenceList());
    target->label = "target";
    target->SetResidues("AWD");
    MSA* msa = AppendNewMSA(MsaList());
    msa->label = "pair";
    for (Sequence* s : {structure, target}) {
      auto* row = new MSAString;
      row->baseSequence = s;
      row->baseMsa = msa;
      row->SetResidues(s->residues());
      msa->rows.push_back(row);
    }
    msa->width = 3;
    Workspace().currentMsa = msa;
    NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
    win::WindowHandle all = WindowTitled("Seqs: All Sequences");
    ShowCurrentMsaInViewer(all);
    SetCurrentChildWindow(all);
    DispatchMenuCommand(kMenuSequencesPutHomologousToStructure);
    g_modelled.residues = WorkspaceResidueNames();
    g_modelled.mutateNamed = FindNamedSelection("mutate1") != nullptr;
    Sequence* other = AppendNewSequence(SequenceList());
    other->label = "other";
    other->SetResidues("ACDW");
    MSA* single = AppendNewMSA(MsaList());
    auto* row = new MSAString;
    row->baseSequence = other;
    row->baseMsa = single;
    row->SetResidues("ACDW");
    single->rows.push_back(row);
    single->width = 4;
    if (AlignMsaProfiles(msa, single))
      g_modelled.profileRows = Workspace().currentMsa->RowCount();
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(g_modelled.residues, "ALA TRP ASP");
  EXPECT_TRUE(g_modelled.mutateNamed);
  EXPECT_EQ(g_modelled.profileRows, 3);
}

struct AlignSeen {
  int sequencesAfterDamagedFile = -1;
  bool refusalInOutput = false;
  int sequencesAfterFamily = 0;
  std::vector<std::string> boxes;
  // The status bar when the log reached the end of each stage.
  std::string afterPairwise, afterGuideTree, afterProgressive;
  int alignedRows = 0;
};
AlignSeen g_aligned;

std::string StatusBarText() { return win::StatusBarGetText(GetStatusBarHandle(), 0); }

// Sequence files and the alignment engine: a damaged file is refused in the
// workspace's output, dropped letters and sequences without residues are
// told in boxes, and each stage of an alignment shows its progress in the
// status bar.
TEST(SequenceViewersStartup, FilesAreCheckedAndStagesShowTheirProgressInTheRunningProgram) {
  g_aligned = AlignSeen{};
  int code = RunOnEmptyScript("quelmar-align-", [] {
    // The boxes are recorded here, and shown as the program shows them after.
    static win::RecordingMessageBoxPresenter recorder;
    win::MessageBoxPresenter* shown = win::SetMessageBoxPresenter(&recorder);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quelmar-align-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string cut = (folder / "cut.txt").string();
    std::ofstream(cut) << "ID   FIRST   STANDARD;\nSQ   SEQUENCE\n     MKVLAAGIHW\n//\n"
                          "ID   SECOND  STANDARD;\nSQ   SEQUENCE\n     MKVL";
    AddSequencesFromFile({cut});
    g_aligned.sequencesAfterDamagedFile = SequenceList().Count();
    g_aligned.refusalInOutput =
        OutputText().find("entry SECOND (line 5) ends with the file before its closing // line") != std::string::npos;

    // Five members of a real family, one sequence with a letter that is no
    // residue, and a row of gaps.
    std::ifstream members(std::string(QUELMAR_TEST_DATA) + "/align/families/Caudal_act.fasta");
    std::string text, line;
    int entries = 0;
    while (std::getline(members, line)) {
      if (!line.empty() && line[0] == '>' && ++entries > 5) break;
      text += line + "\n";
    }
    text += ">odd\nMKVLJAAGIHWLLPRSTEEK\n>gaps\n------\n";
    const std::string family = (folder / "family.fa").string();
    std::ofstream(family) << text;
    AddSequencesFromFile({family});
    g_aligned.sequencesAfterFamily = SequenceList().Count();

    SetOutputListener([](const std::string& logged) {
      if (logged.find("[Multiple Alignment]") != std::string::npos) g_aligned.afterGuideTree = StatusBarText();
      if (logged.find("Sequences (1,2)") != std::string::npos) g_aligned.afterPairwise = StatusBarText();
      if (logged.find("Alignment Score") != std::string::npos) g_aligned.afterProgressive = StatusBarText();
    });
    CreateMsaFromActiveSequences();
    SetOutputListener(nullptr);
    if (Workspace().currentMsa != nullptr) g_aligned.alignedRows = Workspace().currentMsa->RowCount();
    win::SetMessageBoxPresenter(shown);
    for (const win::MessageBoxRequest& box : recorder.Shown()) g_aligned.boxes.push_back(box.caption + ": " + box.text);
    std::filesystem::remove_all(folder);
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(g_aligned.sequencesAfterDamagedFile, 0);
  EXPECT_TRUE(g_aligned.refusalInOutput);
  EXPECT_EQ(g_aligned.sequencesAfterFamily, 7);
  EXPECT_EQ(g_aligned.boxes, (std::vector<std::string>{
                              "Warning: 1 letter that is not a residue (J) was left out, in sequence odd",
                              "Warning: 1 sequence without residues (gaps) is aligned as gaps only"}));
  EXPECT_EQ(g_aligned.afterPairwise, "Pairwise alignment: 100%");
  EXPECT_EQ(g_aligned.afterGuideTree, "Guide tree: 100%");
  EXPECT_EQ(g_aligned.afterProgressive, "Multiple alignment: 100%");
  EXPECT_EQ(g_aligned.alignedRows, 7);
}

}  // namespace

}  // namespace sequence_viewers_startup_test
