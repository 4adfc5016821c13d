/*
 * Reconstructs the amino acids at the inner nodes by rooting the tree at each in turn, so that the
 * conditionals there cover all the sequences. AncestralSeqs writes the header, fills the
 * conditionals for the rooting on entry and hands over to AncestralMarginal, whose loop over
 * PostProbNode gathers a best state and its probability per inner node and site pattern. The
 * writers then spread these patterns over the sites through pose. Tree, alignment and likelihood
 * store are shared through Engine(), so the root is put back before anything that depends on the
 * direction of a branch is printed.
 */
#include "mlphylo/ancestral.h"

#include <cmath>
#include <cstring>
#include <new>

#include "mlphylo/aa_model.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/likelihood.h"
#include "mlphylo/run_report.h"
#include "mlphylo/tree_io.h"

namespace mlphylo {
namespace {

constexpr int kMaxInnerNodes = 499;

// A pattern in which no sequence shows an amino acid (every entry a gap or
// another missing-data character): nothing can be said of its ancestors.
bool NothingKnownAt(int h) {
  // Clean data holds state codes instead of characters and has no missing entries, so the
  // character test applies only to the other form.
  const SitePatterns& d = Engine().data;
  if (d.cleandata) return false;
  // Zero is ruled out before the search because strchr finds the terminator of its string and
  // would take a zero entry for missing data.
  for (int i = 0; i < d.ns; i++)
    if (d.z[i][h] == 0 || !std::strchr("*-?X", d.z[i][h])) return false;
  return true;
}

// Letter of a node's state at pattern h: the best state of an inner node (a
// gap where nothing is known), the observed character (or its code) of a tip.
char NodeLetter(int node, int h, const uint8_t* bestStates) {
  const SitePatterns& d = Engine().data;
  // Nodes below ns are tips; inner node k has row k - ns in bestStates.
  if (node >= d.ns) {
    if (NothingKnownAt(h)) return '-';
    return kAminoAcidAlphabet[bestStates[static_cast<size_t>(node - d.ns) * d.npatt + h]];
  }
  // A tip's entry is an index into the alphabet when the data are clean, otherwise the character
  // itself.
  int entry = d.z[node][h];
  return d.cleandata ? kAminoAcidAlphabet[entry] : static_cast<char>(entry);
}

}  // namespace

std::string MatrixText(const double* values, int rows, int columns, int width, int decimals) {
  std::string text = "\n";
  for (int i = 0; i < rows; i++) {
    // The leading space is part of the column width: width 9 with 5 decimals prints a space and an
    // 8-character number. A longer number pushes its row out of line.
    for (int j = 0; j < columns; j++) text += Format(" %*.*f", width - 1, decimals, values[i * columns + j]);
    text += "\n";
  }
  return text;
}

void PrintMatrixFormatted(FILE* fout, const double* values, int rows, int columns, int width, int decimals) {
  std::fputs(MatrixText(values, rows, columns, width, decimals).c_str(), fout);
}

void PrintMatrix(FILE* fout, const double* values, int rows, int columns) {
  PrintMatrixFormatted(fout, values, rows, columns, 12, 6);
}

// Computes the conditionals of every gene from the present root. PostProbNode builds on these
// blocks, so this has to run before its first call.
void PrepareConditionals(double* x) {
  EngineState& e = Engine();
  ApplyParameters(x);
  for (int g = 0; g < e.data.ngene; g++) ComputeNodeConditionals(e.tree.root, g);
}

// Needs conditionals that match the current rooting, since it marks all blocks as current and then
// recomputes just those that re-rooting invalidates. The tree stays rooted at the node, which is
// where the next call starts from.
void PostProbNode(int node, double* x, double& lnL, double* nodeStateProbs, uint8_t* bestStates, double* pnode) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const int n = kStates;
  (void)x;

  // 1. Every block holds for the current rooting.
  std::fill(e.lk.conditionalsCurrent.begin(), e.lk.conditionalsCurrent.end(), 1);
  // 2. Re-rooting clears the marks on the path that changes.
  RerootTree(node);
  // 3.
  RecomputeNodeConditionals(node);

