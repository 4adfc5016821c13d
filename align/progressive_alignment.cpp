/*
 * Builds a multiple alignment by joining groups of rows in the engine's store. ProfileAlign is the
 * step that the three drivers share: it takes slots marked 1 and 2, turns each side into a
 * profile, aligns the two and writes the gapped rows back over the old ones. ProgressiveAlign
 * calls it for each group of the guide tree and then for each delayed sequence, while
 * PrepareProfileAlignment and AlignProfilePair call it once for two given profiles. The calls
 * communicate through the engine state, so tmat and sequenceWeights must be filled before each
 * join.
 */
#include "align/progressive_alignment.h"

#include <algorithm>
#include <cmath>

#include "align/engine_state.h"
#include "align/guide_tree.h"
#include "align/matrix_tables.h"
#include "align/profile_alignment.h"
#include "align/score_matrices.h"

namespace align {

namespace {

GroupAlignmentReport& Report() {
  static GroupAlignmentReport report;
  return report;
}

// The shorter mean length of the previous group alignment stands in when a
// side has no residues at all.
int& RememberedMinLength() {
  // Stays 0 until a protein group alignment has had residues on both sides.
  static int minlen = 0;
  return minlen;
}

// Slots count from 1 but sequenceWeights counts from 0, so the weight of slot 1 is element 0.
int& WeightOf(int slot) { return Engine().sequenceWeights[slot - 1]; }

}  // namespace

const GroupAlignmentReport& LastGroupAlignment() { return Report(); }

// Shorter profiles and profiles of unequal length get a different opening penalty through logmin
// and logdiff. With mean lengths 100 and 200, logmin is 1 / log10(100) = 0.5 and logdiff is 1 +
// 0.5 * log10(0.5), about 0.85, which is raised to 0.9; gapOpen is then divided by 0.45.
void ProteinProfilePenalties(double pcid, bool distances, int meanLength1, int meanLength2,
                             GroupAlignmentReport& report) {
  AlignmentEngineState& e = Engine();
  int& minlen = RememberedMinLength();
  if (meanLength1 == 0 || meanLength2 == 0) {
    report.logmin = 1.0;
    report.logdiff = 1.0;
  } else {
    minlen = std::min(meanLength1, meanLength2);
    int maxlen = std::max(meanLength1, meanLength2);
    report.logmin = 1.0 / std::log10(static_cast<double>(minlen));
    if (meanLength1 == meanLength2) {
      report.logdiff = 1.0;
    } else {
      report.logdiff = 1.0 + 0.5 * std::log10(static_cast<double>(minlen) / static_cast<double>(maxlen));
    }
    // The floor takes effect once the shorter length is below about 0.63 of the longer one.
    if (report.logdiff < 0.9) report.logdiff = 0.9;
  }
  ProfileMatrixChoice choice = SelectProfileMatrix(pcid, distances, minlen, false);
  // Must run before the opening penalty is computed, because ExpandMatrix sets the matavscore that
  // the penalty is multiplied by.
  ExpandMatrix(choice.table, choice.crossReference, ProfileScoreMatrix(), e.params.negativeMatrix,
               choice.integerScale);
  float q = static_cast<float>(e.params.gapOpen / (report.logdiff * report.logmin));
  report.profileGapOpen =
      static_cast<int>(e.matavscore * static_cast<double>(choice.scaleFactor) * static_cast<double>(q));
  report.profileGapExtend = static_cast<int>(static_cast<double>(e.params.gapExtend) * 100.0);
}

// Counts only positions where slot1 holds a residue code below kMaxResidueCode, so a gap in slot2
// lowers the result while a gap in slot1 is ignored. Swapping the slots can therefore change the
// value. If slot1 has 4 such residues and slot2 matches 3 of them, the result is 75; with nothing
// to count it is 0.
float PercentIdentity(int slot1, int slot2) {
  const AlignmentEngineState& e = Engine();
  const SequenceRow& r1 = e.sequenceRows[slot1];
  const SequenceRow& r2 = e.sequenceRows[slot2];
  int counted = 0;
  int identical = 0;
  for (int i = 1; i <= e.sequenceLengths[slot1] && i <= e.sequenceLengths[slot2]; ++i) {
    int a = r1[i];
    if (a >= 0 && a <= kMaxResidueCode - 1) {
      ++counted;
      if (r2[i] == a) ++identical;
    }
  }
  return counted == 0 ? 0.0f : 100.0f * static_cast<float>(identical) / static_cast<float>(counted);
}

// Returns the score divided by 100, or 0 without touching any row when either side is empty. The
// marks are taken by value because they are cleared and swapped here, and the caller's groups must
// not change.
int ProfileAlign(std::vector<int> marks, const std::vector<int>& alignedFlags) {
  EnsureDistanceMatrix();
  AlignmentEngineState& e = Engine();
  GroupAlignmentReport& report = Report();
  const int n = e.sequenceCount;
  int c1 = 0;
  int c2 = 0;
  for (int s = 1; s <= n; ++s) {
    // Sequences not yet in the alignment drop out of their group here; this is how
    // ProgressiveAlign holds back divergent ones.
    if (!alignedFlags[s]) marks[s] = 0;
    if (marks[s] == 1) ++c1;
    if (marks[s] == 2) ++c2;
  }
  if (c1 == 0 || c2 == 0) return 0;
  // The side with more sequences becomes side 1, which gets the score profile; the other gets the
  // frequency profile. Equal counts keep their sides.
  report.profilesSwitched = c2 > c1;
  if (report.profilesSwitched) {
    for (int s = 1; s <= n; ++s) {
      if (marks[s] == 1) {
        marks[s] = 2;
      } else if (marks[s] == 2) {
        marks[s] = 1;
      }
    }
    std::swap(c1, c2);
  }

  double sum = 0.0;
  for (int i = 1; i <= n; ++i)
    if (marks[i] == 1)
      for (int j = 1; j <= n; ++j)
        if (marks[j] == 2) sum += e.tmat[i][j];
  // Mean of tmat over the pairs that cross the two sides, so 2 against 3 sequences average 6
  // values. It affects the matrix choice only for proteins whose tree has distances.
  report.pcid = sum / (static_cast<double>(c1) * c2);

  std::vector<int> side1, side2;
  int length1 = 0;
  int length2 = 0;
  for (int s = 1; s <= n; ++s) {
    if (marks[s] == 1) {
      side1.push_back(s);
      length1 = std::max(length1, e.sequenceLengths[s]);
    } else if (marks[s] == 2) {
      side2.push_back(s);
      length2 = std::max(length2, e.sequenceLengths[s]);
    }
  }
  ProfileRows rows;
  std::vector<int> weights;
  auto addRow = [&](int slot, int length) {
    // Store rows start at index 1 and these rows at 0. Rows shorter than their side's longest are
    // filled up with inserted gaps, so that every row of a side has the same length before the end
    // code.
    std::vector<std::uint8_t> row(length + 1, kInsertedGapCode);
    const SequenceRow& source = e.sequenceRows[slot];
    for (int i = 1; i <= e.sequenceLengths[slot]; ++i) row[i - 1] = source[i];
    row[length] = kProfileRowEnd;
    rows.push_back(std::move(row));
    weights.push_back(WeightOf(slot));
  };
  for (int s : side1) addRow(s, length1);
  for (int s : side2) addRow(s, length2);
  e.maxAlignmentLength = length1 + length2 + 2;

  auto meanLength = [&](size_t from, size_t to, int length) {
    int count = 0;
    for (size_t r = from; r < to; ++r)
      for (int p = 0; p < length; ++p)
        if (rows[r][p] != kInsertedGapCode && rows[r][p] != kInputGapCode) ++count;
    // Integer division: two rows with 10 and 13 residues give a mean of 11.
    return to > from ? count / static_cast<int>(to - from) : 0;
  };
  const size_t n1 = side1.size();
  report.meanLength1 = meanLength(0, n1, length1);
  report.meanLength2 = meanLength(n1, rows.size(), length2);

  ScoreMatrix& matrix = ProfileScoreMatrix();
  if (e.isNucleic) {
    ProfileMatrixChoice choice = SelectProfileMatrix(report.pcid, TreeHasDistances(), 0, true);
    ExpandMatrix(choice.table, choice.crossReference, matrix, e.params.negativeMatrix,
                 choice.integerScale);
    WeightTransitions(matrix, e.params.transitionWeight);
    // The factor 100 matches the integer scale with which the nucleotide matrix is expanded.
    report.profileGapOpen = static_cast<int>(static_cast<double>(e.params.gapOpen) * 100.0 * 1.0);
    report.profileGapExtend = static_cast<int>(static_cast<double>(e.params.gapExtend) * 100.0 * 1.0);
  } else {
    ProteinProfilePenalties(report.pcid, TreeHasDistances(), report.meanLength1, report.meanLength2,
                            report);
  }

  Profile profile1(length1 + 2, ProfileColumn{});
  Profile profile2(length2 + 2, ProfileColumn{});
  std::vector<int> gaps;
  const int total = static_cast<int>(rows.size());
  const int first2 = static_cast<int>(n1);
  CalcGapPenalties(rows, gaps, profile1, 0, first2, length1, report.profileGapOpen,
                   report.profileGapExtend);
  // Uses the gaps worked out for side 1, so it has to come before the same vector is passed on for
  // side 2.
  CalcScoreProfile(profile1, rows, gaps, matrix, weights, length1, 0, first2);
  CalcGapPenalties(rows, gaps, profile2, first2, total, length2, report.profileGapOpen,
                   report.profileGapExtend);
  CalcFrequencyProfile(profile2, rows, weights, length2, first2, total);

  ProfilePair pair{&profile1, &profile2, length1, length2};
  int L = 0;
  int score = AlignProfileColumns(pair, rows, first2, L);

  // The rows were added as side 1 then side 2, each in slot order, so r must walk the sides in
  // that same order to return each row to its own slot.
  size_t r = 0;
  for (const std::vector<int>* side : {&side1, &side2}) {
    for (int s : *side) {
      e.sequenceLengths[s] = L;
      ResizeSequenceRow(s, L);
      SequenceRow& row = e.sequenceRows[s];
      for (int i = 1; i <= L; ++i) row[i] = rows[r][i - 1];
      row[L + 1] = kEndOfRowCode;
      ++r;
    }
  }
  // Truncation makes any raw score below 100 come out as 0, which ProgressiveAlign logs as a
  // delayed group.
  return score / 100;
}

// Returns the sequence count, or 0 when the tree or its similarities cannot be obtained. Weights,
// similarities and groups are all derived before the guide tree is cleared. Groups are joined
// first, then the sequences held back are added one at a time, closest first.
int ProgressiveAlign(const std::string& treeName) {
  EnsureDistanceMatrix();
  AlignmentEngineState& e = Engine();
  const int n = e.sequenceCount;
  ClustalInfo("[Multiple Alignment]");
  if (n >= 2 && ReadGuideTree(treeName, 0, n) == 0) return 0;
  ComputeSequenceWeights(0, n, e.sequenceWeights);
  if (ComputeTreeSimilarities(n) == 0) return 0;

  auto similarity = [&](int i, int j) { return e.tmat[i][j]; };
  // Values are cut to whole numbers: a best similarity of 40.9 is kept as 40 and does not pass a
  // cutoff of 40. A lone sequence keeps -1.
  std::vector<int> maxSimilarity(n + 1, -1);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (j != i && similarity(i, j) > maxSimilarity[i]) maxSimilarity[i] = static_cast<int>(similarity(i, j));

  std::vector<std::vector<int>> groups(n + 1, std::vector<int>(n + 1, 0));
  int groupCount = CreateGroups(0, n, groups);
  ClustalInfo("There are %d groups", groupCount);
  if (n >= 2) ClearGuideTree();
  ClustalInfo("Aligning...");

  std::vector<int> alignedFlags(n + 1, 0);
  int joinedCount = 0;
  // Progress: the sequences joined into the alignment.
  ReportAlignmentProgress("Multiple alignment", 0, n);
  for (int g = 1; g <= groupCount; ++g) {
    if (g > 1) ReportAlignmentProgress("Multiple alignment", joinedCount, n);
    int entries = 0;
    for (int i = 1; i <= n; ++i) {
      if (groups[g][i] != 0 && maxSimilarity[i] > e.params.divergenceCutoff) {
        ++entries;
        // A sequence recurs in later groups, so its place in the output order is recorded only the
        // first time.
        if (!alignedFlags[i]) {
          e.outputOrder[++joinedCount] = i;
          alignedFlags[i] = 1;
        }
      }
    }
    int score = entries > 0 ? ProfileAlign(groups[g], alignedFlags) : 0;
    if (entries > 0 && score > 0) {
      ClustalInfo("Group %d: Sequences:%4d      Score:%d", g, entries, score);
    } else {
      ClustalInfo("Group %d:                     Delayed", g);
    }
  }
  groups.clear();
  // The loop below overwrites sequenceWeights in each round, and every round has to start from the
  // tree's weights.
  std::vector<int> treeWeights = e.sequenceWeights;

  // If no sequence passed the cutoff, one member of the most similar pair becomes the seed, since
  // the loop below needs something to align against.
  if (joinedCount == 0) {
    double best = -1.0;
    int first = 1;
    for (int i = 1; i <= n; ++i)
      for (int j = i + 1; j <= n; ++j)
        if (similarity(i, j) > best) {
          best = similarity(i, j);
          first = i;
        }
    if (n >= 1) {
      alignedFlags[first] = 1;
      e.outputOrder[++joinedCount] = first;
    }
  }

  while (joinedCount < n) {
    for (int i = 1; i <= n; ++i) {
      if (alignedFlags[i]) continue;
      maxSimilarity[i] = -1;
      for (int j = 1; j <= n; ++j)
        if (alignedFlags[j] && similarity(i, j) > maxSimilarity[i])
          maxSimilarity[i] = static_cast<int>(similarity(i, j));
    }
    int next = 0;
    int best = -1;
    for (int i = 1; i <= n; ++i) {
      if (!alignedFlags[i] && maxSimilarity[i] > best) {
        best = maxSimilarity[i];
        next = i;
      }
    }
    // No similarity was above -1, so the first waiting sequence is taken to make sure that the
    // loop advances.
    if (next == 0) {
      for (int i = 1; i <= n && next == 0; ++i)
        if (!alignedFlags[i]) next = i;
    }
    if (!e.params.noWeights) {
      int sum = 0;
      for (int j = 1; j <= n; ++j) {
        if (!alignedFlags[j]) continue;
        // Aligned sequences closer to the incoming one count more. The products are then scaled to
        // about 100 in total: 300 and 100 become 75 and 25.
        WeightOf(j) = static_cast<int>(treeWeights[j - 1] * similarity(j, next));
        sum += WeightOf(j);
      }
      // All products were 0: equal weights replace them and avoid a division by zero.
      if (sum == 0) {
        for (int j = 1; j <= n; ++j) WeightOf(j) = 1;
        sum = n;
      }
      for (int j = 1; j <= n; ++j) {
        if (!alignedFlags[j]) continue;
        WeightOf(j) = WeightOf(j) * 100 / sum;
        if (WeightOf(j) < 1) WeightOf(j) = 1;
      }
    }
    std::vector<int> marks(n + 1, 0);
    for (int j = 1; j <= n; ++j) marks[j] = alignedFlags[j] ? 1 : 0;
    marks[next] = 2;
    // Has to be set before the call, as ProfileAlign clears the mark of any sequence not flagged
    // as aligned.
    alignedFlags[next] = 1;
    int score = ProfileAlign(marks, alignedFlags);
    ClustalInfo("Sequence:%d     Score:%d", next, score);
    e.outputOrder[++joinedCount] = next;
    ReportAlignmentProgress("Multiple alignment", joinedCount, n);
  }
  ReportAlignmentProgress("Multiple alignment", n, n);
  // Kept for the action, which makes it the last alignment's score once
  // the alignment is written.
  e.alignmentScore = ClustalAlignmentScore();
  return n;
}

// Aligns the first profile1Count sequences against the rest with equal weights, then fills tmat
// with distances from 0 to 1 taken from the aligned rows. At least one sequence must be held,
// because 100 is divided by the count.
int PrepareProfileAlignment() {
  EnsureDistanceMatrix();
  AlignmentEngineState& e = Engine();
  const int n = e.sequenceCount;
  for (int s = 1; s <= n; ++s) WeightOf(s) = 100 / n;
  // Without distances the matrix choice ignores the mean identity, which tmat cannot supply yet at
  // this point.
  SetTreeHasDistances(false);
  std::vector<int> marks(n + 1, 0);
  std::vector<int> aligned(n + 1, 1);
  for (int s = 1; s <= n; ++s) marks[s] = s <= e.profile1Count ? 1 : 2;
  int score = ProfileAlign(marks, aligned);
  ClustalInfo("Sequences:%d      Score:%d", n, score);
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      e.tmat[i][j] = e.tmat[j][i] = (100.0 - PercentIdentity(i, j)) / 100.0;
    }
  }
  return n;
}

