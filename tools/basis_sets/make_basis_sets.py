#!/usr/bin/env python3
"""Makes the shipped basis-set files of the workbench (data/basis/).

Source: the Debian package psi4-data (/usr/share/psi4/basis, LGPL-3; the
basis sets themselves come from the Basis Set Exchange, whose references
each file keeps as comment lines). Every set of the built-in list is made
from its .gbs file:

  name      file            source
  STO-3G    sto-3g.bas      sto-3g.gbs
  ...       (the table SETS below, nine sets in all)

The workbench's format (read by compute/basis/basis_set_file.cpp):

  ; comment                   a line beginning with ';' (and an empty line)
  H:                          an element: its symbol before the ':'
  shells = 2                  the number of shells of the element
  shell 1 [s 3 1.00]          a shell: its type (s, p, d, sp, spd), the
                              number of its primitives and its scale factor
  1 3.42525091 0.15432897     a primitive: its number, the exponent, then
                              the s, p and d coefficients the type carries

What the format cannot carry, and this tool therefore drops:
  - shells of angular momentum above d (f, g, ...); an element keeps its
    other shells, and the dropped ones are counted in a comment line of the
    element ("; 1 f shell of the source dropped");
  - the "cartesian" / "spherical" line of the source: the format says
    nothing of the d functions' form; the computations choose it;
  - the source's "****" separators and its element charge field (always 0).
Exponents and coefficients are copied as the source writes them, digit for
digit (a Fortran "D" exponent would become "E"); the source's comment
lines ('!') become ';' comments.

Usage: make_basis_sets.py OUTPUT_FOLDER [PSI4_BASIS_FOLDER]
The output is deterministic: running it again gives the same bytes.
"""

import os
import sys

# (name in the workbench, shipped file, source file); the order is the order
# of the built-in list.
SETS = [
    ("STO-3G", "sto-3g.bas", "sto-3g.gbs"),
    ("3-21G", "3-21g.bas", "3-21g.gbs"),
    ("6-31G", "6-31g.bas", "6-31g.gbs"),
    ("6-31G*", "6-31gs.bas", "6-31gs.gbs"),
    ("6-31G**", "6-31gss.bas", "6-31gss.gbs"),
    ("6-31+G*", "6-31pgs.bas", "6-31pgs.gbs"),
    ("6-311G", "6-311g.bas", "6-311g.gbs"),
    ("6-311G*", "6-311gs.bas", "6-311gs.gbs"),
    ("6-311G**", "6-311gss.bas", "6-311gss.gbs"),
]

KEPT_SHELLS = {"S": "s", "P": "p", "D": "d", "SP": "sp", "SPD": "spd"}
# Coefficients per primitive line of each kept type.
COEFFICIENTS = {"s": 1, "p": 1, "d": 1, "sp": 2, "spd": 3}
NAMES_OF_DROPPED = {"F": "f", "G": "g", "H": "h", "I": "i"}


def number(text):
    return text.replace("D", "E").replace("d", "e")


def read_gbs(path):
    """The comment lines and the elements (symbol, shells) of a .gbs file;
    a shell is (type word, scale text, [primitive word lists])."""
    comments = []
    elements = []
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    i = 0
    current = None
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if line.startswith("!"):
            comments.append(line[1:].rstrip())
            continue
        if not line or line.lower() in ("cartesian", "spherical"):
            continue
        if line == "****":
            current = None
            continue
        words = line.split()
        if current is None:
            if len(words) != 2 or words[1] != "0":
                raise SystemExit(f"{path}:{i}: expected an element line, found {line!r}")
            current = (words[0], [])
            elements.append(current)
            continue
        if len(words) != 3:
            raise SystemExit(f"{path}:{i}: expected a shell line, found {line!r}")
        kind, count, scale = words[0].upper(), int(words[1]), words[2]
        primitives = []
        for _ in range(count):
            primitives.append(lines[i].split())
            i += 1
        current[1].append((kind, scale, primitives))
    return comments, elements


def convert(name, source):
    comments, elements = read_gbs(source)
    out = [
        f"; {name} basis set of the workbench, made by tools/basis_sets/make_basis_sets.py",
        f"; from psi4-data ({os.path.basename(source)}). The source's notes and references:",
    ]
    out += [(";" + c) if c.strip() else ";" for c in comments]
    for symbol, shells in elements:
        kept = [s for s in shells if s[0] in KEPT_SHELLS]
        dropped = {}
        for s in shells:
            if s[0] not in KEPT_SHELLS:
                word = NAMES_OF_DROPPED.get(s[0], s[0].lower())
                dropped[word] = dropped.get(word, 0) + 1
        out.append(f"{symbol}:")
        for word, n in sorted(dropped.items()):
            out.append(f"; {n} {word} shell{'s' if n > 1 else ''} of the source dropped")
        out.append(f"shells = {len(kept)}")
        for index, (kind, scale, primitives) in enumerate(kept, 1):
            word = KEPT_SHELLS[kind]
            out.append(f"shell {index} [{word} {len(primitives)} {number(scale)}]")
            for n, p in enumerate(primitives, 1):
                if len(p) != 1 + COEFFICIENTS[word]:
                    raise SystemExit(f"{source}: {symbol} {kind} primitive {n} has {len(p)} numbers")
                out.append(" ".join([str(n)] + [number(w) for w in p]))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) == 3 else "/usr/share/psi4/basis"
    os.makedirs(folder, exist_ok=True)
    listing = [
        "Basis sets of the workbench, made by tools/basis_sets/make_basis_sets.py from",
        "psi4-data (Psi4, LGPL-3; see /usr/share/doc/psi4-data/copyright), whose basis",
        "sets come from the Basis Set Exchange; each file names its references.",
        "Shells above d are dropped (the format carries s, p, d, sp and spd).",
        "",
    ]
    for name, shipped, gbs in SETS:
        with open(os.path.join(folder, shipped), "w", encoding="ascii", newline="\n") as f:
            f.write(convert(name, os.path.join(source, gbs)))
        listing.append(f"{shipped:<14}{name:<10}from {gbs}")
    with open(os.path.join(folder, "SOURCES.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
