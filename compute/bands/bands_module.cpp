/*
 * Presents the vibrational modes and electronic transitions of a computation as readable and
 * writable items and as a spectrum in a modal dialog. One shared state holds the open dialog, its
 * graph window and the kind of line shown; a dialog handle of 0 means none is open. Clicks and
 * arrow keys in the graph go as messages to the dialog procedure, which stores the selection and
 * then refreshes labels, values and picture from it. Line numbers count from 1 in items and dialog
 * fields, from 0 underneath. RegisterBandsModule must run first, since a dialog needs the window
 * class and templates it registers.
 */
#include "compute/bands/bands_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/bands/normal_modes.h"
#include "compute/charts/chart_plots.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/properties/molecule_properties.h"
#include "compute/rates/rate_dialogs.h"
#include "compute/thermo/thermochemistry.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/change_mask.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/image_capture.h"
#include "view/mouse_tools.h"
#include "view/view_tools.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/text/format_text.h"

namespace compute {

namespace bands {
namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;

// Shared by the dialog procedure, the graph window procedure and the item setters. There is one
// instance, so it describes one dialog at a time; kind, number and the two callbacks must be set
// before RunModalDialog, because WM_INITDIALOG already reads them.
struct DialogState {
  ModeGraph graph;
  // Nonzero from WM_INITDIALOG until OK or Cancel; the item setters and BandLinesChanged take it
  // as the sign that there is a graph to refresh.
  win::WindowHandle dialog = 0;
  win::WindowHandle graphWindow = 0;  // the "ModeGraph" window of the open dialog
  int32_t kind = 0;
  int number = 0;  // the template of the open dialog
  // A mode choice dialog's own fields: filled on opening, read with the
  // chosen line on OK.
  std::function<void(win::WindowHandle)> opening;
  // Gets the dialog and the chosen line counted from 0; answering false keeps the dialog open and
  // the selection as it was. Its presence is also what marks the dialog as a mode choice.
  std::function<bool(win::WindowHandle, int32_t)> confirm;
};

// The window class of the graph, registered at start-up.
struct GraphClass {
  bool registered = false;
  // Handed to each graph window on creation; it is empty until RegisterModeGraphClass has run.
  win::WindowProc proc;
};
GraphClass& Class() {
  static GraphClass c;
  return c;
}
// Built on the first call and kept for the whole run, so the graph object outlives the dialogs and
// WM_INITDIALOG has to set its kind, size and scale anew.
DialogState& D() {
  static DialogState s;
  return s;
}

// ---- Items -------------------------------------------------------------------------------------

bool IsModeItem(int32_t item) {
  return item == kItemIrFrequency || item == kItemIrIntensity || item == kItemIrIntensityComponents ||
         item == kItemIrNormalMode;
}

// Raises an error naming the item when the set of lines it belongs to is empty. The callers rely
// on RaiseError not returning: after this call the count is at least 1.
void RequireLines(int32_t item) {
  if (IsModeItem(item) && ModeCount() <= 0) RaiseError(kErrNoModeData, GetItemName(item).c_str());
  if (!IsModeItem(item) && TransitionCount() <= 0) RaiseError(kErrNoTransitionData, GetItemName(item).c_str());
}

// The values of one line of an item.
std::vector<double> LineValues(int32_t item, int32_t i) {
  // The index counts from 0 and must be in range; GetLineItem sees to that. A scalar item gives
  // one value, a component item gives its whole array.
  if (IsModeItem(item)) {
    const NormalMode m = ModeAt(i);
    if (item == kItemIrFrequency) return {m.frequency};
    if (item == kItemIrIntensity) return {m.intensity};
    if (item == kItemIrIntensityComponents) return {m.intensityComponents.begin(), m.intensityComponents.end()};
    std::vector<double> out;  // ir-normal-mode: the vector of every analysed atom
    for (AtomNode* atom : AnalysedAtoms()) {
      std::array<double, 3> d{};
      // An atom without a displacement for this mode adds nothing, so the list can be shorter than
      // three values per analysed atom.
      if (ModeDisplacement(atom, i, &d)) out.insert(out.end(), d.begin(), d.end());
    }
    return out;
  }
  const ElectronicTransition t = TransitionAt(i);
  switch (item) {
    case kItemUvEnergy: return {t.position};
    case kItemUvOscillatorStrength: return {t.oscillatorStrength};
    case kItemUvSpin: return {t.multiplicity};
    case kItemUvTotalDipole: return {t.totalDipole};
    case kItemUvTransitionDipole: return {t.transitionDipole.begin(), t.transitionDipole.end()};
    default: return {t.dipoleComponents.begin(), t.dipoleComponents.end()};
  }
}

// Takes a copy of the line, changes the one field and stores the copy back, so the other fields of
// the line survive. The vector must hold at least ValueCount(item) values, because the component
// cases copy three without a check.
void SetLineValues(int32_t item, int32_t i, const std::vector<double>& v) {
  if (IsModeItem(item)) {
    NormalMode m = ModeAt(i);
    if (item == kItemIrFrequency) m.frequency = v[0];
    if (item == kItemIrIntensity) m.intensity = v[0];
    if (item == kItemIrIntensityComponents) std::copy(v.begin(), v.begin() + 3, m.intensityComponents.begin());
    // Displacements are stored per atom and not in the NormalMode record, so this case writes them
    // one atom at a time and returns before SetModeAt. Values are taken in the order of
    // AnalysedAtoms(): the second atom gets values 3, 4 and 5.
    if (item == kItemIrNormalMode) {
      size_t k = 0;
      for (AtomNode* atom : AnalysedAtoms()) {
        if (k + 3 > v.size()) break;
        SetModeDisplacement(atom, i, {v[k], v[k + 1], v[k + 2]});
        k += 3;
      }
      return;
    }
    SetModeAt(i, m);
    return;
  }
  ElectronicTransition t = TransitionAt(i);
  switch (item) {
    case kItemUvEnergy: t.position = v[0]; break;
    case kItemUvOscillatorStrength: t.oscillatorStrength = v[0]; break;
    case kItemUvSpin: t.multiplicity = v[0]; break;
    case kItemUvTotalDipole: t.totalDipole = v[0]; break;
    case kItemUvTransitionDipole: std::copy(v.begin(), v.begin() + 3, t.transitionDipole.begin()); break;
    default: std::copy(v.begin(), v.begin() + 3, t.dipoleComponents.begin()); break;
  }
  SetTransitionAt(i, t);
}

// How many numbers one line of the item takes when written. With 12 analysed atoms a normal mode
// takes 36; the component items fall through to 3.
size_t ValueCount(int32_t item) {
  if (item == kItemIrFrequency || item == kItemIrIntensity || item == kItemUvEnergy ||
      item == kItemUvOscillatorStrength || item == kItemUvSpin || item == kItemUvTotalDipole)
    return 1;
  if (item == kItemIrNormalMode) return 3 * AnalysedAtoms().size();
  return 3;
}

void AppendLine(ValueBuffer* out, const std::vector<double>& values) {
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0) AppendValueSeparator(out);
    AppendValueDouble(out, values[k]);
  }
}

