#!/usr/bin/python3
"""Model Build's bonds to nitrogen, oxygen, sulfur, phosphorus and the
halogens, checked against RDKit's MMFF94 geometry.

  bond_length_oracles.py hetero QUELMAR WORK
      Draws each molecule of the table below as a flat 2-D MOL file (ring
      bonds in alternating single and double bonds, as drawing programs
      write them), opens it in the workbench, runs Model Build and saves
      it. Every bond between two heavy atoms of which one is not carbon, and
      every bond from nitrogen, oxygen or sulfur to hydrogen, must lie within
      0.05 A of the length MMFF94 gives it in RDKit's optimised conformer.

  bond_length_oracles.py list
      Prints the bond kinds the table covers (element, neighbour count and
      aromaticity of each end), one a line, with the molecules they occur in.

The library is an oracle only: the workbench runs once, headless, through
its real start-up. Exit status 77 when RDKit is missing.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chemistry_oracles import quoted, run_workbench  # noqa: E402

SKIP = 77
TOLERANCE = 0.05

# name, SMILES; grouped by the bonds they bring in.
MOLECULES = [
    # Amines, amides, imides, ureas
    ("methylamine", "CN"),
    ("triethylamine", "CCN(CC)CC"),
    ("piperidine", "C1CCNCC1"),
    ("n-methylacetamide", "CC(=O)NC"),
    ("n,n-dimethylformamide", "CN(C)C=O"),
    ("urea", "NC(N)=O"),
    ("benzamide", "NC(=O)c1ccccc1"),
    ("succinimide", "O=C1CCC(=O)N1"),
    # Anilines and aryl amides
    ("aniline", "Nc1ccccc1"),
    ("n,n-dimethylaniline", "CN(C)c1ccccc1"),
    ("acetanilide", "CC(=O)Nc1ccccc1"),
    # Alcohols, ethers, acids, esters, carbonyls
    ("ethanol", "CCO"),
    ("dimethyl-ether", "COC"),
    ("tetrahydrofuran", "C1CCOC1"),
    ("morpholine", "C1COCCN1"),
    ("methyl-vinyl-ether", "C=COC"),
    ("acetic-acid", "CC(=O)O"),
    ("methyl-acetate", "CC(=O)OC"),
    ("acetone", "CC(C)=O"),
    ("acetaldehyde", "CC=O"),
    ("phenol", "Oc1ccccc1"),
    ("anisole", "COc1ccccc1"),
    ("phenyl-acetate", "CC(=O)Oc1ccccc1"),
    ("methyl-benzoate", "COC(=O)c1ccccc1"),
    ("benzaldehyde", "O=Cc1ccccc1"),
    # Nitro, nitriles, imines, oximes, azo, hydrazines, hydroxylamines
    ("nitrobenzene", "[O-][N+](=O)c1ccccc1"),
    ("nitroethane", "CC[N+](=O)[O-]"),
    ("acetonitrile", "CC#N"),
    ("benzonitrile", "N#Cc1ccccc1"),
    ("n-methylethanimine", "C/C=N/C"),
    ("acetone-oxime", "CC(C)=NO"),
    ("acetone-o-methyloxime", "CC(C)=NOC"),
    ("e-azobenzene", "c1ccccc1/N=N/c1ccccc1"),
    ("1,2-dimethylhydrazine", "CNNC"),
    ("o-methylhydroxylamine", "CON"),
    ("n-methoxy-n-methylacetamide", "CC(=O)N(C)OC"),
    ("e-1-nitropropene", "C/C=C/[N+](=O)[O-]"),
    # Halogens
    ("fluoroethane", "CCF"),
    ("trifluoromethylbenzene", "FC(F)(F)c1ccccc1"),
    ("fluorobenzene", "Fc1ccccc1"),
    ("chloroethane", "CCCl"),
    ("chlorobenzene", "Clc1ccccc1"),
    ("bromoethane", "CCBr"),
    ("bromobenzene", "Brc1ccccc1"),
    ("vinyl-chloride", "C=CCl"),
    ("acetyl-chloride", "CC(Cl)=O"),
    ("dichloromethane", "ClCCl"),
    # Sulfur and phosphorus
    ("ethanethiol", "CCS"),
    ("dimethyl-sulfide", "CSC"),
    ("thioanisole", "CSc1ccccc1"),
    ("dimethyl-sulfoxide", "CS(C)=O"),
    ("methanesulfonamide", "CS(N)(=O)=O"),
    ("n-methylbenzenesulfonamide", "CNS(=O)(=O)c1ccccc1"),
    ("trimethyl-phosphate", "COP(=O)(OC)OC"),
    ("dimethyl-phenyl-phosphate", "COP(=O)(OC)Oc1ccccc1"),
    ("methyl-methanesulfonate", "COS(C)(=O)=O"),
    ("phenyl-methanesulfonate", "CS(=O)(=O)Oc1ccccc1"),
    # Aromatic rings of six and five atoms
    ("pyridine", "c1ccncc1"),
    ("pyrimidine", "c1cncnc1"),
    ("pyrrole", "c1cc[nH]c1"),
    ("n-methylpyrrole", "Cn1cccc1"),
    ("n-methylimidazole", "Cn1ccnc1"),
    ("pyrazole", "c1cn[nH]c1"),
    ("furan", "c1ccoc1"),
    ("thiophene", "c1ccsc1"),
    ("oxazole", "c1cocn1"),
    ("thiazole", "c1cscn1"),
    ("3,5-dimethylisoxazole", "Cc1cc(C)on1"),
    ("indole", "c1ccc2[nH]ccc2c1"),
    ("n-phenylpyrrole", "c1ccccc1n1cccc1"),
    ("benzimidazole", "c1nc2ccccc2[nH]1"),
    ("purine", "c1ncc2nc[nH]c2n1"),
    ("1-methyl-1,2,4-triazole", "c1nncn1C"),
    ("1-methylpyrazole", "c1cnn(C)c1"),
    ("isothiazole", "c1ccsn1"),
    ("2-pyridone", "O=c1cccc[nH]1"),
    # Drug-like molecules
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("paracetamol", "CC(=O)Nc1ccc(O)cc1"),
    ("nifedipine", "COC(=O)C1=C(C)NC(C)=C(C(=O)OC)C1c1ccccc1[N+](=O)[O-]"),
    ("sulfamethoxazole", "Cc1cc(NS(=O)(=O)c2ccc(N)cc2)no1"),
]


def judged(a, b):
    """Bonds judged here: heavy atoms of which one is not carbon, and
    hydrogens on nitrogen, oxygen and sulfur."""
    symbols = {a.GetSymbol(), b.GetSymbol()}
    if "H" in symbols:
        return bool(symbols & {"N", "O", "S"})
    return symbols != {"C"}


def end_kind(atom):
    return "%s%d%s" % (atom.GetSymbol(), atom.GetDegree(), "ar" if atom.GetIsAromatic() else "")


def bond_kind(bond):
    ends = sorted((end_kind(bond.GetBeginAtom()), end_kind(bond.GetEndAtom())))
    mark = {1.0: "-", 1.5: ":", 2.0: "=", 3.0: "#"}.get(bond.GetBondTypeAsDouble(), "~")
    return ends[0] + mark + ends[1]


def reference_of(smiles):
    """RDKit's model with hydrogens, and its MMFF94-optimised conformer (or
    None). The conformer is made on a copy: MMFF94's setup perceives
    aromaticity its own way, which would change the model's bonds."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    copy = Chem.Mol(mol)
    if AllChem.EmbedMolecule(copy, randomSeed=11) != 0:
        return mol, None
    if AllChem.MMFFOptimizeMolecule(copy, maxIters=2000) < 0:
        return mol, None
    return mol, copy.GetConformer()


