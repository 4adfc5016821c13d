// The workspace in a main window: the default layout, the project window and
// its notifications, the project commands through the menu dispatcher with
// project files, the output window, and the import of sequences from files
// and from the molecule.
#include <gtest/gtest.h>

#include <filesystem>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/menus.h"
#include "platform/win/message_queue.h"
#include "platform/win/rich_edit.h"
#include "platform/win/tree_view.h"
#include "platform/win/window_system.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/output_text.h"
#include "sequence/sequence_import.h"
#include "sequence/sequence_viewer.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
namespace win = platform::win;
using win::Rect;

class WorkspaceWindowsTest : public seqtest::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    win::ResetFileDialogs();
    win::WindowDesc desc;
    desc.text = "Main";
    desc.rect = Rect{0, 0, 1200, 900};
    main_ = win::CreateAppWindow(desc);
    SetMainWindowHandle(main_);
    RegisterSequenceViewers();
    RegisterWorkspaceWindows();
  }
  void TearDown() override {
    ResetSequenceWorkspace();
    SetMainWindowHandle(0);
    win::ResetFileDialogs();
    win::ResetWindowSystem();
    WorkspaceTest::TearDown();
  }

  static ChildControl* Titled(const std::string& prefix) {
    for (ChildControl* c : ChildControlList())
      if (c->HasOwnWindow() && !c->destroyed && win::GetWindowText(c->window).rfind(prefix, 0) == 0) return c;
    return nullptr;
  }

  struct Item {
    std::string text;
    int image;
    int depth;
  };
  static std::vector<std::string> ItemTexts(win::WindowHandle tree) {
    std::vector<std::string> texts;
    for (win::TreeItem item : win::TreeViewItemsInOrder(tree)) {
      auto data = win::TreeViewGetItem(tree, item);
      texts.push_back(std::string(win::TreeViewDepth(tree, item), '.') + data->text + "#" + std::to_string(data->image));
    }
    return texts;
  }
  static win::TreeItem ItemNamed(win::WindowHandle tree, const std::string& text) {
    for (win::TreeItem item : win::TreeViewItemsInOrder(tree))
      if (win::TreeViewGetItem(tree, item)->text == text) return item;
    return 0;
  }

  win::WindowHandle ProjectTree() {
    ChildControl* project = Titled("Project");
    return project ? ProjectTreeView(project->window) : 0;
  }

  win::WindowHandle main_ = 0;
};

TEST_F(WorkspaceWindowsTest, DefaultLayoutStandsAtTheRightOfTheMainWindow) {
  CreateSequenceWorkspace(main_);
  win::WindowHandle container = ChildContainerWindow();
  ASSERT_NE(container, 0u);
  EXPECT_EQ(win::GetParent(container), main_);
  // The workspace takes at most the right half: the molecule view keeps the left.
  EXPECT_EQ(win::GetWindowRect(container), (Rect{600, 27, 1200, 880}));
  EXPECT_EQ(SidePanelWidth(), 600);

  std::string tree;
  DescribeControlTree(FindRootControl(container), tree, 0);
  std::string compact;
  for (char c : tree)
    if (c != '\r' && c != '\n' && c != '\t') compact += c;
  const std::string viewers = " [Sizer [Splitter [Splitter [Tabs [Seqs: Current MSA] [Seqs: All Sequences]]";
  EXPECT_EQ(compact.substr(0, viewers.size()), viewers);
  EXPECT_NE(compact.find("[Tabs [Graph: "), std::string::npos);
  EXPECT_NE(compact.find("[Scripter]]] [Splitter [Tabs [Project]] [Tabs [Tree: Current PhyloTree]]]]]"), std::string::npos);

  // The right column: the project window above the tree viewer at 0.35 of 853.
  ChildControl* project = Titled("Project");
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetRect(), (Rect{397, 24, 600, 295}));
  EXPECT_EQ(Titled("Tree: Current PhyloTree")->GetRect(), (Rect{397, 325, 600, 853}));

  // Widening the workspace keeps its right edge at the main window's.
  ContainerWidth() = 900;
  ResizeChildContainer(main_, win::WM_SIZE);
  EXPECT_EQ(win::GetWindowRect(container), (Rect{300, 27, 1200, 880}));
  EXPECT_EQ(project->GetRect().right, 900);

  // The project window's focus puts its menus on the main window's bar.
  win::SendMessage(project->window, win::WM_SETFOCUS, 0, 0);
  EXPECT_EQ(CurrentChildWindow(), project->window);
  win::MenuHandle bar = win::GetMenu(main_);
  ASSERT_NE(bar, 0u);
  int n = win::GetMenuItemCount(bar);
  EXPECT_EQ(win::GetMenuString(bar, static_cast<uint32_t>(n - 3), win::MF_BYPOSITION), "File(Project)");
  EXPECT_EQ(win::GetMenuString(bar, static_cast<uint32_t>(n - 1), win::MF_BYPOSITION), "Operation");
}

