#!/usr/bin/env python3
"""Makes the ZINDO/S reference numbers the server's tests compare with.

MOPAC (Debian package `mopac`, version 22; keywords INDO 1SCF CIS, with a
tight SCF criterion so that the printed numbers are converged to their last
digit) computes each molecule below on its own INDO/S parameters, the table
the shipped ZINDO/S files are made from. The tool writes, per molecule: the
geometry, the singles window, MOPAC's orbital energies (eV), the Mulliken
charges that follow from its printed eigenvectors (the basis is orthogonal:
q_A = Z_A - 2 sum over occupied orbitals of the squared coefficients on A),
the dipole (debye), and the singlet excitation energies (eV) with their
oscillator strengths.

Usage: zindo_s_oracle.py OUTPUT_FILE [MOPAC]
"""

import math
import os
import re
import subprocess
import sys
import tempfile

SYMBOLS = {1: "H", 6: "C", 7: "N", 8: "O", 9: "F", 16: "S", 17: "Cl", 20: "Ca", 21: "Sc", 22: "Ti", 23: "V", 24: "Cr", 25: "Mn",
           26: "Fe", 27: "Co", 28: "Ni", 29: "Cu", 39: "Y", 40: "Zr", 41: "Nb", 42: "Mo", 43: "Tc", 44: "Ru",
           45: "Rh", 47: "Ag", 79: "Au"}
CORE = {1: 1, 6: 4, 7: 5, 8: 6, 9: 7, 16: 6, 17: 7, 20: 2, 21: 3, 22: 4, 23: 5, 24: 6, 25: 7, 26: 8, 27: 9, 28: 10, 29: 11,
        39: 3, 40: 4, 41: 5, 42: 6, 43: 7, 44: 8, 45: 9, 47: 11, 79: 11}


def ring(replace_first_with_nitrogen):
    atoms = []
    for k in range(6):
        a = math.radians(60 * k)
        z = 7 if (replace_first_with_nitrogen and k == 0) else 6
        atoms.append((z, 1.397 * math.cos(a), 1.397 * math.sin(a), 0.0))
    for k in range(6):
        if replace_first_with_nitrogen and k == 0:
            continue
        a = math.radians(60 * k)
        atoms.append((1, 2.481 * math.cos(a), 2.481 * math.sin(a), 0.0))
    return atoms


def h2s():
    r, half = 1.336, math.radians(92.1 / 2)
    return [(16, 0, 0, 0), (1, r * math.sin(half), 0, r * math.cos(half)), (1, -r * math.sin(half), 0, r * math.cos(half))]


def ch3cl():
    r, t = 1.09, math.radians(180 - 108.5)
    atoms = [(6, 0, 0, 0), (17, 0, 0, 1.781)]
    for k in range(3):
        p = math.radians(120 * k)
        atoms.append((1, r * math.sin(t) * math.cos(p), r * math.sin(t) * math.sin(p), r * math.cos(t)))
    return atoms


def tetrahedron(metal, ligand, r, outer=None, r2=0.0):
    """A metal with four ligands (and, with `outer`, a second atom beyond each) at the corners of a cube."""
    atoms = [(metal, 0.0, 0.0, 0.0)]
    for sx, sy, sz in ((1, 1, 1), (-1, -1, 1), (-1, 1, -1), (1, -1, -1)):
        a = r / math.sqrt(3)
        atoms.append((ligand, sx * a, sy * a, sz * a))
        if outer:
            b = (r + r2) / math.sqrt(3)
            atoms.append((outer, sx * b, sy * b, sz * b))
    return atoms


def octahedron(metal, ligand, r, outer=None, r2=0.0):
    atoms = [(metal, 0.0, 0.0, 0.0)]
    for v in ((1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)):
        atoms.append((ligand, v[0] * r, v[1] * r, v[2] * r))
        if outer:
            atoms.append((outer, v[0] * (r + r2), v[1] * (r + r2), v[2] * (r + r2)))
    return atoms


def trigonal(metal, ligand, r):
    return [(metal, 0.0, 0.0, 0.0)] + [(ligand, r * math.cos(math.radians(120 * k)),
                                        r * math.sin(math.radians(120 * k)), 0.0) for k in range(3)]


def oxo_trichloride(metal, r_oxygen, r_chlorine, angle):
    t = math.radians(angle)
    atoms = [(metal, 0.0, 0.0, 0.0), (8, 0.0, 0.0, r_oxygen)]
    for k in range(3):
        p = math.radians(120 * k)
        atoms.append((17, r_chlorine * math.sin(t) * math.cos(p), r_chlorine * math.sin(t) * math.sin(p),
                      r_chlorine * math.cos(t)))
    return atoms


def bent(metal, ligand, r, angle):
    half = math.radians(angle / 2)
    return [(metal, 0.0, 0.0, 0.0), (ligand, r * math.sin(half), 0.0, r * math.cos(half)),
            (ligand, -r * math.sin(half), 0.0, r * math.cos(half))]


