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

SYMBOLS = {1: "H", 6: "C", 7: "N", 8: "O", 16: "S", 17: "Cl"}
CORE = {1: 1, 6: 4, 7: 5, 8: 6, 16: 6, 17: 7}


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


# name, atoms (Z, x, y, z in Å), active orbitals and doubly occupied ones of the singles (MOPAC's C.I.=(n,m));
# no window cuts a degenerate pair of orbitals (MOPAC would leave out the one inside).
MOLECULES = [
    ("water", [(8, 0, 0, 0), (1, 0.9572, 0, 0), (1, -0.2399872, 0.9266272, 0)], (6, 4)),
    ("formaldehyde", [(6, 0, 0, 0), (8, 0, 0, 1.208), (1, 0, 0.943, -0.587), (1, 0, -0.943, -0.587)], (10, 6)),
    ("benzene", ring(False), (9, 5)),
    ("pyridine", ring(True), (10, 5)),
    ("hydrogen sulfide", h2s(), (6, 4)),
    ("chloromethane", ch3cl(), (7, 3)),
]


def run(mopac, name, atoms, window, work):
    stem = os.path.join(work, "m")
    n, m = window
    with open(stem + ".mop", "w", encoding="ascii") as mop:
        mop.write("INDO 1SCF CIS C.I.=(%d,%d) SCFCRT=1.D-12 VECTORS\n%s\n\n" % (n, m, name))
        for z, x, y, zz in atoms:
            mop.write("%s %.7f 1 %.7f 1 %.7f 1\n" % (SYMBOLS[z], x, y, zz))
    subprocess.run([mopac, stem + ".mop"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=True, env=dict(os.environ, OMP_NUM_THREADS="1"))
    with open(stem + ".out", encoding="latin-1") as out:
        text = out.read()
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
            while i < len(lines) and (not lines[i].strip() or re.match(r"\s*(S|PX|PY|PZ)\s+[A-Z][a-z]?\s+\d+", lines[i])):
                mm = re.match(r"\s*(S|PX|PY|PZ)\s+[A-Z][a-z]?\s+(\d+)\s+(.*)", lines[i])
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
    electrons = sum(CORE[z] for z, *_ in atoms)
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
    return energies, charges, dipole, states


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mopac = sys.argv[2] if len(sys.argv) > 2 else "mopac"
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mopac"], capture_output=True, text=True).stdout
    out = ["# ZINDO/S reference numbers of MOPAC %s (INDO 1SCF CIS C.I.=(n,m) SCFCRT=1.D-12)," % version.strip(),
           "# made by tools/semiempirical_parameters/zindo_s_oracle.py; charges from its printed eigenvectors."]
    with tempfile.TemporaryDirectory(prefix="zindo-s-") as work:
        for name, atoms, window in MOLECULES:
            energies, charges, dipole, states = run(mopac, name, atoms, window, work)
            out.append("molecule %s" % name)
            for z, x, y, zz in atoms:
                out.append("atom %d %.7f %.7f %.7f" % (z, x, y, zz))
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
