#!/usr/bin/python3
"""Model Build and the PDB files checked against independent libraries.

  chemistry_oracles.py stereo QUELMAR WORK
      Draws a varied set of molecules as 2-D MOL files with wedges (and some
      as 3-D MOL files), opens each in the workbench, runs Model Build and
      saves it. Every stereo centre's CIP label and every double bond's E/Z
      that the drawing gives must survive, as RDKit reads them; bonds between
      carbons and from carbon to hydrogen, and the bonds of hypervalent and
      charged groups, must lie near RDKit's MMFF94 lengths; in fused and
      bridged ring systems and in crowded molecules no two atoms three or
      more bonds apart may be closer than a real conformer puts them; and no
      build may report faulty atoms.

  chemistry_oracles.py pdb QUELMAR WORK
      Opens every PDB entry that Debian packages ship on the machine (and
      every mmCIF entry, written as PDB by gemmi) and writes it back; gemmi
      must read the same chains, residue names, numbers, insertion codes,
      heavy-atom coordinates and order of residues (of the first model) in
      both files.

  chemistry_oracles.py pdb-entries QUELMAR WORK
      The same for the entries named in ENTRIES and SWEEP_FINDS alone:
      proteins, nucleic acids, ensembles and hetero groups, and the entries
      on which the sweep over every entry found its faults; a few dozen
      times quicker than every entry on the machine.

The libraries are oracles only: the workbench runs once per mode, headless,
through its real start-up. Exit status 77 when a library is missing.
"""
import gzip
import os
import shutil
import subprocess
import sys

SKIP = 77

# name, SMILES (stereo as drawn), whether the file is 3-D
MOLECULES = [
    ("l-alanine", "C[C@H](N)C(=O)O", False),
    ("d-alanine", "C[C@@H](N)C(=O)O", False),
    ("s-ibuprofen", "CC(C)Cc1ccc(cc1)[C@H](C)C(=O)O", False),
    ("d-glucose", "OC[C@H]1O[C@H](O)[C@H](O)[C@@H](O)[C@@H]1O", False),
    ("z-2-butene", "C/C=C\\C", False),
    ("e-2-butene", "C/C=C/C", False),
    ("z-2-butene-3d", "C/C=C\\C", True),
    ("e-stilbene", "c1ccccc1/C=C/c1ccccc1", False),
    ("z-stilbene", "c1ccccc1/C=C\\c1ccccc1", False),
    ("e-1,2-dicyclohexylethene", "C1CCCCC1/C=C/C1CCCCC1", False),
    ("e-cinnamic-acid", "OC(=O)/C=C/c1ccccc1", False),
    ("cis-1,2-dimethylcyclohexane", "C[C@H]1CCCC[C@H]1C", False),
    ("trans-1,2-dimethylcyclohexane", "C[C@H]1CCCC[C@@H]1C", False),
    ("l-threonine", "C[C@@H](O)[C@H](N)C(=O)O", False),
    ("l-isoleucine", "CC[C@H](C)[C@H](N)C(=O)O", False),
    ("l-serine-3d", "OC[C@H](N)C(=O)O", True),
    ("r-2-butanol", "CC[C@@H](C)O", False),
    ("s-2-butanol-3d", "CC[C@H](C)O", True),
    ("r-limonene", "CC1=CC[C@@H](CC1)C(=C)C", False),
    ("l-menthol", "CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O", False),
    ("s-lactic-acid", "C[C@H](O)C(=O)O", False),
    ("r-glyceraldehyde", "OC[C@@H](O)C=O", False),
    ("fumaric-acid", "OC(=O)/C=C/C(=O)O", False),
    ("maleic-acid", "OC(=O)/C=C\\C(=O)O", False),
    ("z-2-pentene", "CC/C=C\\C", False),
    ("e-crotonaldehyde", "C/C=C/C=O", False),
    ("z-1,2-dichloroethene", "Cl/C=C\\Cl", False),
    ("e-1,2-dichloroethene-3d", "Cl/C=C/Cl", True),
    ("oleic-fragment", "CCCC/C=C\\CCCC(=O)O", False),
    ("s-naproxen", "COc1ccc2cc(ccc2c1)[C@H](C)C(=O)O", False),
    ("r-thalidomide-core", "O=C1CC[C@@H](N2C(=O)c3ccccc3C2=O)C(=O)N1", False),
    ("l-proline", "OC(=O)[C@@H]1CCCN1", False),
    ("s-nicotine", "CN1CCC[C@H]1c1cccnc1", False),
    ("r-carvone", "CC1=CC[C@@H](CC1=O)C(=C)C", False),
]

