// Dot surfaces of the OpenGL view.
#include "view/dot_surfaces.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "core/node_records.h"
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/display_state.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_scene.h"
#include "view/printing.h"
#include "view/view_overlays.h"

namespace view {

namespace {

// Finds the outside of the joined atom spheres slice by slice and puts a dot at each border cell,
// either as OpenGL points in a scene list or as single pixels on a device context. Both drawing
// paths gather atoms in model coordinates, choose a cell size, rescale the atoms to cells, then
// for each slice clear one grid, fill a disc per atom and scan for border cells. The grid holds
// indexes into the local atom vector, so that vector must keep its order while slices are cut.
// Both paths share the statistics record and restart it.
struct DotAtom {
  double x, y, z;  // grid units
  double radius;   // grid units
  // Recomputed for every slice: the radius of the circle in which the slice cuts this sphere, or 0
  // when it misses.
  double sliceRadius;
  int32_t colour;
};

DotSurfaceStats& Stats() {
  static DotSurfaceStats stats{};
  return stats;
}

// True between glBegin and glEnd, so that closing the list after an error calls glEnd only if the
// batch was really opened.
bool batchOpen = false;

// The atoms that show dots: those given dots and those drawn as dots.
bool HasDots(const AtomNode* atom) {
  // Only the OpenGL path asks this; the GDI path dots every shown atom whose centre is on screen.
  return atom->dotSurface != 0 || atom->renderMethod == kMethodDots || atom->renderMethod == kMethodSticksAndDots;
}

// Clips the span to the grid, so discs may hang over any edge. A span wholly outside writes
// nothing and leaves the top row alone.
void WriteSpan(DotSliceGrid* g, int32_t row, int32_t centreColumn, int32_t halfWidth, int32_t value, int32_t* top) {
  if (row < 0 || row >= g->rows) return;
  const int32_t from = std::max(0, centreColumn - halfWidth);
  const int32_t to = std::min(g->columns - 1, centreColumn + halfWidth);
  if (from > to) return;
  std::fill(g->cells.begin() + static_cast<int64_t>(row) * g->columns + from,
            g->cells.begin() + static_cast<int64_t>(row) * g->columns + to + 1, value);
  *top = std::max(*top, row);
}

}  // namespace

// Works through one eighth of the circle and mirrors it. Radius 2 gives half-widths 1, 2, 2, 2, 1
// over five rows, 21 cells. A later disc overwrites an earlier one, so a shared cell belongs to
// the atom filled last.
int32_t FillDotDisc(DotSliceGrid* g, double x, double z, double sliceRadius, int32_t value) {
  const int32_t cx = static_cast<int32_t>(std::trunc(x + 0.5));
  const int32_t cz = static_cast<int32_t>(std::trunc(z + 0.5));
  const int32_t r = static_cast<int32_t>(std::trunc(sliceRadius + 0.5));
  int32_t top = -1;
  int32_t i = 0, j = r;
  int32_t decision = 3 - 2 * r;
  auto group = [&](int32_t a, int32_t b) {
    WriteSpan(g, cz + b, cx, a, value, &top);
    WriteSpan(g, cz - b, cx, a, value, &top);
    WriteSpan(g, cz + a, cx, b, value, &top);
    WriteSpan(g, cz - a, cx, b, value, &top);
  };
  while (i < j) {
    group(i, j);
    if (decision < 0) {
      decision += 4 * i + 6;
    } else {
      decision += 4 * (i - j) + 10;
      --j;
    }
    ++i;
  }
  // Handles the diagonal step the loop leaves out. It is also the only write for radius 0, so a
  // sphere barely touched by the slice still fills one cell.
  if (i == j) group(i, j);
  return top;
}

void BeginDotList() {
  BeginSceneListOfKind(kDotList);
  glBegin(GL_POINTS);
  batchOpen = true;
}

// Also runs after a failed drawing, so both steps are conditional: the point batch must end before
// the list does, and another kind of list is left open.
void EndDotList() {
  if (batchOpen) glEnd();
  batchOpen = false;
  if (GetCurrentListKind() == kDotList) EndSceneDisplayList();
}

// Folds any colour, negative ones included, into 0 to 11: 14 and -14 both give 2.
void SetDotColor(int colour) {
  const int index = (colour < 0 ? -colour : colour) % 12;
  SetGlColor(index);
}

// Must be called between BeginDotList and EndDotList, since OpenGL takes vertices only inside a
// glBegin batch.
void EmitGlVertex(double x, double y, double z) { glVertex3d(x, y, z); }

DotSurfaceStats GetDotSurfaceStats() { return Stats(); }

// The list is begun before the atoms are known, so with no atom to dot an empty list is still
// compiled. A NumberedError ends the slicing early but still reaches EndDotList, keeping the dots
// emitted so far.
void DrawDotSurfacesGl() {
  DotSurfaceStats& stats = Stats();
  stats = DotSurfaceStats{};
  ErrorFrame frame;
  try {
    BeginDotList();
    std::vector<DotAtom> atoms;
    Vector3 lo{0, 0, 0}, hi{0, 0, 0};
    bool first = true;
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(node);
      if (!HasDots(atom) || !IsAtomShownGl(atom)) continue;
      const double r = GetElementRadius(atom->element);
      atoms.push_back({atom->point.x, atom->point.y, atom->point.z, r, 0.0, GetAtomColorIndex(atom)});
      ExtendBoundingBox(&lo, &hi, {atom->point.x, atom->point.y, atom->point.z}, &first, r);
    }
    stats.atoms = static_cast<int32_t>(atoms.size());
    if (!atoms.empty()) {
      // Density in cells per model unit. The negated test also catches NaN, and a zero length
      // gives infinity, which the upper bound turns into 15.
      double h = 1.0 / GetModelLengthForPixels(kDotSpacingGl);
      if (!(h > 0.0) || h > kMaxDotGridDensity) h = kMaxDotGridDensity;
      const double c = 10.0 * static_cast<double>(atoms.size());
      // Limits the work for many atoms. At density 15 it takes effect from 89 atoms (890 * 225 =
      // 200250); 2000 atoms give at most sqrt(200000 / 20000), about 3.16.
      if (std::trunc(c * h * h) > static_cast<double>(kDotCellBudget)) h = std::sqrt(kDotCellBudget / c);
      // Empty cells around the spheres, because the border scan does not visit the grid's
      // outermost cells.
      const double margin = 4.0 / h;
      lo = {lo.x - margin, lo.y - margin, lo.z - margin};
      hi = {hi.x + margin, hi.y + margin, hi.z + margin};
      // Keep one slice grid within its bound by coarsening.
      const double area = (hi.x - lo.x) * (hi.z - lo.z);
      // A box 1000 by 1000 units across the slice is held to density 4.096, about 4096 by 4096
      // cells.
      if (area * h * h > static_cast<double>(kMaxDotSliceCells)) h = std::sqrt(kMaxDotSliceCells / area);
      stats.density = h;
      DotSliceGrid grid;
      grid.columns = std::max<int32_t>(1, static_cast<int32_t>((hi.x - lo.x) * h));
      grid.rows = std::max<int32_t>(1, static_cast<int32_t>((hi.z - lo.z) * h));
      grid.cells.assign(static_cast<size_t>(grid.columns) * grid.rows, -1);
      double bottom = 1e300, top = -1e300;
      // From here the atoms are in cell units measured from the box corner; only the emitted
      // vertices are turned back into model units.
      for (DotAtom& a : atoms) {
        a.x = (a.x - lo.x) * h;
        a.y = (a.y - lo.y) * h;
        a.z = (a.z - lo.z) * h;
        a.radius *= h;
        bottom = std::min(bottom, a.y - a.radius);
        top = std::max(top, a.y + a.radius);
      }
      // Starting half a step in keeps the first slice off the lowest point, where the circle has
      // no width. An atom at height 10 with radius 2.5 is cut at 8, 9, 10, 11 and 12.
      for (double y = bottom + 0.5; y <= top; y += 1.0) {
        if (IsPrintCancelled()) break;
        ++stats.slices;
        std::fill(grid.cells.begin(), grid.cells.end(), -1);
        for (size_t k = 0; k < atoms.size(); ++k) {
          DotAtom& a = atoms[k];
          const double d = a.y - y;
          if (std::fabs(d) <= a.radius) {
            a.sliceRadius = std::sqrt(std::fabs(a.radius * a.radius - d * d));
            FillDotDisc(&grid, a.x, a.z, a.sliceRadius, static_cast<int32_t>(k));
          } else {
            a.sliceRadius = 0.0;
          }
        }
        // Leaving out the outer ring keeps all four neighbour reads inside the grid.
        for (int32_t row = 1; row + 1 < grid.rows; ++row) {
          for (int32_t col = 1; col + 1 < grid.columns; ++col) {
            const int32_t k = grid.At(col, row);
            if (k < 0) continue;
            // Asks only whether the neighbours are filled, not by which atom, so the seam between
            // two overlapping atoms gets no dots.
            if (grid.At(col - 1, row) >= 0 && grid.At(col + 1, row) >= 0 && grid.At(col, row - 1) >= 0 &&
                grid.At(col, row + 1) >= 0)
              continue;
            const DotAtom& a = atoms[static_cast<size_t>(k)];
            const double dx = col - a.x, dz = row - a.z;
            const double len = std::sqrt(dx * dx + dz * dz);
            // A cell exactly on the centre has no direction in which to be pushed out.
            if (len == 0.0) continue;
            SetDotColor(a.colour);
            // Moves the dot from the cell to the true circle: with centre 10.3, slice radius 3 and
            // cell 13 in the same row, it lands at 13.3.
            const double gx = a.x + a.sliceRadius * dx / len;
            const double gz = a.z + a.sliceRadius * dz / len;
            EmitGlVertex(gx / h + lo.x, y / h + lo.y, gz / h + lo.z);
            ++stats.dots;
          }
        }
      }
    }
  } catch (const NumberedError&) {
  }
  EndDotList();
  PopErrorFrame(0);
}

