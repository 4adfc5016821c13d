// What the object tree asks of the molecule view: to be drawn again, to drop
// what it cached of the system, and the display settings that new atoms,
// shown-atom counts and colours read. The view owns both roles.
#pragma once

#include <cstdint>

#include "platform/roles/role_slot.h"
#include "core/core_namespace.h"

namespace core {

struct ResidueNode;

class ViewRequests {
 public:
  virtual ~ViewRequests() = default;
  // Draw the view again soon. Stand-in: nothing.
  virtual void RequestRedraw() {}
  // The scene must be built again before the next drawing. Stand-in: nothing.
  virtual void InvalidateView() {}
  // Images and lists rendered for the old view are stale. Stand-in: nothing.
  virtual void DiscardRenderedViews() {}
  // The reference markers (point, line, plane) must be placed again.
  // Stand-in: nothing.
  virtual void MarkReferenceMarkersStale() {}
  // Residue colouring by selection. Stand-in: nothing.
  virtual void ColourSelectedResidues(ResidueNode* const* residues, int32_t count) {
    (void)residues;
    (void)count;
  }
};

class DisplaySettings {
 public:
  virtual ~DisplaySettings() = default;
  // The rendering method, dot-surface switch and label mode new atoms take.
  // Stand-ins: Sticks, no dots, label mode 0.
  virtual int32_t RenderMethod();
  virtual int32_t AddDots() { return 0; }
  virtual int32_t DefaultLabelMode() { return 0; }
  // Colour indices, -1 for none. Stand-ins: -1.
  virtual int32_t SelectionColour() { return -1; }
  virtual int32_t ElementColourOverride() { return -1; }
  virtual int32_t RingColour() { return -1; }
  // Stand-ins: hydrogens shown, hydrogen bonds not shown.
  virtual bool ShowHydrogens() { return true; }
  virtual bool ShowHydrogenBonds() { return false; }
};

RoleSlot<ViewRequests>& ViewRequestsRole();
RoleSlot<DisplaySettings>& DisplaySettingsRole();

}  // namespace core
