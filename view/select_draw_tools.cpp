/*
 * Turns mouse messages into atom selections and structure edits. Both tools share one static
 * GestureState: a press records the picked atoms and the anchor, moves update the far end and a
 * rubber band, and the last release commits the gesture. Selecting runs from SelectToolMouse
 * through SelectPress and SelectMove to FinishSelect. Drawing runs from DrawToolMouse to
 * DrawBondOrAtoms, with an undo snapshot saved before a drag, a bond click or a right click
 * changes the structure. AbandonSelectDrawGesture drops a running gesture without committing it.
 */
#include "view/select_draw_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <vector>

#include "building/chirality_constraints.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/rings.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "core/view_requests.h"
#include "files/document_state.h"
#include "files/undo_redo.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "platform/win/window_system.h"
#include "view/colour_commands.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_paint.h"
#include "view/mouse_tools.h"
#include "view/picking.h"

namespace view {

namespace win = platform::win;

namespace {

// Stands in the byte that otherwise keeps an atom's old element, so a failed draw knows to delete
// the atom instead of restoring it.
constexpr uint8_t kCreatedAtom = 255;
// Compared with the first atom's neighbour count after a failed draw, to tell a full atom from an
// exceeded valence in the message.
constexpr int32_t kMaxNeighbourCount = 12;
constexpr uint32_t kChangedElement = 0x20;
constexpr uint32_t kChangedElementName = 0x4000;
constexpr uint32_t kChangedCoordinates = 0x4;
// The pixel aspect ratio of the screen (vertical over horizontal).
constexpr double kPixelAspect = 1.0;

// Lives from the first press to the last release. A nonzero depth means that a gesture is running;
// for the select tool it is capped at 2, and the draw tool also keeps its own flag.
struct GestureState {
  int32_t depth = 0;       // buttons held
  int32_t select = 1;      // select tool: 1 left (select), 0 right (unselect)
  int32_t kind = kGestureNone;
  // What the pair means depends on the gesture: both atoms of a bond, the start and end of a path,
  // or the sphere's centre in first alone. In a draw drag, second is null over empty space. These
  // are raw pointers, so they are cleared when the gesture ends.
  AtomNode* first = nullptr;
  AtomNode* second = nullptr;
  // Screen points taken after picking, which receives the coordinates by pointer and may move
  // them.
  int anchorX = 0, anchorY = 0;
  int currentX = 0, currentY = 0;
  double radius = 0.0;
  bool drawing = false;    // draw tool: a gesture runs
};

GestureState& SelectDrawToolsState() {
  static GestureState state;
  return state;
}

const char* SelectWord(int32_t select) { return select ? "Select" : "Unselect"; }
int32_t AtomNumber(const AtomNode* atom) { return atom->number + 1; }

// An item with no table entry or of unknown type counts as off, and its value is then not read.
bool ItemOn(int32_t item) {
  const StateVariableEntry* e = GetItemEntry(item);
  return e != nullptr && e->type != kTypeUnknown && GetBooleanVariable(item) != 0;
}

bool HydrogensShown() { return DisplaySettingsRole()->ShowHydrogens(); }
bool MultipleBondsShown() { return GetDisplayState().showMultipleBonds != 0; }

// Capture keeps moves and the release coming here when the pointer leaves the window; without it a
// drag could miss its release and stay open.
void CaptureGesture() {
  win::WindowHandle main = GetMainWindowHandle();
  if (win::IsWindow(main)) win::SetCapture(main);
}

void Release() {
  if (win::GetCapture() != 0) win::ReleaseCapture();
}

void HideBand(int band) { GetRubberBandOverlay().shown[band] = false; }

// Only fills in the overlay record. A caller that wants the band painted at once must request a
// redraw itself.
void ShowGestureBand(int band, int x1, int y1, int x2, int y2) {
  RubberBandOverlay& b = GetRubberBandOverlay();
  b.shown[band] = true;
  b.x1[band] = x1;
  b.y1[band] = y1;
  b.x2[band] = x2;
  b.y2[band] = y2;
}

const char* OrderName(int32_t order) {
  switch (order) {
    case 0: return "Hydrogen";
    case 1: return "Single";
    case 2: return "Double";
    case 3: return "Triple";
    case 4: return "Aromatic";
    default: return "No";
  }
}

// ---- Select ------------------------------------------------------------------------------------

bool IsDown(uint32_t m) { return m == win::WM_LBUTTONDOWN || m == win::WM_RBUTTONDOWN; }
bool IsDoubleClick(uint32_t m) { return m == win::WM_LBUTTONDBLCLK || m == win::WM_RBUTTONDBLCLK; }
bool IsUp(uint32_t m) { return m == win::WM_LBUTTONUP || m == win::WM_RBUTTONUP; }

// The first atom of the first residue and of the last residue of the run of
// residues with the picked atom's secondary-structure code.
void SegmentEnds(AtomNode* atom, AtomNode** first, AtomNode** last) {
  ResidueNode* residue = ResidueOf(atom);
  *first = *last = atom;
  // Without a residue both ends stay the picked atom, so the path is that single atom.
  if (residue == nullptr) return;
  const int32_t code = residue->secondaryStructure;
  ResidueNode* begin = residue;
  ResidueNode* end = residue;
  // Each walk stops at the chain's end, at a node that is not a residue, or at the first different
  // code. For codes 1 2 2 2 1 with a pick in the third residue, the run is the second to the
  // fourth.
  for (TreeNode* n = GetAdjacentResidue(begin, false); n != nullptr && n->kind == kResidueNodeType;
       n = GetAdjacentResidue(begin, false)) {
    auto* r = static_cast<ResidueNode*>(n);
    if (r->secondaryStructure != code) break;
    begin = r;
  }
  for (TreeNode* n = GetAdjacentResidue(end, true); n != nullptr && n->kind == kResidueNodeType;
       n = GetAdjacentResidue(end, true)) {
    auto* r = static_cast<ResidueNode*>(n);
    if (r->secondaryStructure != code) break;
    end = r;
  }
  auto firstAtom = [](ResidueNode* r, AtomNode* fallback) {
    // A residue without atom children gives the picked atom, so the ends are not null.
    for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kAtomNodeType) return static_cast<AtomNode*>(c);
    return fallback;
  };
  *first = firstAtom(begin, atom);
  *last = firstAtom(end, atom);
}

// Starts a gesture with the first button. Outside secondary-structure mode an atom is tried before
// a bond, and a miss on both means empty space. Nothing is selected yet: only the kind and the
// ends are set, and FinishSelect acts on them.
void SelectPress(bool left, int x, int y) {
  GestureState& g = SelectDrawToolsState();
  CaptureGesture();
  BeginPickSession();
  g.select = left ? 1 : 0;
  g.first = g.second = nullptr;
  if (GetSecondaryStructureSelectMode() != 0) {
    if (AtomNode* atom = PickBackboneAtom(&x, &y)) {
      ShowToolStatus(kStatusPickAtom, left ? "SelectBackbone" : "UnselectBackbone", AtomSymbol(atom),
                     AtomNumber(atom));
      g.kind = kGesturePath;
      SegmentEnds(atom, &g.first, &g.second);
    } else if (left) {
      // In this mode a left press off the backbone does nothing on release, while a right press
      // there goes on to unselect.
      g.kind = kGestureNone;
    } else {
      g.kind = kGestureEmpty;
      ShowToolStatus(kStatusPickAll, "Unselect");
    }
  } else if (AtomNode* atom = PickAtom(GetWorkspace(), &x, &y)) {
    ShowToolStatus(kStatusPickAtom, SelectWord(g.select), AtomSymbol(atom), AtomNumber(atom));
    g.kind = kGesturePath;
    // With both ends on the same atom, a click without a drag is a path of one atom.
    g.first = g.second = atom;
  } else if (PickAtomOrBond(x, y, &g.first, &g.second)) {
    g.kind = kGestureBond;
    ShowToolStatus(kStatusPickBond, AtomSymbol(g.first), AtomNumber(g.first), AtomSymbol(g.second),
                   AtomNumber(g.second));
  } else {
    g.kind = kGestureEmpty;
    ShowToolStatus(kStatusPickAll, SelectWord(g.select));
  }
  g.anchorX = g.currentX = x;
  g.anchorY = g.currentY = y;
}

// The model radius of the sphere gesture: from the first atom to the model
// point under the mouse at the first atom's depth.
void UpdateSphereRadius(int x, int y) {
  GestureState& g = SelectDrawToolsState();
  // The depth read below must match the current view, so the atom is projected first. A screen
  // point has no depth of its own and borrows the atom's.
  ProjectIfNeeded(&g.first->point);
  ProjectedPoint p{};
  p.screenX = x;
  p.screenY = y;
  p.depth = g.first->point.depth;
  UnprojectFromScreen(&p);
  g.radius = Distance({p.x, p.y, p.z}, {g.first->point.x, g.first->point.y, g.first->point.z});
  ShowToolStatus(kStatusPickSphere, SelectWord(g.select), g.radius, AtomSymbol(g.first), AtomNumber(g.first));
}

// A sphere needs a centre atom. A gesture begun on empty space has none and becomes a rectangle
// even with the sphere setting on.
void ChooseAreaGesture() {
  GestureState& g = SelectDrawToolsState();
  if (IsSelectSphereOn() && g.first != nullptr) {
    g.kind = kGestureSphere;
    UpdateSphereRadius(g.currentX, g.currentY);
  } else {
    g.kind = kGestureRectangle;
    ShowToolStatus(kStatusPickRectangle);
  }
}

// The first extra press turns a click or path into an area gesture; a further one flips the sphere
// setting and chooses again. Without a centre atom the setting flips but the shape stays a
// rectangle. Bond-side gestures and empty ones of kind none ignore the second button.
void SelectSecondPress() {
  GestureState& g = SelectDrawToolsState();
  switch (g.kind) {
    case kGestureBond:
    case kGesturePath:
    case kGestureEmpty: ChooseAreaGesture(); break;
    case kGestureSphere:
    case kGestureRectangle:
      ToggleSelectSphere();
      NotifyStateVariableChanged(kItemSelectSphere);
      ChooseAreaGesture();
      break;
    default: break;
  }
}

void ShowSelectBand() {
  GestureState& g = SelectDrawToolsState();
  switch (g.kind) {
    case kGesturePath: ShowGestureBand(kRubberSelectLine, g.anchorX, g.anchorY, g.currentX, g.currentY); break;
    case kGestureRectangle: ShowGestureBand(kRubberRect, g.anchorX, g.anchorY, g.currentX, g.currentY); break;
    case kGestureSphere: {
      const double dx = g.currentX - g.anchorX, dy = g.currentY - g.anchorY;
      // The sphere band's second point carries the radius, not the mouse position. With the anchor
      // at (100, 100) and the mouse at (130, 140), r is 50 and the point is (150, 150).
      const double r = std::sqrt(kPixelAspect * kPixelAspect * (dx * dx + dy * dy) + 1e-6);
      ShowGestureBand(kRubberSphere, g.anchorX, g.anchorY, g.anchorX + static_cast<int>(std::lround(r)),
               g.anchorY + static_cast<int>(std::lround(r / kPixelAspect)));
      break;
    }
    default: return;
  }
  RequestRedraw();
}

void SelectMove(int x, int y) {
  GestureState& g = SelectDrawToolsState();
  // A path's end moves only onto atoms of the first atom's molecule; between atoms the band stays
  // at the last one hit. In secondary-structure mode the ends were fixed at the press, so just the
  // band follows the mouse.
  if (g.kind == kGesturePath && GetSecondaryStructureSelectMode() == 0) {
    if (AtomNode* atom = PickAtom(MoleculeOf(g.first), &x, &y)) {
      g.second = atom;
      g.currentX = x;
      g.currentY = y;
      ShowToolStatus(kStatusPickPath, AtomSymbol(g.first), AtomNumber(g.first), AtomSymbol(atom),
                     AtomNumber(atom));
    }
  } else {
    g.currentX = x;
    g.currentY = y;
    if (g.kind == kGestureSphere) UpdateSphereRadius(x, y);
  }
  ShowSelectBand();
}

// The right click on empty space in secondary-structure mode: the residues of
// the selection get their saved colours back, unless the secondary structure
// was coloured on purpose.
void UnselectSecondaryStructure() {
  NamedSelection* list = GetCurrentSelection();
  const int32_t selected = CountSelectedAtoms(true);
  if (list == nullptr || selected == 0) return;
  // The counts are compared and the colours restored while the selection still exists; clearing it
  // first would leave no residues to restore.
  const bool everything = selected == CountShownAtoms(false);
  const bool coloured = IsSecondaryColourSwitchOn();
  if (!coloured) RestoreSelectedResidueColours();
  ClearSelection();
  if (everything) SetByElementColouring(!coloured);
  SetSecondaryColourSwitch(false);
}

// Applies the finished gesture to the current selection. g.select decides between adding and
// removing, and the selection level sets how far each hit extends.
void FinishSelect() {
  GestureState& g = SelectDrawToolsState();
  const int32_t level = GetSelectionLevel();
  const bool secondary = GetSecondaryStructureSelectMode() != 0;
  // With nothing selected there is nothing to remove, so this leaves before any listener is
  // notified.
  if (g.kind == kGestureEmpty && !g.select && secondary && CountSelectedAtoms(true) == 0) return;
  // Without multiple selection a left gesture replaces the old selection. A right gesture must
  // keep it, because it removes atoms from it.
  if (g.select && !IsMultipleSelectionOn()) ClearSelection();
  switch (g.kind) {
    case kGestureBond:
      SelectInCurrentSelection(g.select, level, 1, g.first);
      SelectInCurrentSelection(g.select, level, 1, g.second);
      break;
    case kGesturePath:
      // Secondary-structure picks extend to whole residues whatever the level is.
      SelectShortestPath(g.select, secondary ? kSelectResidues : level, g.first, g.second);
      break;
    case kGestureSphere:
      SelectAtomsInSphere(g.select, level, {g.first->point.x, g.first->point.y, g.first->point.z}, g.radius);
      break;
    case kGestureRectangle:
      SelectAtomsInRectangle(g.select, level, g.anchorX, g.anchorY, g.currentX, g.currentY);
      break;
    case kGestureBondSide: {
      ProjectIfNeeded(&g.first->point);
      ProjectIfNeeded(&g.second->point);
      // The bond end nearer to the release point on the screen names the side to select. With
      // distances 12 and 30 the first atom is near and the second far; a tie goes to the first.
      const int32_t d1 = Distance2DRounded(g.first->point.screenX, g.first->point.screenY, g.currentX, g.currentY);
      const int32_t d2 = Distance2DRounded(g.second->point.screenX, g.second->point.screenY, g.currentX, g.currentY);
      AtomNode* near = d1 <= d2 ? g.first : g.second;
      AtomNode* far = near == g.first ? g.second : g.first;
      SelectBondSide(GetCurrentSelection(), g.select, level, near, far);
      break;
    }
    case kGestureEmpty:
      if (g.select) {
        SelectAllAtoms();
      } else if (secondary) {
        UnselectSecondaryStructure();
      } else {
        ClearSelection();
      }
      InvalidateSceneLists();
      break;
    default: break;
  }
  NotifySelectionChanged(1);
  RequestRedraw();
}

// ---- Draw --------------------------------------------------------------------------------------

double SlabMiddle() {
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  return (front + back) / 2.0;
}

// Takes the mass from the element table again and clears the flag of a separately set mass. An
// element without a record gets mass 0. Bonds and valence are not checked here, so callers do that
// afterwards.
void SetAtomElement(AtomNode* atom, int32_t element) {
  atom->element = static_cast<int8_t>(element);
  const ElementRecord* row = GetElementRecord(element);
  atom->mass = row != nullptr ? row->mass : 0.0;
  atom->flags &= ~kAtomMassSet;
  AddChangeFlags(kChangedElement | kChangedElementName, 0);
}

// Takes back one end of a failed draw. Null is accepted because the atom may already be gone when
// its reference is resolved.
void RestoreOrDeleteDrawnAtom(uint8_t oldElement, AtomNode* atom) {
  if (atom == nullptr) return;
  if (oldElement == kCreatedAtom) {
    DeleteAtom(atom, true);
    return;
  }
  SetAtomElement(atom, oldElement);
}

// Drawing onto such a hydrogen replaces it with the default element. A lone hydrogen keeps its
// element when a bond is drawn to it.
bool IsBondedHydrogen(const AtomNode* atom) { return atom->element == 1 && atom->neighbourCount > 0; }

void DrawPress(uint32_t keys, int x, int y) {
  GestureState& g = SelectDrawToolsState();
  int px = x, py = y;
  AtomNode* atom = PickAtom(GetWorkspace(), &px, &py);
  g.first = g.second = atom;
  g.anchorX = g.currentX = px;
  g.anchorY = g.currentY = py;
  // A Shift click is complete at the press. The drawing flag stays off, so the moves and the
  // release that follow are ignored.
  if (keys & win::MK_SHIFT) {
    ChiralityClick(atom, x, y);
    return;
  }
  AtomNode* b1 = nullptr;
  AtomNode* b2 = nullptr;
  // An atom or empty space starts a drag that is committed at the release. A hit on a bond alone
  // raises its order at once, with no drag.
  if (atom != nullptr || !PickAtomOrBond(x, y, &b1, &b2)) {
    g.drawing = true;
    g.depth = 1;
    CaptureGesture();
    BeginPickSession();
    ShowGestureBand(kRubberDrawLine, g.anchorX, g.anchorY, g.currentX, g.currentY);
    return;
  }
  SaveUndoSnapshot();
  // Read before the attempt, so that a failure on a triple bond gets its own message rather than
  // the valence one.
  const int32_t before = GetBondOrder(b1, b2);
  if (DrawBondOrAtoms(b1, g.anchorX, g.anchorY, b2, g.currentX, g.currentY)) {
    if (MultipleBondsShown())
      RequestRedraw();
    else
      ShowStatusAndBeep(kStatusBondOrder, OrderName(GetBondOrder(b1, b2)));
  } else {
    ShowStatusAndBeep(before == kBondTriple ? kStatusBondAlreadyTriple : kValenceExceededMessage);
  }
}

void DrawMove(int x, int y) {
  GestureState& g = SelectDrawToolsState();
  int ex = x, ey = y;
  // The constraint comes before the pick, so an atom is looked for at the adjusted end and not
  // under the mouse.
  if (DrawsConstrained()) ConstrainedEndPoint(g.anchorX, g.anchorY, x, y, &ex, &ey);
  g.second = PickAtom(GetWorkspace(), &ex, &ey);
  g.currentX = ex;
  g.currentY = ey;
  ShowGestureBand(kRubberDrawLine, g.anchorX, g.anchorY, ex, ey);
  RequestRedraw();
}

// Commits the drag with the end stored by the last move; the release position itself is not used.
void DrawRelease() {
  GestureState& g = SelectDrawToolsState();
  HideBand(kRubberDrawLine);
  EndPickSession();
  SaveUndoSnapshot();
  Release();
  g.depth = 0;
  g.drawing = false;
  const int32_t element = GetDefaultElement();
  // While hydrogens are hidden, a draw that would add a hydrogen is turned down, unless both ends
  // are existing atoms. With explicit hydrogens off, element 6 may be drawn and element 1 may not.
  const bool tried = HydrogensShown() || (!DrawsExplicitHydrogens() && element != 1 && element != 0) ||
                     (g.first != nullptr && g.second != nullptr);
  if (!tried) {
    ShowStatusAndBeep(kStatusOnlyHydrogens);
    return;
  }
  AtomNode* first = g.first;
  if (DrawBondOrAtoms(g.first, g.anchorX, g.anchorY, g.second, g.currentX, g.currentY)) {
    RequestRedraw();
  } else if (first != nullptr && first->neighbourCount >= kMaxNeighbourCount) {
    ShowStatusAndBeep(kTooManyNeighboursMessage, kMaxNeighbourCount);
  } else {
    ShowStatusAndBeep(kValenceExceededMessage);
  }
  g.first = g.second = nullptr;
}

// Windows sends an ordinary press before a double click, so on a bond DrawPress has already run,
// saved a snapshot and tried to raise the order.
void DrawDoubleClick(uint32_t keys, int x, int y) {
  if (keys & win::MK_SHIFT) {
    int px = x, py = y;
    ChiralityClick(PickAtom(GetWorkspace(), &px, &py), x, y);
    return;
  }
  AtomNode* a = nullptr;
  AtomNode* b = nullptr;
  if (!PickAtomOrBond(x, y, &a, &b)) {
    ShowStatusAndBeep(kStatusNoBondHere);
    return;
  }
  MakeBondAromatic(a, b);
  RequestRedraw();
}

void DrawRightClick(int x, int y) {
  SaveUndoSnapshot();
  int px = x, py = y;
  if (AtomNode* atom = PickAtom(GetWorkspace(), &px, &py)) {
    // The rings go first: the atom may not outlive its deletion.
    DeleteRingsOfAtom(atom);
    DeleteAtomAndTerminalNeighbours(atom);
    RequestRedraw();
    return;
  }
  AtomNode* a = nullptr;
  AtomNode* b = nullptr;
  if (!PickAtomOrBond(x, y, &a, &b)) {
    ShowStatusAndBeep(kStatusNoBondHere);
    return;
  }
  // Lowering the bond may remove atoms. The references tell whether both still exist before their
  // bond order is read for the status line.
  const NodeRef refA(a), refB(b);
  SetBondOrder(a, b, kLowerBond, true, true, false, false);
  MarkStructureChanged();
  if (!MultipleBondsShown() && refA.IsLive() && refB.IsLive()) 
    ShowToolStatus(kStatusBondOrder, OrderName(GetBondOrder(a, b)));
  RequestRedraw();
}

// Breadth-first over bonds of order above 0 from `from` to `to`: the path
// from `to` back to `from`, or empty when `to` is not reached.
std::vector<AtomNode*> ShortestBondPath(AtomNode* from, AtomNode* to) {
  // Doubles as the visited set: an atom gets its parent once, at its shortest distance, so rings
  // cannot loop the search.
  std::unordered_map<AtomNode*, AtomNode*> parent;
  std::deque<AtomNode*> queue{from};
  parent[from] = nullptr;
  while (!queue.empty()) {
    AtomNode* a = queue.front();
    queue.pop_front();
    if (a == to) break;
    for (int i = 0; i < a->neighbourCount; ++i) {
      AtomNode* n = a->neighbours[i];
      if (!IsCovalentOrder(a->bondOrders[i]) || parent.count(n) != 0) continue;
      parent[n] = a;
      queue.push_back(n);
    }
  }
  std::vector<AtomNode*> path;
  if (parent.count(to) == 0) return path;
  // The start atom has a null parent, which ends the walk back. If both ends are the same atom,
  // the path holds just that atom.
  for (AtomNode* a = to; a != nullptr; a = parent[a]) path.push_back(a);
  return path;
}

// Each bond is stored twice, once in either atom's arrays, and both copies must agree. This writes
// them directly, without valence checks or change flags; atoms that are not bonded stay as they
// are.
void SetOrderBothWays(AtomNode* a, AtomNode* b, uint8_t order) {
  for (int i = 0; i < a->neighbourCount; ++i)
    if (a->neighbours[i] == b) a->bondOrders[i] = order;
  for (int i = 0; i < b->neighbourCount; ++i)
    if (b->neighbours[i] == a) b->bondOrders[i] = order;
}

}  // namespace

