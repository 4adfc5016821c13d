// The GDI drawing of the molecule: the dispatcher, the sticks renderer, the
// markers pass and the residue labels.
#include "view/gdi_molecule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "command/ui_helpers.h"
#include "core/element_access.h"
#include "core/error_frames.h"
#include "core/rings.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/input_state.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "view/annotations.h"
#include "view/chirality_mark_drawing.h"
#include "view/backbone.h"
#include "view/display_state.h"
#include "view/dot_surfaces.h"
#include "view/plotted_values.h"
#include "view/printing.h"
#include "view/ring_overlays.h"
#include "view/scale_to_fit.h"
#include "view/software_renderer.h"
#include "view/view_labels.h"
#include "view/view_overlays.h"
#include "view/view_roles.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

constexpr int32_t kCoordinateLimit = 32767;
constexpr int kDashedPen = 0x10;
constexpr int kThickPen = 0x20;
constexpr int kWidePens = 0x30;

struct GdiMoleculeState {
  BondSpacing spacing{3, 2};
  LabelMetrics metrics;
  // The atoms projected in the current pass: each at most once.
  std::unordered_set<const AtomNode*> projected;
  bool stereoPass = false;
};

GdiMoleculeState& GdiMoleculeModule() {
  static GdiMoleculeState state;
  return state;
}

bool IsHydrogen(const AtomNode* atom) { return atom->element == 0 || atom->element == 1; }

// The walk is in memory order: the atom made first comes first.
bool Precedes(const AtomNode* a, const AtomNode* b) { return a->serial < b->serial; }

void ProjectForPass(AtomNode* atom) {
  if (!GdiMoleculeModule().projected.insert(atom).second) return;
  if (GdiMoleculeModule().stereoPass)
    ProjectStereoPoint(&atom->point);
  else
    ProjectIfNeeded(&atom->point);
}

// Projects the atom for this pass; false when depth clipping cuts it away.
bool ProjectAndKeep(AtomNode* atom) {
  ProjectForPass(atom);
  return !IsPointClipped(atom->point);
}

// The pen of an atom's own colour: the colour byte, 127 meaning bond-color
// and then -1 the element colour; the wide variant with a stick width.
int AtomPen(const AtomNode* atom) {
  int32_t colour = static_cast<int32_t>(atom->point.colourWord & kColourIndexMask);
  if (colour == static_cast<int32_t>(kColourByElement)) {
    colour = GetAtomColor();
    if (colour == -1) colour = element_access::Colour(atom->element);
  }
  if (GetStickPixelWidth() != 0 && colour >= 0 && colour < 16) colour |= kWidePens;
  return colour;
}

// The pen of the selection: its colour (wide with a stick width), or with no
// selection colour the current pen's colour drawn thick.
int SelectionPen() {
  const int32_t selection = GetSelectionColor();
  if (selection == -1) return (GetCurrentPenIndex() & 15) | kThickPen;
  if (GetStickPixelWidth() != 0 && selection < 16) return selection | kWidePens;
  return selection;
}

// Keeps the direction from the origin while bringing both coordinates within
// the range GDI coordinates can take.
gdi::Point ClampedScreenPoint(int64_t x, int64_t y) {
  double fx = static_cast<double>(x), fy = static_cast<double>(y);
  if (std::fabs(fx) > kCoordinateLimit) {
    const double k = kCoordinateLimit / std::fabs(fx);
    fx *= k;
    fy *= k;
  }
  if (std::fabs(fy) > kCoordinateLimit) {
    const double k = kCoordinateLimit / std::fabs(fy);
    fx *= k;
    fy *= k;
  }
  return {static_cast<int32_t>(fx), static_cast<int32_t>(fy)};
}

gdi::Point ClampedAtomPoint(const AtomNode* atom) { return ClampedScreenPoint(atom->point.screenX, atom->point.screenY); }

void Line(gdi::Dc& dc, gdi::Point from, gdi::Point to) {
  gdi::MoveToEx(dc, from.x, from.y, nullptr);
  gdi::LineTo(dc, to.x, to.y);
}

