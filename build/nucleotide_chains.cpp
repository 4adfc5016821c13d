#include "build/nucleotide_chains.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "build/chain_building.h"
#include "build/residue_geometry.h"
#include "build/residues.h"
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

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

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
// degrees). Rows: Z form with chi < 0, Z form with chi >= 0, 2' endo,
// 3' endo.
struct SugarRow {
  double c4c5, angleC4C5O5;             // C4'-C5', C4'-C5'-O5'
  double o4c4, angleO4C4C5, torsionO4;  // O4'-C4', O4'-C4'-C5', O4'-C4'-C5'-O5'
  double c1o4, angleC1O4C4, torsionC1;  // C1'-O4', C1'-O4'-C4', C1'-O4'-C4'-C5'
  double c4c3, angleC3C4C5;             // C4'-C3', C3'-C4'-C5'
  double c2c3, angleC2C3C4, torsionC2;  // C2'-C3', C2'-C3'-C4', C2'-C3'-C4'-C5'
  double angleC4C3O3;                   // C4'-C3'-O3'
};
const SugarRow kSugarRows[4] = {
    {1.5162, 108.332, 1.44979, 108.729, -62.9872, 1.43229, 109.308, 130.236, 1.55268, 114.86, 1.51238, 105.474,
     -103.42, 108.982},
    {1.5162, 108.482, 1.42948, 110.644, 71.7083, 1.44061, 111.531, 129.855, 1.56407, 113.663, 1.50721, 105.979,
     -141.09, 107.899},
    {1.52, 110, 1.46, 108.86, -86.31, 1.42, 110.04, 105.6, 1.53, 115.78, 1.53, 102.8, -86.3, 116.52},
    {1.51543, 110.071, 1.45663, 110.343, -57.6109, 1.41867, 110.034, 149.525, 1.52906, 115.827, 1.52695, 100.829,
     -160.028, 116.52},
};

// Where a strand starts when it has no residue before it: the C4', C3' and
// O3' of a dummy residue laid out at the origin.
struct PreviousFrame {
  Vector3 c4, c3, o3;
  double epsilon, zeta;
};

