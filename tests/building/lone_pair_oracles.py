#!/usr/bin/python3
"""Stereo centres whose fourth place is a lone pair, through Model Build, checked against RDKit.

  lone_pair_oracles.py QUELMAR WORK
      Draws each molecule of the table (sulfoxides, sulfinates, a
      sulfinamide, sulfonium ions, phosphines and arsines, in chains and in
      rings, in both hands) twice: as a flat drawing with its wedges and as
      RDKit's 3-D model. The workbench opens each file, runs Model Build and
      writes the result; RDKit's CIP label of every centre of the built
      molecule must be the label of the drawing. Nitrogen beside them (an
      amine, a bridgehead) must keep its hydrogens and its bridgehead's
      label.

RDKit gives no label to a three-neighbour phosphorus or arsenic read from
3-D coordinates; the judge therefore puts a hydrogen where the lone pair
points before labelling. The lone pair and that hydrogen are both the lowest
of the four, so the label stays. The library is an oracle only: the
workbench runs once, headless, through its real start-up. Exit status 77
when RDKit is missing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chemistry_oracles import quoted, run_workbench  # noqa: E402

SKIP = 77

# name, SMILES of one hand (the mirror image is made from it).
MOLECULES = [
    ("methyl-p-tolyl-sulfoxide", "C[S@@](=O)c1ccc(C)cc1"),
    ("phenyl-p-tolyl-sulfoxide", "Cc1ccc(cc1)[S@](=O)c1ccccc1"),
    ("methyl-methanesulfinate", "C[S@@](=O)OC"),
    ("tert-butanesulfinamide", "CC(C)(C)[S@@](N)=O"),
    ("methionine-sulfoxide", "C[S@](=O)CC[C@H](N)C(=O)O"),
    ("esomeprazole", "COc1ccc2[nH]c(nc2c1)[S@@](=O)Cc1ncc(C)c(OC)c1C"),
    ("thiolane-oxide", "C[C@H]1CCC[S@@]1=O"),
    ("ethylmethylpropylsulfonium", "C[S@@+](CC)CCC"),
    ("methylphenylpropylphosphine", "CCC[P@@](C)c1ccccc1"),
    ("phospholane", "C[C@@H]1CCC[P@]1c1ccccc1"),
    ("dipamp-half", "COc1ccccc1[P@@](C)c1ccccc1"),
    ("methylphenylethylarsine", "CC[As@@](C)c1ccccc1"),
    ("sulfoxide-beside-an-amine", "CN(C)CC[S@@](=O)c1ccccc1"),
    ("sulfoxide-beside-a-bridgehead", "O=[S@@](C)C[C@@H]1CN2CCC1CC2"),
]

LONE_PAIR_ELEMENTS = (15, 16, 33, 34)


def mirror(smiles):
    return smiles.replace("@@", "\0").replace("@", "@@").replace("\0", "@")


def judged(mol):
    """RDKit's CIP labels of a molecule read from a file (3-D or wedged)."""
    from rdkit import Chem
    from rdkit.Chem import rdCIPLabeler
    from rdkit.Geometry import Point3D
    if mol.GetConformer().Is3D():
        editable = Chem.RWMol(mol)
        conformer = editable.GetConformer()
        for atom in mol.GetAtoms():
            if atom.GetAtomicNum() not in LONE_PAIR_ELEMENTS or atom.GetDegree() != 3:
                continue
            centre = conformer.GetAtomPosition(atom.GetIdx())
            away = Point3D(0, 0, 0)
            for neighbour in atom.GetNeighbors():
                away -= conformer.GetAtomPosition(neighbour.GetIdx()) - centre
            if away.Length() < 1e-3:
                continue
            away.Normalize()
            hydrogen = editable.AddAtom(Chem.Atom(1))
            editable.AddBond(atom.GetIdx(), hydrogen, Chem.BondType.SINGLE)
            conformer.SetAtomPosition(hydrogen, centre + away * 1.4)
            editable.GetAtomWithIdx(atom.GetIdx()).SetFormalCharge(atom.GetFormalCharge() + 1)
        mol = editable.GetMol()
        mol.UpdatePropertyCache(strict=False)
        Chem.AssignStereochemistryFrom3D(mol)
    rdCIPLabeler.AssignCIPLabels(mol)
    return {a.GetIdx(): a.GetProp("_CIPCode") for a in mol.GetAtoms() if a.HasProp("_CIPCode")}


def drawings(work):
    """Each molecule in both hands, flat with wedges and in 3-D: (tag, path, smiles)."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    made = []
    for name, smiles in MOLECULES:
        for hand, text in (("a", smiles), ("b", mirror(smiles))):
            flat = Chem.MolFromSmiles(text)
            AllChem.Compute2DCoords(flat)
            Chem.WedgeMolBonds(flat, flat.GetConformer())
            solid = Chem.AddHs(Chem.MolFromSmiles(text))
            if AllChem.EmbedMolecule(solid, randomSeed=11) != 0:
                print("%s: RDKit cannot embed it: left out" % name)
                continue
            for kind, mol in (("2d", flat), ("3d", solid)):
                tag = "%s-%s-%s" % (name, hand, kind)
                path = os.path.join(work, tag + ".mol")
                with open(path, "w") as f:
                    f.write(Chem.MolToMolBlock(mol))
                made.append((tag, path, text))
    return made


def check(quelmar, work):
    from rdkit import Chem
    made = drawings(work)
    lines = []
    for tag, path, _ in made:
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(path), "menu-build-model-build",
                  "file-format = mol", "write-file " + quoted(os.path.join(work, tag + ".built.mol"))]
    if not run_workbench(quelmar, work, lines, timeout=900):
        return 1
    failures = []
    centres = 0
    for tag, path, smiles in made:
        drawn = Chem.MolFromMolFile(path, removeHs=False)
        built_path = os.path.join(work, tag + ".built.mol")
        built = Chem.MolFromMolFile(built_path, removeHs=False) if os.path.exists(built_path) else None
        if built is None:
            failures.append("%s: not built or not readable" % tag)
            continue
        if not built.GetConformer().Is3D():
            failures.append("%s: the built molecule is flat" % tag)
            continue
        want = judged(drawn)
        # The file's atoms keep their numbers; hydrogens come after them.
        have = judged(built)
        if not any(drawn.GetAtomWithIdx(i).GetAtomicNum() in LONE_PAIR_ELEMENTS for i in want):
            failures.append("%s: RDKit finds no lone-pair centre in the drawing" % tag)
        for atom, label in want.items():
            centres += 1
            if have.get(atom) != label:
                failures.append("%s: atom %d (%s) is %s, built %s" % (
                    tag, atom + 1, drawn.GetAtomWithIdx(atom).GetSymbol(), label, have.get(atom, "none")))
        for atom in drawn.GetAtoms():
            if atom.GetSymbol() != "N":
                continue
            twin = built.GetAtomWithIdx(atom.GetIdx())
            hydrogens = sum(1 for n in twin.GetNeighbors() if n.GetAtomicNum() == 1)
            if hydrogens != atom.GetTotalNumHs(includeNeighbors=True):
                failures.append("%s: nitrogen %d has %d hydrogens, %d drawn" %
                                (tag, atom.GetIdx() + 1, hydrogens, atom.GetTotalNumHs(includeNeighbors=True)))
    print("%d files built, %d centres compared" % (len(made), centres))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    try:
        from rdkit import RDLogger
        from rdkit.Chem import rdCIPLabeler  # noqa: F401
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    RDLogger.DisableLog("rdApp.*")
    quelmar, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return check(quelmar, work)


if __name__ == "__main__":
    sys.exit(main())
