/*
 * Gives atoms coordinates one at a time by combining temporary constraints with the positions of
 * atoms already placed. BuildMoleculeModel states the constraints, runs the fragment pass, then
 * calls PlaceFromSeed until no visible atom is left or a call places none. PlaceFromSeed feeds a
 * priority queue whose atoms go to PlaceAtom, strictly first and relaxed only when the strict
 * rules are stuck. The walk stamp on the atoms is the shared record of what is placed, so one
 * stamp must serve the whole run. Constraints have to exist before queueing, because the queue
 * refuses an atom without a constraint list.
 */
#include "building/model_builder.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "building/atom_placement.h"
#include "building/build_progress.h"
#include "building/build_targets.h"
#include "building/chair_flips.h"
#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/fragment_pass.h"
#include "building/geometry.h"
#include "building/element_numbers.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace building {

using namespace build_geometry;

namespace {

struct ModelBuilderData {
  // An int32_t rather than a bool because its address is registered as the storage of a state
  // variable.
  int32_t keepChirality = 1;  // build-option
};

ModelBuilderData& ModelBuilderState() {
  static ModelBuilderData state;
  return state;
}


std::vector<AtomNode*> BuilderAtomsUnder(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  return atoms;
}

// Applicability of a constraint for placing `x`: above 0 usable.
int32_t Applicability(const ConstraintRecord* record, const AtomNode* x, uint32_t stamp) {
  bool placed[kMaxConstraintAtoms] = {};
  // Fills `placed` slot by slot and counts the slots set. The cases below need both: the count
  // says how much is known, the slots say whether the right atoms are known.
  const int32_t n = CountPlacedConstraintAtoms(record, placed, stamp);
  (void)x;
  switch (record->type) {
    case kTorsionConstraint:
      // The two middle atoms and one end must be known, so the atom being placed is an end of the
      // torsion; with an unknown middle atom the angle could not be applied.
      return placed[1] && placed[2] && n == 3 ? 1 : -1;
    case kGeometryConstraint:
      if (!placed[0]) return -1;
      // The slot 0 atom with two or more others placed scores 2, with one other placed 1.
      // PlaceAtom adds these scores up to decide whether a pair of constraints is strong enough.
      return n >= 3 ? 2 : n == 2 ? 1 : -1;
    case kAngleConstraint:
      return placed[1] && n == 2 ? 1 : -1;
    case kBondConstraint:
      return n == 1 ? 1 : -1;
    case kChiralityConstraint:
      // Zero or less is never usable to the callers here, so a chirality constraint does not by
      // itself make an atom ready for placing.
      return placed[0] && n >= 3 ? 0 : -1;
    default:
      return -1;
  }
}

// The key of the first entry of the atom's list that is usable; false when
// none is.
bool BestApplicableKey(const AtomNode* atom, uint32_t stamp, int32_t* key) {
  const AtomConstraintList* list = FindAtomConstraintList(atom);
  if (list == nullptr) return false;
  // The list is read front to back and the first hit wins, so the answer is the highest usable key
  // only while the entries stand in descending key order.
  for (int32_t i = 0; i < list->count; ++i) {
    if (Applicability(list->entries[i], atom, stamp) > 0) {
      *key = list->entries[i]->key;
      return true;
    }
  }
  return false;
}

int32_t TopKey(const AtomNode* atom) {
  const AtomConstraintList* list = FindAtomConstraintList(atom);
  return list != nullptr ? list->topKey : 0;
}

int32_t EntryCount(const AtomNode* atom) {
  const AtomConstraintList* list = FindAtomConstraintList(atom);
  return list != nullptr ? list->count : 0;
}

void MarkPlaced(AtomNode* atom, uint32_t stamp) { atom->walkStamp = stamp; }

// Whether the atom and its neighbours other than hydrogens lie in one plane,
// as in a flat drawing: such a centre shows no sense to keep (it would come
// only from where a hydrogen happened to be put, and in a bridged system two
// such chance senses can be impossible together).
bool HeavyNeighboursFlat(const AtomNode* atom) {
  std::vector<Vector3> arms;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (atom->neighbours[i]->element > kHydrogen)
      arms.push_back(PositionOf(atom->neighbours[i]) - PositionOf(atom));
  // Two arms always share a plane with the centre, so fewer than three heavy neighbours say
  // nothing and the centre is not called flat.
  if (arms.size() < 3) return false;
  constexpr double kFlat = 0.05;  // the sine of about 3 degrees
  for (size_t a = 0; a < arms.size(); ++a)
    for (size_t b = a + 1; b < arms.size(); ++b)
      for (size_t c = b + 1; c < arms.size(); ++c) {
        // Dividing the triple product by the arm lengths makes the test independent of bond
        // length. Tetrahedral arms give about 0.77, far above 0.05, while arms in one plane give
        // 0.
        const double scale = Length(arms[a]) * Length(arms[b]) * Length(arms[c]);
        // An arm of no length has no direction, so its triple is skipped. If every triple is
        // skipped, as when all atoms lie on one point, the centre counts as flat.
        if (scale < 1e-9) continue;
        if (std::fabs(Dot(arms[a], Cross(arms[b], arms[c]))) > kFlat * scale) return false;
      }
  return true;
}

// The placement queue: atoms in descending order of their list's top key, a
// newcomer behind every atom of an equal or higher key.
class PlacementQueue {
 public:
  explicit PlacementQueue(uint32_t stamp) : stamp_(stamp) {}

