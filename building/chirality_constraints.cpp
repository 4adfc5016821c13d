/*
 * Keeps the chirality constraints of stereo centres and inverts centres in space. A record holds
 * the centre in slot 0, a reference neighbour in slot 1 and up to three other neighbours after it;
 * its value is 1 for R and 0 for S, judged in identity order. The sense comes either from the 3-D
 * positions or from a wedge mark on a bond as seen on the screen, and the two are compared to tell
 * whether a constraint is met. When bonds change, the records are made anew so that they still ask
 * for the same arrangement.
 */
#include "building/chirality_constraints.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "building/bond_graph.h"
#include "building/build_targets.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/stereochemistry.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"

namespace building {

using namespace build_geometry;

namespace {

constexpr int32_t kChiralityLevel = 5;
constexpr int32_t kChiralitySublevel = 5;
// In radians, about 5.7 degrees.
constexpr double kPlanarTolerance = 0.1;

// Atom numbers are stored from 0 and shown from 1.
int32_t Number(const AtomNode* atom) { return atom->number + 1; }

// A failure: raised when asked, else a beep and the text on the status line.
template <typename... Args>
bool Fail(bool raise, int32_t id, Args... args) {
  // The result is false in each case that returns, so a caller can end with return Fail(...).
  if (raise) RaiseError(id, args...);
  platform::win::MessageBeep(0);
  ShowStatusText(id, args...);
  return false;
}

// Accepts null, so the result of a search can be passed straight in.
AtomNode* ReferenceOf(const ConstraintRecord* record) { return record != nullptr ? record->atoms[1] : nullptr; }

bool IsBondedTo(const AtomNode* a, const AtomNode* b) { return GetBondOrder(a, b) != kNoBond; }

// The centre's neighbours other than `reference`, in neighbour-list order.
int32_t OtherNeighbours(const AtomNode* centre, const AtomNode* reference, AtomNode** out) {
  // The output array must have room for all the centre's neighbours, since a null or foreign
  // reference leaves none out.
  int32_t count = 0;
  for (int32_t i = 0; i < centre->neighbourCount; ++i)
    if (centre->neighbours[i] != reference) out[count++] = centre->neighbours[i];
  return count;
}

ConstraintRecord* MakeRecord(AtomNode* centre, AtomNode* reference, AtomNode* const* others, int32_t otherCount,
                             int32_t value, bool temporary) {
  // Unused slots stay null; a centre with four neighbours fills all five atoms of the record, one
  // with three fills four.
  AtomNode* slots[3] = {nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < otherCount && i < 3; ++i) slots[i] = others[i];
  return CreateConstraint(kChiralityLevel, kChiralitySublevel, kChiralityConstraint,
                          temporary ? kConstraintTemporary : 0u, CodeConstraintValue(value), centre, reference,
                          slots[0], slots[1], slots[2]);
}

// The screen turn of two plane vectors: positive counter-clockwise.
double TurnSign(const Vector3& u, const Vector3& v) { return u.x * v.y - u.y * v.x; }

// A blank label, meaning no sense, passes through unchanged.
char Exchanged(char label) { return label == 'R' ? 'S' : label == 'S' ? 'R' : label; }

void DeleteChiralityRecords(AtomNode* atom, bool showStatus) {
  // Loops because a centre may hold more than one record; each pass must delete the one it found
  // or the search would return it again.
  while (ConstraintRecord* record = FindChiralityConstraint(atom)) {
    if (showStatus) ShowStatusText(kStatusChiralityRemoved, Number(atom));
    DeleteConstraint(record);
  }
}

// The label of the 3-D sense for a new keep or invert constraint. During a
// build, hydrogens that were never placed are left out; each one left out
// stands at the front of the order (the implicit position), so the label is
// corrected for where it really stands in identity order.
char CurrentSense(AtomNode* centre, bool duringBuild) {
  if (!duringBuild) return IdentityOrderHandedness(centre, false);
  AtomNode* all[kMaxNeighbours];
  const int32_t count = NeighboursInIdentityOrder(centre, all);
  AtomNode* kept[kMaxNeighbours];
  int32_t keptCount = 0;
  const AtomNode* dropped = nullptr;
  int32_t droppedCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const AtomNode* atom = all[i];
    // Lying at the origin is not enough, as a placed atom may be there; the screen coordinates
    // must be zero too.
    const bool neverPlaced = atom->element == 1 && Length(PositionOf(atom)) <= 1e-5 && atom->point.screenX == 0 &&
                             atom->point.screenY == 0;
    if (neverPlaced) {
      dropped = atom;
      ++droppedCount;
    } else {
      kept[keptCount++] = all[i];
    }
  }
  const char label = IdentityOrderHandedness(centre, true);
  // One hydrogen left out of four neighbours is the only case corrected; otherwise the label
  // stands as read.
  if (droppedCount == 1 && keptCount == 3) return FlipByParity(keptCount, kept, label, dropped);
  return label;
}

// Half turn about the unit axis through `centre`.
AffineMatrix HalfTurnAbout(const Vector3& axis) {
  AffineMatrix m{};
  // The matrix is 2uu' - I, which needs a unit axis. For the z axis it negates x and y and keeps
  // z. It has no translation, so points must be given relative to the centre.
  const double u[3] = {axis.x, axis.y, axis.z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = 2.0 * u[r] * u[c] - (r == c ? 1.0 : 0.0);
  return m;
}

void MarkMoved(AtomNode* centre) {
  // The residue centres and the molecule's centre of mass depend on atom positions, so both are
  // renewed after a move.
  if (MoleculeNode* molecule = FindAncestorAs<MoleculeNode>(centre, kMoleculeNodeType)) {
    MarkNodesForProjection(molecule, false);
    UpdateResidueCentres(molecule);
    UpdateCentreOfMass(molecule, true);
  }
}

}  // namespace

// Taken once and passed along, so that labels that are compared are read in the same view.
ScreenProjection CurrentScreenProjection() {
  ScreenProjection p;
  p.view = GetViewMatrix();
  p.perspective = IsPerspectiveMode();
  return p;
}

Vector3 ProjectToScreenPoint(const ScreenProjection& projection, const Vector3& point) {
  Vector3 v = point;
  TransformPoint(&v, projection.view);
  // A depth of zero is left undivided to avoid dividing by zero.
  if (projection.perspective && v.z != 0.0) {
    v.x /= v.z;
    v.y /= v.z;
  }
  return v;
}

ConstraintRecord* FindChiralityConstraint(AtomNode* centre) {
  if (centre == nullptr) return nullptr;
  return FindConstraint(kChiralityConstraint, centre);
}

char BondSenseLabelOver(const AtomNode* centre, const AtomNode* reference, AtomNode* const* neighbours,
                        int32_t count, bool solid, const ScreenProjection& projection) {
  // A bond mark gives a sense only with three or four neighbours.
  if (count != 3 && count != 4) return ' ';
  AtomNode* ordered[4];
  // Sorting works on a copy, because the caller's array may be the atom's own neighbour list.
  std::copy(neighbours, neighbours + count, ordered);
  SortByIdentityOrder(ordered, count);
  AtomNode* remaining[3];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (ordered[i] != reference && n < 3) remaining[n++] = ordered[i];
  if (n != count - 1) return ' ';
  const Vector3 c = ProjectToScreenPoint(projection, PositionOf(centre));
  Vector3 u[3];
  for (int32_t i = 0; i < n; ++i) {
    const Vector3 s = ProjectToScreenPoint(projection, PositionOf(remaining[i]));
    // Screen y grows downwards: (x, -y) is the plane point.
    u[i] = {s.x - c.x, -(s.y - c.y), 0.0};
  }
  char label;
  if (n == 2) {
    // With two neighbours left, the single turn from the first to the second decides.
    label = TurnSign(u[0], u[1]) > 0.0 ? 'R' : 'S';
    return solid ? label : Exchanged(label);
  }
  // Counts the counter-clockwise steps going round the three neighbours. Directions of 0, 60 and
  // 120 degrees give two positive steps and a negative one on the way back, which is still a
  // counter-clockwise round, so two are enough.
  const int32_t counterClockwise =
      (TurnSign(u[0], u[1]) > 0.0 ? 1 : 0) + (TurnSign(u[1], u[2]) > 0.0 ? 1 : 0) + (TurnSign(u[2], u[0]) > 0.0 ? 1 : 0);
  label = counterClockwise >= 2 ? 'R' : 'S';
  // A solid mark brings the reference towards the viewer, who then sees the other three from the
  // opposite side.
  if (solid) label = Exchanged(label);
  // The label so far ignores where the reference stands in identity order; the parity step
  // accounts for it.
  return FlipByParity(3, remaining, label, reference);
}

char BondSenseLabel(const AtomNode* centre, const AtomNode* reference, bool solid,
                    const ScreenProjection& projection) {
  return BondSenseLabelOver(centre, reference, centre->neighbours, centre->neighbourCount, solid, projection);
}

bool ChiralityConstraintHolds(const ConstraintRecord* record, const AtomNode* centre, const AtomNode* reference,
                              const ScreenProjection& projection) {
  // The test asks whether a solid mark here would give the stored sense. A blank label counts as
  // not R and so matches a value of 0.
  const bool isR = BondSenseLabel(centre, reference, true, projection) == 'R';
  return isR == (record->value.words[0] == 1);
}

bool ChiralityAgreesIn3D(const ConstraintRecord* record) {
  // A centre without a 3-D sense agrees with neither value.
  const char s = IdentityOrderHandedness(record->atoms[0], false);
  return (s == 'R' && record->value.words[0] == 1) || (s == 'S' && record->value.words[0] == 0);
}

bool SetChiralityConstraint(AtomNode* centre, bool opposite, bool duringBuild, bool raise) {
  const int32_t n = centre->neighbourCount;
  // During a build an unsuitable centre is passed over silently, without a beep or an error.
  if (n <= 2) return duringBuild ? false : Fail(raise, kErrChiralityTooFewNeighbours, Number(centre));
  if (n >= 5) return duringBuild ? false : Fail(raise, kErrChiralityTooManyNeighbours, Number(centre));
  // Old records go before the sense is read, so a failure after this point leaves the centre
  // without a constraint.
  DeleteChiralityRecords(centre, true);
  RequestRedraw();
  const char s = CurrentSense(centre, duringBuild);
  if (!duringBuild && s == ' ') return Fail(raise, kErrChiralityNoSense, Number(centre));
  // In a build a missing sense gets this far and ends quietly.
  if (s != 'R' && s != 'S') return false;
  AtomNode* reference = nullptr;
  // A bond carries one mark, so a neighbour whose own constraint already refers to this centre
  // cannot be the reference.
  for (int32_t i = 0; i < n && reference == nullptr; ++i) {
    AtomNode* candidate = centre->neighbours[i];
    if (ReferenceOf(FindChiralityConstraint(candidate)) != centre) reference = candidate;
  }
  if (reference == nullptr) return Fail(raise, kErrChiralityNoReference, Number(centre));
  // R kept gives 1 and R opposed gives 0; S kept gives 0 and S opposed gives 1.
  const int32_t value = (s == 'R') == !opposite ? 1 : 0;
  AtomNode* others[kMaxNeighbours];
  const int32_t otherCount = OtherNeighbours(centre, reference, others);
  // Constraints made during a build are flagged temporary, which sets them apart from the user's
  // own.
  MakeRecord(centre, reference, others, otherCount, value, duringBuild);
  if (!duringBuild) ShowStatusText(kStatusChiralitySet, Number(centre), value == 1 ? '+' : '-');
  return true;
}

void SetChiralityFromBond(AtomNode* centre, AtomNode* partner, bool solid, const ScreenProjection& projection) {
  const int32_t n = centre->neighbourCount;
  // The checks come before any deletion, so a refused bond leaves existing constraints alone.
  if (n >= 5) RaiseError(kErrChiralityTooManyNeighbours, Number(centre));
  if (n <= 2) RaiseError(kErrChiralityTooFewNeighbours, Number(centre));
  if (!IsBondedTo(centre, partner)) RaiseError(kErrChiralityNotBonded, Number(centre), Number(partner));
  DeleteChiralityRecords(centre, false);
  // A bond carries one mark.
  if (ReferenceOf(FindChiralityConstraint(partner)) == centre) DeleteChiralityRecords(partner, false);
  // The sense is read from the screen, so the same bond can give another value after the view is
  // turned.
  const char s = BondSenseLabel(centre, partner, solid, projection);
  AtomNode* others[kMaxNeighbours];
  const int32_t otherCount = OtherNeighbours(centre, partner, others);
  ConstraintRecord* record = MakeRecord(centre, partner, others, otherCount, s == 'R' ? 1 : 0, false);
  const bool agrees = record != nullptr && ChiralityAgreesIn3D(record);
  // Four messages are reached from one number: solid and agreeing with the 3-D sense adds 0, solid
  // and disagreeing -8, not solid and agreeing +16, not solid and disagreeing +8.
  ShowStatusText(kStatusChiralityFromBondSolid + (solid ? 0 : 16) - (agrees ? 0 : 8), Number(centre),
                 Number(partner));
}

bool ToggleChiralityConstraint(AtomNode* centre, bool raise) {
  if (ConstraintRecord* record = FindChiralityConstraint(centre)) {
    const char s = IdentityOrderHandedness(centre, false);
    // The existing record is kept when the centre has no sense to compare it with.
    if (s == ' ') return Fail(raise, kErrChiralityNoSense, Number(centre));
    const int32_t value = record->value.words[0];
    // A constraint that already asks for the opposite of the present sense is switched off. One
    // that agrees, or none at all, leads to a new opposite constraint below, so repeated calls
    // alternate between opposite and none.
    if ((s == 'R' && value == 0) || (s != 'R' && value == 1)) {
      DeleteConstraint(record);
      return true;
    }
  }
  if (!SetChiralityConstraint(centre, true, false, raise)) return false;
  ShowStatusText(kStatusChiralityToggled, Number(centre));
  return true;
}

void RemoveChiralityConstraint(AtomNode* atom) { DeleteChiralityRecords(atom, true); }

void RemoveChiralityConstraintsCommand() {
  // The atoms are gathered first, so the tree walk is over before any constraint is deleted.
  std::vector<AtomNode*> atoms;
  NamedSelection* selection = GetCurrentSelection();
  if (selection != nullptr && selection->count > 0) {
    for (int32_t i = 0; i < selection->count; ++i)
      if (selection->atoms[i] != nullptr) atoms.push_back(selection->atoms[i]);
  } else {
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  }
  for (AtomNode* atom : atoms) RemoveChiralityConstraint(atom);
  ShowStatusText(kStatusChiralityAllRemoved);
}

// Repeated calls on a bond go from no mark to solid, to not solid, then to the other end or to
// none. With both ends suitable, numbers 4 and 7 and the view unchanged: solid at 4, not solid at
// 4, solid at 7, not solid at 7, removed.
bool ApplyBondChiralityMark(AtomNode* a, AtomNode* b, const ScreenProjection& projection) {
  AtomNode* right = a;
  AtomNode* left = b;
  ConstraintRecord* p = FindChiralityConstraint(right);
  ConstraintRecord* q = FindChiralityConstraint(left);
  const bool canRight = IsTetrahedralCentre(right);
  const bool canLeft = IsTetrahedralCentre(left);
  if (!canRight && !canLeft) return false;

  // Which end to decide for (1 right, 2 left) and its flag.
  int32_t c = ReferenceOf(p) == left ? 1 : ReferenceOf(q) == right ? 2 : 0;
  // Tells whether the other end could carry the mark too, which later allows the mark to move
  // there.
  bool flag = false;
  bool decided = false;
  if (c != 0) {
    flag = c == 1 ? canLeft : canRight;
    decided = true;
  } else {
    // No mark lies on this bond yet, but one end is constrained through another bond; the
    // unconstrained end is preferred so that the existing constraint survives.
    if (p == nullptr && q != nullptr && canRight) c = 1;
    if (p != nullptr || q != nullptr) {
      if (q == nullptr && p != nullptr && canLeft) {
        c = 2;
        flag = canRight;
        decided = true;
      } else if (c != 0) {
        flag = c == 1 ? canLeft : canRight;
        decided = true;
      }
    }
    if (!decided) {
      if (canRight && !canLeft) {
        c = 1;
      } else if (!canRight && canLeft) {
        c = 2;
      } else {
        // Both ends are suitable here, so the lower atom number decides and the order in which the
        // atoms were given does not matter.
        c = right->number < left->number ? 1 : 2;
        flag = c == 1 ? canLeft : canRight;
      }
    }
  }

  // Codes 1 to 3 act on the right atom and 4 to 6 on the left: solid, not solid, remove.
  const int32_t base = c == 1 ? 0 : 3;
  AtomNode* self = c == 1 ? right : left;
  AtomNode* partner = c == 1 ? left : right;
  ConstraintRecord* own = c == 1 ? p : q;
  ConstraintRecord* other = c == 1 ? q : p;
  int32_t code;
  if (own == nullptr) {
    code = base + 1;
  } else if (ChiralityConstraintHolds(own, self, partner, projection)) {
    // The present mark reads as solid, so the next step is the one that is not solid.
    code = base + 2;
  } else if (flag && other == nullptr && self->number < partner->number) {
    // The mark moves only from the lower number to the higher; without that test it would go back
    // and forth and never be removed.
    code = c == 1 ? 4 : 1;  // the mark moves to the other end
  } else {
    code = base + 3;
  }
  switch (code) {
    case 1: SetChiralityFromBond(right, left, true, projection); break;
    case 2: SetChiralityFromBond(right, left, false, projection); break;
    case 3: RemoveChiralityConstraint(right); break;
    case 4: SetChiralityFromBond(left, right, true, projection); break;
    case 5: SetChiralityFromBond(left, right, false, projection); break;
    default: RemoveChiralityConstraint(left); break;
  }
  return true;
}

// Turns the smallest branches half a turn about the line between the bonds that stay. Bond lengths
// and the inner shape of each branch are kept, since the branches move rigidly.
bool InvertStereoCentre(AtomNode* centre, bool raise) {
  const int32_t n = centre->neighbourCount;
  if (n <= 2) return Fail(raise, kErrChiralityTooFewNeighbours, Number(centre));
  if (n >= 5) return Fail(raise, kErrChiralityTooManyNeighbours, Number(centre));
  if (IsPlanarCentre(centre, kPlanarTolerance)) return Fail(raise, kErrInvertPlanarCentre, Number(centre));
  struct Branch {
    AtomNode* neighbour;
    std::vector<AtomNode*> atoms;
  };
  std::vector<Branch> branches;
  int32_t covalent = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (centre->bondOrders[i] == kBondHydrogen) continue;
    ++covalent;
    std::vector<AtomNode*> side = bond_graph::BranchAtoms(centre->neighbours[i], centre);
    if (!side.empty()) branches.push_back({centre->neighbours[i], std::move(side)});
  }
  // A neighbour without a branch of its own is tied back to the centre through a ring. With three
  // or more of these the centre cannot be inverted by turning branches.
  if (covalent - static_cast<int32_t>(branches.size()) >= 3)
    return Fail(raise, kErrInvertRingCentre, Number(centre));
  // The smallest branches come first and will be moved; the stable sort leaves equal ones in
  // neighbour order, so the choice is repeatable.
  std::stable_sort(branches.begin(), branches.end(),
                   [](const Branch& x, const Branch& y) { return x.atoms.size() < y.atoms.size(); });
  // Of four neighbours two trade places; of three, one goes over to the vacant side.
  const size_t moving = n == 4 ? 2 : 1;
  if (branches.size() < moving) return Fail(raise, kErrInvertRingCentre, Number(centre));
  // The two neighbours that stay span the axis.
  std::vector<AtomNode*> staying;
  for (int32_t i = 0; i < n; ++i) {
    AtomNode* neighbour = centre->neighbours[i];
    bool moves = false;
    for (size_t k = 0; k < moving; ++k) moves = moves || branches[k].neighbour == neighbour;
    if (!moves) staying.push_back(neighbour);
  }
  const Vector3 origin = PositionOf(centre);
  Vector3 axis{0, 0, 0};
  // The sum of the two unit bond vectors is their bisector. With staying bonds at (a,0,b) and
  // (-a,0,b) the axis is z, and the half turn takes (0,a,-b) to (0,-a,-b), the place of the other
  // moving bond.
  for (size_t k = 0; k < staying.size() && k < 2; ++k) axis = axis + Unit(PositionOf(staying[k]) - origin);
  // Staying bonds that point in opposite directions cancel out and leave no axis.
  if (Length(axis) < 1e-5) return Fail(raise, kErrInvertPlanarCentre, Number(centre));
  const AffineMatrix turn = HalfTurnAbout(Unit(axis));
  for (size_t k = 0; k < moving; ++k) {
    for (AtomNode* atom : branches[k].atoms) {
      // The turn has no translation, so the centre is made the origin first and added back
      // afterwards.
      Vector3 p = PositionOf(atom) - origin;
      TransformPoint(&p, turn);
      SetPosition(atom, p + origin);
    }
  }
  MarkMoved(centre);
  AddChangeFlags(kChangePositions | kChangeChirality, 1);
  Vector3 selectionCentre{0, 0, 0};
  // The stored centre of the selection is renewed, as selected atoms may have moved.
  if (GetSelectionCentreIfAny(&selectionCentre)) SetStoredSelectionCentre(selectionCentre);
  RequestRedraw();
  if (ConstraintRecord* record = FindChiralityConstraint(centre)) {
    // The constraint follows the new sense; left as it was, it would ask the next build to undo
    // the inversion.
    if (!ChiralityAgreesIn3D(record)) record->value.words[0] = record->value.words[0] == 1 ? 0 : 1;
  }
  ShowStatusText(kStatusStereoCentreInverted, Number(centre));
  return true;
}

