/*
 * Turns lists of atoms into distances, angles, torsions, axes and planes, and writes a summary of
 * the current selection on the status line. Measuring drops hidden united-atom hydrogens, may put
 * three or four atoms into bonded order, then works on their positions. The relations compare the
 * current selection with the predefined point, line and plane lists, and give up when a list is
 * absent, too few atoms are selected or an axis is not unique. The status code branches on the
 * selection level. With the reorder switch on, some of these calls change the order of the
 * selection itself, so a query is not always read-only.
 */
#include "core/status_line.h"
#include "core/measurements.h"
#include "core/view_requests.h"
#include "core/structure_building.h"
#include "core/atom_type_names.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace core {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

Vector3 Position(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// Bond order has its own "no bond" value, so the test is against that and not against zero.
bool Bonded(const AtomNode* a, const AtomNode* b) { return GetBondOrder(a, b) != kNoBond; }

// The list's atoms that are not hidden united-atom hydrogens, in list order.
std::vector<AtomNode*> ShownMembers(const NamedSelection* list, size_t limit = SIZE_MAX) {
  std::vector<AtomNode*> atoms;
  if (list == nullptr) return atoms;
  // The limit counts atoms kept, not entries looked at, so null entries and hidden hydrogens do
  // not use it up.
  for (int32_t i = 0; i < list->count && atoms.size() < limit; ++i) {
    AtomNode* atom = list->atoms[i];
    if (atom != nullptr && !IsHiddenUnitedHydrogen(atom)) atoms.push_back(atom);
  }
  return atoms;
}

// The number of atoms picks the measure: two give a distance, three an angle and four a torsion,
// both in degrees. Other counts give 0, which cannot be told from a measured zero, so callers that
// care must check the count themselves.
double MeasureAtoms(const std::vector<AtomNode*>& atoms) {
  double value = 0;
  switch (atoms.size()) {
    case 2: return Distance(Position(atoms[0]), Position(atoms[1]));
    case 3: value = BondAngle(Position(atoms[0]), Position(atoms[1]), Position(atoms[2])) * kDegrees; break;
    case 4:
      value = TorsionAngle(Position(atoms[0]), Position(atoms[1]), Position(atoms[2]), Position(atoms[3])) * kDegrees;
      break;
    default: return 0;
  }
  // A torsion of -180 and one of 180 are the same geometry, so rounding noise must not flip the
  // sign shown: -179.999995 lies within 1e-5 of -180 and becomes 180.
  if (std::fabs(value + 180.0) < 1e-5) value = 180.0;
  return value;
}

// ---- Principal axes ---------------------------------------------------------------------------

// Eigenvalues and eigenvectors (columns of v) of a symmetric 3-by-3 matrix by
// cyclic Jacobi rotations.
void Jacobi3(double a[3][3], double values[3], double v[3][3]) {
  // The matrix is used as work space: on return its diagonal holds the eigenvalues, in no
  // particular order, and the input is lost. The vectors start as the identity and take on each
  // rotation.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    double scale = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    // Stops once the off-diagonal part is negligible beside the diagonal. The absolute tests cover
    // a zero matrix, such as one atom gives, where the relative test compares 0 < 0 and fails. The
    // limit of 60 sweeps bounds the loop in any case.
    if (off == 0.0 || off <= 1e-300 || off < 1e-18 * scale) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        // Picks the rotation that makes a[p][q] zero, taking the smaller of the two possible
        // angles for stability. With a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta is 0, t is 1 and
        // c = s = 0.7071; the diagonal becomes 1 and 3.
        double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double c = 1.0 / std::sqrt(t * t + 1.0);
        double s = t * c;
        for (int k = 0; k < 3; ++k) {
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The rows are turned after the columns, on the values the column pass has just written;
        // both passes are needed to keep the matrix symmetric and its eigenvalues unchanged.
        for (int k = 0; k < 3; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  for (int i = 0; i < 3; ++i) values[i] = a[i][i];
}

// Sum of the absolute differences of the components below 3e-5.
bool SameAxis(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 3e-5;
}

NamedSelection* PredefinedList(int32_t stringId) { return FindNamedSelectionById(stringId); }

// Axis `which` (0 first, 2 third) of the list, the list's centre, and the
// degenerate test against the second axis.
int32_t ListAxis(NamedSelection* list, int which, Vector3* axis, Vector3* centre) {
  Vector3 axes[3];
  Vector3 c{0, 0, 0};
  StructureBuildingRole()->ComputePrincipalAxes(axes, &c, list);
  // Equal axes mean that the direction asked for is not unique, which is how ComputeInertialAxes
  // marks equal moments. `which` must be 0 or 2, as 1 would be compared with itself and always
  // fail. On failure a warning is shown and neither output is written.
  if (SameAxis(axes[which], axes[1])) {
    ShowWarning(kDegenerateGeometryWarning);
    return 0;
  }
  if (axis != nullptr) *axis = axes[which];
  if (centre != nullptr) *centre = c;
  return 1;
}

// A plane is handed out as two points: the centre in point[1] and the centre plus the unit normal
// in point[0]. Callers get the normal back as point[0] - point[1], so this order must stay.
int32_t ListPlane(NamedSelection* list, Vector3 point[2]) {
  Vector3 normal, centre;
  if (ListAxis(list, 2, &normal, &centre) == 0) return 0;
  point[0] = AddVectors(centre, NormalizeVector(normal));
  point[1] = centre;
  return 1;
}

double ArcCosDegrees(double c) { return std::acos(c) * kDegrees; }

// Distance of a point from the line through `centre` along `axis`.
double PointLineDistance(const Vector3& p, const Vector3& centre, const Vector3& axis) {
  // The cross product's length is the distance times the axis length, so the axis need not be a
  // unit vector. For an offset of (3, 4, 0) and an axis of (2, 0, 0) it is 8, and 8 / 2 = 4. An
  // axis of zero length falls back to the distance from the centre.
  double length = VectorLength(axis);
  Vector3 d = SubtractVectors(p, centre);
  if (length == 0) return VectorLength(d);
  return VectorLength(CrossProduct(d, axis)) / length;
}

}  // namespace

// ---- Measures -----------------------------------------------------------------------------------

double MeasureAtomList(const NamedSelection* list) {
  std::vector<AtomNode*> atoms = ShownMembers(list);
  // Reordering works on the local vector, so the list keeps its own order here, unlike in
  // IsSelectionBondedChain.
  if (IsReorderSelectionsOn()) {
    if (atoms.size() == 3) OrderAtomsForAngle(atoms.data());
    if (atoms.size() == 4) OrderAtomsForTorsion(atoms.data());
  }
  return MeasureAtoms(atoms);
}

double MeasureSelection() { return MeasureAtomList(GetCurrentSelection()); }

// Puts the middle atom of a bonded triple in the middle place, and answers whether anything moved.
// If the first and third atoms are not bonded, the order is either right already or no swap can
// make a chain, so it is left alone. Three atoms all bonded to each other are left alone too.
bool OrderAtomsForAngle(AtomNode* atoms[3]) {
  if (!Bonded(atoms[0], atoms[2])) return false;
  const bool firstSecond = Bonded(atoms[0], atoms[1]);
  const bool secondThird = Bonded(atoms[1], atoms[2]);
  // The bonds are 0-2 and 2-1, so the third atom is the centre and trades places with the second.
  if (!firstSecond && secondThird) {
    std::swap(atoms[1], atoms[2]);
    return true;
  }
  // The bonds are 1-0 and 0-2, so the first atom is the centre and trades places with the second.
  if (firstSecond && !secondThird) {
    std::swap(atoms[0], atoms[1]);
    return true;
  }
  return false;
}

// Tries the starting orders in turn and keeps the first that forms a bonded chain. An order that
// is a chain already is kept, even if others would do. False therefore means either that nothing
// needed changing or that no chain exists; callers must test the bonds to tell which.
bool OrderAtomsForTorsion(AtomNode* atoms[4]) {
  if (Bonded(atoms[0], atoms[1]) && Bonded(atoms[1], atoms[2]) && Bonded(atoms[2], atoms[3])) return false;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (j == i || !Bonded(atoms[i], atoms[j])) continue;
      for (int l = 0; l < 4; ++l) {
        if (l == i || l == j || !Bonded(atoms[j], atoms[l])) continue;
        // The four indices add up to 0 + 1 + 2 + 3 = 6, so the last one follows from the other
        // three. For a chain 2-0-1-3 the search arrives at i = 2, j = 0, l = 1, which gives k = 3.
        int k = 6 - i - j - l;
        if (!Bonded(atoms[l], atoms[k])) continue;
        AtomNode* ordered[4] = {atoms[i], atoms[j], atoms[l], atoms[k]};
        bool changed = false;
        for (int n = 0; n < 4; ++n) {
          changed = changed || ordered[n] != atoms[n];
          atoms[n] = ordered[n];
        }
        return changed;
      }
    }
  }
  return false;
}