int32_t GetSelectGestureKind() { return SelectDrawToolsState().kind; }

void SelectToolMouse(uint32_t message, uint32_t, int x, int y) {
  GestureState& g = SelectDrawToolsState();
  // Each message starts with the bands hidden, and the branch that still needs one shows it again.
  HideBand(kRubberSelectLine);
  HideBand(kRubberRect);
  HideBand(kRubberSphere);
  const bool left = message == win::WM_LBUTTONDOWN || message == win::WM_LBUTTONDBLCLK;
  if (IsDown(message)) {
    if (g.depth == 0) {
      g.depth = 1;
      SelectPress(left, x, y);
    } else {
      // Capped at 2, so a repeated press cannot demand more releases than there are buttons.
      g.depth = std::min(g.depth + 1, 2);
      SelectSecondPress();
      ShowSelectBand();
    }
    return;
  }
  if (IsDoubleClick(message)) {
    // Ignored during a gesture and in secondary-structure mode. Depth then stays unchanged, so in
    // that mode the following release is ignored too.
    if (g.depth != 0 || GetSecondaryStructureSelectMode() != 0) return;
    g.depth = 1;
    g.select = left ? 1 : 0;
    CaptureGesture();
    g.kind = PickAtomOrBond(x, y, &g.first, &g.second) ? kGestureBondSide : kGestureNone;
    if (g.kind == kGestureBondSide)
      ShowToolStatus(kStatusPickBondSide, AtomSymbol(g.first), AtomNumber(g.first), AtomSymbol(g.second),
                     AtomNumber(g.second));
    g.anchorX = g.currentX = x;
    g.anchorY = g.currentY = y;
    return;
  }
  if (g.depth == 0) return;
  if (message == win::WM_MOUSEMOVE) {
    SelectMove(x, y);
    return;
  }
  if (!IsUp(message)) return;
  // Only the last button up commits. Left down, right down, right up gives depths 1, 2, 1 and just
  // shows the band again; left up then reaches 0 and finishes.
  if (--g.depth > 0) {
    ShowSelectBand();
    return;
  }
  Release();
  EndPickSession();
  // The side is chosen by where the button comes up, so this point must be stored before
  // FinishSelect measures the distances.
  if (g.kind == kGestureBondSide) {
    g.currentX = x;
    g.currentY = y;
  }
  if (g.kind != kGestureNone) FinishSelect();
  g.kind = kGestureNone;
  g.first = g.second = nullptr;
  RequestRedraw();
}

