// Display state: applying rendering choices, colours, appearance rules and
// the paint flags. The command-language variables are registered in
// display_variables.cpp.
#include "view/display_state.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <unordered_map>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "platform/win/window_system.h"
#include "core/element_access.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "softrender/pen_palette.h"
#include "softrender/shading_palette.h"
#include "view/gl_scene.h"
#include "view/display_internal.h"
#include "view/backbone.h"
#include "view/gl_backbone_helpers.h"
#include "view/plotted_values.h"
#include "view/software_renderer.h"
#include "view/view_roles.h"
#include "lexory/ids.h"

namespace view {

namespace gdi = platform::gdi;

namespace {



// Holds the state behind the display functions: the DisplayState record and the switch between
// software and OpenGL drawing. Setters for view flags and methods meet in ApplyRendering, which
// compares the new flags with the stored ones, announces changed items and marks the view invalid.
// The openGl switch decides there whether a method becomes the global setting or is written to
// atoms. Colour and style getters then combine these settings with each atom's own values.
struct DisplayModule {
  DisplayState state;
  bool openGl = false;
};

// The function-local static is built on the first call, so the state can be used during start-up
// whatever order other static objects are built in.
DisplayModule& DisplayStateModule() {
  static DisplayModule module;
  return module;
}

DisplayState& ModuleDisplayState() { return DisplayStateModule().state; }
RenderingSettings& R() { return GetRenderingSettings(); }

void AnnounceDisplayItem(int32_t item) { NotifyStateVariableChanged(item); }

// While invalidation is suspended the first call does nothing, but a redraw is still requested.
void Redraw() {
  InvalidateView();
  RequestRedraw();
}

// Element 0 counts as hydrogen here, not only element 1.
bool IsHydrogenElement(const AtomNode* atom) { return atom->element == 0 || atom->element == 1; }

// Calls `visit` for every atom of the workspace.
template <typename Visit>
void ForEachAtom(Visit visit) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) visit(static_cast<AtomNode*>(node));
}

bool AnyAtomSelected() {
  bool any = false;
  ForEachAtom([&](AtomNode* atom) { any = any || (atom->flags & kAtomSelected) != 0; });
  return any;
}

// The atoms of the selection, or of the workspace when the selection holds none.
template <typename Visit>
void ForEachTargetAtom(Visit visit) {
  // The selection is checked once before the visiting walk, so the choice between selection and
  // workspace stays fixed even if a visit changes atom flags. The price is a second walk over all
  // atoms.
  const bool selected = AnyAtomSelected();
  ForEachAtom([&](AtomNode* atom) {
    if (!selected || (atom->flags & kAtomSelected) != 0) visit(atom);
  });
}

template <typename Visit>
void ForEachChosenResidue(Visit visit) {
  // Residues that hold a selected atom; every residue when none does.
  bool anySelected = false;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskResidues);
  // Residues are gathered first and visited after the walk has ended, so a visit cannot disturb
  // the walker.
  std::vector<ResidueNode*> all, chosen;
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* residue = static_cast<ResidueNode*>(node);
    all.push_back(residue);
    bool has = false;
    // Only direct children of the residue are examined, so an atom nested deeper would not make it
    // chosen.
    for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling)
      if (child->kind == kAtomNodeType && (static_cast<AtomNode*>(child)->flags & kAtomSelected) != 0) has = true;
    if (has) {
      anySelected = true;
      chosen.push_back(residue);
    }
  }
  for (ResidueNode* residue : anySelected ? chosen : all) visit(residue);
}

// Writes the stored flags without announcing or redrawing; ApplyRendering does both around its
// calls.
void SetFlagBit(int32_t bit, bool on) {
  if (on)
    R().viewFlags |= bit;
  else
    R().viewFlags &= ~bit;
}

}  // namespace

DisplayState& GetDisplayState() { return ModuleDisplayState(); }

void ResetDisplayState() {
  DisplayStateModule().state = DisplayState{};
  DisplayStateModule().openGl = false;
  ResetRenderingSettings();
}

// Keeps two records of the mode in step: the module's switch, which the code here tests, and the 0
// or 1 in the rendering settings.
void SetOpenGlRendering(bool on) {
  DisplayStateModule().openGl = on;
  R().renderUsingOpenGl = on ? 1 : 0;
}
bool IsOpenGlRendering() { return DisplayStateModule().openGl; }

// ---- Rendering ------------------------------------------------------------------------------

