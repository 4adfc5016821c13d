// The reader of Protein Data Bank files. It builds molecules, residues and
// atoms in a private workspace from the ATOM, HETATM, TER, SSBOND, HELIX,
// SHEET, TURN and CONECT records, completes every residue from its template,
// bonds through templates, SSBOND and CONECT records, and moves the molecules
// into the system only when the whole file was read: a failed or cancelled
// read leaves the system as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/read_monitor.h"

struct WorkspaceNode;

// Reads the file into the system. Answers 1 when the file was read, 0 when
// the user broke the read off (nothing changed). Errors (14640, 14656, 16448)
// pass on after the private workspace is freed.
int32_t ReadPdbFile(std::FILE* stream, const char* fileName, ReadMonitor& monitor);
// The same over text in memory (tests, fuzzing).
int32_t ReadPdbText(const std::string& text, const char* fileName, ReadMonitor& monitor);
// The highest place a residue of `workspace` took in the PDB file it was
// read from (0 when none came from one): the residues of a file read next
// into the same system come after it.
int32_t HighestFilePlace(const WorkspaceNode* workspace);
