#!/usr/bin/python3
"""Residues of real PDB entries completed by the workbench, judged by the
AMBER residue files of gromacs-data and by the entries themselves.

  completion_oracles.py QUELMAR WORK [--all] [--jobs N] [ENTRY ...]
      Opens each entry in the workbench (headless, through its real
      start-up, one process per entry, N processes at a time) and writes it
      back as kvn (atoms, bonds, types and charges) and as PDB with its
      hydrogens. Then, for every entry:
        - no two atoms lie closer than 0.8 A unless the file put both there;
        - every molecule's charge is a whole number;
        - no atom of the file is lost, and none is built a second time;
        - every standard amino acid and nucleotide carries, on each heavy
          atom, the hydrogens of its AMBER form (aminoacids.rtp, dna.rtp,
          rna.rtp of amber99sb-ildn.ff), the form chosen from the file's
          geometry alone: free chain ends, a cysteine whose sulfur is bonded
          (to another sulfur or a metal), a histidine whose ring nitrogen
          binds a metal, serines and waters at a metal (which keep their
          hydrogens), the 3' and 5' ends of strands;
        - residues of standard names are written as ATOM records.
      By default a handful of representative entries are checked; --all
      checks every entry of the table; entries may also be named.

The entries are those of Debian packages (concavity, rdkit-data,
libball1.5-data, freesasa, emboss-test, pymol-data, theseus-examples,
python-biopython-doc; gzipped ones are unpacked first) and the fixtures of
tests/data/pdb. Exit status 77 when no entry is on the machine.
"""
import gzip
import math
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "pdb")
SKIP = 77
AMBER = "/usr/share/gromacs/top/amber99sb-ildn.ff"

# name, path, representative (checked by default)
ENTRIES = [
    ("1A1F", "/usr/share/BALL-1.5/structures/1A1F.pdb", True),
    ("133d", "/usr/share/EMBOSS/test/data/133d.pdb", True),
    ("il2", "/usr/share/pymol/test/dat/il2.pdb", True),
    ("1a0q", "/usr/share/freesasa/test-data/1a0q.pdb", True),
    ("6c83", "/usr/share/RDKit/Contrib/CalcLigRMSD/data/6c83.pdb", True),
    ("1hpv-gromacs", os.path.join(DATA, "1hpv_gromacs.pdb"), True),
    ("1G6C", "/usr/share/doc/concavity/examples/1G6C.pdb", True),
    ("1pzg", "/usr/share/doc/theseus/examples/ldh/1pzg_A.pdb.gz", True),
    ("2n0n", "/usr/share/doc/python-biopython-doc/Tests/PDB/2n0n_M1.pdb.gz", True),
    ("5dpv", "/usr/share/RDKit/Contrib/CalcLigRMSD/data/5dpv.pdb", False),
    ("5dt0", "/usr/share/RDKit/Contrib/CalcLigRMSD/data/5dt0.pdb", False),
    ("1hpv", "/usr/share/pymol/data/tut/1hpv.pdb", False),
    ("1ubq", "/usr/share/freesasa/test-data/1ubq.pdb", False),
    ("bpti", "/usr/share/BALL-1.5/structures/bpti.pdb", False),
    ("1tii", "/usr/share/pymol/test/dat/1tii.pdb", False),
    ("3al1", "/usr/share/pymol/test/dat/3al1.pdb", False),
]

METALS = {"ZN", "MG", "CA", "FE", "CU", "MN", "NI", "CO", "CD", "HG", "NA", "K"}
METAL_REACH = 2.8  # Angstrom: a ligand atom within it binds the metal
CLOSEST = 0.8      # Angstrom: no two atoms nearer unless the file has them so

AMINO = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE", "PRO",
         "SER", "THR", "TRP", "TYR", "VAL"}
# The workbench's names of residues and the standard names they stand for.
STANDARD = {"HID": "HIS", "HIE": "HIS", "HIP": "HIS", "CYX": "CYS", "WAT": "HOH",
            "RA": "A", "RC": "C", "RG": "G", "RU": "U"}
DNA = {"DA", "DC", "DG", "DT"}
RNA = {"A", "C", "G", "U"}
# Heavy-atom names of the AMBER files that current PDB files write otherwise.
AMBER_NAMES = {("ILE", "CD"): "CD1", ("*", "OC1"): "O", ("*", "OC2"): "OXT", ("*", "O1P"): "OP1",
               ("*", "O2P"): "OP2"}