void ApplyRendering(int32_t method, int32_t newFlags) {
  // Exclusive or leaves a bit set just where old and new flags differ: stored 0101 and new 0110
  // give 0011. It is taken before any flag is written, since the steps below overwrite viewFlags
  // one bit at a time.
  const int32_t changed = R().viewFlags ^ newFlags;
  // Saved before the method can be overwritten and stored at the end. A call that changes only
  // flags therefore makes the previous method equal to the current one.
  const int32_t previous = R().renderMethod;
  if (!DisplayStateModule().openGl) {
    if (method != kMethodNoChange) R().renderMethod = method;
  } else {
    // In OpenGL mode the method goes to the target atoms and the global setting stays untouched.
    // Sticks and dots is stored as plain sticks because ApplyRenderingToAtoms sets the dots
    // separately, from addDots.
    ApplyRenderingToAtoms(method == kMethodSticksAndDots ? kMethodSticks : method);
  }
  if (changed & kViewStereo) {
    SetViewport(GetViewRect(), GetViewAspect(), false);
    SetFlagBit(kViewStereo, (newFlags & kViewStereo) != 0);
    AnnounceDisplayItem(kItemShowStereo);
    if (DisplayStateModule().openGl && GetGlScene() != nullptr) SetGlStereo((newFlags & kViewStereo) != 0 ? 1 : 0);
  }
  if (changed & kViewPerspective) {
    // The order matters: the scale is taken out of a copy of the matrix under the old projection
    // mode, the mode is switched, and the scale is put back under the new mode before the matrix
    // is stored.
    AffineMatrix view = GetViewMatrix();
    RemoveViewScale(&view, false);
    SetFlagBit(kViewPerspective, (newFlags & kViewPerspective) != 0);
    SetPerspectiveMode((newFlags & kViewPerspective) != 0);
    ApplyViewScale(&view, false);
    SetViewMatrix(view);
    AnnounceDisplayItem(kItemShowPerspective);
  }
  // With OpenGL the ribbon bit is simply stored. In software mode a change is also announced and
  // the backbone invalidated.
  if (DisplayStateModule().openGl) {
    SetFlagBit(kViewRibbons, (newFlags & kViewRibbons) != 0);
  } else if (changed & kViewRibbons) {
    SetFlagBit(kViewRibbons, (newFlags & kViewRibbons) != 0);
    AnnounceDisplayItem(kItemShowRibbons);
    InvalidateBackbone();
  }
  // The rebuild bit is a request to this call, not a lasting setting: only individually named bits
  // are copied into viewFlags, so it is never stored here.
  bool rebuild = (newFlags & kViewRebuildNow) != 0;
  const struct {
    int32_t bit;
    int32_t item;
  } announced[] = {{kViewIrVectors, kItemShowVibrationVectors},
                   {kViewWedges, kItemShowStereoWedges},
                   {kViewGradients, kItemShowGradient}};
  // A change in any of these three bits forces a rebuild even when the caller did not ask for one.
  // Stereo, perspective and ribbon changes rely on the caller passing the rebuild bit.
  for (const auto& a : announced) {
    if ((changed & a.bit) == 0) continue;
    SetFlagBit(a.bit, (newFlags & a.bit) != 0);
    AnnounceDisplayItem(a.item);
    rebuild = true;
  }
  if (rebuild) {
    InvalidateView();
    RequestRedraw();
    MarkViewChanged(false);
  }
  ModuleDisplayState().previousMethod = previous;
}

void SetRenderingMethodRedraw(int32_t method, int32_t rebuild) {
  ApplyRendering(method, R().viewFlags | (rebuild ? kViewRebuildNow : 0));
}

namespace {
// Builds the complete flag word with a single view bit altered, because ApplyRendering takes the
// full new state and would switch off any flag left out.
void ApplyFlagBit(int32_t bit, bool on, bool rebuild) {
  int32_t flags = on ? (R().viewFlags | bit) : (R().viewFlags & ~bit);
  ApplyRendering(R().renderMethod, flags | (rebuild ? kViewRebuildNow : 0));
}
}  // namespace

