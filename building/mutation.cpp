/*
 * Turns one residue into another by keeping its backbone atoms and rebuilding the rest from the
 * new residue's template. A command or the dialog leads through MutateSelectedResidue to
 * MutateResidue, which picks the amino acid or nucleotide path. Both paths check the template and
 * a scratch copy before deleting anything, and measure the old side chain or base while it still
 * exists, so that the new one can take its orientation. The isomer choice is held in file-level
 * state between the dialog and the mutation and is used up by one attempt.
 */
#include "building/mutation.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "building/chain_building.h"
#include "building/nucleotide_chains.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "building/geometry.h"
#include "command/message_sink.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

namespace building {

namespace win = platform::win;

namespace {

// 0 is L and 1 is D. The value counts only while g_isomerChosen is set; otherwise the residue
// keeps its present handedness.
int32_t g_isomer = 0;
bool g_isomerChosen = false;

using build_geometry::PositionOf;

bool IsAminoKind(int32_t kind) { return kind == kResidueAminoAcid || kind == kResidueAminoAcidUnmatched; }
bool IsNucleotideKind(int32_t kind) { return kind == kResidueNucleotide || kind == kResidueNucleotideUnmatched; }

AtomNode* BackboneAtom(ResidueNode* r, const char* prime) {
  // Both spellings of sugar atom names are accepted: "O5'" is also looked for as "O5*". A name
  // without a prime, such as "P", is simply given twice.
  std::string star = prime;
  for (char& c : star)
    if (c == '\'') c = '*';
  return FindResidueAtom(r, {prime, star.c_str()});
}

// The same nine names are passed to DeleteAtomsExcept by MutateNucleotide; the two lists must
// agree, or an atom checked here would be deleted there.
const char* const kNucleotideBackbone[] = {"P", "O5'", "C5'", "C4'", "C3'", "C2'", "C1'", "O4'", "O3'"};

bool HasNucleotideBackbone(ResidueNode* r, int count) {
  for (int i = 0; i < count; ++i)
    if (BackboneAtom(r, kNucleotideBackbone[i]) == nullptr) return false;
  return true;
}

// A scratch residue of the new name built from its template, to see that it
// has the atoms the mutation keeps; freed on every path.
class ScratchResidue {
 public:
  ScratchResidue(uint32_t name, ResidueTemplate* t) {
    // The scratch molecule lives in the workspace like a real one, so it has to be deleted again
    // when the check is over.
    molecule_ = NewMolecule(GetWorkspace(), nullptr);
    residue_ = CreateResidue(molecule_, name, 0, 0, 0, 0, false);
    BuildResidueFromTemplate(residue_, t, 0);
  }
  ~ScratchResidue() {
    // Checks that the pointer still refers to a live molecule before deleting it.
    if (IsObjectPointer(molecule_) && molecule_->kind == kMoleculeNodeType) DeleteMolecule(molecule_, false);
  }
  ResidueNode* Residue() const { return residue_; }

 private:
  MoleculeNode* molecule_ = nullptr;
  ResidueNode* residue_ = nullptr;
};

void DeleteAtomsExcept(ResidueNode* residue, std::initializer_list<const char*> kept, bool nucleotide) {
  // Atoms are collected first and deleted afterwards, because deleting during the walk would break
  // the sibling chain being followed.
  std::vector<AtomNode*> doomed;
  for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* atom = static_cast<AtomNode*>(c);
    std::string name = GetPooledString(atom->nameOffset);
    // The kept names are written with primes, so a stored "C5*" is compared as "C5'" and survives.
    for (char& ch : name)
      if (ch == '*') ch = '\'';
    bool keep = false;
    for (const char* k : kept)
      if (name == k) keep = true;
    // Pins the sugar and phosphate so that placing the new base leaves them alone;
    // MutateNucleotide lifts the pins when the base is in place.
    if (keep && nucleotide) atom->flags |= kAtomKeepPosition;
    if (!keep) doomed.push_back(atom);
  }
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) DeleteAtom(*it, false);
}

// A name in the letter case of its kind: "Val" for amino acids, "dA" for
// nucleotides (a leading "-" kept, the casing from the letter after it).
std::string CasedForKind(const std::string& name, bool nucleotide) {
  std::string text = name;
  // Skipping a leading "-" makes "-DG" come out as "-dG" for a nucleotide; without the skip the D
  // would be treated as a later letter and stay upper case.
  const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  for (size_t i = first; i < text.size(); ++i) {
    const bool upper = nucleotide ? i != first : i == first;
    text[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(text[i]))
                                      : std::tolower(static_cast<unsigned char>(text[i])));
  }
  return text;
}

