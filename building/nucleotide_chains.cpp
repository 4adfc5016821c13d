#include "building/nucleotide_chains.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <strings.h>

#include "building/chain_building.h"
#include "building/residue_geometry.h"
#include "building/residues.h"
#include "building/geometry.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/vector_math.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"

namespace building {

namespace {

constexpr double kNucleotideDeg = std::numbers::pi / 180.0;

// The phosphodiester link (Angstrom, degrees): O3'-P and P-O5' bonds, the
// angles at O3', P and O5', the O5'-C5' and C3'-O3' bonds.
constexpr double kO3P = 1.607;
constexpr double kPO5 = 1.593;
constexpr double kO5C5 = 1.44;
constexpr double kC3O3 = 1.43;
constexpr double kAngleC3O3P = 119.0;
constexpr double kAngleO3PO5 = 104.0;
constexpr double kAnglePO5C5 = 120.9;

// Sugar geometry by pucker (bond lengths in Angstrom, angles and torsions in
// degrees), with the angles of the phosphodiester link into the nucleotide
// (at O3', P and O5'). Rows: Z form with chi < 0, Z form with chi >= 0,
// 2' endo, 3' endo.
// The Z rows' link angles are those with which the two Z sets wind the
// left-handed helix of Z-DNA, -60 degrees and 7.44 A per two nucleotides
// (Wang et al. 1979, Nature 282:680; with the other forms' 119, 104 and
// 120.9 degrees it came out -54.3 degrees and 7.98 A). Each differs by less
// than 3 degrees from those. Their C4'-C3' is the templates' 1.528 A (1.553
// and 1.564 A before, the syn row's more than 0.03 A off), their link
// angles refitted to it by less than 0.1 degree. Each row's last entry is
// the gamma its sugar was laid out with: in the Z sets gamma is -165 and
// 56 degrees where the rows' sugars have -169.1 and 55.5, and O4' placed
// by the row's O4'-C4'-C5'-O5' alone left the syn ring's C1'-C2' 1.67 A.
// The 3'-endo row's angles at C5' (O5'-C5'-C4') and C3' (C4'-C3'-O3'), and
// its link angles, are those with which the A form's torsions wind the helix
// of fibre A-DNA, 32.7 degrees and 2.56 A per step (Arnott and Hukins 1972;
// with 110.1 and 116.5 degrees it came out 37.6 degrees and 2.26 A, with the
// link of the other forms 32.7 degrees and 2.60 A).
// The 2'-endo row's angles at C5' and C3', its C1'-O4'-C4'-C5' torsion and
// its link angles are those with which the B form's torsions wind the helix
// of fibre B-DNA, 36 degrees and 3.38 A per step (Arnott and Hukins 1972,
// Biochem. Biophys. Res. Commun. 47:1504; with 110, 116.52, 105.6 and the
// 3'-endo link it came out 35.0 degrees and 3.66 A), and bring each
// Watson-Crick pair's two-fold axis across the helix axis at right angles,
// so that the second strand can be the first one's image about it (with the
// old numbers the partner's C1' lay 7.07 A from the helix axis, the
// strand's 5.94 A). Each differs by at most 4 degrees from the old one.
// The B torsions (epsilon 159 and zeta -99 degrees) turn the next
// phosphate toward the sugar: laid with the usual bond angles and the free
// oxygens symmetric about the O3'-P-O5' plane, each C2' came 2.79 A from the
// next OP2. The row's angles at C5', C4', C3' (C2'-C3'-C4' too), its C2'
// torsion, its link angles and a turn of the free oxygens about P were
// refitted by a least-squares scan of our own (each angle kept nearest its
// old value in units of its usual spread) that holds the helix at 36
// degrees and 3.38 A, the C1', glycosidic nitrogen and base of each
// nucleotide within 0.05 A and 1 degree of where they lay about the helix
// axis (so that the pairs' dyad is as before), and that C2' 3.01 A from the
// OP2: no angle moves by more than 3.2 degrees, the free oxygens by 8.5
// degrees about the bisector of O3'-P-O5' and 2.6 degrees toward O5'
// (O3'-P-OP2 118.5 degrees, O5'-P-OP2 104.6).
struct SugarRow {
  double c4c5, angleC4C5O5;                   // C4'-C5', C4'-C5'-O5'
  double o4c4, angleO4C4C5, torsionO4;        // O4'-C4', O4'-C4'-C5', O4'-C4'-C5'-O5'
  double c1o4, angleC1O4C4, torsionC1;        // C1'-O4', C1'-O4'-C4', C1'-O4'-C4'-C5'
  double c4c3, angleC3C4C5;                   // C4'-C3', C3'-C4'-C5'
  double c2c3, angleC2C3C4, torsionC2;        // C2'-C3', C2'-C3'-C4', C2'-C3'-C4'-C5'
  double angleC4C3O3;                         // C4'-C3'-O3'
  double angleC3O3P, angleO3PO5, anglePO5C5;  // the link: C3'-O3'-P, O3'-P-O5', P-O5'-C5'
  double gamma;                               // O5'-C5'-C4'-C3' of the sugar the row describes
  // The turn of the phosphate's free oxygens (degrees): toward O5' in the
  // O3'-P-O5' plane, then about their bisector (see FreeOxygenPoints).
  double freeOxygenTilt = 0, freeOxygenSpin = 0;
};
const SugarRow kSugarRows[4] = {
    {1.5162, 108.332, 1.44979, 108.729, -62.9872, 1.43229, 109.308, 130.236, 1.528, 114.86, 1.51238, 105.474, -103.42,
     108.982, 116.24, 103.02, 123.13, 55.46},
    {1.5162, 108.482, 1.42948, 110.644, 71.7083, 1.44061, 111.531, 129.855, 1.528, 113.663, 1.50721, 105.979, -141.09,
     107.899, 121.36, 103.73, 119.16, -169.115},
    {1.52, 111.48, 1.46, 108.86, -86.31, 1.42, 110.04, 104.56, 1.53, 116.2, 1.53, 99.66, -84.56, 113.38, 120.73, 100.82,
     119.42, 30.89, 2.55, -8.5},
    {1.51543, 113.1, 1.45663, 110.343, -57.6109, 1.41867, 110.034, 149.525, 1.52906, 115.827, 1.52695, 100.829,
     -160.028, 112.3, 118.77, 103.93, 120.86, 58.9},
};

// The ring bond C1'-C2' of the templates (1.52 A in deoxyribose and
// ribose). The sugar ring is closed at C1', which goes where it lies this
// far from C2' and its row's C1'-O4' length from O4'.
constexpr double kC1C2 = 1.521;

// Where a strand starts when it has no residue before it: the C4', C3' and
// O3' of a dummy residue laid out at the origin.
struct PreviousFrame {
  Vector3 c4, c3, o3;
  double epsilon, zeta;
};

using build_geometry::PositionOf;

void PutAtom(AtomNode* atom, const Vector3& p) {
  if (atom == nullptr) return;
  atom->point.x = p.x;
  atom->point.y = p.y;
  atom->point.z = p.z;
  atom->point.colourWord |= kProjectAgain;
}

AtomNode* Atom(ResidueNode* r, const char* name) {
  // Both spellings: the prime of current files and the old star.
  std::string star = name;
  for (char& c : star)
    if (c == '\'') c = '*';
  return FindResidueAtom(r, {name, star.c_str()});
}

PreviousFrame DummyFrame(const double* torsions) {
  PreviousFrame f;
  f.c4 = {0, 0, 0};
  f.c3 = {1.53, 0, 0};
  const double a = (180.0 - 110.5) * kNucleotideDeg;
  f.o3 = {1.53 + kC3O3 * std::cos(a), kC3O3 * std::sin(a), 0};
  f.epsilon = torsions[kNucleicEpsilon];
  f.zeta = torsions[kNucleicZeta];
  return f;
}

const SugarRow& SugarRowOf(const ResidueNode* residue, uint32_t flags) {
  if ((flags & kGrowZForm) != 0) return kSugarRows[residue->torsions[kNucleicChi] >= 0 ? 1 : 0];
  return kSugarRows[(residue->flags & kResidueTwoEndo) != 0 ? 2 : 3];
}

// The glycosidic nitrogen and the base atom that defines chi with it.
bool GlycosidicAtoms(ResidueNode* residue, AtomNode** n, AtomNode** base) {
  *n = Atom(residue, "N9");
  *base = *n != nullptr ? Atom(residue, "C4") : nullptr;
  if (*n == nullptr) {
    *n = Atom(residue, "N1");
    *base = *n != nullptr ? Atom(residue, "C2") : nullptr;
  }
  return *n != nullptr && *base != nullptr;
}

// A turn about an axis through a point, as a matrix.
struct Turn {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector3 pivot{};
};

Turn TurnAbout(const Vector3& pivot, const Vector3& unitAxis, double angle) {
  Turn t;
  t.pivot = pivot;
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const double x = unitAxis.x, y = unitAxis.y, z = unitAxis.z;
  const double m[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                          {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                          {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
  std::copy(&m[0][0], &m[0][0] + 9, &t.m[0][0]);
  return t;
}

Vector3 Apply(const Turn& t, const Vector3& p) {
  const Vector3 v = SubtractVectors(p, t.pivot);
  return {t.pivot.x + t.m[0][0] * v.x + t.m[0][1] * v.y + t.m[0][2] * v.z,
          t.pivot.y + t.m[1][0] * v.x + t.m[1][1] * v.y + t.m[1][2] * v.z,
          t.pivot.z + t.m[2][0] * v.x + t.m[2][1] * v.y + t.m[2][2] * v.z};
}

Vector3 RotateAbout(const Vector3& p, const Vector3& origin, const Vector3& unitAxis, double angle) {
  return Apply(TurnAbout(origin, unitAxis, angle), p);
}

// The atoms of the base: everything reached from the glycosidic nitrogen
// without passing C1'.
void CollectBase(AtomNode* atom, AtomNode* stop, std::vector<AtomNode*>* out) {
  for (AtomNode* seen : *out)
    if (seen == atom) return;
  out->push_back(atom);
  for (int i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* next = atom->neighbours[i];
    if (next != stop && next != nullptr && ResidueOf(next) == ResidueOf(atom)) CollectBase(next, stop, out);
  }
}

// Turns the base about the glycosidic bond until O4'-C1'-N-X is chi.
void SetChi(ResidueNode* residue, double chi) {
  AtomNode* o4 = Atom(residue, "O4'");
  AtomNode* c1 = Atom(residue, "C1'");
  AtomNode *n = nullptr, *x = nullptr;
  if (o4 == nullptr || c1 == nullptr || !GlycosidicAtoms(residue, &n, &x)) return;
  std::vector<AtomNode*> base;
  CollectBase(n, c1, &base);
  const Vector3 origin = PositionOf(c1);
  const Vector3 axis = NormalizeVector(SubtractVectors(PositionOf(n), origin));
  auto current = [&] { return TorsionAngle(PositionOf(o4), PositionOf(c1), PositionOf(n), PositionOf(x)); };
  const double turn = std::remainder(chi - current(), 2 * std::numbers::pi);
  for (AtomNode* a : base) PutAtom(a, RotateAbout(PositionOf(a), origin, axis, turn));
  if (std::fabs(std::remainder(current() - chi, 2 * std::numbers::pi)) > 1e-6)
    for (AtomNode* a : base) PutAtom(a, RotateAbout(PositionOf(a), origin, axis, -2 * turn));
}

void PlacePhosphateOxygens(ResidueNode* residue, const Vector3& p, const Vector3& o3, const Vector3& o5,
                           double tilt = 0, double spin = 0);

// The backbone and sugar atoms of one nucleotide, laid out from the three
// atoms before it with its torsions and its sugar row.
struct Backbone {
  Vector3 p, o5, c5, c4, c3, o3, o4, c1, c2;
};

// Where C1' closes the sugar ring: on the circle of points `c1o4` from O4'
// and kC1C2 from C2', at the point nearest `near`.
Vector3 CloseSugarRing(const Vector3& o4, const Vector3& c2, double c1o4, const Vector3& near) {
  const double d = Distance(o4, c2);
  if (d < 1e-6 || d > c1o4 + kC1C2 || d < std::fabs(c1o4 - kC1C2)) return near;
  const Vector3 axis = ScaleVector(SubtractVectors(c2, o4), 1 / d);
  const double along = (d * d + c1o4 * c1o4 - kC1C2 * kC1C2) / (2 * d);
  const double radius = std::sqrt(std::fmax(0.0, c1o4 * c1o4 - along * along));
  const Vector3 centre = AddVectors(o4, ScaleVector(axis, along));
  Vector3 side = SubtractVectors(near, centre);
  side = SubtractVectors(side, ScaleVector(axis, DotProduct(side, axis)));
  if (VectorLength(side) < 1e-9) return near;
  return AddVectors(centre, ScaleVector(NormalizeVector(side), radius));
}

Backbone LayBackbone(const PreviousFrame& prev, const double* tor, const SugarRow& row) {
  Backbone b;
  PlaceAtomInternal(&b.p, kO3P, prev.o3, row.angleC3O3P * kNucleotideDeg, prev.c3, prev.epsilon, prev.c4);
  PlaceAtomInternal(&b.o5, kPO5, b.p, row.angleO3PO5 * kNucleotideDeg, prev.o3, prev.zeta, prev.c3);
  PlaceAtomInternal(&b.c5, kO5C5, b.o5, row.anglePO5C5 * kNucleotideDeg, b.p, tor[kNucleicAlpha], prev.o3);
  PlaceAtomInternal(&b.c4, row.c4c5, b.c5, row.angleC4C5O5 * kNucleotideDeg, b.o5, tor[kNucleicBeta], b.p);
  PlaceAtomInternal(&b.c3, row.c4c3, b.c4, row.angleC3C4C5 * kNucleotideDeg, b.c5, tor[kNucleicGamma], b.o5);
  PlaceAtomInternal(&b.o3, kC3O3, b.c3, row.angleC4C3O3 * kNucleotideDeg, b.c4, tor[kNucleicDelta], b.c5);
  // O4' keeps its place beside C3' about C4'-C5' whatever gamma turns C3'
  // to: the row's O4'-C4'-C5'-O5' belongs to the row's own gamma.
  const double torsionO4 = row.torsionO4 * kNucleotideDeg + std::remainder(tor[kNucleicGamma] - row.gamma * kNucleotideDeg, 2 * std::numbers::pi);
  PlaceAtomInternal(&b.o4, row.o4c4, b.c4, row.angleO4C4C5 * kNucleotideDeg, b.c5, torsionO4, b.o5);
  PlaceAtomInternal(&b.c1, row.c1o4, b.o4, row.angleC1O4C4 * kNucleotideDeg, b.c4, row.torsionC1 * kNucleotideDeg, b.c5);
  PlaceAtomInternal(&b.c2, row.c2c3, b.c3, row.angleC2C3C4 * kNucleotideDeg, b.c4, row.torsionC2 * kNucleotideDeg, b.c5);
  b.c1 = CloseSugarRing(b.o4, b.c2, row.c1o4, b.c1);
  return b;
}

// The glycosidic nitrogen of every base sits alike on its sugar: the
// templates' own (measured each on its own nucleoside) put it at
// N-C1'-O4'-C2' from -125.7 to -133.2 degrees, which turns their bases by as
// much against each other, so that no one two-fold axis pairs A-T and G-C
// alike. The base turns whole about C1' until its nitrogen lies at the DNA
// templates' O4'-C1'-N angle and at their mean N-C1'-O4'-C2' torsion.
constexpr double kAngleNC1O4 = 107.8;
constexpr double kTorsionNC1O4C2 = -128.0;
// In the Z form the nitrogen sits at the same angle, its torsion about
// C1'-O4' taken from C4': the syn nucleotide's and the anti one's are those
// with which every pair of a Z duplex keeps its three hydrogen bonds within
// 2.75 to 2.93 A and no atom of a base comes within 3.0 A of the base or
// sugar stacked on it (with the templates' own seat the cytosines of a CpG
// step came 2.86 A apart).
constexpr double kZSynTorsionNC1O4C4 = -115.5;
constexpr double kZAntiTorsionNC1O4C4 = -164.0;

void SeatBase(ResidueNode* residue, double angleNC1O4 = kAngleNC1O4, double torsion = kTorsionNC1O4C2,
              const char* torsionAtom = "C2'") {
  AtomNode* c1 = Atom(residue, "C1'");
  AtomNode* o4 = Atom(residue, "O4'");
  AtomNode* c2 = Atom(residue, torsionAtom);
  AtomNode *n = nullptr, *x = nullptr;
  if (c1 == nullptr || o4 == nullptr || c2 == nullptr || !GlycosidicAtoms(residue, &n, &x)) return;
  const Vector3 origin = PositionOf(c1), from = SubtractVectors(PositionOf(n), origin);
  Vector3 target;
  PlaceAtomInternal(&target, VectorLength(from), origin, angleNC1O4 * kNucleotideDeg, PositionOf(o4), torsion * kNucleotideDeg,
                    PositionOf(c2));
  const Vector3 to = SubtractVectors(target, origin);
  const Vector3 axis = CrossProduct(from, to);
  if (VectorLength(axis) < 1e-12) return;
  const double angle = std::atan2(VectorLength(axis), DotProduct(from, to));
  std::vector<AtomNode*> base;
  CollectBase(n, c1, &base);
  const Turn t = TurnAbout(origin, NormalizeVector(axis), angle);
  for (AtomNode* a : base) PutAtom(a, Apply(t, PositionOf(a)));
}

// Places the backbone and the sugar from the torsions and the sugar row,
// then everything else from the template, then turns the base to chi.
void PlaceNucleotide(ResidueNode* residue, ResidueTemplate* t, const PreviousFrame& prev, uint32_t flags) {
  const double* tor = residue->torsions;
  const SugarRow& row = SugarRowOf(residue, flags);
  AtomNode* p = Atom(residue, "P");
  AtomNode* o5 = Atom(residue, "O5'");
  AtomNode* c5 = Atom(residue, "C5'");
  AtomNode* c4 = Atom(residue, "C4'");
  AtomNode* c3 = Atom(residue, "C3'");
  AtomNode* o3 = Atom(residue, "O3'");
  AtomNode* o4 = Atom(residue, "O4'");
  AtomNode* c1 = Atom(residue, "C1'");
  AtomNode* c2 = Atom(residue, "C2'");
  const Backbone b = LayBackbone(prev, tor, row);
  const Vector3 &pP = b.p, &pO5 = b.o5, &pC5 = b.c5, &pC4 = b.c4, &pC3 = b.c3, &pO3 = b.o3, &pO4 = b.o4, &pC1 = b.c1,
                &pC2 = b.c2;
  std::vector<AtomNode*> fixed;
  const std::pair<AtomNode*, Vector3> placed[] = {{p, pP},   {o5, pO5}, {c5, pC5}, {c4, pC4}, {c3, pC3},
                                                  {o3, pO3}, {o4, pO4}, {c1, pC1}, {c2, pC2}};
  for (const auto& [atom, point] : placed)
    if (atom != nullptr) {
      PutAtom(atom, point);
      fixed.push_back(atom);
    }
  // The phosphate's free oxygens from its two bridges (the O3' before it is
  // the strand's or, at a strand's start, where a dummy's would be).
  if (p != nullptr) {
    PlacePhosphateOxygens(residue, pP, prev.o3, pO5, row.freeOxygenTilt * kNucleotideDeg, row.freeOxygenSpin * kNucleotideDeg);
    for (const char* name : {"OP1", "OP2", "O1P", "O2P"})
      if (AtomNode* o = Atom(residue, name)) fixed.push_back(o);
  }
  std::vector<AtomNode*> rest;
  for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* a = static_cast<AtomNode*>(c);
    bool isFixed = false;
    for (AtomNode* f : fixed) isFixed = isFixed || f == a;
    if (!isFixed) rest.push_back(a);
  }
  PlaceAtomsFromTemplate(residue, t, rest, PreviousResidueOf(residue));
  if ((flags & kGrowZForm) == 0)
    SeatBase(residue);
  else
    SeatBase(residue, kAngleNC1O4, tor[kNucleicChi] >= 0 ? kZSynTorsionNC1O4C4 : kZAntiTorsionNC1O4C4, "C4'");
  SetChi(residue, tor[kNucleicChi]);
  UpdateCentreOfMass(residue, false);
}

// Orthonormal frame of three points: origin a, first axis towards b, second
// in the plane of c.
struct Frame {
  Vector3 origin, e1, e2, e3;
};

Frame FrameOfPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
  Frame f;
  f.origin = a;
  f.e1 = NormalizeVector(SubtractVectors(b, a));
  const Vector3 ac = SubtractVectors(c, a);
  f.e2 = NormalizeVector(SubtractVectors(ac, ScaleVector(f.e1, DotProduct(ac, f.e1))));
  f.e3 = CrossProduct(f.e1, f.e2);
  return f;
}

// Places a nucleotide that comes before `next` in its strand (a strand grown
// backwards): the nucleotide is laid out on its own from its torsions, the
// next residue's P, O5' and C5' are constructed from it through its epsilon
// and zeta and the next residue's alpha, and the nucleotide is moved whole so
// that those three points fall on the next residue's own.
void PlaceNucleotideBefore(ResidueNode* residue, ResidueTemplate* t, ResidueNode* next, uint32_t flags) {
  PlaceNucleotide(residue, t, DummyFrame(residue->torsions), flags);
  AtomNode* c4 = Atom(residue, "C4'");
  AtomNode* c3 = Atom(residue, "C3'");
  AtomNode* o3 = Atom(residue, "O3'");
  AtomNode* p = Atom(next, "P");
  AtomNode* o5 = Atom(next, "O5'");
  AtomNode* c5 = Atom(next, "C5'");
  if (c4 == nullptr || c3 == nullptr || o3 == nullptr || p == nullptr || o5 == nullptr || c5 == nullptr) return;
  const double* tor = residue->torsions;
  const double alpha = next->torsionsValid ? next->torsions[kNucleicAlpha] : tor[kNucleicAlpha];
  // The link's angles are those of the nucleotide after it.
  const SugarRow& row = SugarRowOf(next->torsionsValid ? next : residue, flags);
  Vector3 vP, vO5, vC5;
  PlaceAtomInternal(&vP, kO3P, PositionOf(o3), row.angleC3O3P * kNucleotideDeg, PositionOf(c3), tor[kNucleicEpsilon], PositionOf(c4));
  PlaceAtomInternal(&vO5, kPO5, vP, row.angleO3PO5 * kNucleotideDeg, PositionOf(o3), tor[kNucleicZeta], PositionOf(c3));
  PlaceAtomInternal(&vC5, kO5C5, vO5, row.anglePO5C5 * kNucleotideDeg, vP, alpha, PositionOf(o3));
  const Frame from = FrameOfPoints(vP, vO5, vC5);
  const Frame to = FrameOfPoints(PositionOf(p), PositionOf(o5), PositionOf(c5));
  for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* a = static_cast<AtomNode*>(c);
    const Vector3 d = SubtractVectors(PositionOf(a), from.origin);
    Vector3 q = to.origin;
    q = AddVectors(q, ScaleVector(to.e1, DotProduct(d, from.e1)));
    q = AddVectors(q, ScaleVector(to.e2, DotProduct(d, from.e2)));
    q = AddVectors(q, ScaleVector(to.e3, DotProduct(d, from.e3)));
    PutAtom(a, q);
  }
  UpdateCentreOfMass(residue, false);
}

// Where the two free oxygens of a phosphate at `p` (bonded to the O3'
// before it at `o3` and its own O5' at `o5`) go: tetrahedrally about it, the
// first on one side of the O3'-P-O5' plane and the second on the other;
// their bisector turned by `tilt` (radians) in that plane toward O5', and
// the two of them then by `spin` about it.
void FreeOxygenPoints(const Vector3& p, const Vector3& o3, const Vector3& o5, Vector3 points[2], double tilt = 0,
                      double spin = 0) {
  const Vector3 u = NormalizeVector(SubtractVectors(o3, p)), v = NormalizeVector(SubtractVectors(o5, p));
  const Vector3 n = NormalizeVector(CrossProduct(u, v));
  const Vector3 away = ScaleVector(NormalizeVector(AddVectors(u, v)), -1);
  Vector3 towardO5 = CrossProduct(n, away);
  if (DotProduct(towardO5, v) < 0) towardO5 = ScaleVector(towardO5, -1);
  const Vector3 out = AddVectors(ScaleVector(away, std::cos(tilt)), ScaleVector(towardO5, std::sin(tilt)));
  constexpr double kHalfTetrahedral = 0.9553166181245093;
  constexpr double kPO = 1.48;
  for (int k = 0; k < 2; ++k) {
    const double sign = k == 0 ? 1 : -1;
    const Vector3 dir =
        AddVectors(ScaleVector(out, std::cos(kHalfTetrahedral)), ScaleVector(n, sign * std::sin(kHalfTetrahedral)));
    points[k] = AddVectors(p, ScaleVector(NormalizeVector(RotateAbout(dir, {0, 0, 0}, out, spin)), kPO));
  }
}

// Puts a nucleotide's OP1 and OP2 there.
void PlacePhosphateOxygens(ResidueNode* residue, const Vector3& p, const Vector3& o3, const Vector3& o5, double tilt,
                           double spin) {
  AtomNode* free[2] = {Atom(residue, "OP1"), Atom(residue, "OP2")};
  if (free[0] == nullptr) free[0] = Atom(residue, "O1P");
  if (free[1] == nullptr) free[1] = Atom(residue, "O2P");
  Vector3 points[2];
  FreeOxygenPoints(p, o3, o5, points, tilt, spin);
  for (int k = 0; k < 2; ++k) PutAtom(free[k], points[k]);
}

// Joins the O3' of a nucleotide to the phosphate of the one after it in its
// strand by moving that phosphate: P goes where it bonds to both O3' and its
// own O5' (on the side where it was), its two free oxygens tetrahedrally
// about it. The complementary strand's links close by CloseComplementLink
// (below); this serves when its atoms are not all there.
void JoinPhosphate(ResidueNode* before, ResidueNode* after) {
  AtomNode* o3 = Atom(before, "O3'");
  AtomNode* p = Atom(after, "P");
  AtomNode* o5 = Atom(after, "O5'");
  if (o3 == nullptr || p == nullptr || o5 == nullptr) return;
  const Vector3 a = PositionOf(o3), b = PositionOf(o5);
  const double d = Distance(a, b);
  if (d < 1e-6) return;
  const Vector3 axis = ScaleVector(SubtractVectors(b, a), 1 / d);
  // The circle of points kO3P from O3' and kPO5 from O5'.
  const double along = std::fmax(0.0, std::fmin(d, (d * d + kO3P * kO3P - kPO5 * kPO5) / (2 * d)));
  const double radius = std::sqrt(std::fmax(0.0, kO3P * kO3P - along * along));
  const Vector3 centre = AddVectors(a, ScaleVector(axis, along));
  Vector3 side = SubtractVectors(PositionOf(p), centre);
  side = SubtractVectors(side, ScaleVector(axis, DotProduct(side, axis)));
  if (VectorLength(side) < 1e-6) side = CrossProduct(axis, Vector3{0, 0, 1});
  if (VectorLength(side) < 1e-6) side = CrossProduct(axis, Vector3{0, 1, 0});
  const Vector3 pP = AddVectors(centre, ScaleVector(NormalizeVector(side), radius));
  PutAtom(p, pP);
  PlacePhosphateOxygens(after, pP, a, b);
}

// ---- Closing a link of the complementary strand ----
//
// A complementary nucleotide that is not the image of a strand nucleotide
// about a dyad (where no dyad pairs the bases) is placed by
// its base pair alone, so its O3' (or its P) can lie further from its strand
// neighbour's than one phosphate reaches. The link is laid out again from the O3' side with the
// phosphodiester's bond lengths, and damped least squares choose the
// unknowns that bring the laid-out C5', C4' and C3' onto the next
// nucleotide's own: the new nucleotide's sugar and backbone turned about its
// glycosidic bond, the five torsions of the link (epsilon and zeta before
// the phosphate, alpha, beta and gamma after it), the angles at O3', P and
// O5', and a small turn and shift of the whole new nucleotide within its
// base pair (propeller, buckle, opening). The angles stay near their ideal
// values, the pair's hydrogen bonds near their length, the phosphate clear
// of the two sugars, and the torsions change little.

// The unknowns: the glycosidic turn; epsilon, zeta, alpha, beta, gamma; the
// angles C3'-O3'-P, O3'-P-O5' and P-O5'-C5' (radians); the turn (a rotation
// vector, radians) and shift (Angstrom) of the turning nucleotide.
constexpr int kLinkUnknowns = 15;
using LinkUnknowns = std::array<double, kLinkUnknowns>;

// How each atom of the two nucleotides moves with the unknowns.
// The order matters: from kWithGamma on the link's torsions and angles move
// an atom, from kLaidP on it is laid out afresh.
enum class AtomMove {
  kFixed,
  kWithBase,
  kWithSugar,
  kWithGamma,
  kWithSugarAndGamma,
  kLaidP,
  kLaidO5,
  kLaidFree1,
  kLaidFree2,
};

// The two nucleotides of a link: `before` gives the O3', `after` the P;
// `turning` is the one of them that moves, paired with `paired`.
struct LinkModel {
  ResidueNode *before = nullptr, *after = nullptr, *turning = nullptr;
  std::vector<AtomNode*> atoms;  // the atoms of both, in one index
  std::vector<AtomMove> moves;
  std::vector<Vector3> at;  // where they are now
  int c4b = -1, c3b = -1, o3b = -1, c5 = -1, c4 = -1, c3 = -1;
  Vector3 c1{}, axis{};  // the turning nucleotide's C1' and glycosidic bond
  Vector3 centre{};      // its atom of the pair's central hydrogen bond
  double c5c4 = 0, angleO5C5C4 = 0, c4c3 = 0, angleC5C4C3 = 0;
  double start[5] = {};              // epsilon, zeta, alpha, beta, gamma to start from
  double gamma = 0, gammaSense = 1;  // gamma now; the turn about C4'-C5' that raises it
  // Pairs of atoms three or more bonds apart of which at least one moves,
  // with the distance they keep clear of.
  struct Contact {
    int a, b;
    double clear;
  };
  std::vector<Contact> contacts;
  size_t linkContacts = 0;  // the first ones, which the link's torsions and angles move
  // The pair's hydrogen bonds: the turning nucleotide's atom (index), its
  // partner's point.
  std::vector<std::pair<int, Vector3>> bonds;
};

int IndexIn(const LinkModel& m, const AtomNode* atom) {
  const auto it = std::find(m.atoms.begin(), m.atoms.end(), atom);
  return it == m.atoms.end() ? -1 : static_cast<int>(it - m.atoms.begin());
}

// The hydrogen bonds of a Watson-Crick pair (the first atom of each in
// `a`): the central N1-N3, then N6-O4 (A with T or U) or O6-N4 and N2-O2
// (G with C).
std::vector<std::pair<AtomNode*, AtomNode*>> PairBonds(ResidueNode* a, ResidueNode* b) {
  const bool aPurine = Atom(a, "N9") != nullptr;
  ResidueNode* pu = aPurine ? a : b;
  ResidueNode* py = aPurine ? b : a;
  const char* names[4][2] = {{"N1", "N3"}, {"N6", "O4"}, {"O6", "N4"}, {"N2", "O2"}};
  std::vector<std::pair<AtomNode*, AtomNode*>> out;
  for (const auto& pair : names) {
    AtomNode* x = Atom(pu, pair[0]);
    AtomNode* y = Atom(py, pair[1]);
    if (x != nullptr && y != nullptr) out.push_back(aPurine ? std::pair{x, y} : std::pair{y, x});
  }
  return out;
}

// For each atom of `atoms`, the indices of those joined to it through at
// most two others (bonds outside the list not followed).
std::vector<std::vector<int>> PairsWithinThreeBonds(const std::vector<AtomNode*>& atoms) {
  const int count = static_cast<int>(atoms.size());
  std::vector<std::vector<int>> bonded(atoms.size());
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < atoms[i]->neighbourCount; ++k) {
      const auto it = std::find(atoms.begin(), atoms.end(), atoms[i]->neighbours[k]);
      if (it != atoms.end()) bonded[i].push_back(static_cast<int>(it - atoms.begin()));
    }
  std::vector<std::vector<int>> near(atoms.size());
  for (int i = 0; i < count; ++i) {
    std::vector<int>& reached = near[i];
    reached.push_back(i);
    size_t from = 0;
    for (int depth = 0; depth < 3; ++depth) {
      const size_t to = reached.size();
      for (size_t r = from; r < to; ++r)
        for (int n : bonded[reached[r]])
          if (std::find(reached.begin(), reached.end(), n) == reached.end()) reached.push_back(n);
      from = to;
    }
  }
  return near;
}

bool BuildLinkModel(ResidueNode* before, ResidueNode* after, ResidueNode* turning, ResidueNode* paired, LinkModel* m) {
  m->before = before;
  m->after = after;
  m->turning = turning;
  AtomNode* c1 = Atom(turning, "C1'");
  AtomNode *n = nullptr, *x = nullptr;
  AtomNode* p = Atom(after, "P");
  AtomNode* o5 = Atom(after, "O5'");
  AtomNode* c5 = Atom(after, "C5'");
  AtomNode* link[] = {Atom(before, "C4'"),
                      Atom(before, "C3'"),
                      Atom(before, "O3'"),
                      p,
                      o5,
                      c5,
                      Atom(after, "C4'"),
                      Atom(after, "C3'"),
                      c1};
  for (AtomNode* a : link)
    if (a == nullptr) return false;
  if (!GlycosidicAtoms(turning, &n, &x)) return false;
  const std::vector<std::pair<AtomNode*, AtomNode*>> bonds = PairBonds(turning, paired);
  if (bonds.empty()) return false;
  std::vector<AtomNode*> base;
  CollectBase(n, c1, &base);
  AtomNode* free[2] = {Atom(after, "OP1"), Atom(after, "OP2")};
  if (free[0] == nullptr) free[0] = Atom(after, "O1P");
  if (free[1] == nullptr) free[1] = Atom(after, "O2P");
  for (ResidueNode* r : {before, after})
    for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->kind != kAtomNodeType) continue;
      auto* a = static_cast<AtomNode*>(c);
      AtomMove move = AtomMove::kFixed;
      if (r == turning)
        move = std::find(base.begin(), base.end(), a) != base.end() ? AtomMove::kWithBase : AtomMove::kWithSugar;
      if (a == p) move = AtomMove::kLaidP;
      if (a == o5) move = AtomMove::kLaidO5;
      if (a == free[0]) move = AtomMove::kLaidFree1;
      if (a == free[1]) move = AtomMove::kLaidFree2;
      if (r == after && a->neighbourCount == 1 && a->neighbours[0] == c5)
        move = move == AtomMove::kWithSugar ? AtomMove::kWithSugarAndGamma : AtomMove::kWithGamma;
      m->atoms.push_back(a);
      m->moves.push_back(move);
      m->at.push_back(PositionOf(a));
    }
  m->c4b = IndexIn(*m, link[0]);
  m->c3b = IndexIn(*m, link[1]);
  m->o3b = IndexIn(*m, link[2]);
  m->c5 = IndexIn(*m, c5);
  m->c4 = IndexIn(*m, link[6]);
  m->c3 = IndexIn(*m, link[7]);
  for (const auto& [own, partner] : bonds) m->bonds.push_back({IndexIn(*m, own), PositionOf(partner)});
  m->centre = PositionOf(bonds[0].first);
  m->c1 = PositionOf(c1);
  m->axis = NormalizeVector(SubtractVectors(PositionOf(c1), PositionOf(n)));
  const Vector3 pc5 = PositionOf(c5), pc4 = PositionOf(link[6]), pc3 = PositionOf(link[7]), po5 = PositionOf(o5);
  m->c5c4 = Distance(pc5, pc4);
  m->angleO5C5C4 = BondAngle(po5, pc5, pc4);
  m->c4c3 = Distance(pc4, pc3);
  m->angleC5C4C3 = BondAngle(pc5, pc4, pc3);
  const double* tb = before->torsions;
  const double* ta = after->torsions;
  const double start[5] = {tb[kNucleicEpsilon], tb[kNucleicZeta], ta[kNucleicAlpha], ta[kNucleicBeta],
                           ta[kNucleicGamma]};
  std::copy(start, start + 5, m->start);
  m->gamma = TorsionAngle(pc3, pc4, pc5, po5);
  const Vector3 raised = RotateAbout(po5, pc5, NormalizeVector(SubtractVectors(pc5, pc4)), 0.1);
  m->gammaSense = TorsionAngle(pc3, pc4, pc5, raised) > m->gamma ? 1 : -1;
  // Contacts: pairs more than three bonds apart, at most 5 A apart now
  // unless one of them is laid out afresh.
  const int count = static_cast<int>(m->atoms.size());
  const std::vector<std::vector<int>> near = PairsWithinThreeBonds(m->atoms);
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      if (m->moves[i] == AtomMove::kFixed && m->moves[j] == AtomMove::kFixed) continue;
      const bool sameRigid =
          (m->moves[i] == AtomMove::kWithSugar || m->moves[i] == AtomMove::kWithBase) && m->moves[i] == m->moves[j];
      // The laid-out atoms may go anywhere near the link; the rest move
      // little.
      const bool laid = m->moves[i] >= AtomMove::kLaidP || m->moves[j] >= AtomMove::kLaidP;
      if (sameRigid || (!laid && Distance(m->at[i], m->at[j]) > 5.0) ||
          std::find(near[i].begin(), near[i].end(), j) != near[i].end())
        continue;
      const int hydrogens = (m->atoms[i]->element <= 1 ? 1 : 0) + (m->atoms[j]->element <= 1 ? 1 : 0);
      m->contacts.push_back({i, j, hydrogens == 0 ? 3.0 : hydrogens == 1 ? 2.5 : 2.0});
    }
  // Those of atoms that the link's torsions and angles move first.
  auto onLink = [m](const LinkModel::Contact& c) {
    return m->moves[c.a] >= AtomMove::kWithGamma || m->moves[c.b] >= AtomMove::kWithGamma;
  };
  const auto rigid = std::stable_partition(m->contacts.begin(), m->contacts.end(), onLink);
  m->linkContacts = static_cast<size_t>(rigid - m->contacts.begin());
  return true;
}