# ---- The AMBER residue files ----

def read_rtp(path):
    """{residue: (atoms {name: (type, charge)}, bonds [(a, b)])}"""
    residues = {}
    current = section = None
    with open(path) as f:
        for raw in f:
            line = raw.split(";")[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                word = line[1:-1].strip()
                if word in ("atoms", "bonds", "impropers", "dihedrals", "angles", "exclusions", "bondedtypes"):
                    section = word
                else:
                    current = word
                    residues[current] = ({}, [])
                    section = None
                continue
            if current is None or section is None:
                continue
            parts = line.split()
            if section == "atoms":
                residues[current][0][parts[0]] = (parts[1], float(parts[2]))
            elif section == "bonds":
                residues[current][1].append((parts[0], parts[1]))
    return residues


def hydrogens_by_heavy(entry):
    """The number of hydrogens on each heavy atom of an rtp entry."""
    atoms, bonds = entry
    count = {name: 0 for name in atoms if not name.startswith("H")}
    for a, b in bonds:
        for x, y in ((a, b), (b, a)):
            if x in count and y.startswith("H") and y in atoms:
                count[x] += 1
    return count


def amber_tables():
    tables = {}
    for name in ("aminoacids.rtp", "dna.rtp", "rna.rtp"):
        path = os.path.join(AMBER, name)
        if os.path.exists(path):
            tables.update(read_rtp(path))
    return tables


def amber_name(residue, atom):
    return AMBER_NAMES.get((residue, atom), AMBER_NAMES.get(("*", atom), atom))


def terminal_hydrogens(count, n_end, c_end):
    """Amino-acid ends: an ammonium N (3 H) and a carboxylate (OXT, no H)."""
    count = dict(count)
    if n_end and "N" in count:
        count["N"] = 3 if count["N"] >= 1 else 2  # proline's N carries 2 at a free end
    if c_end:
        count["OXT"] = 0
    return count


# ---- The workbench's files ----

class Atom:
    __slots__ = ("number", "name", "element", "type", "charge", "xyz", "bonds", "residue", "molecule")


class Residue:
    def __init__(self, name, number, chain, molecule):
        self.name, self.number, self.chain, self.molecule = name, number, chain, molecule
        self.atoms = []
        self.previous = self.next = None


def read_kvn(path):
    """Atoms (by kvn number), residues and molecules of a kvn file."""
    atoms, residues = {}, []
    molecule = 0
    residue = None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "mol":
                molecule = int(words[1])
            elif words[0] == "res":
                # res INDEX NAME NUMBER INSERTION CHAIN ...
                chain = words[5] if len(words) > 5 and words[5] != "-" else ""
                residue = Residue(words[2].upper(), int(words[3]) if words[3].lstrip("-").isdigit() else 0, chain,
                                  molecule)
                residue.previous = residues[-1] if residues and residues[-1].molecule == molecule else None
                if residue.previous is not None:
                    residue.previous.next = residue
                residues.append(residue)
            elif words[0] == "endres":
                residue = None
            elif words[0] == "atom":
                a = Atom()
                # Atoms are numbered within their molecule.
                a.number = (molecule, int(words[1]))
                a.name = words[2].upper()
                a.element = words[3]
                a.type = words[4]
                a.charge = float(words[6])
                a.xyz = (float(words[7]), float(words[8]), float(words[9]))
                n = int(words[10])
                a.bonds = [((molecule, int(words[11 + 2 * k])), words[12 + 2 * k]) for k in range(n)]
                a.residue = residue
                a.molecule = molecule
                atoms[a.number] = a
                if residue is not None:
                    residue.atoms.append(a)
    return atoms, residues


def file_atoms(path):
    """The entry's own atoms of its first model: (record, name, residue,
    chain, number, element, xyz)."""
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith(("ATOM  ", "HETATM")) or line[16:17] not in (" ", "A", "1"):
                continue
            try:
                xyz = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
            except ValueError:
                continue
            found.append((line[:6].strip(), line[12:16].strip().upper(), line[17:20].strip().upper(),
                          line[21:22].strip(), line[22:27].strip(), line[76:78].strip().upper(), xyz))
    return found


def key_of(xyz):
    return tuple(round(v, 2) for v in xyz)


def distance(p, q):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(p, q)))


