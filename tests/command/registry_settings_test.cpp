// Settings in the registry: the first run (welcome box, defaults written and
// read back), settings written at exit and read at the next start, values of
// modules that do not exist yet kept as the user had them, the "Path" key,
// the lists of "Filter" and "BasisSet", and the force-field defaults.
#include "core/element_table.h"
#include "settings_test_owner.h"

namespace settings_test {
namespace {

class RegistrySettingsTest : public SettingsTest {};

TEST_F(RegistrySettingsTest, TheFirstRunWelcomesTheUserAndWritesTheDefaults) {
  Start();
  std::vector<Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Welcome to Quelmar");
  EXPECT_EQ(boxes[0].text,
            "Quelmar has been configured with default\nsettings since this is your first time\n"
            "running Taviro on this system.");

  // Every value was written before being read, so the state is the factory state.
  EXPECT_EQ(Owner().applied, 1);
  EXPECT_EQ(Owner().rotation, 15.0);
  EXPECT_EQ(Owner().user2, "255 255 0");
  EXPECT_EQ(Value("Preferences", "ButtonRotationAngle"), "15");
  EXPECT_EQ(Value("Preferences", "AllowIons"), "No");
  EXPECT_EQ(Value("Preferences", "User2Text"), "Yellow");
  EXPECT_EQ(Value("Preferences", "User1Color"), "255 255 255");
  EXPECT_EQ(Value("Compute", "MolecularMechanicsMethod"), "amber");
  EXPECT_EQ(Value("Compute", "MechanicsComponentFlags"), "-1");
  EXPECT_EQ(Value("Preferences", "SlowErase"), "<missing>");  // only while on
  // A value no module has given yet is not made up.
  EXPECT_EQ(Value("Preferences", "TubesRadius"), "<missing>");
  EXPECT_EQ(Value("Preferences", "DoubleBuffered"), "<missing>");  // an INI-only field

  // Folders: the program folder, the run-files folder beside it, the log
  // in the user's data folder.
  EXPECT_EQ(Value("Path", "ChemExePath"), (root_ / "program").string() + "/");
  EXPECT_EQ(Value("Path", "VuvoRaduZivu"), (root_ / "runfiles").string() + "/");
  EXPECT_EQ(Value("Path", "ChemLogPath"), (root_ / "data" / "quelmar").string() + "/");
  EXPECT_EQ(Value("Path", "PreviousFile4"), "");

  // Converters and force-field defaults.
  EXPECT_EQ(Value("Filter", "Tripos MOL2"), "*.ml2|ml2kvn.so|ML2");
  EXPECT_EQ(Value("Filter", "ChemDraw CHM"), "*.chm|chmkvn.so|CHM");
  struct Case {
    const char* key;
    const char* name;
    const char* data;
  } cases[] = {
      {"amber", "CustomNames", "amber2, amber3, ambers, amber94, amber96"},
      {"amber", "Amber94CurrentFiles", "3"},
      {"bio+", "Charmm22AtomTypeMass", "charmmtyp.txt"},
      {"amber\\amber2", "10-12PairHBond", "amberhbd.txt"},
      {"amber\\amber2", "Dielectric", "DistanceDepend"},
      {"amber\\amber94", "1-4ElectrostaticScale", "0.833"},
      {"amber\\amber94", "6-12PairVDW", ""},
      {"amber\\amber96", "FourierTorsion", "am96ator.txt"},
      {"amber\\amber96", "QuadraticStretch", "am94astr.txt"},
      {"amber\\ambers", "6-12AtomVDW", "am90snbd.txt"},
      {"bio+\\bio83", "QuadraticImpTorsion", "bio83imp.txt"},
      {"bio+\\bio83", "DielectricScale", "2.5"},
      {"bio+\\bio85", "6-12PairVDW", "bio85npr.txt"},
      {"bio+\\charmm19", "QuadraticBend", "charmm19ben.txt"},
      {"bio+\\charmm22", "Dielectric", "Constant"},
      {"bio+\\charmm22", "6-12AtomVDWFormat", "RStarEpsilon"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.key, c.name), c.data) << c.key << " " << c.name;
}

TEST_F(RegistrySettingsTest, SettingsWrittenAtExitAreReadAtTheNextStart) {
  Start();
  TakeBoxes();
  Owner().rotation = 7.5;
  Owner().mouseMode = 11;
  Owner().forceField = 5;
  Owner().allowIons = 1;
  Owner().stickWidth = 9;
  Owner().slowErase = 1;
  SetPathFile("EquilibriumDataFileB", "/data/equilibrium-b.dat");
  SetPathFile("PreviousFile1", "/data/last.kvn");
  GetProgramPaths().batchIndex = 17;
  SaveSettingsAtExit();
  EXPECT_EQ(Value("Compute", "MolecularMechanicsMethod"), "charmm22");
  EXPECT_EQ(Value("Preferences", "SlowErase"), "Yes");

  NewProcess();
  Start();
  EXPECT_TRUE(TakeBoxes().empty());  // no welcome the second time
  EXPECT_EQ(Owner().rotation, 7.5);
  EXPECT_EQ(Owner().mouseMode, 11);
  EXPECT_EQ(Owner().forceField, 5);
  EXPECT_EQ(Owner().allowIons, 1);
  EXPECT_EQ(Owner().stickWidth, 9);
  EXPECT_EQ(Owner().slowErase, 0);  // written, never read back
  EXPECT_EQ(GetPathFile("EquilibriumDataFileB"), "/data/equilibrium-b.dat");
  EXPECT_EQ(GetPathFile("PreviousFile1"), "/data/last.kvn");
  EXPECT_EQ(GetProgramPaths().batchIndex, 17);
}

TEST_F(RegistrySettingsTest, ValuesOfModulesNotBuiltYetAreKeptAsTheUserHadThem) {
  Start();
  TakeBoxes();
  // Values another version of the program (or the set-up program) wrote.
  SetValue("Preferences", "TubesRadius", "0.25");
  SetValue("Network", "BackendEthernetServer", "compute.example");
  SetValue("AbInitio", "BasisSetName", "6-31G*");
  SetValue("Preferences", "AtomColor", "green");
  SetValue("Preferences", "BackgroundColor", "-5");   // a number no word of its list stands for
  SetValue("Preferences", "SelectionColor", "mauve");  // a word no list knows
  SetValue("Preferences", "AllowIons", "maybe");        // neither yes nor no

  NewProcess();
  Start();
  EXPECT_TRUE(HeldSettingsRecord().IsKnown("TubesRadius"));
  EXPECT_EQ(HeldSettingsRecord().GetDouble("TubesRadius"), 0.25);
  EXPECT_EQ(HeldSettingsRecord().GetInt("AtomColor"), 2);  // word 3 of a list counted from -1
  EXPECT_EQ(HeldSettingsRecord().GetInt("BackgroundColor"), -5);
  EXPECT_FALSE(HeldSettingsRecord().IsKnown("SelectionColor"));
  EXPECT_EQ(Owner().allowIons, 0);  // an unreadable word keeps the current value
  SaveSettingsAtExit();
  EXPECT_EQ(Value("Preferences", "TubesRadius"), "0.25");
  EXPECT_EQ(Value("Network", "BackendEthernetServer"), "compute.example");
  EXPECT_EQ(Value("AbInitio", "BasisSetName"), "6-31G*");
  EXPECT_EQ(Value("Preferences", "AtomColor"), "green");
  EXPECT_EQ(Value("Preferences", "BackgroundColor"), "-5");
  EXPECT_EQ(Value("Preferences", "SelectionColor"), "mauve");  // not overwritten by a made-up value
  EXPECT_EQ(Value("Preferences", "AllowIons"), "No");          // the owner's value
}

TEST_F(RegistrySettingsTest, MissingValuesKeepTheFactoryValue) {
  Start();
  TakeBoxes();
  Owner().user2 = "10 20 30";
  Owner().rotation = 30.0;
  SaveSettingsAtExit();
  DeleteValue("Preferences", "User2Color");
  DeleteValue("Path", "VuvoRaduZivu");
  SetValue("Preferences", "ButtonRotationAngle", "");  // empty: as missing

  NewProcess();
  Start();
  EXPECT_EQ(Owner().user2, "255 255 0");  // yellow again
  EXPECT_EQ(Owner().rotation, 15.0);
  EXPECT_EQ(GetProgramPaths().parameterFolder, (root_ / "runfiles").string() + "/");
  EXPECT_EQ(GetProgramPaths().programFolder, (root_ / "program").string() + "/");
}

// A number that is no number, or not finite, keeps the setting's factory
// value and is said at start-up, naming the setting and the text.
TEST_F(RegistrySettingsTest, ValuesThatAreNoNumbersAreReported) {
  for (const char* text : {"nan", "inf", "-inf", "abc", "1e999", "15 degrees"}) {
    SCOPED_TRACE(text);
    NewProcess();
    Start();
    TakeBoxes();
    Owner().rotation = 30.0;
    SaveSettingsAtExit();
    SetValue("Preferences", "ButtonRotationAngle", text);

    NewProcess();
    Start();
    EXPECT_EQ(Owner().rotation, 15.0);
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(std::string("ButtonRotationAngle = \"") + text + "\""), std::string::npos)
        << boxes[0].text;
  }
}

TEST_F(RegistrySettingsTest, StoredFoldersAreUsedOnlyWhileTheyExist) {
  Start();
  TakeBoxes();
  std::filesystem::create_directories(root_ / "my parameters");
  std::filesystem::create_directories(root_ / "other install");
  struct Case {
    const char* value;
    std::string stored;
    std::string* folder;
    std::string expected;
  } cases[] = {
      {"VuvoRaduZivu", (root_ / "my parameters").string(), &GetProgramPaths().parameterFolder,
       (root_ / "my parameters").string() + "/"},
      {"VuvoRaduZivu", (root_ / "removed").string(), &GetProgramPaths().parameterFolder,
       (root_ / "runfiles").string() + "/"},
      {"ChemLogPath", (root_ / "removed").string(), &GetProgramPaths().logFolder,
       (root_ / "data" / "quelmar").string() + "/"},
      // Another install's program folder never replaces the running one's.
      {"ChemExePath", (root_ / "other install").string(), &GetProgramPaths().programFolder,
       (root_ / "program").string() + "/"},
  };
  for (const Case& c : cases) {
    SetValue("Path", c.value, c.stored);
    NewProcess();
    Start();
    EXPECT_EQ(*c.folder, c.expected) << c.value << " = " << c.stored;
  }
}

TEST_F(RegistrySettingsTest, FilterAndBasisSetListsRoundTrip) {
  Start();
  TakeBoxes();
  SetValue("Filter", "Plain", "*.xyz");
  SetValue("Filter", "Two parts", "*.pdb|pdbkvn");
  SetValue("Filter", "Piped short", "*.c|lib.so|C|extra");
  SetValue("BasisSet", "STO-3G", "sto3g.bas");
  SetValue("BasisSet", "6-31G", "631g.bas");

  NewProcess();
  Start();
  auto find = [](const std::string& description) {
    for (const ConverterEntry& e : ConverterEntries())
      if (e.description == description) return e;
    return ConverterEntry{};
  };
  struct Case {
    const char* description;
    const char* pattern;
    const char* library;
    const char* shortName;
  } cases[] = {
      {"MDL MOL", "*.mol", "molkvn.so", "MOL"},
      {"Plain", "*.xyz", "", ""},
      {"Two parts", "*.pdb", "pdbkvn", ""},
      {"Piped short", "*.c", "lib.so", "C|extra"},
  };
  for (const Case& c : cases) {
    ConverterEntry e = find(c.description);
    EXPECT_EQ(e.pattern, c.pattern) << c.description;
    EXPECT_EQ(e.library, c.library) << c.description;
    EXPECT_EQ(e.shortName, c.shortName) << c.description;
  }
  ASSERT_EQ(BasisSetEntries().size(), 2u);
  EXPECT_EQ(BasisSetEntries()[1].name, "6-31G");
  EXPECT_EQ(BasisSetEntries()[1].file, "631g.bas");

  SaveSettingsAtExit();
  EXPECT_EQ(Value("Filter", "Two parts"), "*.pdb|pdbkvn|");
  EXPECT_EQ(Value("BasisSet", "STO-3G"), "sto3g.bas");
}

TEST_F(RegistrySettingsTest, KeysOfOtherModulesAreReadAndWrittenByTheirOwners) {
  struct AbInitioKeys : SettingsOwner {
    std::vector<std::string> seen;
    void ReadRegistryKeys() override {
      std::string text;
      platform::RegistryKey key = OpenSettingsKey("AbInitio");
      if (key.IsOpen() && key.QueryString("Charge", &text)) seen.push_back("read " + text);
    }
    void WriteRegistryKeys() override {
      platform::RegistryKey key = CreateSettingsKey("AbInitio");
      key.SetString("Charge", "-1");
      seen.push_back("write");
    }
  };
  static AbInitioKeys owner;
  owner.seen.clear();
  AddSettingsOwner(&owner);
  Start();
  TakeBoxes();
  // The first run writes the keys, then reads them.
  EXPECT_EQ(owner.seen, (std::vector<std::string>{"write", "read -1"}));
  EXPECT_EQ(Value("AbInitio", "Charge"), "-1");
}

}  // namespace
}  // namespace settings_test