  void Add(AtomNode* atom) {
    if (FindAtomConstraintList(atom) == nullptr || queued_.count(atom) != 0) return;
    const int32_t key = TopKey(atom);
    // Inserting before the first lower key keeps the order descending and ties first come, first
    // served: adding a 7 to keys 9, 7, 7, 3 puts it just before the 3. TakeBest's early stop
    // relies on this order.
    auto position = std::find_if(atoms_.begin(), atoms_.end(), [key](const AtomNode* a) { return TopKey(a) < key; });
    atoms_.insert(position, atom);
    queued_.insert(atom);
  }

  bool Contains(const AtomNode* atom) const { return queued_.count(atom) != 0; }
  bool Empty() const { return atoms_.empty(); }

  // The atom whose best usable key is highest (more list entries, then the
  // earlier, on ties); removed from the queue.
  AtomNode* TakeBest() {
    // The queue must not be empty. If no atom has a usable constraint, `best` stays 0 and the
    // front atom, the one with the highest top key, is taken; that is how a seed with nothing
    // placed around it gets its turn.
    size_t best = 0;
    bool found = false;
    int32_t bestScore = 0;
    for (size_t i = 0; i < atoms_.size(); ++i) {
      // No later atom can beat the score once top keys have sunk to it. With top keys 90, 80, 50
      // and usable keys 40, 70, 50, the second atom wins with 70 and the third is not examined.
      if (found && TopKey(atoms_[i]) <= bestScore) break;
      int32_t score = 0;
      if (!BestApplicableKey(atoms_[i], stamp_, &score)) continue;
      if (!found || score > bestScore ||
          (score == bestScore && EntryCount(atoms_[i]) > EntryCount(atoms_[best]))) {
        best = i;
        bestScore = score;
        found = true;
      }
    }
    AtomNode* atom = atoms_[best];
    atoms_.erase(atoms_.begin() + static_cast<std::ptrdiff_t>(best));
    queued_.erase(atom);
    return atom;
  }

 private:
  uint32_t stamp_;
  std::vector<AtomNode*> atoms_;
  std::unordered_set<const AtomNode*> queued_;
};

void QueueUnplacedNeighbours(PlacementQueue* queue, AtomNode* atom, uint32_t stamp) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* n = atom->neighbours[i];
    if (!IsAtomPlaced(n, stamp) && !queue->Contains(n)) queue->Add(n);
  }
}

