// The entries that move sequences in and out of the store, and the text
// helpers the readers share.
#include <cstring>

#include "align/alignment_engine.h"
#include "test_support.h"

namespace {

using align_test::EngineTest;

class DataEntryTest : public EngineTest {};

TEST_F(DataEntryTest, GetAnswersTheCountOutsideTheStoreAndWritesNothing) {
  align::PutClustalSequence(0, 3, 2, "ACD", "one");
  align::PutClustalSequence(1, 2, 2, "EF", "two");
  align::PutClustalSequence(0, 0, 2, nullptr);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(align::GetClustalSequence(-1, nullptr), 2);
  EXPECT_EQ(align::GetClustalSequence(2, buffer), 2);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(align::GetClustalSequence(0, nullptr), 3);
  EXPECT_EQ(align::GetClustalSequence(0, buffer), 3);
  EXPECT_EQ(std::string(buffer, 4), "ACD#");  // no terminating zero
  char name[32];
  EXPECT_EQ(align::GetClustalSequenceName(1, name), 3);
  EXPECT_STREQ(name, "two");
}

TEST_F(DataEntryTest, GapCodesReadBackAsDashes) {
  align::PutClustalSequence(0, 4, 1, "A-CD", "x");
  align::PutClustalSequence(0, 0, 1, nullptr);
  auto& row = align::Engine().sequenceRows[1];
  EXPECT_EQ(row[2], align::kPutGapCode);
  row[3] = align::kInsertedGapCode;
  row[4] = align::kInputGapCode;
  EXPECT_EQ(Rows(), std::vector<std::string>{"A---"});
}

TEST_F(DataEntryTest, PutCountCallFollowsTheIndexRule) {
  EXPECT_EQ(align::PutClustalSequence(0, 0, 0, nullptr), 0);
  EXPECT_EQ(align::Engine().sequenceCount, 0);
  EXPECT_EQ(align::PutClustalSequence(0, 0, 3, nullptr), 0);
  EXPECT_EQ(align::Engine().sequenceCount, 3);
  EXPECT_EQ(align::PutClustalSequence(5, 2, 3, "AC"), 3);
  EXPECT_EQ(align::PutClustalSequence(-1, 2, 3, "AC"), 3);
}

TEST_F(DataEntryTest, PutMapsLettersToEngineCodes) {
  EXPECT_EQ(align::PutClustalSequence(0, 5, 1, "AJOZ-", "x"), 5);
  const auto& row = align::Engine().sequenceRows[1];
  EXPECT_EQ(std::vector<int>(row.begin() + 1, row.begin() + 6), (std::vector<int>{0, 9, 13, 23, 24}));
}

TEST_F(DataEntryTest, PutRefusesCharactersOutsideTheAlphabetAsResidues) {
  // Lower case counts as upper case; anything that is not a letter is a gap,
  // never a code past the matrices.
  align::PutClustalSequence(0, 6, 1, "ab*~9z", "x");
  const auto& row = align::Engine().sequenceRows[1];
  EXPECT_EQ(std::vector<int>(row.begin() + 1, row.begin() + 7), (std::vector<int>{0, 1, 24, 24, 24, 23}));
  for (int i = 1; i <= 6; ++i) EXPECT_LT(row[i], 32);
}

TEST_F(DataEntryTest, PutMakesRoomWithoutALoadedFileAndKeepsNames) {
  // No file was loaded: slots, rows and names are made as sequences arrive,
  // and a later sequence may be longer than any before.
  std::string longRow(500, 'W');
  align::PutClustalSequence(0, 3, 4, "ACD", "first seq");
  align::PutClustalSequence(3, 500, 4, longRow.c_str(), "fourth");
  align::PutClustalSequence(0, 0, 4, nullptr);
  auto& e = align::Engine();
  EXPECT_EQ(e.sequenceCount, 4);
  EXPECT_FALSE(e.storeEmpty);
  EXPECT_EQ(e.maxAlignmentLength, 1000);
  EXPECT_EQ(Names()[0], "first_seq");
  EXPECT_EQ(Names()[3], "fourth");
  EXPECT_EQ(Rows()[3], longRow);
  EXPECT_GE(e.sequenceRows[4].size(), 502u);
}

TEST_F(DataEntryTest, PutDecidesTheSequenceTypeOnTheCountCall) {
  align::PutClustalSequence(0, 8, 2, "ACGTACGT", "d1");
  align::PutClustalSequence(1, 8, 2, "ACGTTCGT", "d2");
  align::PutClustalSequence(0, 0, 2, nullptr);
  EXPECT_TRUE(align::Engine().isNucleic);
  align::PutClustalSequence(0, 8, 2, "WWKLMPQE", "p1");
  align::PutClustalSequence(0, 0, 2, nullptr);
  EXPECT_FALSE(align::Engine().isNucleic);
}

TEST_F(DataEntryTest, SecondInitialisationKeepsTheLog) {
  align::ClustalInfo("kept line");
  align::InitClustalOnce();
  EXPECT_NE(align_test::ReadFile(Work("alignment.out")).find("kept line"), std::string::npos);
}

TEST_F(DataEntryTest, MessagesHaveTheirFixedForms) {
  align::ClustalError("bad %d", 1);
  align::ClustalWarning("careful");
  align::ClustalInfo("info");
  EXPECT_EQ(log_, "\n\nERROR: bad 1\n\n\n\nWARNING: careful\n\n\ninfo");
  EXPECT_EQ(align::ClustalAskYesNo("Go on?", "Continue "), 'y');
  EXPECT_NE(log_.find("\nGo on?\nContinue (y/n) ? [y]: "), std::string::npos);
  EXPECT_THROW(align::ClustalFatal("Out of memory\n"), align::ClustalFatalError);
  EXPECT_NE(log_.find("\n\nFATAL ERROR: Out of memory\n\n\n"), std::string::npos);
}

TEST_F(DataEntryTest, BlockHelpers) {
  EXPECT_EQ(align::ckfree(nullptr), nullptr);
  EXPECT_NE(log_.find("\n\nWARNING: Bad call to ckfree\n\n\n"), std::string::npos);
  EXPECT_THROW(align::ckrealloc(nullptr, 8), align::ClustalFatalError);
  EXPECT_NE(log_.find("FATAL ERROR: Bad call to ckrealloc\n"), std::string::npos);
  auto* block = static_cast<unsigned char*>(align::CheckedAlloc(16));
  EXPECT_EQ(block[15], 0);
  block = static_cast<unsigned char*>(align::ckrealloc(block, 32));
  EXPECT_EQ(align::ckfree(block), nullptr);
}

TEST(AlignTextHelpers, FileStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"tempfile.tmp", "tempfile."},
      {"tempprofile1.aln", "tempprofile1."},
      {"a.b.c", "a.b."},
      {"seqs", "seqs."},
      {"", "."},
      {"/home/u/a.b/seqs", "/home/u/a.b/seqs."},
      {"C:\\data\\a.b\\seqs", "C:\\data\\a.b\\seqs."},
      {"/data/p/seqs.fasta", "/data/p/seqs."},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(align::FileStem(path), stem) << path;
}

TEST(AlignTextHelpers, LineTests) {
  EXPECT_TRUE(align::IsBlankOrRulerLine(""));
  EXPECT_TRUE(align::IsBlankOrRulerLine("   10   20  *:. "));
  EXPECT_FALSE(align::IsBlankOrRulerLine("  seq1 ACD"));
  EXPECT_TRUE(align::FirstWordIs("name  abc", "name"));
  EXPECT_FALSE(align::FirstWordIs("names abc", "name"));
  EXPECT_TRUE(align::StartsWithKeyword("CLUSTAL W", "CLUSTAL"));
  EXPECT_FALSE(align::StartsWithKeyword("clustal", "CLUSTAL"));
  std::string name = "a b;c,d(e)f:g";
  align::BlankToUnderscore(name);
  EXPECT_EQ(name, "a_b_c_d_e_f_g");
  std::string line = "text \t \r";
  align::TrimTrailingSpace(line);
  EXPECT_EQ(line, "text");
}

}  // namespace
