// The file named on the command line, as `quelmar -headless FILE` (and
// ./run FILE) opens it through the program's real start-up: a script runs, a
// molecule file opens by the type its extension names in the Open dialog's
// list (".pdb" as well as ".ent"), and a name no type claims is refused with
// a message and a failing exit status. The chains of a protein opened so
// become one sequence each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "core/molecule_ops.h"
#include "core/atoms_bonds.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "lexory/ids.h"
#include "platform/win/common_controls.h"
#include "platform/win/file_dialog.h"
#include "command/ui_helpers.h"
#include "sequence/sequences.h"

namespace fs = std::filesystem;

namespace {

struct Opened {
  int32_t molecules = -1;
  int32_t atoms = -1;
  std::string file;
  std::vector<std::string> sequences;
  bool fileDialogsInstalled = false;
};
Opened g_opened;

void LookAtTheSystem() {
  g_opened.molecules = CountMolecules();
  g_opened.atoms = CountAtoms(true);
  g_opened.file = GetCurrentFileName();
  g_opened.fileDialogsInstalled = platform::win::IsFileDialogPresenterInstalled();
}

class CommandLineOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quelmar-command-line-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Runs `quelmar -headless FILE`; answers the exit status.
  int Run(const fs::path& file, void (*afterStartUp)()) {
    g_opened = Opened{};
    std::string path = file.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    return RunQuelmarApp(3, argv, afterStartUp);
  }
  fs::path folder_;
};

TEST_F(CommandLineOpen, EachKnownExtensionOpensAndAnUnknownOneIsRefusedAloud) {
  const fs::path data = QUELMAR_TEST_DATA;
  const fs::path samples = fs::path(QUELMAR_BIN_DIR) / "data/samples";
  std::ofstream(folder_ / "script.scr") << "open-file \"" << (samples / "benzene.kvn").string() << "\"\n";
  struct Case {
    fs::path source;  // copied to `name`; empty when the file is made above
    std::string name;
    int32_t molecules;
    int32_t atoms;
  };
  // Benzene as the program itself writes it in each other type that File >
  // Open lists, the converters' types among them: the files to open below.
  static std::vector<fs::path> written;
  written.clear();
  for (const char* name : {"benzene.xyz", "benzene.skc", "benzene.mol", "benzene.zmt"})
    written.push_back(folder_ / name);
  ASSERT_EQ(Run(samples / "benzene.kvn",
                [] {
                  for (const fs::path& path : written) {
                    SetFileType(FileTypeForPath(path.string()));
                    WriteMoleculeFile(path.c_str(), 1, 1);
                  }
                  // The type is a setting the next runs start from.
                  SetFileType(kFileTypeKvn);
                }),
            0);
  for (const fs::path& path : written) ASSERT_TRUE(fs::exists(path)) << path;
  // The two chains' 106 atoms take their hydrogens as they are read, each
  // chain's ends in their ionic forms (H1-H3 and OXT); bare
  // coordinates come in as one molecule per atom.
  const Case cases[] = {
      {{}, "script.scr", 1, 12},
      {data / "gui/two_chains.pdb", "1abc.pdb", 2, 217},
      {data / "gui/two_chains.pdb", "UPPER.PDB", 2, 217},
      {data / "gui/two_chains.pdb", "pdb1abc.ent", 2, 217},
      {samples / "benzene.kvn", "benzene.kvn", 1, 12},
      {{}, "benzene.xyz", 12, 12},
      {{}, "benzene.skc", 1, 12},
      {{}, "benzene.mol", 1, 12},
      {{}, "benzene.zmt", 1, 12},
  };
  for (const Case& c : cases) {
    if (!c.source.empty()) fs::copy_file(c.source, folder_ / c.name, fs::copy_options::overwrite_existing);
    EXPECT_EQ(Run(folder_ / c.name, LookAtTheSystem), 0) << c.name;
    EXPECT_EQ(g_opened.molecules, c.molecules) << c.name;
    EXPECT_EQ(g_opened.atoms, c.atoms) << c.name;
    // The program has its answer for a file dialog (headless: none can be shown).
    EXPECT_TRUE(g_opened.fileDialogsInstalled) << c.name;
  }

  // A drawing is written, never read: the name is taken and the refusal said.
  std::ofstream(folder_ / "drawing.hdf") << "\n";
  testing::internal::CaptureStderr();
  Run(folder_ / "drawing.hdf", LookAtTheSystem);
  const std::string drawing = testing::internal::GetCapturedStderr();
  EXPECT_NE(drawing.find("can only write HDF"), std::string::npos) << drawing;
  EXPECT_EQ(g_opened.molecules, 0);

  // A name whose extension no file type claims: said, and the run fails.
  std::ofstream(folder_ / "notes.txt") << "not a molecule\n";
  testing::internal::CaptureStderr();
  EXPECT_NE(Run(folder_ / "notes.txt", LookAtTheSystem), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("notes.txt\" cannot be opened"), std::string::npos) << said;
  EXPECT_EQ(g_opened.molecules, 0);
}

TEST_F(CommandLineOpen, AddSequenceFromMoleculeMakesOneSequencePerChain) {
  fs::copy_file(fs::path(QUELMAR_TEST_DATA) / "gui/two_chains.pdb", folder_ / "1abc.pdb");
  EXPECT_EQ(Run(folder_ / "1abc.pdb",
                [] {
                  DispatchMenuCommand(kMenuProjectAddSequenceFromMolecule);
                  for (sequence::Sequence* s : sequence::SequenceList())
                    g_opened.sequences.push_back(s->label + " " + s->residues());
                }),
            0);
  EXPECT_EQ(g_opened.sequences, (std::vector<std::string>{"1abc_1 PQITLW", "1abc_2 QRPLVT"}));
}

TEST_F(CommandLineOpen, ACommandNotBuiltIsRefusedInTheWordsOfItsMenu) {
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/benzene.kvn", folder_ / "benzene.kvn");
  static std::string said;
  said.clear();
  EXPECT_EQ(Run(folder_ / "benzene.kvn",
                [] {
                  // Every command of the menus is built now: take one's
                  // handler away, as a build without its part would have it.
                  RegisterMenuCommand({.id = kMenuComputeSinglePointCi});
                  DispatchMenuCommand(kMenuComputeSinglePointCi);
                  said = platform::win::StatusBarGetText(GetStatusBarHandle(), 0);
                }),
            0);
  EXPECT_EQ(said.rfind("Compute > Single Point CI", 0), 0u) << said;
  EXPECT_NE(said.find("is not available"), std::string::npos) << said;
}

}  // namespace
