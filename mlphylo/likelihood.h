// The log likelihood by pruning: conditional probabilities per node and site
// pattern, the branch transition matrix with its reuse, node scaling for large
// trees and the per-pattern lines of "lnf".
#pragma once

#include <cstdio>

namespace mlphylo {

void AllocateTransitionWorkspace(int n);
void FreeTransitionWorkspace();
void InitconP();
void AssignInternalConditionals();
void SelectScaledNodes();
int MarkScaledNodes(int node);
// Returns -lnL.
double lfun(const double* x, int np);
void ComputeNodeConditionals(int node, int gene);
void RecomputeNodeConditionals(int node);
void GetBranchTransitionMatrix(double t);
void ScaleNodeConditionals(int node, int firstPattern, int endPattern);
void WriteSiteLogLikelihood(int h, double lnLh);
void PrintSitePattern(FILE* fout, int h);

}  // namespace mlphylo