void SetStereo(bool on) { ApplyFlagBit(kViewStereo, on, true); }
void SetRibbons(bool on, bool rebuild) { ApplyFlagBit(kViewRibbons, on, rebuild); }
void SetPerspectiveBit(bool on, bool rebuild) { ApplyFlagBit(kViewPerspective, on, rebuild); }
// No rebuild is requested, yet a real change still redraws, because ApplyRendering treats the
// wedge bit as one that forces a rebuild.
void SetWedges(bool on) { ApplyFlagBit(kViewWedges, on, false); }
void ToggleStereo() { SetStereo(!IsStereo()); }
void TogglePerspective(bool rebuild) { SetPerspectiveBit(!IsPerspective(), rebuild); }

// Treats the mask as one switch: if value shares any bit with it, the whole mask is set, otherwise
// all of it is cleared. Mask 6 with value 2 sets both bits. Nothing is announced or redrawn.
void SetViewFlagBits(int32_t mask, int32_t value) {
  if ((mask & value) != 0)
    R().viewFlags |= mask;
  else
    R().viewFlags &= ~mask;
}

bool IsStereo() { return (R().viewFlags & kViewStereo) != 0; }
bool IsRibbons() { return (R().viewFlags & kViewRibbons) != 0; }
bool IsPerspective() { return (R().viewFlags & kViewPerspective) != 0; }
bool IsWedgesShown() { return (R().viewFlags & kViewWedges) != 0; }
bool IsIrVectorsShown() { return (R().viewFlags & kViewIrVectors) != 0; }
// The flag alone is not enough: without gradient data this reports false, though the stored bit
// stays on.
bool IsGradientShown() {
  return (R().viewFlags & kViewGradients) != 0 && ComputationStateRole()->HasGradientData();
}

// Stores the method only; unlike ApplyRendering it touches neither atoms, the previous method nor
// the view.
void SetRenderMethodValue(int32_t method) { R().renderMethod = method; }
int32_t GetPreviousRenderMethod() { return ModuleDisplayState().previousMethod; }
int32_t GetSecondaryStructureRendering() { return ModuleDisplayState().secondaryStructureRendering; }
void SetSecondaryStructureRenderingValue(int32_t style) { ModuleDisplayState().secondaryStructureRendering = style; }
int32_t GetAddDots() { return ModuleDisplayState().addDots; }
void SetAddDots(int32_t on) { ModuleDisplayState().addDots = on != 0 ? 1 : 0; }

void ApplyRenderingToAtoms(int32_t method) {
  const int32_t dots = ModuleDisplayState().addDots;
  ForEachTargetAtom([&](AtomNode* atom) {
    // kMethodNoChange keeps each atom's own method, but the dot setting below is still written.
    if (method != kMethodNoChange) atom->renderMethod = method;
    atom->dotSurface = dots;
  });
}

int32_t GetResidueDisplayStyle(const ResidueNode* residue) {
  // A stored 0 means no style was ever set and reads as kRibbonNone.
  return residue->ribbonStyle == 0 ? kRibbonNone : residue->ribbonStyle;
}

void SetResidueDisplayStyle(ResidueNode* residue, int32_t style) {
  // Leaving early for an equal style avoids invalidating the backbone for nothing when many
  // residues are set in one pass.
  if (residue->ribbonStyle == style) return;
  residue->ribbonStyle = style;
  InvalidateBackbone();
}

void ApplyRenderingToResidues(int32_t style) {
  if (style == kRibbonNoChange) return;
  ForEachChosenResidue([&](ResidueNode* residue) { SetResidueDisplayStyle(residue, style); });
}

int32_t SharedResidueRendering() {
  // Here -1 stands for no residue seen yet, and is the result when the workspace has none. Equal
  // styles carry through; a differing one turns the answer into kRibbonNoChange.
  int32_t shared = -1;
  ForEachChosenResidue([&](ResidueNode* residue) {
    const int32_t style = GetResidueDisplayStyle(residue);
    shared = shared == -1 || shared == style ? style : kRibbonNoChange;
  });
  return shared;
}

void ApplyDefaultResidueRendering() {
  ForEachChosenResidue([&](ResidueNode* residue) {
    // Codes 0 to 6 each map to a ribbon style; any other code leaves the residue as it is.
    switch (residue->secondaryStructure) {
      case 0:
      case 3: SetResidueDisplayStyle(residue, kRibbonRandomCoil); break;
      case 1: SetResidueDisplayStyle(residue, kRibbonAlphaCylinder); break;
      case 6: SetResidueDisplayStyle(residue, kRibbonThin); break;
      case 2:
      case 4:
      case 5: SetResidueDisplayStyle(residue, kRibbonThick); break;
      default: break;
    }
  });
}