bool GetLineItem(int32_t item, int32_t index, ValueBuffer* out) {
  RequireLines(item);
  const int32_t count = IsModeItem(item) ? ModeCount() : TransitionCount();
  if (index < 1) {
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) AppendValueSeparator(out);
      AppendLine(out, LineValues(item, i));
    }
    return true;
  }
  // Past the last line there is no element: a listing of the whole item
  // walks the indices until this answers false.
  if (index > count) return false;
  AppendLine(out, LineValues(item, index - 1));
  return true;
}

bool SetLineItem(int32_t item, int32_t index, ValueBuffer* in) {
  RequireLines(item);
  const int32_t count = IsModeItem(item) ? ModeCount() : TransitionCount();
  const size_t n = ValueCount(item);
  const bool opened = OpenArgumentList(in);
  const int32_t first = index < 1 ? 0 : index - 1;
  const int32_t last = index < 1 ? count - 1 : index - 1;
  for (int32_t i = first; i <= last; ++i) {
    std::vector<double> v(n);
    for (double& x : v) {
      // A separator stands before each value except the very first of the list. Two lines of three
      // components are thus six values with five separators, and the step from one line to the
      // next needs no case of its own.
      if (&x != &v[0] || i != first) SkipArgumentSeparator(in);
      x = ReadUnboundedDoubleArgument(item, in);
    }
    // The values for such an index are still read, so that the argument list is consumed and the
    // check for leftover text below stays meaningful.
    if (i < count) SetLineValues(item, i, v);  // an index beyond the lines writes nothing
  }
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  NotifyStateVariableChanged(item);
  const int32_t kind = IsModeItem(item) ? kVibrationalLines : kElectronicLines;
  // A dialog showing the other kind of line is left alone. Rescaling comes before the repaint
  // because a new value may lie outside the range the graph was scaled to.
  if (D().dialog != 0 && D().kind == kind) {
    D().graph.Rescale(BandLines(kind));
    win::InvalidateWindow(D().graphWindow);
  }
  return true;
}

void GetBandCount(int32_t item, ValueBuffer* out) {
  AppendValueLong(out, item == kItemIrBandCount ? ModeCount() : TransitionCount());
}

// Accepts 0 to 32766 and puts in that many blank lines, whose values can then be written through
// the other items. Modes made this way are marked as coming from vibrations.
void SetBandCount(int32_t item, ValueBuffer* in) {
  OpenArgumentList(in);
  int32_t count = 0;
  if (!ReadValueLong(in, &count) || count < 0 || count > 32766)
    RaiseError(kErrAtomValue, GetItemName(item).c_str());
  if (item == kItemIrBandCount)
    PutEmptyModes(count, ModeOrigin::Vibrations);
  else
    PutElectronicTransitions(std::vector<ElectronicTransition>(static_cast<size_t>(count)));
}

