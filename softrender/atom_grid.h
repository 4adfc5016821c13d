// A lookup of the atom spheres of the software scene by position, so that
// cutting plot geometry at the atoms does not try every atom for every
// vertex. The answers are exactly those of the plain scan of the table in
// table order (kept beside it as the reference the tests compare with).
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector_math.h"
#include "softrender/soft_scene.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

class AtomGrid {
 public:
  AtomGrid(const SoftAtom* atoms, int32_t count);

  // The first atom in table order whose sphere (scaledRadius) strictly holds
  // the point, or -1.
  int32_t FirstContaining(const Vector3& point) const;
  // The atoms, in table order, whose sphere can meet the box.
  void AtomsNear(const Vector3& low, const Vector3& high, std::vector<int32_t>* out) const;

 private:
  int64_t CellOf(int ix, int iy, int iz) const;
  void CellRange(const Vector3& low, const Vector3& high, int lo[3], int hi[3]) const;

  const SoftAtom* atoms_;
  int32_t count_;
  Vector3 origin_{0, 0, 0};
  double cell_ = 1.0;
  int dims_[3] = {0, 0, 0};
  // Atom indices by cell, each cell's list in table order.
  std::vector<int32_t> start_;
  std::vector<int32_t> members_;
};

// The plain scan: the first atom of the table whose sphere holds the point.
int32_t FirstContainingAtomPlain(const SoftAtom* atoms, int32_t count, const Vector3& point);

}  // namespace softrender