void ShiftedLine(gdi::Dc& dc, gdi::Point from, gdi::Point to, int32_t dx, int32_t dy) {
  Line(dc, {from.x + dx, from.y + dy}, {to.x + dx, to.y + dy});
}

// An ellipse of the given radii around the point, when its box meets the view.
void MarkEllipse(gdi::Dc& dc, gdi::Point at, int32_t rx, int32_t ry) {
  const ViewRect& r = GetViewRect();
  const int32_t left = at.x - rx, top = at.y - ry, right = at.x + rx, bottom = at.y + ry;
  if (right < r.left || left > r.right || bottom < r.top || top > r.bottom) return;
  gdi::Ellipse(dc, left, top, right, bottom);
}

// A number written at a bond's middle as the labels show it ("%.5g").
void BondLabel(gdi::Dc& dc, gdi::Point at, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5g", value);
  gdi::TextOut(dc, at.x, at.y, text);
}

double DisplayedBondOrder(const AtomNode* a, const AtomNode* b, int stored) {
  ComputationState& results = ComputationStateRole().Get();
  if (results.TotalEnergy() != 0.0) return results.ComputedBondOrder(a->number + 1, b->number + 1);
  return stored;
}

void DrawBondLabels(gdi::Dc& dc, const AtomNode* a, const AtomNode* b, int neighbour, int order, gdi::Point at) {
  const BondLabelMasks masks = GetBondLabelMasks(a);
  const uint16_t bit = static_cast<uint16_t>(1u << neighbour);
  if ((masks.length & bit) != 0) {
    const Vector3 d{a->point.x - b->point.x, a->point.y - b->point.y, a->point.z - b->point.z};
    BondLabel(dc, at, VectorLength(d));
  }
  if ((masks.order & bit) != 0) BondLabel(dc, at, DisplayedBondOrder(a, b, order));
}

// The lines of one bond with the current pen, from `from` to `to`.
void StrokeBond(gdi::Dc& dc, AtomNode* a, AtomNode* b, int order, gdi::Point from, gdi::Point to) {
  const DisplayState& ds = GetDisplayState();
  if (ds.showMultipleBonds != 0 && order >= 2 && GetCurrentPenIndex() < kThickPen) {
    // Taken from the later atom towards the earlier one, so both halves of
    // a bond get the same offset.
    const AtomNode* later = Precedes(a, b) ? b : a;
    const AtomNode* earlier = later == a ? b : a;
    const gdi::Point pl = ClampedAtomPoint(later), pe = ClampedAtomPoint(earlier);
    const PixelOffset o = GetMultipleBondOffset(pe.x - pl.x, pe.y - pl.y);
    if (order == kBondAromatic) {
      Line(dc, from, to);
      if (!(ds.showAromaticRings != 0 && IsBondInRing(a, b))) {
        PushPen(dc, (GetCurrentPenIndex() & 15) | kDashedPen);
        ShiftedLine(dc, from, to, o.x, o.y);
        PopPen(dc);
      }
      return;
    }
    if (order == 2) {
      const int32_t hx = o.x >> 1, hy = o.y >> 1;
      ShiftedLine(dc, from, to, -hx, -hy);
      ShiftedLine(dc, from, to, -hx + o.x, -hy + o.y);
      return;
    }
    int32_t sx = 0, sy = 0;
    for (int i = 0; i < order; ++i) {
      ShiftedLine(dc, from, to, sx, sy);
      sx = -sx;
      sy = -sy;
      if (i % 2 == 0) {
        sx += o.x;
        sy += o.y;
      }
    }
    return;
  }
  Line(dc, from, to);
}

// Draws the bonds of `a` (draw set) or only walks them; answers whether any
// bond was found and whether one was drawn in the selection pen.
struct BondWalk {
  bool bonded = false;
  bool selectionBond = false;
};

