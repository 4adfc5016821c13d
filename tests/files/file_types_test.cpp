// File types: the file-format item, the converter rows from the settings, the
// dialog filter, the dispatch by type, and the converter libraries (missing,
// without their functions, refused names).
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_commands_fixture.h"
#include "recording_monitor.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace files_test {
namespace {

using cmdexec_test::RunError;

class FileTypeTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    programFolder_ = platform::ProgramFolder();
  }
  void TearDown() override {
    platform::SetProgramFolder(programFolder_);
    FileTest::TearDown();
  }
  std::string programFolder_;

  void AddDefaultRows() {
    for (const ExternalFileType& row : DefaultExternalFileTypes()) ASSERT_TRUE(AddExternalFileType(row));
  }
};

TEST_F(FileTypeTest, SettingsRowsAreParsedAndCutToTheirFields) {
  struct Case {
    const char* name;
    const char* data;
    bool ok;
  } cases[] = {
      {"MDL MOL", "*.mol|molkvn.so|MOL", true},
      {"Empty", "", false},
      {"One bar", "*.x|lib.so", false},
      {"No library", "*.x||X", false},
      {"No extension", "*.x|lib.so|", false},
      {"No filter", "|lib.so|X", true},
  };
  for (const Case& c : cases) {
    ExternalFileType row{};
    EXPECT_EQ(ParseExternalFileTypeRow(c.name, c.data, &row), c.ok) << c.name;
  }
  ExternalFileType row{};
  ASSERT_TRUE(ParseExternalFileTypeRow(std::string(60, 'n'), "*.abcdefghijklmnop|" + std::string(20, 'l') + "|TOOLONG",
                                       &row));
  EXPECT_EQ(std::string(row.displayName), std::string(39, 'n'));
  EXPECT_EQ(std::string(row.filter), "*.abcdefghij");
  EXPECT_EQ(std::string(row.library), std::string(12, 'l'));
  EXPECT_EQ(std::string(row.extension), "TOOLO");
  EXPECT_EQ(FormatExternalFileTypeRow(DefaultExternalFileTypes()[0]), "*.mol|molkvn.so|MOL");
}

TEST_F(FileTypeTest, TheConverterTableStopsAtItsSizeWithAStatusLine) {
  for (int32_t i = 0; i < kMaxConverterRows; ++i) ASSERT_TRUE(AddExternalFileType(MakeExternalFileType("r", "*.r", "r.so", "R")));
  EXPECT_EQ(kMaxConverterRows, 862);
  EXPECT_FALSE(AddExternalFileType(MakeExternalFileType("r", "*.r", "r.so", "R")));
  EXPECT_EQ(GetExternalFileTypeCount(), 862);
  ASSERT_FALSE(Statuses().empty());
  EXPECT_EQ(Statuses().back().id, kStatusConverterTableFull);
  EXPECT_NE(Statuses().back().text.find("862"), std::string::npos);
}

TEST_F(FileTypeTest, TheMoleculeFilterListsTheBuiltInTypesThenTheConverters) {
  AddDefaultRows();
  std::vector<FilterRow> rows = SplitFileFilter(BuildFileFilter(kMoleculeFilterText));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].pattern, "*.kvn");
  EXPECT_EQ(rows[1].pattern, "*.pdb;*.ent");
  EXPECT_EQ(rows[6].text, "MDL MOL (*.MOL)");
  EXPECT_EQ(rows[6].pattern, "*.mol");
  EXPECT_EQ(rows[9].text, "ChemDraw CHM (*.CHM)");
  // Other filters take no converter rows.
  EXPECT_EQ(SplitFileFilter(BuildFileFilter(kScriptFilterText)).size(), 3u);

  // Rows that do not fit the filter's buffer are left out with a status line.
  for (int i = 0; i < 200; ++i) AddExternalFileType(MakeExternalFileType(std::string(39, 'x'), "*.xyz", "x.so", "X"));
  std::vector<char> full = BuildFileFilter(kMoleculeFilterText);
  EXPECT_LE(full.size(), kFilterBufferSize);
  EXPECT_EQ(full.back(), '\0');
  EXPECT_EQ(Statuses().back().id, kStatusConverterTableFull);
}

