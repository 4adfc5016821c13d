#!/usr/bin/python3
"""Model Build's angles at esters, acids, sulfides, sulfoxide and sulfone
sulfur, imine and oxime nitrogen, (Z)-alkenes, in beta-lactams and medium
rings, a substituted oxane's chair and the bond between two carbons
double-bonded to oxygen or nitrogen, checked against RDKit's MMFF94 minimum.

  geometry_oracles.py QUELMAR WORK [--all]
      Draws each molecule of the table as a flat 2-D MOL file, opens it in
      the workbench (headless, through its real start-up), runs Model Build
      and saves it. Every angle and bond the table names must lie within 3
      degrees and 0.03 A of the lowest-energy MMFF94 conformer RDKit finds
      (ten embeddings, each optimised); the table's saturated six-membered
      rings must be chairs. The named angles of the drug molecules (DRUGS)
      must lie within 5 degrees of the MMFF94 minimum reached from the built
      molecule. --all adds the medium rings.

  geometry_oracles.py QUELMAR WORK --survey
      A report, not a test: every molecule the building oracles draw (these
      tables, the ring sweep's and the stereo oracle's) built, and each
      angle between three heavy atoms compared with the MMFF94 minimum
      reached from the built molecule; prints how many lie more than 3 and
      5 degrees off and the worst of them. Exits 0.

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
    # An ester's and an acid's C-C(=O)-O, which MMFF94 closes to 110 and 113
    # degrees (they had been built at the trigonal 120), and the angle at
    # the ester oxygen (114, built at the tetrahedral 109.5).
    ("methyl-acetate", "CC(=O)OC", ["[CH3:1][CX3:2](=O)[OX2:3]", "[CH3:1][CX3:2](=[O:3])O",
                                    "[CX3:1](=O)[OX2:2][CH3:3]"]),
    ("acetic-acid", "CC(=O)O", ["[CH3:1][CX3:2](=O)[OH1:3]", "[CH3:1][CX3:2](=[O:3])O"]),
    ("acetate", "CC(=O)[O-]", ["[O-:1][CX3:2]=[O:3]"]),
    # A sulfide's C-S-C, 98.6 degrees (built at the tetrahedral 109.5).
    ("dimethyl-sulfide", "CSC", ["[CH3]-[SX2]-[CH3]"]),
    ("thioanisole", "CSc1ccccc1", ["[CH3]-[SX2]-c"]),
    # A carbonyl in a medium ring keeps the carbonyl's angles: the ring C=C's
    # opening to 125 degrees had been given to it (a 13-membered lactone's
    # ring C-C(=O)-O built at 122, MMFF94 110; cyclododecanone's
    # C-C(=O)-C at 123.5, MMFF94 117).
    ("oxacyclotridecan-2-one", "O=C1CCCCCCCCCCCO1", ["[CH2;R:1][CX3;R:2](=O)[OX2;R:3]"]),
    ("cyclododecanone", "O=C1CCCCCCCCCCC1", ["[CH2;R:1][CX3;R:2](=O)[CH2;R:3]"]),
    # A (Z)-alkene's C=C-C, opened to 128 degrees by the groups that face
    # each other across the bond; an (E)-alkene's 124.
    ("z-2-butene", "C/C=C\\C", ["[CH3]-[#6]=[#6]"]),
    ("e-2-butene", "C/C=C/C", ["[CH3]-[#6]=[#6]"]),
    # Outside an epoxide's ring: C-C-O 114.5 degrees, C-C-C 121 (built at the
    # tetrahedral pair's 120 and 125).
    ("methyloxirane", "CC1CO1", ["[CH3:1][CH1;R:2][O;R:3]", "[CH3:1][CH1;R:2][CH2;R:3]"]),
    # An anilide's C(=O)-N-C, 128 degrees.
    ("acetanilide", "CC(=O)Nc1ccccc1", ["[CX3:1](=O)-[NH:2]-[c:3]"]),
]
# Drug molecules whose worst angles were these: each named angle must lie
# within 5 degrees of the MMFF94 minimum RDKit reaches from the built
# molecule (a molecule this size has many conformers; its lowest need not be
# the one built).
DRUGS = [
    # The macrolactone's ring C-C(=O)-O (built at 121.8, MMFF94 107.9).
    ("brefeldin-a", "C[C@H]1CCC/C=C/[C@@H]2C[C@@H](C[C@H]2[C@@H](/C=C/C(=O)O1)O)O",
     ["[#6:1][CX3:2](=O)[OX2:3]", "[#6:1][CX3:2](=[O:3])[OX2]"]),
    # The dihydrothiazine's C-S-C (104.8, MMFF94 93.3) and the carbamate's
    # ester oxygen (109.5, MMFF94 120.1).
    ("cefuroxime", "CO/N=C(/C1=CC=CO1)\\C(=O)N[C@H]2[C@@H]3N(C2=O)C(=C(CS3)COC(=O)N)C(=O)O",
     ["[#6:1][SX2:2][#6:3]", "[CH2:1][OX2:2][CX3:3](=O)N"]),
    # The C=C-C(=O) of its conjugated ester (120, MMFF94 129.6: the ester
    # faces the chain across the double bond) and the
    # ester's C-C(=O)-O.
    ("mupirocin", "C[C@H]([C@@H]1[C@@H](O1)C[C@H]2CO[C@H]([C@@H]([C@@H]2O)O)C/C(=C/C(=O)OCCCCCCCCC(=O)O)/C)[C@H](C)O",
     ["[#6:1]=[CX3;H1:2]-[CX3:3](=O)", "[#6:1][CX3:2](=O)[OX2;!H1:3]"]),
]
DRUGS += [
    # The phthalimide nitrogen's angles outside its five-membered ring (built
    # at 118.6 degrees, MMFF94 125.0), and the carbonyls' N-C=O.
    ("thalidomide", "O=C1CCC(N2C(=O)c3ccccc3C2=O)C(=O)N1", ["[N;R:1][CX3;R:2]=[O:3]", "[CH1:1][N;R:2][CX3;R:3]"]),
]
DRUG_TOLERANCE = 5.0  # degrees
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


def relaxed(built):
    """The built molecule minimised with MMFF94 from its own coordinates (the
    minimum of the conformation built), or None when MMFF94 cannot type it."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    minimum = Chem.Mol(built)
    props = AllChem.MMFFGetMoleculeProperties(minimum)
    if props is None:
        return None
    AllChem.MMFFGetMoleculeForceField(minimum, props).Minimize(maxIts=20000)
    return minimum


