// The display variables of the command language: registration and the
// change callbacks (compare, store, announce, invalidate, redraw), and the
// display menu commands.
#include <cmath>
#include <cstring>

#include "command/change_delivery.h"
#include "command/companion_programs.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/value_buffer.h"
#include "core/view_matrix.h"
#include "softrender/render_mode.h"
#include "view/display_internal.h"
#include "view/display_state.h"
#include "view/backbone.h"
#include "view/view_overlays.h"
#include "view/view_roles.h"
#include "lexory/ids.h"

namespace view {

namespace {

constexpr uint16_t kPlainVariable = 0xE00;              // writable variable with a factory value
// Used below only for the frozen-display item, which is registered without a change callback.
constexpr uint16_t kReadOnly = 0x200;
constexpr uint16_t kScalarBoolean = 0xE02;
constexpr uint16_t kClipFlags = 0xA03;
constexpr uint16_t kTextFlags = 0xA00;
// Writable only while the factory settings are restored.
constexpr uint16_t kMomentsFlags = 0x1606;
constexpr double kClipMagnitude = 1e10;

DisplayState& DisplayVariablesState() { return GetDisplayState(); }
RenderingSettings& VariablesRendering() { return GetRenderingSettings(); }
void AnnounceVariable(int32_t item) { NotifyStateVariableChanged(item); }
// Last step of most callbacks that alter the picture. The view is invalidated first, so the redraw
// that follows is asked for with the view already marked as out of date.
void RedrawVariables() {
  InvalidateView();
  RequestRedraw();
}
std::string Name(int32_t item) { return GetItemName(item); }

// Compares, stores and announces; true when the value changed.
bool StoreVariable(int32_t* storage, int32_t item, int32_t value) {
  // Assigning the value already held returns here, so nobody is notified. The caller learns this
  // from the false result and decides itself whether other work is still due.
  if (*storage == value) return false;
  *storage = value;
  // Storing comes before announcing, so whoever reads the variable during the notification gets
  // the new value.
  AnnounceVariable(item);
  return true;
}

// ---- Simple switches --------------------------------------------------------------------------

int32_t* VariableSwitchStorage(int32_t item) {
  // Maps a switch item to the integer that holds it. OnSwitchChanged writes through this map, and
  // RegisterDisplayVariables takes the addresses of the show switches from it. The ball, cylinder
  // and sphere switches are registered with direct addresses, which must stay the same as the ones
  // returned here.
  switch (item) {
    case kItemBallsShaded: return &VariablesRendering().shadedBalls;
    case kItemBallsHighlighted: return &VariablesRendering().highlightedBalls;
    case kItemCylindersColorByElement: return &VariablesRendering().colorCylindersByElement;
    case kItemSpheresShaded: return &VariablesRendering().shadedCpk;
    case kItemSpheresHighlighted: return &VariablesRendering().highlightedCpk;
    case kItemShowHydrogens: return &DisplayVariablesState().showHydrogens;
    case kItemShowPeriodicBox: return &DisplayVariablesState().showPeriodicBox;
    case kItemShowMultipleBonds: return &DisplayVariablesState().showMultipleBonds;
    case kItemShowSecondaryStructure: return &DisplayVariablesState().showSecondaryStructure;
    case kItemDontShowAtoms: return &DisplayVariablesState().dontShowAtoms;
    case kItemDefaultViewOption: return &DisplayVariablesState().defaultViewOption;
    case kItemShowAromaticRings: return &DisplayVariablesState().showAromaticRings;
    case kItemShowHydrogenBonds: return &DisplayVariablesState().showHydrogenBonds;
    case kItemShowAxes: return &DisplayVariablesState().showAxes;
    case kItemShowPointLinePlane: return &DisplayVariablesState().showPointLinePlane;
    case kItemShowDipoleMoment: return &DisplayVariablesState().showDipoleMoment;
    // For an item without a case OnSwitchChanged stores, announces and redraws nothing. An item in
    // the registration loop must therefore have a case here, or a null pointer is registered as
    // its storage.
    default: return nullptr;
  }
}

// Shared change callback of the boolean switches: check, store, do the item's extra work, redraw.
// Only the hydrogen items look at whether the value really changed; the other extra work and the
// redraw also follow when the same value is assigned again.
void OnSwitchChanged(int32_t item, int32_t value) {
  // The check stands before the store, so a refused assignment leaves the switch as it was. Only
  // switching on needs a box: assigning 0 passes without one, and so does a restore of the factory
  // settings, which may run while no box exists.
  if (item == kItemShowPeriodicBox && value != 0 && !IsRestoringFactorySettings() &&
      !ComputationStateRole()->HasPeriodicBox())
    RaiseError(kErrNoPeriodicBox, Name(item).c_str());
  int32_t* storage = VariableSwitchStorage(item);
  if (storage == nullptr) return;
  const bool changed = StoreVariable(storage, item, value);
  switch (item) {
    case kItemBallsHighlighted:
    // Must follow the store above, because the shading ramp is rebuilt for the switch as it now
    // stands.
    case kItemSpheresHighlighted: RefreshShadingHighlight(); break;
    case kItemShowHydrogens:
    case kItemShowHydrogenBonds:
      // Needed only when the switch goes from off to on. Hiding, or assigning "on" twice, leaves
      // the hydrogens unmarked.
      if (changed && value != 0) MarkHydrogensForProjection();
      break;
    case kItemShowAxes:
      // Depends on the value, not on a change: assigning "on" while the axes are already shown
      // computes the moments afresh and reports them again in the status text. The results go into
      // the state's own array, the one the moments-of-inertia item uses.
      if (value != 0) {
        InvalidateInertialAxes();
        double* m = DisplayVariablesState().momentsOfInertia;
        ComputePrincipalMoments(m);
        ShowStatusText(kStatusMomentsOfInertia, m[0], m[1], m[2]);
      }
      break;
    case kItemShowPointLinePlane:
      if (value != 0) InvalidatePointLinePlane();
      break;
    default: break;
  }
  // Reached for every item with storage, changed or not.
  RedrawVariables();
}

// The toolbar is not part of the molecule picture, so the view is not invalidated. The sense is
// inverted on the way: hideToolbar 1 calls Show(false), and 0 calls Show(true).
void OnHideToolbar(int32_t, int32_t value) {
  if (DisplayVariablesState().hideToolbar == value) return;
  DisplayVariablesState().hideToolbar = value;
  MainToolbarRole()->Show(value == 0);
}

// ---- View flag items ---------------------------------------------------------------------------

int32_t FlagBitOf(int32_t item) {
  // An unknown item gives 0, a mask without bits: GetViewFlagItem then reports false, and the
  // default branch of SetViewFlagItem passes on the flag word unaltered, since or-ing 0 or masking
  // with ~0 changes nothing.
  switch (item) {
    case kItemShowPerspective: return kViewPerspective;
    case kItemShowStereo: return kViewStereo;
    case kItemShowRibbons: return kViewRibbons;
    case kItemShowStereoWedges: return kViewWedges;
    case kItemShowVibrationVectors: return kViewIrVectors;
    case kItemShowGradient: return kViewGradients;
    default: return 0;
  }
}

// These items have no storage of their own. Their value is derived from the shared viewFlags word
// at each read, so it also follows changes made by other routes, such as the menu or a change of
// method.
void GetViewFlagItem(int32_t item, ValueBuffer* output) {
  AppendValueBool(output, (VariablesRendering().viewFlags & FlagBitOf(item)) != 0 ? 1 : 0);
}

// Assignment of a view flag item: takes one boolean, with or without parentheses, refuses anything
// after it, checks the flag against the current rendering method and only then applies it. Every
// error is raised before the first change, so a failed assignment leaves the flags untouched.
void SetViewFlagItem(int32_t item, ValueBuffer* arguments) {
  const bool parenthesised = OpenArgumentList(arguments);
  int32_t value = 0;
  if (!ReadValueBool(arguments, &value)) RaiseError(kErrCompileBoolean, 1, Name(item).c_str());
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrUnexpectedArguments, Name(item).c_str());
  const bool on = value != 0;
  const int32_t method = GetRenderMethod();
  // Both ball-like methods refuse ribbons, vibration vectors and gradients. Perspective is
  // narrower: it is refused for overlapping spheres only, so it can be switched on with plain
  // balls.
  const bool balls = method == kMethodBalls || method == kMethodOverlappingSpheres;
  // Clearing a bit is always allowed, and so is anything while the factory
  // settings are restored.
  if (on && !IsRestoringFactorySettings()) {
    if (item == kItemShowPerspective && method == kMethodOverlappingSpheres)
      RaiseError(kErrPerspectiveWithSpheres, Name(item).c_str());
    // Stereo is tied to a single method: with anything but sticks, switching it on raises an
    // error. Stereo wedges have no such condition here and can be switched on under any method.
    if (item == kItemShowStereo && method != kMethodSticks) RaiseError(kErrStereoNeedsSticks, Name(item).c_str());
    if (item == kItemShowRibbons && balls) RaiseError(kErrRibbonsWithBalls, Name(item).c_str());
    if ((item == kItemShowVibrationVectors || item == kItemShowGradient) && balls)
      RaiseError(kErrVectorsWithBalls, Name(item).c_str());
  }
  // Four flags have setters of their own. Vibration vectors and gradients share the default
  // branch.
  switch (item) {
    case kItemShowPerspective: SetPerspectiveBit(on, true); break;
    case kItemShowStereo: SetStereo(on); break;
    case kItemShowRibbons: SetRibbons(on, true); break;
    case kItemShowStereoWedges: SetWedges(on); break;
    default: {
      const int32_t bit = FlagBitOf(item);
      // Passes the current method back unchanged together with a complete new flag word, so the
      // other flags survive. With flags 5 and a bit of 2, for example, switching on gives 7, and
      // switching off again gives 5.
      ApplyRendering(method, on ? (VariablesRendering().viewFlags | bit) : (VariablesRendering().viewFlags & ~bit));
      break;
    }
  }
}

// ---- Method, styles and sizes ---------------------------------------------------------------------

void OnRenderMethod(int32_t item, int32_t value) {
  // Taken before the rendering call, so the comparison below holds whether or not that call has
  // already stored the new method.
  const int32_t before = VariablesRendering().renderMethod;
  SetRenderingMethodRedraw(value, 1);
  // The "no change" value is handed to the rendering call but is neither stored nor announced
  // here, so it does not become the current method through this assignment.
  if (value != kMethodNoChange) {
    VariablesRendering().renderMethod = value;
    if (before != value) AnnounceVariable(item);
  }
  // Comes last because the highlight depends on the method just stored.
  RefreshShadingHighlight();
}

// The result of StoreVariable is ignored on purpose of effect: residues carry styles of their own,
// so assigning the mode already held must still apply it to them. The backbone is invalidated
// after the residues have their new style and before the redraw.
void OnSecondaryStructureMode(int32_t item, int32_t value) {
  StoreVariable(&DisplayVariablesState().secondaryStructureRendering, item, value);
  ApplyRenderingToResidues(value);
  InvalidateBackbone();
  RedrawVariables();
}

void OnStickWidth(int32_t, int32_t value) { OnStickWidthChanged(value); }

// One variable feeds two rendering fields, and the current method decides which is written. With
// 0.25, the balls method sets ballsRadius to 0.5; any other method sets ballsCylindersRadius to
// 0.125. The variable itself keeps the unscaled 0.25.
void OnBallsRadius(int32_t item, double value) {
  if (DisplayVariablesState().ballsRadiusValue == value) return;
  DisplayVariablesState().ballsRadiusValue = value;
  AnnounceVariable(item);
  if (GetRenderMethod() == kMethodBalls)
    VariablesRendering().ballsRadius = 2.0 * value;
  else
    VariablesRendering().ballsCylindersRadius = value / 2.0;
  RedrawVariables();
}

void OnCylindersRadius(int32_t item, double value) {
  if (DisplayVariablesState().cylindersRadiusValue == value) return;
  DisplayVariablesState().cylindersRadiusValue = value;
  AnnounceVariable(item);
  // The renderer's field holds twice the assigned value: 0.2 becomes 0.4. Reading the variable
  // gives back 0.2, because the unscaled number is kept in cylindersRadiusValue.
  VariablesRendering().cylindersRadius = 2.0 * value;
  RedrawVariables();
}

// ---- Clip planes -----------------------------------------------------------------------------------

void GetClipPlaneItem(int32_t item, ValueBuffer* output) {
  // The two planes are kept as one slab, so both are fetched and the item selects one.
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  AppendValueDouble(output, item == kItemFrontClip ? front : back);
}

// Setter for both clip planes. The value must pass the magnitude limit first and then a range that
// depends on the other plane. Nothing is written until all checks have passed.
void SetClipPlaneItem(int32_t item, ValueBuffer* arguments) {
  const bool parenthesised = OpenArgumentList(arguments);
  double value = 0;
  if (!ReadValueDouble(arguments, &value)) RaiseError(kErrCompileReal, 1, Name(item).c_str());
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrUnexpectedArguments, Name(item).c_str());
  // Written as "not less than" rather than "greater or equal" so that a NaN, which fails every
  // comparison, is refused too. The limits themselves are excluded: exactly 1e10 raises the error.
  if (!(std::fabs(value) < kClipMagnitude))
    RaiseError(kErrClipMagnitude, Name(item).c_str(), value, -kClipMagnitude, kClipMagnitude);
  double front = 0, back = 0;
  GetClipSlab(&front, &back);
  if (item == kItemFrontClip) {
    if (value < 0) RaiseError(kErrClipTooSmall, Name(item).c_str(), value, 0.0);
    // The planes stay at least 1 apart. With the back plane at 40, the front plane may be anything
    // from 0 to 39.
    if (value > back - 1) RaiseError(kErrClipTooLarge, Name(item).c_str(), value, back - 1);
    front = value;
  } else {
    // The same gap seen from the other side: with the front plane at 10, the back plane may lie
    // from 11 to 3200, both included. To move the slab beyond its present back plane, assign the
    // back plane first.
    if (value < front + 1) RaiseError(kErrClipTooSmall, Name(item).c_str(), value, front + 1);
    if (value > 3200) RaiseError(kErrClipTooLarge, Name(item).c_str(), value, 3200.0);
    back = value;
  }
  // The slab is written back as a pair; the plane that was not assigned goes back with the value
  // just read.
  SetClipSlab(front, back, true);
  RequestRedraw();
}

