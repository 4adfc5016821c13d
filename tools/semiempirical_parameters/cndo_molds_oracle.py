#!/usr/bin/env python3
"""Makes the CNDO/2 reference numbers of the sulfur compounds the server's
tests compare with.

MolDS (Debian package `molds`, version 0.3.1; THEORY cndo/2, a tight density
criterion) computes each molecule below with 3s, 3p and 3d functions on
sulfur, on the CNDO/2 values of Pople and Beveridge that the shipped file
semi01a holds. The tool writes, per molecule: the geometry, MolDS's orbital
energies (eV) and its Mulliken charges. MolDS reads one-letter element
symbols only, so chlorine cannot be given to it; its dipoles are not taken
(they are not those of the CNDO/2 density).

Usage: cndo_molds_oracle.py OUTPUT_FILE [MOLDS]
"""

import math
import os
import re
import subprocess
import sys
import tempfile

SYMBOLS = {1: "H", 6: "C", 16: "S"}


def h2s():
    r, half = 1.336, math.radians(92.1 / 2)
    return [(16, 0, 0, 0), (1, r * math.sin(half), 0, r * math.cos(half)), (1, -r * math.sin(half), 0, r * math.cos(half))]


# name, atoms (Z, x, y, z in Å); disulfane has a bond between two sulfur atoms.
MOLECULES = [
    ("hydrogen sulfide", h2s()),
    ("disulfane", [(16, 0.0, 0.7025, -0.06), (16, 0.0, -0.7025, -0.06), (1, 0.947, 0.896, 0.88),
                   (1, -0.947, -0.896, 0.88)]),
    ("methanethiol", [(6, -0.047, 1.149, 0.0), (16, -0.047, -0.669, 0.0), (1, 1.29, -0.9, 0.0),
                      (1, -1.085, 1.482, 0.0), (1, 0.436, 1.54, 0.895), (1, 0.436, 1.54, -0.895)]),
]


def run(molds, atoms, work):
    path = os.path.join(work, "m.in")
    with open(path, "w", encoding="ascii") as f:
        f.write("THEORY\n cndo/2\nTHEORY_END\n\nSCF\n max_iter 200\n rms_density 0.0000000001\nSCF_END\n\n")
        f.write("GEOMETRY\n")
        for z, x, y, zz in atoms:
            f.write(" %s %.7f %.7f %.7f\n" % (SYMBOLS[z], x, y, zz))
        f.write("GEOMETRY_END\n")
    text = subprocess.run([molds, path], cwd=work, capture_output=True, text=True, timeout=120, check=True,
                          env=dict(os.environ, OMP_NUM_THREADS="1")).stdout
    energies = [float(m.group(1)) for m in re.finditer(r"Energy of MO:\s+\d+\s+\w+\s+\S+\s+(\S+)", text)]
    charges = [float(m.group(1)) for m in re.finditer(r"Mulliken charge\(SCF\):\s+0\s+\d+\s+\w+\s+\S+\s+(\S+)", text)]
    if not energies or len(charges) != len(atoms):
        sys.exit("MolDS gave no orbitals or charges:\n" + text)
    return energies, charges


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    molds = sys.argv[2] if len(sys.argv) > 2 else "molds"
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "molds"], capture_output=True, text=True).stdout
    out = ["# CNDO/2 reference numbers of MolDS %s (THEORY cndo/2, rms_density 1e-10)," % version.strip(),
           "# made by tools/semiempirical_parameters/cndo_molds_oracle.py."]
    with tempfile.TemporaryDirectory(prefix="cndo-molds-") as work:
        for name, atoms in MOLECULES:
            energies, charges = run(molds, atoms, work)
            out.append("molecule %s" % name)
            for z, x, y, zz in atoms:
                out.append("atom %d %.7f %.7f %.7f" % (z, x, y, zz))
            out.append("orbitals " + " ".join("%.6e" % e for e in energies))
            out.append("charges " + " ".join("%.6e" % q for q in charges))
            out.append("end")
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