  // 4. Posterior probabilities.
  const double* conP = e.tree.nodes[node].conP;
  // Row offset of the node: with 5 sequences and 100 patterns, node 7 starts at 200.
  const size_t row = static_cast<size_t>(node - d.ns) * d.npatt;
  lnL = 0;
  for (int h = 0; h < d.npatt; h++) {
    double y[kStates];
    double f = 0, best = 0;
    int ibest = 0;
    for (int i = 0; i < n; i++) {
      // Frequency times conditional is the joint probability of state and data; dividing by the
      // sum f gives the posterior. Values 0.03 and 0.01 give f = 0.04 and a best probability of
      // 0.75. Scaling is common to all states of a pattern and cancels here, so only the
      // log-likelihood has to add it back.
      y[i] = d.pi[i] * conP[static_cast<size_t>(h) * n + i];
      f += y[i];
      // The strict comparison keeps the lowest state index on a tie.
      if (y[i] > best) {
        best = y[i];
        ibest = i;
      }
    }
    bestStates[row + h] = static_cast<uint8_t>(ibest);
    // No state is possible at this pattern (branches of length 0 joining
    // different residues): the row shows 'A' with probability 0.
    pnode[row + h] = f > 0 ? y[ibest] / f : 0;
    for (int i = 0; i < n; i++) nodeStateProbs[static_cast<size_t>(h) * n + i] = f > 0 ? y[i] / f : 0;
    // 5.
    double lnLh = std::log(f > 0 ? f : 1e-80) + ScaleFactorSum(h);
    // Each pattern counts as often as it occurs. Subtracting makes the result the negative
    // log-likelihood, which the caller negates again for display.
    lnL -= d.fpatt[h] * lnLh;
  }
}

void WriteReconstructedSequences(FILE* report, const uint8_t* bestStates) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const MLTree& t = e.tree;

  std::fputs("\n\n\nList of extant and reconstructed sequences\n\n", report);
  for (int j = 0; j < d.ns; j++) {
    std::fprintf(report, "%-*s   ", 15, d.spname[j].c_str());
    PrintSequence(report, d.z[j].data(), d.ls, d.cleandata, d.pose.data(), 1);
    std::fputc('\n', report);
  }
  for (int k = d.ns; k < t.nnode; k++) {
    // The label fills 18 columns, as the padded sequence names do, so the letters line up.
    std::fprintf(report, "node #%-*d  ", 10, k + 1);
    for (int s = 0; s < d.ls; s++) {
      std::fputc(NodeLetter(k, d.pose[s], bestStates), report);
      if ((s + 1) % 10 == 0) std::fputc(' ', report);
    }
    std::fputc('\n', report);
  }

  FilePtr name5 = OpenRunFile("name5", "w");
  std::fputs("CLUSTAL\n\n", name5.get());
  for (int j = 0; j < d.ns; j++) {
    std::fprintf(name5.get(), "%-15s   ", d.spname[j].c_str());
    PrintSequence(name5.get(), d.z[j].data(), d.ls, d.cleandata, d.pose.data(), 0);
    std::fputc('\n', name5.get());
  }
  for (int k = d.ns; k < t.nnode; k++) {
    std::fprintf(name5.get(), "node#%-11d  ", k + 1);
    // The flag is 1 whatever form the alignment has, because bestStates holds state codes and not
    // characters.
    PrintSequence(name5.get(), bestStates + static_cast<size_t>(k - d.ns) * d.npatt, d.ls, 1, d.pose.data(), 0);
    std::fputc('\n', name5.get());
  }
  std::fputc('\n', name5.get());
  // Flushing first brings out write errors that would otherwise stay hidden in the buffer.
  if (std::fflush(name5.get()) != 0 || std::ferror(name5.get())) FailWithOutputLine("\nerror when writing file %s\n", "name5");
}

