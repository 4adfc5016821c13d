// The pairwise distances of the fast passes (vector lanes, shared work,
// narrow integers with their overflow fall-back) held against the plain
// cell-by-cell recurrences written out here, on random sets that reach the
// corners: rows of one residue against long ones, gap codes at the ends and
// inside, codes outside the matrix, identical and unrelated rows, rows long
// enough to pass the narrow integers' range, and nucleic acids.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "align/pairwise_alignment.h"
#include "align/score_matrices.h"
#include "test_support.h"

namespace {

using align::DisplacementList;
using align::SequenceRow;
using align_test::EngineTest;

// The pair's recurrences, one cell at a time, as the method defines them.
struct ReferencePair {
  ReferencePair(const align::ScoreMatrix& scores, const SequenceRow& first, const SequenceRow& second)
      : matrix(scores), rowI(first), rowJ(second) {}
  const align::ScoreMatrix& matrix;
  const SequenceRow& rowI;
  const SequenceRow& rowJ;
  int g = 0;
  int h = 0;
  std::vector<int> HH, DD, RR, SS;
  DisplacementList list;

  int S(int a, int b) const { return matrix.at(rowI[a], rowJ[b]); }
  int StartCost(int k, int tb) const { return k <= 0 ? 0 : tb + h * k; }
  int EndCost(int k, int te) const { return k <= 0 ? 0 : te + h * k; }

