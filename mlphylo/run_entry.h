// The entry of the maximum-likelihood engine for the sequence workspace.
//
// One call runs the amino-acid analysis with fixed options: it reads the
// alignment and the tree (relative paths are taken in the per-run work folder,
// platform::WorkFolder()), computes the log likelihood of the tree under the
// Poisson model with its branch lengths as given, reconstructs the sequences
// of the inner nodes and writes the reports and "name5" into the work folder.
// Message boxes and progress text go to the sinks of run_report.h.
#pragma once

#include <string>

#include "mlphylo/run_report.h"

namespace mlphylo {

inline constexpr char kProgramName[] = "AAML";
inline constexpr char kVersion[] = "paml 3.14, January 2004";

// Returns 0 when the run completed, -1 when it failed. The engine runs only
// with runmode 0, seqtype 2, RateAncestor 2, cleandata 0 and fix_blength 2;
// other values fail the run. `reserved` is never read.
int RunCodeml(const std::string& seqFile, const std::string& treeFile, const std::string& outFile, int runmode,
              int seqtype, int reserved, int RateAncestor, char cleandata, int fix_blength);

int ReadCodemlOptions(const std::string& seqFile, const std::string& treeFile, const std::string& outFile,
                      int runmode, int seqtype, int reserved, int RateAncestor, char cleandata, int fix_blength);

// The tree loop for the one tree of the tree file: 0, or -1 when the file
// holds no tree.
int FitTrees(FILE* mainOutput);

}  // namespace mlphylo
