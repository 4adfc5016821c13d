// Score matrices: expansion of the built-in tables into 32 x 32 matrices
// indexed by residue code, the profile matrix choice, transition weighting and
// the final alignment score.
#pragma once

#include <cstdint>

#include "align/engine_state.h"

namespace align {

inline constexpr int kMatrixSize = 32;

struct ScoreMatrix {
  int m[kMatrixSize][kMatrixSize] = {};
  // Codes outside the matrix (row ends and anything unexpected) score 0.
  int at(int a, int b) const {
    return (a >= 0 && a < kMatrixSize && b >= 0 && b < kMatrixSize) ? m[a][b] : 0;
  }
};

extern std::int16_t ProteinCrossReference[kMatrixSize];
extern std::int16_t NucleotideCrossReference[kMatrixSize];

void InitMatrixCrossReferences();

// Expands `table` into `matrix` (scale, optional shift to non-negative), sets
// the engine's matavscore and returns the number of letters defined plus 1.
int ExpandMatrix(const std::int16_t* table, const std::int16_t* crossReference, ScoreMatrix& matrix,
                 bool keepNegative, int scale);

struct ProfileMatrixChoice {
  const std::int16_t* table;
  const std::int16_t* crossReference;
  float scaleFactor;
  int integerScale;
};
ProfileMatrixChoice SelectProfileMatrix(double meanIdentity, bool distanceFlag, int shorterMeanLength,
                                        bool nucleotide);

void WeightTransitions(ScoreMatrix& matrix, float weight);

// Scores the store's aligned rows with BLOSUM45 and logs "Alignment Score %d".
// The sum runs in 64 bits: many long rows pass the range of an int long
// before the division by 100.
long long ClustalAlignmentScore();

int CountPairGaps(const SequenceRow& row1, const SequenceRow& row2, int length);

// The working matrices of the pairwise and the profile alignment.
ScoreMatrix& PairwiseScoreMatrix();
ScoreMatrix& ProfileScoreMatrix();

}  // namespace align
