// The states of a reaction (each reactant, product or transition state) as
// their files hold them: a molecule file gives the atoms (elements, masses,
// places: the mass, the moments of inertia and the rotational symmetry), a
// property file the total energy and the vibrational frequencies. Reading a
// state changes nothing in the system: the user's molecules, results and
// settings stay as they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compute/rates/rate_constants.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace rates {

struct StateAtom {
  int32_t element = 0;
  double mass = 0;
  std::array<double, 3> position{};
};

// The atoms of a molecule text: every atom record (element symbol or number,
// then the place), with the mass of a mass record that follows it. Raises
// 17396 with `name` when there is none.
std::vector<StateAtom> ReadMoleculeAtoms(std::FILE* file, const std::string& name);

struct StateProperties {
  bool hasEnergy = false;
  double energy = 0;  // kcal/mol
  std::vector<double> frequencies;
};
// The total energy and the frequencies of a property text (the sections
// between its begin and end lines); a value that is not a number raises
// 17399.
StateProperties ReadStateProperties(std::FILE* file, const std::string& name);

// Mass, moments and symmetry number from the atoms; energy and frequencies
// from the properties. Raises 17397 without an energy and 17398 for a
// molecule of several atoms without frequencies.
ReactionState MakeReactionState(const std::vector<StateAtom>& atoms, const StateProperties& properties,
                                const std::string& propertyFile);

// Both files by name; 17395 for a file that cannot be opened.
ReactionState ReadReactionState(const std::string& moleculeFile, const std::string& propertyFile);

}  // namespace rates

}  // namespace compute
