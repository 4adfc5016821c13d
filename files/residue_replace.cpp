/*
 * Swaps a selected run of amino-acid residues for a peptide held as text on the clipboard or, with
 * no text there, deletes the run after a question and joins its two neighbours. The command notes
 * the selected run, reads the text into a new molecule, checks it, and measures both as a length,
 * an axis and a spread across that axis. A modal dialog then writes a shift and a rotation into a
 * state object that the previews share, and OK fits and splices the fragment in. A replacement
 * that is cancelled or refused drops that state and restores the system taken before the text was
 * read.
 */
#include "files/residue_replace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "building/residues.h"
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
#include "files/kept_settings.h"
#include "files/kvn_reader.h"
#include "files/text_stream.h"
#include "files/undo_redo.h"
#include "lexory/ids.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"

namespace files {

namespace win = platform::win;
namespace gdi = platform::gdi;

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
  // Rodrigues' rotation formula: the part of p along the axis stays, the part across it turns. It
  // holds only for an axis of length 1. With the axis along z and a quarter turn, (1, 0, 0)
  // becomes (0, 1, 0).
  const double c = std::cos(angle), s = std::sin(angle);
  return AddVectors(AddVectors(ScaleVector(p, c), ScaleVector(CrossProduct(axis, p), s)),
                    ScaleVector(axis, DotProduct(axis, p) * (1 - c)));
}

// The turn that carries the unit vector `from` onto the unit vector `to`.
Vector3 TurnOnto(const Vector3& p, const Vector3& from, const Vector3& to) {
  // For unit vectors the cross product is the axis to turn about and its length is the sine of the
  // angle, so one product gives both.
  Vector3 axis = CrossProduct(from, to);
  const double sine = VectorLength(axis), cosine = DotProduct(from, to);
  // Parallel vectors leave no axis to divide by. Pointing the same way, nothing needs turning;
  // pointing opposite ways, a half turn about any axis perpendicular to `from` will do.
  if (sine < 1e-12) {
    if (cosine > 0) return p;
    axis = CrossProduct(from, Vector3{1, 0, 0});
    // When `from` lies along x its cross product with x vanishes, so y is tried instead.
    if (VectorLength(axis) < 1e-6) axis = CrossProduct(from, Vector3{0, 1, 0});
    return Turn(p, NormalizeVector(axis), M_PI);
  }
  return Turn(p, ScaleVector(axis, 1 / sine), std::atan2(sine, cosine));
}

void CollectResidueAtoms(ResidueNode* r, std::vector<AtomNode*>* out) {
  // Appends without clearing `out`, so a caller can gather several residues into one list.
  for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) out->push_back(static_cast<AtomNode*>(c));
}

// The least and greatest coordinates across the axis, turned back by the
// orientation so that they bound the atoms along their principal direction.
void MeasureExtents(ResidueStretch* s) {
  s->minX = s->minY = 1000;
  s->maxX = s->maxY = -1000;
  const double c = std::cos(s->orientation), n = std::sin(s->orientation);
  for (const AtomNode* a : s->atoms) {
    const Vector3 p = TurnOnto(SubtractVectors(PointOf(a), PointOf(s->start)), s->axis, Vector3{0, 0, 1});
    // A turn by minus the orientation, which lays the principal direction along x. With an
    // orientation of 90 degrees, the point (0, 2) becomes x = 2, y = 0.
    const double x = p.x * c + p.y * n, y = -p.x * n + p.y * c;
    s->minX = std::min(s->minX, x);
    s->maxX = std::max(s->maxX, x);
    s->minY = std::min(s->minY, y);
    s->maxY = std::max(s->maxY, y);
  }
  // Without atoms the starting bounds would stand as a width of -2000, so all four become zero.
  if (s->atoms.empty()) s->minX = s->maxX = s->minY = s->maxY = 0;
}

