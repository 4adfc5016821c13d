#!/usr/bin/python3
"""RDKit's MMFF94 (Debian python3-rdkit) judging an optimisation of ours.

Usage: mmff_minimum_check.py START.kvn END.xyz
START.kvn is a molecule as the workbench writes it (elements, bonds and the
starting coordinates), END.xyz the coordinates our optimiser ended at, one
atom a line ("x y z"). Prints one line of five numbers (kcal/mol and
kcal/mol/A):
  RDKit's energy at the start, RDKit's energy after its own minimisation
  from the start, RDKit's energy at our end, RDKit's RMS gradient at our
  end, RDKit's energy after its own minimisation from our end.
Answers 3 when RDKit is not installed.
"""

import math
import sys


def read_kvn(path, Chem):
    atoms, bonds = [], {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w or w[0] != "atom":
                continue
            number, element = int(w[1]), w[3]
            x, y, z = float(w[7]), float(w[8]), float(w[9])
            atoms.append((element, (x, y, z)))
            count = int(w[10])
            for k in range(count):
                other, order = int(w[11 + 2 * k]), w[12 + 2 * k]
                bonds[tuple(sorted((number, other)))] = order
    mol = Chem.RWMol()
    for element, _ in atoms:
        mol.AddAtom(Chem.Atom(element))
    kinds = {"s": Chem.BondType.SINGLE, "d": Chem.BondType.DOUBLE, "t": Chem.BondType.TRIPLE,
             "a": Chem.BondType.AROMATIC}
    for (i, j), order in sorted(bonds.items()):
        mol.AddBond(i - 1, j - 1, kinds[order])
        if order == "a":
            mol.GetAtomWithIdx(i - 1).SetIsAromatic(True)
            mol.GetAtomWithIdx(j - 1).SetIsAromatic(True)
    # The file holds no formal charges: a nitrogen with four bonds is an
    # ammonium or a nitro nitrogen, an oxygen with one single bond and no
    # hydrogen an alkoxide or a nitro oxygen.
    valence = {i: 0.0 for i in range(len(atoms))}
    for (i, j), order in bonds.items():
        for k in (i - 1, j - 1):
            valence[k] += {"s": 1, "d": 2, "t": 3, "a": 1.5}[order]
    for a in mol.GetAtoms():
        a.SetNoImplicit(True)
        v = round(valence[a.GetIdx()])
        if a.GetSymbol() == "N" and v == 4:
            a.SetFormalCharge(1)
        elif a.GetSymbol() == "O" and v == 1:
            a.SetFormalCharge(-1)
    mol = mol.GetMol()
    Chem.SanitizeMol(mol)
    conf = Chem.Conformer(mol.GetNumAtoms())
    for i, (_, p) in enumerate(atoms):
        conf.SetAtomPosition(i, p)
    mol.AddConformer(conf, assignId=True)
    return mol


def main():
    try:
        from rdkit import Chem
        from rdkit.Chem import AllChem  # noqa: F401  (registers the force-field types)
        from rdkit.Chem import rdForceFieldHelpers as helpers
    except ImportError:
        return 3
    start = read_kvn(sys.argv[1], Chem)
    end = Chem.Mol(start)
    with open(sys.argv[2]) as f:
        for i, line in enumerate(l for l in f if l.strip()):
            end.GetConformer().SetAtomPosition(i, tuple(float(v) for v in line.split()))

    def field(mol):
        props = helpers.MMFFGetMoleculeProperties(mol)
        return helpers.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0)

    out = []
    ff = field(start)
    out.append(ff.CalcEnergy())
    ff.Minimize(maxIts=100000)
    out.append(ff.CalcEnergy())
    ff = field(end)
    out.append(ff.CalcEnergy())
    g = ff.CalcGrad()
    out.append(math.sqrt(sum(v * v for v in g) / len(g)))
    ff.Minimize(maxIts=100000)
    out.append(ff.CalcEnergy())
    print(" ".join("%.8f" % v for v in out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
