// The reader: each malformed text fails with its message and leaves the system
// as it was; Cancel stops a read without a trace; the keyword and field rules.
#include <cstring>

#include "core/string_pool.h"
#include "kvn_fixture.h"
#include "lexory/ids.h"

namespace kvn_test {
namespace {

constexpr const char* kLone = "mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\n";

class KvnReaderTest : public KvnTest {
 protected:
  // A system that a failed read must leave alone.
  void BuildExistingSystem() {
    Chain(2);
    AppendToWorkspace(NewShapeAnnotation(1, 2, 3, 4, kAnnotationLine));
    SetCurrentForceFieldValue(2);
    SystemCharge()->SetTotalCharge(1, false);
    NamedList("kept", AtomsOf(MoleculesOf(workspace_)[0]));
    AppendCommentLine("old", 3);
    SetSysValue(250);
  }

  void ExpectExistingSystem(const std::string& what) {
    EXPECT_EQ(CountMolecules(), 1) << what;
    EXPECT_EQ(CountChildren(kAnnotationNodeType), 1) << what;
    EXPECT_EQ(CountChildren(kAromaticRingNodeType), 0) << what;
    EXPECT_EQ(GetCurrentForceField(), 2) << what;
    EXPECT_EQ(SystemCharge()->TotalCharge(), 1) << what;
    EXPECT_EQ(SystemCharge()->Multiplicity(), 1) << what;
    EXPECT_EQ(NamedLists().size(), 1u) << what;
    EXPECT_STREQ(GetCommentText(nullptr), "old\r\n") << what;
    EXPECT_DOUBLE_EQ(GetSysValue(), 250) << what;
    EXPECT_EQ(MechanicsRun()->RunRecord().periodic, 0) << what;
  }
};

TEST_F(KvnReaderTest, MalformedTextsFailWithTheirMessageAndChangeNothing) {
  struct Case {
    const char* text;
    int32_t id;
  } cases[] = {
      {"", kKvnNoData},
      {";only a comment\n", kKvnNoData},
      {"aromaticring 0\n", kKvnNoData},
      {"unknown record\n", kKvnNoData},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\n", kKvnMoleculeOpen},
      {"mol 1\nmol 2\n", kKvnMoleculeOpen},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\natom 2 C C ** - 0 0 0 0 0\n", kKvnMoleculeOpen},
      {"mol 1\nres 1 ALA 1 - - none\n", kKvnResidueOpen},
      {"mol 1\nres 1 ALA 1 - - none\nres 2 GLY 2 - - none\n", kKvnResidueOpen},
      {"mol 1\nres 1 ALA 1 - - none\natom 1 C C ** - 0 0 0 0 0\nendmol 1\n", kKvnResidueOpen},
      {"atom 1 C C ** - 0 0 0 0 0\n", kKvnAtomOutsideMolecule},
      {"mol 1\natom 1 C C ** - 0 0 0 0\n", kKvnBadAtomRecord},
      {"mol 1\natom 1 C C ** - 0 0 0 0 1 x s\n", kKvnBadAtomRecord},
      {"mol 1\natom 1 C C ** - 0 0 0 0 2 2 s\n", kKvnBadAtomRecord},
      {"mol 1\natom 1 C C ** - 0 0 0 0 13 2 s 3 s 4 s 5 s 6 s 7 s 8 s 9 s 10 s 11 s 12 s 13 s 14 s\n",
       kKvnBadAtomRecord},
      {"mol 1\natom 1 C Xq ** - 0 0 0 0 0\n", kKvnBadElement},
      {"mol 1\natom 1 C 200 ** - 0 0 0 0 0\n", kKvnBadElement},
      {"mol 1\natom 2 C C ** - 0 0 0 0 0\n", kKvnLoneAtomNumber},
      {"mol 1\natom 1 C C ** - 0 0 0 0 1 2 S\n", kKvnBadBondLetter},
      {"mol 1\natom 1 C C ** - 0 0 0 0 1 2 s\natom 2 C C ** - 0 0 0 0 1 3 s\nendmol 1\n",
       kKvnUnmatchedBond},
      {"mol 1\natom 1 C C ** - 0 0 0 0 1 2 s\natom 2 C C ** - 0 0 0 0 1 1 d\nendmol 1\n",
       kKvnBondLetterMismatch},
      {"selection a 1\nselection b 1\n", kKvnSelectionOpen},
      {"res 1 ALA 1 - - none\n", kKvnResidueOutsideMolecule},
      {"mol 1\nendmol 2\n", kKvnBadBlockEnd},
      {"endres 1\n", kKvnBadBlockEnd},
      {"endselection x\n", kKvnBadBlockEnd},
      {"selectatom 1 molecule 1\n", kKvnBadBlockEnd},
      {"selectrestraint 2 1 1\n", kKvnBadBlockEnd},
      {"mol 1\nselection a 1\nselectatom 1 molecule 5\n", kKvnNoSuchMolecule},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\nselection a 1\nselectatom 9 molecule 1\n",
       kKvnNoSuchAtom},
      {"selection a 1\nendselection b\n", kKvnSelectionNameMismatch},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\nselection a 1\nselectatom 1 molecule 1\n"
       "selectatom 1 molecule 1\n",
       kKvnTooManyMembers},
      {"sys 300 1\n", kKvnTooFewFields},
      {"view 40 1 2\n", kKvnTooFewFields},
      {"box 1 2\n", kKvnTooFewFields},
      {"seed\n", kKvnTooFewFields},
      {"forcefield amber 1\n", kKvnTooFewFields},
      {"mol\n", kKvnTooFewFields},
      {"mol 1\nres 1 ALA\n", kKvnTooFewFields},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nmass 1\n", kKvnTooFewFields},
      {"dynamics\n", kKvnTooFewFields},
      {"text no quote \"font\" 1 2 3\n", kKvnTooFewFields},
      {"text \"a text\" font 1 2 3\n", kKvnTooFewFields},
      {"view 40 1 5 10 1 0 0 0 1 0 0 0 1 0 0 -40\n", kKvnBadViewSlab},
      {"forcefield nosuchfield\n", kKvnUnknownForceField},
      {"forcefield amber\nforcefield amber\n", kKvnLateForceField},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\nforcefield amber\n", kKvnLateForceField},
      {"mol 1\nvel 1 0 0 0\n", kKvnVelocityWithoutAtom},
      {"mol 1\nmass 1 12\n", kKvnMassWithoutAtom},
      {"mol 1\nformalcharge 1 1\n", kKvnExtraWithoutAtom},
      {"mol 1\nbasisset 1 sto-3g\n", kKvnExtraWithoutAtom},
      {"mol 1 abc\n", kKvnUnquotedMoleculeName},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\naromaticring 2 1 1 1 7\n", kKvnBadAtomRecord},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nendmol 1\naromaticring 9 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
       kKvnBadAtomRecord},
      {"aromaticring x\n", kKvnBadAtomRecord},
      // Numbers beyond their fields are refused before anything computes
      // with them.
      {"mol 1\natom -2147483648 C C ** - 0 0 0 0 0\nendmol 1\n", kKvnNumberOutOfRange},
      {"mol 1\natom 0 C C ** - 0 0 0 0 0\nendmol 1\n", kKvnNumberOutOfRange},
      {"text \"big\" \"Arial\" 0 0 0 1 2147483647 0 1 2 3 4\n", kKvnNumberOutOfRange},
      {"text \"far\" \"Arial\" 0 0 0 1 12 0 2000000000 2 3 4\n", kKvnNumberOutOfRange},
      {"circle 255 0 0 1 0 2000000000 -2000000000 0 0 1\n", kKvnNumberOutOfRange},
      {"mol 1\natom 1 C C ** - nan 0 0 0 0\nendmol 1\n", kKvnNumberOutOfRange},
      {"mol 1\natom 1 C C ** - 0 inf 0 0 0\nendmol 1\n", kKvnNumberOutOfRange},
      {"mol 1\natom 1 C C ** - 0 0 0 0 0\nmass 1 -nan\nendmol 1\n", kKvnNumberOutOfRange},
      {"view 40 nan 40 15 1 0 0 0 1 0 0 0 1 0 0 -40\n", kKvnNumberOutOfRange},
      {"box 10 inf 10\n", kKvnNumberOutOfRange},
      {"sys inf\n", kKvnNumberOutOfRange},
      {"mol 1\natom 1 C C ** - 0 1e308 0 0 0\nendmol 1\n", kErrCoordinateTooLarge},
      {"mol 1\natom 1 C C ** - 0 0 0 -2e6 0\nendmol 1\n", kErrCoordinateTooLarge},
  };
  BuildExistingSystem();
  for (const Case& c : cases) {
    // Each text also carries settings, an annotation, a ring, a comment and
    // a selection before its fault, none of which may stay behind.
    std::string text = std::string(";new comment\nsys 300 -2 3\nbox 10 10 10\n") +
                       "line 1 2 3 1 0 5 6 7 8\n" + kLone +
                       "aromaticring 1 1 1\nselection early 1\nselectatom 1 molecule 1\n"
                       "endselection early\n";
    // Texts that test the very first records stand alone.
    if (c.id == kKvnNoData || std::strncmp(c.text, "forcefield", 10) == 0 ||
        std::strncmp(c.text, "selection a 1\nselection", 23) == 0 || std::strncmp(c.text, "mol 1", 5) == 0 ||
        std::strncmp(c.text, "res", 3) == 0 || std::strncmp(c.text, "atom", 4) == 0 ||
        std::strncmp(c.text, "selectatom", 10) == 0 || std::strncmp(c.text, "aromaticring 2", 14) == 0 ||
        std::strncmp(c.text, "aromaticring 9", 14) == 0)
      text = "";
    if (c.id != kKvnNoData && text.empty() && std::strncmp(c.text, "forcefield", 10) != 0)
      text = "sys 300 -2 3\nline 1 2 3 1 0 5 6 7 8\n";
    text += c.text;
    ShownMessages().clear();
    EXPECT_EQ(Read(text), c.id) << c.text;
    ExpectExistingSystem(c.text);
  }
}

