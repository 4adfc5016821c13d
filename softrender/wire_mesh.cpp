// The wire-mesh isosurface: the contour lines of the plotted function on
// every face of every grid cube, found by marching squares, kept as short
// segments in the scene's list and drawn one by one between the atoms.
#include <cmath>
#include <vector>

#include "core/error_frames.h"
#include "core/node_transforms.h"
#include "lexory/ids.h"
#include "softrender/atom_grid.h"
#include "softrender/plot_geometry.h"
#include "softrender/plot_settings.h"
#include "softrender/render_mode.h"
#include "softrender/soft_rounding.h"
#include "softrender/sphere_geometry.h"
#include "softrender/view_services.h"

namespace softrender {

namespace gdi = platform::gdi;

namespace {

// The crossings of one face at a level, paired in edge order.
template <class Close>
void WalkFace(double level, const Vector3 corners[4], const double values[4], const double* mapped, Close close) {
  // One walk round the face changes sides of the level an even number of times, 0, 2 or 4, so no
  // point is left held at the end. With four crossings the first is joined to the second and the
  // third to the fourth; the saddle is not examined further.
  bool held = false;
  Vector3 heldPoint{};
  double heldValue = 0.0;
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    // A corner exactly at the level counts as not above it, for both edges that meet there. At
    // level 1, corners of 1 and 1 give no crossing, while 1 and 2 give one.
    if ((level < values[e]) == (level < values[f])) continue;
    const double delta = values[f] - values[e];
    // Level 0.05 between corners of 0.02 and 0.10 gives delta 0.08 and t = 0.03 / 0.08 = 0.375. An
    // almost flat edge takes its middle instead, which avoids dividing by a delta near zero.
    const double t = std::fabs(delta) > kFlatEdge ? (level - values[e]) / delta : 0.5;
    const Vector3 point = AddVectors(corners[e], ScaleVector(SubtractVectors(corners[f], corners[e]), t));
    double value = 0.0;
    if (mapped != nullptr)
      value = std::fabs(delta) < kFlatEdge ? (mapped[e] + mapped[f]) / 2.0
                                           : mapped[e] + (level - values[e]) / delta * (mapped[f] - mapped[e]);
    if (!held) {
      heldPoint = point;
      heldValue = value;
      held = true;
    } else {
      // A segment carries a single value, the mean of those at its two ends.
      close(heldPoint, point, (heldValue + value) / 2.0);
      held = false;
    }
  }
}

void AddFace(SoftSceneContext* ctx, const Vector3 corners[4], const double values[4], const double mapped[4],
             int32_t positive, int32_t negative) {
  if (ctx->mapping != 0)
    AddMappedFaceContour(ctx, ctx->isoValue, corners, values, mapped);
  else
    AddFaceContours(ctx, ctx->isoValue, corners, values, positive, negative);
}

void UseSegmentPen(gdi::Dc* dc, uint32_t color, bool blackWhite, uint32_t* penColor, gdi::PenHandle* pen) {
  // In black and white both signs are drawn in black, so the dotted line is what tells the
  // negative lobe apart.
  const int style = blackWhite && color == GetSoftFrame().negativeLobeColor ? gdi::PS_DOT : gdi::PS_SOLID;
  *penColor = color;
  // Without a DC the lines go through OpenGL and need no pen. The colour is noted before this
  // return so that the caller's colour comparison works there too.
  if (dc == nullptr) return;
  gdi::PenHandle created = gdi::CreatePen(style, 1, blackWhite ? 0u : color);
  if (!created) RaiseError(kErrResources);
  gdi::SelectObject(*dc, created);
  *pen = created;
}

}  // namespace

void AddMappedFaceContour(SoftSceneContext* ctx, double isoValue, const Vector3 corners[4], const double values[4],
                          const double mapped[4]) {
  // One walk at the positive level is enough here: the segment gets its mapped value in place of a
  // colour for the sign.
  WalkFace(std::fabs(isoValue), corners, values, mapped,
           [ctx](const Vector3& a, const Vector3& b, double value) { AddValueSegment(ctx, a, b, value); });
}

