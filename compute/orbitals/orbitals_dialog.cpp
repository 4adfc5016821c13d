/*
 * Runs the modal window in which a user picks one stored orbital and plots it. One static state
 * holds the diagram, the selected index and the counting kind; the dialog's controls and the child
 * window drawn over its picture area both work on it. Clicks, arrow keys and spin buttons go
 * through Select, which messages the dialog so that energy, symmetry, spin and number follow;
 * typed numbers take a shorter path. Plotting copies the choice into the quantum options first.
 * The child window's class has to be registered before the dialog is opened.
 */
#include "compute/orbitals/orbitals_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/orbitals/graph_sheets.h"
#include "compute/orbitals/orbital_plots.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "softrender/plot_grid_source.h"
#include "view/display_state.h"
#include "view/image_capture.h"

namespace compute {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

// What the dialog keeps between openings, and its state while open.
struct DialogState {
  // Index over both spins, alpha first and then beta; -1 until the first opening, which starts at
  // the alpha HOMO, or at 0 without one.
  int32_t selected = -1;
  int32_t choice = 1;  // 0 LUMO plus, 1 HOMO minus, 2 number
  bool labels = true;
  bool isosurface = true;
  win::WindowHandle dialog = 0;
  // Still 0 while the window is being created, so its first messages get default handling.
  win::WindowHandle display = 0;  // the "OrbitalDisp" window over the picture area
  // Rebuilt at each opening to the size of the picture area.
  OrbitalDiagram diagram;
  bool dragging = false;
  // In client coordinates of the diagram window; they mean something only while dragging is set.
  win::Point dragStart{}, dragEnd{};
  bool filling = false;  // the number field is being set, not typed
};
DialogState& D() {
  static DialogState s;
  return s;
}

// The diagram's window class, registered at start-up.
struct DisplayClass {
  bool registered = false;
  win::WindowProc proc;
};
DisplayClass& Class() {
  static DisplayClass c;
  return c;
}

// The diagram's window of the open dialog.
win::WindowHandle Display() { return D().display; }

int32_t OrbitalCount() { return static_cast<int32_t>(D().diagram.Levels().size()); }

// The test for firstBeta >= 0 is needed: without beta orbitals it is -1, and every index would
// count as beta.
bool IsBeta(int32_t index) {
  const FrontierOrbitals& f = D().diagram.Frontier();
  return f.firstBeta >= 0 && index >= f.firstBeta;
}

// First and last orbital of a spin.
void SpinRange(const OrbitalDiagram& d, bool beta, int32_t* first, int32_t* last) {
  // With 20 levels and firstBeta 10, alpha is 0..9 and beta 10..19. Without beta orbitals the flag
  // is ignored and both spins get the whole list.
  const int32_t n = static_cast<int32_t>(d.Levels().size());
  const int32_t firstBeta = d.Frontier().firstBeta;
  if (firstBeta < 0) {
    *first = 0;
    *last = n - 1;
    return;
  }
  *first = beta ? firstBeta : 0;
  *last = beta ? n - 1 : firstBeta - 1;
}

// Both lookups give an index over the whole list, or -1 when the spin has no such orbital; callers
// test for that before counting from it.
int32_t SpinHomo(const OrbitalDiagram& d, bool beta) { return beta ? d.Frontier().betaHomo : d.Frontier().alphaHomo; }
int32_t SpinLumo(const OrbitalDiagram& d, bool beta) { return beta ? d.Frontier().betaLumo : d.Frontier().alphaLumo; }

// The number field's value of an index under the chosen kind.
int32_t NumberOf(int32_t index, int32_t kind) {
  // For alpha levels 0..9 with HOMO 4 and LUMO 5, index 7 is 2 above the LUMO, index 3 is 1 below
  // the HOMO, and by number index 3 is 4. Negative results are normal: index 3 counted from the
  // LUMO is -2. TypedIndex is the inverse, so the two must change together.
  const OrbitalDiagram& d = D().diagram;
  const bool beta = IsBeta(index);
  int32_t first = 0, last = 0;
  SpinRange(d, beta, &first, &last);
  if (kind == 0) return index - SpinLumo(d, beta);
  if (kind == 1) return SpinHomo(d, beta) - index;
  return index - first + 1;
}

// Black-and-white output takes precedence over the background choice, and there occupied, empty
// and selected levels share black, so colour does not tell them apart. Otherwise background 7
// gives dark text on white, and other values light text on black.
DiagramColours Colours() {
  DiagramColours c;
  const int32_t background = GetBackgroundColor();
  c.monochrome = (GetRenderOutputFlags() & kOutputBlackWhite) != 0;
  if (c.monochrome) {
    c.background = MapColorIndex(7, 7);
    c.text = c.zeroLine = c.occupied = c.empty = c.selected = gdi::Rgb(0, 0, 0);
    return c;
  }
  if (background == 7) {
    c.background = gdi::Rgb(255, 255, 255);
    c.text = gdi::Rgb(0, 0, 0);
    c.zeroLine = gdi::Rgb(128, 128, 128);
    c.occupied = MapColorIndex(2, 7);
    c.empty = MapColorIndex(5, 7);
    c.selected = MapColorIndex(4, 7);
    return c;
  }
  c.background = gdi::Rgb(0, 0, 0);
  c.text = gdi::Rgb(255, 255, 255);
  c.zeroLine = gdi::Rgb(192, 192, 192);
  c.occupied = MapColorIndex(2, 0);
  c.empty = MapColorIndex(5, 0);
  c.selected = MapColorIndex(4, 0);
  return c;
}

// Draws in layers: the diagram, then the focus frame, then the drag band. The band comes last
// because R2_NOT stays set on the device context and would turn the frame into an inversion too.
// As the diagram is redrawn at each paint, an old band needs no second inversion to remove it.
void PaintDiagram(win::WindowHandle control) {
  gdi::PaintStruct paint;
  if (control == 0 || gdi::BeginPaint(control, &paint) == nullptr) return;
  DialogState& s = D();
  const DiagramColours colours = Colours();
  s.diagram.Paint(*paint.dc, s.selected, colours, s.labels);
  if (win::GetFocus() == control) {
    // The focus frame, dotted round the client area.
    const win::Rect r = win::GetClientRect(control);
    gdi::SelectObject(*paint.dc, gdi::CreatePen(gdi::PS_DOT, 1, colours.text));
    // A null brush keeps the rectangle hollow, so the diagram inside the frame is not painted
    // over.
    gdi::SelectObject(*paint.dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    gdi::Rectangle(*paint.dc, 0, 0, r.right - r.left, r.bottom - r.top);
  }
  if (s.dragging) {
    // The band, inverting what lies under it.
    gdi::SetROP2(*paint.dc, gdi::R2_NOT);
    gdi::SelectObject(*paint.dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    // The corners are sorted since a drag may run up or left. Rectangle leaves out its right and
    // bottom edges, hence the + 1: a drag from x 50 to 20 covers 20..50.
    gdi::Rectangle(*paint.dc, std::min(s.dragStart.x, s.dragEnd.x), std::min(s.dragStart.y, s.dragEnd.y),
                   std::max(s.dragStart.x, s.dragEnd.x) + 1, std::max(s.dragStart.y, s.dragEnd.y) + 1);
  }
  gdi::EndPaint(control, &paint);
}

// Copies the diagram's scroll state to the control and asks for a repaint, so callers that scroll
// or zoom need not invalidate the window themselves. The range is kept at 0..1 or more, even with
// nothing to scroll.
void UpdateScrollBar(win::WindowHandle dialog) {
  const OrbitalDiagram& d = D().diagram;
  win::SetDlgItemRange(dialog, kOrbitalScrollBar, 0, std::max(1, d.ScrollMaximum()));
  win::SetDlgItemPosition(dialog, kOrbitalScrollBar, d.ScrollPosition());
  win::InvalidateWindow(Display());
}

// Setting an edit control's text raises EN_CHANGE just as typing does. The flag makes Command
// ignore that notification instead of reading the number back as a new choice.
void RefreshNumber(win::WindowHandle dialog) {
  DialogState& s = D();
  if (s.selected < 0) return;
  s.filling = true;
  win::SetDlgItemInt(dialog, kOrbitalNumber, NumberOf(s.selected, s.choice));
  s.filling = false;
}

// The selection changed: its energy, symmetry, spin and the choices its spin allows.
void SelectionChanged(win::WindowHandle dialog) {
  // Reached through the kOrbitalSelected message, and called directly by Open and by the number
  // field. It can change s.choice, so code that needs the kind afterwards has to read it again.
  DialogState& s = D();
  if (s.selected < 0) return;
  const OrbitalRecord& o = StoredOrbitals();
  const size_t i = static_cast<size_t>(s.selected);
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", o.energies[i]);
  win::SetDlgItemText(dialog, kOrbitalEnergy, text);
  // Symmetry data may be shorter than the energy list; an index beyond it counts as number 0 with
  // an empty label.
  const int32_t number = i < o.symmetryNumbers.size() ? o.symmetryNumbers[i] : 0;
  // The four characters carry no terminator, so the length is given. They may hold NULs, which the
  // test below treats as blanks like spaces. Number 0 with label "A1" is still shown, as the label
  // is not blank.
  const std::string label = i < o.symmetryLabels.size() ? std::string(o.symmetryLabels[i].data(), 4) : "";
  // A run that gave no symmetry shows none, not a number 0.
  const bool known = number != 0 || label.find_first_not_of(std::string(" \0", 2)) != std::string::npos;
  std::snprintf(text, sizeof text, "%d %.4s", number, label.c_str());
  win::SetDlgItemText(dialog, kOrbitalSymmetry, known ? text : "");
  const bool beta = IsBeta(s.selected);
  win::CheckRadioButton(dialog, kOrbitalAlpha, kOrbitalBeta, beta ? kOrbitalBeta : kOrbitalAlpha);
  const bool hasLumo = SpinLumo(s.diagram, beta) >= 0, hasHomo = SpinHomo(s.diagram, beta) >= 0;
  win::EnableDlgItem(dialog, kOrbitalLumoPlus, hasLumo);
  win::EnableDlgItem(dialog, kOrbitalHomoMinus, hasHomo);
  // Without its reference orbital a count would start from -1, so the choice falls back to plain
  // numbers, which exist for either spin.
  if ((s.choice == 0 && !hasLumo) || (s.choice == 1 && !hasHomo)) s.choice = 2;
  // Relies on the three button ids being consecutive and in the order of the choice values: 4106 +
  // 2 is the button for plain numbers.
  win::CheckRadioButton(dialog, kOrbitalLumoPlus, kOrbitalByNumber, kOrbitalLumoPlus + s.choice);
  RefreshNumber(dialog);
  s.diagram.BringIntoView(s.selected);
  UpdateScrollBar(dialog);
}

// Ignores an index outside the list. The new index is stored before the message goes out, because
// SelectionChanged reads it from the state and SendMessage returns only after that has run.
void Select(win::WindowHandle dialog, int32_t index) {
  if (index < 0 || index >= OrbitalCount()) return;
  const bool changed = index != D().selected;
  D().selected = index;
  if (changed) win::SendMessage(dialog, kOrbitalSelected, 0, 0);
  win::InvalidateWindow(Display());
}

// The typed number within its kind's range, as an orbital index; -1 outside.
int32_t TypedIndex(win::WindowHandle dialog) {
  DialogState& s = D();
  bool ok = false;
  const long value = win::GetDlgItemInt(dialog, kOrbitalNumber, &ok);
  if (!ok) return -1;
  // The spin comes from the radio button, not from the selection, and the value is checked against
  // that spin's range before it is narrowed to 32 bits.
  const bool beta = win::IsDlgButtonChecked(dialog, kOrbitalBeta) != 0;
  int32_t low = 0, high = 0;
  if (!GetOrbitalNumberRange(s.diagram, s.choice, beta, &low, &high) || value < low || value > high) return -1;
  int32_t first = 0, last = 0;
  SpinRange(s.diagram, beta, &first, &last);
  const int32_t k = static_cast<int32_t>(value);
  // With beta levels 10..19 and beta LUMO 14, typing 2 gives index 16 counted from the LUMO, and
  // index 11 by number (10 + 2 - 1).
  const int32_t index = s.choice == 0   ? SpinLumo(s.diagram, beta) + k
                        : s.choice == 1 ? SpinHomo(s.diagram, beta) - k
                                        : first + k - 1;
  // The range is one wider after an excited-state computation and can reach past the last orbital,
  // so the index is checked again.
  return index >= 0 && index < OrbitalCount() ? index : -1;
}

// The "OrbitalDisp" window: paints the diagram; a click picks a level, a
// drag over more than 14 units zooms to the band (drawn inverting while it
// is dragged); Up and Down step the selection through the dialog (32779);
// focus changes draw or remove the focus frame.
win::LResult OrbitalDisplayWindowProc(win::WindowHandle window, uint32_t message, win::WParam w, win::LParam l) {
  DialogState& s = D();
  // Before Open has stored the window, and after Close has cleared it, messages go to the default
  // procedure and leave the state alone.
  if (window != s.display || s.dialog == 0) return win::DefWindowProc(window, message, w, l);
  // Signed words matter here: with the mouse captured, a drag can leave the window and report
  // negative coordinates.
  const win::Point p{win::SignedLowWord(l), win::SignedHighWord(l)};
  switch (message) {
    case win::WM_PAINT:
      PaintDiagram(window);
      return 0;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      win::InvalidateWindow(window);
      return 0;
    case win::WM_SETCURSOR:
      win::SetCursor(win::IDC_ARROW);
      return 1;
    case win::WM_LBUTTONDOWN:
      win::SetFocus(window);
      // Capture keeps the moves and the button release coming here when the pointer leaves the
      // window during a drag.
      win::SetCapture(window);
      s.dragging = true;
      s.dragStart = s.dragEnd = p;
      return 0;
    case win::WM_MOUSEMOVE:
      if (!s.dragging) return 0;
      s.dragEnd = p;
      win::InvalidateWindow(window);
      return 0;
    case win::WM_LBUTTONUP: {
      if (!s.dragging) return 0;
      s.dragging = false;
      win::ReleaseCapture();
      // Either axis is enough for a zoom. From (100, 100), a release at (114, 100) is still a
      // click, and one at (115, 100) zooms.
      if (std::abs(p.x - s.dragStart.x) > 14 || std::abs(p.y - s.dragStart.y) > 14) {
        if (s.diagram.Zoom(s.dragStart.x, s.dragStart.y, p.x, p.y)) UpdateScrollBar(s.dialog);
      } else {
        const int32_t picked = s.diagram.Pick(p.x, p.y);
        // A click that hits no level leaves the selection as it was.
        if (picked >= 0) Select(s.dialog, picked);
      }
      // Needed whatever the outcome, since the band must disappear even when Zoom answers false or
      // nothing was picked.
      win::InvalidateWindow(window);
      return 0;
    }
    case win::WM_KEYDOWN:
      if (w == win::VK_UP || w == win::VK_DOWN) {
        win::SendMessage(s.dialog, kOrbitalStepMessage, w == win::VK_DOWN ? 1 : 0, 0);
        return 0;
      }
      return win::DefWindowProc(window, message, w, l);
    default:
      return win::DefWindowProc(window, message, w, l);
  }
}

// The diagram's window over the dialog's picture area, filling it.
win::WindowHandle CreateDisplayWindow(win::WindowHandle dialog) {
  // The class must exist before the window can be made from it; RegisterOrbitalDisplayClass also
  // supplies the procedure used below.
  if (!Class().registered) RaiseError(kErrResources);
  const win::WindowHandle window = win::CreateWindowOverItem(dialog, kOrbitalDiagram, kOrbitalDisplayClass, Class().proc);
  if (window == 0) RaiseError(kErrResources);
  return window;
}

// Plot: the chosen orbital (or its square) as the chosen kind of plot.
// True when a grid or a contour map was made.
bool Plot(win::WindowHandle dialog) {
  DialogState& s = D();
  const int32_t index = TypedIndex(dialog);
  // An unusable number stops here, before the selection or the options are touched, and the focus
  // goes back to the field.
  if (index < 0) {
    ShowWarning(kWarnOrbitalNumberRange);
    win::FocusDlgItem(dialog, kOrbitalNumber);
    return false;
  }
  // Comes before the options are filled because it can change s.choice; the kind and number stored
  // below are both taken afterwards and so agree.
  Select(dialog, index);
  auto& q = Options().quantum;
  // Copied before the fields are overwritten, so that AnnouncePlotChoices receives the earlier
  // options beside the current ones.
  const protocol::wire::QuantumOptionRecord before = q;
  q.graphKind = win::IsDlgButtonChecked(dialog, kOrbitalSquared) ? kPlotOrbitalSquared : kPlotOrbital;
  q.graphOrbitalKind = s.choice;
  q.graphOrbitalNumber = NumberOf(index, s.choice);
  q.betaOrbitals = IsBeta(index) ? 1 : 0;
  AnnouncePlotChoices(before);
  s.isosurface = win::IsDlgButtonChecked(dialog, kOrbitalIsosurface) != 0;
  return PlotOrbitalGraph(s.isosurface);
}

// The order matters: the display window is created first, and the diagram is built before anything
// asks for the orbital count, the frontier orbitals or the scroll range, which all come from it.
void Open(win::WindowHandle dialog) {
  DialogState& s = D();
  s.dialog = dialog;
  s.display = CreateDisplayWindow(dialog);
  PlaceWindow(dialog, false, true, kOrbitalsDialog);
  win::SetCurrentDialogWindow(dialog);
  const win::Rect r = win::GetClientRect(win::GetDlgItem(dialog, kOrbitalDiagram));
  s.diagram.Build(StoredOrbitals(), r.right - r.left, r.bottom - r.top);
  const int32_t kind = Options().quantum.graphKind;
  win::CheckDlgButton(dialog, kOrbitalSquared, kind == kPlotOrbitalSquared ? 1 : 0);
  // Another kind of plot left in the options is replaced by the plain orbital as soon as the
  // dialog opens, not only when something is plotted.
  if (kind != kPlotOrbitalSquared) Options().quantum.graphKind = kPlotOrbital;
  win::CheckDlgButton(dialog, kOrbitalLabels, s.labels ? 1 : 0);
  win::CheckRadioButton(dialog, kOrbitalContours, kOrbitalIsosurface,
                        s.isosurface ? kOrbitalIsosurface : kOrbitalContours);
  const bool uhf = s.diagram.Frontier().firstBeta >= 0;
  win::EnableDlgItem(dialog, kOrbitalAlpha, uhf);
  win::EnableDlgItem(dialog, kOrbitalBeta, uhf);
  win::LimitDlgItemText(dialog, kOrbitalNumber, 6);
  const int32_t n = OrbitalCount();
  // A selection kept from the last opening survives if it still fits. With 12 orbitals now and
  // index 15 kept, it starts again at the alpha HOMO.
  if (s.selected < 0 || s.selected >= n) s.selected = std::max(0, s.diagram.Frontier().alphaHomo);
  s.selected = std::clamp(s.selected, 0, std::max(0, n - 1));
  UpdateScrollBar(dialog);
  // Called directly because Select sends its message only on a change, and a kept selection must
  // still fill the fresh controls.
  SelectionChanged(dialog);
}

// Serves OK and Cancel alike, so labels and plot type are remembered either way. The check boxes
// are read while the dialog still exists, and the handles are cleared before EndDialog, so the
// accessors below report it as closed.
void Close(win::WindowHandle dialog, intptr_t result) {
  DialogState& s = D();
  s.dragging = false;
  s.labels = win::IsDlgButtonChecked(dialog, kOrbitalLabels) != 0;
  s.isosurface = win::IsDlgButtonChecked(dialog, kOrbitalIsosurface) != 0;
  PlaceWindow(dialog, false, false, kOrbitalsDialog);
  s.dialog = 0;
  s.display = 0;
  win::EndDialog(dialog, result);
}

intptr_t Command(win::WindowHandle dialog, int id, uint32_t code) {
  DialogState& s = D();
  switch (id) {
    case kOrbitalNumber:
      if (code == win::EN_CHANGE && !s.filling) {
        const int32_t index = TypedIndex(dialog);
        // Sets the index itself instead of calling Select, so no kOrbitalSelected message is sent;
        // the repaint, scrolling and field updates are done here. A half-typed or out-of-range
        // number changes nothing and gives no warning; that waits until plotting.
        if (index >= 0 && index != s.selected) {
          s.selected = index;
          win::InvalidateWindow(Display());
          s.diagram.BringIntoView(index);
          UpdateScrollBar(dialog);
          // Energy and symmetry follow; the typed text stays as it is.
          const int32_t choice = s.choice;
          s.filling = true;
          SelectionChanged(dialog);
          s.choice = choice;
          s.filling = false;
        }
      }
      return 1;
    case kOrbitalLumoPlus:
    case kOrbitalHomoMinus:
    case kOrbitalByNumber:
      // Changes only how the orbital is counted. The same orbital stays selected and its number is
      // rewritten: with HOMO 4 and LUMO 5, index 7 goes from 2 to -3.
      s.choice = id - kOrbitalLumoPlus;
      RefreshNumber(dialog);
      return 1;
    case kOrbitalAlpha:
    case kOrbitalBeta: {
      const int32_t firstBeta = s.diagram.Frontier().firstBeta;
      if (firstBeta < 0) return 1;
      const bool beta = id == kOrbitalBeta;
      // Keeps the position within the spin: with firstBeta 10, alpha index 4 becomes 14 and goes
      // back to 4. The clamp handles spins of unequal size. Clicking the spin already selected
      // does nothing.
      if (beta != IsBeta(s.selected))
        Select(dialog, std::clamp(s.selected + (beta ? firstBeta : -firstBeta), 0, OrbitalCount() - 1));
      return 1;
    }
    case kOrbitalZoomOut:
      s.diagram.ZoomOut();
      UpdateScrollBar(dialog);
      return 1;
    case kOrbitalLabels:
      s.labels = win::IsDlgButtonChecked(dialog, kOrbitalLabels) != 0;
      win::InvalidateWindow(Display());
      return 1;
    case kOrbitalCopy:
      CopyImage(Display());
      return 1;
    case kOrbitalOptions:
      // When the options dialog answers true, Cancel is disabled and OK is renamed, but the button
      // keeps its id and so still runs the IDOK case.
      if (ShowPlotOrbitalsOptions(win::IsDlgButtonChecked(dialog, kOrbitalSquared) != 0)) {
        win::EnableDlgItem(dialog, win::IDCANCEL, false);
        win::SetDlgItemText(dialog, win::IDOK, "Close");
      }
      return 1;
    case kOrbitalPlot:
      Plot(dialog);
      return 1;
    case win::IDOK:
      Plot(dialog);
      Close(dialog, win::IDOK);
      return 1;
    case win::IDCANCEL:
      Close(dialog, win::IDCANCEL);
      return 1;
  }
  return 0;
}

intptr_t OrbitalsDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  DialogState& s = D();
  switch (message) {
    case win::WM_INITDIALOG:
      Open(dialog);
      return 1;
    case kOrbitalSelected:
      SelectionChanged(dialog);
      return 1;
    case kOrbitalRefreshNumber:
      RefreshNumber(dialog);
      return 1;
    case kOrbitalStepMessage:
      // Down (1) lowers the index and Up raises it, over the whole list: Down from the first beta
      // orbital, index 10, lands on 9, the last alpha one, and the spin buttons follow. At either
      // end the index stays put.
      Select(dialog, std::clamp(s.selected + (w == 1 ? -1 : 1), 0, OrbitalCount() - 1));
      return 1;
    case win::WM_KEYDOWN:
      if (w == win::VK_UP || w == win::VK_DOWN) {
        win::SendMessage(dialog, kOrbitalStepMessage, w == win::VK_DOWN ? 1 : 0, 0);
        return 1;
      }
      return 0;
    case win::WM_VSCROLL: {
      const int32_t code = static_cast<int32_t>(win::LowWord(w));
      const int32_t page = s.diagram.Height();
      // The new position may leave the valid range here, such as 3 less a page of 300. It is
      // handed over as it is, and UpdateScrollBar then shows the position the diagram reports.
      int32_t position = s.diagram.ScrollPosition();
      switch (code) {
        case win::SB_LINEUP:
          position -= 1;
          break;
        case win::SB_LINEDOWN:
          position += 1;
          break;
        case win::SB_PAGEUP:
          position -= page;
          break;
        case win::SB_PAGEDOWN:
          position += page;
          break;
        case win::SB_THUMBPOSITION:
        case win::SB_THUMBTRACK:
          // Read from the control, as the message itself carries only 16 bits of thumb position.
          position = win::GetDlgItemPosition(dialog, kOrbitalScrollBar);
          break;
        case win::SB_TOP:
          position = 0;
          break;
        case win::SB_BOTTOM:
          position = s.diagram.ScrollMaximum();
          break;
        default:
          // Other codes, such as the end of a scroll, move nothing and cause no repaint.
          return 1;
      }
      s.diagram.SetScrollPosition(position);
      UpdateScrollBar(dialog);
      return 1;
    }
    case win::WM_COMMAND:
      return Command(dialog, static_cast<int>(win::LowWord(w)), win::HighWord(w));
    default:
      return 0;
  }
}

// Lays the controls out on a grid of rows and columns: the diagram fills rows 0 to 9 of the first
// two columns, the scroll bar stands in column 2 beside it, the choices lie to the right and the
// remaining buttons in row 10. The trailing true is given to the first button of each radio set.
void RegisterTemplate() {
  using win::ControlKind;
  using win::TemplateControl;
  win::DialogTemplate t{kOrbitalsDialog, "Orbitals", {}};
  auto add = [&](win::ControlTemplate c) { t.controls.push_back(std::move(c)); };
  add(win::SizedTemplateControl(kOrbitalDiagram, ControlKind::Picture, "", 0, 0, 260, 300));
  // back() is the picture just added, so these two lines must follow it directly.
  t.controls.back().rowSpan = 10;
  t.controls.back().columnSpan = 2;
  win::ControlTemplate bar = TemplateControl(kOrbitalScrollBar, ControlKind::ScrollBar, "", 0, 2);
  bar.vertical = true;
  bar.rowSpan = 10;
  add(bar);
  add(TemplateControl(kOrbitalAlpha, ControlKind::RadioButton, "&Alpha", 0, 3, true));
  add(TemplateControl(kOrbitalBeta, ControlKind::RadioButton, "&Beta", 0, 4));
  add(TemplateControl(kOrbitalLumoPlus, ControlKind::RadioButton, "&LUMO +", 1, 3, true));
  add(TemplateControl(kOrbitalHomoMinus, ControlKind::RadioButton, "&HOMO -", 2, 3));
  add(TemplateControl(kOrbitalByNumber, ControlKind::RadioButton, "&Number", 3, 3));
  add(TemplateControl(kOrbitalNumber, ControlKind::Edit, "", 2, 4));
  add(TemplateControl(0, ControlKind::StaticText, "Energy (eV):", 4, 3));
  add(TemplateControl(kOrbitalEnergy, ControlKind::StaticText, "", 4, 4));
  add(TemplateControl(0, ControlKind::StaticText, "Symmetry:", 5, 3));
  add(TemplateControl(kOrbitalSymmetry, ControlKind::StaticText, "", 5, 4));
  add(TemplateControl(kOrbitalContours, ControlKind::RadioButton, "&2D Contours", 6, 3, true));
  add(TemplateControl(kOrbitalIsosurface, ControlKind::RadioButton, "&3D Isosurface", 6, 4));
  add(TemplateControl(kOrbitalSquared, ControlKind::CheckBox, "Orbital s&quared", 7, 3));
  add(TemplateControl(kOrbitalPlot, ControlKind::Button, "Plo&t", 8, 3));
  add(TemplateControl(kOrbitalOptions, ControlKind::Button, "Option&s...", 8, 4));
  add(TemplateControl(kOrbitalLabels, ControlKind::CheckBox, "L&abels", 10, 0));
  add(TemplateControl(kOrbitalZoomOut, ControlKind::Button, "&Zoom Out", 10, 1));
  add(TemplateControl(kOrbitalCopy, ControlKind::Button, "Co&py", 10, 2));
  add(TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 10, 3));
  add(TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 10, 4));
  win::RegisterDialogTemplate(t);
}

}  // namespace