def pattern_atoms(mol, pattern):
    """The atoms each match of the pattern names: those with map numbers in
    their order, or all of them."""
    from rdkit import Chem
    query = Chem.MolFromSmarts(pattern)
    mapped = [i for _, i in sorted((a.GetAtomMapNum(), a.GetIdx()) for a in query.GetAtoms() if a.GetAtomMapNum())]
    return [[whole[i] for i in mapped] if mapped else list(whole) for whole in mol.GetSubstructMatches(query)]


def survey_table():
    """Every molecule the building oracles draw: name, SMILES, whether it is
    handed over in 3-D."""
    import chemistry_oracles as stereo
    import ring_sweep_oracles as sweep
    seen, table = set(), []
    rows = [(n, s, False) for n, s, _ in MOLECULES + DRUGS] + [(n, s, False) for n, s in CHAIRS]
    rows += list(stereo.MOLECULES) + list(stereo.RING_SYSTEMS)
    rows += [(n, s, False) for n, s in stereo.CROWDED + stereo.CONTACTS + stereo.GROUPS + stereo.RING_STEREO]
    rows += [("ring-" + n, s, bool(rest)) for n, s, *rest in sweep.RINGS]
    for name, smiles, three_d in rows:
        if name not in seen:
            seen.add(name)
            table.append((name, smiles, three_d))
    return table


