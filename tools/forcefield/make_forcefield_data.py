#!/usr/bin/env python3
"""Makes the shipped force-field data of the workbench (data/forcefield/).

Sources: the force-field ports of the Debian package gromacs-data
(/usr/share/gromacs/top, LGPL-2.1): amber94.ff, amber96.ff, amber99sb.ff,
charmm27.ff and oplsaa.ff. Every number of the tables comes from one line of
those files, converted as written beside each writer below; the type rules are
derived from the residue topologies (.rtp) of the same force fields, so that
typing gives every atom of the standard residues the type its topology names.

Usage: make_forcefield_data.py OUTPUT_FOLDER [GROMACS_TOP]
The output is deterministic: running it again gives the same bytes.
"""

import functools
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mmff_tables  # noqa: E402
from collections import OrderedDict, defaultdict

KCAL = 4.184           # kJ per kcal
SIXTH = 2.0 ** (1.0 / 6.0)

ELEMENTS = ["Lp", "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al", "Si", "P", "S",
            "Cl", "Ar", "K", "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
            "As", "Se", "Br", "Kr", "Rb", "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
            "In", "Sn", "Sb", "Te", "I", "Xe", "Cs", "Ba"]


def fmt(x):
    """A number as text that reads back to the same double."""
    if x == 0:
        return "0"
    text = "%.10g" % x
    return text


# ---- GROMACS files ---------------------------------------------------------------------------------

def read_itp(path, sections=None):
    """Sections of an .itp file: name -> list of field lists. Conditional
    blocks (#ifdef ... #else ... #endif) are read as if the symbol were not
    defined; #include lines are followed within the same folder."""
    sections = sections if sections is not None else OrderedDict()
    current = None
    stack = []  # True while the lines are taken
    folder = os.path.dirname(path)
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            if line.startswith("#"):
                word = line.split()
                if word[0] == "#ifdef":
                    stack.append(False)
                elif word[0] == "#ifndef":
                    stack.append(True)
                elif word[0] == "#else":
                    stack[-1] = not stack[-1]
                elif word[0] == "#endif":
                    stack.pop()
                elif word[0] == "#include" and all(stack):
                    name = word[1].strip('"')
                    inner = os.path.join(folder, name)
                    if os.path.exists(inner):
                        read_itp(inner, sections)
                elif word[0] == "#define" and all(stack):
                    sections.setdefault("defines", []).append(word[1:])
                continue
            if not all(stack):
                continue
            m = re.match(r"\[\s*(\S+)\s*\]", line)
            if m:
                current = m.group(1)
                sections.setdefault(current, [])
                continue
            if current is not None:
                sections[current].append(line.split())
    return sections


def read_rtp(path):
    """Residues of an .rtp file: name -> {"atoms": [(name, type)], "bonds": [(a, b)],
    "dihedrals": [(a, b, c, d, macro)]} (the residue's own dihedrals that
    name a parameter macro)."""
    residues = OrderedDict()
    residue = None
    part = None
    with open(path, encoding="latin-1") as f:
        for raw in f:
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
                    residue = {"atoms": [], "bonds": [], "dihedrals": []}
                    residues[word] = residue
                    part = None
                continue
            if residue is None or part is None:
                continue
            fields = line.split()
            if part == "atoms":
                residue["atoms"].append((fields[0], fields[1]))
            elif part == "bonds":
                residue["bonds"].append((fields[0], fields[1]))
            elif part == "dihedrals" and len(fields) >= 5 and not re.match(r"^-?[0-9.]", fields[4]):
                residue["dihedrals"].append(tuple(fields[:5]))
    return residues


def read_tdb(path):
    """Termini of a .tdb file: name -> {"replace": [(old, new, type)],
    "add": [(count, name, bonded to, type)], "delete": [name]}."""
    blocks = OrderedDict()
    block = None
    part = None
    pending = None  # an [ add ] header waiting for its type line
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            m = re.match(r"\[\s*(\S+)\s*\]", line)
            if m:
                word = m.group(1).lower()
                if word in ("replace", "add", "delete", "impropers", "dihedrals"):
                    part = word
                else:
                    block = {"replace": [], "add": [], "delete": []}
                    blocks[m.group(1)] = block
                    part = None
                continue
            if block is None:
                continue
            fields = line.split()
            if part == "replace":
                # old [new] type mass charge
                old, new, gtype = (fields[0], fields[1], fields[2]) if len(fields) >= 5 else (
                    fields[0], fields[0], fields[1])
                block["replace"].append((old, new, gtype))
            elif part == "add":
                if pending is None:
                    pending = (int(fields[0]), fields[2], fields[3])
                else:
                    block["add"].append(pending + (fields[0],))
                    pending = None
            elif part == "delete":
                block["delete"].append(fields[0])
    return blocks


def terminal_residues(residues, n_tdb, c_tdb):
    """The amino acids of `residues` as chain starts and ends, made with the
    termini of the .tdb files (NH3+, NH2+ of proline, COO-); each variant
    carries "terminal": "N" or "C". Answers name -> residue."""
    out = OrderedDict()
    for name, res in residues.items():
        atoms = dict(res["atoms"])
        if not all(a in atoms for a in ("N", "CA", "C", "O")):
            continue
        for end, tdb, choices in (("N", n_tdb, (name + "-NH3+", name + "-NH2+", "NH3+")),
                                  ("C", c_tdb, (name + "-COO-", "COO-"))):
            block = next((tdb[c] for c in choices if c in tdb), None)
            if block is None:
                continue
            order = [a for a, _ in res["atoms"]]
            types = dict(res["atoms"])
            bonds = [b for b in res["bonds"]
                     if not any(x.startswith("-" if end == "N" else "+") for x in b)]
            for old, new, gtype in block["replace"]:
                if old not in types:
                    continue
                types[new] = gtype
                if new != old:
                    del types[old]
                    order[order.index(old)] = new
                    bonds = [tuple(new if x == old else x for x in b) for b in bonds]
            for gone in block["delete"]:
                if gone in types:
                    del types[gone]
                    order.remove(gone)
                    bonds = [b for b in bonds if gone not in b]
            for count, base, to, gtype in block["add"]:
                for k in range(1, count + 1):
                    added = base + str(k) if count > 1 else base
                    if added in types or to not in types:
                        continue
                    types[added] = gtype
                    order.append(added)
                    bonds.append((to, added))
            dihedrals = [d for d in res.get("dihedrals", []) if all(x in types for x in d[:4])]
            out["%s:%s" % (end, name)] = {"atoms": [(a, types[a]) for a in order], "bonds": bonds, "terminal": end,
                                          "dihedrals": dihedrals}
    return out