// Runs the queue strictly: placed atoms bring their neighbours in and the
// deferred ones back; failures are deferred. Answers the number placed.
int32_t RunQueue(PlacementQueue* queue, std::vector<AtomNode*>* deferred, uint32_t stamp) {
  int32_t placed = 0;
  while (!queue->Empty()) {
    AtomNode* atom = queue->TakeBest();
    if (IsAtomPlaced(atom, stamp)) continue;
    BuildStep();
    // Strict placement leaves a failed atom unstamped, so it can be tried again when more of its
    // surroundings are known.
    if (PlaceAtom(atom, stamp, false)) {
      ++placed;
      QueueUnplacedNeighbours(queue, atom, stamp);
      // The new position may make constraints usable that were not before, so every deferred atom
      // gets another try. The loop still ends, because atoms return only after a success.
      for (AtomNode* d : *deferred)
        if (!IsAtomPlaced(d, stamp)) queue->Add(d);
      deferred->clear();
    } else {
      deferred->push_back(atom);
    }
  }
  return placed;
}

AtomNode* ChooseSeed(MoleculeNode* molecule, uint32_t stamp) {
  AtomNode* best = nullptr;
  int32_t bestKey = 0;
  AtomNode* fallback = nullptr;
  int32_t fallbackKey = 0;
  int32_t unplaced = 0;
  AtomNode* lone = nullptr;
  for (AtomNode* atom : BuilderAtomsUnder(molecule)) {
    if (IsHiddenUnitedHydrogen(atom) || IsAtomPlaced(atom, stamp)) continue;
    ++unplaced;
    lone = atom;
    if (FindAtomConstraintList(atom) == nullptr) continue;
    int32_t key = 0;
    // A usable constraint means that some atom near this one is already placed, by the fragment
    // pass or because it keeps its position. Such atoms compete by usable key, the rest only by
    // top key.
    if (BestApplicableKey(atom, stamp, &key)) {
      if (best == nullptr || key > bestKey) {
        best = atom;
        bestKey = key;
      }
    } else if (TopKey(atom) > 0 && (fallback == nullptr || TopKey(atom) > fallbackKey)) {
      fallback = atom;
      fallbackKey = TopKey(atom);
    }
  }
  // Growing from placed atoms comes first, because a seed without a usable constraint is put at
  // the origin, unrelated to what already stands.
  if (best != nullptr) return best;
  if (fallback != nullptr) return fallback;
  // A molecule of one atom (no bond, no constraint) counts it placed once.
  return unplaced == 1 && CountAtomsInNode(molecule) == 1 ? lone : nullptr;
}

// Whether the constraint may be used on its own, and with another, under
// the strict and relaxed rules.
bool CompatibleAlone(const ConstraintRecord* c, bool relaxed, bool level3InList) {
  return relaxed || !level3InList || ConstraintLevel(c->key) == 3;
}

// Level 3 constraints do not mix with others. Relaxed, levels 3 and 3 or 4 and 5 may combine, but
// not 3 and 4; strictly, one level 3 entry in the atom's list rules out every pair that is not 3
// and 3.
bool Compatible(const ConstraintRecord* a, const ConstraintRecord* b, bool relaxed, bool level3InList) {
  const bool a3 = ConstraintLevel(a->key) == 3, b3 = ConstraintLevel(b->key) == 3;
  if (relaxed) return a3 == b3;
  if (level3InList) return a3 && b3;
  return true;
}

}  // namespace

bool IsKeepChiralityOn() { return ModelBuilderState().keepChirality != 0; }
void SetKeepChirality(bool on) { ModelBuilderState().keepChirality = on ? 1 : 0; }

void RegisterKeepChiralityVariable() {
  RegisterBooleanVariable(kItemBuildOption, &ModelBuilderState().keepChirality, kItemVariable | kItemFactoryValue | kItemWritable);
}

// Assigns into the same object, so the address given to the variable table stays valid.
void ResetModelBuilder() { ModelBuilderState() = ModelBuilderData{}; }

void AddKeepChiralityConstraint(AtomNode* atom) {
  // A chirality constraint the atom already has wins over its drawn sense.
  if (FindChiralityConstraint(atom) != nullptr) return;
  const int32_t n = atom->neighbourCount;
  if (n != 3 && n != 4) return;
  int32_t hydrogens = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (atom->bondOrders[i] != kBondSingle) return;
    if (atom->neighbours[i]->element == kHydrogen) ++hydrogens;
  }
  // Two hydrogens on one centre are interchangeable, so there is no sense to keep.
  if (hydrogens > 1) return;
  if (HeavyNeighboursFlat(atom)) return;
  SetChiralityConstraint(atom, false, true, false);
}