def survey(quelmar, work):
    from rdkit import Chem
    from rdkit.Chem import rdMolTransforms as T
    import ring_sweep_oracles as sweep
    table = survey_table()
    drawn = [(name, sweep.drawn_molecule(smiles, three_d)) for name, smiles, three_d in table]
    if not model_build_each(quelmar, work, drawn):
        return 1
    rows = []
    for name, _, _ in table:
        path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(path, removeHs=False) if os.path.exists(path) else None
        minimum = relaxed(built) if built is not None else None
        if minimum is None:
            print("%s: not built, or not typed by MMFF94" % name)
            continue
        have, want = built.GetConformer(), minimum.GetConformer()
        for centre in built.GetAtoms():
            heavy = [n.GetIdx() for n in centre.GetNeighbors() if n.GetAtomicNum() > 1]
            if centre.GetAtomicNum() <= 1:
                continue
            for x in range(len(heavy)):
                for y in range(x + 1, len(heavy)):
                    i, q, j = heavy[x], centre.GetIdx(), heavy[y]
                    h, w = T.GetAngleDeg(have, i, q, j), T.GetAngleDeg(want, i, q, j)
                    sym = built.GetAtomWithIdx
                    rows.append((abs(h - w), name, "%s%d-%s%d-%s%d" % (sym(i).GetSymbol(), i + 1, centre.GetSymbol(),
                                                                   q + 1, sym(j).GetSymbol(), j + 1), h, w))
    rows.sort(reverse=True)
    print("%d molecules, %d angles between heavy atoms: %d more than 3 degrees off MMFF94, %d more than 5" %
          (len(table), len(rows), sum(1 for r in rows if r[0] > 3.0), sum(1 for r in rows if r[0] > 5.0)))
    worst = {}
    for row in rows:
        worst.setdefault(row[1], row)
    print("the worst angle of each molecule more than 3 degrees off:")
    for row in sorted(worst.values(), reverse=True):
        if row[0] > 3.0:
            print("  %5.1f  %-36s %-18s built %6.1f  MMFF94 %6.1f" % row)
    return 0


def main():
    try:
        from rdkit import Chem, RDLogger
        from rdkit.Chem import AllChem
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in ("--all", "--survey")):
        print(__doc__)
        return 2
    RDLogger.DisableLog("rdApp.*")
    quelmar, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if sys.argv[3:] == ["--survey"]:
        return survey(quelmar, work)
    table = [(name, smiles, patterns) for name, smiles, patterns in MOLECULES] + \
        [(name, smiles, []) for name, smiles in CHAIRS]
    if sys.argv[3:] == ["--all"]:
        table += MEDIUM_RINGS
    drawn = []
    for name, smiles, _ in table + DRUGS:
        mol = Chem.MolFromSmiles(smiles)
        AllChem.Compute2DCoords(mol)
        drawn.append((name, mol))
    if not model_build_each(quelmar, work, drawn):
        return 1
    failures = []
    judged = 0

    def built_molecule(name):
        path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(path, removeHs=False) if os.path.exists(path) else None
        if built is None or not built.GetConformer().Is3D():
            failures.append("%s: not built in 3-D" % name)
            return None
        return built

    for name, smiles, patterns in table:
        built = built_molecule(name)
        if built is None:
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
            for match in pattern_atoms(reference, pattern):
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
    for name, smiles, patterns in DRUGS:
        built = built_molecule(name)
        if built is None:
            continue
        if not built.HasSubstructMatch(Chem.MolFromSmiles(smiles)):
            failures.append("%s: the built molecule is another molecule (%s)" % (name, Chem.MolToSmiles(built)))
            continue
        minimum = relaxed(built)
        if minimum is None:
            failures.append("%s: MMFF94 cannot type the built molecule" % name)
            continue
        for pattern in patterns:
            for match in pattern_atoms(built, pattern):
                want, have = measure(minimum, match), measure(built, match)
                judged += 1
                if abs(want - have) > DRUG_TOLERANCE:
                    failures.append("%s: %s at atoms %s is %.1f degrees, MMFF94 %.1f" %
                                    (name, pattern, "-".join(str(i + 1) for i in match), have, want))
    print("%d molecules, %d angles, bonds and rings judged" % (len(table) + len(DRUGS), judged))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
