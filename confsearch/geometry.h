// The geometry of the search: torsion angles, angles brought into one turn
// and compared across the seam at 180 degrees, and the least-squares
// superposition of two conformations with their RMS distance.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace confsearch {

using Point = std::array<float, 3>;

// The signed torsion p1-p2-p3-p4 in degrees, in (-180, 180]. Collinear
// points (a vanishing normal) give 90, never a division failure.
float ComputeDihedral(const Point& p1, const Point& p2, const Point& p3, const Point& p4);

// The same angle in (-180, 180]: 180 stays 180, -180 becomes 180. Values far
// outside one turn are reduced in one step, not by repeated subtraction.
float NormalizeAngle(float degrees);

// How far apart two angles are around the circle, 0 to 180: 179.999 and
// -179.999 are 0.002 apart.
float AngleDistance(float a, float b);

// The rigid motion that brings `moving` onto `fixed` with the least sum of
// squared distances over the listed atom pairs: p' = rotation (p - movingCentre)
// + fixedCentre. Exact for every rotation (the largest eigenvector of the
// quaternion matrix), 180-degree turns and mirror-near cases included.
struct Superposition {
  std::array<std::array<double, 3>, 3> rotation{};
  std::array<double, 3> fixedCentre{}, movingCentre{};
};
// `pairs` holds (fixed atom, moving atom) indices.
Superposition Superpose(const std::vector<Point>& fixed, const std::vector<Point>& moving,
                        const std::vector<std::array<int32_t, 2>>& pairs);
// Moves every point of `points` by the superposition.
void ApplySuperposition(const Superposition& s, std::vector<Point>* points);
// The RMS distance over the pairs, as they stand.
float RmsDistance(const std::vector<Point>& fixed, const std::vector<Point>& moving,
                  const std::vector<std::array<int32_t, 2>>& pairs);

}  // namespace confsearch