void DrawToolMouse(uint32_t message, uint32_t keys, int x, int y) {
  GestureState& g = SelectDrawToolsState();
  HideBand(kRubberDrawLine);
  // Nothing is drawn in stereo; a press only reports that, and other messages are dropped.
  if (IsStereo()) {
    if (IsDown(message)) ShowStatusAndBeep(kStatusNoAnnotationsInStereo);
    return;
  }
  switch (message) {
    case win::WM_LBUTTONDOWN:
      if (!g.drawing) DrawPress(keys, x, y);
      return;
    case win::WM_MOUSEMOVE:
      if (g.drawing) DrawMove(x, y);
      return;
    case win::WM_LBUTTONUP:
      if (g.drawing) DrawRelease();
      return;
    case win::WM_LBUTTONDBLCLK:
      if (!g.drawing) DrawDoubleClick(keys, x, y);
      return;
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONDBLCLK:
      if (!g.drawing) DrawRightClick(x, y);
      return;
    default:
      // Other messages, such as a right release, must put back the band that was hidden above
      // while a drag runs.
      if (g.drawing) ShowGestureBand(kRubberDrawLine, g.anchorX, g.anchorY, g.currentX, g.currentY);
      return;
  }
}

// Ignores the drag's length and returns a point about 50 pixels from the anchor, at the nearest
// multiple of 30 degrees. The limits on |dx/dy| are the tangents of 75, 15 and 45 degrees. From
// (200, 200) to (300, 120) the ratio is 1.25, so the offset is (43.3, -25) and the result (243,
// 175).
void ConstrainedEndPoint(int ax, int ay, int mx, int my, int* x, int* y) {
  const double dx = mx - ax, dy = my - ay;
  double ox = 0, oy = 0;
  const double r = dy == 0 ? 0 : std::fabs(dx / dy);
  // Tested first because the ratio does not exist for dy 0. A mouse still on the anchor also lands
  // here and gives a point 50 pixels to the right.
  if (dy == 0 || r >= 3.73205) {
    ox = 50;
  } else if (r < 0.26795) {
    oy = 50;
  } else if (r < 1.0) {
    ox = 25;
    oy = 43.3015;
  } else {
    ox = 43.3015;
    oy = 25;
  }
  // The ratio used absolute values, so the drag's direction is put back here.
  if (dx < 0) ox = -ox;
  if (dy < 0) oy = -oy;
  *x = static_cast<int>(std::trunc(ax + ox));
  *y = static_cast<int>(std::trunc(ay + oy));
}

