// Small vector helpers over core's Vector3 for the builder's geometry code,
// and the position of an atom as a vector.
#pragma once

#include <cmath>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace building {

namespace build_geometry {

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(const Vector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(double s, const Vector3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vector3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector; a zero vector stays as it is.
inline Vector3 Unit(const Vector3& a) {
  const double l = Length(a);
  return l > 0.0 ? a * (1.0 / l) : a;
}

inline Vector3 PositionOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }
inline void SetPosition(AtomNode* atom, const Vector3& p) {
  atom->point.x = p.x;
  atom->point.y = p.y;
  atom->point.z = p.z;
}

// Reflects p through the plane through `origin` with normal n (not zero).
inline Vector3 ReflectThroughPlane(const Vector3& p, const Vector3& origin, const Vector3& n) {
  const Vector3 u = Unit(n);
  return p - u * (2.0 * Dot(p - origin, u));
}

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180.0;

}  // namespace build_geometry

}  // namespace building