def list_kinds():
    from rdkit import Chem
    kinds = {}
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        for bond in mol.GetBonds():
            if judged(bond.GetBeginAtom(), bond.GetEndAtom()):
                kinds.setdefault(bond_kind(bond), []).append(name)
    for kind in sorted(kinds):
        print("%-16s %s" % (kind, " ".join(sorted(set(kinds[kind])))))
    return 0


def check_hetero(quelmar, work):
    from rdkit import Chem, RDLogger
    from rdkit.Chem import AllChem
    RDLogger.DisableLog("rdApp.*")
    lines = []
    for name, smiles in MOLECULES:
        mol = Chem.MolFromSmiles(smiles)
        AllChem.Compute2DCoords(mol)
        drawn = os.path.join(work, name + ".mol")
        with open(drawn, "w") as f:
            f.write(Chem.MolToMolBlock(mol, kekulize=True))
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(drawn), "menu-build-model-build",
                  "file-format = mol", "write-file " + quoted(os.path.join(work, name + ".built.mol"))]
    if not run_workbench(quelmar, work, lines, timeout=900):
        return 1
    failures = []
    kinds = set()
    for name, smiles in MOLECULES:
        built_path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(built_path, removeHs=False) if os.path.exists(built_path) else None
        if built is None:
            failures.append("%s: not built or not readable" % name)
            continue
        if not built.GetConformer().Is3D():
            failures.append("%s: the built molecule is flat" % name)
            continue
        reference, ref = reference_of(smiles)
        if ref is None:
            print("%s: RDKit gives no MMFF94 conformer: left out" % name)
            continue
        full = built.GetSubstructMatch(reference)
        if not full:
            failures.append("%s: the built molecule is another molecule (%s)" % (name, Chem.MolToSmiles(built)))
            continue
        got = built.GetConformer()
        for bond in reference.GetBonds():
            a, b = bond.GetBeginAtom(), bond.GetEndAtom()
            if not judged(a, b):
                continue
            kinds.add(bond_kind(bond))
            want = (ref.GetAtomPosition(a.GetIdx()) - ref.GetAtomPosition(b.GetIdx())).Length()
            have = (got.GetAtomPosition(full[a.GetIdx()]) - got.GetAtomPosition(full[b.GetIdx()])).Length()
            if abs(want - have) > TOLERANCE:
                failures.append("%s: %s bond %s%d-%s%d is %.3f A, MMFF94 %.3f A" %
                                (name, bond_kind(bond), a.GetSymbol(), a.GetIdx() + 1, b.GetSymbol(),
                                 b.GetIdx() + 1, have, want))
    print("%d molecules, %d bond kinds judged" % (len(MOLECULES), len(kinds)))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def main():
    try:
        import rdkit  # noqa: F401
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    if len(sys.argv) == 2 and sys.argv[1] == "list":
        return list_kinds()
    if len(sys.argv) != 4 or sys.argv[1] != "hetero":
        print(__doc__)
        return 2
    quelmar, work = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return check_hetero(quelmar, work)


if __name__ == "__main__":
    sys.exit(main())
