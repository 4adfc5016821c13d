#!/usr/bin/python3
"""The workbench's R/S labels and its hydrogens on nitrogen, checked against RDKit.

  label_oracles.py labels QUELMAR WORK
      Gives each molecule of a table of tricky stereo centres (rings that
      duplicate atoms, branches told apart only deep down, sugars, bridged
      and fused ring systems, centres told apart only by the configuration
      of other centres: like and unlike pairs, pseudo-asymmetric r and s;
      branches told apart by the geometry of their double bonds;
      sulfoxides, sulfonium ions and phosphines with their lone pair;
      nitrogens held by a cage) RDKit's 3-D coordinates, opens it in the
      workbench and asks the workbench's label of every heavy atom. Each
      label must be the one RDKit's CIP labeller gives (r and s in lower
      case); an atom RDKit leaves unlabelled must stay unlabelled, so that
      no ordinary amine's nitrogen may be labelled. RDKit reads no hand of a
      nitrogen from coordinates: the bridgeheads a row names are given the
      hand their coordinates show before RDKit labels them.

  label_oracles.py nitrogens QUELMAR WORK
      Draws molecules with nitrogen in each of its usual environments (with
      wedged centres beside it, so that the file's stereo is read too),
      opens them, runs Model Build and saves them: every nitrogen must carry
      as many hydrogens as RDKit gives it, and every centre keep its label.

The library is an oracle only: the workbench runs once per mode, headless,
through its real start-up. Exit status 77 when RDKit is missing.
"""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chemistry_oracles import quoted, run_workbench  # noqa: E402

SKIP = 77

