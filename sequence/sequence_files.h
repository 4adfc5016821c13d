// Sequences and alignments as text files: FASTA for single sequences, a
// Clustal-style block layout for alignments (written, and read back together
// with alignment files of the usual Clustal form), and a PHYLIP-style layout
// for the alignment handed to the likelihood engine.
#pragma once

#include <string>
#include <vector>

#include "sequence/sequences.h"

namespace sequence {

// The Clustal-style text: an optional "Clustal-" and the label, two empty
// lines, then blocks of at most 75 - L columns (L the longest label, at least
// 60 columns when labels are long), each row line holding the label padded
// to L + 2 characters; each block ends with a blank conservation line and an
// empty line.
std::string MsaClustalText(const MSA& msa, bool withPrefix);
// Writes that text to the file. Without an alignment: the box "No data to
// write". False when nothing was written.
bool WriteMsaClustal(const MSA* msa, const std::string& path, bool withPrefix);

// The PHYLIP-style text of the rows whose base sequence is active: their
// number and the width, then one line per row with "X" written as "?".
std::string MsaPhylipText(const MSA& msa);
bool WriteMsaPhylip(const MSA* msa, const std::string& path);

// Reads a Clustal-style file into an empty alignment; the rows point to the
// sequences of the same labels, which get their residues from the rows (new
// sequences are made for labels not yet in the workspace). A sequence of the
// workspace is never shortened: a row with fewer residues than the sequence
// of its label holds becomes a sequence of its own. Rows shorter than the
// others (a file cut short, a damaged block) are read as they stand; the
// alignment is as wide as its longest row. What was passed over or is short
// is said in a box naming the file and the lines. False when the file cannot
// be read (the workspace is then as it was).
bool ReadMsaFile(MSA* msa, const std::string& path);
// The same over a text; `notes` (when given) receives what was passed over,
// short or kept apart, by line ("line 12: ...").
bool ReadMsaText(MSA* msa, const std::string& text, std::vector<std::string>* notes = nullptr);

}  // namespace sequence
