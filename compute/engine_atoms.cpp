#include "compute/engine_atoms.h"

#include <unordered_map>

#include "core/tree_walker.h"
#include "protocol/catalogue.h"

namespace compute {

std::vector<AtomNode*> EngineAtoms(int32_t method) {
  (void)method;  // one filter for every method
  std::vector<AtomNode*> out;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return out;
  TreeWalker walker;
  BeginWalk(&walker, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&walker)) {
    auto* atom = static_cast<AtomNode*>(node);
    if (!IsHiddenUnitedHydrogen(atom)) out.push_back(atom);
  }
  return out;
}

std::vector<protocol::wire::EngineAtomRecord> BuildEngineAtomRecords(const std::vector<AtomNode*>& atoms,
                                                                     int32_t method) {
  std::unordered_map<const AtomNode*, int32_t> numbers;
  for (size_t i = 0; i < atoms.size(); ++i) numbers[atoms[i]] = static_cast<int32_t>(i);
  std::vector<protocol::wire::EngineAtomRecord> out(atoms.size());
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomNode* a = atoms[i];
    protocol::wire::EngineAtomRecord& r = out[i];
    r.atomNumber = static_cast<int32_t>(i);
    r.atomicNumber = a->element;
    r.typeIndex = a->typeIndex;
    r.flags = ((a->flags & 0x100) ? 1 : 0) | ((a->flags & 0x2000) ? 2 : 0) | ((a->flags & 0x4000) ? 4 : 0) |
              ((a->flags & kAtomSelected) ? 8 : 0);
    r.fixed = (a->flags2 & kAtomFixed) ? 1 : 0;
    r.quantumRegion = (a->flags2 & kAtomMechanical) ? 0 : 1;
    int32_t count = 0;
    for (int32_t k = 0; k < a->neighbourCount && k < kMaxNeighbours; ++k) {
      const AtomNode* b = a->neighbours[k];
      uint8_t order = a->bondOrders[k];
      if (b == nullptr || order == 0) continue;
      auto it = numbers.find(b);
      if (it == numbers.end()) continue;  // a hidden hydrogen, folded into its carbon
      int32_t word = it->second;
      if (!protocol::catalogue::IsQuantum(method)) {
        uint16_t wide = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(order)));
        word += static_cast<int32_t>(uint32_t(wide) << 16);
      }
      r.neighbours[static_cast<size_t>(count++)] = word;
    }
    r.neighbourCount = count;
    r.charge = a->charge;
    r.position = {a->point.x, a->point.y, a->point.z};
    r.mass = a->mass;
  }
  return out;
}

}  // namespace compute
