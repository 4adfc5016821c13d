// The fixed-column records of Protein Data Bank files: reading fields by
// column, the residue key, the element of an atom record, the four-column
// atom name, and numbers too wide for their columns (hybrid-36).
#pragma once

#include <cstdint>
#include <string>
#include "files/files_namespace.h"

namespace files {

// A line read for its columns: at most 80 columns, blank-padded, trailing
// control characters cut.
inline constexpr size_t kPdbColumns = 80;
std::string PadPdbLine(const std::string& line);
// The same from `size` characters at `text` into `out` (a reader reuses one
// string for every line).
void PadPdbLineInto(const char* text, size_t size, std::string* out);

// Columns are 1-based and inclusive.
std::string PdbColumns(const std::string& line, int first, int last);
// A word field: leading blanks skipped, ended at a blank or the field end.
std::string PdbWord(const std::string& line, int first, int last);
// A character that is a letter or digit, else 0.
char PdbLetter(const std::string& line, int column);
// An integer field: all blanks give 0; else decimal or hybrid-36. False when
// the field does not convert.
bool PdbInteger(const std::string& line, int first, int last, int32_t* value);
bool PdbReal(const std::string& line, int first, int last, double* value);

// Whether a coordinate can be written in its eight columns with three
// decimals (-999.999 to 9999.999); never a NaN or an infinity.
bool PdbCoordinateFits(double value);

// Hybrid-36 for a field of `width` digits: decimal up to 10^width - 1, then
// upper-case then lower-case base-36 forms. Empty when the number does not
// fit even so.
std::string EncodeHybrid36(int32_t value, int width);
// False for text that is neither decimal nor hybrid-36 of that width.
bool DecodeHybrid36(const std::string& text, int width, int32_t* value);

// The residue a record names.
struct PdbResidueKey {
  bool present = false;
  std::string name;  // up to 4 characters
  int32_t sequenceNumber = 0;
  int32_t secondary = 0;
  char insertionCode = 0;
  char chainId = 0;
};
bool SameResidueKey(const PdbResidueKey& a, const PdbResidueKey& b);

// Whether the residue name is one of the standard residues (amino acids,
// nucleotides, water) whose atoms hold only H, C, N, O, S and P.
bool IsStandardPdbResidue(const std::string& residueName);
bool IsAminoAcidResidueName(const std::string& residueName);
bool IsNucleotideResidueName(const std::string& residueName);

// The element of an atom record: columns 77-78 when they hold a symbol;
// else from the 4-column name (columns 13-16) with its justification: a
// blank or digit in column 13 puts the symbol in column 14; a name that
// fills column 13 in a standard residue is a one-letter symbol (HG21, HO5',
// a left-justified CA); in other residues a two-letter symbol when columns
// 13-14 make one. 0 when nothing fits.
int32_t PdbElementOf(const std::string& paddedLine, const std::string& residueName);
// Step 1 alone: the element the columns 77-78 name, or -1.
int32_t PdbElementOfSymbolColumns(const std::string& paddedLine);

// The atom name in its four columns: a one-letter element's name starts in
// column 14 unless it fills all four columns; a two-letter element's name
// starts in column 13.
std::string FormatPdbAtomName(const std::string& name, int32_t element);

}  // namespace files
