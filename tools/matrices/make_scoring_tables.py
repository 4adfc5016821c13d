#!/usr/bin/env python3
"""Builds sequence/scoring_tables.cpp, the residue-pair tables of the
sequence workspace's distance trees, from public data in a Debian package.

Sources:
  emboss-data 6.6.0+dfsg-12 (Debian bookworm), /usr/share/EMBOSS/data:
    EPAM30, EPAM60, EPAM200  Dayhoff PAM log-odds matrices at 30, 60 and 200
                              PAM (Dayhoff, Schwartz & Orcutt 1978, as
                              computed and distributed with the package)
    EBLOSUM62                 BLOSUM62 (Henikoff & Henikoff 1992)
  Licence: the matrices are published scientific data; the package is
  distributed under the GPL, which allows redistribution.
  The "Genetic" table is computed here from the standard genetic code
  (NCBI translation table 1): for two amino acids, 3 minus the smallest number
  of nucleotide changes between a codon of one and a codon of the other (stop
  codons excluded).

Every table is 24 x 24 in the residue-class order of the workspace:
  A S G L K V T P E D N I Q R F Y C H M W Z B X and the gap '-'.
PAM tables: the values as published, the gap row and column taken from the
'*' row and column of the file (so gap against gap is the '*'-'*' entry).
BLOSUM62: the published values for the 20 amino acids; Z, B, X and the gap
score 0 against everything. Genetic: 2 for Z-Z and B-B, 1 for every other
pair involving Z, B or X, 0 against the gap, 0 for gap against gap.

Usage: make_scoring_tables.py [EMBOSS_DATA_FOLDER] > sequence/scoring_tables.cpp
"""
import itertools
import os
import sys

ORDER = "ASGLKVTPEDNIQRFYCHMWZBX-"
AMINO = "ASGLKVTPEDNIQRFYCHMW"
BASES = "TCAG"
CODE = ("FFLLSSSSYY**CC*W" "LLLLPPPPHHQQRRRR" "IIIMTTTTNNKKSSRR" "VVVVAAAADDEEGGGG")


def read_emboss(path):
    letters, rows = None, {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            words = line.split()
            if letters is None:
                letters = words
                continue
            rows[words[0]] = dict(zip(letters, (int(w) for w in words[1:])))
    return rows


def from_emboss(rows, zero_extras):
    table = []
    for r in ORDER:
        line = []
        for c in ORDER:
            if zero_extras and (r not in AMINO or c not in AMINO):
                line.append(0)
                continue
            line.append(rows["*" if r == "-" else r]["*" if c == "-" else c])
        table.append(line)
    return table


def genetic():
    codons = {}
    for i, (a, b, c) in enumerate(itertools.product(BASES, repeat=3)):
        if CODE[i] != "*":
            codons.setdefault(CODE[i], []).append(a + b + c)

    def changes(x, y):
        return min(sum(p != q for p, q in zip(u, v)) for u in codons[x] for v in codons[y])

    table = []
    for r in ORDER:
        line = []
        for c in ORDER:
            if r == "-" or c == "-":
                line.append(0)
            elif r in AMINO and c in AMINO:
                line.append(3 - changes(r, c))
            elif r == c and r in "ZB":
                line.append(2)
            else:
                line.append(1)
        table.append(line)
    return table


def emit(name, table):
    out = ["const int16_t %s[24][24] = {" % name]
    for row in table:
        out.append("    {" + ", ".join("%d" % v for v in row) + "},")
    out.append("};")
    return "\n".join(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/EMBOSS/data"
    tables = [
        ("kGeneticTable", genetic()),
        ("kPam30Table", from_emboss(read_emboss(os.path.join(folder, "EPAM30")), False)),
        ("kPam60Table", from_emboss(read_emboss(os.path.join(folder, "EPAM60")), False)),
        ("kPam200Table", from_emboss(read_emboss(os.path.join(folder, "EPAM200")), False)),
        ("kBlosum62Table", from_emboss(read_emboss(os.path.join(folder, "EBLOSUM62")), True)),
    ]
    print("// Made by tools/matrices/make_scoring_tables.py from emboss-data; do not edit.")
    print("// Residue classes: %s" % " ".join(ORDER))
    print('#include "sequence/scoring_tables.h"')
    print()
    print("namespace sequence {")
    print()
    print("\n\n".join(emit(n, t) for n, t in tables))
    print()
    print("}  // namespace sequence")


if __name__ == "__main__":
    main()