# Fused and bridged ring systems: besides their stereo and bond lengths, no
# two atoms three or more bonds apart may come closer than a real conformer
# puts them.
RING_SYSTEMS = [
    ("5a-androstane", "C[C@]12CCC[C@H]1[C@@H]1CC[C@H]3CCCC[C@]3(C)[C@H]1CC2", False),
    ("cholesterol", "C[C@H](CCCC(C)C)[C@H]1CC[C@@H]2[C@@]1(CC[C@H]3[C@H]2CC=C4[C@@]3(CC[C@@H](C4)O)C)C", False),
    ("cholesterol-3d", "C[C@H](CCCC(C)C)[C@H]1CC[C@@H]2[C@@]1(CC[C@H]3[C@H]2CC=C4[C@@]3(CC[C@@H](C4)O)C)C", True),
    ("morphine", "CN1CC[C@]23[C@@H]4[C@H]1CC5=C2C(=C(C=C5)O)O[C@H]3[C@H](C=C4)O", False),
    # A peroxide bridge across a seven-membered ring, and seven fused rings:
    # the first fit of either tangles, whatever hand its start has.
    ("artemisinin", "C[C@@H]1CC[C@H]2[C@@H](C)C(=O)O[C@@H]3O[C@@]4(C)CC[C@@H]1[C@]32OO4", False),
    ("strychnine", "C1CN2CC3=CCO[C@H]4CC(=O)N5[C@H]6[C@H]4[C@H]3C[C@H]2[C@@]61C7=CC=CC=C75", False),
]

# Crowded molecules drawn flat ((Z)-stilbene of the first table among them):
# built in the plane of the drawing, their rings or groups would sit on each
# other. Besides their stereo and bonds, no
# two hydrogens three or more bonds apart may come closer than 1.8 A (nor
# heavy atoms closer than 2.2 A), and the build must report no faulty atoms.
CROWDED = [
    ("quinine", "COc1ccc2nccc([C@@H](O)[C@@H]3C[C@@H]4CCN3C[C@@H]4C=C)c2c1"),
    ("tamoxifen", "CC/C(=C(\\c1ccccc1)/c1ccc(OCCN(C)C)cc1)/c1ccccc1"),
    ("2,2'-dimethylbiphenyl", "Cc1ccccc1-c1ccccc1C"),
    ("2,2'-dichlorobiphenyl", "Clc1ccccc1-c1ccccc1Cl"),
    ("tri-tert-butylmethane", "CC(C)(C)C(C(C)(C)C)C(C)(C)C"),
    ("2',6'-dimethylacetanilide", "CC(=O)Nc1c(C)cccc1C"),
]

# Molecules drawn flat whose chains or rings fold onto themselves when built
# as drawn: two chain hydrogens of prostaglandin E2, cefalexin's amide oxygen
# on a phenyl hydrogen, the hydrogens across cis-cyclodecene's ring. Besides
# their stereo and bonds, no two hydrogens three or more bonds apart may come
# closer than 1.8 A, no hydrogen closer than 2.0 A to a nitrogen or an
# oxygen, no two heavy atoms closer than 2.5 A; and the build must report no
# faulty atoms.
CONTACTS = [
    ("prostaglandin-e2", "CCCCC[C@H](O)/C=C/[C@H]1[C@H](O)CC(=O)[C@@H]1C/C=C\\CCCC(=O)O"),
    ("cefalexin", "CC1=C(N2[C@@H]([C@@H](C2=O)NC(=O)[C@@H](c3ccccc3)N)SC1)C(=O)O"),
    ("cis-cyclodecene", "C1CCC/C=C\\CCCC1"),
]