void WriteChangesAtSites(FILE* report, const uint8_t* bestStates) {
  const EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const MLTree& t = e.tree;
  std::fputs("\n\nCounts of changes at sites\n\n", report);
  for (int s = 0; s < d.ls; s++) {
    int h = d.pose[s];
    std::fprintf(report, "%4d ", s + 1);
    int count = 0;
    // A pattern with nothing known skips the loop, so its site is still listed, with a count of 0.
    for (int j = 0; j < t.nnode && !NothingKnownAt(h); j++) {
      if (j == t.root) continue;
      char fatherLetter = NodeLetter(t.nodes[j].father, h, bestStates);
      char letter = NodeLetter(j, h, bestStates);
      // Tips are compared by their observed character, so a gap below an inner node with 'A' is
      // printed as "A-" and counted.
      if (fatherLetter != letter) {
        std::fprintf(report, " %c%c", fatherLetter, letter);
        count++;
      }
    }
    std::fprintf(report, " (%d)\n", count);
  }
}

void AncestralMarginal(FILE* report, double* x) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;
  MLTree& t = e.tree;
  const int ns = d.ns, npatt = d.npatt;
  const int nid = t.nnode - ns;
  // Kept because every PostProbNode call moves the root.
  const int rootOnEntry = t.root;
  const int noisy = e.com.noisy;

  // 1-2.
  if (noisy) StdOut("Marginal reconstruction.\n");
  std::fputs("\n(1) Marginal reconstruction of ancestral sequences ", report);
  std::fputs("\n(eqn. 4 in Yang et al. 1995 Genetics 141:1641-1650).\n", report);

  // 3.
  std::vector<double> nodeStateProbs, pnode;
  std::vector<uint8_t> bestStates;
  try {
    // One table of npatt x 20 serves all nodes; each call overwrites it, while pnode and
    // bestStates keep a row per node.
    nodeStateProbs.assign(static_cast<size_t>(npatt) * kStates, 0.0);
    pnode.assign(static_cast<size_t>(nid) * npatt + 1, 0.0);
    bestStates.assign(static_cast<size_t>(nid) * npatt + 1, 0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom pnode");
  }
  ApplyParameters(x);

  // 4. Every inner node in number order.
  for (int k = ns; k < t.nnode; k++) {
    double lnL = 0;
    PostProbNode(k, x, lnL, nodeStateProbs.data(), bestStates.data(), pnode.data());
    if (noisy) StdOut("\tNode %3d: lnL = %12.6f\n", k + 1, -lnL);
  }

  // 5. Back to the tree as read.
  std::fill(e.lk.conditionalsCurrent.begin(), e.lk.conditionalsCurrent.end(), 0);
  // The father links read by the listings below depend on the rooting. All marks are cleared
  // beforehand, so no block from the last rooting passes for current.
  RerootTree(rootOnEntry);

  // 6. Accuracy.
  double siteAccuracy[kMaxInnerNodes] = {};
  double sequenceAccuracy[kMaxInnerNodes] = {};
  for (int i = 0; i < nid && i < kMaxInnerNodes; i++) {
    double site = 0, sequence = 1;
    for (int h = 0; h < npatt; h++) {
      double p = pnode[static_cast<size_t>(i) * npatt + h];
      // The site value is the mean probability over the sites, the sequence value the product over
      // them. With p = 0.9 at two sites and 0.6 at a third, they are 0.8 and 0.486.
      site += d.fpatt[h] * p / d.ls;
      sequence *= std::pow(p, d.fpatt[h]);
    }
    siteAccuracy[i] = site;
    sequenceAccuracy[i] = sequence;
  }

  // Best characters by site.
  std::fputs("\n\nProb of best character at each node, listed by site ", report);
  std::fputs("\n\nSite   Freq   Data: \n", report);
  for (int s = 0; s < d.ls; s++) {
    int h = d.pose[s];
    std::fprintf(report, "\n%4d ", s + 1);
    std::fprintf(report, " %5.0f   ", d.fpatt[h]);
    PrintSitePattern(report, h);
    std::fputs(": ", report);
    for (int k = 0; k < nid; k++) {
      size_t at = static_cast<size_t>(k) * npatt + h;
      // Where no sequence shows an amino acid every state is as likely as
      // any other: the node shows a gap, as the sequences do, and no
      // probability.
      if (NothingKnownAt(h))
        std::fputs("-(     ) ", report);
      else
        std::fprintf(report, "%c(%5.3f) ", kAminoAcidAlphabet[bestStates[at]], pnode[at]);
    }
    // The carriage return rewrites one progress line; the newline after the loop ends it if it was
    // ever shown.
    if (noisy && (s + 1) % 100000 == 0) StdOut("\r\tprinting, %d sites done", s + 1);
  }
  if (noisy && d.ls >= 100000) StdOut("\n");

  // Changes along branches.
  std::fputs("\n\nSummary of changes along branches.\n", report);
  std::fputs("Check root for directions of change.\n", report);
  // The file is optional: without it the details are left out, and the report still gets its blank
  // line per branch.
  FILE* branchesOut = e.files.branches.get();
  for (int b = 0; b < t.nbranch; b++) {
    int a = t.branches[b][0], c = t.branches[b][1];
    if (branchesOut) {
      std::fprintf(branchesOut, "\nBranch %d:%5d..%-2d", b + 1, a + 1, c + 1);
      if (c < ns) std::fprintf(branchesOut, " (%s) ", d.spname[c].c_str());
      std::fputs("\n\n", branchesOut);
      for (int s = 0; s < d.ls; s++) {
        int h = d.pose[s];
        if (NothingKnownAt(h)) continue;
        // The upper end of a branch is an inner node, so its row index is not negative. The lower
        // end may be a tip, which has a letter but no probability.
        size_t fatherAt = static_cast<size_t>(a - ns) * npatt + h;
        char fatherLetter = kAminoAcidAlphabet[bestStates[fatherAt]];
        char sonLetter = NodeLetter(c, h, bestStates.data());
        if (fatherLetter == sonLetter) continue;
        std::fprintf(branchesOut, "\t%4d ", s + 1);
        if (c < ns)
          std::fprintf(branchesOut, "%c %.3f -> %1c\n", fatherLetter, pnode[fatherAt], sonLetter);
        else
          std::fprintf(branchesOut, "%c %.3f -> %1c %.3f\n", fatherLetter, pnode[fatherAt], sonLetter,
                       pnode[static_cast<size_t>(c - ns) * npatt + h]);
      }
    }
    std::fputc('\n', report);
  }

  // The list of sequences and "name5".
  WriteReconstructedSequences(report, bestStates.data());

  // Accuracy lines.
  std::fprintf(report, "\n\nOverall accuracy of the %d ancestral sequences:", nid);
  PrintMatrixFormatted(report, siteAccuracy, 1, nid, 9, 5);
  std::fputs("for a site.\n", report);
  PrintMatrixFormatted(report, sequenceAccuracy, 1, nid, 9, 5);
  std::fputs("for the sequence.\n", report);

  WriteChangesAtSites(report, bestStates.data());
}