// Aligns two profiles using one guide tree for each. The first tree is cleared before the second
// is read, and each weight call covers only its own side: slots 1 to p, then p + 1 to n.
int AlignProfilePair(const std::string& tree1Name, const std::string& tree2Name) {
  EnsureDistanceMatrix();
  AlignmentEngineState& e = Engine();
  const int n = e.sequenceCount;
  const int p = e.profile1Count;
  ClustalInfo("[Multiple Alignment]");
  if (p >= 2 && ReadGuideTree(tree1Name, 0, p) == 0) return 0;
  ComputeSequenceWeights(0, p, e.sequenceWeights);
  if (p >= 2) ClearGuideTree();
  if (n - p >= 2 && ReadGuideTree(tree2Name, p, n) == 0) return 0;
  ComputeSequenceWeights(p, n, e.sequenceWeights);
  if (n - p >= 2) ClearGuideTree();

  // Turns distances into percent similarities in place, so 0.2 becomes 80. This must happen
  // exactly once after tmat was filled with distances.
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) e.tmat[i][j] = e.tmat[j][i] = 100.0 - 100.0 * e.tmat[i][j];

  std::vector<int> w(e.sequenceWeights.begin(), e.sequenceWeights.begin() + n);
  int sum = 0;
  for (int i = 1; i <= n; ++i) {
    bool inFirst = i <= p;
    int m = inFirst ? 0 : -1;
    // Only sequences of the other profile are compared, so a weight rises with the closeness to
    // the opposite side.
    for (int j = inFirst ? p + 1 : 1; j <= (inFirst ? n : p); ++j) {
      int similarity = static_cast<int>(e.tmat[i][j]);
      if (similarity > m) m = similarity;
    }
    WeightOf(i) = m * w[i - 1];
    sum += WeightOf(i);
  }
  if (sum == 0) {
    for (int i = 1; i <= n; ++i) WeightOf(i) = 1;
    sum = n;
  }
  for (int i = 1; i <= n; ++i) {
    // Both sides are scaled by one common sum, and the lower limit of 1 keeps every sequence in
    // play.
    WeightOf(i) = WeightOf(i) * 100 / sum;
    if (WeightOf(i) < 1) WeightOf(i) = 1;
  }

  ClustalInfo("Aligning...");
  std::vector<int> marks(n + 1, 0);
  std::vector<int> aligned(n + 1, 1);
  for (int s = 1; s <= n; ++s) marks[s] = s <= p ? 1 : 2;
  int score = ProfileAlign(marks, aligned);
  ClustalInfo("Sequences:%d      Score:%d", n, score);
  for (int j = 1; j <= n; ++j) e.outputOrder[j] = j;
  return n;
}

}  // namespace align
