/*
 * Computes torsion angles, brings angles into one turn and compares them, and fits one set of
 * atoms onto another. Superpose turns paired coordinates into a 4x4 matrix, takes its dominant
 * eigenvector as a quaternion and expands that into a rotation between the two centres.
 * ApplySuperposition then moves points by that result, and RmsDistance measures whatever positions
 * it is handed, so a fitted distance needs the calls in that order. Points are stored as float,
 * but the sums run in double.
 */
#include "confsearch/geometry.h"

#include <cmath>

namespace confsearch {

namespace {

using Vec = std::array<double, 3>;

// Widens to double before subtracting, so close coordinates lose no further digits.
Vec Sub(const Point& a, const Point& b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

constexpr double kDegrees = 57.29577951308232;

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix by cyclic
// Jacobi rotations (converges for every matrix, repeated eigenvalues too).
std::array<double, 4> LargestEigenvector(std::array<std::array<double, 4>, 4> a) {
  // The columns of v gather the rotations. It starts as the identity, so an already diagonal
  // matrix gives a plain unit vector.
  std::array<std::array<double, 4>, 4> v{};
  for (int i = 0; i < 4; ++i) v[i][i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        // Skips an entry that is already zero, which would otherwise divide by zero in theta.
        if (std::fabs(a[p][q]) < 1e-300) continue;
        double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller of the two possible tangents, so the turn is at most 45 degrees. Equal
        // diagonal entries give theta 0, t 1 and c = s = 0.7071.
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 4; ++k) {
          // Both old values are copied first, because the first assignment overwrites one that the
          // second still needs.
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  // After the sweeps the diagonal holds the eigenvalues, and column i of v belongs to entry i. On
  // a tie the lowest index wins.
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

}  // namespace

float ComputeDihedral(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
  Vec b1 = Sub(p2, p1), b2 = Sub(p3, p2), b3 = Sub(p4, p3);
  Vec u1 = Cross(b2, b1), u2 = Cross(b3, b2);
  double q = Dot(u1, u1) * Dot(u2, u2);
  // A vanishing normal: three points on one line. The angle is undefined;
  // 90 is what the comparison tests have always seen for it.
  if (q < 1e-8) return 90.0f;
  // The factor |b2| gives y the same scale as x, so atan2 sees a true sine and cosine pair. The
  // sign of y is the sign of the torsion.
  double y = std::sqrt(Dot(b2, b2)) * Dot(b1, Cross(b2, b3));
  double x = Dot(Cross(b1, b2), Cross(b2, b3));
  double angle = std::atan2(y, x) * kDegrees;
  float result = static_cast<float>(angle);
  // Rounding to float can land on -180, which the range excludes; it is returned as 180.
  return result <= -180.0f ? 180.0f : result;
}

float NormalizeAngle(float degrees) {
  if (degrees > 180.0f || degrees <= -180.0f) {
    // fmod keeps the sign of its argument, so one correction by 360 is enough: 190 becomes -170,
    // and -540 reduces to -180 and then 180.
    float reduced = std::fmod(degrees, 360.0f);
    if (reduced > 180.0f) reduced -= 360.0f;
    if (reduced <= -180.0f) reduced += 360.0f;
    return reduced;
  }
  return degrees;
}

float AngleDistance(float a, float b) {
  // Reducing the difference first lets the inputs lie outside one turn: 10 and 730 give 0, while
  // 179 and -179 give 358 and so 2.
  double d = std::fmod(std::fabs(double(a) - double(b)), 360.0);
  return static_cast<float>(d > 180.0 ? 360.0 - d : d);
}

Superposition Superpose(const std::vector<Point>& fixed, const std::vector<Point>& moving,
                        const std::vector<std::array<int32_t, 2>>& pairs) {
  Superposition s;
  // The identity is what the early returns hand back. With no pairs both centres stay zero too,
  // and applying the result moves nothing.
  for (int i = 0; i < 3; ++i) s.rotation[i][i] = 1;
  if (pairs.empty()) return s;
  const double n = static_cast<double>(pairs.size());
  for (const auto& p : pairs)
    for (int i = 0; i < 3; ++i) {
      // The indices must lie inside their vectors; p[0] belongs to fixed and p[1] to moving.
      s.fixedCentre[i] += fixed[static_cast<size_t>(p[0])][i] / n;
      s.movingCentre[i] += moving[static_cast<size_t>(p[1])][i] / n;
    }
  // Correlation of the moving (rows) with the fixed (columns) coordinates.
  double c[3][3] = {};
  for (const auto& p : pairs) {
    const Point& f = fixed[static_cast<size_t>(p[0])];
    const Point& m = moving[static_cast<size_t>(p[1])];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c[i][j] += (m[i] - s.movingCentre[i]) * (f[j] - s.fixedCentre[j]);
  }
  const double sxx = c[0][0], sxy = c[0][1], sxz = c[0][2], syx = c[1][0], syy = c[1][1], syz = c[1][2],
               szx = c[2][0], szy = c[2][1], szz = c[2][2];
  std::array<std::array<double, 4>, 4> k = {{
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  }};
  // A single pair leaves the matrix all zero. The eigenvector is then (1, 0, 0, 0), which expands
  // to the identity, so the fit is a pure shift.
  std::array<double, 4> q = LargestEigenvector(k);
  double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (norm == 0) return s;
  for (double& e : q) e /= norm;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  // Each entry is a sum of products of two components, so q and -q give the same matrix and the
  // eigenvector's sign does not matter. The result is a proper rotation, never a reflection.
  s.rotation = {{
      {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
      {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
      {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z},
  }};
  return s;
}

void ApplySuperposition(const Superposition& s, std::vector<Point>* points) {
  for (Point& p : *points) {
    double d[3] = {p[0] - s.movingCentre[0], p[1] - s.movingCentre[1], p[2] - s.movingCentre[2]};
    Point moved;
    for (int i = 0; i < 3; ++i)
      moved[i] = static_cast<float>(s.rotation[i][0] * d[0] + s.rotation[i][1] * d[1] + s.rotation[i][2] * d[2] +
                                    s.fixedCentre[i]);
    p = moved;
  }
}

float RmsDistance(const std::vector<Point>& fixed, const std::vector<Point>& moving,
                  const std::vector<std::array<int32_t, 2>>& pairs) {
  if (pairs.empty()) return 0.0f;
  double sum = 0;
  for (const auto& p : pairs) {
    const Point& f = fixed[static_cast<size_t>(p[0])];
    const Point& m = moving[static_cast<size_t>(p[1])];
    for (int i = 0; i < 3; ++i) sum += (double(f[i]) - m[i]) * (double(f[i]) - m[i]);
  }
  // Divides by the number of pairs, not of coordinates: one matching pair and one 5 apart give
  // sqrt(25 / 2), about 3.54.
  return static_cast<float>(std::sqrt(sum / static_cast<double>(pairs.size())));
}

}  // namespace confsearch