BondWalk WalkBonds(gdi::Dc* dc, AtomNode* a, int atomPen) {
  BondWalk walk;
  const DisplayState& ds = GetDisplayState();
  const gdi::Point pa = ClampedAtomPoint(a);
  for (int i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i) {
    AtomNode* b = a->neighbours[i];
    if (b == nullptr || !IsAtomShownGdi(b) || !ProjectAndKeep(b)) continue;
    walk.bonded = true;
    const int order = a->bondOrders[i];
    if (order == 0) {
      if (ds.showHydrogenBonds != 0 && Precedes(a, b) && dc != nullptr) {
        PushPen(*dc, (GetForegroundColor() & 15) | kDashedPen);
        Line(*dc, pa, ClampedAtomPoint(b));
        PopPen(*dc);
      }
      continue;
    }
    int endPen = AtomPen(b);
    bool pushed = false;
    if ((a->flags & kAtomSelected) != 0 && (b->flags & kAtomSelected) != 0) {
      endPen = SelectionPen();
      if (dc != nullptr) PushPen(*dc, endPen);
      pushed = true;
      walk.selectionBond = true;
    }
    if (dc != nullptr) {
      if (HasChiralityMarkOnBond(a, b)) {
        if (Precedes(a, b)) DrawChiralityMarkGdi(*dc, a, (pushed ? endPen : atomPen) & 15, b, endPen & 15);
      } else {
        const gdi::Point pb = ClampedAtomPoint(b);
        const bool whole = endPen == GetCurrentPenIndex();
        if (!whole || Precedes(a, b)) {
          const gdi::Point middle{(pa.x + pb.x) >> 1, (pa.y + pb.y) >> 1};
          if (Precedes(a, b)) DrawBondLabels(*dc, a, b, i, order, middle);
          StrokeBond(*dc, a, b, order, pa, whole ? pb : middle);
        }
      }
      if (pushed) PopPen(*dc);
    }
  }
  return walk;
}

// The marks of one atom after its bonds: the selection ellipse and the
// small ellipse of an atom without bonds.
void AtomMarks(gdi::Dc& dc, const AtomNode* a, const BondWalk& walk) {
  const LabelMetrics& m = GdiMoleculeModule().metrics;
  const gdi::Point p = ClampedAtomPoint(a);
  if ((a->flags & kAtomSelected) != 0 && !walk.selectionBond) {
    PushPen(dc, SelectionPen());
    MarkEllipse(dc, p, m.markX, m.markY);
    PopPen(dc);
  }
  if (!walk.bonded) MarkEllipse(dc, p, m.smallMarkX, m.smallMarkY);
}

bool SystemHasMolecule() {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkChildren, kMaskMolecule);
  return NextWalkNode(&w) != nullptr;
}

void BeginPass(gdi::Dc* dc, bool stereo) {
  GdiMoleculeModule().projected.clear();
  GdiMoleculeModule().stereoPass = stereo;
  ResetPenStack();
  if (dc != nullptr) {
    GdiMoleculeModule().spacing = ComputeBondSpacing(*dc);
    gdi::SetTextColor(*dc, ColorIndexToRgb(GetBackgroundColor() ^ 7));
    gdi::SetBkColor(*dc, ColorIndexToRgb(GetBackgroundColor()));
    gdi::SetBkMode(*dc, gdi::TRANSPARENT);
  }
}

// The sticks walk: with `draw` the bonds and marks of every shown atom, else
// only the projection (and, with a DC, the marks of atoms drawn as sticks).
void SticksWalk(gdi::Dc* dc, bool draw) {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (IsPrintCancelled()) break;
    auto* a = static_cast<AtomNode*>(node);
    if (!IsAtomShownGdi(a) || !ProjectAndKeep(a)) continue;
    const int pen = AtomPen(a);
    if (dc != nullptr) PushPen(*dc, pen);
    const BondWalk walk = WalkBonds(draw ? dc : nullptr, a, pen);
    if (dc != nullptr && (draw || a->renderMethod == kMethodSticks)) AtomMarks(*dc, a, walk);
    if (dc != nullptr) PopPen(*dc);
  }
}

bool IsPlotShown() { return PlottedGridsRole()->IsSurfaceShown(); }

}  // namespace