// Answers whether each shown atom is bonded to the next. A null list, or one with fewer than two
// shown atoms, counts as a chain.
bool IsSelectionBondedChain(NamedSelection* list) {
  if (list == nullptr) return true;
  if (IsReorderSelectionsOn()) {
    // Remembers where the shown atoms sit, so that a better order is written back into those
    // places only. Null entries and hidden hydrogens stay where they are, and the caller's list is
    // changed for good.
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < list->count; ++i) {
      if (list->atoms[i] != nullptr && !IsHiddenUnitedHydrogen(list->atoms[i])) positions.push_back(i);
    }
    if (positions.size() == 3 || positions.size() == 4) {
      AtomNode* atoms[4];
      for (size_t n = 0; n < positions.size(); ++n) atoms[n] = list->atoms[positions[n]];
      bool changed = positions.size() == 3 ? OrderAtomsForAngle(atoms) : OrderAtomsForTorsion(atoms);
      if (changed) {
        for (size_t n = 0; n < positions.size(); ++n) list->atoms[positions[n]] = atoms[n];
      }
    }
  }
  std::vector<AtomNode*> atoms = ShownMembers(list);
  for (size_t n = 1; n < atoms.size(); ++n) {
    if (!Bonded(atoms[n - 1], atoms[n])) return false;
  }
  return true;
}

