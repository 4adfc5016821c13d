#!/usr/bin/env python3
"""Makes the residue template files of the workbench (data/templates/).

Three files: residues.tpl (the residues as they sit inside a chain),
nterm.tpl (the ionic N-terminal forms of the amino acids and the 5' ends of
the nucleotides) and cterm.tpl (the ionic C-terminal forms and the 3' ends).

Where every number comes from:
- Atoms, atom types, charges and impropers: the residue topologies (.rtp) and
  terminal patches (.tdb) of gromacs-data (/usr/share/gromacs/top, LGPL-2.1):
  amber94.ff for the force fields amber and amber94 (the type names of
  data/forcefield/ambertyp.txt), charmm27.ff for bio+ and charmm22, oplsaa.ff
  (its bond types) for opls. Atom names are turned into the names current PDB
  files use (the GROMACS names of the two hydrogens of a CH2 group, H*1 and
  H*2, are the PDB's H*2 and H*3; ILE's CD is CD1).
- Geometry (the internal coordinates): measured on the coordinates of
  /usr/share/pymol/test/dat/helix_amber.pdb of pymol-data (an ideal helix of
  every amino acid in AMBER geometry) and of the nucleotides and water of the
  monomer library of refmac-dictionary (/usr/share/refmac/monomers, LGPL-3).
  Atoms those files lack (the ionic ends, the hydrogen of CYS, the 5'
  hydroxyl) are put in by the rules written beside them below.
- Bond orders: the monomer library's bond types (aromatic, double, single;
  of a group of delocalised bonds the first is written double).

Usage: make_residue_templates.py OUTPUT_FOLDER
The output is deterministic: running it again gives the same bytes.
"""

import math
import os
import re
import sys
from collections import OrderedDict

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "forcefield"))
import make_forcefield_data as ffdata  # noqa: E402  (type-name mapping shared with the force-field tables)

GROMACS = "/usr/share/gromacs/top"
HELIX = "/usr/share/pymol/test/dat/helix_amber.pdb"
MONOMERS = "/usr/share/refmac/monomers"

AMINO = ["ALA", "ARG", "ASN", "ASP", "CYS", "CYX", "GLN", "GLU", "GLY", "HIS", "HID", "HIP", "ILE", "LEU",
         "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
# Section names of each template (the first is the name a built residue gets).
# CHARMM names the histidine tautomers HSE, HSD and HSP; GROMACS names water
# SOL and CHARMM TIP3.
SECTION_NAMES = {"HIS": ["HIS", "HIE", "HSE"], "HID": ["HID", "HSD"], "HIP": ["HIP", "HSP"],
                 "HOH": ["HOH", "WAT", "SOL", "TIP3"]}
# The residue of each force field that a template takes its atoms from.
AMBER_RES = {"HIS": "HIE", "CYS": "CYS"}
CHARMM_RES = {"HIS": "HSE", "HID": "HSD", "HIP": "HSP", "CYX": "CYS2", "NME": "CT3"}
OPLS_RES = {"LYS": "LYSH", "HIS": "HISE", "HID": "HISD", "HIP": "HISH", "CYS": "CYSH", "CYX": "CYS2", "NME": "NAC"}
NUCLEOTIDES = ["DA", "DC", "DG", "DT", "RA", "RC", "RG", "RU"]
MONOMER_OF = {"DA": "DA", "DC": "DC", "DG": "DG", "DT": "DT", "RA": "A", "RC": "C", "RG": "G", "RU": "U"}

FORCE_FIELDS = ["orvel+", "amber", "bio+", "opls", "amber94", "charmm22"]


def fmt(x, digits=4):
    text = ("%%.%df" % digits) % x
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# ---- Geometry ----------------------------------------------------------------------------------------

def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(a):
    return math.sqrt(dot(a, a))


def unit(a):
    n = norm(a)
    return [x / n for x in a]


def distance(a, b):
    return norm(sub(a, b))


def angle(a, b, c):
    u, v = unit(sub(a, b)), unit(sub(c, b))
    return math.degrees(math.acos(max(-1.0, min(1.0, dot(u, v)))))


def torsion(a, b, c, d):
    """The dihedral a-b-c-d, signed as the workbench measures torsions."""
    b1, b2, b3 = sub(b, a), sub(c, b), sub(d, c)
    m1, m2 = cross(b1, b2), cross(b2, b3)
    x = dot(m1, m2)
    y = dot(cross(m1, m2), unit(b2))
    return math.degrees(math.atan2(y, x))


def place(r, a, theta, b, tau, d):
    """The point X with |X-a| = r, angle X-a-b = theta and dihedral X-a-b-d = tau (degrees)."""
    theta, tau = math.radians(theta), math.radians(tau)
    m = unit(sub(a, b))
    n = unit(cross(sub(b, d), m))
    k = cross(n, m)
    direction = [-math.cos(theta) * m[i] + math.sin(theta) * (math.cos(tau) * k[i] + math.sin(tau) * n[i])
                 for i in range(3)]
    return [a[i] + r * direction[i] for i in range(3)]


# ---- Sources -----------------------------------------------------------------------------------------

def read_helix():
    """Residue name -> list of (atom, xyz) of its first occurrence after another
    residue, with the previous residue's atoms under "-NAME"."""
    residues = []
    with open(HELIX) as f:
        for line in f:
            if not line.startswith("ATOM"):
                continue
            name, resname, seq = line[12:16].strip(), line[17:20].strip(), int(line[22:26])
            xyz = [float(line[30:38]), float(line[38:46]), float(line[46:54])]
            if not residues or residues[-1][1] != seq:
                residues.append((resname, seq, OrderedDict()))
            residues[-1][2][name] = xyz
    out = {}
    for i, (resname, seq, atoms) in enumerate(residues):
        if resname in out or i == 0:
            continue
        coords = OrderedDict(atoms)
        for k, v in residues[i - 1][2].items():
            coords["-" + k] = v
        if i + 1 < len(residues):
            for k, v in residues[i + 1][2].items():
                coords["+" + k] = v
        out[resname] = coords
    return out


CIF_WORD = re.compile(r'"([^"]*)"(?=\s|$)|(\S+)')


def cif_words(line):
    """The words of a CIF line; a quoted word may hold blanks."""
    return [m.group(1) if m.group(1) is not None else m.group(2) for m in CIF_WORD.finditer(line)]


def cif_loops(path):
    """The loops of a CIF file: list of (column names, rows of fields)."""
    loops = []
    lines = open(path, encoding="latin-1").read().splitlines()
    i = 0
    while i < len(lines):
        if lines[i].strip() == "loop_":
            cols = []
            i += 1
            while i < len(lines) and lines[i].startswith("_"):
                cols.append(lines[i].strip())
                i += 1
            rows = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("loop_", "_", "#", "data_")):
                rows.append([w.strip().strip('"') for w in cif_words(lines[i])])
                i += 1
            loops.append((cols, rows))
        else:
            i += 1
    return loops


