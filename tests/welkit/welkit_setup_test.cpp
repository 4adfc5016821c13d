// The set-up flow against machine settings made by the install step: the
// full copy, each early ending, and what reaches the user's settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/win/message_box.h"
#include "scratch_registry.h"
#include "welkit/copied_settings.h"
#include "welkit/registry_access.h"
#include "welkit/welkit_setup.h"

namespace {

namespace mb = platform::win;
using platform::RegistryKey;
using platform::RegistryRoot;
using welkit::SetupEnding;
using welkit::WelkitSetup;

// Sub puts this in front of a section name, for the machine's and the user's settings alike:
// "Path" becomes "SOFTWARE\Brovanti\Quelmar\1.0\Path".
constexpr const char* kRootKey = "SOFTWARE\\Brovanti\\Quelmar\\1.0";

std::string LowerText(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for a negative value, which a plain
  // char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Sub(const std::string& section) { return std::string(kRootKey) + "\\" + section; }

// One value to copy: a row of the table or one of the five folder values.
struct Row {
  std::string section;
  std::string name;
};

// The order is part of the result: the test of missing values finds the row where the copy stops
// and expects those before it to be copied and those after it not. The five folder values
// therefore come last, after the whole table.
std::vector<Row> RowsInCopyOrder() {
  std::vector<Row> rows;
  for (const auto& r : welkit::CopiedSettingsRows()) rows.push_back({r.section, r.name});
  for (const char* name : {"ChemExePath", "ChemLogPath", "VuvoRaduZivu", "ChemScriptPath", "ChemTutorPath"})
    rows.push_back({"Path", name});
  return rows;
}

// Makes file writes beyond `bytes` fail (EFBIG) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process, so the signal is ignored first; a write past
    // the limit then returns an error to the code under test.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit goes back before the signal handler does, so no write can meet the low limit while
  // the default, process-ending action is in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

// Each test runs the set-up flow on its own scratch registry, a fresh copy of the installed
// machine settings and a temporary folder of its own through TMPDIR. The install runs once per
// suite. Tests with a table of cases call TearDown and SetUp themselves between cases, so the two
// must work as a pair any number of times.
class WelkitSetupFlow : public welkit_test::ScratchRegistry {
 protected:
  void SetUp() override {
    // The base class goes first because the temporary folder and the copied settings both lie
    // under the scratch_ folder it makes.
    ScratchRegistry::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    // savedTmpDir_ stays empty when TMPDIR was not set, which is how TearDown knows to unset it
    // rather than set it to an empty text.
    if (tmp) savedTmpDir_ = tmp;
    temp_ = scratch_ / "tmp";
    std::filesystem::create_directories(temp_);
    setenv("TMPDIR", temp_.c_str(), 1);
    Install();
  }
  // TMPDIR is put back before the base class deletes the folder it points into. A following SetUp
  // then saves the outer value again, not the last case's folder.
  void TearDown() override {
    if (savedTmpDir_)
      setenv("TMPDIR", savedTmpDir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    ScratchRegistry::TearDown();
  }

  // The install step writes <prefix>/etc/registry.txt, once for the suite;
  // each test works on its own copy.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/welkit-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The prefix is a folder below the one mkdtemp made, so TearDownTestSuite removes its parent
    // to clear both.
    installed_ = std::filesystem::path(pattern) / "prefix";
    platform::ChildProcess cmake;
    std::string error;
    ASSERT_TRUE(cmake.Start({QUELMAR_CMAKE_COMMAND,
                             "-DQUELMAR_SETTINGS_TEMPLATE=" QUELMAR_SOURCE_DIR "/etc/machine-settings.txt",
                             "-DQUELMAR_SETTINGS_PREFIX=" + installed_.string(), "-P",
                             QUELMAR_SOURCE_DIR "/etc/install-machine-settings.cmake"},
                            &error))
        << error;
    int status = cmake.Wait();
    // WIFEXITED is asked first because the exit status means something only if the child ended by
    // itself; one killed by a signal fails here too.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(installed_.parent_path(), ec);
  }

  void Install() {
    prefix_ = installed_;
    ASSERT_TRUE(std::filesystem::exists(prefix_ / "etc" / "registry.txt"));
    std::filesystem::create_directories(MachineFile().parent_path());
    // copy_file throws if the target exists, so this relies on the new scratch folder of each
    // SetUp.
    std::filesystem::copy_file(prefix_ / "etc" / "registry.txt", MachineFile());
  }

  // A missing section or value gives nullopt and a stored empty text gives "", since the tests
  // have to tell "not copied" from "copied empty".
  std::optional<std::string> UserValue(const std::string& section, const std::string& name) {
    RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, Sub(section));
    std::string text;
    if (!key.IsOpen() || !key.QueryString(name, &text)) return std::nullopt;
    return text;
  }

  // What a row should give the user: the machine text as read, up to its NUL.
  std::string Expected(const Row& row) {
    // The text comes through welkit's own ReadValue, so it has that reader's treatment of blanks
    // already. A fault common to reader and copy would not show here; the tests that spell out
    // literal values cover that side.
    return WelkitSetup::CutAtNul(
        welkit::Registry::ReadValue(std::string(welkit::kMachineSettingsKey) + "\\" + row.section, row.name));
  }

  void SetMachine(const std::string& section, const std::string& name, const std::string& text) {
    // Create rather than Open, so a value can be set even where its section does not exist yet.
    RegistryKey key = RegistryKey::Create(RegistryRoot::LocalMachine, Sub(section));
    ASSERT_TRUE(key.SetString(name, text));
  }
  void DeleteMachine(const std::string& section, const std::string& name) {
    RegistryKey key = RegistryKey::Open(RegistryRoot::LocalMachine, Sub(section));
    // The deletion has to succeed: a case that misspells a name fails here instead of running
    // against untouched settings.
    ASSERT_TRUE(key.DeleteValue(name));
  }

  const std::vector<mb::MessageBoxRequest>& Boxes() { return mb::DefaultMessageBoxPresenter().Shown(); }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : Boxes()) texts.push_back(box.text);
    return texts;
  }
  // Every box is plain, captioned with the program's title, its lines broken
  // by a lone carriage return.
  void ExpectPlainBoxes() {
    for (const auto& box : Boxes()) {
      EXPECT_EQ(box.caption, "Welkit10");
      // No icon bit may be set in the style, which is what makes a box plain.
      EXPECT_EQ(box.style & mb::MB_ICONMASK, 0u) << box.text;
      EXPECT_EQ(box.text.find('\n'), std::string::npos) << box.text;
    }
  }
  // Only the two temporary-folder values are in the user's settings.
  void ExpectOnlyTemporaryFolders() {
    std::vector<std::string> keys;
    RegistryKey root = RegistryKey::Open(RegistryRoot::CurrentUser, kRootKey);
    ASSERT_TRUE(root.IsOpen());
    ASSERT_TRUE(root.ListSubKeys(&keys));
    // The vectors are compared in order, so a third section fails this check and so does listing
    // AbInitio before Path.
    EXPECT_EQ(keys, (std::vector<std::string>{"Path", "AbInitio"}));
    for (const char* section : {"Path", "AbInitio"}) {
      std::vector<platform::RegistryValue> values;
      ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, Sub(section)).ListValues(&values));
      // Together with the two UserValue checks below, one value per section proves that nothing
      // else was written there.
      EXPECT_EQ(values.size(), 1u) << section;
    }
    EXPECT_EQ(UserValue("Path", "ChemTempPath"), temp_.string() + "/");
    EXPECT_EQ(UserValue("AbInitio", "IntegralPath"), temp_.string() + "/");
  }

  // Static because the install is shared by all tests of the suite; Install only copies from it,
  // so one test cannot change what the next one starts from.
  static inline std::filesystem::path installed_;
  std::filesystem::path prefix_;
  std::filesystem::path temp_;
  std::optional<std::string> savedTmpDir_;
};