TEST_F(KvnReaderTest, CancelMidReadLeavesTheSystemAsItWas) {
  BuildExistingSystem();
  std::string text = ";comment\nforcefield amber\nsys 300 -2 3\nbox 10 10 10\nline 1 2 3 1 0 5 6 7 8\n"
                     "mol 1\nres 1 ALA 1 - - none\natom 1 C C ** - 0 0 0 0 1 2 s\n"
                     "atom 2 C C ** s 0 1 0 0 1 1 s\nendres 1\nendmol 1\naromaticring 1 1 1\n"
                     "selection s 1\nselectatom 1 molecule 1\nendselection s\n";
  // A break at any of the 15 lines, at the end of the text, and during the
  // residue pass after it.
  for (int at : {2, 5, 8, 12, 15, 16, 17}) {
    RecordingReadMonitor monitor;
    monitor.cancelAt = at;
    ErrorFrame frame;
    int32_t result = -1;
    try {
      result = ReadKvnFromMemory(text.c_str(), "cancel.kvn", 0, monitor);
    } catch (const NumberedError& e) {
      ADD_FAILURE() << "error " << e.id;
    }
    PopErrorFrame(1);
    EXPECT_EQ(result, 0) << "break at " << at;
    EXPECT_EQ(monitor.begun, 1);
    EXPECT_EQ(monitor.ended, 1) << "the monitor's busy state ends with the read";
    ExpectExistingSystem("break at " + std::to_string(at));
  }
  // Without a break the same text is taken whole.
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(CountMolecules(), 2);
  EXPECT_EQ(GetCurrentForceField(), kAmber);
  EXPECT_EQ(SystemCharge()->TotalCharge(), -2);
  EXPECT_EQ(MechanicsRun()->RunRecord().periodic, 1);
  EXPECT_EQ(NamedLists().size(), 2u);
}

