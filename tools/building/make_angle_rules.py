#!/usr/bin/python3
"""Writes building/angle_rule_table.h: the bond angles Model Build gives
at the centres whose geometry code (trigonal, tetrahedral) misses MMFF94's
geometry by several degrees: a carbonyl carbon's angles to its two other
neighbours (esters, acids, carboxylates, amides, ketones), a nitro
nitrogen's, an imine or oxime nitrogen's, the angle at an ether, ester or
hydroxyl oxygen and at a two-coordinate sulfur, those at sulfoxide and
sulfone sulfur, a phosphate's phosphorus, an open-chain double bond's
carbon, an amide's nitrogen and outside the ring at a saturated carbon of a
three-membered ring.

Each value is the angle at the lowest MMFF94 minimum of a small model
molecule: RDKit (Debian's python3-rdkit, BSD-3-Clause) embeds it ten times
and optimises each with its MMFF94, whose parameters are Halgren's published
tables (T. A. Halgren, J. Comput. Chem. 17, 490-641, 1996). Every centre of a
model molecule gives a row for each pair of its neighbours, keyed by the
centre's kind and the kinds of all its neighbours (the same classes the
builder draws, building/angle_rules.cpp); the first model molecule that gives
a key holds it. A trigonal centre's three angles are written to sum to 360
degrees, so that the builder places it planar; one that MMFF94 leaves out of
its plane is left out. At the carbon of an
open-chain double bond a heavy neighbour cis to a heavy atom across the bond
is told from one that is not: the two crowd each other and open their
angles to the bond (MMFF94's (Z)-2-butene C=C-C 127.9 degrees, (E) 124.0).
At a saturated carbon of a three-membered ring and at the amide nitrogen of
a five-membered one a ring neighbour is told from one outside the ring
(methyloxirane's C-C-O 114.5 outside the ring, N-methylpyrrolidone's
outside C-N-C 122-123); the ring's own angles get no row.

Use: /usr/bin/python3 tools/building/make_angle_rules.py OUTPUT.h
"""
import sys