def read_monomer(code):
    path = os.path.join(MONOMERS, code[0].lower(), code + ".cif")
    coords, bonds = OrderedDict(), {}
    ideal = {"bond": {}, "angle": {}, "planes": {}}
    for cols, rows in cif_loops(path):
        if "_chem_comp_bond.value_dist" in cols:
            k = cols.index("_chem_comp_bond.value_dist")
            for r in rows:
                ideal["bond"][frozenset((r[1], r[2]))] = float(r[k])
        if "_chem_comp_angle.value_angle" in cols:
            for r in rows:
                ideal["angle"][(r[2], frozenset((r[1], r[3])))] = float(r[4])
        if "_chem_comp_plane_atom.plane_id" in cols:
            for r in rows:
                ideal["planes"].setdefault(r[1], set()).add(r[2])
        if "_chem_comp_atom.x" in cols:
            ix = cols.index("_chem_comp_atom.x")
            for r in rows:
                coords[r[1]] = [float(r[ix]), float(r[ix + 1]), float(r[ix + 2])]
        if "_chem_comp_bond.type" in cols:
            for r in rows:
                bonds[frozenset((r[1], r[2]))] = r[3]
    read_monomer.ideal = ideal
    return coords, bonds


def read_rtp(path):
    """Residues of an .rtp file: name -> {atoms: [(name, type, charge)], bonds, impropers}."""
    residues = OrderedDict()
    residue, part = None, None
    for raw in open(path, encoding="latin-1"):
        line = raw.split(";", 1)[0].strip()
        if not line:
            continue
        m = re.match(r"\[\s*(\S+)\s*\]", line)
        if m:
            word = m.group(1)
            if word in ("atoms", "bonds", "impropers", "dihedrals", "cmap", "angles", "exclusions"):
                part = word
            elif word == "bondedtypes":
                residue, part = None, None
            else:
                residue = {"atoms": [], "bonds": [], "impropers": []}
                residues[word] = residue
                part = None
            continue
        if residue is None:
            continue
        f = line.split()
        if part == "atoms":
            residue["atoms"].append((f[0], f[1], float(f[2])))
        elif part == "bonds":
            residue["bonds"].append((f[0], f[1]))
        elif part == "impropers":
            residue["impropers"].append(tuple(f[:4]))
    return residues


def read_tdb(path):
    """Terminal patches: name -> {replace: [(old, new, type, charge)], add: [(count, prefix, anchor, type,
    charge)], delete: [names]}."""
    patches = OrderedDict()
    patch, part, pending = None, None, None
    for raw in open(path, encoding="latin-1"):
        line = raw.split(";", 1)[0].strip()
        if not line:
            continue
        m = re.match(r"\[\s*(.+?)\s*\]", line)
        if m:
            word = m.group(1)
            if word.lower() in ("replace", "add", "delete", "impropers", "bonds", "cmap", "angles", "dihedrals"):
                part = word.lower()
            else:
                patch = {"replace": [], "add": [], "delete": []}
                patches[word] = patch
                part = None
            continue
        if patch is None:
            continue
        f = line.split()
        if part == "replace":
            if len(f) == 5:
                patch["replace"].append((f[0], f[1], f[2], float(f[4])))
            elif len(f) == 4:
                patch["replace"].append((f[0], f[0], f[1], float(f[3])))
        elif part == "add":
            if pending is None:
                pending = (int(f[0]), f[2], f[3])
            else:
                patch["add"].append(pending + (f[0], float(f[2])))
                pending = None
        elif part == "delete":
            patch["delete"].append(f[0])
    return patches


# ---- Names ---------------------------------------------------------------------------------------------

NUCLEOTIDE_RENAMES = {"O1P": "OP1", "O2P": "OP2", "H5'1": "H5'", "H5'2": "H5''", "H2'1": "H2'", "H2'2": "H2''",
                      "HO'2": "HO2'", "H5T": "HO5'", "H3T": "HO3'"}
CHARMM_RENAMES = {"HN": "H", "OT1": "O", "OT2": "OXT", "H5T": "HO5'", "H3T": "HO3'"}


