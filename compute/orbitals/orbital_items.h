// The command-language items of the stored orbitals (scf-orbital-energy,
// the alpha and beta occupancies and coefficient vectors, orbital-count, the
// orbitals' symmetry labels), the molecule's symmetry of the last
// computation and the value range of the grid being computed.
#pragma once

#include <cstddef>
#include "compute/compute_namespace.h"

namespace compute {

void RegisterOrbitalItems();

// The molecule's symmetry label as the server sent it (at most 4
// characters); "  ?" until a computation sends one.
void SetMolecularSymmetry(const char* label, size_t length);

}  // namespace compute
