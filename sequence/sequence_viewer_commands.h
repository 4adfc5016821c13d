// The sequence viewer's commands: they reach the secondary-structure
// prediction, the peptide and homology builders and the profile alignment of
// the alignment engine directly.
#pragma once

namespace sequence {

class SequenceViewer;

// Colours every residue of the viewer's rows by a scheme (table index 0 to
// 10) on black; the name fields keep their format.
void ApplyAminoScheme(SequenceViewer& viewer, int index);
// Colours the rows whose sequences have a predicted secondary structure:
// strands green, helices red, the rest black, on white.
void ColorBySecondaryStructure(SequenceViewer& viewer);

// Sequences that "Propagate Sequence Edits" replaced while alignments still
// show them; they go with the workspace.
void FreeRetiredSequences();

}  // namespace sequence
