#include "mlphylo/likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <cstring>
#include <new>

#include "mlphylo/aa_model.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/run_report.h"

namespace mlphylo {

void AllocateTransitionWorkspace(int n) {
  try {
    Engine().lk.P.assign(static_cast<size_t>(n) * n, 0.0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom getting P&U&V&Root");
  }
}

void FreeTransitionWorkspace() {
  std::vector<double>().swap(Engine().lk.P);
}

void InitconP() {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const int n = kStates;
  const size_t block = static_cast<size_t>(n) * d.npatt;
  for (int i = 0; i < d.ns; i++) {
    double* conP = e.lk.conP0.data() + i * block;
    e.tree.nodes[i].conP = conP;
    std::fill(conP, conP + block, 0.0);
    for (int h = 0; h < d.npatt; h++) {
      int ch = d.z[i][h];
      const char* found = ch ? std::strchr(kAminoAcidAlphabet, ch) : nullptr;
      if (!found) FailWithMessageBox("Error", "Character %d\n", ch);
      int p = static_cast<int>(found - kAminoAcidAlphabet);
      if (p < n)
        conP[h * n + p] = 1;
      else
        for (int j = 0; j < n; j++) conP[h * n + j] = 1;
    }
  }
}

void AssignInternalConditionals() {
  EngineState& e = Engine();
  const size_t block = static_cast<size_t>(kStates) * e.data.npatt;
  size_t k = 0;
  for (int i = 0; i < e.tree.nnode; i++) {
    if (e.tree.nodes[i].nson > 0) e.tree.nodes[i].conP = e.lk.conP1.data() + (k++) * block;
  }
  e.lk.conditionalsCurrent.assign(static_cast<size_t>(e.tree.nnode), 0);
}

int MarkScaledNodes(int node) {
  EngineState& e = Engine();
  const MLNode& v = e.tree.nodes[node];
  int count = 0;
  for (int i = 0; i < v.nson; i++) {
    int son = v.sons[i];
    count += e.tree.nodes[son].nson > 0 ? MarkScaledNodes(son) : 1;
  }
  if (node != e.tree.root && count > 50) {
    e.lk.scaledNode[node] = 1;
    e.lk.scaledNodeCount++;
    return 1;
  }
  return count;
}

void SelectScaledNodes() {
  EngineState& e = Engine();
  LikelihoodState& lk = e.lk;
  lk.scaledNodeCount = 0;
  try {
    lk.scaledNode.assign(static_cast<size_t>(e.tree.nnode), 0);
    lk.nodeScaled.assign(static_cast<size_t>(e.tree.nnode), 0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom");
  }
  MarkScaledNodes(e.tree.root);
  // Every node with sons has its row of factors: products of many sons are
  // rescaled wherever they grow small, whatever the size of the tree.
  try {
    lk.scaleFactors.assign(static_cast<size_t>(e.tree.nnode - e.data.ns) * e.data.npatt, 0.0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom nscale");
  }
  if (lk.scaledNodeCount > 0 && e.com.noisy) {
    std::string line = Format("\n%d node(s) used for scaling (Yang 2000 J Mol Evol 51:423-432):\n",
                              lk.scaledNodeCount);
    for (int i = 0; i < e.tree.nnode; i++)
      if (lk.scaledNode[i]) line += Format(" %2d", i + 1);
    line += "\n";
    StdOut("%s", line.c_str());
  }
}

void GetBranchTransitionMatrix(double t) {
  ProcessState& p = Process();
  if (!p.transitionMatrixStale && std::fabs(t - p.lastBranchLength) <= 1e-15) return;
  PoissonTransitionMatrix(Engine().lk.P.data(), t, kStates);
  p.lastBranchLength = t;
  p.transitionMatrixStale = false;
}

namespace {

// The row of log factors of a node with sons.
double* FactorRow(int node) {
  EngineState& e = Engine();
  return e.lk.scaleFactors.data() + static_cast<size_t>(node - e.data.ns) * e.data.npatt;
}

// Products below this are rescaled before the next son multiplies them: one
// son cannot then take a product from here below the smallest double.
constexpr double kRescaleBelow = 0x1p-256;

// Takes a power of two out of every pattern whose largest entry has grown
// small. Multiplying by a power of two is exact, so a block is rescaled
// without changing what it means; a pattern whose entries are all 0 stays so.
void RescaleSmallProducts(int node, int firstPattern, int endPattern) {
  EngineState& e = Engine();
  const int n = kStates;
  double* conP = e.tree.nodes[node].conP;
  double* factors = FactorRow(node);
  for (int h = firstPattern; h < endPattern; h++) {
    double* row = conP + static_cast<size_t>(h) * n;
    double t = 0;
    for (int j = 0; j < n; j++)
      if (row[j] > t) t = row[j];
    if (t >= kRescaleBelow || t <= 0) continue;
    int exponent = 0;
    std::frexp(t, &exponent);
    for (int j = 0; j < n; j++) row[j] = std::ldexp(row[j], -exponent);
    factors[h] += exponent * std::log(2.0);
    e.lk.nodeScaled[node] = 1;
  }
}

}  // namespace

void ScaleNodeConditionals(int node, int firstPattern, int endPattern) {
  EngineState& e = Engine();
  LikelihoodState& lk = e.lk;
  const int n = kStates;
  double* conP = e.tree.nodes[node].conP;
  double* factors = FactorRow(node);
  for (int h = firstPattern; h < endPattern; h++) {
    double* row = conP + static_cast<size_t>(h) * n;
    double t = 0;
    for (int j = 0; j < n; j++)
      if (row[j] > t) t = row[j];
    // A row of zeros says that no state explains the leaves below: it stays
    // so, and the evaluation reports the pattern as impossible.
    if (t <= 0) continue;
    for (int j = 0; j < n; j++) row[j] /= t;
    factors[h] += std::log(t);
  }
  lk.nodeScaled[node] = 1;
}

double ScaleFactorSum(int h) {
  const EngineState& e = Engine();
  const int ns = e.data.ns;
  double sum = 0;
  for (int v = ns; v < e.tree.nnode; v++)
    if (e.lk.nodeScaled[v]) sum += e.lk.scaleFactors[static_cast<size_t>(v - ns) * e.data.npatt + h];
  return sum;
}

void ComputeNodeConditionals(int node, int gene) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const MLTree& t = e.tree;
  const int n = kStates;
  const int first = d.posG[gene], end = d.posG[gene + 1];
  const MLNode& v = t.nodes[node];

  // 1. Sons first.
  for (int i = 0; i < v.nson; i++) {
    int son = v.sons[i];
    if (t.nodes[son].nson > 0 && !e.lk.conditionalsCurrent[son]) ComputeNodeConditionals(son, gene);
  }
  // 2.
  double* conP = v.conP;
  std::fill(conP + static_cast<size_t>(first) * n, conP + static_cast<size_t>(end) * n, 1.0);
  double* factors = FactorRow(node);
  std::fill(factors + first, factors + end, 0.0);
  if (first == 0 && end == d.npatt) e.lk.nodeScaled[node] = 0;
  // 3. Each son's branch.
  for (int i = 0; i < v.nson; i++) {
    int son = v.sons[i];
    const MLNode& s = t.nodes[son];
    GetBranchTransitionMatrix(s.branch);
    const double* P = e.lk.P.data();
    if (d.cleandata && s.nson == 0) {
      const uint8_t* codes = d.z[son].data();
      for (int h = first; h < end; h++) {
        double* row = conP + static_cast<size_t>(h) * n;
        int c = codes[h];
        for (int j = 0; j < n; j++) row[j] *= P[j * n + c];
      }
    } else {
      const double* sonP = s.conP;
      for (int h = first; h < end; h++) {
        double* row = conP + static_cast<size_t>(h) * n;
        const double* sonRow = sonP + static_cast<size_t>(h) * n;
        for (int j = 0; j < n; j++) {
          double sum = 0;
          for (int k = 0; k < n; k++) sum += P[j * n + k] * sonRow[k];
          row[j] *= sum;
        }
      }
    }
    RescaleSmallProducts(node, first, end);
  }
  // 4.
  if (e.lk.scaledNodeCount > 0 && e.lk.scaledNode[node]) ScaleNodeConditionals(node, first, end);
}

void RecomputeNodeConditionals(int node) {
  for (int g = 0; g < Engine().data.ngene; g++) ComputeNodeConditionals(node, g);
}

void PrintSitePattern(FILE* fout, int h) {
  const SitePatterns& d = Engine().data;
  for (int i = 0; i < d.ns; i++) {
    int entry = d.z[i][h];
    std::fputc(d.cleandata ? kAminoAcidAlphabet[entry] : entry, fout);
  }
}

void WriteSiteLogLikelihood(int h, double lnLh) {
  EngineState& e = Engine();
  FILE* lnf = e.files.lnf.get();
  if (!lnf) return;
  std::fprintf(lnf, "\n%6d %6.0f %16.10f %12.4f  ", h + 1, e.data.fpatt[h], lnLh, std::exp(lnLh) * e.data.ls);
  PrintSitePattern(lnf, h);
}

namespace {

// The first column of the alignment that shows pattern h.
int FirstSiteOfPattern(int h) {
  const SitePatterns& d = Engine().data;
  for (int s = 0; s < d.ls; s++)
    if (d.pose[s] == h) return s;
  return h;
}

// The characters of a pattern as text (for the warning on the standard output).
std::string SitePatternText(int h) {
  const SitePatterns& d = Engine().data;
  std::string text;
  for (int i = 0; i < d.ns; i++) {
    int entry = d.z[i][h];
    text.push_back(d.cleandata ? kAminoAcidAlphabet[entry] : static_cast<char>(entry));
  }
  return text;
}

}  // namespace

double lfun(const double* x, int np) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const int n = kStates;

  // 1.
  e.lk.lfunCount++;
  ApplyParameters(x);
  // 2.
  double minusLnL = 0;
  bool warned = false;
  // 3.
  for (int g = 0; g < d.ngene; g++) {
    ComputeNodeConditionals(e.tree.root, g);
    const double* conP = e.tree.nodes[e.tree.root].conP;
    for (int h = d.posG[g]; h < d.posG[g + 1]; h++) {
      if (d.fpatt[h] <= 0) continue;
      double fh = 0;
      for (int j = 0; j < n; j++) fh += d.pi[j] * conP[static_cast<size_t>(h) * n + j];
      if (fh <= 0) {
        if (fh < -1e-5 && e.com.noisy) StdOut("\nfh = %.6f negative\n", fh);
        if (!warned) {
          warned = true;
          std::string line = "\n";
          for (int i = 0; i < np; i++) line += Format(" %11.6f", x[i]);
          line += "\n";
          line += Format("\alfun: h=%4d  fh=%9.6e\nData: ", h + 1, fh);
          line += SitePatternText(h) + "\n";
          StdOut("%s", line.c_str());
        }
        // Products are rescaled while they are formed, so nothing here has
        // underflowed: no state explains this pattern on this tree, and the
        // log likelihood is minus infinity. No value stands in for it.
        CodemlFail("column %d has probability 0 on this tree (different residues joined by branches of "
                   "length 0): the log likelihood is minus infinity",
                   FirstSiteOfPattern(h) + 1);
      }
      double lnLh = std::log(fh) + ScaleFactorSum(h);
      minusLnL -= lnLh * d.fpatt[h];
      if (e.com.RateAncestor < 0) WriteSiteLogLikelihood(h, lnLh);
    }
  }
  return minusLnL;
}

}  // namespace mlphylo