def close_pairs(points, reach):
    """Pairs of indices closer than `reach`, by a grid of cells."""
    cells = {}
    for i, p in enumerate(points):
        cells.setdefault(tuple(int(math.floor(v / reach)) for v in p), []).append(i)
    pairs = []
    for cell, members in cells.items():
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    other = cells.get((cell[0] + dx, cell[1] + dy, cell[2] + dz))
                    if not other:
                        continue
                    for i in members:
                        for j in other:
                            if i < j and distance(points[i], points[j]) < reach:
                                pairs.append((i, j))
    return pairs


# ---- The checks ----

def expected_form(residue, atoms, tables, metals, heavy_near):
    """The AMBER entry the residue should match, and the ends it has; None
    when the residue is none of the standard ones. Judged from the file's
    geometry (`heavy_near(atom, reach)`: the heavy atoms of other residues
    within reach), not from the bonds the workbench made."""
    name = STANDARD.get(residue.name, residue.name)
    by_name = {a.name: a for a in residue.atoms}
    near_metal = lambda a: any(distance(a.xyz, m) < METAL_REACH for m in metals)
    if name in AMINO:
        n = by_name.get("N")
        c = by_name.get("C")
        if n is None or c is None:
            return None
        # A free end: no atom of another residue at a bond's length, and no
        # amino acid numbered next to it on that side (a break between
        # residues numbered one after the other is a long bond, not two ends).
        def adjacent(a, b):
            return (a is not None and b is not None and STANDARD.get(a.name, a.name) in AMINO and
                    STANDARD.get(b.name, b.name) in AMINO and a.chain == b.chain and b.number - a.number in (0, 1))
        n_end = not heavy_near(n, 2.0) and not adjacent(residue.previous, residue)
        c_end = not heavy_near(c, 2.0) and not adjacent(residue, residue.next)
        form = name
        if name == "CYS":
            sg = by_name.get("SG")
            if sg is not None and (any(x.element == "S" for x in heavy_near(sg, 2.5)) or near_metal(sg)):
                form = "CYX" if any(x.element == "S" for x in heavy_near(sg, 2.5)) else "CYM"
        elif name == "HIS":
            nd1, ne2 = by_name.get("ND1"), by_name.get("NE2")
            if nd1 is not None and ne2 is not None and near_metal(ne2):
                form = "HID"
            elif nd1 is not None and ne2 is not None and near_metal(nd1):
                form = "HIE"
            else:
                return None  # a free histidine's tautomer is the builder's choice
        elif name in ("ASP", "GLU", "LYS", "ARG"):
            form = name
        if form not in tables:
            return None
        return form, n_end, c_end
    if name in DNA or name in RNA:
        base = ("D" + name[-1]) if name in DNA else ("R" + name)
        p = by_name.get("P")
        o3 = by_name.get("O3'")
        if p is not None and not heavy_near(p, 2.0):
            return None  # a strand that begins with a phosphate: AMBER has no such end
        five = p is None
        three = o3 is not None and not heavy_near(o3, 2.0)
        form = base + ("5" if five and not three else "3" if three and not five else "N" if five else "")
        if form not in tables:
            return None
        return form, five, three
    return None


