// Writing, reading and writing again gives the same text, for every record
// the format carries; memory and file targets; selection-only writing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/named_selections.h"
#include "core/rings.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "kvn_fixture.h"

namespace kvn_test {
namespace {

class KvnRoundTripTest : public KvnTest {
 protected:
  // Every record kind: a comment, settings, view, box, seed, dynamics, a named
  // molecule with residues and per-atom extras, a lone atom, a named selection
  // with a restraint, annotations of the four kinds and an aromatic ring.
  void BuildRichSystem() {
    SetCurrentForceFieldValue(kAmber);
    SystemCharge()->SetTotalCharge(-1, false);
    SystemCharge()->SetMultiplicity(2, false);
    SetSysValue(310.5);
    AppendCommentLine("A test system", 13);
    AppendCommentLine("second line", 11);
    MechanicsRunRecord run;
    run.periodic = 1;
    run.seed = 4242;
    run.box[0] = 18.5;
    run.box[1] = 20;
    run.box[2] = 22.25;
    MechanicsRun()->SetRunRecord(run);
    SetSnapshotFileName("runs/my dynamics.snp");
    GetKvnSwitches().velocityInFile = true;

    MoleculeNode* peptide = Molecule("Di\r\npeptide");
    ResidueNode* ala = Residue(peptide, "ALA");
    ala->secondaryStructure = kSecondaryHelix;
    ala->chainId = 'A';
    ResidueNode* gly = Residue(peptide, "GLY");
    gly->secondaryStructure = kSecondaryTurn;
    gly->insertionCode = 'B';
    std::vector<AtomNode*> a = Atoms(ala, 3, kC);
    std::vector<AtomNode*> g = Atoms(gly, 3, kN);
    const char* names[] = {"CA", "CB", "C", "N", "CA2", "O1"};
    std::vector<AtomNode*> all = a;
    all.insert(all.end(), g.begin(), g.end());
    for (size_t i = 0; i < all.size(); ++i) {
      all[i]->nameOffset = InternString(names[i]);
      Place(all[i], 0.5 * i, -1.25 + i, 2.0 / 3.0 * i);
      all[i]->charge = 0.125 * i - 0.3;
      all[i]->typeIndex = TypeIndex(kAmber, i % 2 ? "CT" : "N3");
    }
    Bond(all[0], all[1], kBondSingle);
    Bond(all[1], all[2], kBondDouble);
    Bond(all[2], all[3], kBondTriple);
    Bond(all[3], all[4], kBondAromatic);
    Bond(all[4], all[5], kBondSingle);
    Bond(all[0], all[5], kBondHydrogen);  // not written
    all[0]->flags |= kAtomHetero | kAtomSelected;
    all[1]->flags |= kAtomUnited | kAtomBondChanged;
    all[1]->mass = 13.5;
    all[1]->flags |= kAtomMassSet;
    all[2]->velocity[0] = 0.25;
    all[2]->velocity[2] = -1e-5;
    all[3]->formalCharge = 1;
    all[4]->basisSet = BasisSets()->Find("6-31G*");
    all[5]->extraFunction = 4;
    all[5]->extraFunctionValue = 0.0438;
    MoleculeNode* ion = Molecule();
    AtomNode* sodium = NewAtom(ion, 11);
    Place(sodium, 5, 5, 5);
    sodium->charge = 1;

    NamedSelection* list = NamedList("site", {all[1], all[2], sodium});
    list->restraintFlags = kRestraintDefined | kRestraintTether;
    list->forceConstant = 7.5;
    list->tetherPoint[0] = 1.5;
    list->tetherPoint[1] = -2;
    list->tetherPoint[2] = 3.25;
    NamedList("pair", {all[4], all[5]});

    AnnotationNode* text = NewTextAnnotation("Two\r\nlines");
    std::strcpy(text->font.faceName, "Times New Roman");
    text->colour = 0x00FF8040;
    text->penWidth = 3;
    text->penStyle = 12;
    text->flags |= kAnnotationCentred;
    text->x1 = 10;
    text->y1 = 20;
    text->x2 = 110;
    text->y2 = 60;
    text->font.weight = 700;
    text->font.italic = 1;
    text->font.charSet = 0;
    text->font.pitchAndFamily = 34;
    AppendToWorkspace(text);
    AppendToWorkspace(NewShapeAnnotation(100, 80, 40, 20, kAnnotationLine));
    GetAnnotationDefaults().filled = true;
    AppendToWorkspace(NewShapeAnnotation(100, 100, 60, 130, kAnnotationEllipse));
    GetAnnotationDefaults().filled = false;
    AnnotationNode* box = NewShapeAnnotation(100, 80, 40, 20, kAnnotationRectangle);
    box->penStyle = 2;
    box->penWidth = 4;
    AppendToWorkspace(box);
    AromaticRingNode* ring = NewAromaticRing();
    ring->atomCount = 2;
    ring->atoms[0] = all[3];
    ring->atoms[1] = all[4];
    AppendToWorkspace(ring);
    ResetView();
    ZoomView(1.5, 0);
  }
};

TEST_F(KvnRoundTripTest, EveryRecordSurvivesWriteReadWrite) {
  BuildRichSystem();
  const std::string first = Write();
  for (const char* record :
       {";A test system\n;second line\n", "forcefield amber\n", "sys 310.5 -1 2\n", "\nview 40 1.5 ",
        "\nbox 18.5 20 22.25\n", "\nseed 4242\n", "\ndynamics runs/my dynamics.snp\n",
        "\nmol 1 \"Di\\npeptide\"\n", "\nres 1 ALA 1 - A helix\n", "\nres 2 GLY 2 B - turn\n",
        "\natom 1 CA C N3 hs -0.3 0 -1.25 0 1 2 s\n", "\nmass 2 13.5\n", "\nvel  3 0.25 0 -1e-05\n",
        "\nformalcharge  4 1\n", "\nbasisset 5 6-31G*\n", "\nextrabasisset 6 sp 0.0438\n",
        "\natom 1 - Na ** - 1 5 5 5 0\n", "\nselection site 3\nselectrestraint 18 7.500000",
        "\nselectatom 1 molecule 2\nendselection site\n",
        "\ntext \"Two\\nlines\" \"Times New Roman\" 64 128 255 3 12 1 10 110 20 60 700 1 0 0 0 34\n",
        "\nline 255 255 255 1 0 100 40 80 20\n", "\ncircle 255 255 255 1 0 100 140 100 130 1\n",
        "\nrectangle 255 255 255 4 2 40 100 20 80 0\n", "\naromaticring 2 1 4 1 5\n"}) {
    EXPECT_NE(first.find(record), std::string::npos) << "missing: " << record << "\nin:\n" << first;
  }
  NewDocument();
  GetKvnSwitches().velocityInFile = true;
  ASSERT_EQ(Read(first), 0);
  EXPECT_EQ(Write(), first);

  // The structure as well as the text.
  std::vector<MoleculeNode*> molecules = MoleculesOf(workspace_);
  ASSERT_EQ(molecules.size(), 2u);
  EXPECT_STREQ(GetPooledString(molecules[0]->nameOffset), "Di\r\npeptide");
  std::vector<AtomNode*> atoms = AtomsOf(molecules[0]);
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(GetBondOrder(atoms[2], atoms[3]), kBondTriple);
  EXPECT_EQ(GetBondOrder(atoms[0], atoms[5]), kNoBond) << "hydrogen bonds are not written";
  EXPECT_TRUE(atoms[0]->flags & kAtomSelected) << "the s flag selects the atom";
  EXPECT_EQ(SystemCharge()->TotalCharge(), -1);
  EXPECT_EQ(SystemCharge()->Multiplicity(), 2);
  EXPECT_DOUBLE_EQ(GetSysValue(), 310.5);
  EXPECT_EQ(CountChildren(kAnnotationNodeType), 4);
  EXPECT_EQ(CountChildren(kAromaticRingNodeType), 1);
  EXPECT_EQ(NamedLists().size(), 2u);
  ExpectConsistent();
}

TEST_F(KvnRoundTripTest, FileTargetMatchesMemoryAndReplacesTheOldFileWhole) {
  BuildRichSystem();
  const std::string memory = Write();
  std::string path = ::testing::TempDir() + "kvn_round_trip.kvn";
  {
    std::ofstream old(path);
    old << "old content\n";
  }
  SaveKvnFile(path.c_str(), nullptr);
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), memory);

