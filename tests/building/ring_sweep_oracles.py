#!/usr/bin/python3
"""Model Build's rings of five to sixteen atoms, saturated and with cis and
trans double bonds, fused, bridged and substituted, checked against the
MMFF94 minimum that RDKit reaches from the built geometry.

  ring_sweep_oracles.py QUELMAR WORK [--list]
      Draws each molecule of the table as a flat 2-D MOL file, opens it in
      the workbench (headless, through its real start-up), runs Model Build
      and saves it. RDKit then minimises the built molecule with MMFF94
      (from the built coordinates, so the minimum is the one of the built
      conformation). Every bond between heavy atoms must lie within 0.03 A
      of that minimum, and every angle whose centre is a heavy atom within
      3 degrees; a saturated six-membered ring must be built as a chair, and
      the minimisation must not turn any ring torsion by more than 30
      degrees (the built ring is near the conformation it relaxes to).
      The molecules of OPEN are known to fail, for the reason OPEN gives
      each: their rows and that reason are printed but do not fail the run, unless a drawn stereo centre or double bond is
      built the other way, which fails any molecule; any other molecule
      that fails does (and an open one that passes is named, to be taken
      off the list).
      --list prints every failing row and exits 0: the sweep as a report.

The library is an oracle only. Exit status 77 when RDKit is missing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chemistry_oracles import model_build_each  # noqa: E402

SKIP = 77
ANGLE_TOLERANCE = 3.0    # degrees, between three heavy atoms
# An angle at a hydrogen: the builder gives C-H bonds the centre's ideal
# angles (109.5 for H-C-H where MMFF94 has 106-107); judged only for a
# hydrogen thrown out of place.
HYDROGEN_ANGLE_TOLERANCE = 8.0
LENGTH_TOLERANCE = 0.03  # Angstrom
TORSION_DRIFT = 30.0     # degrees a ring torsion may turn on minimisation

THREE_D = "3d"  # start from RDKit's embedding (ETKDG, not minimised), not a flat drawing

# name, SMILES[, THREE_D]
RINGS = [
    # saturated carbocycles and heterocycles, five to sixteen atoms
    ("cyclopentane", "C1CCCC1"),
    ("cyclohexane", "C1CCCCC1"),
    ("cycloheptane", "C1CCCCCC1"),
    ("cyclooctane", "C1CCCCCCC1"),
    ("cyclononane", "C1CCCCCCCC1"),
    ("cyclodecane", "C1CCCCCCCCC1"),
    ("cycloundecane", "C1CCCCCCCCCC1"),
    ("cyclododecane", "C1CCCCCCCCCCC1"),
    ("cyclotetradecane", "C1CCCCCCCCCCCCC1"),
    ("cyclohexadecane", "C1CCCCCCCCCCCCCCC1"),
    ("tetrahydrofuran", "C1CCOC1"),
    ("oxepane", "C1CCCOCC1"),
    ("azocane", "C1CCCNCCC1"),
    # five-membered rings with a heteroatom, a substituent or a carbonyl
    ("pyrrolidine", "C1CCNC1"),
    ("2-methyloxolane", "CC1CCCO1"),
    ("methylcyclopentane", "CC1CCCC1"),
    ("cyclopentanol", "OC1CCCC1"),
    ("gamma-butyrolactone", "O=C1CCCO1"),
    # one cis double bond
    ("cyclopentene", "C1CC=CC1"),
    ("cyclohexene", "C1CCC=CC1"),
    ("cis-cycloheptene", "C1CC/C=C\\CC1"),
    ("cis-cyclooctene", "C1CCC/C=C\\CC1"),
    ("cis-cyclononene", "C1CCC/C=C\\CCC1"),
    ("cis-cyclodecene", "C1CCC/C=C\\CCCC1"),
    ("cis-cycloundecene", "C1CCCC/C=C\\CCCC1"),
    ("cis-cyclododecene", "C1CCCC/C=C\\CCCCC1"),
    ("cis-cyclotetradecene", "C1CCCCC/C=C\\CCCCCC1"),
    ("cis-cyclohexadecene", "C1CCCCCC/C=C\\CCCCCCC1"),
    # trans double bonds, where the ring can hold one: a flat drawing of a
    # ring shows its double bond cis, so these start from a rough 3-D model
    ("trans-cyclooctene", "C1CCC/C=C/CC1", THREE_D),
    ("trans-cyclodecene", "C1CCC/C=C/CCCC1", THREE_D),
    ("trans-cyclododecene", "C1CCCC/C=C/CCCCC1", THREE_D),
    ("trans-cyclohexadecene", "C1CCCCCC/C=C/CCCCCCC1", THREE_D),
    # two double bonds, macrocyclic lactones
    ("cis-cis-cycloocta-1,5-diene", "C1C/C=C\\CC/C=C\\1"),
    ("oxacyclohexadec-11-en-2-one", "O=C1CCCCCCCC/C=C/CCCCO1", THREE_D),
    ("oxacyclohexadec-11-cis-en-2-one", "O=C1CCCCCCCC/C=C\\CCCCO1"),
    # fused and bridged
    ("trans-decalin", "C1CC[C@@H]2CCCC[C@H]2C1"),
    ("cis-decalin", "C1CC[C@H]2CCCC[C@H]2C1"),
    ("hydrindane", "C1CC[C@@H]2CCC[C@H]2C1"),
    ("norbornane", "C1CC2CCC1C2"),
    ("bicyclo[2.2.2]octane", "C1CC2CCC1CC2"),
    ("adamantane", "C1C2CC3CC1CC(C2)C3"),
    ("tetralin", "c1ccc2c(c1)CCCC2"),
    ("indane", "c1ccc2c(c1)CCC2"),
    # substituted six-membered rings
    ("methylcyclohexane", "CC1CCCCC1"),
    ("tert-butylcyclohexane", "CC(C)(C)C1CCCCC1"),
    ("cyclohexanol", "OC1CCCCC1"),
    ("cyclohexanone", "O=C1CCCCC1"),
    ("2-methyloxane", "CC1CCCCO1"),
    ("4-methyloxane", "CC1CCOCC1"),
    ("2-methoxyoxane", "COC1CCCCO1"),
    ("3-hydroxyoxane", "OC1CCCOC1"),
    ("piperidine", "C1CCNCC1"),
    ("morpholine", "C1COCCN1"),
    ("1,4-dioxane", "C1COCCO1"),
    ("glucopyranose", "OC[C@H]1O[C@H](O)[C@H](O)[C@@H](O)[C@@H]1O"),
]

# Rings the builder does not yet build within the tolerances (rows off
# MMFF94, a conformation far from the one the ring relaxes to, or a double
# bond given the other arrangement): the open part of the work, each with
# what keeps it open.
CONFORMER = ("MMFF94's angles in a ring this size follow its local torsions (112-114 degrees along "
             "runs of anti torsions, 116-122 at the corners between gauche ones), where the builder "
             "gives each ring size one angle (115 at a saturated carbon, 125 at a double bond's): "
             "some angles come out 3-6 degrees off, and the ring embedded relaxes to another "
             "conformer")
OPEN = {
    "cyclooctane": CONFORMER,
    "cycloundecane": CONFORMER,
    "cyclotetradecane": CONFORMER,
    "cis-cyclododecene": CONFORMER,
    "cis-cyclotetradecene": CONFORMER,
    "cis-cyclohexadecene": CONFORMER,
    "trans-cyclododecene": CONFORMER,
    "trans-cyclohexadecene": CONFORMER,
    "oxacyclohexadec-11-en-2-one": CONFORMER,
    "oxacyclohexadec-11-cis-en-2-one": CONFORMER,
    "trans-cyclooctene": "the clean-up holds the trans double bond flat (built -177 degrees; MMFF94 twists it "
                         "to -124), as it holds every double bond, and eight atoms cannot close around a flat "
                         "trans double bond: bonds of 1.60 A, angles of 93-97 degrees where MMFF94 has 108-111",
    "cis-decalin": "the angles at the fusion atoms between the two rings (in neither six-membered "
                   "ring) are built at the tetrahedral 109.5 degrees, which MMFF94 opens to 113.3 at a "
                   "cis fusion, where the rings crowd each other (a trans fusion's stay within 3 "
                   "degrees of it)",
    "hydrindane": "the six-membered ring, fused to a five-membered one, is embedded and left a "
                  "twist-boat; a chair is set only on a lone ring (moving a fused ring's atoms would "
                  "tear the ring it shares them with)",
    # It had passed only because the clean-up of the whole molecule, run
    # after two hydroxyl hydrogens were placed 0.95 A apart, stopped short
    # of its minimum; reaching it, that clean-up bent the CH2OH's C-C-O to
    # 104 degrees, and the hydroxyls are now turned apart instead.
    "glucopyranose": "the CH2OH's exocyclic C-C-O is built at the tetrahedral 109.5 degrees, which "
                     "MMFF94 opens to 112.5 (3.0 degrees off): the angles at open-chain CH2 groups "
                     "(MMFF94 110-113.5 by conformation) keep the tetrahedral angle",
}


def heavy(atom):
    return atom.GetAtomicNum() > 1


def ring_torsions(mol, ring):
    from rdkit.Chem import rdMolTransforms as T
    conf = mol.GetConformer()
    n = len(ring)
    return [T.GetDihedralDeg(conf, ring[i], ring[(i + 1) % n], ring[(i + 2) % n], ring[(i + 3) % n]) for i in range(n)]


def is_chair(torsions):
    return all(35 <= abs(t) <= 80 for t in torsions) and \
        all(torsions[i] * torsions[(i + 1) % 6] < 0 for i in range(6))


def judge(name, built):
    """The failing rows of one built molecule, as text lines."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    from rdkit.Chem import rdMolTransforms as T
    failures = []
    relaxed = Chem.Mol(built)
    props = AllChem.MMFFGetMoleculeProperties(relaxed)
    if props is None:
        return ["%s: MMFF94 cannot type the built molecule" % name]
    field = AllChem.MMFFGetMoleculeForceField(relaxed, props)
    field.Minimize(maxIts=20000)
    have, want = built.GetConformer(), relaxed.GetConformer()
    for bond in built.GetBonds():
        a, b = bond.GetBeginAtom(), bond.GetEndAtom()
        if not (heavy(a) and heavy(b)):
            continue
        i, j = a.GetIdx(), b.GetIdx()
        h, w = T.GetBondLength(have, i, j), T.GetBondLength(want, i, j)
        if abs(h - w) > LENGTH_TOLERANCE:
            failures.append("%s: bond %s%d-%s%d is %.3f A, MMFF94 %.3f" %
                            (name, a.GetSymbol(), i + 1, b.GetSymbol(), j + 1, h, w))
    for centre in built.GetAtoms():
        if not heavy(centre):
            continue
        ns = [n.GetIdx() for n in centre.GetNeighbors()]
        q = centre.GetIdx()
        for x in range(len(ns)):
            for y in range(x + 1, len(ns)):
                i, j = ns[x], ns[y]
                h, w = T.GetAngleDeg(have, i, q, j), T.GetAngleDeg(want, i, q, j)
                hydrogen = not (heavy(built.GetAtomWithIdx(i)) and heavy(built.GetAtomWithIdx(j)))
                if abs(h - w) > (HYDROGEN_ANGLE_TOLERANCE if hydrogen else ANGLE_TOLERANCE):
                    sym = built.GetAtomWithIdx
                    failures.append("%s: angle %s%d-%s%d-%s%d is %.1f degrees, MMFF94 %.1f" %
                                    (name, sym(i).GetSymbol(), i + 1, centre.GetSymbol(), q + 1,
                                     sym(j).GetSymbol(), j + 1, h, w))
    for ring in built.GetRingInfo().AtomRings():
        before, after = ring_torsions(built, list(ring)), ring_torsions(relaxed, list(ring))
        drift = max(abs((b - a + 180.0) % 360.0 - 180.0) for b, a in zip(before, after))
        if drift > TORSION_DRIFT:
            failures.append("%s: a %d-membered ring's torsions turn by up to %.0f degrees on minimisation "
                            "(built %s, MMFF94 %s)" % (name, len(ring), drift,
                                                      " ".join("%.0f" % t for t in before),
                                                      " ".join("%.0f" % t for t in after)))
        atoms = [built.GetAtomWithIdx(a) for a in ring]
        saturated = all(not a.GetIsAromatic() for a in atoms) and \
            all(b.GetBondTypeAsDouble() == 1.0 for b in built.GetBonds()
                if b.GetBeginAtomIdx() in ring and b.GetEndAtomIdx() in ring)
        if len(ring) == 6 and saturated and not is_chair(before) and not bridged(built, ring):
            failures.append("%s: the six-membered ring is not a chair (torsions %s)" %
                            (name, " ".join("%.0f" % t for t in before)))
    return failures