// The selected line of a spectrum, from 1.
int32_t LineKindOf(int32_t item) {
  return item == kItemVibrationSelectedMode ? kVibrationalLines : kElectronicLines;
}

void RequireSpectrumLines(int32_t item) {
  if (item == kItemVibrationSelectedMode && ModeCount() <= 0)
    RaiseError(kErrNoModeData, GetItemName(item).c_str());
  if (item != kItemVibrationSelectedMode && TransitionCount() <= 0)
    RaiseError(kErrNoTransitionData, GetItemName(item).c_str());
}

// The stored selection counts from 0, so index 2 is answered as 3, and an index of -1 as 0.
void GetSelectedLine(int32_t item, ValueBuffer* out) {
  RequireSpectrumLines(item);
  AppendValueLong(out, GetSelectedSpectrumLine(LineKindOf(item)) + 1);
}

// The text is read and the range checked before anything is stored, so a refused number leaves the
// selection as it was. Of 5 lines, 1 to 5 are accepted and stored as 0 to 4.
void SetSelectedLine(int32_t item, ValueBuffer* in) {
  RequireSpectrumLines(item);
  const bool opened = OpenArgumentList(in);
  int32_t number = 0;
  if (!ReadValueLong(in, &number)) RaiseError(kErrCompileInteger, 1, GetItemName(item).c_str());
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  const int32_t kind = LineKindOf(item);
  const int32_t count = GetSpectrumLineCount(kind);
  if (number < 1 || number > count) RaiseError(kErrSpectrumLineRange, GetItemName(item).c_str(), number, 1, count);
  // Writing the number that is already selected ends here, without a notification or a redraw.
  if (number - 1 == GetSelectedSpectrumLine(kind)) return;
  SetSelectedSpectrumLine(kind, number - 1);
  NotifyStateVariableChanged(item);
  if (D().dialog != 0 && D().kind == kind) win::InvalidateWindow(D().graphWindow);
  RequestRedraw();
}

// Scalar items hold one number for the whole spectrum, vector items are indexed by line. The items
// with several numbers per line are registered as real lists, and these are the ones for which
// ValueCount does not answer 1.
void RegisterBandItems() {
  for (int32_t item : {kItemVibrationSelectedMode, kItemSpectrumSelectedTransition})
    RegisterScalarItem(item, kItemVariable | kItemWritable | kElementInteger, SetSelectedLine, GetSelectedLine);
  for (int32_t item : {kItemIrFrequency, kItemIrIntensity, kItemUvEnergy, kItemUvOscillatorStrength, kItemUvSpin,
                       kItemUvTotalDipole})
    RegisterVectorItem(item, kItemVariable | kItemWritable | kElementReal, SetLineItem, GetLineItem);
  for (int32_t item : {kItemIrIntensityComponents, kItemUvTransitionDipole, kItemUvDipoleComponents,
                       kItemIrNormalMode})
    RegisterVectorItem(item, kItemVariable | kItemWritable | kElementRealList, SetLineItem, GetLineItem);
  for (int32_t item : {kItemIrBandCount, kItemUvBandCount})
    RegisterScalarItem(item, kItemVariable | kItemWritable | kElementInteger, SetBandCount, GetBandCount);
}

// ---- The spectrum dialogs ------------------------------------------------------------------------

// The vibrational spectrum's animation choices as they stand: the box from
// animate-vibrations, the frames and the amplitude from their variables.
void ShowModeAnimationChoices(win::WindowHandle dialog) {
  win::CheckDlgButton(dialog, kBandAnimate, GetIntVariable(kItemAnimateVibrations) != 0 ? 1 : 0);
  win::SetDlgItemText(dialog, kBandFrames, std::to_string(GetIntegerVariable(kItemIrAnimateSteps)));
  char amplitude[32];
  std::snprintf(amplitude, sizeof amplitude, "%.7g", GetDoubleVariable(kItemIrAnimateAmplitude));
  win::SetDlgItemText(dialog, kBandAmplitude, amplitude);
}

