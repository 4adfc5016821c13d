/*
 * Finds the best global alignment of two profiles and writes its gaps into the rows of both sides.
 * AlignProfileColumns sizes the score rows, then DivideAndConquerAlign halves the first profile
 * until one column or none is left, appending steps from left to right. The steps become one path
 * per side, which ApplyPath applies to the rows. Penalties are read from the profiles themselves,
 * so these must be complete beforehand. A copy of the last list stays in a static that
 * LastProfileDisplacements returns by reference, so the next alignment overwrites it.
 */
#include "align/profile_alignment.h"

#include <vector>

#include "align/engine_state.h"
#include "align/gap_rows.h"

namespace align {

namespace {

// The whole recursion shares these score rows: a call must finish reading its midpoint from them
// before it recurses, because the halves overwrite them.
struct Work {
  const Profile* P1 = nullptr;
  const Profile* P2 = nullptr;
  int l1 = 0;
  int l2 = 0;
  std::vector<int> HH, DD, RR, SS, gS;
  DisplacementList list;

  int open(const Profile& P, int i) const { return P[i][kGapOpenEntry]; }
  int ext(const Profile& P, int i) const { return P[i][kGapExtendEntry]; }

  // The products of the residue entries (codes 0..23) and of the two gap
  // entries (codes 30 and 31), summed eight at a time.
  ALIGN_ROW_INLINE int ColumnScore(int i, int j) const {
    static_assert(kMaxResidueCode == 23 && kInsertedGapCode == 30 && kInputGapCode == 31);
    using Lanes = gap_rows::Lanes8;
    const auto Load = gap_rows::Load8;
    const int* a = (*P1)[i].data();
    const int* b = (*P2)[j].data();
    // A lane of -1 has all bits set and keeps entries 30 and 31; the zero lanes drop entries 24 to
    // 29, which are neither residue nor gap codes.
    const Lanes gaps{0, 0, 0, 0, 0, 0, -1, -1};
    const Lanes products =
        Load(a) * Load(b) + Load(a + 8) * Load(b + 8) + Load(a + 16) * Load(b + 16) + (Load(a + 24) * Load(b + 24) & gaps);
    int sum = 0;
    for (int l = 0; l < 8; ++l) sum += products[l];
    return sum / 10;
  }
  // The functions ending in 1 price columns of P2 set against a gap after column i of P1, those
  // ending in 2 the reverse. A gap at either end of the gapped profile is free. An opening adds
  // the entries of both profiles, an extension reads only the profile whose columns are used up.
  int open1(int i, int j) const { return (i == 0 || i == l1) ? 0 : open(*P1, i) + open(*P2, j); }
  int ext1(int i, int j) const { return (i == 0 || i == l1) ? 0 : ext(*P2, j); }
  int gap1(int i, int j, int k) const {
    if (k <= 0 || i == 0 || i == l1) return 0;
    int g = open(*P1, i) + open(*P2, j);
    for (int x = 0; x < k && j + x < l2; ++x) g += ext(*P2, j + x);
    return g;
  }
  int open2(int i, int j) const { return (j == 0 || j == l2) ? 0 : open(*P1, i) + open(*P2, j); }
  int ext2(int i, int j) const { return (j == 0 || j == l2) ? 0 : ext(*P1, i); }
  int gap2(int i, int j, int k) const {
    if (k <= 0 || j == 0 || j == l2) return 0;
    int g = open(*P1, i) + open(*P2, j);
    for (int x = 0; x < k && i + x < l1; ++x) g += ext(*P1, i + x);
    return g;
  }
};

DisplacementList& LastList() {
  static DisplacementList list;
  return list;
}

// Aligns columns A+1..A+M of P1 with B+1..B+N of P2. go1 and go2 count only as zero or nonzero:
// the recursion passes zero when a deletion already runs across that edge, so that its opening is
// not charged again. Inner return values are dropped; only the outermost one becomes the score.
ALIGN_ROW_CLONES int DivideAndConquerAlign(Work& w, int A, int B, int M, int N, int go1, int go2) {
  if (N <= 0) {
    if (M > 0) w.list.AppendDeletion(M);
    return -w.gap1(A, B, M);
  }
  if (M <= 0) {
    w.list.AppendInsertion(N);
    return -w.gap2(A, B, N);
  }
  // The single column is tried against a gap (midj 0) and against each column j. The strict
  // comparison keeps the earliest best on ties. With N = 5 and midj = 3 the steps are 2, 0, 2.
  if (M == 1) {
    int best = go1 == 0 ? -w.gap1(A + 1, B + 1, N) : -w.gap2(A + 1, B, 1) - w.gap1(A + 1, B + 1, N);
    int midj = 0;
    for (int j = 1; j <= N; ++j) {
      int v = -w.gap1(A, B + 1, j - 1) + w.ColumnScore(A + 1, B + j) - w.gap1(A + 1, B + j + 1, N - j);
      if (v > best) {
        best = v;
        midj = j;
      }
    }
    if (midj == 0) {
      w.list.AppendInsertion(N);
      w.list.AppendDeletion(1);
    } else {
      if (midj > 1) w.list.AppendInsertion(midj - 1);
      w.list.AppendMatch();
      if (midj < N) w.list.AppendInsertion(N - midj);
    }
    return best;
  }

  std::vector<int>& HH = w.HH;
  std::vector<int>& DD = w.DD;
  std::vector<int>& RR = w.RR;
  std::vector<int>& SS = w.SS;
  std::vector<int>& gS = w.gS;
  // M is at least 2 here, so both halves are shorter than M and the recursion ends.
  const int midi = M / 2;

  // Forward half.
  HH[0] = 0;
  int t = -w.open1(A, B + 1);
  int u = -w.ext1(A, B + 1);
  for (int j = 1; j <= N; ++j) {
    t = t + u;
    HH[j] = t;
    // HH[j] is the best score against the first j columns of P2, DD[j] the best one that ends in a
    // deletion.
    DD[j] = t - w.open2(A + 1, B + j);
  }
  t = go1 ? -w.open2(A + 1, B) : 0;
  u = -w.ext2(A + 1, B);
  for (int i = 1; i <= midi; ++i) {
    // s carries the diagonal value, since HH is overwritten in place.
    int s = HH[0];
    t = t + u;
    int hh = t;
    HH[0] = t;
    int f = t - w.open1(A + i, B + 1);
    for (int j = 1; j <= N; ++j) {
      int o1 = w.open1(A + i, B + j);
      int x1 = w.ext1(A + i, B + j);
      hh = hh - o1 - x1;
      f = f - x1;
      if (hh > f) f = hh;
      int o2 = w.open2(A + i, B + j);
      int x2 = w.ext2(A + i, B + j);
      hh = HH[j] - o2 - x2;
      int e = DD[j] - x2;
      if (hh > e) e = hh;
      hh = s + w.ColumnScore(A + i, B + j);
      if (f > hh) hh = f;
      if (e > hh) hh = e;
      s = HH[j];
      HH[j] = hh;
      DD[j] = e;
    }
  }
  DD[0] = HH[0];

  // Reverse half.
  RR[N] = 0;
  u = 0;
  for (int j = N - 1; j >= 0; --j) {
    int g = -w.open1(A + M, B + j + 1);
    u = u - w.ext1(A + M, B + j + 1);
    RR[j] = g + u;
    SS[j] = RR[j] - w.open2(A + M, B + j);
    // gS[j] remembers the opening contained in SS[j], for the join at the midpoint.
    gS[j] = w.open2(A + M, B + j);
  }
  u = 0;
  for (int i = M - 1; i >= midi; --i) {
    int s = RR[N];
    int g = go2 ? -w.open2(A + i + 1, B + N) : 0;
    u = u - w.ext2(A + i + 1, B + N);
    int hh = g + u;
    RR[N] = hh;
    t = w.open1(A + i, B + N);
    int f = RR[N] - t;
    for (int j = N - 1; j >= 0; --j) {
      g = w.open1(A + i, B + j + 1);
      int h = w.ext1(A + i, B + j + 1);
      hh = hh - g - h;
      // Openings depend on the position, so a gap that grows leftwards trades the opening t of its
      // old first column for g. With f = -11 (opening 10, extension 1), g = 6 and h = 1 it becomes
      // -8, which is 6 + 1 + 1.
      f = f - h - g + t;
      if (hh > f) f = hh;
      t = g;
      g = w.open2(A + i + 1, B + j);
      h = w.ext2(A + i + 1, B + j);
      hh = RR[j] - g - h;
      int e;
      if (i == M - 1) {
        e = SS[j] - h;
      } else {
        // The same trade for deletions; the row i == M - 1 skips it because SS already holds that
        // row's opening.
        e = SS[j] - h - g + w.open2(A + i + 2, B + j);
        gS[j] = g;
      }
      if (hh > e) e = hh;
      hh = s + w.ColumnScore(A + i + 1, B + j + 1);
      if (f > hh) hh = f;
      if (e > hh) hh = e;
      s = RR[j];
      RR[j] = hh;
      SS[j] = e;
    }
  }
  SS[N] = RR[N];
  gS[N] = w.open2(A + midi + 1, B + N);

  // Midpoint.
  int best = HH[0] + RR[0];
  int midj = 0;
  int type = 1;
  for (int j = 0; j <= N; ++j) {
    int v = HH[j] + RR[j];
    // On a tie, a later j wins if the reverse part starts with a deletion and the forward part
    // does not end in one.
    if (v > best || (v == best && HH[j] != DD[j] && RR[j] == SS[j])) {
      best = v;
      midj = j;
    }
  }
  for (int j = N; j >= 0; --j) {
    // A deletion crossing the middle was charged an opening in both halves, so gS gives one back.
    int v = DD[j] + SS[j] + gS[j];
    if (v > best) {
      best = v;
      midj = j;
      type = 2;
    }
  }

  if (type == 1) {
    DivideAndConquerAlign(w, A, B, midi, midj, go1, 1);
    DivideAndConquerAlign(w, A + midi, B + midj, M - midi, N - midj, 1, go2);
  } else {
    // Columns midi and midi + 1 both lie in the gap and are emitted here. With M = 7 the halves
    // get 2 and 3 columns around these 2.
    DivideAndConquerAlign(w, A, B, midi - 1, midj, go1, 0);
    w.list.AppendDeletion(2);
    DivideAndConquerAlign(w, A + midi + 1, B + midj, M - midi - 1, N - midj, 0, go2);
  }
  return best;
}

// Path 2 1 2 turns the codes 5 7 into 5 30 7 plus the end mark; a row that is too short is filled
// with end marks.
void ApplyPath(std::vector<std::uint8_t>& row, int rowLength, const std::vector<std::uint8_t>& path,
               int L) {
  std::vector<std::uint8_t> out(L + 1);
  int x = 0;
  for (int col = 0; col < L; ++col) {
    if (path[col] == 2) {
      out[col] = x < rowLength && x < static_cast<int>(row.size()) ? row[x] : kProfileRowEnd;
      ++x;
    } else if (path[col] == 1) {
      out[col] = kInsertedGapCode;
    } else {
      WriteLog("Error in aln_path\n");
    }
  }
  out[L] = kProfileRowEnd;
  row.swap(out);
}

}  // namespace

const DisplacementList& LastProfileDisplacements() { return LastList(); }

int AlignProfileColumns(const ProfilePair& pair, ProfileRows& rows, int rows1, int& alignedLength) {
  Work w;
  w.P1 = pair.P1;
  w.P2 = pair.P2;
  w.l1 = pair.length1;
  w.l2 = pair.length2;
  const int size = w.l1 + w.l2 + 3;
  w.HH.assign(size, 0);
  w.DD.assign(size, 0);
  w.RR.assign(size, 0);
  w.SS.assign(size, 0);
  w.gS.assign(size, 0);
  w.list.Reset();
  int go1 = (*w.P1)[0][kGapOpenEntry];
  int go2 = (*w.P1)[w.l1][kGapOpenEntry];
  int score = DivideAndConquerAlign(w, 0, 0, w.l1, w.l2, go1, go2);

  // Paths: 2 where the side has a position, 1 where it has a gap.
  std::vector<std::uint8_t> path1, path2;
  // Steps 0, 3, -2 give path1 = 2 1 1 1 2 2 and path2 = 2 2 2 2 1 1, so both paths have the same
  // length.
  for (size_t k = 1; k < w.list.steps.size(); ++k) {
    int step = w.list.steps[k];
    if (step == 0) {
      path1.push_back(2);
      path2.push_back(2);
    } else if (step > 0) {
      for (int x = 0; x < step; ++x) {
        path1.push_back(1);
        path2.push_back(2);
      }
    } else {
      for (int x = 0; x < -step; ++x) {
        path1.push_back(2);
        path2.push_back(1);
      }
    }
  }
  const int L = static_cast<int>(path1.size());
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (r < rows1) {
      ApplyPath(rows[r], w.l1, path1, L);
    } else {
      ApplyPath(rows[r], w.l2, path2, L);
    }
  }
  alignedLength = L;
  LastList() = w.list;
  return score;
}

}  // namespace align
