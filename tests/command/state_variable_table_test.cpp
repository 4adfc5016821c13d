// The item table: registration, name lookup, user variables, enumeration
// names, factory settings, the info-* items and the help listing.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "command/busy_rules.h"
#include "command/statement_executor.h"
#include "command_table_fixture.h"
#include "lexory/ids.h"

namespace cmdtable_test {
namespace {

class StateVariableTable : public CommandTableTest {};

TEST_F(StateVariableTable, BuiltInNamesIgnoreLetterCaseAndCoverBothEndsOfTheRange) {
  Name(24576, "aaa-first-item");
  Name(25179, "zzz-last-item");
  // Two names out of alphabetical order with their numbers are still found.
  Name(24669, "spectrum-selected-transition");
  Name(24671, "connect-records-in-pdb");
  struct Case {
    const char* name;
    int32_t item;
  } cases[] = {
      {"ok-flag", kItemOkFlag},
      {"OK-Flag", kItemOkFlag},
      {"INFO-VARIABLE", kItemInfoVariable},
      {"aaa-first-item", 24576},
      {"zzz-last-item", 25179},
      {"Spectrum-Selected-Transition", 24669},
      {"connect-records-in-pdb", 24671},
      {"ok-fla", 0},
      {"ok-flagx", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTableItemByName(c.name), c.item) << c.name;
    EXPECT_EQ(LookupItemId(c.name), c.item) << c.name;
  }
}

TEST_F(StateVariableTable, MenuCommandSearchNeverAnswersTheEndOfItsRange) {
  Name(20992, "menu-first");
  Name(21278, "menu-last");
  Name(21279, "menu-beyond");
  Name(24576, "menu-table-item");
  EXPECT_EQ(FindMenuCommandByName("MENU-FIRST"), 20992);
  EXPECT_EQ(FindMenuCommandByName("menu-last"), 21278);
  EXPECT_EQ(FindMenuCommandByName("menu-beyond"), 0);
  EXPECT_EQ(FindMenuCommandByName("menu-table-item"), 0);
  // Menu commands are no items of the table.
  EXPECT_EQ(LookupItemId("menu-first"), 0);
}

TEST_F(StateVariableTable, UserVariablesAreCaseSensitiveAndNumberedInOrder) {
  ASSERT_EQ(Assign(kItemDeclareInteger, "Total"), 0);
  ASSERT_EQ(Assign(kItemDeclareText, "label"), 0);
  EXPECT_EQ(LookupItemId("Total"), kFirstUserVariable);
  EXPECT_EQ(LookupItemId("total"), 0);
  EXPECT_EQ(LookupItemId("label"), kFirstUserVariable + 1);
  EXPECT_EQ(GetItemName(kFirstUserVariable), "Total");
  EXPECT_EQ(GetUserVariableCount(), 2);

  struct Case {
    int32_t item;
    bool valid;
  } edges[] = {{4659, false},  {4660, true},  {4661, true},  {4662, false}, {24575, false},
               {24576, true},  {25179, true}, {25180, false}, {20992, false}, {0, false}};
  for (const Case& c : edges) {
    EXPECT_EQ(IsValidItemId(c.item), c.valid) << c.item;
    EXPECT_EQ(GetItemEntry(c.item) != nullptr, c.valid) << c.item;
  }
}

TEST_F(StateVariableTable, DeclaringKeepsTheFirstDeclarationAndRefusesBuiltInNames) {
  ASSERT_EQ(Assign(kItemDeclareInteger, "count"), 0);
  EXPECT_EQ(Assign(kItemDeclareText, "count"), 0);
  EXPECT_EQ(Assign(kItemDeclareDouble, "count"), 0);
  EXPECT_EQ(GetUserVariableCount(), 1);
  EXPECT_EQ(GetItemEntry(kFirstUserVariable)->type, kTypeLongInteger);

  // A built-in name wins in any letter case, and nothing is declared.
  EXPECT_EQ(Assign(kItemDeclareInteger, "OK-FLAG"), 17872);
  EXPECT_EQ(Assign(kItemDeclareInteger, "\"\""), 13680);
  EXPECT_EQ(GetUserVariableCount(), 1);

  // A name longer than a statement's first word can be would be declared
  // and never reached: refused, the longest usable name taken.
  const std::string longest(kMaxStatementWord, 'v');
  EXPECT_EQ(Assign(kItemDeclareInteger, (longest + "w").c_str()), kErrVariableNameTooLong);
  EXPECT_EQ(GetUserVariableCount(), 1);
  EXPECT_EQ(Assign(kItemDeclareInteger, longest.c_str()), 0);
  EXPECT_EQ(GetUserVariableCount(), 2);
}

TEST_F(StateVariableTable, UserVariablesKeepTheirValuesWhileOthersAreDeclared) {
  ASSERT_EQ(Assign(kItemDeclareInteger, "n"), 0);
  ASSERT_EQ(Assign(kItemDeclareDouble, "x"), 0);
  ASSERT_EQ(Assign(kFirstUserVariable, "41"), 0);
  ASSERT_EQ(Assign(kFirstUserVariable + 1, "2.5"), 0);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(Assign(kItemDeclareText, ("t" + std::to_string(k)).c_str()), 0);
  EXPECT_EQ(GetIntegerVariable(kFirstUserVariable), 41);
  EXPECT_DOUBLE_EQ(GetDoubleVariable(kFirstUserVariable + 1), 2.5);
  // A user real keeps the limits of a declared double.
  EXPECT_EQ(Assign(kFirstUserVariable + 1, "2e10"), 12336);
}

TEST_F(StateVariableTable, RegistrationReplacesAnEarlierOneButKeepsChangeCallbacks) {
  static int32_t word = 3;
  static int calls = 0;
  Name(24600, "t-word");
  RegisterLongIntegerVariable(24600, &word, 1, 9, 0xA00);
  AddChangeCallback(24600, [](int32_t) { ++calls; });
  RegisterBooleanVariable(24600, &word, 0xA00);
  const StateVariableEntry* e = GetItemEntry(24600);
  EXPECT_EQ(e->type, kTypeBoolean);
  EXPECT_FALSE(e->hasMaximum);
  ASSERT_EQ(Assign(24600, "yes"), 0);
  EXPECT_EQ(calls, 1);
  // A number outside the table cannot be registered.
  EXPECT_EQ(ErrorOf([] { RegisterBooleanVariable(20000, &word, 0xA00); }), 15808);
}

TEST_F(StateVariableTable, ArgumentKindsTakeAtMostSixAndANamesListPerEnumeration) {
  Name(24600, "t-scalar");
  RegisterScalarItem(24600, 0x806, [](int32_t, ValueBuffer*) {}, nullptr);
  SetItemArgumentKinds(24600, {kElementInteger, kElementEnum, 9001, kElementReal, kElementString, kElementBoolean,
                               kElementInteger, kElementReal, 0});
  const StateVariableEntry* e = GetItemEntry(24600);
  const uint8_t kinds[] = {1, 5, 3, 4, 2, 1};
  for (int k = 0; k < kMaxElementKinds; ++k) EXPECT_EQ(e->elementKinds[k], kinds[k]) << k;
  EXPECT_EQ(e->elementNamesLists[1], 9001);
  EXPECT_EQ(e->elementNamesLists[0], 0);
  // Other types are left alone.
  RegisterCommand(24601, 0x800, nullptr);
  SetItemArgumentKinds(24601, {kElementInteger, 0});
  EXPECT_EQ(GetItemEntry(24601)->elementKinds[0], 0);
}

TEST_F(StateVariableTable, EnumerationNamesIgnoreCaseAndHyphensOfTheGivenWord) {
  B().texts[9001] = "red,  Green\tsky-blue ,, bluegreen";
  EXPECT_EQ(CountEnumNames(9001, 10), 13);
  struct Case {
    const char* word;
    int32_t index;
  } cases[] = {{"red", 0},       {"GREEN", 1},     {"sky-blue", 2}, {"blue-green", 3},
               {"bluegreen", 3}, {"skyblue", -1},  {"gre-en", 1},   {"purple", -1}};
  for (const Case& c : cases) EXPECT_EQ(FindEnumName(9001, c.word), c.index) << c.word;
}

// ---- Factory settings -----------------------------------------------------------------------------

struct FactoryItems {
  int32_t flag = 1;
  double real = 2.0;
  double angle = std::numbers::pi / 2;
  int32_t count = 5;
  int32_t colour = 12;  // first 10: the third word
  int32_t restoring = 7;
  int32_t readOnly = 8;
  int32_t fileNeedsSaved = 1;
  std::string scalar = "alpha";
  std::vector<int32_t> inhibitSeen;  // values given to inhibit-redisplay
  bool failing = false;
};

FactoryItems& F() {
  static FactoryItems items;
  return items;
}

class FactorySettings : public CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    F() = FactoryItems{};
    B().texts[9001] = "red, green, blue";
    Name(24600, "t-flag");
    Name(24601, "t-real");
    Name(24602, "t-angle");
    Name(24603, "t-count");
    Name(24604, "t-colour");
    Name(24605, "t-restoring");
    Name(24606, "t-readonly");
    Name(24607, "t-scalar");
    Name(24608, "t-failing");
    Name(kItemFileNeedsSaved, "file-needs-saved");
    Name(kItemInhibitRedisplay, "inhibit-redisplay");
    RegisterBooleanVariable(24600, &F().flag, 0xE00);
    RegisterDoubleVariable(24601, &F().real, 0, 100, 0xE00, 0);
    RegisterDoubleAngleVariable(24602, &F().angle, -180, 180, 0xE00, 0);
    RegisterIntegerVariable(24603, &F().count, 0, 100, 0xE00);
    RegisterEnumVariable(24604, &F().colour, 10, 0xE00, nullptr, 9001);
    RegisterLongIntegerVariable(24605, &F().restoring, std::nullopt, std::nullopt, 0x1600);
    RegisterLongIntegerVariable(24606, &F().readOnly, std::nullopt, std::nullopt, 0x600);
    RegisterScalarItem(
        24607, 0xE04,
        [](int32_t, ValueBuffer* arguments) {
          char text[64];
          ReadValueString(arguments, text, sizeof text);
          F().scalar = text;
        },
        [](int32_t, ValueBuffer* output) { AppendValueString(output, F().scalar.c_str()); });
    RegisterBooleanVariable(kItemFileNeedsSaved, &F().fileNeedsSaved, 0xA00);
    RegisterScalarItem(
        kItemInhibitRedisplay, 0xE02,
        [](int32_t, ValueBuffer* arguments) {
          int32_t value = 0;
          ReadValueBool(arguments, &value);
          F().inhibitSeen.push_back(value);
        },
        [](int32_t, ValueBuffer* output) { AppendValueBool(output, 0); });
    RecordMenuCommand(kMenuFileNew);
  }
};

