// Overlapping-sphere outlines: every atom a disk, farthest first; where its
// sphere interpenetrates one drawn before it, its visible outline is traced
// from arcs of its own circle and of the intersection curves, and filled
// flat or band by band.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/node_transforms.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/shading_palette.h"
#include "softrender/soft_primitives.h"
#include "softrender/soft_rounding.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// The shading bands of the view palette the scene draws with.
int SceneBandCount() { return std::clamp(GetShadingBandCount(), 0, kMaxShadingBands); }

// Atoms whose screen z differs from that of a group's first atom by no more than this are drawn in
// the same group and share one work block.
constexpr double kGroupDepth = 0.0001;

// Blocks from std::calloc must go back through std::free, so the default delete[] of unique_ptr
// cannot be used here.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using WorkBlock = std::unique_ptr<SphereWork[], FreeDeleter>;

// Returns n zeroed works without running constructors, or raises kErrResources. The zeroes leave
// every slot inactive until an arc or circle is stored in it.
WorkBlock AllocateWorks(int n) {
  auto* works = static_cast<SphereWork*>(std::calloc(static_cast<size_t>(n), sizeof(SphereWork)));
  if (works == nullptr) RaiseError(kErrResources);
  return WorkBlock(works);
}

// Copies made by AllocSphereWork are released through FreeMemory, unlike the calloc blocks above.
// The two deleters must not be swapped.
struct MemoryDeleter {
  void operator()(SphereWork* p) const { FreeMemory(p); }
};

}  // namespace

// Sets up the scene for the sphere style, projects the atoms, sorts them by depth and hands each
// undrawn one to DrawSphereGroup. A NumberedError ends the drawing early, but the clean-up after
// the catch still runs.
void DrawSoftwareSceneSpheres(gdi::Dc& dc) {
  SoftSceneContext* ctx = GetSoftScene();
  const int32_t flags = SoftViewStateRole()->OutputFlags();
  ctx->atomStyle = kSoftAtomSpheres;
  ctx->bondStyle = kSoftBondNone;
  ctx->showMultipleBonds = 0;
  ctx->radiusScale = 1.0;
  ctx->arcPointLimit = 51;
  ctx->outlinePointLimit = 83;
  BuildSoftAtomTable();
  if (IsPerspectiveMode()) SoftViewDrawingRole()->SwitchPerspectiveOff();
  const int32_t background = GetRenderingSettings().backgroundColor;
  gdi::SetTextColor(dc, ColorIndexToRgb(background ^ 7));
  gdi::SetBkColor(dc, ColorIndexToRgb(background));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  CopyViewToSoftScene();
  SoftFrameState& frame = GetSoftFrame();
  ErrorFrame errors;
  try {
    const bool paletteMode = GetViewPalette() != nullptr && (flags & kSoftOutputBlackWhite) == 0;
    if (paletteMode && (flags & kSoftOutputPrinterOrMetafile) == 0) gdi::SelectPalette(dc, GetViewPalette(), false);
    frame.usePalette = paletteMode ? 1 : 0;
    frame.offscreenDib = 0;
    frame.sceneDc = &dc;
    CopyAffineMatrix(&ctx->viewMatrix, GetViewMatrix());
    RemoveSoftScreenScale(ctx, 0);
    FitSoftSceneToRect(ctx);
    ApplySoftScreenScale(ctx, 1);
    PrepareSoftProjection(ctx);
    ProjectSoftAtoms(ctx->atoms, ctx->atomCount, ctx->radiusScale);
    // Sorting permutes these indices and leaves the atoms where they are, because the neighbour
    // lists refer to atoms by table index. Positions in the drawing order must therefore be turned
    // into atoms through this array.
    std::vector<int32_t> order(static_cast<size_t>(ctx->atomCount));
    for (int32_t i = 0; i < ctx->atomCount; ++i) order[static_cast<size_t>(i)] = i;
    SortAtomsByDepth(ctx->atoms, order.data(), ctx->atomCount);
    // Drawn marks left over from an earlier pass would make the loop skip atoms and make the
    // overlap search count spheres that are not on the picture yet.
    for (int32_t i = 0; i < ctx->atomCount; ++i) ctx->atoms[i].flags = 0;
    bool first = true;
    for (int32_t i = 0; i < ctx->atomCount; ++i) {
      // One group call can draw several atoms of equal depth, so those it has marked are passed
      // over here.
      if ((ctx->atoms[order[static_cast<size_t>(i)]].flags & kSoftAtomDrawn) != 0) continue;
      DrawSphereGroup(dc, ctx, i, ctx->atomCount, ctx->atoms, order.data(), first ? 1 : 0);
      first = false;
    }
  } catch (const NumberedError&) {
  }
  // The frame only borrows the caller's DC, so the pointer is cleared whether or not drawing
  // succeeded.
  frame.sceneDc = nullptr;
  PopErrorFrame(0);
}

