// Residue-pair scoring matrices of the distance trees: the matrix record,
// the codes that choose a table, the scaling onto [0, 1], the turn into
// distances and the mean score of two aligned rows.
#pragma once

#include <cstdint>
#include <string>

namespace sequence {

// Codes: the class in the upper 16 bits, a number in the lower.
inline constexpr int32_t kIdentityMatrix = 0x10000;
inline constexpr int32_t kGeneticMatrix = 0x20000;
inline constexpr int32_t kPam30Matrix = 0x3001E;
inline constexpr int32_t kPam60Matrix = 0x3003C;
inline constexpr int32_t kPam200Matrix = 0x300C8;
inline constexpr int32_t kBlosum62Matrix = 0x4003E;

struct ScoringMatrix {
  // 24 rows by 24 columns of residue classes, row by row.
  float values[576] = {};
  int32_t code = 0;
  // Columns with a gap in either row are left out of the mean.
  bool ignoreGaps = false;

  float At(int row, int column) const { return values[row * 24 + column]; }
};

// The residue class of a character (A S G L K V T P E D N I Q R F Y C H M W Z
// B X '-' are 0 to 23); -1 for every other character, lower case included.
int ResidueClass(char c);

// Fills the matrix from the table of the code and scales it as the code's
// class asks (PAM tables by 0.01). A code without a table leaves the values
// as they were, shows the not-implemented box and answers false.
bool FillScoringMatrix(int32_t code, ScoringMatrix* matrix);
void ScaleMatrix(float* values, float factor);
// Maps the values linearly onto [0, 1]; a matrix whose values are all equal
// becomes all 0.
void NormaliseMatrix(ScoringMatrix* matrix);
// Every value v becomes 1 - v.
void DistanceFromScore(ScoringMatrix* matrix);
// The mean of values[class of rowB[c]][class of rowA[c]] over the counted
// columns. A column with a character outside the classes is not counted;
// with ignoreGaps neither is one with a gap. No counted column: not a number.
float MeanPairScore(const ScoringMatrix& matrix, const std::string& rowA, const std::string& rowB, int length);

}  // namespace sequence
