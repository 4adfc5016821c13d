#!/usr/bin/python3
"""The reference side of the Orvel+ comparison: RDKit's MMFF94 (Debian
python3-rdkit) on a table of small molecules.

Usage: mmff_reference.py OUTPUT_FOLDER
Writes, per molecule, NAME.kvn (the molecule with its hydrogens and a
geometry embedded from a fixed seed, untyped) and one line of reference.txt:
  NAME atoms; then per atom its MMFF symbol and charge; then the energies
  stretch bend stretch-bend out-of-plane torsion vdw electrostatic (kcal/mol).
Answers 3 when RDKit is not installed.
"""

import glob
import os
import sys

MOLECULES = [
    ("ethane", "CC"),
    ("isobutane", "CC(C)C"),
    ("cyclohexane", "C1CCCCC1"),
    ("methanol", "CO"),
    ("ethanediol", "OCCO"),
    ("dimethyl-ether", "COC"),
    ("methoxyethanol", "COCCO"),
    ("tetrahydropyran", "C1CCOCC1"),
    ("methylamine", "CN"),
    ("trimethylamine", "CN(C)C"),
    ("piperidine", "C1CCNCC1"),
    ("morpholine", "C1COCCN1"),
    ("aminoethanol", "NCCO"),
    ("benzene", "c1ccccc1"),
    ("toluene", "Cc1ccccc1"),
    ("anisole", "COc1ccccc1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
    ("benzylamine", "NCc1ccccc1"),
    ("propylbenzene", "CCCc1ccccc1"),
    ("phenylethanol", "OCCc1ccccc1"),
    ("dioxane", "C1COCCO1"),
    ("methylpiperidine", "CN1CCCCC1"),
    ("hydroxylamine-ether", "CON(C)C"),
    ("peroxide", "COOC"),
    ("hydrazine", "CNNC"),
    ("cyclopropane", "C1CC1"),
    ("methylcyclopropane", "CC1CC1"),
    ("cyclobutane", "C1CCC1"),
    ("oxetane", "C1COC1"),
    ("chloromethane", "CCl"),
    ("dichlorofluoroethane", "CC(F)(Cl)Cl"),
    ("bromoiodopropane", "BrCCCI"),
    ("chlorobenzene", "Clc1ccccc1"),
    ("trifluorotoluene", "FC(F)(F)c1ccccc1"),
    ("ethanethiol", "CCS"),
    ("dimethyl-disulfide", "CSSC"),
    ("thioanisole", "CSc1ccccc1"),
    ("water", "O"),
    ("formaldehyde", "C=O"),
    ("acetone", "CC(C)=O"),
    ("acetaldehyde", "CC=O"),
    ("cyclohexanone", "O=C1CCCCC1"),
    ("chloroacetone", "ClCC(C)=O"),
    ("acetic-acid", "CC(=O)O"),
    ("methyl-acetate", "COC(C)=O"),
    ("methyl-acetamide", "CNC(C)=O"),
    ("dimethylformamide", "CN(C)C=O"),
    ("urea", "NC(N)=O"),
    ("ethylene", "C=C"),
    ("propene", "CC=C"),
    ("isobutene", "CC(C)=C"),
    ("cyclohexene", "C1=CCCCC1"),
    ("methyl-vinyl-ether", "COC=C"),
    ("acetylene", "C#C"),
    ("propyne", "CC#C"),
    ("acetonitrile", "CC#N"),
    ("benzyl-cyanide", "N#CCc1ccccc1"),
    ("methylsilane", "C[SiH3]"),
    ("tetramethylsilane", "C[Si](C)(C)C"),
    ("methoxymethylsilane", "C[SiH2]OC"),
    ("methylphosphine", "CP"),
    ("trimethylphosphine", "CP(C)C"),
    ("cyclopentane", "C1CCCC1"),
    ("methylcyclopentane", "CC1CCCC1"),
    ("tetrahydrofuran", "C1CCOC1"),
    ("dioxolane", "C1OCCO1"),
    ("pyrrolidine", "C1CCNC1"),
    ("methylpyrrolidine", "CN1CCCC1"),
    ("tetrahydrothiophene", "C1CCSC1"),
    ("cyclopentanol", "OC1CCCC1"),
    ("acetate", "CC(=O)[O-]"),
    ("methylammonium", "C[NH3+]"),
    ("tetramethylammonium", "C[N+](C)(C)C"),
    ("glycine-zwitterion", "[NH3+]CC(=O)[O-]"),
    ("pyrrole", "c1cc[nH]c1"),
    ("methylpyrrole", "Cn1cccc1"),
    ("furan", "c1ccoc1"),
    ("methylfuran", "Cc1ccco1"),
    ("thiophene", "c1ccsc1"),
    ("butadiene", "C=CC=C"),
    ("acrolein", "C=CC=O"),
    ("glyoxal", "O=CC=O"),
    ("methyl-acrylate", "C=CC(=O)OC"),
    ("vinylacetylene", "C=CC#C"),
    ("styrene", "C=Cc1ccccc1"),
    ("biphenyl", "c1ccc(cc1)-c1ccccc1"),
    ("benzaldehyde", "O=Cc1ccccc1"),
    ("acetophenone", "CC(=O)c1ccccc1"),
    ("benzoic-acid", "OC(=O)c1ccccc1"),
    ("benzamide", "NC(=O)c1ccccc1"),
    ("benzoate", "[O-]C(=O)c1ccccc1"),
    ("benzonitrile", "N#Cc1ccccc1"),
    ("phenylacetylene", "C#Cc1ccccc1"),
    ("phenylfuran", "c1ccc(cc1)-c1ccco1"),
    ("phenylpyrrole", "c1ccc(cc1)-n1cccc1"),
    ("acetylpyrrole", "CC(=O)n1cccc1"),
    ("aniline", "Nc1ccccc1"),
    ("methylaniline", "CNc1ccccc1"),
    ("acetanilide", "CC(=O)Nc1ccccc1"),
    ("dimethylvinylamine", "CN(C)C=C"),
    ("phenol", "Oc1ccccc1"),
    ("vinyl-alcohol", "OC=C"),
    ("methoxide", "C[O-]"),
    ("ethoxide", "CC[O-]"),
    ("phenoxide", "[O-]c1ccccc1"),
    ("ethanethiolate", "CC[S-]"),
    ("trimethyl-phosphate", "COP(=O)(OC)OC"),
    ("dimethyl-phosphate", "COP(=O)([O-])OC"),
    ("phosphoric-acid", "OP(=O)(O)O"),
    ("methylphosphonic-acid", "CP(=O)(O)O"),
    ("trimethylphosphine-oxide", "CP(C)(C)=O"),
    ("tetramethylphosphonium", "C[P+](C)(C)C"),
    ("imidazole", "c1c[nH]cn1"),
    ("methylimidazole", "Cn1ccnc1"),
    ("pyrazole", "c1cn[nH]c1"),
    ("oxazole", "c1cocn1"),
    ("isoxazole", "c1cnoc1"),
    ("thiazole", "c1cscn1"),
    ("indole", "c1ccc2[nH]ccc2c1"),
    ("benzimidazole", "c1ccc2[nH]cnc2c1"),
    ("benzofuran", "c1ccc2occc2c1"),
    ("pyridine", "c1ccncc1"),
    ("pyrimidine", "c1cncnc1"),
    ("pyrazine", "c1cnccn1"),
    ("methylpyridine", "Cc1ccccn1"),
    ("quinoline", "c1ccc2ncccc2c1"),
    ("pyridinium", "c1cc[nH+]cc1"),
    ("methylpyridinium", "C[n+]1ccccc1"),
    ("dimethyl-sulfoxide", "CS(C)=O"),
    ("methyl-phenyl-sulfoxide", "CS(=O)c1ccccc1"),
    ("dimethyl-sulfone", "CS(C)(=O)=O"),
    ("sulfolane", "C1CCS(=O)(=O)C1"),
    ("methanesulfonamide", "CS(N)(=O)=O"),
    ("methyl-methanesulfonamide", "CS(=O)(=O)NC"),
    ("toluenesulfonamide", "Cc1ccc(S(N)(=O)=O)cc1"),
    ("methanesulfonanilide", "CS(=O)(=O)Nc1ccccc1"),
    ("sulfamide", "NS(N)(=O)=O"),
    ("methanesulfonic-acid", "CS(=O)(=O)O"),
    ("methyl-methanesulfonate", "CS(=O)(=O)OC"),
    ("methanesulfonate", "CS(=O)(=O)[O-]"),
    ("dimethyl-sulfate", "COS(=O)(=O)OC"),
    ("methyl-sulfate", "COS(=O)(=O)[O-]"),
    ("acetone-methylimine", "CC(C)=NC"),
    ("acetone-imine", "CC(C)=N"),
    ("benzylidene-methylamine", "CN=Cc1ccccc1"),
    ("acetaldoxime", "CC=NO"),
    ("benzaldoxime", "ON=Cc1ccccc1"),
    ("acetone-hydrazone", "CC(C)=NN"),
    ("acetone-phenylhydrazone", "CC(C)=NNc1ccccc1"),
    ("tetrahydropyridine", "C1CCN=CC1"),
    ("acetamidine", "CC(=N)N"),
    ("guanidine", "NC(N)=N"),
    ("methylguanidine", "CN=C(N)N"),
    ("acetamidinium", "CC(N)=[NH2+]"),
    ("benzamidinium", "NC(=[NH2+])c1ccccc1"),
    ("guanidinium", "NC(N)=[NH2+]"),
    ("dimethylguanidinium", "CNC(=[NH2+])NC"),
    ("thioformaldehyde", "C=S"),
    ("thioacetone", "CC(C)=S"),
    ("cyclohexanethione", "S=C1CCCCC1"),
    ("thioacetamide", "CC(N)=S"),
    ("methyl-thioacetamide", "CC(=S)NC"),
    ("thiourea", "NC(N)=S"),
    ("nitrosomethane", "CN=O"),
    ("nitromethane", "C[N+](=O)[O-]"),
    ("nitrobenzene", "[O-][N+](=O)c1ccccc1"),
    ("methyl-phosphate-dianion", "COP(=O)([O-])[O-]"),
    ("methylphosphonate-dianion", "CP(=O)([O-])[O-]"),
    ("imidazolium", "c1c[nH+]c[nH]1"),
    ("dimethylimidazolium", "C[n+]1ccn(C)c1"),
    ("cyclopentene", "C1=CCCC1"),
    ("methylcyclopentene", "CC1=CCCC1"),
    ("methylenecyclopentane", "C=C1CCCC1"),
    ("cyclopentanone", "O=C1CCCC1"),
    ("cyclopentenone", "O=C1C=CCC1"),
    ("butyrolactone", "O=C1CCCO1"),
    ("pyrrolidone", "O=C1CCCN1"),
    ("pyrroline", "C1CC=NC1"),
    ("pyridine-N-oxide", "[O-][n+]1ccccc1"),
    ("methylpyridine-N-oxide", "Cc1cccc[n+]1[O-]"),
    ("trimethylamine-N-oxide", "C[N+](C)(C)[O-]"),
    ("methylmorpholine-N-oxide", "C[N+]1([O-])CCOCC1"),
    ("2-pyridone", "O=C1C=CC=CN1"),
    ("4-pyridone", "O=C1C=CNC=C1"),
    ("methyl-2-pyridone", "CN1C=CC=CC1=O"),
    ("2-pyranone", "O=C1C=CC=CO1"),
    ("4-pyranone", "O=C1C=COC=C1"),
    ("2-thiopyridone", "S=C1C=CC=CN1"),
    ("indane", "c1ccc2CCCc2c1"),
    ("indene", "C1C=Cc2ccccc21"),
    ("phthalane", "c1ccc2COCc2c1"),
    ("dihydrobenzofuran", "c1ccc2OCCc2c1"),
    ("indoline", "c1ccc2NCCc2c1"),
    ("indanone", "O=C1CCc2ccccc21"),
    ("phthalide", "O=C1OCc2ccccc21"),
    ("citalopram", "CN(C)CCCC1(OCc2cc(C#N)ccc21)c1ccc(F)cc1"),
    ("2-pyridone-aromatic", "c1cc[nH]c(=O)c1"),
    ("4-pyridone-aromatic", "O=c1cc[nH]cc1"),
    ("methyl-2-pyridone-aromatic", "Cn1ccccc1=O"),
    ("indolizine", "c1ccn2cccc2c1"),
    ("imidazopyridine", "c1ccn2ccnc2c1"),
    ("methylindolizine", "Cc1ccc2cccn2c1"),
    ("tetrahydroimidazopyridine", "C1CCn2ccnc2C1"),
    ("methaniminium", "C=[NH2+]"),
    ("dimethyliminium", "C=[N+](C)C"),
    ("methylethaniminium", "CC=[NH+]C"),
    ("methanesulfinate", "CS(=O)[O-]"),
    ("methyl-methanesulfinate", "CS(=O)OC"),
    ("methanesulfinic-acid", "CS(=O)O"),
    ("pyrazolium", "c1cc[nH+][nH]1"),
    ("benzenesulfinate", "[O-]S(=O)c1ccccc1"),
]

# Rings MMFF94 does not count aromatic, which RDKit reads aromatic: their
# files are written with single and double ring bonds, as a molecule file
# with a Kekule structure gives them to the workbench.
KEKULE = {"2-pyridone", "4-pyridone", "methyl-2-pyridone", "2-pyranone", "4-pyranone", "2-thiopyridone"}

TERMS = ["Bond", "Angle", "StretchBend", "Oop", "Torsion", "VdW", "Ele"]


def symbols():
    found = sorted(glob.glob("/usr/share/openbabel/*/mmffdef.par"))
    out = {}
    with open(found[-1], encoding="latin-1") as f:
        for line in f:
            w = line.split()
            if line.startswith(("*", "$")) or len(w) < 2:
                continue
            out.setdefault(int(w[1]), w[0])
    return out


def symbol(mol, atom, mmff_type, names):
    """MMFF94's symbol of the atom's type, as the workbench names it: the
    type's first symbol (so O2CM for the oxygens of a sulfinate), but for a
    terminal oxygen of the carboxylate oxygen's type the symbol of its
    setting: OP on the phosphorus and O2S on
    the sulfur of a neutral group (without a formal charge), O3S on the
    sulfur of a sulfonate or a sulfate monoanion, O2N on the nitrogen of a
    nitro group, OXN on that of an N-oxide, O3P on the phosphorus of a
    dianion."""
    if mmff_type == 32 and atom.GetDegree() == 1:
        p = atom.GetNeighbors()[0]
        charges = sum(o.GetFormalCharge() < 0 for o in p.GetNeighbors())
        charged = charges > 0
        if p.GetSymbol() == "P" and not charged:
            return "OP"
        if p.GetSymbol() == "P" and charges > 1:
            return "O3P"
        if p.GetSymbol() == "S" and p.GetDegree() == 3:
            return names[32]
        if p.GetSymbol() == "S":
            return "O3S" if charged else "O2S"
        if p.GetSymbol() == "N":
            return "OXN" if p.GetIsAromatic() or p.GetDegree() == 4 else "O2N"
    return names[mmff_type]


def main():
    try:
        from rdkit import Chem
        from rdkit.Chem import AllChem
        from rdkit.Chem import rdForceFieldHelpers as helpers
    except ImportError:
        return 3
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = symbols()
    lines = []
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        AllChem.EmbedMolecule(mol, randomSeed=20261215)
        conf = mol.GetConformer()
        written = Chem.Mol(mol)
        if name in KEKULE:
            Chem.Kekulize(written, clearAromaticFlags=True)
        with open(os.path.join(out, name + ".kvn"), "w") as f:
            f.write("forcefield orvel+\nmol 1 \"%s\"\n" % name)
            for a in written.GetAtoms():
                p = conf.GetAtomPosition(a.GetIdx())
                bonds = []
                for b in a.GetBonds():
                    order = {1.0: "s", 2.0: "d", 3.0: "t", 1.5: "a"}[b.GetBondTypeAsDouble()]
                    bonds.append("%d %s" % (b.GetOtherAtomIdx(a.GetIdx()) + 1, order))
                f.write("atom %d %s%d %s ** - 0 %.6f %.6f %.6f %d %s\n" % (
                    a.GetIdx() + 1, a.GetSymbol(), a.GetIdx() + 1, a.GetSymbol(), p.x, p.y, p.z, len(bonds),
                    " ".join(bonds)))
            f.write("endmol 1\n")
        props = helpers.MMFFGetMoleculeProperties(mol)
        words = [name, str(mol.GetNumAtoms())]
        for a in mol.GetAtoms():
            words += [symbol(mol, a, props.GetMMFFAtomType(a.GetIdx()), names),
                      "%.8f" % props.GetMMFFPartialCharge(a.GetIdx())]
        for term in TERMS:
            props = helpers.MMFFGetMoleculeProperties(mol)
            for other in TERMS:
                getattr(props, "SetMMFF%sTerm" % other)(other == term)
            ff = helpers.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0)
            words.append("%.10f" % ff.CalcEnergy())
        lines.append(" ".join(words))
    with open(os.path.join(out, "reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