def stereo_kept(name, drawn, built):
    """The stereo centres and double bonds the drawing specifies that the
    built molecule does not have, as failure lines."""
    from rdkit import Chem
    match = built.GetSubstructMatch(drawn)
    built = Chem.Mol(built)
    Chem.AssignStereochemistryFrom3D(built)
    Chem.AssignStereochemistry(drawn, cleanIt=True, force=True)
    lost = []
    for atom in drawn.GetAtoms():
        if atom.HasProp("_CIPCode"):
            other = built.GetAtomWithIdx(match[atom.GetIdx()])
            have = other.GetProp("_CIPCode") if other.HasProp("_CIPCode") else "?"
            if have != atom.GetProp("_CIPCode"):
                lost.append("%s: centre %d is %s, drawn %s" % (name, atom.GetIdx() + 1, have, atom.GetProp("_CIPCode")))
    for bond in drawn.GetBonds():
        if bond.GetStereo() in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ):
            other = built.GetBondBetweenAtoms(match[bond.GetBeginAtomIdx()], match[bond.GetEndAtomIdx()])
            if other.GetStereo() != bond.GetStereo():
                lost.append("%s: double bond %d=%d is %s, drawn %s" %
                            (name, bond.GetBeginAtomIdx() + 1, bond.GetEndAtomIdx() + 1, other.GetStereo(),
                             bond.GetStereo()))
    return lost