  NewDocument();
  GetKvnSwitches().velocityInFile = true;
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ErrorFrame frame;
  try {
    EXPECT_EQ(ReadKvnFile(f, path.c_str(), 0, monitor_), 1);
  } catch (const NumberedError& e) {
    ADD_FAILURE() << "read failed with " << e.id;
  }
  PopErrorFrame(1);
  std::fclose(f);
  EXPECT_EQ(Write(), memory);
  std::remove(path.c_str());
}

TEST_F(KvnRoundTripTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  Chain(3);
  std::string dir = ::testing::TempDir() + "kvn_failed_write/";
  std::remove((dir + "target.kvn").c_str());
  std::remove(dir.c_str());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::string path = dir + "target.kvn";
  {
    std::ofstream old(path);
    old << "old content\n";
  }
  // The writer fails halfway, after the header lines.
  struct FailingRun : MechanicsRunSettings {
    MechanicsRunRecord RunRecord() override { RaiseError(12496); }
  } failing;
  MechanicsRun().Install(&failing);
  ErrorFrame frame;
  int32_t id = 0;
  try {
    SaveKvnFile(path.c_str(), nullptr);
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  EXPECT_EQ(id, 12496);
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "old content\n");
  int entries = 0;
  if (std::FILE* ls = popen(("ls -A " + dir).c_str(), "r")) {
    char name[256];
    while (std::fgets(name, sizeof name, ls) != nullptr) ++entries;
    pclose(ls);
  }
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST_F(KvnRoundTripTest, SelectionSplitsIntoFragmentsAndDropsOutsideBondsAndPartialResidues) {
  MoleculeNode* molecule = Molecule("chain");
  ResidueNode* first = Residue(molecule, "AAA");
  ResidueNode* second = Residue(molecule, "BBB");
  std::vector<AtomNode*> a = Atoms(first, 2);
  std::vector<AtomNode*> b = Atoms(second, 3);
  Bond(a[0], a[1]);
  Bond(a[1], b[0]);
  Bond(b[0], b[1]);
  Bond(b[1], b[2]);
  // Selected: all of residue AAA, and b[2] alone: b[0] and b[1] are not.
  NamedSelection* selection = SelectionOf({a[0], a[1], b[2]});
  NamedList("both", {a[0], b[0], b[2]});
  const std::string text = Write(selection);
  // The atoms written are the selected ones, so each carries the "s" letter.
  EXPECT_NE(text.find("mol 1\nres 1 AAA 1 - - none\natom 1 - C ** s 0 0 0 0 1 2 s\n"
                      "atom 2 - C ** s 0 0 0 0 1 1 s\nendres 1\nendmol 1\n"
                      "mol 2\natom 1 - C ** s 0 0 0 0 0\nendmol 2\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("BBB"), std::string::npos) << "a partly selected residue is not written";
  EXPECT_EQ(text.find("box"), std::string::npos);
  EXPECT_NE(text.find("selection both 2\nselectatom 1 molecule 1\nselectatom 1 molecule 2\n"
                      "endselection both\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("selectrestraint"), std::string::npos)
      << "a restraint is written only with all its atoms";

  // Pasted back, the two fragments are two new molecules.
  ClearSystem();
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(CountMolecules(), 2);
  ExpectConsistent();
}

TEST_F(KvnRoundTripTest, MemoryRoundTripOfAWholeSystemIsStableAndRingsFollowTheirAtoms) {
  std::vector<AtomNode*> ring = RingOf(6, kBondAromatic);
  Chain(4);
  AromaticRingNode* record = NewAromaticRing();
  record->atomCount = 6;
  for (int i = 0; i < 6; ++i) record->atoms[i] = ring[i];
  AppendToWorkspace(record);
  const std::string text = Write();
  // A copy of only the chain leaves the ring out rather than misnumber it.
  std::vector<AtomNode*> chain = AtomsOf(MoleculesOf(workspace_)[1]);
  const std::string copy = Write(SelectionOf(chain));
  EXPECT_EQ(copy.find("aromaticring"), std::string::npos) << copy;

  ClearSystem();
  ASSERT_EQ(Read(text), 0);
  ASSERT_EQ(CountChildren(kAromaticRingNodeType), 1);
  EXPECT_EQ(Write(), text);
  // Read twice: the second copy's ring points at the second copy's atoms.
  ASSERT_EQ(Read(text), 0);
  std::vector<MoleculeNode*> molecules = MoleculesOf(workspace_);
  ASSERT_EQ(molecules.size(), 4u);
  AromaticRingNode* second = nullptr;
  for (TreeNode* n = workspace_->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAromaticRingNodeType) second = static_cast<AromaticRingNode*>(n);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FindAncestorOfType(second->atoms[0], kMoleculeNodeType), molecules[2]);
}

TEST_F(KvnRoundTripTest, CommentLinesOfAnyLengthSurviveWithoutGrowing) {
  Chain(2);
  std::string longLine(700, 'x');
  AppendCommentLine(longLine.c_str(), longLine.size());
  AppendCommentLine("last line without end", 21);
  const std::string text = Write();
  EXPECT_EQ(text.rfind(";" + longLine + "\n;last line without end\n", 0), 0u) << text.substr(0, 40);
  NewDocument();
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Write(), text);
}

}  // namespace
}  // namespace kvn_test

namespace kvn_test {
namespace {

// With the selection model itself: named lists and the selected atoms come
// back, and equal names merge into one list.
TEST_F(KvnRoundTripTest, NamedListsOfTheSelectionModelRoundTrip) {
  ResetSelections();
  InitSelections();
  ResetKvnRecords();
  std::vector<AtomNode*> chain = Chain(4);
  NamedSelection* ends = NewNamedSelection("ends");
  SelectAtomInList(ends, 1, kSelectAtoms, 0, chain[0]);
  SelectAtomInList(ends, 1, kSelectAtoms, 0, chain[3]);
  ends->restraintFlags = kRestraintDefined;
  ends->forceConstant = 2.5;
  ends->restraintValue = 3.75;
  SelectInCurrentSelection(1, kSelectAtoms, 0, chain[1]);
  const std::string text = Write();
  EXPECT_NE(text.find("selection ends 2\nselectrestraint 2 2.500000 3.750000 0.000000 0.000000 "
                      "0.000000\nselectatom 1 molecule 1\nselectatom 4 molecule 1\n"),
            std::string::npos)
      << text;

  ClearSelection();
  while (NamedSelection* list = GetNamedSelectionByIndex(1)) ClearAtomList(list);
  ClearSystem();
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Write(), text);
  EXPECT_EQ(CountSelectedAtoms(false), 1);
  // The same text again: its list "ends" merges into the first one.
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(CountNamedSelections(), 1);
  EXPECT_EQ(GetNamedSelectionByIndex(1)->count, 4);
  ResetObjectHeapState();
  ResetSelections();
}

}  // namespace
}  // namespace kvn_test