TEST_F(WorkspaceWindowsTest, ProjectWindowListsTheProjectAndFollowsNotifications) {
  CreateSequenceWorkspace(main_);
  win::WindowHandle tree = ProjectTree();
  ASSERT_NE(tree, 0u);
  EXPECT_EQ(ItemTexts(tree), (std::vector<std::string>{"Project#0", ".Sequences#0", ".Multi Sequence Alignments#0",
                                                        ".Phylogenetic Trees#0"}));
  Sequence* a = AddSequence("alpha", "ACDE");
  Sequence* b = AddSequence("beta", "ACDF", false);
  MSA* msa = AddMsa("aln", {{a, "ACDE"}, {b, "ACDF"}});
  Workspace().currentMsa = msa;
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  NotifyDataSourcesNow(kCodeMsaListChanged, 0);
  EXPECT_EQ(ItemTexts(tree), (std::vector<std::string>{"Project#0", ".Sequences#0", "..alpha#2", "..beta#1",
                                                        ".Multi Sequence Alignments#0", "..aln#4",
                                                        ".Phylogenetic Trees#0"}));

  // A double click on an inactive sequence ticks it through code 3.
  win::TreeItem betaItem = ItemNamed(tree, "beta");
  win::ClickTreeView(tree, betaItem);
  win::DoubleClickTreeView(tree, betaItem);
  EXPECT_TRUE(b->active);
  EXPECT_EQ(win::TreeViewGetItem(tree, betaItem)->image, 2);

  // Renaming: a sequence's label changes, a fixed item refuses.
  EXPECT_TRUE(win::EditTreeViewLabel(tree, betaItem, std::string("gamma")));
  EXPECT_EQ(b->label, "gamma");
  win::EditTreeViewLabel(tree, ItemNamed(tree, "Sequences"), std::string("x"));
  EXPECT_NE(ItemNamed(tree, "Sequences"), 0u);
  EXPECT_TRUE(win::EditTreeViewLabel(tree, ItemNamed(tree, "aln"), std::string("renamed")));
  EXPECT_EQ(msa->label, "renamed");

  // A molecule link shows after code 3; a refill shows the bare label.
  a->structureLink = std::make_unique<StructureLink>();
  a->structureLink->fileName = "/data/x.kvn";
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
  EXPECT_NE(ItemNamed(tree, "alpha - MOLECULE"), 0u);
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  EXPECT_NE(ItemNamed(tree, "alpha"), 0u);
}

