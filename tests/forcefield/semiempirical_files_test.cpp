// Semi-empirical element files and Zandor ".abp" files: an element's entries
// read from a method's files, written back with every digit into the user's
// copy, the pair file read past, unreadable fields refused, Zandor entries
// by type with comment lines, and a copied Zandor set.
#include <gtest/gtest.h>

#include <filesystem>

#include "forcefield/semiempirical_files.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using forcefield_test::WriteFile;

// Puts small made-up parameter files in the user's force-field folder, so each test knows every
// number it reads back.
class SemiEmpiricalFilesTest : public ForceFieldTest {
 protected:
  // The base set-up runs first, then the folder is created so that File has a place to write
  // before any test body starts.
  void SetUp() override {
    ForceFieldTest::SetUp();
    fs::create_directories(UserForceFieldFolder());
  }
  void File(const std::string& name, const std::string& text) { WriteFile(UserForceFieldFolder() + "/" + name, text); }
  std::string Text(const std::string& name) { return ReadFile(UserForceFieldFolder() + "/" + name); }

  // An entry: the atomic number and `count` values from `first` up.
  static std::string Entry(int number, int count, double first) {
    // Values rise by one from the whole part of `first`: Entry(6, 12, 600) gives "6 600 601 ...
    // 611", so value i of an entry is simply first + i.
    std::string line = std::to_string(number);
    for (int i = 0; i < count; ++i) line += " " + std::to_string(static_cast<int>(first) + i);
    return line + "\n";
  }
};

// Method 9 is spread over four files, and a number with no method, such as 12, gives an empty list
// and no error.
TEST_F(SemiEmpiricalFilesTest, MethodsOneAndTwoShareTheirFile) {
  ASSERT_EQ(SemiEmpiricalFilesOf(1).size(), 1u);
  EXPECT_EQ(SemiEmpiricalFilesOf(1)[0].nameText, SemiEmpiricalFilesOf(2)[0].nameText);
  EXPECT_EQ(SemiEmpiricalFilesOf(9).size(), 4u);
  EXPECT_TRUE(SemiEmpiricalFilesOf(12).empty());
}

TEST_F(SemiEmpiricalFilesTest, AnElementsEntriesComeFromTheFirstAndSecondFiles) {
  File("semi03a.txt", Entry(1, 12, 100) + Entry(6, 12, 600));
  File("semi03b.txt", Entry(6, 13, 6000));
  // These lines also begin with element numbers, but "1 6" names a pair; taken as an entry it
  // would disturb the values checked below.
  File("semi03pair.txt", "1 1 0.5 0.25\n1 6 0.5 0.25\n");
  ElementParameterRecord r;
  // A value set beforehand shows that the read overwrites what the record held: it must come back
  // as 600.
  r.first[0] = -7;
  ASSERT_EQ(RaisedBy([&] { ReadSemiEmpiricalParameters(3, 6, &r); }), 0);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.first[0], 600);
  EXPECT_EQ(r.first[11], 611);
  EXPECT_EQ(r.second[12], 6012);
  // Hydrogen is only in the first file, so `first` is filled while `second` stays as the record
  // was constructed.
  ElementParameterRecord hydrogen;
  ReadSemiEmpiricalParameters(3, 1, &hydrogen);
  EXPECT_EQ(hydrogen.first[0], 100);
  EXPECT_EQ(hydrogen.second[0], 0) << "an element a file lacks keeps its values";
}

TEST_F(SemiEmpiricalFilesTest, WritingChangesOnlyTheElementsEntriesWithEveryDigit) {
  File("semi04a.txt", Entry(1, 12, 100) + Entry(6, 12, 600));
  File("semi04b.txt", Entry(6, 13, 6000));
  ElementParameterRecord r;
  ReadSemiEmpiricalParameters(4, 6, &r);
  r.first[1] = -0.123456789012;
  // Fixed notation with six decimals would store this as zero, and the exact comparison after
  // reading back would fail.
  r.second[0] = 1e-9;
  ASSERT_EQ(RaisedBy([&] { WriteSemiEmpiricalParameters(4, r); }), 0);
  // Hydrogen's entry stands before carbon's, so the file must still begin with the same bytes.
  EXPECT_EQ(Text("semi04a.txt").substr(0, Entry(1, 12, 100).size()), Entry(1, 12, 100));
  ElementParameterRecord back;
  ReadSemiEmpiricalParameters(4, 6, &back);
  EXPECT_EQ(back.first[1], -0.123456789012);
  EXPECT_EQ(back.second[0], 1e-9);
  EXPECT_EQ(back.first[2], 602);
}