// The link laid out from the O3' side: P, O5' and the after nucleotide's
// C5', C4' and C3' as the unknowns put them.
struct LinkChain {
  Vector3 o3, p, o5, c5, c4, c3, free[2];
};

// Where every atom of the model lies for the unknowns (`points`), and the
// link laid out from the O3' side.
LinkChain MoveModel(const LinkModel& m, const LinkUnknowns& q, std::vector<Vector3>* points) {
  const Turn sugar = TurnAbout(m.c1, m.axis, q[0]);
  const Vector3 w = {q[9], q[10], q[11]};
  const double angle = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  const Turn whole = angle > 1e-12 ? TurnAbout(m.centre, ScaleVector(w, 1 / angle), angle) : Turn{};
  const size_t count = m.atoms.size();
  points->resize(count);
  Vector3* x = points->data();
  const AtomMove* moves = m.moves.data();
  const Vector3* at = m.at.data();
  for (size_t i = 0; i < count; ++i) {
    x[i] = at[i];
    const AtomMove move = moves[i];
    if (move == AtomMove::kWithSugar || move == AtomMove::kWithSugarAndGamma) x[i] = Apply(sugar, x[i]);
    if (move == AtomMove::kWithSugar || move == AtomMove::kWithSugarAndGamma || move == AtomMove::kWithBase) {
      x[i] = Apply(whole, x[i]);
      x[i].x += q[12];
      x[i].y += q[13];
      x[i].z += q[14];
    }
  }
  LinkChain l;
  l.o3 = x[m.o3b];
  PlaceAtomInternal(&l.p, kO3P, l.o3, q[6], x[m.c3b], q[1], x[m.c4b]);
  PlaceAtomInternal(&l.o5, kPO5, l.p, q[7], l.o3, q[2], x[m.c3b]);
  PlaceAtomInternal(&l.c5, kO5C5, l.o5, q[8], l.p, q[3], l.o3);
  PlaceAtomInternal(&l.c4, m.c5c4, l.c5, m.angleO5C5C4, l.o5, q[4], l.p);
  PlaceAtomInternal(&l.c3, m.c4c3, l.c4, m.angleC5C4C3, l.c5, q[5], l.o5);
  FreeOxygenPoints(l.p, l.o3, l.o5, l.free);
  const Turn gamma =
      TurnAbout(x[m.c5], NormalizeVector(SubtractVectors(x[m.c5], x[m.c4])), m.gammaSense * (q[5] - m.gamma));
  for (size_t i = 0; i < count; ++i) switch (moves[i]) {
      case AtomMove::kWithGamma:
      case AtomMove::kWithSugarAndGamma:
        x[i] = Apply(gamma, x[i]);
        break;
      case AtomMove::kLaidP:
        x[i] = l.p;
        break;
      case AtomMove::kLaidO5:
        x[i] = l.o5;
        break;
      case AtomMove::kLaidFree1:
        x[i] = l.free[0];
        break;
      case AtomMove::kLaidFree2:
        x[i] = l.free[1];
        break;
      default:
        break;
    }
  return l;
}