void RefreshShadingHighlight() {
  const int highlight = GetShadingHighlight();
  // Stops when the ramp already matches the highlight setting, so callers may call this freely.
  // Otherwise the new state is recorded and the old brushes freed before the ramp is rebuilt.
  if (highlight == GetRampHighlightState()) return;
  SetRampHighlightState(highlight);
  ModuleDisplayState().rampHighlight = highlight;
  software_renderer::FreeShadingBrushes(false);
  BuildShadingRamp(GetShadingBandCount());
}

// Swaps the current rendering with the remembered one, so a second call brings back the first set
// of values.
void RestoreLastRendering() {
  RenderingSettings& r = R();
  const LastRenderingSnapshot snap = r.lastRendering;
  // Captured before anything below changes the settings. The values are positional and must follow
  // the field order of LastRenderingSnapshot.
  LastRenderingSnapshot kept{r.renderMethod,     r.stickPixelWidth,     r.viewFlags,
                             r.colorCylindersByElement, r.shadedBalls, r.shadedCpk,
                             r.highlightedBalls, r.highlightedCpk,      r.ballsCylindersRadius,
                             r.cylindersRadius,  r.ballsRadius};
  r.colorCylindersByElement = snap.colorCylindersByElement;
  r.shadedBalls = snap.shadedBalls;
  r.shadedCpk = snap.shadedCpk;
  r.highlightedBalls = snap.highlightedBalls;
  r.highlightedCpk = snap.highlightedCpk;
  r.ballsCylindersRadius = snap.ballsCylindersRadius;
  r.cylindersRadius = snap.cylindersRadius;
  r.ballsRadius = snap.ballsRadius;
  // The remembered view flags and stick width return only with the sticks method. For other
  // methods the flags start at 0, so ApplyRendering switches off stereo, perspective, ribbons,
  // vectors, wedges and gradients.
  int32_t flags = 0;
  if (snap.method == kMethodSticks) {
    if (snap.stickWidth != r.stickPixelWidth) SetVariableFromInteger(kItemStickPixelWidth, snap.stickWidth);
    flags = snap.viewFlags;
  }
  ApplyRendering(snap.method, flags | kViewRebuildNow);
  RefreshShadingHighlight();
  // Set explicitly because in OpenGL mode ApplyRendering gives the method to atoms and leaves the
  // global setting alone.
  r.renderMethod = snap.method;
  r.lastRendering = kept;
}

// ---- Colours ----------------------------------------------------------------------------------

int32_t GetAtomColor() { return R().atomColor; }
int32_t GetBackgroundColor() { return R().backgroundColor; }
int32_t GetSelectionColor() { return R().selectionColor; }
int32_t GetForegroundColor() { return ModuleDisplayState().foregroundColor; }
int32_t GetContrastPenColor() { return ModuleDisplayState().contrastColor; }
int32_t GetContrastPenColor2() { return ModuleDisplayState().contrastColor; }
int32_t GetHelixColor() { return ModuleDisplayState().helixColor; }
int32_t GetBetaSheetColor() { return ModuleDisplayState().betaSheetColor; }
int32_t GetBetaTurnColor() { return ModuleDisplayState().betaTurnColor; }
int32_t GetRandomCoilColor() { return ModuleDisplayState().randomCoilColor; }
int32_t GetPositiveIsoColor() { return ModuleDisplayState().positivePlotColor; }
int32_t GetNegativeIsoColor() { return ModuleDisplayState().negativePlotColor; }

namespace {
// The colour is stored before the announcement so that listeners read the new value. The scene
// lists are invalidated as well as the view, since a redraw alone would reuse lists built with the
// old colour.
void SetStructureColor(int32_t* storage, int32_t item, int32_t color) {
  *storage = color;
  AnnounceDisplayItem(item);
  InvalidateSceneLists();
  Redraw();
}
}  // namespace

void SetHelixColor(int32_t color) { SetStructureColor(&ModuleDisplayState().helixColor, kItemHelixColor, color); }
void SetBetaSheetColor(int32_t color) { SetStructureColor(&ModuleDisplayState().betaSheetColor, kItemBetaSheetColor, color); }
void SetBetaTurnColor(int32_t color) { SetStructureColor(&ModuleDisplayState().betaTurnColor, kItemBetaTurnColor, color); }
void SetRandomCoilColor(int32_t color) { SetStructureColor(&ModuleDisplayState().randomCoilColor, kItemRandomCoilColor, color); }
// Unlike the structure colours, the two plot colours are stored without an announcement or redraw;
// the caller must see to those.
void SetPositiveIsoColor(int32_t color) { ModuleDisplayState().positivePlotColor = color; }
void SetNegativeIsoColor(int32_t color) { ModuleDisplayState().negativePlotColor = color; }

