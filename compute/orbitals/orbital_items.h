// The command-language items of the stored orbitals (scf-orbital-energy,
// the alpha and beta occupancies and coefficient vectors, orbital-count).
#pragma once

void RegisterOrbitalItems();
