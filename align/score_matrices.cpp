#include "align/score_matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "align/matrix_tables.h"

namespace align {

namespace {

constexpr char kProteinOrder[] = "ABCDEFGHIKLMNPQRSTVWXYZ";
constexpr char kNucleotideOrder[] = "ABCDGHKMNRSTUVWXY";

void FillCrossReference(std::int16_t* xref, const char* order) {
  for (int t = 0; t < kMatrixSize; ++t) xref[t] = -1;
  for (int t = 0; order[t]; ++t) {
    const char* at = std::strchr(kResidueAlphabet, order[t]);
    xref[t] = static_cast<std::int16_t>(at - kResidueAlphabet);
  }
}

}  // namespace

std::int16_t ProteinCrossReference[kMatrixSize];
std::int16_t NucleotideCrossReference[kMatrixSize];

ScoreMatrix& PairwiseScoreMatrix() {
  static ScoreMatrix matrix;
  return matrix;
}

ScoreMatrix& ProfileScoreMatrix() {
  static ScoreMatrix matrix;
  return matrix;
}

void InitMatrixCrossReferences() {
  FillCrossReference(ProteinCrossReference, kProteinOrder);
  FillCrossReference(NucleotideCrossReference, kNucleotideOrder);
}

int ExpandMatrix(const std::int16_t* table, const std::int16_t* xref, ScoreMatrix& matrix, bool keepNegative,
                 int scale) {
  const int n = kMaxResidueCode;
  if (table == nullptr) return 0;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) matrix.m[i][j] = 0;

  int k = 0;
  int letters = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= i; ++j) {
      int a = xref[i];
      int b = xref[j];
      if (a == -1 || b == -1) continue;
      int v = table[k++] * scale;
      if (a == b) {
        matrix.m[a][a] = v;
        ++letters;
      } else {
        matrix.m[a][b] = v;
        matrix.m[b][a] = v;
      }
    }
  }

  const int m = letters - 1;
  double sum = 0;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j < i; ++j) sum += matrix.m[i][j];
  Engine().matavscore = -static_cast<int>(sum / static_cast<double>((m * m - m) / 2));

  if (!keepNegative) {
    int minimum = matrix.m[0][0];
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j)
        if (matrix.m[i][j] < minimum) minimum = matrix.m[i][j];
    if (minimum < 0) {
      for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
          int a = xref[i];
          int b = xref[j];
          if (a == -1 || b == -1) continue;
          matrix.m[a][b] -= minimum;
        }
      }
    }
  }

  for (int i = 0; i < kInsertedGapCode; ++i) {
    matrix.m[i][kInsertedGapCode] = matrix.m[kInsertedGapCode][i] = 0;
    matrix.m[i][kInputGapCode] = matrix.m[kInputGapCode][i] = 0;
  }
  matrix.m[kInsertedGapCode][kInsertedGapCode] = matrix.m[kInputGapCode][kInputGapCode] = 0;
  matrix.m[kInsertedGapCode][kInputGapCode] = matrix.m[kInputGapCode][kInsertedGapCode] = 0;
  return letters + 1;
}

ProfileMatrixChoice SelectProfileMatrix(double meanIdentity, bool distanceFlag, int shorterMeanLength,
                                        bool nucleotide) {
  if (nucleotide) return {kIub, NucleotideCrossReference, 1.0f, 100};
  ProfileMatrixChoice choice{kGonnetPam250, ProteinCrossReference, 0.75f / 2.0f, 100 / 10};
  if (!distanceFlag) return choice;
  if (meanIdentity > 35.0) {
    choice.table = kGonnetPam80;
    choice.scaleFactor /= 2.0f;
  } else if (meanIdentity > 25.0) {
    choice.table = shorterMeanLength < 100 ? kGonnetPam250 : kGonnetPam120;
  } else {
    choice.table = shorterMeanLength < 100 ? kGonnetPam350 : kGonnetPam160;
  }
  return choice;
}

void WeightTransitions(ScoreMatrix& matrix, float weight) {
  const std::int16_t* x = NucleotideCrossReference;
  int a = x[0];
  int t = static_cast<int>(weight * static_cast<float>(matrix.m[a][a]));
  const int pairs[3][2] = {{0, 4}, {2, 11}, {2, 12}};
  for (const auto& p : pairs) {
    matrix.m[x[p[0]]][x[p[1]]] = t;
    matrix.m[x[p[1]]][x[p[0]]] = t;
  }
}

int CountPairGaps(const SequenceRow& row1, const SequenceRow& row2, int length) {
  auto isGap = [](const SequenceRow& row, int i) {
    return i >= static_cast<int>(row.size()) || row[i] > kMaxResidueCode;
  };
  int count = 0;
  int qPrev = 0;
  int rPrev = 0;
  for (int i = 1; i < length; ++i) {
    bool q = isGap(row1, i);
    bool r = isGap(row2, i);
    if ((qPrev <= rPrev && q && !r) || (qPrev >= rPrev && r && !q)) ++count;
    qPrev = q ? qPrev + 1 : 0;
    rPrev = r ? rPrev + 1 : 0;
  }
  return count;
}

