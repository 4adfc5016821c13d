#include "build/build_view.h"
#include "view/document_view.h"
#include "view/scale_to_fit.h"

namespace {

// Structure building fits the view to the system after a build.
class ViewForBuilding : public BuildViewServices {
 public:
  void ScaleToFit(int32_t flags) override { ::ScaleToFit(flags); }
};

}  // namespace

void InstallBuildingView() {
  static ViewForBuilding view;
  BuildViewRole().Install(&view);
}