def pdb_names(names, wanted):
    """Maps force-field atom names onto `wanted` (the PDB names). Names are
    grouped by their stem (the name without a last digit): a group whose names
    are all wanted stays; another group is mapped in order onto the wanted
    names of the same stem and size (HB1 HB2 -> HB2 HB3), or of the stem with
    a "1" added (ILE's HD1 HD2 HD3 -> HD11 HD12 HD13); a single name without
    a digit may gain a "1" (ILE's CD -> CD1)."""
    def stem(n):
        return n[:-1] if n[-1].isdigit() else n
    out = {}
    groups = OrderedDict()
    for n in names:
        groups.setdefault(stem(n), []).append(n)
    taken = set()
    for s, group in groups.items():
        if all(n in wanted for n in group):
            for n in group:
                out[n] = n
                taken.add(n)
    for s, group in groups.items():
        if group[0] in out:
            continue
        for candidate_stem in (s, s + "1"):
            candidates = [w for w in wanted if w not in taken and w[-1].isdigit() and w[:-1] == candidate_stem]
            if len(candidates) == len(group) and (len(group) > 1 or group[0][-1].isdigit()):
                for n, w in zip(sorted(group), sorted(candidates)):
                    out[n] = w
                    taken.add(w)
                break
        else:
            if len(group) == 1 and group[0][-1].isdigit() and s in wanted and s not in taken:
                out[group[0]] = s  # CHARMM's HG1 of SER and CYS is HG
                taken.add(s)
            elif len(group) == 1 and group[0] + "1" in wanted and group[0] + "1" not in taken:
                out[group[0]] = group[0] + "1"
                taken.add(group[0] + "1")
    return out


# Old names a file may use for an atom, by its current name.
def aliases(name, residue, variant=0):
    out = [name]
    if variant == 1 and name == "H1" and residue not in NUCLEOTIDES:
        out.append("H")  # current files name the first of the three "H"
    if "'" in name:
        star = name.replace("''", "'").replace("'", "*")
        if name.endswith("''"):
            out += ["2" + star if not star[0].isdigit() else star]
        elif name.startswith("H") and name in ("H5'", "H2'") and residue.startswith("D"):
            out += ["1" + star]
        elif name == "H5'":
            out += ["1" + star]
        else:
            out += [star]
    m = re.match(r"^H([A-Z]+)(\d)(\d)?$", name)
    if m and residue not in NUCLEOTIDES:
        stem, a, b = m.group(1), m.group(2), m.group(3)
        if b:  # HG21 -> 1HG2
            out.append(b + "H" + stem + a)
        else:
            out.append(a + "H" + stem)
    extra = {"OP1": ["O1P"], "OP2": ["O2P"], "OP3": ["O3P"], "HO5'": ["H5T"], "HO3'": ["H3T"], "HO2'": ["2HO*"],
             "H": ["HN"], "H1": ["1H", "HN1", "HT1"], "H2": ["2H", "HN2", "HT2"], "H3": ["3H", "HN3", "HT3"],
             "OXT": ["OT2", "OC2"]}
    # Heavy atoms other programs name otherwise: the carboxylate oxygens of a
    # free C end as CHARMM (OT1, OT2) and GROMACS (OC1, OC2) write them,
    # isoleucine's CD1 as both write it, thymine's methyl carbon as CHARMM
    # and old entries write it, and the water atoms of GROMACS and CHARMM.
    if variant == -1 and residue not in NUCLEOTIDES:
        extra["O"] = ["OT1", "OC1"]
    if residue == "ILE":
        extra["CD1"] = ["CD"]
    if residue == "DT":
        extra["C7"] = ["C5M"]
    if residue == "HOH":
        extra.update({"O": ["OW", "OH2"], "H1": ["HW1"], "H2": ["HW2"]})
    if residue in NUCLEOTIDES:
        extra.pop("H1"), extra.pop("H2"), extra.pop("H3")
        extra["H5'"] = ["H5'1", "1H5*"]
        extra["H5''"] = ["H5'2", "2H5*"]
        extra["H2'"] = ["H2'1", "1H2*"] if residue.startswith("D") else ["H2*"]
        extra["H2''"] = ["H2'2", "2H2*"]
        extra["HO2'"] = ["HO'2", "2HO*"]
    for a in extra.get(name, []):
        if a not in out:
            out.append(a)
    seen = []
    for a in out:
        if a not in seen and len(a) <= 4:
            seen.append(a)
    return seen


# ---- Templates -------------------------------------------------------------------------------------------

class Atom:
    def __init__(self, name, element):
        self.name = name
        self.element = element
        self.markers = ""
        self.neighbours = []   # (reference, bond letter)
        self.types = OrderedDict()  # force field -> (type, charge)
        self.impropers = {}    # force field -> four references
        self.internal = None   # (bond ref, length, angle ref, angle, torsion ref, torsion)
        self.amber_type = None  # the AMBER (amber94.ff) type, for bond lengths


class Template:
    def __init__(self, names, kind, hidden=False):
        self.names = names
        self.kind = kind
        self.hidden = hidden
        self.variant = 0
        self.atoms = OrderedDict()

    def bond(self, a, b, letter):
        self.atoms[a].neighbours.append((b, letter))
        self.atoms[b].neighbours.append((a, letter))


def element_of(name, residue):
    if residue == "HOH":
        return "O" if name.startswith("O") else "H"
    return name[0] if name[0] != "1" and name[0] != "2" and name[0] != "3" else name[1]


def bond_letters(bonds_of_monomer, pairs):
    """The bond letter of each pair: a, d or s; of delocalised bonds that share
    an atom, the first is double."""
    letters = {}
    deloc_done = set()
    # The centre of a delocalised group is the atom its bonds share (a
    # carboxylate's carbon, a guanidinium's CZ): counted over the delocalised
    # bonds only, since a terminal NH2 has as many bonds in all as CZ.
    deloc_bonds = {}
    for a, b in pairs:
        if bonds_of_monomer.get(frozenset((a, b)), "single") == "deloc":
            deloc_bonds[a] = deloc_bonds.get(a, 0) + 1
            deloc_bonds[b] = deloc_bonds.get(b, 0) + 1
    for a, b in pairs:
        kind = bonds_of_monomer.get(frozenset((a, b)), "single")
        if kind == "aromatic":
            letters[(a, b)] = "a"
        elif kind == "double":
            letters[(a, b)] = "d"
        elif kind == "deloc":
            in_all = lambda atom: sum(1 for x, y in pairs if atom in (x, y))
            key_a, key_b = (deloc_bonds[a], in_all(a)), (deloc_bonds[b], in_all(b))
            centre = a if key_a > key_b else b
            if centre in deloc_done:
                letters[(a, b)] = "s"
            else:
                letters[(a, b)] = "d"
                deloc_done.add(centre)
        else:
            letters[(a, b)] = "s"
    return letters