bool IsBondedSelection() { return IsSelectionBondedChain(GetCurrentSelection()); }

bool IsBondedSelectionOf(int32_t count) { return CountSelectedAtoms(true) == count && IsBondedSelection(); }

// ---- Reference geometry --------------------------------------------------------------------------

void ComputeInertialAxes(Vector3 axes[3], Vector3* centre, NamedSelection* list) {
  std::vector<AtomNode*> atoms = ShownMembers(list);
  // With no shown atoms in the list, or no list at all, the axes are those of all shown atoms in
  // the workspace.
  if (atoms.empty()) {
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
    while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  }
  double mass = 0;
  Vector3 c{0, 0, 0};
  for (AtomNode* atom : atoms) {
    c = AddVectors(c, ScaleVector(Position(atom), atom->mass));
    mass += atom->mass;
  }
  // Atoms without mass still have a place: weigh them equally.
  const bool equalWeights = mass <= 0;
  // The centre must be summed again without weights, and the tensor below must use the same equal
  // weights, or it would be taken about the wrong point. With no atoms at all the mass stays 0 and
  // the division is skipped.
  if (equalWeights) {
    c = {0, 0, 0};
    for (AtomNode* atom : atoms) c = AddVectors(c, Position(atom));
    mass = static_cast<double>(atoms.size());
  }
  if (mass > 0) c = ScaleVector(c, 1.0 / mass);
  if (centre != nullptr) *centre = c;

  double tensor[3][3] = {};
  for (AtomNode* atom : atoms) {
    double m = equalWeights ? 1.0 : atom->mass;
    Vector3 r = SubtractVectors(Position(atom), c);
    double p[3] = {r.x, r.y, r.z};
    double r2 = r.x * r.x + r.y * r.y + r.z * r.z;
    for (int i = 0; i < 3; ++i) {
      // Adds the atom's share of the inertia tensor, taken about the centre. Two atoms of mass 1
      // at x = -1 and x = 1 give a diagonal of 0, 2, 2.
      for (int j = 0; j < 3; ++j) tensor[i][j] += m * ((i == j ? r2 : 0.0) - p[i] * p[j]);
    }
  }
  double values[3];
  double vectors[3][3];
  Jacobi3(tensor, values, vectors);
  int order[3] = {0, 1, 2};
  // Jacobi3 leaves the eigenvalues unsorted. Ascending order makes axes[0] the long direction of
  // the atoms, with the least moment, and axes[2] the normal of a flat group, with the greatest.
  std::sort(order, order + 3, [&](int a, int b) { return values[a] < values[b]; });
  for (int k = 0; k < 3; ++k) {
    int col = order[k];
    axes[k] = NormalizeVector({vectors[0][col], vectors[1][col], vectors[2][col]});
  }
  const double l1 = values[order[0]], l2 = values[order[1]], l3 = values[order[2]];
  const double tolerance = 1e-9 * std::max(std::fabs(l3), 1e-12);
  // Axes with equal moments may point anywhere in their plane, so they are made identical for
  // callers to detect. The moments 0, 2, 2 of two atoms keep axes[0] and give axes[2] = axes[1]: a
  // line is defined but a plane is not. This line must run before the next, so that three equal
  // moments end with three equal axes.
  if (l2 - l1 <= tolerance) axes[1] = axes[0];
  if (l3 - l2 <= tolerance) axes[2] = axes[1];
}