// The start, end, length, axis and orientation of a run of residues.
ResidueStretch Measure(ResidueNode* first, ResidueNode* last, const std::vector<AtomNode*>& atoms) {
  ResidueStretch s;
  s.start = FindResidueAtom(first, {"N"});
  s.end = FindResidueAtom(last, {"C"});
  s.atoms = atoms;
  // Without an N or a C the stretch goes back with its default length and axis; FitFragment moves
  // nothing when a start is missing.
  if (s.start == nullptr || s.end == nullptr) return s;
  const Vector3 d = SubtractVectors(PointOf(s.end), PointOf(s.start));
  s.length = VectorLength(d);
  // Ends that coincide give no direction, and the division would fail, so the axis then keeps its
  // default.
  if (s.length > 1e-9) s.axis = ScaleVector(d, 1 / s.length);
  // The order counts: the orientation needs the axis, and MeasureExtents reads the atoms, start,
  // axis and orientation from the stretch.
  s.orientation = OrientationAcrossAxis(atoms, PointOf(s.start), s.axis);
  MeasureExtents(&s);
  return s;
}

// What the command, the dialog procedure and the replacement share while the dialog is up. It
// holds plain pointers into the molecule tree, so it has to be dropped before the system is
// restored.
struct ReplaceState {
  ResidueStretch old, fragment;
  ResidueNode* before = nullptr;  // the residue before the stretch
  ResidueNode* after = nullptr;   // the residue after it
  std::vector<ResidueNode*> stretch;
  // The molecule read from the clipboard; null again once it has been merged into the protein.
  MoleculeNode* pasted = nullptr;
  // How far the shorter stretch starts along the longer one, from 0 up to the difference of the
  // two lengths.
  double shift = 0;
  // In radians, from half a turn back to half a turn forward.
  double rotation = 0;
};

ReplaceState& ResidueReplaceState() {
  static ReplaceState state;
  return state;
}

std::string NumberText(double value) {
  char text[32];
  // Six significant digits: 12.3456789 is shown as 12.3457.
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
      // One residue that is only partly selected, or is no amino acid, refuses the whole
      // selection, not just itself.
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
  // Residues 5, 6 and 7 span 7 - 5 + 1 = 3 and number three, so they pass; 5 and 7 also span 3 but
  // number two, so they are refused.
  if (high - low + 1 != static_cast<int32_t>(stretch.size())) return {};
  // The span alone would accept 5, 5 and 7. Asking that each residue directly follow the one
  // before also settles the order, on which front() and back() rely as the two ends.
  for (size_t i = 1; i < stretch.size(); ++i)
    if (PreviousResidueOf(stretch[i]) != stretch[i - 1]) return {};
  // Both neighbours must exist, as the gap is closed by a bond to each of them.
  if (PreviousResidueOf(stretch.front()) == nullptr || NextResidueOf(stretch.back()) == nullptr) return {};
  return stretch;
}

// The fragment pasted: an amino-acid chain whose first N and last C each
// have two neighbours, every atom in a residue. Answers the error, 0 when fit.
int32_t CheckFragment(MoleculeNode* fragment) {
  std::vector<ResidueNode*> residues;
  for (TreeNode* n = fragment->firstChild; n != nullptr; n = n->nextSibling) {
    // A child that is no residue is refused here, which lets the command cast every child of the
    // fragment to a residue later.
    if (n->kind != kResidueNodeType) return kErrReplaceNotPeptide;
    residues.push_back(static_cast<ResidueNode*>(n));
  }
  if (residues.empty() || !IsAminoKind(residues.front())) return kErrReplaceNotPeptide;
  AtomNode* n = FindResidueAtom(residues.front(), {"N"});
  // The first N and, below, the last C each gain one more bond when the fragment is joined to the
  // protein, so two neighbours are asked for beforehand.
  if (n == nullptr || n->neighbourCount != 2) return kErrReplaceFirstN;
  AtomNode* c = FindResidueAtom(residues.back(), {"C"});
  if (c == nullptr || c->neighbourCount != 2) return kErrReplaceLastC;
  return 0;
}

void BondSingle(AtomNode* a, AtomNode* b) {
  // A missing atom on either side means no bond and no error.
  if (a != nullptr && b != nullptr) SetBondOrder(a, b, kBondSingle, true, true, false, true);
}

