// Marginal reconstruction of the sequences at the inner nodes of the run's
// tree, its reports and the file "name5" that the sequence workspace reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mlphylo {

int AncestralSeqs(FILE* report, double* x);
void PrepareConditionals(double* x);
void AncestralMarginal(FILE* report, double* x);
// Posterior probabilities at inner node `node` (re-rooting the tree there):
// fills the node's row of bestStates and pnode (rows of npatt entries per
// inner node), nodeStateProbs (npatt x 20) and returns -lnL through lnL.
void PostProbNode(int node, double* x, double& lnL, double* nodeStateProbs, uint8_t* bestStates, double* pnode);
void WriteReconstructedSequences(FILE* report, const uint8_t* bestStates);
void WriteChangesAtSites(FILE* report, const uint8_t* bestStates);

void PrintMatrixFormatted(FILE* fout, const double* values, int rows, int columns, int width, int decimals);
void PrintMatrix(FILE* fout, const double* values, int rows, int columns);
// The text PrintMatrix writes, for the standard output.
std::string MatrixText(const double* values, int rows, int columns, int width, int decimals);

}  // namespace mlphylo
