// Profiles of a group alignment: position-specific gap penalties, the score
// profile of side 1 and the frequency profile of side 2.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "align/score_matrices.h"

namespace align {

inline constexpr int kGapOpenEntry = 32;
inline constexpr int kGapExtendEntry = 33;

// Entries 0..31 by residue code, 32 gap opening, 33 gap extension.
using ProfileColumn = std::array<int, 35>;
// Column 0 stands before the first position, column p + 1 for position p.
using Profile = std::vector<ProfileColumn>;
// Rows of a group alignment, positions from 0, closed by kProfileRowEnd.
using ProfileRows = std::vector<std::vector<std::uint8_t>>;

void CalcGapPenalties(const ProfileRows& rows, std::vector<int>& gaps, Profile& profile, int first,
                      int last, int length, int open, int extend);
void CalcScoreProfile(Profile& profile, const ProfileRows& rows, const std::vector<int>& gaps,
                      const ScoreMatrix& matrix, const std::vector<int>& weights, int length,
                      int first, int last);
void CalcFrequencyProfile(Profile& profile, const ProfileRows& rows, const std::vector<int>& weights,
                          int length, int first, int last);

// The residue-specific contribution (180 - table value) of a residue code; 0
// for codes without a table value.
int ResidueGapContribution(int code);

}  // namespace align
