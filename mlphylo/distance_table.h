// The table of raw amino-acid distances between the sequences of a run.
#pragma once

#include <cstdio>

namespace mlphylo {

int WriteAaDistanceTable(FILE* fout);

}  // namespace mlphylo
