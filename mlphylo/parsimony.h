// The parsimony score of the run's tree (clean data only).
#pragma once

#include <cstdint>
#include <vector>

namespace mlphylo {

// Smallest weighted number of changes; the working arrays are laid out in
// workSpace (grown when too small).
double ParsimonyScore(std::vector<int32_t>& workSpace);
void ParsimonyUpPassBinary(int node);
void ParsimonyUpPassSets(int node);

}  // namespace mlphylo
