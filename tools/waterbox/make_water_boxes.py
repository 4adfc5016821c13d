#!/usr/bin/env python3
"""Makes the two shipped water boxes of the workbench (data/waterbox/).

Source: the Debian package gromacs-data (/usr/share/gromacs/top, LGPL-2.1):
  - spc216.gro: 216 pre-equilibrated SPC water molecules in a periodic cube
    of edge 1.86206 nm, centred on the origin, every molecule whole;
  - oplsaa.ff/spc.itp: the SPC partial charges (OW -0.82, HW1 and HW2 0.41).

spc216.wbx holds the 216 molecules as they stand; spc5832.wbx holds the
3 x 3 x 3 periodic images of the same cube (edge 5.58618 nm), which is a valid
larger box because the source was equilibrated under periodic boundaries.
Coordinates are the .gro decimals times 10 (nm to Angstrom), taken exactly as
decimals before the one rounding to double.

File layout (little-endian): an 80-byte header of text padded with zero bytes
("<title> 3 WAT O H1 H2"), the three charges as doubles, then x, y, z of O,
H1 and H2 of each molecule as doubles, molecules ordered outward from the
centre by the largest of |x|, |y| and |z| of their oxygen (ties keep the
source order).

Usage: make_water_boxes.py OUTPUT_FOLDER [GROMACS_TOP]
The output is deterministic: running it again gives the same bytes.
"""

import os
import struct
import sys
from decimal import Decimal

ANGSTROM_PER_NM = Decimal(10)


def read_gro(path):
    """Atoms (name, x, y, z in nm as Decimal) and the box edges of a .gro file."""
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    count = int(lines[1])
    atoms = []
    for line in lines[2:2 + count]:
        name = line[10:15].strip()
        xyz = tuple(Decimal(line[20 + 8 * i:28 + 8 * i].strip()) for i in range(3))
        atoms.append((name, xyz))
    box = tuple(Decimal(word) for word in lines[2 + count].split()[:3])
    return atoms, box


def read_charges(path):
    """Charges of the atoms of the water molecule type, by atom name."""
    charges = {}
    section = None
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split(";")[0].strip()
            if not line:
                continue
            if line.startswith("["):
                section = line.strip("[] ")
                continue
            if line.startswith("#"):
                if section == "atoms":
                    break
                continue
            if section == "atoms":
                fields = line.split()
                charges[fields[4]] = Decimal(fields[6])
    return charges


def molecules_of(atoms):
    """The water molecules as (O, H1, H2) coordinate triples."""
    names = [a[0] for a in atoms]
    if len(atoms) % 3 != 0 or any(names[i:i + 3] != ["OW", "HW1", "HW2"] for i in range(0, len(atoms), 3)):
        raise SystemExit("the water box does not hold OW, HW1, HW2 molecules")
    return [tuple(atoms[i + k][1] for k in range(3)) for i in range(0, len(atoms), 3)]


def images(molecules, edges, copies):
    """The copies x copies x copies periodic images, centred on the origin."""
    shifts = [k - (copies - 1) // 2 for k in range(copies)]
    out = []
    for sx in shifts:
        for sy in shifts:
            for sz in shifts:
                offset = (sx * edges[0], sy * edges[1], sz * edges[2])
                for m in molecules:
                    out.append(tuple(tuple(p[i] + offset[i] for i in range(3)) for p in m))
    return out


def write_box(path, title, charges, molecules):
    order = sorted(range(len(molecules)), key=lambda k: (max(abs(c) for c in molecules[k][0]), k))
    header = ("%s 3 WAT O H1 H2" % title).encode("ascii")
    data = bytearray(header + b"\0" * (80 - len(header)))
    for name in ("OW", "HW1", "HW2"):
        data += struct.pack("<d", float(charges[name]))
    for k in order:
        for point in molecules[k]:
            data += struct.pack("<3d", *(float(c * ANGSTROM_PER_NM) for c in point))
    with open(path, "wb") as f:
        f.write(bytes(data))


SOURCES = """Water boxes of the workbench, made by tools/waterbox/make_water_boxes.py from
gromacs-data (GROMACS, LGPL-2.1; see /usr/share/doc/gromacs-data/copyright):
spc216.gro (216 pre-equilibrated SPC waters, cube of 1.86206 nm) and the SPC
charges of oplsaa.ff/spc.itp.

spc216.wbx   the 216 molecules, edge 18.6206 Angstrom
spc5832.wbx  their 3 x 3 x 3 periodic images, edge 55.8618 Angstrom
"""


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    top = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/gromacs/top"
    atoms, edges = read_gro(os.path.join(top, "spc216.gro"))
    charges = read_charges(os.path.join(top, "oplsaa.ff", "spc.itp"))
    molecules = molecules_of(atoms)
    os.makedirs(out, exist_ok=True)
    write_box(os.path.join(out, "spc216.wbx"), "SPC216", charges, molecules)
    write_box(os.path.join(out, "spc5832.wbx"), "SPC5832", charges, images(molecules, edges, 3))
    with open(os.path.join(out, "SOURCES.txt"), "w", encoding="ascii") as f:
        f.write(SOURCES)


if __name__ == "__main__":
    main()