TEST_F(FileTypeTest, TheFileFormatItemTakesBuiltInNamesAndConverterExtensions) {
  AddDefaultRows();
  EXPECT_EQ(RunError("file-format = pdb"), 0);
  EXPECT_EQ(GetFileType(), kFileTypePdb);
  EXPECT_EQ(RunError("file-format = (zmt)"), 0);
  EXPECT_EQ(GetFileType(), kFirstConverterType + 1);
  EXPECT_EQ(GetFileTypeNameOf(GetFileType()), "ZMT");
  EXPECT_EQ(RunError("file-format = KVN"), 0);
  EXPECT_EQ(GetFileType(), kFileTypeKvn);
  EXPECT_EQ(std::count(Announced().items.begin(), Announced().items.end(), kItemFileFormat), 3);

  EXPECT_EQ(RunError("file-format = xyzzy"), kErrUnknownFileType);
  EXPECT_NE(cmdexec_test::B().errorMessage, std::string());
  EXPECT_NE(std::string(cmdexec_test::B().errorMessage).find("CHM"), std::string::npos);
  EXPECT_EQ(RunError("file-format = pdb extra"), kErrUnexpectedArguments);
  EXPECT_EQ(RunError("file-format ="), kErrAtomValue);
}

TEST_F(FileTypeTest, NoFormatReadsAndWritesNothingAndHdfIsWriteOnly) {
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  SetFileType(kFileTypeNone);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(co.c_str(), nullptr, 0); }), 0);
  EXPECT_EQ(CountMolecules(), 0);
  EXPECT_EQ(WriteMoleculeFile(Path("none.out").c_str(), 0, 0), 1);
  EXPECT_EQ(FolderEntries().size(), 1u);

  SetFileType(kFileTypeHdf);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(co.c_str(), nullptr, 0); }), 0);
  std::vector<cmdexec_test::Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kHdfReadRefusal);

  // Native text read as a sketch is no sketch; nothing is added.
  SetFileType(kFileTypeSketch);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(co.c_str(), nullptr, 0); }), kSketchDamaged);
  EXPECT_EQ(CountMolecules(), 0);
  EXPECT_EQ(FolderEntries().size(), 1u);
}

// Saving over a link writes the file it names and keeps the link; saving
// over a pipe or a device refuses, saying why, and leaves it as it was; a
// name of 250 characters saves and one beyond the limit is refused by name;
// opening a pipe is refused rather than waited on. Every built-in writer.
// (The reason a name beyond the system's limit gives is in the platform's
// tests; the file commands refuse such a name by their own rule first.)
TEST_F(FileTypeTest, SavesFollowLinksAndRefuseWhatIsNoFile) {
  Chain(2);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const struct {
    int32_t type;
    const char* extension;
  } kTypes[] = {{kFileTypeKvn, ".kvn"}, {kFileTypePdb, ".pdb"}, {kFileTypeCoordinates, ".xyz"}};
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.extension);
    SetFileType(t.type);
    const std::string target = WriteText(std::string("target") + t.extension, "old text\n");
    const std::string link = Path(std::string("link") + t.extension);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(WriteMoleculeFile(link.c_str(), 0, 0), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadText(target), "old text\n");
    EXPECT_FALSE(ReadText(target).empty());

    for (const std::string& refused : {Path("pipe"), std::string("/dev/null")}) {
      TakeBoxes();
      EXPECT_EQ(WriteMoleculeFile(refused.c_str(), 0, 0), 0) << refused;
      std::vector<cmdexec_test::Box> boxes = TakeBoxes();
      ASSERT_EQ(boxes.size(), 1u) << refused;
      EXPECT_NE(boxes[0].text.find(refused.front() == '/' && refused[1] == 'd' ? "a device" : "a pipe"),
                std::string::npos)
          << boxes[0].text;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(Path("pipe")));

    // Names relative to the current folder, within the path limit of the
    // file commands: 250 characters fit, 256 pass the system's name limit.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const std::string longName = std::string(250 - std::strlen(t.extension), 'n') + t.extension;
    EXPECT_EQ(WriteMoleculeFile(longName.c_str(), 0, 0), 1);
    EXPECT_FALSE(ReadText(Path(longName)).empty());
    TakeBoxes();
    const std::string tooLong = std::string(256 - std::strlen(t.extension), 'n') + t.extension;
    EXPECT_EQ(WriteMoleculeFile(tooLong.c_str(), 0, 0), 0);
    std::filesystem::current_path(before);
    std::vector<cmdexec_test::Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(tooLong), std::string::npos) << boxes[0].text;

    EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(Path("pipe").c_str(), nullptr, 0); }), kErrNotRegularFile);
    TakeBoxes();
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_FALSE(platform::IsReplacementTemporaryName(entry.path().filename().string())) << entry.path();
}