# Model molecules, simplest first; a comment names what each stands for.
MODELS = [
    # carbonyl carbons
    ("O=C", "formaldehyde"),
    ("CC=O", "acetaldehyde"),
    ("CC(C)=O", "acetone, ketones"),
    ("O=Cc1ccccc1", "benzaldehyde"),
    ("CC(=O)c1ccccc1", "acetophenone, enones"),
    ("O=C(c1ccccc1)c1ccccc1", "benzophenone"),
    ("CC(=O)C(C)=O", "biacetyl, 1,2-diketones"),
    ("OC=O", "formic acid"),
    ("CC(=O)O", "acetic acid"),
    ("OC(=O)c1ccccc1", "benzoic acid, conjugated acids"),
    ("COC=O", "methyl formate"),
    ("CC(=O)OC", "methyl acetate, esters and lactones"),
    ("COC(=O)c1ccccc1", "methyl benzoate, conjugated esters"),
    ("[O-]C=O", "formate"),
    ("CC(=O)[O-]", "acetate"),
    ("[O-]C(=O)c1ccccc1", "benzoate"),
    ("CNC=O", "N-methylformamide"),
    ("CNC(C)=O", "N-methylacetamide, amides and lactams"),
    ("CNC(=O)c1ccccc1", "N-methylbenzamide"),
    ("NC(N)=O", "urea"),
    ("COC(N)=O", "methyl carbamate"),
    ("NC(=O)O", "carbamic acid"),
    ("COC(=O)OC", "dimethyl carbonate"),
    ("CSC(C)=O", "S-methyl thioacetate"),
    ("CC(=O)OC(C)=O", "acetic anhydride"),
    ("CC(=O)Oc1ccccc1", "phenyl acetate"),
    # amide nitrogens
    ("CNC(C)=O", "N-methylacetamide"),
    ("CC(N)=O", "acetamide"),
    ("CN(C)C(C)=O", "N,N-dimethylacetamide"),
    ("CC(=O)Nc1ccccc1", "acetanilide"),
    ("CC(=O)N(C)c1ccccc1", "N-methylacetanilide"),
    ("CC(=O)NC(C)=O", "diacetamide, imides"),
    ("CC(=O)N(C)C(C)=O", "N-methyldiacetamide"),
    # amide nitrogens of five-membered rings: the angles outside the ring
    ("CN1CCCC1=O", "N-methylpyrrolidone, lactams"),
    ("O=C1CCCN1", "2-pyrrolidinone"),
    ("O=C1CCCN1c1ccccc1", "1-phenylpyrrolidin-2-one"),
    ("O=C1CCC(=O)N1", "succinimide, imides"),
    ("CN1C(=O)CCC1=O", "N-methylsuccinimide"),
    ("CC(=O)N1CCCC1", "1-acetylpyrrolidine, prolyl amides"),
    # carbons of open-chain double bonds, their neighbours cis to a heavy
    # atom across the bond or not
    ("C=CC", "propene"),
    ("C/C=C\\C", "(Z)-2-butene"),
    ("CC(C)=C", "isobutene"),
    ("CC(C)=CC", "2-methyl-2-butene"),
    ("CC(C)=C(C)C", "2,3-dimethyl-2-butene"),
    ("C=CC(=O)O", "acrylic acid, conjugated carbonyls"),
    ("C/C=C\\C(=O)O", "(Z)-crotonic acid"),
    ("C=C(C)C(=O)O", "methacrylic acid"),
    ("C/C=N/O", "(E)-acetaldoxime"),
    ("C/C=N\\O", "(Z)-acetaldoxime"),
    ("CC(C)=NO", "acetone oxime"),
    ("CC(C)=N", "acetone imine"),
    # saturated carbons of three-membered rings: the angles outside the ring
    ("C1CC1", "cyclopropane"),
    ("CC1CC1", "methylcyclopropane"),
    ("CC1(C)CC1", "1,1-dimethylcyclopropane"),
    ("C1CO1", "oxirane"),
    ("CC1CO1", "methyloxirane, epoxides"),
    ("CC1(C)CO1", "2,2-dimethyloxirane"),
    ("C1CN1", "aziridine"),
    ("CC1CN1", "2-methylaziridine"),
    # nitro nitrogens
    ("C[N+](=O)[O-]", "nitromethane"),
    ("[O-][N+](=O)c1ccccc1", "nitrobenzene"),
    # imine nitrogens
    ("CC(C)=N", "acetone imine"),
    ("CN=C(C)C", "N-methyl imine"),
    ("CC(C)=Nc1ccccc1", "N-phenyl imine"),
    ("CC(C)=NO", "acetone oxime"),
    ("CON=C(C)C", "acetone O-methyloxime"),
    ("CC(C)=NN", "acetone hydrazone"),
    ("C/N=N/C", "azomethane"),
    ("c1ccc(/N=N/c2ccccc2)cc1", "azobenzene"),
    ("CC(C)=NN=C(C)C", "acetone azine"),
    # oxygens with two neighbours
    ("CO", "methanol"),
    ("COC", "dimethyl ether"),
    ("COc1ccccc1", "anisole, aryl and vinyl ethers"),
    ("Oc1ccccc1", "phenol"),
    ("c1ccc(Oc2ccccc2)cc1", "diphenyl ether"),
    ("COOC", "dimethyl peroxide"),
    ("COP(=O)(OC)OC", "trimethyl phosphate"),
    ("COS(C)(=O)=O", "methyl methanesulfonate"),
    ("COS(=O)(=O)OC", "dimethyl sulfate"),
    ("CS(=O)(=O)O", "methanesulfonic acid"),
    # sulfur
    ("CS", "methanethiol"),
    ("CSC", "dimethyl sulfide"),
    ("CSc1ccccc1", "thioanisole, aryl and vinyl sulfides"),
    ("Sc1ccccc1", "thiophenol"),
    ("c1ccc(Sc2ccccc2)cc1", "diphenyl sulfide"),
    ("CSSC", "dimethyl disulfide"),
    ("CS(C)=O", "dimethyl sulfoxide"),
    ("CS(=O)c1ccccc1", "methyl phenyl sulfoxide"),
    ("CS(C)(=O)=O", "dimethyl sulfone"),
    ("CS(=O)(=O)c1ccccc1", "methyl phenyl sulfone"),
    ("CS(N)(=O)=O", "methanesulfonamide"),
    ("NS(=O)(=O)c1ccccc1", "benzenesulfonamide"),
    ("CS(=O)(=O)[O-]", "methanesulfonate"),
    # phosphorus
    ("COP(=O)(OC)OC", "trimethyl phosphate"),
    ("COP(C)(=O)OC", "dimethyl methylphosphonate"),
    ("CP(C)(C)=O", "trimethylphosphine oxide"),
    ("COP(=O)([O-])OC", "dimethyl phosphate"),
]