# name, SMILES, and whether the labels are RDKit's for the SMILES itself:
# RDKit's reading of 3-D coordinates drops three-coordinate phosphorus
# centres, while its embedding keeps the hands the SMILES gives them.
# Optionally, the atom numbers of bridgeheads whose hand RDKit does not read
# from the coordinates (nitrogens, and carbons whose branches differ only by
# the cage's other centres), and whether the embedded coordinates are
# mirrored (the other hand of a molecule whose SMILES cannot name it).
LABELS = [
    ("bromochlorofluoromethane", "F[C@H](Cl)Br", False),
    ("l-alanine", "C[C@H](N)C(=O)O", False),
    ("s-ibuprofen", "CC(C)Cc1ccc(cc1)[C@H](C)C(=O)O", False),
    ("l-threonine", "C[C@@H](O)[C@H](N)C(=O)O", False),
    ("l-isoleucine", "CC[C@H](C)[C@H](N)C(=O)O", False),
    ("r-glyceraldehyde", "OC[C@@H](O)C=O", False),
    ("r-limonene", "CC1=CC[C@@H](CC1)C(=C)C", False),
    ("r-carvone", "CC1=CC[C@@H](CC1=O)C(=C)C", False),
    ("l-menthol", "CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O", False),
    ("menthone", "CC(C)[C@@H]1CC[C@@H](C)CC1=O", False),
    ("s-nicotine", "CN1CCC[C@H]1c1cccnc1", False),
    ("d-glucose", "OC[C@H]1O[C@H](O)[C@H](O)[C@@H](O)[C@@H]1O", False),
    ("sucrose", "OC[C@H]1O[C@@](CO)(O[C@H]2O[C@H](CO)[C@@H](O)[C@H](O)[C@H]2O)[C@@H](O)[C@@H]1O", False),
    ("ascorbic-acid", "OC[C@H](O)[C@H]1OC(=O)C(O)=C1O", False),
    ("l-tartaric-acid", "O=C(O)[C@@H](O)[C@@H](O)C(=O)O", False),
    ("meso-tartaric-acid", "O=C(O)[C@H](O)[C@@H](O)C(=O)O", False),
    ("chloramphenicol", "OC[C@@H](NC(=O)C(Cl)Cl)[C@H](O)c1ccc(cc1)[N+](=O)[O-]", False),
    ("camphor", "CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2", False),
    ("alpha-pinene", "CC1=CC[C@@H]2C[C@H]1C2(C)C", False),
    ("cocaine", "COC(=O)[C@H]1[C@@H](OC(=O)c2ccccc2)C[C@@H]2CC[C@H]1N2C", False),
    ("quinine", "COc1ccc2nccc([C@@H](O)[C@@H]3C[C@@H]4CCN3C[C@@H]4C=C)c2c1", False, (18,)),
    ("morphine", "CN1CC[C@]23[C@@H]4Oc5c(O)ccc(C[C@@H]1[C@@H]2C=C[C@@H]4O)c53", False),
    ("artemisinin", "C[C@@H]1CC[C@H]2[C@@H](C)C(=O)O[C@@H]3O[C@@]4(C)CC[C@@H]1[C@]32OO4", False),
    ("cholesterol-core", "C[C@]12CC[C@H]3[C@@H](CC=C4C[C@@H](O)CC[C@]34C)[C@@H]1CC[C@@H]2C", False),
    ("1,3-dimethylcyclopentane", "C[C@H]1CC[C@H](C)C1", False),
    ("perhydroacenaphthene-rrrr", "C1C[C@H]2CCC[C@@H]3CCC[C@H]1[C@@H]23", False),
    ("perhydroacenaphthene-ssss", "C1C[C@H]2CCC[C@H]3CCC[C@H]1[C@@H]23", False),
    ("perhydroacenaphthene-meso", "C1C[C@@H]2CCC[C@@H]3CCC[C@H]1[C@@H]23", False),
    ("9-methyl-cis-decalin", "C[C@]12CCCC[C@H]1CCCC2", False),
    ("myo-inositol-like", "O[C@H]1[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O", False),
    ("pseudo-asymmetric-pentanol", "CC(Cl)[C@H](O)C(C)Cl", False),
    ("methyladamantanol", "C[C@]1(O)C2CC3CC(C2)CC1C3", False),
    # Told apart only by the configuration of other centres.
    ("pentane-2,3,4-triol-meso-r", "C[C@@H](O)[C@H](O)[C@H](C)O", False),
    ("pentane-2,3,4-triol-meso-s", "C[C@@H](O)[C@@H](O)[C@H](C)O", False),
    ("pentane-2,3,4-triol-chiral", "C[C@@H](O)[C@@H](O)[C@@H](C)O", False),
    ("trihydroxyglutaric-acid-meso-s", "OC(=O)[C@@H](O)[C@H](O)[C@@H](O)C(O)=O", False),
    ("trihydroxyglutaric-acid-meso-r", "OC(=O)[C@@H](O)[C@@H](O)[C@@H](O)C(O)=O", False),
    ("trihydroxyglutaric-acid-chiral", "OC(=O)[C@@H](O)[C@@H](O)[C@H](O)C(O)=O", False),
    ("heptane-2,3,4,5,6-pentol", "C[C@@H](O)[C@@H](O)C(O)[C@@H](O)[C@H](C)O", False),
    ("like-and-unlike-branches", "C[C@@H](O)[C@@H](O)C(F)[C@@H](O)[C@H](C)O", False),
    ("cis-1,4-dimethylcyclohexane", "C[C@H]1CC[C@@H](C)CC1", False),
    ("trans-1,4-dimethylcyclohexane", "C[C@H]1CC[C@H](C)CC1", False),
    ("trans-4-methylcyclohexanol", "C[C@H]1CC[C@H](O)CC1", False),
    ("scyllo-like-inositol", "O[C@H]1[C@@H](O)[C@H](O)[C@@H](O)[C@H](O)[C@@H]1O", False),
    ("ribitol", "OC[C@H](O)[C@H](O)[C@H](O)CO", False),
    ("xylitol", "OC[C@@H](O)[C@H](O)[C@H](O)CO", False),
    # A lone pair as the lowest-ranked fourth.
    ("methyl-phenyl-sulfoxide", "C[S@](=O)c1ccccc1", False),
    ("methyl-p-tolyl-sulfoxide", "C[S@@](=O)c1ccc(C)cc1", False),
    ("charge-separated-sulfoxide", "CC[S@+]([O-])c1ccccc1", False),
    ("sulfonium-ion", "C[S@+](CC)c1ccccc1", False),
    ("methyl-benzenesulfinate-charge-separated", "CO[S@+]([O-])c1ccccc1", False),
    ("methyl-ethyl-phenyl-phosphine", "C[P@](CC)c1ccccc1", True),
    ("phosphine-with-a-centre-beside", "C[P@@](c1ccccc1)[C@H](C)O", True),
    ("phosphine-oxide", "C[P@](=O)(CC)c1ccccc1", False),
    # Told apart only by the geometry of a double bond in each branch.
    ("e-and-z-butenyl-branches", "C/C=C/C[C@H](O)C/C=C\\C", False),
    ("e-and-z-butenyl-branches-mirror", "C/C=C/C[C@@H](O)C/C=C\\C", False),
    ("e-and-z-butenyl-and-e-butenyl", "C/C=C/C[C@H](C/C=C/C)C/C=C\\C", False),
    ("e-e-and-z-e-dienyl-branches", "C/C=C/C=C/C[C@@H](O)C/C=C\\C=C\\C", False),
    ("e-and-z-oxime-branches", "C/C(=N/O)C[C@H](Cl)C/C(C)=N/O", False),
    ("z-and-z-oxime-branches", "C/C(=N/O)C[C@H](Cl)C/C(C)=N\\O", False),
    # Nitrogens a cage holds; and amines beside centres, which invert.
    ("trogers-base", "Cc1ccc2c(c1)CN1CN2Cc2cc(C)ccc21", False, (9, 11)),
    ("trogers-base-mirror", "Cc1ccc2c(c1)CN1CN2Cc2cc(C)ccc21", False, (9, 11), True),
    ("methyl-azabicycloheptane", "C[C@H]1CN2CC[C@H]1C2", False, (4,)),
    ("methyl-azabicycloheptane-mirror", "C[C@H]1CN2CC[C@H]1C2", False, (4,), True),
    ("3-methylquinuclidine", "C[C@@H]1CN2CCC1CC2", False, (4, 7)),
    ("methyl-indolizidine", "C[C@@H]1CCN2CCCC[C@@H]12", False),
    ("n-methyl-3-methylpiperidine", "CN1CCC[C@@H](C)C1", False),
    ("tertiary-amine", "CCN(C)[C@H](C)CO", False),
]