TEST_F(FileTypeTest, AMissingSnapshotFileIsAskedAboutAndNoKeepsTheOldFile) {
  Chain(2);
  std::string target = WriteText("system.kvn", "old text\n");
  SetSnapshotFileName(Path("gone.snp").c_str());
  Answer(kAnswerNo);
  EXPECT_EQ(WriteMoleculeFile(target.c_str(), 0, 0), 0);
  EXPECT_EQ(ReadText(target), "old text\n");
  EXPECT_NE(GetSnapshotFileName(), nullptr);
  ASSERT_EQ(TakeBoxes().size(), 1u);

  Answer(kAnswerYes);
  EXPECT_EQ(WriteMoleculeFile(target.c_str(), 0, 0), 1);
  EXPECT_EQ(GetSnapshotFileName(), nullptr);
  EXPECT_NE(ReadText(target).find("mol 1"), std::string::npos);
}

TEST_F(FileTypeTest, AMissingConverterLibraryIsNamedAndTheSystemStays) {
  AddDefaultRows();
  platform::SetProgramFolder(Path("program"));
  std::string mol = WriteText("x.mol", "anything\n");
  std::string co = WriteText("co.kvn", kCarbonMonoxide);
  ASSERT_EQ(RunError("open-file \"" + co + "\""), 0);
  ASSERT_EQ(RunError("file-format = mol"), 0);
  EXPECT_EQ(RunError("open-file \"" + mol + "\""), kErrConverterMissing);
  EXPECT_NE(std::string(cmdexec_test::B().errorMessage).find(Path("program") + "/molkvn.so"), std::string::npos)
      << cmdexec_test::B().errorMessage;
  // The converter runs before anything is emptied.
  EXPECT_EQ(std::string(GetCurrentFileName()), co);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(GetConverterBreakFlag(), 0);
  EXPECT_EQ(RunError("merge-file \"" + mol + "\""), kErrConverterMissing);
  EXPECT_EQ(CountMolecules(), 1);

  // A write through the missing converter leaves no file behind.
  EXPECT_EQ(RunError("write-file \"" + Path("out.mol") + "\""), kErrConverterMissing);
  EXPECT_FALSE(std::filesystem::exists(Path("out.mol")));
}

TEST_F(FileTypeTest, ALibraryWithoutTheConverterFunctionsIsRefused) {
  // The string library is a real shared library without them.
  platform::SetProgramFolder(QUELMAR_BIN_DIR);
  AddExternalFileType(MakeExternalFileType("Strings", "*.str", kStringLibraryFileName, "STR"));
  ASSERT_TRUE(SetFileTypeByName("str"));
  std::string file = WriteText("x.str", "anything\n");
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(file.c_str(), nullptr, 1); }), kErrConverterNoRead);
  Chain(1);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { WriteMoleculeFile(Path("y.str").c_str(), 0, 0); }), kErrConverterNoWrite);
  EXPECT_FALSE(std::filesystem::exists(Path("y.str")));
}

TEST_F(FileTypeTest, ConverterNamesFromTheSettingsStayInTheProgramFolder) {
  platform::SetProgramFolder("/opt/quelmar/bin");
  EXPECT_EQ(ConverterLibraryPath("molkvn.so"), "/opt/quelmar/bin/molkvn.so");
  EXPECT_EQ(ConverterLibraryPath("../evil.so"), "");
  EXPECT_EQ(ConverterLibraryPath("/tmp/evil.so"), "");
  EXPECT_EQ(ConverterLibraryPath(".."), "");
  EXPECT_EQ(ConverterLibraryPath(""), "");
}