class Source:
    """One GROMACS force field folder."""

    def __init__(self, folder, files=("forcefield.itp",)):
        self.folder = folder
        self.itp = OrderedDict()
        for name in files:
            read_itp(os.path.join(folder, name), self.itp)
        self.atomtypes = OrderedDict()
        for f in self.itp.get("atomtypes", []):
            # name [bond_type] at.num mass charge ptype sigma epsilon
            if len(f) >= 8:
                name, bond, num, mass, sigma, eps = f[0], f[1], int(f[2]), float(f[3]), float(f[6]), float(f[7])
            else:
                name, bond, num, mass, sigma, eps = f[0], f[0], int(f[1]), float(f[2]), float(f[5]), float(f[6])
            self.atomtypes[name] = {"bond": bond, "element": num, "mass": mass, "sigma": sigma, "eps": eps}
        self.bonds, self.angles, self.propers, self.impropers, self.pairs = [], [], [], [], []
        for f in self.itp.get("bondtypes", []):
            self.bonds.append((f[0], f[1], int(f[2]), [float(x) for x in f[3:]]))
        for f in self.itp.get("angletypes", []):
            self.angles.append((f[0], f[1], f[2], int(f[3]), [float(x) for x in f[4:]]))
        for f in self.itp.get("dihedraltypes", []):
            func = int(f[4])
            entry = (f[0], f[1], f[2], f[3], func, [float(x) for x in f[5:]])
            (self.impropers if func in (2, 4) else self.propers).append(entry)
        for f in self.itp.get("pairtypes", []):
            self.pairs.append((f[0], f[1], int(f[2]), [float(x) for x in f[3:]]))
        self.defines = {d[0]: d[1:] for d in self.itp.get("defines", [])}

    def residues(self, *names):
        out = OrderedDict()
        for name in names:
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                out.update(read_rtp(path))
        return out


# ---- Type names ---------------------------------------------------------------------------------------

class TypeNames:
    """The workbench's names of the source's types: upper case, at most four
    characters; a name that would collide with another after upper-casing is
    renamed by `renames`; longer names are left out (listed in `dropped`)."""

    def __init__(self, names, renames=None):
        self.renames = renames or {}
        self.map = OrderedDict()
        self.dropped = []
        taken = set()
        for name in names:
            new = self.renames.get(name, name.upper())
            if len(new) > 4:
                self.dropped.append(name)
                continue
            if new in taken:
                raise SystemExit("type %s collides with another as %s: add a rename" % (name, new))
            taken.add(new)
            self.map[name] = new

    def __call__(self, name):
        if name == "X":
            return "**"
        return self.map.get(name)


# ---- Writing tables ----------------------------------------------------------------------------------

HEADINGS = {
    "types": " TYPE      MASS  REMARKS",
    "str": "TYPE1 TYPE2   KR          REQ   REMARKS",
    "ben": "TYPE1 TYPE2 TYPE3   KTHETA          THETAEQ   REMARKS",
    "tor": "TYPE1 TYPE2 TYPE3 TYPE4   MULT  HALF_VN   GAMMA   N   REMARKS",
    "imp": "TYPE1 TYPE2 TYPE3 TYPE4   HALF_VN   GAMMA   N   REMARKS",
    "qimp": "TYPE1 TYPE2 TYPE3 TYPE4   KPSI   PSI0   REMARKS",
    "nbd": " TYPE      RSTAR        EPS  REMARKS",
    "sk": " TYPE      ALPHA       NEFF      RSTAR  REMARKS",
    "npr": "TYPE1 TYPE2   RSTAR        EPS  REMARKS",
    "hbd": "TYPE1 TYPE2   A12          B10  REMARKS",
    "ub": "TYPE1 TYPE2 TYPE3   KUB          S0   REMARKS",
    "orvstr": " TYPE1   TYPE2   KS    L0    L1     DIPOLE   REMARKS",
    "orvben": "TYPE1 TYPE2  TYPE3  KS   REQ  REQ2 REQ3 REMARKS",
    "orvoop": "TYPE1 TYPE2   KOOP   REMARKS",
    "orvstb": "TYPE1 TYPE2 TYPE3   KSB   REMARKS",
    "orvtor": "TYPE1 TYPE2 TYPE3 TYPE4 V1  V2  V3   REMARKS",
}


def distinct_impropers(rows, periodic):
    """The improper rows with each centre and its neighbours once: the sources
    list some impropers twice, as written or read backwards, and the parameter
    compile matches an improper either way round, so a second copy is only a
    duplicate.  The first copy stands, as it does when the sources are read."""
    seen, out = set(), []
    for fields, remark in rows:
        types = tuple(fields[:4])
        key = (min(types, types[::-1]), fields[6] if periodic else None)
        if key in seen:
            continue
        seen.add(key)
        out.append((fields, remark))
    return out


def distinct_torsions(rows):
    """The torsion rows with each term once: the CHARMM sources list some
    histidine ring torsions twice, and a second copy of a term of the same
    periodicity would count that term twice.  The first copy stands."""
    seen, out = set(), []
    for fields, remark in rows:
        types = tuple(fields[:4])
        key = (min(types, types[::-1]), fields[7])
        if key in seen:
            continue
        seen.add(key)
        out.append((fields, remark))
    return out


def write_table(folder, name, heading, rows, written):
    if heading in ("imp", "qimp"):
        rows = distinct_impropers(rows, heading == "imp")
    if heading == "tor":
        rows = distinct_torsions(rows)
    path = os.path.join(folder, name)
    lines = [HEADINGS[heading]]
    for fields, remark in rows:
        text = " ".join("%-5s" % f if i < len(fields) and not re.match(r"^-?[0-9.]", str(f)) else "%10s" % f
                        for i, f in enumerate(fields))
        lines.append((text + "  " + remark).rstrip())
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    written.append(name)


def table_type_rows(src, names):
    rows = []
    for t, a in src.atomtypes.items():
        n = names(t)
        if n is None:
            continue
        rows.append(([n, fmt(a["mass"])], "%s, element %d" % (t, a["element"])))
    return rows


def amber_rows(src, names, origin):
    """The AMBER-form tables of a GROMACS AMBER port: stretch KR = kb/2/4.184/100
    (kcal/mol/A^2), REQ = b0*10 (A); bend KTHETA = cth/2/4.184 (kcal/mol/rad^2),
    THETAEQ = th0 (degrees); torsions HALF_VN = kd/4.184 with MULT 1, GAMMA =
    phase, N = multiplicity; impropers likewise; atom van der Waals R* =
    sigma*10*2^(1/6)/2 (A), EPS = eps/4.184 (kcal/mol)."""
    out = {"str": [], "ben": [], "tor": [], "imp": [], "nbd": []}
    for i, j, func, v in src.bonds:
        if func != 1 or names(i) is None or names(j) is None:
            continue
        out["str"].append(([names(i), names(j), fmt(v[1] / 2 / KCAL / 100), fmt(v[0] * 10)], origin))
    for i, j, k, func, v in src.angles:
        if func != 1 or None in (names(i), names(j), names(k)):
            continue
        out["ben"].append(([names(i), names(j), names(k), fmt(v[1] / 2 / KCAL), fmt(v[0])], origin))
    for i, j, k, l, func, v in src.propers:
        t = [names(x) for x in (i, j, k, l)]
        if None in t or func != 9:
            continue
        periodicity = int(v[2])
        if periodicity == 0:
            # amber99sb names some torsions with no energy (barrier 0,
            # multiplicity 0) so that they count as parameterised; the
            # computation server takes only positive periodicities, and a
            # zero barrier gives no energy at any, so the line keeps its
            # place with periodicity 1.
            if v[1] != 0:
                raise SystemExit("a torsion of multiplicity 0 with a barrier: %s" % " ".join(t))
            out["tor"].append((t + ["1", fmt(0.0), fmt(v[0]), "1"], origin + ", no energy"))
            continue
        out["tor"].append((t + ["1", fmt(v[1] / KCAL), fmt(v[0]), "%d" % periodicity], origin))
    for i, j, k, l, func, v in src.impropers:
        t = [names(x) for x in (i, j, k, l)]
        if None in t or func != 4:
            continue
        out["imp"].append((t + [fmt(v[1] / KCAL), fmt(v[0]), "%d" % int(v[2])], origin))
    for t, a in src.atomtypes.items():
        n = names(t)
        if n is None:
            continue
        out["nbd"].append(([n, fmt(a["sigma"] * 10 * SIXTH / 2), fmt(a["eps"] / KCAL)], origin))
    return out