# Nitrogen in its usual environments, most beside a wedged centre.
NITROGENS = [
    ("tertiary-amine", "CCN(C)[C@H](C)CO"),
    ("quinuclidine-bridgehead", "O[C@@H]1CN2CCC1CC2"),
    ("quinine", "COc1ccc2nccc([C@@H](O)[C@@H]3C[C@@H]4CCN3C[C@@H]4C=C)c2c1"),
    ("tropane", "CN1[C@@H]2CC[C@H]1C[C@@H](O)C2"),
    ("amide", "CC(=O)N[C@@H](C)C(=O)O"),
    ("aniline", "Nc1ccc(cc1)[C@@H](C)O"),
    ("pyridine", "C[C@H](O)c1ccccn1"),
    ("pyrrole", "C[C@H](O)c1ccc[nH]1"),
    ("ammonium", "C[C@H]([NH3+])C(=O)[O-]"),
    ("quaternary-ammonium", "C[N+](C)(C)C[C@H](C)O"),
    ("nitro", "C[C@H](O)[N+](=O)[O-]"),
    ("n-oxide", "C[N+](C)([O-])[C@@H](C)CO"),
    ("pyridine-n-oxide", "C[C@H](O)c1cccc[n+]1[O-]"),
]


def cip_labels(mol):
    from rdkit.Chem import rdCIPLabeler
    rdCIPLabeler.AssignCIPLabels(mol)
    return {a.GetIdx() + 1: a.GetProp("_CIPCode") for a in mol.GetAtoms() if a.HasProp("_CIPCode")}


def mirror(mol):
    from rdkit.Geometry import Point3D
    conformer = mol.GetConformer()
    for i in range(mol.GetNumAtoms()):
        p = conformer.GetAtomPosition(i)
        conformer.SetAtomPosition(i, Point3D(-p.x, p.y, p.z))


def give_bridgeheads_their_hand(mol, numbers):
    """Each named bridgehead's hand as its coordinates show it. With three
    neighbours: the triple product of its bonds, in RDKit's order, positive
    when they turn counter-clockwise seen from the first (the implicit
    fourth last); with four: the signed volume of the neighbours, negative
    for the same turn."""
    from rdkit import Chem
    conformer = mol.GetConformer()
    for number in numbers:
        atom = mol.GetAtomWithIdx(number - 1)
        assert atom.GetDegree() in (3, 4)
        centre = conformer.GetAtomPosition(atom.GetIdx())
        v = [conformer.GetAtomPosition(b.GetOtherAtomIdx(atom.GetIdx())) - centre for b in atom.GetBonds()]
        if atom.GetDegree() == 4:
            v = [v[1] - v[0], v[2] - v[0], v[3] - v[0]]
        volume = v[0].DotProduct(v[1].CrossProduct(v[2])) * (1 if atom.GetDegree() == 3 else -1)
        atom.SetChiralTag(Chem.ChiralType.CHI_TETRAHEDRAL_CCW if volume > 0 else Chem.ChiralType.CHI_TETRAHEDRAL_CW)