TEST_F(KvnReaderTest, MissingAtomTypeAsksAndAbortEndsTheReadWithoutASecondMessage) {
  // The shipped amber table has CT but no ZZ.
  const std::string text = "forcefield amber\nmol 1\natom 1 C C ct - 0 0 0 0 1 2 s\n"
                           "atom 2 C C zz - 0 0 0 0 2 1 s 3 s\natom 3 C C zz - 0 0 0 0 1 2 s\nendmol 1\n";
  ShownMessages().clear();
  monitor_.answer = ReadAnswer::Abort;
  EXPECT_EQ(Read(text), kKvnUnknownAtomType);
  ASSERT_EQ(monitor_.questions.size(), 1u);
  EXPECT_EQ(monitor_.questions[0].id, kKvnUnknownAtomType);
  EXPECT_NE(monitor_.questions[0].text.find("ZZ"), std::string::npos);
  EXPECT_TRUE(ShownMessages().empty()) << "the question was the message";
  EXPECT_EQ(CountMolecules(), 0);

  // Ignore asks once and types the rest "**"; Retry asks each time.
  monitor_ = RecordingReadMonitor{};
  monitor_.answer = ReadAnswer::Ignore;
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(monitor_.questions.size(), 1u);
  std::vector<AtomNode*> atoms = AtomsOf(MoleculesOf(workspace_)[0]);
  EXPECT_EQ(atoms[0]->typeIndex, TypeIndex(kAmber, "CT"));
  EXPECT_EQ(atoms[1]->typeIndex, 0);
  monitor_ = RecordingReadMonitor{};
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(monitor_.questions.size(), 2u);
}