def amino_bond_types(code):
    mono = {"HID": "HIS", "HIP": "HIS", "CYX": "CYS"}.get(code, code)
    _, bonds = read_monomer(mono)
    if code == "ACE" or code == "NME":
        bonds = {}
    return bonds


def internal_coordinates(t, coords, root, externals, ideal=None):
    """Chooses for every atom but the root a bond partner (its parent in a
    breadth-first walk from the root, heavy atoms first), an angle partner (a
    placed neighbour of the parent, its own parent first) and a torsion
    partner (a placed neighbour of the parent: a sibling, which ties the atom
    to the local geometry alone; else a placed neighbour of the angle partner),
    and measures the three values on the coordinates. `externals`: the
    references of atoms of the neighbouring residues (by the parent's name)
    with the names of their coordinates."""
    names = list(t.atoms)
    inside = {n: [r for r, _ in t.atoms[n].neighbours if r in t.atoms] for n in names}

    def walk(size):
        order, parent = [root], {root: None}
        i = 0
        while i < len(order):
            a = order[i]
            kids = [n for n in inside[a] if n not in parent]
            # Heavy atoms before hydrogens, small branches before large ones
            # (at CA the backbone C comes before CB, so CB is placed against C).
            kids.sort(key=lambda n: (t.atoms[n].element == "H", size.get(n, 0), names.index(n)))
            for k in kids:
                parent[k] = a
                order.append(k)
            i += 1
        return order, parent

    order, parent = walk({})
    size = {n: 1 for n in order}
    for n in reversed(order[1:]):
        size[parent[n]] += size[n]
    order, parent = walk(size)
    rank = {n: k for k, n in enumerate(order)}
    for x in order[1:]:
        a = parent[x]
        placed = [n for n in inside[a] if n != x and rank[n] < rank[x]]
        if parent[a] is not None:
            b = parent[a]
        elif placed:
            b = placed[0]
        elif a in externals:
            b = externals[a][0]
        else:
            continue
        siblings = [n for n in placed if n != b]
        if siblings:
            d = siblings[0]
        elif a in externals and externals[a][0] != b:
            d = externals[a][0]
        else:
            if b in t.atoms:
                far = [n for n in inside[b] if n != a and rank[n] < rank[x]]
                if parent.get(b) is not None and parent[b] in far:
                    far.remove(parent[b])
                    far.insert(0, parent[b])
                d = far[0] if far else (externals[b][0] if b in externals else None)
                if d is None and b == root and a in externals:
                    d = externals[a][0]
            else:
                d = None
        xyz = {n: coords[n] for n in t.atoms}
        for owner, (ref, source) in externals.items():
            xyz[ref] = coords[source]
        length = distance(xyz[x], xyz[a])
        bend = angle(xyz[x], xyz[a], xyz[b])
        twist = torsion(xyz[x], xyz[a], xyz[b], xyz[d]) if d is not None else None
        if ideal is not None:
            # The library's ideal values (its hydrogens stand at X-ray
            # distances: those lengths are measured on the coordinates);
            # torsions within one plane of the library are 0 or 180.
            heavy = t.atoms[x].element != "H" and t.atoms[a].element != "H"
            if heavy and frozenset((x, a)) in ideal["bond"]:
                length = ideal["bond"][frozenset((x, a))]
            bend = ideal["angle"].get((a, frozenset((x, b))), bend)
            if twist is not None and any({x, a, b, d} <= p for p in ideal["planes"].values()):
                twist = 0.0 if abs(twist) < 90 else 180.0
        geometry = (a, length, b, bend)
        if d is not None:
            geometry += (d, twist)
        t.atoms[x].internal = geometry
    missing = [n for n in names if n not in parent]
    if missing:
        raise SystemExit("%s: atoms not reached from %s: %s" % (t.names[0], root, missing))


def force_field_entries(kind_names, residue, rename, type_names, residue_name=None):
    """(atom -> (type, charge)) of a force-field residue, names made PDB names;
    with `residue_name`, the type names are asked by residue and atom too."""
    out = {}
    for name, gtype, charge in residue["atoms"]:
        new = rename.get(name)
        if new is None:
            continue
        t = type_names(gtype) if residue_name is None else type_names(gtype, residue_name, name)
        if t is None:
            raise SystemExit("type %s of %s has no table name" % (gtype, name))
        out[new] = (t, charge)
    return out


def patch_residue(residue, patch, anchor_names):
    """A copy of an .rtp residue with a terminal patch applied (replace, add, delete)."""
    atoms = [list(a) for a in residue["atoms"]]
    for old, new, gtype, charge in patch["replace"]:
        for a in atoms:
            if a[0] == old:
                a[0], a[1], a[2] = new, gtype, charge
    for count, prefix, anchor, gtype, charge in patch["add"]:
        if count == 1:
            atoms.append([prefix, gtype, charge])
        else:
            existing = [a for a in atoms if a[0].startswith(prefix) and a[0][len(prefix):].isdigit()]
            for k in range(1, count + 1):
                if not any(a[0] == "%s%d" % (prefix, k) for a in atoms):
                    atoms.append(["%s%d" % (prefix, k), gtype, charge])
            del existing
    atoms = [a for a in atoms if a[0] not in patch["delete"]]
    return {"atoms": [tuple(a) for a in atoms], "bonds": residue["bonds"], "impropers": []}