Vector3 PointOf(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

void Put(AtomNode* atom, const Vector3& p) {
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
  const double a = (180.0 - 110.5) * kDeg;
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

Vector3 RotateAbout(const Vector3& p, const Vector3& origin, const Vector3& unitAxis, double angle) {
  const Vector3 v = SubtractVectors(p, origin);
  const double c = std::cos(angle), s = std::sin(angle);
  const Vector3 cross = CrossProduct(unitAxis, v);
  const double dot = DotProduct(unitAxis, v);
  const Vector3 r = AddVectors(AddVectors(ScaleVector(v, c), ScaleVector(cross, s)), ScaleVector(unitAxis, dot * (1 - c)));
  return AddVectors(origin, r);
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
  const Vector3 origin = PointOf(c1);
  const Vector3 axis = NormalizeVector(SubtractVectors(PointOf(n), origin));
  auto current = [&] { return TorsionAngle(PointOf(o4), PointOf(c1), PointOf(n), PointOf(x)); };
  const double turn = std::remainder(chi - current(), 2 * kPi);
  for (AtomNode* a : base) Put(a, RotateAbout(PointOf(a), origin, axis, turn));
  if (std::fabs(std::remainder(current() - chi, 2 * kPi)) > 1e-6)
    for (AtomNode* a : base) Put(a, RotateAbout(PointOf(a), origin, axis, -2 * turn));
}

void PlacePhosphateOxygens(ResidueNode* residue, const Vector3& p, const Vector3& o3, const Vector3& o5);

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
  Vector3 pP, pO5, pC5, pC4, pC3, pO3, pO4, pC1, pC2;
  PlaceAtomInternal(&pP, kO3P, prev.o3, kAngleC3O3P * kDeg, prev.c3, prev.epsilon, prev.c4);
  PlaceAtomInternal(&pO5, kPO5, pP, kAngleO3PO5 * kDeg, prev.o3, prev.zeta, prev.c3);
  PlaceAtomInternal(&pC5, kO5C5, pO5, kAnglePO5C5 * kDeg, pP, tor[kNucleicAlpha], prev.o3);
  PlaceAtomInternal(&pC4, row.c4c5, pC5, row.angleC4C5O5 * kDeg, pO5, tor[kNucleicBeta], pP);
  PlaceAtomInternal(&pC3, row.c4c3, pC4, row.angleC3C4C5 * kDeg, pC5, tor[kNucleicGamma], pO5);
  PlaceAtomInternal(&pO3, kC3O3, pC3, row.angleC4C3O3 * kDeg, pC4, tor[kNucleicDelta], pC5);
  PlaceAtomInternal(&pO4, row.o4c4, pC4, row.angleO4C4C5 * kDeg, pC5, row.torsionO4 * kDeg, pO5);
  PlaceAtomInternal(&pC1, row.c1o4, pO4, row.angleC1O4C4 * kDeg, pC4, row.torsionC1 * kDeg, pC5);
  PlaceAtomInternal(&pC2, row.c2c3, pC3, row.angleC2C3C4 * kDeg, pC4, row.torsionC2 * kDeg, pC5);
  std::vector<AtomNode*> fixed;
  const std::pair<AtomNode*, Vector3> placed[] = {{p, pP},   {o5, pO5}, {c5, pC5}, {c4, pC4}, {c3, pC3},
                                                  {o3, pO3}, {o4, pO4}, {c1, pC1}, {c2, pC2}};
  for (const auto& [atom, point] : placed)
    if (atom != nullptr) {
      Put(atom, point);
      fixed.push_back(atom);
    }
  // The phosphate's free oxygens from its two bridges (the O3' before it is
  // the strand's or, at a strand's start, where a dummy's would be).
  if (p != nullptr) {
    PlacePhosphateOxygens(residue, pP, prev.o3, pO5);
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
  Vector3 vP, vO5, vC5;
  PlaceAtomInternal(&vP, kO3P, PointOf(o3), kAngleC3O3P * kDeg, PointOf(c3), tor[kNucleicEpsilon], PointOf(c4));
  PlaceAtomInternal(&vO5, kPO5, vP, kAngleO3PO5 * kDeg, PointOf(o3), tor[kNucleicZeta], PointOf(c3));
  PlaceAtomInternal(&vC5, kO5C5, vO5, kAnglePO5C5 * kDeg, vP, alpha, PointOf(o3));
  const Frame from = FrameOfPoints(vP, vO5, vC5);
  const Frame to = FrameOfPoints(PointOf(p), PointOf(o5), PointOf(c5));
  for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != kAtomNodeType) continue;
    auto* a = static_cast<AtomNode*>(c);
    const Vector3 d = SubtractVectors(PointOf(a), from.origin);
    Vector3 q = to.origin;
    q = AddVectors(q, ScaleVector(to.e1, DotProduct(d, from.e1)));
    q = AddVectors(q, ScaleVector(to.e2, DotProduct(d, from.e2)));
    q = AddVectors(q, ScaleVector(to.e3, DotProduct(d, from.e3)));
    Put(a, q);
  }
  UpdateCentreOfMass(residue, false);
}

