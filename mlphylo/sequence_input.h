// Reading the alignment of a run, its site patterns and the amino-acid
// frequency report.
#pragma once

#include <cstdio>

namespace mlphylo {

// Reads the open sequence file into the run's SitePatterns; echoes the
// alignment into mainOutput when given. Every failure ends the run.
int ReadSeq(FILE* mainOutput, FILE* sequenceFile);
// Site patterns, the frequency report and the Poisson frequencies.
int EstimateFrequencies(FILE* mainOutput);
int CountSitePatterns(FILE* mainOutput);
void CountStateFrequency(int sequence, int gene, const double* estimate, double* counts, bool& ambiguityUsed);

}  // namespace mlphylo