namespace settings_test {
namespace {

// The element colours the user chose live in "Colors", one word per changed
// element; a fresh element table stands for a new run of the program.
class ElementColourSettingsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    FreshTable();
  }
  void TearDown() override {
    ResetElementTable();
    SettingsTest::TearDown();
  }
  static void FreshTable() { InstallElementTable(BuildElementTable(false)); }
  static int32_t Colour(int32_t element) { return GetElementRecord(element)->colour; }
};

TEST_F(ElementColourSettingsTest, StoredColoursAreReadAndOnlyChangedOnesAreWrittenBack) {
  Start();
  TakeBoxes();
  const int32_t oxygen = Colour(8);
  const int32_t nitrogen = Colour(7);
  SetValue("Colors", "C", "red");
  SetValue("Colors", "H", "2");       // a colour number, as older settings hold it
  SetValue("Colors", "O", "none");    // no colour for an element: kept
  SetValue("Colors", "N", "mauve");   // no word of the list: kept
  SetValue("Colors", "Xq", "blue");   // no element of that symbol

  NewProcess();
  FreshTable();
  Start();
  EXPECT_EQ(Colour(6), 4);
  EXPECT_EQ(Colour(1), 2);
  EXPECT_EQ(Colour(8), oxygen);
  EXPECT_EQ(Colour(7), nitrogen);

  ASSERT_TRUE(SetElementColour(16, 11));  // sulfur in the fourth user colour
  SaveSettingsAtExit();
  EXPECT_EQ(Value("Colors", "C"), "red");
  EXPECT_EQ(Value("Colors", "H"), "green");
  EXPECT_EQ(Value("Colors", "S"), "user-4");
  for (const char* gone : {"O", "N", "Xq"}) EXPECT_EQ(Value("Colors", gone), "<missing>") << gone;

  // Back to the built-in colour: the value goes.
  FreshTable();
  SaveSettingsAtExit();
  EXPECT_EQ(Value("Colors", "C"), "<missing>");
}

}  // namespace
}  // namespace settings_test

