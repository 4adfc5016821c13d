// Position-specific gap penalties, profiles, the profile alignment and the
// group-alignment step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "align/pairwise_alignment.h"
#include "align/profile_alignment.h"
#include "align/profile_building.h"
#include "align/progressive_alignment.h"
#include "test_support.h"

namespace {

using align_test::EngineTest;

// A letter's code is its offset in kResidueAlphabet, so every letter passed in must occur there,
// or strchr finds no position to subtract from. The gap is tested first because it takes a code of
// its own.
std::vector<std::uint8_t> ProfileRow(const std::string& letters) {
  std::vector<std::uint8_t> row;
  for (char c : letters)
    row.push_back(c == '-' ? align::kInsertedGapCode
                           : static_cast<std::uint8_t>(std::strchr(align::kResidueAlphabet, c) - align::kResidueAlphabet));
  row.push_back(align::kProfileRowEnd);
  return row;
}

class GapPenaltyTest : public EngineTest {
 protected:
  // Openings and extensions of positions 0..length-1 (columns 1..length).
  std::vector<std::pair<int, int>> Penalties(const std::vector<std::string>& rows, int open = 100,
                                             int extend = 20) {
    align::ProfileRows profileRows;
    for (const auto& r : rows) profileRows.push_back(ProfileRow(r));
    int length = static_cast<int>(rows[0].size());
    // Column 0 stands before the first position and column length + 1 after the last, so position
    // p is read back from column p + 1. Both penalties of column 0 must stay 0, which each call
    // checks.
    align::Profile profile(length + 2, align::ProfileColumn{});
    align::CalcGapPenalties(profileRows, gaps_, profile, 0, static_cast<int>(rows.size()), length, open, extend);
    std::vector<std::pair<int, int>> out;
    for (int p = 0; p < length; ++p)
      out.emplace_back(profile[p + 1][align::kGapOpenEntry], profile[p + 1][align::kGapExtendEntry]);
    EXPECT_EQ(profile[0][align::kGapOpenEntry], 0);
    EXPECT_EQ(profile[0][align::kGapExtendEntry], 0);
    return out;
  }
  // Gap counts by position, kept from the latest Penalties call so that a test can look at them
  // afterwards.
  std::vector<int> gaps_;
};

TEST_F(GapPenaltyTest, GapColumnsAreCheaperToOpen) {
  auto all = Penalties({"FF-FF", "FF-FF"});
  EXPECT_EQ(all[2], std::make_pair(1, 10));  // trunc(open x 0) raised to 1, extend / 2
  // One gap in two rows leaves half of the opening, 100 x 0.5 = 50. The extension is halved just
  // as in the full gap column, 20 / 2 = 10.
  auto half = Penalties({"FF-FF", "FFFFF"});
  EXPECT_EQ(half[2], std::make_pair(50, 10));
}

// At distance d from the gap the factor is 4 - d / 2, so d = 1, 2, 3 give 350, 300 and 250 on both
// sides. In the gap column itself one row of two has the gap, hence 50.
TEST_F(GapPenaltyTest, PositionsNearAGapAreDearer) {
  // F has the residue factor 1.0, so only the distance to the gap counts.
  auto p = Penalties({"FFFFFF-FFFFFFF", "FFFFFFFFFFFFFF"});
  // After the run the walk marks d positions, so the fourth one gets x 2.0.
  const std::vector<int> open = {100, 100, 100, 250, 300, 350, 50, 350, 300, 250, 200, 100, 100, 0};
  for (size_t i = 0; i < open.size(); ++i) EXPECT_EQ(p[i].first, open[i]) << i;
  EXPECT_EQ(p[13].second, 0);  // the last position is free
  EXPECT_EQ(p[12].second, 20);
}

TEST_F(GapPenaltyTest, ResidueAndHydrophilicFactors) {
  auto glycine = Penalties({"WWWGWWW"});
  EXPECT_EQ(glycine[3].first, 41);
  // A run of four glycines gets the factor 0.5 in place of the residue factor, not on top of it,
  // so the opening is 50. Three in a row are too few, and the residue factor that gave 41 for the
  // single glycine applies again.
  auto run4 = Penalties({"WWGGGGWW"});
  for (int i = 2; i < 6; ++i) EXPECT_EQ(run4[i].first, 50) << i;
  auto run3 = Penalties({"WWGGGWW"});
  EXPECT_EQ(run3[2].first, 41);
}

TEST_F(GapPenaltyTest, EndGapsAreNotCounted) {
  Penalties({"--FFFF--", "FFFFFFFF"});
  for (int p = 0; p < 8; ++p) EXPECT_EQ(gaps_[p], 0) << p;
}

TEST_F(GapPenaltyTest, NucleotideSidesOnlyReduceInGapColumns) {
  // The residue type must be set before the call. With it, the neighbour of the gap stays at 100,
  // where the protein rule above would give 350.
  align::Engine().isNucleic = true;
  auto p = Penalties({"ACGTAC-GTACG", "ACGTACGGTACG"});
  EXPECT_EQ(p[5].first, 100);  // next to the gap: unchanged
  EXPECT_EQ(p[6].first, 50);
  EXPECT_EQ(p[1].first, 100);
}

TEST_F(GapPenaltyTest, ScoreProfileOfAFullGapColumnIsZero) {
  align::ProfileRows rows = {ProfileRow("WW-W"), ProfileRow("WW-W")};
  align::Profile profile(6, align::ProfileColumn{});
  // This call fills gaps_, which CalcScoreProfile takes as input, so it has to come first.
  align::CalcGapPenalties(rows, gaps_, profile, 0, 2, 4, 100, 20);
  align::ScoreMatrix m;
  for (auto& row : m.m)
    for (int& v : row) v = 7;
  align::CalcScoreProfile(profile, rows, gaps_, align::ScoreMatrix{}, {100, 100}, 4, 0, 2);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(profile[3][r], 0);
  align::CalcFrequencyProfile(profile, rows, {30, 70}, 4, 0, 2);
  EXPECT_EQ(profile[1][20], 10);  // both rows W
}

TEST(AlignDisplacementList, InsertionAfterDeletionIsStoredBeforeIt) {
  align::DisplacementList list;
  list.AppendDeletion(2);
  list.AppendInsertion(3);
  EXPECT_EQ(list.steps, (std::vector<int>{0, 3, -2}));
  // The deletion remains the last step although the insertion came later. The next deletion can
  // therefore grow it from -2 to -3 instead of adding an entry.
  EXPECT_EQ(list.lastStep, -2);
  list.AppendDeletion(1);
  EXPECT_EQ(list.steps, (std::vector<int>{0, 3, -3}));
  // The match adds a 0 and parts the insertion from the deletion, so this time the insertion goes
  // to the end of the list.
  list.AppendMatch();
  list.AppendInsertion(1);
  EXPECT_EQ(list.steps, (std::vector<int>{0, 3, -3, 0, 1}));
}

class GroupAlignmentTest : public EngineTest {
 protected:
  // Stores the rows one by one, then closes the set with a call that has no text; the penalties
  // are set after that. Weights share 100 by integer division, so three rows get 33 each.
  void Put(const std::vector<std::string>& rows) {
    int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i)
      align::PutClustalSequence(i, static_cast<int>(rows[i].size()), n, rows[i].c_str(),
                                ("s" + std::to_string(i + 1)).c_str());
    align::PutClustalSequence(0, 0, n, nullptr);
    align::SetAllGapPenalties();
    for (int i = 0; i < n; ++i) align::Engine().sequenceWeights[i] = 100 / n;
  }
  // marks gives the side of each row, 1 or 2, and 0 leaves a row out. ProfileAlign counts rows
  // from 1, so the marks move up by one and element 0 is unused.
  int Align(const std::vector<int>& marks) {
    std::vector<int> m(marks.size() + 1, 0), aligned(marks.size() + 1, 1);
    for (size_t i = 0; i < marks.size(); ++i) m[i + 1] = marks[i];
    return align::ProfileAlign(m, aligned);
  }
};

