// The water result of the tests: the records and orbitals a quantum run
// leaves for the grid module, from the psi4 fixture.
#pragma once

#include "compute/orbitals/orbital_results.h"
#include "../tvqmart/orbital_fixture.h"

// The water fixture as the engine would leave it: records and orbitals.
struct Water {
  fixture::Molecule m = fixture::Read("water");
  QuantumSystemRecords records;
  OrbitalRecord orbitals;
  Water() {
    fixture::Records r = fixture::Encode(m, false);
    records.atoms = *protocol::wire::DecodeAtomBlock(r.atoms);
    records.abInitio = *protocol::wire::DecodeAbInitioOptionRecord(r.abInitio);
    records.calculationMethod = 2;
    records.pathBlock = r.path;
    records.basisBlocks = r.blocks;
    records.atomBasis = *protocol::wire::DecodeQuantumAtoms(r.atomBasis);
    orbitals.energies = m.energies;
    orbitals.occupancies = m.occupancies;
    orbitals.coefficients = m.coefficients;
    orbitals.basisFunctions = m.functions;
    orbitals.spins = 1;
  }
};