void SetDisplayColors(int32_t selection, int32_t atom, int32_t background, int32_t blackWhite) {
  // Created and checked before any colour is stored, so the old brush stays in place until a valid
  // new one exists.
  gdi::BrushHandle brush = gdi::CreateSolidBrush(ColorIndexToRgb(background));
  if (!brush) RaiseError(kErrResources);
  ModuleDisplayState().backgroundBrush = brush;
  RenderingSettings& r = R();
  // Each colour is compared first, so only items that really change are announced.
  if (r.atomColor != atom) {
    r.atomColor = atom;
    AnnounceDisplayItem(kItemBondColor);
  }
  if (r.selectionColor != selection) {
    r.selectionColor = selection;
    AnnounceDisplayItem(kItemSelectionColor);
  }
  if (r.backgroundColor != background) {
    r.backgroundColor = background;
    AnnounceDisplayItem(kItemWindowColor);
  }
  // Both colours are derived and must be recomputed whenever the background or atom colour
  // changes. Background 7 with atom colour 0 gives contrast 0 and foreground 0; background 7 with
  // atom colour -1 gives 2 and 0; background 0 gives 2 and 7.
  ModuleDisplayState().contrastColor = (background == 7 && atom == 0) ? 0 : 2;
  ModuleDisplayState().foregroundColor = background == 7 ? 0 : 7;
  if (blackWhite)
    ModuleDisplayState().outputFlags |= kOutputBlackWhite;
  else
    ModuleDisplayState().outputFlags &= ~kOutputBlackWhite;
  software_renderer::FreeShadingBrushes(false);
}

void InitDisplayColors() {
  if (!CreatePenPalette()) RaiseError(kErrResources);
  // Passing the current colours back announces nothing, as none differ, but it creates the
  // background brush, derives the foreground and contrast colours and clears the black-and-white
  // output flag.
  SetDisplayColors(R().selectionColor, R().atomColor, R().backgroundColor, 0);
}

bool IsLightBackground() { return IsLightBackgroundIndex(R().backgroundColor); }

void SetElementColor(int32_t item, int32_t element, int32_t color) {
  if (element < 1 || element > 103) RaiseError(kErrDefaultElementRange, GetItemName(item).c_str(), element, 1, 103);
  const ElementRecord* row = GetElementRecord(element);
  if (row == nullptr) return;
  // A colour of -1 asks for the default: the element's resource string is parsed into a temporary
  // record and only its colour is used, so the other fields of the live row stay untouched.
  if (color == -1) {
    ElementRecord fresh{};
    ParseElementRecord(kFirstElementString + static_cast<uint32_t>(element), &fresh);
    color = fresh.colour;
  }
  // The table hands out read-only rows, and this writes through to the shared one, so every later
  // lookup of the element sees the new colour.
  const_cast<ElementRecord*>(row)->colour = color;
  Redraw();
  // The new colour shows at once, not at the next idle moment.
  if (platform::win::IsWindow(GetMainWindowHandle())) platform::win::UpdateWindow(GetMainWindowHandle());
}

gdi::BrushHandle GetBackgroundBrush() { return ModuleDisplayState().backgroundBrush; }

void CreateViewPanelBrush(bool greyBackground) {
  // The light grey of three-dimensional edges, or the window colour.
  const uint32_t color = greyBackground ? 0xE3E3E3u : 0xFFFFFFu;
  ModuleDisplayState().viewPanelBrush = gdi::CreateSolidBrush(color);
}

gdi::BrushHandle GetViewPanelBrush() { return ModuleDisplayState().viewPanelBrush; }

int32_t GetRenderOutputFlags() { return ModuleDisplayState().outputFlags; }
void SetRenderOutputFlags(int32_t flags) { ModuleDisplayState().outputFlags = flags; }

// ---- Appearance rules ---------------------------------------------------------------------------