// ---- Colours ----------------------------------------------------------------------------------------

int32_t BlackWhiteBit() { return (GetRenderOutputFlags() & kOutputBlackWhite) != 0 ? 1 : 0; }

// The value -1 stands for black and white. It is kept as -1 in windowColorValue, but
// SetDisplayColors receives background 7 with the black-and-white argument 1. A colour such as 3
// passes as background 3 with argument 0, so choosing any colour leaves black and white.
void OnWindowColor(int32_t, int32_t value) {
  DisplayVariablesState().windowColorValue = value;
  SetDisplayColors(VariablesRendering().selectionColor, VariablesRendering().atomColor, value == -1 ? 7 : value, value == -1 ? 1 : 0);
  RedrawVariables();
}

// SetDisplayColors takes the whole set at once, so the colours that do not change are passed back
// as they are. The black-and-white bit is read from the output flags for the same reason: a new
// bond colour must not end that mode.
void OnBondColor(int32_t, int32_t value) {
  SetDisplayColors(VariablesRendering().selectionColor, value, VariablesRendering().backgroundColor, BlackWhiteBit());
  RedrawVariables();
}

// Counterpart of OnBondColor for the first argument, the selection colour; atom and background
// colours and the black-and-white bit are kept.
void OnSelectionColor(int32_t, int32_t value) {
  SetDisplayColors(value, VariablesRendering().atomColor, VariablesRendering().backgroundColor, BlackWhiteBit());
  RedrawVariables();
}