class ForceFields:
    def __init__(self):
        top = GROMACS
        self.a94 = ffdata.Source(os.path.join(top, "amber94.ff"))
        a99 = ffdata.Source(os.path.join(top, "amber99sb.ff"))
        union = list(self.a94.atomtypes) + [t for t in a99.atomtypes if t not in self.a94.atomtypes]
        self.amber_names = ffdata.TypeNames(union, ffdata.AMBER_RENAMES)
        ch = ffdata.Source(os.path.join(top, "charmm27.ff"))
        self.charmm_names = ffdata.TypeNames(list(ch.atomtypes))
        # OPLS: the force-field tool's types, among them those apart for
        # van der Waals values and residue-specific torsions (by residue and
        # atom, the residue as the topology names it).
        op = ffdata.Source(os.path.join(top, "oplsaa.ff"))
        opls_res = op.residues("aminoacids.rtp")
        opls_res.update(ffdata.terminal_residues(opls_res, ffdata.read_tdb(os.path.join(op.folder, "aminoacids.n.tdb")),
                                                 ffdata.read_tdb(os.path.join(op.folder, "aminoacids.c.tdb"))))
        opls_res = OrderedDict((k, v) for k, v in opls_res.items() if all(t in op.atomtypes for _, t in v["atoms"]))
        ffdata.share_charged_arginine_torsions(opls_res)
        ot = ffdata.opls_types(op, opls_res)
        opls_table_names = ffdata.TypeNames(list(ot.order))

        def opls_names(gtype, residue=None, atom=None):
            name = ot.of_atom.get((residue, atom)) or ot.of_type.get(gtype)
            return opls_table_names(name) if name is not None else None
        self.opls_names = opls_names
        self.amber = {}
        for f in ("aminoacids.rtp", "dna.rtp", "rna.rtp"):
            self.amber.update(read_rtp(os.path.join(top, "amber94.ff", f)))
        self.charmm = {}
        for f in ("aminoacids.rtp", "dna.rtp", "rna.rtp"):
            self.charmm.update(read_rtp(os.path.join(top, "charmm27.ff", f)))
        self.opls = read_rtp(os.path.join(top, "oplsaa.ff", "aminoacids.rtp"))
        self.tdb = {}
        for ff in ("charmm27.ff", "oplsaa.ff"):
            for end in ("n", "c"):
                self.tdb[(ff, "aa", end)] = read_tdb(os.path.join(top, ff, "aminoacids.%s.tdb" % end))
            if ff == "charmm27.ff":
                for end in ("n", "c"):
                    self.tdb[(ff, "dna", end)] = read_tdb(os.path.join(top, ff, "dna.%s.tdb" % end))
                    self.tdb[(ff, "rna", end)] = read_tdb(os.path.join(top, ff, "rna.%s.tdb" % end))


def add_types(t, ffs, code, variant, wanted):
    """Force-field types and charges of every atom of template `t` (variant
    0 plain, +1 N end, -1 C end)."""
    nucleotide = code in NUCLEOTIDES
    # AMBER family: whole terminal residues exist (NALA, CALA, DA5, DA3).
    base = AMBER_RES.get(code, code)
    if nucleotide:
        name = code + {0: "", 1: "5", -1: "3"}[variant]
    else:
        name = {0: "", 1: "N", -1: "C"}[variant] + base
    entries = []
    if name in ffs.amber:
        residue = ffs.amber[name]
        rename = {}
        for a, _, _ in residue["atoms"]:
            rename[a] = NUCLEOTIDE_RENAMES.get(a, a) if nucleotide else {"OC1": "O", "OC2": "OXT"}.get(a, a)
        mapped = pdb_names(list(rename.values()), wanted)
        rename = {k: mapped.get(v, v) for k, v in rename.items()}
        entries.append((("orvel+", "amber", "amber94"), force_field_entries(None, residue, rename, ffs.amber_names),
                        residue, rename))
        for a, gtype, _ in residue["atoms"]:
            if rename[a] in t.atoms:
                t.atoms[rename[a]].amber_type = gtype
    # CHARMM and OPLS: the middle residue patched at its ends.
    for ff, table, resmap, namer, folder in (("charmm", ffs.charmm, CHARMM_RES, ffs.charmm_names, "charmm27.ff"),
                                             ("opls", ffs.opls, OPLS_RES, ffs.opls_names, "oplsaa.ff")):
        rname = resmap.get(code, code)
        if rname is None or rname not in table:
            continue
        residue = table[rname]
        if variant != 0:
            group = "aa" if not nucleotide else ("dna" if code.startswith("D") else "rna")
            patches = ffs.tdb.get((folder, group, "n" if variant > 0 else "c"))
            if patches is None:
                continue
            if nucleotide:
                key = "5'" if variant > 0 else "3'"
            else:
                key = ("NH3+" if variant > 0 else "COO-")
                special = {"GLY": "GLY-", "PRO": "PRO-"}.get(code)
                if special and variant > 0:
                    key = special + ("NH2+" if code == "PRO" else "NH3+")
                if code == "PRO" and variant > 0 and key not in patches:
                    key = "PRO-NH2+"
                if special and variant < 0 and special + "COO-" in patches:
                    key = special + "COO-"
            if key not in patches:
                continue
            residue = patch_residue(residue, patches[key], None)
        names = [a for a, _, _ in residue["atoms"]]
        renamed = {a: CHARMM_RENAMES.get(a, NUCLEOTIDE_RENAMES.get(a, a) if nucleotide else a) for a in names}
        if ff == "charmm" and code == "DT":
            renamed.update({"C5M": "C7", "H51": "H71", "H52": "H72", "H53": "H73"})
        if ff == "charmm" and code.startswith("R"):
            renamed.update({"H2'1": "HO2'", "H2'2": "H2'"})
        if ff == "opls" and variant == -1:
            renamed.update({"O1": "O", "O2": "OXT"})
        mapped = pdb_names(list(renamed.values()), wanted)
        renamed = {k: mapped.get(v, v) for k, v in renamed.items()}
        if any(v not in wanted for v in renamed.values()) or any(w not in renamed.values() for w in wanted):
            continue  # the force field's residue does not have this template's atoms
        fields = ("bio+", "charmm22") if ff == "charmm" else ("opls",)
        entries.append((fields, force_field_entries(None, residue, renamed, namer, rname if ff == "opls" else None),
                        residue, renamed))
    for fields, typed, residue, rename in entries:
        if set(typed) != set(wanted):
            if fields[0] == "orvel+":
                raise SystemExit("%s %+d: AMBER atoms %s differ from %s" % (code, variant, sorted(typed),
                                                                           sorted(wanted)))
            continue
        for f in fields:
            for a, (ty, q) in typed.items():
                t.atoms[a].types[f] = (ty, q)
        # Impropers: by convention AMBER's centre is the third atom, CHARMM's
        # the first; the centre is the atom bonded to the other three.
        for imp in residue["impropers"]:
            refs = []
            for n in imp:
                if n.startswith("-") or n.startswith("+"):
                    refs.append({"-C": "-2", "+N": "+1", "-O3'": "-9", "+P": "+4"}.get(n))
                else:
                    refs.append(rename.get(n))
            if None in refs:
                continue
            centre = improper_centre(t, refs, refs[2] if fields[0] in ("orvel+", "opls") else refs[0])
            if centre not in t.atoms:
                continue
            for f in fields:
                if f == "orvel+":
                    continue
                t.atoms[centre].impropers[f] = refs


