// The element table built from the string library: rows, lookups, the default
// element and the properties dialog's data.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/element_table.h"
#include "tests/support/core_roles_recorder.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

// Builds the element table from the string library and checks what the lookups give back. The
// suite opens the library once, and each test installs a freshly built table, so rows, symbols,
// atom-name guesses and the default element start from the same state. Later tests follow a colour
// edit, the default element with its announcements and errors, and the texts of the properties
// dialog. Errors reported during a test collect here as id and text. The final test does not use
// the fixture: it runs the generating tool and compares files.
std::vector<std::pair<int32_t, std::string>> g_errors;

class ElementTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
        << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }

  void SetUp() override {
    ResetErrorFrames();
    ResetElementTable();
    g_errors.clear();
    // The atom-name test flips this switch, which outlives a test, so each test starts with it
    // off.
    SetNoTwoLetterFirst(false);
    test_support::RecordErrorReports([](MessageKind, int32_t id, const char* text) { g_errors.emplace_back(id, text); });
    test_support::InstallFreshCoreRoles();
    InstallElementTable(BuildElementTable(false));
    ASSERT_NE(GetElementTable(), nullptr);
  }
  void TearDown() override {
    test_support::CoreRolesRecorder::Uninstall();
    ResetElementTable();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }
};

TEST_F(ElementTable, RowsCarryTheStringsValues) {
  // Row 0 is the lone pair, so from 1 on the index equals the atomic number, and 103 is the last
  // row.
  struct Case {
    int32_t index;
    const char* symbol;
    const char* name;
    int32_t colour;
    double mass;
  } cases[] = {
      {0, "Lp", "Lone Pair", 5, 0.0},   {1, "H", "Hydrogen", 7, 1.008},
      {6, "C", "Carbon", 3, 12.011},    {7, "N", "Nitrogen", 1, 14.007},
      {8, "O", "Oxygen", 4, 15.999},    {16, "S", "Sulfur", 6, 32.06},
      {17, "Cl", "Chlorine", 2, 35.45}, {103, "Lr", "Lawrencium", 4, 262.0},
  };
  for (const Case& c : cases) {
    const ElementRecord* row = GetElementRecord(c.index);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->symbol, c.symbol);
    EXPECT_STREQ(row->name, c.name);
    EXPECT_EQ(row->colour, c.colour) << c.symbol;
    EXPECT_DOUBLE_EQ(row->mass, c.mass) << c.symbol;
    EXPECT_EQ(row->reserved, 0);
  }
  const ElementRecord* carbon = GetElementRecord(6);
  EXPECT_EQ(carbon->maxValence, 4);
  EXPECT_EQ(carbon->normalValence, 4);
  EXPECT_EQ(carbon->valenceElectrons, 4);
  EXPECT_DOUBLE_EQ(carbon->covalentRadius, 0.77);
  EXPECT_DOUBLE_EQ(GetElementRadius(6), 1.7);
  EXPECT_EQ(GetElementRecord(104), nullptr);
}

TEST_F(ElementTable, ParseKeepsZerosForMissingFieldsAndBoundsTheTexts) {
  ElementRecord row;
  // The return value is the number of fields read, five here. The colour is not one of them copied
  // as it stands: it comes out as 21, which is none of the five numbers.
  EXPECT_EQ(ParseElementText("4 1 200 10 130", &row), 5);
  EXPECT_EQ(row.maxValence, 4);
  EXPECT_EQ(row.colour, 16 + 4 + 1);
  EXPECT_EQ(row.mass, 0.0);
  EXPECT_STREQ(row.symbol, "");

  // An edited row with an overlong symbol and name cannot overrun the record.
  EXPECT_EQ(ParseElementText("1 0 0 0 0 1 1 1 1 1 Xyzzy Averyveryverylongelementname;", &row), 12);
  // Ten numbers and two texts make the twelve fields. The symbol is cut from five characters to
  // two, and the name below from 28 to 18.
  EXPECT_STREQ(row.symbol, "Xy");
  EXPECT_EQ(std::strlen(row.name), 18u);

  EXPECT_EQ(ParseElementText("", &row), 0);
  EXPECT_EQ(row.colour, 0);
}

TEST_F(ElementTable, FindElementBySymbol) {
  struct Case {
    const char* symbol;
    bool ignoreCase;
    int32_t index;
  } cases[] = {
      {"C", false, 6},  {"Cl", false, 17}, {"cl", false, -1}, {"cl", true, 17}, {"CL", true, 17},
      {"D", false, 1},  {"T", false, 1},   {"d", true, 1},    {"t", true, 1},   {"d", false, -1},
      {"Qq", true, -1}, {"", false, -1},   {"Lp", false, 0},
  };
  // D and T give hydrogen's index 1 and obey the case rule too, so d matches when case is ignored
  // and gives -1 otherwise. A miss is -1 because 0 is a real hit, the lone pair.
  for (const Case& c : cases)
    EXPECT_EQ(FindElementBySymbol(c.symbol, c.ignoreCase), c.index) << c.symbol << " " << c.ignoreCase;
}