int32_t GetAtomColorIndex(const AtomNode* atom) {
  // The first match wins: selection colour for a selected atom, the atom's own colour, the global
  // atom colour, then the element's colour. A selection or global colour of -1 means none, so a
  // selected atom then looks like any other.
  const int32_t selection = R().selectionColor;
  if ((atom->flags & kAtomSelected) != 0 && selection != -1) return selection;
  const int32_t own = static_cast<int32_t>(atom->point.colourWord & kColourIndexMask);
  if (own != static_cast<int32_t>(kColourByElement)) return own;
  if (R().atomColor != -1) return R().atomColor;
  return element_access::Colour(atom->element);
}

BondColorPair GetBondColorPair(const AtomNode* a, const AtomNode* b) {
  // Follows the order of GetAtomColorIndex but leaves out the selection, which for a bond depends
  // on both ends.
  auto own = [](const AtomNode* atom) {
    const int32_t c = static_cast<int32_t>(atom->point.colourWord & kColourIndexMask);
    if (c != static_cast<int32_t>(kColourByElement)) return c;
    if (R().atomColor != -1) return R().atomColor;
    return element_access::Colour(atom->element);
  };
  BondColorPair pair{own(a), own(b)};
  // A bond counts as selected only when both its atoms are; with one end selected, both halves
  // keep their ordinary colours.
  if ((a->flags & kAtomSelected) != 0 && (b->flags & kAtomSelected) != 0) {
    const int32_t selection = R().selectionColor;
    if (selection != -1) {
      pair.first = pair.second = selection;
    } else {
      // With no selection colour, selection is marked in the index itself: the low four bits keep
      // the colour and 0x20 is added, so 9 becomes 41.
      pair.first = (pair.first & 15) | 0x20;
      pair.second = (pair.second & 15) | 0x20;
    }
  }
  return pair;
}

double GetAtomRadiusScale(int32_t style, const AtomNode* atom) {
  double scale = 1.0;
  switch (style) {
    case kMethodBallsAndCylinders: scale = 0.35; break;
    case kMethodOverlappingSpheres: scale = element_access::Radius(atom->element); break;
    case kMethodTubes: scale = 0.25; break;
    default: break;
  }
  // Matters chiefly for overlapping spheres, whose scale is the element's radius; the fixed scales
  // 0.25, 0.35 and 1.0 already lie within the limits.
  return std::clamp(scale, 0.25, 4.0);
}

AtomStyle GetAtomStyle(const AtomNode* atom) {
  const int32_t style = atom->renderMethod;
  AtomStyle out{0, GetAtomRadiusScale(style, atom)};
  switch (style) {
    // Dotted atoms show as their dots (and sticks): no body of their own.
    case kMethodSticks:
    case kMethodDots:
    case kMethodSticksAndDots: out.kind = 0; break;
    case kMethodBallsAndCylinders:
    case kMethodOverlappingSpheres: out.kind = 1; break;
    case kMethodTubes: out.kind = 2; break;
    default: out.kind = style - kMethodSticks; break;
  }
  return out;
}

AtomStyle GetBondStyle(const AtomNode* a, const AtomNode* b) {
  const int32_t sa = a->renderMethod;
  const int32_t sb = b->renderMethod;
  const double ra = GetAtomRadiusScale(sa, a);
  const double rb = GetAtomRadiusScale(sb, b);
  AtomStyle out{0, std::min(ra, rb)};
  // Sticks at either end win over every other style, including dots, so this test has to come
  // before the dots test.
  if (sa == kMethodSticks || sb == kMethodSticks || sa == kMethodSticksAndDots || sb == kMethodSticksAndDots) {
    out.kind = 1;
    return out;
  }
  // A bond that starts at an atom drawn as dots alone is not drawn.
  if (sa == kMethodDots) return out;
  if (sa == kMethodBallsAndCylinders || sb == kMethodBallsAndCylinders) {
    const double cylinder = 0.125;
    // GetAtomRadiusScale returns at least 0.25, so the first term is at least 0.2375 and the
    // cylinder value 0.125 decides. For two ball atoms, 0.95 times 0.35 is 0.3325, which is cut to
    // 0.125.
    out.radius = std::min(0.95 * std::min(ra, rb), cylinder);
  }
  // The first atom leads, so argument order can matter: balls then tubes gives kind 3, tubes then
  // balls gives kind 5.
  switch (sa) {
    case kMethodOverlappingSpheres:
      if (sb == kMethodOverlappingSpheres)
        out.kind = 0;
      else if (sb == kMethodTubes)
        out.kind = 5;
      else
        out.kind = 3;
      break;
    case kMethodBallsAndCylinders: out.kind = 3; break;
    case kMethodTubes: out.kind = 5; break;
    default: out.kind = sa - kMethodSticks; break;
  }
  return out;
}