def amber_hydrogen_lengths(t, ffs):
    """Bonds to hydrogen at AMBER's equilibrium lengths (the bond types of
    amber94.ff's ffbonded.itp: N-H 1.01, C-H 1.08-1.09, O-H 0.96, S-H 1.336 A)
    rather than at the lengths of the source coordinates (helix_amber.pdb
    puts amide hydrogens 1.08 A from their nitrogen)."""
    lengths = {}
    for a, b, _, values in ffs.a94.bonds:
        lengths[frozenset((a, b))] = values[0] * 10.0
    for atom in t.atoms.values():
        if atom.internal is None:
            continue
        partner = t.atoms.get(atom.internal[0])
        if partner is None or "H" not in (atom.element, partner.element):
            continue
        length = lengths.get(frozenset((atom.amber_type, partner.amber_type)))
        if length is not None:
            atom.internal = (atom.internal[0], length) + tuple(atom.internal[2:])


def improper_centre(t, refs, convention):
    """The atom of an improper torsion that is bonded to the other three. Not
    every entry keeps its force field's order: AMBER's ring improper of TRP,
    CD1 CG CB CD2, has its centre CG second. The conventional place answers
    when no atom (or more than one) is bonded to the other three."""
    centres = []
    for r in refs:
        if r in t.atoms:
            bonded = {n for n, _ in t.atoms[r].neighbours}
            if all(o in bonded for o in refs if o != r):
                centres.append(r)
    return centres[0] if len(centres) == 1 else convention


def amino_template(code, variant, helix, ffs):
    src = {"CYS": "CYX"}.get(code, code)
    coords = OrderedDict(helix[src if src != "HIS" else "HIE"])
    names = [n for n in coords if not n.startswith(("-", "+"))]
    if code == "CYS":
        # The thiol hydrogen: 1.336 A from SG, 96 degrees at SG, anti to CA.
        coords["HG"] = place(1.336, coords["SG"], 96.0, coords["CB"], 180.0, coords["CA"])
        names.append("HG")
    if variant == 1:
        # NH3+ (NH2+ of proline): N-H 1.01 A, tetrahedral at N.
        names = [n for n in names if n != "H"]
        hs = ["H2", "H3"] if code == "PRO" else ["H1", "H2", "H3"]
        ref = coords["CD"] if code == "PRO" else None
        for k, h in enumerate(hs):
            if code == "PRO":
                tau = (120.0, -120.0)[k]
                coords[h] = place(1.01, coords["N"], 109.47, coords["CA"], tau + torsion(ref, coords["N"],
                                                                                           coords["CA"], coords["C"]),
                                  coords["C"])
            else:
                coords[h] = place(1.01, coords["N"], 109.47, coords["CA"], (180.0, 60.0, -60.0)[k], coords["C"])
            names.insert(1 + k, h)
    if variant == -1:
        # The second carboxylate oxygen: in the plane of CA, C and O, as far
        # from O as O is from CA.
        t0 = torsion(coords["O"], coords["C"], coords["CA"], coords["N"])
        coords["OXT"] = place(distance(coords["C"], coords["O"]), coords["C"],
                              angle(coords["CA"], coords["C"], coords["O"]), coords["CA"], t0 + 180.0, coords["N"])
        names.append("OXT")
    t = Template(SECTION_NAMES.get(code, [code]), "A")
    t.variant = variant
    for n in names:
        t.atoms[n] = Atom(n, element_of(n, code))
    # Bonds: those of the AMBER residue.
    base = AMBER_RES.get(code, code)
    rname = {0: "", 1: "N", -1: "C"}[variant] + base
    residue = ffs.amber[rname]
    gnames = [a for a, _, _ in residue["atoms"]]
    rename = {a: {"OC1": "O", "OC2": "OXT"}.get(a, a) for a in gnames}
    mapped = pdb_names(list(rename.values()), names)
    rename = {k: mapped.get(v, v) for k, v in rename.items()}
    pairs = []
    for a, b in residue["bonds"]:
        if a.startswith(("-", "+")) or b.startswith(("-", "+")):
            continue
        pairs.append((rename[a], rename[b]))
    if code == "CYS":
        pairs = pairs if ("SG", "HG") in pairs or ("HG", "SG") in pairs else pairs + [("SG", "HG")]
    letters = bond_letters(amino_bond_types(code), pairs)
    if variant == -1:
        letters[("C", "O")] = letters.get(("C", "O"), "d")
        for k in list(letters):
            if set(k) == {"C", "OXT"}:
                letters[k] = "s"
    for (a, b), letter in letters.items():
        t.bond(a, b, letter)
    externals = {}
    if variant != 1:
        t.atoms["N"].neighbours.insert(0, ("-2", "s"))
        t.atoms["N"].markers = "1"
        externals["N"] = ("-2", "-C")
    else:
        t.atoms["N"].markers = "1"
    if variant != -1:
        t.atoms["C"].neighbours.append(("+1", "s"))
        t.atoms["C"].markers = "23"
        externals["C"] = ("+1", "+N")
    else:
        t.atoms["C"].markers = "2"
    xyz = OrderedDict((n, coords[n]) for n in names)
    if variant != 1:
        xyz["-C"] = coords["-C"]
    if variant != -1:
        xyz["+N"] = coords["+N"]
    internal_coordinates(t, xyz, "N", {k: (v[0], v[1]) for k, v in externals.items()})
    add_types(t, ffs, code, variant, names)
    amber_hydrogen_lengths(t, ffs)
    return t


