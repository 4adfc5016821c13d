// Branches of atoms added to a residue read from a file (a side chain the
// file leaves out, a residue of which only its N is there) stand in the
// conformation of their template, which may run into atoms the file has:
// each branch is turned about the bonds that tie it to the file's atoms
// until its heavy atoms keep clear of the others.
#pragma once

#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

class AtomSurroundings;

// Turns every branch of `added` atoms that hangs on an atom not added about
// the two bonds that carry it (the bond before that atom and the bond into
// the branch), when its heavy atoms come nearer than 3 A to atoms more than
// three bonds away; the turn that clears them best is kept. Atoms not in
// `added` never move.
void TurnAddedBranchesApart(const std::vector<AtomNode*>& added, const AtomSurroundings& around);

}  // namespace building