// How many misses LinkMisses gives: the closure (9), the angles (3), the
// hydrogen bonds, the contacts, the turn and shift (6), the glycosidic turn
// and the five torsions.
size_t LinkMissCount(const LinkModel& m) { return 12 + m.bonds.size() + m.contacts.size() + 6 + 1 + 5; }

// The weighted misses of a layout (into `out`): the closure at C5', C4' and
// C3', the three angles from their ideal values, the pair's hydrogen bonds
// from 2.9 A (the central one the stiffest), contacts closer than their clear
// distance, the turn and shift of the nucleotide and the changes of the
// torsions.
// With `linkOnly` the contacts that only the turning nucleotide moves are
// left 0 (for the link's torsions and angles, which do not move them).
void LinkMisses(const LinkModel& m, const LinkUnknowns& q, std::vector<Vector3>* points, std::vector<double>* out,
                bool linkOnly = false) {
  constexpr double kClosureWeight = 20;            // per Angstrom
  constexpr double kAngleWeight = 1 / (4 * kNucleotideDeg);  // 4 degrees counts as 1
  constexpr double kBondWeight = 1 / 0.05;         // per Angstrom
  constexpr double kCentralBondWeight = 1 / 0.005;
  constexpr double kHydrogenBond = 2.9;
  constexpr double kContactWeight = 5;            // per Angstrom inside the clear distance
  constexpr double kTurnWeight = 1 / (5 * kNucleotideDeg);  // of the whole nucleotide
  constexpr double kShiftWeight = 1 / 0.3;        // per Angstrom
  constexpr double kTorsionWeight = 0.05;         // per radian of change
  constexpr double kChiWeight = 1 / (20 * kNucleotideDeg);  // the glycosidic turn
  const LinkChain l = MoveModel(m, q, points);
  const Vector3* x = points->data();
  out->resize(LinkMissCount(m));
  double* r = out->data();
  const Vector3 laid[3] = {l.c5, l.c4, l.c3};
  const int own[3] = {m.c5, m.c4, m.c3};
  for (int k = 0; k < 3; ++k) {
    *r++ = kClosureWeight * (laid[k].x - x[own[k]].x);
    *r++ = kClosureWeight * (laid[k].y - x[own[k]].y);
    *r++ = kClosureWeight * (laid[k].z - x[own[k]].z);
  }
  const double ideal[3] = {kAngleC3O3P, kAngleO3PO5, kAnglePO5C5};
  for (int k = 0; k < 3; ++k) *r++ = kAngleWeight * (q[6 + k] - ideal[k] * kNucleotideDeg);
  for (size_t k = 0; k < m.bonds.size(); ++k) {
    // The central bond keeps the length the pair was placed with.
    const double d = Distance(x[m.bonds[k].first], m.bonds[k].second) - kHydrogenBond;
    *r++ = (k == 0 ? kCentralBondWeight : kBondWeight) * d;
  }
  const LinkModel::Contact* c = m.contacts.data();
  const size_t contacts = linkOnly ? m.linkContacts : m.contacts.size();
  for (size_t k = 0; k < m.contacts.size(); ++k) {
    if (k >= contacts) {
      *r++ = 0;
      continue;
    }
    const Vector3& a = x[c[k].a];
    const Vector3& b = x[c[k].b];
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const double d2 = dx * dx + dy * dy + dz * dz;
    *r++ = d2 < c[k].clear * c[k].clear ? kContactWeight * (c[k].clear - std::sqrt(d2)) : 0.0;
  }
  for (int k = 9; k < 12; ++k) *r++ = kTurnWeight * q[k];
  for (int k = 12; k < 15; ++k) *r++ = kShiftWeight * q[k];
  *r++ = kChiWeight * q[0];
  for (int k = 0; k < 5; ++k) *r++ = kTorsionWeight * std::remainder(q[1 + k] - m.start[k], 2 * std::numbers::pi);
}