// Puts the two free oxygens of a nucleotide's phosphate (at `p`, bonded to
// the O3' before it at `o3` and its own O5' at `o5`) tetrahedrally about it,
// OP1 on one side of the O3'-P-O5' plane and OP2 on the other.
void PlacePhosphateOxygens(ResidueNode* residue, const Vector3& p, const Vector3& o3, const Vector3& o5) {
  const Vector3 u = NormalizeVector(SubtractVectors(o3, p)), v = NormalizeVector(SubtractVectors(o5, p));
  const Vector3 out = ScaleVector(NormalizeVector(AddVectors(u, v)), -1);
  const Vector3 n = NormalizeVector(CrossProduct(u, v));
  constexpr double kHalfTetrahedral = 0.9553166181245093;
  constexpr double kPO = 1.48;
  AtomNode* free[2] = {Atom(residue, "OP1"), Atom(residue, "OP2")};
  if (free[0] == nullptr) free[0] = Atom(residue, "O1P");
  if (free[1] == nullptr) free[1] = Atom(residue, "O2P");
  for (int k = 0; k < 2; ++k) {
    if (free[k] == nullptr) continue;
    const double sign = k == 0 ? 1 : -1;
    const Vector3 dir = AddVectors(ScaleVector(out, std::cos(kHalfTetrahedral)),
                                   ScaleVector(n, sign * std::sin(kHalfTetrahedral)));
    Put(free[k], AddVectors(p, ScaleVector(NormalizeVector(dir), kPO)));
  }
}

// Joins the O3' of a nucleotide to the phosphate of the one after it in its
// strand by moving that phosphate: P goes where it bonds to both O3' and its
// own O5' (on the side where it was), its two free oxygens tetrahedrally
// about it. A complementary nucleotide is placed by its base pair, not from
// its strand neighbour, so without this the two are up to 3 A apart.
void JoinPhosphate(ResidueNode* before, ResidueNode* after) {
  AtomNode* o3 = Atom(before, "O3'");
  AtomNode* p = Atom(after, "P");
  AtomNode* o5 = Atom(after, "O5'");
  if (o3 == nullptr || p == nullptr || o5 == nullptr) return;
  const Vector3 a = PointOf(o3), b = PointOf(o5);
  const double d = Distance(a, b);
  if (d < 1e-6) return;
  const Vector3 axis = ScaleVector(SubtractVectors(b, a), 1 / d);
  // The circle of points kO3P from O3' and kPO5 from O5'.
  const double along = std::fmax(0.0, std::fmin(d, (d * d + kO3P * kO3P - kPO5 * kPO5) / (2 * d)));
  const double radius = std::sqrt(std::fmax(0.0, kO3P * kO3P - along * along));
  const Vector3 centre = AddVectors(a, ScaleVector(axis, along));
  Vector3 side = SubtractVectors(PointOf(p), centre);
  side = SubtractVectors(side, ScaleVector(axis, DotProduct(side, axis)));
  if (VectorLength(side) < 1e-6) side = CrossProduct(axis, Vector3{0, 0, 1});
  if (VectorLength(side) < 1e-6) side = CrossProduct(axis, Vector3{0, 1, 0});
  const Vector3 pP = AddVectors(centre, ScaleVector(NormalizeVector(side), radius));
  Put(p, pP);
  PlacePhosphateOxygens(after, pP, a, b);
}

bool IsNucleotide(const ResidueNode* r) {
  return r != nullptr && (r->residueKind == kResidueNucleotide || r->residueKind == kResidueNucleotideUnmatched);
}

bool IsLive(ResidueNode* r) { return r != nullptr && IsObjectPointer(r) && r->kind == kResidueNodeType; }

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
    if (molecule == nullptr) molecule = NewMolecule(GetWorkspace(), nullptr);
    ResidueNode* complement = CreateResidue(molecule, InternString(name.c_str()), 0, 0, 0, 0, !backwards);
    complement->flags = (complement->flags & ~kResidueTwoEndo) | (residue->flags & kResidueTwoEndo);
    BuildResidueFromTemplate(complement, t, 0);
    complement->torsionsValid = 1;
    for (int i = 1; i <= kNucleicChi; ++i) complement->torsions[i] = residue->torsions[i];
    if ((flags & kGrowZForm) != 0) {
      // The other Z set, chosen by the sign of the strand residue's chi.
      static const double kFirst[7] = {47, 179, -165, 99, -104, -69, 68};
      static const double kSecond[7] = {-137, -139, 56, 138, -94, 80, -150};
      const double* set = residue->torsions[kNucleicChi] < 0 ? kFirst : kSecond;
      for (int i = 0; i < 7; ++i) complement->torsions[i + 1] = set[i] * kDeg;
    }
    PlaceNucleotide(complement, t, DummyFrame(complement->torsions), flags);
    PlacePairedBase(residue, complement);
    if (backwards) {
      if (ResidueNode* before = PreviousResidueOf(complement)) JoinPhosphate(before, complement);
    } else if (ResidueNode* after = NextResidueOf(complement)) {
      JoinPhosphate(complement, after);
    }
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
  *f = {PointOf(o), PointOf(a), PointOf(b), PointOf(c)};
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
      Put(static_cast<AtomNode*>(c), RotateAbout(PointOf(static_cast<AtomNode*>(c)), o, axis, angle));
}

