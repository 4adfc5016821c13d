#!/usr/bin/python3
"""Ideal-gas thermochemistry of one molecule from an independent implementation.

Reads one line of arguments:
  temperature sigma geometry symbols masses positions frequencies
where symbols, masses, positions (x,y,z per atom) and frequencies (cm^-1) are
comma-separated and geometry is linear, nonlinear or monatomic. Prints the
zero-point energy, the thermal energy without PV (kcal/mol), the entropy
(kcal/(mol K)) at 1e5 Pa and the free energy U - TS, on one line.
"""
import sys

from ase import Atoms, units
from ase.thermochemistry import IdealGasThermo


def main():
    t, sigma, geometry, symbols, masses, positions, frequencies = sys.stdin.read().split()
    t = float(t)
    symbols = symbols.split(",")
    masses = [float(m) for m in masses.split(",")]
    xyz = [float(v) for v in positions.split(",")]
    atoms = Atoms(symbols=symbols, positions=[xyz[i:i + 3] for i in range(0, len(xyz), 3)])
    atoms.set_masses(masses)
    energies = [float(f) * units.invcm for f in frequencies.split(",") if f]
    thermo = IdealGasThermo(vib_energies=energies, geometry=geometry, potentialenergy=0.0, atoms=atoms,
                            symmetrynumber=int(sigma), spin=0)
    kcal = units.kcal / units.mol
    zpe = thermo.get_ZPE_correction()
    u = thermo.get_enthalpy(t, verbose=False) - units.kB * t
    s = thermo.get_entropy(t, 1e5, verbose=False)
    print("%.10g %.10g %.10g %.10g" % (zpe / kcal, u / kcal, s / kcal, (u - t * s) / kcal))


if __name__ == "__main__":
    main()