// The trees and the branch list are written first, while the tree still has its rooting on entry.
// The conditionals must be ready before the marginal step, which reuses them.
int AncestralSeqs(FILE* report, double* x) {
  EngineState& e = Engine();
  const SitePatterns& d = e.data;

  // 1. Header.
  std::fprintf(report, "\nAncestral reconstruction by %sML.\n", "AA");
  std::fputc('\n', report);
  WriteNewickTreeCodeml(report, 1, 1);
  std::fputs("\n\n", report);
  WriteNewickTreeCodeml(report, 0, 0);
  std::fputs("\n\n", report);
  WriteBranchList(report);
  std::fputc('\n', report);
  std::fputs("tree with node labels for a tree viewer\n", report);
  WriteNewickTreeCodeml(report, 1, 2);
  std::fputc('\n', report);
  // Printed numbers start at 1: 5 sequences and 9 nodes give "Nodes 6 to 9".
  std::fprintf(report, "\nNodes %d to %d are ancestral\n", d.ns + 1, e.tree.nnode);

  // 2.
  PrepareConditionals(x);
  // 3.
  if (!d.cleandata) std::fputs("Unreliable at sites with alignment gaps\n", report);
  // 4.
  AncestralMarginal(report, x);
  std::fflush(report);
  std::fputc('\n', report);
  return 0;
}

}  // namespace mlphylo
