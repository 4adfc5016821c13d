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
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/display_state.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_scene.h"
#include "view/view_seams.h"

namespace {

struct DotAtom {
  double x, y, z;  // grid units
  double radius;   // grid units
  double sliceRadius;
  int32_t colour;
};

DotSurfaceStats& Stats() {
  static DotSurfaceStats stats{};
  return stats;
}

bool batchOpen = false;

void WriteSpan(DotSliceGrid* g, int32_t row, int32_t centreColumn, int32_t halfWidth, int32_t value, int32_t* top) {
  if (row < 0 || row >= g->rows) return;
  const int32_t from = std::max(0, centreColumn - halfWidth);
  const int32_t to = std::min(g->columns - 1, centreColumn + halfWidth);
  if (from > to) return;
  std::fill(g->cells.begin() + static_cast<int64_t>(row) * g->columns + from,
            g->cells.begin() + static_cast<int64_t>(row) * g->columns + to + 1, value);
  *top = std::max(*top, row);
}

bool IsPrintCancelled() {
  const ViewSeams& seams = GetViewSeams();
  return seams.isPrintCancelled != nullptr && seams.isPrintCancelled();
}

}  // namespace

double GetModelLengthForPixels(double pixels) {
  const double s = GetScreenScale();
  return s > 0.0 ? pixels / s : pixels;
}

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
  if (i == j) group(i, j);
  return top;
}

void BeginDotList() {
  BeginSceneListOfKind(kDotList);
  glBegin(GL_POINTS);
  batchOpen = true;
}

void EndDotList() {
  if (batchOpen) glEnd();
  batchOpen = false;
  if (GetCurrentListKind() == kDotList) EndSceneDisplayList();
}

void SetDotColor(int colour) {
  const int index = (colour < 0 ? -colour : colour) % 12;
  SetGlColor(index);
}

void EmitGlVertex(double x, double y, double z) { glVertex3d(x, y, z); }

DotSurfaceStats GetDotSurfaceStats() { return Stats(); }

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
      if (atom->dotSurface == 0 || !IsAtomShownGl(atom)) continue;
      const double r = GetElementRadius(atom->element);
      atoms.push_back({atom->point.x, atom->point.y, atom->point.z, r, 0.0, GetAtomColorIndex(atom)});
      ExtendBoundingBox(&lo, &hi, {atom->point.x, atom->point.y, atom->point.z}, &first, r);
    }
    stats.atoms = static_cast<int32_t>(atoms.size());
    if (!atoms.empty()) {
      double h = 1.0 / GetModelLengthForPixels(kDotSpacingGl);
      if (!(h > 0.0) || h > kMaxDotGridDensity) h = kMaxDotGridDensity;
      const double c = 10.0 * static_cast<double>(atoms.size());
      if (std::trunc(c * h * h) > static_cast<double>(kDotCellBudget)) h = std::sqrt(kDotCellBudget / c);
      const double margin = 4.0 / h;
      lo = {lo.x - margin, lo.y - margin, lo.z - margin};
      hi = {hi.x + margin, hi.y + margin, hi.z + margin};
      // Keep one slice grid within its bound by coarsening.
      const double area = (hi.x - lo.x) * (hi.z - lo.z);
      if (area * h * h > static_cast<double>(kMaxDotSliceCells)) h = std::sqrt(kMaxDotSliceCells / area);
      stats.density = h;
      DotSliceGrid grid;
      grid.columns = std::max<int32_t>(1, static_cast<int32_t>((hi.x - lo.x) * h));
      grid.rows = std::max<int32_t>(1, static_cast<int32_t>((hi.z - lo.z) * h));
      grid.cells.assign(static_cast<size_t>(grid.columns) * grid.rows, -1);
      double bottom = 1e300, top = -1e300;
      for (DotAtom& a : atoms) {
        a.x = (a.x - lo.x) * h;
        a.y = (a.y - lo.y) * h;
        a.z = (a.z - lo.z) * h;
        a.radius *= h;
        bottom = std::min(bottom, a.y - a.radius);
        top = std::max(top, a.y + a.radius);
      }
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
        for (int32_t row = 1; row + 1 < grid.rows; ++row) {
          for (int32_t col = 1; col + 1 < grid.columns; ++col) {
            const int32_t k = grid.At(col, row);
            if (k < 0) continue;
            if (grid.At(col - 1, row) >= 0 && grid.At(col + 1, row) >= 0 && grid.At(col, row - 1) >= 0 &&
                grid.At(col, row + 1) >= 0)
              continue;
            const DotAtom& a = atoms[static_cast<size_t>(k)];
            const double dx = col - a.x, dz = row - a.z;
            const double len = std::sqrt(dx * dx + dz * dz);
            if (len == 0.0) continue;
            SetDotColor(a.colour);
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
