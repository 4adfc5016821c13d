#include "compute/transition_endpoints.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "core/atom_deletion.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "core/string_library.h"
#include "files/document_state.h"
#include "lexory/ids.h"
#include "core/numbered_text.h"

namespace compute {

namespace {

using Point = std::array<double, 3>;

constexpr uint32_t kBoxIconQuestion = 0x20;
using Matrix4 = std::array<std::array<double, 4>, 4>;

// The eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix, by
// cyclic Jacobi rotations.
std::array<double, 4> LargestEigenvector(Matrix4 a) {
  Matrix4 v{};
  for (int i = 0; i < 4; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        if (std::abs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

Point Centre(const std::vector<Point>& points) {
  Point c{0, 0, 0};
  for (const Point& p : points)
    for (int k = 0; k < 3; ++k) c[k] += p[k];
  for (int k = 0; k < 3; ++k) c[k] /= static_cast<double>(std::max<size_t>(points.size(), 1));
  return c;
}

// The listed atoms that the engine numbers, in its order.
std::vector<AtomNode*> InEngineOrder(const std::vector<AtomNode*>& listed,
                                     const std::unordered_map<const AtomNode*, size_t>& index) {
  std::vector<AtomNode*> out;
  for (AtomNode* a : listed)
    if (index.count(a)) out.push_back(a);
  std::sort(out.begin(), out.end(), [&](const AtomNode* x, const AtomNode* y) { return index.at(x) < index.at(y); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Point> PositionsOf(const std::vector<AtomNode*>& atoms) {
  std::vector<Point> out;
  for (const AtomNode* a : atoms) out.push_back({a->point.x, a->point.y, a->point.z});
  return out;
}

std::vector<std::array<double, 3>> ShownPositions() {
  std::vector<std::array<double, 3>> out;
  for (const AtomNode* a : EngineAtoms(0)) out.push_back({a->point.x, a->point.y, a->point.z});
  return out;
}
}  // namespace

void LayOnto(const std::vector<Point>& fixed, std::vector<Point>* moving) {
  if (moving->size() != fixed.size() || fixed.empty()) return;
  const Point cf = Centre(fixed), cm = Centre(*moving);
  double S[3][3] = {};
  for (size_t i = 0; i < fixed.size(); ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) S[a][b] += ((*moving)[i][a] - cm[a]) * (fixed[i][b] - cf[b]);
  const Matrix4 n = {{{S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
                      {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
                      {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
                      {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}}};
  const std::array<double, 4> q = LargestEigenvector(n);
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  const double r[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                          {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                          {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
  for (Point& p : *moving) {
    const Point d = {p[0] - cm[0], p[1] - cm[1], p[2] - cm[2]};
    for (int a = 0; a < 3; ++a) p[a] = r[a][0] * d[0] + r[a][1] * d[1] + r[a][2] * d[2] + cf[a];
  }
}

bool KeepReactionEnds(const std::vector<AtomNode*>& reactantNamed, const std::vector<AtomNode*>& productNamed) {
  const std::vector<AtomNode*> engine = EngineAtoms(0);
  std::unordered_map<const AtomNode*, size_t> index;
  for (size_t i = 0; i < engine.size(); ++i) index[engine[i]] = i;
  const std::vector<AtomNode*> reactant = InEngineOrder(reactantNamed, index);
  const std::vector<AtomNode*> product = InEngineOrder(productNamed, index);
  const std::unordered_set<const AtomNode*> inReactant(reactant.begin(), reactant.end());
  const bool sharing =
      std::any_of(product.begin(), product.end(), [&](const AtomNode* a) { return inReactant.count(a) != 0; });
  if (reactant.empty() || reactant.size() != product.size() || sharing ||
      reactant.size() + product.size() != engine.size()) {
    ShowWarning(kWarnReactionEndsNotHalves, static_cast<int32_t>(reactant.size()),
                static_cast<int32_t>(product.size()), static_cast<int32_t>(engine.size()));
    return false;
  }
  for (size_t i = 0; i < reactant.size(); ++i) {
    if (reactant[i]->element == product[i]->element) continue;
    const int32_t number = static_cast<int32_t>(i + 1);
    ShowWarning(kWarnReactionEndsDiffer, number, GetElementSymbol(reactant[i]->element), number,
                GetElementSymbol(product[i]->element));
    return false;
  }
  const std::string question = NumberedText(kAskKeepReactionEnds, static_cast<int32_t>(product.size()));
  const std::string title = LoadNumberedString(kApplicationNameText);
  if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo | kBoxIconQuestion) != kAnswerYes) return false;

  const std::vector<Point> reactantPositions = PositionsOf(reactant);
  std::vector<Point> productPositions = PositionsOf(product);
  LayOnto(reactantPositions, &productPositions);
  // The product leaves with every atom of its selection (hidden hydrogens
  // too); deleting atoms discards any geometries kept before, so the new
  // ones are stored afterwards, in the numbering of the atoms that stay.
  std::vector<AtomNode*> leaving;
  for (AtomNode* a : productNamed)
    if (a != nullptr && !inReactant.count(a)) leaving.push_back(a);
  ClearSelection();
  DeleteAtoms(leaving);
  UpdateAllCentresOfMass();
  NotifySelectionChanged(0);
  MarkStructureChanged();
  RequestRedraw();
  TransitionEndpoints& e = Compute().endpoints;
  e.reactantPositions = reactantPositions;
  e.productPositions = productPositions;
  e.haveReactant = e.haveProduct = true;
  ShowStructureStatus(kStatusReactionEndsKept, static_cast<int32_t>(reactant.size()));
  return true;
}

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

}  // namespace compute