int32_t GetSelectionAxis(Vector3* axis, Vector3* centre) {
  return ListAxis(GetCurrentSelection(), 0, axis, centre);
}

int32_t GetSelectionPlaneNormal(Vector3 point[2]) {
  // Without an output array this answers 1 and checks nothing, not even whether the selection has
  // a unique normal.
  if (point == nullptr) return 1;
  return ListPlane(GetCurrentSelection(), point);
}

int32_t GetNamedPointSelection(Vector3* point) {
  NamedSelection* list = PredefinedList(kPointSelectionString);
  if (list == nullptr) return 0;
  // A null output turns the call into a test that the list exists.
  if (point != nullptr) GetListCentreOfMass(list, point);
  return 1;
}

int32_t GetNamedLineSelection(Vector3* axis, Vector3* centre) {
  NamedSelection* list = PredefinedList(kLineSelectionString);
  if (list == nullptr) return 0;
  return ListAxis(list, 0, axis, centre);
}

int32_t GetPlaneSelectionAxis(Vector3* axis, Vector3* centre) {
  NamedSelection* list = PredefinedList(kPlaneSelectionString);
  if (list == nullptr) return 0;
  // This is the first axis, the long direction within the plane's atoms, and not the normal that
  // GetNamedPlaneSelection gives.
  return ListAxis(list, 0, axis, centre);
}

int32_t GetNamedPlaneSelection(Vector3 point[2]) {
  NamedSelection* list = PredefinedList(kPlaneSelectionString);
  if (list == nullptr) return 0;
  if (point == nullptr) return 1;
  return ListPlane(list, point);
}

int32_t GetPlaneSelectionCentre(Vector3* point) {
  NamedSelection* list = PredefinedList(kPlaneSelectionString);
  if (list == nullptr) return 0;
  if (point != nullptr) GetListCentreOfMass(list, point);
  return 1;
}

// ---- Relations ----------------------------------------------------------------------------------------

double FoldedAxisAngle(double cosine) {
  // An axis has no direction, so angles above 90 are folded back: a cosine of -0.5 gives 120, then
  // -60, then 60. Rounding can push a cosine just past 1 or -1, where acos yields NaN; both ends
  // fold to 0.
  double t = (cosine > 1.0 || cosine < -1.0) ? 0.0 : ArcCosDegrees(cosine);
  if (t > 90.0) t -= 180.0;
  return std::fabs(t);
}

double FoldedLinePlaneAngle(double cosine) {
  // The cosine is against the plane's normal, so the result is 90 less the folded angle to that
  // normal. A cosine of 0.5 gives 60, then 150, then -30, then 30. A line along the normal, at
  // either sign, gives 90, and one within the plane gives 0.
  double t = cosine > 1.0 ? 0.0 : cosine < -1.0 ? 180.0 : ArcCosDegrees(cosine);
  t += 90.0;
  if (t > 90.0) t -= 180.0;
  return std::fabs(t);
}

namespace {

double CosineOf(const Vector3& a, const Vector3& b) {
  double lengths = VectorLength(a) * VectorLength(b);
  // A vector of zero length counts as parallel, which avoids a division by zero.
  return lengths == 0 ? 1.0 : DotProduct(a, b) / lengths;
}

int32_t SelectedCount() { return CountSelectedAtoms(true); }

}  // namespace

bool GetPointPointDistance(double* value) {
  Vector3 point, centre;
  if (GetNamedPointSelection(&point) == 0 || SelectedCount() < 1) return false;
  GetSelectionCentre(&centre);
  *value = Distance(point, centre);
  return true;
}