def charmm_rows(src, names, origin):
    """The CHARMM-form tables of the GROMACS CHARMM port: as amber_rows for
    stretch, bend and torsions; Urey-Bradley KUB = kub/2/4.184/100
    (kcal/mol/A^2), S0 = ub0*10 (A); quadratic impropers KPSI = kxi/2/4.184
    (kcal/mol/rad^2), PSI0 = xi0 (degrees); 1-4 atom van der Waals from the
    pair types of a type with itself."""
    out = {"str": [], "ben": [], "tor": [], "qimp": [], "nbd": [], "14": [], "ub": []}
    for i, j, func, v in src.bonds:
        if func != 1 or names(i) is None or names(j) is None:
            continue
        out["str"].append(([names(i), names(j), fmt(v[1] / 2 / KCAL / 100), fmt(v[0] * 10)], origin))
    for i, j, k, func, v in src.angles:
        if None in (names(i), names(j), names(k)):
            continue
        out["ben"].append(([names(i), names(j), names(k), fmt(v[1] / 2 / KCAL), fmt(v[0])], origin))
        if func == 5 and v[3] != 0:
            out["ub"].append(([names(i), names(j), names(k), fmt(v[3] / 2 / KCAL / 100), fmt(v[2] * 10)], origin))
    for i, j, k, l, func, v in src.propers:
        t = [names(x) for x in (i, j, k, l)]
        if None in t or func != 9:
            continue
        out["tor"].append((t + ["1", fmt(v[1] / KCAL), fmt(v[0]), "%d" % int(v[2])], origin))
    for i, j, k, l, func, v in src.impropers:
        t = [names(x) for x in (i, j, k, l)]
        if None in t or func != 2:
            continue
        out["qimp"].append((t + [fmt(v[1] / 2 / KCAL), fmt(v[0])], origin))
    for t, a in src.atomtypes.items():
        n = names(t)
        if n is None:
            continue
        out["nbd"].append(([n, fmt(a["sigma"] * 10 * SIXTH / 2), fmt(a["eps"] / KCAL)], origin))
    for i, j, func, v in src.pairs:
        if i == j and names(i) is not None and func == 1:
            out["14"].append(([names(i), fmt(v[0] * 10 * SIXTH / 2), fmt(v[1] / KCAL)], origin + " pairtypes"))
    return out


def slater_kirkwood_rows(src, names, origin):
    """Slater-Kirkwood atom parameters approximated from the Lennard-Jones
    ones: with the effective electron number N taken as the element's valence
    electrons, the polarizability alpha solves C6 = 181.3 * alpha^1.5 *
    sqrt(N) (kcal/mol A^6, the Slater-Kirkwood formula for two equal atoms),
    where C6 = 2 eps (2 R*)^6; the third column is R*."""
    valence = {1: 1, 6: 4, 7: 5, 8: 6, 9: 7, 15: 5, 16: 6, 17: 7, 35: 7, 53: 7, 11: 1, 19: 1, 12: 2, 20: 2,
               26: 2, 30: 2, 55: 1, 3: 1, 37: 1}
    rows = []
    for t, a in src.atomtypes.items():
        n = names(t)
        if n is None:
            continue
        rstar = a["sigma"] * 10 * SIXTH / 2
        eps = a["eps"] / KCAL
        neff = valence.get(a["element"], 1)
        c6 = 2 * eps * (2 * rstar) ** 6
        alpha = (c6 / (181.3 * math.sqrt(neff))) ** (2.0 / 3.0) if c6 > 0 else 0.0
        rows.append(([n, fmt(alpha), fmt(neff), fmt(rstar)], origin + " (Slater-Kirkwood from LJ)"))
    return rows


def rb_to_fourier(c):
    """Ryckaert-Bellemans C0..C5 (kJ/mol, GROMACS convention psi = phi - 180)
    to OPLS Fourier V1..V4 (kcal/mol): V1 = -2C1 - 3C3/2, V2 = -C2 - C4,
    V3 = -C3/2, V4 = -C4/4."""
    c0, c1, c2, c3, c4 = c[:5]
    v1 = -2 * c1 - 1.5 * c3
    v2 = -c2 - c4
    v3 = -0.5 * c3
    v4 = -0.25 * c4
    return [x / KCAL for x in (v1, v2, v3, v4)]


# ---- Type rules from residue topologies -------------------------------------------------------------

def element_of(src, gtype):
    a = src.atomtypes.get(gtype)
    return a["element"] if a is not None else None


class Graph:
    def __init__(self):
        self.element = []
        self.type = []
        self.neighbours = []
        self.target = []

    def add(self, element, gtype, target):
        self.element.append(element)
        self.type.append(gtype)
        self.neighbours.append([])
        self.target.append(target)
        return len(self.element) - 1

    def bond(self, a, b):
        if b not in self.neighbours[a]:
            self.neighbours[a].append(b)
            self.neighbours[b].append(a)


def build_chain(src, residues, chain, middle, type_of):
    """Atoms of the residues in `chain` (names), bonded within each and across
    by the "-X"/"+X" bonds; atoms of residue number `middle` are targets."""
    g = Graph()
    index = []
    for r, name in enumerate(chain):
        res = residues[name]
        atoms = {}
        for aname, gtype in res["atoms"]:
            element = element_of(src, type_of(gtype))
            if element is None:
                return None
            atoms[aname] = g.add(element, type_of(gtype), r == middle)
        index.append(atoms)
    for r, name in enumerate(chain):
        for a, b in residues[name]["bonds"]:
            ends = []
            for x in (a, b):
                rr = r
                if x.startswith("-"):
                    rr, x = r - 1, x[1:]
                elif x.startswith("+"):
                    rr, x = r + 1, x[1:]
                ends.append(index[rr].get(x) if 0 <= rr < len(chain) else None)
            if None not in ends:
                g.bond(ends[0], ends[1])
    return g


def environment(g, atom, depth, came=None):
    """The neighbours of `atom` (without `came`) as a sorted tuple of
    (element, environment one level less deep)."""
    if depth == 0:
        return ()
    items = []
    for n in g.neighbours[atom]:
        if n == came:
            continue
        items.append((g.element[n], environment(g, n, depth - 1, atom)))
    return tuple(sorted(items))


