#include "core/structure_hooks.h"

#include <cstdarg>

#include "core/error_frames.h"
#include "core/node_records.h"

namespace {

void NoSelectionNotice(int32_t) {}
void SetSelectedFlag(AtomNode* atom) { atom->flags |= kAtomSelected; }
void ClearSelectedFlag(AtomNode* atom) { atom->flags &= ~kAtomSelected; }
void NoAtomAction(AtomNode*) {}
TreeNode* NoList() { return nullptr; }
char NoStereoLabel(AtomNode*) { return ' '; }
bool NeverStereoCentre(AtomNode*) { return false; }
void NoMoleculeAction(MoleculeNode*) {}
void NoAction() {}
int32_t SticksMethod() { return kRenderSticks; }
int32_t Zero() { return 0; }
// -1 is the "no colour" answer, shared by the three colour hooks.
int32_t NoColour() { return -1; }
bool Yes() { return true; }
bool No() { return false; }
void NoStatus(int32_t, const char*) {}

// A field left out here would be null and break the rule that every hook can be called. The
// initialisers must follow the declaration order of the struct.
constexpr StructureHooks kDefaultHooks{
    .notifySelectionChanged = NoSelectionNotice,
    .selectAtom = SetSelectedFlag,
    .deselectAtom = ClearSelectedFlag,
    .removeFromNamedSelections = NoAtomAction,
    .getCurrentSelection = NoList,
    .getSelectionBoundary = NoList,
    .deleteAtomConstraints = NoAtomAction,
    .updateChiralityAfterBondChange = NoAtomAction,
    .updateCentreChiralityAfterBondChange = NoAtomAction,
    .getAtomChirality = NoStereoLabel,
    .isStereoCentreCandidate = NeverStereoCentre,
    .invertStereoCentre = NoAtomAction,
    .renumberResidues = NoMoleculeAction,
    .sortResiduesByBackbone = NoMoleculeAction,
    .freeTransitionStateEndpoints = NoAction,
    .getRenderMethod = SticksMethod,
    .getAddDots = Zero,
    .getDefaultLabelMode = Zero,
    .getSelectionColour = NoColour,
    .getElementColourOverride = NoColour,
    .getRingColour = NoColour,
    .showHydrogens = Yes,
    .showHydrogenBonds = No,
    .showStatusText = NoStatus,
};

StructureHooks g_hooks = kDefaultHooks;

// Null keeps the current entry, which may come from an earlier install: if one owner sets
// selectAtom and a second passes only showStatusText, both stay in force.
template <class F>
void Take(F& field, F value) {
  if (value != nullptr) field = value;
}

}  // namespace

const StructureHooks& GetStructureHooks() { return g_hooks; }

// A new hook needs a line here besides its default, or an installed function is silently ignored.
void SetStructureHooks(const StructureHooks& h) {
  Take(g_hooks.notifySelectionChanged, h.notifySelectionChanged);
  Take(g_hooks.selectAtom, h.selectAtom);
  Take(g_hooks.deselectAtom, h.deselectAtom);
  Take(g_hooks.removeFromNamedSelections, h.removeFromNamedSelections);
  Take(g_hooks.getCurrentSelection, h.getCurrentSelection);
  Take(g_hooks.getSelectionBoundary, h.getSelectionBoundary);
  Take(g_hooks.deleteAtomConstraints, h.deleteAtomConstraints);
  Take(g_hooks.updateChiralityAfterBondChange, h.updateChiralityAfterBondChange);
  Take(g_hooks.updateCentreChiralityAfterBondChange, h.updateCentreChiralityAfterBondChange);
  Take(g_hooks.getAtomChirality, h.getAtomChirality);
  Take(g_hooks.isStereoCentreCandidate, h.isStereoCentreCandidate);
  Take(g_hooks.invertStereoCentre, h.invertStereoCentre);
  Take(g_hooks.renumberResidues, h.renumberResidues);
  Take(g_hooks.sortResiduesByBackbone, h.sortResiduesByBackbone);
  Take(g_hooks.freeTransitionStateEndpoints, h.freeTransitionStateEndpoints);
  Take(g_hooks.getRenderMethod, h.getRenderMethod);
  Take(g_hooks.getAddDots, h.getAddDots);
  Take(g_hooks.getDefaultLabelMode, h.getDefaultLabelMode);
  Take(g_hooks.getSelectionColour, h.getSelectionColour);
  Take(g_hooks.getElementColourOverride, h.getElementColourOverride);
  Take(g_hooks.getRingColour, h.getRingColour);
  Take(g_hooks.showHydrogens, h.showHydrogens);
  Take(g_hooks.showHydrogenBonds, h.showHydrogenBonds);
  Take(g_hooks.showStatusText, h.showStatusText);
}

void ResetStructureHooks() { g_hooks = kDefaultHooks; }

// The text lives in this call's stack frame, so a status hook that wants to keep it must copy it.
// Formatting runs even when the default hook discards the result.
void ShowStructureStatus(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  g_hooks.showStatusText(id, text);
}