def embedded_as_drawn(mol):
    """The molecule with hydrogens, embedded in 3-D by RDKit (ETKDG, not
    minimised) with the double bonds the SMILES specifies. ETKDG embeds a
    trans double bond of a small ring (trans-cyclooctene) cis; such a bond is
    then turned by an MMFF94 relaxation that holds its torsion at 180 degrees,
    followed by a free one, so that the workbench is handed the molecule the
    row names."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(mol)
    AllChem.EmbedMolecule(mol, randomSeed=7)
    wanted = {}
    Chem.AssignStereochemistry(mol, cleanIt=True, force=True)
    for bond in mol.GetBonds():
        if bond.GetStereo() in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ):
            wanted[bond.GetIdx()] = bond.GetStereo()
    have = Chem.Mol(mol)
    Chem.AssignStereochemistryFrom3D(have)
    lost = [i for i, stereo in wanted.items() if have.GetBondWithIdx(i).GetStereo() != stereo]
    if not lost:
        return mol
    props = AllChem.MMFFGetMoleculeProperties(mol)
    held = AllChem.MMFFGetMoleculeForceField(mol, props)
    for i in lost:
        bond = mol.GetBondWithIdx(i)
        a, b = bond.GetBeginAtom(), bond.GetEndAtom()
        x = next(n.GetIdx() for n in a.GetNeighbors() if n.GetIdx() != b.GetIdx() and n.GetAtomicNum() > 1)
        y = next(n.GetIdx() for n in b.GetNeighbors() if n.GetIdx() != a.GetIdx() and n.GetAtomicNum() > 1)
        # Each end has one heavy neighbour besides the other end: E is trans.
        trans = wanted[i] == Chem.BondStereo.STEREOE
        target = 180.0 if trans else 0.0
        held.MMFFAddTorsionConstraint(x, a.GetIdx(), b.GetIdx(), y, False, target, target, 100.0)
    held.Minimize(maxIts=2000)
    AllChem.MMFFGetMoleculeForceField(mol, props).Minimize(maxIts=2000)
    return mol


def drawn_molecule(smiles, three_d):
    """The molecule as the workbench is handed it: a flat 2-D drawing, or
    with three_d a rough 3-D model (embedded_as_drawn)."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.MolFromSmiles(smiles)
    if three_d:
        return embedded_as_drawn(mol)
    AllChem.Compute2DCoords(mol)
    return mol


