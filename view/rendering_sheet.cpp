// The Rendering Options property sheet and its pages.
#include "view/rendering_sheet.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/page_help.h"
#include "command/ui_helpers.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/render_mode.h"
#include "softrender/soft_scene.h"
#include "view/backbone.h"
#include "view/display_state.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/rendering_options.h"
#include "view/gl_backbone_helpers.h"

namespace view {

namespace win = platform::win;

namespace {

// Everything the pages edit. The sheet keeps the values at its start (saved)
// and the edited ones (pending); each page stores or restores its own part.
struct SheetValues {
  // Method values double as the ids of the radio buttons, so the id of a clicked button is stored
  // here directly.
  int32_t method = kMethodSticks;
  // Ribbon values double as radio button ids in the same way.
  int32_t secondary = kRibbonNone;
  // Set by the Default button of the method page and cleared when a ribbon style is picked.
  // CurrentValues leaves it false, so a newly opened sheet does not ask for the default styles.
  bool defaultStyles = false;
  bool addDots = false;
  bool openGl = false;
  // RunSheet replaces what CurrentValues reads here with the word remembered in sticksFlags.
  int32_t flags = 0;
  // In pixels, where 0 is a valid value that the bar shows at position 1.
  int32_t stickWidth = 0;
  double ballsShown = 0.25;     // balls-radius as the Balls page shows it
  double cylindersShown = 0.0;  // cylinders-radius
  bool shadedBalls = false, highlightedBalls = false;
  bool shadedSpheres = false, highlightedSpheres = false;
  bool colorByElement = false;
  bool vdwScaling = false;
  double sphereFactor = 1.0;
  double tubesRadius = 1.0;
  QualityFactors quality;
  RibbonFactors ribbon;
};

struct RenderingSheetData {
  // Taken when the sheet opens; the reset handlers go back to it.
  SheetValues saved;
  // Shared by the pages, so a choice on one page can influence another before anything is applied:
  // the Default button for balls looks at the method pending here.
  SheetValues pending;
  int32_t sticksFlags = 8;  // the Sticks page's word, kept between openings
  // The applied quality and ribbon factors outlive the sheet, and CurrentValues copies them from
  // here at the next opening.
  QualityFactors quality;
  RibbonFactors ribbon;
};

RenderingSheetData& RenderingSheetState() {
  static RenderingSheetData state;
  return state;
}

// Collects the values in force from the settings, the display state, the options and the sheet's
// own state. It serves as the starting point of the sheet, and again as the "from" side when the
// ball, cylinder and sphere pages store, so that only real differences are written to variables.
SheetValues CurrentValues() {
  const RenderingSettings& r = GetRenderingSettings();
  const DisplayState& ds = GetDisplayState();
  const RenderingOptions& options = GetRenderingOptions();
  SheetValues v;
  v.method = r.renderMethod;
  // The page starts from what the residues show (ribbons read from a file or
  // set by another command), so that OK without a change keeps it.
  const int32_t shared = SharedResidueRendering();
  // A negative result means there is no single rendering to show for the residues, and the stored
  // ribbon setting is used instead.
  v.secondary = shared >= 0 ? shared : GetSecondaryStructureRendering();
  v.addDots = GetAddDots() != 0;
  v.openGl = IsOpenGlRendering();
  v.flags = r.viewFlags;
  v.stickWidth = r.stickPixelWidth;
  v.ballsShown = ds.ballsRadiusValue;
  v.cylindersShown = ds.cylindersRadiusValue;
  v.shadedBalls = r.shadedBalls != 0;
  v.highlightedBalls = r.highlightedBalls != 0;
  v.shadedSpheres = r.shadedCpk != 0;
  v.highlightedSpheres = r.highlightedCpk != 0;
  v.colorByElement = r.colorCylindersByElement != 0;
  v.vdwScaling = options.ballsVdwScaling;
  v.sphereFactor = options.sphereRadiusFactor;
  v.tubesRadius = options.tubesRadius;
  v.quality = RenderingSheetState().quality;
  v.ribbon = RenderingSheetState().ribbon;
  return v;
}

// A command carries the control id in the low word and the notification code in the high word:
// 0x00020064 splits into id 0x64 and code 2. Scroll messages carry the scroll code in the low
// word.
uint32_t SheetLowWord(win::WParam w) { return static_cast<uint32_t>(w) & 0xFFFF; }
uint32_t SheetHighWord(win::WParam w) { return (static_cast<uint32_t>(w) >> 16) & 0xFFFF; }

// Only the checked state counts; an indeterminate box reads as off.
bool RenderingChecked(win::WindowHandle page, int id) { return win::IsDlgButtonChecked(page, id) == win::BST_CHECKED; }
void Check(win::WindowHandle page, int id, bool on) {
  win::CheckDlgButton(page, id, on ? win::BST_CHECKED : win::BST_UNCHECKED);
}

// The range is set before the position, so the position is placed within the limits of this scale.
// TrackPositionOf has already clamped it to the same maximum.
void SetBar(win::WindowHandle page, int id, TrackScale scale, double value) {
  win::SetDlgItemRange(page, id, 0, scale.maximum);
  win::SetDlgItemPosition(page, id, TrackPositionOf(value, scale));
}

// The notification code of a WM_NOTIFY, or 0.
int NotifyCode(win::LParam l) {
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  return header != nullptr ? header->code : 0;
}

// A moved bar is read back on these codes (the others are the motion itself).
bool IsFinalScrollCode(uint32_t code) {
  // SB_THUMBTRACK is not in the list, so dragging the thumb stores nothing until it is released.
  return code == win::SB_LINEUP || code == win::SB_PAGEDOWN || code == win::SB_TOP || code == win::SB_BOTTOM ||
         code == win::SB_ENDSCROLL || code == win::SB_THUMBPOSITION || code == win::SB_LINEDOWN ||
         code == win::SB_PAGEUP;
}

// A plotted grid is drawn with the software scene, which keeps its own copy
// of the molecule and of the sizes it is drawn with: it takes them again.
void RefreshPlotScene() {
  // Without a plotted grid there is no copy to refresh, and the rebuild is skipped.
  SoftSceneContext* scene = GetSoftScene();
  if (scene != nullptr && scene->gridValues != nullptr) BuildSoftAtomTable();
}

// The exact comparison works because pending starts as a copy of the saved values: a setting that
// nobody touched is equal bit for bit and causes no write to the variable.
void StoreSheetDouble(int32_t item, double from, double to) {
  if (from != to) SetVariableFromDouble(item, to);
}
void StoreSheetSwitch(int32_t item, bool from, bool to) {
  if (from != to) SetVariableFromBoolean(item, to ? 1 : 0);
}

// A page procedure from its four parts: make (fill the controls from the
// pending values), command, scroll (a bar moved) and apply/reset.
struct PageParts {
  // Runs at creation and again at each activation of the page, so it must be repeatable and must
  // take its values from pending, not from the controls.
  void (*make)(win::WindowHandle page);
  void (*command)(win::WindowHandle page, int id, uint32_t code);
  // May be null, as on the method page, which has no bar; command is checked for null too. The
  // other three parts are called without a check and must be set.
  void (*scroll)(win::WindowHandle page, int id);
  void (*apply)(win::WindowHandle page);
  void (*reset)();
};

// Translates dialog messages into calls of the page's parts. Edits go to the pending values as
// they happen, and apply or reset runs when the sheet sends the matching notification. The return
// value tells the dialog code whether the message was handled.
intptr_t RunPage(const PageParts& parts, win::WindowHandle page, uint32_t message, win::WParam w, win::LParam l) {
  switch (message) {
    case win::WM_INITDIALOG: parts.make(page); return 1;
    case win::WM_COMMAND:
      if (parts.command != nullptr) parts.command(page, static_cast<int>(SheetLowWord(w)), SheetHighWord(w));
      return 1;
    case win::WM_HSCROLL:
    case win::WM_VSCROLL: {
      if (!IsFinalScrollCode(SheetLowWord(w)) || parts.scroll == nullptr) return 0;
      // The message names the bar by its window handle, while the page parts work with control
      // ids, so the id is looked up. A handle without a control model is ignored.
      const auto* model = win::FindControlModel(static_cast<win::WindowHandle>(l));
      if (model != nullptr) parts.scroll(page, model->id);
      return 1;
    }
    case win::WM_NOTIFY:
      switch (NotifyCode(l)) {
        // The page is filled again each time it is shown, which brings in pending values changed
        // while another page was in front.
        case win::PSN_SETACTIVE: parts.make(page); break;
        // A result of 0 lets the sheet leave this page, as in Win32.
        case win::PSN_KILLACTIVE: win::SetDialogMessageResult(page, 0); break;
        case win::PSN_APPLY:
          parts.apply(page);
          // The notification's answer is passed through the dialog result, since the return value
          // of the procedure only says that the message was handled.
          win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
          break;
        case win::PSN_RESET: parts.reset(); break;
        default: return 0;
      }
      return 1;
    default: return 0;
  }
}

// A double click on a radio button presses OK of the sheet.
void OkOnDoubleClick(win::WindowHandle page, uint32_t code) {
  if (code == win::BN_DOUBLECLICKED) win::PropSheetPressButton(win::PropSheetFromPage(page), win::PSBTN_OK);
}

// ---- Rendering Method (37) ----

constexpr int kFirstRibbonRadio = kRibbonNone, kLastRibbonRadio = kRibbonNoChange;

// Availability follows the renderer in use, not the pending OpenGL box. Ribbon styles, Tubes and
// No Change need OpenGL, whereas Dots and Sticks and Dots need it to be off.
void MethodMake(win::WindowHandle page) {
  const SheetValues& p = RenderingSheetState().pending;
  win::CheckRadioButton(page, kMethodSticks, kMethodSticksAndDots, p.method);
  win::CheckRadioButton(page, kFirstRibbonRadio, kLastRibbonRadio, p.secondary);
  Check(page, kAddDots, p.addDots);
  Check(page, kUseOpenGl, p.openGl);
  const bool gl = IsOpenGlRendering();
  for (int id = kFirstRibbonRadio; id <= kLastRibbonRadio; ++id) win::EnableDlgItem(page, id, gl);
  win::EnableDlgItem(page, kMethodTubes, gl);
  win::EnableDlgItem(page, kMethodNoChange, gl);
  win::EnableDlgItem(page, kMethodDots, !gl);
  win::EnableDlgItem(page, kMethodSticksAndDots, !gl);
}

void MethodCommand(win::WindowHandle page, int id, uint32_t code) {
  SheetValues& p = RenderingSheetState().pending;
  const bool gl = IsOpenGlRendering();
  if (id >= kMethodSticks && id <= kMethodSticksAndDots) {
    // The test relies on the order of the method ids. With OpenGL the range ends at No Change;
    // without it, Tubes and No Change in the middle are excluded. A method outside the range
    // leaves the pending one as it was.
    const bool allowed = gl ? id <= kMethodNoChange : (id <= kMethodOverlappingSpheres || id >= kMethodDots);
    if (allowed) p.method = id;
    OkOnDoubleClick(page, code);
  } else if (id >= kFirstRibbonRadio && id <= kLastRibbonRadio) {
    p.secondary = id;
    // Picking a style withdraws an earlier press of Default.
    p.defaultStyles = false;
    if (id != kRibbonNoChange) SetSecondaryStructureRenderingValue(id);
    OkOnDoubleClick(page, code);
  } else if (id == kPageDefault) {
    // No Change makes MethodApply skip the ribbon step for the residues, so that
    // ApplyDefaultResidueRendering decides their style instead.
    p.secondary = kRibbonNoChange;
    p.defaultStyles = true;
    win::CheckRadioButton(page, kFirstRibbonRadio, kLastRibbonRadio, kRibbonNoChange);
  }
}

// Applies the method first, then the ribbon style, and switches the renderer last, so the earlier
// steps all work with the renderer that was active on entry. The method and ribbon values are
// stored only if they are not No Change, which is a choice of the sheet and not a style to
// remember.
void MethodApply(win::WindowHandle page) {
  SheetValues& p = RenderingSheetState().pending;
  const bool gl = IsOpenGlRendering();
  int32_t flags = GetViewFlags();
  if (gl) flags |= kViewRibbons;
  // Read from the box here because MethodCommand does not track clicks on it.
  p.addDots = RenderingChecked(page, kAddDots);
  SetAddDots(p.addDots ? 1 : 0);
  // Outside OpenGL, Add Dots overrides the chosen method: Balls with the box ticked is applied as
  // Sticks and Dots.
  if (!gl && p.addDots) p.method = kMethodSticksAndDots;
  // kViewRebuildNow is added for this call alone and is not kept in the sheet's flags.
  ApplyRendering(p.method, flags | kViewRebuildNow);
  if (p.secondary != kRibbonNoChange) ApplyRenderingToResidues(p.secondary);
  InvalidateBackbone();
  InvalidateView();
  if (p.method != kMethodNoChange) SetRenderMethodValue(p.method);
  if (p.secondary != kRibbonNoChange) SetSecondaryStructureRenderingValue(p.secondary);
  if (p.defaultStyles) ApplyDefaultResidueRendering();
  const bool wantGl = RenderingChecked(page, kUseOpenGl);
  // Comparing with the renderer in use avoids a switch and a second redraw when the box was not
  // changed.
  if (wantGl != gl) {
    SetOpenGlRendering(wantGl);
    InvalidateView();
    RequestRedraw();
  }
}

void MethodReset() { ApplyRendering(RenderingSheetState().saved.method, GetViewFlags() | kViewRebuildNow); }

constexpr PageParts kMethodPage{MethodMake, MethodCommand, nullptr, MethodApply, MethodReset};

// ---- Sticks (82) and Vector and Line Options (155) ----

struct FlagBox {
  // Ties a check box to the view flag it edits, so one loop can fill the page and one can read a
  // click.
  int id;
  int32_t bit;
};
// RegisterRenderingTemplates labels these boxes by index, so the order here must match its list of
// names.
constexpr FlagBox kFlagBoxes[] = {{kStereoBox, kViewStereo},       {kPerspectiveBox, kViewPerspective},
                                  {kRibbonsBox, kViewRibbons},     {kWedgesBox, kViewWedges},
                                  {kIrVectorsBox, kViewIrVectors}, {kGradientsBox, kViewGradients}};

void SticksMake(win::WindowHandle page) {
  const SheetValues& p = RenderingSheetState().pending;
  for (const FlagBox& box : kFlagBoxes) Check(page, box.id, (p.flags & box.bit) != 0);
  const bool gl = IsOpenGlRendering();
  // With OpenGL the ribbon flag is forced on by SticksCommand and RunSheet, so its box is disabled
  // there.
  win::EnableDlgItem(page, kRibbonsBox, !gl);
  win::EnableDlgItem(page, kStereoBox, !gl && win::GetDialogTemplateNumber(page) != kSticksPage);
  // The bar starts at 1, not 0; StickWidthPosition and StickWidthOf translate between its
  // positions and the stored width.
  win::SetDlgItemRange(page, kPageTrackBar, 1, 25);
  win::SetDlgItemPosition(page, kPageTrackBar, StickWidthPosition(p.stickWidth));
}

void SticksCommand(win::WindowHandle page, int id, uint32_t) {
  for (const FlagBox& box : kFlagBoxes)
    if (box.id == id) {
      int32_t& flags = RenderingSheetState().pending.flags;
      // Sets or clears just this box's bit and keeps the other flags in the word.
      flags = RenderingChecked(page, id) ? (flags | box.bit) : (flags & ~box.bit);
    }
  // Repeated after each command so that the ribbon flag stays set under OpenGL whichever box was
  // clicked.
  if (IsOpenGlRendering()) RenderingSheetState().pending.flags |= kViewRibbons;
}

void SticksScroll(win::WindowHandle page, int id) {
  if (id == kPageTrackBar) RenderingSheetState().pending.stickWidth = StickWidthOf(win::GetDlgItemPosition(page, id));
}

void SticksApply(win::WindowHandle) {
  RenderingSheetData& s = RenderingSheetState();
  // Without OpenGL the flags are applied to the view only if Sticks is the pending method. With
  // Balls pending, for instance, they are just remembered in sticksFlags for the next opening,
  // while the stick width below is still stored.
  if (s.pending.method == kMethodSticks || IsOpenGlRendering()) {
    ApplyRendering(s.pending.method, s.pending.flags | kViewRebuildNow);
    // The mask leaves out kViewRebuildNow, which is a request added for ApplyRendering and not one
    // of the page's flags.
    SetViewFlagBits(~kViewRebuildNow, s.pending.flags);
  }
  s.sticksFlags = s.pending.flags;
  // Compared with the width in force, not the saved one, so applying twice writes the variable
  // once.
  if (s.pending.stickWidth != GetStickPixelWidth()) SetStickWidth(s.pending.stickWidth);
  RefreshPlotScene();
}

// Goes back to the flags and the width the sheet opened with. Unlike SticksApply, it does not make
// the flags depend on the method.
void SticksReset() {
  const RenderingSheetData& s = RenderingSheetState();
  ApplyRendering(s.pending.method, s.saved.flags | kViewRebuildNow);
  SetViewFlagBits(~kViewRebuildNow, s.saved.flags);
  if (s.saved.stickWidth != GetStickPixelWidth()) SetStickWidth(s.saved.stickWidth);
  RefreshPlotScene();
}

// Both line pages use these parts; SticksMake tells them apart by template number.
constexpr PageParts kSticksParts{SticksMake, SticksCommand, SticksScroll, SticksApply, SticksReset};

// ---- Balls (83, 156) ----

void BallsMake(win::WindowHandle page) {
  const SheetValues& p = RenderingSheetState().pending;
  Check(page, kBallsShadingBox, p.shadedBalls);
  Check(page, kBallsHighlightBox, p.highlightedBalls);
  // Highlights are offered only while shading is on. Turning shading off disables the box but
  // keeps its pending value, so turning it on again brings the earlier choice back.
  win::EnableDlgItem(page, kBallsHighlightBox, p.shadedBalls);
  Check(page, kVdwScalingBox, p.vdwScaling);
  // The two ball pages share this code: the Van der Waals box appears only on the OpenGL template,
  // and with OpenGL active the shading boxes are hidden there.
  const bool glPage = win::GetDialogTemplateNumber(page) == kBallsGlPage;
  win::ShowDlgItem(page, kVdwScalingBox, glPage);
  if (glPage && IsOpenGlRendering()) {
    win::ShowDlgItem(page, kBallsShadingBox, false);
    win::ShowDlgItem(page, kBallsHighlightBox, false);
  }
  SetBar(page, kPageTrackBar, kSizeScale, p.ballsShown);
}

void BallsCommand(win::WindowHandle page, int id, uint32_t) {
  SheetValues& p = RenderingSheetState().pending;
  if (id == kBallsShadingBox) {
    p.shadedBalls = RenderingChecked(page, id);
    win::EnableDlgItem(page, kBallsHighlightBox, p.shadedBalls);
  } else if (id == kBallsHighlightBox) {
    p.highlightedBalls = RenderingChecked(page, id);
  } else if (id == kVdwScalingBox) {
    p.vdwScaling = RenderingChecked(page, id);
  } else if (id == kPageDefault) {
    // The default depends on the method pending on the first page. For Balls it is 0.5 on the
    // OpenGL template and 0.25 on the other; for other methods it is 0.7f widened to double, which
    // is slightly below 0.7.
    const bool balls = p.method == kMethodBalls;
    p.ballsShown = balls ? (win::GetDialogTemplateNumber(page) == kBallsGlPage ? 0.5 : 0.25)
                         : static_cast<double>(0.7f);
    // Setting the position does not rely on a scroll message coming back: ballsShown already holds
    // the exact default, not one rounded to a bar step.
    win::SetDlgItemPosition(page, kPageTrackBar, TrackPositionOf(p.ballsShown, kSizeScale));
  }
}

void BallsScroll(win::WindowHandle page, int id) {
  if (id == kPageTrackBar) RenderingSheetState().pending.ballsShown = TrackValueOf(win::GetDlgItemPosition(page, id), kSizeScale);
}

// Writes the differences between two sets of values, so the same code serves apply and reset. The
// plot scene is refreshed at the end, once the new sizes are in place.
void StoreBalls(const SheetValues& from, const SheetValues& to) {
  StoreSheetSwitch(kItemBallsShaded, from.shadedBalls, to.shadedBalls);
  StoreSheetSwitch(kItemBallsHighlighted, from.highlightedBalls, to.highlightedBalls);
  // The variable takes sizes from 0.001 up; the bar reaches 0.
  StoreSheetDouble(kItemBallsRadius, from.ballsShown, std::max(to.ballsShown, 0.001));
  // This switch is written straight to the options, not through a variable item, so no comparison
  // is made.
  GetRenderingOptions().ballsVdwScaling = to.vdwScaling;
  RefreshPlotScene();
}

void BallsApply(win::WindowHandle) { StoreBalls(CurrentValues(), RenderingSheetState().pending); }
// The "from" side is the state in force, so a reset without an earlier apply finds the variables
// unchanged and writes none, while values already applied are taken back to the saved ones.
void BallsReset() { StoreBalls(CurrentValues(), RenderingSheetState().saved); }

constexpr PageParts kBallsParts{BallsMake, BallsCommand, BallsScroll, BallsApply, BallsReset};

// ---- Cylinders (84, 157) ----

void CylindersMake(win::WindowHandle page) {
  const SheetValues& p = RenderingSheetState().pending;
  // One flag drives two radio buttons: true selects the colours by element, false the uniform
  // ones.
  win::CheckRadioButton(page, kUniformColors, kColorByElement, p.colorByElement ? kColorByElement : kUniformColors);
  // With OpenGL active the colour choice is hidden on the OpenGL template, which leaves the radius
  // and its default.
  if (win::GetDialogTemplateNumber(page) == kCylindersGlPage && IsOpenGlRendering()) {
    win::ShowDlgItem(page, kUniformColors, false);
    win::ShowDlgItem(page, kColorByElement, false);
  }
  SetBar(page, kPageTrackBar, kSizeScale, p.cylindersShown);
}

void CylindersCommand(win::WindowHandle page, int id, uint32_t) {
  SheetValues& p = RenderingSheetState().pending;
  // Clicks on the two radio buttons meet in one flag; other ids leave it alone.
  if (id == kUniformColors || id == kColorByElement) p.colorByElement = id == kColorByElement;
  if (id == kPageDefault) {
    // Unlike the ball size, this default does not depend on the method.
    p.cylindersShown = 0.4;
    win::SetDlgItemPosition(page, kPageTrackBar, TrackPositionOf(p.cylindersShown, kSizeScale));
  }
}

void CylindersScroll(win::WindowHandle page, int id) {
  if (id == kPageTrackBar)
    RenderingSheetState().pending.cylindersShown = TrackValueOf(win::GetDlgItemPosition(page, id), kSizeScale);
}

// The colour switch and the radius are each written only if they differ, and then a plotted grid
// takes the new radius.
void StoreCylinders(const SheetValues& from, const SheetValues& to) {
  StoreSheetSwitch(kItemCylindersColorByElement, from.colorByElement, to.colorByElement);
  StoreSheetDouble(kItemCylindersRadius, from.cylindersShown, to.cylindersShown);
  RefreshPlotScene();
}

void CylindersApply(win::WindowHandle) { StoreCylinders(CurrentValues(), RenderingSheetState().pending); }
void CylindersReset() { StoreCylinders(CurrentValues(), RenderingSheetState().saved); }

constexpr PageParts kCylindersParts{CylindersMake, CylindersCommand, CylindersScroll, CylindersApply,
                                    CylindersReset};

// ---- Overlapping Spheres (85) ----

void SpheresMake(win::WindowHandle page) {
  const SheetValues& p = RenderingSheetState().pending;
  // Both sheets use the same template here. With OpenGL the bar and the Default button are shown,
  // without it the two shading boxes, and the hidden controls are still filled from pending.
  const bool gl = IsOpenGlRendering();
  Check(page, kSpheresShadingBox, p.shadedSpheres);
  Check(page, kSpheresHighlightBox, p.highlightedSpheres);
  win::EnableDlgItem(page, kSpheresHighlightBox, p.shadedSpheres);
  win::ShowDlgItem(page, kSpheresShadingBox, !gl);
  win::ShowDlgItem(page, kSpheresHighlightBox, !gl);
  win::ShowDlgItem(page, kPageTrackBar, gl);
  win::ShowDlgItem(page, kPageDefault, gl);
  SetBar(page, kPageTrackBar, kFactorScale, p.sphereFactor);
}

void SpheresCommand(win::WindowHandle page, int id, uint32_t) {
  SheetValues& p = RenderingSheetState().pending;
  if (id == kSpheresShadingBox) {
    p.shadedSpheres = RenderingChecked(page, id);
    win::EnableDlgItem(page, kSpheresHighlightBox, p.shadedSpheres);
  } else if (id == kSpheresHighlightBox) {
    p.highlightedSpheres = RenderingChecked(page, id);
  } else if (id == kPageDefault) {
    p.sphereFactor = 1.0;
    win::SetDlgItemPosition(page, kPageTrackBar, TrackPositionOf(1.0, kFactorScale));
  }
}

void SpheresScroll(win::WindowHandle page, int id) {
  if (id == kPageTrackBar) RenderingSheetState().pending.sphereFactor = TrackValueOf(win::GetDlgItemPosition(page, id), kFactorScale);
}

void StoreSpheres(const SheetValues& from, const SheetValues& to) {
  // Stores only what the page shows for the renderer in use: the radius factor with OpenGL,
  // otherwise the two shading switches.
  if (IsOpenGlRendering()) {
    GetRenderingOptions().sphereRadiusFactor = to.sphereFactor;
    return;
  }
  StoreSheetSwitch(kItemSpheresShaded, from.shadedSpheres, to.shadedSpheres);
  StoreSheetSwitch(kItemSpheresHighlighted, from.highlightedSpheres, to.highlightedSpheres);
}

void SpheresApply(win::WindowHandle) { StoreSpheres(CurrentValues(), RenderingSheetState().pending); }
void SpheresReset() { StoreSpheres(CurrentValues(), RenderingSheetState().saved); }

constexpr PageParts kSpheresParts{SpheresMake, SpheresCommand, SpheresScroll, SpheresApply, SpheresReset};

// ---- Tubes (160) ----

void TubesMake(win::WindowHandle page) { SetBar(page, kPageTrackBar, kFactorScale, RenderingSheetState().pending.tubesRadius); }
// The new factor and the bar are both set here; the scene sees nothing until TubesApply.
void TubesCommand(win::WindowHandle page, int id, uint32_t) {
  if (id != kPageDefault) return;
  RenderingSheetState().pending.tubesRadius = 1.0;
  win::SetDlgItemPosition(page, kPageTrackBar, TrackPositionOf(1.0, kFactorScale));
}
void TubesScroll(win::WindowHandle page, int id) {
  if (id == kPageTrackBar) RenderingSheetState().pending.tubesRadius = TrackValueOf(win::GetDlgItemPosition(page, id), kFactorScale);
}
void TubesApply(win::WindowHandle) {
  // An unchanged radius returns early, which avoids marking the scene as changed for nothing.
  if (GetRenderingOptions().tubesRadius == RenderingSheetState().pending.tubesRadius) return;
  GetRenderingOptions().tubesRadius = RenderingSheetState().pending.tubesRadius;
  SetSceneChanged(true);
}
void TubesReset() { GetRenderingOptions().tubesRadius = RenderingSheetState().saved.tubesRadius; }

constexpr PageParts kTubesParts{TubesMake, TubesCommand, TubesScroll, TubesApply, TubesReset};

// ---- Rendering Quality (163) ----

void QualityMake(win::WindowHandle page) {
  SetBar(page, kPageTrackBar, kFactorScale, RenderingSheetState().pending.quality.moving);
  SetBar(page, kPageSecondTrackBar, kFactorScale, RenderingSheetState().pending.quality.resting);
}
void QualityCommand(win::WindowHandle page, int id, uint32_t) {
  if (id != kPageDefault) return;
  RenderingSheetState().pending.quality = QualityFactors{};
  // Making the page again moves both bars to the default factors just stored.
  QualityMake(page);
}
void QualityScroll(win::WindowHandle page, int id) {
  const double value = TrackValueOf(win::GetDlgItemPosition(page, id), kFactorScale);
  if (id == kPageTrackBar) RenderingSheetState().pending.quality.moving = value;
  if (id == kPageSecondTrackBar) RenderingSheetState().pending.quality.resting = value;
}
// The factors are set before the primitives are rebuilt, since the rebuild is what brings the new
// detail into them.
void StoreQuality(const QualityFactors& q) {
  RenderingSheetState().quality = q;
  SetDetailFactors(q.moving, q.resting);
  RebuildPrimitivesAfterQualityChange();
}
void QualityApply(win::WindowHandle) { StoreQuality(RenderingSheetState().pending.quality); }
void QualityReset() { RenderingSheetState().quality = RenderingSheetState().saved.quality; }

constexpr PageParts kQualityParts{QualityMake, QualityCommand, QualityScroll, QualityApply, QualityReset};

// ---- Ribbon-Like Structures (154) ----

double* RibbonValue(RibbonFactors& r, int bar) {
  switch (bar) {
    case 0: return &r.helixRadius;
    case 1: return &r.sheetThickness;
    case 2: return &r.sheetWidth;
    default: return &r.coilRadius;
  }
}

void RibbonMake(win::WindowHandle page) {
  RibbonFactors& r = RenderingSheetState().pending.ribbon;
  // Bar ids are computed, so this fills kPageTrackBar up to kPageTrackBar + 3.
  for (int bar = 0; bar < 4; ++bar) SetBar(page, kPageTrackBar + bar, kRibbonScale, *RibbonValue(r, bar));
  Check(page, kHelixClosedBox, r.helixClosed);
}
void RibbonCommand(win::WindowHandle page, int id, uint32_t) {
  RibbonFactors& r = RenderingSheetState().pending.ribbon;
  if (id == kHelixClosedBox) r.helixClosed = RenderingChecked(page, id);
  if (id == kPageDefault) {
    // Default resets the four sizes but keeps the closed-helix switch as the user left it.
    const bool closed = r.helixClosed;
    r = RibbonFactors{};
    r.helixClosed = closed;
    RibbonMake(page);
  }
}
void RibbonScroll(win::WindowHandle page, int id) {
  const int bar = id - kPageTrackBar;
  // An id outside the four bars gives an index below 0 or above 3 and is ignored; without the
  // test, the default branch would overwrite the coil radius.
  if (bar >= 0 && bar < 4)
    *RibbonValue(RenderingSheetState().pending.ribbon, bar) = TrackValueOf(win::GetDlgItemPosition(page, id), kRibbonScale);
}
// The backbone draws from its own copy of the factors, so they are passed on before its geometry
// is invalidated and the scene marked as changed.
void RibbonApply(win::WindowHandle) {
  RenderingSheetState().ribbon = RenderingSheetState().pending.ribbon;
  PassRibbonFactorsToBackbone();
  InvalidateBackbone();
  SetSceneChanged(true);
}
void RibbonReset() {
  RenderingSheetState().ribbon = RenderingSheetState().saved.ribbon;
  PassRibbonFactorsToBackbone();
}

constexpr PageParts kRibbonParts{RibbonMake, RibbonCommand, RibbonScroll, RibbonApply, RibbonReset};

// ---- Templates ----

void Register(int number, const char* caption, std::vector<win::ControlTemplate> controls) {
  win::DialogTemplate t;
  t.number = number;
  t.caption = caption;
  t.controls = std::move(controls);
  win::RegisterDialogTemplate(t);
}

// Builds the templates for both sheets. The ids tie each control to the page functions above, so a
// control moved to another id must be changed in both places.
void RegisterRenderingTemplates() {
  using K = win::ControlKind;
  std::vector<win::ControlTemplate> method;
  const char* const methods[] = {"&Sticks", "&Balls", "Balls and &Cylinders", "&Overlapping Spheres",
                                 "&Tubes",  "&No Change", "&Dots", "Sticks and Dots"};
  // Ids run on from kMethodSticks, and MethodCommand stores a clicked id as the method. The labels
  // must therefore stand in the order of the method values.
  for (int i = 0; i < 8; ++i)
    method.push_back(win::TemplateControl(kMethodSticks + i, K::RadioButton, methods[i], i, 0, i == 0));
  const char* const ribbons[] = {"None", "Lines", "Thin Ribbons", "Thick Ribbons", "Sheets Plus",
                                 "Sheets Minus", "Alpha Cylinders", "Random Coil", "No Change"};
  // The same holds for the ribbon labels, which count up from kRibbonNone. The second group sits
  // in its own column and has its own first button preselected.
  for (int i = 0; i < 9; ++i)
    method.push_back(win::TemplateControl(kRibbonNone + i, K::RadioButton, ribbons[i], i, 1, i == 0));
  method.push_back(win::TemplateControl(kAddDots, K::CheckBox, "Add Dots", 8, 0));
  win::ControlTemplate useGl = win::TemplateControl(kUseOpenGl, K::CheckBox, "Use OpenGL Rendering", 9, 0);
  // The hidden box still takes part: MethodMake sets it from pending and MethodApply reads it
  // back, so the renderer stays as it is unless something else changes the box.
  useGl.hidden = true;
  method.push_back(useGl);
  method.push_back(win::TemplateControl(kPageDefault, K::Button, "Default", 9, 1));
  Register(kRenderingMethodPage, "Rendering Method", method);

  // Registers the same controls under two numbers, one for each sheet.
  auto sticks = [&](int number, const char* caption) {
    std::vector<win::ControlTemplate> c;
    const char* const names[] = {"Stereo", "Perspective", "Ribbons", "Wedges", "IR Vectors", "Gradients"};
    // The label and the box are paired by index with kFlagBoxes.
    for (int i = 0; i < 6; ++i) c.push_back(win::TemplateControl(kFlagBoxes[i].id, K::CheckBox, names[i], i, 0));
    c.push_back(win::TemplateControl(kPageTrackBar, K::TrackBar, "Stick width", 0, 1));
    Register(number, caption, c);
  };
  sticks(kSticksPage, "Sticks");
  sticks(kVectorLinePage, "Vector and Line Options");

  // The two ball templates have identical controls; BallsMake shows or hides some of them
  // according to the number.
  auto balls = [&](int number) {
    Register(number, "Balls",
             {win::TemplateControl(kBallsShadingBox, K::CheckBox, "Shading", 0, 0),
              win::TemplateControl(kBallsHighlightBox, K::CheckBox, "Highlight", 1, 0),
              win::TemplateControl(kVdwScalingBox, K::CheckBox, "Scale as per Van der Waals radii", 2, 0),
              win::TemplateControl(kPageTrackBar, K::TrackBar, "Size", 0, 1),
              win::TemplateControl(kPageDefault, K::Button, "Default", 1, 1)});
  };
  balls(kBallsPage);
  balls(kBallsGlPage);
  auto cylinders = [&](int number) {
    Register(number, "Cylinders",
             {win::TemplateControl(kUniformColors, K::RadioButton, "Use uniform colors", 0, 0, true),
              win::TemplateControl(kColorByElement, K::RadioButton, "Color by element", 1, 0),
              win::TemplateControl(kPageTrackBar, K::TrackBar, "Radius", 0, 1),
              win::TemplateControl(kPageDefault, K::Button, "Default", 1, 1)});
  };
  cylinders(kCylindersPage);
  cylinders(kCylindersGlPage);
  Register(kSpheresPage, "Overlapping Spheres",
           {win::TemplateControl(kSpheresShadingBox, K::CheckBox, "Shading", 0, 0),
            win::TemplateControl(kSpheresHighlightBox, K::CheckBox, "Highlight", 1, 0),
            win::TemplateControl(kPageTrackBar, K::TrackBar, "Radius", 0, 1),
            win::TemplateControl(kPageDefault, K::Button, "Default", 1, 1)});
  Register(kTubesPage, "Tubes",
           {win::TemplateControl(kPageTrackBar, K::TrackBar, "Radius", 0, 0),
            win::TemplateControl(kPageDefault, K::Button, "Default", 1, 0)});
  Register(kQualityPage, "Rendering Quality",
           {win::TemplateControl(kPageTrackBar, K::TrackBar, "Moving Image", 0, 0),
            win::TemplateControl(kPageSecondTrackBar, K::TrackBar, "Static Image", 1, 0),
            win::TemplateControl(kPageDefault, K::Button, "Default", 2, 0)});
  // The offsets 1 to 3 follow the index order of RibbonValue: helix radius, sheet thickness, sheet
  // width, coil radius.
  Register(kRibbonPage, "Ribbon-Like Structures",
           {win::TemplateControl(kPageTrackBar, K::TrackBar, "Helix Cylinder Radius", 0, 0),
            win::TemplateControl(kPageTrackBar + 1, K::TrackBar, "Beta Sheet Thickness", 1, 0),
            win::TemplateControl(kPageTrackBar + 2, K::TrackBar, "Beta Sheet Width", 2, 0),
            win::TemplateControl(kPageTrackBar + 3, K::TrackBar, "Random Coil Radius", 3, 0),
            win::TemplateControl(kHelixClosedBox, K::CheckBox, "Close Helix Cylinders", 4, 0),
            win::TemplateControl(kPageDefault, K::Button, "Default", 5, 0)});
}

// The page procedure keeps a reference to parts, so the object must outlive the sheet. The
// constexpr tables above have static storage and meet this; a temporary would be left dangling.
win::PropertySheetPage Page(int number, const char* title, const PageParts& parts) {
  win::PropertySheetPage page;
  page.templateNumber = number;
  page.title = title;
  // F1 opens the help of the page's dialog; the Help button the contents.
  page.proc = WithPageHelp([&parts](win::WindowHandle dialog, uint32_t message, win::WParam w,
                                    win::LParam l) { return RunPage(parts, dialog, message, w, l); },
                           number);
  return page;
}

intptr_t RunSheet(win::WindowHandle owner, std::vector<win::PropertySheetPage> pages) {
  RenderingSheetData& s = RenderingSheetState();
  s.saved = CurrentValues();
  // Replaces the view's flags with the word last applied on the sticks page, adding the ribbon
  // flag under OpenGL. This must come before the copy to pending, so that both sets start out
  // equal.
  s.saved.flags = s.sticksFlags | (IsOpenGlRendering() ? kViewRibbons : 0);
  s.pending = s.saved;
  win::PropertySheetHeader header;
  header.owner = owner;
  header.caption = "Rendering Options";
  header.pages = std::move(pages);
  header.hasHelpButton = true;
  // The call returns once the sheet is closed. The redraw that follows is requested whatever the
  // result, since pages may have applied changes before a cancel.
  const intptr_t result = win::PropertySheet(header);
  RequestRedraw();
  return result;
}

}  // namespace

// Rounds to the nearest step and keeps the result on the bar. With a step of 0.01 and a maximum of
// 200, 0.254 gives 25 and 3.0 gives 200. Clamping happens while the number is still a double, so a
// huge value cannot overflow the conversion to int.
int TrackPositionOf(double value, TrackScale scale) {
  const double position = std::round(value / scale.perPosition);
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(scale.maximum)));
}

