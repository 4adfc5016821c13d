// Amino-acid codes, the printers, the run timer text, the failure forms and
// the vector helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ml_test_support.h"
#include "mlphylo/run_report.h"
#include "mlphylo/vector_helpers.h"

namespace {

using namespace mlphylo;

// The printer writes into an unnamed temporary file. The rewind is needed because writing leaves
// the position at the end, where the read loop would find nothing; closing the file also removes
// it.
std::string Capture(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string text;
  // An int, so that EOF stays distinct from a byte of value 255.
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

TEST(MLCodes, EncodeAndPrintBack) {
  uint8_t row[] = {'A', 'R', 'N', 'D', 'C'};
  // Encoding happens in place: each letter is overwritten by its index in the alphabet, so the row
  // holds 0 to 4 afterwards and PrintSequence must be told, by the 1 after the length, to turn
  // codes back into letters.
  ASSERT_EQ(EncodeSequence(row, 5, 2), 0);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[4], 4);
  EXPECT_EQ(Capture([&](FILE* f) { PrintSequence(f, row, 5, 1, nullptr, 0); }), "ARNDC");
  uint8_t bad[] = {'A', 'B'};
  EXPECT_EQ(EncodeSequence(bad, 2, 2), -1);
  EXPECT_EQ(CharacterToState('V', 2), 19);
  EXPECT_EQ(CharacterToState('-', 2), -1);
  EXPECT_EQ(CharacterToState('A', 1), -1);
}

TEST(MLPrinters, SequenceBlanksEveryTenSites) {
  std::string residues(25, 'K');
  std::vector<uint8_t> row(residues.begin(), residues.end());
  // The blank comes between groups only: 25 sites give 10 + 10 + 5 with nothing after the last.
  EXPECT_EQ(Capture([&](FILE* f) { PrintSequence(f, row.data(), 25, 0, nullptr, 1); }),
            "KKKKKKKKKK KKKKKKKKKK KKKKK");
  int map[] = {2, 0, 1};
  EXPECT_EQ(Capture([&](FILE* f) { PrintSequence(f, row.data(), 3, 0, map, 0); }), "KKK");
}

TEST(MLPrinters, AlignmentWithDotsShowsOnlyDifferences) {
  std::vector<std::string> names = {"first", "second"};
  // Identical rows show what a dot replaces: A and W become dots in the second row, while the gap
  // and the question mark are printed as they are.
  std::vector<std::vector<uint8_t>> rows = {{'A', '-', '?', 'W'}, {'A', '-', '?', 'W'}};
  std::string text = Capture([&](FILE* f) { PrintAlignment(f, &names, rows, 2, 4, 4, 10, 2, 0, 1, nullptr); });
  std::string expected = "\n" + std::string("first") + std::string(30, ' ') + "  A-?W\n" + "second" +
                         std::string(29, ' ') + "  .-?.\n\n\n";
  EXPECT_EQ(text, expected);
  // Blank interval and blocks.
  std::vector<std::vector<uint8_t>> one = {{'A', 'R', 'N', 'D', 'C'}};
  // Five sites in blocks of three with a blank after every second site. The count restarts in each
  // block: the second block is "DC ", with its blank after C, where a count running over all sites
  // would have put it after D.
  EXPECT_EQ(Capture([&](FILE* f) { PrintAlignment(f, nullptr, one, 1, 5, 3, 2, 2, 0, 0, nullptr); }),
            "\nAR N\n\nDC \n\n\n");
}

TEST(MLTimer, ElapsedTimeText) {
  EXPECT_EQ(ElapsedTimeText(59), " 0:59");
  EXPECT_EQ(ElapsedTimeText(61), " 1:01");
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5. Minutes and seconds are padded with a zero once hours
  // are shown; without hours, minutes are padded with a blank.
  EXPECT_EQ(ElapsedTimeText(3725), "1:02:05");
}

class MLFailureForms : public mltest::EngineTest {};

TEST_F(MLFailureForms, EachFormEndsTheRunAndReachesTheCaller) {
  EXPECT_THROW(CodemlFail("oom %s", "nodes"), RunFailure);
  ASSERT_EQ(boxes.size(), 1u);
  // CodemlFail adds the "Error:" heading and the final period itself, whereas FailWithOutputLine
  // below passes its text on unchanged.
  EXPECT_EQ(boxes[0].text, "\nError: oom nodes.\n");
  EXPECT_EQ(boxes[0].caption, "Error");

  EXPECT_THROW(FailWithOutputLine("\nSpecies %s?\n", "abc"), RunFailure);
  EXPECT_NE(output.find("\nSpecies abc?\n"), std::string::npos);
  ASSERT_EQ(boxes.size(), 2u);  // an output line alone would reach nobody
  EXPECT_EQ(boxes[1].text, "\nSpecies abc?\n");
  EXPECT_EQ(LastRunFailure(), "\nSpecies abc?\n");

  // A long message is cut to what the report holds.
  std::string longText(1000, 'x');
  EXPECT_THROW(CodemlFail("%s", longText.c_str()), RunFailure);
  // Only the message is cut, to 250 characters; the heading and the closing period are still
  // there.
  EXPECT_EQ(boxes.back().text, "\nError: " + std::string(250, 'x') + ".\n");
}

TEST(MLVectors, Helpers) {
  double a[] = {0, 0}, b[] = {3, 4};
  EXPECT_EQ(SumArray(a, 0), 0);
  EXPECT_EQ(SumArray(b, 2), 7);
  EXPECT_EQ(EuclideanDistance(a, b, 2), 5);
  EXPECT_EQ(EuclideanDistance(b, b, 2), 0);
  CopyArray(b, b, 2);
  EXPECT_EQ(b[0], 3);
  ScaleArray(2, b, 2);
  EXPECT_EQ(b[1], 8);
  FillArray(a, 0.05, 2);
  EXPECT_EQ(a[1], 0.05);
  // A negative count writes nothing, so the 0.05 from the call before survives.
  FillArray(a, 9, -1);
  EXPECT_EQ(a[0], 0.05);
}

}  // namespace
