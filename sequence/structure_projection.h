// The sequence workspace acts on the molecule through command-language
// lines, as a script would: select residues, colour the selection or its
// secondary-structure drawing, hide and unhide, change the rendering. The
// projection colours the residues of the structure by the function graph's
// colour classes.
#pragma once

#include "sequence/sequences.h"

namespace sequence {

class FunctionGraph;

// The molecule view's redraws are held while the lines run, and one redraw
// follows.
void SuspendStructureRedraw();
void ResumeStructureRedraw();
// Hides everything, whitens the secondary-structure drawing and clears the
// selection, with one redraw at the end.
void ClearMolecule();
void SelectNone();
// Selects residue `residueIndex` (0-based) of molecule `molecule` (1-based).
void SelectResidues(int residueIndex, int molecule);
void ColorSecondary(int colorClass);
void ColorSelection(int colorClass);
void RenderSpheres();

// The structure link of the graph's set and the row that carries it.
struct StructureRow {
  StructureLink* link = nullptr;
  MSAString* row = nullptr;
};
StructureRow FindStructureLink(const FunctionGraph& graph);

// Colours the selection as the graph's options say.
void ApplyProjectionColor(const FunctionGraph& graph, int colorClass);
// Colours the residues of molecule 1 by the classes of the picked columns
// (every column without a pick), one command per run of one class.
void ProjectFunctionOntoMolecule(FunctionGraph& graph);
// "Projection Options": what to colour, and whether to make spheres.
void ShowProjectionOptions(FunctionGraph& graph);

}  // namespace sequence