// Only picks the setter; storing and whatever follows from it are left to that setter. The default
// branch serves the random coil, the fourth of the items registered with this callback.
void OnStructureColor(int32_t item, int32_t value) {
  switch (item) {
    case kItemHelixColor: SetHelixColor(value); break;
    case kItemBetaSheetColor: SetBetaSheetColor(value); break;
    case kItemBetaTurnColor: SetBetaTurnColor(value); break;
    default: SetRandomCoilColor(value); break;
  }
}

// Marker colours are written directly and without a comparison, so assigning the same colour again
// still announces and redraws. Any item other than point or line is taken as the plane.
void OnMarkerColor(int32_t item, int32_t value) {
  int32_t* storage = item == kItemPointColor ? &DisplayVariablesState().pointColor
                     : item == kItemLineColor ? &DisplayVariablesState().lineColor
                                              : &DisplayVariablesState().planeColor;
  *storage = value;
  AnnounceVariable(item);
  RedrawVariables();
}

void OnPlotColor(int32_t item, int32_t value) {
  if (item == kItemPositivePlotColor)
    SetPositiveIsoColor(value);
  else
    SetNegativeIsoColor(value);
  // Done for either sign, after the new colour is set and before the redraw is requested, so the
  // redraw does not start with the earlier contour plot still held.
  PlottedGridsRole()->ClearContourPlot();
  RedrawVariables();
}