TEST_F(WelkitSetupFlow, CopiesEveryRowOfTheInstalledMachineSettings) {
  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::Done);

  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Setup Quelmar 1.0 registry settings for current user?",
                                                  "Quelmar 1.0 registry setup complete."}));
  // This one is an ASSERT because the lines below index both boxes.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].style & mb::MB_TYPEMASK, mb::MB_YESNO);
  // No answer is queued in this test, so the box's default answer, Yes, is what lets the copy go
  // ahead.
  EXPECT_EQ(mb::DefaultMessageBoxAnswer(Boxes()[0].style), mb::IDYES);
  EXPECT_EQ(Boxes()[1].style & mb::MB_TYPEMASK, mb::MB_OK);
  ExpectPlainBoxes();

  for (const Row& row : RowsInCopyOrder()) {
    std::string expected = Expected(row);
    EXPECT_EQ(expected.find('\0'), std::string::npos);
    EXPECT_EQ(UserValue(row.section, row.name), expected) << row.section << "\\" << row.name;
  }
  // The install's folders arrive as they were installed.
  std::string bin = prefix_.string() + "/bin/";
  EXPECT_EQ(UserValue("Path", "ChemExePath"), bin);
  EXPECT_EQ(UserValue("Path", "VuvoRaduZivu"), prefix_.string() + "/runfiles/");
  EXPECT_EQ(UserValue("Path", "ChemTempPath"), temp_.string() + "/");
  EXPECT_EQ(UserValue("AbInitio", "IntegralPath"), temp_.string() + "/");
  // Empty defaults travel as a NUL and arrive empty.
  EXPECT_EQ(UserValue("Preferences", "CustomMenuFile"), "");
  EXPECT_EQ(UserValue("amber\\amber94", "6-12PairVDW"), "");

  // Every section of the table holds exactly the values the table names.
  std::set<std::string> named;
  // Both sides are put in lower case because the table spells some names differently from the
  // stored values, such as FILEFORMAT for FileFormat; a set also folds rows that differ only in
  // case.
  for (const auto& r : welkit::CopiedSettingsRows()) named.insert(LowerText(r.section) + "\\" + LowerText(r.name));
  size_t stored = 0;
  // Each section is listed once however many rows it has; going through the rows instead would
  // count its values again for every row.
  std::set<std::string> sections;
  for (const auto& r : welkit::CopiedSettingsRows()) sections.insert(r.section);
  for (const std::string& section : sections) {
    std::vector<platform::RegistryValue> values;
    ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, Sub(section)).ListValues(&values)) << section;
    for (const auto& v : values) {
      // Besides the table, the user's own temporary folder.
      if (section == "AbInitio" && v.name == "IntegralPath") continue;
      EXPECT_TRUE(named.count(LowerText(section) + "\\" + LowerText(v.name))) << v.name;
      ++stored;
    }
  }
  // The loop proves that no stored value is unknown to the table; the fixed total proves that none
  // is lacking. It has to be changed when the table gains or loses a distinct value.
  EXPECT_EQ(stored, 446u);
}

