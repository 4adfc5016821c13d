// Bringing sequences, alignments and trees into the workspace and writing
// them out: the workspace's file dialog, sequence files read through the
// alignment engine, the protein sequence of the molecule in the 3-D
// workspace, alignment and tree files, and the export of active sequences.
#pragma once

#include <string>
#include <vector>

namespace sequence {

class PhyloTree;
class Sequence;

// File kinds of the workspace's dialog.
inline constexpr int kFileSequences = 1;
inline constexpr int kFileAlignment = 3;
inline constexpr int kFileTree = 4;
inline constexpr int kFilePerlScript = 5;
inline constexpr int kFileText = 6;
inline constexpr int kFileProject = 7;

// Shows the open (or save) dialog of a kind, starting in the current folder;
// answers the chosen paths in the order the dialog lists them (several only
// with `multiSelect`), none when cancelled. A save dialog asks before it
// replaces a file.
std::vector<std::string> ChooseSequenceFile(int kind, bool multiSelect, bool save);

// Reads every file through the alignment engine and appends its sequences
// (header and label: the engine's name); broadcasts code 1.
void AddSequencesFromFile(const std::vector<std::string>& paths);

// The one-letter code of the first three characters of a residue name ("?"
// for a name not in the table; the comparison is case-sensitive).
char OneLetterCode(const std::string& name);

// The first sequence of the list with exactly these residues, or null.
Sequence* FindSequenceByResidues(const std::string& residues);

// Takes the residues of the molecule in the 3-D workspace as a sequence (or
// finds the equal one) and links it to the molecule; broadcasts code 1.
void AddSequenceFromMolecule();

// A new alignment read from a file becomes the current one; codes 1, 8 and 9.
void AddMsaFromFile(const std::string& path);

// A new tree from Newick text (`text` empty: read from the file) becomes the
// current tree; codes 4 and 5. Null when the text is no tree.
PhyloTree* LoadTreeFile(const std::string& path, const std::string& text = std::string());

// Writes every active sequence as FASTA; false when none was written.
bool ExportActiveSequences(const std::string& path);

}  // namespace sequence