// For levels 0..9 with HOMO 4 and LUMO 5, both relative kinds give -5..4 and plain numbers 1..10.
// An excited state adds one at the upper end: LUMO up to 5, HOMO down to -6. When it answers
// false, low and high are left unwritten.
bool GetOrbitalNumberRange(const OrbitalDiagram& d, int32_t kind, bool beta, int32_t* low, int32_t* high) {
  int32_t first = 0, last = 0;
  SpinRange(d, beta, &first, &last);
  const bool excited = Compute().computedWith.quantum.excitedState != 0;
  if (kind == 0) {
    const int32_t lumo = SpinLumo(d, beta);
    if (lumo < 0) return false;
    *low = first - lumo;
    *high = last - lumo + (excited ? 1 : 0);
    return true;
  }
  if (kind == 1) {
    const int32_t homo = SpinHomo(d, beta);
    if (homo < 0) return false;
    *low = homo - last - (excited ? 1 : 0);
    *high = homo - first;
    return true;
  }
  *low = 1;
  *high = last - first + 1;
  return true;
}

// Besides stored orbitals it requires the method of the last computation to be 1, 2 or 3.
void ShowOrbitalsDialog() {
  const int32_t method = Compute().computedWith.calculationMethod;
  if (method < 1 || method > 3 || !HasStoredOrbitals()) RaiseError(kErrNoOrbitalsToShow);
  RunModalDialog(kOrbitalsDialog, OrbitalsDialogProc, 0);
  // Cleared again after the modal loop, so the accessors report a closed dialog even if it ended
  // without passing through Close.
  D().dialog = 0;
  D().display = 0;
}