TEST_F(KvnReaderTest, KeywordsFieldsAndDefaultsFollowTheFormatRules) {
  const std::string text =
      "SYS 298\n"
      "MOL 1 \"two  words\"\nresidue 1 ala 7 - - coil\natom 1 ca 6 ** - 0 1 2 3 1 2 s\n"
      "VEL 1 1 2 3\nATOM 2 H1 D ** hxis 0 0 0 0 1 1 s\nvelocity 2 4 5 6\n"
      "formalcharge 2 5\nbasisset 2 def2\nendres 1\nendmol 1\n"
      "mol 2 0\nres 1 - 1 - - Helix\natom 1 - C ** - 0 0 0 0 0\nendres 1\nendmol 2\n"
      "selectionx grp 1\nselectatom 1 molecule 2\nendselection GRP\n";
  ShownMessages().clear();
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(monitor_.WarningIds(), std::vector<int32_t>{kKvnFormalChargeRange});
  EXPECT_TRUE(ShownMessages().empty()) << "the monitor shows the warning";
  std::vector<MoleculeNode*> molecules = MoleculesOf(workspace_);
  ASSERT_EQ(molecules.size(), 2u);
  EXPECT_STREQ(GetPooledString(molecules[0]->nameOffset), "two  words");
  EXPECT_STREQ(GetPooledString(molecules[1]->nameOffset), "");
  auto* residue = static_cast<ResidueNode*>(molecules[0]->firstChild);
  EXPECT_STREQ(GetPooledString(residue->nameOffset), "ALA");
  EXPECT_EQ(residue->sequenceNumber, 7);
  EXPECT_EQ(residue->secondaryStructure, kSecondaryNone);
  EXPECT_EQ(static_cast<ResidueNode*>(molecules[1]->firstChild)->secondaryStructure, kSecondaryNone)
      << "the word is compared with its case";
  std::vector<AtomNode*> atoms = AtomsOf(molecules[0]);
  EXPECT_EQ(atoms[0]->element, kC);
  EXPECT_STREQ(GetPooledString(atoms[0]->nameOffset), "CA");
  EXPECT_EQ(atoms[1]->element, kH) << "D is hydrogen";
  EXPECT_DOUBLE_EQ(atoms[0]->velocity[2], 3);
  EXPECT_DOUBLE_EQ(atoms[1]->velocity[0], 4);
  EXPECT_EQ(atoms[1]->flags & (kAtomHetero | kAtomUnited | kAtomBondChanged | kAtomSelected),
            kAtomHetero | kAtomUnited | kAtomBondChanged | kAtomSelected);
  EXPECT_EQ(atoms[1]->formalCharge, 5) << "an odd formal charge is warned about and kept";
  EXPECT_EQ(SystemCharge()->TotalCharge(), 0);
  EXPECT_EQ(SystemCharge()->Multiplicity(), 1);
  EXPECT_DOUBLE_EQ(GetSysValue(), 298);
  EXPECT_EQ(GetCurrentForceField(), 0) << "no forcefield record: the first one";
  ASSERT_EQ(NamedLists().size(), 1u);
  EXPECT_EQ(NamedLists()[0]->count, 1);
  ExpectConsistent();
}

