// Looking parameters up for selected atoms and changing them: either order
// of the types, a new periodicity or an unknown pair appended, negative
// values and every digit kept, other lines untouched, the shipped table
// never written.
#include <gtest/gtest.h>

#include <filesystem>

#include "forcefield/parameter_editing.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using forcefield_test::WriteFile;

class ParameterEditingTest : public ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    fs::create_directories(UserForceFieldFolder());
    WriteFile(UserForceFieldFolder() + "/ambertyp.txt", " TYPE MASS\nCT 12.01\nHC 1.008\nC 12.01\nN 14.01\n");
    WriteFile(UserForceFieldFolder() + "/str.txt",
              "TYPE1 TYPE2   KR          REQ   REMARKS\n"
              "CT    HC     340.000000   1.090000  methyl\n"
              "C     N      490.0        1.335     amide, kept as written\n");
    WriteFile(UserForceFieldFolder() + "/tor.txt",
              "TYPE1 TYPE2 TYPE3 TYPE4   MULT  HALF_VN   GAMMA   N   REMARKS\n"
              "HC    CT    C     N     1   0.5   180   2  one term\n");
    set_.kind = 1;
    set_.setName = "tiny";
    set_.fileFormat = 2;
    SetSettingsFile(&set_, kValueQuadraticStretch, "str.txt");
    SetSettingsFile(&set_, kValueFourierTorsion, "tor.txt");
  }

  EditParameterRecord Record(std::vector<std::string> types) {
    EditParameterRecord r;
    r.typeCount = static_cast<int32_t>(types.size());
    for (size_t i = 0; i < types.size(); ++i) r.typeNames[i] = types[i];
    return r;
  }

  std::string Table(const char* name) { return ReadFile(UserForceFieldFolder() + "/" + name); }

  ParameterSetSettings set_;
};

TEST_F(ParameterEditingTest, ABondFindsItsEntryInEitherOrder) {
  EditParameterRecord r = Record({"N", "C"});
  ASSERT_EQ(RaisedBy([&] { LookUpEditParameters(set_, &r); }), 0);
  EXPECT_TRUE(r.found);
  EXPECT_DOUBLE_EQ(r.values[0], 490.0);
  EXPECT_DOUBLE_EQ(r.values[1], 1.335);
  EditParameterRecord missing = Record({"HC", "N"});
  LookUpEditParameters(set_, &missing);
  EXPECT_FALSE(missing.found);
}

TEST_F(ParameterEditingTest, SavingRewritesOnlyTheMatchingLineWithEveryDigit) {
  EditParameterRecord r = Record({"HC", "CT"});
  LookUpEditParameters(set_, &r);
  r.values[0] = 341.123456789;
  r.values[1] = -1.0000001;
  ASSERT_TRUE(WriteEditParameters(set_, r));
  EXPECT_EQ(Table("str.txt"),
            "TYPE1 TYPE2   KR          REQ   REMARKS\n"
            "CT    HC    341.123456789 -1.0000001  methyl\n"
            "C     N      490.0        1.335     amide, kept as written\n");
  EditParameterRecord back = Record({"CT", "HC"});
  LookUpEditParameters(set_, &back);
  EXPECT_DOUBLE_EQ(back.values[0], 341.123456789);
  EXPECT_DOUBLE_EQ(back.values[1], -1.0000001);
  EXPECT_TRUE(fs::exists(UserForceFieldFolder() + "/tiny.par")) << "the parameter file is compiled again";
}

TEST_F(ParameterEditingTest, UnknownPairsAndNewPeriodicitiesAreAppended) {
  EditParameterRecord bond = Record({"HC", "N"});
  bond.values[0] = 400;
  bond.values[1] = 1.01;
  ASSERT_TRUE(WriteEditParameters(set_, bond));
  EXPECT_NE(Table("str.txt").find("\nHC    N            400       1.01\n"), std::string::npos) << Table("str.txt");
  EditParameterRecord torsion = Record({"N", "C", "CT", "HC"});
  LookUpEditParameters(set_, &torsion);
  ASSERT_TRUE(torsion.found);
  EXPECT_EQ(torsion.periodicity, 2);
  torsion.periodicity = 3;
  torsion.values[0] = -0.25;
  ASSERT_TRUE(WriteEditParameters(set_, torsion));
  const std::string text = Table("tor.txt");
  EXPECT_NE(text.find("HC    CT    C     N     1   0.5   180   2  one term\n"), std::string::npos) << text;
  EXPECT_NE(text.find("N     C     CT    HC    1      -0.25        180 3\n"), std::string::npos) << text;
}

TEST_F(ParameterEditingTest, TheShippedTableIsNeverWritten) {
  set_.kind = 4;
  SetSettingsFile(&set_, kValueQuadraticStretch, "am94astr.txt");
  const std::string shipped = ReadFile(std::string(QUELMAR_TEST_DATA) + "/../../data/forcefield/am94astr.txt");
  EditParameterRecord r = Record({"CT", "CT"});
  LookUpEditParameters(set_, &r);
  ASSERT_TRUE(r.found);
  EXPECT_DOUBLE_EQ(r.values[0], 310.0);
  r.values[0] = 300;
  ASSERT_TRUE(WriteEditParameters(set_, r));
  EXPECT_EQ(ReadFile(std::string(QUELMAR_TEST_DATA) + "/../../data/forcefield/am94astr.txt"), shipped);
  EXPECT_NE(Table("am94astr.txt").find("CT    CT           300"), std::string::npos);
}

}  // namespace