void DeleteSelectedResidues(const std::vector<ResidueNode*>& stretch) {
  std::vector<AtomNode*> atoms;
  // All atoms are listed before the first is deleted, so that no child list is walked while it
  // shrinks.
  for (ResidueNode* r : stretch) CollectResidueAtoms(r, &atoms);
  for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) DeleteAtom(*it, false);
}

// Deletes the stretch and joins the residues on either side.
void DeleteOnly(const std::vector<ResidueNode*>& stretch) {
  // Both neighbours are looked up while the stretch still stands between them; afterwards there is
  // nothing left to start from.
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
  ReplaceState& s = ResidueReplaceState();
  const std::vector<ResidueNode*> stretch = s.stretch;
  double shift = s.shift;
  // The shift places the shorter stretch along the longer. A shorter fragment moves forward by it;
  // a longer one must start that far behind the old start instead. With old length 10, fragment
  // length 14 and shift 1, the fragment runs from -1 to 13 along the old axis, so the old stretch
  // begins 1 into it.
  if (s.old.length < s.fragment.length) shift = -shift;
  FitFragment(s.fragment, s.old, shift, s.rotation);
  // The fragment's residues are listed before the merge, because afterwards they share the
  // protein's molecule and could not be told from its own.
  std::vector<ResidueNode*> pasted;
  for (TreeNode* n = s.pasted->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kResidueNodeType) pasted.push_back(static_cast<ResidueNode*>(n));
  ClearSelection();
  DeleteSelectedResidues(stretch);
  MoleculeNode* protein = MoleculeOf(s.before);
  MergeMolecules(protein, s.pasted);
  // The merge has taken the molecule over, so the pointer to it is dropped.
  s.pasted = nullptr;
  // Each residue goes directly before `after`, so taking them in order keeps their order: A, then
  // A B, then A B C, all ahead of `after`.
  for (ResidueNode* r : pasted) LinkNode(r, s.after, kLinkBefore);
  BondSingle(FindResidueAtom(s.before, {"C"}), FindResidueAtom(pasted.front(), {"N"}));
  BondSingle(FindResidueAtom(pasted.back(), {"C"}), FindResidueAtom(s.after, {"N"}));
  // Numbering waits until the residues stand in their final places.
  RenumberMolecule(protein);
  RenumberResidues(protein);
  UpdateCentreOfMass(protein, true);
}

void ShowOffset(win::WindowHandle dialog) {
  const ReplaceState& s = ResidueReplaceState();
  const double shorter = std::min(s.old.length, s.fragment.length);
  const double longer = std::max(s.old.length, s.fragment.length);
  // The distance between the two midpoints, not between the starts. With lengths 10 and 14, a
  // shift of 0 shows -2, a shift of 2 shows 0 (centred) and a shift of 4 shows 2.
  win::SetDlgItemText(dialog, kReplaceOffset, NumberText(s.shift + shorter / 2 - longer / 2));
}

// Paints one preview control with `draw` (dc, client area).
template <class Draw>
void PaintPreview(win::WindowHandle dialog, int id, Draw draw) {
  const win::WindowHandle control = win::GetDlgItem(dialog, id);
  gdi::PaintStruct paint;
  // BeginPaint and EndPaint go in pairs, so a failed begin leaves without the end.
  if (control == 0 || gdi::BeginPaint(control, &paint) == nullptr) return;
  draw(*paint.dc, paint.paint);
  gdi::EndPaint(control, &paint);
}

void PaintPreviews(win::WindowHandle dialog) {
  const ReplaceState& s = ResidueReplaceState();
  PaintPreview(dialog, kReplaceLengthPreview, [&](gdi::Dc& dc, const gdi::Rect& area) {
    DrawReplacePreview(dc, area, s.old, s.fragment, s.shift);
  });
  PaintPreview(dialog, kReplaceOrientationPreview, [&](gdi::Dc& dc, const gdi::Rect& area) {
    DrawReplacePreviewText(dc, area, s.old, s.fragment, s.rotation);
  });
}