HALOGENS = (9, 17, 35, 53)


def covalent(atom):
    return [b.GetOtherAtom(atom) for b in atom.GetBonds()]


def order(mol, a, b):
    return mol.GetBondBetweenAtoms(a.GetIdx(), b.GetIdx()).GetBondTypeAsDouble()


def terminal_oxygen(atom):
    return atom.GetAtomicNum() == 8 and atom.GetDegree() == 1


def centre_kind(mol, atom):
    """The builder's kind of centre, or None."""
    z, ns = atom.GetAtomicNum(), covalent(atom)
    orders = [order(mol, atom, n) for n in ns]
    doubles = [n for n, o in zip(ns, orders) if o == 2.0]
    others_single = all(o == 1.0 for n, o in zip(ns, orders) if o != 2.0)
    if z == 6 and len(ns) == 3 and len(doubles) == 1 and terminal_oxygen(doubles[0]) and others_single:
        return "kCarbonyl"
    if z == 6 and len(ns) == 4 and atom.IsInRingSize(3) and mol.GetRingInfo().NumAtomRings(atom.GetIdx()) == 1:
        return "kThreeRing"
    if z == 6 and len(ns) == 3 and len(doubles) == 1 and doubles[0].GetAtomicNum() in (6, 7) and others_single \
            and not any(mol.GetRingInfo().IsBondInRingOfSize(
                mol.GetBondBetweenAtoms(atom.GetIdx(), doubles[0].GetIdx()).GetIdx(), n) for n in range(3, 7)):
        return "kAlkene"
    if z == 7 and len(ns) == 3 and len(doubles) == 1 and terminal_oxygen(doubles[0]) and others_single:
        return "kNitro"
    if z == 7 and len(ns) == 2 and len(doubles) == 1 and others_single and atom.GetFormalCharge() == 0:
        return "kImine"
    if z == 7 and len(ns) == 3 and all(o == 1.0 for o in orders) and atom.GetFormalCharge() == 0 and \
            any(end_kind(mol, n, atom) == "kAcyl" for n in ns):
        ring = mol.GetRingInfo()
        if ring.NumAtomRings(atom.GetIdx()) == 1 and atom.IsInRingSize(5):
            return "kFiveRingAmide"
        return "kAmide"
    if z in (8, 16) and len(ns) == 2 and all(o == 1.0 for o in orders) and atom.GetFormalCharge() == 0:
        return "kOxygen" if z == 8 else "kSulfur"
    oxygens = sum(1 for n in ns if terminal_oxygen(n))
    if z == 16 and len(ns) == 3 and oxygens == 1:
        return "kSulfinyl"
    if z == 16 and len(ns) == 4 and oxygens >= 2:
        return "kSulfonyl"
    if z == 15 and len(ns) == 4 and oxygens >= 1:
        return "kPhosphoryl"
    return None


