#!/usr/bin/python3
"""Model Build's angles at sulfoxide and sulfone sulfur, imine and oxime
nitrogen, in beta-lactams and medium rings, a substituted oxane's chair and
the bond between two carbons double-bonded to oxygen or nitrogen, checked
against RDKit's MMFF94 minimum.

  geometry_oracles.py QUELMAR WORK [--all]
      Draws each molecule of the table as a flat 2-D MOL file, opens it in
      the workbench (headless, through its real start-up), runs Model Build
      and saves it. Every angle and bond the table names must lie within 3
      degrees and 0.03 A of the lowest-energy MMFF94 conformer RDKit finds
      (ten embeddings, each optimised); the table's saturated six-membered
      rings must be chairs. --all adds the medium rings.

The library is an oracle only. Exit status 77 when RDKit is missing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chemistry_oracles import model_build_each  # noqa: E402

SKIP = 77
ANGLE_TOLERANCE = 3.0   # degrees
LENGTH_TOLERANCE = 0.03  # Angstrom

# name, SMILES, SMARTS of the angles (three atoms) and bonds (two atoms)
# judged; where a pattern holds more atoms, those with map numbers are meant.
MOLECULES = [
    ("dimethyl-sulfoxide", "CS(C)=O", ["[CH3]-[SX3]-[CH3]", "[CH3]-[SX3]=O"]),
    ("methyl-phenyl-sulfoxide", "CS(=O)c1ccccc1", ["[#6]-[SX3]-[#6]", "[#6]-[SX3]=O"]),
    ("dimethyl-sulfone", "CS(C)(=O)=O", ["[CH3]-[SX4]-[CH3]", "O=[SX4]=O", "[CH3]-[SX4]=O"]),
    ("methyl-phenyl-sulfone", "CS(=O)(=O)c1ccccc1", ["[#6]-[SX4]-[#6]", "O=[SX4]=O"]),
    ("methanesulfonamide", "CS(N)(=O)=O", ["O=[SX4]=O", "[#6]-[SX4]-[#7]"]),
    ("acetone-oxime", "CC(C)=NO", ["[#6]=[#7]-[#8]"]),
    ("acetaldoxime", "C/C=N/O", ["[#6]=[#7]-[#8]"]),
    ("acetone-o-methyloxime", "CC(C)=NOC", ["[#6]=[#7]-[#8]"]),
    ("n-methyl-beta-lactam", "O=C1CCN1C", ["O=[#6;R]-[CH2;R]", "O=[#6;R]-[#7;R]"]),
    ("beta-lactam", "O=C1CCN1", ["O=[#6;R]-[CH2;R]"]),
    ("imino-ketone", "CC(=NC)C(C)=O", ["[#6:1](=[#7])-[#6:2](=[#8])"]),
    ("biacetyl", "CC(=O)C(C)=O", ["[#6:1](=[#8])-[#6:2](=[#8])"]),
    # A medium ring's cis double bond, which MMFF94 opens to 124-128 degrees.
    ("cis-cyclooctene", "C1CCC/C=C\\CC1", ["[#6]=[#6]-[CH2]"]),
    ("cis-cyclodecene", "C1CCC/C=C\\CCCC1", ["[#6]=[#6]-[CH2]"]),
]
# Larger medium rings the builder's clean-up does not bring there yet:
# checked with --all.
MEDIUM_RINGS = [
]
# Saturated rings that must be built as chairs.
CHAIRS = [
    ("2-methyloxane", "CC1CCCCO1"),
    ("4-methyloxane", "CC1CCOCC1"),
]


def lowest_conformer(smiles):
    """RDKit's molecule with hydrogens at its lowest MMFF94 minimum of ten
    embeddings (None when none optimises)."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    ids = AllChem.EmbedMultipleConfs(mol, numConfs=10, randomSeed=11)
    if not ids:
        return None
    results = AllChem.MMFFOptimizeMoleculeConfs(mol, maxIters=5000)
    best = min((energy, cid) for cid, (converged, energy) in zip(ids, results))[1]
    lowest = Chem.Mol(mol, confId=best)
    keep = Chem.Mol(lowest)
    keep.RemoveAllConformers()
    keep.AddConformer(Chem.Conformer(mol.GetConformer(best)), assignId=True)
    return keep