void OnCpkMaxAtoms(int32_t item, int32_t value) {
  // A negative count raises an error in this call, so the announcement below is made only for an
  // accepted value.
  SetCpkMaxDoubleBufferAtoms(value);
  AnnounceVariable(item);
}

// ---- Moments and messages ------------------------------------------------------------------------------

void GetMomentsItem(int32_t, ValueBuffer* output) {
  // Reading the item computes the moments anew and overwrites the shared array, so the output
  // describes the present molecule, not the last stored numbers.
  double* m = DisplayVariablesState().momentsOfInertia;
  ComputePrincipalMoments(m);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) AppendValueSeparator(output);
    AppendValueDouble(output, m[i]);
  }
}

// Takes exactly three numbers. They are collected in a local array and copied only after the end
// of the list is confirmed, so a list that is too short, too long or malformed leaves the stored
// moments alone.
void SetMomentsItem(int32_t item, ValueBuffer* arguments) {
  const bool parenthesised = OpenArgumentList(arguments);
  double values[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) SkipArgumentSeparator(arguments);
    values[i] = ReadUnboundedDoubleArgument(item, arguments);
  }
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrTextLeftOver, Name(item).c_str());
  std::memcpy(DisplayVariablesState().momentsOfInertia, values, sizeof values);
  AnnounceVariable(item);
}