def pattern_text(env):
    parts = []
    for element, children in env:
        parts.append("(" + ELEMENTS[element] + pattern_text(children) + ")")
    return "".join(parts)


def node_count(env):
    return sum(1 + node_count(c) for _, c in env)


DEPTHS = (2, 3, 4)


@functools.lru_cache(maxsize=None)
def matches(pattern, env):
    """Whether `pattern` (element, children) items can be laid on distinct
    items of `env` with equal elements, their children matching in turn, as
    the typing matcher does (an atom may have more neighbours than listed)."""
    if len(pattern) > len(env):
        return False
    used = [False] * len(env)

    def place(i):
        if i == len(pattern):
            return True
        element, children = pattern[i]
        for j, (e, c) in enumerate(env):
            if used[j] or e != element or not matches(children, c):
                continue
            used[j] = True
            if place(i + 1):
                return True
            used[j] = False
        return False

    return place(0)


def learn_rules(samples):
    """samples: list of (element, {depth: env}, type). Each atom's rule is its
    neighbourhood to the smallest depth (2, 3 or 4) at which no atom of another
    type has the same one; where even depth 4 does not decide, the more common
    type is taken (reported). Answers per element the ordered list of (env,
    type): a rule comes before every rule whose pattern would also take its
    atoms, so that the first rule that matches an atom is the atom's own."""
    chosen = []  # (element, depth, env, type) per sample
    undecided = []
    pending = list(range(len(samples)))
    for depth in DEPTHS:
        groups = defaultdict(lambda: defaultdict(list))
        for i in pending:
            element, envs, t = samples[i]
            groups[(element, envs[depth])][t].append(i)
        still = []
        for (element, env), by_type in groups.items():
            if len(by_type) == 1 or depth == DEPTHS[-1]:
                best = sorted(by_type.items(), key=lambda kv: (-len(kv[1]), kv[0]))[0][0]
                if len(by_type) > 1:
                    undecided.append((element, {t: len(v) for t, v in by_type.items()}))
                for t, members in by_type.items():
                    for i in members:
                        chosen.append((element, depth, env, best, i))
            else:
                for members in by_type.values():
                    still.extend(members)
        pending = still
    rules = defaultdict(dict)  # element -> {env: (type, [sample indexes])}
    for element, depth, env, t, i in chosen:
        entry = rules[element].setdefault(env, [t, []])
        entry[1].append(i)
    ordered = {}
    deepest = DEPTHS[-1]
    for element, table in rules.items():
        keys = sorted(table, key=lambda env: (-node_count(env), pattern_text(env)))
        # b must precede a when a's pattern takes an atom of b of another type.
        before = {k: set() for k in keys}
        for a in keys:
            for b in keys:
                if a == b or table[a][0] == table[b][0]:
                    continue
                if any(matches(a, samples[i][1][deepest]) for i in table[b][1]):
                    before[a].add(b)
        order, done, visiting = [], set(), set()

        def visit(k):
            if k in done or k in visiting:
                return
            visiting.add(k)
            for b in sorted(before[k], key=keys.index):
                visit(b)
            visiting.discard(k)
            done.add(k)
            order.append(k)

        for k in keys:
            visit(k)
        ordered[element] = [(k, table[k][0]) for k in order]
    # What the ordered rules give each atom, as typing would.
    for i, (element, envs, t) in enumerate(samples):
        for env, rule_type in ordered.get(element, []):
            if matches(env, envs[deepest]):
                if rule_type != t:
                    undecided.append((element, {"first rule gives %s for %s" % (rule_type, t): 1}))
                break
    return ordered, undecided


def residue_samples(src, residues, type_of, polymer):
    """Typed atoms of each residue in a chain context."""
    samples = []
    names = list(residues)
    for name in names:
        res = residues[name]
        # Extra sites of other water models (element 0) have no place in rules.
        if any(element_of(src, type_of(t)) in (0, None) for _, t in res["atoms"]):
            continue
        # A residue is joined to the one before it by its own "-X" bond or by
        # the "+X" bond of the residue before (some topologies list the
        # peptide bond once, forward only).
        has_prev = any(a.startswith("-") or b.startswith("-") for a, b in res["bonds"]) or any(
            x.startswith("+") and x[1:] in dict(res["atoms"])
            for p in polymer["prev"] if p in residues for bond in residues[p]["bonds"] for x in bond)
        has_next = any(a.startswith("+") or b.startswith("+") for a, b in res["bonds"])
        if res.get("terminal") == "N":
            has_prev = False
        elif res.get("terminal") == "C":
            has_next = False
        contexts = []
        for prev in (polymer["prev"] if has_prev else [None]):
            for nxt in (polymer["next"] if has_next else [None]):
                chain = [x for x in (prev, name, nxt) if x is not None]
                contexts.append((chain, 1 if prev is not None else 0))
        for chain, middle in contexts:
            if any(c not in residues for c in chain):
                continue
            g = build_chain(src, residues, chain, middle, type_of)
            if g is None:
                continue
            for a in range(len(g.element)):
                if not g.target[a]:
                    continue
                envs = {d: environment(g, a, d) for d in DEPTHS}
                samples.append((g.element[a], envs, g.type[a]))
    return samples


def rules_text(force_field, learned, fallback, names, guards=None):
    """The section of one force field: per element the guards (rules that
    hold for any molecule, read before the learned ones), the learned rules,
    most specific first, then the element's general rules."""
    guards = guards or {}
    lines = ["forcefield(%s)" % force_field]
    elements = sorted(set(learned) | set(fallback) | set(guards))
    known = set(names.map.values()) | {"**"}

    def general(rules):
        for rule in rules:
            m = re.search(r"= *([^.=]+)\.$", rule)
            if m and m.group(1) in known:
                yield "  " + rule

    for element in elements:
        block = list(general(guards.get(element, [])))
        for env, t in learned.get(element, []):
            n = names(t)
            if n is None:
                continue
            pattern = pattern_text(env)
            block.append("  connectedto %s ? = %s." % (pattern, n) if pattern else "  = %s." % n)
        block.extend(general(fallback.get(element, [])))
        if block:  # an element header needs at least one rule
            lines.append("%s:" % ELEMENTS[element])
            lines.extend(block)
    return "\n".join(lines) + "\n"


