// Property files: the sections written for the results that exist and read
// back through the import gates; continued values with comments; foreign
// sections, missing markers and long lists; the options dialogs.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command/state_variable_table.h"
#include "core/value_buffer.h"
#include "files/property_files.h"
#include "property_results_fixture.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

namespace files_test {
namespace {

// Each test starts from the fixture's SetUp, which empties R() and registers the dipole, orbital
// energy and orbital count items over it. Tests therefore set up results by writing to R(), and
// see what an import assigned by reading it back.
class PropertyFileTest : public PropertyResultsTest {
 protected:
  static int32_t Error(const std::function<void()>& run) { return cmdexec_test::ErrorOf(run); }
  // Scans the whole status list, so a test clears Statuses() before the action whose message it
  // looks for; otherwise an earlier message could satisfy the check.
  static bool Has(int32_t id) {
    for (const Status& s : Statuses())
      if (s.id == id) return true;
    return false;
  }
};

TEST_F(PropertyFileTest, WrittenResultsReadBackThroughTheirGates) {
  R().dipole = {1.5, -2, 0.25};
  R().orbitals = 3;
  R().energies = {-20.5, -11.25, 3.5};
  // Three orbitals exist at this point, so their absence from the file below comes from this
  // switch and not from missing results.
  SetVariableFromBoolean(kItemExportOrbitals, 0);
  const std::string path = Path("chem.ext");
  ASSERT_EQ(Error([&] { WritePropertyFile(path.c_str()); }), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("[TVH begin]\n", 0), 0u);
  // The moment is the length of the component vector: 1.5² + 2² + 0.25² = 6.3125, whose square
  // root is 2.512469 to six decimals.
  EXPECT_NE(text.find("[dipole-moment]\n2.512469\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[dipole-moment-components]\n1.5, -2, 0.25\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("orbital"), std::string::npos) << "orbitals not wanted";
  // The end marker with its newline is ten characters, so this also shows that nothing follows it.
  EXPECT_EQ(text.substr(text.size() - 10), "[TVH end]\n");

  // Only the orbitals let in: nothing is assigned.
  R().dipole = {0, 0, 0};
  SetVariableFromBoolean(kItemImportDipoleMoment, 0);
  Statuses().clear();
  EXPECT_FALSE(ImportPropertyFile(path.c_str()));
  EXPECT_TRUE(Has(kPropertyNothingImportedStatus));
  EXPECT_EQ(R().dipole, (std::vector<double>{0, 0, 0}));
  // The same file is imported again with the gate open, which shows that the gate, not the file's
  // content, held the values back.
  SetVariableFromBoolean(kItemImportDipoleMoment, 1);
  EXPECT_TRUE(ImportPropertyFile(path.c_str()));
  EXPECT_EQ(R().dipole, (std::vector<double>{1.5, -2, 0.25}));
}

TEST_F(PropertyFileTest, ValuesContinueOverLinesAndForeignSectionsAreSkipped) {
  // The energy value spans three lines, with and without a space before the backslash, and the
  // comment line between them neither ends the value nor adds to it. The begin and end markers
  // differ in letter case from those the writer produces, yet are matched.
  const std::string path = WriteText("in.ext",
                                     "a heading the reader skips\n"
                                     "[tvh BEGIN]\n"
                                     "; made by hand\n"
                                     "[no-such-item]\n"
                                     "1, 2, 3\n"
                                     "[scf-orbital-energy]\n"
                                     "-1.5, \\\n"
                                     "; the second line\n"
                                     "-2.5,\\\n"
                                     "4\n"
                                     "[orbital-count]\n"
                                     "3\n"
                                     "[tvh end]\n"
                                     "[dipole-moment-components]\n"
                                     "9, 9, 9\n");
  EXPECT_TRUE(ImportPropertyFile(path.c_str()));
  EXPECT_EQ(R().energies, (std::vector<double>{-1.5, -2.5, 4}));
  EXPECT_EQ(R().orbitals, 3);
  EXPECT_EQ(R().dipole, (std::vector<double>{0, 0, 0})) << "nothing after the end marker";
}

TEST_F(PropertyFileTest, DamagedFilesAreReportedAndKeepWhatTheyAssigned) {
  struct Case {
    const char* text;
    // Zero means that no error is expected; -1 stands for any nonzero error, where the exact code
    // is left open.
    int32_t error;
    std::vector<double> dipole;
  };
  const Case cases[] = {
      // No begin marker: an error, nothing assigned.
      {"[dipole-moment-components]\n1, 2, 3\n", kPropertyNoBeginMarker, {0, 0, 0}},
      // An end line is no begin line, though both begin alike.
      {"[TVH end]\n[dipole-moment-components]\n1, 2, 3\n", kPropertyNoBeginMarker, {0, 0, 0}},
      // No end marker: a warning; what was read stays.
      {"[TVH begin]\n[dipole-moment-components]\n1, 2, 3\n", 0, {1, 2, 3}},
      // A value the item refuses ends the import with the item's error.
      {"[TVH begin]\n[orbital-count]\nmany\n[TVH end]\n", -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Needed for each case: the third leaves 1, 2, 3 behind, which would fail the fourth case's
    // expectation of zeros.
    R().dipole = {0, 0, 0};
    const std::string path = WriteText("damaged.ext", c.text);
    const int32_t error = Error([&] { ImportPropertyFile(path.c_str()); });
    if (c.error >= 0) {
      EXPECT_EQ(error, c.error) << c.text;
    } else {
      EXPECT_NE(error, 0) << c.text;
    }
    EXPECT_EQ(R().dipole, c.dipole) << c.text;
  }
  EXPECT_EQ(Error([&] { ImportPropertyFile(Path("missing.ext").c_str()); }), kErrOpenFile);
  // A pipe is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(Path("pipe.ext").c_str(), 0600), 0);
  // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang the
  // test here.
  EXPECT_EQ(Error([&] { ImportPropertyFile(Path("pipe.ext").c_str()); }), kErrNotRegularFile);
}

TEST_F(PropertyFileTest, LongListsAreBrokenAfterACommaWithABackslash) {
  std::string list;
  // Each number takes 11 characters, as in -100.125000, so the list is 40 * 11 + 39 * 2 = 518
  // characters long.
  for (int i = 0; i < 40; ++i) list += (i ? ", " : "") + std::to_string(-100.125 - i);
  const std::string wrapped = WrapPropertyValue(list);
  std::vector<std::string> lines;
  size_t at = 0;
  // Collects only text that ends in a newline. If the last line lacked one, lines.back() would be
  // a continued line and the final backslash check would fail.
  for (size_t end; (end = wrapped.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(wrapped.substr(at, end - at));
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_GE(lines[i].size(), 74u) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - 2), ",\\") << lines[i];
  }
  EXPECT_NE(lines.back().back(), '\\');

  // Written and read back as one value.
  R().orbitals = 40;
  // These values are multiples of 1/8, which a double holds exactly, so six decimals are enough
  // for the exact comparison after reading back.
  for (int i = 0; i < 40; ++i) R().energies.push_back(-100.125 - i);
  SetVariableFromBoolean(kItemExportDipoleMoment, 0);
  const std::string path = Path("long.ext");
  ASSERT_EQ(Error([&] { WritePropertyFile(path.c_str()); }), 0);
  const std::vector<double> written = R().energies;
  R().energies.clear();
  EXPECT_TRUE(ImportPropertyFile(path.c_str()));
  EXPECT_EQ(R().energies, written);
}

TEST_F(PropertyFileTest, TheExportDialogOffersOnlyWhatExistsAndNothingToExportIsSaid) {
  platform::win::ModalDialogDriver previous =
      platform::win::SetModalDialogDriver([](platform::win::WindowHandle dialog, int number) {
        // A failed ASSERT leaves just this lambda, not the test, so the steps below it, including
        // the click on OK, would be skipped.
        ASSERT_EQ(number, 107);
        EXPECT_FALSE(platform::win::IsWindowEnabled(platform::win::GetDlgItem(dialog, 4097))) << "no orbitals";
        platform::win::CheckDlgButton(dialog, 4099, platform::win::BST_UNCHECKED);
        platform::win::ClickDialogItem(dialog, platform::win::IDOK);
      });
  Statuses().clear();
  ExportPropertiesCommand();
  // The driver is global to the window layer, so the previous one is put back before the checks
  // and does not leak into later tests.
  platform::win::SetModalDialogDriver(previous);
  EXPECT_TRUE(Has(kPropertyNothingToExport));
  // The unchecked box has reached the export setting even though nothing was exported. The caller
  // owns the returned buffer, and its text length is taken from write.
  ValueBuffer* value = GetItemValueText(kItemExportDipoleMoment);
  EXPECT_EQ(std::string(value->data, value->write), "false");
  FreeValueBuffer(value);
}

}  // namespace
}  // namespace files_test