def measure(mol, atoms):
    from rdkit.Chem import rdMolTransforms as T
    conf = mol.GetConformer()
    if len(atoms) == 2:
        return T.GetBondLength(conf, *atoms)
    return T.GetAngleDeg(conf, *atoms)


def ring_torsions(mol, ring):
    from rdkit.Chem import rdMolTransforms as T
    conf = mol.GetConformer()
    n = len(ring)
    return [T.GetDihedralDeg(conf, ring[i], ring[(i + 1) % n], ring[(i + 2) % n], ring[(i + 3) % n]) for i in range(n)]


def main():
    try:
        from rdkit import Chem, RDLogger
        from rdkit.Chem import AllChem
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--all"):
        print(__doc__)
        return 2
    RDLogger.DisableLog("rdApp.*")
    quelmar, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    table = [(name, smiles, patterns) for name, smiles, patterns in MOLECULES] + \
        [(name, smiles, []) for name, smiles in CHAIRS]
    if len(sys.argv) == 4:
        table += MEDIUM_RINGS
    drawn = []
    for name, smiles, _ in table:
        mol = Chem.MolFromSmiles(smiles)
        AllChem.Compute2DCoords(mol)
        drawn.append((name, mol))
    if not model_build_each(quelmar, work, drawn):
        return 1
    failures = []
    judged = 0
    for name, smiles, patterns in table:
        path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(path, removeHs=False) if os.path.exists(path) else None
        if built is None or not built.GetConformer().Is3D():
            failures.append("%s: not built in 3-D" % name)
            continue
        reference = lowest_conformer(smiles)
        if reference is None:
            print("%s: RDKit gives no MMFF94 conformer: left out" % name)
            continue
        mapping = built.GetSubstructMatch(reference)
        if not mapping:
            failures.append("%s: the built molecule is another molecule (%s)" % (name, Chem.MolToSmiles(built)))
            continue
        for pattern in patterns:
            query = Chem.MolFromSmarts(pattern)
            mapped = sorted((a.GetAtomMapNum(), a.GetIdx()) for a in query.GetAtoms() if a.GetAtomMapNum())
            for whole in reference.GetSubstructMatches(query):
                match = [whole[i] for _, i in mapped] if mapped else list(whole)
                want = measure(reference, match)
                have = measure(built, [mapping[i] for i in match])
                tolerance = LENGTH_TOLERANCE if len(match) == 2 else ANGLE_TOLERANCE
                unit = "A" if len(match) == 2 else "degrees"
                judged += 1
                if abs(want - have) > tolerance:
                    failures.append("%s: %s is %.3f %s, MMFF94 %.3f" % (name, pattern, have, unit, want))
        for ring in reference.GetRingInfo().AtomRings():
            atoms = [reference.GetAtomWithIdx(a) for a in ring]
            if len(ring) != 6 or any(a.GetIsAromatic() or a.GetSymbol() not in ("C", "O") for a in atoms):
                continue
            if any(b.GetBondTypeAsDouble() != 1.0 for b in reference.GetBonds()
                   if b.GetBeginAtomIdx() in ring and b.GetEndAtomIdx() in ring):
                continue
            judged += 1
            torsions = ring_torsions(built, [mapping[a] for a in ring])
            chair = all(40 <= abs(t) <= 75 for t in torsions) and \
                all(torsions[i] * torsions[(i + 1) % 6] < 0 for i in range(6))
            if not chair:
                failures.append("%s: the six-membered ring is not a chair (torsions %s)" %
                                (name, " ".join("%.0f" % t for t in torsions)))
    print("%d molecules, %d angles, bonds and rings judged" % (len(table), judged))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
