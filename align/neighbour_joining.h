// The guide tree by neighbour-joining, written as a ".dnd" file.
#pragma once

#include <cstdio>

namespace align {

// Writes the tree of slots first .. first + n - 1 (n >= 2) from the distances
// in tmat into the open file and closes it.
void WriteGuideTree(std::FILE* file, int first, int n);

}  // namespace align