void ShiftResidue(ResidueNode* r, const Vector3& by) {
  for (TreeNode* c = r->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) Put(static_cast<AtomNode*>(c), AddVectors(PointOf(static_cast<AtomNode*>(c)), by));
}

// A nucleotide added at the 5' end of the strand that `next` starts (or of
// a new strand): created first in its molecule, bonded O3' to the next P,
// placed before it, the residues numbered from 1 again.
ResidueNode* AddNucleotideBefore(uint32_t nameOffset, ResidueTemplate* t, ResidueNode* next, int32_t sugarForm,
                                 uint32_t buildFlags, const double* torsions) {
  MoleculeNode* molecule = next != nullptr ? MoleculeOf(next) : NewMolecule(GetWorkspace(), nullptr);
  ResidueNode* residue = CreateResidue(molecule, nameOffset, 0, 0, 0, 0, true);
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
    return TorsionAngle(PointOf(a), PointOf(b), PointOf(c), PointOf(d));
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
  for (int i = 0; i < 3; ++i) anchor.points[i] = PointOf(atoms[i]);
  return anchor;
}

bool PutBaseOnAnchor(ResidueNode* residue, const BaseAnchor& anchor) {
  AtomNode* atoms[3];
  AtomNode* c1 = Atom(residue, "C1'");
  if (!anchor.valid || c1 == nullptr || !BaseAnchorAtoms(residue, atoms)) return false;
  std::vector<AtomNode*> base;
  CollectBase(atoms[0], c1, &base);
  const Frame from = FrameOfPoints(PointOf(atoms[0]), PointOf(atoms[1]), PointOf(atoms[2]));
  const Frame to = FrameOfPoints(anchor.points[0], anchor.points[1], anchor.points[2]);
  for (AtomNode* a : base) {
    const Vector3 d = SubtractVectors(PointOf(a), from.origin);
    Vector3 q = to.origin;
    q = AddVectors(q, ScaleVector(to.e1, DotProduct(d, from.e1)));
    q = AddVectors(q, ScaleVector(to.e2, DotProduct(d, from.e2)));
    q = AddVectors(q, ScaleVector(to.e3, DotProduct(d, from.e3)));
    Put(a, q);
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

void PlacePairedBase(ResidueNode* strand, ResidueNode* partner) {
  const char* name = GetPooledString(strand->nameOffset);
  const char letter = NucleotideBaseLetter(name);
  bool purine;
  if (letter == 'A' || letter == 'G') purine = true;
  else if (letter == 'C' || letter == 'T' || letter == 'U') purine = false;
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
  UpdateCentreOfMass(partner, false);
}

ResidueNode* AddNucleotideFromTemplate(uint32_t nameOffset, AtomNode** chainEnd, int32_t sugarForm,
                                       uint32_t buildFlags, const double* torsions,
                                       std::vector<ResidueButtonEntry>* palette) {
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
      Put(Atom(dummy, "C4'"), f.c4);
      Put(Atom(dummy, "C3'"), f.c3);
      Put(Atom(dummy, "O3'"), f.o3);
    }
    residue = CreateResidue(molecule, nameOffset, 0, 0, 0, 0, false);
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
      frameBefore.c4 = PointOf(pc4);
      frameBefore.c3 = PointOf(pc3);
      frameBefore.o3 = PointOf(po3);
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