// Fills the read-only texts from the stored selection, so the selection must be set before the
// call. With nothing selected it returns early and the texts stay as they are.
void ShowLineValues(win::WindowHandle dialog) {
  const int32_t kind = D().kind;
  const int32_t line = GetSelectedSpectrumLine(kind);
  if (line < 0) return;
  // The graph window works out the degeneracy and answers it by message, so the window must exist
  // and be recorded in the state by now.
  win::SetDlgItemText(dialog, kBandDegeneracy,
                      std::to_string(win::SendMessage(D().graphWindow, kModeGraphDegeneracy, 0, 0)));
  if (kind == kVibrationalLines) {
    const NormalMode m = ModeAt(line);
    win::SetDlgItemText(dialog, kBandPosition, platform::FormatText("%.2f", m.frequency));
    // An intensity of 1e-10 or less, negative ones included, is shown as 0.000; this also avoids a
    // text such as "-0.000".
    win::SetDlgItemText(dialog, kBandIntensity, platform::FormatText("%.3f", m.intensity <= 1e-10 ? 0.0 : m.intensity));
    char symmetry[32];
    // The label is a field of four characters that need not end in a null, so a string of exactly
    // four is built from it before formatting.
    std::snprintf(symmetry, sizeof symmetry, "%d %.4s", m.symmetryNumber,
                  std::string(m.symmetryLabel.data(), 4).c_str());
    win::SetDlgItemText(dialog, kBandSymmetry, symmetry);
  } else {
    const ElectronicTransition t = TransitionAt(line);
    win::SetDlgItemText(dialog, kBandPosition, platform::FormatText("%.2f", t.position));
    win::SetDlgItemText(dialog, kBandIntensity, platform::FormatText("%.3f", t.oscillatorStrength));
    // Singlets and triplets, or doublets and quartets, by the system's multiplicity.
    const int32_t multiplicity = Compute().computedWith.quantum.multiplicity;
    const bool odd = multiplicity == 1 || multiplicity == 3;
    std::string text = platform::FormatText("%.7g", t.multiplicity);
    // The computed value is seldom a whole number, so it is matched within 0.1. For a system of
    // multiplicity 1 the candidates are 1 and 3: a value of 2.95 gets the name numbered
    // kMultiplicityNames + 3, while 2.4 matches neither and stays the number "2.4".
    const int32_t recognised[2] = {odd ? 1 : 2, odd ? 3 : 4};
    for (int32_t m : recognised)
      if (std::fabs(t.multiplicity - m) < 0.1) text = LoadNumberedString(static_cast<uint32_t>(kMultiplicityNames + m));
    win::SetDlgItemText(dialog, kBandSpin, text);
  }
}

// Copies the graph's view into the controls around it. It has to follow each change of zoom, pan
// or selection, since any of these can alter the labels.
void ShowAxis(win::WindowHandle dialog) {
  const ModeGraph& g = D().graph;
  win::SetDlgItemText(dialog, kBandLeftLabel, g.LeftLabel());
  win::SetDlgItemText(dialog, kBandRightLabel, g.RightLabel());
  win::SetDlgItemText(dialog, kBandTopLabel, g.TopLabel());
  for (int id : {kBandZoom, kBandPan, kBandZoomLabel, kBandPanLabel})
    win::ShowDlgItem(dialog, id, g.ScrollBarsShown());
  // The view can also move without the scroll bar, as when SelectLine brings a line into view, so
  // the thumb is set from the graph.
  win::SetDlgItemPosition(dialog, kBandPan, g.PanThumb());
}

// The "ModeGraph" window: paints the spectrum, picks a line by a click,
// steps the selection by the arrow keys and tells its dialog (0x8008), and
// answers the degeneracy of the selected line (0x8007).
win::LResult ModeGraphProc(win::WindowHandle window, uint32_t message, win::WParam w, win::LParam l) {
  DialogState& s = D();
  // The handle is recorded only after the window has been created and is cleared when the dialog
  // closes; messages outside that span get the default treatment and do not reach the shared
  // graph.
  if (window != s.graphWindow) return win::DefWindowProc(window, message, w, l);
  const std::vector<BandLine> lines = BandLines(s.kind);
  const int32_t selected = GetSelectedSpectrumLine(s.kind);
  switch (message) {
    case win::WM_PAINT: {
      gdi::PaintStruct paint;
      if (gdi::BeginPaint(window, &paint) == nullptr) return 0;
      const int32_t contrast = GetContrastPenColor2();
      const int32_t background = GetBackgroundColor();
      // The selected line gets the contrast index with its low three bits flipped: 1 becomes 6 and
      // 7 becomes 0. Index 0 would become 7 and is given 16 instead.
      const int32_t selectedIndex = contrast == 0 ? 16 : (contrast ^ 7);
      s.graph.Paint(*paint.dc, lines, selected, background == 7, MapColorIndex(contrast, background),
                    MapColorIndex(selectedIndex, background), win::GetFocus() == window);
      gdi::EndPaint(window, &paint);
      return 0;
    }
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
      win::InvalidateWindow(window);  // the focus frame comes or goes
      return 0;
    case win::WM_SETCURSOR:
      win::SetCursor(win::IDC_ARROW);
      return 1;
    case win::WM_LBUTTONDOWN: {
      // Taking the focus on a click lets the arrow keys step on from the line just picked.
      win::SetFocus(window);
      // The horizontal position alone decides which line is meant. The low word is read as signed,
      // and a negative answer means that no line is near enough.
      const int32_t line = s.graph.Pick(lines, win::SignedLowWord(l), GetPickTolerance());
      // The selection is not changed here: the dialog does it, so that its line number, texts and
      // axis follow along.
      if (line >= 0) win::SendMessage(s.dialog, kModeGraphSelect, static_cast<win::WParam>(line), 0);
      return 0;
    }
    case win::WM_KEYDOWN: {
      const int key = static_cast<int>(w);
      if (lines.empty() || (key != win::VK_LEFT && key != win::VK_RIGHT && key != win::VK_UP && key != win::VK_DOWN))
        return win::DefWindowProc(window, message, w, l);
      // Left and up ask for the next line, right and down for the opposite direction. Other keys,
      // and an empty spectrum, have already gone to the default procedure.
      const bool next = key == win::VK_LEFT || key == win::VK_UP;
      const int32_t line = StepSelection(selected, static_cast<int32_t>(lines.size()), next);
      win::SendMessage(s.dialog, kModeGraphSelect, static_cast<win::WParam>(line), 0);
      return 0;
    }
    case kModeGraphDegeneracy: return selected < 0 ? 0 : s.graph.Degeneracy(lines, selected);
    default: return win::DefWindowProc(window, message, w, l);
  }
}

