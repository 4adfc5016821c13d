// The residue-pair tables of the distance trees, 24 x 24 in the residue-class
// order A S G L K V T P E D N I Q R F Y C H M W Z B X and the gap. Made by
// tools/matrices/make_scoring_tables.py (see there for the sources).
#pragma once

#include <cstdint>

namespace sequence {

extern const int16_t kGeneticTable[24][24];
extern const int16_t kPam30Table[24][24];
extern const int16_t kPam60Table[24][24];
extern const int16_t kPam200Table[24][24];
extern const int16_t kBlosum62Table[24][24];

}  // namespace sequence
