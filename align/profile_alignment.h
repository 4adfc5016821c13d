// Alignment of two profiles with position-specific gap penalties and free
// end gaps (linear-space divide and conquer), and insertion of the gaps into
// the rows of both sides.
#pragma once

#include "align/pairwise_alignment.h"
#include "align/profile_building.h"

namespace align {

struct ProfilePair {
  const Profile* P1 = nullptr;
  const Profile* P2 = nullptr;
  int length1 = 0;
  int length2 = 0;
};

// Aligns the two profiles, then rewrites rows[0..rows1-1] (side 1) and
// rows[rows1..] (side 2) with the gaps; returns the raw score and sets the
// new length.
int AlignProfileColumns(const ProfilePair& pair, ProfileRows& rows, int rows1, int& alignedLength);

// For tests: the steps of the last profile alignment.
const DisplacementList& LastProfileDisplacements();

}  // namespace align
