// Long runs of single selections and names in the running program: the
// program's real start-up (headless) on a script that opens the alanine
// dipeptide, selects its atoms one at a time with Multiple Selections on and
// names one selection after another; the program then holds what a user
// asked for, and adds a file of many sequences to the sequence workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "apps/workbench_app.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
  int selected = -1;
  int named = -1;
  bool namesFound = false;
  bool centreFollows = false;
  int sequences = -1;
  bool lastSequence = false;
};
Seen g_seen;
std::string g_fasta;

TEST(SelectionRunsStartup, SingleSelectionsAndNamesOneAfterAnotherAndManySequences) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-selection-runs-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string script = "open-file \"" + std::string(QUELMAR_BIN_DIR) + "/data/samples/alanine-dipeptide.kvn\"\n";
  // Each atom named on its own, then every atom selected one at a time.
  for (int i = 1; i <= 22; ++i)
    script += "select-none\nselect-atom " + std::to_string(i) + ", 1\nname-selection n" + std::to_string(i) + "\n";
  script += "select-none\nmultiple-selections = true\n";
  for (int i = 1; i <= 22; ++i) script += "select-atom " + std::to_string(i) + ", 1\n";
  const fs::path path = folder / "run.scr";
  std::ofstream(path) << script;
  g_fasta = (folder / "many.fasta").string();
  {
    std::ofstream fasta(g_fasta);
    for (int i = 0; i < 400; ++i) fasta << ">row_" << i << "\nMKVLAAGIVGLLLAGCSSHE\n";
  }
  g_seen = Seen{};
  std::string scriptPath = path.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, scriptPath.data(), nullptr};
  const int code = RunQuelmarApp(3, argv, [] {
    g_seen.selected = GetSelectionListLength();
    g_seen.named = CountNamedSelections();
    g_seen.namesFound = true;
    for (int i = 1; i <= 22; ++i) {
      NamedSelection* list = FindNamedSelection(("n" + std::to_string(i)).c_str());
      g_seen.namesFound = g_seen.namesFound && list != nullptr && list->count == 1;
    }
    Vector3 centre;
    GetSelectionCentre(&centre);
    const Vector3 stored = GetStoredSelectionCentre();
    g_seen.centreFollows = stored.x == centre.x && stored.y == centre.y && stored.z == centre.z;
    sequence::AddSequencesFromFile({g_fasta});
    g_seen.sequences = sequence::SequenceList().Count();
    g_seen.lastSequence = g_seen.sequences > 0 &&
                          sequence::SequenceList().At(g_seen.sequences - 1)->label == "row_399";
  });
  fs::remove_all(folder);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_seen.selected, 22);
  EXPECT_GE(g_seen.named, 22);
  EXPECT_TRUE(g_seen.namesFound);
  EXPECT_TRUE(g_seen.centreFollows);
  EXPECT_EQ(g_seen.sequences, 400);
  EXPECT_TRUE(g_seen.lastSequence);
}

}  // namespace