def cap_template(code, helix, ffs):
    """ACE (links forwards only) and NME (backwards only)."""
    coords = helix[code]
    names = [n for n in coords if not n.startswith(("-", "+"))]
    t = Template([code], "A")
    for n in names:
        t.atoms[n] = Atom(n, element_of(n, code))
    residue = ffs.amber[code]
    pairs = [(a, b) for a, b in residue["bonds"] if not a.startswith(("-", "+")) and not b.startswith(("-", "+"))]
    for a, b in pairs:
        letter = "d" if {a, b} == {"C", "O"} else "s"
        t.bond(a, b, letter)
    externals = {}
    xyz = OrderedDict((n, coords[n]) for n in names)
    if code == "ACE":
        t.atoms["C"].neighbours.append(("+1", "s"))
        t.atoms["C"].markers = "23"
        externals["C"] = ("+1", "+N")
        xyz["+N"] = coords["+N"]
        root = "CH3"
    else:
        t.atoms["N"].neighbours.insert(0, ("-2", "s"))
        t.atoms["N"].markers = "1"
        externals["N"] = ("-2", "-C")
        xyz["-C"] = coords["-C"]
        root = "N"
    internal_coordinates(t, xyz, root, externals)
    add_types(t, ffs, code, 0, names)
    amber_hydrogen_lengths(t, ffs)
    return t


def nucleotide_template(code, variant, ffs):
    coords, bonds = read_monomer(MONOMER_OF[code])
    drop = {"OP3", "HOP3", "HOP2"}
    names = [n for n in coords if n not in drop]
    xyz = OrderedDict(coords)
    # The monomer's 5' phosphate oxygen OP3 stands where the previous
    # residue's O3' would, its HO3' where the next residue's P would.
    xyz["-O3'"] = coords["OP3"]
    xyz["+P"] = place(1.607, coords["O3'"], 119.7, coords["C3'"], torsion(coords["HO3'"], coords["O3'"],
                                                                           coords["C3'"], coords["C4'"]),
                      coords["C4'"])
    if variant != -1:
        names.remove("HO3'")
    if variant == 1:
        for n in ("P", "OP1", "OP2"):
            names.remove(n)
        # The 5' hydroxyl hydrogen: 0.96 A, 108.5 degrees at O5', anti to C4'.
        xyz["HO5'"] = place(0.96, coords["O5'"], 108.5, coords["C5'"], 180.0, coords["C4'"])
        names.insert(names.index("O5'") + 1, "HO5'")
    t = Template([code], "N")
    for n in names:
        t.atoms[n] = Atom(n, element_of(n, code))
    pairs = [tuple(sorted(k, key=names.index)) for k in bonds if all(n in t.atoms for n in k)]
    pairs.sort(key=lambda p: (names.index(p[0]), names.index(p[1])))
    if variant == 1:
        pairs.append(("O5'", "HO5'"))
    letters = bond_letters(bonds, pairs)
    for (a, b), letter in letters.items():
        t.bond(a, b, letter)
    externals = {}
    if variant != 1:
        t.atoms["P"].neighbours.insert(0, ("-9", "s"))
        t.atoms["P"].markers = "4"
        externals["P"] = ("-9", "-O3'")
        root = "P"
    else:
        root = "O5'"
    if variant != -1:
        t.atoms["O3'"].neighbours.append(("+4", "s"))
        t.atoms["O3'"].markers = "9"
        externals["O3'"] = ("+4", "+P")
    internal_coordinates(t, xyz, root, externals, read_monomer.ideal)
    add_types(t, ffs, code, variant, names)
    amber_hydrogen_lengths(t, ffs)
    return t


def water_template(ffs):
    coords, _ = read_monomer("HOH")
    t = Template(SECTION_NAMES["HOH"], "")
    for n in ("O", "H1", "H2"):
        t.atoms[n] = Atom(n, "O" if n == "O" else "H")
    t.bond("O", "H1", "s")
    t.bond("O", "H2", "s")
    internal_coordinates(t, coords, "O", {})
    for fields, table, namer in ((("orvel+", "amber", "amber94"), ffs.amber, ffs.amber_names),
                                 (("bio+", "charmm22"), ffs.charmm, ffs.charmm_names),
                                 (("opls",), ffs.opls, ffs.opls_names)):
        for gname, gtype, q in table["HOH"]["atoms"]:
            n = {"OW": "O", "HW1": "H1", "HW2": "H2"}[gname]
            for f in fields:
                t.atoms[n].types[f] = (namer(gtype), q)
    return t


