/*
 * Drives the molecule view by building command lines for RunCommandText. The colouring commands
 * name no residues, so order matters: residues are selected, then coloured, then deselected before
 * the next colour class begins. ProjectFunctionOntoMolecule follows that path along the row that
 * carries the structure, using the options that ShowProjectionOptions stores in the graph state.
 */
#include "sequence/structure_projection.h"

#include <cstdio>

#include "command/ui_helpers.h"
#include "sequence/function_graph.h"
#include "sequence/option_sets.h"
#include "sequence/workspace_services.h"
#include "view/display_state.h"

namespace sequence {

void SuspendStructureRedraw() { SetRedrawSuspended(true); }

void ResumeStructureRedraw() {
  // The hold is lifted first, so the redraw is not requested while redraws are still suspended.
  SetRedrawSuspended(false);
  InvalidateView();
  RequestRedraw();
}

void ClearMolecule() {
  SuspendStructureRedraw();
  RunCommandText("menu-select-select-all");
  RunCommandText("menu-display-hide-selection");
  RunCommandText("color-secondary-selection white");
  RunCommandText("select-none");
  ResumeStructureRedraw();
}

void SelectNone() { RunCommandText("select-none"); }

void SelectResidues(int residueIndex, int molecule) {
  char line[64];
  // The command counts residues from 1, so index 0 of molecule 1 becomes "select-residue 1 1".
  std::snprintf(line, sizeof line, "select-residue %d %d", residueIndex + 1, molecule);
  RunCommandText(line);
}

void ColorSecondary(int colorClass) {
  RunCommandText(std::string("color-secondary-selection ") + ClassColorName(colorClass));
}

void ColorSelection(int colorClass) {
  // Atoms hidden earlier, as ClearMolecule does, would otherwise stay invisible under their new
  // colour.
  RunCommandText("menu-display-unhide-selection");
  RunCommandText(std::string("color-selection ") + ClassColorName(colorClass));
}

void RenderSpheres() { RunCommandText("render-method spheres"); }

StructureRow FindStructureLink(const FunctionGraph& graph) {
  MSAString* row = FirstRowWithStructure(graph.state().sourceSet);
  if (row == nullptr) return {};
  return {row->baseSequence->structureLink.get(), row};
}

void ApplyProjectionColor(const FunctionGraph& graph, int colorClass) {
  if (graph.state().makeSpheres) RenderSpheres();
  if (graph.state().colorSecondary) ColorSecondary(colorClass);
  else ColorSelection(colorClass);
}

void ProjectFunctionOntoMolecule(FunctionGraph& graph) {
  StructureRow structure = FindStructureLink(graph);
  if (structure.link == nullptr) {
    ShowWorkspaceMessage("No sequence has a molecular structure in this MSA", "Error", 0, true);
    return;
  }
  DataSource_SeqFunction* function = graph.state().function;
  if (function == nullptr) return;
  bool categorical = false;
  // Called for the categorical flag alone; the returned values are not used.
  function->Values(&categorical);
  const FunctionGraphState& s = graph.state();
  // A negative selStart means no pick. With selStart 10 and selLength 5 the loop covers columns 10
  // to 14.
  int first = s.selStart >= 0 ? s.selStart : 0;
  int count = s.selStart >= 0 ? s.selLength : (s.sourceSet ? s.sourceSet->ColumnCount() : 0);
  int length = structure.row->baseSequence ? structure.row->baseSequence->length() : 0;
  SuspendStructureRedraw();
  int previous = -1;
  // Selections pile up until the class changes. Classes 2, 2, 5 select two residues, colour them
  // as 2, clear, select the third, and leave class 5 to the call after the loop.
  for (int column = first; column < first + count; ++column) {
    int colorClass = graph.ColorClassOfColumn(column);
    bool isResidue = false;
    int number = structure.row->ResidueNumberAt(column, &isResidue);
    // A gap column is skipped without ending the run, so equal classes on both sides of it share
    // one colour command.
    if (!isResidue || number >= length) continue;
    if (previous >= 0 && previous != colorClass) {
      ApplyProjectionColor(graph, previous);
      SelectNone();
    }
    previous = colorClass;
    SelectResidues(number, 1);
  }
  if (previous >= 0) ApplyProjectionColor(graph, previous);
  SelectNone();
  ResumeStructureRedraw();
  if (!categorical) {
    graph.state().projected = true;
    graph.Invalidate();
  }
}

void ShowProjectionOptions(FunctionGraph& graph) {
  FunctionGraphState& s = graph.state();
  // The enum item edits an int32_t, so the bool goes through a copy that is written back when the
  // dialog is accepted.
  int32_t colorWhat = s.colorSecondary ? 1 : 0;
  OptionSet options("Projection Options");
  OptionItemEnum* what = options.AddEnum("Color the:", &colorWhat);
  what->AddChoice("Atoms", 0);
  what->AddChoice("Secondary Structure", 1);
  options.AddBool("Make atoms into spheres", &s.makeSpheres);
  if (options.ShowModal()) s.colorSecondary = colorWhat != 0;
}

}  // namespace sequence