# Hypervalent and charged groups: besides the bonds between carbons and
# hydrogens, their terminal oxygens and the hydrogens of a charged nitrogen
# must lie near MMFF94's lengths.
GROUPS = [
    ("nitromethane", "C[N+](=O)[O-]"),
    ("dimethyl-sulfone", "CS(C)(=O)=O"),
    ("methanesulfonate", "CS(=O)(=O)[O-]"),
    ("trimethyl-phosphate", "COP(=O)(OC)OC"),
    ("acetate", "CC(=O)[O-]"),
    ("methylammonium", "C[NH3+]"),
    ("glycine-zwitterion", "[NH3+]CC(=O)[O-]"),
]

# Fused and substituted saturated rings whose stereo is relative (no CIP
# label): the built molecule must have the drawing's isomeric SMILES, and
# every saturated six-ring must be a chair (ring torsions of 40 to 75
# degrees, alternating in sign).
RING_STEREO = [
    ("cis-decalin", "C1CC[C@H]2CCCC[C@H]2C1"),
    ("trans-decalin", "C1CC[C@H]2CCCC[C@@H]2C1"),
    ("trans-1,4-dimethylcyclohexane", "C[C@H]1CC[C@H](C)CC1"),
    ("cis-1,4-dimethylcyclohexane", "C[C@H]1CC[C@@H](C)CC1"),
]

# Real entries: (Debian package, path). Gzipped ones are unpacked first.
# (The test copy of 1A8O in python-biopython-doc is left out: its atom serials
# repeat, so its CONECT records name other atoms than the entry's.)
ENTRIES = [
    ("freesasa", "/usr/share/freesasa/test-data/1ubq.pdb"),
    ("freesasa", "/usr/share/freesasa/test-data/1a0q.pdb"),
    ("freesasa", "/usr/share/freesasa/test-data/1d3z.pdb"),
    ("freesasa", "/usr/share/freesasa/test-data/2jo4.pdb"),
    ("libball1.5-data", "/usr/share/BALL-1.5/structures/1A1F.pdb"),
    ("libball1.5-data", "/usr/share/BALL-1.5/structures/bpti.pdb"),
    ("pymol-data", "/usr/share/pymol/data/tut/1hpv.pdb"),
    ("pymol-data", "/usr/share/pymol/test/dat/1tii.pdb"),
    ("pymol-data", "/usr/share/pymol/test/dat/3al1.pdb"),
    ("pymol-data", "/usr/share/pymol/test/dat/il2.pdb"),
    ("pymol-data", "/usr/share/pymol/test/dat/pept.pdb"),
    ("pdb2pqr-doc", "/usr/share/doc/pdb2pqr/examples/1a1p/1a1p.pdb"),
    ("emboss-test", "/usr/share/EMBOSS/test/data/133d.pdb"),
    ("emboss-test", "/usr/share/EMBOSS/test/data/1tos.pdb"),
    ("emboss-test", "/usr/share/EMBOSS/test/data/2ins.pdb"),
    ("emboss-test", "/usr/share/EMBOSS/test/data/structure/pdb/1cs4.ent"),
    ("emboss-test", "/usr/share/EMBOSS/test/data/structure/pdb/1fx2.ent"),
    ("python-biopython-doc", "/usr/share/doc/python-biopython-doc/Tests/PDB/1LCD.pdb.gz"),
    ("python-biopython-doc", "/usr/share/doc/python-biopython-doc/Tests/PDB/2BEG.pdb.gz"),
    ("python-biopython-doc", "/usr/share/doc/python-biopython-doc/Tests/PDB/1SSU_mod.pdb"),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs/1ard.pdb"),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs/1paa.pdb"),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs/1sp1.pdb"),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs/1zfd.pdb"),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs/1znf.pdb"),
    ("theseus-examples", "/usr/share/doc/theseus/examples/1adz.pdb.gz"),
    ("theseus-examples", "/usr/share/doc/theseus/examples/2sdf.pdb.gz"),
]