TEST_F(FileTypeTest, ThePreviewShowsCommentsOrPdbHeadersUpToTheFirstOtherLine) {
  std::string kvn = WriteText("c.kvn", ";first\r\n;second  \nmol 1\n;late\n");
  EXPECT_EQ(PreviewPdbHeader(kvn, false).value_or("?"), "first\r\nsecond  \r\n");
  std::string pdb = WriteText("p.pdb", "HEADER    PROTEIN\nremark 2 x\nATOM      1\nREMARK 3\n");
  EXPECT_EQ(PreviewPdbHeader(pdb, true).value_or("?"), "HEADER    PROTEIN\r\nremark 2 x\r\n");
  EXPECT_EQ(PreviewPdbHeader(pdb, false).value_or("?"), "");
  EXPECT_FALSE(PreviewPdbHeader(Path("none"), false).has_value());
}

TEST_F(FileTypeTest, TheSaveDialogEnablesTheOptionsOfTheChosenType) {
  AddDefaultRows();
  FileOptionPane pane(kMenuFileSave);
  pane.SetFilters({{"Molecule (*.KVN)", "*.kvn"}, {"PDB (*.PDB)", "*.pdb"}, {"Sketch (*.SKC)", "*.skc"}});
  pane.OnInit();
  struct Case {
    int row;
    bool kvn, pdb, comment;
    const char* extension;
  } cases[] = {{1, true, false, true, "KVN"}, {2, false, true, true, "PDB"}, {3, false, false, false, "SKC"}};
  for (const Case& c : cases) {
    pane.OnTypeChange("", c.row);
    EXPECT_EQ(pane.Find(kPaneVelocities)->enabled, c.kvn) << c.row;
    EXPECT_EQ(pane.Find(kPaneHydrogens)->enabled, c.pdb) << c.row;
    EXPECT_EQ(pane.Find(kPaneConnectivity)->enabled, c.pdb) << c.row;
    EXPECT_EQ(pane.Find(kPaneComment)->visible, c.comment) << c.row;
    EXPECT_EQ(pane.DefaultExtension(), c.extension) << c.row;
  }
  FileOptionPane open(kMenuFileOpen);
  open.OnInit();
  EXPECT_FALSE(open.Find(kPaneVelocities)->visible);
  EXPECT_TRUE(open.Find(kPaneComment)->readOnly);
}

TEST_F(FileTypeTest, DialogFailuresAreReportedButACancelIsSilent) {
  EXPECT_EQ(ReportFileDialogError(0), 0);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(FileDialogErrorMessage(1), 18178);
  EXPECT_EQ(FileDialogErrorMessage(11), 18194);
  EXPECT_EQ(FileDialogErrorMessage(4104), 18208);
  EXPECT_EQ(FileDialogErrorMessage(12290), 18214);
  EXPECT_EQ(FileDialogErrorMessage(65535), 18177);
  EXPECT_EQ(FileDialogErrorMessage(77), 18217);
  Dialogs().QueueAnswer({"", 0, false, platform::win::FNERR_INVALIDFILENAME, {}});
  OpenCommand();
  std::vector<cmdexec_test::Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, LoadNumberedString(18214));
}

// The converter library of the tests (tests/fakes/fake_converter.cpp), loaded
// from the program folder like any converter; the environment tells it what
// to do.
class ConverterTest : public FileTypeTest {
 protected:
  void SetUp() override {
    FileTypeTest::SetUp();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    unsetenv("QL_FAKE_CONVERTER_MODE");
    setenv("QL_FAKE_CONVERTER_TEXT", kNitrogen, 1);
    AddExternalFileType(MakeExternalFileType("Fake", "*.fak", "fakekvn.so", "FAK"));
    ASSERT_TRUE(SetFileTypeByName("fak"));
    Chain(2);
    input_ = WriteText("in.fak", "foreign\n");
  }
  void TearDown() override {
    unsetenv("QL_FAKE_CONVERTER_MODE");
    unsetenv("QL_FAKE_CONVERTER_TEXT");
    FileTypeTest::TearDown();
  }
  std::string input_;
  RecordingReadMonitor monitor_;
};

TEST_F(ConverterTest, AConverterReadAddsItsMoleculesAndGivesTheTextBack) {
  ReadMoleculeFile(input_.c_str(), nullptr, 0, monitor_);
  EXPECT_EQ(CountMolecules(), 2);
  ASSERT_FALSE(monitor_.progress.empty());
  EXPECT_EQ(monitor_.progress[0].text, "converting") << "the converter's progress reaches the monitor";
  EXPECT_EQ(monitor_.begun, 2) << "the conversion, and the read of its text inside it";
  EXPECT_EQ(monitor_.ended, 2);
  EXPECT_EQ(GetConverterBreakFlag(), 0);
  ReadMoleculeFile(input_.c_str(), nullptr, 1);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(AllAtoms()[0]->element, 7);
}