void AddBuildConstraints(TreeNode* node, bool showProgress, bool withChirality) {
  if (showProgress) ShowStatusText(kStatusBuildConstraints);
  int32_t counter = 0;
  auto progress = [&counter, showProgress] {
    ++counter;
    // Atoms and bonds share one counter: for ethane with its hydrogens, 8 atoms and 7 bonds make
    // 15 steps, and the text appears once, at 10.
    if (showProgress && counter % 10 == 0) ShowStatusText(kStatusBuildConstraintCount, counter);
    BuildStep();
  };
  std::vector<AtomNode*> atoms = BuilderAtomsUnder(node);
  for (AtomNode* atom : atoms) {
    AddAtomGeometryConstraint(atom);
    // Reads the present coordinates, so it has to run before the fragment pass or any placement
    // moves an atom.
    if (withChirality && IsKeepChiralityOn()) AddKeepChiralityConstraint(atom);
    progress();
  }
  for (AtomNode* atom : atoms) {
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* other = atom->neighbours[i];
      // Each bond once: from its earlier atom.
      if (!PrecedesInIdentityOrder(atom, other)) continue;
      AddBondLengthConstraint(atom, other);
      progress();
    }
  }
}

bool PlaceAtom(AtomNode* atom, uint32_t stamp, bool relaxed) {
  AtomConstraintList* list = FindAtomConstraintList(atom);
  // Refused even when relaxed, and without stamping the atom.
  if (list == nullptr) return false;
  // Reported as placed, with no coordinates written and no change flagged.
  if ((atom->flags & kAtomKeepPosition) != 0) return true;
  std::vector<ConstraintRecord*> usable;
  std::vector<int32_t> applicability;
  bool level3 = false, level34 = false;
  for (int32_t i = 0; i < list->count; ++i) {
    ConstraintRecord* record = list->entries[i];
    const int32_t level = ConstraintLevel(record->key);
    // Levels are noted for the whole list, also for entries not yet usable. A level 3 constraint
    // still waiting for its atoms thus holds back weaker pairs until the relaxed round.
    if (level == 3) level3 = true;
    if (level == 3 || level == 4) level34 = true;
    const int32_t a = Applicability(record, atom, stamp);
    if (a > 0) {
      usable.push_back(record);
      applicability.push_back(a);
    }
  }
  const bool pairMode = !relaxed && level34;
  bool placed = false;
  const size_t n = usable.size();
  if (n == 0) {
    placed = PlaceAtOrigin(atom) != 0;
  } else if (n == 1) {
    // A lone usable constraint goes to PlaceFromBond whatever its type or level.
    placed = PlaceFromBond(atom, usable[0]) != 0;
  } else if (n == 2) {
    const bool allowed = relaxed || !level3 ||
                         (ConstraintLevel(usable[0]->key) == 3 && ConstraintLevel(usable[1]->key) == 3);
    if (allowed) {
      // Short-circuiting sets the order: both constraints together, then each alone, ending at the
      // first that works.
      placed = PlaceFromTwoConstraints(atom, stamp, usable[0], usable[1], false) != 0 ||
               PlaceFromBond(atom, usable[0]) != 0 || PlaceFromBond(atom, usable[1]) != 0;
    }
  } else {
    for (size_t i = 0; i < n && !placed; ++i) {
      if (!CompatibleAlone(usable[i], relaxed, level3)) continue;
      for (size_t j = i + 1; j < n && !placed; ++j) {
        if (!Compatible(usable[i], usable[j], relaxed, level3)) continue;
        // A pair needs a total of 3, so at least one must be a geometry constraint with three
        // placed atoms. Two constraints of score 1 wait for a third one here, or for the relaxed
        // fallback.
        if (applicability[i] + applicability[j] >= 3)
          placed = PlaceFromTwoConstraints(atom, stamp, usable[i], usable[j], pairMode) != 0;
        // The third constraint lies between the other two, so earlier entries of the list are used
        // up first: with three, the tries run (0,1), (0,2), then (0,2,1). Checking k against i is
        // enough, since compatibility with i carries over to j.
        for (size_t k = i + 1; k < j && !placed; ++k) {
          if (!Compatible(usable[i], usable[k], relaxed, level3)) continue;
          placed = PlaceFromThreeConstraints(atom, stamp, usable[i], usable[j], usable[k], pairMode) != 0;
        }
      }
    }
    if (relaxed && !placed) {
      // Last resort: weak pairs whatever their levels, then any single constraint.
      for (size_t i = 0; i < n && !placed; ++i)
        for (size_t j = i + 1; j < n && !placed; ++j)
          if (applicability[i] + applicability[j] < 3)
            placed = PlaceFromTwoConstraints(atom, stamp, usable[i], usable[j], false) != 0;
      for (size_t i = 0; i < n && !placed; ++i) placed = PlaceFromBond(atom, usable[i]) != 0;
    }
  }
  if (relaxed && !placed) ShowStatusText(kStatusAtomNotPlaced, atom->number + 1);
  // A relaxed failure is stamped too, with its old coordinates; otherwise the atom would come back
  // to the queue forever.
  if (placed || relaxed) MarkPlaced(atom, stamp);
  if (placed) AddChangeFlags(kChangePositions, 0);
  return placed;
}