// The inverse of TrackPositionOf up to rounding: with a step of 0.01, 0.254 goes to position 25
// and comes back as 0.25. The pages call it only after a bar was moved, so an untouched value
// keeps its exact form.
double TrackValueOf(int position, TrackScale scale) { return position * scale.perPosition; }

// Widths 0 and 1 both show at position 1, and 30 shows at 25.
int StickWidthPosition(int32_t width) { return std::clamp(width == 0 ? 1 : width, 1, 25); }
// Position 1 gives width 0, so a stored width of 1 becomes 0 once the bar is moved and put back;
// positions 2 to 25 are the width itself.
int32_t StickWidthOf(int position) { return position <= 1 ? 0 : std::min(position, 25); }

// Returns the applied factors, not the pending ones. A change made through the reference reaches
// the backbone only after PassRibbonFactorsToBackbone.
RibbonFactors& GetRibbonFactors() { return RenderingSheetState().ribbon; }

// Copies the factors, so it has to be called again after each change to them. It does not
// invalidate the backbone; RibbonApply does that itself.
void PassRibbonFactorsToBackbone() {
  const RibbonFactors& r = RenderingSheetState().ribbon;
  BackboneDrawSettings& backbone = GetBackboneDrawSettings();
  backbone.helixCylinderRadius = r.helixRadius;
  backbone.betaSheetThickness = r.sheetThickness;
  backbone.betaSheetWidth = r.sheetWidth;
  backbone.randomCoilRadius = r.coilRadius;
  backbone.closeHelixCylinders = r.helixClosed;
}
// These are the applied factors; StoreQuality is the place that also hands them to the drawing
// code.
QualityFactors& GetQualityFactors() { return RenderingSheetState().quality; }