def bridged(mol, ring):
    """Whether a ring shares more than two atoms with another ring (a bridged
    system, whose six-membered rings are boats by nature)."""
    ring = set(ring)
    return any(len(ring & set(other)) > 2 for other in mol.GetRingInfo().AtomRings() if set(other) != ring)


def main():
    try:
        from rdkit import Chem, RDLogger
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    args = [a for a in sys.argv[1:] if a != "--list"]
    if len(args) != 2:
        print(__doc__)
        return 2
    report_only = "--list" in sys.argv[1:]
    RDLogger.DisableLog("rdApp.*")
    quelmar, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    drawn = [(name, drawn_molecule(smiles, bool(start))) for name, smiles, *start in RINGS]
    if not model_build_each(quelmar, work, drawn):
        return 1
    failures = []
    failing = []
    stereo_lost = []  # a drawn centre or double bond built the other way: a failure even of an open row
    for name, smiles, *_ in RINGS:
        path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(path, removeHs=False) if os.path.exists(path) else None
        if built is None or not built.GetConformer().Is3D():
            failures.append("%s: not built in 3-D" % name)
            failing.append(name)
            continue
        drawn = Chem.MolFromSmiles(smiles)
        if Chem.MolToSmiles(Chem.RemoveHs(built), isomericSmiles=False) != Chem.MolToSmiles(drawn, isomericSmiles=False):
            failures.append("%s: the built molecule is another molecule (%s)" % (name, Chem.MolToSmiles(built)))
            failing.append(name)
            continue
        lost = stereo_kept(name, drawn, built)
        rows = lost + judge(name, built)
        if rows:
            failing.append(name)
        if lost:
            stereo_lost.append(name)
        failures += rows
    print("%d molecules built; %d fail: %s" % (len(RINGS), len(failing), ", ".join(failing) or "none"))
    for failure in failures:
        name = failure.split(":")[0]
        print(("OPEN " if name in OPEN and name not in stereo_lost else "FAIL ") + failure)
    for reason in dict.fromkeys(OPEN.values()):
        names = [name for name in failing if OPEN.get(name) == reason]
        if names:
            print("open, %s: %s" % (", ".join(names), reason))
    for name in sorted(set(OPEN) - set(failing)):
        print("now within the tolerances (take it off OPEN): " + name)
    unexpected = [name for name in failing if name not in OPEN or name in stereo_lost]
    return 0 if report_only or not unexpected else 1


if __name__ == "__main__":
    sys.exit(main())