double SquaredSum(const std::vector<double>& r) {
  double s = 0;
  for (double x : r) s += x * x;
  return s;
}

// Solves a x = b (n by n, n at most kLinkUnknowns) by elimination with
// partial pivoting; false when singular.
bool SolveLinear(int n, double a[kLinkUnknowns][kLinkUnknowns], double b[kLinkUnknowns], double x[kLinkUnknowns]) {
  for (int c = 0; c < n; ++c) {
    int best = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    if (std::fabs(a[best][c]) < 1e-14) return false;
    std::swap(a[c], a[best]);
    std::swap(b[c], b[best]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

// Damped least squares from `q`; answers the weighted squared miss left.
double FitLink(const LinkModel& m, LinkUnknowns* q) {
  constexpr double kStep = 1e-6;
  constexpr int n = kLinkUnknowns;
  double damping = 1e-3;
  std::vector<Vector3> points;
  std::vector<double> r, rj, rt;
  LinkMisses(m, *q, &points, &r);
  double miss = SquaredSum(r);
  std::vector<std::array<double, n>> jac(r.size());
  const size_t rigidFrom = 12 + m.bonds.size() + m.linkContacts;
  const size_t rigidTo = 12 + m.bonds.size() + m.contacts.size();
  for (int iteration = 0; iteration < 50; ++iteration) {
    for (int j = 0; j < n; ++j) {
      LinkUnknowns shifted = *q;
      shifted[j] += kStep;
      // The link's torsions and angles (1 to 8) leave the turning
      // nucleotide where it is.
      const bool linkOnly = j >= 1 && j <= 8;
      LinkMisses(m, shifted, &points, &rj, linkOnly);
      const double* a = rj.data();
      const double* b = r.data();
      std::array<double, n>* column = jac.data();
      for (size_t i = 0; i < r.size(); ++i) column[i][j] = (a[i] - b[i]) / kStep;
      if (linkOnly)
        for (size_t i = rigidFrom; i < rigidTo; ++i) column[i][j] = 0;
    }
    double normal[n][n] = {}, slope[n] = {};
    for (size_t i = 0; i < r.size(); ++i) {
      const double* row = jac.data()[i].data();
      const double ri = r.data()[i];
      for (int j = 0; j < n; ++j) {
        if (row[j] == 0) continue;
        for (int k = 0; k < n; ++k) normal[j][k] += row[j] * row[k];
        slope[j] -= row[j] * ri;
      }
    }
    bool better = false;
    while (!better && damping < 1e6) {
      double a[n][n], b[n], step[n];
      for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) a[j][k] = normal[j][k];
        a[j][j] += damping * (normal[j][j] + 1e-9);
        b[j] = slope[j];
      }
      if (SolveLinear(n, a, b, step)) {
        LinkUnknowns trial = *q;
        for (int j = 0; j < n; ++j) trial[j] += step[j];
        LinkMisses(m, trial, &points, &rt);
        const double trialMiss = SquaredSum(rt);
        if (trialMiss < miss) {
          const bool settled = miss - trialMiss < 1e-4 * (1 + miss);
          *q = trial;
          std::swap(r, rt);
          miss = trialMiss;
          damping = std::fmax(damping * 0.2, 1e-9);
          better = true;
          if (settled) return miss;
          continue;
        }
      }
      damping *= 10;
    }
    if (!better) break;
  }
  return miss;
}

// Moves the atoms of the two nucleotides where the unknowns put them.
void ApplyLink(const LinkModel& m, const LinkUnknowns& q) {
  std::vector<Vector3> points;
  MoveModel(m, q, &points);
  for (size_t i = 0; i < m.atoms.size(); ++i)
    if (m.moves[i] != AtomMove::kFixed) PutAtom(m.atoms[i], points[i]);
  UpdateCentreOfMass(m.before, false);
  UpdateCentreOfMass(m.after, false);
}

// Closes the link from `before` to `after` by moving `turning` (paired with
// `paired`) and the link: from the residues' torsions first, and when that
// fit leaves more than a few degrees' miss also from the usual turns about
// the link's outer bonds, keeping the best. False when the atoms for it are
// missing (nothing moves then).
bool CloseComplementLink(ResidueNode* before, ResidueNode* after, ResidueNode* turning, ResidueNode* paired) {
  // A fit whose weighted miss is below this needs no other start: its
  // angles lie within about ten degrees of their ideal values and nothing
  // touches.
  constexpr double kGoodFit = 8.0;
  LinkModel m;
  if (!BuildLinkModel(before, after, turning, paired, &m)) return false;
  const double starts[][2] = {
      {m.start[2], m.start[4]}, {60 * kNucleotideDeg, 60 * kNucleotideDeg}, {180 * kNucleotideDeg, 180 * kNucleotideDeg}, {-60 * kNucleotideDeg, 180 * kNucleotideDeg}};
  double best = HUGE_VAL;
  LinkUnknowns bestQ{};
  for (const auto& [alpha, gamma] : starts) {
    LinkUnknowns q = {0,
                      m.start[0],
                      m.start[1],
                      alpha,
                      m.start[3],
                      gamma,
                      kAngleC3O3P * kNucleotideDeg,
                      kAngleO3PO5 * kNucleotideDeg,
                      kAnglePO5C5 * kNucleotideDeg};
    const double miss = FitLink(m, &q);
    if (miss < best) {
      best = miss;
      bestQ = q;
    }
    if (best < kGoodFit) break;
  }
  ApplyLink(m, bestQ);
  return true;
}

bool IsNucleotide(const ResidueNode* r) {
  return r != nullptr && (r->residueKind == kResidueNucleotide || r->residueKind == kResidueNucleotideUnmatched);
}

bool IsLive(ResidueNode* r) { return r != nullptr && IsObjectPointer(r) && r->kind == kResidueNodeType; }

Vector3 BaseNormal(ResidueNode* residue);

// ---- The complementary nucleotide by its pair's dyad ----
//
// A regular duplex has a two-fold axis through each base pair, at right
// angles to the helix axis and crossing it: the partner's backbone and
// sugar are the image of the strand nucleotide's under it. Turned about such
// axes the second strand is a helix of the first one's twist and rise, and
// its links are images of the first strand's links. Watson-Crick pairs are
// so nearly alike (their C1' atoms and glycosidic bonds) that one axis
// serves every pair of a duplex: it is chosen for the first pair (the turn
// about the helix axis and the height along it that bring the pair's
// hydrogen bonds nearest their length) and carried along the helix from
// pair to pair. The partner's base hangs from its own glycosidic bond at the
// strand nucleotide's chi.

// Where the motion that takes frame `from` onto frame `to` puts `x`.
Vector3 MapBetween(const Frame& from, const Frame& to, const Vector3& x) {
  const Vector3 d = SubtractVectors(x, from.origin);
  Vector3 q = to.origin;
  q = AddVectors(q, ScaleVector(to.e1, DotProduct(d, from.e1)));
  q = AddVectors(q, ScaleVector(to.e2, DotProduct(d, from.e2)));
  return AddVectors(q, ScaleVector(to.e3, DotProduct(d, from.e3)));
}

// The same for a direction.
Vector3 TurnBetween(const Frame& from, const Frame& to, const Vector3& v) {
  return AddVectors(AddVectors(ScaleVector(to.e1, DotProduct(v, from.e1)), ScaleVector(to.e2, DotProduct(v, from.e2))),
                    ScaleVector(to.e3, DotProduct(v, from.e3)));
}

// A nucleotide's sugar frame: C4', towards C3', in the plane of O4'.
bool SugarFrameOf(ResidueNode* r, Frame* f) {
  AtomNode* c4 = Atom(r, "C4'");
  AtomNode* c3 = Atom(r, "C3'");
  AtomNode* o4 = Atom(r, "O4'");
  if (c4 == nullptr || c3 == nullptr || o4 == nullptr) return false;
  *f = FrameOfPoints(PositionOf(c4), PositionOf(c3), PositionOf(o4));
  return true;
}

// A line: a point on it and its unit direction.
struct AxisLine {
  Vector3 point, direction;
};

// The turn by half a revolution about a line.
Vector3 TwoFold(const AxisLine& line, const Vector3& x) {
  const Vector3 d = SubtractVectors(x, line.point);
  return AddVectors(line.point, SubtractVectors(ScaleVector(line.direction, 2 * DotProduct(d, line.direction)), d));
}

// The screw that takes frame `f` onto frame `g`, its axis in f's
// coordinates. False when it turns by nothing or by half a revolution.
bool ScrewAxis(const Frame& f, const Frame& g, AxisLine* axis) {
  // The screw in f's coordinates: x -> r x + t.
  const Vector3 fe[3] = {f.e1, f.e2, f.e3};
  const Vector3 ge[3] = {g.e1, g.e2, g.e3};
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = DotProduct(fe[i], ge[j]);
  const Vector3 shift = SubtractVectors(g.origin, f.origin);
  const Vector3 t = {DotProduct(fe[0], shift), DotProduct(fe[1], shift), DotProduct(fe[2], shift)};
  const Vector3 w = {r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
  const double sine = VectorLength(w) / 2, cosine = (r[0][0] + r[1][1] + r[2][2] - 1) / 2;
  if (sine < 1e-6) return false;
  const double turn = std::atan2(sine, cosine);
  const Vector3 a = NormalizeVector(w);
  const Vector3 across = SubtractVectors(t, ScaleVector(a, DotProduct(t, a)));
  // The point of the axis nearest the frame's origin solves (1 - r) c = t
  // across the axis.
  axis->point = ScaleVector(AddVectors(across, ScaleVector(CrossProduct(a, across), 1 / std::tan(turn / 2))), 0.5);
  axis->direction = a;
  return true;
}

// The sugar row of a nucleotide with the torsions `tor`, like `residue`.
const SugarRow& SugarRowFor(const ResidueNode* residue, const double* tor, uint32_t flags) {
  if ((flags & kGrowZForm) != 0) return kSugarRows[tor[kNucleicChi] >= 0 ? 1 : 0];
  return SugarRowOf(residue, flags);
}

// The helix of a strand whose nucleotides all have `residue`'s torsions and
// sugar (in the Z form, alternately `residue`'s and those of `other`): the
// screw from one nucleotide's sugar frame to the next one's of the same
// torsions, its axis in the coordinates of the sugar frame. False when the
// step turns by nothing or by half a revolution.
bool LocalHelixAxis(const ResidueNode* residue, const double* other, uint32_t flags, AxisLine* axis) {
  const double* tor = residue->torsions;
  const SugarRow& row = SugarRowOf(residue, flags);
  const Backbone first = LayBackbone(DummyFrame(tor), tor, row);
  Backbone last = first;
  if ((flags & kGrowZForm) != 0) {
    const Backbone between = LayBackbone({first.c4, first.c3, first.o3, tor[kNucleicEpsilon], tor[kNucleicZeta]}, other,
                                         SugarRowFor(residue, other, flags));
    last = LayBackbone({between.c4, between.c3, between.o3, other[kNucleicEpsilon], other[kNucleicZeta]}, tor, row);
  } else {
    last = LayBackbone({first.c4, first.c3, first.o3, tor[kNucleicEpsilon], tor[kNucleicZeta]}, tor, row);
  }
  return ScrewAxis(FrameOfPoints(first.c4, first.c3, first.o4), FrameOfPoints(last.c4, last.c3, last.o4), axis);
}

// The same axis where the residue lies.
bool HelixAxisOf(ResidueNode* residue, const double* other, uint32_t flags, AxisLine* axis) {
  AxisLine local;
  Frame w;
  if (!LocalHelixAxis(residue, other, flags, &local) || !SugarFrameOf(residue, &w)) return false;
  const Frame unit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  axis->point = MapBetween(unit, w, local.point);
  axis->direction = TurnBetween(unit, w, local.direction);
  return true;
}

// The turn by half a revolution that takes frame `from` onto frame `to`;
// false when the motion between them is no such turn.
bool TwoFoldBetween(const Frame& from, const Frame& to, AxisLine* line) {
  // A turn by half a revolution has the trace -1, and its axis holds the
  // midpoint of every point and its image.
  const double trace = DotProduct(from.e1, to.e1) + DotProduct(from.e2, to.e2) + DotProduct(from.e3, to.e3);
  if (std::fabs(trace + 1) > 1e-6) return false;
  // Its axis: (r + 1) v = 2 (u.v) u for the turn r about the axis u.
  Vector3 direction{};
  for (const Vector3& v : {from.e1, from.e2, from.e3}) {
    const Vector3 column = AddVectors(TurnBetween(from, to, v), v);
    if (VectorLength(column) > VectorLength(direction)) direction = column;
  }
  direction = NormalizeVector(direction);
  const Vector3 probes[3] = {from.origin, AddVectors(from.origin, ScaleVector(from.e1, 5)),
                             AddVectors(from.origin, ScaleVector(from.e2, 5))};
  Vector3 mid[3];
  for (int k = 0; k < 3; ++k) mid[k] = ScaleVector(AddVectors(probes[k], MapBetween(from, to, probes[k])), 0.5);
  for (int k = 0; k < 3; ++k) {
    const Vector3 d = SubtractVectors(mid[k], mid[0]);
    if (VectorLength(SubtractVectors(d, ScaleVector(direction, DotProduct(d, direction)))) > 1e-4) return false;
  }
  line->point = mid[0];
  line->direction = direction;
  return true;
}

// Whether a line crosses the helix axis at right angles.
bool CrossesAtRightAngles(const AxisLine& dyad, const AxisLine& helix) {
  if (std::fabs(DotProduct(dyad.direction, helix.direction)) > 1e-4) return false;
  const Vector3 normal = NormalizeVector(CrossProduct(dyad.direction, helix.direction));
  return std::fabs(DotProduct(SubtractVectors(dyad.point, helix.point), normal)) < 1e-3;
}

bool SameTorsions(const double* a, const double* b) {
  for (int i = kNucleicAlpha; i <= kNucleicChi; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-9) return false;
  return true;
}

// The partner of `r` when the two name each other.
ResidueNode* PairedPartner(ResidueNode* r) {
  ResidueNode* partner = r != nullptr ? r->partner : nullptr;
  if (partner == nullptr || !IsObjectPointer(partner) || partner->kind != kResidueNodeType || partner->partner != r)
    return nullptr;
  return partner;
}

// The dyad of the pair of `neighbour` (the strand nucleotide next to
// `residue`) carried along the helix to `residue`: false unless the
// neighbour has the same torsions and sugar and its partner is its image
// about a two-fold axis that crosses the helix axis at right angles.
bool CarriedDyad(ResidueNode* residue, ResidueNode* neighbour, const AxisLine& helix, AxisLine* dyad) {
  ResidueNode* partner = PairedPartner(neighbour);
  if (partner == nullptr || !neighbour->torsionsValid ||
      (neighbour->flags & kResidueTwoEndo) != (residue->flags & kResidueTwoEndo) ||
      !SameTorsions(neighbour->torsions, residue->torsions))
    return false;
  Frame fn, fp, fr;
  AxisLine own;
  if (!SugarFrameOf(neighbour, &fn) || !SugarFrameOf(partner, &fp) || !SugarFrameOf(residue, &fr) ||
      !TwoFoldBetween(fn, fp, &own))
    return false;
  dyad->point = MapBetween(fn, fr, own.point);
  dyad->direction = TurnBetween(fn, fr, own.direction);
  return CrossesAtRightAngles(*dyad, helix);
}

// A hydrogen bond of a pair: the strand residue's atom, the partner's before
// the dyad turns it, whether it is the central one (purine N1 to pyrimidine
// N3), and the normal of the strand base.
struct PairBond {
  Vector3 strand, partner;
  bool central = false;
  Vector3 normal{};
};

// The dyad that crosses the helix axis at right angles and brings the
// hydrogen bonds nearest 2.9 A (the central ones the stiffest, the outer
// ones a quarter as stiff: the partner's base turns afterwards to set its
// central bond, which shortens or lengthens the outer ones) and the
// partner atoms nearest the plane of the strand base: the
// turn about the helix axis and the height along it, by damped
// Gauss-Newton from `start`.
AxisLine FitDyad(const AxisLine& helix, const std::vector<PairBond>& bonds, double startTurn, double startHeight) {
  constexpr double kHydrogenBond = 2.9;
  // Per Angstrom that a partner atom lies off the plane of the strand base:
  // partners staggered out of the plane of their pair by the bonds' exact
  // lengths crowd the neighbouring pair across the groove (O6 to O6 near
  // 2.0 A in an A-form GpC step).
  constexpr double kPlaneWeight = 1.0;
  const Vector3 a = helix.direction;
  Vector3 e1 = CrossProduct(a, Vector3{1, 0, 0});
  if (VectorLength(e1) < 0.5) e1 = CrossProduct(a, Vector3{0, 1, 0});
  e1 = NormalizeVector(e1);
  const Vector3 e2 = CrossProduct(a, e1);
  auto lineOf = [&](double turn, double height) {
    return AxisLine{AddVectors(helix.point, ScaleVector(a, height)),
                    AddVectors(ScaleVector(e1, std::cos(turn)), ScaleVector(e2, std::sin(turn)))};
  };
  auto misses = [&](double turn, double height, std::vector<double>* out) {
    const AxisLine line = lineOf(turn, height);
    out->clear();
    for (size_t k = 0; k < bonds.size(); ++k) {
      const Vector3 partner = TwoFold(line, bonds[k].partner);
      out->push_back((bonds[k].central ? 20.0 : 5.0) * (Distance(bonds[k].strand, partner) - kHydrogenBond));
      out->push_back(kPlaneWeight * DotProduct(SubtractVectors(partner, bonds[k].strand), bonds[k].normal));
    }
  };
  auto sum = [](const std::vector<double>& r) {
    double s = 0;
    for (double x : r) s += x * x;
    return s;
  };
  double q[2] = {startTurn, startHeight};
  std::vector<double> r, rj;
  misses(q[0], q[1], &r);
  double miss = sum(r), damping = 1e-3;
  for (int iteration = 0; iteration < 100 && miss > 1e-14; ++iteration) {
    constexpr double kStep = 1e-7;
    std::vector<double> jac[2];
    for (int j = 0; j < 2; ++j) {
      double shifted[2] = {q[0], q[1]};
      shifted[j] += kStep;
      misses(shifted[0], shifted[1], &rj);
      for (size_t i = 0; i < r.size(); ++i) jac[j].push_back((rj[i] - r[i]) / kStep);
    }
    double n00 = 0, n01 = 0, n11 = 0, g0 = 0, g1 = 0;
    for (size_t i = 0; i < r.size(); ++i) {
      n00 += jac[0][i] * jac[0][i];
      n01 += jac[0][i] * jac[1][i];
      n11 += jac[1][i] * jac[1][i];
      g0 -= jac[0][i] * r[i];
      g1 -= jac[1][i] * r[i];
    }
    bool better = false;
    while (!better && damping < 1e8) {
      const double a00 = n00 * (1 + damping) + 1e-12, a11 = n11 * (1 + damping) + 1e-12;
      const double det = a00 * a11 - n01 * n01;
      if (std::fabs(det) > 1e-300) {
        const double trial[2] = {q[0] + (g0 * a11 - g1 * n01) / det, q[1] + (a00 * g1 - n01 * g0) / det};
        misses(trial[0], trial[1], &rj);
        const double trialMiss = sum(rj);
        if (trialMiss < miss) {
          const bool settled = miss - trialMiss < 1e-12 * (1 + miss);
          q[0] = trial[0];
          q[1] = trial[1];
          std::swap(r, rj);
          miss = trialMiss;
          damping = std::fmax(damping * 0.1, 1e-12);
          better = true;
          if (settled) return lineOf(q[0], q[1]);
          continue;
        }
      }
      damping *= 10;
    }
    if (!better) break;
  }
  return lineOf(q[0], q[1]);
}

// The hydrogen bonds of the pair of nucleotide `name` (on the strand) and
// its complement, both laid out from the residue's torsions and sugar with
// their sugars on `onto`.
void AddPairBondsOf(ResidueNode* residue, const std::string& name, const Frame& onto, uint32_t flags,
                    std::vector<PairBond>* bonds) {
  const std::string names[2] = {name, ComplementaryResidueName(name)};
  if (names[1].empty()) return;
  ResidueTemplate* templates[2] = {LoadResidueTemplateNamed(names[0].c_str(), 0, true),
                                   LoadResidueTemplateNamed(names[1].c_str(), 0, true)};
  if (templates[0] == nullptr || templates[1] == nullptr) return;
  // Scratch molecules, one nucleotide each, gone when done.
  struct Scratch {
    MoleculeNode* molecules[2] = {nullptr, nullptr};
    ResidueTemplate* templates[2] = {nullptr, nullptr};
    ~Scratch() {
      for (MoleculeNode* m : molecules)
        if (m != nullptr) DeleteMolecule(m, false);
      for (ResidueTemplate* t : templates)
        if (t != nullptr) ReleaseResidueTemplate(t);
    }
  } scratch;
  ResidueNode* pair[2];
  for (int k = 0; k < 2; ++k) {
    AcquireResidueTemplate(templates[k]);
    scratch.templates[k] = templates[k];
    scratch.molecules[k] = NewMolecule(GetWorkspace(), nullptr);
    pair[k] = CreateResidue(scratch.molecules[k], InternString(names[k].c_str()), 0, 0, 0, 0, false);
    pair[k]->flags = (pair[k]->flags & ~kResidueTwoEndo) | (residue->flags & kResidueTwoEndo);
    BuildResidueFromTemplate(pair[k], templates[k], 0);
    pair[k]->torsionsValid = 1;
    for (int i = 1; i <= kNucleicChi; ++i) pair[k]->torsions[i] = residue->torsions[i];
    PlaceNucleotide(pair[k], templates[k], DummyFrame(pair[k]->torsions), flags);
    Frame from;
    if (!SugarFrameOf(pair[k], &from)) return;
    for (TreeNode* c = pair[k]->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kAtomNodeType)
        PutAtom(static_cast<AtomNode*>(c), MapBetween(from, onto, PositionOf(static_cast<AtomNode*>(c))));
  }
  // The central bond (purine N1 to pyrimidine N3) comes first.
  const size_t first = bonds->size();
  for (const auto& [own, partner] : PairBonds(pair[0], pair[1]))
    bonds->push_back({PositionOf(own), PositionOf(partner), bonds->size() == first, BaseNormal(pair[0])});
}

// The other Watson-Crick pairs (of the four a strand nucleotide can make:
// A, G, C and T or U on the strand) laid on the strand residue as its own
// pair is: both nucleotides from the residue's torsions and sugar, their
// sugars on the residue's. Their hydrogen bonds join the pair's own in the
// fit of the dyad, which then serves every pair alike. A pair whose
// templates are missing is left out.
void AddOtherPairBonds(ResidueNode* residue, const Frame& onto, uint32_t flags, std::vector<PairBond>* bonds) {
  const std::string own = GetPooledString(residue->nameOffset);
  const size_t at = own.size() >= 2 ? 1 : 0;
  if (own.empty()) return;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(own[at])));
  const bool lower = std::islower(static_cast<unsigned char>(own[at])) != 0;
  // T for DNA, U for RNA: the letter the residue's own complement takes.
  const std::string pyrimidine = ComplementaryResidueName(own.substr(0, at) + (lower ? 'a' : 'A'));
  const char thymine =
      pyrimidine.size() > at ? static_cast<char>(std::toupper(static_cast<unsigned char>(pyrimidine[at]))) : 'T';
  for (const char other : {'A', 'G', 'C', thymine}) {
    if (other == letter) continue;
    std::string name = own;
    name[at] = lower ? static_cast<char>(std::tolower(other)) : other;
    AddPairBondsOf(residue, name, onto, flags, bonds);
  }
}