void AddFaceContours(SoftSceneContext* ctx, double isoValue, const Vector3 corners[4], const double values[4],
                     int32_t positiveColor, int32_t negativeColor) {
  WalkFace(std::fabs(isoValue), corners, values, nullptr,
           [&](const Vector3& a, const Vector3& b, double) { AddColoredSegment(ctx, a, b, positiveColor); });
  WalkFace(-std::fabs(isoValue), corners, values, nullptr,
           [&](const Vector3& a, const Vector3& b, double) { AddColoredSegment(ctx, a, b, negativeColor); });
}

void BuildWireMesh(SoftSceneContext* ctx) {
  DrawingProgress& progress = DrawingProgressRole().Get();
  ErrorFrame frame;
  try {
    const double* v = ctx->gridValues;
    // Without grid values the earlier lists are left as they are. With them, the lists are freed
    // before the first new segment is added.
    if (v != nullptr) {
      FreeWireMeshList(ctx);
      FreePolygonLists(ctx);
      ResetStoredValueRange();
      const int nx = ctx->gridPointsX, ny = ctx->gridPointsY, nz = ctx->gridPointsZ;
      progress.SetRange(nx);
      SoftViewState& view = SoftViewStateRole().Get();
      const int32_t positive = view.PositiveIsoColor(), negative = view.NegativeIsoColor();
      // With mapping on but no mapped array, m is null and the corners keep a mapped value of 0.
      const double* m = ctx->mapping != 0 ? ctx->mappedValues : nullptr;
      // x runs fastest, then y, then z. With nx = 4 and ny = 3 the point (1, 2, 1) lies at 1 + 4 *
      // (2 + 3 * 1) = 21. The 64-bit products keep a large grid from overflowing int.
      auto index = [&](int x, int y, int z) { return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z); };
      auto point = [&](int x, int y, int z) {
        return AddVectors(ctx->gridOrigin, ScaleVector({double(x), double(y), double(z)}, ctx->gridStep));
      };
      // The four corners of a face given as grid points.
      auto face = [&](const int p[4][3]) {
        Vector3 corners[4];
        double values[4], mapped[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c) {
          corners[c] = point(p[c][0], p[c][1], p[c][2]);
          const int64_t at = index(p[c][0], p[c][1], p[c][2]);
          values[c] = v[at];
          if (m != nullptr) mapped[c] = m[at];
        }
        AddFace(ctx, corners, values, mapped, positive, negative);
      };
      for (int i = 0; i < nx; ++i) {
        progress.SetPosition(i);
        for (int j = 0; j < ny; ++j) {
          for (int k = 0; k < nz; ++k) {
            // A grid point owns up to three faces, those spreading from it in the xy, xz and yz
            // planes, so a face shared by two cubes is contoured once. The loops run to the last
            // point because the far border still owns faces. A 3 x 3 x 3 grid gives 3 * 12 = 36
            // faces, where six per cube would make 48.
            if (i < nx - 1 && j < ny - 1) {
              const int p[4][3] = {{i, j, k}, {i + 1, j, k}, {i + 1, j + 1, k}, {i, j + 1, k}};
              face(p);
            }
            if (i < nx - 1 && k < nz - 1) {
              const int p[4][3] = {{i, j, k}, {i + 1, j, k}, {i + 1, j, k + 1}, {i, j, k + 1}};
              face(p);
            }
            if (j < ny - 1 && k < nz - 1) {
              const int p[4][3] = {{i, j, k}, {i, j + 1, k}, {i, j + 1, k + 1}, {i, j, k + 1}};
              face(p);
            }
          }
        }
      }
      // Clipping rewrites the segments in place, so it waits until the mesh is complete.
      if (ctx->atomStyle > kSoftAtomSticks && GetPlotGridSettings().hideMolecule == 0 && ctx->primitiveCount > 0)
        ClipWireMeshAtAtoms(ctx);
    }
  } catch (const NumberedError&) {
  }
  // Reached after an error too, so the bar does not stay part of the way along.
  progress.SetPosition(0);
  PopErrorFrame(0);
}