void InvalidatePreviews(win::WindowHandle dialog) {
  win::InvalidateWindow(win::GetDlgItem(dialog, kReplaceLengthPreview));
  win::InvalidateWindow(win::GetDlgItem(dialog, kReplaceOrientationPreview));
}

// A white ground for a preview.
void ClearPreview(gdi::Dc& dc, const gdi::Rect& area) {
  gdi::FillRect(dc, area, gdi::CreateSolidBrush(gdi::Rgb(255, 255, 255)));
}

// Draws `points` joined in order (closed when `closed`) with a pen of `colour`.
void DrawLines(gdi::Dc& dc, gdi::ColorRef colour, const std::vector<gdi::Point>& points, bool closed) {
  if (points.size() < 2) return;
  gdi::GdiHandle old = gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_SOLID, 1, colour));
  gdi::MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (size_t i = 1; i < points.size(); ++i) gdi::LineTo(dc, points[i].x, points[i].y);
  if (closed) gdi::LineTo(dc, points[0].x, points[0].y);
  // The earlier pen goes back into the device context, so the next drawing does not inherit this
  // colour.
  gdi::SelectObject(dc, old);
}

// The corners of a stretch's extents turned by `angle`, counter-clockwise.
std::vector<Vector3> TurnedExtents(const ResidueStretch& s, double angle) {
  // The opposite turn to the one in MeasureExtents. Given the stretch's own orientation, it puts
  // the rectangle back where the atoms lie across the axis; a larger angle shows it turned
  // further.
  const double c = std::cos(angle), n = std::sin(angle);
  std::vector<Vector3> corners;
  for (const auto& [x, y] : {std::pair{s.minX, s.minY}, std::pair{s.maxX, s.minY}, std::pair{s.maxX, s.maxY},
                             std::pair{s.minX, s.maxY}})
    corners.push_back(Vector3{x * c - y * n, x * n + y * c, 0});
  return corners;
}

void InitReplaceDialog(win::WindowHandle dialog) {
  ReplaceState& s = ResidueReplaceState();
  PlaceWindow(dialog, false, true, kReplaceResiduesDialog);
  // These zeros must agree with the control positions set below: 0 for the shift and 50, the
  // middle, for the rotation.
  s.shift = 0;
  s.rotation = 0;
  win::SetDlgItemRange(dialog, kReplacePositionControl, 0, 100);
  win::SetDlgItemPosition(dialog, kReplacePositionControl, 0);
  win::SetDlgItemRange(dialog, kReplaceRotationControl, 0, 100);
  win::SetDlgItemPosition(dialog, kReplaceRotationControl, 50);
  win::SetDlgItemText(dialog, kReplaceOldLength, NumberText(s.old.length));
  win::SetDlgItemText(dialog, kReplaceNewLength, NumberText(s.fragment.length));
  // Lengths this close leave no room to slide one stretch along the other, so the position control
  // is disabled and the offset reads 0.
  const bool same = std::fabs(s.old.length - s.fragment.length) < 0.01;
  win::EnableDlgItem(dialog, kReplacePositionControl, !same);
  if (same) {
    win::SetDlgItemText(dialog, kReplaceOffset, "0");
  } else {
    ShowOffset(dialog);
  }
  win::SetDlgItemText(dialog, kReplaceOldOrientation, NumberText(s.old.orientation * kRadiansToDegrees));
  win::SetDlgItemText(dialog, kReplaceNewOrientation, NumberText(s.fragment.orientation * kRadiansToDegrees));
}