// Each case spoils one machine value and expects the same ending: the question, then a box naming
// the value, with the rows before it already copied and left in place. The copy is not undone when
// it stops.
TEST_F(WelkitSetupFlow, AMissingValueStopsTheCopyAfterTheValuesBeforeIt) {
  struct Case {
    const char* what;
    std::string section;
    // This is the spelling in the machine settings. boxName holds the table's spelling, which the
    // box shows and which the search for the stop row matches exactly, letter case included.
    std::string name;  // removed (or spoilt) in the machine settings
    std::string text;  // the replacement, or none: the value is removed
    bool remove;
    std::string boxSection;  // as the box names it
    std::string boxName;
  };
  // An empty text, one of blanks, the word Error and a text of 255 characters all have to count as
  // missing, just like a value that was deleted.
  const std::vector<Case> cases = {
      {"a value in a nested section", "bio+\\bio83", "FileFormat", "", true, "bio+\\bio83", "FileFormat"},
      {"an empty value", "Compute", "HeatTime", "", false, "Compute", "HeatTime"},
      {"a blank value", "Network", "BackendNodes", "   ", false, "Network", "BackendNodes"},
      {"a value reading Error", "Preferences", "MouseMode", "Error", false, "Preferences", "MouseMode"},
      {"a value too long to read", "Filter", "Tripos MOL2", std::string(255, 'x'), false, "Filter",
       "Tripos MOL2"},
      {"the upper-case name finds the value missing", "amber", "FileFormat", "", true, "amber", "FILEFORMAT"},
      {"amber99 missing", "amber\\amber99", "1-4ElectrostaticScale", "", true, "amber\\amber99",
       "1-4ELECTROSTATICSCALE"},
      {"a folder value", "Path", "ChemScriptPath", "", true, "Path", "ChemScriptPath"},
  };
  const std::vector<Row> rows = RowsInCopyOrder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each case first takes the old set-up down and
    // builds a new one. The framework's own TearDown then matches the last case's SetUp. This also
    // clears the boxes shown by the case before.
    TearDown();
    SetUp();
    if (c.remove)
      DeleteMachine(c.section, c.name);
    else
      SetMachine(c.section, c.name, c.text);

    EXPECT_EQ(WelkitSetup().Load(), SetupEnding::SettingMissing);
    // The question and the error, but no box saying that the set-up is complete.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text,
              "Setting: HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\" + c.boxSection + "\\" + c.boxName +
                  " not found.\rTaviro 1.0 is improperly installed.\r\rPlease install Quelmar 1.0 (while logged on "
                  "as Administrator) before setting up the user registry");
    ExpectPlainBoxes();

    // The rows before the stop are copied; none after it that had not come
    // before is.
    size_t stop = 0;
    while (stop < rows.size() && !(rows[stop].section == c.boxSection && rows[stop].name == c.boxName)) ++stop;
    // If the case names no row of the table, the search runs off the end, and the loop below would
    // treat every row as copied.
    ASSERT_LT(stop, rows.size());
    // Two rows can mean the same value in different letter case. If the first stands before the
    // stop, the value is rightly there when the second, behind the stop, is reached, so only keys
    // not seen yet are expected to be absent.
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string key = LowerText(rows[i].section) + "\\" + LowerText(rows[i].name);
      if (i < stop) {
        EXPECT_EQ(UserValue(rows[i].section, rows[i].name), Expected(rows[i])) << key;
      } else if (!seen.count(key)) {
        // The stop row itself is checked here too: its value must not arrive, not even as an empty
        // text.
        EXPECT_EQ(UserValue(rows[i].section, rows[i].name), std::nullopt) << key;
      }
      seen.insert(key);
    }
  }
}