TEST_F(KvnReaderTest, HiddenReadHidesEveryAtomAndSelectsNone) {
  ASSERT_EQ(Read("mol 1\natom 1 C C ** s 0 0 0 0 1 2 s\natom 2 C C ** s 0 0 0 0 1 1 s\nendmol 1\n", 1), 0);
  for (AtomNode* atom : AtomsOf(workspace_)) {
    EXPECT_TRUE(atom->flags & kAtomHidden);
    EXPECT_FALSE(atom->flags & (kAtomSelected | kAtomMark));
  }
}

TEST_F(KvnReaderTest, BondsResolveWhateverTheOrderOfTheAtoms) {
  // A ring listed out of order, with the last atom first.
  ASSERT_EQ(Read("mol 1\natom 4 C C ** - 0 0 0 0 2 3 a 1 a\natom 2 C C ** - 0 0 0 0 2 1 a 3 a\n"
                 "atom 1 C C ** - 0 0 0 0 2 2 a 4 a\natom 3 C C ** - 0 0 0 0 2 4 a 2 a\nendmol 1\n"),
            0);
  std::vector<AtomNode*> atoms = AtomsOf(workspace_);
  ASSERT_EQ(atoms.size(), 4u);
  for (AtomNode* atom : atoms) EXPECT_EQ(atom->neighbourCount, 2);
  ExpectConsistent();
}

}  // namespace
}  // namespace kvn_test

namespace kvn_test {
namespace {

// Stand-ins of the roles the reader reaches after a read, counting calls.
struct Calls {
  int fits = 0, restraints = 0, playbacks = 0;
  std::string snapshot;
};
Calls g_calls;

struct CountingView : DocumentView {
  void ScaleToFit() override { ++g_calls.fits; }
};
struct CountingRun : MechanicsRunSettings {
  void SwitchRestraintsOn() override { ++g_calls.restraints; }
};
struct FailingPlayback : SnapshotPlayback {
  bool OpenForPlayback() override {
    g_calls.snapshot = GetSnapshotFileName() != nullptr ? GetSnapshotFileName() : "";
    ++g_calls.playbacks;
    return false;
  }
};

class KvnSettingsTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    g_calls = Calls{};
    // The force field files without a "forcefield" record switch to.
    SetCurrentForceFieldValue(0);
    ViewOfDocument().Install(&view_);
    MechanicsRun().Install(&run_);
    Snapshots().Install(&playback_);
  }
  // The view the file installed: its slab.
  static double SlabMiddle() {
    double nearPlane = 0, farPlane = 0;
    GetClipSlab(&nearPlane, &farPlane);
    return (nearPlane + farPlane) / 2;
  }
  CountingView view_;
  CountingRun run_;
  FailingPlayback playback_;
};

