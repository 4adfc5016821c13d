// One object that plays every role core calls up through (core/*_roles and
// the role headers), records what it was asked, and answers with settings a
// test can change. Install() puts it in every slot, Uninstall() puts the
// stand-ins back; the fixture of an empty system does both.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/atom_type_names.h"
#include "core/computation_notices.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/measurements.h"
#include "core/node_records.h"
#include "core/status_line.h"
#include "core/structure_building.h"
#include "core/structure_document.h"
#include "core/view_requests.h"

namespace test_support {

// Implements nine role interfaces in one object, so that core code calling through any role slot
// reaches the same record. Answers come straight from plain fields, whatever the arguments;
// requests go into counters where the number of calls matters and into lists where the order or
// the target does. A test normally starts from InstallFreshCoreRoles(), which resets the fields
// and then fills the slots, and sets its answers after that, since the reset would discard them.
// The recorder holds plain pointers to nodes and owns none of them.
struct CoreRolesRecorder : ItemChangeListener,
                           StructureDocument,
                           ViewRequests,
                           DisplaySettings,
                           StatusLine,
                           StructureBuilding,
                           ComputationNotices,
                           AtomTypeNames,
                           ElementDialog {
  // ---- What the roles answer (tests change these) ----
  int32_t renderMethod = kRenderSticks;
  int32_t addDots = 0;
  int32_t defaultLabelMode = 0;
  int32_t selectionColour = -1;
  int32_t elementColourOverride = -1;
  int32_t ringColour = -1;
  bool showHydrogens = true;
  bool showHydrogenBonds = false;
  // Code under test can change this answer through SetStructureModified. MarkStructureChanged
  // leaves it alone and raises structureChanges instead, so the two have to be checked separately.
  bool modified = false;
  char chirality = ' ';
  bool stereoCentre = false;
  // Not owned: the record a test points to must outlive the calls that ask for it. Null is the
  // answer for no constraint found.
  const ConstraintRecord* constraint = nullptr;
  // The name roles return c_str() of these strings, so a pointer handed out earlier goes stale
  // when the test assigns a new name or the recorder is reset.
  std::string geometryName;
  std::string forceFieldName;
  std::string atomTypeName;
  // While this is false, SendCommand returns false and records nothing.
  bool elementDialogOpen = false;
  int32_t raiseOnStatus = 0;  // a status text raises this error when not 0

  // ---- What the roles were asked ----
  std::vector<int32_t> announced;                       // item changes
  // Id and text in order of arrival; TakeLastStatus() empties the list.
  std::vector<std::pair<int32_t, std::string>> statuses;  // status texts
  int32_t beeps = 0;
  int32_t structureChanges = 0;
  int32_t redraws = 0;
  int32_t invalidations = 0;
  int32_t discards = 0;
  int32_t markersStale = 0;
  int32_t gridStale = 0;
  int32_t positionChanges = 0;
  int32_t endpointsFreed = 0;
  // The lists below keep one entry per call, repeats included. An atom may be deleted after it was
  // recorded, so compare these pointers rather than follow them.
  std::vector<AtomNode*> constraintsDeleted;
  std::vector<AtomNode*> chiralityUpdated;
  std::vector<AtomNode*> centreChiralityUpdated;
  std::vector<AtomNode*> inverted;
  std::vector<MoleculeNode*> renumbered;
  std::vector<MoleculeNode*> sorted;
  // One inner list per call, so that two colourings of one residue differ from one colouring of
  // two.
  std::vector<std::vector<ResidueNode*>> residueColourings;
  std::vector<int32_t> elementDialogCommands;

  // ItemChangeListener
  void ItemChanged(int32_t item) override { announced.push_back(item); }
  // StructureDocument
  void MarkStructureChanged() override { ++structureChanges; }
  bool IsStructureModified() override { return modified; }
  void SetStructureModified(bool on) override { modified = on; }
  // ViewRequests
  void RequestRedraw() override { ++redraws; }
  void InvalidateView() override { ++invalidations; }
  void DiscardRenderedViews() override { ++discards; }
  void MarkReferenceMarkersStale() override { ++markersStale; }
  void ColourSelectedResidues(ResidueNode* const* residues, int32_t count) override {
    // Copies the pointers out of the caller's array, which need not outlive the call. A count of 0
    // still adds an empty entry, so the request itself is not lost.
    residueColourings.emplace_back(residues, residues + count);
  }
  // DisplaySettings
  int32_t RenderMethod() override { return renderMethod; }
  int32_t AddDots() override { return addDots; }
  int32_t DefaultLabelMode() override { return defaultLabelMode; }
  int32_t SelectionColour() override { return selectionColour; }
  int32_t ElementColourOverride() override { return elementColourOverride; }
  int32_t RingColour() override { return ringColour; }
  bool ShowHydrogens() override { return showHydrogens; }
  bool ShowHydrogenBonds() override { return showHydrogenBonds; }
  // StatusLine
  void ShowStatus(int32_t id, const char* text) override {
    // Raised before the text is stored, so a status that fails leaves no entry in statuses. The
    // setting is not cleared, and each later status raises again until the test sets it to 0.
    if (raiseOnStatus != 0) RaiseError(raiseOnStatus);
    // A std::string must not be built from a null pointer, so a null text is recorded as empty.
    statuses.emplace_back(id, text ? text : "");
  }
  void Beep() override { ++beeps; }
  // StructureBuilding
  void DeleteAtomConstraints(AtomNode* atom) override { constraintsDeleted.push_back(atom); }
  void UpdateChiralityAfterBondChange(AtomNode* atom) override { chiralityUpdated.push_back(atom); }
  void UpdateCentreChiralityAfterBondChange(AtomNode* atom) override { centreChiralityUpdated.push_back(atom); }
  char AtomChirality(AtomNode*) override { return chirality; }
  bool IsStereoCentreCandidate(AtomNode*) override { return stereoCentre; }
  void InvertStereoCentre(AtomNode* atom) override { inverted.push_back(atom); }
  void RenumberResidues(MoleculeNode* molecule) override { renumbered.push_back(molecule); }
  void SortResiduesByBackbone(MoleculeNode* molecule) override { sorted.push_back(molecule); }
  // The atoms asked about are ignored: each search gets the same record, or null.
  const ConstraintRecord* FindConstraint(int32_t, AtomNode* const*, int32_t) override { return constraint; }
  const char* GeometryName(int32_t) override { return geometryName.c_str(); }
  // ComputationNotices
  void FreeTransitionStateEndpoints() override { ++endpointsFreed; }
  void MarkPlotGridStale() override { ++gridStale; }
  void PositionsChanged() override { ++positionChanges; }
  // AtomTypeNames
  const char* ForceFieldName() override { return forceFieldName.c_str(); }
  const char* AtomTypeName(const AtomNode*) override { return atomTypeName.c_str(); }
  // ElementDialog
  bool SendCommand(int32_t command) override {
    if (!elementDialogOpen) return false;
    elementDialogCommands.push_back(command);
    return true;
  }

  // The last status text (and its id), or {0, ""}; clears the record.
  std::pair<int32_t, std::string> TakeLastStatus() {
    // back() on an empty vector is undefined, so the empty case is answered first. A real status
    // with id 0 and no text gives the same pair.
    if (statuses.empty()) return {0, ""};
    // Has to be a copy: a reference into the vector would dangle after clear().
    auto last = statuses.back();
    statuses.clear();
    return last;
  }

  // Fills the nine slots with this object, each through its own base class. A role added here
  // needs its counterpart in Uninstall(), or its slot would go on pointing at the recorder after
  // the test.
  void Install() {
    ItemChanges().Install(this);
    StructureDocumentRole().Install(this);
    ViewRequestsRole().Install(this);
    DisplaySettingsRole().Install(this);
    StatusLineRole().Install(this);
    StructureBuildingRole().Install(this);
    ComputationNoticesRole().Install(this);
    AtomTypeNamesRole().Install(this);
    ElementDialogRole().Install(this);
  }
  // Static, because emptying the slots needs no recorder. It leaves the recorded data as it was,
  // so a test can still read it afterwards.
  static void Uninstall() {
    ItemChanges().Install(nullptr);
    StructureDocumentRole().Install(nullptr);
    ViewRequestsRole().Install(nullptr);
    DisplaySettingsRole().Install(nullptr);
    StatusLineRole().Install(nullptr);
    StructureBuildingRole().Install(nullptr);
    ComputationNoticesRole().Install(nullptr);
    AtomTypeNamesRole().Install(nullptr);
    ElementDialogRole().Install(nullptr);
  }
};

// The recorder of the running test, installed by the empty-system fixture.
inline CoreRolesRecorder& CoreRoles() {
  // Allocated once and never deleted, so slots that still point at it stay valid while other
  // statics are destroyed at exit.
  static CoreRolesRecorder* recorder = new CoreRolesRecorder();
  return *recorder;
}

// A fresh recorder installed in every core role.
inline CoreRolesRecorder& InstallFreshCoreRoles() {
  // Assigns into the existing object instead of making a new one. Its address stays the same, so
  // references and slots from an earlier test remain valid, while settings and records return to
  // their defaults.
  CoreRoles() = CoreRolesRecorder{};
  CoreRoles().Install();
  return CoreRoles();
}

}  // namespace test_support
