#include "files/residue_replace.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "build/residues.h"
#include "command/message_sink.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/fragments.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/structure_helpers.h"
#include "files/clipboard_exchange.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "files/kvn_reader.h"
#include "files/text_stream.h"
#include "lexory/ids.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

namespace win = platform::win;

namespace {

constexpr double kRadiansToDegrees = 57.2957792;
constexpr double kFullTurn = 6.28318534;

Vector3 PointOf(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

void Put(AtomNode* a, const Vector3& p) {
  a->point.x = p.x;
  a->point.y = p.y;
  a->point.z = p.z;
}

bool IsAminoKind(const ResidueNode* r) {
  return r->residueKind == kResidueAminoAcid || r->residueKind == kResidueAminoAcidUnmatched;
}

// p turned by `angle` about the unit axis through the origin.
Vector3 Turn(const Vector3& p, const Vector3& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return AddVectors(AddVectors(ScaleVector(p, c), ScaleVector(CrossProduct(axis, p), s)),
                    ScaleVector(axis, DotProduct(axis, p) * (1 - c)));
}

// The turn that carries the unit vector `from` onto the unit vector `to`.
Vector3 TurnOnto(const Vector3& p, const Vector3& from, const Vector3& to) {
  Vector3 axis = CrossProduct(from, to);
  const double sine = VectorLength(axis), cosine = DotProduct(from, to);
  if (sine < 1e-12) {
    if (cosine > 0) return p;
    axis = CrossProduct(from, Vector3{1, 0, 0});
    if (VectorLength(axis) < 1e-6) axis = CrossProduct(from, Vector3{0, 1, 0});
    return Turn(p, NormalizeVector(axis), M_PI);
  }
  return Turn(p, ScaleVector(axis, 1 / sine), std::atan2(sine, cosine));
}

void CollectResidueAtoms(ResidueNode* r, std::vector<AtomNode*>* out) {
  for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) out->push_back(static_cast<AtomNode*>(c));
}

// The start, end, length, axis and orientation of a run of residues.
ResidueStretch Measure(ResidueNode* first, ResidueNode* last, const std::vector<AtomNode*>& atoms) {
  ResidueStretch s;
  s.start = FindResidueAtom(first, {"N"});
  s.end = FindResidueAtom(last, {"C"});
  s.atoms = atoms;
  if (s.start == nullptr || s.end == nullptr) return s;
  const Vector3 d = SubtractVectors(PointOf(s.end), PointOf(s.start));
  s.length = VectorLength(d);
  if (s.length > 1e-9) s.axis = ScaleVector(d, 1 / s.length);
  s.orientation = OrientationAcrossAxis(atoms, PointOf(s.start), s.axis);
  return s;
}

struct ReplaceState {
  ResidueStretch old, fragment;
  ResidueNode* before = nullptr;  // the residue before the stretch
  ResidueNode* after = nullptr;   // the residue after it
  std::vector<ResidueNode*> stretch;
  MoleculeNode* pasted = nullptr;
  double shift = 0;
  double rotation = 0;
};

ReplaceState& S() {
  static ReplaceState state;
  return state;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The selected residues, in order, when they are whole amino-acid residues
// numbered without a gap with a residue on either side; else empty.
std::vector<ResidueNode*> SelectedStretch() {
  std::vector<ResidueNode*> stretch;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return stretch;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* n = m->firstChild; n != nullptr; n = n->nextSibling) {
      if (n->kind != kResidueNodeType) continue;
      auto* r = static_cast<ResidueNode*>(n);
      bool any = false;
      for (TreeNode* a = r->firstChild; a != nullptr && !any; a = a->nextSibling)
        any = a->kind == kAtomNodeType && (static_cast<AtomNode*>(a)->flags & kAtomSelected) != 0;
      if (!any) continue;
      if (!IsResidueFullySelected(r) || !IsAminoKind(r)) return {};
      stretch.push_back(r);
    }
  }
  if (stretch.empty()) return stretch;
  int32_t low = stretch[0]->sequenceNumber, high = low;
  for (const ResidueNode* r : stretch) {
    low = std::min(low, r->sequenceNumber);
    high = std::max(high, r->sequenceNumber);
  }
  if (high - low + 1 != static_cast<int32_t>(stretch.size())) return {};
  for (size_t i = 1; i < stretch.size(); ++i)
    if (PreviousResidueOf(stretch[i]) != stretch[i - 1]) return {};
  if (PreviousResidueOf(stretch.front()) == nullptr || NextResidueOf(stretch.back()) == nullptr) return {};
  return stretch;
}