// Where the helix puts a point: its turn about the axis and its height along
// it, measured from the axis point in the frame `e1`, `e2` of FitDyad.
void TurnAndHeight(const AxisLine& helix, const Vector3& x, double* turn, double* height) {
  const Vector3 a = helix.direction;
  Vector3 e1 = CrossProduct(a, Vector3{1, 0, 0});
  if (VectorLength(e1) < 0.5) e1 = CrossProduct(a, Vector3{0, 1, 0});
  e1 = NormalizeVector(e1);
  const Vector3 e2 = CrossProduct(a, e1);
  const Vector3 d = SubtractVectors(x, helix.point);
  *height = DotProduct(d, a);
  *turn = std::atan2(DotProduct(d, e2), DotProduct(d, e1));
}

// The unit normal of a nucleotide's base (of its glycosidic nitrogen and the
// two ring atoms beside it); zero without them.
Vector3 BaseNormal(ResidueNode* residue) {
  AtomNode *n = Atom(residue, "N9"), *a = nullptr, *b = nullptr;
  if (n != nullptr) {
    a = Atom(residue, "C4");
    b = Atom(residue, "C8");
  } else if ((n = Atom(residue, "N1")) != nullptr) {
    a = Atom(residue, "C2");
    b = Atom(residue, "C6");
  }
  if (n == nullptr || a == nullptr || b == nullptr) return {0, 0, 0};
  return NormalizeVector(
      CrossProduct(SubtractVectors(PositionOf(a), PositionOf(n)), SubtractVectors(PositionOf(b), PositionOf(n))));
}