# Entries beyond ENTRIES on which the sweep over every shipped entry found a
# fault: atom names with inner blanks (the haem nitrogens of 2hhb), atoms
# named for another element.
SWEEP_FINDS = [
    ("emboss-test", "/usr/share/EMBOSS/test/data/structure/2hhb.ent"),
    ("pymol-data", "/usr/share/pymol/test/dat/names.pdb"),
    ("pymol-data", "/usr/share/pymol/test/dat/odd01.pdb"),
]


def quoted(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


def run_workbench(quelmar, work, lines, timeout=600):
    """Runs one headless script; its output goes to the log."""
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(work, name.lower())
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env["QT_QPA_PLATFORM"] = "offscreen"
    script = os.path.join(work, "run.scr")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    done = subprocess.run([quelmar, "-headless", script], cwd=work, env=env, capture_output=True, text=True,
                          timeout=timeout)
    with open(os.path.join(work, "workbench.log"), "w") as f:
        f.write(done.stdout + done.stderr)
    if done.returncode != 0:
        print("the workbench ended with %d:\n%s" % (done.returncode, (done.stdout + done.stderr)[-3000:]))
        return False
    return True


def model_build_each(quelmar, work, molecules):
    """Opens each (name, RDKit molecule) as a MOL file in the workbench, runs
    Model Build and saves it as NAME.built.mol, all in one headless run."""
    from rdkit import Chem
    lines = []
    for name, mol in molecules:
        with open(os.path.join(work, name + ".mol"), "w") as f:
            f.write(Chem.MolToMolBlock(mol, kekulize=True))
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(os.path.join(work, name + ".mol")),
                  "menu-build-model-build", "file-format = mol",
                  "write-file " + quoted(os.path.join(work, name + ".built.mol"))]
    return run_workbench(quelmar, work, lines)


# ---- Stereo and geometry ----

def stereo_of(mol):
    from rdkit import Chem
    Chem.AssignStereochemistry(mol, cleanIt=True, force=True)
    centres = {a.GetIdx(): a.GetProp("_CIPCode") for a in mol.GetAtoms() if a.HasProp("_CIPCode")}
    bonds = {}
    for b in mol.GetBonds():
        if b.GetStereo() in (Chem.BondStereo.STEREOE, Chem.BondStereo.STEREOZ):
            key = tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx())))
            bonds[key] = "E" if b.GetStereo() == Chem.BondStereo.STEREOE else "Z"
    return centres, bonds


def heavy_mapping(drawn, built):
    """The built molecule's atom for each drawn heavy atom, by graph match."""
    from rdkit import Chem
    query = Chem.RemoveHs(drawn)
    matches = built.GetSubstructMatches(query, useChirality=False, uniquify=False, maxMatches=1)
    return matches[0] if matches else None


def group_bond(a, b):
    """A terminal oxygen's bond, or a hydrogen on a charged nitrogen."""
    for x, y in ((a, b), (b, a)):
        if x.GetSymbol() == "O" and x.GetDegree() == 1:
            return True
        if x.GetSymbol() == "H" and y.GetSymbol() == "N" and y.GetFormalCharge() > 0:
            return True
    return False


def saturated_six_rings(mol):
    """Six-rings of sp3 carbons, each in ring order."""
    from rdkit import Chem
    rings = []
    for ring in mol.GetRingInfo().AtomRings():
        atoms = [mol.GetAtomWithIdx(a) for a in ring]
        if len(ring) == 6 and all(a.GetSymbol() == "C" and a.GetHybridization() == Chem.HybridizationType.SP3
                                  for a in atoms):
            rings.append(ring)
    return rings


def ring_torsions(mol, ring):
    from rdkit.Chem import rdMolTransforms
    conformer = mol.GetConformer()
    return [rdMolTransforms.GetDihedralDeg(conformer, ring[i], ring[(i + 1) % 6], ring[(i + 2) % 6],
                                           ring[(i + 3) % 6]) for i in range(6)]


