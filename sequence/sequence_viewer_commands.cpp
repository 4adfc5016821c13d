// The commands of the sequence viewer's frame menu: zoom, highlighting,
// colour schemes, the copying of typed edits into the project, and the
// operations that hand a sequence to the prediction and the builders.
#include "sequence/sequence_viewer_commands.h"

#include "sequence/engine_runs.h"
#include "sequence/homology_building.h"
#include "sequence/peptide_building.h"
#include "sequence/secondary_structure.h"

#include <memory>
#include <vector>

#include "lexory/ids.h"
#include "command/menu_dispatcher.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "sequence/amino_colors.h"
#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequences.h"
#include "sequence/tree_viewer.h"
#include "sequence/window_menus.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"

namespace sequence {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr gdi::ColorRef kHighlight = gdi::Rgb(255, 255, 100);

struct CommandsState {
  std::vector<std::unique_ptr<Sequence>> retired;
};

CommandsState& C() {
  static CommandsState state;
  return state;
}

std::optional<SelectionRow> SelectedRow(SequenceViewer& viewer) {
  std::optional<SelectionRow> row;
  if (viewer.source())
    row = FindSelectionRow(*viewer.source(), viewer.text().SelectionStart(), viewer.text().SelectionEnd());
  if (!row) ShowWorkspaceMessage("Please select only in one sequence", "Error");
  return row;
}

void Highlight(SequenceViewer& viewer, int command) {
  std::optional<SelectionRow> row = SelectedRow(viewer);
  if (!row) return;
  DataSource_SequenceSet& set = *viewer.source();
  viewer.SetZoomStep(0);
  TextFormat format = viewer.FullFormat(kBlack, kHighlight);
  SequenceText& text = viewer.text();
  auto mark = [&](int64_t start, int64_t end) {
    text.ApplyFull(start, end, format);
    text.SetSelection(start, start);
  };
  int64_t first = RowStart(set, row->row);
  if (command == kMenuSequencesHighlightColumns) {
    int64_t rowStart = kRowPrefix;
    for (const SetMember& m : set.Members()) {
      mark(rowStart + row->column, rowStart + row->column + row->width);
      rowStart += m.length + 11;
    }
  } else if (command == kMenuSequencesHighlightRow) {
    mark(first, first + set.Length(row->row));
  } else {
    mark(first + row->column, first + row->column + row->width);
  }
  viewer.Invalidate();
}

}  // namespace