namespace {
Vector3 Position(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }
}  // namespace

Vector3 ComputeMultipleBondOffsetVector(const AtomNode* a, const AtomNode* b) {
  // The later atom in memory order is the pivot.
  const AtomNode* pivot = a->serial > b->serial ? a : b;
  const AtomNode* other = pivot == a ? b : a;
  const Vector3 pq = SubtractVectors(Position(other), Position(pivot));
  Vector3 direction{0, 0, 0};
  bool found = false;
  // Takes the first usable neighbour of one end, skipping empty slots and the atom at the other
  // end. Once found is set, the loop stops and the second search does nothing.
  auto search = [&](const AtomNode* centre, const AtomNode* away) {
    for (int i = 0; i < centre->neighbourCount && !found; ++i) {
      const AtomNode* n = centre->neighbours[i];
      if (n == nullptr || n == away) continue;
      const double angle = BondAngle(Position(n), Position(pivot), Position(other));
      // The angle must lie more than 1 radian from both 0 and pi, roughly 57 to 123 degrees. A
      // near-straight neighbour would not define a plane: 120 degrees passes, 180 does not.
      if (std::fabs(angle) > 1.0 && std::fabs(angle - 3.14159265358979323846) > 1.0) {
        const Vector3 pn = SubtractVectors(Position(n), Position(pivot));
        // The double cross product leaves the part of pn at right angles to the bond, pointing to
        // the neighbour's side. With pq (1, 0, 0) and pn (-0.5, 0.87, 0) it gives (0, 0.87, 0).
        direction = CrossProduct(CrossProduct(pq, pn), pq);
        found = true;
      }
    }
  };
  search(pivot, other);
  search(other, pivot);
  // Without a usable neighbour, or with a vanishing direction that could not be normalised, a
  // perpendicular in the xy plane is used instead.
  if (!found || VectorLength(direction) < 0.001) {
    const double r = std::sqrt(pq.x * pq.x + pq.y * pq.y);
    if (std::fabs(pq.x) > 0.0001) {
      // The slope's sign turns the x part so the result is perpendicular to the bond: pq (3, 4, 0)
      // gives (-0.8, 0.6, 0), and (3, -4, 0) gives (0.8, 0.6, 0). A level bond gives (0, 1, 0).
      const double sign = (pq.y / pq.x) < 0 ? -1.0 : (pq.y / pq.x) > 0 ? 1.0 : 0.0;
      direction = {-sign * std::fabs(pq.y) / r, std::fabs(pq.x) / r, 0};
    } else {
      // Handles bonds with almost no x extent, including one along z, where dividing by pq.x or r
      // would fail.
      direction = {1, 0, 0};
    }
  }
  direction = NormalizeVector(direction);
  // The offset is about a fourteenth of the bond length, capped at 0.1: length 1.2 gives about
  // 0.086, and lengths above about 1.4 give 0.1.
  return ScaleVector(direction, std::min(0.1, 0.07143 * VectorLength(pq)));
}

// ---- Paint flags ----------------------------------------------------------------------------------

void InvalidateView() {
  // A request made while suspended is dropped, not remembered; after lifting the suspension the
  // caller must invalidate again if something changed.
  if (ModuleDisplayState().invalidationSuspended) return;
  ModuleDisplayState().viewInvalid = true;
  ModuleDisplayState().sceneChanged = true;
}
bool IsViewInvalid() { return ModuleDisplayState().viewInvalid; }
bool IsSceneChanged() { return ModuleDisplayState().sceneChanged; }
void SetSceneChanged(bool changed) { ModuleDisplayState().sceneChanged = changed; }
void SetPaintPending(bool pending) { ModuleDisplayState().paintPending = pending; }
bool IsPaintPending() { return ModuleDisplayState().paintPending; }
// Clears the two marks set by InvalidateView; the pending-paint flag is separate and keeps its
// value.
void MarkViewPainted() {
  ModuleDisplayState().viewInvalid = false;
  ModuleDisplayState().sceneChanged = false;
}
void SetInvalidationSuspended(bool suspended) { ModuleDisplayState().invalidationSuspended = suspended; }
bool IsRedisplayInhibited() { return ModuleDisplayState().redisplayInhibit > 0; }