// Assigning the error-message variable raises the text as a real error, so it takes the same route
// as the program's own errors. The exception is caught here and does not reach the caller of the
// assignment.
void OnErrorMessageAssigned(int32_t, const char* text) {
  // Opened before the error is raised and closed by the PopErrorFrame call at the end, which is
  // reached because the catch below swallows the exception.
  ErrorFrame frame;
  try {
    RaiseError(kStatusTextMessage, text != nullptr ? text : "");
  } catch (const NumberedError&) {
  }
  // Worked out before the frame is popped, since it needs the id of the error just raised. The pop
  // gets 1 only if the current context reports to a conversation and the last error is still this
  // text message; otherwise it gets 0.
  const bool conversation = GetContextDestination(GetCurrentContext()) == kDestinationConversation;
  PopErrorFrame(conversation && GetLastErrorId() == kStatusTextMessage ? 1 : 0);
}

// A warning needs no error frame, as nothing is raised for it here. Null text is shown as an empty
// string.
void OnWarningMessageAssigned(int32_t, const char* text) {
  ShowWarning(kStatusTextMessage, text != nullptr ? text : "");
}

// ---- Menu commands ---------------------------------------------------------------------------------------

void ToggleItem(int32_t item) { SetVariableFromBoolean(item, GetBooleanVariable(item) ? 0 : 1); }

bool NamedSelectionExists(int32_t stringId) { return FindNamedSelectionById(stringId) != nullptr; }

// Balls and overlapping spheres hide the dipole's arrow: its item then shows
// no check mark, shown or not.
bool IsDipoleArrowShown() {
  // The switch itself is not touched by the method: once another method is chosen, the check mark
  // returns if showDipoleMoment is still on.
  const int32_t method = VariablesRendering().renderMethod;
  return DisplayVariablesState().showDipoleMoment != 0 && method != kRenderBalls && method != kRenderOverlappingSpheres;
}

}  // namespace

// The menu toggles assign the command variable instead of flipping the field, so a menu choice
// follows the same path as a command. A switch holding 1 is assigned 0, and one holding 0 is
// assigned 1.
void ToggleShowHydrogens() { ToggleItem(kItemShowHydrogens); }
void ToggleMultipleBonds() { ToggleItem(kItemShowMultipleBonds); }
void ToggleSecondaryStructure() { ToggleItem(kItemShowSecondaryStructure); }
void ToggleDontShowAtoms() { ToggleItem(kItemDontShowAtoms); }
void ToggleAromaticRingsAsCircles() { ToggleItem(kItemShowAromaticRings); }
void ToggleHydrogenBonds() { ToggleItem(kItemShowHydrogenBonds); }
void ToggleInertialAxes() { ToggleItem(kItemShowAxes); }
void TogglePointLinePlane() { ToggleItem(kItemShowPointLinePlane); }
void ToggleDipoleMoment() { ToggleItem(kItemShowDipoleMoment); }
void TogglePeriodicBox() { ToggleItem(kItemShowPeriodicBox); }

