// The run state of the maximum-likelihood engine: options, the alignment as
// site patterns, the tree, the likelihood stores and the open files of a run.
// One run exists at a time; every run starts from the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace mlphylo {

inline constexpr int kMaxSequences = 500;      // NS
inline constexpr int kNameLength = 30;         // significant characters of a name
inline constexpr int kMaxLabelLength = 32000;  // tree labels while reading
inline constexpr int kStates = 20;             // amino acids
inline constexpr int kMaxPathLength = 95;      // paths handed to the entry

// Amino-acid letters and the four missing-data characters behind them.
inline constexpr char kAminoAcidAlphabet[] = "ARNDCQEGHILKMFPSTWYV*-?X";

// Options of one run, named by the option keywords.
struct MLRunOptions {
  std::string seqfile, outfile, treefile;
  int seqtype = 2, noisy = 0, runmode = 0, method = 0, clock = 0, getSE = 0;
  int RateAncestor = 0, CodonFreq = 0, verbose = 0, model = 0, hkyREV = 0, aaDist = 0;
  int NSsites = 0, NShmm = 0, icode = 0, Mgene = 0;
  int fix_kappa = 0, fix_omega = 0, fix_alpha = 1, Malpha = 0, ncatG = 1, fix_rho = 1;
  double kappa = 0, omega = 0, alpha = 0, rho = 0, Small_Diff = 4.5e-7;
  int ndata = 1, bootstrap = 0, fix_blength = 2, readpattf = 0;
  // Counts of the run.
  int fix_rgene = 0, nrgene = 0, nrate = 0, ncode = kStates, ntime = 0, np = 0;
  int32_t seed = 0;
};

// The alignment compressed into distinct site patterns.
struct SitePatterns {
  int ns = 0, ls = 0;
  std::vector<std::string> spname;
  // Characters while reading; one entry per pattern after counting. State
  // codes 0..19 when cleandata is 1, otherwise the characters themselves.
  std::vector<std::vector<uint8_t>> z;
  int cleandata = 0;
  int npatt = 0;
  std::vector<double> fpatt;
  std::vector<int> pose;  // site -> pattern
  int ngene = 1;
  std::vector<int> posG{0, 0};
  std::vector<int> lgene{0};
  double pi[kStates] = {};
  double piG[kStates] = {};
  double rgene[1] = {1};
};

struct MLNode {
  int father = -1;
  int nson = 0;
  std::vector<int> sons;
  int ibranch = -1;
  double branch = 0;
  double age = 0;
  double label = 0;
  double* conP = nullptr;  // npatt x 20 conditional probabilities
};

struct MLTree {
  int nbranch = 0;
  int nnode = 0;
  int root = 0;
  std::vector<std::array<int, 2>> branches;
  std::vector<MLNode> nodes;  // 2ns - 1 records
};

// Stores of the likelihood calculation.
struct LikelihoodState {
  std::vector<double> conP0;  // leaf blocks, unclean data only
  std::vector<double> conP1;  // blocks of the nodes with sons
  std::vector<double> P;      // transition matrix of the branch being processed
  std::vector<uint8_t> conditionalsCurrent;
  // Nodes with more than 50 leaves below them: their blocks are normalised
  // after every computation.
  std::vector<uint8_t> scaledNode;
  int scaledNodeCount = 0;
  // Log factors taken out of the blocks of the nodes with sons, one row of
  // npatt per node (row node - ns): the normalisation of the nodes above and
  // the powers of two taken out while the sons are multiplied in, wherever
  // the products grow small. The likelihood of pattern h is the root's sum
  // times exp of every node's factor at h.
  std::vector<double> scaleFactors;
  // Per node: its row of factors may hold something other than zeros.
  std::vector<uint8_t> nodeScaled;
  int lfunCount = 0, eigenQcCount = 0, eigenPtCount = 0;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct RunFiles {
  FilePtr rub, ancestor2, rst1, branches, out, seq, tree, lnf, inCodeml;
  // Closes in the order the run closes its files.
  void CloseAll();
};

struct EngineState {
  MLRunOptions com;
  SitePatterns data;
  MLTree tree;
  LikelihoodState lk;
  RunFiles files;
  std::vector<int32_t> space;  // general work space (parsimony)
  std::string lastFailure;
};

// What outlives a run: the branch-matrix cache, the once-per-process notice
// and the start time.
struct ProcessState {
  double lastBranchLength = -1;
  bool transitionMatrixStale = true;
  int fixedBranchNoticeCount = 0;
  std::time_t startTime = 0;
};

EngineState& Engine();
ProcessState& Process();

// Starts a run from the defaults; the stores that stay allocated between runs
// keep their memory.
void ResetRunState();

// Back to the state of a fresh process (tests).
void ResetEngineForTests();

// A run file name made absolute: relative names live in the work folder.
std::string RunPath(const std::string& name);

}  // namespace mlphylo