void ApplyAminoScheme(SequenceViewer& viewer, int index) {
  DataSource_SequenceSet* set = viewer.source();
  if (set == nullptr) return;
  AminoColorScheme scheme(index);
  TextFormat format = viewer.FullFormat(kBlack, kBlack);
  int64_t start = kRowPrefix;
  for (const SetMember& m : set->Members()) {
    const std::string* residues = m.residues;
    for (int p = 0; p < m.length; ++p) {
      format.text = scheme.ColorOf(residues && p < static_cast<int>(residues->size()) ? (*residues)[static_cast<size_t>(p)] : '\0');
      viewer.text().ApplyFull(start + p, start + p + 1, format);
    }
    start += m.length + 11;
  }
  viewer.text().SetSelection(viewer.text().Caret(), viewer.text().Caret());
  set->SetAuxPointer(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  viewer.Invalidate();
}

void ColorBySecondaryStructure(SequenceViewer& viewer) {
  DataSource_SequenceSet* set = viewer.source();
  if (set == nullptr) return;
  TextFormat format = viewer.FullFormat(kBlack, kWhite);
  int64_t rowStart = kRowPrefix;
  for (const SetMember& m : set->Members()) {
    const int64_t start = rowStart;
    rowStart += m.length + 11;
    Sequence* s = m.sequence;
    if (s == nullptr || !s->secondaryStructure) continue;
    const std::string& codes = *s->secondaryStructure;
    // The prediction has one letter per residue: in an aligned row the gaps
    // take none and stay black, so that each residue shows its own letter.
    const std::string* shown = m.residues;
    const int columns = shown ? m.length : s->length();
    size_t next = 0;
    for (int p = 0; p < columns; ++p) {
      const bool gap = shown && p < static_cast<int>(shown->size()) &&
                       ((*shown)[static_cast<size_t>(p)] == '-' || (*shown)[static_cast<size_t>(p)] == '.');
      char code = ' ';
      if (!gap && next < codes.size()) code = codes[next];
      if (!gap) ++next;
      format.text = SecondaryStructureColor(code);
      viewer.text().ApplyFull(start + p, start + p + 1, format);
    }
  }
  set->SetAuxPointer(reinterpret_cast<void*>(static_cast<intptr_t>(1)));
  viewer.Invalidate();
}

namespace {

// An alignment that still shows the sequence keeps it alive.
bool ShownByAnAlignment(const Sequence* sequence) {
  for (MSA* msa : MsaList())
    for (MSAString* row : msa->rows)
      if (row->baseSequence == sequence) return true;
  return false;
}

void PropagateEdits(SequenceViewer& viewer) {
  int answer = ShowWorkspaceMessage(
      "If you answer OK, any interactive edits you have made to the sequences in the \"All Sequences\" Window will "
      "be accepted globally.  This may affect MSA's that reference the original sequences.  A new MSA for the edited "
      "sequences is recommended. Existing MSA's will reference the older unedited sequences which may no longer be "
      "available.\n\nTo edit - just type new characters at the cursor, use Backspace to delete characters, "
      "Ctrl-Insert to Copy text to the clipboard and Shift-Insert to Paste text from the clipboard.",
      "Warning", win::MB_OKCANCEL | win::MB_ICONWARNING);
  if (answer == win::IDCANCEL) return;
  if (viewer.source() == nullptr || viewer.source()->kind != kKindAllSequencesView) {
    ShowWorkspaceMessage("Edits only allowed for \"All Sequences\" Window", "Warning");
    return;
  }
  // Each active sequence takes its own line: a line added or removed would
  // move every later line onto another sequence.
  int active = 0;
  for (Sequence* s : SequenceList()) active += s->active ? 1 : 0;
  const SequenceText& text = viewer.text();
  if (text.LineCount() != active) {
    ShowWorkspaceMessage("Each sequence must keep a line of its own: the text has " + std::to_string(text.LineCount()) +
                             " lines for " + std::to_string(active) + " sequences. Nothing was changed.",
                         "Warning");
    return;
  }
  OwningArray<Sequence>& list = SequenceList();
  int n = list.Count();
  int line = 0;
  for (int i = 0; i < n; ++i) {
    Sequence* old = list.At(i);
    if (!old->active) continue;
    const std::string& edited = text.Line(line++);
    std::string field = edited.substr(0, 8);
    std::string residues = edited.size() > kRowPrefix ? edited.substr(kRowPrefix) : std::string();
    // An untouched name field keeps the whole label; an edited one loses the
    // blanks that pad it.
    std::string name = field == NameField(old->label) ? old->label : field.substr(0, field.find_last_not_of(' ') + 1);
    Sequence* fresh = AppendNewSequence(list);
    fresh->SetResidues(residues);
    fresh->header = name;
    fresh->label = name;
    fresh->active = true;
    list.Swap(i, list.Count() - 1);
    std::unique_ptr<Sequence> gone = list.DetachAt(list.Count() - 1);
    if (ShownByAnAlignment(gone.get())) C().retired.push_back(std::move(gone));
  }
  for (int code : {kCodeActivityChanged, kCodeSequencesChanged, kCodeMsaListChanged, kCodeCurrentMsaChanged})
    NotifyDataSourcesNow(code, 0);
  viewer.Fill();
}

// The sequence of the row that holds the selection (or the caret) takes a
// new name; the project window and every viewer show it.
void SetSequenceName(SequenceViewer& viewer) {
  std::optional<SelectionRow> row = SelectedRow(viewer);
  if (!row) return;
  Sequence* s = viewer.source()->SequenceAt(row->row);
  if (s == nullptr) {
    ShowWorkspaceMessage("An ancestral row has no sequence to name", "Error");
    return;
  }
  std::optional<std::string> name = PromptForText("Set Name", "Enter the sequence name:", s->label);
  if (!name || name->empty() || *name == s->label) return;
  s->label = *name;
  for (int code : {kCodeLabelChanged, kCodeSequencesChanged, kCodeViewersRefill})
    NotifyDataSourcesNow(code, code == kCodeLabelChanged ? reinterpret_cast<intptr_t>(s) : 0);
}

void PutHomologousToStructure(SequenceViewer& viewer) {
  auto* set = dynamic_cast<DataSource_AlignedSet*>(viewer.source());
  if (viewer.source() == nullptr || viewer.source()->SequenceCount() != 2) {
    ShowWorkspaceMessage("must have two and only two active sequences!", "Error");
    return;
  }
  auto linked = [&](int k) {
    Sequence* s = viewer.source()->SequenceAt(k);
    return s && s->structureLink && !s->structureLink->fileName.empty();
  };
  if (linked(0) == linked(1) || set == nullptr) {
    ShowWorkspaceMessage("One and only one sequence should have a structure!", "Error");
    return;
  }
  int structure = linked(0) ? 0 : 1;
  BuildHomologyModel(set->RowAt(structure)->residues(), set->RowAt(1 - structure)->residues());
}

void PutSelectionTo3D(SequenceViewer& viewer) {
  std::optional<SelectionRow> row = SelectedRow(viewer);
  if (!row) return;
  Sequence* s = viewer.source()->SequenceAt(row->row);
  if (s == nullptr || !s->secondaryStructure) {
    ShowWorkspaceMessage("No secondary structure is yet available", "Warning");
    return;
  }
  s->structureLink = std::make_unique<StructureLink>();
  s->structureLink->sequence = s;
  BuildPeptideFromSequence(*s, row->column, row->column + row->width);
}

void CalculateSecondaryStructure() {
  for (Sequence* s : SequenceList()) {
    if (!s->active) continue;
    // A link to the molecule the sequence came from is kept.
    if (!s->structureLink) {
      s->structureLink = std::make_unique<StructureLink>();
      s->structureLink->sequence = s;
    }
    PredictSecondaryStructure(s);
  }
}

void CreateProfileFromTwoMsas() {
  auto [first, second] = ChooseProfileSources(4, nullptr);
  auto keep = [](DataSourceBase* source) {
    if (source) source->AddRef(1);
  };
  keep(first);
  keep(second);
  auto* a = dynamic_cast<DataSource_AlignedSet_MSA*>(first);
  auto* b = dynamic_cast<DataSource_AlignedSet_MSA*>(second);
  if (a && b && a->msa && b->msa) {
    if (CurrentChildWindow() != 0) win::SetFocus(CurrentChildWindow());
    AlignMsaProfiles(a->msa, b->msa);
  }
  if (first) first->Release();
  if (second) second->Release();
}

win::MenuHandle SequenceViewerFrameMenu() {
  win::MenuHandle view = win::CreatePopupMenu();
  win::AppendMenu(view, win::MF_POPUP,
                  Popup({{kMenuSequencesZoomIn, "In"},
                         {kMenuSequencesZoomOut, "Out"},
                         {kMenuSequencesZoomDefaultValue, "Default Value"}}),
                  "Zoom");
  for (MenuEntry e : {MenuEntry{kMenuSequencesHighlightSelection, "Highlight Selection"},
                      MenuEntry{kMenuSequencesHighlightRow, "Highlight Row"},
                      MenuEntry{kMenuSequencesHighlightColumns, "Highlight Columns"},
                      MenuEntry{kMenuSequencesNoHighlighting, "No Highlighting"},
                      MenuEntry{0, ""},
                      MenuEntry{kMenuSequencesPropagateSequenceEdits, "Propagate Sequence Edits"},
                      MenuEntry{0, ""}})
    win::AppendMenu(view, e.id ? win::MF_STRING : win::MF_SEPARATOR, static_cast<uintptr_t>(e.id), e.text);
  win::AppendMenu(view, win::MF_POPUP,
                  Popup({{kMenuSequencesColorNone, "None"},
                         {kMenuSequencesColorAltScheme, "Polarity"},
                         {kMenuSequencesColorZappo, "Zappo"},
                         {kMenuSequencesColorTaylor, "Taylor"},
                         {kMenuSequencesColorStructural, "Structural"},
                         {kMenuSequencesColorFunctional, "Functional"},
                         {kMenuSequencesColorDayhoff, "Dayhoff"},
                         {kMenuSequencesColorStanfel, "Stanfel"},
                         {kMenuSequencesColorChemical, "Chemical"},
                         {kMenuSequencesColorCharge, "Charge"}}),
                  "Color By Amino Acid");
  win::AppendMenu(view, win::MF_STRING, static_cast<uintptr_t>(kMenuSequencesColorSecondaryStructure),
                  "Color By Secondary Structure");
  return FrameMenu(
      {{"File(Sequences)",
        Popup({{kMenuProjectExportCurrentMsa, "Export..."}, {kMenuSequencesDataSource, "Data Source..."}})},
       {"View", view},
       {"Operation", Popup({{kMenuSequencesCalculateSecondaryStructure, "Calculate Secondary Structure"},
                            {kMenuSequencesPutSelectionTo3d, "Put Selection to 3D"},
                            {kMenuSequencesPutHomologousToStructure, "Put Homologous to Structure"},
                            {0, ""},
                            {kMenuSequencesSetName, "Set Name..."}})}});
}

}  // namespace

void RegisterSequenceViewers() {
  win::RegisterMenuResource(kSequenceViewerFrameMenu, [] { return SequenceViewerFrameMenu(); });
  win::RegisterMenuResource(kSequenceViewerContextMenu,
                            [] { return ContextMenu("Sequences", {{kCtxSequencesDataSource, "Data Source..."}}); });
  SetAddWindowProc(kCmdAddSequenceViewer, SequenceViewerWndProc);
  for (int id = kMenuSequencesDataSource; id <= kMenuSequencesZoomOut; ++id)
    SetMenuCommandHandler(id, OnSequenceViewerCommand);
  SetMenuCommandHandler(kMenuProjectCreateProfileFromTwoMsas, OnSequenceViewerCommand);
  SetMenuCommandHandler(kMenuSequencesSetName, OnSequenceViewerCommand);
  RegisterTreeViewers();
}

void FreeRetiredSequences() { C().retired.clear(); }

void ResetSequenceViewers() {
  ResetViewerWindows();
  ResetTreeViewers();
  C().retired.clear();
}

void OnSequenceViewerCommand(int32_t command) {
  if (CurrentChildWindow() != 0) ActivateChildControl(CurrentChildWindow());
  if (command == kMenuProjectCreateProfileFromTwoMsas) {
    CreateProfileFromTwoMsas();
    return;
  }
  SequenceViewer* viewer = CurrentSequenceViewer();
  if (viewer == nullptr) return;
  if (int scheme = SchemeIndexOfCommand(command); scheme >= 0) {
    ApplyAminoScheme(*viewer, scheme);
    return;
  }
  switch (command) {
    case kMenuSequencesDataSource: {
      auto* chosen = static_cast<DataSource_SequenceSet*>(ChooseDataSource(kSourceAllSequences, nullptr));
      if (chosen) viewer->SetSource(chosen);
      return;
    }
    case kMenuSequencesZoomDefaultValue:
    case kMenuSequencesZoomIn:
    case kMenuSequencesZoomOut:
      viewer->SetZoomStep(command == kMenuSequencesZoomDefaultValue ? 0
                          : command == kMenuSequencesZoomIn       ? viewer->ZoomStep() + 1
                                                                  : viewer->ZoomStep() - 1);
      viewer->ApplyZoomToAll();
      return;
    case kMenuSequencesNoHighlighting:
      viewer->SetZoomStep(0);
      viewer->text().ApplyFullToAll(viewer->FullFormat(kBlack, kWhite));
      viewer->Invalidate();
      return;
    case kMenuSequencesHighlightColumns:
    case kMenuSequencesHighlightRow:
    case kMenuSequencesHighlightSelection: Highlight(*viewer, command); return;
    case kMenuSequencesColorNone:
      // No scheme: the residues go back to black on white.
      viewer->text().ApplyFullToAll(viewer->FullFormat(kBlack, kWhite));
      if (viewer->source()) viewer->source()->SetAuxPointer(nullptr);
      viewer->Invalidate();
      return;
    case kMenuSequencesColorSecondaryStructure: ColorBySecondaryStructure(*viewer); return;
    case kMenuSequencesPropagateSequenceEdits: PropagateEdits(*viewer); return;
    case kMenuSequencesSetName: SetSequenceName(*viewer); return;
    case kMenuSequencesPutHomologousToStructure: PutHomologousToStructure(*viewer); return;
    case kMenuSequencesPutSelectionTo3d: PutSelectionTo3D(*viewer); return;
    case kMenuSequencesCalculateSecondaryStructure: CalculateSecondaryStructure(); return;
    default: return;
  }
}

}  // namespace sequence