namespace kvn_test {
namespace {

// Names longer than the reader's four characters would shift every field
// after them; the writer keeps the first four.
TEST_F(KvnRoundTripTest, LongNamesAreCutSoTheFieldsAfterThemStayInPlace) {
  MoleculeNode* molecule = Molecule();
  ResidueNode* residue = Residue(molecule, "LONGRES");
  AtomNode* atom = NewAtom(residue, kO);
  atom->nameOffset = InternString("OXYGEN1");
  const std::string text = Write();
  EXPECT_NE(text.find("res 1 LONG 1 - - none\natom 1 OXYG O ** - 0 0 0 0 0\n"), std::string::npos) << text;
  NewDocument();
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(Write(), text);
}

}  // namespace
}  // namespace kvn_test

namespace kvn_test {
namespace {

TEST_F(KvnRoundTripTest, DoubleQuotesInsideQuotedFieldsDoNotBreakTheRecord) {
  Molecule("say \"hi\"");
  NewAtom(MoleculesOf(workspace_)[0], kC);
  AnnotationNode* text = NewTextAnnotation("a \"quoted\" word");
  std::strcpy(text->font.faceName, "Odd\"Face");
  text->penStyle = 10;
  AppendToWorkspace(text);
  const std::string written = Write();
  EXPECT_NE(written.find("mol 1 \"say 'hi'\"\n"), std::string::npos) << written;
  EXPECT_NE(written.find("text \"a 'quoted' word\" \"Odd'Face\" 0 0 0 0 10 "), std::string::npos)
      << written;
  NewDocument();
  ASSERT_EQ(Read(written), 0);
  EXPECT_EQ(Write(), written);
}

}  // namespace
}  // namespace kvn_test