bool IsAtomShownGdi(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0 || IsHiddenUnitedHydrogen(atom)) return false;
  if (!IsHydrogen(atom)) return true;
  const DisplayState& ds = GetDisplayState();
  return ds.showHydrogens != 0 || (ds.showHydrogenBonds != 0 && atom->neighbourCount > 1);
}

PixelOffset GetMultipleBondOffset(int32_t dx, int32_t dy) {
  const int32_t s = GdiMoleculeModule().spacing.straight, g = GdiMoleculeModule().spacing.diagonal;
  if (dy > 0) {
    if (dx > 0) return dx > dy ? PixelOffset{0, s} : PixelOffset{-g, g};
    return dy > -dx ? PixelOffset{-s, 0} : PixelOffset{-g, -g};
  }
  if (dx <= 0) return dy > dx ? PixelOffset{0, -s} : PixelOffset{g, -g};
  return -dy > dx ? PixelOffset{s, 0} : PixelOffset{g, g};
}

BondSpacing ComputeBondSpacing(gdi::Dc& dc) {
  int32_t size = 0;
  if ((GetRenderOutputFlags() & (kOutputMetafile | kOutputPrinter)) != 0) {
    const ViewRect& r = GetViewRect();
    size = std::min(r.right - r.left, r.bottom - r.top);
  } else if (gdi::GetDeviceCaps(dc, gdi::TECHNOLOGY) == gdi::DT_RASDISPLAY) {
    return {3, 2};
  } else {
    size = std::min(gdi::GetDeviceCaps(dc, gdi::VERTRES), gdi::GetDeviceCaps(dc, gdi::HORZRES));
  }
  const double ratio = GetDisplayState().bondSpacingDisplayRatio;
  BondSpacing spacing{static_cast<int32_t>(size * ratio), static_cast<int32_t>(size * ratio / 1.414)};
  spacing.straight = std::max(spacing.straight, 3);
  spacing.diagonal = std::max(spacing.diagonal, 2);
  return spacing;
}

void InitLabelMetrics(gdi::Dc& dc) {
  const int32_t dpiX = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSX);
  const int32_t dpiY = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY);
  LabelMetrics& m = GdiMoleculeModule().metrics;
  m.markX = dpiX / 12;
  m.markY = dpiY / 12;
  m.smallMarkX = (dpiX / 12) / 2;
  m.smallMarkY = dpiY / 24;
}

const LabelMetrics& GetLabelMetrics() { return GdiMoleculeModule().metrics; }

void DrawSticksGdi(gdi::Dc& dc) {
  gdi::GdiHandle previousBrush;
  if (GetBackgroundBrush() != nullptr) previousBrush = gdi::SelectObject(dc, GetBackgroundBrush());
  ErrorFrame frame;
  try {
    BeginPass(&dc, IsStereo());
    if (SystemHasMolecule() && IsTypeTableAllowed()) EnsureAtomTypeTable();
    SticksWalk(&dc, true);
    if (IsTypeTableAllowed()) DrawResidueLabelsGdi(dc);
    if (GetDisplayState().showAromaticRings != 0) DrawRingCirclesGdi(dc);
  } catch (const NumberedError&) {
  }
  ResetPenStack();
  if (previousBrush != nullptr && (GetRenderOutputFlags() & kOutputMetafile) == 0)
    gdi::SelectObject(dc, previousBrush);
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  PopErrorFrame(1);
}

void DrawSticksGdiForGl(gdi::Dc* dc) {
  // With OpenGL on nothing is drawn: the walk only keeps the screen points.
  gdi::Dc* drawOn = IsOpenGlRendering() ? nullptr : dc;
  ErrorFrame frame;
  try {
    // The stereo pair is a drawing of the GDI path; the OpenGL view projects
    // its atoms plainly.
    BeginPass(drawOn, IsStereo() && !IsOpenGlRendering());
    SticksWalk(drawOn, false);
  } catch (const NumberedError&) {
  }
  ResetPenStack();
  PopErrorFrame(1);
}

