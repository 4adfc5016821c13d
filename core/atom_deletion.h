// Deleting many atoms at once (the edit commands' Cut and Clear, scripts):
// one pass instead of one renumbering and one fragment search per atom.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Deletes the atoms as DeleteAtom(atom, false) would one after another, in
// time linear in them and their molecules: a molecule all of whose atoms are
// listed goes whole (its inner bonds are not undone one by one), and the
// numbering of the others is brought up to date once at the end. The
// molecules the deletions break apart are split once at the end too
// (DeferredSplits), into the pieces, residues and order that splitting at each
// cut would give; a cut costs the pieces that leave, not the molecule. Atoms
// freed on the way
// (hidden hydrogens that went with their atom) and repeats are passed over.
// `deleted`, when given, hears the running count of listed atoms deleted.
// Answers that count.
int32_t DeleteAtoms(const std::vector<AtomNode*>& atoms, const std::function<void(int32_t)>& deleted = {});

}  // namespace core