def dummy_templates():
    """The hidden residues that start a chain: DUM (amino acids; its C is the
    open end), DUP (a strand growing forwards; O3') and DUX (backwards; P).
    Their geometry is the standard one of the peptide and of B-DNA's backbone
    (bond lengths and angles of the templates above)."""
    dum = Template(["DUM"], "A", hidden=True)
    for n, e in (("CA", "C"), ("C", "C"), ("O", "O")):
        dum.atoms[n] = Atom(n, e)
    dum.bond("CA", "C", "s")
    dum.bond("C", "O", "d")
    dum.atoms["C"].neighbours.append(("+1", "s"))
    dum.atoms["C"].markers = "23"
    dum.atoms["C"].internal = ("CA", 1.522, "O", 120.5 + 0 * 0, None, None)
    dum.atoms["C"].internal = None
    dum.atoms["O"].internal = ("C", 1.229, "CA", 120.5)
    dup = Template(["DUP"], "N", hidden=True)
    for n, e in (("C4'", "C"), ("C3'", "C"), ("O3'", "O")):
        dup.atoms[n] = Atom(n, e)
    dup.bond("C4'", "C3'", "s")
    dup.bond("C3'", "O3'", "s")
    dup.atoms["O3'"].neighbours.append(("+4", "s"))
    dup.atoms["O3'"].markers = "9"
    dup.atoms["C3'"].internal = ("C4'", 1.526, "O3'", 110.5)
    dup.atoms["O3'"].internal = ("C3'", 1.423, "C4'", 110.5)
    dux = Template(["DUX"], "N", hidden=True)
    for n, e in (("P", "P"), ("OP1", "O"), ("OP2", "O"), ("O5'", "O")):
        dux.atoms[n] = Atom(n, e)
    dux.atoms["P"].neighbours.append(("-9", "s"))
    dux.bond("P", "OP1", "d")
    dux.bond("P", "OP2", "s")
    dux.bond("P", "O5'", "s")
    dux.atoms["P"].markers = "4"
    dux.atoms["OP1"].internal = ("P", 1.485, "O5'", 108.1)
    dux.atoms["OP2"].internal = ("P", 1.485, "O5'", 108.1, "OP1", -129.0)
    dux.atoms["O5'"].internal = ("P", 1.593, "OP1", 108.1)
    return [dum, dup, dux]


# ---- Writing -------------------------------------------------------------------------------------------------

def atom_line(t, atom):
    parts = [" ".join(aliases(atom.name, t.names[0], t.variant)) + ":", atom.element.capitalize()]
    if atom.markers:
        parts.append(atom.markers)
    parts.append("(" + " ".join("%s %s" % (r, l) for r, l in atom.neighbours) + ")")
    line = " ".join(parts)
    entries = []
    for f in FORCE_FIELDS:
        # Orvel+ (MMFF94) types come from its type rules alone: its residue
        # atoms carry no template type and no template charge.
        if f in atom.types and f != "orvel+":
            ty, q = atom.types[f]
            geometry = "%s %s %s" % (f, ty, fmt(q))
            if f in atom.impropers:
                geometry += " improper " + " ".join(atom.impropers[f])
            entries.append(geometry)
    if atom.internal is not None:
        geometry = atom.internal
        words = ["internal", geometry[0], fmt(geometry[1]), geometry[2], fmt(geometry[3], 2)]
        if len(geometry) > 4 and geometry[4] is not None:
            words += [geometry[4], fmt(geometry[5], 2)]
        entries.append(" ".join(words))
    if not entries:
        return line
    return line + " \\\n    " + " \\\n    ".join(entries)


def section(t):
    header = "[%s]%s%s" % (" ".join(t.names), t.kind, " *" if t.hidden else "")
    return header + "\n" + "\n".join(atom_line(t, a) for a in t.atoms.values()) + "\n"


HEADER = """; Residue templates of the workbench (%s), made by
; tools/templates/make_residue_templates.py from gromacs-data (atoms, types,
; charges, impropers), pymol-data's helix_amber.pdb and refmac-dictionary's
; monomer library (geometry, bond orders). Do not edit: run the tool.
;
; [NAMES]KIND: A amino acid, N nucleotide; "*" hides a residue from the palettes.
; NAMES: ELEMENT MARKERS (NEIGHBOUR BOND ...) FORCEFIELD TYPE CHARGE [improper A B C D] ...
;   internal BOND-PARTNER LENGTH ANGLE-PARTNER ANGLE TORSION-PARTNER TORSION
; Markers: 1 N bonded to the previous residue, 2 C bonded to the next, 3 the
; open end of a chain; 4 P bonded to the previous nucleotide, 9 O3' to the next.
"""


def make(out):
    for path in (GROMACS, HELIX, MONOMERS):
        if not os.path.exists(path):
            raise SystemExit("missing source: %s" % path)
    ffs = ForceFields()
    helix = read_helix()
    files = {0: [], 1: [], -1: []}
    for code in AMINO:
        for variant in (0, 1, -1):
            files[variant].append(amino_template(code, variant, helix, ffs))
    files[0].append(cap_template("ACE", helix, ffs))
    files[0].append(cap_template("NME", helix, ffs))
    for code in NUCLEOTIDES:
        for variant in (0, 1, -1):
            files[variant].append(nucleotide_template(code, variant, ffs))
    files[0].append(water_template(ffs))
    files[0].extend(dummy_templates())
    written = []
    for variant, name in ((0, "residues.tpl"), (1, "nterm.tpl"), (-1, "cterm.tpl")):
        text = HEADER % {0: "residues inside a chain", 1: "N-terminal ionic forms and 5' ends",
                         -1: "C-terminal ionic forms and 3' ends"}[variant]
        text += "\n" + "\n".join(section(t) for t in files[variant])
        with open(os.path.join(out, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        written.append(name)
    return written


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name in make(sys.argv[1]):
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