// Fills the display menu. In each place the numbers after the menu are the group and the position
// within it; in a caption, & marks the access key and the text after the tab names the shortcut.
// The check and enable functions read the state when they are called, so they need no refreshing
// after a change.
void RegisterDisplayMenuCommands() {
  constexpr MenuBarMenu kDisplay = MenuBarMenu::Display;
  RegisterMenuCommand({.id = kMenuDisplayLastRendering,
                       .caption = "&Last Rendering\tF2",
                       .place = {kDisplay, 1, 1},
                       .handler = [](int32_t) { RestoreLastRendering(); }});
  // Unlike its neighbours, this command does no work here: it starts a separate executable.
  RegisterMenuCommand({.id = kMenuDisplayRmsFitAndOverlay,
                       .caption = "RMS &Fit and Overlay",
                       .place = {kDisplay, 1, 3},
                       .handler = [](int32_t) { SpawnModule("rerozuvi.exe"); }});
  // Which atoms are shown.
  RegisterMenuCommand({.id = kMenuDisplayShowSelectionOnly,
                       .caption = "Show Selection Only",
                       .place = {kDisplay, 2, 0},
                       .handler = [](int32_t) { ShowSelectionOnly(); }});
  RegisterMenuCommand({.id = kMenuDisplayShowAll,
                       .caption = "Show &All",
                       .place = {kDisplay, 2, 1},
                       .handler = [](int32_t) { ShowAllAtoms(); }});
  RegisterMenuCommand({.id = kMenuDisplayHideSelection,
                       .caption = "&Hide Selection",
                       .place = {kDisplay, 2, 2},
                       .handler = [](int32_t) { HideSelection(); }});
  RegisterMenuCommand({.id = kMenuDisplayUnhideSelection,
                       .caption = "&Unhide Selection",
                       .place = {kDisplay, 2, 3},
                       .handler = [](int32_t) { UnhideSelection(); }});
  // The only item of this group with a check mark: it reflects a lasting switch, whereas the four
  // before it are single actions.
  RegisterMenuCommand({.id = kMenuDisplayDontShowAtoms,
                       .caption = "&Don't Show Atoms",
                       .place = {kDisplay, 2, 4},
                       .handler = [](int32_t) { ToggleDontShowAtoms(); },
                       .checked = [] { return DisplayVariablesState().dontShowAtoms != 0; }});
  // The display switches: each item is checked while its switch is on.
  RegisterMenuCommand({.id = kMenuDisplayShowHydrogens,
                       .caption = "Show H&ydrogens",
                       .place = {kDisplay, 3, 0},
                       .handler = [](int32_t) { ToggleShowHydrogens(); },
                       .checked = [] { return DisplayVariablesState().showHydrogens != 0; }});
  RegisterMenuCommand({.id = kMenuDisplayShowMultipleBonds,
                       .caption = "Show &Multiple Bonds",
                       .place = {kDisplay, 3, 1},
                       .handler = [](int32_t) { ToggleMultipleBonds(); },
                       .checked = [] { return DisplayVariablesState().showMultipleBonds != 0; }});
  RegisterMenuCommand({.id = kMenuDisplayShowAromaticRingsAsCircles,
                       .caption = "Sho&w Aromatic Rings as Circles",
                       .place = {kDisplay, 3, 2},
                       .handler = [](int32_t) { ToggleAromaticRingsAsCircles(); },
                       .checked = [] { return DisplayVariablesState().showAromaticRings != 0; }});
  RegisterMenuCommand({.id = kMenuDisplayShowHydrogenBonds,
                       .caption = "Show Hydro&gen Bonds",
                       .place = {kDisplay, 3, 3},
                       .handler = [](int32_t) { ToggleHydrogenBonds(); },
                       .checked = [] { return DisplayVariablesState().showHydrogenBonds != 0; }});
  RegisterMenuCommand({.id = kMenuDisplayShowSecondaryStructure,
                       .caption = "Show Secondary S&tructure",
                       .place = {kDisplay, 3, 5},
                       .handler = [](int32_t) { ToggleSecondaryStructure(); },
                       .checked = [] { return DisplayVariablesState().showSecondaryStructure != 0; }});
  // A computation leaves the dipole moment; until then there is none to show.
  RegisterMenuCommand({.id = kMenuDisplayShowDipoleMoment,
                       .caption = "Show Di&pole Moment",
                       .place = {kDisplay, 3, 6},
                       .handler = [](int32_t) { ToggleDipoleMoment(); },
                       .enabled = IsDipoleAvailable,
                       .checked = IsDipoleArrowShown});
  RegisterMenuCommand({.id = kMenuDisplayShowInertialAxes,
                       .caption = "Show &Inertial Axes",
                       .place = {kDisplay, 3, 7},
                       .handler = [](int32_t) { ToggleInertialAxes(); },
                       .checked = [] { return DisplayVariablesState().showAxes != 0; }});
  // Enabled under the same condition that OnSwitchChanged sets for switching the box on, so the
  // menu does not offer a choice that would raise an error. The check mark asks for the box as
  // well, because the switch can still be 1 when there is no box.
  RegisterMenuCommand({.id = kMenuDisplayShowPeriodicBox,
                       .caption = "Show Periodic Bo&x",
                       .place = {kDisplay, 3, 8},
                       .handler = [](int32_t) { TogglePeriodicBox(); },
                       .enabled = [] { return ComputationStateRole()->HasPeriodicBox(); },
                       .checked = [] { return ComputationStateRole()->HasPeriodicBox() && DisplayVariablesState().showPeriodicBox != 0; }});
  RegisterMenuCommand({.id = kMenuDisplayShowPointLinePlane,
                       .caption = "Show Point, Line, Pla&ne",
                       .place = {kDisplay, 3, 9},
                       .handler = [](int32_t) { TogglePointLinePlane(); },
                       .enabled = [] {
                         // Any one of the three selections is enough; with only a point defined,
                         // the item is enabled.
                         return NamedSelectionExists(kPointSelectionString) ||
                                NamedSelectionExists(kLineSelectionString) ||
                                NamedSelectionExists(kPlaneSelectionString);
                       },
                       .checked = [] { return DisplayVariablesState().showPointLinePlane != 0; }});
}