// One dyad serves every kind of pair, but the Watson-Crick pairs of the
// templates are not quite alike: the dyad that suits them all leaves some
// central bonds up to about 0.06 A from 2.9 A. The partner's base then
// turns a few degrees about its C1' (its backbone and sugar stay the image)
// until the pair's hydrogen bonds are nearest 2.9 A (the central one the
// stiffest) and its atoms nearest the plane of the strand base, by damped
// Gauss-Newton over the turn's rotation vector.
void TurnPartnerBaseToItsPair(ResidueNode* residue, ResidueNode* complement, const Vector3& pivot,
                              const std::vector<AtomNode*>& base) {
  constexpr double kHydrogenBond = 2.9;
  constexpr double kCentralWeight = 1 / 0.005;  // per Angstrom
  constexpr double kBondWeight = 1 / 0.05;
  constexpr double kPlaneWeight = 1 / 0.3;
  constexpr double kTurnWeight = 1 / (3 * kNucleotideDeg);
  constexpr int kUnknowns = 3;
  const std::vector<std::pair<AtomNode*, AtomNode*>> pairs = PairBonds(residue, complement);
  if (pairs.empty()) return;
  const Vector3 normal = BaseNormal(residue);
  std::vector<std::pair<Vector3, Vector3>> bonds;  // strand atom, partner atom
  for (const auto& [own, other] : pairs) {
    if (std::find(base.begin(), base.end(), other) == base.end()) return;
    bonds.push_back({PositionOf(own), PositionOf(other)});
  }
  auto turnOf = [&](const double* w) {
    const Vector3 v = {w[0], w[1], w[2]};
    const double angle = VectorLength(v);
    return angle > 1e-12 ? TurnAbout(pivot, ScaleVector(v, 1 / angle), angle) : Turn{};
  };
  auto misses = [&](const double* w, std::vector<double>* out) {
    const Turn t = turnOf(w);
    out->clear();
    for (size_t k = 0; k < bonds.size(); ++k) {
      const Vector3 x = Apply(t, bonds[k].second);
      out->push_back((k == 0 ? kCentralWeight : kBondWeight) * (Distance(bonds[k].first, x) - kHydrogenBond));
      out->push_back(kPlaneWeight * DotProduct(SubtractVectors(x, bonds[k].first), normal));
    }
    for (int k = 0; k < kUnknowns; ++k) out->push_back(kTurnWeight * w[k]);
  };
  double w[kUnknowns] = {};
  std::vector<double> r, rj;
  misses(w, &r);
  double miss = SquaredSum(r), damping = 1e-3;
  for (int iteration = 0; iteration < 100; ++iteration) {
    constexpr double kStep = 1e-7;
    std::vector<double> jac[kUnknowns];
    for (int j = 0; j < kUnknowns; ++j) {
      double shifted[kUnknowns];
      std::copy(w, w + kUnknowns, shifted);
      shifted[j] += kStep;
      misses(shifted, &rj);
      for (size_t i = 0; i < r.size(); ++i) jac[j].push_back((rj[i] - r[i]) / kStep);
    }
    double normalEq[kLinkUnknowns][kLinkUnknowns] = {}, slope[kLinkUnknowns] = {};
    for (size_t i = 0; i < r.size(); ++i)
      for (int j = 0; j < kUnknowns; ++j) {
        for (int k = 0; k < kUnknowns; ++k) normalEq[j][k] += jac[j][i] * jac[k][i];
        slope[j] -= jac[j][i] * r[i];
      }
    bool moving = false;
    while (damping < 1e8) {
      double a[kLinkUnknowns][kLinkUnknowns], b[kLinkUnknowns], step[kLinkUnknowns];
      for (int j = 0; j < kUnknowns; ++j) {
        for (int k = 0; k < kUnknowns; ++k) a[j][k] = normalEq[j][k];
        a[j][j] *= 1 + damping;
        b[j] = slope[j];
      }
      if (SolveLinear(kUnknowns, a, b, step)) {
        double trial[kUnknowns];
        for (int j = 0; j < kUnknowns; ++j) trial[j] = w[j] + step[j];
        misses(trial, &rj);
        const double trialMiss = SquaredSum(rj);
        if (trialMiss < miss) {
          std::copy(trial, trial + kUnknowns, w);
          std::swap(r, rj);
          damping = std::fmax(damping * 0.1, 1e-12);
          moving = miss - trialMiss > 1e-12 * (1 + miss);
          miss = trialMiss;
          break;
        }
      }
      damping *= 10;
    }
    if (!moving) break;
  }
  const Turn t = turnOf(w);
  for (AtomNode* atom : base) PutAtom(atom, Apply(t, PositionOf(atom)));
}

// How far a hydrogen bond of a pair may leave the plane of the strand
// residue's base: the paired bases of the A form leave it by up to about
// 30 degrees (propeller and buckle), bases stacked at bond distance by 45
// and more.
constexpr double kMostBondTilt = 40 * kNucleotideDeg;

// Whether every Watson-Crick hydrogen bond of the pair is of the right
// length and near the plane of the strand residue's base: partners only
// stacked at bond distance are no pair.
bool PairedSideBySide(ResidueNode* residue, ResidueNode* complement) {
  const Vector3 normal = BaseNormal(residue);
  for (const auto& [own, other] : PairBonds(residue, complement)) {
    const Vector3 bond = SubtractVectors(PositionOf(other), PositionOf(own));
    const double d = VectorLength(bond);
    if (d < 2.7 || d > 3.2 || std::fabs(DotProduct(bond, normal)) > d * std::sin(kMostBondTilt)) return false;
  }
  return true;
}

// Places the complementary nucleotide (laid out from its torsions, the
// strand residue's) as the image of `residue` about its pair's dyad, the
// dyad carried from `neighbour`'s pair when it has one of the same helix.
// Answers false, moving nothing that matters, when no such dyad pairs the
// two bases side by side at hydrogen-bond distance (2.7 to 3.2 A for every
// bond, within kMostBondTilt of the strand base's plane).
bool PlaceByDyad(ResidueNode* residue, ResidueNode* complement, ResidueNode* neighbour, uint32_t flags) {
  AxisLine helix;
  Frame fr, fc;
  if (!HelixAxisOf(residue, residue->torsions, flags, &helix) || !SugarFrameOf(residue, &fr) ||
      !SugarFrameOf(complement, &fc))
    return false;
  AtomNode* c1 = Atom(complement, "C1'");
  AtomNode* strandC1 = Atom(residue, "C1'");
  AtomNode *n = nullptr, *x = nullptr;
  if (c1 == nullptr || strandC1 == nullptr || !GlycosidicAtoms(complement, &n, &x)) return false;
  std::vector<AtomNode*> base;
  CollectBase(n, c1, &base);
  // The partner laid onto the strand residue: its sugar and backbone on the
  // residue's own atoms, its base from its glycosidic bond at the same chi.
  std::vector<std::pair<AtomNode*, Vector3>> laid;
  for (TreeNode* c = complement->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* a = static_cast<AtomNode*>(c);
    Vector3 at = MapBetween(fc, fr, PositionOf(a));
    if (std::find(base.begin(), base.end(), a) == base.end())
      if (AtomNode* same = FindResidueAtom(residue, {GetPooledString(a->nameOffset)})) at = PositionOf(same);
    laid.push_back({a, at});
  }
  auto laidPoint = [&](AtomNode* a) {
    for (const auto& [atom, at] : laid)
      if (atom == a) return at;
    return PositionOf(a);
  };
  AxisLine dyad;
  if (!CarriedDyad(residue, neighbour, helix, &dyad)) {
    // A first pair: from the dyad that takes the strand's C1' onto the
    // partner's C1' of a pair built by its hydrogen bonds.
    PlacePairedBase(residue, complement);
    double turnP, heightP, turnQ, heightQ;
    TurnAndHeight(helix, PositionOf(strandC1), &turnP, &heightP);
    TurnAndHeight(helix, PositionOf(c1), &turnQ, &heightQ);
    std::vector<PairBond> bonds;
    for (const auto& [own, other] : PairBonds(residue, complement))
      bonds.push_back({PositionOf(own), laidPoint(other), bonds.empty(), BaseNormal(residue)});
    if (bonds.empty()) return false;
    AddOtherPairBonds(residue, fr, flags, &bonds);
    dyad = FitDyad(helix, bonds, (turnP + turnQ) / 2, (heightP + heightQ) / 2);
  }
  for (const auto& [atom, at] : laid) PutAtom(atom, TwoFold(dyad, at));
  TurnPartnerBaseToItsPair(residue, complement, PositionOf(c1), base);
  UpdateCentreOfMass(complement, false);
  // Partners only stacked at bond distance (where the form's base pairs
  // cannot be turned into each other about a dyad across the helix axis)
  // are no pair.
  return PairedSideBySide(residue, complement);
}