  int Global(int A, int B, int M, int N, int tb, int te) {
    if (N <= 0) {
      if (M > 0) list.AppendDeletion(M);
      return -StartCost(M, tb);
    }
    if (M <= 0) {
      list.AppendInsertion(N);
      return -StartCost(N, tb);
    }
    if (M == 1) {
      int best = -(tb + h) - EndCost(N, te);
      const int second = -(te + h) - StartCost(N, tb);
      if (second > best) best = second;
      int bestj = 0;
      for (int j = 1; j <= N; ++j) {
        const int v = S(A + 1, B + j) - EndCost(N - j, te) - StartCost(j - 1, tb);
        if (v > best) {
          best = v;
          bestj = j;
        }
      }
      if (bestj == 0) {
        list.AppendDeletion(1);
        list.AppendInsertion(N);
      } else {
        if (bestj > 1) list.AppendInsertion(bestj - 1);
        list.AppendMatch();
        if (bestj < N) list.AppendInsertion(N - bestj);
      }
      return best;
    }
    const int midi = M / 2;
    HH[0] = 0;
    int t = -tb;
    for (int j = 1; j <= N; ++j) {
      t -= h;
      HH[j] = t;
      DD[j] = t - g;
    }
    t = -tb;
    for (int i = 1; i <= midi; ++i) {
      int s = HH[0];
      t -= h;
      int hh = t;
      HH[0] = hh;
      int f = t - g;
      for (int j = 1; j <= N; ++j) {
        f = std::max(f - h, hh - g - h);
        const int e = std::max(DD[j] - h, HH[j] - g - h);
        hh = std::max({s + S(A + i, B + j), f, e});
        s = HH[j];
        HH[j] = hh;
        DD[j] = e;
      }
    }
    DD[0] = HH[0];
    RR[N] = 0;
    t = -te;
    for (int j = N - 1; j >= 0; --j) {
      t -= h;
      RR[j] = t;
      SS[j] = t - g;
    }
    t = -te;
    for (int i = M - 1; i >= midi; --i) {
      int s = RR[N];
      t -= h;
      int hh = t;
      RR[N] = hh;
      int f = t - g;
      for (int j = N - 1; j >= 0; --j) {
        f = std::max(f - h, hh - g - h);
        const int e = std::max(SS[j] - h, RR[j] - g - h);
        hh = std::max({s + S(A + i + 1, B + j + 1), f, e});
        s = RR[j];
        RR[j] = hh;
        SS[j] = e;
      }
    }
    SS[N] = RR[N];
    int best = HH[0] + RR[0];
    int midj = 0;
    int type = 1;
    for (int j = 0; j <= N; ++j) {
      const int v = HH[j] + RR[j];
      if (v > best || (v == best && HH[j] != DD[j] && RR[j] == SS[j])) {
        best = v;
        midj = j;
      }
    }
    for (int j = N; j >= 0; --j) {
      const int v = DD[j] + SS[j] + g;
      if (v > best) {
        best = v;
        midj = j;
        type = 2;
      }
    }
    if (type == 1) {
      Global(A, B, midi, midj, tb, g);
      Global(A + midi, B + midj, M - midi, N - midj, g, te);
    } else {
      Global(A, B, midi - 1, midj, tb, 0);
      list.AppendDeletion(2);
      Global(A + midi + 1, B + midj, M - midi - 1, N - midj, 0, te);
    }
    return best;
  }
};

bool ReferenceIsGap(int code) { return code == align::kInsertedGapCode || code == align::kInputGapCode; }

// The distance of rows I and J (1.0 for an empty row).
double ReferenceDistance(int I, int J) {
  const align::AlignmentEngineState& e = align::Engine();
  const SequenceRow& rowI = e.sequenceRows[I];
  const SequenceRow& rowJ = e.sequenceRows[J];
  const int n = e.sequenceLengths[I];
  const int m = e.sequenceLengths[J];
  if (n == 0 || m == 0) return 1.0;
  int nResidues = 0, mResidues = 0;
  for (int k = 1; k <= n; ++k) nResidues += ReferenceIsGap(rowI[k]) ? 0 : 1;
  for (int k = 1; k <= m; ++k) mResidues += ReferenceIsGap(rowJ[k]) ? 0 : 1;
  ReferencePair p(align::PairwiseScoreMatrix(), rowI, rowJ);
  if (e.isNucleic) {
    p.g = static_cast<int>(e.params.pairGapOpen * 2.0 * 100.0);
    p.h = static_cast<int>(100.0 * e.params.pairGapExtend);
  } else {
    p.g = align::PairGapOpening(std::min(n, m));
    p.h = static_cast<int>(10.0 * e.params.pairGapExtend);
  }
  const int g = p.g, h = p.h;
  const size_t room = static_cast<size_t>(std::max(n, m)) + 2;
  for (std::vector<int>* v : {&p.HH, &p.DD, &p.RR, &p.SS}) v->assign(room, 0);

  std::vector<int>& HH = p.HH;
  std::vector<int>& DD = p.DD;
  for (int k = 0; k <= m; ++k) {
    HH[k] = 0;
    DD[k] = -g;
  }
  int best = 0, e1 = 0, e2 = 0;
  for (int a = 1; a <= n; ++a) {
    int hh = 0, q = 0, f = -g;
    for (int b = 1; b <= m; ++b) {
      f = std::max(f - h, hh - g - h);
      DD[b] = std::max(DD[b] - h, HH[b] - g - h);
      hh = std::max({q + p.S(a, b), f, DD[b], 0});
      q = HH[b];
      HH[b] = hh;
      if (hh > best) {
        best = hh;
        e1 = a;
        e2 = b;
      }
    }
  }
  int b1 = 1, b2 = 1, cost = 0;
  for (int k = e2; k >= 1; --k) HH[k] = DD[k] = -1;
  bool done = false;
  for (int a = e1; a >= 1 && !done; --a) {
    int hh = -1, f = -1, q = a == e1 ? 0 : -1;
    for (int b = e2; b >= 1; --b) {
      f = std::max(f - h, hh - g - h);
      DD[b] = std::max(DD[b] - h, HH[b] - g - h);
      hh = std::max({q + p.S(a, b), f, DD[b]});
      q = HH[b];
      HH[b] = hh;
      if (hh > cost) {
        cost = hh;
        b1 = a;
        b2 = b;
        if (cost >= best) {
          done = true;
          break;
        }
      }
    }
  }
  p.list.Reset();
  p.Global(b1 - 1, b2 - 1, e1 - b1 + 1, e2 - b2 + 1, 0, 0);
  int identities = 0;
  int x = b1, y = b2;
  for (size_t k = 1; k < p.list.steps.size(); ++k) {
    const int step = p.list.steps[k];
    if (step == 0) {
      const int c = x <= n ? rowI[x] : -1;
      const int d = y <= m ? rowJ[y] : -2;
      if (c == d && !ReferenceIsGap(c)) ++identities;
      ++x;
      ++y;
    } else if (step > 0) {
      y += step;
    } else {
      x -= step;
    }
  }
  float identity = 0.0f;
  if (nResidues > 0 && mResidues > 0)
    identity = 100.0f * static_cast<float>(identities) / static_cast<float>(std::min(nResidues, mResidues));
  return (100.0 - identity) / 100.0;
}

class PairwiseReferenceTest : public EngineTest {
 protected:
  unsigned state_ = 2024;
  unsigned Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }
  // A row of `length` letters drawn from `letters`; a mutated copy of `like`
  // when given (about one change in `rate`).
  std::string Random(int length, const std::string& letters) {
    std::string r;
    for (int i = 0; i < length; ++i) r += letters[Next() % letters.size()];
    return r;
  }
  std::string Mutated(const std::string& like, const std::string& letters, unsigned rate) {
    std::string r;
    for (char c : like) {
      const unsigned roll = Next() % rate;
      if (roll == 0) continue;                                // deleted
      if (roll == 1) r += letters[Next() % letters.size()];   // inserted
      r += roll == 2 ? letters[Next() % letters.size()] : c;  // changed or kept
    }
    return r;
  }
  // Loads the rows; `codes` then overwrites positions (slot, position, code).
  void Load(const std::vector<std::string>& rows, const std::vector<std::vector<int>>& codes = {}) {
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
      const std::string name = "s" + std::to_string(i);
      align::PutClustalSequence(i, static_cast<int>(rows[i].size()), n, rows[i].c_str(), name.c_str());
    }
    align::PutClustalSequence(0, 0, n, nullptr);
    align::SetAllGapPenalties();
    for (const std::vector<int>& c : codes) align::Engine().sequenceRows[c[0]][c[1]] = static_cast<std::uint8_t>(c[2]);
  }
  // Every pair on `threads` threads against the reference.
  void ExpectReferenceDistances(int threads) {
    const int n = align::Engine().sequenceCount;
    align::SetPairwiseThreadCount(threads);
    align::PairwiseAlign(0, n, 0, n);
    int differing = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = i + 1; j <= n; ++j) {
        const double expected = ReferenceDistance(i, j);
        if (align::Engine().tmat[i][j] != expected && ++differing <= 10)
          ADD_FAILURE() << "pair (" << i << ", " << j << ") lengths " << align::Engine().sequenceLengths[i] << " and "
                        << align::Engine().sequenceLengths[j] << ": " << align::Engine().tmat[i][j] << " against "
                        << expected;
      }
    EXPECT_EQ(differing, 0);
  }
};