TEST_F(WorkspaceWindowsTest, ProjectCommandsThroughTheMenuSaveOpenNewAndRemove) {
  CreateSequenceWorkspace(main_);
  for (const char* label : {"s0", "s1", "s2", "s3", "s4"}) AddSequence(label, "ACDEFG");
  win::ScriptedFileDialogPresenter& dialogs = win::DefaultFileDialogPresenter();
  std::string file = Path("work.qlpj");

  // Save with no project makes one named "New Project".
  dialogs.QueuePath(file);
  DispatchMenuCommand(kMenuProjectSaveProject);
  ASSERT_TRUE(Workspace().currentProject);
  EXPECT_EQ(Workspace().currentProject->name, "New Project");
  EXPECT_NE(seqtest::ReadFile(file).find("s4"), std::string::npos);
  EXPECT_TRUE(dialogs.Requests().back().save);
  EXPECT_TRUE(dialogs.Requests().back().flags & win::OFN_OVERWRITEPROMPT);
  EXPECT_EQ(dialogs.Requests().back().filters.front().pattern, "*.qlpj");

  DispatchMenuCommand(kMenuProjectNewProject);
  EXPECT_EQ(SequenceList().Count(), 0);
  EXPECT_EQ(win::TreeViewGetChild(ProjectTree(), ItemNamed(ProjectTree(), "Sequences")), 0u);

  dialogs.QueuePath(file);
  DispatchMenuCommand(kMenuProjectOpenProject);
  ASSERT_EQ(SequenceList().Count(), 5);
  EXPECT_NE(ItemNamed(ProjectTree(), "s3"), 0u);

  // Remove the active sequences at 0, 1 and 3: 2 and 4 stay.
  SequenceList().At(2)->active = false;
  SequenceList().At(4)->active = false;
  DispatchMenuCommand(kMenuProjectRemoveSelectedSequences);
  ASSERT_EQ(SequenceList().Count(), 2);
  EXPECT_EQ(SequenceList().At(0)->label, "s2");
  EXPECT_EQ(SequenceList().At(1)->label, "s4");
  EXPECT_EQ(ItemTexts(ProjectTree())[2], "..s2#1");

  // The context Open adds the file's objects beside those listed.
  dialogs.QueuePath(file);
  win::SendMessage(Titled("Project")->window, win::WM_COMMAND, kCtxOpenBeside, 0);
  EXPECT_EQ(SequenceList().Count(), 7);

  // A cancelled dialog does nothing; an export writes the active ones.
  DispatchMenuCommand(kMenuProjectAddTreeToProject);
  EXPECT_EQ(TreeList().Count(), 0);
  dialogs.QueuePath(Path("out.seq"));
  DispatchMenuCommand(kMenuProjectExportActiveSequences);
  EXPECT_EQ(seqtest::ReadFile(Path("out.seq")).substr(0, 4), ">s0 ");
}

TEST_F(WorkspaceWindowsTest, NewProjectEmptiesTheListsMadeWithoutAProject) {
  CreateSequenceWorkspace(main_);
  Sequence* a = AddSequence("alpha", "ACDE");
  Sequence* b = AddSequence("beta", "ACDF");
  Workspace().currentMsa = AddMsa("aln", {{a, "ACDE"}, {b, "ACDF"}});
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  NotifyDataSourcesNow(kCodeMsaListChanged, 0);
  ASSERT_FALSE(Workspace().currentProject);
  ASSERT_NE(ItemNamed(ProjectTree(), "alpha"), 0u);

  DispatchMenuCommand(kMenuProjectNewProject);
  EXPECT_EQ(SequenceList().Count(), 0);
  EXPECT_EQ(MsaList().Count(), 0);
  EXPECT_EQ(Workspace().currentMsa, nullptr);
  EXPECT_EQ(ItemTexts(ProjectTree()), (std::vector<std::string>{"Project#0", ".Sequences#0",
                                                                 ".Multi Sequence Alignments#0",
                                                                 ".Phylogenetic Trees#0"}));
}

TEST_F(WorkspaceWindowsTest, SequenceFilesOfferFastaAndASavedProjectTakesItsExtension) {
  CreateSequenceWorkspace(main_);
  AddSequence("alpha", "ACDE");
  win::ScriptedFileDialogPresenter& dialogs = win::DefaultFileDialogPresenter();
  // A project named without its extension is saved as one, and Open lists it.
  dialogs.QueuePath(Path("work"));
  DispatchMenuCommand(kMenuProjectSaveProject);
  EXPECT_NE(seqtest::ReadFile(Path("work.qlpj")).find("alpha"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("work")));
  // Sequences are read from and exported to FASTA files too.
  dialogs.QueueAnswer({"", 0, true, 0, {}});
  DispatchMenuCommand(kMenuProjectAddSequencesFromFile);
  bool fasta = false;
  for (const win::FileDialogFilter& filter : dialogs.Requests().back().filters)
    fasta = fasta || filter.pattern.find("*.fasta") != std::string::npos;
  EXPECT_TRUE(fasta);
  dialogs.QueuePath(Path("out"), 2);
  DispatchMenuCommand(kMenuProjectExportActiveSequences);
  EXPECT_EQ(seqtest::ReadFile(Path("out.fasta")).substr(0, 6), ">alpha");
}