def check_stereo(quelmar, work):
    try:
        from rdkit import Chem, RDLogger
        from rdkit.Chem import AllChem
    except ImportError:
        print("RDKit (python3-rdkit, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    RDLogger.DisableLog("rdApp.*")
    molecules = MOLECULES + RING_SYSTEMS + [(name, smiles, False)
                                            for name, smiles in GROUPS + RING_STEREO + CROWDED + CONTACTS]
    # Floors of heavy pairs, heavy-hydrogen pairs, hydrogen pairs and pairs
    # of a hydrogen and a nitrogen or oxygen three or more bonds apart, by
    # molecule.
    crowding = {name: (2.2, 1.8, 1.5, 1.8) for name, _, _ in RING_SYSTEMS}
    crowding.update({name: (2.2, 1.8, 1.8, 1.8) for name, _ in CROWDED})
    crowding.update({name: (2.5, 1.8, 1.8, 2.0) for name, _ in CONTACTS})
    # (Z)-stilbene of the first table is as crowded.
    crowding["z-stilbene"] = crowding["quinine"]
    relative = {name for name, _ in RING_STEREO}
    groups = {name for name, _ in GROUPS}
    lines = []
    for name, smiles, three_d in molecules:
        mol = Chem.MolFromSmiles(smiles)
        if three_d:
            mol = Chem.AddHs(mol)
            AllChem.EmbedMolecule(mol, randomSeed=7)
            Chem.AssignStereochemistryFrom3D(mol)
        else:
            AllChem.Compute2DCoords(mol)
            Chem.WedgeMolBonds(mol, mol.GetConformer())
        drawn = os.path.join(work, name + ".mol")
        with open(drawn, "w") as f:
            f.write(Chem.MolToMolBlock(mol))
        lines += ["menu-file-new", "file-format = mol", "open-file " + quoted(drawn), "menu-build-model-build",
                  "file-format = mol", "write-file " + quoted(os.path.join(work, name + ".built.mol"))]
    if not run_workbench(quelmar, work, lines):
        return 1
    failures = []
    # Every molecule builds without faulty atoms: the workbench warns of any.
    with open(os.path.join(work, "workbench.log")) as f:
        for line in f:
            if "could not place every atom soundly" in line:
                failures.append("a build with faults: " + line.strip())
    elements = 0
    lengths = 0
    for name, smiles, three_d in molecules:
        drawn = Chem.MolFromMolFile(os.path.join(work, name + ".mol"), removeHs=False)
        built_path = os.path.join(work, name + ".built.mol")
        built = Chem.MolFromMolFile(built_path, removeHs=False) if os.path.exists(built_path) else None
        if built is None:
            failures.append("%s: not built or not readable" % name)
            continue
        if not built.GetConformer().Is3D():
            failures.append("%s: the built molecule is flat" % name)
            continue
        Chem.AssignStereochemistryFrom3D(built)
        mapping = heavy_mapping(drawn, built)
        if mapping is None:
            failures.append("%s: the built molecule is another molecule" % name)
            continue
        heavy = Chem.RemoveHs(drawn)
        want_centres, want_bonds = stereo_of(Chem.Mol(heavy))
        have_centres, have_bonds = stereo_of(Chem.RemoveHs(built))
        # RemoveHs keeps the heavy atoms' order: the mapping holds for both.
        for atom, label in want_centres.items():
            elements += 1
            got = have_centres.get(mapping[atom], "none")
            if got != label:
                failures.append("%s: atom %d is %s, built %s" % (name, atom + 1, label, got))
        for (a, b), label in want_bonds.items():
            elements += 1
            got = have_bonds.get(tuple(sorted((mapping[a], mapping[b]))), "none")
            if got != label:
                failures.append("%s: the double bond %d=%d is %s, built %s" % (name, a + 1, b + 1, label, got))
        if name in relative:
            elements += 1
            want = Chem.MolToSmiles(Chem.RemoveHs(drawn))
            have = Chem.MolToSmiles(Chem.RemoveHs(built))
            if want != have:
                failures.append("%s: drawn %s, built %s" % (name, want, have))
            for ring in saturated_six_rings(built):
                elements += 1
                torsions = ring_torsions(built, ring)
                chair = all(40 <= abs(t) <= 75 for t in torsions) and \
                    all(torsions[i] * torsions[(i + 1) % 6] < 0 for i in range(6))
                if not chair:
                    failures.append("%s: the ring of atoms %s is not a chair (torsions %s)" %
                                    (name, "-".join(str(a + 1) for a in ring),
                                     " ".join("%.0f" % t for t in torsions)))
        # No two atoms three or more bonds apart closer than any real
        # conformer puts them.
        hops = Chem.GetDistanceMatrix(built) if name in crowding else []
        where = built.GetConformer()
        for i in range(len(hops)):
            for j in range(i + 1, len(hops)):
                if hops[i][j] < 3:
                    continue
                symbols = {built.GetAtomWithIdx(k).GetSymbol() for k in (i, j)}
                light = sum(built.GetAtomWithIdx(k).GetSymbol() == "H" for k in (i, j))
                floor = crowding[name][3 if light == 1 and symbols & {"N", "O"} else light]
                apart = (where.GetAtomPosition(i) - where.GetAtomPosition(j)).Length()
                if apart < floor:
                    failures.append("%s: atoms %d and %d are %.2f A apart" % (name, i + 1, j + 1, apart))
        # Bond lengths against MMFF94 on RDKit's own model of the molecule.
        reference = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(reference, randomSeed=11) == 0 and AllChem.MMFFOptimizeMolecule(reference) >= 0:
            ref = reference.GetConformer()
            got = built.GetConformer()
            full = built.GetSubstructMatch(reference)
            if full:
                for bond in reference.GetBonds():
                    a, b = bond.GetBeginAtom(), bond.GetEndAtom()
                    kinds = {a.GetSymbol(), b.GetSymbol()}
                    if bond.GetIsAromatic() or kinds == {"H"}:
                        continue
                    if not kinds <= {"C", "H"} and not (name in groups and group_bond(a, b)):
                        continue
                    want = (ref.GetAtomPosition(a.GetIdx()) - ref.GetAtomPosition(b.GetIdx())).Length()
                    have = (got.GetAtomPosition(full[a.GetIdx()]) - got.GetAtomPosition(full[b.GetIdx()])).Length()
                    lengths += 1
                    if abs(want - have) > 0.05:
                        failures.append("%s: bond %s%d-%s%d is %.3f A, MMFF94 %.3f A" %
                                        (name, a.GetSymbol(), a.GetIdx() + 1, b.GetSymbol(), b.GetIdx() + 1, have,
                                         want))
    print("%d molecules, %d stereo elements, %d bond lengths checked" % (len(molecules), elements, lengths))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


# ---- PDB round trip ----

# Histidine by its tautomer's name and cystine (AMBER's convention) are
# written as HIS and CYS, the names standard files give them.
STANDARD_NAMES = {"HID": "HIS", "HIE": "HIS", "HIP": "HIS", "CYX": "CYS"}


def normalised_residue(residue):
    """Residue names as current files give them (one-letter DNA as DA...,
    HIS for every histidine, CYS for every cysteine)."""
    name = STANDARD_NAMES.get(residue.name, residue.name)
    if len(name) == 1 and name in "ACGTU":
        rna = residue.find_atom("O2'", "*") is not None or residue.find_atom("O2*", "*") is not None
        return name if rna else "D" + name
    return name


# Names of older files (and of GROMACS and CHARMM) that are written in the
# current standard form: the phosphate oxygens, and thymine's methyl carbon.
OLD_ATOM_NAMES = {"O1P": "OP1", "O2P": "OP2", "C5M": "C7"}


# Beyond the entries named above, every PDB entry (and every mmCIF entry,
# written as PDB by gemmi) that Debian packages put under these folders.
ENTRY_ROOTS = ["/usr/share"]
NOT_ENTRIES = ("/usr/share/EMBOSS/index/", "/usr/share/sgml/", "/usr/share/refmac/", "/usr/share/doc-base/")
# Copies whose atom serials repeat (their CONECT records name other atoms
# than the entry's): read, but not judged.
REPEATED_SERIALS = {"1A8O"}
# Entries whose atoms are named for another element ("Na+" and "Cl-" on water
# oxygens, "XYZ" on an oxygen, two atoms "CA" in one residue): the writer
# puts such a name behind its element's symbol, so their atoms are compared
# by place, not by name.
NAMED_FOR_ANOTHER_ELEMENT = {"names", "odd01"}
BATCH = 40


def shipped_entries():
    """(package or folder, path) of every entry on the machine, sorted."""
    found = set(path for _, path in ENTRIES)
    for root in ENTRY_ROOTS:
        for folder, _, files in os.walk(root):
            if any((folder + "/").startswith(skip) for skip in NOT_ENTRIES):
                continue
            for name in files:
                lower = name.lower()
                if lower.endswith((".pdb", ".pdb.gz", ".ent", ".ent.gz", ".cif", ".cif.gz")):
                    found.add(os.path.join(folder, name))
    return sorted(found)


def read_structure(path):
    """gemmi's reading; columns 79-80 (a charge that many files fill with
    other numbers) are blanked when gemmi refuses them."""
    import gemmi
    try:
        return gemmi.read_structure(path)
    except RuntimeError as error:
        if "charge" not in str(error):
            raise
    lines = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\r\n")
            lines.append(line[:78] if line.startswith(("ATOM  ", "HETATM")) else line)
    return gemmi.read_pdb_string("\n".join(lines) + "\n")


def is_hydrogen(atom, residue):
    """gemmi's element; in a standard residue of a file without element
    columns, whose left-justified names gemmi takes for other elements (HG2
    for mercury), the name's first letter after its digits."""
    import gemmi
    if atom.element.name in ("H", "D"):
        return True
    known = gemmi.find_tabulated_residue(normalised_residue(residue))
    standard = known is not None and (known.is_amino_acid() or known.is_nucleic_acid() or known.is_water())
    return standard and atom.name.lstrip("0123456789")[:1] in ("H", "D")


def heavy_atoms(path, by_place=False):
    """The first model's heavy atoms by chain, number, insertion code and
    name (or place), and its residues in the file's order."""
    structure = read_structure(path)
    atoms = {}
    for chain in structure[0]:
        for residue in chain:
            for atom in residue:
                if atom.altloc not in ("\0", "A", "1"):
                    continue
                if is_hydrogen(atom, residue):
                    continue
                # Atom names are kept in upper case.
                name = atom.name.replace("*", "'").upper()
                name = OLD_ATOM_NAMES.get(name, name)
                if by_place:
                    name = "%.3f %.3f %.3f" % (atom.pos.x, atom.pos.y, atom.pos.z)
                key = (chain.name, residue.seqid.num, residue.seqid.icode, normalised_residue(residue), name)
                if key in atoms:
                    continue
                atoms[key] = (round(atom.pos.x, 3), round(atom.pos.y, 3), round(atom.pos.z, 3))
    return atoms, residue_order(path), len(structure)


def residue_order(path):
    """The residues of the first model in the order of the file's records
    (gemmi groups residues into chains, by segment too): chain, number,
    insertion code and name (nucleotides by their base letter)."""
    order = []
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith(("ATOM  ", "HETATM")) or line[16:17] not in (" ", "A", "1", ""):
                continue
            name = line[17:20].strip()
            name = STANDARD_NAMES.get(name, name)
            if name in ("A", "C", "G", "T", "U", "DA", "DC", "DG", "DT", "DU", "RA", "RC", "RG", "RU"):
                name = name[-1]
            place = (line[21:22].strip(), line[22:26].strip(), line[26:27].strip(), name)
            if not order or order[-1] != place:
                order.append(place)
    return order


def plain_entry(path, work):
    """The entry as a plain PDB file in `work`: unpacked, and mmCIF written
    as PDB by gemmi. None when gemmi cannot write it so."""
    base = os.path.basename(path)
    tag = os.path.basename(os.path.dirname(path))
    plain = os.path.join(work, "%s-%s.pdb" % (tag, base.replace(".gz", "").replace(".", "_")))
    opener = gzip.open if path.endswith(".gz") else open
    if ".cif" in os.path.basename(path).lower():
        import gemmi
        try:
            structure = gemmi.read_structure(path)
            structure.setup_entities()
            structure.write_pdb(plain)
        except (RuntimeError, ValueError) as error:
            print("%s: gemmi cannot write it as PDB (%s): left out" % (path, error))
            return None
        return plain
    with opener(path, "rb") as source, open(plain, "wb") as target:
        shutil.copyfileobj(source, target)
    return plain


def check_pdb(quelmar, work, every_entry=True):
    try:
        import gemmi  # noqa: F401
    except ImportError:
        print("gemmi (python3-gemmi, listed in deps/debian.txt) is missing: nothing checked")
        return SKIP
    present = []
    for package, path in ENTRIES:
        if not os.path.exists(path):
            print("%s is missing (%s, listed in deps/debian.txt): left out" % (path, package))
    chosen = shipped_entries() if every_entry else sorted(path for _, path in ENTRIES + SWEEP_FINDS)
    for path in chosen:
        if not os.path.exists(path):
            continue
        plain = plain_entry(path, work)
        if plain is not None:
            present.append((os.path.basename(plain)[:-4], plain))
    if not present:
        print("no entries on this machine: nothing checked")
        return SKIP
    failures = []
    for start in range(0, len(present), BATCH):
        batch = present[start:start + BATCH]
        lines = []
        for name, plain in batch:
            lines += ["menu-file-new", "file-format = pdb", "open-file " + quoted(plain), "file-format = pdb",
                      "write-file " + quoted(os.path.join(work, name + ".written.pdb"))]
        folder = os.path.join(work, "batch%03d" % (start // BATCH))
        os.makedirs(folder, exist_ok=True)
        if not run_workbench(quelmar, folder, lines):
            failures.append("the workbench failed on the batch from %s" % batch[0][0])
    compared = 0
    for name, plain in present:
        written = os.path.join(work, name + ".written.pdb")
        if not os.path.exists(written):
            failures.append("%s: not written" % name)
            continue
        try:
            by_place = name.split("-")[-1].split("_")[0] in NAMED_FOR_ANOTHER_ELEMENT
            want, want_order, models = heavy_atoms(plain, by_place)
        except (RuntimeError, ValueError) as error:
            print("%s: gemmi cannot read the entry itself (%s): left out" % (name, error))
            continue
        if not want:
            print("%s: no atoms gemmi reads: left out" % name)
            continue
        if name.split("-")[-1].split("_")[0].upper() in REPEATED_SERIALS:
            print("%s: its atom serials repeat: read and written, not judged" % name)
            continue
        try:
            have, have_order, written_models = heavy_atoms(written, by_place)
        except (RuntimeError, ValueError) as error:
            failures.append("%s: gemmi cannot read the written file: %s" % (name, error))
            continue
        if written_models != 1:
            failures.append("%s: %d models written" % (name, written_models))
        problems = []
        for key, value in want.items():
            got = have.get(key)
            if got is None:
                problems.append("%s %s %d%s %s is missing" % (key[0], key[3], key[1], key[2].strip(), key[4]))
            elif got != value:
                problems.append("%s %s %d%s %s is at %s, written at %s" %
                                (key[0], key[3], key[1], key[2].strip(), key[4], value, got))
        if want_order != have_order:
            at = next((i for i, (a, b) in enumerate(zip(want_order, have_order)) if a != b),
                      min(len(want_order), len(have_order)))
            problems.append("residues out of order from the %dth: %s written as %s" %
                            (at + 1, want_order[at:at + 3], have_order[at:at + 3]))
        compared += len(want)
        for problem in problems[:5]:
            failures.append("%s: %s" % (name, problem))
        if len(problems) > 5:
            failures.append("%s: %d more" % (name, len(problems) - 5))
    print("%d entries, %d heavy atoms compared" % (len(present), compared))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("stereo", "pdb", "pdb-entries"):
        print(__doc__)
        return 2
    mode, quelmar, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if mode == "stereo":
        return check_stereo(quelmar, work)
    return check_pdb(quelmar, work, every_entry=(mode == "pdb"))


if __name__ == "__main__":
    sys.exit(main())
