// Coordinate text: the writer's lines, what the reader takes and skips, its
// refusals (which leave the system as it was), Cancel, and a save and open
// through the file-type dispatch.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/atoms_bonds.h"
#include "core/memory_blocks.h"
#include "core/molecule_ops.h"
#include "files/coordinate_text.h"
#include "files/file_types.h"
#include "kvn_fixture.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace kvn_test {
namespace {

class CoordinateTextTest : public KvnTest {
 public:
  // The system as coordinate text, through the memory stream.
  std::string WriteText() {
    BeginMemoryTextStream();
    WriteCoordinateText(nullptr, "memory");
    EndMemoryTextStream();
    char* text = DetachMemoryText(0);
    std::string result = text != nullptr ? text : "";
    FreeMemory(text);
    return result;
  }

  // Reads the text; answers the error number (0 when read, -1 on Cancel).
  int32_t ReadText(const std::string& text) {
    // fmemopen wants at least one byte; a lone line end holds no data either.
    std::string bytes = text.empty() ? std::string("\n") : text;
    std::FILE* stream = ::fmemopen(bytes.data(), bytes.size(), "r");
    int32_t id = 0;
    ErrorFrame frame;
    try {
      if (ReadCoordinateText(stream, "test.xyz", 0, monitor_) == 0) id = -1;
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    std::fclose(stream);
    return id;
  }

  // Water with names, types, bonds, a residue and charges.
  void ReadWater() {
    ASSERT_EQ(Read("forcefield amber\nmol 1\nres 1 HOH 1 - -\n"
                   "atom 1 O O OW - -0.8 0.1 0.2 0.3 2 2 s 3 s\n"
                   "atom 2 H1 H HW - 0.4 0.9 0.2 0.3 1 1 s\natom 3 H2 H HW - 0.4 -0.2 1.1 0.3 1 1 s\n"
                   "endres 1\nendmol 1\n"),
              0);
  }
};

TEST_F(CoordinateTextTest, WrittenTextReadsBackAsBareAtomsAndWritesTheSameText) {
  ReadWater();
  SystemCharge()->SetTotalCharge(-1, false);
  SystemCharge()->SetMultiplicity(2, false);
  const std::string text = WriteText();
  EXPECT_EQ(text,
            "-1 2\n"
            "   8     0.100    0.200    0.300  \n"
            "   1     0.900    0.200    0.300  \n"
            "   1    -0.200    1.100    0.300  \n");

  NewDocument();
  ASSERT_EQ(ReadText(text), 0);
  std::vector<MoleculeNode*> molecules = MoleculesOf(workspace_);
  ASSERT_EQ(molecules.size(), 3u) << "one molecule per atom";
  const int elements[] = {8, 1, 1};
  for (size_t i = 0; i < molecules.size(); ++i) {
    std::vector<AtomNode*> atoms = AtomsOf(molecules[i]);
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_EQ(atoms[0]->element, elements[i]);
    EXPECT_EQ(atoms[0]->neighbourCount, 0) << "bonds are lost";
    EXPECT_EQ(atoms[0]->nameOffset, 0u) << "names are lost";
    EXPECT_EQ(atoms[0]->typeIndex, 0) << "the atoms are untyped";
    EXPECT_EQ(atoms[0]->charge, 0.0);
    EXPECT_EQ(atoms[0]->parent, molecules[i]) << "no residue";
  }
  EXPECT_EQ(SystemCharge()->TotalCharge(), -1);
  EXPECT_EQ(SystemCharge()->Multiplicity(), 2);
  EXPECT_EQ(GetCurrentForceField(), 0) << "the first atom selects force field 0";
  EXPECT_EQ(WriteText(), text);
}

TEST_F(CoordinateTextTest, OnlyLinesOfTwoOrFourNumbersCountAndCommentsAreKept) {
  ASSERT_EQ(ReadText(";made by hand\n"
                     "6 1 2\n"              // three numbers: skipped
                     "6 1 2 3 4\n"          // five numbers: skipped
                     "atom 1 C C\n"         // words: skipped
                     "  6   1.5 2.5 -3.5\n" // an atom
                     "7 0x1p1 0 0\n"        // hexadecimal reals are numbers too
                     "2 3\n"),              // charge and multiplicity, after the atoms
            0);
  std::vector<AtomNode*> atoms = AtomsOf(workspace_);
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0]->element, 6);
  EXPECT_DOUBLE_EQ(atoms[0]->point.x, 1.5);
  EXPECT_DOUBLE_EQ(atoms[0]->point.z, -3.5);
  EXPECT_EQ(atoms[1]->element, 7);
  EXPECT_DOUBLE_EQ(atoms[1]->point.x, 2.0);
  EXPECT_EQ(SystemCharge()->TotalCharge(), 2);
  EXPECT_EQ(SystemCharge()->Multiplicity(), 3);
  size_t length = 0;
  const char* comment = GetCommentText(&length);
  EXPECT_NE(std::string(comment, length).find("made by hand"), std::string::npos);
}