TEST_F(WorkspaceWindowsTest, OutputOpensBesideTheScripterAndAppends) {
  CreateSequenceWorkspace(main_);
  EXPECT_EQ(Titled("Output"), nullptr);
  AppendOutputText("a");
  ChildControl* output = Titled("Output");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->parent, Titled("Scripter")->parent);
  AppendOutputText("b");
  EXPECT_EQ(win::RichEditGetText(output->clientWindow), "Output:\nab");
  EXPECT_EQ(win::RichEditGetFormat(output->clientWindow, 0).face, "Lucida Console");

  // Shown again from behind another tab.
  auto* tabs = dynamic_cast<ChildControl_Tabs*>(output->parent);
  tabs->SelectTab(Titled("Scripter"));
  tabs->Place(tabs->rect);
  ShowOutputWindow(0);
  EXPECT_EQ(tabs->CurrentControl(), output);

  // Saved whole, then cleared from its frame menu.
  std::string long_text(3000, 'x');
  AppendOutputText(long_text);
  win::DefaultFileDialogPresenter().QueuePath(Path("out.txt"));
  SetCurrentChildWindow(output->window);
  DispatchMenuCommand(kMenuOutputSaveToFile);
  EXPECT_EQ(seqtest::ReadFile(Path("out.txt")).size(), 3010u);
  DispatchMenuCommand(kMenuOutputClear);
  EXPECT_EQ(win::RichEditGetText(output->clientWindow), "");
}

TEST_F(WorkspaceWindowsTest, ResidueCodesAndSequencesFromTheMolecule) {
  const std::pair<const char*, char> codes[] = {{"ALA", 'A'}, {"???", 'O'}, {"Cys", '?'}, {"CYX", 'C'},
                                                {"GAP", '-'}, {"UNK", '?'}, {"TRPX", 'W'}, {"XLE", 'J'}};
  for (const auto& [name, code] : codes) EXPECT_EQ(OneLetterCode(name), code) << name;

  std::string names = "UNK ALA UNK GLY UNK ";
  std::vector<std::string> commands;
  SetCommandTextRunner([&](const std::string& text) {
    commands.push_back(text);
    return true;
  });
  SetVariableQueryRunner([&](const std::string& query) -> std::optional<std::string> {
    if (query == "residue-count") return std::to_string(names.size() / 4);
    if (query == "residue-name") return names;
    return std::nullopt;
  });
  AddSequenceFromMolecule();
  EXPECT_EQ(commands, (std::vector<std::string>{"query-response-has-tag no"}));
  ASSERT_EQ(SequenceList().Count(), 1);
  Sequence* s = SequenceList().At(0);
  EXPECT_EQ(s->residues(), "A?G");
  EXPECT_EQ(s->label, "Untitled");
  ASSERT_TRUE(s->structureLink);

  // The same molecule again is matched, not added.
  AddSequenceFromMolecule();
  EXPECT_EQ(SequenceList().Count(), 1);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "Matched Taviro sequence to Untitled");
  EXPECT_EQ(Boxes().back().caption, "Matched");

  // No residues, or an answer shorter than its count.
  names = "HOH HOH ";
  AddSequenceFromMolecule();
  EXPECT_EQ(Boxes().back().text, "No residues to get from Taviro");
  SetVariableQueryRunner([](const std::string& query) -> std::optional<std::string> {
    return query == "residue-count" ? std::optional<std::string>("40") : std::optional<std::string>("ALA GLY");
  });
  AddSequenceFromMolecule();
  EXPECT_EQ(SequenceList().Count(), 2);
  EXPECT_EQ(SequenceList().At(1)->residues(), "AG");
}

TEST_F(WorkspaceWindowsTest, EachChainOfTheMoleculeBecomesASequenceOfItsOwn) {
  // The counts come per molecule, the names in molecule order.
  struct Case {
    const char* counts;
    const char* names;
    std::vector<std::pair<std::string, std::string>> sequences;  // residues, label
  };
  const Case cases[] = {
      // Two protein chains and a water.
      {"3, 2, 1", "ALA GLY CYS TRP LYS HOH ", {{"AGC", "Untitled_1"}, {"WK", "Untitled_2"}}},
      // A dimer's two equal chains are not matched to each other.
      {"2, 2", "ALA GLY ALA GLY ", {{"AG", "Untitled_1"}, {"AG", "Untitled_2"}}},
      // One chain keeps the plain label.
      {"2, 1", "ALA GLY HOH ", {{"AG", "Untitled"}}},
  };
  SetCommandTextRunner([](const std::string&) { return true; });
  for (const Case& c : cases) {
    ClearSequenceList();
    SetVariableQueryRunner([&c](const std::string& query) -> std::optional<std::string> {
      if (query == "residue-count") return std::string(c.counts);
      if (query == "residue-name") return std::string(c.names);
      return std::nullopt;
    });
    AddSequenceFromMolecule();
    std::vector<std::pair<std::string, std::string>> made;
    for (Sequence* s : SequenceList()) {
      made.push_back({s->residues(), s->label});
      EXPECT_TRUE(s->structureLink) << c.counts;
    }
    EXPECT_EQ(made, c.sequences) << c.counts;
  }
}