// Takes the angle with either sign, so 3.1 and -3.1 both count as near pi.
bool NearZeroOrPi(double angle, double tolerance) {
  return std::fabs(angle) < tolerance || kPi - std::fabs(angle) < tolerance;
}

bool IsPlanarCentre(const AtomNode* atom, double tolerance) {
  const int32_t n = atom->neighbourCount;
  // Two neighbours or fewer always lie in one plane with the atom.
  if (n <= 2) return true;
  const Vector3 c = PositionOf(atom);
  // Neighbours are counted from 1 here, hence the subtraction.
  auto b = [atom](int32_t i) { return PositionOf(atom->neighbours[i - 1]); };
  if (n == 3) return NearZeroOrPi(TorsionAngle(b(3), c, b(2), b(1)), tolerance);
  // Each run of three neighbours is tested with the centre; four neighbours give the runs 1-2-3
  // and 2-3-4, and both must be flat.
  for (int32_t i = 1; i <= n - 2; ++i)
    if (!NearZeroOrPi(TorsionAngle(b(i + 2), c, b(i), b(i + 1)), tolerance)) return false;
  return true;
}

bool IsStereoCentreCandidate(AtomNode* atom) {
  const int32_t n = atom->neighbourCount;
  if (n != 3 && n != 4) return false;
  if (IsPlanarCentre(atom, kPlanarTolerance)) return false;
  int32_t inRings = 0;
  for (int32_t i = 0; i < n; ++i)
    if (bond_graph::IsBondInRing(atom->neighbours[i], atom)) ++inRings;
  // A centre with more than two ring bonds is not offered.
  return inRings <= 2;
}