TEST_F(KvnSettingsTest, BoxSeedRestraintsAndSnapshotAreInstalledAfterTheRead) {
  ASSERT_EQ(Read("seed 77\nbox 10 12 20\ndynamics  runs/a b.snp  \n" + std::string(kLone) +
                 "selection r 1\nselectrestraint 2 5 1.5\nselectatom 1 molecule 1\nendselection r\n"),
            0);
  MechanicsRunRecord run = run_.RunRecord();
  EXPECT_EQ(run.periodic, 1);
  EXPECT_EQ(run.seed, 77);
  EXPECT_DOUBLE_EQ(run.box[1], 12);
  EXPECT_EQ(run_.cutoffType, 1);
  EXPECT_DOUBLE_EQ(run_.outerCutoff, 5);
  EXPECT_DOUBLE_EQ(run_.innerCutoff, 1);
  EXPECT_EQ(g_calls.restraints, 1);
  EXPECT_EQ(g_calls.playbacks, 1);
  EXPECT_EQ(g_calls.snapshot, "runs/a b.snp") << "the rest of the line, blanks inside kept";
  EXPECT_EQ(GetSnapshotFileName(), nullptr) << "a snapshot that does not open is forgotten";
  EXPECT_EQ(g_calls.fits, 1) << "no view record: scaled to fit";
  ASSERT_FALSE(monitor_.progress.empty());
  EXPECT_EQ(monitor_.progress.back().id, kKvnAtomCountStatus);

  // A small box leaves no inner cut-off; a seed without a box is not installed.
  ASSERT_EQ(Read("box 6 6 6\n" + std::string(kLone)), 0);
  EXPECT_DOUBLE_EQ(run_.outerCutoff, 3);
  EXPECT_DOUBLE_EQ(run_.innerCutoff, 0);
  ASSERT_EQ(Read("seed 5\n" + std::string(kLone)), 0);
  EXPECT_EQ(run_.RunRecord().seed, 77);
}

TEST_F(KvnSettingsTest, ForceFieldChangeIsAnnouncedAndTheViewRecordReplacesTheFit) {
  SetCurrentForceFieldValue(0);
  ASSERT_EQ(Read("forcefield OPLS\nview 40 1 33 15 1 0 0 0 1 0 0 0 1 0 0 -40\n" + std::string(kLone)), 0);
  EXPECT_EQ(GetCurrentForceField(), 3);
  EXPECT_EQ(monitor_.beeps, 1);
  ASSERT_FALSE(monitor_.progress.empty());
  EXPECT_EQ(monitor_.progress.back().id, kKvnForceFieldStatus) << "no atom count after the force-field message";
  EXPECT_DOUBLE_EQ(SlabMiddle(), 33) << "the view record is installed";
  EXPECT_EQ(g_calls.fits, 0);
}

TEST_F(KvnSettingsTest, TranslatedMoleculesLandBesideTheOthersAndTheViewIsFitted) {
  GetKvnSwitches().translateMolecules = true;
  const std::string text = "view 40 1 33 15 1 0 0 0 1 0 0 0 1 0 0 -40\n" + std::string(kLone);
  ASSERT_EQ(Read(text), 0);
  EXPECT_DOUBLE_EQ(SlabMiddle(), 33) << "nothing to move beside: the view record holds";
  EXPECT_EQ(g_calls.fits, 0);
  ASSERT_EQ(Read(text), 0);
  std::vector<AtomNode*> atoms = AtomsOf(workspace_);
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_GT(atoms[1]->point.x, atoms[0]->point.x + 1.0);
  EXPECT_EQ(g_calls.fits, 1);
}

TEST_F(KvnSettingsTest, CrLfFilesReadFromDisk) {
  std::string path = ::testing::TempDir() + "kvn_crlf.kvn";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(";made elsewhere\r\nmol 1 \"a b\"\r\natom 1 O O ** - 0 0 0 0 0\r\nendmol 1\r\n", f);
    std::fclose(f);
  }
  std::FILE* f = std::fopen(path.c_str(), "r");
  ErrorFrame frame;
  try {
    EXPECT_EQ(ReadKvnFile(f, path.c_str(), 0, monitor_), 1);
  } catch (const NumberedError& e) {
    ADD_FAILURE() << "error " << e.id;
  }
  PopErrorFrame(1);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_EQ(CountMolecules(), 1);
  EXPECT_STREQ(GetPooledString(MoleculesOf(workspace_)[0]->nameOffset), "a b");
  EXPECT_STREQ(GetCommentText(nullptr), "made elsewhere\r\n");
}

}  // namespace
}  // namespace kvn_test