TEST_F(CoordinateTextTest, RefusedTextsLeaveTheSystemAsItWas) {
  struct Case {
    const char* text;
    int32_t error;
  };
  const Case cases[] = {
      {"0 1\n104 0 0 0\n", kKvnBadElement},
      {"-1 0 0 0\n", kKvnBadElement},
      {"nan 0 0 0\n", kKvnBadElement},
      {"6 nan 0 0\n", kKvnNumberOutOfRange},
      {"6 0 inf 0\n", kKvnNumberOutOfRange},
      {"1e300 1\n", kKvnNumberOutOfRange},
      {"0 -2147483649\n", kKvnNumberOutOfRange},
      {"0 1\n6 1e308 0 0\n", kErrCoordinateTooLarge},
      {"6 0 -1e308 0\n", kErrCoordinateTooLarge},
      {"6 0 0 2e6\n", kErrCoordinateTooLarge},
      {"", kKvnNoData},
      {"; only a comment\nsome words\n6 1 2\n", kKvnNoData},
  };
  ReadWater();
  const std::string before = Write();
  for (const Case& c : cases) {
    EXPECT_EQ(ReadText(c.text), c.error) << c.text;
    EXPECT_EQ(Write(), before) << c.text;
  }
}

// The element error quotes the field as the line gives it, never an empty
// text.
TEST_F(CoordinateTextTest, TheElementErrorQuotesTheField) {
  static std::string shown;
  test_support::RecordErrorReports([](MessageKind, int32_t, const char* text) { shown = text; });
  for (const char* field : {"104", "-1", "nan", "1e300"}) {
    shown.clear();
    EXPECT_EQ(ReadText(std::string("  ") + field + "  0 0 0\n"), kKvnBadElement) << field;
    EXPECT_NE(shown.find(std::string("\"") + field + "\" (line 1 of \"test.xyz\")"), std::string::npos) << shown;
  }
  test_support::RecordErrorReports(nullptr);
}

// A coordinate beyond the reach of any molecule is refused naming its line;
// one just within it is read, and the native file saved from it reads back
// the same.
TEST_F(CoordinateTextTest, FarCoordinatesAreRefusedByLineOrReadAndSavedWhole) {
  static std::string shown;
  test_support::RecordErrorReports([](MessageKind, int32_t, const char* text) { shown = text; });
  EXPECT_EQ(ReadText("0 1\n8 0 0 0\n1 1e308 0 0\n"), kErrCoordinateTooLarge);
  EXPECT_NE(shown.find("\"test.xyz\", line 3"), std::string::npos) << shown;
  test_support::RecordErrorReports(nullptr);
  ASSERT_EQ(ReadText("0 1\n8 -1000000 0 0\n1 1000000 0 0\n"), 0);
  const std::string kvn = Write();
  EXPECT_EQ(kvn.find("inf"), std::string::npos) << kvn;
  NewDocument();
  ASSERT_EQ(Read(kvn), 0) << kvn;
  EXPECT_EQ(Write(), kvn);
}

TEST_F(CoordinateTextTest, CancelAddsNothing) {
  ReadWater();
  const std::string before = Write();
  for (int at : {1, 3, 6}) {
    monitor_.checks = 0;
    monitor_.cancelAt = at;
    EXPECT_EQ(ReadText("0 1\n6 0 0 0\n8 1 0 0\n1 2 0 0\n"), -1) << at;
    EXPECT_EQ(Write(), before) << at;
  }
}

TEST_F(CoordinateTextTest, TheFileTypeSavesAndOpensCoordinateFiles) {
  ReadWater();
  const std::string path = folders_.File("water.xyz");
  SetFileType(kFileTypeCoordinates);
  EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 1);
  std::ifstream in(path);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), WriteText());
  ReadMoleculeFile(path.c_str(), nullptr, 1, monitor_);
  EXPECT_EQ(CountMolecules(), 3);
  EXPECT_EQ(CountAtoms(true), 3);
}

}  // namespace
}  // namespace kvn_test