bool GetPointLineDistance(double* value) {
  // These tests come before the axis is computed because ListAxis can put up a warning; a missing
  // list or an empty selection thus fails quietly. When the answer is false, `value` has not been
  // written.
  if (PredefinedList(kLineSelectionString) == nullptr || SelectedCount() < 1) return false;
  Vector3 axis, lineCentre, centre;
  if (GetNamedLineSelection(&axis, &lineCentre) == 0) return false;
  GetSelectionCentre(&centre);
  *value = PointLineDistance(centre, lineCentre, axis);
  return true;
}

bool GetPointPlaneDistance(double* value) {
  if (PredefinedList(kPlaneSelectionString) == nullptr || SelectedCount() < 1) return false;
  Vector3 plane[2], centre;
  if (GetNamedPlaneSelection(plane) == 0) return false;
  GetSelectionCentre(&centre);
  // The absolute value in the next step drops the side of the plane, so the distance does not
  // depend on which way the normal happens to point.
  Vector3 normal = NormalizeVector(SubtractVectors(plane[0], plane[1]));
  *value = std::fabs(DotProduct(SubtractVectors(centre, plane[1]), normal));
  return true;
}

bool GetLineDirectionAngle(double* value) {
  // One atom has no direction, so at least two are needed before the axis is asked for.
  if (SelectedCount() < 2 || PredefinedList(kLineSelectionString) == nullptr) return false;
  Vector3 axis, centre, lineAxis, lineCentre;
  if (GetSelectionAxis(&axis, &centre) == 0 || GetNamedLineSelection(&lineAxis, &lineCentre) == 0) return false;
  *value = FoldedAxisAngle(CosineOf(axis, lineAxis));
  return true;
}

bool GetLinePlaneAngle(double* value) {
  if (SelectedCount() < 2 || PredefinedList(kPlaneSelectionString) == nullptr) return false;
  Vector3 axis, centre, plane[2];
  if (GetSelectionAxis(&axis, &centre) == 0 || GetNamedPlaneSelection(plane) == 0) return false;
  *value = FoldedLinePlaneAngle(CosineOf(axis, SubtractVectors(plane[0], plane[1])));
  return true;
}

bool GetPlanePlaneAngle(double* value) {
  // Three atoms are the fewest that can span a plane; three in a straight line pass this test but
  // are then refused by ListAxis.
  if (SelectedCount() < 3 || PredefinedList(kPlaneSelectionString) == nullptr) return false;
  Vector3 own[2], plane[2];
  if (GetSelectionPlaneNormal(own) == 0 || GetNamedPlaneSelection(plane) == 0) return false;
  *value = FoldedAxisAngle(CosineOf(SubtractVectors(own[0], own[1]), SubtractVectors(plane[0], plane[1])));
  return true;
}

// ---- Status text ----------------------------------------------------------------------------------------

