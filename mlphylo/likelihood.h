// The log likelihood by pruning: conditional probabilities per node and site
// pattern, the branch transition matrix with its reuse, the scaling that keeps
// products of many sons from underflowing and the per-pattern lines of "lnf".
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
// The log factors taken out of every node's block at pattern h.
double ScaleFactorSum(int h);
void WriteSiteLogLikelihood(int h, double lnLh);
void PrintSitePattern(FILE* fout, int h);

}  // namespace mlphylo
