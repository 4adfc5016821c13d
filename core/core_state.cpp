/*
 * Returns the core's structure state to its start by running the modules' resets in one fixed
 * sequence, with the node records cleared before the object heap.
 */
#include "core/core_state.h"

#include "core/atom_numbering.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "core/node_records.h"
#include "core/node_transforms.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"

namespace core {

void ResetCoreState() {
  ResetChangeMask();
  ResetAtomNumbering();
  ResetNodeRecords();
  ResetObjectHeapState();
  ResetWalkStampCounter();
  ResetSelections();
  ResetNodeTransforms();
  FreeStringPool();
  ResetElementTable();
}

}  // namespace core