bool IsTetrahedralCentre(const AtomNode* atom) {
  // Asked first because the tests below would refuse such centres for their element's highest
  // valence or for a double bond.
  if (IsLonePairCentre(atom)) return true;
  const ElementRecord* element = GetElementRecord(atom->element);
  const int32_t maxValence = element != nullptr ? element->maxValence : 0;
  if (maxValence != 3 && maxValence != 4) return false;
  int32_t bonds = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    if (atom->bondOrders[i] == kBondHydrogen) continue;
    // One multiple bond rules the centre out; hydrogen bonds were skipped above and do not count.
    if (atom->bondOrders[i] != kBondSingle) return false;
    ++bonds;
  }
  return bonds == 3 || bonds == 4;
}

bool IsLonePairCentre(const AtomNode* atom) {
  switch (atom->element) {
    // The atomic numbers of phosphorus, sulphur, arsenic, selenium, antimony and tellurium;
    // nitrogen is not taken as a lone-pair centre.
    case 15: case 16: case 33: case 34: case 51: case 52: break;
    default: return false;
  }
  int32_t bonds = 0;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->bondOrders[i] != kBondHydrogen) ++bonds;
  // Three neighbours and one lone pair make four places around a tetrahedron.
  return bonds == 3 && DefaultAtomGeometry(atom) == kGeometryTetrahedral;
}