def alkene_end_kind(mol, conf, end, centre):
    """The kind of a neighbour of a double bond's carbon: the partner, a
    hydrogen, an acyl carbon or another heavy atom, each cis to a heavy atom
    across the bond or not."""
    if order(mol, centre, end) == 2.0:
        return {6: "kDoubleCarbon", 7: "kDoubleNitrogen"}[end.GetAtomicNum()]
    if end.GetAtomicNum() == 1:
        return "kHydrogen"
    from rdkit.Chem import rdMolTransforms as T
    partner = next(n for n in covalent(centre) if order(mol, centre, n) == 2.0)
    acyl = end_kind(mol, end, centre) == "kAcyl"
    for s in covalent(partner):
        if s.GetIdx() != centre.GetIdx() and s.GetAtomicNum() > 1 and \
                abs(T.GetDihedralDeg(conf, end.GetIdx(), centre.GetIdx(), partner.GetIdx(), s.GetIdx())) < 90.0:
            return "kAcylCis" if acyl else "kHeavyCis"
    return "kAcyl" if acyl else "kHeavy"


def three_ring_end_kind(mol, end, centre):
    """The kind of a neighbour of a three-membered ring's saturated carbon:
    a ring carbon, a ring nitrogen or oxygen, a hydrogen or another heavy
    atom outside the ring."""
    if mol.GetBondBetweenAtoms(end.GetIdx(), centre.GetIdx()).IsInRingSize(3):
        return "kRingCarbon" if end.GetAtomicNum() == 6 else "kRingHetero"
    return "kHydrogen" if end.GetAtomicNum() == 1 else "kHeavy"


def five_ring_end_kind(mol, end, centre):
    """The kind of a neighbour of a five-membered ring's amide nitrogen: an
    acyl carbon, another carbon or another atom of the ring, or outside it
    its kind as elsewhere."""
    if mol.GetBondBetweenAtoms(end.GetIdx(), centre.GetIdx()).IsInRingSize(5):
        if end_kind(mol, end, centre) == "kAcyl":
            return "kRingAcyl"
        return "kRingCarbon" if end.GetAtomicNum() == 6 else "kRingHetero"
    return end_kind(mol, end, centre)


def end_kind(mol, end, centre):
    """The builder's kind of a centre's neighbour, or None."""
    z, o, d = end.GetAtomicNum(), order(mol, centre, end), end.GetDegree()
    if o == 2.0:
        if z == 6:
            return "kDoubleCarbon"
        if z == 7:
            return "kDoubleNitrogen"
        return "kOxo" if terminal_oxygen(end) else None
    if o != 1.0:
        return None
    if z == 1:
        return "kHydrogen"
    if z == 6:
        if d == 4:
            return "kAlkyl"
        if d == 3:
            acyl = any(order(mol, end, n) == 2.0 and n.GetAtomicNum() in (7, 8, 16) for n in covalent(end))
            return "kAcyl" if acyl else "kEne"
        return "kYne" if d == 2 else None
    if z == 7:
        return {3: "kAmino", 2: "kImino"}.get(d)
    if z == 8:
        if d == 1:
            return "kOxide"
        if d == 2:
            return "kHydroxyl" if any(n.GetAtomicNum() == 1 for n in covalent(end)) else "kEther"
        return None
    if z == 16:
        return "kSulfurEnd"
    if z == 15:
        return "kPhosphorus"
    return "kHalogen" if z in HALOGENS else None


def lowest_minimum(smiles):
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    ids = list(AllChem.EmbedMultipleConfs(mol, numConfs=10, randomSeed=42, numThreads=1))
    results = AllChem.MMFFOptimizeMoleculeConfs(mol, maxIters=20000, numThreads=1)
    best = min(range(len(ids)), key=lambda i: results[i][1])
    Chem.Kekulize(mol, clearAromaticFlags=True)
    return mol, ids[best]