# Rules read before the learned ones, for the AMBER type names. The learned
# rules come from residues without bond orders and take any atom whose
# neighbourhood holds theirs, so without these a ring CH2 of cyclohexane has
# the neighbourhood of an aromatic CH and an acid's OH that of a carboxylate
# oxygen. A carbon with four neighbours is sp3 and an oxygen that carries a
# hydrogen is a hydroxyl (or water) whatever the bond orders say; the AMBER
# types have no sp carbon or nitrogen, so a triple bond leaves its atoms
# untyped rather than tetrahedral. The nitrogen of an aromatic five-membered
# ring that carries a hydrogen (pyrrole, indole, tryptophan's ring) is NA and
# an oxygen between two atoms (an ether, furan) is OS, as the AMBER atom types
# define them; the learned rules of the nucleic acids would otherwise give
# pyrrole's nitrogen NC and furan's oxygen the carbonyl oxygen's O.
#
# The hydrogen types follow the carbon they sit on (Cornell et al. 1995, JACS
# 117:5179): on an sp3 carbon (four neighbours) HC, H1, H2 or H3 by the number
# of electron-withdrawing neighbours (N, O, F, P, S, Cl, Br, I) of the carbon,
# and HP next to an amine nitrogen (N3: an ammonium, or a nitrogen whose other
# neighbours are hydrogens and sp3 carbons), as the AMBER residues give it to
# the charged and to the neutral lysine alike; on a carbon with three
# neighbours HA, H4 or H5 likewise. An aromatic ring next to the carbon
# withdraws nothing: a benzylic hydrogen is HC.
#
# A nitrogen with four neighbours is an ammonium (N3), and so is an amine whose
# every neighbour is a hydrogen or an sp3 carbon. The nitrogens of aromatic
# rings: with a hydrogen NA, with a third heavy neighbour N* (the nucleosides'
# N9 and N1), otherwise NB in a five- and NC in a six-membered ring. A ring
# nitrogen between two sp2 carbons is NA with a hydrogen (guanine's N1,
# uracil's N3) and N* with an sp3 carbon (cytosine's N1, caffeine's methylated
# nitrogens). An amino group on an aromatic carbon is N2 (adenine's N6); an
# amide or sulfonamide nitrogen is N.
#
# An oxygen on a carbon that also carries an OH or OR oxygen is an acid's or
# ester's carbonyl oxygen (O); the two terminal oxygens of a nitro or sulfonyl
# group are equivalent (O2, as a carboxylate's).
#
# A carbon of an aromatic six-membered ring between two ring carbons whose
# third bond is single and leaves the ring for a hydrogen, carbon, nitrogen
# or halogen is CA; a phenol's carbon keeps the learned rules (tyrosine's C),
# and fused-ring and hetero-ring carbons the learned purine and indole types.
# An aromatic carbon next to a ring oxygen (furan, isoxazole) is CA, not the
# carbonyl carbon the learned rules of an acetyl group would make it.
AMBER_GUARDS = {
    1: ["connectedto C(N(*)(*)(*))(*)(*) ? = HP.",
        "connectedto C(N(H)(H))(*)(*) ? = HP.",
        "connectedto C(N(H)(C(*)(*)(*)))(*)(*) ? = HP.",
        "connectedto C(N(C(*)(*)(*))(C(*)(*)(*)))(*)(*) ? = HP.",
        "connectedto C(E)(E)(E) ? = H3.",
        "connectedto C(E)(E)(*) ? = H2.",
        "connectedto C(E)(*)(*) ? = H1.",
        "connectedto C(*)(*)(*) ? = HC.",
        "connectedto C(E)(E) ? = H5.",
        "connectedto C(E)(*) ? = H4.",
        "connectedto C(*)(*) ? = HA."],
    6: ["hastriplebond? = **.", "connectedto (*)(*)(*)(*) ? = CT.",
        "in6ring? hasaromaticbond? connectedto (~C)(~C)(-H) ? = CA.",
        "in6ring? hasaromaticbond? connectedto (~C)(~C)(-C) ? = CA.",
        "in6ring? hasaromaticbond? connectedto (~C)(~C)(-N) ? = CA.",
        "in6ring? hasaromaticbond? connectedto (~C)(~C)(-X) ? = CA.",
        "hasaromaticbond? connectedto (~O) ? = CA."],
    7: ["hastriplebond? = **.", "in5ring? hasaromaticbond? connectedto (H)(~*)(~*) ? = NA.",
        "connectedto (*)(*)(*)(*) ? = N3.",
        "connectedto (H)(H)(C(*)(*)(*)) ? = N3.",
        "connectedto (H)(C(*)(*)(*))(C(*)(*)(*)) ? = N3.",
        "connectedto (C(*)(*)(*))(C(*)(*)(*))(C(*)(*)(*)) ? = N3.",
        "hasaromaticbond? connectedto (H)(~*)(~*) ? = NA.",
        "hasaromaticbond? connectedto (~*)(~*)(*) ? = N*.",
        "in5ring? hasaromaticbond? = NB.",
        "in6ring? hasaromaticbond? = NC.",
        "in6ring? connectedto (H)(C(=*))(C(=*)) ? = NA.",
        "in5ring? connectedto (H)(C(=*))(C(=*)) ? = NA.",
        "in6ring? connectedto (C(*)(*)(*))(C(=*))(C(=*)) ? = N*.",
        "in6ring? connectedto (C(*)(*)(*))(C(=*))(C(~*)) ? = N*.",
        "in5ring? connectedto (C(*)(*)(*))(C(=*))(C(=*)) ? = N*.",
        "connectedto (S(O)(O)) ? = N.",
        "connectedto (C(=O))(C(~*)) ? = N.",
        "connectedto (H)(H)(C(~*)) ? = N2.",
        "connectedto (H)(C(~*))(C(*)(*)(*)) ? = N2."],
    8: ["connectedto (H)(H) ? = OW.", "connectedto (H) ? = OH.", "connectedto (*)(*) ? = OS.",
        "connectedto C(O(*)) ? = O.",
        "connectedto N(O) ? = O2.",
        "connectedto S(O) ? = O2."],
}

# General rules for atoms outside the standard residues, by element, for the
# AMBER type names.
AMBER_FALLBACK = {
    1: ["connectedto (N) ? = H.", "connectedto (O) ? = HO.", "connectedto (S) ? = HS.",
        "connectedto C(~*) ? = HA.", "= HC."],
    6: ["hasaromaticbond? = CA.", "connectedto =O ? = C.", "connectedto =S ? = C.", "isitsp2? = CM.",
        "= CT."],
    7: ["hasaromaticbond? = NC.", "connectedto C(=O) ? = N.", "isitsp2? = N2.", "= N3."],
    8: ["connectedto (H)(H) ? = OW.", "connectedto =* ? = O.", "connectedto (H) ? = OH.", "= OS."],
    9: ["= F."], 15: ["= P."], 16: ["connectedto (H) ? = SH.", "= S."], 17: ["= CL."], 35: ["= BR."],
    53: ["= I."], 3: ["= LI."], 11: ["= IP."], 12: ["= MG."], 19: ["= K."], 20: ["= C0."], 30: ["= ZN."],
    37: ["= RB."], 55: ["= CS."],
}

# The Orvel+ section keeps its own general rules.
ORVEL_FALLBACK = dict(AMBER_FALLBACK)
ORVEL_FALLBACK[6] = ["hasaromaticbond? = CA.", "connectedto =O ? = C.", "connectedto =S ? = C.", "isitsp2? = CM.",
                     "isitsp? = CT.", "= CT."]