int32_t MutateAminoAcid(ResidueNode* residue, uint32_t name, int32_t isomer) {
  const char* oldName = GetPooledString(residue->nameOffset);
  const std::string old = oldName;
  ResidueTemplate* fresh = LoadResidueTemplate(name, residue->flags, true);
  if (fresh == nullptr) {
    ShowWarning(kWarnMutationNoTemplate, old.c_str(), residue->sequenceNumber, GetPooledString(name));
    return 0;
  }
  // Held for the whole mutation, since another template is loaded while this one is in use;
  // released after the catch, so also when an error is raised.
  AcquireResidueTemplate(fresh);
  int32_t result = 0;
  ErrorFrame frame;
  try {
    ResidueTemplate* present = LoadResidueTemplate(residue->nameOffset, residue->flags, false);
    // A residue whose own template cannot be found is not compared and goes on; a known difference
    // in link flags stops the mutation with the residue untouched.
    if (present != nullptr && present->linkFlags != fresh->linkFlags) {
      ShowWarning(kWarnMutationLinksDiffer);
    } else {
      ShowStatusText(kStatusMutating, old.c_str(), residue->sequenceNumber, GetPooledString(name));
      ResidueNode* previous = PreviousResidueOf(residue);
      // Mark 1 is needed when a residue comes before and mark 2 when one follows. The first
      // residue of a chain can therefore do without mark 1, one in the middle needs both. The
      // error raised is caught below and the answer is 0.
      if ((fresh->MarkedAtom(1) == nullptr && previous != nullptr) ||
          (fresh->MarkedAtom(2) == nullptr && NextResidueOf(residue) != nullptr))
        RaiseError(kWarnMutationNoTemplate, old.c_str(), residue->sequenceNumber, GetPooledString(name));
      AtomNode* n = FindResidueAtom(residue, {"N"});
      AtomNode* ca = FindResidueAtom(residue, {"CA"});
      AtomNode* cb = FindResidueAtom(residue, {"CB"});
      AtomNode* pc = previous != nullptr ? FindResidueAtom(previous, {"C"}) : nullptr;
      bool measured = false;
      double t0 = 0;
      if (ca && pc && n && cb) {
        // Records where the side chain leaves the backbone, measured from the previous residue's
        // C. It must happen before the deletion, which removes CB.
        t0 = TorsionAngle(PositionOf(pc), PositionOf(n), PositionOf(ca), PositionOf(cb));
        measured = true;
      }
      // Also needs CB, so it is read before the old side chain goes.
      const int32_t presentIsomer = PresentIsomerOf(residue);
      ScratchResidue scratch(name, fresh);
      ResidueNode* copy = scratch.Residue();
      // The last check before the residue is changed: a template without the four backbone atoms
      // ends here with nothing deleted.
      if (!FindResidueAtom(copy, {"N"}) || !FindResidueAtom(copy, {"CA"}) || !FindResidueAtom(copy, {"C"}) ||
          !FindResidueAtom(copy, {"O"})) {
        ShowWarning(kWarnMutationBackbone);
      } else {
        // OXT is kept as well, so a chain end does not lose its terminal oxygen.
        DeleteAtomsExcept(residue, {"N", "CA", "C", "O", "OXT"}, false);
        residue->nameOffset = name;
        BuildResidueFromTemplate(residue, fresh, kBuildCentre);
        if (isomer == 1) residue->flags |= kResidueDForm;
        else residue->flags &= ~kResidueDForm;
        // Glycine has no CB to measure: the new side chain goes on the side
        // of the isomer asked for.
        LinkAminoAcidResidue(residue, true, measured, t0, measured && isomer != presentIsomer);
        // Atoms have gone and others have come, so the molecule's numbering is made anew.
        if (MoleculeNode* m = MoleculeOf(residue)) RenumberMolecule(m);
        result = 1;
      }
    }
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(fresh);
  PopErrorFrame(0);
  return result;
}

int32_t MutateNucleotide(ResidueNode* residue, uint32_t name) {
  const std::string old = GetPooledString(residue->nameOffset);
  std::string upper = GetPooledString(name);
  // Template lookup uses the upper-case name; the display casing is put back at the end.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const uint32_t upperName = InternString(upper.c_str());
  ResidueTemplate* fresh = LoadResidueTemplate(upperName, 0, true);
  if (fresh == nullptr) {
    ShowWarning(kWarnMutationNoTemplate, old.c_str(), residue->sequenceNumber, upper.c_str());
    return 0;
  }
  AcquireResidueTemplate(fresh);
  int32_t result = 0;
  ErrorFrame frame;
  try {
    ShowStatusText(kStatusMutating, old.c_str(), residue->sequenceNumber, upper.c_str());
    // As for amino acids, a neighbour on either side demands the mark that joins it: 4 towards the
    // previous residue, 9 towards the next.
    if ((fresh->MarkedAtom(4) == nullptr && PreviousResidueOf(residue) != nullptr) ||
        (fresh->MarkedAtom(9) == nullptr && NextResidueOf(residue) != nullptr)) {
      ShowWarning(kWarnMutationNoTemplate, old.c_str(), residue->sequenceNumber, upper.c_str());
    } else if (!(BackboneAtom(residue, "P") && BackboneAtom(residue, "O5'") && BackboneAtom(residue, "C5'") &&
                 BackboneAtom(residue, "C4'") && BackboneAtom(residue, "C3'") && BackboneAtom(residue, "O3'"))) {
      ShowWarning(kWarnMutationBackbone);
    } else {
      ScratchResidue scratch(upperName, fresh);
      if (!HasNucleotideBackbone(scratch.Residue(), 9)) {
        ShowWarning(kWarnMutationBackbone);
      } else {
        // The new base takes the old base's place (and its pair): its
        // glycosidic nitrogen where the old one's was, in the old one's
        // plane; failing that it turns about the glycosidic bond as the old
        // one did.
        MeasureNucleotideTorsions(residue);
        const double chi = residue->torsions[kNucleicChi];
        const BaseAnchor anchor = MeasureBaseAnchor(residue);
        DeleteAtomsExcept(residue, {"P", "O5'", "C5'", "C4'", "C3'", "C2'", "C1'", "O4'", "O3'"}, true);
        residue->nameOffset = upperName;
        BuildResidueFromTemplate(residue, fresh, kBuildPlace | kBuildCentre);
        // The anchor is tried first; chi is used only when the new base cannot be put on it.
        if (!PutBaseOnAnchor(residue, anchor)) TurnBaseToChi(residue, chi);
        // The base moved after the template build had set the centre, so the centre is computed
        // again.
        UpdateCentreOfMass(residue, false);
        // The pins were only for this build; left set, they would hold the backbone in place in
        // later builds as well.
        for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling)
          if (c->kind == kAtomNodeType) static_cast<AtomNode*>(c)->flags &= ~kAtomKeepPosition;
        // Named as the palette shows it: "dG", "rU".
        residue->nameOffset = InternString(CasedForKind(upper, true).c_str());
        if (MoleculeNode* m = MoleculeOf(residue)) RenumberMolecule(m);
        result = 1;
      }
    }
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(fresh);
  PopErrorFrame(0);
  return result;
}

// Carries the search through the void pointer of the template name callback; `found` stays empty
// when no listed name matches.
struct NameSearch {
  std::string wanted;
  std::string found;
};

// ---- Dialog 25 ----

void SelectListName(win::WindowHandle dialog, const std::string& name) {
  const int count = win::ListGetCount(dialog, kMutateList);
  // The comparison is exact in case, and without a match the present selection stays.
  for (int i = 0; i < count; ++i)
    if (win::ListGetItemText(dialog, kMutateList, i) == name) win::ListSetSelection(dialog, kMutateList, i);
}

void InitMutateDialog(win::WindowHandle dialog, ResidueNode* residue) {
  PlaceWindow(dialog, false, true, kMutateDialog);
  const bool nucleotide = IsNucleotideKind(residue->residueKind);
  GetResidueTemplateNames(
      nucleotide ? 'N' : 'A',
      [](const char* listed, void* data) {
        // The list handle travels by pointer because a lambda that captures cannot become a plain
        // function pointer. Answering 1 asks for the next name.
        win::ListAddItem(*static_cast<win::WindowHandle*>(data), kMutateList, listed);
        return int32_t{1};
      },
      &dialog);
  // "Val" is only the default: the next call replaces it when the residue's own name is in the
  // list.
  SelectListName(dialog, "Val");
  SelectListName(dialog, CasedForKind(GetPooledString(residue->nameOffset), nucleotide));
  for (int id : {kMutateIsomerL, kMutateIsomerD}) win::EnableDlgItem(dialog, id, !nucleotide);
  if (!nucleotide) {
    // The handedness of CA itself decides: glycine and L-cysteine are L.
    const int32_t present = PresentIsomerOf(residue);
    // The present isomer is 0 or 1, so this relies on the D button's id following directly after
    // the L button's.
    win::CheckRadioButton(dialog, kMutateIsomerL, kMutateIsomerD, kMutateIsomerL + present);
    SetMutationIsomer(present);
  }
}

// OK or a double-click: the selected name, upper-cased, is mutated to; the
// dialog stays open when that fails.
void AcceptMutation(win::WindowHandle dialog) {
  const int selection = win::ListGetSelection(dialog, kMutateList);
  if (selection < 0) return;
  std::string name = win::ListGetItemText(dialog, kMutateList, selection);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The choice is read again at each OK because MutateSelectedResidue uses it up, even when it
  // fails and the dialog stays open. For nucleotides the buttons are disabled and no choice is
  // set.
  if (win::IsWindowEnabled(win::GetDlgItem(dialog, kMutateIsomerD)))
    SetMutationIsomer(win::IsDlgButtonChecked(dialog, kMutateIsomerD) == win::BST_CHECKED ? 1 : 0);
  if (!MutateSelectedResidue(name.c_str())) return;
  PlaceWindow(dialog, false, false, kMutateDialog);
  win::EndDialog(dialog, win::IDOK);
}

intptr_t MutateDlgProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  switch (message) {
    case win::WM_INITDIALOG: {
      ErrorFrame frame;
      try {
        // The residue comes in as the dialog's creation parameter, passed by MutateCommand.
        InitMutateDialog(dialog, reinterpret_cast<ResidueNode*>(l));
      } catch (const NumberedError&) {
        // An error in filling the dialog closes it here instead of travelling out through the
        // window system's call.
        win::EndDialog(dialog, -1);
      }
      PopErrorFrame(1);
      return 1;
    }
    case win::WM_COMMAND: {
      // The low word of WM_COMMAND's first parameter is the control, the high word its
      // notification; the latter tells a double-click in the list from a mere selection.
      const int id = static_cast<int>(w & 0xFFFF);
      const uint32_t code = static_cast<uint32_t>((w >> 16) & 0xFFFF);
      if (id == kMutateIsomerL || id == kMutateIsomerD) {
        win::CheckRadioButton(dialog, kMutateIsomerL, kMutateIsomerD, id);
        SetMutationIsomer(id - kMutateIsomerL);
        return 1;
      }
      if (id == win::IDOK || (id == kMutateList && code == win::LBN_DBLCLK)) {
        AcceptMutation(dialog);
        return 1;
      }
      if (id == win::IDCANCEL) {
        PlaceWindow(dialog, false, false, kMutateDialog);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

void RegisterMutateDialog() {
  win::DialogTemplate t;
  t.number = kMutateDialog;
  t.caption = "Mutate";
  win::ControlTemplate list;
  list.id = kMutateList;
  list.kind = win::ControlKind::ListBox;
  list.rowSpan = 4;
  t.controls.push_back(list);
  const std::pair<int, const char*> buttons[] = {{win::IDOK, "&OK"}, {win::IDCANCEL, "&Cancel"},
                                                 {kMutateIsomerL, "&L  Isomer"}, {kMutateIsomerD, "&D  Isomer"}};
  for (int i = 0; i < 4; ++i) {
    win::ControlTemplate c;
    c.id = buttons[i].first;
    c.kind = i == 0 ? win::ControlKind::DefaultButton : i == 1 ? win::ControlKind::Button : win::ControlKind::RadioButton;
    c.caption = buttons[i].second;
    c.row = i;
    c.column = 1;
    // The group starts at the L button, which separates the two radio buttons from OK and Cancel.
    c.groupStart = i == 2;
    t.controls.push_back(c);
  }
  win::RegisterDialogTemplate(t);
}

int32_t PresentIsomerOf(ResidueNode* residue) {
  AtomNode* n = FindResidueAtom(residue, {"N"});
  AtomNode* ca = FindResidueAtom(residue, {"CA"});
  AtomNode* c = FindResidueAtom(residue, {"C"});
  AtomNode* cb = FindResidueAtom(residue, {"CB"});
  if (!n || !ca || !c || !cb) return 0;  // glycine is neither: build L
  // The sign of the torsion CB, CA, N, C tells on which side of the backbone CB lies: about -120
  // degrees gives 0 (L), about +120 gives 1 (D). No name or flag is consulted.
  return TorsionAngle(PositionOf(cb), PositionOf(ca), PositionOf(n), PositionOf(c)) < 0 ? 0 : 1;
}

bool CheckMutableResidue(ResidueNode* residue) {
  if (residue == nullptr) return false;
  const int32_t kind = residue->residueKind;
  // Only a warning; the checks below still decide whether the mutation may go on.
  if ((residue->flags & kResidueModified) != 0 || kind == kResidueAminoAcidUnmatched ||
      kind == kResidueNucleotideUnmatched)
    ShowSinkBox("You are mutating a dirty residue, that may have side effects.", "Warning", kBoxOk);
  if (kind == kResidueOther) return false;
  if (IsAminoKind(kind)) {
    LoadResidueTemplate(residue->nameOffset, residue->flags, false);
    return FindResidueAtom(residue, {"N"}) && FindResidueAtom(residue, {"CA"}) && FindResidueAtom(residue, {"C"}) &&
           FindResidueAtom(residue, {"O"});
  }
  if (IsNucleotideKind(kind)) {
    LoadResidueTemplate(residue->nameOffset, 0, false);
    return HasNucleotideBackbone(residue, 9);
  }
  return true;
}

int32_t MutateResidue(ResidueNode* residue, uint32_t nameOffset, int32_t kind, int32_t isomer) {
  // The kind is that of the residue as it stands, so an amino acid cannot become a nucleotide. The
  // isomer matters only on this path.
  if (IsAminoKind(kind)) return MutateAminoAcid(residue, nameOffset, isomer);
  if (IsNucleotideKind(kind)) return MutateNucleotide(residue, nameOffset);
  return 0;
}

void SetMutationIsomer(int32_t isomer) {
  // Anything other than zero becomes D, so the value can be compared directly with
  // PresentIsomerOf.
  g_isomer = isomer != 0 ? 1 : 0;
  g_isomerChosen = true;
}

bool MutateSelectedResidue(const char* name) {
  ResidueNode* residue = GetSelectedResidue();
  if (residue == nullptr || name == nullptr) return false;
  const int32_t present = PresentIsomerOf(residue);
  const int32_t isomer = g_isomerChosen ? g_isomer : present;
  // Cleared before any work, so that a choice made for this residue cannot carry over to a later
  // mutation.
  g_isomerChosen = false;
  // Already the wanted residue, which counts as success without a rebuild. The same name with the
  // other handedness still goes on, which is how L is turned into D.
  if (std::strcmp(GetPooledString(residue->nameOffset), name) == 0 && isomer == present) return true;
  int32_t result = 0;
  ErrorFrame frame;
  try {
    // The selection may hold atoms that the mutation deletes, so it is emptied first.
    ClearSelection();
    result = MutateResidue(residue, InternString(name), residue->residueKind, isomer);
  } catch (const NumberedError&) {
  }
  // Runs after a failure too, since the selection was already emptied. firstChild is read only now
  // because the residue's atoms may have been replaced.
  SelectInCurrentSelection(1, kSelectResidues, 0, residue->firstChild);
  if (result != 0) {
    NotifySelectionChanged(1);
    residue->point.colourWord |= kProjectAgain;
    AddTreeChangeFlags(0x4 | 0x20 | 0x80 | 0x100, 1);
    RequestRedraw();
  }
  PopErrorFrame(0);
  return result != 0;
}

void MutateCommand(int32_t item, const char* name) {
  const bool command = name != nullptr;
  ResidueNode* residue = GetSelectedResidue();
  if (residue == nullptr) {
    // RaiseError leaves by exception, so the general message below is reached only without a
    // command name.
    if (command) RaiseError(kErrMutateNoResidueCommand, GetItemName(item).c_str());
    RaiseError(kErrMutateNoResidue);
  }
  if (!CheckMutableResidue(residue)) {
    if (command)
      RaiseError(kErrCannotMutateCommand, GetItemName(item).c_str(), GetPooledString(residue->nameOffset));
    RaiseError(kErrCannotMutate, GetPooledString(residue->nameOffset));
  }
  if (!command) {
    RunModalDialog(kMutateDialog, MutateDlgProc, reinterpret_cast<win::LParam>(residue));
    return;
  }
  NameSearch search;
  search.wanted = name;
  const char letter = IsNucleotideKind(residue->residueKind) ? 'N' : 'A';
  GetResidueTemplateNames(
      letter,
      [](const char* listed, void* data) {
        auto* s = static_cast<NameSearch*>(data);
        // Case does not matter to the user's input: "val" finds the listed "Val", which goes on as
        // "VAL". Answering 0 ends the listing at the first match.
        if (strcasecmp(listed, s->wanted.c_str()) != 0) return int32_t{1};
        s->found = listed;
        return int32_t{0};
      },
      &search);
  // A mistyped name is refused here, before the selection or the residue is touched.
  if (search.found.empty()) RaiseError(kErrMutateUnknownName, GetItemName(item).c_str(), name);
  std::string upper = search.found;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  MutateSelectedResidue(upper.c_str());
}

}  // namespace building