def check_labels(quelmar, work):
    from rdkit import Chem
    from rdkit.Chem import AllChem
    lines = ["ofile-open " + quoted(os.path.join(work, "labels.txt"))]
    molecules = []
    for row in LABELS:
        name, smiles, phosphine = row[:3]
        bridgeheads = row[3] if len(row) > 3 else ()
        mirrored = len(row) > 4 and row[4]
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(mol, randomSeed=3) != 0:
            print("%s: RDKit cannot embed it: left out" % name)
            continue
        if mirrored:
            mirror(mol)
        Chem.AssignStereochemistryFrom3D(mol)
        give_bridgeheads_their_hand(mol, bridgeheads)
        path = os.path.join(work, name + ".mol")
        with open(path, "w") as f:
            f.write(Chem.MolToMolBlock(mol))
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(path), 'message "molecule %s"' % name]
        # The query of one atom's label prints the label of every atom.
        lines.append("chirality(1, 1)?")
        # Hydrogens are added after the SMILES's atoms: the numbers agree.
        molecules.append((name, Chem.MolFromSmiles(smiles) if phosphine else mol))
    lines.append("ofile-close")
    if not run_workbench(quelmar, work, lines, timeout=900):
        return 1
    ours = {}
    current = None
    with open(os.path.join(work, "labels.txt")) as f:
        for line in f:
            found = re.match(r"molecule (\S+)", line)
            if found:
                current = ours.setdefault(found.group(1), {})
                continue
            found = re.match(r'chirality\((\d+), 1\) = "?([^"\s]*)"?', line)
            if found and current is not None and found.group(2) in ("R", "S", "r", "s"):
                current[int(found.group(1))] = found.group(2)
    failures = []
    compared = 0
    for name, mol in molecules:
        if name not in ours:
            failures.append("%s: no labels read" % name)
            continue
        want = cip_labels(mol)
        have = ours[name]
        for atom in sorted(set(want) | set(have)):
            compared += 1
            label = want.get(atom, "none")
            got = have.get(atom, "none")
            if label != got:
                failures.append("%s: atom %d is %s, labelled %s" % (name, atom, label, got))
    print("%d molecules, %d atoms compared" % (len(molecules), compared))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def check_nitrogens(quelmar, work):
    from rdkit import Chem
    from rdkit.Chem import AllChem
    lines = []
    for name, smiles in NITROGENS:
        mol = Chem.MolFromSmiles(smiles)
        AllChem.Compute2DCoords(mol)
        Chem.WedgeMolBonds(mol, mol.GetConformer())
        with open(os.path.join(work, name + ".mol"), "w") as f:
            f.write(Chem.MolToMolBlock(mol))
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(os.path.join(work, name + ".mol")),
                  "menu-build-model-build", "file-format = mol",
                  "write-file " + quoted(os.path.join(work, name + ".built.mol"))]
    if not run_workbench(quelmar, work, lines, timeout=900):
        return 1
    failures = []
    for name, smiles in NITROGENS:
        drawn = Chem.MolFromMolFile(os.path.join(work, name + ".mol"))
        path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(path, removeHs=False, sanitize=False) if os.path.exists(path) else None
        if built is None:
            failures.append("%s: not built or not readable" % name)
            continue
        heavy = [a for a in built.GetAtoms() if a.GetAtomicNum() > 1]
        if len(heavy) != drawn.GetNumAtoms():
            failures.append("%s: %d heavy atoms built, %d drawn" % (name, len(heavy), drawn.GetNumAtoms()))
            continue
        # The file's atoms keep their numbers; hydrogens come after them.
        for atom in drawn.GetAtoms():
            if atom.GetSymbol() != "N":
                continue
            twin = built.GetAtomWithIdx(atom.GetIdx())
            hydrogens = sum(1 for n in twin.GetNeighbors() if n.GetAtomicNum() == 1)
            if twin.GetSymbol() != "N" or hydrogens != atom.GetTotalNumHs():
                failures.append("%s: nitrogen %d has %d hydrogens, %d expected" %
                                (name, atom.GetIdx() + 1, hydrogens, atom.GetTotalNumHs()))
        try:
            Chem.SanitizeMol(built)
        except Exception as error:  # RDKit raises several kinds
            failures.append("%s: the built molecule is not sound: %s" % (name, error))
            continue
        Chem.AssignStereochemistryFrom3D(built)
        want = cip_labels(Chem.Mol(drawn))
        have = cip_labels(Chem.RemoveHs(built))
        for atom, label in want.items():
            if have.get(atom) != label:
                failures.append("%s: atom %d is %s, built %s" % (name, atom, label, have.get(atom, "none")))
    print("%d molecules built" % len(NITROGENS))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("labels", "nitrogens"):
        print(__doc__)
        return 2
    try:
        from rdkit import RDLogger
        from rdkit.Chem import rdCIPLabeler  # noqa: F401
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    RDLogger.DisableLog("rdApp.*")
    mode, quelmar, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return check_labels(quelmar, work) if mode == "labels" else check_nitrogens(quelmar, work)


if __name__ == "__main__":
    sys.exit(main())