TEST_F(ConverterTest, ABrokenOffOrEmptyConversionLeavesTheSystemAlone) {
  setenv("QL_FAKE_CONVERTER_MODE", "break", 1);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(input_.c_str(), nullptr, 1); }), 0);
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(AllAtoms().size(), 2u);
  EXPECT_TRUE(TakeBoxes().empty());
  setenv("QL_FAKE_CONVERTER_MODE", "fail", 1);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(input_.c_str(), nullptr, 1); }), kErrConverterNoText);
  EXPECT_EQ(AllAtoms().size(), 2u);
  // Cancel reported by the monitor while the converter runs reaches it as its
  // break flag, with the same result.
  unsetenv("QL_FAKE_CONVERTER_MODE");
  monitor_.cancelAt = 1;
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { ReadMoleculeFile(input_.c_str(), nullptr, 1, monitor_); }), 0);
  EXPECT_EQ(AllAtoms().size(), 2u);
  EXPECT_EQ(GetConverterBreakFlag(), 0);
}

TEST_F(ConverterTest, AConverterWriteReplacesTheTargetOnlyWhenItSucceeds) {
  std::string target = WriteText("out.fak", "old\n");
  SetCurrentFileName(Path("system.kvn").c_str());
  SetVelocityInFile(true);
  setenv("QL_FAKE_CONVERTER_MODE", "fail", 1);
  EXPECT_EQ(cmdexec_test::ErrorOf([&] { WriteMoleculeFile(target.c_str(), 0, 0); }), kErrConverterWriteFailed);
  EXPECT_EQ(ReadText(target), "old\n");
  setenv("QL_FAKE_CONVERTER_MODE", "break", 1);
  EXPECT_EQ(WriteMoleculeFile(target.c_str(), 0, 0), 0);
  EXPECT_EQ(ReadText(target), "old\n");
  for (const std::string& entry : FolderEntries())
    EXPECT_TRUE(entry.find(".ql") == std::string::npos || entry.find(".received") != std::string::npos)
        << "a temporary file was left: " << entry;

  unsetenv("QL_FAKE_CONVERTER_MODE");
  for (const std::string& entry : FolderEntries())
    if (entry.find(".received") != std::string::npos) std::filesystem::remove(Path(entry));
  EXPECT_EQ(WriteMoleculeFile(target.c_str(), 0, 0), 1);
  EXPECT_EQ(ReadText(target), "converted\n");
  // The converter gets the system without velocities, and the document's name
  // (it wrote them beside the temporary file it was given).
  std::string received;
  for (const std::string& entry : FolderEntries())
    if (entry.find(".received") != std::string::npos) received = ReadText(Path(entry));
  EXPECT_EQ(received.rfind(Path("system.kvn") + "\n", 0), 0u) << received;
  EXPECT_NE(received.find("atom 2"), std::string::npos);
  EXPECT_EQ(received.find("vel "), std::string::npos);
  EXPECT_TRUE(GetVelocityInFile());
}

platform::win::ScriptedFileDialogPresenter::Answer LogAnswer(const std::string& path, bool append,
                                                             const std::string& mechanics = "3") {
  platform::win::ScriptedFileDialogPresenter::Answer answer;
  answer.path = path;
  platform::win::PaneControl box;
  box.id = kPaneAppend;
  box.checked = append;
  platform::win::PaneControl level;
  level.id = kPaneMechanicsLevel;
  level.text = mechanics;
  platform::win::PaneControl quantum;
  quantum.id = kPaneQuantumLevel;
  quantum.text = "0";
  answer.edits = {box, level, quantum};
  return answer;
}