win::WindowHandle OrbitalDisplayWindow() { return D().dialog != 0 ? D().display : 0; }

void RegisterOrbitalDisplayClass() {
  if (Class().registered) return;  // once, for the first instance
  Class().proc = OrbitalDisplayWindowProc;
  Class().registered = true;
}
bool IsOrbitalDisplayClassRegistered() { return Class().registered; }

// The pointer leads into the static state, whose diagram is rebuilt at the next opening; fetch it
// afresh rather than keeping it.
const OrbitalDiagram* OpenOrbitalDiagram() { return D().dialog != 0 ? &D().diagram : nullptr; }
int32_t OrbitalDialogSelection() { return D().dialog != 0 ? D().selected : -1; }

// Registers the window class together with the template and the menu item, so that the dialog can
// create its diagram window when the command runs.
void RegisterOrbitalsDialog() {
  RegisterOrbitalDisplayClass();
  RegisterTemplate();
  RegisterMenuCommand({.id = kMenuComputeOrbitals,
                       .caption = "O&rbitals...",
                       .place = {MenuBarMenu::Compute, 1, 1},
                       .handler = [](int32_t) { ShowOrbitalsDialog(); },
                       .enabled = compute_menu::HasQuantumOrbitals});
}

// Also drops the remembered selection, counting kind and check boxes. The window class is kept
// apart from this state and stays registered.
void ResetOrbitalsDialog() { D() = DialogState{}; }

}  // namespace compute
