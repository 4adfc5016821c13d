#include "compute/transition_endpoints.h"

#include "compute/compute_state.h"
#include "compute/engine_atoms.h"

namespace {
std::vector<std::array<double, 3>> ShownPositions() {
  std::vector<std::array<double, 3>> out;
  for (const AtomNode* a : EngineAtoms(0)) out.push_back({a->point.x, a->point.y, a->point.z});
  return out;
}
}  // namespace

void StoreReactantPositions() {
  TransitionEndpoints& e = Compute().endpoints;
  e.reactantPositions = ShownPositions();
  e.haveReactant = true;
}

void StoreProductPositions() {
  TransitionEndpoints& e = Compute().endpoints;
  e.productPositions = ShownPositions();
  e.haveProduct = true;
}

bool HaveTransitionEndpoints() {
  const TransitionEndpoints& e = Compute().endpoints;
  size_t n = EngineAtoms(0).size();
  return e.haveReactant && e.haveProduct && e.reactantPositions.size() == n && e.productPositions.size() == n;
}

void FreeTransitionStateEndpoints() {
  TransitionEndpoints& e = Compute().endpoints;
  e.reactantPositions.clear();
  e.productPositions.clear();
  e.haveReactant = e.haveProduct = false;
}

void SaveOrRestoreTransitionEndpoints(bool save) {
  TransitionEndpoints& e = Compute().endpoints;
  if (save) {
    if (!e.endpointsSaved && e.haveReactant && e.haveProduct) {
      e.savedReactant = e.reactantPositions;
      e.savedProduct = e.productPositions;
      e.endpointsSaved = true;
    }
    return;
  }
  if (e.endpointsSaved) {
    e.reactantPositions = e.savedReactant;
    e.productPositions = e.savedProduct;
    e.haveReactant = e.haveProduct = true;
    e.savedReactant.clear();
    e.savedProduct.clear();
    e.endpointsSaved = false;
  }
}