void DrawDotSurfacesGdi(platform::gdi::Dc& dc) {
  namespace gdi = platform::gdi;
  DotSurfaceStats& stats = Stats();
  stats = DotSurfaceStats{};
  const bool perspective = IsPerspective();
  const ViewRect& rect = GetViewRect();
  double e = 1.0;
  // The centre's depth is measured while perspective is still on. The slices are then worked out
  // without it, and each dot gets its own perspective division later.
  if (perspective) {
    double c[3];
    GetWorkspaceCentre(c);
    ProjectedPoint centre{c[0], c[1], c[2], 0, 0, 0, 0};
    ProjectToScreen(&centre);
    e = centre.depth / 400.0;
    SetPerspectiveBit(false, false);
  }
  const double aspect = GetViewAspect() > 0.0 ? GetViewAspect() : 1.0;
  ErrorFrame frame;
  try {
    std::vector<DotAtom> atoms;
    Vector3 lo{0, 0, 0}, hi{0, 0, 0};
    bool first = true;
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(node);
      if (!IsAtomShownGl(atom)) continue;
      ProjectIfNeeded(&atom->point);
      // Judged by the centre alone: an atom centred off screen gives no dots and hides none of its
      // neighbours' dots, even if its sphere reaches into view.
      if (atom->point.screenX < rect.left || atom->point.screenX >= rect.right || atom->point.screenY < rect.top ||
          atom->point.screenY >= rect.bottom)
        continue;
      atoms.push_back({atom->point.x, atom->point.y, atom->point.z, GetElementRadius(atom->element), 0.0,
                       GetAtomColorIndex(atom)});
      // Radius 0 is enough because this box serves only to find the centre of the tilt; the
      // extents are measured again with radii after the rotation.
      ExtendBoundingBox(&lo, &hi, {atom->point.x, atom->point.y, atom->point.z}, &first, 0.0);
    }
    stats.atoms = static_cast<int32_t>(atoms.size());
    if (!atoms.empty()) {
      const double s = GetScreenScale();
      // The frame tied to the screen: A maps model points to pixels about the
      // view centre (aspect 1); B turns the box centre to the origin and tilts
      // the slices by the dot-surface angle.
      AffineMatrix unscaled = GetViewMatrix();
      RemoveViewScale(&unscaled, false);
      AffineMatrix a = unscaled;
      ScaleAffineMatrix(s, -s, -1.0, &a);
      AffineMatrix b = unscaled;
      // Drops the view's own shift, which would otherwise move the box centre away from the origin
      // the tilt turns about.
      b.m[3][0] = b.m[3][1] = b.m[3][2] = 0.0;
      const Vector3 centre = ScaleVector(AddVectors(lo, hi), 0.5);
      TranslateMatrixLocal(-centre.x, -centre.y, -centre.z, &b);
      RotateMatrixAboutAxis(GetDisplayState().dotSurfaceAngle, 0, &b);
      AffineMatrix bs = b;
      ScaleAffineMatrix(s, -s, -s, &bs);
      double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
      for (const DotAtom& d : atoms) {
        Vector3 p{d.x, d.y, d.z};
        TransformPoint(&p, bs);
        const double r = d.radius * s;
        minX = std::min(minX, p.x - r);
        maxX = std::max(maxX, p.x + r);
        minY = std::min(minY, p.y - r);
        maxY = std::max(maxY, p.y + r);
      }
      const double width = std::round(maxX - minX), height = std::round(maxY - minY);
      // A centre at the eye gives no magnification to correct for.
      const double f = perspective && e > 0.0 ? std::min(e, 1.0) : 1.0;
      const double w2 = std::round(1.2 * width / f), h2 = std::round(1.2 * height / f);
      double cell = std::sqrt(std::max(0.0, w2 * h2) / static_cast<double>(kGdiDotCells));
      const double spacing = perspective && e > 0.0 ? kDotSpacingGdi * e * 0.5 : kDotSpacingGdi;
      // Without perspective, a 500 by 500 pixel extent grows to 600 by 600 and would allow cells
      // of 4.69 pixels; the spacing raises them to 8, giving 77 columns and 212 rows. The spacing
      // is positive, so the divisions by the cell size hold even for an extent of zero.
      cell = std::max(cell, spacing);
      const int32_t columns = static_cast<int32_t>(std::round(w2 / cell)) + 2;
      const int32_t rows = std::max<int32_t>(1, static_cast<int32_t>(kGdiDotCells / columns));
      // The grid transform: model points to cells, x along the columns, z
      // along the rows, y across the slices.
      AffineMatrix grid = b;
      const double gs = s / cell;
      ScaleAffineMatrix(gs, -gs, -gs, &grid);
      // Puts the box centre in the middle of the grid, so that the discs spread evenly to both
      // sides.
      TranslateMatrix(columns / 2, 0.0, rows / 2, &grid);
      double bottom = 1e300, top = -1e300;
      for (DotAtom& d : atoms) {
        Vector3 p{d.x, d.y, d.z};
        TransformPoint(&p, grid);
        d.x = p.x;
        d.y = p.y;
        d.z = p.z;
        d.radius *= gs;
        bottom = std::min(bottom, d.y - d.radius);
        top = std::max(top, d.y + d.radius);
      }
      ResetPenStack();
      PushPen(dc, GetBackgroundColor());
      DotSliceGrid g;
      g.columns = columns;
      g.rows = rows;
      g.cells.assign(static_cast<size_t>(columns) * rows, -1);
      const int32_t background = GetBackgroundColor();
      for (double y = bottom + 0.5; y <= top; y += 1.0) {
        if (IsPrintCancelled()) break;
        ++stats.slices;
        std::fill(g.cells.begin(), g.cells.end(), -1);
        for (size_t k = 0; k < atoms.size(); ++k) {
          DotAtom& d = atoms[k];
          const double dy = d.y - y;
          if (std::fabs(dy) <= d.radius) {
            d.sliceRadius = std::sqrt(std::fabs(d.radius * d.radius - dy * dy));
            FillDotDisc(&g, d.x, d.z, d.sliceRadius, static_cast<int32_t>(k));
          } else {
            d.sliceRadius = 0.0;
          }
        }
        for (int32_t row = 1; row + 1 < g.rows; ++row) {
          for (int32_t col = 1; col + 1 < g.columns; ++col) {
            const int32_t k = g.At(col, row);
            if (k < 0) continue;
            if (g.At(col - 1, row) >= 0 && g.At(col + 1, row) >= 0 && g.At(col, row - 1) >= 0 &&
                g.At(col, row + 1) >= 0)
              continue;
            const DotAtom& d = atoms[static_cast<size_t>(k)];
            const double dx = col - d.x, dz = row - d.z;
            const double len = std::sqrt(dx * dx + dz * dz);
            if (len == 0.0) continue;
            Vector3 p{d.x + d.sliceRadius * dx / len, y, d.z + d.sliceRadius * dz / len};
            // The tilt belongs to the grid alone: the dot goes back to model coordinates and then
            // through the untilted screen transform.
            InverseTransformPoint(&p, grid);
            TransformPoint(&p, a);
            // Tested per dot, so the slab can cut through a sphere instead of dropping the whole
            // atom.
            if (IsDepthOutsideSlab(p.z)) continue;
            double px = p.x, py = p.y;
            if (perspective && p.z != 0.0) {
              // Depth 40 leaves the dot where it is, 80 halves its distance from the view centre
              // and 20 doubles it.
              px *= 40.0 / p.z;
              py *= 40.0 / p.z;
            }
            py /= aspect;
            gdi::SetPixel(dc, static_cast<int>(std::lround(px)) + GetViewCentreX(),
                          static_cast<int>(std::lround(py)) + GetViewCentreY(), MapColorIndex(d.colour, background));
            ++stats.dots;
          }
        }
      }
    }
  } catch (const NumberedError&) {
  }
  // Stands after the catch so that perspective comes back on when the drawing was cut short too.
  if (perspective) {
    SetPerspectiveBit(true, false);
    MarkViewChanged(false);
  }
  gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  PopErrorFrame(0);
}

// With OpenGL off and a null context nothing is drawn, and the statistics of the previous drawing
// remain.
void DrawDotSurfaces(platform::gdi::Dc* dc) {
  if (IsOpenGlRendering()) {
    DrawDotSurfacesGl();
  } else if (dc != nullptr) {
    DrawDotSurfacesGdi(*dc);
  }
}

}  // namespace view
