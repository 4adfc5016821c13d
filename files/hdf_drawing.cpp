/*
 * Writes the visible molecules as comma-separated text records for a drawing. WriteHdfDrawing
 * first walks the workspace once and lists the atoms that TakesPart accepts, then goes over that
 * list three times: frames and bond lines, atom records with their partners, labels. An atom's
 * index in the list, kept in a map, decides whether it takes part and which end of a bond writes
 * the line. Screen points pass through ClampHdfPoint and are multiplied by 8 before they are
 * written.
 */
#include "files/hdf_drawing.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "core/element_table.h"
#include "core/read_monitor.h"
#include "core/node_records.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "core/view_requests.h"

namespace files {

namespace {

constexpr int32_t kLimit = 32767;
constexpr int32_t kFrameMargin = 80;  // 10 pixels, times 8

bool TakesPart(AtomNode* atom, DisplaySettings& display) {
  if ((atom->flags & kAtomHidden) != 0 || IsHiddenUnitedHydrogen(atom) || atom->element == 1) return false;
  const bool shownByHydrogenRule = display.ShowHydrogens() || atom->element > 1 ||
                                   (display.ShowHydrogenBonds() && atom->neighbourCount >= 2);
  if (!shownByHydrogenRule) return false;
  // Projection has to come before the clip test. Scaled later reads the screen coordinates without
  // projecting again, so an atom must have passed through here before it is written.
  ProjectIfNeeded(&atom->point);
  return !IsPointClipped(atom->point);
}

int LineKind(uint8_t order) {
  switch (order) {
    case kBondDouble: return 101;
    case kBondTriple: return 104;
    default: return 100;
  }
}

struct Point8 {
  int32_t x, y;
};

Point8 Scaled(const AtomNode* atom) {
  int32_t x = atom->point.screenX, y = atom->point.screenY;
  // Clamping first bounds the product: 32767 * 8 is 262136.
  ClampHdfPoint(&x, &y);
  return {x * 8, y * 8};
}

}  // namespace

void ClampHdfPoint(int32_t* x, int32_t* y) {
  // With x = 65534 and y = 100 the factor is 0.5, which gives 32767 and 50. The factor is made
  // positive, so both coordinates keep their signs.
  if (std::abs(*x) > kLimit) {
    const double f = std::fabs(static_cast<double>(kLimit) / *x);
    *x = static_cast<int32_t>(std::trunc(*x * f));
    *y = static_cast<int32_t>(std::trunc(*y * f));
  }
  // Tests the y that the step above left, so a point far out in both directions may be shrunk
  // twice.
  if (std::abs(*y) > kLimit) {
    const double f = std::fabs(static_cast<double>(kLimit) / *y);
    *x = static_cast<int32_t>(std::trunc(*x * f));
    *y = static_cast<int32_t>(std::trunc(*y * f));
  }
}

bool WriteHdfDrawing(std::FILE* stream, const char* path, ReadMonitor& monitor) {
  ReadMonitorScope writing(monitor, path);
  DisplaySettings& display = DisplaySettingsRole().Get();
  std::vector<AtomNode*> atoms;
  std::unordered_map<const AtomNode*, size_t> order;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!TakesPart(atom, display)) continue;
    order[atom] = atoms.size();
    atoms.push_back(atom);
  }
  auto takesPart = [&](const AtomNode* atom) { return order.count(atom) != 0; };

  // Frames around the atoms that are not carbon, and a line per bond (written
  // by the atom that comes first).
  int primitive = 0, frame = 0;
  for (const AtomNode* a : atoms) {
    if (monitor.Cancelled()) return false;
    const Point8 p = Scaled(a);
    if (a->element != 6)
      std::fprintf(stream, "\"PRIMITIVE\",%d,4,%d,-2147483640,%d,%d,%d,%d,%d\r\n", ++primitive, ++frame,
                   p.x - kFrameMargin, p.y - kFrameMargin, p.x + kFrameMargin, p.y + kFrameMargin, a->number + 1);
    for (int i = 0; i < a->neighbourCount; ++i) {
      const AtomNode* b = a->neighbours[i];
      // takesPart must be asked before order[b]: operator[] would insert a missing atom with index
      // 0, and that atom would count as taking part from then on.
      if (!IsCovalentOrder(a->bondOrders[i]) || !takesPart(b) || order[b] < order[a]) continue;
      const Point8 q = Scaled(b);
      std::fprintf(stream, "\"PRIMITIVE\",%d,%d,#FALSE#,0,-2147483640,%d,%d,%d,%d,%d,%d\r\n", ++primitive,
                   LineKind(a->bondOrders[i]), b->number + 1, a->number + 1, p.x, p.y, q.x, q.y);
    }
  }
  // Every atom with the partners that take part.
  for (const AtomNode* a : atoms) {
    if (monitor.Cancelled()) return false;
    const Point8 p = Scaled(a);
    // Gathered first because the number of pairs stands before them in the record.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < a->neighbourCount; ++i)
      if (IsCovalentOrder(a->bondOrders[i]) && takesPart(a->neighbours[i]))
        pairs.push_back({a->neighbours[i]->number + 1, a->bondOrders[i]});
    std::fprintf(stream, "\"ATOM\",%d,\"%s\",%d,%d,%d", a->number + 1, GetElementSymbol(a->element), p.x, p.y,
                 static_cast<int>(pairs.size()));
    for (const auto& [partner, bondOrder] : pairs) std::fprintf(stream, ",%d,%d", partner, bondOrder);
    std::fputs("\r\n", stream);
  }
  // The labels of the framed atoms, in the same order.
  int label = 0;
  for (const AtomNode* a : atoms) {
    if (monitor.Cancelled()) return false;
    // Counts the same atoms in the same order as the frames, so label n belongs to frame n. Both
    // conditions must change together.
    if (a->element != 6) std::fprintf(stream, "\"LABEL\",%d,\"%s\"\r\n", ++label, GetElementSymbol(a->element));
  }
  return true;
}

}  // namespace files