namespace {

constexpr int kOtherCode = kMaxResidueCode + 1;  // no residue: a gap, the row's end, past the row
constexpr int kScoreCodes = kOtherCode + 1;
using PairTable = int[kScoreCodes][kScoreCodes];

// The score of every pair of rows, one pair at a time: the residue pairs'
// scores before the shorter row's last position, less the gaps opened in
// one row against the other (as CountPairGaps counts them) before the
// first row's last position. The sum is truncated after each pair, as the
// penalty need not be whole.
long long ScoreByPairs(const std::vector<std::vector<std::uint8_t>>& codes, const PairTable& table, double gapPenalty) {
  AlignmentEngineState& e = Engine();
  long long score = 0;
  for (int s1 = 1; s1 <= e.sequenceCount; ++s1) {
    const int l1 = e.sequenceLengths[s1];
    const std::uint8_t* r1 = codes[static_cast<size_t>(s1)].data();
    for (int s2 = 1; s2 < s1; ++s2) {
      const int l2 = e.sequenceLengths[s2];
      const std::uint8_t* r2 = codes[static_cast<size_t>(s2)].data();
      long long pairScore = 0;
      int gaps = 0;
      int qPrev = 0;
      int rPrev = 0;
      const int scored = std::min(l1, l2);
      for (int i = 1; i < l1; ++i) {
        const int c1 = r1[i];
        const int c2 = r2[i];
        if (i < scored) pairScore += table[c1][c2];
        const bool q = c1 == kOtherCode;
        const bool r = c2 == kOtherCode;
        if ((qPrev <= rPrev && q && !r) || (qPrev >= rPrev && r && !q)) ++gaps;
        qPrev = q ? qPrev + 1 : 0;
        rPrev = r ? rPrev + 1 : 0;
      }
      score += pairScore;
      // In double, so that long alignments keep every unit of the sum.
      double penalty = gapPenalty * gaps;
      score = static_cast<long long>(static_cast<double>(score) - penalty);
    }
  }
  return score;
}

// The same sum a column at a time, when every row has the same length and
// the penalty of a gap is whole (so that no pair's truncation can change
// the sum): each column's residue pairs from how often each code occurs in
// it, and its gaps from the gap runs that end before it. A gap at a column
// opens against a row with a residue there when the gapped row's run before
// the column is no longer than the other row's; the rule is the same either
// way round, so each pair of rows counts once.
long long ScoreByColumns(const std::vector<std::vector<std::uint8_t>>& codes, const PairTable& table,
                         long long gapPenalty, int length) {
  const int n = Engine().sequenceCount;
  std::vector<int> run(static_cast<size_t>(n) + 1, 0);
  std::vector<int> gapRuns, residueRuns;
  long long pairScore = 0;
  long long gaps = 0;
  for (int i = 1; i < length; ++i) {
    long long count[kScoreCodes] = {};
    gapRuns.clear();
    residueRuns.clear();
    for (int s = 1; s <= n; ++s) {
      const int c = codes[static_cast<size_t>(s)][static_cast<size_t>(i)];
      ++count[c];
      if (c == kOtherCode) {
        gapRuns.push_back(run[static_cast<size_t>(s)]);
        ++run[static_cast<size_t>(s)];
      } else {
        residueRuns.push_back(run[static_cast<size_t>(s)]);
        run[static_cast<size_t>(s)] = 0;
      }
    }
    for (int a = 0; a < kScoreCodes; ++a) {
      if (count[a] == 0) continue;
      pairScore += count[a] * (count[a] - 1) / 2 * table[a][a];
      for (int b = a + 1; b < kScoreCodes; ++b) pairScore += count[a] * count[b] * table[a][b];
    }
    if (gapRuns.empty() || residueRuns.empty()) continue;
    std::sort(gapRuns.begin(), gapRuns.end());
    std::sort(residueRuns.begin(), residueRuns.end());
    // For each gapped row, the residue rows whose run is at least as long.
    size_t shorter = 0;
    for (int g : gapRuns) {
      while (shorter < residueRuns.size() && residueRuns[shorter] < g) ++shorter;
      gaps += static_cast<long long>(residueRuns.size() - shorter);
    }
  }
  return pairScore - gapPenalty * gaps;
}

}  // namespace

long long ClustalAlignmentScore() {
  static ScoreMatrix matrix;
  ExpandMatrix(kBlosum45, ProteinCrossReference, matrix, true, 100);
  AlignmentEngineState& e = Engine();
  // Each row once as indexes into the residues' scores, with one more index
  // for every place that holds no residue (a gap, the row's end, past the
  // row): it scores 0 against everything and counts as a gap.
  PairTable table = {};
  bool symmetric = true;
  for (int a = 0; a <= kMaxResidueCode; ++a) {
    for (int b = 0; b <= kMaxResidueCode; ++b) {
      table[a][b] = matrix.m[a][b];
      symmetric = symmetric && matrix.m[a][b] == matrix.m[b][a];
    }
  }
  int longest = 0;
  bool sameLengths = true;
  for (int s = 1; s <= e.sequenceCount; ++s) {
    longest = std::max(longest, e.sequenceLengths[s]);
    sameLengths = sameLengths && e.sequenceLengths[s] == e.sequenceLengths[1];
  }
  std::vector<std::vector<std::uint8_t>> codes(static_cast<size_t>(e.sequenceCount) + 1);
  for (int s = 1; s <= e.sequenceCount; ++s) {
    const SequenceRow& row = e.sequenceRows[s];
    std::vector<std::uint8_t>& c = codes[static_cast<size_t>(s)];
    c.assign(static_cast<size_t>(longest) + 1, kOtherCode);
    for (size_t i = 1; i < c.size() && i < row.size(); ++i) c[i] = IsResidueCode(row[i]) ? row[i] : kOtherCode;
  }
  const double gapPenalty = static_cast<double>(e.params.gapOpen * 100.0f);
  const bool wholePenalty = gapPenalty == std::floor(gapPenalty) && std::fabs(gapPenalty) < 1e9;
  long long score = sameLengths && symmetric && wholePenalty && e.sequenceCount >= 2
                        ? ScoreByColumns(codes, table, static_cast<long long>(gapPenalty), longest)
                        : ScoreByPairs(codes, table, gapPenalty);
  score /= 100;
  ClustalInfo("Alignment Score %lld", score);
  return score;
}

}  // namespace align