CHARMM_FALLBACK = {
    1: ["connectedto (N) ? = H.", "connectedto (O) ? = H.", "connectedto (S) ? = HS.",
        "connectedto C(~*) ? = HP.", "= HA."],
    6: ["hasaromaticbond? = CA.", "connectedto =O ? = C.", "isitsp2? = CE1.", "connectedto (H)(H)(H) ? = CT3.",
        "connectedto (H)(H) ? = CT2.", "connectedto (H) ? = CT1.", "= CT."],
    7: ["hasaromaticbond? = NR2.", "connectedto C(=O) ? = NH1.", "isitsp2? = NH2.", "= NH3."],
    8: ["connectedto (H)(H) ? = OT.", "connectedto =* ? = O.", "connectedto (H) ? = OH1.", "= OS."],
    9: ["= F."], 15: ["= P."], 16: ["= S."], 17: ["= CLA."], 11: ["= SOD."], 12: ["= MG."], 19: ["= POT."],
    30: ["= ZN."], 55: ["= CES."], 20: ["= CAL."],
}

OPLS_FALLBACK = {
    1: ["connectedto (N) ? = H.", "connectedto (O) ? = HO.", "connectedto (S) ? = HS.",
        "connectedto C(~*) ? = HA.", "= HC."],
    6: ["hasaromaticbond? = CA.", "connectedto =O ? = C.", "isitsp2? = CM.", "= CT."],
    7: ["hasaromaticbond? = NA.", "connectedto C(=O) ? = N.", "isitsp2? = N2.", "= NT."],
    8: ["connectedto (H)(H) ? = OW.", "connectedto =* ? = O.", "connectedto (H) ? = OH.", "= OS."],
    9: ["= F."], 15: ["= P."], 16: ["connectedto (H) ? = SH.", "= S."], 17: ["= CL."], 35: ["= BR."],
    53: ["= I."], 11: ["= NA+."], 12: ["= MG."], 19: ["= K."],
}


# ---- OPLS types ---------------------------------------------------------------------------------------

# One letter per residue family, for the names of the types apart of its
# side-chain atoms (ARG's CB is RCB).
RESIDUE_LETTERS = {"ARG": "R", "ARGN": "R", "ASN": "N", "ASP": "D", "ASPH": "D", "CYS": "C", "CYS2": "C", "CYSH": "C",
                   "GLN": "Q", "GLU": "E", "GLUH": "E", "PGLU": "E", "HIS": "H", "HISD": "H", "HISE": "H",
                   "HISH": "H", "ILE": "I", "LEU": "L", "LYS": "K", "LYSH": "K", "MET": "M", "SER": "S",
                   "THR": "T", "TRP": "W", "VAL": "V"}
BACKBONE = ("N", "CA", "C")


class OplsTypes:
    """The workbench's OPLS types: `order` (names), `info` (name -> element,
    mass, sigma, eps, base bond type, source opls type), `of_atom` ((residue,
    atom) -> name) and `specific` (the residue-specific torsions as
    ([four names], macro), each once)."""

    def __init__(self):
        self.order, self.info, self.of_atom, self.specific = [], OrderedDict(), {}, []
        self.of_type = {}  # opls atom type -> name, apart from residue-specific torsions

    def add(self, name, info):
        if name not in self.info:
            self.order.append(name)
            self.info[name] = info
        return name


def share_charged_arginine_torsions(residues):
    """The neutral arginine (ARGN) names no residue-specific torsions, and its
    beta carbon differs from the charged one's only five bonds away, beyond
    what the type rules look at: it takes the charged arginine's (the form
    proteins take), in each of its forms."""
    for name, res in residues.items():
        if name.split(":")[-1] != "ARGN":
            continue
        charged = residues.get(name.replace("ARGN", "ARG"))
        if charged is None:
            continue
        atoms = {a for a, _ in res["atoms"]}
        res["dihedrals"] = [d for d in charged.get("dihedrals", []) if all(x in atoms for x in d[:4])]


def opls_types(op, residues):
    ot = OplsTypes()
    # The van der Waals values each bond type has in the residues, by how many
    # atoms carry them; the commonest stands for the bond type itself.
    counts = defaultdict(lambda: defaultdict(int))
    for res in residues.values():
        for _, t in res["atoms"]:
            a = op.atomtypes[t]
            counts[a["bond"]][(a["sigma"], a["eps"])] += 1
    first = OrderedDict()
    for name, a in op.atomtypes.items():
        first.setdefault(a["bond"], (name, a))
    chosen = {}
    for bond, (name, a) in first.items():
        values = (a["sigma"], a["eps"])
        if counts.get(bond):
            values = sorted(counts[bond].items(), key=lambda kv: (-kv[1], kv[0]))[0][0]
        source = next((n for n, x in op.atomtypes.items()
                       if x["bond"] == bond and (x["sigma"], x["eps"]) == values), name)
        chosen[bond] = values
        ot.add(bond, {"element": a["element"], "mass": a["mass"], "sigma": values[0], "eps": values[1],
                      "base": bond, "source": source})
    taken = {n.upper() for n in ot.order}

    def fresh(stem):
        for k in range(2, 100):
            name = (stem[:4 - len(str(k))] + str(k)) if len(stem) + len(str(k)) > 4 else stem + str(k)
            if name.upper() not in taken:
                taken.add(name.upper())
                return name
        raise SystemExit("no name left for a type apart of %s" % stem)

    variants = {}

    def vdw_name(t):
        a = op.atomtypes[t]
        values = (a["sigma"], a["eps"])
        ot.of_type.setdefault(t, a["bond"])
        if values == chosen[a["bond"]]:
            return a["bond"]
        key = (a["bond"], values)
        if key not in variants:
            variants[key] = ot.add(fresh(a["bond"]), {"element": a["element"], "mass": a["mass"], "sigma": values[0],
                                                       "eps": values[1], "base": a["bond"], "source": t})
        ot.of_type[t] = variants[key]
        return variants[key]

    # The middle atoms of the residue-specific torsions (side-chain atoms only).
    apart = {}
    for rname, res in residues.items():
        base_name = rname.split(":")[-1]
        letter = RESIDUE_LETTERS.get(base_name, base_name[0])
        types = dict(res["atoms"])
        macros = defaultdict(set)
        for a, b, c, d, macro in res.get("dihedrals", []):
            for x in (b, c):
                if x in types and x not in BACKBONE:
                    macros[x].add(macro)
        for atom, t in res["atoms"]:
            name = vdw_name(t)
            if atom in macros:
                key = (letter, atom, name, tuple(sorted(macros[atom])))
                if key not in apart:
                    a = op.atomtypes[t]
                    stem = (letter + atom).upper()
                    wanted = stem if len(stem) <= 4 and stem not in taken else None
                    if wanted:
                        taken.add(wanted)
                    apart[key] = ot.add(wanted or fresh(stem[:3]),
                                        {"element": a["element"], "mass": a["mass"], "sigma": a["sigma"],
                                         "eps": a["eps"], "base": a["bond"], "source": t})
                name = apart[key]
            ot.of_atom[(rname, atom)] = name
    seen = set()
    for rname, res in residues.items():
        for a, b, c, d, macro in res.get("dihedrals", []):
            if not all((rname, x) in ot.of_atom for x in (a, b, c, d)):
                continue
            names = [ot.of_atom[(rname, x)] for x in (a, b, c, d)]
            key = (min(tuple(names), tuple(names[::-1])), macro)
            if key in seen:
                continue
            seen.add(key)
            ot.specific.append((names, macro))
    return ot


