// The score of the last multiple alignment, asked for by a script in the
// running program: none before the sequence workspace has aligned anything,
// then the score that the alignment engine's report gives, for the two zinc
// fingers that the demonstration aligns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "align/alignment_engine.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

class AlignmentScoreInTheProgram : public WaterInTheProgram {
 protected:
  AlignmentScoreInTheProgram() : WaterInTheProgram("alignment-score") {}
};

const char* const kFingers[] = {"/usr/share/doc/mustang-testdata/examples/pdbs/1ard.pdb",
                                "/usr/share/doc/mustang-testdata/examples/pdbs/1sp1.pdb"};

TEST_F(AlignmentScoreInTheProgram, AnswersNothingBeforeAnAlignmentThenTheReportedScore) {
  for (const char* entry : kFingers)
    if (!fs::exists(entry)) GTEST_SKIP() << entry << " is not installed (deps/debian.txt lists mustang-testdata)";
  Answers before, after;
  long long engineScore = 0;
  bool engineHasScore = false;
  const int code = Run([&] {
    before = Script("alignment-score ?\n");
    std::string lines = "file-format = pdb\n";
    for (const char* entry : kFingers)
      lines += "open-file \"" + std::string(entry) + "\"\nmenu-project-add-sequence-from-molecule\nquery-response-has-tag = true\n";
    lines += "menu-project-activate-all-sequences\nmenu-project-create-msa-from-active-sequences\nalignment-score ?\n";
    after = Script(lines);
    engineHasScore = align::LastAlignmentScore(&engineScore);
  });
  EXPECT_EQ(code, 0) << messages_;
  EXPECT_EQ(before["alignment-score"], "(nil)");
  ASSERT_TRUE(engineHasScore) << messages_;
  EXPECT_EQ(after["alignment-score"], std::to_string(engineScore));
  // Two related fingers of 29 residues: a clearly positive BLOSUM45 score.
  EXPECT_GT(engineScore, 0);
}

}  // namespace