TEST_F(FileTypeTest, TheStartLogDialogChecksLevelsAndPreparesTheFile) {
  std::string log = WriteText("run.log", "earlier lines\n");
  std::string chosen;
  // Append set: the file is kept as it is.
  Dialogs().QueueAnswer(LogAnswer(log, true));
  ASSERT_TRUE(ChooseLogFile(&chosen, Path("")));
  EXPECT_EQ(chosen, log);
  EXPECT_EQ(ReadText(log), "earlier lines\n");
  EXPECT_EQ(GetLogAppendFlag(), 1);
  EXPECT_TRUE(TakeBoxes().empty());

  // Append clear: asked, and No keeps the dialog open (here: cancelled).
  Answer(kAnswerNo);
  Dialogs().QueueAnswer(LogAnswer(log, false));
  EXPECT_FALSE(ChooseLogFile(&chosen, Path("")));
  EXPECT_EQ(ReadText(log), "earlier lines\n");
  EXPECT_EQ(TakeBoxes().size(), 1u);

  // Yes empties it.
  Answer(kAnswerYes);
  Dialogs().QueueAnswer(LogAnswer(log, false));
  ASSERT_TRUE(ChooseLogFile(&chosen, Path("")));
  EXPECT_EQ(ReadText(log), "");
  EXPECT_EQ(GetLogAppendFlag(), 0);

  // A print level of 10 keeps the dialog open; the next answer is taken.
  Dialogs().QueueAnswer(LogAnswer(Path("new.log"), false, "10"));
  Dialogs().QueueAnswer(LogAnswer(Path("new.log"), false, "9"));
  ASSERT_TRUE(ChooseLogFile(&chosen, Path("")));
  EXPECT_TRUE(std::filesystem::exists(Path("new.log")));
  ASSERT_FALSE(Dialogs().Requests().empty());
  EXPECT_EQ(Dialogs().Requests().back().title, "Start Log");
  EXPECT_EQ(Dialogs().Requests().back().defaultExtension, "LOG");
}

TEST_F(FileTypeTest, TheSnapshotDialogAsksBeforeReplacingAndKeepsAProposalOnlyWhenChosen) {
  std::string existing = WriteText("old.kvn", "x");
  Dialogs().QueuePath(existing);
  Dialogs().QueuePath(Path("fresh.kvn"));
  Answer(kAnswerNo);
  std::string chosen;
  ASSERT_TRUE(ChooseSnapshotSaveFile(&chosen));
  EXPECT_EQ(chosen, Path("fresh.kvn"));
  EXPECT_EQ(Dialogs().Requests().size(), 2u);
  EXPECT_EQ(Dialogs().Requests().back().title, "Save Dynamics Snapshot");

  struct MonteCarlo : FileDialogOptions {
    int32_t DynamicsRunKind() override { return 8; }
  } monteCarlo;
  DialogOptions().Install(&monteCarlo);
  SetCurrentFileName(Path("protein.pdb").c_str());
  SetFileType(kFileTypePdb);
  static std::string caption;
  Dialogs().QueueAnswer({"", 0, true, 0, {}});
  EXPECT_FALSE(ChooseSnapshotFile(&chosen, [](const char* text) { caption = text; }));
  EXPECT_EQ(caption, "Monte Carlo Snapshots");
  EXPECT_EQ(Dialogs().Requests().back().title, "Save Monte Carlo Snapshot");
  EXPECT_EQ(GetSnapshotFileName(), nullptr);  // the proposal went with the cancel
  EXPECT_EQ(GetFileType(), kFileTypePdb);
  EXPECT_EQ(GetDialogHelpId(), 448);
}

TEST_F(FileTypeTest, RateAndEquilibriumPickersOfferTheFilesOfTheirSlots) {
  ChooseRateDataFile(4);
  EXPECT_EQ(Dialogs().Requests().back().filters[0].pattern, "*.kvn");
  ChooseRateDataFile(3);
  EXPECT_EQ(Dialogs().Requests().back().filters[0].pattern, "*.ext");
  ChooseEquilibriumDataFile(5);
  EXPECT_EQ(Dialogs().Requests().back().filters[0].pattern, "*.kvn");
  struct Stored : FileDialogOptions {
    void SetRateDataFile(int32_t slot, const char* path) override { stored = std::to_string(slot) + path; }
    std::string stored;
  } options;
  DialogOptions().Install(&options);
  std::string& stored = options.stored;
  Dialogs().QueuePath("/data/a.ext");
  EXPECT_EQ(ChooseRateDataFile(2), 1);
  EXPECT_EQ(stored, "2/data/a.ext");
  Dialogs().QueuePath("/data/b.ext");
  EXPECT_EQ(ChooseRateDataFile(11), 1);  // no such slot: nothing stored
  EXPECT_EQ(stored, "2/data/a.ext");
}

}  // namespace
}  // namespace files_test