# ---- The force fields --------------------------------------------------------------------------------

AMBER_RENAMES = {"Na": "IP"}  # "NA" is the AMBER aromatic nitrogen; the sodium ion gets its older name


def amber_polymer():
    return {"prev": ["ALA"], "next": ["ALA", "PRO"]}


def make(out, top):
    written = []
    rules = []
    notes = []

    # ---- AMBER: kind 1 (amber2, amber3 from parm94; ambers from ff99SB) and kind 4 (amber94, amber96).
    a94 = Source(os.path.join(top, "amber94.ff"))
    a96 = Source(os.path.join(top, "amber96.ff"))
    a99 = Source(os.path.join(top, "amber99sb.ff"))
    union = list(a94.atomtypes) + [t for t in a99.atomtypes if t not in a94.atomtypes]
    amber_names = TypeNames(union, AMBER_RENAMES)
    types1 = table_type_rows(a94, amber_names) + [r for r in table_type_rows(a99, amber_names)
                                                    if r[0][0] not in {x[0][0] for x in table_type_rows(a94, amber_names)}]
    write_table(out, "ambertyp.txt", "types", types1, written)
    write_table(out, "amber94typ.txt", "types", table_type_rows(a94, amber_names), written)
    write_table(out, "orveltyp.txt", "types", table_type_rows(a94, amber_names), written)
    notes.append("AMBER types left out (longer than four characters): %s" % ", ".join(amber_names.dropped))

    p94 = amber_rows(a94, amber_names, "amber94.ff")
    p96 = amber_rows(a96, amber_names, "amber96.ff")
    p99 = amber_rows(a99, amber_names, "amber99sb.ff")
    for prefix, rows in (("amber", p94), ("am94a", p94), ("am90s", p99)):  # ambers names no improper file
        write_table(out, prefix + "str.txt", "str", rows["str"], written)
        write_table(out, prefix + "ben.txt", "ben", rows["ben"], written)
        write_table(out, prefix + "tor.txt", "tor", rows["tor"], written)
        if prefix != "am90s":
            write_table(out, prefix + "imp.txt", "imp", rows["imp"], written)
        write_table(out, prefix + "nbd.txt", "nbd", rows["nbd"], written)
    write_table(out, "am96ator.txt", "tor", p96["tor"], written)
    # The 10-12 hydrogen-bond and pair tables: the public AMBER sets have none.
    write_table(out, "amberhbd.txt", "hbd", [], written)
    write_table(out, "ambernpr.txt", "npr", [], written)

    # ---- Orvel+ (kind 0): the MMFF94 force field, from the MMFF94 parameter
    # files of Open Babel's data (tools/forcefield/mmff_tables.py).
    orvel_rules = mmff_tables.write(out, written, write_table, fmt)

    amber_res = a94.residues("aminoacids.rtp", "dna.rtp", "rna.rtp")
    amber_res = OrderedDict((k, v) for k, v in amber_res.items() if all(amber_names(t) for _, t in v["atoms"]))
    samples = residue_samples(a94, amber_res, lambda t: t, amber_polymer())
    learned, undecided = learn_rules(samples)
    for element, types in undecided:
        notes.append("AMBER %s atoms that neighbourhoods of four bonds do not tell apart: %s" % (ELEMENTS[element], types))
    rules.append(orvel_rules)
    amber_rules = rules_text("%s", learned, AMBER_FALLBACK, amber_names, AMBER_GUARDS)
    for ff in ("amber", "amber94"):
        rules.append(amber_rules.replace("forcefield(%s)", "forcefield(%s)" % ff))

    # ---- CHARMM: kinds 2 (bio83, bio85, charmm19) and 5 (charmm22), all from charmm27.ff.
    ch = Source(os.path.join(top, "charmm27.ff"))
    charmm_names = TypeNames(list(ch.atomtypes))
    notes.append("CHARMM types left out (longer than four characters): %s" % ", ".join(charmm_names.dropped))
    if len(charmm_names.map) > 255:
        raise SystemExit("too many CHARMM types: %d" % len(charmm_names.map))
    write_table(out, "biotyp.txt", "types", table_type_rows(ch, charmm_names), written)
    write_table(out, "charmmtyp.txt", "types", table_type_rows(ch, charmm_names), written)
    pc = charmm_rows(ch, charmm_names, "charmm27.ff")
    for prefix in ("bio83", "bio85", "charmm19", "charmm22"):
        write_table(out, prefix + "str.txt", "str", pc["str"], written)
        write_table(out, prefix + "ben.txt", "ben", pc["ben"], written)
        write_table(out, prefix + "tor.txt", "tor", pc["tor"], written)
        write_table(out, prefix + "imp.txt", "qimp", pc["qimp"], written)
        if prefix == "bio83":
            write_table(out, prefix + "nbd.txt", "sk", slater_kirkwood_rows(ch, charmm_names, "charmm27.ff"), written)
        else:
            write_table(out, prefix + "nbd.txt", "nbd", pc["nbd"], written)
            write_table(out, prefix + "npr.txt", "npr", [], written)
        write_table(out, prefix + "n14.txt", "nbd", pc["14"], written)
    write_table(out, "charmm22ub.txt", "ub", pc["ub"], written)
    charmm_res = ch.residues("aminoacids.rtp", "dna.rtp", "rna.rtp")
    charmm_res.update(terminal_residues(ch.residues("aminoacids.rtp"),
                                        read_tdb(os.path.join(ch.folder, "aminoacids.n.tdb")),
                                        read_tdb(os.path.join(ch.folder, "aminoacids.c.tdb"))))
    charmm_res = OrderedDict((k, v) for k, v in charmm_res.items() if all(charmm_names(t) for _, t in v["atoms"]))
    samples = residue_samples(ch, charmm_res, lambda t: t, {"prev": ["ALA"], "next": ["ALA", "PRO"]})
    learned, undecided = learn_rules(samples)
    for element, types in undecided:
        notes.append("CHARMM %s atoms that neighbourhoods of four bonds do not tell apart: %s" % (ELEMENTS[element], types))
    charmm_rules = rules_text("%s", learned, CHARMM_FALLBACK, charmm_names)
    for ff in ("bio+", "charmm22"):
        rules.append(charmm_rules.replace("forcefield(%s)", "forcefield(%s)" % ff))

    # ---- OPLS (kind 3): the bond types of oplsaa.ff are the workbench's types
    # for the bonded tables (opls_nnn atom types share them), with two kinds of
    # types apart (opls_types below): an atom of the residues whose van der Waals
    # values differ from its bond type's, and an atom at the middle of a
    # residue-specific torsion of the residue topologies. Each such type names
    # its bond type behind its mass, the bonded equivalent whose stretch, bend,
    # torsion and improper lines it takes where it has none of its own; the
    # residue-specific torsions are lines of their own. Ryckaert-Bellemans
    # torsions become Fourier terms (rb_to_fourier).
    op = Source(os.path.join(top, "oplsaa.ff"))
    opls_res = op.residues("aminoacids.rtp")
    opls_res.update(terminal_residues(opls_res, read_tdb(os.path.join(op.folder, "aminoacids.n.tdb")),
                                      read_tdb(os.path.join(op.folder, "aminoacids.c.tdb"))))
    opls_res = OrderedDict((k, v) for k, v in opls_res.items() if all(t in op.atomtypes for _, t in v["atoms"]))
    share_charged_arginine_torsions(opls_res)
    ot = opls_types(op, opls_res)
    opls_names = TypeNames(list(ot.order))
    notes.append("OPLS types left out (longer than four characters): %s" % ", ".join(opls_names.dropped))
    if len(opls_names.map) > 255:
        raise SystemExit("too many OPLS types: %d" % len(opls_names.map))
    rows = []
    nbd = []
    for name in ot.order:
        n = opls_names(name)
        if n is None:
            continue
        info = ot.info[name]
        base = opls_names(info["base"]) if info["base"] != name else None
        rows.append(([n, fmt(info["mass"])] + ([base] if base else []), "%s, element %d" % (info["source"], info["element"])))
        nbd.append(([n, fmt(info["sigma"] * 10), fmt(info["eps"] / KCAL)], "oplsaa.ff " + info["source"]))
    write_table(out, "oplstyp.txt", "types", rows, written)
    ostr, oben, otor, oimp = [], [], [], []
    for i, j, func, v in op.bonds:
        if func == 1 and opls_names(i) and opls_names(j):
            ostr.append(([opls_names(i), opls_names(j), fmt(v[1] / 2 / KCAL / 100), fmt(v[0] * 10)], "oplsaa.ff"))
    for i, j, k, func, v in op.angles:
        if func == 1 and opls_names(i) and opls_names(j) and opls_names(k):
            oben.append(([opls_names(i), opls_names(j), opls_names(k), fmt(v[1] / 2 / KCAL), fmt(v[0])], "oplsaa.ff"))

    def fourier_lines(t, c, origin):
        vs = rb_to_fourier(c)
        lines = [(t + ["1", fmt(vn / 2), "%d" % gamma, "%d" % n], origin)
                 for n, (vn, gamma) in enumerate(zip(vs, (0, 180, 0, 180)), start=1) if vn != 0]
        # A torsion the force field names with no energy still has its line:
        # without one the torsion would count as unparameterised.
        return lines or [(t + ["1", fmt(0.0), "0", "1"], origin + ", no energy")]

    for i, j, k, l, func, v in op.propers:
        t = [opls_names(x) for x in (i, j, k, l)]
        if None in t or func != 3 or len(v) < 5:
            continue
        otor.extend(fourier_lines(t, v, "oplsaa.ff RB"))
    for (types, macro) in ot.specific:
        t = [opls_names(x) for x in types]
        if None in t:
            raise SystemExit("a residue-specific torsion names a type left out: %s" % " ".join(types))
        otor.extend(fourier_lines(t, [float(x) for x in op.defines[macro][:6]], "oplsaa.ff " + macro))
    for name, values in op.defines.items():
        if not name.startswith("improper_"):
            continue
        parts = name.split("_")[1:]
        if len(parts) != 4 or len(values) < 3:
            continue
        t = ["**" if p in ("X", "Y", "Z") else opls_names(p) for p in parts]
        if None in t:
            continue
        oimp.append((t + [fmt(float(values[1]) / KCAL), fmt(float(values[0])), "%d" % int(float(values[2]))],
                     "oplsaa.ff " + name))
    write_table(out, "oplsstr.txt", "str", ostr, written)
    write_table(out, "oplsben.txt", "ben", oben, written)
    write_table(out, "oplstor.txt", "tor", otor, written)
    write_table(out, "oplsimp.txt", "imp", oimp, written)
    write_table(out, "oplsnbd.txt", "nbd", nbd, written)
    write_table(out, "oplsnpr.txt", "npr", [], written)
    typed = OrderedDict((k, {"atoms": [(a, ot.of_atom[(k, a)]) for a, _ in v["atoms"]], "bonds": v["bonds"]})
                        for k, v in opls_res.items())

    class OplsSource:
        atomtypes = {name: {"element": info["element"]} for name, info in ot.info.items()}
    samples = residue_samples(OplsSource, typed, lambda t: t, {"prev": ["ALA"], "next": ["ALA", "PRO"]})
    learned, undecided = learn_rules(samples)
    for element, types in undecided:
        notes.append("OPLS %s atoms that neighbourhoods of four bonds do not tell apart: %s" % (ELEMENTS[element], types))
    rules.append(rules_text("opls", learned, OPLS_FALLBACK, opls_names))

    # ---- Zandor (kind 6): one type per element, its parameters left to the
    # Zandor parameter file.
    zandor = [1, 6, 7, 8, 9, 15, 16, 17, 35, 53]
    write_table(out, "zandortyp.txt", "types",
                [([ELEMENTS[e].upper(), fmt(a)], "element %d" % e)
                 for e, a in zip(zandor, [1.008, 12.011, 14.007, 15.999, 18.998, 30.974, 32.06, 35.45, 79.904,
                                          126.9])], written)
    rules.append("forcefield(zandor)\n" + "".join("%s:\n  = %s.\n" % (ELEMENTS[e], ELEMENTS[e].upper())
                                                  for e in zandor))

    # The Zandor parameters per type: the default set gives each type the
    # CNDO/2 and INDO values of its element where the published tables have
    # them (tools/semiempirical_parameters/zandor_parameters.py).
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "semiempirical_parameters"))
    import zandor_parameters  # noqa: E402
    with open(os.path.join(out, "default.abp"), "w", encoding="ascii", newline="\n") as f:
        f.write(zandor_parameters.default_set_text([(ELEMENTS[e].upper(), e) for e in zandor]))
    written.append("default.abp")
    with open(os.path.join(out, "typerules.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("; Type rules of the seven force fields, made by tools/forcefield/make_forcefield_data.py\n")
        f.write("; from the residue topologies of gromacs-data, general rules after the learned ones.\n")
        f.write("; (A line with two semicolons would make the next line a comment too.)\n")
        for section in rules:
            f.write(section)
    written.append("typerules.txt")
    return written, notes


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    top = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/gromacs/top"
    if not os.path.isdir(os.path.join(top, "amber94.ff")):
        print("gromacs-data is not installed (%s)" % top, file=sys.stderr)
        return 3
    os.makedirs(out, exist_ok=True)
    written, notes = make(out, top)
    with open(os.path.join(out, "SOURCES.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("Force-field data of the workbench, made by tools/forcefield/make_forcefield_data.py\n")
        f.write("from gromacs-data (GROMACS force-field ports, LGPL-2.1; see /usr/share/doc/gromacs-data),\n")
        f.write("and the Orvel+ tables from the MMFF94 parameter files of libopenbabel7 (Merck and Co.).\n\n")
        for line in notes:
            f.write(line + "\n")
    print("\n".join(notes), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