bool PlaceAtomForChirality(AtomNode* newAtom, uint32_t buildStamp) {
  if (newAtom->neighbourCount < 1) return false;
  AtomNode* centre = newAtom->neighbours[0];
  // A stamp of 0 skips this test; otherwise the centre must already have its place in the current
  // build, as the new atom is measured from it.
  if (buildStamp != 0 && !IsAtomPlaced(centre, buildStamp)) return false;
  ConstraintRecord* record = FindChiralityConstraint(centre);
  if (record == nullptr) return false;
  AtomNode* others[3];
  int32_t count = 0;
  // Starts at slot 1, so the reference counts as one of the three atoms needed.
  for (int32_t i = 1; i < record->count && count < 3; ++i)
    if (record->atoms[i] != nullptr && record->atoms[i] != newAtom) others[count++] = record->atoms[i];
  if (count < 3) return false;
  const Vector3 c = PositionOf(centre);
  // Applies only while the three others and the centre lie flat; a centre that already has a shape
  // is left to the caller.
  if (!NearZeroOrPi(TorsionAngle(PositionOf(others[0]), c, PositionOf(others[1]), PositionOf(others[2])),
                    kPlanarTolerance))
    return false;
  const double length = std::fabs(BondLengthTarget(newAtom, centre));
  // The new atom starts in the direction of the first of the others, at its own target bond length
  // from the centre.
  SetPosition(newAtom, c + Unit(PositionOf(others[0]) - c) * length);
  newAtom->walkStamp = buildStamp;
  return true;
}