const std::string kAminoLetters = "ACDEFGHIKLMNPQRSTVWY";

TEST_F(PairwiseReferenceTest, ProteinFamiliesOfManyLengthsAndCorners) {
  std::vector<std::string> rows;
  const std::string root = Random(230, kAminoLetters);
  for (int k = 0; k < 14; ++k) rows.push_back(Mutated(root, kAminoLetters, 4 + k % 6));
  rows.push_back(root.substr(60, 40));                       // a piece of the others
  rows.push_back(root.substr(0, 1));                         // one residue
  rows.push_back("W");                                       // one residue found nowhere near
  rows.push_back(Random(900, kAminoLetters));                // long and unrelated
  rows.push_back(root + root + root);                        // repeats: equal scores at several cells
  rows.push_back(std::string(120, 'W'));                     // the highest score a cell can give, throughout
  rows.push_back(std::string(60, 'G') + "AAAAGGGG");         // low-complexity
  rows.push_back(Random(17, "BZX") + root.substr(100, 50));  // ambiguity codes
  rows.push_back("");                                        // empty
  const int count = static_cast<int>(rows.size());
  // Gap codes at the ends and inside, '-' read as a residue, codes past the
  // alphabet that score nothing.
  Load(rows, {{1, 1, align::kInputGapCode},
              {1, 2, align::kInsertedGapCode},
              {2, static_cast<int>(rows[1].size()), align::kInputGapCode},
              {3, 50, align::kInsertedGapCode},
              {3, 51, align::kInsertedGapCode},
              {4, 7, 24},
              {5, 9, 27},
              {6, 3, 29}});
  ASSERT_EQ(align::Engine().sequenceCount, count);
  ExpectReferenceDistances(1);
  ExpectReferenceDistances(3);
}