// Returns 1 only when both ends lie in the sphere, which tells the caller to try no further atoms.
// A single end inside is moved to the surface: a segment from x = 0 to 4 against a sphere of
// radius 1 at the origin becomes 1 to 4, and the next atom tests that shortened segment. A segment
// that passes through with both ends outside is left uncut.
int ClipSegmentAtAtom(SoftPrimitive* segment, const SoftAtom& atom, double radius) {
  if (radius < kTooSmall || !IsAtomOnScreen(atom.node, true)) return 0;
  const bool startInside = IsPointInSphere(segment->start, atom.position, radius) != 0;
  const bool endInside = IsPointInSphere(segment->end, atom.position, radius) != 0;
  if (!startInside && !endInside) return 0;
  if (startInside && endInside) {
    // The same index at both ends is the mark by which DrawWireMeshToDepth hides the segment.
    segment->startAtom = segment->endAtom = atom.index;
    return 1;
  }
  Vector3 crossing{};
  SphereCrossingPoint(&crossing, segment->start, segment->end, atom.position, radius);
  if (startInside) {
    segment->start = crossing;
    segment->startAtom = atom.index;
  } else {
    segment->end = crossing;
    segment->endAtom = atom.index;
  }
  return 0;
}

void ClipWireMeshAtAtoms(SoftSceneContext* ctx) {
  // The atoms near a segment, in table order, are all that can cut it; the
  // others leave it as it is.
  const AtomGrid grid(ctx->atoms, ctx->atomCount);
  std::vector<int32_t> near;
  for (int32_t i = 0; i < ctx->primitiveCount; ++i) {
    SoftPrimitive& segment = ctx->primitiveMemory[i];
    const Vector3 low{std::min(segment.start.x, segment.end.x), std::min(segment.start.y, segment.end.y),
                      std::min(segment.start.z, segment.end.z)};
    const Vector3 high{std::max(segment.start.x, segment.end.x), std::max(segment.start.y, segment.end.y),
                       std::max(segment.start.z, segment.end.z)};
    grid.AtomsNear(low, high, &near);
    for (int32_t a : near)
      if (ClipSegmentAtAtom(&segment, ctx->atoms[a], ctx->atoms[a].scaledRadius) != 0) break;
  }
}

void DrawWireMeshToDepth(SoftSceneContext* ctx, gdi::Dc* dc, const SoftAtom* atoms, const int32_t* order,
                         int32_t next, int32_t count) {
  if (ctx->primitiveCount == 0 || ctx->primitives == nullptr || ctx->primitiveCursor >= ctx->primitiveCount) return;
  ErrorFrame frame;
  const gdi::GdiHandle previous = dc != nullptr ? gdi::GetCurrentObject(*dc, gdi::ObjectKind::Pen) : nullptr;
  try {
    const bool blackWhite = (SoftViewStateRole()->OutputFlags() & kSoftOutputBlackWhite) != 0;
    gdi::PenHandle pen;
    uint32_t penColor = 0;
    UseSegmentPen(dc, ctx->primitives[ctx->primitiveOrder[ctx->primitiveCursor]].color, blackWhite, &penColor, &pen);
    while (ctx->primitiveCursor < ctx->primitiveCount) {
      const SoftPrimitive& s = ctx->primitives[ctx->primitiveOrder[ctx->primitiveCursor]];
      // This relies on primitiveOrder running from high screen z to low. With the next atom at z 4
      // and segments at 5, 3 and 1, the first is drawn and the walk stops at 3; the cursor in ctx
      // lets a later call go on from there. When next equals count no atom is left to wait for,
      // and the rest is drawn.
      if (next != count && atoms[order[next]].screen.z > s.screenStart.z) break;
      // A segment wholly inside one atom's sphere stays hidden; one cut by
      // two spheres still shows its middle.
      const bool hidden = s.startAtom >= 0 && s.startAtom == s.endAtom;
      if (!hidden) {
        if (s.color != penColor) UseSegmentPen(dc, s.color, blackWhite, &penColor, &pen);
        const gdi::Point a{RoundToDevice(s.screenStart.x), RoundToDevice(s.screenStart.y)};
        const gdi::Point b{RoundToDevice(s.screenEnd.x), RoundToDevice(s.screenEnd.y)};
        if (dc != nullptr) {
          gdi::MoveToEx(*dc, a.x, a.y, nullptr);
          gdi::LineTo(*dc, b.x, b.y);
        } else {
          DrawGlOverlayLine(a.x, a.y, b.x, b.y, s.color);
        }
      }
      // Hidden segments advance the cursor as well, otherwise the loop would never leave them.
      ++ctx->primitiveCursor;
    }
  } catch (const NumberedError&) {
  }
  if (previous) gdi::SelectObject(*dc, previous);
  PopErrorFrame(0);
}

}  // namespace softrender