// The graph window over the dialog's picture area, filling it.
win::WindowHandle CreateGraphWindow(win::WindowHandle dialog) {
  // Fails with a numbered error when the class was not registered at start-up or the window cannot
  // be made, so a caller can use the handle without testing it.
  if (!Class().registered) RaiseError(kErrResources);
  const win::WindowHandle window = win::CreateWindowOverItem(dialog, kBandGraph, kModeGraphClass, Class().proc);
  if (window == 0) RaiseError(kErrResources);
  return window;
}

// A numbered error raised while copying ends here, so the dialog stays open and usable; the error
// frame is popped on that path as well as after a successful copy.
void CopyGraph() {
  ErrorFrame frame;
  try {
    CopyImage(D().graphWindow);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

// The line must be in range, since it indexes the list unchecked; the callers test it first. The
// order matters: the selection is stored before ShowLineValues reads it back, and the view is
// moved before ShowAxis copies labels and thumb from the graph.
void SelectLine(win::WindowHandle dialog, int32_t line) {
  const int32_t kind = D().kind;
  SetSelectedSpectrumLine(kind, line);
  FlushChangeNotifications();
  D().graph.BringIntoView(BandLines(kind)[static_cast<size_t>(line)].position);
  ShowAxis(dialog);
  ShowLineValues(dialog);
  win::InvalidateWindow(D().graphWindow);
}

// Applies the dialog; false when a number was refused. With `animate` the
// animation switch is left to the caller, which sets it once the dialog has
// closed (the animation, started from the window's queue, would otherwise
// run while OK still held the dialog on screen).
bool Apply(win::WindowHandle dialog, int32_t* animate = nullptr) {
  const int32_t count = GetSpectrumLineCount(D().kind);
  long line = 0;
  if (!GetDialogItemLong(dialog, &line, kBandLineNumber, 1, count)) return false;
  // A mode choice lets its own fields be checked before the line is selected. It returns here
  // because its template has no animation controls to read.
  if (D().confirm) {
    if (!D().confirm(dialog, static_cast<int32_t>(line - 1))) return false;
    SelectLine(dialog, static_cast<int32_t>(line - 1));
    return true;
  }
  // Frames and amplitude are checked only while the box is ticked, so a bad number in them does
  // not hold up a dialog that will not animate.
  if (D().kind == kVibrationalLines && win::IsDlgButtonChecked(dialog, kBandAnimate)) {
    long frames = 0;
    double amplitude = 0;
    if (!GetDialogItemLong(dialog, &frames, kBandFrames, 3, 500)) return false;
    if (!GetDialogItemDouble(dialog, &amplitude, kBandAmplitude, 0, 1e10, 0, true)) return false;
    // Both numbers have been accepted by now; a refused amplitude therefore leaves the frame count
    // variable unchanged too.
    SetVariableFromInteger(kItemIrAnimateSteps, static_cast<int32_t>(frames));
    SetVariableFromDouble(kItemIrAnimateAmplitude, amplitude);
  }
  SelectLine(dialog, static_cast<int32_t>(line - 1));
  if (D().kind == kVibrationalLines) {
    const int32_t on = win::IsDlgButtonChecked(dialog, kBandAnimate) ? 1 : 0;
    // The Apply button passes no pointer and so switches the animation at once, while the dialog
    // stays open.
    if (animate != nullptr)
      *animate = on;
    else
      SetVariableFromBoolean(kItemAnimateVibrations, on);
  }
  return true;
}

// Serves both spectrum dialogs and the mode choice dialogs; kind, confirm and opening in the
// shared state make the difference. Answers 1 for a message it has dealt with and 0 for the rest.
intptr_t BandDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  DialogState& s = D();
  const int templateNumber = s.number;
  switch (message) {
    case win::WM_INITDIALOG: {
      s.dialog = dialog;
      // Must come before ShowLineValues, which asks this window for the degeneracy.
      s.graphWindow = CreateGraphWindow(dialog);
      PlaceWindow(dialog, false, true, templateNumber);
      win::SetCurrentDialogWindow(dialog);
      const win::Rect r = win::GetClientRect(win::GetDlgItem(dialog, kBandGraph));
      s.graph.SetKind(s.kind);
      s.graph.SetSize(r.right - r.left, r.bottom - r.top);
      s.graph.Rescale(BandLines(s.kind));
      for (int id : {kBandZoom, kBandPan}) {
        win::SetDlgItemRange(dialog, id, 0, 1000);
        win::SetDlgItemPosition(dialog, id, 0);
      }
      int32_t line = GetSelectedSpectrumLine(s.kind);
      if (s.confirm) {
        // A choice starts from a line that exists.
        line = std::clamp(line, 0, std::max(0, GetSpectrumLineCount(s.kind) - 1));
        if (GetSpectrumLineCount(s.kind) > 0 && line != GetSelectedSpectrumLine(s.kind))
          SetSelectedSpectrumLine(s.kind, line);
      }
      win::SetDlgItemText(dialog, kBandLineNumber, std::to_string(line + 1));
      ShowAxis(dialog);
      ShowLineValues(dialog);
      // The mode choice templates show vibrational lines too but have no animation box, hence the
      // test for the control.
      if (s.kind == kVibrationalLines && win::GetDlgItem(dialog, kBandAnimate) != 0) ShowModeAnimationChoices(dialog);
      // Runs last, so the caller's function finds the common controls filled and may change them.
      if (s.opening) s.opening(dialog);
      return 1;
    }
    case kModeGraphSelect: {
      const int32_t line = static_cast<int32_t>(w);
      // A negative index comes back negative from the cast and is dropped here together with one
      // past the end, which keeps SelectLine's index valid.
      if (line < 0 || line >= GetSpectrumLineCount(s.kind)) return 1;
      SelectLine(dialog, line);
      win::SetDlgItemText(dialog, kBandLineNumber, std::to_string(line + 1));
      return 1;
    }
    case win::WM_HSCROLL: {
      // Both scroll bars send the same message; the handle in the second parameter tells them
      // apart.
      const auto bar = static_cast<win::WindowHandle>(l);
      if (bar == win::GetDlgItem(dialog, kBandZoom)) {
        s.graph.SetZoom(win::GetDlgItemPosition(dialog, kBandZoom));
      } else if (bar == win::GetDlgItem(dialog, kBandPan)) {
        s.graph.SetPan(win::GetDlgItemPosition(dialog, kBandPan));
      } else {
        return 0;
      }
      ShowAxis(dialog);
      win::InvalidateWindow(D().graphWindow);
      return 1;
    }
    case win::WM_COMMAND: {
      // The low word holds the control, the high word the notification code.
      const int id = static_cast<int>(w & 0xFFFF);
      const uint32_t code = static_cast<uint32_t>(w >> 16) & 0xFFFF;
      if (id == kBandLineNumber && code == win::EN_CHANGE) {
        bool ok = false;
        const long line = win::GetDlgItemInt(dialog, kBandLineNumber, &ok);
        if (ok && line >= 1 && line <= GetSpectrumLineCount(s.kind)) SelectLine(dialog, static_cast<int32_t>(line - 1));
        return 1;
      }
      if (id == kBandApply) {
        Apply(dialog);
        return 1;
      }
      if (id == kBandCopy) {
        CopyGraph();
        return 1;
      }
      if (id == win::IDOK || id == win::IDCANCEL) {
        // Stays -1 on Cancel, for electronic lines and for a mode choice, in which cases the
        // animation switch below is not touched.
        int32_t animate = -1;
        if (id == win::IDOK && !Apply(dialog, &animate)) return 1;
        // The place is remembered while the window still exists.
        PlaceWindow(dialog, false, false, templateNumber);
        // Cleared before the dialog ends, so that a change of lines from here on no longer
        // refreshes a graph that is going away.
        s.dialog = 0;
        s.graphWindow = 0;
        win::EndDialog(dialog, id);
        if (animate >= 0) SetVariableFromBoolean(kItemAnimateVibrations, animate);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Lays the controls out by row and column: rows 0 to 6 are common in structure, 7 and 8 hold the
// animation or choice fields, 9 the buttons. Captions that are not changed later have the id 0.
void RegisterBandTemplate(int number, const char* caption, bool modes,
                              const std::vector<win::ControlTemplate>* choiceFields = nullptr) {
  using win::ControlKind;
  using win::TemplateControl;
  win::DialogTemplate t{number, caption, {}};
  t.controls.push_back(TemplateControl(kBandTopLabel, ControlKind::StaticText, "", 0, 0));
  t.controls.push_back(win::SizedTemplateControl(kBandGraph, ControlKind::Picture, "", 1, 0, 400, 160));
  // Applies to the control added last, so this line must directly follow the picture; it spreads
  // the graph over the four columns.
  t.controls.back().columnSpan = 4;
  t.controls.push_back(TemplateControl(kBandLeftLabel, ControlKind::StaticText, "", 2, 0));
  t.controls.push_back(TemplateControl(kBandRightLabel, ControlKind::StaticText, "", 2, 3));
  t.controls.push_back(TemplateControl(kBandZoomLabel, ControlKind::StaticText, "&Zoom:", 3, 0));
  t.controls.push_back(TemplateControl(kBandZoom, ControlKind::ScrollBar, "", 3, 1));
  t.controls.push_back(TemplateControl(kBandPanLabel, ControlKind::StaticText, "Pa&n:", 3, 2));
  t.controls.push_back(TemplateControl(kBandPan, ControlKind::ScrollBar, "", 3, 3));
  win::AddLabelledField(&t.controls, kBandLineNumber, ControlKind::Edit, modes ? "&Mode:" : "&Transition:", 4, 0);
  t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Degeneracy:", 4, 2));
  t.controls.push_back(TemplateControl(kBandDegeneracy, ControlKind::StaticText, "", 4, 3));
  t.controls.push_back(TemplateControl(0, ControlKind::StaticText, modes ? "Frequency:" : "Wavelength:", 5, 0));
  t.controls.push_back(TemplateControl(kBandPosition, ControlKind::StaticText, "", 5, 1));
  t.controls.push_back(TemplateControl(0, ControlKind::StaticText, modes ? "Intensity:" : "Oscillator strength:", 5, 2));
  t.controls.push_back(TemplateControl(kBandIntensity, ControlKind::StaticText, "", 5, 3));
  if (modes) {
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Symmetry:", 6, 0));
    t.controls.push_back(TemplateControl(kBandSymmetry, ControlKind::StaticText, "", 6, 1));
  }
  if (choiceFields) {
    // A choice is confirmed by OK alone; its own fields take the rows of
    // the animation items.
    t.controls.insert(t.controls.end(), choiceFields->begin(), choiceFields->end());
    t.controls.push_back(TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 9, 0));
    t.controls.push_back(TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 9, 1));
    t.controls.push_back(TemplateControl(kBandCopy, ControlKind::Button, "Co&py", 9, 3));
    win::RegisterDialogTemplate(t);
    return;
  }
  if (modes) {
    t.controls.push_back(TemplateControl(kBandAnimate, ControlKind::CheckBox, "Animate &vibrations", 7, 0));
    win::AddLabelledField(&t.controls, kBandFrames, ControlKind::Edit, "&Frames:", 7, 1);
    win::AddLabelledField(&t.controls, kBandAmplitude, ControlKind::Edit, "A&mplitude:", 8, 1);
  } else {
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Spin multiplicity:", 6, 0));
    t.controls.push_back(TemplateControl(kBandSpin, ControlKind::StaticText, "", 6, 1));
  }
  t.controls.push_back(TemplateControl(win::IDOK, ControlKind::DefaultButton, "OK", 9, 0));
  t.controls.push_back(TemplateControl(win::IDCANCEL, ControlKind::Button, "Cancel", 9, 1));
  t.controls.push_back(TemplateControl(kBandApply, ControlKind::Button, "&Apply", 9, 2));
  t.controls.push_back(TemplateControl(kBandCopy, ControlKind::Button, "Co&py", 9, 3));
  win::RegisterDialogTemplate(t);
}

}  // namespace

// Gives position and height of the lines in their stored order, so an index into the result is the
// line index used elsewhere. The result is a copy and does not follow later changes.
std::vector<BandLine> BandLines(int32_t kind) {
  std::vector<BandLine> out;
  if (kind == kElectronicLines) {
    for (int32_t i = 0; i < TransitionCount(); ++i) {
      const ElectronicTransition t = TransitionAt(i);
      out.push_back({t.position, t.oscillatorStrength});
    }
  } else {
    for (const NormalMode& m : NormalModes()) out.push_back({m.frequency, m.intensity});
  }
  return out;
}

// Null while no dialog is open. The graph belongs to the shared state, so the caller must not
// delete it.
const ModeGraph* OpenBandGraph() { return D().dialog != 0 ? &D().graph : nullptr; }
win::WindowHandle OpenBandGraphWindow() { return D().dialog != 0 ? D().graphWindow : 0; }

void RegisterModeGraphClass() {
  if (Class().registered) return;  // once, for the first instance
  Class().proc = ModeGraphProc;
  Class().registered = true;
}
bool IsModeGraphClassRegistered() { return Class().registered; }

void ShowSpectrumDialog(int32_t kind) {
  // Tested before the shared state is touched, so an empty spectrum raises its error and changes
  // nothing.
  if (GetSpectrumLineCount(kind) <= 0)
    RaiseError(kind == kElectronicLines ? kErrNoElectronicSpectrum : kErrNoVibrationalSpectrum);
  DialogState& s = D();
  s.kind = kind;
  s.number = kind == kElectronicLines ? kElectronicBandsDialog : kVibrationalBandsDialog;
  // Without callbacks the dialog procedure treats this as a plain spectrum and not as a mode
  // choice.
  s.opening = nullptr;
  s.confirm = nullptr;
  SetBandLinesListener(BandLinesChanged);
  RunModalDialog(s.number, BandDialogProc, 0);
  // OK and Cancel have cleared these already; the repeat covers a dialog that ended, or failed to
  // open, without passing through them.
  s.dialog = 0;
  s.graphWindow = 0;
}

void RegisterModeChoiceTemplate(int number, const char* caption, const std::vector<win::ControlTemplate>& fields) {
  RegisterBandTemplate(number, caption, true, &fields);
}

// Blocks until the dialog closes and answers true only for OK, which needs both a valid line
// number and the consent of confirm. The chosen line is then the selected line of the vibrational
// spectrum.
bool RunModeChoiceDialog(int number, std::function<void(win::WindowHandle)> opening,
                         std::function<bool(win::WindowHandle, int32_t)> confirm) {
  DialogState& s = D();
  s.kind = kVibrationalLines;
  s.number = number;
  s.opening = std::move(opening);
  s.confirm = std::move(confirm);
  SetBandLinesListener(BandLinesChanged);
  const bool ok = RunModalDialog(number, BandDialogProc, 0) == win::IDOK;
  s.dialog = 0;
  s.graphWindow = 0;
  // Dropping the functions also releases what they captured, which may belong to a caller about to
  // return.
  s.opening = nullptr;
  s.confirm = nullptr;
  return ok;
}

void ShowEntropyAndFreeEnergy() {
  if (thermo::ThermoAtoms().empty()) {
    ShowWarning(kWarnNoAtomToCompute);
    return;
  }
  const double t = GetSysValue();
  // Written as a negation so that a value that is not a number is refused along with zero and
  // negative temperatures.
  if (!(t > 0)) RaiseError(kErrThermoTemperature, t);
  const double qr = thermo::ComputeTranslationalRotationalThermo(t);
  const double qv = thermo::ComputeVibrationalThermo(t);
  // Comes after the two partial computations, whose contributions go into the totals together with
  // the energy of the last computation.
  thermo::CompleteTotals(Compute().results.totalEnergy);
  char text[200];
  // The format comes from the string library and must take two doubles, the vibrational value
  // first and the translational-rotational one second. A result longer than 199 characters is cut.
  std::snprintf(text, sizeof text, LoadNumberedString(kThermoPartitionStatus).c_str(), qv, qr);
  ShowStatusLine(text);
}

void RegisterBandsModule() {
  RegisterModeGraphClass();
  RegisterBandItems();
  RegisterBandTemplate(kVibrationalBandsDialog, "Vibrational Spectrum", true);
  RegisterBandTemplate(kElectronicBandsDialog, "Electronic Spectrum", false);
  charts::RegisterChartDialogs();
  properties::RegisterPropertiesModule();
  rates::RegisterRateDialogs();
  // ShowSpectrumDialog tests the number of lines itself, so the handler does not depend on the
  // enabled test having been made.
  RegisterMenuCommand({.id = kMenuComputeVibrationalSpectrum,
                       .caption = "&Vibrational Spectrum",
                       .place = {MenuBarMenu::Compute, 0, 7},
                       .handler = [](int32_t) { ShowSpectrumDialog(kVibrationalLines); },
                       .enabled = compute_menu::HasVibrationalSpectrum});
  RegisterMenuCommand({.id = kMenuComputeElectronicSpectrum,
                       .caption = "&Electronic Spectrum...",
                       .place = {MenuBarMenu::Compute, 1, 2},
                       .handler = [](int32_t) { ShowSpectrumDialog(kElectronicLines); },
                       .enabled = compute_menu::HasElectronicSpectrum});
  RegisterMenuCommand({.id = kMenuComputeEntropyAndFreeEnergy,
                       .caption = "Entropy and &Free Energy...",
                       .place = {MenuBarMenu::Compute, 1, 3},
                       // The temperature is asked first; Cancel computes nothing.
                       .handler =
                           [](int32_t) {
                             if (EditSysValue()) ShowEntropyAndFreeEnergy();
                           },
                       .enabled = compute_menu::HasNormalModes});
}

// Installed as the listener each time a dialog is about to open and left in place afterwards; the
// test for an open dialog makes later calls do nothing.
void BandLinesChanged(int32_t kind) {
  if (D().dialog != 0 && D().kind == kind) {
    D().graph.Rescale(BandLines(kind));
    win::InvalidateWindow(D().graphWindow);
  }
}

}  // namespace bands

}  // namespace compute