bool DetachChiralNeighbours(AtomNode* atom) {
  const int32_t count = atom->neighbourCount;
  if (count == 0) return false;
  // Collected before any bond is cut, because cutting changes the neighbour list being walked.
  std::vector<AtomNode*> chiral;
  for (int32_t i = 0; i < count; ++i) {
    if (!IsCovalentOrder(atom->bondOrders[i])) continue;
    if (FindChiralityConstraint(atom->neighbours[i]) != nullptr) chiral.push_back(atom->neighbours[i]);
  }
  if (chiral.empty()) return false;
  for (auto it = chiral.rbegin(); it != chiral.rend(); ++it) SetBondOrder(atom, *it, kNoBond, true, true, false, true);
  // True only when every neighbour was detached; the count was taken before the cuts and includes
  // hydrogen-bonded neighbours.
  return static_cast<int32_t>(chiral.size()) >= count;
}

void UpdateChiralityAfterBondChange(AtomNode* atom) {
  AtomConstraintList* list = FindAtomConstraintList(atom);
  if (list == nullptr) return;
  // Gathered first, since the loop below deletes and creates records and so changes the list.
  std::vector<ConstraintRecord*> affected;
  for (int32_t i = 0; i < list->count; ++i) {
    ConstraintRecord* record = list->entries[i];
    // Takes records in which the atom is one of the plain neighbours of a centre with four;
    // centres and references are not handled here.
    if (record->type == kChiralityConstraint && record->atoms[0] != atom && record->atoms[1] != atom &&
        record->count == 5)
      affected.push_back(record);
  }
  const ScreenProjection projection = CurrentScreenProjection();
  for (ConstraintRecord* record : affected) {
    AtomNode* centre = record->atoms[0];
    AtomNode* reference = record->atoms[1];
    // The four neighbours as recorded, reference first. Dropping the atom keeps that order, so the
    // reference is still at the front of the remaining three.
    AtomNode* before[4] = {record->atoms[1], record->atoms[2], record->atoms[3], record->atoms[4]};
    AtomNode* after[3];
    int32_t afterCount = 0;
    for (int32_t i = 0; i < 4; ++i)
      if (before[i] != atom) after[afterCount++] = before[i];
    const char old = BondSenseLabelOver(centre, reference, before, 4, true, projection);
    const char now = BondSenseLabelOver(centre, reference, after, afterCount, true, projection);
    int32_t value = record->value.words[0];
    // Taking an atom out can change the label of an unchanged arrangement. Both labels are read
    // for the same mark in the same view, so a difference means the value must flip to keep its
    // meaning.
    if (old != now) value = value == 1 ? 0 : 1;
    DeleteConstraint(record);
    MakeRecord(centre, reference, after + 1, afterCount - 1, value, false);
  }
}

