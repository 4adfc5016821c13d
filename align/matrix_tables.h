// The built-in score tables of the alignment engine (generated data, see
// tools/matrices/make_align_matrices.py). Each is the lower triangle of a
// square matrix, diagonal included, row by row: row r holds (r,0) .. (r,r).
#pragma once

#include <cstdint>

namespace align {

// Protein tables over "ABCDEFGHIKLMNPQRSTVWXYZ" (276 values each).
extern const std::int16_t kGonnetPam80[];
extern const std::int16_t kGonnetPam120[];
extern const std::int16_t kGonnetPam160[];
extern const std::int16_t kGonnetPam250[];
extern const std::int16_t kGonnetPam350[];
extern const std::int16_t kBlosum45[];
// Nucleotide table over "ABCDGHKMNRSTUVWXY" (153 values).
extern const std::int16_t kIub[];

}  // namespace align