#include "command/change_delivery.h"
#include "command/core_role_owners.h"
#include "command/item_values.h"
#include "command/selection_items.h"
#include "command/settings_items.h"
#include "command/state_variable_table.h"
#include "core/item_changes.h"
#include "core/selections.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace settings_test {
namespace {

// The items of the command language carried by the settings: a new run is a
// fresh selection level (atoms) with the items' owner installed again.
class ItemSettingsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    AllocateStateVariableTable();
    InstallItemChangeDelivery();
    RegisterSelectionVariables();
    NewRun();
  }
  void TearDown() override {
    SetSelectionLevel(kSelectAtoms);
    ItemChanges().Install(nullptr);
    ResetStateVariableTable();
    ResetChangeDelivery();
    SettingsTest::TearDown();
  }
  void NewRun() {
    NewProcess();
    SetSelectionLevel(kSelectAtoms);
    InstallItemSettingsOwner();
  }
  static std::string Target() {
    ValueBuffer* value = GetItemValueText(kItemSelectionTarget);
    std::string text(value->data, value->write);
    FreeValueBuffer(value);
    return text;
  }
};

TEST_F(ItemSettingsTest, TheSelectionLevelIsKeptByItsWord) {
  Start();
  TakeBoxes();
  EXPECT_EQ(Value("Preferences", "SelectLevel"), "atoms");  // the first run writes the factory level

  struct Case {
    const char* stored;  // what the settings hold at the start
    int32_t level;       // the level the run starts with
    const char* written; // what the run writes at exit
  } cases[] = {
      {"molecules", kSelectMolecules, "molecules"},
      {"Residues", kSelectResidues, "residues"},
      {"atoms", kSelectAtoms, "atoms"},
      {"1", kSelectMolecules, "molecules"},  // a number is the level itself
      {"3", kSelectAtoms, "atoms"},
      {"chains", kSelectAtoms, "atoms"},     // no word of the list: the factory level stays
      {"0", kSelectAtoms, "atoms"},          // below the list: refused by the item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetValue("Preferences", "SelectLevel", c.stored);
    NewRun();
    Start();
    TakeBoxes();
    EXPECT_EQ(GetSelectionLevel(), c.level);
    SaveSettingsAtExit();
    EXPECT_EQ(Value("Preferences", "SelectLevel"), c.written);
  }

  // A level chosen during a run is the next run's start.
  NewRun();
  Start();
  AssignItemFromText(kItemSelectionTarget, "residues");
  EXPECT_EQ(Target(), "residues");
  SaveSettingsAtExit();
  EXPECT_EQ(Value("Preferences", "SelectLevel"), "residues");
  NewRun();
  Start();
  EXPECT_EQ(GetSelectionLevel(), kSelectResidues);
  EXPECT_EQ(Target(), "residues");
}

}  // namespace
}  // namespace settings_test