TEST_F(PairwiseReferenceTest, RowsWithLongGapRunsAndGapsAtBothEnds) {
  const std::string core = Random(80, kAminoLetters);
  // Row 3 is the first row with its ends and a run of 49 positions made gaps;
  // row 5 is row 4 with gaps before it.
  std::vector<std::vector<int>> codes = {
      {3, 1, align::kInputGapCode}, {3, 80, align::kInputGapCode}, {3, 79, align::kInsertedGapCode}};
  for (int p = 2; p <= 50; ++p) codes.push_back({3, p, align::kInsertedGapCode});
  for (int p = 1; p <= 4; ++p) codes.push_back({5, p, align::kInputGapCode});
  const std::string flanked = std::string(30, 'A') + core.substr(10, 40) + std::string(30, 'A');
  Load({core, "AAAA", core, flanked, "WWWW" + flanked}, codes);
  ExpectReferenceDistances(1);
}

// Rows past the lengths that the side-by-side passes take (and far past
// the range of 16-bit scores: identical rows of this length score more
// than 32,767), beside short ones.
TEST_F(PairwiseReferenceTest, LongestRowsBesideShortOnes) {
  const std::string longRow = Random(4100, kAminoLetters);
  Load({longRow, Mutated(longRow, kAminoLetters, 8), longRow.substr(1000, 300), longRow.substr(4000),
        Random(5, kAminoLetters)});
  ExpectReferenceDistances(2);
}

// Pairs that share their first row are aligned side by side, each from its
// own segment: here segments that end on the first and on the last rows and
// columns, one or two residues long, next to whole rows, with rows made of
// gap codes only (no positive score: an empty segment) among them.
TEST_F(PairwiseReferenceTest, SegmentsOfEveryPlaceAndSizeSideBySide) {
  const std::string root = Random(200, kAminoLetters);
  std::string wrapped = root.substr(150);  // the end of the root, then its start
  wrapped.append(root, 0, 50);
  std::vector<std::string> rows = {root,
                                   root.substr(0, 2),
                                   root.substr(198),
                                   root.substr(0, 30),
                                   root.substr(170),
                                   Mutated(root, kAminoLetters, 5),
                                   "AAAAA",
                                   root.substr(99, 1),
                                   Mutated(root.substr(40, 120), kAminoLetters, 3),
                                   wrapped,
                                   "CCCCC",
                                   Mutated(root, kAminoLetters, 7)};
  // Rows 7 and 11 become gap codes throughout.
  std::vector<std::vector<int>> codes;
  for (int p = 1; p <= 5; ++p) {
    codes.push_back({7, p, align::kInputGapCode});
    codes.push_back({11, p, p % 2 ? align::kInsertedGapCode : align::kInputGapCode});
  }
  Load(rows, codes);
  ExpectReferenceDistances(1);
}

// Gap costs outside the vector form's range (a negative opening, an
// extension that could run past the integer range) take the cell-by-cell
// passes; the parts of every size go through them.
TEST_F(PairwiseReferenceTest, GapCostsOutsideTheVectorRange) {
  const std::string root = Random(150, kAminoLetters);
  const std::vector<std::string> rows = {root, Mutated(root, kAminoLetters, 4),
                                         root.substr(20, 90) + root.substr(0, 20),
                                         Mutated(root.substr(30), kAminoLetters, 6), "WWWW"};
  const struct { float open, extend; } costs[] = {{-12.0f, 0.1f}, {10.0f, 200000.0f}};
  for (const auto& cost : costs) {
    SCOPED_TRACE(testing::Message() << "open " << cost.open << ", extend " << cost.extend);
    Load(rows);
    align::Engine().params.pairGapOpen = cost.open;
    align::Engine().params.pairGapExtend = cost.extend;
    ExpectReferenceDistances(1);
  }
}

TEST_F(PairwiseReferenceTest, NucleicAcidsWithTransitionsAndAmbiguity) {
  std::vector<std::string> rows;
  const std::string root = Random(300, "ACGT");
  for (int k = 0; k < 8; ++k) rows.push_back(Mutated(root, "ACGTU", 3 + k));
  rows.push_back(std::string(50, 'A'));
  rows.push_back(std::string(50, 'C'));  // no positive local score against the A row
  rows.push_back(Random(40, "ACGTNRY") + root.substr(0, 100));
  rows.push_back(Random(2000, "ACGT"));
  Load(rows);
  ASSERT_TRUE(align::Engine().isNucleic);
  ExpectReferenceDistances(1);
}

}  // namespace