// Draws the atom at position and the following atoms of practically the same depth, each as a
// whole disk, as a traced outline or not at all. Only the later members are tested for being on
// screen. The first call for a scene must pass first != 0, since that sets the search distance the
// others reuse.
void DrawSphereGroup(gdi::Dc& dc, SoftSceneContext* ctx, int32_t position, int32_t count, SoftAtom* atoms,
                     const int32_t* order, int first) {
  if (first != 0) {
    // Two spheres can meet only if their centres are closer than the sum of their radii, which is
    // at most twice the largest radius. A largest radius of 30 gives d = 60 and a squared limit of
    // 3600.
    const double d = 2.0 * MaxScreenRadius(atoms, ctx->atomCount);
    ctx->overlapSearchDist2 = d * d;
  }
  ErrorFrame frame;
  try {
    WorkBlock works = AllocateWorks(kSphereWorksPerGroup);
    const double depth = atoms[order[position]].screen.z;
    for (int32_t i = position; i < count; ++i) {
      SoftAtom& atom = atoms[order[i]];
      if (i > position) {
        // Depth is compared with the first atom, not the previous one, so a group cannot creep: at
        // z = 0, 0.00008 and 0.00016 the third atom starts a new group.
        if (std::fabs(atom.screen.z - depth) > kGroupDepth) break;
        if (!IsAtomOnScreen(atom.node, true)) continue;
      }
      int arcs = 0;
      if (ctx->atomStyle >= kSoftAtomSpheres)
        arcs = FindSphereIntersections(atom, atoms, order, i, works.get(), kMaxIntersectionArcs + 1,
                                       ctx->overlapSearchDist2, ctx->arcPointLimit);
      // Zero arcs means nothing cuts the atom, and a positive count means its outline must be
      // traced. The value -1 means it is swallowed by another sphere, and then nothing is drawn.
      if (arcs == 0)
        DrawAtomByStyle(dc, ctx, atom, atoms);
      else if (arcs > 0)
        DrawSphereOutline(dc, ctx, atom, works.get(), arcs);
      // Swallowed atoms are marked too. Otherwise the scene loop would start another group for
      // them.
      atom.flags |= kSoftAtomDrawn;
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

// Walks back through the atoms already drawn and stores one arc in works for each sphere that cuts
// this one. Returns the number of arcs, or -1 as soon as one sphere encloses the atom.
int FindSphereIntersections(const SoftAtom& atom, const SoftAtom* atoms, const int32_t* order, int32_t position,
                            SphereWork* works, int maximum, double searchDist2, int arcPoints) {
  int stored = 0;
  for (int32_t i = position - 1; i >= 0; --i) {
    const SoftAtom& other = atoms[order[i]];
    if ((other.flags & kSoftAtomDrawn) == 0 || !IsAtomOnScreen(other.node, true)) continue;
    const double dx = other.screen.x - atom.screen.x, dy = other.screen.y - atom.screen.y,
                 dz = other.screen.z - atom.screen.z;
    // The order is sorted by depth, so once z alone is too far, all earlier entries are at least
    // as far and the search can end. There is no such order in x and y, so those tests skip just
    // one atom.
    if (dz * dz > searchDist2) break;
    if (dy * dy > searchDist2 || dx * dx > searchDist2) continue;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (atom.screenRadius + other.screenRadius <= d) continue;
    // The atom reaches d + its own radius from the other centre. It counts as enclosed even if it
    // sticks out by less than one pixel: radii 20 and 10 at d = 10.5 give 20 > 19.5.
    if (other.screenRadius > atom.screenRadius + d - 1.0) return -1;
    // The slot is taken only on success; after a failure the next candidate overwrites the same
    // one.
    if (ComputeIntersectionArc(&works[stored], atom, other, arcPoints) != 0) ++stored;
    // The last of the maximum slots stays free, because TraceSphereOutline puts the atom's own
    // circle right after the arcs.
    if (stored >= maximum - 1) break;
  }
  return stored;
}

// Builds the visible curve in which the other sphere cuts this atom, as points with polar
// coordinates around the atom's centre. Returns 0 and leaves the work inactive if the two have no
// crossing points.
int ComputeIntersectionArc(SphereWork* work, const SoftAtom& atom, const SoftAtom& other, int arcPoints) {
  work->active = 0;
  Vector3 crossings[2];
  if (IntersectScreenCircles(atom, other, crossings) == 0) return 0;
  work->active = 1;
  work->partial = 1;
  work->covered = 0;
  const Vector3& centre = atom.screen;
  // Projects a crossing point onto the line between the centres, which gives the centre of the
  // intersection circle. A crossing 10 from the atom's centre at cosine 0.6 lies 6 along that
  // line.
  const double along = Distance(crossings[0], centre) * CosBondAngle(crossings[0], centre, other.screen);
  Vector3 chord{};
  OffsetAlong(&chord, centre, along, centre, other.screen);
  const int n = std::clamp(arcPoints, 2, kSphereWorkPoints);
  BuildArcPoints(crossings[1], crossings[0], chord, other.screen, work->points, n);
  // Tracing is done in the screen plane, so the arc is flattened to the atom's depth.
  for (int i = 0; i < n; ++i) work->points[i].z = centre.z;
  work->count = n;
  work->atomCentre = work->polarCentre = centre;
  work->otherCentre = other.screen;
  PolarOfPoints(work->polar, work->polarCentre, work->points, n);
  RoundPoints(work->points, work->pixels, n);
  SetArcRange(work);
  // The points must run from arcStart to arcEnd. If the first point is not at the start, the arc
  // was built the other way round and is turned.
  if (work->polar[0].angle != work->arcStart) ReverseWork(work);
  return 1;
}

// Finds the two points on the first atom's circle, in the plane of its centre, that also lie on
// the second sphere. Returns 0 when there are none or the centres coincide on screen.
int IntersectScreenCircles(const SoftAtom& first, const SoftAtom& second, Vector3 out[2]) {
  const double dx = second.screen.x - first.screen.x, dy = second.screen.y - first.screen.y,
               dz = second.screen.z - first.screen.z;
  const double r1 = first.pixelRadius, r2 = second.pixelRadius;
  if (std::fabs(dx) < kTooSmall && std::fabs(dy) < kTooSmall) return 0;
  const double c = dx * dx + dy * dy + dz * dz + r1 * r1 - r2 * r2;
  const Vector3 other{dx, dy, dz};
  // Without an x distance the line is horizontal, so both points share one y and dividing by dx is
  // avoided.
  if (std::fabs(dx) <= kTooSmall) {
    const double y = c / (2.0 * dy);
    const double square = r1 * r1 - y * y;
    if (square < 0.0) return 0;
    out[0] = {std::sqrt(square), y, 0.0};
    out[1] = {-std::sqrt(square), y, 0.0};
  } else {
    // Putting x = (c - 2 y dy) / (2 dx) into x² + y² = r1² gives the quadratic a y² + b y + k = 0.
    // In the example a = 1, b = 0 and k = -64, so the root is 16 and y is 8 or -8.
    const double a = (dy / dx) * (dy / dx) + 1.0;
    const double b = -c * dy / (dx * dx);
    const double k = c * c / (4.0 * dx * dx) - r1 * r1;
    const double disc = b * b - 4.0 * a * k;
    if (disc < 0.0) return 0;
    const double root = std::sqrt(disc);
    const double ys[2] = {(-b + root) / (2.0 * a), (-b - root) / (2.0 * a)};
    for (int i = 0; i < 2; ++i) {
      const double square = r1 * r1 - ys[i] * ys[i];
      if (square < 0.0) return 0;
      out[i] = {std::sqrt(square), ys[i], 0.0};
      // The square root loses the sign of x, so the side is chosen by means of the other centre
      // and radius.
      ChooseCircleSide(&out[i], other, r2);
    }
  }
  // Up to here the points are relative to the first centre; now they become screen positions at
  // its depth.
  for (int i = 0; i < 2; ++i) {
    out[i].x += first.screen.x;
    out[i].y += first.screen.y;
    out[i].z = first.screen.z;
  }
  return 1;
}

// Fills the visible part of a cut atom, flat with an outline or as a stack of shading bands. works
// must have room for arcs + 1 entries, the last one for the atom's own circle.
void DrawSphereOutline(gdi::Dc& dc, SoftSceneContext* ctx, const SoftAtom& atom, SphereWork* works, int arcs) {
  const int32_t colour = GetAtomColour(atom.node, true);
  // At most one band for every two pixels of radius: a pixel radius of 9 allows 4 bands.
  const int bands = std::min(SceneBandCount(), atom.pixelRadius / 2);
  const gdi::GdiHandle previousPen = gdi::GetCurrentObject(dc, gdi::ObjectKind::Pen);
  std::unique_ptr<SphereWork, MemoryDeleter> copy;
  gdi::Point points[kOutlineCapacity];
  ErrorFrame frame;
  try {
    if (ctx->atomStyle == kSoftAtomShadedSpheres) {
      gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
      // With a covered arc, PrepareOutlineTrace rewrites the polar data and may reverse the
      // points. Each band after the first must start from the untouched works, so a copy is kept.
      // Otherwise only the circle's slot changes, and that is rebuilt for every band.
      if (AnyWorkCovered(works, arcs) != 0) copy.reset(AllocSphereWork(works, arcs + 1));
      const ShadingState& shading = GetShadingState();
      for (int i = 0; i < std::min(bands, kMaxShadingBands); ++i) {
        if (i > 0 && copy) CopySphereWorks(works, copy.get(), arcs + 1);
        const double radius = shading.ramp[i].radiusFraction * atom.screenRadius;
        const uint32_t bandColour = GetShadingBandColor(i, colour);
        if (AnyArcBeyond(radius, works, arcs) != 0) {
          const int n = TraceSphereOutline(atom, radius, works, arcs, points, kOutlineCapacity, ctx->outlinePointLimit);
          // Fewer than three points enclose no area. This ends the remaining bands as well, not
          // just this one.
          if (n < 3) break;
          FillPolygonSolid(dc, points, n, bandColour);
        } else {
          FillDisk(dc, atom, radius, bandColour);
        }
      }
    } else {
      if (colour == 0) {
        gdi::PenHandle pen = gdi::CreatePen(gdi::PS_SOLID, 1, MapColorIndex(0, 0));
        if (!pen) RaiseError(kErrResources);
        gdi::SelectObject(dc, pen);
      } else {
        gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
      }
      const int n =
          TraceSphereOutline(atom, atom.screenRadius, works, arcs, points, kOutlineCapacity, ctx->outlinePointLimit);
      if (n >= 3) FillPolygonSolid(dc, points, n, ColorIndexToRgb(colour));
    }
  } catch (const NumberedError&) {
  }
  if (previousPen) gdi::SelectObject(dc, previousPen);
  PopErrorFrame(0);
}

// Writes the outline of the disk of this radius, less what the arcs cut off, to points and returns
// their number. Returns 0 if nothing is visible or no starting piece is found.
int TraceSphereOutline(const SoftAtom& atom, double radius, SphereWork* works, int arcs, gdi::Point* points,
                       int capacity, int pointLimit) {
  InitOutlineWork(&works[arcs], atom, radius, pointLimit);
  OutlineTracer tracer{};
  tracer.centre = atom.screen;
  tracer.lastAngle = 0.0;
  tracer.radius = radius;
  tracer.points = points;
  tracer.capacity = capacity;
  tracer.count = 0;
  tracer.works = works;
  tracer.workCount = arcs + 1;
  tracer.currentWork = tracer.bestWork = -1;
  tracer.currentArc = tracer.bestArc = 0;
  if (PrepareOutlineTrace(&tracer) == 0) return 0;
  // The walk starts in direction 0, in step with lastAngle. From a centre inside the disk the rim
  // is at most two radii away, even if PrepareOutlineTrace has moved the centre.
  tracer.currentWork = FindNearestBoundary(&tracer, 0.0, 2.0 * radius, 1);
  if (tracer.currentWork < 0) return 0;
  tracer.currentArc = tracer.bestArc;
  const SphereWork& start = works[tracer.currentWork];
  // The atom's own circle is closed, so its last index wraps to 0; an arc is open and keeps its
  // index.
  if (tracer.currentWork == arcs && tracer.currentArc >= start.count - 1) tracer.currentArc = 0;
  AppendOutlinePoint(&tracer, start.pixels[tracer.currentArc]);
  // Every step moves along a piece or to another one; the bound only keeps
  // damaged geometry from walking for ever.
  for (int steps = 0; steps < 4 * capacity; ++steps) {
    const int result = TraceOutlineStep(&tracer);
    if (result == 0) break;
    if (result != 2) continue;
    const SphereWork& w = works[tracer.currentWork];
    const double a = w.polar[tracer.currentArc].angle;
    // Tested before the point is appended, so the point that ends the walk is not stored, and
    // lastAngle holds the angle of an accepted point.
    if (IsPastHalfTurn(tracer.lastAngle, a) != 0) break;
    tracer.lastAngle = a;
    AppendOutlinePoint(&tracer, w.pixels[tracer.currentArc]);
  }
  return tracer.count;
}

// Makes the atom's own circle a boundary piece. partial = 0 keeps it from being reversed, and
// covered = 0 keeps it out of the range narrowing.
void InitOutlineWork(SphereWork* work, const SoftAtom& atom, double radius, int pointLimit) {
  work->count = BuildOutlineCircle(atom, radius, work->pixels, work->points, pointLimit);
  work->partial = 0;
  work->active = 1;
  work->covered = 0;
  work->atomCentre = work->polarCentre = work->otherCentre = atom.screen;
  work->arcStart = work->arcEnd = 0.0;
  PolarOfPoints(work->polar, work->polarCentre, work->points, work->count);
}

int BuildOutlineCircle(const SoftAtom& atom, double radius, gdi::Point* pixels, Vector3* points, int pointLimit) {
  const double around = std::floor(kTwoPi * radius);
  // About one point per pixel of circumference, up to the limit: radius 10 gives 62 points, while
  // radius 20 would give 125 and is held to a limit of 83. The minimum is taken in double, before
  // the cast, so a huge radius cannot overflow int.
  const int n = std::clamp(static_cast<int>(std::min<double>(around, pointLimit)), 1, kSphereWorkPoints);
  BuildCirclePolygon(points, n);
  // The polygon is scaled around the origin, so this must come before the move to the atom's
  // centre.
  ScalePoints2D(points, n, radius - 0.1);
  TranslatePoints2D(points, n, atom.screen);
  for (int i = 0; i < n; ++i) points[i].z = atom.screen.z;
  RoundPoints(points, pixels, n);
  return n;
}

// The trace walks by angle and needs a centre inside the visible area. If an arc is covered, the
// atom's own centre is hidden, so a new centre is chosen and all pieces are measured from it.
// Returns 0 if the ranges of the covered arcs share no direction.
int PrepareOutlineTrace(OutlineTracer* tracer) {
  double start = 0.0, end = 0.0;
  int first = 1;
  bool anyCovered = false;
  for (int i = 0; i < tracer->workCount; ++i) {
    const SphereWork& w = tracer->works[i];
    if (w.covered == 0) continue;
    anyCovered = true;
    if (NarrowArcRange(&start, &end, &first, w.arcStart, w.arcEnd) == 0) return 0;
  }
  if (!anyCovered) return 1;
  if (FindOutlineStart(tracer, start, end) == 0) return 0;
  for (int i = 0; i < tracer->workCount; ++i) {
    SphereWork& w = tracer->works[i];
    // The order matters: the polar values depend on the new centre, the range on the polar values,
    // and the direction test on both.
    w.polarCentre = tracer->centre;
    PolarOfPoints(w.polar, w.polarCentre, w.points, w.count);
    SetArcRange(&w);
    if (w.partial != 0 && w.count > 0 && w.polar[0].angle != w.arcStart) ReverseWork(&w);
  }
  return 1;
}

// Moves the tracer's centre into the visible strip between a covered arc and the next boundary,
// along the middle direction of the range. Returns 0, with the tracer as it was, if no covered arc
// is found there.
int FindOutlineStart(OutlineTracer* tracer, double from, double to) {
  const double width = to > from ? to - from : to - from + kTwoPi;
  if (width < kTooSmall) return 0;
  // A range through 0 needs a full turn taken off: from 5.0 to 0.5 the middle is (5.5 - 6.283) / 2
  // = -0.39, which becomes 5.89.
  double middle = to > from ? (from + to) / 2.0 : (from + to - kTwoPi) / 2.0;
  if (middle < 0.0) middle += kTwoPi;
  // The searches overwrite the tracer's current and best fields, so they are put back before the
  // new centre is written.
  const OutlineTracer saved = *tracer;
  tracer->currentWork = -1;
  const int w = FindNearestBoundary(tracer, middle, 1e10, 0);
  if (w < 0 || tracer->works[w].covered == 0) {
    *tracer = saved;
    return 0;
  }
  const double r1 = tracer->bestValue;
  tracer->currentWork = -1;
  const int inner = FindNearestBoundary(tracer, middle, 1e10, 1);
  const double r2 = inner >= 0 ? tracer->bestValue : saved.radius;
  const Vector3 pc = tracer->works[w].polarCentre;
  *tracer = saved;
  // Halfway between the two boundaries: a covered arc at 4 and the rim at 10 put the centre at 7.
  // With middle = pi/2 that is 7 to the left, as the angle convention demands.
  const double r = (r1 + r2) / 2.0;
  tracer->centre = {pc.x - r * std::sin(middle), pc.y + r * std::cos(middle), pc.z};
  return 1;
}

void DrawAtomByStyle(gdi::Dc& dc, SoftSceneContext* ctx, const SoftAtom& atom, const SoftAtom* atoms) {
  switch (ctx->atomStyle) {
    case kSoftAtomSticks: {
      bool bonded = false;
      // A stick atom shows through its bonds, so it gets a mark only if no neighbour lies in the
      // slab. Neighbour indices outside the table are passed over.
      for (int k = 0; k < atom.neighbourCount && !bonded; ++k) {
        const int32_t n = atom.neighbours[k];
        if (n >= 0 && n < ctx->atomCount && IsAtomInSlab(atoms[n].node, false)) bonded = true;
      }
      if (!bonded) DrawIsolatedAtomMark(dc, atom);
      break;
    }
    case kSoftAtomBalls:
    case kSoftAtomSpheres: DrawAtomDisk(dc, atom); break;
    case kSoftAtomShadedBalls:
    case kSoftAtomShadedSpheres: DrawShadedDisk(dc, atom, std::min(SceneBandCount(), atom.pixelRadius)); break;
    default: break;
  }
}

}  // namespace softrender
