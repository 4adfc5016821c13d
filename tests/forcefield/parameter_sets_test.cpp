// Parameter-set configuration: the set lists and current sets read from the
// settings, the records of a set with their defaults, writing them back, set
// and version changes, the record layout and the atom-type table limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "command/registry_settings.h"
#include "core/settings_codecs.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::WriteFile;
using platform::RegistryKey;
using platform::RegistryRoot;

class ParameterSetsTest : public ForceFieldTest {
 protected:
  RegistryKey Key(const std::string& path) {
    return RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kSettingsRootKey) + "\\" + path);
  }
  std::string Value(const std::string& path, const char* name) {
    std::string text;
    RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kSettingsRootKey) + "\\" + path).QueryString(name, &text);
    return text;
  }
};

TEST_F(ParameterSetsTest, TheFirstRunDefaultsGiveTheAmberAndBioFamiliesTheirSets) {
  WriteForceFieldDefaults();
  EXPECT_EQ(GetParameterSetNames(1), "amber2,amber3,ambers,amber94,amber96");
  EXPECT_EQ(GetCurrentParameterSet(1), 1) << "CurrentFiles";
  EXPECT_EQ(GetCurrentParameterSet(4), 3) << "Amber94CurrentFiles";
  EXPECT_EQ(GetParameterSetFile(4), "amber94typ.txt");
  ParameterSetSettings* amber94 = FindParameterSetSettings("amber94", 4);
  ASSERT_NE(amber94, nullptr);
  EXPECT_EQ(GetSettingsFile(*amber94, kValueQuadraticStretch), "am94astr.txt");
  EXPECT_EQ(GetSettingsFile(*amber94, kValuePairVdw), "");
  EXPECT_DOUBLE_EQ(amber94->optionB, 0.833);
  EXPECT_EQ(amber94->atomVdwFormat, kFormatRStarEpsilon) << "rStarEpsilon in any case";
  ParameterSetSettings* bio83 = FindParameterSetSettings("bio83", 2);
  ASSERT_NE(bio83, nullptr);
  EXPECT_EQ(bio83->atomVdwFormat, kFormatSlaterKirkwood);
  EXPECT_EQ(bio83->pairVdwFormat, kFormatRStarEpsilon) << "Slater-Kirkwood is no pair format: the default stays";
  EXPECT_DOUBLE_EQ(bio83->optionA, 2.5);
  EXPECT_DOUBLE_EQ(bio83->optionC, 1.0) << "kind 2 always scales 1-4 van der Waals by 1";
  // Every file the defaults name is shipped.
  for (const ParameterSetSettings& r : GetParameterSetSettingsList())
    for (const std::string& file : r.files)
      if (!file.empty()) EXPECT_TRUE(fs::exists(ForceFieldFilePath(file))) << r.setName << ": " << file;
}

TEST_F(ParameterSetsTest, ASetKeyReadsItsValuesWithOptionDefaultsForTheRest) {
  {
    RegistryKey key = Key("opls\\mine");
    key.SetString("Dielectric", "distancedepend");
    key.SetString("DielectricScale", "4");
    key.SetString("6-12AtomVDWFormat", "Distance");
    key.SetString("FileFormat", "Paper");
  }
  Key("opls").SetString("CustomNames", "opls, mine");
  test_molecules::ShownMessages().clear();
  ParameterSetSettings* mine = FindParameterSetSettings("mine", 3);
  ASSERT_NE(mine, nullptr);
  EXPECT_DOUBLE_EQ(mine->optionA, 4);
  EXPECT_EQ(mine->optionInt, kDielectricConstant) << "OPLS sets keep a constant dielectric";
  EXPECT_EQ(mine->atomVdwFormat, kFormatSigmaEpsilon) << "an unknown word keeps the default";
  EXPECT_TRUE(Shown(kWarnBadFileFormat));
  EXPECT_EQ(GetSettingsFile(*mine, kValueQuadraticStretch), "") << "values were taken: no file defaults";
  ParameterSetSettings* opls = FindParameterSetSettings("opls", 3);
  ASSERT_NE(opls, nullptr);
  EXPECT_EQ(GetSettingsFile(*opls, kValueQuadraticStretch), "oplsstr.txt") << "no values: file defaults";
}

