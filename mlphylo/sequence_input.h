// Reading the alignment of a run, its site patterns and the amino-acid
// frequency report.
#pragma once

#include <cstdio>

namespace mlphylo {

// Reads the open sequence file into the run's SitePatterns; echoes the
// alignment into mainOutput when given. Every failure ends the run.
//
// The file: a first line with the numbers of sequences and sites, then each
// sequence as its name, two blanks and its residues (on as many lines as
// needed). A '.' among the residues repeats the residue of the first sequence
// at that site, as this format has always meant; files written by other tools
// may mean a gap by it, and are then read wrongly: write gaps as '-'. Numbers
// standing apart from the residues (positions) and blanks are skipped; a name
// longer than 30 characters, a digit or another character among the residues,
// residues beyond the site count, a row that ends short of it (when the
// lines left cannot hold the rest of it and the records still to come) and
// records beyond the sequence count fail the run naming the line.
int ReadSeq(FILE* mainOutput, FILE* sequenceFile);
// Site patterns, the frequency report and the Poisson frequencies.
int EstimateFrequencies(FILE* mainOutput);
int CountSitePatterns(FILE* mainOutput);
void CountStateFrequency(int sequence, int gene, const double* estimate, double* counts, bool& ambiguityUsed);

}  // namespace mlphylo