TEST_F(FactorySettings, RestoresEveryWritableItemWithAFactoryValue) {
  F().flag = 0;
  F().real = 50;
  F().angle = 0;
  F().count = 9;
  F().colour = 10;
  F().restoring = 70;
  F().readOnly = 80;
  F().scalar = "beta";
  ASSERT_EQ(Assign(kItemFactorySettings, ""), 0);
  EXPECT_EQ(F().flag, 1);
  EXPECT_DOUBLE_EQ(F().real, 2.0);
  EXPECT_NEAR(F().angle, std::numbers::pi / 2, 1e-12);
  EXPECT_EQ(F().count, 5);
  EXPECT_EQ(F().colour, 12);
  EXPECT_EQ(F().restoring, 7);  // writable only while restoring
  EXPECT_EQ(F().readOnly, 80);  // never writable
  EXPECT_EQ(F().scalar, "alpha");
  EXPECT_EQ(B().menuCommands, std::vector<int32_t>{kMenuFileNew});
  EXPECT_EQ(F().inhibitSeen, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(F().fileNeedsSaved, 0);
  EXPECT_FALSE(IsRestoringFactorySettings());
}

TEST_F(FactorySettings, AFailingItemStopsTheRestoreButTheDisplayAndDocumentStateAreReset) {
  RegisterLongIntegerVariable(24608, &F().readOnly, std::nullopt, std::nullopt, 0xE00,
                              [](int32_t item, int32_t) {
                                F().fileNeedsSaved = 1;  // as an edit would
                                RaiseError(16000, GetItemName(item).c_str());
                              });
  Name(24609, "t-after");
  static int32_t after = 3;
  RegisterLongIntegerVariable(24609, &after, std::nullopt, std::nullopt, 0xE00);
  after = 4;
  F().flag = 0;
  EXPECT_EQ(Assign(kItemFactorySettings, ""), 16000);
  EXPECT_EQ(F().flag, 1);  // before the failing item
  EXPECT_EQ(after, 4);     // after it: not reached
  EXPECT_EQ(F().fileNeedsSaved, 0);
  ASSERT_FALSE(F().inhibitSeen.empty());
  EXPECT_EQ(F().inhibitSeen.back(), 0);
  EXPECT_FALSE(IsRestoringFactorySettings());
}

// ---- Attribute items ----------------------------------------------------------------------------

TEST_F(FactorySettings, InfoItemsDescribeTheNamedItem) {
  auto info = [](int32_t item) {
    SetRepliesTagged(false);
    return Query(item);
  };
  // Nothing named yet: info-variable describes itself.
  EXPECT_EQ(info(kItemInfoType), "scalar");
  EXPECT_EQ(info(kItemInfoAccess), "RW");
  EXPECT_EQ(info(kItemInfoId), "24842");
  EXPECT_EQ(info(kItemInfoVariable), "");
  EXPECT_EQ(info(kItemInfoValue), "");

  struct Case {
    const char* named;
    int32_t info;
    const char* answer;
  } cases[] = {
      {"t-colour", kItemInfoType, "enumerated value"},
      {"t-colour", kItemInfoEnumId, "9001"},
      {"t-colour", kItemInfoEnumValues, "red, green, blue"},
      {"t-colour", kItemInfoFactorySetting, "blue"},
      {"t-angle", kItemInfoFactorySetting, "90"},
      {"t-flag", kItemInfoFactorySetting, "true"},
      {"t-scalar", kItemInfoFactorySetting, "alpha"},
      {"t-restoring", kItemInfoFactorySetting, "no factory setting"},
      {"t-restoring", kItemInfoAccess, "R"},
      {"t-readonly", kItemInfoAccess, "R"},
      {"t-count", kItemInfoAccess, "RW"},
      {"t-count", kItemInfoEnumId, ""},
      {"t-count", kItemInfoId, "24603"},
      {"factory-settings", kItemInfoAccess, "W"},
      {"factory-settings", kItemInfoType, "none"},
      {"file-needs-saved", kItemInfoFactorySetting, "no factory setting"},
      {"T-COUNT", kItemInfoVariable, "T-COUNT"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Assign(kItemInfoVariable, c.named), 0) << c.named;
    EXPECT_EQ(info(c.info), c.answer) << c.named << " " << c.info;
  }
  Name(24611, "t-unregistered");
  ASSERT_EQ(Assign(kItemInfoVariable, "t-unregistered"), 0);
  EXPECT_EQ(info(kItemInfoType), "unknown");
}

TEST_F(FactorySettings, InfoVariableRefusesBadNamesAndKeepsTheDescribedItem) {
  ASSERT_EQ(Assign(kItemInfoVariable, "= (t-count)"), 0);
  struct Case {
    const char* arguments;
    int32_t error;
  } cases[] = {{"", 14520}, {"no-such-item", 15984}, {"t-flag extra", 13712}};
  for (const Case& c : cases) EXPECT_EQ(Assign(kItemInfoVariable, c.arguments), c.error) << c.arguments;
  EXPECT_EQ(GetQueriedItem(), 24603);
  SetRepliesTagged(false);
  EXPECT_EQ(Query(kItemInfoVariable), "t-count");
}

// ---- Help listing ---------------------------------------------------------------------------------

TEST_F(FactorySettings, HelpListingDescribesEachItemInOrder) {
  Name(24603, "t-count", "How many there are.");
  Name(24610, "t-free-count");
  static int32_t freeCount = 0;
  RegisterIntegerVariable(24610, &freeCount, std::nullopt, std::nullopt, 0x200);
  Name(24611, "t-vector");
  RegisterVectorItem(24611, 0x201, nullptr, nullptr);
  Name(24612, "t-record");
  RegisterScalarItem(24612, 0x806, [](int32_t, ValueBuffer*) {}, nullptr);
  SetItemArgumentKinds(24612, {kElementInteger, kElementEnum, 9001, kElementRealList, 0});
  Name(24613, "t-unregistered");

  std::string path = testing::TempDir() + "/help-listing.txt";
  ASSERT_EQ(ErrorOf([&] { WriteItemHelpFile(path.c_str()); }), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string listing = text.str();
  const char* expected[] = {
      "\nt-flag: Variable, Read/Write.\n\tType: boolean. \n",
      "\nt-real: Variable, Read/Write.\n\tType: double in range (0 .. 100). \n",
      "\nt-angle: Variable, Read/Write.\n\tType: double angle in range (-180 .. 180). \n",
      "\nt-count: Variable, Read/Write.\n\tType: integer in range (0 .. 100). \n\tHow many there are.\n",
      "\nt-colour: Variable, Read/Write.\n\tType: enum(red, green, blue).\n",
      "\nt-restoring: Variable, Readonly.\n\tType: integer in range (-Inf .. +Inf). \n",
      "\nt-free-count: Variable, Readonly.\n\tType: integer in range (-Inf .. +Inf). \n",
      "\nt-vector: Variable, Readonly.\n\tType: vector of integer. \n",
      "\nt-record: Command.\n\tArg list: integer, enum(red, green, blue), variable list of double.\n",
      "\nt-unregistered: Command.\n\tArg list: unregistered. \n",
      "\nfactory-settings: Command.\n\tArg list: (void). \n\tGives every variable",
  };
  size_t last = 0;
  for (const char* piece : expected) {
    size_t at = listing.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    if (at != std::string::npos && std::string(piece).find("factory-settings") == std::string::npos) {
      EXPECT_GE(at, last) << piece;  // ascending item numbers
      last = at;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::filesystem::remove(path);
}

TEST_F(FactorySettings, HelpListingIntoAFolderThatDoesNotExistRaisesTheOpenError) {
  std::string path = testing::TempDir() + "/no-such-folder/listing.txt";
  EXPECT_EQ(ErrorOf([&] { WriteItemHelpFile(path.c_str()); }), 12592);
}

TEST_F(StateVariableTable, InterpreterBusyRefreshesTheToolbar) {
  // Each change sets every tool control by the busy rules: off while busy.
  static std::vector<std::pair<int32_t, bool>> controls;
  controls.clear();
  static struct RecordingControls : ToolControls {
    void Enable(int32_t id, bool enable) override { controls.emplace_back(id, enable); }
  } recording;
  ToolControlsRole().Install(&recording);
  SetInterpreterBusy(true);
  EXPECT_TRUE(IsInterpreterBusy());
  const int32_t tools = kLastToolControl - kFirstToolControl + 1 + std::ssize(kBusyRefusedToolbarCommands);
  ASSERT_EQ(controls.size(), static_cast<size_t>(tools));
  EXPECT_FALSE(controls[0].second);
  SetInterpreterBusy(false);
  EXPECT_FALSE(IsInterpreterBusy());
  ASSERT_EQ(controls.size(), static_cast<size_t>(2 * tools));
  EXPECT_TRUE(controls.back().second);
  ToolControlsRole().Install(nullptr);
  ResetBusyRules();
}

}  // namespace
}  // namespace cmdtable_test
