// The CLUSTAL alignment file: blocks of named rows, each closed by a
// conservation line.
#pragma once

#include <cstdio>

namespace align {

// Writes slots first..last into the open file and closes it.
void CreateAlignmentOutput(std::FILE* file, int first, int last);
void WriteClustalAlignment(std::FILE* file, int firstColumn, int length, int first, int last);

// The conservation character of one column ('*', ':', '.' or ' ') given the
// codes of the rows there (-1 for a row that has ended).
char ConservationCharacter(const int* codes, int count, bool nucleic);

}  // namespace align
