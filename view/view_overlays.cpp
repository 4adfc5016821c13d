// The computed guides of the view.
#include "view/view_overlays.h"

#include <vector>

#include "core/measurements.h"
#include "core/selections.h"
#include "core/tree_walker.h"

namespace {

struct OverlayState {
  bool axesStale = true;
  bool pointLinePlaneStale = true;
};

OverlayState& S() {
  static OverlayState state;
  return state;
}

Vector3 Position(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// The atoms the principal axes are taken over (as ComputeInertialAxes takes them).
std::vector<AtomNode*> InertiaAtoms(const NamedSelection* list) {
  std::vector<AtomNode*> atoms;
  if (list != nullptr)
    for (int32_t i = 0; i < list->count; ++i)
      if (list->atoms[i] != nullptr && !IsHiddenUnitedHydrogen(list->atoms[i])) atoms.push_back(list->atoms[i]);
  if (atoms.empty()) {
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskShownAtoms);
    while (TreeNode* node = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(node));
  }
  return atoms;
}

}  // namespace

void ComputePrincipalMoments(double moments[3]) {
  NamedSelection* list = GetCurrentSelection();
  Vector3 axes[3];
  Vector3 centre{0, 0, 0};
  ComputeInertialAxes(axes, &centre, list);
  const std::vector<AtomNode*> atoms = InertiaAtoms(list);
  double mass = 0;
  for (const AtomNode* atom : atoms) mass += atom->mass;
  const bool equalWeights = mass <= 0;
  for (int k = 0; k < 3; ++k) {
    double moment = 0;
    for (const AtomNode* atom : atoms) {
      const Vector3 r = SubtractVectors(Position(atom), centre);
      const double along = DotProduct(r, axes[k]);
      moment += (equalWeights ? 1.0 : atom->mass) * (DotProduct(r, r) - along * along);
    }
    moments[k] = moment;
  }
}

void InvalidateInertialAxes() { S().axesStale = true; }
void InvalidatePointLinePlane() { S().pointLinePlaneStale = true; }

void DrawPeriodicBoxGdi(platform::gdi::Dc&, ProjectionCallback) {}
void DrawInertialAxesGdi(platform::gdi::Dc&, ProjectionCallback) {}
void DrawDipoleGdi(platform::gdi::Dc&, ProjectionCallback) {}

void DrawPeriodicBoxGl(int, int) {}
void DrawInertialAxesGl(int, int, bool) {}
void DrawPointLinePlaneGl(int, int, bool) {}
void DrawDipoleGl(int, int) {}
void DrawBondLabelsGl() {}

void ResetViewOverlays() { S() = OverlayState{}; }