TEST_F(WelkitSetupFlow, WithoutTheProgramFolderTheWorkbenchIsNotInstalled) {
  struct Case {
    const char* what;
    // Looked at only when machineSettings is true; without any settings file there is nothing to
    // change.
    std::optional<std::string> marker;  // none: no "ChemExePath"
    bool machineSettings;
  };
  const std::vector<Case> cases = {
      {"no machine settings at all", std::nullopt, false},
      {"no program folder", std::nullopt, true},
      {"an empty program folder", "", true},
      {"a program folder of blanks", "    ", true},
      {"a program folder reading Error", "Error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (!c.machineSettings)
      std::filesystem::remove(MachineFile());
    else if (!c.marker)
      DeleteMachine("Path", "ChemExePath");
    else
      SetMachine("Path", "ChemExePath", *c.marker);

    // A single box follows: the user is not asked whether to set up when the program folder is
    // unusable.
    EXPECT_EQ(WelkitSetup().Load(), SetupEnding::NotInstalled);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Quelmar 1.0 has not been installed!\r\rPlease install Quelmar 1.0 "
                                                   "(while logged on as Administrator) before setting up the user "
                                                   "registry"});
    ExpectPlainBoxes();
    // The temporary folders are the user's own whatever the outcome.
    ExpectOnlyTemporaryFolders();
  }
}

TEST_F(WelkitSetupFlow, AnsweringNoWritesOnlyTheTemporaryFolders) {
  // The queued answer takes the place of the default Yes. Declining is not a failure: the flow
  // still ends in Done and shows the closing box.
  mb::DefaultMessageBoxPresenter().QueueAnswer(mb::IDNO);
  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::Done);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Setup Quelmar 1.0 registry settings for current user?",
                                                  "Quelmar 1.0 registry setup complete."}));
  ExpectOnlyTemporaryFolders();
}

TEST_F(WelkitSetupFlow, ValuesArriveTrimmedCutAtTheirNulAndReplaceTheUsers) {
  // Only leading blanks are dropped: the two at the end are still there in the check below.
  SetMachine("Preferences", "User1Text", "   Pale blue  ");
  // The length 7 is given so that the string keeps its inner NUL and what follows; built from the
  // literal alone it would already end at "Ye".
  SetMachine("Preferences", "User2Text", std::string("Ye\0llow", 7));
  SetMachine("Compute", "HeatTime", "0.5");
  // The user's own values: one of the table is replaced, one that is not in
  // the table stays.
  RegistryKey user = RegistryKey::Create(RegistryRoot::CurrentUser, Sub("Compute"));
  // HeatTime is also a row of the table and has to be overwritten with the machine's 0.5;
  // ExtrapolateConvergence is not, and has to survive both.
  ASSERT_TRUE(user.SetString("HeatTime", "9"));
  ASSERT_TRUE(user.SetString("ExtrapolateConvergence", "Yes"));

  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::Done);
  EXPECT_EQ(UserValue("Preferences", "User1Text"), "Pale blue  ");
  EXPECT_EQ(UserValue("Preferences", "User2Text"), "Ye");
  EXPECT_EQ(UserValue("Compute", "HeatTime"), "0.5");
  EXPECT_EQ(UserValue("Compute", "ExtrapolateConvergence"), "Yes");

  // A second run copies everything again.
  mb::DefaultMessageBoxPresenter().Clear();
  // Changing the machine value between the runs shows that the second run really copies, as
  // HeatTime would otherwise still read 0.5.
  SetMachine("Compute", "HeatTime", "2");
  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::Done);
  EXPECT_EQ(UserValue("Compute", "HeatTime"), "2");
}

