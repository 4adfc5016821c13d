// The bonded families of the molecular-mechanics model: stretches; bends
// with their Urey-Bradley and stretch-bend terms; torsions, impropers and
// Orvel+'s out-of-plane bends. Each adds its OpenMM forces to the system (in
// the force group of its term) and the same terms to the list our own
// kernel of small systems computes; a term without a line is reported for
// the refusal. Internal to engine/mm.
#pragma once

#include <vector>

#include "engine/mm/model_lookup.h"
#include "engine/mm/small_system_kernel.h"

namespace OpenMM {
class System;
}  // namespace OpenMM

namespace engine::mm::build {

struct BondedTarget {
  OpenMM::System& system;
  SmallBondedTerms& terms;
  MissingReport& missing;
};

void AddStretches(TermLookup& lookup, const Topology& top, BondedTarget& out);
// Answers the linear centres (Orvel+'s straight bends): a torsion about a
// bond of such an atom has no term.
std::vector<bool> AddBends(TermLookup& lookup, const Topology& top, BondedTarget& out);
void AddTorsionsAndImpropers(TermLookup& lookup, const Topology& top, const std::vector<bool>& straight,
                             BondedTarget& out);

}  // namespace engine::mm::build
