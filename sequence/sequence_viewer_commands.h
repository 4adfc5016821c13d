// What the sequence viewer's commands need of other parts of the workspace:
// the secondary-structure prediction, the peptide and homology builders and
// the profile alignment of the alignment engine. Their owners fill these at
// start-up; a command whose service is missing says so and changes nothing.
#pragma once

#include <functional>

namespace sequence {

class MSA;
class SequenceViewer;
class MSAString;
class Sequence;
struct StructureLink;

struct SequenceViewerServices {
  // Fills the sequence's secondary-structure text.
  std::function<void(Sequence* sequence)> predictSecondaryStructure;
  // Builds residues [first, end) of the sequence as a peptide in the molecule
  // workspace, through its structure link.
  std::function<void(Sequence* sequence, int first, int end)> buildPeptide;
  // Turns the linked structure into a model of the other row.
  std::function<void(StructureLink* link, MSAString* structureRow, MSAString* targetRow)> buildHomology;
  // Aligns two alignments as profiles; the result becomes a new current
  // alignment. Answers false when the engine failed (it has said why).
  std::function<bool(const MSA* first, const MSA* second)> alignProfiles;
};
SequenceViewerServices& ViewerServices();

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
