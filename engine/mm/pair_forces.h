// The non-bonded family of the molecular-mechanics model: van der Waals,
// hydrogen bonds and electrostatics as OpenMM forces (each term on its own
// for the energies by term; the three at once for the total, as OpenMM's
// standard non-bonded force where the forms are its own), the 1-4 pairs,
// and the set-ups of our own pair kernels. Internal to engine/mm.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/mm/model_lookup.h"
#include "engine/mm/pair_kernel.h"
#include "engine/mm/small_system_kernel.h"

namespace OpenMM {
class System;
}  // namespace OpenMM

namespace engine::mm::build {

// The force group of each pair term's non-bonded force, -1 for the other
// terms (their forces, and the 1-4 pairs, sit in the group of the term).
inline constexpr int kPairGroupOf[kTermCount] = {
    -1, -1, -1, kCombinedPairGroup + 1, kCombinedPairGroup + 2, kCombinedPairGroup + 3, -1};

// What the pairs of one model share: the force field's scales and
// dielectric, the atoms' charges, the excluded pairs, and which code
// computes them.
struct PairSettings {
  bool orvel = false;
  double vdw14Scale = 1;
  bool charges = false;  // the options count electrostatics
  double invD = 1;       // the inverse dielectric scale
  bool rdep = false;     // distance-dependent dielectric
  double elec14Scale = 1;
  double ke = 0;  // Coulomb constant in kJ/mol nm (constant dielectric) or kJ/mol nm²
  double keA = 0;  // the same in kJ/mol Å or kJ/mol Å²
  std::vector<double> charge;
  bool electrostatics = false;  // charges counted and some atom charged
  std::vector<std::pair<int, int>> exclusions;
  std::array<bool, kTermCount> hasPairForce{};
  // Under a cut-off (and in a periodic box) the pairs of the force fields
  // other than Orvel+ are computed by our own pair kernel.
  bool ownPairs = false;
  // A small system without a cut-off has every pair, the 1-4 pairs among
  // them, computed by our all-pairs kernel; OpenMM's system holds them as
  // well, for the contexts of dynamics.
  bool allPairs = false;
  // The total's pairs from OpenMM's standard non-bonded force.
  bool standard = false;
};

PairSettings MakePairSettings(bool orvel, const MmOptions& o, const Topology& top, const PairTables& t,
                              std::vector<double> charge);
// Adds the non-bonded forces and the 1-4 pairs to the system; decides
// `standard`.
void AddPairForces(OpenMM::System& system, const std::vector<MmAtom>& atoms, const MmOptions& o,
                   const Topology& top, const PairTables& t, PairSettings& s);

// Our pair kernel of a model under a cut-off, with the terms the options
// count (marked in `termUsed`).
PairKernelSetup MakePairKernelSetup(const std::vector<MmAtom>& atoms, const MmOptions& o, const Topology& top,
                                    const PairTables& t, const PairSettings& s,
                                    std::array<bool, kTermCount>* termUsed);
// Our all-pairs kernel of a small system without a cut-off.
AllPairsSetup MakeAllPairsSetup(const std::vector<MmAtom>& atoms, const Topology& top, const PairTables& t,
                                const PairSettings& s, const std::array<bool, kTermCount>& termUsed);

// The terms of the bonded forces (stretch, bend and torsion groups) of an
// OpenMM system; -1 when one of them is of a kind the small-system kernel
// does not compute.
int64_t BondedTermCount(const OpenMM::System& system);

}  // namespace engine::mm::build