def hexaaqua(metal, r):
    """Six waters on the axes, oxygen towards the metal, each water's plane through its axis."""
    atoms = [(metal, 0.0, 0.0, 0.0)]
    h = math.radians(104.52 / 2)
    for v, u in (((1, 0, 0), (0, 1, 0)), ((-1, 0, 0), (0, 1, 0)), ((0, 1, 0), (0, 0, 1)), ((0, -1, 0), (0, 0, 1)),
                 ((0, 0, 1), (1, 0, 0)), ((0, 0, -1), (1, 0, 0))):
        o = [r * c for c in v]
        atoms.append((8, *o))
        for sign in (1, -1):
            atoms.append((1, *[o[k] + 0.9572 * (math.cos(h) * v[k] + sign * math.sin(h) * u[k]) for k in range(3)]))
    return atoms


def ferrocene():
    """Eclipsed, the rings 3.32 Å apart, C-C 1.43 Å, C-H 1.08 Å in the ring planes."""
    atoms = [(26, 0.0, 0.0, 0.0)]
    for z in (1.66, -1.66):
        for radius, element in ((1.2165, 6), (2.2965, 1)):
            for k in range(5):
                a = math.radians(72 * k)
                atoms.append((element, radius * math.cos(a), radius * math.sin(a), z))
    return atoms


# name, atoms (Z, x, y, z in Å), active orbitals and doubly occupied ones of the singles (MOPAC's C.I.=(n,m));
# no window cuts a degenerate pair of orbitals (MOPAC would leave out the one inside). The molecules of
# the d block (closed shells, with their charge) choose their window from MOPAC's orbitals (window None).
MOLECULES = [
    ("water", [(8, 0, 0, 0), (1, 0.9572, 0, 0), (1, -0.2399872, 0.9266272, 0)], (6, 4)),
    ("formaldehyde", [(6, 0, 0, 0), (8, 0, 0, 1.208), (1, 0, 0.943, -0.587), (1, 0, -0.943, -0.587)], (10, 6)),
    ("benzene", ring(False), (9, 5)),
    ("pyridine", ring(True), (10, 5)),
    ("hydrogen sulfide", h2s(), (6, 4)),
    ("chloromethane", ch3cl(), (7, 3)),
    ("scandium trichloride", trigonal(21, 17, 2.30), None),
    ("titanium tetrachloride", tetrahedron(22, 17, 2.18), None),
    ("vanadium oxytrichloride", oxo_trichloride(23, 1.57, 2.14, 108), None),
    ("chromate", tetrahedron(24, 8, 1.66), None, -2),
    ("permanganate", tetrahedron(25, 8, 1.63), None, -1),
    ("ferrocene", ferrocene(), None),
    ("hexacyanocobaltate", octahedron(27, 6, 1.89, 7, 1.15), None, -3),
    ("nickel tetracarbonyl", tetrahedron(28, 6, 1.84, 8, 1.15), None),
    ("dichlorocuprate", [(29, 0, 0, 0), (17, 0, 0, 2.1), (17, 0, 0, -2.1)], None, -1),
    ("yttrium trichloride", trigonal(39, 17, 2.45), None),
    ("zirconium tetrachloride", tetrahedron(40, 17, 2.32), None),
    ("niobium oxytrichloride", oxo_trichloride(41, 1.68, 2.28, 107), None),
    ("molybdate", tetrahedron(42, 8, 1.77), None, -2),
    ("pertechnetate", tetrahedron(43, 8, 1.71), None, -1),
    ("ruthenium tetroxide", tetrahedron(44, 8, 1.705), None),
    ("hexachlororhodate", octahedron(45, 17, 2.35), None, -3),
    ("silver chloride", [(47, 0, 0, 0), (17, 0.3, 0.4, 2.2)], None),
    ("dichloroaurate", [(79, 0, 0, 0), (17, 0, 0, 2.26), (17, 0, 0, -2.26)], None, -1),
    ("calcium atom", [(20, 0.0, 0.0, 0.0)], (4, 1)),
    ("calcium hydride", [(20, 0, 0, 0), (1, 0, 0, 2.05), (1, 0, 0, -2.05)], None),
    ("calcium chloride", [(20, 0, 0, 0), (17, 0, 0, 2.483), (17, 0, 0, -2.483)], None),
    ("calcium oxide", [(20, 0, 0, 0), (8, 0, 0, 1.822)], None),
    ("calcium fluoride", bent(20, 9, 2.10, 140), None),
    ("hexaaquacalcium", hexaaqua(20, 2.40), None, 2),
]

D_LABELS = "S|PX|PY|PZ|Z2|X2|XY|XZ|YZ"


