#include "building/build_view.h"
#include "view/document_view.h"
#include "view/ring_overlays.h"
#include "view/scale_to_fit.h"
#include "view/view_overlays.h"

namespace view {

namespace {

// Structure building fits the view to the system after a build and has it
// recompute its guides after a move.
class ViewForBuilding : public BuildViewServices {
 public:
  void ScaleToFit(int32_t flags) override { ::ScaleToFit(flags); }
  void AtomsMoved() override { InvalidateInertialAxes(); }
  // A tilted ring is drawn as the outline that follows it, not as a circle
  // in the screen plane.
  void TurnedOutOfScreenPlane() override { SetRingOutlineSwitch(true); }
};

}  // namespace

void InstallBuildingView() {
  static ViewForBuilding view;
  BuildViewRole().Install(&view);
}

}  // namespace view
