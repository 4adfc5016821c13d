/*
 * Carries one run from its arguments to the written results. RunCodeml guards the process-wide
 * state, resets it, turns failures into -1 and releases memory; RunSteps opens the files, reads
 * options and sequences and sizes the stores; FitTrees reads one tree, checks it, evaluates it and
 * writes the report. The steps share the state returned by Engine(), and their order matters: the
 * alignment gives the sizes of the node records and probability blocks, and these must exist
 * before the tree is evaluated.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "mlphylo/aa_model.h"
#include "mlphylo/ancestral.h"
#include "mlphylo/distance_table.h"
#include "mlphylo/engine_state.h"
#include "mlphylo/likelihood.h"
#include "mlphylo/parsimony.h"
#include "mlphylo/run_entry.h"
#include "mlphylo/run_report.h"
#include "mlphylo/sequence_input.h"
#include "mlphylo/tree_io.h"
#include "platform/files/program_folders.h"

namespace mlphylo {
namespace {

// What a writer puts into a file, as text (for the standard output).
std::string CaptureText(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&buffer, &size);
  if (!memory) return std::string();
  write(memory);
  // The buffer and its size are dependable only after a flush or close, so the stream is closed
  // before the text is copied. The buffer then belongs to the caller and is freed here.
  std::fclose(memory);
  std::string text(buffer ? buffer : "", size);
  std::free(buffer);
  return text;
}

// Branch lengths decide the transition probabilities: a negative or
// non-numeric length would make them negative or meaningless, so the tree is
// refused. A node with no sons cannot be part of the pruning.
void CheckTreeForLikelihood() {
  const EngineState& e = Engine();
  const MLTree& t = e.tree;
  for (int i = 0; i < t.nnode; i++) {
    // The root has no branch above it, so its length is not checked; the tree length in FitTrees
    // leaves it out for the same reason.
    if (i == t.root) continue;
    double b = t.nodes[i].branch;
    if (!std::isfinite(b) || b < 0)
      CodemlFail("negative or invalid branch length %g above node %d; branch lengths must be 0 or more", b, i + 1);
  }
  for (int i = e.data.ns; i < t.nnode; i++)
    if (t.nodes[i].nson == 0) CodemlFail("empty parentheses in tree (node %d)", i + 1);
}

}  // namespace

// Expects the node records, the transition matrix and the leaf blocks to be allocated and "rub"
// and "ancestor2.out" to be open. Returns 0, or -1 when the tree file holds no tree; other
// failures leave by exception.
int FitTrees(FILE* mainOutput) {
  EngineState& e = Engine();
  MLRunOptions& com = e.com;
  SitePatterns& d = e.data;
  MLTree& t = e.tree;
  RunFiles& files = e.files;
  // One element although np is 0, so that x.data() points at real storage.
  std::vector<double> x(1, 0.0);  // the parameter vector, empty (np 0)

  // 1.
  files.tree.reset(std::fopen(RunPath(com.treefile).c_str(), "r"));
  if (!files.tree) FailWithMessageBox("Error", "\ntree file %s not found.\n", com.treefile.c_str());
  // 2.
  files.lnf = OpenRunFile("lnf", "w+");
  std::fprintf(files.lnf.get(), "%6d %6d %6d\n", 1, d.ls, d.npatt);
  // 3.
  if (d.cleandata == 0) InitconP();
  // 4.
  int hasBranchLengths = 0, hasLabels = 0;
  if (ReadNewickTree(files.tree.get(), hasBranchLengths, hasLabels, 0, 1) == -1) {
    ShowMessageBox("End of tree encountered", "Warning");
    StdOut("end of tree file.\n");
    e.lastFailure = "End of tree encountered";
    return -1;
  }
  // 5.
  const int itree = 1;
  StdOut("\nTREE # %2d\n", itree);
  std::fprintf(mainOutput, "\n\nTREE # %2d:  ", itree);
  std::fprintf(files.lnf.get(), "\n\n%2d\n", itree);
  if (com.RateAncestor) std::fprintf(files.ancestor2.get(), "\n\nTREE # %2d\n", itree);
  std::fprintf(files.rub.get(), "\n\nTREE #%2d\n", itree);
  // 6.
  if (!hasBranchLengths) CodemlFail("no branch lengths in tree");
  CheckTreeForLikelihood();
  // The counter lives in ProcessState and not in the run state, so later runs in the same process
  // do not repeat the notice.
  if (Process().fixedBranchNoticeCount++ == 0) StdOut("\nBranch lengths in tree are fixed.\n");
  // 7.
  double mp = d.cleandata == 1 ? ParsimonyScore(e.space) : -1;
  // mp is -1 when the data are not clean, and the report then shows -1 as the score. The tree is
  // echoed to the standard output for fewer than 40 sequences but goes to the main output at any
  // size.
  if (d.ns < 40) {
    std::string tree = CaptureText([](FILE* f) { WriteNewickTreeCodeml(f, 0, 0); });
    StdOut("%s   MP score: %.0f", tree.c_str(), mp);
  }
  WriteNewickTreeCodeml(mainOutput, 0, 0);
  std::fprintf(mainOutput, "   MP score: %.0f", mp);
  // 8.
  if (t.nodes[t.root].nson <= 2 && d.ns > 2) {
    StdOut("\nThis is a rooted tree, without clock.  Check.\n");
    std::fputs("\nThis is a rooted tree.  Please check!", mainOutput);
  }
  std::fflush(files.lnf.get());
  // 9.
  int fromFile = 0;
  PrepareModelParameters(x.data(), fromFile);
  // 10.
  StdOut("\nntime & nrate & np:%6d%6d%6d\n", com.ntime, com.nrate, com.np);
  // 11.
  AssignInternalConditionals();
  // lfun returns minus the log likelihood, hence the sign. AssignInternalConditionals has just
  // marked every node as not current, so this call computes all blocks from the leaves up.
  double lnL = -lfun(x.data(), com.np);
  const double lnL0 = lnL;  // the first (and only) tree
  StdOut("\nnp =%6d", com.np);
  StdOut("%s", MatrixText(x.data(), 1, com.np, 12, 6).c_str());
  StdOut("\nlnL0 = %12.6f\n", lnL);
  StdOut("Out..\nlnL  = %12.6f\n", lnL);
  StdOut("%d lfun, %d eigenQc, %d P(t)\n", e.lk.lfunCount, e.lk.eigenQcCount, e.lk.eigenPtCount);
  // 12.
  std::fprintf(mainOutput, "\nlnL(ntime:%3d  np:%3d):%14.6f%+14.6f\n", com.ntime, com.np, lnL, lnL - lnL0);
  for (int i = 0; i < com.np; i++) std::fprintf(mainOutput, " %8.5f", x[i]);
  std::fputc('\n', mainOutput);
  std::fflush(mainOutput);
  // 13.
  double treeLength = 0;
  for (int i = 0; i < t.nnode; i++)
    if (i != t.root) treeLength += t.nodes[i].branch;
  std::fprintf(mainOutput, "\ntree length = %9.5f%s\n", treeLength, "");
  // 14.
  std::fputc('\n', mainOutput);
  WriteNewickTreeCodeml(mainOutput, 0, 1);
  std::fputs("\n\n", mainOutput);
  WriteNewickTreeCodeml(mainOutput, 1, 1);
  std::fputc('\n', mainOutput);
  // 15.
  if (com.RateAncestor) AncestralSeqs(files.ancestor2.get(), x.data());
  // 16. The output level below 0 writes the per-pattern lines of "lnf".
  com.RateAncestor -= 9;
  // lfun writes the lines to "lnf" only while RateAncestor is negative; a level of 1 becomes -8
  // for this call and is 1 again afterwards. The returned value is not needed, but "lnf" must
  // still be open, so it is closed after this.
  lfun(x.data(), com.np);
  com.RateAncestor += 9;
  // 17.
  files.tree.reset();
  files.lnf.reset();
  return 0;
}

namespace {

int RunSteps(const std::string& seqFile, const std::string& treeFile, const std::string& outFile, int runmode,
             int seqtype, int reserved, int RateAncestor, char cleandata, int fix_blength) {
  EngineState& e = Engine();
  MLRunOptions& com = e.com;
  SitePatterns& d = e.data;
  RunFiles& files = e.files;

  // Comes first because run file names are resolved inside the work folder.
  if (platform::WorkFolder().empty()) CodemlFail("no work folder for the run files");
  // A failed run must not leave the ancestors of an earlier run behind.
  std::remove(RunPath("name5").c_str());

  // 2.
  files.rub = OpenRunFile("rub", "w");
  files.ancestor2 = OpenRunFile("ancestor2.out", "w");
  files.rst1 = OpenRunFile("rst1", "w");
  files.branches = OpenRunFile("branches.out", "w");
  // 3. The seed wraps modulo 2^32 and is read as a signed number.
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  com.seed = static_cast<int32_t>(4u * now + 1u);
  // 4.
  ReadCodemlOptions(seqFile, treeFile, outFile, runmode, seqtype, reserved, RateAncestor, cleandata, fix_blength);
  // Set after the options have been read, so these values win over whatever the caller passed,
  // seqtype included.
  com.seqtype = 2;
  com.fix_rgene = 0;
  com.nrate = 0;
  com.ndata = 1;
  // 5. Initial values would come from here; a run has no free parameter.
  files.inCodeml.reset(std::fopen(RunPath("in.codeml").c_str(), "r"));
  // 6.
  std::fprintf(files.ancestor2.get(), "Supplemental results for CODEML (seqf: %s  treef: %s)\n", com.seqfile.c_str(),
               com.treefile.c_str());
  StdOut("%s in %s\n", kProgramName, kVersion);
  files.out = OpenRunFile(com.outfile, "w");
  FILE* out = files.out.get();
  std::fprintf(out, "\nseed used = %d\n", com.seed);
  // 7.
  AllocateTransitionWorkspace(kStates);
  // 8.
  if (!com.seqfile.empty()) files.seq.reset(std::fopen(RunPath(com.seqfile).c_str(), "r"));
  // An empty name is never opened, so it ends here in the same way as a file that cannot be
  // opened.
  if (!files.seq) FailWithOutputLine("\n\nSequence file %s not found!\n", com.seqfile.c_str());

  // 9. The one data set.
  ReadSeq(com.verbose ? out : nullptr, files.seq.get());
  files.seq.reset();
  try {
    // A tree with ns leaves in which every inner node has at least two sons has at most ns - 1
    // inner nodes, so 5 sequences need no more than 9 records. InitconP stores block pointers in
    // the leaf records, so they must exist before FitTrees runs.
    e.tree.nodes.assign(static_cast<size_t>(2 * d.ns - 1), MLNode{});
  } catch (const std::bad_alloc&) {
    CodemlFail("oom nodes");
  }
  std::fprintf(out, "%s (in %s)  ", kProgramName, kVersion);
  std::fprintf(out, "  %s   Model: %s ", com.seqfile.c_str(), "Poisson");
  // With 20 states the second term is only 24 * 400 = 9600, so 800000 bytes apply, which is 200000
  // entries. ParsimonyScore enlarges the space if it needs more.
  int spaceBytes = std::max(800000, 24 * com.ncode * com.ncode);
  try {
    e.space.assign(static_cast<size_t>(spaceBytes) / sizeof(int32_t), 0);
  } catch (const std::bad_alloc&) {
    StdOut("\nfailed to get %d bytes for space", spaceBytes);
    CodemlFail("oom space");
  }
  EstimateFrequencies(out);
  WriteAaDistanceTable(out);
  std::fflush(out);
  const size_t block = static_cast<size_t>(com.ncode) * d.npatt;
  try {
    // Clean leaves need no blocks, since the pruning reads the matrix column of their state code
    // directly. With unclean data, 5 sequences and 100 patterns take 5 * 2000 doubles, or 80000
    // bytes.
    if (d.cleandata == 0) e.lk.conP0.assign(static_cast<size_t>(d.ns) * block, 0.0);
    e.lk.conP1.resize(2 * block);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom");
  }
  StdOut("\n%9ld bytes for distance", static_cast<long>(d.ns) * (d.ns - 1) / 2 * 8);
  StdOut("\n%9d bytes for conP0\n%9d bytes for conP1\n", static_cast<int>(e.lk.conP0.size() * sizeof(double)),
         static_cast<int>(e.lk.conP1.size() * sizeof(double)));
  StdOut("%9d bytes for fhK\n%9d bytes for space\n", 0, spaceBytes);
  // A result of -1 does not skip the closing steps below. "lnf" and the tree file are then still
  // open, and ReleaseRunMemory closes them.
  int result = FitTrees(out);
  std::fputc('\n', files.ancestor2.get());
  std::fflush(files.ancestor2.get());
  std::fputc('\n', files.rst1.get());
  std::fflush(files.rst1.get());
  e.tree.nodes.clear();

  // 10.
  files.ancestor2.reset();
  files.branches.reset();
  files.out.reset();
  files.rub.reset();
  files.inCodeml.reset();
  FreeTransitionWorkspace();
  d.pose.clear();
  d.z.clear();
  // 11.
  StdOut("\nTime used: %s\n", ElapsedTimeText().c_str());
  files.rst1.reset();
  return result;
}

// Memory of one run that does not outlive it.
void ReleaseRunMemory() {
  EngineState& e = Engine();
  e.files.CloseAll();
  FreeTransitionWorkspace();
  e.tree.nodes.clear();
  e.data.pose.clear();
  e.data.z.clear();
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  // conP1 and the factor rows are not released here and can be reused by the next run.
  std::vector<double>().swap(e.lk.conP0);
  std::vector<int32_t>().swap(e.space);
}

}  // namespace

int RunCodeml(const std::string& seqFile, const std::string& treeFile, const std::string& outFile, int runmode,
              int seqtype, int reserved, int RateAncestor, char cleandata, int fix_blength) {
  // The run state is process-wide: a run started from inside another (from a
  // message-box sink, say) would corrupt it.
  static bool running = false;
  // The refused inner call returns before the timer, the reset and the release, so the outer run
  // keeps its files and stores.
  if (running) return -1;
  running = true;
  // 1.
  StartTimer();
  ResetRunState();
  int result = -1;
  try {
    result = RunSteps(seqFile, treeFile, outFile, runmode, seqtype, reserved, RateAncestor, cleandata, fix_blength);
  } catch (const RunFailure&) {
    result = -1;
  } catch (const std::bad_alloc&) {
    // A step that ran out of memory outside its own checks.
    try {
      // CodemlFail is called for its report. It leaves by throwing RunFailure, which the handlers
      // beside this one would not catch, so it needs a try of its own.
      CodemlFail("oom");
    } catch (const RunFailure&) {
    }
    result = -1;
  }
  // Reached after success and after both kinds of failure handled above, so files left open by an
  // interrupted step are closed before the next run may start.
  ReleaseRunMemory();
  running = false;
  return result;
}

}  // namespace mlphylo