def mopac_output(mopac, name, atoms, keywords, charge, work):
    stem = os.path.join(work, "m")
    with open(stem + ".mop", "w", encoding="ascii") as mop:
        mop.write("INDO 1SCF %s SCFCRT=1.D-12 VECTORS%s\n%s\n\n" % (keywords, " CHARGE=%d" % charge if charge else "",
                                                                       name))
        for z, x, y, zz in atoms:
            mop.write("%s %.7f 1 %.7f 1 %.7f 1\n" % (SYMBOLS[z], x, y, zz))
    subprocess.run([mopac, stem + ".mop"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=True, env=dict(os.environ, OMP_NUM_THREADS="1"))
    with open(stem + ".out", encoding="latin-1") as out:
        return out.read()


def eigenvalues(text):
    values = []
    lines = text[text.index("MOLECULAR ORBITALS"):].splitlines()
    for i, line in enumerate(lines):
        if line.strip().startswith("ROOT NO."):
            values += [float(v) for v in lines[i + 2].split()]
    return values


def window_of(mopac, name, atoms, charge, work):
    """Two or more occupied and three or more empty orbitals, widened until no degenerate set is cut."""
    energies = eigenvalues(mopac_output(mopac, name, atoms, "", charge, work))
    occupied = (sum(CORE[z] for z, *_ in atoms) - charge) // 2
    occ, virt = 2, 3
    while occ < occupied and energies[occupied - occ] - energies[occupied - occ - 1] < 0.1:
        occ += 1
    while occupied + virt < len(energies) and energies[occupied + virt] - energies[occupied + virt - 1] < 0.1:
        virt += 1
    return occ + virt, occ


def run(mopac, name, atoms, window, work, charge=0):
    if window is None:
        window = window_of(mopac, name, atoms, charge, work)
    n, m = window
    text = mopac_output(mopac, name, atoms, "CIS C.I.=(%d,%d)" % (n, m), charge, work)
    if "EVAL DIFF" in text:
        sys.exit("%s: the window of the singles cuts a degenerate pair of orbitals" % name)
    # The eigenvector blocks: "ROOT NO." lines, a line of energies, rows "S  O   1  c c c".
    energies, columns = [], []
    lines = text[text.index("MOLECULAR ORBITALS"):].splitlines()
    i = 0
    while i < len(lines):
        if lines[i].strip().startswith("ROOT NO."):
            block = [float(v) for v in lines[i + 2].split()]
            start = len(energies)
            energies += block
            columns += [[] for _ in block]
            i += 3
            rows = 0
            while i < len(lines) and (not lines[i].strip() or
                                      re.match(r"\s*(%s)\s+[A-Z][a-z]?\s+\d+" % D_LABELS, lines[i])):
                mm = re.match(r"\s*(%s)\s+[A-Z][a-z]?\s+(\d+)\s+(.*)" % D_LABELS, lines[i])
                if mm:
                    for k, v in enumerate(mm.group(3).split()):
                        columns[start + k].append((int(mm.group(2)), float(v)))
                    rows += 1
                elif rows and not lines[i].strip() and i + 1 < len(lines) and lines[i + 1].strip().startswith("Reference"):
                    break
                i += 1
            continue
        if lines[i].strip().startswith("Reference determinate"):
            break
        i += 1
    electrons = sum(CORE[z] for z, *_ in atoms) - charge
    charges = [float(CORE[z]) for z, *_ in atoms]
    for orbital in columns[:electrons // 2]:
        for atom, c in orbital:
            charges[atom - 1] -= 2 * c * c
    dipole = float(re.search(r"Dipole moment=.*tot=\s*(-?\d+\.\d+)", text).group(1))
    states = []
    table = text[text.index("CI trans.  energy"):]
    for line in table.splitlines()[3:]:
        mm = re.match(r"\s+\d+\s+(\d+\.\d+)\s+\d+\.\s+\d+\.\d+\s+(\d+\.\d+)", line)
        if not mm:
            break
        states.append((float(mm.group(1)), float(mm.group(2))))
    return energies, charges, dipole, states, window


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mopac = sys.argv[2] if len(sys.argv) > 2 else "mopac"
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mopac"], capture_output=True, text=True).stdout
    out = ["# ZINDO/S reference numbers of MOPAC %s (INDO 1SCF CIS C.I.=(n,m) SCFCRT=1.D-12)," % version.strip(),
           "# made by tools/semiempirical_parameters/zindo_s_oracle.py; charges from its printed eigenvectors."]
    with tempfile.TemporaryDirectory(prefix="zindo-s-") as work:
        for name, atoms, window, *charge in MOLECULES:
            charge = charge[0] if charge else 0
            energies, charges, dipole, states, window = run(mopac, name, atoms, window, work, charge)
            out.append("molecule %s" % name)
            for z, x, y, zz in atoms:
                out.append("atom %d %.7f %.7f %.7f" % (z, x, y, zz))
            if charge:
                out.append("charge %d" % charge)
            out.append("window %d %d" % (window[1], window[0] - window[1]))
            out.append("orbitals " + " ".join("%.5f" % e for e in energies))
            out.append("charges " + " ".join("%.4f" % q for q in charges))
            out.append("dipole %.6f" % dipole)
            for e, f in states:
                out.append("state %.7f %.6f" % (e, f))
            out.append("end")
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