AtomNode* CreateAtomAtScreenPoint(int x, int y, double depth, int32_t element, TreeNode* parent) {
  AtomNode* atom = NewAtom(parent, element);
  atom->point.screenX = x;
  atom->point.screenY = y;
  // Points keep depth as a whole number of tenths: 12.34 is stored as 123. The screen fields must
  // be complete before unprojecting, which derives the model position from them.
  atom->point.depth = static_cast<int32_t>(std::lround(depth * 10.0));
  UnprojectFromScreen(&atom->point);
  UpdateCentreOfMass(parent, true);
  AddChangeFlags(kChangedCoordinates, 0);
  return atom;
}

// Handles a click (one atom), a drag (two ends) and a bond click (two bonded atoms). It first
// settles the atoms, creating missing ones and changing bonded hydrogens, then raises the bond
// between them. If that fails, both ends are taken back and false is returned.
bool DrawBondOrAtoms(AtomNode* atom1, int x1, int y1, AtomNode* atom2, int x2, int y2) {
  // After the swap atom1 is null only when both ends are empty. The coordinates must move with the
  // atoms.
  if (atom1 == nullptr && atom2 != nullptr) {
    std::swap(atom1, atom2);
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int32_t element = GetDefaultElement();
  const bool explicitHydrogens = DrawsExplicitHydrogens();
  if (!HydrogensShown() && atom2 == nullptr && (explicitHydrogens || element == 1)) return false;
  // New atoms at the ends of a drag are hydrogens when explicit hydrogens are on. A plain click in
  // empty space makes the default element instead.
  const int32_t endElement = explicitHydrogens ? 1 : element;
  uint8_t old1 = kCreatedAtom, old2 = kCreatedAtom;
  bool changed1 = false, changed2 = false;
  if (atom1 != nullptr) {
    old1 = static_cast<uint8_t>(atom1->element);
    // A bonded hydrogen takes the default element in any draw; other atoms change only when
    // clicked, that is, when both ends are the same atom.
    if (IsBondedHydrogen(atom1) || atom1 == atom2) {
      SetAtomElement(atom1, element);
      changed1 = true;
    }
  } else {
    MoleculeNode* molecule = NewMolecule(GetWorkspace(), nullptr);
    // Ends farther apart than the pick tolerance count as a drag and get two atoms. Closer ones
    // are a click, and sharing one atom sends it down the single-atom branch below.
    if (Distance2DRounded(x1, y1, x2, y2) > GetPickTolerance()) {
      atom1 = CreateAtomAtScreenPoint(x1, y1, SlabMiddle(), endElement, molecule);
    } else {
      atom1 = atom2 = CreateAtomAtScreenPoint(x1, y1, SlabMiddle(), element, molecule);
    }
  }
  if (atom2 != nullptr && atom2 != atom1) {
    old2 = static_cast<uint8_t>(atom2->element);
    if (IsBondedHydrogen(atom2)) {
      SetAtomElement(atom2, element);
      changed2 = true;
    }
  } else if (atom2 == nullptr) {
    // Dividing by 10 undoes the scaling of the stored depth, so the new atom lies at the same
    // depth as the first: 123 becomes 12.3 and is stored as 123 again.
    atom2 = CreateAtomAtScreenPoint(x2, y2, atom1->point.depth / 10.0, endElement, atom1->parent);
  }
  const bool allowIons = ItemOn(kItemAllowIons);
  if (atom1 == atom2) {
    const ElementRecord* row = GetElementRecord(atom1->element);
    // Checked after the change, because the limit belongs to the new element. An atom with bond
    // orders summing to 4 cannot become one whose maximum is 2 unless ions are allowed.
    if (!allowIons && row != nullptr && GetValenceSum(atom1) > row->maxValence) {
      RestoreOrDeleteDrawnAtom(old1, atom1);
      return false;
    }
    if (atom1->flags & kAtomSelected) NotifySelectionChanged(1);
    UpdateCentreOfMass(atom1->parent, true);
    MarkStructureChanged();
    if (changed1) MarkResidueModified(atom1);
    return true;
  }
  // Setting the order may delete atoms, so the ends are followed by reference and checked before
  // they are used again.
  const NodeRef ref1(atom1), ref2(atom2);
  if (!SetBondOrder(atom1, atom2, kRaiseBond, allowIons, true, false, false)) {
    RestoreOrDeleteDrawnAtom(old2, ref2.Get<AtomNode>());
    RestoreOrDeleteDrawnAtom(old1, ref1.Get<AtomNode>());
    return false;
  }
  MarkStructureChanged();
  if (changed1 && ref1.IsLive()) MarkResidueModified(atom1);
  if (changed2 && ref2.IsLive()) MarkResidueModified(atom2);
  return true;
}

void DeleteAtomAndTerminalNeighbours(AtomNode* atom) {
  if (DetachChiralNeighbours(atom)) return;
  std::vector<NodeRef> terminal;
  for (int i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (!IsCovalentOrder(atom->bondOrders[i])) continue;
    // A neighbour is terminal when its other bonds all have order 0. Deleting one carbon of ethane
    // takes its three hydrogens, while the other carbon, still bonded to its own, stays.
    bool onlyHydrogenBonds = true;
    for (int j = 0; j < n->neighbourCount; ++j)
      if (n->neighbours[j] != atom && n->bondOrders[j] != 0) onlyHydrogenBonds = false;
    if (onlyHydrogenBonds) terminal.emplace_back(n);
  }
  // The neighbours were collected first because deleting changes the array being read. Each
  // reference is resolved again here, as an earlier deletion may have removed its atom.
  const NodeRef self(atom);
  for (auto it = terminal.rbegin(); it != terminal.rend(); ++it)
    if (AtomNode* n = it->Get<AtomNode>()) DeleteAtom(n, true);
  if (AtomNode* a = self.Get<AtomNode>()) DeleteAtom(a, true);
  MarkStructureChanged();
  NotifySelectionChanged(0);
}

void MakeBondAromatic(AtomNode* first, AtomNode* second) {
  const uint8_t order = GetBondOrder(first, second);
  // Order 0 hides the bond from the search, which would otherwise return the bond itself instead
  // of the way round the ring. The old order must be back before any bond is set.
  SetOrderBothWays(first, second, 0);
  const std::vector<AtomNode*> path = ShortestBondPath(first, second);
  SetOrderBothWays(first, second, order);
  if (path.empty()) {
    SetBondOrder(first, second, kBondAromatic, true, true, false, true);
    MarkStructureChanged();
    if (!MultipleBondsShown()) ShowToolStatus(kStatusBondOrder, "Aromatic");
    return;
  }
  // path runs from the second atom back to the first; the cut bond closes it.
  SetBondOrder(first, second, kBondAromatic, true, true, false, true);
  // These are the ring's other bonds: a path of 6 atoms gives 5 pairs here and, with the bond set
  // above, 6 aromatic bonds.
  for (size_t i = 0; i + 1 < path.size(); ++i) SetBondOrder(path[i], path[i + 1], kBondAromatic, true, true, false, true);
  if (path.size() <= 6) {
    AromaticRingNode* ring = NewAromaticRing();
    ring->atomCount = static_cast<int32_t>(path.size());
    for (size_t i = 0; i < path.size(); ++i) ring->atoms[i] = path[i];
    AppendToWorkspace(ring);
  }
  MarkStructureChanged();
  if (!MultipleBondsShown()) ShowToolStatus(kStatusRingMade, "Aromatic");
}

void ChiralityClick(AtomNode* atom, int x, int y) {
  if (atom != nullptr) {
    // The inversion is tried only on a candidate. If either part fails, the click beeps and
    // toggles the atom's chirality constraint instead.
    if (!(IsStereoCentreCandidate(atom) && InvertStereoCentre(atom, false))) {
      StatusLineRole()->Beep();
      ToggleChiralityConstraint(atom, false);
    }
    RequestRedraw();
    return;
  }
  AtomNode* a = nullptr;
  AtomNode* b = nullptr;
  if (!PickAtomOrBond(x, y, &a, &b)) {
    ShowStatusAndBeep(kStatusNoBondToMark);
    RequestRedraw();
    return;
  }
  ApplyBondChiralityMark(a, b, CurrentScreenProjection());
  if (IsOpenGlRendering()) {
    AddChangeFlags(0x1 | 0x2 | 0x8, 1);
    InvalidateView();
  }
  RequestRedraw();
}

void RegisterSelectDrawTools() {
  SetToolHandlers(kToolDraw, DrawToolMouse, [] { DispatchMenuCommand(kMenuBuildDefaultElement); });
  SetToolHandlers(kToolSelect, SelectToolMouse, [] { DispatchMenuCommand(kMenuBuildModelBuild); });
}

// Ends a gesture halfway without selecting or drawing. Capture is released only if a gesture was
// running, and the fresh state drops the atom pointers, so later moves and releases find nothing
// to continue.
void AbandonSelectDrawGesture() {
  GestureState& g = SelectDrawToolsState();
  if (g.depth != 0 || g.drawing) Release();
  for (int band : {kRubberDrawLine, kRubberSelectLine, kRubberRect, kRubberSphere}) HideBand(band);
  EndPickSession();
  g = GestureState{};
}

}  // namespace view