// The fragment pasted: an amino-acid chain whose first N and last C each
// have two neighbours, every atom in a residue. Answers the error, 0 when fit.
int32_t CheckFragment(MoleculeNode* fragment) {
  std::vector<ResidueNode*> residues;
  for (TreeNode* n = fragment->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kResidueNodeType) return kErrReplaceNotPeptide;
    residues.push_back(static_cast<ResidueNode*>(n));
  }
  if (residues.empty() || !IsAminoKind(residues.front())) return kErrReplaceNotPeptide;
  AtomNode* n = FindResidueAtom(residues.front(), {"N"});
  if (n == nullptr || n->neighbourCount != 2) return kErrReplaceFirstN;
  AtomNode* c = FindResidueAtom(residues.back(), {"C"});
  if (c == nullptr || c->neighbourCount != 2) return kErrReplaceLastC;
  return 0;
}

void BondSingle(AtomNode* a, AtomNode* b) {
  if (a != nullptr && b != nullptr) SetBondOrder(a, b, kBondSingle, true, true, false, true);
}

void DeleteSelectedResidues(const std::vector<ResidueNode*>& stretch) {
  std::vector<AtomNode*> atoms;
  for (ResidueNode* r : stretch) CollectResidueAtoms(r, &atoms);
  for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) DeleteAtom(*it, false);
}

// Deletes the stretch and joins the residues on either side.
void DeleteOnly(const std::vector<ResidueNode*>& stretch) {
  ResidueNode* before = PreviousResidueOf(stretch.front());
  ResidueNode* after = NextResidueOf(stretch.back());
  ClearSelection();
  DeleteSelectedResidues(stretch);
  BondSingle(FindResidueAtom(before, {"C"}), FindResidueAtom(after, {"N"}));
  if (MoleculeNode* m = MoleculeOf(before)) {
    RenumberMolecule(m);
    RenumberResidues(m);
  }
}

// The fragment in the gap: fitted, bonded on both sides, its residues moved
// between the neighbours of the stretch, the stretch deleted.
void ApplyReplacement() {
  ReplaceState& s = S();
  const std::vector<ResidueNode*> stretch = s.stretch;
  double shift = s.shift;
  if (s.old.length < s.fragment.length) shift = -shift;
  FitFragment(s.fragment, s.old, shift, s.rotation);
  std::vector<ResidueNode*> pasted;
  for (TreeNode* n = s.pasted->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kResidueNodeType) pasted.push_back(static_cast<ResidueNode*>(n));
  ClearSelection();
  DeleteSelectedResidues(stretch);
  MoleculeNode* protein = MoleculeOf(s.before);
  MergeMolecules(protein, s.pasted);
  s.pasted = nullptr;
  for (ResidueNode* r : pasted) LinkNode(r, s.after, kLinkBefore);
  BondSingle(FindResidueAtom(s.before, {"C"}), FindResidueAtom(pasted.front(), {"N"}));
  BondSingle(FindResidueAtom(pasted.back(), {"C"}), FindResidueAtom(s.after, {"N"}));
  RenumberMolecule(protein);
  RenumberResidues(protein);
  UpdateCentreOfMass(protein, true);
}

void ShowOffset(win::WindowHandle dialog) {
  const ReplaceState& s = S();
  const double shorter = std::min(s.old.length, s.fragment.length);
  const double longer = std::max(s.old.length, s.fragment.length);
  win::SetDlgItemText(dialog, kReplaceOffset, Number(s.shift + shorter / 2 - longer / 2));
}

void InitReplaceDialog(win::WindowHandle dialog) {
  ReplaceState& s = S();
  PlaceWindow(dialog, false, true, kReplaceResiduesDialog);
  s.shift = 0;
  s.rotation = 0;
  win::SetDlgItemRange(dialog, kReplacePositionControl, 0, 100);
  win::SetDlgItemPosition(dialog, kReplacePositionControl, 0);
  win::SetDlgItemRange(dialog, kReplaceRotationControl, 0, 100);
  win::SetDlgItemPosition(dialog, kReplaceRotationControl, 50);
  win::SetDlgItemText(dialog, kReplaceOldLength, Number(s.old.length));
  win::SetDlgItemText(dialog, kReplaceNewLength, Number(s.fragment.length));
  const bool same = std::fabs(s.old.length - s.fragment.length) < 0.01;
  win::EnableDlgItem(dialog, kReplacePositionControl, !same);
  if (same) {
    win::SetDlgItemText(dialog, kReplaceOffset, "0");
  } else {
    ShowOffset(dialog);
  }
  win::SetDlgItemText(dialog, kReplaceOldOrientation, Number(s.old.orientation * kRadiansToDegrees));
  win::SetDlgItemText(dialog, kReplaceNewOrientation, Number(s.fragment.orientation * kRadiansToDegrees));
}