// Registration passes addresses of fields inside the display state and the rendering settings, the
// same fields the callbacks write, so both objects must keep their place in memory while the
// variables are in use.
void RegisterDisplayVariables() {
  DisplayState& s = DisplayVariablesState();
  RenderingSettings& r = VariablesRendering();
  RegisterBooleanVariable(kItemHideToolbar, &s.hideToolbar, kPlainVariable, OnHideToolbar);
  // Exposes the redisplayInhibit count itself, which commands can read but not assign.
  RegisterBooleanVariable(kItemFrozenDisplay, &s.redisplayInhibit, kReadOnly);
  // One getter and setter pair serves all six items and tells them apart by number. A further item
  // needs its case in FlagBitOf as well.
  for (int32_t item : {kItemShowPerspective, kItemShowStereo, kItemShowRibbons, kItemShowStereoWedges,
                       kItemShowVibrationVectors, kItemShowGradient})
    RegisterScalarItem(item, kScalarBoolean, SetViewFlagItem, GetViewFlagItem);
  RegisterEnumVariable(kItemRenderMethod, &r.renderMethod, kMethodSticks, kPlainVariable, OnRenderMethod,
                       kRenderMethodNames);
  RegisterEnumVariable(kItemSecondaryStructureMode, &s.secondaryStructureRendering, kRibbonNone, kPlainVariable,
                       OnSecondaryStructureMode, kSecondaryStructureNames);
  RegisterIntegerVariable(kItemStickPixelWidth, &r.stickPixelWidth, 0, 25, kPlainVariable, OnStickWidth);
  RegisterBooleanVariable(kItemBallsShaded, &r.shadedBalls, kPlainVariable, OnSwitchChanged);
  RegisterBooleanVariable(kItemBallsHighlighted, &r.highlightedBalls, kPlainVariable, OnSwitchChanged);
  // The lower limit keeps the ball radius above zero. The cylinder radius below may be 0.0, which
  // is also its default.
  RegisterDoubleVariable(kItemBallsRadius, &s.ballsRadiusValue, 0.001, 1.0, kPlainVariable, 0, OnBallsRadius);
  RegisterBooleanVariable(kItemCylindersColorByElement, &r.colorCylindersByElement, kPlainVariable, OnSwitchChanged);
  RegisterDoubleVariable(kItemCylindersRadius, &s.cylindersRadiusValue, 0.0, 1.0, kPlainVariable, 0, OnCylindersRadius);
  RegisterBooleanVariable(kItemSpheresShaded, &r.shadedCpk, kPlainVariable, OnSwitchChanged);
  RegisterBooleanVariable(kItemSpheresHighlighted, &r.highlightedCpk, kPlainVariable, OnSwitchChanged);
  // Storage comes from VariableSwitchStorage, so registration and callback cannot disagree about
  // the field behind an item.
  for (int32_t item : {kItemShowHydrogens, kItemShowPeriodicBox, kItemShowMultipleBonds,
                       kItemShowSecondaryStructure, kItemDontShowAtoms, kItemDefaultViewOption,
                       kItemShowAromaticRings, kItemShowHydrogenBonds, kItemShowAxes, kItemShowPointLinePlane,
                       kItemShowDipoleMoment})
    RegisterBooleanVariable(item, VariableSwitchStorage(item), kPlainVariable, OnSwitchChanged);
  RegisterScalarItem(kItemFrontClip, kClipFlags, SetClipPlaneItem, GetClipPlaneItem);
  RegisterScalarItem(kItemBackClip, kClipFlags, SetClipPlaneItem, GetClipPlaneItem);
  RegisterEnumVariable(kItemWindowColor, &s.windowColorValue, -1, kPlainVariable, OnWindowColor, kWindowColorNames);
  RegisterEnumVariable(kItemBondColor, &r.atomColor, -1, kPlainVariable, OnBondColor, kColourWordsList);
  // This and the next seven colours each have a names list of their own; the bond and plot colours
  // share kColourWordsList.
  RegisterEnumVariable(kItemSelectionColor, &r.selectionColor, -1, kPlainVariable, OnSelectionColor, 8656);
  RegisterEnumVariable(kItemHelixColor, &s.helixColor, -1, kPlainVariable, OnStructureColor, 8657);
  RegisterEnumVariable(kItemBetaSheetColor, &s.betaSheetColor, -1, kPlainVariable, OnStructureColor, 8658);
  RegisterEnumVariable(kItemBetaTurnColor, &s.betaTurnColor, -1, kPlainVariable, OnStructureColor, 8659);
  RegisterEnumVariable(kItemRandomCoilColor, &s.randomCoilColor, -1, kPlainVariable, OnStructureColor, 8660);
  RegisterEnumVariable(kItemPointColor, &s.pointColor, -1, kPlainVariable, OnMarkerColor, 8661);
  RegisterEnumVariable(kItemLineColor, &s.lineColor, -1, kPlainVariable, OnMarkerColor, 8662);
  RegisterEnumVariable(kItemPlaneColor, &s.planeColor, -1, kPlainVariable, OnMarkerColor, 8663);
  RegisterEnumVariable(kItemPositivePlotColor, &s.positivePlotColor, -1, kPlainVariable, OnPlotColor, kColourWordsList);
  RegisterEnumVariable(kItemNegativePlotColor, &s.negativePlotColor, -1, kPlainVariable, OnPlotColor, kColourWordsList);
  // Registered without a callback, so nothing in this file redraws the view when it is assigned.
  RegisterBooleanVariable(kItemDoubleBuffered, &s.doubleBuffered, kPlainVariable);
  // The limits are given in degrees, while the field holds radians: its default of 25 degrees is
  // stored as about 0.436.
  RegisterDoubleAngleVariable(kItemDotSurfaceAngle, &s.dotSurfaceAngle, -90.0, 90.0, kPlainVariable, 0);
  RegisterDoubleVariable(kItemBondSpacingDisplayRatio, &s.bondSpacingDisplayRatio, 0.0, 1.0, kPlainVariable, 0);
  // The upper limit is the largest 32-bit signed integer. The lower limit of 0 agrees with the
  // setter, which refuses negative counts.
  RegisterLongIntegerVariable(kItemCpkMaxDoubleBufferAtoms, &s.cpkMaxDoubleBufferAtoms, 0, 2147483647, kPlainVariable,
                              OnCpkMaxAtoms);
  InitDisplayColors();
  RegisterBooleanVariable(kItemWallEyedStereo, &s.wallEyedStereo, kPlainVariable);
  RegisterScalarItem(kItemMomentsOfInertia, kMomentsFlags, SetMomentsItem, GetMomentsItem);
  // Declares three real elements, matching the three numbers that GetMomentsItem writes and
  // SetMomentsItem reads.
  SetItemArgumentKinds(kItemMomentsOfInertia, {kElementReal, kElementReal, kElementReal, 0});
  // The limit passed is 400 characters, one less than the buffer's size, which leaves room for the
  // terminating zero. The three message variables act as commands: assigning one shows its text.
  RegisterStringVariable(kItemErrorMessage, s.errorMessage, kMaxReportText, kTextFlags, OnErrorMessageAssigned);
  RegisterStringVariable(kItemWarningMessage, s.warningMessage, kMaxReportText, kTextFlags,
                         OnWarningMessageAssigned);
  RegisterStringVariable(kItemStatusMessage, s.statusMessage, kMaxReportText, kTextFlags,
                         ShowAssignedStatusText);
  CreateViewPanelBrush(false);
}

}  // namespace view