void SetStickWidth(int32_t width) { SetVariableFromInteger(kItemStickPixelWidth, width); }

// The sheet for the GDI renderer has five pages and uses the plain stick, ball and cylinder
// templates.
intptr_t RunRenderingSheetGdi(win::WindowHandle owner) {
  return RunSheet(owner, {Page(kRenderingMethodPage, "Rendering Method", kMethodPage),
                          Page(kSticksPage, "Sticks", kSticksParts), Page(kBallsPage, "Balls", kBallsParts),
                          Page(kCylindersPage, "Cylinders", kCylindersParts),
                          Page(kSpheresPage, "Overlapping Spheres", kSpheresParts)});
}

// The OpenGL sheet reuses the same page parts with its own line, ball and cylinder templates, and
// adds tubes, quality and ribbon pages.
intptr_t RunRenderingSheetGl(win::WindowHandle owner) {
  return RunSheet(owner, {Page(kRenderingMethodPage, "Rendering Method", kMethodPage),
                          Page(kVectorLinePage, "Vector and Line Options", kSticksParts),
                          Page(kBallsGlPage, "Balls", kBallsParts),
                          Page(kCylindersGlPage, "Cylinders", kCylindersParts),
                          Page(kSpheresPage, "Overlapping Spheres", kSpheresParts),
                          Page(kTubesPage, "Tubes", kTubesParts), Page(kQualityPage, "Rendering Quality", kQualityParts),
                          Page(kRibbonPage, "Ribbon-Like Structures", kRibbonParts)});
}

void RegisterRenderingSheet() {
  // The templates come first because the pages opened by the menu command refer to them by number.
  RegisterRenderingTemplates();
  RegisterMenuCommand({.id = kMenuDisplayRendering,
                       .caption = "&Rendering...",
                       .place = {MenuBarMenu::Display, 1, 0},
                       .handler = [](int32_t) {
                         const win::WindowHandle owner = GetMainWindowHandle();
                         // The renderer is looked up when the command runs, so the sheet matches
                         // the one in use at that moment.
                         if (IsOpenGlRendering())
                           RunRenderingSheetGl(owner);
                         else
                           RunRenderingSheetGdi(owner);
                       }});
}

// Puts the remembered stick flags back to 8 and the quality and ribbon factors to their defaults,
// together with both sets of sheet values.
void ResetRenderingSheet() { RenderingSheetState() = RenderingSheetData{}; }

}  // namespace view
