#include <gtest/gtest.h>

#include "live_workbench.h"

namespace confsearch {
namespace {

namespace win = platform::win;
using HostLinkWithWorkbench = testing::LiveWorkbench;

TEST_F(HostLinkWithWorkbench, ARefusedStatementIsAnErrorWithTheWorkbenchsReason) {
  try {
    Link().Exec("[no-such-command-anywhere 1]");
    FAIL() << "a refused statement passed as a success";
  } catch (const HostRefusal& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-command-anywhere"), std::string::npos) << e.what();
  }
  // Refused inside an operation's step: the user is asked, and Abort cancels.
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDABORT);
  EXPECT_THROW(Step("Error while testing:", [] { Link().Exec("[select-name no_such_selection_name]"); }), CancelError);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind("Error while testing:\r\nQuelmar refused", 0), 0u) << Boxes()[0].text;
  // An unknown item leaves the reply empty without a box.
  win::ResetMessageBoxes();
  Link().Query("no-such-item-anywhere");
  EXPECT_EQ(Link().Reply().BlockCount(), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(HostLinkWithWorkbench, StatePairsPutTheUsersSettingsBack) {
  Open("alanine-dipeptide.kvn");
  for (bool tagged : {true, false}) {
    Link().Exec(std::string("[query-response-has-tag ") + (tagged ? "true" : "false") + "][multiple-selections true]" +
                "[select-none][select-atom 3,1][select-atom 5,1][inhibit-redisplay false]");
    // A status text with brackets comes back as it was, and runs nothing.
    Link().Exec("[status-message \"before][select-none][status-message x\"]");
    ChangeState();
    EXPECT_TRUE(IsStateChanged());
    EXPECT_TRUE(HasSavedSelection());
    const std::string& saved = GetHostState().savedHostSettings;
    EXPECT_EQ(saved.rfind(tagged ? "[query-response-has-tag = true]" : "[query-response-has-tag false]", 0), 0u)
        << saved;
    EXPECT_EQ(Value("multiple-selections"), "false");
    Link().Exec("[select-none][select-atom 1,1]");
    RestoreState();
    EXPECT_FALSE(IsStateChanged());
    ChangeTagState();
    EXPECT_EQ(Value("multiple-selections"), "true");
    EXPECT_EQ(Value("inhibit-redisplay"), "false");
    EXPECT_EQ(Value("selected-atom-count"), "2");
    EXPECT_EQ(Value("status-message"), "before][select-none][status-message x");
    RestoreTagState();
    std::string tag = Link().QueryFirstLine("query-response-has-tag");
    EXPECT_EQ(tag.rfind("query-response", 0) == 0, tagged) << tag;
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(HostLinkWithWorkbench, MisusedPairsAreRefusedAndKeepWhatWasSaved) {
  Open("water.kvn");
  ChangeState();
  std::string saved = GetHostState().savedHostSettings;
  EXPECT_THROW(ChangeState(), CancelError);
  EXPECT_EQ(GetHostState().savedHostSettings, saved);
  RestoreState();
  EXPECT_THROW(RestoreState(), CancelError);
  EXPECT_THROW(RestoreTagState(), CancelError);
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "ChangeState called twice without RestoreState");
  EXPECT_EQ(Boxes()[1].text, "RestoreState called without calling ChangeState");
  EXPECT_EQ(Boxes()[2].text, "RestoreTagState called without calling ChangeTagState");
}

TEST_F(HostLinkWithWorkbench, TakingTheSystemReadsAtomsNeighboursAndKvnTextAndLeavesTheDocumentAlone) {
  Open("alanine-dipeptide.kvn");
  std::string fileBefore = Value("current-file");
  Link().Exec("[file-needs-saved true]");
  ChangeState();
  GetSystem(true);
  RestoreState();
  const SystemRecord& s = System();
  ASSERT_EQ(s.atomCount, 22);
  EXPECT_EQ(s.moleculeCount, 1);
  EXPECT_EQ(s.systemAtoms[0].pairText, "1,1");
  EXPECT_EQ(s.systemAtoms[21].pairText, "22,1");
  EXPECT_EQ(s.systemAtoms[0].atomicNumber, 6);
  EXPECT_EQ(s.systemAtoms[0].coordination, 4);
  EXPECT_EQ(s.systemAtoms[0].neighbours[0], "2,1");
  EXPECT_EQ(s.systemAtoms[0].neighbourIndices[3], 4);
  EXPECT_EQ(s.systemAtoms[0].bondTypes[0], 's');
  int atomLines = 0;
  for (const std::string& line : s.kvnDescription) {
    EXPECT_EQ(line.back(), '\n');
    if (IsKvnAtomLine(line)) ++atomLines;
  }
  EXPECT_EQ(atomLines, 22);
  EXPECT_FALSE(RunState().systemChanged);
  // The workbench keeps its own file, format and unsaved changes.
  EXPECT_EQ(Value("current-file"), fileBefore);
  EXPECT_EQ(Value("file-needs-saved"), "true");
  EXPECT_EQ(Value("file-format"), "kvn");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(HostLinkWithWorkbench, PuttingASystemBackAsksBeforeUnsavedWorkIsReplaced) {
  Open("alanine-dipeptide.kvn");
  ChangeState();
  GetSystem(true);
  RestoreState();
  Open("water.kvn");
  Link().Exec("[file-needs-saved true]");
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  EXPECT_THROW(SendSystem(), CancelError);
  EXPECT_EQ(Value("atom-count"), "3");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].style & win::MB_TYPEMASK, win::MB_YESNO);

  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  SendSystem();
  EXPECT_EQ(Value("atom-count"), "22");
  EXPECT_EQ(Value("current-file"), "");
  // Without unsaved work nothing is asked.
  win::ResetMessageBoxes();
  Link().Exec("[file-needs-saved false]");
  SendSystem();
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(HostLinkWithWorkbench, IndicesAndMoleculeNumbersFollowTheMoleculeCounts) {
  SystemRecord& s = System();
  s.moleculeAtomCounts = {3, 2, 2};
  EXPECT_EQ(GetAtomIndex("1,1"), 0);
  EXPECT_EQ(GetAtomIndex(" 1, 3\n"), 5);
  EXPECT_EQ(GetMoleculeNumber(5), 2);
  EXPECT_EQ(GetMoleculeNumber(2), 0);
  EXPECT_THROW(GetAtomIndex("3,2"), std::runtime_error);
  EXPECT_THROW(GetMoleculeNumber(7), std::runtime_error);
}

TEST(KvnAtomLines, ExtendedHydrogensByElementAndFlags) {
  EXPECT_TRUE(FindExtendedHydrogens("atom 2 H1 h ** hx 0 1 0 0 1 1 s"));
  EXPECT_FALSE(FindExtendedHydrogens("atom 2 H1 H ** h 0 1 0 0 1 1 s"));
  EXPECT_TRUE(FindExtendedHydrogens("atom 3 - LP ** - 0 1 0 0 1 1 s"));
  EXPECT_FALSE(FindExtendedHydrogens("atom 3 - C ** x 0 1 0 0 1 1 s"));
  EXPECT_TRUE(IsKvnAtomLine("ATOM 12 C"));
  EXPECT_FALSE(IsKvnAtomLine("atoms 12"));
  EXPECT_FALSE(IsKvnAtomLine("atom x"));
}

}  // namespace
}  // namespace confsearch

namespace confsearch {
namespace {

using HostLinkWhenTheWorkbenchEnds = testing::LiveWorkbench;

// A workbench that has gone refuses every statement with the library's
// reason: the program goes on (its search can still be saved) instead of
// ending or waiting.
TEST_F(HostLinkWhenTheWorkbenchEnds, StatementsAreRefusedAndTheProgramGoesOn) {
  Open("water.kvn");
  workbench_->Terminate(5000);
  for (int i = 0; i < 2; ++i) {
    try {
      Link().Exec("[select-none]");
      FAIL() << "a statement to a workbench that has gone passed as a success";
    } catch (const HostRefusal& e) {
      EXPECT_NE(std::string(e.what()).find("[select-none]"), std::string::npos) << e.what();
    }
  }
  Link().Query("atom-count");
  EXPECT_EQ(Link().Reply().BlockCount(), 0);
}

}  // namespace
}  // namespace confsearch