TEST_F(ElementTable, SymbolBeyondTheTableIsStars) {
  // GetElementRecord gives null for 104, but the symbol lookup gives a printable placeholder.
  EXPECT_STREQ(GetElementSymbol(104), "**");
  EXPECT_STREQ(GetElementSymbol(103), "Lr");
  EXPECT_STREQ(GetElementSymbol(0), "Lp");
}

TEST_F(ElementTable, ElementFromAtomName) {
  struct Case {
    const char* name;
    bool noTwoLetterFirst;
    int32_t element;
  } cases[] = {
      {" CA ", false, 6},   // alpha carbon: blank, then the element
      {"CA  ", false, 20},  // calcium written from the first column
      {"CA  ", true, 20},   // a two-letter symbol wins even when the first letter is preferred
      {"CN  ", false, 7},   // no two-letter symbol: the second character decides
      {"CN  ", true, 6},    // unless the first letter is preferred
      {"1HB ", false, 1},   // a digit, then hydrogen
      {" UNK", false, 0},
      {"ACX ", false, 6},
      {"PO1 ", false, 8},
      {"FE  ", false, 26},
      {" N  ", false, 7},
      {"OXT ", false, 8},   // "Ox" is no symbol: the first character decides
      {"2D  ", false, 1},
      {"ZZZZ", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // The first two letters do not win just by being a symbol: PO1 gives oxygen and ACX carbon,
    // although Po and Ac are elements. A result of 0 means that no element was recognised.
    SetNoTwoLetterFirst(c.noTwoLetterFirst);
    EXPECT_EQ(ElementFromAtomName(c.name), c.element) << "\"" << c.name << "\"";
  }
}

TEST_F(ElementTable, CompareReportsOnlyTheColoursTheUserChanged) {
  int32_t count = -1;
  ElementRecord* changed = CompareElementTable(&count);
  EXPECT_EQ(count, 0);
  // FreeMemory accepts null, so it does not matter whether an empty result is a block or null.
  FreeMemory(changed);

  // The user recolours oxygen and sulfur in the current table.
  auto* current = const_cast<ElementRecord*>(GetElementTable());
  // GetElementTable gives a const pointer, so the cast is what allows writing into the installed
  // rows. Oxygen goes from 4 to 2 and sulfur from 6 to 7.
  current[8].colour = 2;
  current[16].colour = 7;
  changed = CompareElementTable(&count);
  ASSERT_EQ(count, 2);
  // Changed rows are packed together in table order, so entry 0 is row 8 and entry 1 is row 16.
  // The symbol identifies a row here, not its position.
  EXPECT_STREQ(changed[0].symbol, "O");
  EXPECT_EQ(changed[0].colour, 2);
  EXPECT_STREQ(changed[1].symbol, "S");
  EXPECT_EQ(changed[1].colour, 7);
  FreeMemory(changed);

  ReloadElementTable();
  EXPECT_EQ(GetElementRecord(8)->colour, 4);
}

TEST_F(ElementTable, SetDefaultElementChecksTheRangeAndAnnouncesChanges) {
  EXPECT_EQ(GetDefaultElement(), 6);
  // 6 is already the default, so setting it again is no change and announces nothing.
  SetDefaultElement(6);
  EXPECT_TRUE(test_support::CoreRoles().announced.empty());
  SetDefaultElement(0);
  EXPECT_EQ(GetDefaultElement(), 0);
  EXPECT_EQ(test_support::CoreRoles().announced, std::vector<int32_t>{kItemDefaultElement});

  // These values lie just outside the valid range of 0 to 103, one at each end.
  for (int32_t bad : {-1, 104}) {
    int32_t raised = 0;
    ErrorFrame frame;
    try {
      SetDefaultElement(bad);
    } catch (const NumberedError& e) {
      raised = e.id;
    }
    // Popping with 1 absorbs the error, so the next pass starts with none held.
    PopErrorFrame(1);
    EXPECT_EQ(raised, kErrDefaultElementRange);
  }
  ASSERT_EQ(g_errors.size(), 2u);
  EXPECT_NE(g_errors[1].second.find("104"), std::string::npos) << g_errors[1].second;
  EXPECT_EQ(GetDefaultElement(), 0);
}

TEST_F(ElementTable, CallbackGoesThroughTheOpenElementDialog) {
  test_support::CoreRoles().elementDialogOpen = true;
  DefaultElementCallback(8);
  // While the dialog is open the choice reaches it as a command, 24 for element 8, and the default
  // itself stays at 6.
  EXPECT_EQ(test_support::CoreRoles().elementDialogCommands, std::vector<int32_t>{24});
  EXPECT_EQ(GetDefaultElement(), 6);
  test_support::CoreRoles().elementDialogOpen = false;
  DefaultElementCallback(8);
  EXPECT_EQ(GetDefaultElement(), 8);
}

TEST_F(ElementTable, PropertiesDataHasNoRowForTheLonePair) {
  EXPECT_EQ(GetElementDataRow(0), nullptr);
  EXPECT_TRUE(FormatElementProperties(0).empty());
  EXPECT_EQ(GetElementDataRow(104), nullptr);
  for (int32_t element = 1; element <= 103; ++element) {
    const ElementDataRecord* row = GetElementDataRow(element);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->atomicNumber, element);
    EXPECT_STREQ(row->symbol, GetElementSymbol(element));
  }
  // Row 103 exists but has an empty name here, while the element table calls the same element
  // Lawrencium.
  EXPECT_STREQ(ElementDataTable[103].name, "");
}

