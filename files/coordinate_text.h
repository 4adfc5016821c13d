// Coordinate text: the system as bare atoms. The first line holds the total
// charge and the spin multiplicity, then one line per atom holds its atomic
// number and x, y, z in Angstrom. Nothing else survives: names, types,
// bonds, residues and charges are left out, and a text read gives one
// molecule of one untyped atom per atom line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include "files/files_namespace.h"

namespace core { class ReadMonitor; }

namespace files {

// Writes the whole system, atoms in tree order, to `stream` (the text stream,
// so a null stream in memory mode writes to the memory buffer). A stream
// error raises the write error with `fileName`.
void WriteCoordinateText(std::FILE* stream, const char* fileName);

// Reads coordinate text from a file stream and adds its atoms to the system
// through the native reader, which gives the read its frame: a private
// workspace, Cancel, the force field of the first atom, placement beside the
// other molecules, the fit of the view and the status lines. Lines starting
// with ";" are comment lines; a line of exactly two numbers sets the charge
// and the multiplicity; a line of exactly four numbers is an atom; every
// other line is skipped. Answers 1 when the text was read, 0 on Cancel
// (nothing changed). Errors pass on; an atomic number outside 0 to 103 raises
// 13105 with the line, a text without charge or atom line 17488.
int32_t ReadCoordinateText(std::FILE* stream, const char* fileName, int32_t hide, ReadMonitor& monitor);

// The native text a coordinate text stands for (what ReadCoordinateText
// reads); `temperature` is written unchanged into its system record. Raises
// the errors above; answers false when the monitor reported Cancel.
bool TranslateCoordinateText(std::FILE* stream, const char* fileName, double temperature, ReadMonitor& monitor,
                             std::string* kvnText);

}  // namespace files
