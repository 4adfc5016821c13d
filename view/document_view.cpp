#include "view/document_view.h"

#include "command/change_delivery.h"
#include "files/file_roles.h"
#include "lexory/ids.h"
#include "softrender/render_mode.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_paint.h"

namespace view {

namespace {

class ViewOfTheDocument : public DocumentView {
 public:
  void ResetForNew() override {
    LeaveNoChangeMethod();
    if (GetDisplayState().showDipoleMoment != 0) ToggleDipoleMoment();
    InvalidateScene();
  }

  void LeaveNoChangeMethod() override {
    if (GetRenderMethod() != kMethodNoChange) return;
    SetRenderMethodValue(kMethodSticks);
    NotifyStateVariableChanged(kItemRenderMethod);
  }

  void InvalidateScene() override {
    InvalidateSceneLists();
    InvalidateView();
  }

  void ScaleToFit() override { ScaleToFitAfterRead(); }

  // The ribbons' list is dropped; the scene is built again at the next
  // drawing, so they are drawn anew rather than missing until some other
  // change rebuilds it (a selection, a step of a run).
  void BackboneStale() override {
    InvalidateSceneLists();
    InvalidateView();
  }

  void SystemSwapped() override {
    InvalidateSceneLists();
    if (IsRibbons()) SetRibbons(false, false);
    InvalidateView();
  }

  int32_t NewAtomRenderMethod() override {
    const int32_t method = GetRenderMethod();
    return method == kMethodNoChange ? kMethodSticks : method;
  }

  int32_t NewAtomDots() override { return GetAddDots(); }
};

}  // namespace

void InstallDocumentView() {
  static ViewOfTheDocument view;
  ViewOfDocument().Install(&view);
}

}  // namespace view
