#include "align/neighbour_joining.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "align/engine_state.h"

namespace align {

namespace {

struct JoiningWork {
  int first = 1;
  int n = 0;
  // Tree description: rows 1..n, bytes 1..n.
  std::vector<std::vector<unsigned char>> rows;
  std::vector<double> leftLength, rightLength;

  double& d(int k, int l) {
    if (k > l) std::swap(k, l);
    return Engine().tmat[first + k - 1][first + l - 1];
  }
  const std::string& name(int k) const { return Engine().sequenceNames[first + k - 1]; }
};

double CutSmall(double v) { return std::fabs(v) < 0.0001 ? 0.0 : v; }

// The latest row from `from` down to 1 with a 1 for sequence k; 0 if none.
int LatestRowWith(const JoiningWork& w, int from, int k) {
  for (int r = from; r >= 1; --r)
    if (w.rows[r][k] == 1) return r;
  return 0;
}

void NeighbourJoining(JoiningWork& w) {
  const int n = w.n;
  std::vector<double> lowerSum(n + 1, 0.0), upperSum(n + 1, 0.0), halfHeight(n + 1, 0.0);
  std::vector<double> newDistance(n + 1, 0.0);
  std::vector<double> activeD(n + 1, 0.0);  // D of each active cluster, by place
  std::vector<int> active;
  for (int k = 1; k <= n; ++k) {
    Engine().tmat[w.first + k - 1][w.first + k - 1] = 0.0;
    active.push_back(k);
  }
  for (int j : active) {
    for (int k : active) {
      if (k < j) lowerSum[j] += w.d(k, j);
      if (k > j) upperSum[j] += w.d(j, k);
    }
  }
  auto D = [&](int x) { return lowerSum[x] + upperSum[x]; };
  auto markRow = [&](int r, int cluster) {
    if (halfHeight[cluster] > 0.0) {
      int q = LatestRowWith(w, r - 1, cluster);
      if (q > 0)
        for (int k = 1; k <= n; ++k)
          if (w.rows[q][k] == 1) w.rows[r][k] = 1;
    } else {
      w.rows[r][cluster] = 1;
    }
  };

  double m = n;
  ReportAlignmentProgress("Guide tree", 0, n - 3);
  for (int r = 1; r <= n - 3; ++r) {
    if (r % 16 == 0) ReportAlignmentProgress("Guide tree", r, n - 3);
    double S = 0.0;
    for (int k : active) S += upperSum[k];

    // The pair (i < j) of least value, the first in the order of j and then
    // of i among equals. Scanned along the rows of the distance matrix (the
    // pairs' distances are kept at [i][j], i < j), so that on a tie the pair
    // found first keeps its place only when it comes first in that order.
    double best = 199998.0 * (m - 2.0);
    int pi = 0;
    int pj = 0;
    const size_t count = active.size();
    for (size_t x = 0; x < count; ++x) activeD[x] = D(active[x]);
    for (size_t ix = 0; ix + 1 < count; ++ix) {
      const int i = active[ix];
      const double* row = Engine().tmat[w.first + i - 1].data() + (w.first - 1);
      const double Di = activeD[ix];
      for (size_t jx = ix + 1; jx < count; ++jx) {
        const int j = active[jx];
        const double value = (m - 2.0) * row[j] + 2.0 * S - Di - activeD[jx];
        if (value < best || (value == best && pi != 0 && (j < pj || (j == pj && i < pi)))) {
          best = value;
          pi = i;
          pj = j;
        }
      }
    }
    if (pi == 0) {
      // Distances too large to compare: join the first two active clusters.
      pi = active[0];
      pj = active[1];
    }
    const int i = pi;
    const int j = pj;
    double dij = w.d(i, j);
    double a = (D(i) - dij) / (m - 2.0);
    double b = (D(j) - dij) / (m - 2.0);
    double bi = (dij + a - b) * 0.5;
    double bj = dij - bi;
    bi -= halfHeight[i];
    bj -= halfHeight[j];
    w.leftLength[r] = CutSmall(bi);
    w.rightLength[r] = CutSmall(bj);

    std::fill(w.rows[r].begin(), w.rows[r].end(), 0);
    markRow(r, i);
    markRow(r, j);

    if (!(dij > 0.0)) dij = 0.000001;
    halfHeight[i] = dij * 0.5;
    m -= 1.0;

    active.erase(std::find(active.begin(), active.end(), j));
    for (int k : active) {
      double tj = w.d(k, j);
      double ti = (k == i) ? 0.0 : w.d(k, i);
      if (k < j) upperSum[k] -= tj;
      if (k > j) lowerSum[k] -= tj;
      if (k < i) upperSum[k] -= ti;
      if (k > i) lowerSum[k] -= ti;
      newDistance[k] = (ti + tj) * 0.5;
    }
    lowerSum[i] = 0.0;
    upperSum[i] = 0.0;
    for (int k : active) {
      if (k == i) continue;
      w.d(k, i) = newDistance[k];
      if (k < i) {
        upperSum[k] += newDistance[k];
        lowerSum[i] += newDistance[k];
      } else {
        lowerSum[k] += newDistance[k];
        upperSum[i] += newDistance[k];
      }
    }
    lowerSum[j] = upperSum[j] = 0.0;
    for (int k = 1; k <= n; ++k) {
      if (k != j) w.d(k, j) = 0.0;
      newDistance[k] = 0.0;
    }
    Engine().tmat[w.first + j - 1][w.first + j - 1] = 0.0;
  }

  ReportAlignmentProgress("Guide tree", n - 3, n - 3);

  // The last three clusters.
  const int l[3] = {active[0], active[1], active[2]};
  double b1 = (w.d(l[0], l[1]) + w.d(l[0], l[2]) - w.d(l[1], l[2])) * 0.5;
  double b2 = w.d(l[0], l[1]) - b1;
  double b3 = w.d(l[0], l[2]) - b1;
  w.leftLength[n - 2] = CutSmall(b1 - halfHeight[l[0]]);
  w.leftLength[n - 1] = CutSmall(b2 - halfHeight[l[1]]);
  w.leftLength[n] = CutSmall(b3 - halfHeight[l[2]]);
  std::vector<unsigned char>& last = w.rows[n - 2];
  std::fill(last.begin(), last.end(), 0);
  for (int g = 1; g <= 3; ++g) {
    int cluster = l[g - 1];
    if (halfHeight[cluster] > 0.0) {
      int q = LatestRowWith(w, n - 3, cluster);
      if (q > 0)
        for (int k = 1; k <= n; ++k)
          if (w.rows[q][k] == 1) last[k] = static_cast<unsigned char>(g);
    } else {
      last[cluster] = static_cast<unsigned char>(g);
    }
  }
}

void WritePhylipSubtree(JoiningWork& w, std::FILE* file, int r) {
  const int n = w.n;
  std::fputs("(\n", file);
  for (int child = 0; child < 2; ++child) {
    int k = 1;
    while (k <= n && w.rows[r][k] != 1) ++k;
    if (k > n) break;
    double length = child == 0 ? w.leftLength[r] : w.rightLength[r];
    const char* after = child == 0 ? ",\n" : ")\n";
    int q = LatestRowWith(w, r - 1, k);
    if (q == 0) {
      w.rows[r][k] = 0;
      std::fprintf(file, "%s:%7.5f%s", w.name(k).c_str(), length, after);
    } else {
      for (int x = 1; x <= n; ++x)
        if (w.rows[q][x] == 1) w.rows[r][x] = 0;
      WritePhylipSubtree(w, file, q);
      std::fprintf(file, ":%7.5f%s", length, after);
    }
  }
}

void WritePhylipTree(JoiningWork& w, std::FILE* file) {
  const int n = w.n;
  std::fputs("(\n", file);
  for (int g = 1; g <= 3; ++g) {
    int k = 1;
    while (k <= n && w.rows[n - 2][k] != g) ++k;
    if (k <= n) {
      int q = LatestRowWith(w, n - 3, k);
      if (q == 0) {
        std::fputs(w.name(k).c_str(), file);
      } else {
        WritePhylipSubtree(w, file, q);
      }
    }
    std::fprintf(file, ":%7.5f%s", w.leftLength[n - 3 + g], g < 3 ? ",\n" : ")");
  }
  std::fputs(";\n", file);
}

}  // namespace

void WriteGuideTree(std::FILE* file, int first, int n) {
  EnsureDistanceMatrix();
  if (file == nullptr) return;
  AlignmentEngineState& e = Engine();
  if (n == 2) {
    float half = static_cast<float>(e.tmat[first][first + 1] * 0.5);
    std::fprintf(file, "(%s:%0.5f,%s:%0.5f);\n", e.sequenceNames[first].c_str(), half,
                 e.sequenceNames[first + 1].c_str(), half);
  } else if (n >= 3) {
    JoiningWork w;
    w.first = first;
    w.n = n;
    w.rows.assign(n + 1, std::vector<unsigned char>(n + 1, 0));
    w.leftLength.assign(n + 1, 0.0);
    w.rightLength.assign(n + 1, 0.0);
    NeighbourJoining(w);
    WritePhylipTree(w, file);
  }
  std::fclose(file);
}

}  // namespace align