// Whether every Watson-Crick hydrogen bond of the pair lies within 0.2 A
// (2.7 to 3.1 A)
// of 2.9 A.
bool BondsNearTheirLength(ResidueNode* residue, ResidueNode* complement) {
  for (const auto& [own, other] : PairBonds(residue, complement))
    if (std::fabs(Distance(PositionOf(own), PositionOf(other)) - 2.9) > 0.2) return false;
  return true;
}

// ---- The Z form's complementary nucleotide ----
//
// The Z form repeats every two nucleotides (the two Z sets in turn), so no
// two-fold axis passes through a base pair: each dyad lies between two
// neighbouring pairs, at right angles to the helix axis and crossing it, and
// turns each strand nucleotide onto the partner of the other one. The
// complement of a nucleotide is then the image of its strand neighbour
// (which has the complement's set) about the dyad between their pairs. After
// the first pair that dyad is found from the pairs already built (the
// nucleotide's own image is its neighbour's partner); for the first pair
// the neighbour is laid out where the strand would continue, and the dyad
// is the one about the helix axis that brings the pair's hydrogen bonds
// nearest their length. The partner's base then turns a few degrees about
// C1' to meet its own, as in the other forms.

// The dyad between the pairs of `residue` and `neighbour` from the pair
// built before: false unless the neighbour has the complement's torsions,
// its partner the residue's, and that partner is the residue's image about
// a two-fold axis that crosses the helix axis at right angles.
bool DyadBetweenPairs(ResidueNode* residue, ResidueNode* complement, ResidueNode* neighbour, const AxisLine& helix,
                      AxisLine* dyad) {
  ResidueNode* image = PairedPartner(neighbour);
  Frame fr, fi;
  return image != nullptr && neighbour->torsionsValid && image->torsionsValid &&
         SameTorsions(neighbour->torsions, complement->torsions) && SameTorsions(image->torsions, residue->torsions) &&
         SugarFrameOf(residue, &fr) && SugarFrameOf(image, &fi) && TwoFoldBetween(fr, fi, dyad) &&
         CrossesAtRightAngles(*dyad, helix);
}

bool PlaceZByDyad(ResidueNode* residue, ResidueNode* complement, ResidueNode* neighbour, uint32_t flags) {
  AxisLine helix;
  Frame fc;
  if (!HelixAxisOf(residue, complement->torsions, flags, &helix) || !SugarFrameOf(complement, &fc)) return false;
  AtomNode* c1 = Atom(complement, "C1'");
  AtomNode *n = nullptr, *x = nullptr;
  if (c1 == nullptr || !GlycosidicAtoms(complement, &n, &x)) return false;
  std::vector<AtomNode*> base;
  CollectBase(n, c1, &base);
  // The complement laid onto the strand nucleotide whose image it is: its
  // backbone and sugar on that nucleotide's own atoms when it is built, its
  // base from its glycosidic bond at its own chi.
  AxisLine dyad;
  const bool between = DyadBetweenPairs(residue, complement, neighbour, helix, &dyad);
  Frame onto;
  if (between) {
    if (!SugarFrameOf(neighbour, &onto)) return false;
  } else {
    AtomNode* c4 = Atom(residue, "C4'");
    AtomNode* c3 = Atom(residue, "C3'");
    AtomNode* o3 = Atom(residue, "O3'");
    if (c4 == nullptr || c3 == nullptr || o3 == nullptr) return false;
    const double* tor = residue->torsions;
    const Backbone next = LayBackbone({PositionOf(c4), PositionOf(c3), PositionOf(o3), tor[kNucleicEpsilon], tor[kNucleicZeta]},
                                      complement->torsions, SugarRowFor(complement, complement->torsions, flags));
    onto = FrameOfPoints(next.c4, next.c3, next.o4);
  }
  std::vector<std::pair<AtomNode*, Vector3>> laid;
  for (TreeNode* c = complement->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* a = static_cast<AtomNode*>(c);
    Vector3 at = MapBetween(fc, onto, PositionOf(a));
    if (between && std::find(base.begin(), base.end(), a) == base.end())
      if (AtomNode* same = FindResidueAtom(neighbour, {GetPooledString(a->nameOffset)})) at = PositionOf(same);
    laid.push_back({a, at});
  }
  if (!between) {
    // A first pair: from the dyad that takes the laid-out neighbour's C1'
    // onto the partner's C1' of a pair built by its hydrogen bonds.
    Vector3 laidC1 = PositionOf(c1);
    for (const auto& [atom, at] : laid)
      if (atom == c1) laidC1 = at;
    PlacePairedBase(residue, complement);
    double turnP, heightP, turnQ, heightQ;
    TurnAndHeight(helix, laidC1, &turnP, &heightP);
    TurnAndHeight(helix, PositionOf(c1), &turnQ, &heightQ);
    // The mean of two turns, taken the short way round.
    const double turn = turnP + std::remainder(turnQ - turnP, 2 * std::numbers::pi) / 2;
    std::vector<PairBond> bonds;
    for (const auto& [own, other] : PairBonds(residue, complement)) {
      Vector3 at = PositionOf(other);
      for (const auto& [atom, point] : laid)
        if (atom == other) at = point;
      bonds.push_back({PositionOf(own), at, bonds.empty(), BaseNormal(residue)});
    }
    if (bonds.empty()) return false;
    dyad = FitDyad(helix, bonds, turn, (heightP + heightQ) / 2);
  }
  for (const auto& [atom, at] : laid) PutAtom(atom, TwoFold(dyad, at));
  // A pair whose hydrogen bonds the dyad alone brings near their length
  // (every pair of a strand of purines and pyrimidines in turn) keeps its
  // partner's base the image too; another turns it to meet its own.
  if (!BondsNearTheirLength(residue, complement)) TurnPartnerBaseToItsPair(residue, complement, PositionOf(c1), base);
  UpdateCentreOfMass(complement, false);
  return PairedSideBySide(residue, complement);
}

// Whether the O3' of `before` lies one bond from the P of `after` (the
// images of a closed link are closed).
bool LinkIsClosed(ResidueNode* before, ResidueNode* after) {
  AtomNode* o3 = Atom(before, "O3'");
  AtomNode* p = Atom(after, "P");
  return o3 != nullptr && p != nullptr && std::fabs(Distance(PositionOf(o3), PositionOf(p)) - kO3P) < 1e-3;
}

bool HasChainLetter(const ResidueNode* r) { return std::isalnum(static_cast<unsigned char>(r->chainId)) != 0; }

// The first chain letter that no residue of the workspace carries; 0 when
// every letter and digit is taken.
char FreeChainLetter() {
  bool used[256] = {};
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* c = m->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == kResidueNodeType && HasChainLetter(static_cast<ResidueNode*>(c)))
        used[static_cast<unsigned char>(static_cast<ResidueNode*>(c)->chainId)] = true;
  }
  for (const char* l = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"; *l != 0; ++l)
    if (!used[static_cast<unsigned char>(*l)]) return *l;
  return 0;
}

// Each strand of a duplex is a chain of its own: both strands number their
// nucleotides from 1, so only the chain letter tells a residue of one from
// its namesake on the other when the duplex is written. A strand without a
// letter takes the first free one, on every residue of its molecule that
// has none.
void LetterStrand(ResidueNode* residue) {
  if (HasChainLetter(residue)) return;
  const char letter = FreeChainLetter();
  if (letter == 0) return;
  for (TreeNode* c = MoleculeOf(residue)->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kResidueNodeType && !HasChainLetter(static_cast<ResidueNode*>(c)))
      static_cast<ResidueNode*>(c)->chainId = letter;
}

// The complementary nucleotide of `residue` on the other strand: joined at
// the 5' end of the partner strand when the previous residue's partner has
// one open, else the first residue of a new molecule.
void AddComplement(ResidueNode* residue, ResidueNode* previous, uint32_t flags) {
  const std::string name = ComplementaryResidueName(GetPooledString(residue->nameOffset));
  if (name.empty()) {
    ShowWarning(kWarnNoComplement, GetPooledString(residue->nameOffset));
    return;
  }
  ResidueTemplate* t = LoadResidueTemplateNamed(name.c_str(), 0, true);
  if (t == nullptr) {
    ShowStatusText(kStatusNoTemplate, name.c_str(), "");
    return;
  }
  AcquireResidueTemplate(t);
  ErrorFrame frame;
  try {
    // The complement runs the other way: a strand grown forwards gets its
    // complements at the 5' end of the partner strand, one grown backwards
    // at its 3' end.
    const bool backwards = (flags & kGrowBackwards) != 0;
    MoleculeNode* molecule = nullptr;
    ResidueNode* partner = previous != nullptr ? previous->partner : nullptr;
    if (IsLive(partner) && IsNucleotide(partner) &&
        (backwards ? NextResidueOf(partner) : PreviousResidueOf(partner)) == nullptr)
      molecule = MoleculeOf(partner);
    const char chain = molecule != nullptr ? partner->chainId : 0;
    if (molecule == nullptr) molecule = NewMolecule(GetWorkspace(), nullptr);
    ResidueNode* complement = CreateResidue(molecule, InternString(name.c_str()), 0, 0, chain, 0, !backwards);
    LetterStrand(residue);
    LetterStrand(complement);
    complement->flags = (complement->flags & ~kResidueTwoEndo) | (residue->flags & kResidueTwoEndo);
    BuildResidueFromTemplate(complement, t, 0);
    complement->torsionsValid = 1;
    for (int i = 1; i <= kNucleicChi; ++i) complement->torsions[i] = residue->torsions[i];
    if ((flags & kGrowZForm) != 0) {
      // The other Z set, chosen by the sign of the strand residue's chi.
      static const double kFirst[7] = {47, 179, -165, 99, -104, -69, 68};
      static const double kSecond[7] = {-137, -139, 56, 138, -94, 80, -150};
      const double* set = residue->torsions[kNucleicChi] < 0 ? kFirst : kSecond;
      for (int i = 0; i < 7; ++i) complement->torsions[i + 1] = set[i] * kNucleotideDeg;
    }
    PlaceNucleotide(complement, t, DummyFrame(complement->torsions), flags);
    // The image about a dyad where there is one (in the Z form the dyad
    // between its pair and the neighbour's); otherwise (torsions of the
    // user's may put the bases off any dyad across their helix axis) the
    // partner is paired by its base and its links are closed one by one.
    const bool byDyad = (flags & kGrowZForm) != 0 ? PlaceZByDyad(residue, complement, previous, flags)
                                                  : PlaceByDyad(residue, complement, previous, flags);
    if (!byDyad) PlacePairedBase(residue, complement);
    ResidueNode* before = backwards ? PreviousResidueOf(complement) : complement;
    ResidueNode* after = backwards ? complement : NextResidueOf(complement);
    if (before != nullptr && after != nullptr && !(byDyad && LinkIsClosed(before, after)))
      if (!CloseComplementLink(before, after, complement, residue)) JoinPhosphate(before, after);
    residue->partner = complement;
    complement->partner = residue;
    RenumberMolecule(molecule);
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(t);
  PopErrorFrame(0);
}

struct BaseFrame {
  Vector3 origin, x1, x2, x3;
};

bool FrameOf(ResidueNode* r, bool purine, BaseFrame* f) {
  AtomNode* o = Atom(r, purine ? "N1" : "N3");
  AtomNode* a = Atom(r, purine ? "C5" : "N1");
  AtomNode* b = Atom(r, purine ? "N3" : "C5");
  AtomNode* c = Atom(r, purine ? "C4" : "C6");
  if (o == nullptr || a == nullptr || b == nullptr || c == nullptr) return false;
  *f = {PositionOf(o), PositionOf(a), PositionOf(b), PositionOf(c)};
  return true;
}

// Turns `from` onto `to` (both non-zero) about the origin `o`, for every
// atom of the residue.
void TurnResidue(ResidueNode* r, const Vector3& o, const Vector3& from, const Vector3& to) {
  const Vector3 u = NormalizeVector(from), v = NormalizeVector(to);
  const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, DotProduct(u, v))));
  if (angle < 1e-12) return;
  Vector3 axis = CrossProduct(u, v);
  if (VectorLength(axis) < 1e-9) {
    // Opposite directions: any axis at right angles will do.
    axis = CrossProduct(u, Vector3{1, 0, 0});
    if (VectorLength(axis) < 1e-6) axis = CrossProduct(u, Vector3{0, 1, 0});
  }
  axis = NormalizeVector(axis);
  for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType)
      PutAtom(static_cast<AtomNode*>(c), RotateAbout(PositionOf(static_cast<AtomNode*>(c)), o, axis, angle));
}

void ShiftResidue(ResidueNode* r, const Vector3& by) {
  for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) PutAtom(static_cast<AtomNode*>(c), AddVectors(PositionOf(static_cast<AtomNode*>(c)), by));
}