TEST_F(SemiEmpiricalFilesTest, AFieldThatIsNoNumberIsRefusedWithItsEntry) {
  // Hydrogen's entry is sound; the read for carbon raises the error at its third value.
  File("semi01a.txt", Entry(1, 12, 100) + "6 1 2 three\n");
  ElementParameterRecord r;
  EXPECT_EQ(RaisedBy([&] { ReadSemiEmpiricalParameters(1, 6, &r); }), kErrSemiEmpiricalField);
}

TEST_F(SemiEmpiricalFilesTest, ZandorEntriesAreFoundByTypeAndWrittenBack) {
  std::string line = "CA";
  for (int i = 1; i <= kZandorValues; ++i) line += " " + std::to_string(i);
  File("default.abp", "; a comment line\n" + line + "\n");
  ZandorParameterRecord r;
  r.typeName = "CA";
  ASSERT_EQ(RaisedBy([&] { ReadZandorParameters(&r); }), 0);
  EXPECT_TRUE(r.found);
  // Counting starts at 1 in the line and at 0 in the array, hence 14 at index 13.
  EXPECT_EQ(r.values[13], 14);
  ZandorParameterRecord missing;
  missing.typeName = "HX";
  ReadZandorParameters(&missing);
  EXPECT_FALSE(missing.found);
  // A record whose type was not found can still be written: the write adds an HX entry, which the
  // next read finds.
  missing.values[0] = -2.5;
  WriteZandorParameters(missing);
  ZandorParameterRecord back;
  back.typeName = "HX";
  ReadZandorParameters(&back);
  EXPECT_TRUE(back.found);
  EXPECT_EQ(back.values[0], -2.5);
  EXPECT_EQ(CountParameterFileLines(UserForceFieldFolder() + "/default.abp"), 1);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(Text("default.abp").rfind("; a comment line\n", 0), 0u) << "a write keeps the comment lines";
}

TEST_F(SemiEmpiricalFilesTest, EveryZandorEntryIsReadInFileOrderAndANonNumberIsRefused) {
  // O comes before CL in the file but after it alphabetically, so a sorted result would fail the
  // order checks.
  std::string first = "O", second = "CL";
  for (int i = 1; i <= kZandorValues; ++i) {
    first += " " + std::to_string(i);
    second += " -" + std::to_string(i) + ".5";
  }
  File("mine.abp", "; source\n" + first + "\n; columns\n" + second + "\n");
  std::vector<ZandorEntry> entries;
  ASSERT_EQ(RaisedBy([&] { entries = ReadZandorEntries("mine.abp"); }), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].typeName, "O");
  EXPECT_EQ(entries[0].values[13], 14);
  EXPECT_EQ(entries[1].typeName, "CL");
  EXPECT_EQ(entries[1].values[0], -1.5);
  // One bad field refuses the whole read, even though the O entry before it is sound; a file that
  // does not exist raises a different error.
  File("mine.abp", first + "\nCL 1 2 x\n");
  EXPECT_EQ(RaisedBy([] { ReadZandorEntries("mine.abp"); }), kErrSemiEmpiricalField);
  EXPECT_EQ(RaisedBy([] { ReadZandorEntries("absent.abp"); }), kErrBadFileName);
}

TEST_F(SemiEmpiricalFilesTest, ACopiedZandorSetGetsItsOwnFile) {
  File("default.abp", "CA 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n");
  CreateZandorSetCopy("default.abp", "mine");
  EXPECT_EQ(GetParameterSetNames(kForceFieldZandor), "default,mine");
  EXPECT_EQ(GetZandorSetFile(1), "mine.abp");
  EXPECT_EQ(Text("mine.abp"), Text("default.abp"));
  // The copy now differs from its source, so a second copy that overwrote it would bring back 1 to
  // 14.
  File("mine.abp", "CA 9 9 9 9 9 9 9 9 9 9 9 9 9 9\n");
  CreateZandorSetCopy("default.abp", "mine");
  EXPECT_EQ(Text("mine.abp"), "CA 9 9 9 9 9 9 9 9 9 9 9 9 9 9\n") << "an existing copy is kept";
  CreateZandorSetCopy("default.abp", "");
  EXPECT_EQ(GetParameterSetNames(kForceFieldZandor), "default,mine") << "an empty name does nothing";
}

}  // namespace
