// The structure state of the core in one call: the change mask, the atom
// numbering, the node records, the object heap with its node counts, the
// selections, the node transforms, the string pool and the element table go
// back to their start state, in the order their links need (the selections
// hold atoms of the heap; the node records hold nodes). Test fixtures and a
// workbench that starts over call this instead of the modules' own resets.
// The roles core calls up through are left as they are.
#pragma once

#include "core/core_namespace.h"

namespace core {

void ResetCoreState();

}  // namespace core