namespace {

// A numbered format string (at most 255 characters) applied to one argument.
template <class T>
std::string FormatPiece(int32_t id, T argument) {
  // The loaded text serves as the format, so its conversion must match the argument's type, which
  // cannot be checked here. Longer results are cut to 399 characters.
  char format[256];
  LoadNumberedString(static_cast<uint32_t>(id), format, sizeof format);
  char text[400];
  std::snprintf(text, sizeof text, format, argument);
  return text;
}

int32_t AtomNumber(const AtomNode* atom) { return atom->number + 1; }
const char* AtomName(const AtomNode* atom) { return GetPooledString(atom->nameOffset); }

// Gives the constraint's target as text, or an empty string when these atoms have none, so the
// caller can always append it. With `angle` set the stored value is in radians and is shown in
// degrees. The atoms are passed by value, so the caller's order cannot be changed here.
std::string ConstraintTarget(int32_t kind, std::vector<AtomNode*> atoms, int32_t textId, bool angle) {
  const ConstraintRecord* record =
      StructureBuildingRole()->FindConstraint(kind, atoms.data(), static_cast<int32_t>(atoms.size()));
  if (record == nullptr) return std::string();
  return FormatPiece(textId, angle ? record->value.real * kDegrees : record->value.real);
}

// A charge as the status line shows it (four decimals): a sum that rounds to
// nothing reads 0.0000, never -0.0000.
double ShownCharge(double charge) {
  // For -0.00003 the rounding gives -0.0, which compares equal to 0.0 and is replaced by the
  // positive zero.
  const double rounded = std::round(charge * 1e4) / 1e4;
  return rounded == 0.0 ? 0.0 : rounded;
}

void ShowMoleculeStatus(const NamedSelection* current) {
  std::vector<MoleculeNode*> molecules;
  std::unordered_set<const MoleculeNode*> seen;
  for (int32_t i = 0; i < current->count; ++i) {
    if (current->atoms[i] == nullptr) continue;
    MoleculeNode* molecule = MoleculeOf(current->atoms[i]);
    // The set drops repeats while the vector keeps the order in which the molecules were first
    // met.
    if (molecule != nullptr && seen.insert(molecule).second) molecules.push_back(molecule);
  }
  // An empty selection also takes this branch and reports 0 molecules.
  if (molecules.size() != 1) {
    ShowStructureStatus(kStatusMolecules, static_cast<int>(molecules.size()));
    return;
  }
  MoleculeNode* molecule = molecules[0];
  const int number = GetMoleculeIndex(molecule) + 1;
  const double charge = ShownCharge(SumCharges(molecule));
  const double mass = SumMasses(molecule);
  if (molecule->nameOffset != 0) {
    std::string name = GetPooledString(molecule->nameOffset);
    ShowStructureStatus(kStatusMoleculeNamed, number, name.c_str(), charge, mass);
  } else {
    ShowStructureStatus(kStatusMoleculeUnnamed, number, charge, mass);
  }
}

void ShowResidueStatus(const NamedSelection* current) {
  std::vector<ResidueNode*> residues;
  std::unordered_set<const ResidueNode*> seen;
  for (int32_t i = 0; i < current->count; ++i) {
    if (current->atoms[i] == nullptr) continue;
    ResidueNode* residue = ResidueOf(current->atoms[i]);
    if (residue != nullptr && seen.insert(residue).second) residues.push_back(residue);
  }
  const size_t n = residues.size();
  std::string text;
  char piece[160];
  for (size_t k = 0; k < n; ++k) {
    // Five residues are all listed without dots; with seven, the first four appear, then " ..."
    // and the seventh.
    if (k >= 4 && k + 1 < n) continue;  // the first four and the last one
    if (k + 1 == n && n > 5) text += " ...";
    std::snprintf(piece, sizeof piece, " %s %d", GetPooledString(residues[k]->nameOffset),
                  residues[k]->number + 1);
    text += piece;
  }
  // A sequence number of 0 counts as not set. Chain A, number 57 and insertion code B read "
  // (A57B)"; a blank chain or code is left out. The casts are needed because isalnum is undefined
  // for negative char values.
  if (n == 1 && residues[0]->sequenceNumber != 0) {
    const ResidueNode* r = residues[0];
    text += " (";
    if (std::isalnum(static_cast<unsigned char>(r->chainId))) text += r->chainId;
    text += std::to_string(r->sequenceNumber);
    if (std::isalnum(static_cast<unsigned char>(r->insertionCode))) text += r->insertionCode;
    text += ")";
  }
  if (n == 1) {
    ShowStructureStatus(kStatusResidue, text.c_str(), ShownCharge(SumCharges(residues[0])));
  } else {
    ShowStructureStatus(kStatusResidues, static_cast<int>(n), n == 0 ? "" : ":", text.c_str());
  }
  if (GetSecondaryStructureSelectMode() != 0 && n > 0) {
    ViewRequestsRole()->ColourSelectedResidues(residues.data(), static_cast<int32_t>(n));
  }
}

void ShowOneAtomStatus(AtomNode* atom) {
  std::string constraint;
  AtomNode* atoms[1] = {atom};
  // Constraint kinds are plain numbers: 2 is geometry and 5 chirality here, while ShowAtomStatus
  // asks for 4, 3 and 1 for distance, angle and torsion.
  if (const ConstraintRecord* geometry = StructureBuildingRole()->FindConstraint(2, atoms, 1)) {
    constraint += FormatPiece(kGeometryConstraintText, StructureBuildingRole()->GeometryName(geometry->value.words[0]));
  }
  if (const ConstraintRecord* chirality = StructureBuildingRole()->FindConstraint(5, atoms, 1)) {
    constraint += FormatPiece(kChiralityConstraintText, chirality->value.words[0] > 0 ? '+' : '-');
  }
  const ElementRecord* element = GetElementRecord(atom->element);
  std::string atomName = AtomName(atom);
  std::string forceField = AtomTypeNamesRole()->ForceFieldName();
  std::string typeName = AtomTypeNamesRole()->AtomTypeName(atom);
  ShowStructureStatus(kStatusAtom, AtomNumber(atom), element != nullptr ? element->name : "", atomName.c_str(),
                      forceField.c_str(), typeName.c_str(), ShownCharge(atom->charge), atom->point.x, atom->point.y,
                      atom->point.z, constraint.c_str());
}

// Three or four atoms that do not form a bonded chain: with the reorder
// switch on and a better order found, the selection is rebuilt in it.
bool BondedOrRebuilt(std::vector<AtomNode*>& atoms) {
  // Answers whether the atoms form a bonded chain, and may change both the selection and the
  // caller's vector on the way. When no better order exists, both are left as they were.
  bool chain = true;
  for (size_t n = 1; n < atoms.size(); ++n) chain = chain && Bonded(atoms[n - 1], atoms[n]);
  if (chain || !IsReorderSelectionsOn()) return chain;
  std::vector<AtomNode*> ordered = atoms;
  bool changed = atoms.size() == 3 ? OrderAtomsForAngle(ordered.data()) : OrderAtomsForTorsion(ordered.data());
  if (!changed) return false;
  // The new order is complete in `ordered` before the selection is cleared; the atoms are then
  // selected again one at a time, so that the selection's order follows the chain.
  ClearSelection();
  for (AtomNode* atom : ordered) SelectInCurrentSelection(1, kSelectAtoms, 0, atom);
  atoms = ordered;
  chain = true;
  for (size_t n = 1; n < atoms.size(); ++n) chain = chain && Bonded(atoms[n - 1], atoms[n]);
  return chain;
}

void ShowAtomStatus(const NamedSelection* current) {
  const int32_t count = current == GetCurrentSelection() ? CountSelectedAtoms(true) : CountListAtoms(current, true);
  // Four atoms are enough, as larger selections show only their count. The branches below index
  // this vector by `count`, so the counting functions must skip the same atoms as ShownMembers.
  std::vector<AtomNode*> atoms = ShownMembers(current, 4);
  if (count == 0) return;
  if (count == 1) {
    ShowOneAtomStatus(atoms[0]);
    return;
  }
  if (count == 2) {
    std::string constraint = ConstraintTarget(4, atoms, kBondConstraintText, false);
    std::string a = AtomName(atoms[0]), b = AtomName(atoms[1]);
    ShowStructureStatus(kStatusDistance, Bonded(atoms[0], atoms[1]) ? "Bond d" : "D", a.c_str(), AtomNumber(atoms[0]),
                        b.c_str(), AtomNumber(atoms[1]), MeasureAtoms(atoms), constraint.c_str());
    return;
  }
  if (count == 3 || count == 4) {
    // This has to run before the names, the value and the constraint are read, as it may reorder
    // `atoms`. It may also rebuild the selection behind `current`, so `current` is not read after
    // it.
    const bool chain = BondedOrRebuilt(atoms);
    std::string names[4];
    for (size_t n = 0; n < atoms.size(); ++n) names[n] = AtomName(atoms[n]);
    const double value = MeasureAtoms(atoms);
    if (count == 3) {
      std::string constraint = ConstraintTarget(3, atoms, kAngleConstraintText, true);
      ShowStructureStatus(kStatusAngle, chain ? "A" : "Improper a", names[0].c_str(), AtomNumber(atoms[0]),
                          names[1].c_str(), AtomNumber(atoms[1]), names[2].c_str(), AtomNumber(atoms[2]), value,
                          constraint.c_str());
    } else {
      std::string constraint = ConstraintTarget(1, atoms, kTorsionConstraintText, true);
      ShowStructureStatus(kStatusTorsion, chain ? "T" : "Improper t", names[0].c_str(), AtomNumber(atoms[0]),
                          names[1].c_str(), AtomNumber(atoms[1]), names[2].c_str(), AtomNumber(atoms[2]),
                          names[3].c_str(), AtomNumber(atoms[3]), value, constraint.c_str());
    }
    return;
  }
  ShowStructureStatus(kStatusAtoms, static_cast<int>(count));
}

}  // namespace

void ShowSelectionStatus() {
  NamedSelection* current = GetCurrentSelection();
  // With no current selection the status line keeps its last text.
  if (current == nullptr) return;
  switch (GetSelectionLevel()) {
    case kSelectMolecules: ShowMoleculeStatus(current); break;
    case kSelectResidues: ShowResidueStatus(current); break;
    default: ShowAtomStatus(current); break;
  }
}

}  // namespace core