TEST_F(ElementTable, PropertiesTextsOfTheReferenceRows) {
  auto texts = [](int32_t element) {
    std::map<int32_t, std::string> m;
    // Collecting by id makes the order of the pairs irrelevant. An id that was not produced reads
    // as an empty text, because the map's operator[] inserts one.
    for (auto& [id, text] : FormatElementProperties(element)) m[id] = text;
    return m;
  };
  auto n = texts(7);
  EXPECT_EQ(n[4096], "7");
  EXPECT_EQ(n[4116], "N");
  EXPECT_EQ(n[4115], "Nitrogen");
  // The dialog's data holds its own mass, 14.00674 against 14.007 in the element table's row.
  EXPECT_EQ(n[4097], "14.00674");
  EXPECT_EQ(n[4099], "1s2 2s2 2p3");
  EXPECT_EQ(n[4102], "3.04");
  EXPECT_EQ(n[4108], "0.65 \u00C5");
  EXPECT_EQ(n[4103], "14.534 V");
  EXPECT_EQ(n[4105], "47.449 V");
  EXPECT_EQ(n[4100], "-210.00 \u00B0C");
  EXPECT_EQ(n[4101], "-195.79 \u00B0C");
  EXPECT_EQ(n[4113], "2.79 kJ/mol");
  EXPECT_EQ(n[4114], "0.35 kJ/mol");
  // A density that rounds to zero still prints as a number; n/a is kept for a value that does not
  // exist.
  EXPECT_EQ(n[4111], "0.00 g/cm\u00B3");
  EXPECT_EQ(n[4112], "1.04 J/gK");

  auto h = texts(1);
  EXPECT_EQ(h[4097], "1.00794");
  // Hydrogen has one electron, so it has no second or third ionisation potential.
  EXPECT_EQ(h[4104], "n/a");
  EXPECT_EQ(h[4105], "n/a");
  auto co = texts(27);
  EXPECT_EQ(co[4099], "[Ar] 4s2 3d7");
  EXPECT_EQ(co[4113], "n/a");
  EXPECT_EQ(co[4114], "16.20 kJ/mol");
}

// The element rows, their messages and the properties dialog's data are what
// the element tool makes from bodr's element data: a hand edit of one of the
// three files, or of the tool, shows here.
TEST(ElementData, TheShippedFilesAreWhatTheToolMakesFromBodr) {
  const std::string root = std::string(QUELMAR_TEST_DATA) + "/../..";
  // The process id keeps test runs going on at the same time out of each other's output.
  const std::string made = testing::TempDir() + "element_data_" + std::to_string(::getpid());
  const std::string command =
      "/usr/bin/python3 " + root + "/tools/elements/make_element_data.py " + made + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // Exit status 77 turns into a skip instead of a failure. WIFEXITED comes first because
  // WEXITSTATUS has a meaning only after a normal exit.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "bodr (deps/debian.txt) is missing";
  ASSERT_EQ(status, 0) << command;
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (const char* file :
       {"lexory/strings/02-elements.txt", "lexory/signatures/02-elements.txt", "core/element_properties_data.cpp"}) {
    const std::string shipped = read(root + "/" + file);
    // A file that cannot be opened reads as empty, so without this check two missing files would
    // compare as equal.
    ASSERT_FALSE(shipped.empty()) << file;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(read(made + "/" + file) == shipped)
        << file << " differs from what tools/elements/make_element_data.py makes";
  }
  std::filesystem::remove_all(made);
}

}  // namespace