void DrawMarkersGdi(gdi::Dc& dc) {
  const DisplayState& ds = GetDisplayState();
  const ProjectionCallback project = IsStereo() ? ProjectStereoPoint : ProjectIfNeeded;
  gdi::SetTextColor(dc, ColorIndexToRgb(GetBackgroundColor() ^ 7));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const int dashed = (GetForegroundColor() & 15) | kDashedPen;
  if (ds.showPeriodicBox != 0 && !IsPrintCancelled() && !IsPlotShown()) {
    PushPen(dc, GetContrastPenColor());
    DrawPeriodicBoxGdi(dc, project);
    PopPen(dc);
  }
  if (ds.showAxes != 0) {
    PushPen(dc, dashed);
    DrawInertialAxesGdi(dc, project);
    PopPen(dc);
  }
  if (ds.showDipoleMoment != 0) {
    PushPen(dc, dashed);
    DrawDipoleGdi(dc, project);
    PopPen(dc);
  }
  DrawBackboneGdi(dc, project);
  DrawModeVectorsGdi(dc, project);
  DrawGradientVectorsGdi(dc, project);
}

void DrawMoleculeGdi(gdi::Dc& dc) {
  ErrorFrame frame;
  int cursor = -1;
  try {
    const bool inFront = IsAnnotationLayerInFront();
    if (!inFront) DrawAnnotationsGdi(dc);
    const int32_t method = GetRenderMethod();
    const bool plot = IsPlotShown();
    const bool waits = !(method == kMethodTubes || (method == kMethodSticks && !plot));
    if (waits && !ComputationStateRole()->IsComputing()) cursor = platform::win::SetCursor(platform::win::IDC_WAIT);
    bool markers = false;
    const RenderingSettings& r = GetRenderingSettings();
    const DisplayState& ds = GetDisplayState();
    software_renderer::SoftwareSceneRequest scene;
    switch (method) {
      case kMethodSticks:
        if (plot) {
          scene.multipleBonds = ds.showMultipleBonds != 0;
          scene.ringsAsCircles = ds.showAromaticRings != 0;
          software_renderer::DrawSoftwareScene(dc, scene);
        } else {
          markers = !IsOpenGlRendering();
          if (IsStereo())
            DrawStereoPairGdi(dc);
          else
            DrawSticksGdi(dc);
        }
        break;
      case kMethodBalls:
        if (plot) {
          scene.atomMode = r.shadedBalls != 0 ? 3 : 2;
          scene.bondMode = 0;
          scene.radiusFactor = r.ballsRadius;
          software_renderer::DrawSoftwareScene(dc, scene);
        } else {
          software_renderer::DrawBallsGdi(dc);
        }
        break;
      case kMethodBallsAndCylinders:
        if (plot) {
          scene.atomMode = scene.bondMode = r.shadedBalls != 0 ? 3 : 2;
          scene.radiusFactor = r.ballsCylindersRadius;
          software_renderer::DrawSoftwareScene(dc, scene);
        } else {
          software_renderer::DrawBallsCylindersGdi(dc);
        }
        break;
      case kMethodOverlappingSpheres:
        if (plot) {
          scene.atomMode = r.shadedCpk != 0 ? 5 : 4;
          scene.bondMode = 0;
          scene.radiusFactor = 1.0;
          software_renderer::DrawSoftwareScene(dc, scene);
        } else {
          software_renderer::DrawSpheresGdi(dc);
        }
        break;
      case kMethodTubes:
        // A box inside a paint would come back at every repaint: the status
        // line says it once per paint instead.
        ShowStatusText(kStatusNoTubesInGdi);
        break;
      case kMethodDots:
        markers = true;
        DrawDotSurfacesGdi(dc);
        break;
      case kMethodSticksAndDots:
        markers = true;
        DrawSticksGdi(dc);
        DrawDotSurfacesGdi(dc);
        break;
      default: break;
    }
    if (markers) DrawMarkersGdi(dc);
    if (!IsStereo()) DrawPlottedValuesGdi(dc);
    if (inFront) DrawAnnotationsGdi(dc);
  } catch (const NumberedError&) {
  }
  if (cursor != -1) platform::win::SetCursor(cursor);
  PopErrorFrame(1);
}

void ResetGdiMolecule() { GdiMoleculeModule() = GdiMoleculeState{}; }

}  // namespace view
