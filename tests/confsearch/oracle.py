#!/usr/bin/python3
"""Independent answers for the search program's tests, from RDKit and numpy.

  oracle.py kvn SMILES NAME SEED OUT [anti]
                                       a molecule with hydrogens and 3D
                                       coordinates (embedded with SEED) as kvn;
                                       with "anti", every torsion of four
                                       carbons in a chain set to 180 first
  oracle.py dihedral                   stdin: lines of 12 numbers; prints the
                                       torsion of each line in degrees
  oracle.py rms                        stdin: cases of "n", n fixed points, n
                                       moving points; prints the least RMS
                                       distance of each
  oracle.py automorphisms SMILES:HEAVY...
                                       prints, one line each, the number of
                                       distinct renumberings of the compared
                                       atoms (all atoms, or the heavy atoms when
                                       HEAVY is 1)
  oracle.py kvns SEED DIR NAME=SMILES...
                                       several molecules as DIR/NAME.kvn
"""
import sys

import numpy as np


def kvn(smiles, name, seed, out, anti=""):
    from rdkit import Chem
    from rdkit.Chem import AllChem, rdMolTransforms
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if AllChem.EmbedMolecule(mol, randomSeed=int(seed)) != 0:
        raise SystemExit("no 3D structure for " + smiles)
    if anti == "anti":
        conf = mol.GetConformer()
        chain = Chem.MolFromSmarts("[CX4]-[CX4;!R]-[CX4;!R]-[CX4]")
        for a, b, c, d in mol.GetSubstructMatches(chain):
            rdMolTransforms.SetDihedralDeg(conf, a, b, c, d, 180.0)
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    pos = mol.GetConformer().GetPositions()
    letter = {Chem.BondType.SINGLE: "s", Chem.BondType.DOUBLE: "d", Chem.BondType.TRIPLE: "t",
              Chem.BondType.AROMATIC: "a"}
    lines = ["forcefield amber", "sys 298.15 0 1", "seed -1111", 'mol 1 "%s"' % name]

    # AMBER types of the simple molecules the tests use, so that the
    # workbench need not type them itself.
    def amber_type(atom):
        if atom.GetSymbol() == "C":
            return "CA" if atom.GetIsAromatic() else "CT"
        if atom.GetSymbol() == "O":
            return "OW"
        if atom.GetSymbol() == "H":
            host = atom.GetNeighbors()[0]
            if host.GetSymbol() == "O":
                return "HW"
            return "HA" if host.GetIsAromatic() else "HC"
        return "**"

    counts = {}
    for atom in mol.GetAtoms():
        sym = atom.GetSymbol()
        counts[sym] = counts.get(sym, 0) + 1
        i = atom.GetIdx()
        bonds = []
        for b in atom.GetBonds():
            other = b.GetOtherAtomIdx(i)
            bonds.append("%d %s" % (other + 1, letter[b.GetBondType()]))
        x, y, z = pos[i]
        lines.append("atom %d %s%d %s %s - 0 %.5f %.5f %.5f %d %s" % (
            i + 1, sym, counts[sym], sym, amber_type(atom), x, y, z, len(bonds), " ".join(bonds)))
    lines.append("endmol 1")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def dihedral():
    for line in sys.stdin:
        v = [float(t) for t in line.split()]
        if len(v) != 12:
            continue
        p = np.array(v, dtype=float).reshape(4, 3)
        b1, b2, b3 = p[1] - p[0], p[2] - p[1], p[3] - p[2]
        y = np.linalg.norm(b2) * np.dot(b1, np.cross(b2, b3))
        x = np.dot(np.cross(b1, b2), np.cross(b2, b3))
        print("%.6f" % np.degrees(np.arctan2(y, x)))


def rms():
    data = sys.stdin.read().split()
    at = 0
    while at < len(data):
        n = int(data[at])
        v = np.array([float(t) for t in data[at + 1:at + 1 + 6 * n]]).reshape(2, n, 3)
        at += 1 + 6 * n
        a = v[0] - v[0].mean(axis=0)
        b = v[1] - v[1].mean(axis=0)
        # Kabsch by the singular value decomposition, with the reflection fix.
        u, s, vt = np.linalg.svd(b.T @ a)
        d = np.sign(np.linalg.det(u @ vt))
        r = (u @ np.diag([1, 1, d]) @ vt).T
        moved = b @ r.T
        print("%.6f" % np.sqrt(((moved - a) ** 2).sum() / n))


def automorphisms(smiles, heavy):
    from rdkit import Chem
    mol = Chem.MolFromSmiles(smiles)
    mol = Chem.AddHs(mol)
    matches = mol.GetSubstructMatches(mol, uniquify=False, useChirality=False, maxMatches=1000000)
    keep = [a.GetIdx() for a in mol.GetAtoms() if not (heavy and a.GetAtomicNum() < 2)]
    print(len({tuple(m[i] for i in keep) for m in matches}))


def main():
    what = sys.argv[1]
    if what == "kvn":
        kvn(*sys.argv[2:7])
    elif what == "dihedral":
        dihedral()
    elif what == "rms":
        rms()
    elif what == "automorphisms":
        for item in sys.argv[2:]:
            smiles, heavy = item.rsplit(":", 1)
            automorphisms(smiles, heavy == "1")
    elif what == "kvns":
        for item in sys.argv[4:]:
            name, smiles = item.split("=", 1)
            kvn(smiles, name, sys.argv[2], sys.argv[3] + "/" + name + ".kvn")


if __name__ == "__main__":
    main()