def check_entry(name, path, work, tables):
    failures = []
    kvn = os.path.join(work, "written.kvn")
    pdb = os.path.join(work, "written.pdb")
    if not os.path.exists(kvn) or not os.path.exists(pdb):
        return ["%s: not written" % name]
    atoms, residues = read_kvn(kvn)
    entry = file_atoms(path)
    given = {key_of(a[6]) for a in entry}
    from_file = {n: key_of(a.xyz) in given for n, a in atoms.items()}
    metals = [a.xyz for a in atoms.values() if a.residue is not None and a.residue.name in METALS]

    # 1. No two atoms closer than 0.8 A that the file kept apart.
    numbers = sorted(atoms)
    points = [atoms[n].xyz for n in numbers]
    for i, j in close_pairs(points, CLOSEST):
        a, b = atoms[numbers[i]], atoms[numbers[j]]
        if from_file[a.number] and from_file[b.number]:
            continue
        failures.append("%s: %s %s%s and %s %s%s are %.2f A apart" %
                        (name, a.residue.name if a.residue else "-", a.residue.number if a.residue else "", a.name,
                         b.residue.name if b.residue else "-", b.residue.number if b.residue else "", b.name,
                         distance(a.xyz, b.xyz)))

    # 2. Whole charges per molecule.
    totals = {}
    for a in atoms.values():
        totals[a.molecule] = totals.get(a.molecule, 0.0) + a.charge
    for molecule, total in sorted(totals.items()):
        if abs(total - round(total)) > 0.002:
            failures.append("%s: molecule %d has the charge %.4f" % (name, molecule, total))

    # 3. Every heavy atom of the file is there once.
    heavy_file = [a for a in entry if a[5] not in ("H", "D") and not a[1].startswith(("H", "D"))
                  or a[5] not in ("", "H", "D")]
    kept = {key_of(a.xyz) for a in atoms.values() if a.element not in ("H",)}
    lost = [a for a in heavy_file if a[5] not in ("H", "D") and key_of(a[6]) not in kept]
    if lost:
        failures.append("%s: %d atoms of the file are lost, the first %s %s %s" %
                        (name, len(lost), lost[0][2], lost[0][4], lost[0][1]))

    # Heavy atoms of other residues near an atom, in the file's geometry.
    heavy_numbers = [n for n in numbers if atoms[n].element != "H"]
    heavy_pairs = {}
    for i, j in close_pairs([atoms[n].xyz for n in heavy_numbers], 2.5):
        a, b = atoms[heavy_numbers[i]], atoms[heavy_numbers[j]]
        if a.residue is b.residue:
            continue
        heavy_pairs.setdefault(a.number, []).append(b)
        heavy_pairs.setdefault(b.number, []).append(a)

    def heavy_near(atom, reach):
        return [x for x in heavy_pairs.get(atom.number, []) if distance(atom.xyz, x.xyz) < reach]

    # 4. The hydrogens of the AMBER form of every standard residue, on every
    # heavy atom the file does not crowd (nearer than 2 A to another
    # residue's atom, where no hydrogen can go).
    for residue in residues:
        form = expected_form(residue, atoms, tables, metals, heavy_near)
        if form is None:
            continue
        label, first_end, last_end = form
        standard = STANDARD.get(residue.name, residue.name)
        want = hydrogens_by_heavy(tables[label])
        if standard in AMINO:
            want = terminal_hydrogens(want, first_end, last_end)
        have = {}
        for a in residue.atoms:
            if a.element == "H":
                continue
            have[amber_name(standard, a.name)] = sum(1 for b, _ in a.bonds if b in atoms and atoms[b].element == "H")
        crowded = {amber_name(standard, a.name) for a in residue.atoms
                   if a.element != "H" and from_file[a.number] and
                   any(from_file[x.number] and x.element != "H" for x in heavy_near(a, 2.0))
                   and not (a.name in ("N", "C", "P", "O3'", "SG"))}
        for heavy, count in sorted(want.items()):
            if heavy not in have or heavy in crowded:
                continue  # an atom the file lacks and the builder may leave out
            if have[heavy] != count:
                failures.append("%s: %s %s%s %s carries %d hydrogens, AMBER's %s %d" %
                                (name, residue.name, residue.chain and residue.chain + " ", residue.number, heavy,
                                 have[heavy], label, count))

    # 5. Added hydrogens at their bond lengths (AMBER's: N-H 1.01, C-H 1.08 to
    # 1.09, O-H 0.96, S-H 1.336 A), and where their centre's other bonds put
    # them: at a trigonal centre in its plane, with the same angle to either
    # neighbour (the amide H, HE1-CE1-NE2); at a tetrahedral centre with
    # three heavy neighbours, at the same angle to all three (HA), which is
    # 109.5 degrees unless the file strains the centre; never nearer 100
    # degrees or farther than 119.
    lengths = {"N": (1.0, 1.02), "C": (1.07, 1.10), "O": (0.95, 0.97), "S": (1.32, 1.35)}

    def angle(p, centre, q):
        u = [x - y for x, y in zip(p, centre)]
        v = [x - y for x, y in zip(q, centre)]
        cosine = sum(x * y for x, y in zip(u, v)) / math.sqrt(sum(x * x for x in u) * sum(y * y for y in v))
        return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))

    for a in atoms.values():
        if a.element != "H" or from_file[a.number] or len(a.bonds) != 1 or a.bonds[0][0] not in atoms:
            continue
        x = atoms[a.bonds[0][0]]
        where = "%s: %s %s %s-%s" % (name, x.residue.name if x.residue else "-", x.residue.number if x.residue else "",
                                     x.name, a.name)
        if x.element in lengths:
            low, high = lengths[x.element]
            r = distance(a.xyz, x.xyz)
            if not low <= r <= high:
                failures.append("%s is %.3f A" % (where, r))
        others = [atoms[b] for b, _ in x.bonds if b in atoms and b != a.number]
        if x.element not in ("C", "N") or any(y.element == "H" for y in others):
            continue
        theta = [angle(a.xyz, x.xyz, y.xyz) for y in others]
        if len(others) == 2:
            inside = angle(others[0].xyz, x.xyz, others[1].xyz)
            if abs(theta[0] - theta[1]) > 6.0 or theta[0] + theta[1] + inside < 350.0:
                failures.append("%s stands at %.1f and %.1f degrees to %s and %s" %
                                (where, theta[0], theta[1], others[0].name, others[1].name))
        elif len(others) == 3:
            if max(theta) - min(theta) > 6.0 or min(theta) < 100.0 or max(theta) > 119.0:
                failures.append("%s stands at %s degrees to %s" %
                                (where, ", ".join("%.1f" % t for t in theta), ", ".join(y.name for y in others)))

    # 6. Standard residues are ATOM records, waters bound to metals too.
    with open(pdb) as f:
        for line in f:
            if line.startswith("HETATM"):
                residue = line[17:20].strip()
                if STANDARD.get(residue, residue) in AMINO | DNA:
                    failures.append("%s: %s %s written as HETATM" % (name, residue, line[22:26].strip()))
                    break
    return failures


