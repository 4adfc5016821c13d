// The selection model: which atoms the user has picked (the current
// selection), the selected atoms on the edge of the selection (the boundary
// list), short-lived scratch lists and named atom lists, all of them
// NamedSelection records of the object heap.
//
// The current selection is a root of its own; every other list is one of its
// children (the boundary list first, then scratch and named lists in order of
// creation). An atom is in the current selection exactly when its selected
// flag is set; for every other list the atom carries a membership count, the
// number of those lists that hold it, so that most lookups end at once.
//
// Every change of the current selection, from anywhere, ends with
// NotifySelectionChanged.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "core/core_namespace.h"

namespace core {

// Numbered strings of the list family.
// The predefined selections (their stored names).

// Selection levels.
inline constexpr int32_t kSelectMolecules = 1;
inline constexpr int32_t kSelectResidues = 2;
inline constexpr int32_t kSelectAtoms = 3;

// Command-language items announced by the selection code.

struct ConstraintRecord;
struct ResidueNode;

// What the selection code needs of the view, the document, the computations,
// structure building and the typing goes through their roles
// (core/view_requests.h, structure_document.h, computation_notices.h,
// structure_building.h, atom_type_names.h).

// ---- The current selection for the object model --------------------------------------

// Adds the atom to (removes it from) the current selection; with no current
// selection only its selected flag changes.
void SelectAtomInCurrentSelection(AtomNode* atom);
void DeselectAtomInCurrentSelection(AtomNode* atom);
// Removes the atom from every named selection that holds it, going through
// the named selections in order until its membership count is 0.
void RemoveAtomFromNamedSelections(AtomNode* atom);
// Recomputes the stored selection centre from the selected atoms.
void RecomputeStoredSelectionCentre();
// The workspace's nodes that a walk with `mask` visits, in walk order.
std::vector<AtomNode*> AtomsInWorkspace(uint32_t mask);

// ---- List maintenance -----------------------------------------------------------------

// Creates the current selection and the boundary list and zeroes the
// selection centre. At start-up and after each reset of the object heap.
void InitSelections();
// An empty list under `name` (cut to 23 characters), the last child of the
// current selection (or the current selection itself when there is none);
// announces named-selection-name and named-selection-count.
NamedSelection* NewNamedSelection(const char* name);
// A list named by string 8400, for the duration of one operation.
NamedSelection* NewScratchSelection();
// n > 0: `count` n, the array grown (new entries null) or shrunk. n = 0: the
// array freed, `count` 0, and the node freed too unless it is the current
// selection or the boundary list. Growth failure raises the out-of-memory
// error and keeps the old array.
void ResizeAtomList(NamedSelection* list, int32_t n);
void ResizeCurrentSelection(int32_t n);
// Every atom leaves the list (selected flag or membership count), then
// ResizeAtomList(list, 0).
void ClearAtomList(NamedSelection* list);
void ClearSelection();
void ClearListAndRedraw(NamedSelection* list);

// The one primitive that adds (select 1) or removes (select 0) atoms. At a
// level below 3 the node's molecule or residue (or the workspace) is taken
// whole, once per geometric pass. Answers whether an atom was already there
// (adding) or was taken out (removing); 0 for a whole-part call. With
// `carryHydrogens` a united atom added to or removed from a list other than
// the current selection brings its hidden hydrogens along.
int32_t SelectAtomInList(NamedSelection* list, int32_t select, int32_t level, int32_t carryHydrogens,
                         TreeNode* node);
int32_t SelectInCurrentSelection(int32_t select, int32_t level, int32_t carryHydrogens, TreeNode* node);
// Every atom under the node (or under its ancestor of kind `level`, when the
// level is above the node's kind) in pre-order, at atom level.
void SelectSubtreeAtoms(NamedSelection* list, int32_t select, int32_t level, int32_t carryHydrogens,
                        TreeNode* node);
using AtomTest = bool (*)(AtomNode* atom);
// Every atom of `from` in list order (those passing `test`, when given) to
// `to`, at atom level, carrying hydrogens.
void CopyAtomList(NamedSelection* from, NamedSelection* to, int32_t select, AtomTest test);
// Every atom of `from` joins `to` in list order; `from` ends empty (and so
// is freed, unless it is the current selection or the boundary list).
void MoveListAtoms(NamedSelection* to, NamedSelection* from);
// The current selection's atoms, position by position, into the list's array
// (already sized to at least the selection's count); each atom's membership
// count goes up.
void CopySelectionInto(NamedSelection* list);
// The current selection becomes the atoms that carry the selected flag, in
// tree pre-order (undo and redo, with their saved counts).
void RebuildSelectionFromFlags(int32_t n);
void SaveSelectionCountForUndo();
void SaveSelectionCountForRedo();
// Fixed and mechanical atoms: the bit of the second flag word of every atom
// of the list, and the number of such atoms (the current selection's count
// without hidden united-atom hydrogens).
void MarkFixedAtoms(NamedSelection* list);
void MarkMechanicalAtoms(NamedSelection* list);
void ClearFixedAtoms(NamedSelection* list);
void ClearMechanicalAtoms(NamedSelection* list);
int32_t GetFixedAtomCount();
int32_t GetMechanicalAtomCount();
// Sets the mark flag of every atom under the node whose type index is 0;
// answers how many.
int32_t MarkUntypedAtoms(TreeNode* node);

// ---- Membership counts ----------------------------------------------------------------
// The count of lists other than the current selection that hold the atom. The
// atom record keeps it in one byte; from 255 on the exact number is kept
// beside it, so the count never wraps however many lists hold the atom.
int32_t GetAtomListCount(const AtomNode* atom);
// Whether the list holds the atom (the selected flag for the current
// selection).
bool IsAtomInList(const NamedSelection* list, const AtomNode* atom);

// ---- Queries --------------------------------------------------------------------------------

NamedSelection* GetCurrentSelection();
NamedSelection* GetSelectionBoundary();
// `count`, or with `excludeHidden` the atoms that are not hidden united-atom
// hydrogens.
int32_t CountListAtoms(const NamedSelection* list, bool excludeHidden);
int32_t CountSelectedAtoms(bool excludeHidden);
int32_t GetSelectionListLength();
// The hydrogens (element 1) of the list; with `onlyShown` those that are not
// hidden united-atom hydrogens.
int32_t CountListHydrogens(const NamedSelection* list, bool onlyShown);
int32_t CountSelectedHydrogens(bool onlyShown);
// Something is selected and some atom of the workspace is not.
bool IsAnythingSelected();
// The residue whose atoms are exactly the selection, or null.
ResidueNode* GetSelectedResidue();
// Mass-weighted centre of the list's atoms; zero for an empty list or a mass
// sum of 0.
void GetListCentreOfMass(const NamedSelection* list, Vector3* out);
void GetSelectionCentre(Vector3* out);
// False when nothing is selected; else true and the centre (when out is given).
bool GetSelectionCentreIfAny(Vector3* out);
// Over the workspace's atoms without the mechanical-atom bit.
void GetWorkspaceCentreOfMass(Vector3* out);
// The stored selection centre (updated by every notification and move).
Vector3 GetStoredSelectionCentre();
void SetStoredSelectionCentre(const Vector3& centre);
// Selected with an unselected neighbour over a bond of order other than 0;
// unselected with such a selected neighbour.
bool IsSelectionBoundaryAtom(AtomNode* atom);
bool IsAtomBesideSelection(AtomNode* atom);

// ---- Selection state ------------------------------------------------------------------------

int32_t GetSelectionLevel();
// Stores the level (1 to 3) and announces selection-target when it changed.
void SetSelectionLevel(int32_t level);
bool IsMultipleSelectionOn();
void SetMultipleSelection(bool on);
void ToggleMultipleSelection();
bool IsSelectSphereOn();
void SetSelectSphere(bool on);
void ToggleSelectSphere();
bool IsReorderSelectionsOn();
void SetReorderSelections(bool on);
int32_t GetSecondaryStructureSelectMode();
void SetSecondaryStructureSelectMode(int32_t mode);
// The stamp of the running geometric pass (0 outside one).
uint32_t GetSelectionPassStamp();
void SetSelectionPassStamp(uint32_t stamp);
// The storage words bound to the command-language items.
int32_t* SelectionLevelStorage();
int32_t* MultipleSelectionStorage();
int32_t* SelectSphereStorage();
int32_t* ReorderSelectionsStorage();

// ---- Notification ---------------------------------------------------------------------------

// Rebuilds the boundary list, stores the selection centre, marks what depends
// on the selection, invalidates the view, shows the status text (with
// `showStatus`), marks the structure changed and announces selected-atom,
// selected-atom-count and selection-value.
void NotifySelectionChanged(int32_t showStatus);
// Coordinates changed elsewhere: announces named-selection-value and
// selection-value and marks the plotted grid stale.
void NoteSelectionGeometryChanged();
// With `select` 1 and Multiple Selections off the selection is cleared
// first; then the node at the selection level, notification and redraw.
void SelectNode(TreeNode* node, int32_t select);

// Redraw through the hook (also for the other selection modules).
void RequestSelectionRedraw();

// Puts the module back to its start state (tests): no lists, default state
// and hooks, side tables emptied. Call after the heap has been reset.
void ResetSelections();

}  // namespace core
