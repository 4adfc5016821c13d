// Damaged sequence files in the running program: the Project window's Open
// Project and Add MSA commands on a project with a damaged element and on an
// alignment file cut short. What was not read is said (on standard error,
// without a window), and the sequences already in the workspace keep their
// residues.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/win/file_dialog.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace damaged_sequence_files_startup_test {

namespace {

namespace fs = std::filesystem;
using namespace sequence;

// Answers every file dialog with one path.
class DamagedFileChoice : public platform::win::FileDialogPresenter {
 public:
  platform::win::FileDialogResult Present(const platform::win::FileDialogRequest&) override {
    platform::win::FileDialogResult result;
    result.ok = true;
    result.path = path;
    result.paths = {path};
    return result;
  }
  std::string path;
};

struct DamagedFilesSeen {
  int sequencesAfterOpen = 0;
  std::string alphaAfterAlignment;
  int sequencesAfterAlignment = 0;
};
DamagedFilesSeen g_damagedFilesSeen;
fs::path g_damagedFilesFolder;

const std::string kDamagedFileResidues(146, 'M');

TEST(DamagedSequenceFilesStartup, WhatIsNotReadIsSaidAndNoSequenceIsShortened) {
  g_damagedFilesFolder = fs::temp_directory_path() / ("quelmar-damaged-sequences-" + std::to_string(::getpid()));
  fs::create_directories(g_damagedFilesFolder);
  // Three sequences, the second with a damaged element name.
  std::ofstream(g_damagedFilesFolder / "damaged.qlpj")
      << "<xml version=\"1.0\" standalone=\"yes\">\n\t<Project>\n\t\t<Sequences>\n"
      << "\t\t\t<Sequence ID=\"2\" Label=\"alpha\" Header=\"alpha\" IsActive=\"yes\" Residues=\"" << kDamagedFileResidues
      << "\"/>\n"
      << "\t\t\t<Sequ ID=\"3\" Label=\"beta\" Header=\"beta\" IsActive=\"yes\" Residues=\"MKV\"/>\n"
      << "\t\t\t<Sequence ID=\"4\" Label=\"gamma\" Header=\"gamma\" IsActive=\"yes\" Residues=\"MRV\"/>\n"
      << "\t\t</Sequences>\n\t\t<MSAs/>\n\t\t<PhyloTrees/>\n\t</Project>\n</xml>\n";
  // An alignment cut at the end of its first block: 49 of alpha's 146.
  std::ofstream(g_damagedFilesFolder / "cut.aln") << "CLUSTAL\n\n\nalpha   " << kDamagedFileResidues.substr(0, 49) << "\ngamma   MRV"
                                      << std::string(46, '-') << "\n";
  const std::string script = (g_damagedFilesFolder / "empty.scr").string();
  std::ofstream(script) << "\n";
  std::string path = script;
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_damagedFilesSeen = DamagedFilesSeen{};
  testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv, [] {
    static DamagedFileChoice chosen;
    platform::win::FileDialogPresenter* kept = platform::win::SetFileDialogPresenter(&chosen);
    chosen.path = (g_damagedFilesFolder / "damaged.qlpj").string();
    DispatchMenuCommand(kMenuProjectOpenProject);
    g_damagedFilesSeen.sequencesAfterOpen = SequenceList().Count();
    chosen.path = (g_damagedFilesFolder / "cut.aln").string();
    DispatchMenuCommand(kMenuProjectAddMsaToProject);
    g_damagedFilesSeen.sequencesAfterAlignment = SequenceList().Count();
    for (Sequence* s : SequenceList())
      if (s->label == "alpha") {
        g_damagedFilesSeen.alphaAfterAlignment = s->residues();
        break;
      }
    platform::win::SetFileDialogPresenter(kept);
  });
  const std::string said = testing::internal::GetCapturedStderr();
  fs::remove_all(g_damagedFilesFolder);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_damagedFilesSeen.sequencesAfterOpen, 2) << said;
  EXPECT_NE(said.find("damaged.qlpj\" was read, but not all of it"), std::string::npos) << said;
  EXPECT_NE(said.find("line 5: an element \"Sequ\" stands among the sequences"), std::string::npos) << said;
  EXPECT_EQ(g_damagedFilesSeen.alphaAfterAlignment, kDamagedFileResidues) << said;
  EXPECT_EQ(g_damagedFilesSeen.sequencesAfterAlignment, 3) << said;
  EXPECT_NE(said.find("line 4: the row \"alpha\" holds 49 residues where the sequence \"alpha\" holds 146"),
            std::string::npos)
      << said;
}

}  // namespace

}  // namespace damaged_sequence_files_startup_test