TEST_F(WelkitSetupFlow, SettingsThatCannotBeWrittenAreReportedNotCompleted) {
  // A damaged settings file takes no change at all.
  welkit_test::WriteFile(UserFile(), "this is not a settings file\n");
  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::WriteFailed);
  // One box only: the temporary folders are written before the question is asked, so the damaged
  // file ends the flow there.
  ASSERT_EQ(Boxes().size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix; the rest of the
  // text, which names the file, varies with the scratch folder.
  EXPECT_EQ(Boxes()[0].text.rfind("Your settings could not be written.\r", 0), 0u) << Boxes()[0].text;
  EXPECT_NE(Boxes()[0].text.find(UserFile().string()), std::string::npos) << Boxes()[0].text;
  ExpectPlainBoxes();
  EXPECT_EQ(welkit_test::ReadFile(UserFile()), "this is not a settings file\n");

  // A file that cannot grow: the copy stops at the first value that does not
  // fit, and the done box is not shown.
  std::filesystem::remove(UserFile());
  platform::ResetRegistry();
  // The reset is followed by pointing both roots at the same scratch folders again, as SetUp does.
  platform::SetRegistryFolder(RegistryRoot::LocalMachine, MachineFile().parent_path().string());
  platform::SetRegistryFolder(RegistryRoot::CurrentUser, UserFile().parent_path().string());
  mb::DefaultMessageBoxPresenter().Clear();
  SetupEnding ending;
  {
    // The inner block lifts the limit before the checks run, so only the flow itself writes under
    // it; ending is declared outside to outlive the block.
    FileSizeLimit limit(4096);
    ending = WelkitSetup().Load();
  }
  EXPECT_EQ(ending, SetupEnding::WriteFailed);
  std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Setup Quelmar 1.0 registry settings for current user?");
  EXPECT_EQ(texts[1].rfind("Your settings could not be written.\r", 0), 0u) << texts[1];
  // The temporary folder was written while the file was still small. ChemExePath comes after the
  // whole table, so its absence shows that the copy stopped before reaching the folder values.
  EXPECT_EQ(UserValue("Path", "ChemTempPath"), temp_.string() + "/");
  EXPECT_EQ(UserValue("Path", "ChemExePath"), std::nullopt);
}

TEST_F(WelkitSetupFlow, TheTemporaryFolderEndsWithItsSeparator) {
  EXPECT_EQ(WelkitSetup::GetTempDir(), temp_.string() + "/");
  // TMPDIR now ends with a slash already, and no second one may be added.
  setenv("TMPDIR", (temp_.string() + "/").c_str(), 1);
  EXPECT_EQ(WelkitSetup::GetTempDir(), temp_.string() + "/");

  // A folder that needs more than 255 characters is not given at all.
  std::filesystem::path deep = temp_;
  while (deep.string().size() < 300) deep /= "a-rather-long-folder-name";
  // The folder really exists, so its length is the only reason for the empty result.
  std::filesystem::create_directories(deep);
  setenv("TMPDIR", deep.c_str(), 1);
  EXPECT_EQ(WelkitSetup::GetTempDir(), "");
  // Having no usable temporary folder does not stop the flow; the value is stored as an empty
  // text.
  EXPECT_EQ(WelkitSetup().Load(), SetupEnding::Done);
  EXPECT_EQ(UserValue("Path", "ChemTempPath"), "");
}

TEST(WelkitSetupText, CutAtNul) {
  EXPECT_EQ(WelkitSetup::CutAtNul(""), "");
  EXPECT_EQ(WelkitSetup::CutAtNul("text"), "text");
  // The explicit lengths keep the NULs inside the strings. Here the text starts with one, so
  // nothing is left; in the next line the first of two decides, which leaves "ab".
  EXPECT_EQ(WelkitSetup::CutAtNul(std::string("\0rest", 5)), "");
  EXPECT_EQ(WelkitSetup::CutAtNul(std::string("ab\0c\0", 5)), "ab");
}

}  // namespace
