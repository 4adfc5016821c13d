// Vector and matrix helpers: angles, torsion signs, rounding and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/vector_math.h"

namespace {

// Compares component by component. A tolerance of 0 asks for exact equality, though 0 and -0 still
// count as equal.
void ExpectNear(const Vector3& a, const Vector3& b, double tolerance = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// TransformPoint works in place, so the point is taken by value and the caller's copy stays as it
// was.
Vector3 Apply(const AffineMatrix& m, Vector3 p) {
  TransformPoint(&p, m);
  return p;
}

TEST(VectorMath, TorsionSignAndPlanarCases) {
  // The bond from b to c lies along x and a points to +y. Seen about that axis, d towards +z is a
  // positive quarter turn, d towards +y is 0 and d towards -y is a half turn.
  const Vector3 a{0, 1, 0}, b{0, 0, 0}, c{1, 0, 0};
  struct Case {
    Vector3 d;
    double angle;
  } cases[] = {
      {{1, 0, 1}, std::numbers::pi / 2},   // the reference arrangement
      {{1, 0, -1}, -std::numbers::pi / 2}, // its mirror image
      {{1, 1, 0}, 0.0},       // cis
      {{1, -1, 0}, std::numbers::pi},      // trans
  };
  for (const Case& k : cases) EXPECT_NEAR(TorsionAngle(a, b, c, k.d), k.angle, 1e-12);
  // Mirroring the whole arrangement through a plane flips the sign.
  auto mirror = [](Vector3 v) { return Vector3{v.x, v.y, -v.z}; };
  Vector3 d{0.4, 0.7, 1.3};
  EXPECT_NEAR(TorsionAngle(a, b, c, d), -TorsionAngle(mirror(a), mirror(b), mirror(c), mirror(d)), 1e-12);
}

TEST(VectorMath, AnglesOfZeroAndParallelVectors) {
  Vector3 zero{0, 0, 0}, v{0.1, 0.2, 0.3};
  // A zero vector has no direction, so both functions return 0 by convention. The two results are
  // not related: an angle of 0 would have the cosine 1.
  EXPECT_EQ(AngleBetween(zero, v), 0.0);
  EXPECT_EQ(CosAngleBetween(v, zero), 0.0);
  // Rounding must not push the cosine past 1 into a NaN.
  for (double k : {3.0, 7.1, 1e-3, 1e5}) {
    double angle = AngleBetween(v, ScaleVector(v, k));
    EXPECT_FALSE(std::isnan(angle));
    // The arc cosine is steep near 1: a rounding error of 1e-16 in the cosine already gives an
    // angle of about 1.5e-8, hence the wider tolerance.
    EXPECT_NEAR(angle, 0.0, 1e-7);
  }
  EXPECT_NEAR(AngleBetween(v, ScaleVector(v, -7.0)), std::numbers::pi, 1e-7);
  EXPECT_NEAR(BondAngle({1, 0, 0}, {0, 0, 0}, {0, 2, 0}), std::numbers::pi / 2, 1e-12);
  // The middle argument is the vertex. The arms are (1, 0, 0) and (-1, 1, 0), so the cosine is -1
  // divided by the square root of 2.
  EXPECT_NEAR(CosBondAngle({1, 0, 0}, {0, 0, 0}, {-1, 1, 0}), -std::sqrt(0.5), 1e-12);
  // A zero vector comes back unchanged instead of being divided by its length.
  ExpectNear(NormalizeVector(zero), zero, 0);
  ExpectNear(NormalizeVector({0, 3, 4}), {0, 0.6, 0.8});
  ExpectNear(CrossProduct({1, 0, 0}, {0, 1, 0}), {0, 0, 1}, 0);
}

TEST(VectorMath, ToTenthsRoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    double value;
    int32_t tenths;
  } cases[] = {{3276.8, 32767}, {-0.04, 0}, {-0.05, -1}, {0.05, 1}, {0.04, 0},
               {12.34, 123},    {40.0, 400}, {-5000, -32768}, {1e300, 32767}, {NAN, 0}};
  // 3276.8 would be 32768 tenths, one more than a short holds, and is clamped to 32767. -0.05 is
  // -0.5 tenths and rounds away from zero to -1. NaN gives 0.
  for (const Case& c : cases) EXPECT_EQ(ToTenths(c.value), c.tenths) << c.value;
  EXPECT_EQ(ClampToShort(40000), 32767);
  EXPECT_EQ(ClampToShort(-40000), -32768);
  EXPECT_EQ(Distance2DRounded(0, 0, 3, 4), 5);
  EXPECT_EQ(Distance2DRounded(0, 0, 1, 1), 1);
}

TEST(VectorMath, SameDirection) {
  // The third argument is the origin from which the first two are seen: {2, 1, 1} and {9, 1, 1}
  // become (1, 0, 0) and (8, 0, 0). A deviation of 0.001 against a length of 1 is already refused.
  Vector3 o{1, 1, 1};
  EXPECT_TRUE(IsSameDirection(o, {5, 0, 2}, o));             // p at the origin
  EXPECT_TRUE(IsSameDirection({2, 1, 1}, {9, 1, 1}, o));      // same direction, other length
  EXPECT_FALSE(IsSameDirection({2, 1, 1}, {0, 1, 1}, o));     // opposite
  EXPECT_FALSE(IsSameDirection({2, 1, 1}, {2, 1.001, 1}, o));
}

TEST(VectorMath, BoundingBoxStartsAtTheFirstPoint) {
  Vector3 min{}, max{};
  // The flag makes the first call replace the zeros in `min` and `max`; without it the box would
  // always contain the origin. The last argument widens the box around the point: 1 with 0.5 gives
  // 0.5 to 1.5.
  bool first = true;
  ExtendBoundingBox(&min, &max, {1, 2, 3}, &first, 0.5);
  EXPECT_FALSE(first);
  ExtendBoundingBox(&min, &max, {-1, 2, 10}, &first, 0.0);
  ExpectNear(min, {-1, 1.5, 2.5});
  ExpectNear(max, {1.5, 2.5, 10});
}

TEST(VectorMath, RotationsAboutEachAxisAreRightHanded) {
  struct Case {
    int axis;
    // A positive quarter turn carries x to y about axis 2, y to z about axis 0 and z to x about
    // axis 1.
    Vector3 from, to;
  } cases[] = {{2, {1, 0, 0}, {0, 1, 0}}, {0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    AffineMatrix m;
    SetIdentityMatrix(&m);
    RotateMatrixAboutAxis(std::numbers::pi / 2, c.axis, &m);
    ExpectNear(Apply(m, c.from), c.to, 1e-12);
  }
  // The translation row turns with the rest.
  AffineMatrix m;
  SetIdentityMatrix(&m);
  TranslateMatrix(1, 0, 0, &m);
  // The turn acts after the translation already in the matrix, so the shift to (1, 0, 0) ends at
  // (0, 1, 0).
  RotateMatrixAboutAxis(std::numbers::pi / 2, 2, &m);
  ExpectNear(Apply(m, {0, 0, 0}), {0, 1, 0}, 1e-12);
}

TEST(VectorMath, ComposeInvertAndLocalTranslation) {
  AffineMatrix shift, turn, both;
  SetIdentityMatrix(&shift);
  TranslateMatrix(1, 0, 0, &shift);
  SetIdentityMatrix(&turn);
  RotateMatrixAboutAxis(std::numbers::pi / 2, 2, &turn);
  ComposeMatrices(&both, shift, turn);  // shift first, then turn
  // The order matters: with the turn first, the origin would stay in place and then be shifted to
  // (1, 0, 0).
  ExpectNear(Apply(both, {0, 0, 0}), {0, 1, 0}, 1e-12);
  AffineMatrix concat = shift;
  ConcatMatrix(turn, &concat);
  ExpectNear(Apply(concat, {0, 0, 0}), {0, 1, 0}, 1e-12);

  // The first three rows scale and shear as well as turn, so a transposed matrix would not serve
  // as the inverse. The fourth row is the translation and carries the origin to (5, -3, 7).
  AffineMatrix m = {{{0.9, 0.2, -0.1}, {0.3, 1.4, 0.5}, {-0.2, 0.1, 2.0}, {5, -3, 7}}};
  AffineMatrix inverse;
  ASSERT_TRUE(InvertMatrix(m, &inverse));
  Vector3 p{1.5, -2.5, 0.25};
  ExpectNear(Apply(inverse, Apply(m, p)), p, 1e-12);
  Vector3 q = Apply(m, p);
  InverseTransformPoint(&q, m);
  ExpectNear(q, p, 1e-12);

  // The second row is twice the first, so the determinant is 0 and no inverse exists.
  AffineMatrix singular = {{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 1, 1}}};
  EXPECT_FALSE(InvertMatrix(singular, &inverse));

  TranslateMatrixLocal(1, 0, 0, &turn);  // one unit along the turned x axis
  ExpectNear(Apply(turn, {0, 0, 0}), {0, 1, 0}, 1e-12);
  ScaleAffineMatrix(2, 3, 4, &turn);
  // The turn carries (1, 0, 0) to (0, 1, 0), the local shift adds another (0, 1, 0), and the scale
  // of 3 along y makes 6.
  ExpectNear(Apply(turn, {1, 0, 0}), {0, 6, 0}, 1e-12);
}

TEST(VectorMath, FrameFromTwoPointsPutsTheBondOnTheZAxis) {
  struct Case {
    Vector3 a, b;
  } cases[] = {
      {{0.3, -1.2, 0.7}, {1.5, 0.4, -2.0}},
      {{1, 1, 1}, {1, 3, 1}},   // vertical: no turn about y
      {{1, 1, 1}, {1, -3, 1}},
      {{0, 0, 0}, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    AffineMatrix frame, inverse;
    BuildFrameFromTwoPoints(c.a, c.b, &frame, &inverse);
    ExpectNear(Apply(frame, c.a), {0, 0, 0}, 1e-12);
    Vector3 b = Apply(frame, c.b);
    EXPECT_NEAR(std::hypot(b.x, b.y), 0.0, 1e-12);
    // The length of the bond must survive, but the test leaves open whether b lies on the positive
    // or negative side of z.
    EXPECT_NEAR(std::fabs(b.z), Distance(c.a, c.b), 1e-12);
    Vector3 p{0.7, -0.4, 2.2};
    ExpectNear(Apply(inverse, Apply(frame, p)), p, 1e-12);
  }
}

TEST(VectorMath, RotationBetweenVectorsCarriesFromOntoTo) {
  struct Case {
    Vector3 from, to;
  } cases[] = {
      {{1, 0, 0}, {1, 0, 0}},           // nothing to do
      {{1, 0, 0}, {0, 1, 0}},           // shares z
      {{0, 1, 0}, {0, 0, 1}},           // shares x
      {{1, 2, 3}, {-3, 2, 1}},          // shares y
      {{1, 2, 3}, {-2, 0.5, -1}},       // general
      {{0.2, -0.9, 0.1}, {0.8, 0.3, -0.5}},
      {{0.9, 0.1, 0.4}, {-0.1, 0.95, 0.2}},
  };
  for (const Case& c : cases) {
    AffineMatrix m;
    SetIdentityMatrix(&m);
    BuildRotationBetweenVectors(&m, c.from, c.to);
    // Only directions are compared, since the two vectors of a case may differ in length and a
    // rotation cannot change that.
    ExpectNear(NormalizeVector(Apply(m, c.from)), NormalizeVector(c.to), 1e-9);
    // A rotation keeps lengths.
    EXPECT_NEAR(VectorLength(Apply(m, {0.3, 0.4, 1.2})), VectorLength({0.3, 0.4, 1.2}), 1e-12);
  }
}

TEST(VectorMath, RotateToAlignIsSignedByTheCrossProduct) {
  AffineMatrix m;
  SetIdentityMatrix(&m);
  // Only x and y count for a turn about axis 2; the z parts 5 and -2 are ignored. The z part of
  // the cross product is 0 * 0 - 1 * 1 = -1, which makes the turn negative.
  RotateMatrixToAlign({0, 1, 5}, {1, 0, -2}, &m, 2);  // about z: from +y to +x is -90 degrees
  ExpectNear(Apply(m, {0, 1, 0}), {1, 0, 0}, 1e-12);
}

}  // namespace
