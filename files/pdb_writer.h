// The writer of Protein Data Bank files: the comment as REMARK records, the
// disulfide bridges as SSBOND records, every atom as ATOM or HETATM, TER
// between chains, CONECT records and END. Every field stays in its columns
// (numbers too wide for them are written in hybrid-36).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include "files/files_namespace.h"

namespace core { struct AtomNode; }

namespace files {

// Writes the whole system; raises 12848 with the file name on a stream error.
void WritePdbFile(std::FILE* stream, const char* fileName);
// The same into text (tests).
std::string WritePdbText();

// The pad option of the save dialog: records filled with blanks to 80 columns.
int32_t GetPdbPadToFullWidth();
void SetPdbPadToFullWidth(int32_t flag);

// The options of the save dialog, also state variables: write hydrogens
// (hydrogens-in-pdb) and write CONECT records for every atom, not only for
// hetero atoms (connect-records-in-pdb).
int32_t* PdbHydrogensOption();
int32_t* PdbConnectOption();

// Whether the atom is written as HETATM: it has no residue, carries the
// hetero flag, its residue matches no template or has no residue kind, or
// an atom of its residue carries the hetero flag.
bool IsPdbHetAtom(const AtomNode* atom);

// Registers the two options as state variables.
void RegisterPdbFiles();
// The options back to their start (tests).
void ResetPdbOptions();

}  // namespace files