// Counts nested requests to freeze the display, so it thaws only after as many decreases as
// increases.
void StepRedisplayInhibit(bool increase) {
  DisplayState& s = ModuleDisplayState();
  const int32_t before = s.redisplayInhibit;
  s.redisplayInhibit += increase ? 1 : -1;
  // A surplus decrease is held at 0 so it cannot cancel a later freeze; it is still announced
  // although the state stays unfrozen.
  if (s.redisplayInhibit < 0) {
    s.redisplayInhibit = 0;
    AnnounceDisplayItem(kItemFrozenDisplay);
  } else if ((before == 0) != (s.redisplayInhibit == 0)) {
    AnnounceDisplayItem(kItemFrozenDisplay);
  }
}

void SetTypeTableAllowed(bool allowed) { ModuleDisplayState().typeTableAllowed = allowed; }
bool IsTypeTableAllowed() { return ModuleDisplayState().typeTableAllowed; }

// ---- Small accessors --------------------------------------------------------------------------------

double GetHBondDistance() { return ModuleDisplayState().hbondDistance; }
void SetHBondDistance(double distance) { ModuleDisplayState().hbondDistance = distance; }
double GetHBondAngle() { return ModuleDisplayState().hbondAngle; }
void SetHBondAngle(double radians) { ModuleDisplayState().hbondAngle = radians; }
void SetIsosurfaceRenderType(int32_t type) { ModuleDisplayState().isosurfaceRenderType = type; }
int32_t GetIsosurfaceRenderType() { return ModuleDisplayState().isosurfaceRenderType; }
bool IsSlowErase() { return ModuleDisplayState().slowErase != 0; }
void SetSlowErase(bool on) { ModuleDisplayState().slowErase = on ? 1 : 0; }

void SetCpkMaxDoubleBufferAtoms(int32_t count) {
  // Zero is accepted; only negative counts raise the error.
  if (count < 0) RaiseError(kErrNegativeAtomLimit, count);
  ModuleDisplayState().cpkMaxDoubleBufferAtoms = count;
}

void OnStickWidthChanged(int32_t width) {
  // Widths outside 0 to 25 are ignored without an error.
  if (width > 25 || width < 0) return;
  // Widths 0 and 1 are treated as the same and stored as 0, so asking for 1 when 0 is set ends at
  // the comparison below without an announcement.
  if (width == 1) width = 0;
  RenderingSettings& r = R();
  if (width == r.stickPixelWidth) return;
  r.stickPixelWidth = width;
  AnnounceDisplayItem(kItemStickPixelWidth);
  if (!RecreateStickWidthPens(width)) return;
  Redraw();
}

// ---- Show and hide --------------------------------------------------------------------------------

void ShowAllAtoms() {
  ForEachAtom([](AtomNode* atom) {
    atom->flags &= ~kAtomHidden;
    // The colour index shares this word with the mark, so the bit is added with an or instead of
    // assigning the word.
    atom->point.colourWord |= kProjectAgain;
  });
  Redraw();
}

// Only adds hiding: a selected atom that was already hidden stays hidden, and with nothing
// selected every atom disappears.
void ShowSelectionOnly() {
  ForEachAtom([](AtomNode* atom) {
    if ((atom->flags & kAtomSelected) == 0) atom->flags |= kAtomHidden;
  });
  Redraw();
}

void HideSelection() {
  ForEachAtom([](AtomNode* atom) {
    if ((atom->flags & kAtomSelected) != 0) atom->flags |= kAtomHidden;
  });
  Redraw();
}

void UnhideSelection() {
  ForEachAtom([](AtomNode* atom) {
    if ((atom->flags & kAtomSelected) != 0) atom->flags &= ~kAtomHidden;
  });
  Redraw();
}

// Releases the brushes, the plotted data and the pens. Drawing again needs InitDisplayColors for
// the pens and background brush, and CreateViewPanelBrush for the panel brush.
void FreeDisplayResources() {
  ModuleDisplayState().viewPanelBrush.reset();
  ModuleDisplayState().backgroundBrush.reset();
  ClearPlottedValues();
  PlottedGridsRole()->ClearPlottedGrids();
  DeletePenPalette();
}

// Marks every atom of element 0 or 1 for projection again.
void MarkHydrogensForProjection() {
  ForEachAtom([](AtomNode* atom) {
    if (IsHydrogenElement(atom)) atom->point.colourWord |= kProjectAgain;
  });
}

}  // namespace view
