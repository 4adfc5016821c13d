/*
 * Builds a 24 by 24 table of floats from a matrix code and averages its entries over the columns
 * of two aligned rows. Filling comes first, since it overwrites the values; rescaling and the turn
 * into distances then change the same record in place, and the mean reads whatever they left.
 * Table indices and characters meet in one class order, so that order has to match the one the
 * tables were made in.
 */
#include "sequence/scoring_matrix.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sequence/docking.h"
#include "sequence/scoring_tables.h"

namespace sequence {

namespace {

constexpr char kClassOrder[] = "ASGLKVTPEDNIQRFYCHMWZBX-";

// The code splits into a class and a number: 0x3001E gives class 3 and number 30, hence
// kPam30Table. Class 2 ignores its number.
const int16_t (*TableOfCode(int32_t code))[24] {
  int32_t kind = code >> 16;
  int32_t number = code & 0xFFFF;
  switch (kind) {
    case 2: return kGeneticTable;
    case 3:
      if (number == 30) return kPam30Table;
      if (number == 60) return kPam60Table;
      if (number == 200) return kPam200Table;
      return nullptr;
    case 4: return number == 62 ? kBlosum62Table : nullptr;
    default: return nullptr;
  }
}

}  // namespace

int ResidueClass(char c) {
  // strchr also finds the terminating zero, which would give 24, one past the last class.
  if (c == '\0') return -1;
  const char* at = std::strchr(kClassOrder, c);
  return at ? static_cast<int>(at - kClassOrder) : -1;
}

bool FillScoringMatrix(int32_t code, ScoringMatrix* matrix) {
  matrix->code = code;
  // Filling resets this flag, so a caller that wants gaps skipped sets it afterwards.
  matrix->ignoreGaps = false;
  if ((code >> 16) == 1) {
    for (int i = 0; i < 576; ++i) matrix->values[i] = (i / 24 == i % 24) ? 1.0f : 0.0f;
    return true;
  }
  // The PAM tables at 1, 2 and 250 (mutation probabilities and their log
  // odds) are not among the built-in tables; no command asks for them.
  const int16_t(*table)[24] = TableOfCode(code);
  if (table == nullptr) {
    ShowTodoBox("QL_Scoring", __LINE__);
    return false;
  }
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 24; ++c) matrix->values[r * 24 + c] = static_cast<float>(table[r][c]);
  if ((code >> 16) == 3) ScaleMatrix(matrix->values, 0.01f);
  return true;
}

void ScaleMatrix(float* values, float factor) {
  for (int i = 0; i < 576; ++i) values[i] *= factor;
}

void NormaliseMatrix(ScoringMatrix* matrix) {
  float low = matrix->values[0];
  float high = matrix->values[0];
  for (float v : matrix->values) {
    high = std::max(high, v);
    low = std::min(low, v);
  }
  float range = high - low;
  // With values from -4 to 11 the range is 15, so 1 becomes 5 / 15, about 0.33.
  for (float& v : matrix->values) v = range > 0.0f ? (v - low) / range : 0.0f;
}

// The results stay in [0, 1] only if the values were there before, as after NormaliseMatrix.
void DistanceFromScore(ScoringMatrix* matrix) {
  for (float& v : matrix->values) v = 1.0f - v;
}

float MeanPairScore(const ScoringMatrix& matrix, const std::string& rowA, const std::string& rowB, int length) {
  int count = 0;
  float sum = 0.0f;
  int n = std::min<int>(length, static_cast<int>(std::min(rowA.size(), rowB.size())));
  for (int c = 0; c < n; ++c) {
    char a = rowA[static_cast<size_t>(c)];
    char b = rowB[static_cast<size_t>(c)];
    // Without the flag a gap is scored like a residue, through class 23.
    if (matrix.ignoreGaps && (a == '-' || b == '-')) continue;
    int ca = ResidueClass(a);
    int cb = ResidueClass(b);
    if (ca < 0 || cb < 0) continue;
    ++count;
    sum += matrix.At(cb, ca);
  }
  if (count == 0) return std::numeric_limits<float>::quiet_NaN();
  return sum / static_cast<float>(count);
}

}  // namespace sequence
