/*
 * Computes with row vectors, so in a product the left matrix acts first, and that decides which
 * helper changes what. RotateMatrixAboutAxis, TranslateMatrix and ScaleAffineMatrix change the
 * components within rows and so add a step after M, in the target frame. RotateMatrixPair and
 * TranslateMatrixLocal combine whole rows and so add a step before M, in the source frame. The
 * frame and alignment builders chain these steps, with angles taken from the vector functions.
 * Nothing is kept between calls: results go to the return value or through the caller's pointers.
 */
#include "core/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace core {

namespace {

// An axis other than 0 or 1 counts as z, here as in SetComponent and PlaneOf.
double Component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void SetComponent(Vector3* v, int axis, double value) {
  (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value;
}

bool IsZero(const Vector3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// The two coordinates that a rotation about `axis` mixes, in the order that
// makes the rotation right-handed: (x, y) for z, (y, z) for x, (z, x) for y.
void PlaneOf(int axis, int* first, int* second) {
  switch (axis) {
    case 0: *first = 1; *second = 2; break;
    case 1: *first = 2; *second = 0; break;
    default: *first = 0; *second = 1; break;
  }
}

}  // namespace

Vector3 AddVectors(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Vector3 SubtractVectors(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 ScaleVector(const Vector3& v, double factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

Vector3 CrossProduct(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double DotProduct(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double VectorLength(const Vector3& v) { return std::sqrt(DotProduct(v, v)); }

double SquaredDistance(const Vector3& a, const Vector3& b) {
  Vector3 d = SubtractVectors(a, b);
  return DotProduct(d, d);
}

double Distance(const Vector3& a, const Vector3& b) { return std::sqrt(SquaredDistance(a, b)); }

Vector3 NormalizeVector(const Vector3& v) {
  double length = VectorLength(v);
  return length == 0.0 ? v : ScaleVector(v, 1.0 / length);
}

// Rounding can leave the quotient slightly outside [-1, 1]; AngleBetween clamps it, direct callers
// get it as it is.
double CosAngleBetween(const Vector3& a, const Vector3& b) {
  double la = VectorLength(a), lb = VectorLength(b);
  if (la == 0.0 || lb == 0.0) return 0.0;
  return DotProduct(a, b) / (la * lb);
}

double AngleBetween(const Vector3& a, const Vector3& b) {
  if (IsZero(a) || IsZero(b)) return 0.0;
  // Without the clamp, a cosine such as 1.0000000000000002 from parallel vectors would make acos
  // return NaN.
  return std::acos(std::clamp(CosAngleBetween(a, b), -1.0, 1.0));
}

double BondAngle(const Vector3& a, const Vector3& b, const Vector3& c) {
  return AngleBetween(SubtractVectors(a, b), SubtractVectors(c, b));
}

double CosBondAngle(const Vector3& a, const Vector3& b, const Vector3& c) {
  return CosAngleBetween(SubtractVectors(a, b), SubtractVectors(c, b));
}

// The size of the angle comes from the two plane normals g and h, the sign from m, which lies in
// the plane of a, b and c and is perpendicular to the b-c axis. With a = (1,0,0), b = (0,0,0), c =
// (0,0,1) and d = (0,1,1), g is (0,-1,0), h is (1,0,0) and m is (1,0,0), so the result is +pi/2; d
// = (0,-1,1) gives -pi/2. Three collinear points make a normal zero and the angle 0.
double TorsionAngle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  Vector3 u = SubtractVectors(a, b);
  Vector3 w = SubtractVectors(c, b);
  Vector3 t = SubtractVectors(c, d);
  Vector3 g = CrossProduct(u, w);
  Vector3 h = CrossProduct(w, t);
  Vector3 m = CrossProduct(w, g);
  double angle = AngleBetween(g, h);
  return DotProduct(m, h) < 0.0 ? -angle : angle;
}

bool IsSameDirection(const Vector3& p, const Vector3& q, const Vector3& origin) {
  Vector3 a = SubtractVectors(p, origin);
  Vector3 b = SubtractVectors(q, origin);
  if (VectorLength(a) < 1e-5 || VectorLength(b) < 1e-5) return true;
  Vector3 d = SubtractVectors(NormalizeVector(a), NormalizeVector(b));
  return std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < 3e-5;
}

double Distance2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Widening x2 first makes the subtraction a double one, so coordinates at opposite ends of the
  // int32 range do not overflow.
  double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return std::sqrt(dx * dx + dy * dy);
}

int32_t Distance2DRounded(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double d = Distance2D(x1, y1, x2, y2);
  // The distance can reach about 6.07e9, beyond int32, so it saturates before the cast. The cast
  // drops the fraction: (0,0) to (1,1) gives 1.
  return d >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(d);
}

int32_t ClampToShort(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, -32768, 32767)); }

int32_t ToTenths(double value) {
  double t = std::round(value * 10.0);  // half away from zero
  // The negated test also catches NaN, which fails every ordered comparison and becomes 0; the
  // cast below then sees values in range only. For example 0.25 gives 3, -0.25 gives -3 and 4000.0
  // gives 32767.
  if (!(t >= -32768.0)) return std::isnan(t) ? 0 : -32768;
  if (t > 32767.0) return 32767;
  return static_cast<int32_t>(t);
}

void ExtendBoundingBox(Vector3* min, Vector3* max, const Vector3& point, bool* first, double radius) {
  Vector3 low{point.x - radius, point.y - radius, point.z - radius};
  Vector3 high{point.x + radius, point.y + radius, point.z + radius};
  // The old contents of min and max are not read on this path, so the caller need not initialise
  // them.
  if (*first) {
    *min = low;
    *max = high;
    *first = false;
    return;
  }
  min->x = std::min(min->x, low.x);
  min->y = std::min(min->y, low.y);
  min->z = std::min(min->z, low.z);
  max->x = std::max(max->x, high.x);
  max->y = std::max(max->y, high.y);
  max->z = std::max(max->z, high.z);
}

void SetIdentityMatrix(AffineMatrix* m) {
  *m = AffineMatrix{};
  m->m[0][0] = m->m[1][1] = m->m[2][2] = 1.0;
}

void TransformPoint(Vector3* point, const AffineMatrix& m) {
  Vector3 p = *point;
  point->x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  point->y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  point->z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
}

// The result is built in a local matrix, so `out` may be the same object as `m`; on failure that
// object becomes the identity.
bool InvertMatrix(const AffineMatrix& m, AffineMatrix* out) {
  const double(*a)[3] = m.m;
  // Cofactors of the 3-by-3 part, transposed into the inverse.
  double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  // Only an exact zero, an infinity or a NaN counts as singular. A uniform scale of 1e-5 has a
  // determinant near 1e-15 and is still inverted.
  if (det == 0.0 || !std::isfinite(det)) {
    SetIdentityMatrix(out);
    return false;
  }
  AffineMatrix r{};
  r.m[0][0] = c00 / det;
  r.m[1][0] = c01 / det;
  r.m[2][0] = c02 / det;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  // Translation -t * R^-1.
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = -(a[3][0] * r.m[0][j] + a[3][1] * r.m[1][j] + a[3][2] * r.m[2][j]);
  *out = r;
  return true;
}

// Inverts the matrix on each call; for many points under one matrix, call InvertMatrix once and
// use TransformPoint.
void InverseTransformPoint(Vector3* point, const AffineMatrix& m) {
  AffineMatrix inverse;
  if (InvertMatrix(m, &inverse)) TransformPoint(point, inverse);
}

void ComposeMatrices(AffineMatrix* out, const AffineMatrix& a, const AffineMatrix& b) {
  AffineMatrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  // The missing fourth column is taken as 0, 0, 0, 1, so only row 3 picks up b's translation. If a
  // moves x by 1 and b doubles x and then adds 5, the new x translation is 1 * 2 + 5 = 7.
  for (int j = 0; j < 3; ++j) r.m[3][j] += b.m[3][j];
  *out = r;
}

void ConcatMatrix(const AffineMatrix& a, AffineMatrix* b) { ComposeMatrices(b, *b, a); }

void RotateMatrixAboutAxis(double angle, int axis, AffineMatrix* m) {
  int p, q;
  PlaneOf(axis, &p, &q);
  double c = std::cos(angle), s = std::sin(angle);
  for (auto& row : m->m) {
    // Both old values are saved because the first assignment overwrites one that the second needs.
    // For axis 2 and a quarter turn, a row (1, 0, 0) becomes (0, 1, 0).
    double u = row[p], v = row[q];
    row[p] = u * c - v * s;
    row[q] = u * s + v * c;
  }
}

// Takes sine and cosine so that a caller holding side ratios, such as BuildFrameFromTwoPoints,
// needs no angle. Their squares must add up to 1, or the rows are scaled as well. Applied to the
// identity, it gives the same matrix as RotateMatrixAboutAxis for that angle.
void RotateMatrixPair(double sine, double cosine, AffineMatrix* m, int axis) {
  // The rotation applied before M: the rows along the plane's two axes mix.
  int p, q;
  PlaneOf(axis, &p, &q);
  for (int j = 0; j < 3; ++j) {
    double u = m->m[p][j], v = m->m[q][j];
    m->m[p][j] = cosine * u + sine * v;
    m->m[q][j] = -sine * u + cosine * v;
  }
}

void TranslateMatrixLocal(double dx, double dy, double dz, AffineMatrix* m) {
  for (int j = 0; j < 3; ++j) m->m[3][j] += dx * m->m[0][j] + dy * m->m[1][j] + dz * m->m[2][j];
}

void TranslateMatrix(double dx, double dy, double dz, AffineMatrix* m) {
  m->m[3][0] += dx;
  m->m[3][1] += dy;
  m->m[3][2] += dz;
}

void ScaleAffineMatrix(double sx, double sy, double sz, AffineMatrix* m) {
  for (auto& row : m->m) {
    row[0] *= sx;
    row[1] *= sy;
    row[2] *= sz;
  }
}

// Since each helper puts its step in front of the earlier ones, the calls run backwards: a point
// is first moved by -a, then turned about y until a->b has no x part, then about x until it has no
// y part. For a = (0,0,0) and b = (3,4,0), h is 3 and length 5, so sinY = 1, cosY = 0, sinX =
// -0.8, cosX = 0.6, and b lands on (0, 0, -5).
void BuildFrameFromTwoPoints(const Vector3& a, const Vector3& b, AffineMatrix* out, AffineMatrix* inverse) {
  Vector3 d = SubtractVectors(b, a);
  double h = std::hypot(d.x, d.z);
  double length = VectorLength(d);
  double cosY = 1.0, sinY = 0.0;
  // When a->b runs almost along y, its heading in the xz plane is undefined and h would be a
  // divisor near zero, so the y turn is left out.
  if (h >= 1e-6) {
    cosY = (a.z - b.z) / h;
    sinY = (b.x - a.x) / h;
  }
  double cosX = 1.0, sinX = 0.0;
  if (length > 0.0) {
    cosX = h / length;
    sinX = (a.y - b.y) / length;
  }
  SetIdentityMatrix(out);
  RotateMatrixPair(sinX, cosX, out, 0);
  RotateMatrixPair(sinY, cosY, out, 1);
  TranslateMatrixLocal(-a.x, -a.y, -a.z, out);
  // The inverse is made from the opposite steps in the opposite order, without a determinant.
  if (inverse != nullptr) {
    SetIdentityMatrix(inverse);
    TranslateMatrixLocal(a.x, a.y, a.z, inverse);
    RotateMatrixPair(-sinY, cosY, inverse, 1);
    RotateMatrixPair(-sinX, cosX, inverse, 0);
  }
}

// Carries u onto v completely only if both have the same length and the same `axis` component. If
// either projection is zero the angle is 0 and M keeps its values.
void RotateMatrixToAlign(const Vector3& u, const Vector3& v, AffineMatrix* m, int axis) {
  Vector3 a = u, b = v;
  SetComponent(&a, axis, 0.0);
  SetComponent(&b, axis, 0.0);
  double angle = AngleBetween(a, b);
  if (Component(CrossProduct(a, b), axis) < 0.0) angle = -angle;
  RotateMatrixAboutAxis(angle, axis, m);
}

// Adds the turn to what M already holds, its translation included, so a caller wanting the bare
// rotation sets the identity first.
void BuildRotationBetweenVectors(AffineMatrix* m, const Vector3& from, const Vector3& to) {
  Vector3 f = NormalizeVector(from);
  Vector3 t = NormalizeVector(to);
  for (int axis = 0; axis < 3; ++axis) {
    // Unit vectors sharing a component lie on one circle about that axis, so a single turn is
    // enough.
    if (std::fabs(Component(f, axis) - Component(t, axis)) < 1e-5) {
      RotateMatrixToAlign(f, t, m, axis);
      return;
    }
  }
  // Two turns through a unit vector s that shares its x with one of the two
  // and its y with the other. The vector with the larger |y| gives the x, so
  // that x^2 + y^2 stays within 1.
  bool toGivesX = std::fabs(t.y) >= std::fabs(f.y);
  // For f = (0.6, 0, 0.8) and t = (0, 0.8, 0.6), t gives x and f gives y, so s = (0, 0, 1): one
  // turn about y takes f to s, one about x takes s to t.
  Vector3 s{toGivesX ? t.x : f.x, toGivesX ? f.y : t.y, 0.0};
  double rest = std::max(0.0, 1.0 - s.x * s.x - s.y * s.y);
  s.z = std::copysign(std::sqrt(rest), t.z);
  if (toGivesX) {
    RotateMatrixToAlign(f, s, m, 1);  // f and s share y
    RotateMatrixToAlign(s, t, m, 0);  // s and t share x
  } else {
    RotateMatrixToAlign(f, s, m, 0);
    RotateMatrixToAlign(s, t, m, 1);
  }
}

}  // namespace core
