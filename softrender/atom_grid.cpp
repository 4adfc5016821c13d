// The atom spheres by grid cell.
#include "softrender/atom_grid.h"

#include <algorithm>
#include <cmath>

#include "softrender/sphere_geometry.h"

namespace softrender {

namespace {

// Sorts atom centres into a grid of cubic cells, so that a query tests the atoms of nearby cells
// and not the whole table. The constructor builds the cell lists once; both queries turn their
// input into a cell range with CellRange and read the lists there. The grid keeps the caller's
// table by pointer, so the table has to outlive it with positions and radii unchanged.
constexpr int kMaxCellsPerAxis = 256;

}  // namespace

int32_t FirstContainingAtomPlain(const SoftAtom* atoms, int32_t count, const Vector3& point) {
  for (int32_t i = 0; i < count; ++i)
    if (IsPointInSphere(point, atoms[i].position, atoms[i].scaledRadius) != 0) return i;
  return -1;
}

AtomGrid::AtomGrid(const SoftAtom* atoms, int32_t count) : atoms_(atoms), count_(count) {
  if (count <= 0) return;
  Vector3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  double largest = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const Vector3& p = atoms[i].position;
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    largest = std::max(largest, atoms[i].scaledRadius);
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    // Without a positive finite radius there is no usable cell width; a zero count makes the
    // queries answer -1 or an empty list before they touch start_.
    count_ = 0;
    return;
  }
  // A cell at least as wide as the largest radius: a sphere reaches only the
  // cells next to its centre's.
  cell_ = largest;
  const double span = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  // Holds each axis to 256 cells. With radius 2 and a span of 1000, 500 is above 255, so the cell
  // grows to about 3.92, still no less than the radius.
  if (span / cell_ > kMaxCellsPerAxis - 1) cell_ = span / (kMaxCellsPerAxis - 1);
  origin_ = low;
  dims_[0] = static_cast<int>((high.x - low.x) / cell_) + 1;
  dims_[1] = static_cast<int>((high.y - low.y) / cell_) + 1;
  dims_[2] = static_cast<int>((high.z - low.z) / cell_) + 1;
  const int64_t cells = static_cast<int64_t>(dims_[0]) * dims_[1] * dims_[2];
  std::vector<int32_t> cellOf(static_cast<size_t>(count));
  start_.assign(static_cast<size_t>(cells) + 1, 0);
  for (int32_t i = 0; i < count; ++i) {
    const Vector3& p = atoms[i].position;
    const int64_t c = CellOf(static_cast<int>((p.x - low.x) / cell_), static_cast<int>((p.y - low.y) / cell_),
                             static_cast<int>((p.z - low.z) / cell_));
    cellOf[static_cast<size_t>(i)] = static_cast<int32_t>(c);
    // Counting one slot up lets the running sum below yield starts: counts 2, 0, 1 become 0, 2, 2,
    // 3, and cell c owns members_ from start_[c] up to start_[c + 1].
    ++start_[static_cast<size_t>(c) + 1];
  }
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  members_.resize(static_cast<size_t>(count));
  std::vector<int32_t> fill(start_.begin(), start_.end() - 1);
  // Ascending atom order here keeps each cell's list ascending, which the early break in
  // FirstContaining needs.
  for (int32_t i = 0; i < count; ++i) members_[static_cast<size_t>(fill[static_cast<size_t>(cellOf[static_cast<size_t>(i)])]++)] = i;
}

int64_t AtomGrid::CellOf(int ix, int iy, int iz) const {
  ix = std::clamp(ix, 0, dims_[0] - 1);
  iy = std::clamp(iy, 0, dims_[1] - 1);
  iz = std::clamp(iz, 0, dims_[2] - 1);
  return (static_cast<int64_t>(iz) * dims_[1] + iy) * dims_[0] + ix;
}

void AtomGrid::CellRange(const Vector3& low, const Vector3& high, int lo[3], int hi[3]) const {
  const double a[3] = {low.x - origin_.x, low.y - origin_.y, low.z - origin_.z};
  const double b[3] = {high.x - origin_.x, high.y - origin_.y, high.z - origin_.z};
  for (int k = 0; k < 3; ++k) {
    // The extra cell each way catches spheres centred outside the box. With cell 2 and a box from
    // 3 to 5, centres within reach lie from 1 to 7, which are cells 0 to 3.
    const double from = std::floor(a[k] / cell_) - 1.0, to = std::floor(b[k] / cell_) + 1.0;
    // Clamped while still double: a far point's cell number may not fit an int.
    lo[k] = static_cast<int>(std::clamp(from, 0.0, static_cast<double>(dims_[k] - 1)));
    hi[k] = static_cast<int>(std::clamp(to, 0.0, static_cast<double>(dims_[k] - 1)));
    if (!(to >= 0.0) || !(from <= dims_[k] - 1)) hi[k] = lo[k] - 1;  // the box misses the grid
  }
}

void AtomGrid::AtomsNear(const Vector3& low, const Vector3& high, std::vector<int32_t>* out) const {
  out->clear();
  if (count_ <= 0) return;
  int lo[3], hi[3];
  CellRange(low, high, lo, hi);
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x) {
        const int64_t c = CellOf(x, y, z);
        for (int32_t m = start_[static_cast<size_t>(c)]; m < start_[static_cast<size_t>(c) + 1]; ++m)
          out->push_back(members_[static_cast<size_t>(m)]);
      }
  // Cells are visited by position, so table order has to be restored.
  std::sort(out->begin(), out->end());
}

int32_t AtomGrid::FirstContaining(const Vector3& point) const {
  if (count_ <= 0) return -1;
  int lo[3], hi[3];
  CellRange(point, point, lo, hi);
  int32_t best = -1;
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x) {
        const int64_t c = CellOf(x, y, z);
        for (int32_t m = start_[static_cast<size_t>(c)]; m < start_[static_cast<size_t>(c) + 1]; ++m) {
          const int32_t i = members_[static_cast<size_t>(m)];
          if (best >= 0 && i >= best) break;  // each cell lists its atoms in table order
          if (IsPointInSphere(point, atoms_[i].position, atoms_[i].scaledRadius) != 0) best = i;
        }
      }
  return best;
}

}  // namespace softrender