// A stored factor its term cannot take (not a number, not finite, out of
// the range the Molecular Mechanics options allow) or a word no format has
// keeps the set's default, and is named by its key for the report of
// refused settings; good values beside it are taken.
TEST_F(ParameterSetsTest, FactorsAndFormatsASetCannotTakeKeepTheDefaultAndAreNamed) {
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {{"DielectricScale", "nan"},       {"DielectricScale", "1e11"}, {"DielectricScale", "-inf"},
                {"DielectricScale", "0.5"},       {"DielectricScale", "2x"},   {"1-4ElectrostaticScale", "NaN"},
                {"1-4ElectrostaticScale", "1.5"}, {"6-12AtomVDWFormat", "Bogus"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.text);
    TakeRefusedStoredValues();
    {
      RegistryKey key = Key("amber\\checked");
      key.SetString(c.name, c.text);
      key.SetString("1-4VanDerWaalsscale", "0.25");  // a good value beside it
    }
    ParameterSetSettings defaults;
    SetParameterSetDefaults(1, &defaults, 0);
    ParameterSetSettings set;
    ReadParameterSetSettings("checked", &set, 1);
    EXPECT_DOUBLE_EQ(set.optionA, defaults.optionA);
    EXPECT_DOUBLE_EQ(set.optionB, defaults.optionB);
    EXPECT_EQ(set.atomVdwFormat, defaults.atomVdwFormat);
    EXPECT_DOUBLE_EQ(set.optionC, 0.25);
    const std::vector<std::string> refused = TakeRefusedStoredValues();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], std::string("amber\\checked\\") + c.name + " = \"" + c.text + "\"");
    Key("amber").DeleteSubKeyTree("checked");
  }
}

// The sets a first run writes hold nothing the reader refuses (bio83's
// pair format names the Slater-Kirkwood form, which pair tables do not
// have: its default is kept without a word).
TEST_F(ParameterSetsTest, TheFirstRunsSetsHoldNothingToRefuse) {
  WriteForceFieldDefaults();
  TakeRefusedStoredValues();
  QueryAllParameterSetNames();
  EXPECT_EQ(TakeRefusedStoredValues(), std::vector<std::string>{});
  ASSERT_NE(FindParameterSetSettings("bio83", 2), nullptr);
}

TEST_F(ParameterSetsTest, SavedSetsReadBackTheSame) {
  WriteForceFieldDefaults();
  ParameterSetSettings* amber2 = FindParameterSetSettings("amber2", 1);
  ASSERT_NE(amber2, nullptr);
  amber2->optionA = 4.0;
  SetSettingsFile(amber2, kValueAtomVdw, "other.txt");
  SaveCustomParameterSets(1);
  EXPECT_EQ(Value("amber\\amber2", "DielectricScale"), "4");
  EXPECT_EQ(Value("amber\\amber2", "6-12AtomVDW"), "other.txt");
  EXPECT_EQ(Value("amber\\amber2", "Dielectric"), "DistanceDepend");
  ParameterSetSettings copy;
  ReadParameterSetSettings("amber2", &copy, 1);
  copy.fileFormat = 2;  // the set list derives it from the format item
  EXPECT_TRUE(SerializeParameterSetSettings(copy) == SerializeParameterSetSettings(*amber2));
}

TEST_F(ParameterSetsTest, SetIndexesOutsideTheListGiveTheDefaultSet) {
  EXPECT_EQ(GetCurrentParameterSet(1), 0);
  SetCurrentParameterSet(1, 2);
  EXPECT_EQ(GetCurrentParameterSet(1), 2);
  SetCurrentParameterSet(1, 5);  // one past the end
  EXPECT_EQ(GetCurrentParameterSet(1), 0);
  SetCurrentParameterSet(4, -1);
  EXPECT_EQ(GetCurrentParameterSet(4), 3);
}