intptr_t ReplaceDlgProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  ReplaceState& s = ResidueReplaceState();
  switch (message) {
    case win::WM_INITDIALOG: InitReplaceDialog(dialog); return 1;
    case win::WM_HSCROLL:
    case win::WM_VSCROLL: {
      // A scroll message from a control carries that control's handle in its last parameter, which
      // tells the two controls apart.
      const int id = win::GetDlgCtrlID(static_cast<win::WindowHandle>(l));
      const int position = win::GetDlgItemPosition(dialog, id);
      if (id == kReplacePositionControl) {
        // Position 0 to 100 covers the difference in length: with lengths 10 and 14, position 25
        // gives a shift of 1.
        s.shift = position * std::fabs(s.old.length - s.fragment.length) / 100.0;
        ShowOffset(dialog);
      } else if (id == kReplaceRotationControl) {
        // Position 50 is no turn, 75 a quarter turn forward and 0 half a turn back.
        s.rotation = (position - 50) * kFullTurn / 100.0;
        win::SetDlgItemText(dialog, kReplaceNewOrientation,
                            NumberText((s.rotation + s.fragment.orientation) * kRadiansToDegrees));
      }
      InvalidatePreviews(dialog);
      return 1;
    }
    case win::WM_PAINT: PaintPreviews(dialog); return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      if (id == win::IDOK) {
        // The replacement is made while the dialog is still open, so when IDOK reaches the command
        // the atoms are already in place.
        ApplyReplacement();
        PlaceWindow(dialog, false, false, kReplaceResiduesDialog);
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      if (id == win::IDCANCEL) {
        // The command takes the fragment away with what its text brought.
        s.shift = 0;
        s.rotation = 0;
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
                             bool readOnly = false, int columnSpan = 1, int rowSpan = 1) {
  win::ControlTemplate c;
  c.columnSpan = columnSpan;
  c.rowSpan = rowSpan;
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
  // The last molecule among the workspace's children, or null when there is no workspace or no
  // molecule. PasteFragment compares the answers from before and after the read.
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
  // The same last molecule as before means that the text added none.
  if (last == nullptr || last == lastBefore) return nullptr;
  return static_cast<MoleculeNode*>(last);
}

// The system as Replace found it before reading the clipboard's text. The
// read adds the fragment, takes the text's settings and clears the
// selection: a Replace that is refused or cancelled puts all of it back, so
// that it leaves the system as it was.
class SystemAsFound {
 public:
  void Restore() {
    atoms_.Restore();
    settings_.Restore();
    RequestRedraw();
  }

 private:
  SystemCheckpoint atoms_;
  KeptDocumentSettings settings_;
};

}  // namespace

double OrientationAcrossAxis(const std::vector<AtomNode*>& atoms, const Vector3& start, const Vector3& axis) {
  // Sums the second moments of the atoms' offsets across the axis, measured from the start atom
  // and not from their centre. Half the angle of (sxx - syy, 2 sxy) is the direction of greatest
  // spread. Offsets (1, 1) and (-1, -1) give sxx = syy = sxy = 2, so atan2(4, 0) / 2, which is 45
  // degrees.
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

void DrawReplacePreview(gdi::Dc& dc, const gdi::Rect& area, const ResidueStretch& old,
                        const ResidueStretch& fragment, double shift) {
  ClearPreview(dc, area);
  const double longer = std::max(old.length, fragment.length);
  if (longer <= 0) return;
  // The longer stretch always fills 100 pixels, centred in the area. With lengths 10 and 14 and a
  // shift of 2, the shorter line runs from pixel 14 to pixel 86 of those 100.
  const double scale = 100 / longer;
  const int left = area.left + (area.right - area.left - 100) / 2;
  const int height = area.bottom - area.top;
  // The shorter of the two moves along the longer by the shift.
  auto line = [&](const ResidueStretch& s, int y, gdi::ColorRef colour) {
    const double from = s.length < longer ? shift : 0;
    DrawLines(dc, colour,
              {gdi::Point{left + static_cast<int>(std::lround(from * scale)), y},
               gdi::Point{left + static_cast<int>(std::lround((from + s.length) * scale)), y}},
              false);
  };
  line(old, area.top + height / 3, kReplaceOldColour);
  line(fragment, area.top + 2 * height / 3, kReplaceNewColour);
}

void DrawReplacePreviewText(gdi::Dc& dc, const gdi::Rect& area, const ResidueStretch& old,
                            const ResidueStretch& fragment, double rotation) {
  ClearPreview(dc, area);
  const std::vector<Vector3> oldCorners = TurnedExtents(old, old.orientation);
  const std::vector<Vector3> newCorners = TurnedExtents(fragment, fragment.orientation + rotation);
  // The longest side of either rectangle is drawn 75 pixels long. One scale serves both, so their
  // sizes can be compared.
  const double largest = std::max({old.maxX - old.minX, old.maxY - old.minY, fragment.maxX - fragment.minX,
                                   fragment.maxY - fragment.minY});
  if (largest <= 0) return;
  const double scale = 75 / largest;
  // The middle of everything drawn goes to the middle of the area.
  double low[2] = {1e30, 1e30}, high[2] = {-1e30, -1e30};
  for (const std::vector<Vector3>* corners : {&oldCorners, &newCorners})
    for (const Vector3& p : *corners) {
      low[0] = std::min(low[0], p.x), high[0] = std::max(high[0], p.x);
      low[1] = std::min(low[1], p.y), high[1] = std::max(high[1], p.y);
    }
  const double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
  const double mx = (low[0] + high[0]) / 2, my = (low[1] + high[1]) / 2;
  // Screen y grows downwards, hence the minus sign for y. With the area's middle at 50, a scale of
  // 5 and my = 3, a y of 7 lands on 50 - 4 * 5 = 30.
  auto place = [&](double x, double y) {
    return gdi::Point{static_cast<int>(std::lround(cx + (x - mx) * scale)),
                      static_cast<int>(std::lround(cy - (y - my) * scale))};
  };
  for (const auto& [corners, colour] : {std::pair{&oldCorners, kReplaceOldColour},
                                        std::pair{&newCorners, kReplaceNewColour}}) {
    std::vector<gdi::Point> points;
    for (const Vector3& p : *corners) points.push_back(place(p.x, p.y));
    DrawLines(dc, colour, points, true);
  }
  // The corners are measured from the start atom, so (0, 0) is where the axis passes through the
  // picture.
  const gdi::Point axis = place(0, 0);
  gdi::Rect mark{axis.x - 10, axis.y - 10, axis.x + 10, axis.y + 10};
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::DrawText(dc, "+", &mark, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
}

void FitFragment(const ResidueStretch& fragment, const ResidueStretch& old, double shift, double rotation) {
  if (fragment.start == nullptr || old.start == nullptr) return;
  // Taken as a copy before the loop: the start atom is normally one of the atoms moved, and
  // reading its point again later would give the new place.
  const Vector3 origin = PointOf(fragment.start);
  const Vector3 target = AddVectors(PointOf(old.start), ScaleVector(old.axis, shift));
  for (AtomNode* a : fragment.atoms) {
    // The axes are lined up first; the rotation about the old axis then leaves that direction
    // alone. The fragment's start has offset zero and so lands exactly on the target.
    Vector3 p = TurnOnto(SubtractVectors(PointOf(a), origin), fragment.axis, old.axis);
    p = Turn(p, old.axis, rotation);
    Put(a, AddVectors(p, target));
    a->flags &= ~kAtomHidden;
    // The atom has moved, so its screen position must be worked out again.
    a->point.colourWord |= kProjectAgain;
  }
  AddChangeFlags(kChangePositions, 0);
}

void ReplaceResidueCommand() {
  ReplaceState& s = ResidueReplaceState();
  // Nothing from an earlier run may remain, as its pointers may name nodes that have gone since.
  s = ReplaceState{};
  // Declared outside the try so that the handler can reach it. It stays empty on the delete-only
  // path, where nothing is read from the clipboard.
  std::optional<SystemAsFound> found;
  ErrorFrame frame;
  try {
    std::optional<std::string> text;
    if (win::IsClipboardFormatAvailable(win::CF_TEXT)) {
      if (!win::OpenClipboard(GetDialogOwnerWindow())) RaiseError(kErrClipboardBusy);
      std::optional<win::ClipboardBytes> bytes = win::GetClipboardData(win::CF_TEXT);
      win::CloseClipboard();
      // No value means the clipboard holds no text and leads to the delete-only question; an empty
      // string still counts as text and goes on to be read as a fragment.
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
      // Has to come before PasteFragment, since the read already changes the atoms, settings and
      // selection that are to be put back.
      found.emplace();
      s.pasted = PasteFragment(*text);
      if (s.pasted == nullptr) RaiseError(kErrReplaceNotPeptide);
      // The fragment is judged before the selection, so with both unfit the fragment's error is
      // the one reported.
      if (const int32_t error = CheckFragment(s.pasted)) RaiseError(error);
      if (stretch.empty()) RaiseError(kErrReplaceSelection);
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
      if (RunModalDialog(kReplaceResiduesDialog, ReplaceDlgProc, 0) != win::IDOK) {
        // Cancelled: the fragment goes with everything its text brought.
        s = ReplaceState{};
        found->Restore();
        ResetTextStream();
        PopErrorFrame(0);
        return;
      }
    }
    // Both the deletion and the accepted replacement end here.
    MarkStructureChanged();
    UpdateAllCentresOfMass();
    RequestRedraw();
  } catch (const NumberedError&) {
    // Refused: the system as it was before the clipboard's text was read.
    s = ReplaceState{};
    if (found) found->Restore();
  }
  // Shared by success and refusal: the text stream is reset and the command's frame popped once.
  ResetTextStream();
  PopErrorFrame(0);
}

void RegisterResidueReplace() {
  win::DialogTemplate t;
  t.number = kReplaceResiduesDialog;
  t.caption = "Replace Protein Residues";
  // Controls with id 0 are captions that the dialog procedure never addresses. The remaining
  // numbers are row and column, then read-only, column span and row span; each preview covers rows
  // 1 to 4, so the controls under it start at row 5.
  t.controls.push_back(Control(0, win::ControlKind::GroupBox, "Relative Lengths of Residues", 0, 0, false, 2));
  t.controls.push_back(Control(kReplaceLengthPreview, win::ControlKind::Picture, "", 1, 0, false, 2, 4));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Position of", 5, 0));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Short Residue:", 6, 0));
  t.controls.push_back(Control(kReplacePositionControl, win::ControlKind::UpDown, "", 6, 1));
  t.controls.push_back(Control(kReplaceOldLength, win::ControlKind::Edit, "", 7, 0, true));
  t.controls.push_back(Control(kReplaceNewLength, win::ControlKind::Edit, "", 7, 1, true));
  t.controls.push_back(Control(kReplaceOffset, win::ControlKind::Edit, "", 8, 0, true));
  t.controls.push_back(Control(0, win::ControlKind::GroupBox, "Relative Orientation of Residues", 0, 2, false, 2));
  t.controls.push_back(Control(kReplaceOrientationPreview, win::ControlKind::Picture, "", 1, 2, false, 2, 4));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "Rotation of", 5, 2));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "New Residue:", 6, 2));
  t.controls.push_back(Control(kReplaceRotationControl, win::ControlKind::UpDown, "", 6, 3));
  t.controls.push_back(Control(kReplaceOldOrientation, win::ControlKind::Edit, "", 7, 2, true));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "deg", 7, 3));
  t.controls.push_back(Control(kReplaceNewOrientation, win::ControlKind::Edit, "", 8, 2, true));
  t.controls.push_back(Control(0, win::ControlKind::StaticText, "deg", 8, 3));
  // The two buttons carry the standard ids that ReplaceDlgProc tests for in WM_COMMAND.
  t.controls.push_back(Control(win::IDOK, win::ControlKind::DefaultButton, "OK", 9, 2));
  t.controls.push_back(Control(win::IDCANCEL, win::ControlKind::Button, "Cancel", 9, 3));
  win::RegisterDialogTemplate(t);
  RegisterMenuCommand({.id = kMenuDatabasesReplace,
                       .caption = "&Replace...",
                       .place = {MenuBarMenu::Databases, 1, 1},
                       .handler = [](int32_t) { ReplaceResidueCommand(); },
                       .takesUndoCopy = true});
}

}  // namespace files