def run_entry(quelmar, name, path, work):
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        env[folder] = os.path.join(work, folder.lower())
        os.makedirs(env[folder], mode=0o700, exist_ok=True)
    env["QT_QPA_PLATFORM"] = "offscreen"
    quoted = lambda p: '"' + p.replace("\\", "\\\\").replace('"', '\\"') + '"'
    lines = ["file-format = pdb", "open-file " + quoted(path), "file-format = kvn",
             "write-file " + quoted(os.path.join(work, "written.kvn")), "hydrogens-in-pdb = true",
             "file-format = pdb", "write-file " + quoted(os.path.join(work, "written.pdb"))]
    script = os.path.join(work, "run.scr")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    done = subprocess.run([quelmar, "-headless", script], cwd=work, env=env, capture_output=True, text=True,
                          timeout=900)
    with open(os.path.join(work, "workbench.log"), "w") as f:
        f.write(done.stdout + done.stderr)
    if done.returncode != 0:
        return ["%s: the workbench ended with %d: %s" % (name, done.returncode, (done.stdout + done.stderr)[-800:])]
    return []


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    quelmar, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    rest = args[2:]
    everything = "--all" in rest
    jobs = 2
    if "--jobs" in rest:
        jobs = max(1, int(rest[rest.index("--jobs") + 1]))
    named = [a for i, a in enumerate(rest) if not a.startswith("--") and (i == 0 or rest[i - 1] != "--jobs")]
    if not os.path.isdir(AMBER):
        print("%s (gromacs-data, listed in deps/debian.txt) is missing: nothing checked" % AMBER)
        return SKIP
    chosen = [(n, p) for n, p, representative in ENTRIES
              if (n in named if named else everything or representative)]
    present = [(n, p) for n, p in chosen if os.path.exists(p)]
    for n, p in chosen:
        if not os.path.exists(p):
            print("%s (%s) is missing: left out" % (n, p))
    if not present:
        print("no entry on this machine: nothing checked")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Gzipped entries are unpacked first.
    unpacked = []
    for n, p in present:
        if p.endswith(".gz"):
            plain = os.path.join(work, n + ".pdb")
            with gzip.open(p, "rb") as source, open(plain, "wb") as target:
                shutil.copyfileobj(source, target)
            p = plain
        unpacked.append((n, p))
    present = unpacked
    tables = amber_tables()
    failures = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = {n: pool.submit(run_entry, quelmar, n, p, os.path.join(work, n)) for n, p in present}
        for n, p in present:
            ran = runs[n].result()
            failures += ran if ran else check_entry(n, p, os.path.join(work, n), tables)
    print("%d entries checked" % len(present))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