void UpdateCentreChiralityAfterBondChange(AtomNode* centre) {
  // A centre that is no longer tetrahedral, or that has gained a hydrogen bond, loses its
  // constraint.
  if (!IsTetrahedralCentre(centre) || CountHydrogenBonds(centre) > 0) {
    DeleteChiralityRecords(centre, false);
    return;
  }
  ConstraintRecord* record = FindChiralityConstraint(centre);
  if (record == nullptr) return;
  const int32_t n = centre->neighbourCount;
  const int32_t m = record->count;
  AtomNode* reference = record->atoms[1];
  // A record holds the centre and its neighbours, so n + 1 means no change. From four neighbours
  // to three, 5 equals 3 + 2 and a bond was lost; from three to four, 4 equals 4 and one was
  // gained.
  if (m == n + 2) {
    // Without its reference the record has no bond left to carry the mark.
    if (!IsBondedTo(centre, reference)) {
      DeleteChiralityRecords(centre, false);
      return;
    }
  } else if (m != n) {
    return;
  }
  AtomNode* before[4];
  int32_t beforeCount = 0;
  // Slot 0 is the centre itself and is skipped.
  for (int32_t i = 1; i < m && beforeCount < 4; ++i) before[beforeCount++] = record->atoms[i];
  const ScreenProjection projection = CurrentScreenProjection();
  const char old = BondSenseLabelOver(centre, reference, before, beforeCount, true, projection);
  const char now = BondSenseLabel(centre, reference, true, projection);
  int32_t value = record->value.words[0];
  // The value flips when the old and the new set of neighbours label the same mark differently, so
  // the demanded arrangement stays the same.
  if (old != now) value = value == 1 ? 0 : 1;
  DeleteConstraint(record);
  AtomNode* others[kMaxNeighbours];
  const int32_t otherCount = OtherNeighbours(centre, reference, others);
  // The new record lists the present neighbours behind the same reference, so the count test above
  // works again at the next change.
  MakeRecord(centre, reference, others, otherCount, value, false);
}

}  // namespace building
