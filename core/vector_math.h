// Double-precision geometry shared by the whole workbench: 3-vectors, 4-by-3
// affine matrices, angles and torsions, bounding boxes.
//
// Points are row vectors and matrices apply on the right: rows 0-2 of an
// AffineMatrix are the images of the x, y and z axes and row 3 is the
// translation, so p maps to p.x * row0 + p.y * row1 + p.z * row2 + row3.
// Angles are in radians.
#pragma once

#include <cstdint>
#include "core/core_namespace.h"

namespace core {

struct Vector3 {
  double x, y, z;
};

struct AffineMatrix {
  double m[4][3];
};

// Vectors.
Vector3 AddVectors(const Vector3& a, const Vector3& b);
Vector3 SubtractVectors(const Vector3& a, const Vector3& b);
Vector3 ScaleVector(const Vector3& v, double factor);
Vector3 CrossProduct(const Vector3& a, const Vector3& b);
double DotProduct(const Vector3& a, const Vector3& b);
double VectorLength(const Vector3& v);
double SquaredDistance(const Vector3& a, const Vector3& b);
double Distance(const Vector3& a, const Vector3& b);
// The vector scaled to length 1; a zero vector is returned unchanged.
Vector3 NormalizeVector(const Vector3& v);
// Angle in [0, pi]; 0 when either vector is zero.
double AngleBetween(const Vector3& a, const Vector3& b);
// Cosine of the angle; 0 when either vector is zero.
double CosAngleBetween(const Vector3& a, const Vector3& b);
// The angle (or its cosine) at b between b->a and b->c.
double BondAngle(const Vector3& a, const Vector3& b, const Vector3& c);
double CosBondAngle(const Vector3& a, const Vector3& b, const Vector3& c);
// Torsion a-b-c-d in [-pi, pi]: 0 cis, pi trans.
double TorsionAngle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
// True when p or q lies within 1e-5 of the origin, or when the unit vectors
// origin->p and origin->q differ by less than 3e-5 summed over the components.
bool IsSameDirection(const Vector3& p, const Vector3& q, const Vector3& origin);

// Screen helpers.
double Distance2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t Distance2DRounded(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // truncated
int32_t ClampToShort(int64_t value);
// v * 10 rounded half away from zero, clamped to -32768..32767.
int32_t ToTenths(double value);

// The first call (with *first set) makes the box point +- radius and clears
// *first; later calls widen it.
void ExtendBoundingBox(Vector3* min, Vector3* max, const Vector3& point, bool* first, double radius);

// Matrices.
void SetIdentityMatrix(AffineMatrix* m);
// point <- point * M.
void TransformPoint(Vector3* point, const AffineMatrix& m);
// point <- point * M^-1 (M must be invertible; a singular M leaves the point).
void InverseTransformPoint(Vector3* point, const AffineMatrix& m);
// out = M^-1 by cofactors; false (and out the identity) when M is singular.
bool InvertMatrix(const AffineMatrix& m, AffineMatrix* out);
// B <- B followed by A.
void ConcatMatrix(const AffineMatrix& a, AffineMatrix* b);
// out = A followed by B (out may be A or B).
void ComposeMatrices(AffineMatrix* out, const AffineMatrix& a, const AffineMatrix& b);
// Rotates every row of M, the translation included, by `angle` about the x
// (0), y (1) or z (2) axis of the target frame (right-handed).
void RotateMatrixAboutAxis(double angle, int axis, AffineMatrix* m);
// Rotates the two basis rows of M that span the plane normal to `axis`: the
// same rotation applied in the source frame; the translation is untouched.
void RotateMatrixPair(double sine, double cosine, AffineMatrix* m, int axis);
// translation += dx * row0 + dy * row1 + dz * row2.
void TranslateMatrixLocal(double dx, double dy, double dz, AffineMatrix* m);
// translation += (dx, dy, dz).
void TranslateMatrix(double dx, double dy, double dz, AffineMatrix* m);
// Multiplies the x, y and z components of all four rows.
void ScaleAffineMatrix(double sx, double sy, double sz, AffineMatrix* m);
// The frame that carries a to the origin and the direction a->b onto the z
// axis (onto -z); its inverse when `inverse` is not null.
void BuildFrameFromTwoPoints(const Vector3& a, const Vector3& b, AffineMatrix* out, AffineMatrix* inverse);
// Rotates M about `axis` by the angle between u and v with their `axis`
// components set to 0, signed by the axis component of u x v.
void RotateMatrixToAlign(const Vector3& u, const Vector3& v, AffineMatrix* m, int axis);
// Rotates M so that the direction of `from` is carried onto that of `to`.
void BuildRotationBetweenVectors(AffineMatrix* m, const Vector3& from, const Vector3& to);

}  // namespace core
