#include "view/object_tree_roles.h"

#include "command/atom_items.h"
#include "command/ui_helpers.h"
#include "core/view_requests.h"
#include "softrender/render_mode.h"
#include "view/display_state.h"

namespace view {

namespace {

class ViewRequestsOfTheView : public ViewRequests {
 public:
  void RequestRedraw() override { ::RequestRedraw(); }
  void InvalidateView() override { ::InvalidateView(); }
  // The rendered picture of the old view is stale: the scene is drawn anew.
  void DiscardRenderedViews() override { ::InvalidateView(); }
};

class DisplaySettingsOfTheView : public DisplaySettings {
 public:
  int32_t RenderMethod() override { return GetRenderMethod(); }
  int32_t AddDots() override { return GetAddDots(); }
  int32_t DefaultLabelMode() override { return GetDefaultLabelMode(); }
  int32_t SelectionColour() override { return GetSelectionColor(); }
  // The atom colour, when set, stands for the element colours and the ring colour.
  int32_t ElementColourOverride() override { return GetAtomColor(); }
  int32_t RingColour() override { return GetAtomColor(); }
  bool ShowHydrogens() override { return GetDisplayState().showHydrogens != 0; }
  bool ShowHydrogenBonds() override { return GetDisplayState().showHydrogenBonds != 0; }
};

}  // namespace

void InstallObjectTreeRoles() {
  static ViewRequestsOfTheView requests;
  static DisplaySettingsOfTheView settings;
  ViewRequestsRole().Install(&requests);
  DisplaySettingsRole().Install(&settings);
}

}  // namespace view