TEST_F(WorkspaceWindowsTest, SequencesFromFilesInDialogOrder) {
  seqtest::WriteFile(Path("a.seq"), ">one\nACDEFGHIK\n>two\nACDEFGHIL\n");
  seqtest::WriteFile(Path("b.seq"), ">three\nMKV\n");
  win::DefaultFileDialogPresenter().QueuePaths({Path("a.seq"), Path("b.seq")});
  DispatchMenuCommand(kMenuProjectAddSequencesFromFile);
  ASSERT_EQ(SequenceList().Count(), 3);
  EXPECT_EQ(SequenceList().At(0)->label, "one");
  EXPECT_EQ(SequenceList().At(2)->label, "three");
  EXPECT_EQ(SequenceList().At(2)->residues(), "MKV");
  EXPECT_TRUE(win::DefaultFileDialogPresenter().Requests().back().flags & win::OFN_ALLOWMULTISELECT);

  // Export with sequences present but none active leaves an empty file.
  for (Sequence* s : SequenceList()) s->active = false;
  EXPECT_FALSE(ExportActiveSequences(Path("none.seq")));
  EXPECT_EQ(seqtest::ReadFile(Path("none.seq")), "");
}

}  // namespace

namespace {

TEST_F(WorkspaceWindowsTest, PromptAnswersTheTextOrNothing) {
  struct Case {
    const char* typed;  // null: Cancel
    std::optional<std::string> answer;
  };
  const Case cases[] = {{"abc", "abc"}, {nullptr, std::nullopt}, {"", ""}, {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    std::string seenPrompt, seenCaption, seenDefault;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      ASSERT_EQ(number, kEnterTextDialog);
      seenPrompt = win::GetDlgItemText(dialog, kEnterTextPrompt);
      seenCaption = win::GetWindowText(dialog);
      seenDefault = win::GetDlgItemText(dialog, kEnterTextField);
      if (c.typed) win::SetDlgItemText(dialog, kEnterTextField, c.typed);
      win::SendMessage(dialog, win::WM_COMMAND, c.typed ? win::IDOK : win::IDCANCEL, 0);
    });
    EXPECT_EQ(PromptForText("Node", "Name of the node:", "n1"), c.answer) << (c.typed ? c.typed : "cancel");
    EXPECT_EQ(seenPrompt, "Name of the node:");
    EXPECT_EQ(seenCaption, "Node");
    EXPECT_EQ(seenDefault, "n1");
  }
  win::SetModalDialogDriver(nullptr);
}

}  // namespace

namespace {

// The Scripter of the default layout runs its own text as Perl from the
// main menu, and a script with a die leaves the workspace working.
TEST_F(WorkspaceWindowsTest, ScripterRunsItsTextAsPerl) {
  CreateSequenceWorkspace(main_);
  ChildControl* scripter = Titled("Scripter");
  ASSERT_NE(scripter, nullptr);
  ASSERT_NE(scripter->clientWindow, 0u);
  EXPECT_EQ(win::RichEditGetText(scripter->clientWindow), "output \"Hello World\\n\";");
  SetCurrentChildWindow(scripter->window);
  DispatchMenuCommand(kMenuScripterRunPerl);
  EXPECT_EQ(OutputText(), "Hello World\n");
  win::RichEditSetText(scripter->clientWindow, "die \"stop here\\n\";");
  DispatchMenuCommand(kMenuScripterRunPerl);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().caption, "Perl Error");
  EXPECT_EQ(Boxes().back().text, "stop here\n");
  win::RichEditSetText(scripter->clientWindow, "output 'again';");
  DispatchMenuCommand(kMenuScripterRunPerl);
  EXPECT_EQ(OutputText(), "Hello World\nagain");
}

}  // namespace