TEST_F(ParameterSetsTest, ChangingTheSetDropsTheTypeTableForTheNextLookup) {
  ASSERT_GT(FindAtomTypeIndex(1, "CT"), 0);
  fs::create_directories(UserForceFieldFolder());
  WriteFile(UserForceFieldFolder() + "/ambertyp.txt", " TYPE MASS\nQQ 1.0\nCT 12.0\n");
  EXPECT_NE(FindAtomTypeIndex(1, "CT"), 2) << "the table is kept while the set stays";
  SetCurrentParameterSet(1, 2);
  EXPECT_EQ(FindAtomTypeIndex(1, "CT"), 2);
}

TEST_F(ParameterSetsTest, AVersionItemOfALaterSetSwitchesAmberToItsLaterVersion) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  SetParameterVersionItem(4);
  EXPECT_EQ(GetCurrentForceField(), kForceFieldAmber94);
  EXPECT_EQ(GetParameterVersionItem(1), 4);
  EXPECT_EQ(GetParameterVersionItem(4), 4);
  SetParameterVersionItem(1);
  EXPECT_EQ(GetCurrentForceField(), kForceFieldAmber);
}

TEST_F(ParameterSetsTest, AtomTypeTablesRefuseWhatAnIndexByteCannotHold) {
  fs::create_directories(UserForceFieldFolder());
  struct Case {
    std::string table;
    int32_t error;
  };
  std::string many = " TYPE MASS\n";
  for (int i = 0; i < 256; ++i) many += "T" + std::to_string(i) + " 1.0\n";
  const Case cases[] = {
      {" TYPE MASS\nCTXYZ 12.0\n", kErrTypeNameTooLong},
      {" TYPE MASS\nCT\n", kErrTableLine},
      {many, kErrTypeTableTooLarge},
  };
  for (const Case& c : cases) {
    FreeAtomTypeTables();
    WriteFile(UserForceFieldFolder() + "/ambertyp.txt", c.table);
    EXPECT_EQ(RaisedBy([] { GetAtomTypeTable(1); }), c.error) << c.table.substr(0, 30);
    EXPECT_EQ(RaisedBy([] { FindAtomTypeIndex(1, "CT"); }), c.error) << "no table is kept";
  }
}

TEST_F(ParameterSetsTest, RecordsKeepTheirFixedLayout) {
  ParameterSetSettings r;
  r.kind = 5;
  r.fileFormat = 2;
  r.fileFormatItem = kFileFormatText;
  r.optionInt = kDielectricDistanceDepend;
  r.optionA = 1.5;
  r.optionB = 0.5;
  r.optionC = 0.25;
  r.pairVdwFormat = kFormatAijBij;
  r.atomVdwFormat = kFormatSigmaEpsilon;
  r.files[0] = "s.txt";
  r.files[7] = "ub.txt";
  r.setName = "charmm22";
  const std::string bytes = SerializeParameterSetSettings(r);
  ASSERT_EQ(bytes.size(), kParameterSetSettingsBytes);
  EXPECT_EQ(bytes.substr(56, 5), "s.txt");
  EXPECT_EQ(bytes.substr(56 + 7 * 256, 6), "ub.txt");
  EXPECT_EQ(bytes.substr(2608, 8), "charmm22");
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0')) << "no list link on disk";
  ParameterSetSettings back;
  ASSERT_TRUE(ParseParameterSetSettings(bytes, &back));
  EXPECT_EQ(SerializeParameterSetSettings(back), bytes);
  std::string unterminated = bytes;
  for (size_t i = 2608; i < 2624; ++i) unterminated[i] = 'x';
  EXPECT_FALSE(ParseParameterSetSettings(unterminated, &back));
  EXPECT_FALSE(ParseParameterSetSettings(bytes.substr(1), &back));
}

TEST_F(ParameterSetsTest, LongSetNamesAreLeftOutWithAWarning) {
  Key("opls").SetString("CustomNames", "opls, averyveryverylongsetname");
  test_molecules::ShownMessages().clear();
  EXPECT_EQ(GetParameterSetNames(3), "opls");
  EXPECT_TRUE(Shown(kErrSetNameTooLong));
}

}  // namespace
