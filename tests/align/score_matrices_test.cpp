// Reference values of the built-in score tables and of their expansion.
#include "align/score_matrices.h"

#include <cstring>
#include <random>
#include <string>

#include "align/matrix_tables.h"
#include "test_support.h"

namespace {

using align::ExpandMatrix;
using align::NucleotideCrossReference;
using align::ProteinCrossReference;
using align::ScoreMatrix;
using align_test::EngineTest;

class ScoreMatrixTest : public EngineTest {};

int Code(char letter) {
  return static_cast<int>(std::strchr(align::kResidueAlphabet, letter) - align::kResidueAlphabet);
}

// Every reference value of the tables in one place: what the expansion
// returns, the diagonals of A, C and W (table units), the average mismatch
// score at the table's scale, and the minimum that the shift to
// non-negative values removes (0 where no value is given).
struct TableReference {
  const char* table;
  const std::int16_t* data;
  const std::int16_t* crossReference;
  int scale;
  int letters;
  int diagonalA, diagonalC, diagonalW;
  int matavscore;
  int minimum;
};

const TableReference kReferences[] = {
    {"Gonnet PAM 80", align::kGonnetPam80, ProteinCrossReference, 10, 24, 75, 154, 173, 342, 0},
    {"Gonnet PAM 120", align::kGonnetPam120, ProteinCrossReference, 10, 24, 59, 144, 166, 230, 0},
    {"Gonnet PAM 160", align::kGonnetPam160, ProteinCrossReference, 10, 24, 46, 135, 158, 163, 0},
    {"Gonnet PAM 250", align::kGonnetPam250, ProteinCrossReference, 10, 24, 24, 115, 142, 82, -520},
    {"Gonnet PAM 350", align::kGonnetPam350, ProteinCrossReference, 10, 24, 10, 93, 124, 42, 0},
    {"BLOSUM45", align::kBlosum45, ProteinCrossReference, 100, 24, 5, 12, 15, 131, 0},
    {"IUB", align::kIub, NucleotideCrossReference, 100, 18, 10, 10, 10, -626, -900},
};

TEST_F(ScoreMatrixTest, TablesMeetTheirReferenceValues) {
  for (const TableReference& ref : kReferences) {
    SCOPED_TRACE(ref.table);
    ScoreMatrix m;
    EXPECT_EQ(ExpandMatrix(ref.data, ref.crossReference, m, true, ref.scale), ref.letters);
    EXPECT_EQ(m.m[Code('A')][Code('A')], ref.diagonalA * ref.scale);
    EXPECT_EQ(m.m[Code('C')][Code('C')], ref.diagonalC * ref.scale);
    EXPECT_EQ(m.m[Code('W')][Code('W')], ref.diagonalW * ref.scale);
    EXPECT_EQ(align::Engine().matavscore, ref.matavscore);
    if (ref.minimum != 0) {
      ScoreMatrix shifted;
      ExpandMatrix(ref.data, ref.crossReference, shifted, false, ref.scale);
      EXPECT_EQ(shifted.m[Code('A')][Code('A')], ref.diagonalA * ref.scale - ref.minimum);
    }
  }
}

TEST_F(ScoreMatrixTest, GonnetPam250HasThePublishedTryptophanRowAndMinimum) {
  const char* letters = "ABCDEFGHIKLMNPQRSTVW";
  const int wRow[] = {-36, 0, -10, -52, -43, 36, -40, -8, -18, -35, -7, -10, -36, -50, -27, -16, -33, -35, -26, 142};
  ScoreMatrix m;
  ExpandMatrix(align::kGonnetPam250, ProteinCrossReference, m, true, 1);
  for (int i = 0; letters[i]; ++i) EXPECT_EQ(m.m[Code('W')][Code(letters[i])], wRow[i]) << letters[i];

  ScoreMatrix shifted;
  EXPECT_EQ(ExpandMatrix(align::kGonnetPam250, ProteinCrossReference, shifted, false, 10), 24);
  EXPECT_EQ(align::Engine().matavscore, 82);
  EXPECT_EQ(shifted.m[Code('A')][Code('A')], 760);  // 240 + 520
  EXPECT_EQ(shifted.m[Code('W')][Code('D')], 0);    // the minimum, -520
  // B, Z and X are 0 in the raw table, so the shift amount after the shift.
  EXPECT_EQ(shifted.m[Code('B')][Code('A')], 520);
  EXPECT_EQ(shifted.m[Code('X')][Code('X')], 520);
}

TEST_F(ScoreMatrixTest, Blosum45HasThePublishedUnknownResidueRow) {
  ScoreMatrix m;
  ExpandMatrix(align::kBlosum45, ProteinCrossReference, m, true, 1);
  for (char c : std::string("ABCDEFGHIKLMNPQRSTVWXYZ")) {
    int expected = (c == 'A' || c == 'S' || c == 'T') ? 0 : (c == 'C' || c == 'W') ? -2 : -1;
    EXPECT_EQ(m.m[Code('X')][Code(c)], expected) << c;
  }
}

TEST_F(ScoreMatrixTest, IubScoresSharedBasesAndWeightsTransitions) {
  ScoreMatrix m;
  EXPECT_EQ(ExpandMatrix(align::kIub, NucleotideCrossReference, m, true, 100), 18);
  EXPECT_EQ(align::Engine().matavscore, -626);
  EXPECT_EQ(m.m[Code('A')][Code('C')], -900);
  EXPECT_EQ(m.m[Code('N')][Code('C')], 1000);
  EXPECT_EQ(m.m[Code('U')][Code('T')], 1000);
  EXPECT_EQ(m.m[Code('R')][Code('A')], 1000);  // R = A or G
  align::WeightTransitions(m, 0.5f);
  EXPECT_EQ(m.m[Code('A')][Code('G')], 500);
  EXPECT_EQ(m.m[Code('T')][Code('C')], 500);
  EXPECT_EQ(m.m[Code('C')][Code('U')], 500);

  ScoreMatrix shifted;
  ExpandMatrix(align::kIub, NucleotideCrossReference, shifted, false, 100);
  EXPECT_EQ(shifted.m[Code('A')][Code('A')], 1900);
  EXPECT_EQ(shifted.m[Code('A')][Code('C')], 0);
  align::WeightTransitions(shifted, 0.5f);
  EXPECT_EQ(shifted.m[Code('G')][Code('A')], 950);
}

TEST_F(ScoreMatrixTest, UndefinedCodesAndGapsScoreZero) {
  ScoreMatrix m;
  ExpandMatrix(align::kGonnetPam250, ProteinCrossReference, m, false, 10);
  for (int c = 0; c < align::kMatrixSize; ++c) {
    EXPECT_EQ(m.m[Code('U')][c], 0);
    EXPECT_EQ(m.m[c][align::kInsertedGapCode], 0);
    EXPECT_EQ(m.m[align::kInputGapCode][c], 0);
  }
  EXPECT_EQ(m.at(253, 0), 0);
}

TEST_F(ScoreMatrixTest, ProfileMatrixChoiceFollowsIdentityAndLength) {
  struct Case {
    double identity;
    bool distances;
    int length;
    const std::int16_t* table;
    float scale;
  };
  const Case cases[] = {
      {50, false, 200, align::kGonnetPam250, 0.375f}, {50, true, 200, align::kGonnetPam80, 0.1875f},
      {35, true, 99, align::kGonnetPam250, 0.375f},   {35, true, 100, align::kGonnetPam120, 0.375f},
      {25, true, 99, align::kGonnetPam350, 0.375f},   {25, true, 100, align::kGonnetPam160, 0.375f},
  };
  for (const Case& c : cases) {
    align::ProfileMatrixChoice choice = align::SelectProfileMatrix(c.identity, c.distances, c.length, false);
    EXPECT_EQ(choice.table, c.table) << c.identity << " " << c.length;
    EXPECT_FLOAT_EQ(choice.scaleFactor, c.scale);
    EXPECT_EQ(choice.integerScale, 10);
  }
  align::ProfileMatrixChoice dna = align::SelectProfileMatrix(50, true, 200, true);
  EXPECT_EQ(dna.table, align::kIub);
  EXPECT_EQ(dna.integerScale, 100);
}

align::SequenceRow Row(const std::string& letters) {
  align::SequenceRow row(letters.size() + 2, 0);
  for (size_t i = 0; i < letters.size(); ++i)
    row[i + 1] = letters[i] == '-' ? align::kInsertedGapCode : static_cast<std::uint8_t>(Code(letters[i]));
  row[letters.size() + 1] = align::kEndOfRowCode;
  return row;
}

TEST_F(ScoreMatrixTest, PairGapOpeningsAreCountedOncePerRun) {
  EXPECT_EQ(align::CountPairGaps(Row("A---AA"), Row("AAAAAA"), 6), 1);
  EXPECT_EQ(align::CountPairGaps(Row("A---AA"), Row("A---AA"), 6), 0);
  EXPECT_EQ(align::CountPairGaps(Row("A--AAA"), Row("AAA--A"), 6), 2);
}

TEST_F(ScoreMatrixTest, AlignmentScoreSkipsTheLastPositionOfTheShorterRow) {
  auto& e = align::Engine();
  align::PutClustalSequence(0, 1, 2, "W", "a");
  align::PutClustalSequence(1, 1, 2, "W", "b");
  align::PutClustalSequence(0, 0, 2, nullptr);
  e.params.gapOpen = 10.0f;
  EXPECT_EQ(align::ClustalAlignmentScore(), 0);
  align::PutClustalSequence(0, 3, 2, "WCA", "a");
  align::PutClustalSequence(1, 3, 2, "WCA", "b");
  EXPECT_EQ(align::ClustalAlignmentScore(), 15 + 12);
  EXPECT_NE(log_.find("\nAlignment Score 27"), std::string::npos);
}

TEST_F(ScoreMatrixTest, AlignmentScoreOfManyLongRowsKeepsEveryUnit) {
  // 50 rows of 30,000 W: 1,225 pairs of 29,999 scored positions at 1,500
  // each sum to 55,123,162,500 before the division by 100, far beyond an int.
  auto& e = align::Engine();
  const int rows = 50;
  const std::string w(30000, 'W');
  for (int r = 0; r < rows; ++r) align::PutClustalSequence(r, static_cast<int>(w.size()), rows, w.c_str());
  align::PutClustalSequence(0, 0, rows, nullptr);
  e.params.gapOpen = 10.0f;
  EXPECT_EQ(align::ClustalAlignmentScore(), 551231625LL);
  EXPECT_NE(log_.find("\nAlignment Score 551231625"), std::string::npos);
}

// Rows with gaps of both kinds, runs of gaps at the ends and codes that are
// no residue (24..29): the score is the plain sum over every pair, in pair
// order, of the residue pairs before the shorter row's last position less
// the gaps that CountPairGaps counts, each pair's penalty taken in double.
// Rows of one length under a whole opening are summed a column at a time,
// the others a pair at a time (10.375 costs 1037.5 a gap); both must give
// that sum.
TEST_F(ScoreMatrixTest, AlignmentScoreIsThePlainSumOverThePairs) {
  struct Case {
    bool sameLength;
    float gapOpen;
  };
  for (const Case& c : {Case{false, 10.375f}, Case{true, 10.0f}, Case{true, 10.375f}, Case{false, 10.0f}}) {
    SCOPED_TRACE(testing::Message() << "same length " << c.sameLength << ", opening " << c.gapOpen);
    auto& e = align::Engine();
    const int rows = 23;
    std::mt19937 random(7);
    for (int r = 0; r < rows; ++r) {
      const std::string letters(static_cast<size_t>(c.sameLength ? 61 : 40 + (r * 13) % 37), 'A');
      align::PutClustalSequence(r, static_cast<int>(letters.size()), rows, letters.c_str());
    }
    align::PutClustalSequence(0, 0, rows, nullptr);
    for (int s = 1; s <= rows; ++s) {
      align::SequenceRow& row = e.sequenceRows[s];
      const int length = e.sequenceLengths[s];
      for (int i = 1; i <= length; ++i) {
        const int pick = static_cast<int>(random() % 40);
        row[i] = static_cast<std::uint8_t>(pick < 24   ? pick
                                           : pick < 30 ? align::kInsertedGapCode
                                           : pick < 34 ? align::kInputGapCode
                                                       : pick - 10);
      }
      if (s % 3 == 0)
        for (int i = 1; i <= 5; ++i) row[i] = align::kInsertedGapCode;
      if (s % 4 == 0)
        for (int i = length - 4; i <= length; ++i) row[i] = align::kInputGapCode;
      // Long runs that start at different columns and end together, so
      // that which row's gap opens against which depends on the runs.
      if (s % 5 == 0)
        for (int i = 10 + s; i <= 35; ++i) row[i] = align::kInsertedGapCode;
    }
    e.params.gapOpen = c.gapOpen;
    align::ScoreMatrix blosum;
    align::ExpandMatrix(align::kBlosum45, align::ProteinCrossReference, blosum, true, 100);
    long long expected = 0;
    for (int s1 = 1; s1 <= rows; ++s1) {
      for (int s2 = 1; s2 < s1; ++s2) {
        const align::SequenceRow& r1 = e.sequenceRows[s1];
        const align::SequenceRow& r2 = e.sequenceRows[s2];
        for (int i = 1; i < e.sequenceLengths[s1] && i < e.sequenceLengths[s2]; ++i)
          if (align::IsResidueCode(r1[i]) && align::IsResidueCode(r2[i])) expected += blosum.m[r1[i]][r2[i]];
        const int gaps = align::CountPairGaps(r1, r2, e.sequenceLengths[s1]);
        expected = static_cast<long long>(static_cast<double>(expected) -
                                          static_cast<double>(e.params.gapOpen * 100.0f) * gaps);
      }
    }
    EXPECT_EQ(align::ClustalAlignmentScore(), expected / 100);
  }
}

}  // namespace
