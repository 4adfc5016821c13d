// Whole alignments of real families against their recorded output, on one
// thread and on several: speed-ups of the engine must not move one byte.
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using align_test::DataPath;
using align_test::EngineTest;
using align_test::ReadFile;

class FamilyAlignmentTest : public EngineTest {};

TEST_F(FamilyAlignmentTest, RealFamiliesAlignAsRecordedOnAnyNumberOfThreads) {
  // Small and long proteins, many short ones, and nucleic acids; the larger
  // families only on every core, against the output of one thread.
  struct Family {
    const char* stem;
    std::vector<int> threads;
  };
  const Family families[] = {{"globins4", {1, 3, 0}}, {"Caudal_act", {1, 3, 0}}, {"LuxC", {1, 2, 0}},
                             {"RRM_1", {1, 0}},        {"fn3", {0}},           {"Pkinase", {0}},
                             {"MADE1", {0}}};
  for (const Family& family : families) {
    const std::string stem = family.stem;
    const std::string expectedAln = ReadFile(DataPath("families/" + stem + ".aln"));
    const std::string expectedDnd = ReadFile(DataPath("families/" + stem + ".dnd"));
    ASSERT_FALSE(expectedAln.empty()) << stem;
    std::filesystem::copy_file(DataPath("families/" + stem + ".fasta"), Work(stem + ".fasta"),
                               std::filesystem::copy_options::overwrite_existing);
    for (int threads : family.threads) {
      SCOPED_TRACE(stem + " on " + std::to_string(threads) + " threads");
      align::ResetAlignmentEngine();
      align::Engine().workFolder = folder_.string();
      align::InitClustalOnce();
      align::SetPairwiseThreadCount(threads);
      ASSERT_GT(align::LoadSequenceFile(stem + ".fasta"), 0);
      ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
      EXPECT_EQ(ReadFile(Work(stem + ".aln")), expectedAln);
      EXPECT_EQ(ReadFile(Work(stem + ".dnd")), expectedDnd);
    }
  }
}

}  // namespace