def rows():
    from rdkit.Chem import rdMolTransforms as T
    table = {}  # (centre, sorted ends) -> {(a, c): [angles]}, model
    order_of_keys = []
    for smiles, what in MODELS:
        mol, conformer = lowest_minimum(smiles)
        conf = mol.GetConformer(conformer)
        found = {}
        for atom in mol.GetAtoms():
            kind = centre_kind(mol, atom)
            # A small ring's angles are its own (the builder asks the table
            # for none of them).
            if kind is None or (kind not in ("kThreeRing", "kFiveRingAmide") and
                                any(atom.IsInRingSize(n) for n in (3, 4, 5))):
                continue
            ns = covalent(atom)
            if kind == "kAlkene":
                kinds = [alkene_end_kind(mol, conf, n, atom) for n in ns]
            elif kind == "kThreeRing":
                kinds = [three_ring_end_kind(mol, n, atom) for n in ns]
            elif kind == "kFiveRingAmide":
                kinds = [five_ring_end_kind(mol, n, atom) for n in ns]
            else:
                kinds = [end_kind(mol, n, atom) for n in ns]
            if None in kinds:
                continue
            key = (kind, tuple(sorted(kinds)))
            if key in table:
                continue
            pairs = found.setdefault(key, {})
            for i in range(len(ns)):
                for j in range(i + 1, len(ns)):
                    if kinds[i].startswith("kRing") and kinds[j].startswith("kRing"):
                        continue
                    pair = tuple(sorted((kinds[i], kinds[j])))
                    angle = T.GetAngleDeg(conf, ns[i].GetIdx(), atom.GetIdx(), ns[j].GetIdx())
                    pairs.setdefault(pair, []).append(angle)
        for key, pairs in found.items():
            table[key] = ({pair: sum(v) / len(v) for pair, v in pairs.items()}, smiles, what)
            order_of_keys.append(key)
    return [(key,) + table[key] for key in order_of_keys]


def slot_pairs(ends):
    """The kind pairs of a centre's angles, one for each pair of its
    neighbours (a kind pair appears twice where two neighbours share a
    kind)."""
    return [tuple(sorted((ends[i], ends[j]))) for i in range(len(ends)) for j in range(i + 1, len(ends))]


TRIGONAL = ("kCarbonyl", "kNitro", "kAlkene", "kAmide")


def planar(key, pairs):
    """The centre's angles rounded to 0.1 degree; a trigonal centre's three
    sum to 360, the one angle that no other pair of its neighbours shares
    (the widest of those) taking what the others leave. None for a
    trigonal centre that MMFF94 leaves more than 2 degrees out of its plane
    (acetamide's pyramidal NH2): the builder keeps such a centre planar at
    its code's angles."""
    values = {pair: round(v, 1) for pair, v in pairs.items()}
    if key[0] not in TRIGONAL:
        return values
    slots = slot_pairs(key[1])
    total = sum(pairs[p] for p in slots)
    if abs(total - 360.0) > 2.0:
        return None
    single = [p for p in values if slots.count(p) == 1]
    widest = max(single, key=lambda p: values[p])
    values[widest] = round(360.0 - sum(values[p] for p in slots if p != widest), 1)
    return values


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        import rdkit  # noqa: F401
    except ImportError:
        print("RDKit (python3-rdkit) is missing")
        return 77
    lines = ["// Made by tools/building/make_angle_rules.py from RDKit's MMFF94 (python3-rdkit);",
             "// do not edit. Each value is the angle at the lowest MMFF94 minimum of the",
             "// model molecule named above its rows.",
             "#pragma once", "",
             '#include "building/angle_rule_kinds.h"',
             '#include "building/building_namespace.h"', "",
             "namespace building {", "",
             "inline constexpr TableAngle kTableAngles[] = {"]
    last = None
    for key, pairs, smiles, what in rows():
        centre, ends = key
        padded = list(ends) + ["kNone"] * (4 - len(ends))
        values = planar(key, pairs)
        if values is None:
            continue
        if smiles != last:
            lines.append("    // %s: %s" % (what, smiles))
            last = smiles
        for (a, c), value in sorted(values.items()):
            lines.append("    {AngleCentre::%s, {%s}, AngleEnd::%s, AngleEnd::%s, %.1f}," %
                         (centre, ", ".join("AngleEnd::" + e for e in padded), a, c, value))
    lines += ["};", "", "}  // namespace building", ""]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