int32_t PlaceFromSeed(MoleculeNode* molecule, AtomNode* seed, uint32_t stamp) {
  if (seed == nullptr) seed = ChooseSeed(molecule, stamp);
  if (seed == nullptr) return 0;
  MoleculeNode* owner = FindAncestorAs<MoleculeNode>(seed, kMoleculeNodeType);
  // A single atom has nothing to be placed against, so it stays where it is and counts as placed.
  if (owner != nullptr && CountAtomsInNode(owner) == 1 && !IsAtomPlaced(seed, stamp)) {
    MarkPlaced(seed, stamp);
    return 1;
  }
  PlacementQueue queue(stamp);
  std::vector<AtomNode*> deferred;
  queue.Add(seed);
  // The queue refused the seed because it has no constraints; it is accepted where it stands.
  if (queue.Empty()) {
    MarkPlaced(seed, stamp);
    return 1;
  }
  ShowStatusText(kStatusPlacingAtoms);
  int32_t placed = 0;
  for (;;) {
    placed += RunQueue(&queue, &deferred, stamp);
    if (deferred.empty()) return placed;
    // Relaxed placement of the first deferred atom that takes it; the others
    // wait in the queue again.
    AtomNode* success = nullptr;
    std::vector<AtomNode*> waiting = std::move(deferred);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before RunQueue
    // fills it again.
    deferred.clear();
    for (AtomNode* atom : waiting) {
      if (success == nullptr && !IsAtomPlaced(atom, stamp)) {
        // Only one atom is forced per round, since its new position may let the others be placed
        // strictly. Atoms that fail before it are stamped by the relaxed call and do not return to
        // the queue.
        if (PlaceAtom(atom, stamp, true)) success = atom;
        continue;
      }
      if (!IsAtomPlaced(atom, stamp)) queue.Add(atom);
    }
    ++placed;
    if (success == nullptr) return placed;
    QueueUnplacedNeighbours(&queue, success, stamp);
  }
}

void PlaceAddedAtom(AtomNode* atom, uint32_t stamp) {
  // A chirality constraint that settles the position comes first; the general route below is only
  // for atoms it does not place.
  if (PlaceAtomForChirality(atom, stamp)) return;
  if (atom->neighbourCount < 1) return;
  AtomNode* neighbour = atom->neighbours[0];
  ErrorFrame frame;
  try {
    // The neighbour must already count as placed under this stamp, otherwise neither constraint is
    // usable and the atom lands at the origin.
    AddAtomGeometryConstraint(neighbour);
    AddBondLengthConstraint(atom, neighbour);
    PlaceAtom(atom, stamp, true);
  } catch (const NumberedError&) {
  }
  DeleteTemporaryConstraints();
  PopErrorFrame(0);
}

