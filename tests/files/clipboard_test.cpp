// Copy and Paste through the in-memory clipboard: the round trip of the
// selected atoms with their velocities, the velocity switch kept whatever
// happens, the selection on paste, and the refusals.
#include "file_commands_fixture.h"
#include "lexory/ids.h"

namespace files_test {
namespace {

class ClipboardTest : public FileTest {};

TEST_F(ClipboardTest, CopiedAtomsComeBackByPasteWithTheirVelocities) {
  MoleculeNode* molecule = Chain(3);
  Chain(2);
  std::vector<AtomNode*> atoms = AllAtoms();
  for (size_t i = 0; i < atoms.size(); ++i) atoms[i]->velocity[1] = 0.5 * static_cast<double>(i + 1);
  Select({atoms[0], atoms[1], atoms[2]});
  CopySelectionToClipboard();
  std::string text = platform::win::GetClipboardText().value_or("");
  EXPECT_NE(text.find("vel "), std::string::npos);
  EXPECT_EQ(text.find("atom 4"), std::string::npos);  // only the selection

  DeleteMolecule(molecule, true);
  ASSERT_EQ(CountMolecules(), 1);
  PasteFromClipboard();
  EXPECT_EQ(CountMolecules(), 2);
  std::vector<AtomNode*> after = AllAtoms();
  ASSERT_EQ(after.size(), 5u);
  // The pasted molecule follows the one that stayed.
  EXPECT_DOUBLE_EQ(after[2]->velocity[1], 0.5);
  EXPECT_DOUBLE_EQ(after[4]->velocity[1], 1.5);
  EXPECT_EQ(after[3]->neighbourCount, 2);
}

TEST_F(ClipboardTest, CopyLeavesTheVelocitySwitchAsItWas) {
  Chain(2);
  Select(AllAtoms());
  for (bool on : {false, true}) {
    SetVelocityInFile(on);
    CopySelectionToClipboard();
    EXPECT_EQ(GetVelocityInFile(), on);
    ASSERT_TRUE(platform::win::OpenClipboard(0));
    EXPECT_EQ(cmdexec_test::ErrorOf([] { CopySelectionToClipboard(); }), kErrClipboardBusy);
    platform::win::CloseClipboard();
    EXPECT_EQ(GetVelocityInFile(), on);
    EXPECT_EQ(GetTextStream().memoryMode, 0);
  }
}

TEST_F(ClipboardTest, PasteClearsTheSelectionUnlessMultipleSelectionsAreOn) {
  Chain(2);
  Select({AllAtoms()[0]});
  platform::win::SetClipboardText(0, kNitrogen);
  SetMultipleSelection(true);
  PasteFromClipboard();
  EXPECT_EQ(CountSelectedAtoms(false), 1);  // the selection stays
  SetMultipleSelection(false);
  PasteFromClipboard();
  EXPECT_EQ(CountSelectedAtoms(false), 0);
  EXPECT_EQ(CountMolecules(), 3);
}

TEST_F(ClipboardTest, RefusalsLeaveTheSystemAlone) {
  Chain(2);
  EXPECT_EQ(cmdexec_test::ErrorOf([] { CopySelectionToClipboard(); }), kErrNothingSelected);
  EXPECT_EQ(cmdexec_test::ErrorOf([] { PasteFromClipboard(); }), kErrNothingToPaste);
  EXPECT_FALSE(CanPaste());

  // A text that is not a molecule: the reader's error, nothing added.
  platform::win::SetClipboardText(0, "mol 1\natom 1 C Xq ** - 0 0 0 0 0\nendmol 1\n");
  EXPECT_NE(cmdexec_test::ErrorOf([] { PasteFromClipboard(); }), 0);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(GetTextStream().memoryMode, 0);

  // A picture of another program: no sketch in it.
  platform::win::OpenClipboard(0);
  platform::win::EmptyClipboard();
  platform::win::SetClipboardData(platform::win::CF_METAFILEPICT, {1, 2, 3});
  platform::win::CloseClipboard();
  EXPECT_FALSE(CanPaste());
  EXPECT_EQ(cmdexec_test::ErrorOf([] { PasteFromClipboard(); }), kKvnNoData);
  EXPECT_EQ(CountMolecules(), 1);
}

TEST_F(ClipboardTest, TextWinsOverAPicture) {
  platform::win::OpenClipboard(0);
  platform::win::EmptyClipboard();
  platform::win::SetClipboardData(platform::win::CF_METAFILEPICT, {1, 2, 3});
  std::string text = kNitrogen;
  platform::win::SetClipboardData(platform::win::CF_TEXT, platform::win::ClipboardBytes(text.begin(), text.end()));
  platform::win::CloseClipboard();
  PasteFromClipboard();
  ASSERT_EQ(AllAtoms().size(), 1u);
  EXPECT_EQ(AllAtoms()[0]->element, 7);
}

}  // namespace
}  // namespace files_test