intptr_t ReplaceDlgProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  ReplaceState& s = S();
  switch (message) {
    case win::WM_INITDIALOG: InitReplaceDialog(dialog); return 1;
    case win::WM_HSCROLL:
    case win::WM_VSCROLL: {
      const int id = win::GetDlgCtrlID(static_cast<win::WindowHandle>(l));
      const int position = win::GetDlgItemPosition(dialog, id);
      if (id == kReplacePositionControl) {
        s.shift = position * std::fabs(s.old.length - s.fragment.length) / 100.0;
        ShowOffset(dialog);
      } else if (id == kReplaceRotationControl) {
        s.rotation = (position - 50) * kFullTurn / 100.0;
        win::SetDlgItemText(dialog, kReplaceNewOrientation,
                            Number((s.rotation + s.fragment.orientation) * kRadiansToDegrees));
      }
      win::InvalidateWindow(dialog);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      if (id == win::IDOK) {
        ApplyReplacement();
        PlaceWindow(dialog, false, false, kReplaceResiduesDialog);
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      if (id == win::IDCANCEL) {
        s.shift = 0;
        s.rotation = 0;
        if (s.pasted != nullptr) DeleteMolecule(s.pasted, true);
        s.pasted = nullptr;
        PlaceWindow(dialog, false, false, kReplaceResiduesDialog);
        win::EndDialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

win::ControlTemplate Control(int id, win::ControlKind kind, const char* caption, int row, int column,
                             bool readOnly = false) {
  win::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.caption = caption;
  c.row = row;
  c.column = column;
  c.readOnly = readOnly;
  return c;
}

// Reads the clipboard's text as native text into a new molecule; the
// molecule read, or null when nothing was read.
TreeNode* LastMolecule() {
  WorkspaceNode* workspace = GetWorkspace();
  TreeNode* last = nullptr;
  for (TreeNode* n = workspace != nullptr ? workspace->firstChild : nullptr; n != nullptr; n = n->nextSibling)
    if (n->kind == kMoleculeNodeType) last = n;
  return last;
}

MoleculeNode* PasteFragment(const std::string& text) {
  if (!IsMultipleSelectionOn() && GetCurrentSelection() != nullptr) ClearSelection();
  TreeNode* lastBefore = LastMolecule();
  const std::string name = ClipboardName();
  ReadKvnFromMemory(text.c_str(), name.c_str(), 0, DocumentReadMonitor());
  ResetTextStream();
  TreeNode* last = LastMolecule();
  if (last == nullptr || last == lastBefore) return nullptr;
  return static_cast<MoleculeNode*>(last);
}

}  // namespace

double OrientationAcrossAxis(const std::vector<AtomNode*>& atoms, const Vector3& start, const Vector3& axis) {
  double sxx = 0, syy = 0, sxy = 0;
  for (const AtomNode* a : atoms) {
    // The offset turned so that the axis is z; x and y lie across it.
    const Vector3 p = TurnOnto(SubtractVectors(PointOf(a), start), axis, Vector3{0, 0, 1});
    sxx += p.x * p.x;
    syy += p.y * p.y;
    sxy += p.x * p.y;
  }
  // atan2 answers 0 for a spread that is the same in every direction.
  return std::atan2(2 * sxy, sxx - syy) / 2;
}

void FitFragment(const ResidueStretch& fragment, const ResidueStretch& old, double shift, double rotation) {
  if (fragment.start == nullptr || old.start == nullptr) return;
  const Vector3 origin = PointOf(fragment.start);
  const Vector3 target = AddVectors(PointOf(old.start), ScaleVector(old.axis, shift));
  for (AtomNode* a : fragment.atoms) {
    Vector3 p = TurnOnto(SubtractVectors(PointOf(a), origin), fragment.axis, old.axis);
    p = Turn(p, old.axis, rotation);
    Put(a, AddVectors(p, target));
    a->flags &= ~kAtomHidden;
    a->point.colourWord |= kProjectAgain;
  }
  AddChangeFlags(kChangePositions, 0);
}

void ReplaceResidueCommand() {
  ReplaceState& s = S();
  s = ReplaceState{};
  ErrorFrame frame;
  try {
    std::optional<std::string> text;
    if (win::IsClipboardFormatAvailable(win::CF_TEXT)) {
      if (!win::OpenClipboard(GetDialogOwnerWindow())) RaiseError(kErrClipboardBusy);
      std::optional<win::ClipboardBytes> bytes = win::GetClipboardData(win::CF_TEXT);
      win::CloseClipboard();
      text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    // The stretch is taken before the fragment is read: reading it clears
    // the selection.
    std::vector<ResidueNode*> stretch = SelectedStretch();
    if (!text) {
      const std::string question = LoadNumberedString(kQuestionReplaceDeleteOnly);
      const std::string title = LoadNumberedString(kApplicationNameText);
      if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo) != kAnswerYes) {
        PopErrorFrame(0);
        return;
      }
      if (stretch.empty()) RaiseError(kErrReplaceSelection);
      DeleteOnly(stretch);
    } else {
      s.pasted = PasteFragment(*text);
      if (s.pasted == nullptr) RaiseError(kErrReplaceNotPeptide);
      if (const int32_t error = CheckFragment(s.pasted)) {
        DeleteMolecule(s.pasted, true);
        s.pasted = nullptr;
        RaiseError(error);
      }
      if (stretch.empty()) {
        DeleteMolecule(s.pasted, true);
        s.pasted = nullptr;
        RaiseError(kErrReplaceSelection);
      }
      s.stretch = stretch;
      s.before = PreviousResidueOf(stretch.front());
      s.after = NextResidueOf(stretch.back());
      std::vector<AtomNode*> oldAtoms, newAtoms;
      for (ResidueNode* r : stretch) CollectResidueAtoms(r, &oldAtoms);
      std::vector<ResidueNode*> pasted;
      for (TreeNode* n = s.pasted->firstChild; n != nullptr; n = n->nextSibling) {
        pasted.push_back(static_cast<ResidueNode*>(n));
        CollectResidueAtoms(static_cast<ResidueNode*>(n), &newAtoms);
      }
      s.old = Measure(stretch.front(), stretch.back(), oldAtoms);
      s.fragment = Measure(pasted.front(), pasted.back(), newAtoms);
      RunModalDialog(kReplaceResiduesDialog, ReplaceDlgProc, 0);
    }
    MarkStructureChanged();
    UpdateAllCentresOfMass();
    RequestRedraw();
  } catch (const NumberedError&) {
  }
  ResetTextStream();
  PopErrorFrame(0);
}

void RegisterResidueReplace() {
  win::DialogTemplate t;
  t.number = kReplaceResiduesDialog;
  t.caption = "Replace Protein Residues";
  t.controls.push_back(Control(0, win::ControlKind::GroupBox, "Relative Lengths of Residues", 0, 0));
  t.controls.push_back(Control(kReplaceLengthPreview, win::ControlKind::StaticText, "", 1, 0));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Position of", 2, 0));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Short Residue:", 3, 0));
  t.controls.push_back(Control(kReplacePositionControl, win::ControlKind::UpDown, "", 3, 1));
  t.controls.push_back(Control(kReplaceOldLength, win::ControlKind::Edit, "", 4, 0, true));
  t.controls.push_back(Control(kReplaceNewLength, win::ControlKind::Edit, "", 4, 1, true));
  t.controls.push_back(Control(kReplaceOffset, win::ControlKind::Edit, "", 5, 0, true));
  t.controls.push_back(Control(0, win::ControlKind::GroupBox, "Relative Orientation of Residues", 0, 2));
  t.controls.push_back(Control(kReplaceOrientationPreview, win::ControlKind::StaticText, "", 1, 2));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Rotation of", 2, 2));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "New Residue:", 3, 2));
  t.controls.push_back(Control(kReplaceRotationControl, win::ControlKind::UpDown, "", 3, 3));
  t.controls.push_back(Control(kReplaceOldOrientation, win::ControlKind::Edit, "", 4, 2, true));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "deg", 4, 3));
  t.controls.push_back(Control(kReplaceNewOrientation, win::ControlKind::Edit, "", 5, 2, true));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "deg", 5, 3));
  t.controls.push_back(Control(win::IDOK, win::ControlKind::DefaultButton, "OK", 6, 2));
  t.controls.push_back(Control(win::IDCANCEL, win::ControlKind::Button, "Cancel", 6, 3));
  win::RegisterDialogTemplate(t);
  SetMenuCommandHandler(kMenuDatabasesReplace, [](int32_t) { ReplaceResidueCommand(); });
}