TEST_F(GroupAlignmentTest, IdenticalRowsAlignColumnForColumn) {
  Put({"MKVLAAGIHW", "MKVLAAGIHW"});
  EXPECT_GT(Align({1, 2}), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MKVLAAGIHW", "MKVLAAGIHW"}));
}

TEST_F(GroupAlignmentTest, OverhangsCostNothing) {
  Put({"GGGGGWYWCHMWCWGGGGG", "WYWCHMWCW"});
  Align({1, 2});
  EXPECT_EQ(Rows()[1], "-----WYWCHMWCW-----");
}

TEST_F(GroupAlignmentTest, EmptySecondSideIsOneDeletion) {
  Put({"MKVLA", ""});
  EXPECT_EQ(Align({1, 2}), 0);
  EXPECT_EQ(align::LastProfileDisplacements().steps, (std::vector<int>{0, -5}));
  EXPECT_EQ(Rows()[1], "-----");
}

TEST_F(GroupAlignmentTest, LargerSideBecomesSideOneAndEmptySidesDoNothing) {
  Put({"MKVLAW", "MKVLAW", "MKVLAW"});
  // Two rows on side two outnumber the one on side one, so the sides are switched; with 1, 1, 2
  // they stay. Without a row on side two there is nothing to align and the result is 0.
  Align({1, 2, 2});
  EXPECT_TRUE(align::LastGroupAlignment().profilesSwitched);
  Align({1, 1, 2});
  EXPECT_FALSE(align::LastGroupAlignment().profilesSwitched);
  EXPECT_EQ(Align({1, 1, 0}), 0);
}

TEST_F(GroupAlignmentTest, InsertedGapsGoIntoEveryRowOfTheSide) {
  Put({"MKVLAWHHEEKLWCM", "MKVLAWHHEEKLWCM", "MKVLAWEEKLWCM"});
  Align({1, 1, 2});
  auto rows = Rows();
  EXPECT_EQ(rows[0].size(), 15u);
  EXPECT_EQ(rows[2].size(), 15u);
  EXPECT_EQ(std::count(rows[2].begin(), rows[2].end(), '-'), 2);
  EXPECT_EQ(rows[0], "MKVLAWHHEEKLWCM");
}

TEST_F(GroupAlignmentTest, ProteinBasePenaltiesFollowIdentityAndLengths) {
  align::Engine().params.gapOpen = 10.0f;
  align::Engine().params.gapExtend = 0.2f;
  align::GroupAlignmentReport r;
  // The base penalties come from Engine().params, so they are set before this call. An extension
  // of 0.2 becomes 20 in integer units, a factor of 100.
  align::ProteinProfilePenalties(50.0, true, 200, 200, r);
  EXPECT_DOUBLE_EQ(r.logdiff, 1.0);
  EXPECT_NEAR(r.logmin, 1.0 / std::log10(200.0), 1e-12);
  EXPECT_EQ(r.profileGapExtend, 20);
  // Gonnet PAM 80 at scale 0.1875: trunc(342 x 0.1875 x 10 / 0.4346).
  EXPECT_EQ(align::Engine().matavscore, 342);
  EXPECT_EQ(r.profileGapOpen, 1475);
  align::ProteinProfilePenalties(50.0, true, 100, 200, r);
  EXPECT_DOUBLE_EQ(r.logdiff, 0.9);  // 1 + 0.5 log10(0.5) = 0.849, raised
}

TEST_F(GroupAlignmentTest, PercentIdentityCountsOnlyResiduesOfTheFirstRow) {
  // D faces a gap, so it counts as compared but not as identical: 3 of 4 is 75%.
  Put({"AZ-CDE", "AZAC-E"});
  // counted: A, C, D, E (Z and the gap are not); identical: A, C, E.
  EXPECT_FLOAT_EQ(align::PercentIdentity(1, 2), 75.0f);
}

}  // namespace
