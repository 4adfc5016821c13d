// The services that atom, bond and molecule editing needs from the parts of
// the workbench around the object tree: the current selection, chirality
// constraints and residue order of the model builder, the display settings
// that new atoms and colours read, the status line and the computation
// results.
//
// Each owner installs its functions with SetStructureHooks at start-up. Until
// then every hook does the harmless thing written next to it, so that the
// object model can be built and tested on its own. Change bits go through
// AddTreeChangeFlags (core/node_records.h).
#pragma once

#include <cstdint>

struct TreeNode;
struct AtomNode;
struct MoleculeNode;

struct StructureHooks {
  // Current selection. notifySelectionChanged must follow every change of the
  // current selection. Default: nothing.
  void (*notifySelectionChanged)(int32_t showStatus);
  // Adds the atom to the current selection (sets its selected flag). Default:
  // sets the selected flag.
  void (*selectAtom)(AtomNode* atom);
  // Removes the atom from the current selection (clears its selected flag).
  // Default: clears the selected flag.
  void (*deselectAtom)(AtomNode* atom);
  // Removes the atom from every named selection that holds it, going through
  // the named selections in order until its membership count is 0. Default:
  // nothing.
  void (*removeFromNamedSelections)(AtomNode* atom);
  // The current selection list and the selection boundary list (list records
  // walked by walk modes 5 and 6), or null. Default: null.
  TreeNode* (*getCurrentSelection)();
  TreeNode* (*getSelectionBoundary)();

  // Structure building: constraints and chirality. Defaults: nothing; no
  // stereo label (a blank); no centre can carry a constraint.
  void (*deleteAtomConstraints)(AtomNode* atom);
  void (*updateChiralityAfterBondChange)(AtomNode* atom);
  void (*updateCentreChiralityAfterBondChange)(AtomNode* atom);
  char (*getAtomChirality)(AtomNode* atom);
  bool (*isStereoCentreCandidate)(AtomNode* atom);
  void (*invertStereoCentre)(AtomNode* atom);
  // Residue sequence numbers by position, and residues put in backbone order
  // after bonds between residues changed. Default: nothing.
  void (*renumberResidues)(MoleculeNode* molecule);
  void (*sortResiduesByBackbone)(MoleculeNode* molecule);

  // Computations: forgets the stored transition-state endpoints whenever an
  // atom is created or deleted. Default: nothing.
  void (*freeTransitionStateEndpoints)();

  // Display settings read by new atoms, shown-atom counts and colours.
  // Defaults: Sticks, no dots, label mode 0, no selection colour, no element
  // colour override, no ring colour, hydrogens shown, hydrogen bonds not shown.
  int32_t (*getRenderMethod)();
  int32_t (*getAddDots)();
  int32_t (*getDefaultLabelMode)();
  int32_t (*getSelectionColour)();
  int32_t (*getElementColourOverride)();
  int32_t (*getRingColour)();
  bool (*showHydrogens)();
  bool (*showHydrogenBonds)();

  // Status line: shows a formatted numbered message. Default: nothing.
  void (*showStatusText)(int32_t id, const char* text);
};

// The hooks in use. Every field is set (never null).
const StructureHooks& GetStructureHooks();

// Installs hooks; null fields keep their defaults.
void SetStructureHooks(const StructureHooks& hooks);

// Puts every hook back to its default (tests, shutdown).
void ResetStructureHooks();

// Formats message `id` with the arguments and hands it to the status hook.
void ShowStructureStatus(int32_t id, ...);