// A nucleotide added at the 5' end of the strand that `next` starts (or of
// a new strand): created first in its molecule, bonded O3' to the next P,
// placed before it, the residues numbered from 1 again.
ResidueNode* AddNucleotideBefore(uint32_t nameOffset, ResidueTemplate* t, ResidueNode* next, int32_t sugarForm,
                                 uint32_t buildFlags, const double* torsions) {
  MoleculeNode* molecule = next != nullptr ? MoleculeOf(next) : NewMolecule(GetWorkspace(), nullptr);
  ResidueNode* residue = CreateResidue(molecule, nameOffset, 0, 0, next != nullptr ? next->chainId : 0, 0, true);
  if (sugarForm == 0) residue->flags |= kResidueTwoEndo;
  BuildResidueFromTemplate(residue, t, 0);
  residue->torsionsValid = 1;
  for (int i = 0; i < 7; ++i) residue->torsions[i + 1] = torsions[i];
  residue->partner = nullptr;
  if (next != nullptr) {
    PlaceNucleotideBefore(residue, t, next, buildFlags);
  } else {
    PlaceNucleotide(residue, t, DummyFrame(torsions), buildFlags);
    PlaceBesideOtherMolecules(molecule, 1.0);
  }
  RenumberMolecule(molecule);
  RenumberResidues(molecule);
  if ((buildFlags & kGrowDoubleStrand) != 0) AddComplement(residue, next, buildFlags);
  return residue;
}

}  // namespace

void MeasureNucleotideTorsions(ResidueNode* residue) {
  ResidueNode* previous = PreviousResidueOf(residue);
  ResidueNode* next = NextResidueOf(residue);
  auto torsion = [](AtomNode* a, AtomNode* b, AtomNode* c, AtomNode* d) {
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return 0.0;
    return TorsionAngle(PositionOf(a), PositionOf(b), PositionOf(c), PositionOf(d));
  };
  AtomNode* p = Atom(residue, "P");
  AtomNode* o5 = Atom(residue, "O5'");
  AtomNode* c5 = Atom(residue, "C5'");
  AtomNode* c4 = Atom(residue, "C4'");
  AtomNode* c3 = Atom(residue, "C3'");
  AtomNode* o3 = Atom(residue, "O3'");
  AtomNode* nextP = next != nullptr ? Atom(next, "P") : nullptr;
  AtomNode *n = nullptr, *base = nullptr;
  GlycosidicAtoms(residue, &n, &base);
  double* t = residue->torsions;
  t[kNucleicAlpha] = torsion(previous != nullptr ? Atom(previous, "O3'") : nullptr, p, o5, c5);
  t[kNucleicBeta] = torsion(p, o5, c5, c4);
  t[kNucleicGamma] = torsion(o5, c5, c4, c3);
  t[kNucleicDelta] = torsion(c5, c4, c3, o3);
  t[kNucleicEpsilon] = torsion(c4, c3, o3, nextP);
  t[kNucleicZeta] = torsion(c3, o3, nextP, next != nullptr ? Atom(next, "O5'") : nullptr);
  t[kNucleicChi] = torsion(Atom(residue, "O4'"), Atom(residue, "C1'"), n, base);
  residue->torsionsValid = 1;
}

void TurnBaseToChi(ResidueNode* residue, double chi) { SetChi(residue, chi); }

namespace {

// The glycosidic nitrogen and the two ring atoms beside it: N9, C4, C8 of a
// purine, N1, C2, C6 of a pyrimidine (the same three places of the pair).
bool BaseAnchorAtoms(ResidueNode* residue, AtomNode* out[3]) {
  const bool purine = Atom(residue, "N9") != nullptr;
  out[0] = Atom(residue, purine ? "N9" : "N1");
  out[1] = Atom(residue, purine ? "C4" : "C2");
  out[2] = Atom(residue, purine ? "C8" : "C6");
  return out[0] != nullptr && out[1] != nullptr && out[2] != nullptr;
}

}  // namespace

BaseAnchor MeasureBaseAnchor(ResidueNode* residue) {
  BaseAnchor anchor;
  AtomNode* atoms[3];
  if (!BaseAnchorAtoms(residue, atoms)) return anchor;
  anchor.valid = true;
  for (int i = 0; i < 3; ++i) anchor.points[i] = PositionOf(atoms[i]);
  return anchor;
}

bool PutBaseOnAnchor(ResidueNode* residue, const BaseAnchor& anchor) {
  AtomNode* atoms[3];
  AtomNode* c1 = Atom(residue, "C1'");
  if (!anchor.valid || c1 == nullptr || !BaseAnchorAtoms(residue, atoms)) return false;
  std::vector<AtomNode*> base;
  CollectBase(atoms[0], c1, &base);
  const Frame from = FrameOfPoints(PositionOf(atoms[0]), PositionOf(atoms[1]), PositionOf(atoms[2]));
  const Frame to = FrameOfPoints(anchor.points[0], anchor.points[1], anchor.points[2]);
  for (AtomNode* a : base) {
    const Vector3 d = SubtractVectors(PositionOf(a), from.origin);
    Vector3 q = to.origin;
    q = AddVectors(q, ScaleVector(to.e1, DotProduct(d, from.e1)));
    q = AddVectors(q, ScaleVector(to.e2, DotProduct(d, from.e2)));
    q = AddVectors(q, ScaleVector(to.e3, DotProduct(d, from.e3)));
    PutAtom(a, q);
  }
  return true;
}

char NucleotideBaseLetter(const char* name) {
  if (name == nullptr || name[0] == 0) return 0;
  if (name[0] == '-') ++name;
  const size_t n = std::strlen(name);
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(n >= 2 ? name[1] : name[0])));
  return c;
}

namespace {

// The pair's central hydrogen bond alone leaves the outer ones short (N6-O4
// of A-T near 2.7 A). The partner turns in the plane of the pair about the
// strand's central atom (which keeps the central bond's length) until its
// outer hydrogen bonds are nearest 2.9 A.
void BalancePairBonds(ResidueNode* strand, ResidueNode* partner, const Vector3& origin, const Vector3& normal) {
  constexpr double kHydrogenBond = 2.9;
  constexpr double kWidest = 20 * kNucleotideDeg;
  const std::vector<std::pair<AtomNode*, AtomNode*>> bonds = PairBonds(strand, partner);
  if (bonds.size() < 2) return;
  auto strain = [&](double turn) {
    double sum = 0;
    for (size_t k = 1; k < bonds.size(); ++k) {
      const double d = Distance(PositionOf(bonds[k].first), RotateAbout(PositionOf(bonds[k].second), origin, normal, turn));
      sum += (d - kHydrogenBond) * (d - kHydrogenBond);
    }
    return sum;
  };
  // Golden-section search over the turn.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double low = -kWidest, high = kWidest;
  double a = high - ratio * (high - low), b = low + ratio * (high - low);
  double fa = strain(a), fb = strain(b);
  while (high - low > 1e-4) {
    if (fa < fb) {
      high = b;
      b = a;
      fb = fa;
      a = high - ratio * (high - low);
      fa = strain(a);
    } else {
      low = a;
      a = b;
      fa = fb;
      b = low + ratio * (high - low);
      fb = strain(b);
    }
  }
  const double turn = (low + high) / 2;
  for (TreeNode* c = partner->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) {
      auto* atom = static_cast<AtomNode*>(c);
      PutAtom(atom, RotateAbout(PositionOf(atom), origin, normal, turn));
    }
}

}  // namespace

void PlacePairedBase(ResidueNode* strand, ResidueNode* partner) {
  const char* name = GetPooledString(strand->nameOffset);
  const char letter = NucleotideBaseLetter(name);
  bool purine;
  if (letter == 'A' || letter == 'G')
    purine = true;
  else if (letter == 'C' || letter == 'T' || letter == 'U')
    purine = false;
  else {
    ShowWarning(kWarnUnknownBase, name);
    return;
  }
  BaseFrame s, p;
  if (!FrameOf(strand, purine, &s) || !FrameOf(partner, !purine, &p)) return;
  // The strand frame and the partner's, whose normal is taken the other way
  // round: the partner faces the strand.
  const Vector3 n = CrossProduct(SubtractVectors(s.x1, s.origin), SubtractVectors(s.x2, s.origin));
  const Vector3 m = CrossProduct(n, SubtractVectors(s.x3, s.origin));
  const Vector3 n2 = CrossProduct(SubtractVectors(p.x2, p.origin), SubtractVectors(p.x1, p.origin));
  const Vector3 m2 = CrossProduct(n2, SubtractVectors(p.x3, p.origin));
  // Partner origin onto the strand origin, m' onto m.
  ShiftResidue(partner, SubtractVectors(s.origin, p.origin));
  TurnResidue(partner, s.origin, m2, m);
  // The partner's origin 2.9 A beyond the strand's, on the line from X3
  // through the strand origin.
  const Vector3 c = NormalizeVector(SubtractVectors(s.x3, s.origin));
  ShiftResidue(partner, ScaleVector(c, -2.9));
  // Its origin-to-X3 direction pointing away from the strand.
  BaseFrame q;
  FrameOf(partner, !purine, &q);
  TurnResidue(partner, q.origin, SubtractVectors(q.x3, q.origin), ScaleVector(c, -1));
  BalancePairBonds(strand, partner, s.origin, NormalizeVector(n));
  UpdateCentreOfMass(partner, false);
}

ResidueNode* AddNucleotideFromTemplate(uint32_t nameOffset, AtomNode** chainEnd, int32_t sugarForm, uint32_t buildFlags,
                                       const double* torsions, std::vector<ResidueButtonEntry>* palette) {
  ResidueTemplate* t = LoadResidueTemplate(nameOffset, 0, false);
  if (t == nullptr) return nullptr;
  const uint32_t links = t->linkFlags;
  if (palette != nullptr)
    for (ResidueButtonEntry& e : *palette)
      if (strcasecmp(GetPooledString(e.name), GetPooledString(nameOffset)) == 0) e.linkFlags = links;
  // Forwards the new nucleotide's P takes the O3' before it; backwards its
  // O3' takes the P after it.
  const bool backwards = (buildFlags & kGrowBackwards) != 0;
  if ((links & (backwards ? kTemplateLinksNext : kTemplateLinksPrevious)) == 0) {
    ShowStatusText(kStatusCannotStartChain, GetPooledString(nameOffset));
    platform::win::MessageBeep(0);
    return nullptr;
  }
  AtomNode* end = FindChainEndAtom(*chainEnd, kResidueNucleotide, buildFlags);
  AcquireResidueTemplate(t);
  ResidueNode* residue = nullptr;
  ErrorFrame frame;
  try {
    if (backwards) {
      residue = AddNucleotideBefore(nameOffset, t, end != nullptr ? ResidueOf(end) : nullptr, sugarForm, buildFlags,
                                    torsions);
      *chainEnd = FindMarkedAtom(residue, 4);
      ReleaseResidueTemplate(t);
      PopErrorFrame(0);
      return residue;
    }
    MoleculeNode* molecule = nullptr;
    ResidueNode* previous = nullptr;
    ResidueNode* dummy = nullptr;
    if (end != nullptr) {
      molecule = MoleculeOf(end);
      previous = ResidueOf(end);
    } else {
      molecule = NewMolecule(GetWorkspace(), nullptr);
      dummy = CreateResidue(molecule, InternString("DUP"), 0, 0, 0, 0, false);
      BuildResidueFromTemplate(dummy, LoadResidueTemplateNamed("DUP", 0, false), 0);
      const PreviousFrame f = DummyFrame(torsions);
      PutAtom(Atom(dummy, "C4'"), f.c4);
      PutAtom(Atom(dummy, "C3'"), f.c3);
      PutAtom(Atom(dummy, "O3'"), f.o3);
    }
    residue = CreateResidue(molecule, nameOffset, 0, 0, previous != nullptr ? previous->chainId : 0, 0, false);
    if (sugarForm == 0) residue->flags |= kResidueTwoEndo;
    BuildResidueFromTemplate(residue, t, 0);
    residue->torsionsValid = 1;
    for (int i = 0; i < 7; ++i) residue->torsions[i + 1] = torsions[i];
    residue->partner = nullptr;
    PreviousFrame frameBefore = DummyFrame(torsions);
    ResidueNode* before = previous != nullptr ? previous : dummy;
    AtomNode* pc4 = Atom(before, "C4'");
    AtomNode* pc3 = Atom(before, "C3'");
    AtomNode* po3 = Atom(before, "O3'");
    if (pc4 != nullptr && pc3 != nullptr && po3 != nullptr) {
      frameBefore.c4 = PositionOf(pc4);
      frameBefore.c3 = PositionOf(pc3);
      frameBefore.o3 = PositionOf(po3);
    }
    if (previous != nullptr && previous->torsionsValid) {
      frameBefore.epsilon = previous->torsions[kNucleicEpsilon];
      frameBefore.zeta = previous->torsions[kNucleicZeta];
    }
    PlaceNucleotide(residue, t, frameBefore, buildFlags);
    if (dummy != nullptr) {
      DeleteResidue(dummy, false);
      molecule = MoleculeOf(residue);
      RenumberMolecule(molecule);
      residue->sequenceNumber = residue->number + 1;
      PlaceBesideOtherMolecules(molecule, 1.0);
    } else {
      RenumberMolecule(molecule);
    }
    if ((buildFlags & kGrowDoubleStrand) != 0) AddComplement(residue, previous, buildFlags);
    *chainEnd = FindMarkedAtom(residue, 9);
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(t);
  PopErrorFrame(0);
  return residue;
}

}  // namespace building
