// The dialogs of the Select menu and the selection commands of the command
// language.
//
//   Select (dialog 41)          atoms, residues or molecules by a string
//                               property chosen from a list, or by a number
//                               or value range, optionally in some molecules
//   Name Selection (dialog 40)  the current selection under a predefined or
//                               a user name
//   Name Molecule (dialog 147)  a new name for a molecule
//   Geometry (dialog 167)       the relations of the selection to the POINT,
//                               LINE and PLANE selections
//
// Every dialog runs modally and keeps its screen place between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/roles/role_slot.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace core { struct AtomNode; }

namespace command {

// Dialog templates.
inline constexpr int kNameSelectionDialog = 40;
inline constexpr int kSelectDialog = 41;
inline constexpr int kNameMoleculeDialog = 147;
inline constexpr int kRelationsDialog = 167;

// Select dialog controls.
inline constexpr int kSelByString = 8208;
inline constexpr int kSelByNumber = 8209;
inline constexpr int kSelAtomSymbol = 8224;
inline constexpr int kSelAtomName = 8225;
inline constexpr int kSelAtomType = 8226;
inline constexpr int kSelResidueName = 8227;
inline constexpr int kSelBasisSet = 8228;
inline constexpr int kSelChirality = 8229;
inline constexpr int kSelSecondary = 8230;
inline constexpr int kSelNamedSelection = 8231;
inline constexpr int kSelList = 8320;
inline constexpr int kSelRemove = 4111;
inline constexpr int kSelAtomNumber = 8240;
inline constexpr int kSelResidueNumber = 8241;
inline constexpr int kSelMoleculeNumber = 8242;
inline constexpr int kSelAtomicMass = 8272;
inline constexpr int kSelAtomicNumber = 8273;
inline constexpr int kSelCharge = 8274;
inline constexpr int kSelRmsGradient = 8275;
inline constexpr int kSelSpinPopulation = 8276;
inline constexpr int kSelRangeRadio = 8288;
inline constexpr int kSelEqualRadio = 8290;
inline constexpr int kSelAtLeast = 8293;
inline constexpr int kSelAtMost = 8294;
inline constexpr int kSelEqual = 8296;
inline constexpr int kSelMoleculeGroup = 8297;
inline constexpr int kSelMoleculeCheck = 8304;
inline constexpr int kSelMoleculeLabel = 8305;
inline constexpr int kSelMoleculeField = 8306;

// Name Selection dialog controls: the predefined names 4096 to 4108, Other
// 4109 and its field 4110. Name Molecule: the field 4096.
inline constexpr int kNamePoint = 4096;
inline constexpr int kNameLine = 4097;
inline constexpr int kNamePlane = 4098;
inline constexpr int kNameReactant = 4099;
inline constexpr int kNameProduct = 4100;
inline constexpr int kNameTransitionState = 4101;
inline constexpr int kNamePlot1 = 4102;
inline constexpr int kNamePlot2 = 4103;
inline constexpr int kNameFixedAtoms = 4104;
inline constexpr int kNameMechanicalAtoms = 4105;
inline constexpr int kNameGhostAtoms = 4106;
inline constexpr int kNameNmrAtoms = 4107;
inline constexpr int kNameQuantumAtoms = 4108;
inline constexpr int kNameOther = 4109;
inline constexpr int kNameOtherField = 4110;
inline constexpr int kMoleculeNameField = 4096;

// Geometry dialog fields.
inline constexpr int kRelPointDistance = 8321;
inline constexpr int kRelLineDistance = 8322;
inline constexpr int kRelPlaneDistance = 8323;
inline constexpr int kRelLineAngle = 8325;
inline constexpr int kRelPlaneAngle = 8326;
inline constexpr int kRelPlanePlaneAngle = 8329;

// Messages.

// What the Select dialog reads of structure building. Owner: building.
class SelectionChirality {
 public:
  virtual ~SelectionChirality() = default;
  // An atom's chirality letter, 'R', 'S' or 0. Stand-in: 0.
  virtual char Letter(const AtomNode* atom) {
    (void)atom;
    return 0;
  }
};

// What the Select dialog reads of the computations. Owner: compute.
class SelectionComputations {
 public:
  virtual ~SelectionComputations() = default;
  // The number of entries of the basis-set table. Stand-in: 0.
  virtual int32_t BasisSetCount() { return 0; }
  // The name of an atom's basis set. Stand-in: empty.
  virtual std::string AtomBasisSetName(const AtomNode* atom) {
    (void)atom;
    return {};
  }
  // The calculation method (2, 3 ab initio and density functional).
  // Stand-in: 0.
  virtual int32_t CalculationMethod() { return 0; }
  // The energy of the computation results, 0 before any. Stand-in: 0.
  virtual double ResultEnergy() { return 0; }
  // The kind of the current force field. Stand-in: 0.
  virtual int32_t ForceFieldKind() { return 0; }
  // An atom's spin population. Stand-in: 0.
  virtual double SpinPopulation(const AtomNode* atom) {
    (void)atom;
    return 0;
  }
};

// The reactant and the product of a synchronous-transit search, named as
// the two halves of a system that holds both. Owner: compute.
class ReactionEnds {
 public:
  virtual ~ReactionEnds() = default;
  // Both are named: keep their geometries (the atoms of the two named
  // selections). Stand-in: nothing is kept.
  virtual void Keep(const std::vector<AtomNode*>& reactant, const std::vector<AtomNode*>& product) {
    (void)reactant, (void)product;
  }
};

RoleSlot<SelectionChirality>& SelectionChiralityRole();
RoleSlot<SelectionComputations>& SelectionComputationsRole();
RoleSlot<ReactionEnds>& ReactionEndsRole();
// Makes the three slots (start-up, with the command language's other roles).
void DeclareSelectionDialogRoles();

// Registers the templates of the four dialogs.
void RegisterSelectionDialogTemplates();

// The dialogs of Select > Select, Name Selection, Name Molecule and Geometry.
void OpenSelectDialog();
void OpenNameSelectionDialog();
void OpenNameMoleculeDialog();
void OpenRelationsDialog();
// Registers the commands of the Select menu: the selection level, multiple
// selections and the sphere, the whole-selection commands, the extensions,
// the four dialogs.
void RegisterSelectMenuCommands();

// Fills a list box with "  name" and "D name" for every named selection of 2
// to 4 atoms (the dynamics averages dialog).
void ListNamedSelections(platform::win::WindowHandle dialog, int listId);

// Binds select-none, select-name, name-selection, delete-named-selection,
// select-atom, un-select-atom, select-path, select-residue,
// select-residue-number, un-select-residue and un-select-residue-number.
void RegisterSelectionCommands();

// Forgets remembered choices (tests).
void ResetSelectionDialogs();

}  // namespace command