void PlaceListedAtoms(NamedSelection* list, TreeNode* node) {
  const uint32_t stamp = NewWalkStamp();
  std::vector<AtomNode*> atoms = BuilderAtomsUnder(node);
  // Everything is pinned first and only the listed atoms are released, so an atom missing from the
  // list cannot move. The pins are still set on return, also for a null or empty list.
  for (AtomNode* atom : atoms) atom->flags |= kAtomKeepPosition;
  if (list == nullptr || list->count == 0) return;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->atoms[i] != nullptr) list->atoms[i]->flags &= ~kAtomKeepPosition;
  ErrorFrame frame;
  try {
    AddBuildConstraints(node, false, false);
    for (AtomNode* atom : atoms) atom->walkStamp = (atom->flags & kAtomKeepPosition) != 0 ? stamp : 0;
    PlacementQueue queue(stamp);
    for (int32_t i = 0; i < list->count; ++i)
      if (list->atoms[i] != nullptr) queue.Add(list->atoms[i]);
    std::vector<AtomNode*> light;
    bool progress = true;
    while (progress && !queue.Empty()) {
      progress = false;
      std::vector<AtomNode*> again;
      while (!queue.Empty()) {
        AtomNode* atom = queue.TakeBest();
        if (IsAtomPlaced(atom, stamp)) continue;
        // Hydrogens wait until the heavy atoms are done, so that they are fitted around final
        // positions.
        if (atom->element <= kHydrogen) {
          light.push_back(atom);
        } else if (PlaceAtom(atom, stamp, true)) {
          progress = true;
        } else {
          again.push_back(atom);
        }
      }
      for (AtomNode* atom : again) queue.Add(atom);
    }
    for (AtomNode* atom : light)
      if (!IsAtomPlaced(atom, stamp)) PlaceAtom(atom, stamp, true);
  } catch (const NumberedError&) {
  }
  DeleteTemporaryConstraints();
  PopErrorFrame(0);
}

int32_t BuildMoleculeModel(MoleculeNode* molecule) {
  const uint32_t stamp = NewWalkStamp();
  std::vector<AtomNode*> atoms = BuilderAtomsUnder(molecule);
  bool noneKept = true;
  for (AtomNode* atom : atoms)
    if ((atom->flags & kAtomKeepPosition) != 0) noneKept = false;
  Vector3 centre{0, 0, 0};
  // With a kept atom the molecule may not be shifted as a whole, so its centre is remembered only
  // when every atom is free.
  if (noneKept) {
    UpdateCentreOfMass(molecule, false);
    centre = Vector3{molecule->point.x, molecule->point.y, molecule->point.z};
  }
  int32_t total = 0;
  ErrorFrame frame;
  try {
    // Has to come before any atom moves, because the arrangements are restored from it after the
    // placement.
    NoteDoubleBondArrangements(atoms);
    AddBuildConstraints(molecule, true, true);
    BuildFragments(molecule);
    // One call covers only what can be reached from one seed, so disconnected parts take a turn
    // each. A call that places nothing ends the loop, even with atoms left over.
    for (;;) {
      bool allPlaced = true;
      for (AtomNode* atom : atoms)
        if (!IsHiddenUnitedHydrogen(atom) && !IsAtomPlaced(atom, stamp)) allPlaced = false;
      if (allPlaced) break;
      const int32_t n = PlaceFromSeed(molecule, nullptr, stamp);
      if (n == 0) break;
      total += n;
    }
    if (noneKept) TurnChairsToEquatorial(atoms);
    RestoreDoubleBondArrangements();
    UpdateResidueCentres(molecule);
    if (noneKept) {
      UpdateCentreOfMass(molecule, false);
      const Vector3 now{molecule->point.x, molecule->point.y, molecule->point.z};
      // Seeds start at the origin, so the model is moved back to its old centre: an old centre of
      // (5,0,0) and a new one of (1,0,0) give a shift of (4,0,0).
      TranslateNodes(0xFFFF, molecule, centre - now);
    }
    UpdateCentreOfMass(molecule, true);
  } catch (const NumberedError&) {
  }
  // Stands after the catch so that the notes and the temporary constraints go also when an error
  // cut the build short.
  ForgetDoubleBondArrangements();
  DeleteTemporaryConstraints();
  PopErrorFrame(0);
  return total;
}

}  // namespace building
