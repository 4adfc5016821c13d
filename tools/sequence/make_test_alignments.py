#!/usr/bin/env python3
"""Makes the alignment fixtures of the sequence workspace's tests.

Source: the Debian package hmmer-examples (3.3.2+dfsg-1), whose tutorial
folder ships Pfam seed alignments in Stockholm form:
  /usr/share/doc/hmmer/examples/tutorial/fn3.sto       Pfam PF00041.20 seed (fibronectin type III)
  /usr/share/doc/hmmer/examples/tutorial/globins4.sto  four globins
Pfam's alignments are free to use (Pfam data is placed under CC0); the
package carries them under its GPL-3 licence, which allows redistribution.

Each alignment is written in the usual Clustal block form: a header line, two
empty lines, blocks of 60 columns with every name padded to one width and the
running residue count after each row, a conservation line ('*' where every
row holds the same residue) and an empty line. Gaps ('.' and '-') become '-';
residues are written in upper case.

Usage: make_test_alignments.py [OUTPUT_FOLDER]   (default tests/data/sequence)
"""
import os
import sys

SOURCE = "/usr/share/doc/hmmer/examples/tutorial"
FIXTURES = [("fn3.sto", "fn3_seed.aln"), ("globins4.sto", "globins4.aln")]
BLOCK = 60


def read_stockholm(path):
    names, rows = [], {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#") or line.startswith("//"):
                continue
            name, residues = line.split()
            if name not in rows:
                names.append(name)
                rows[name] = ""
            rows[name] += residues
    return names, [rows[n].replace(".", "-").upper() for n in names]


def clustal_text(title, names, rows):
    width = max(len(n) for n in names) + 4
    out = [title, "", ""]
    counts = [0] * len(rows)
    length = len(rows[0])
    for start in range(0, length, BLOCK):
        chunk = [r[start:start + BLOCK] for r in rows]
        for i, (name, part) in enumerate(zip(names, chunk)):
            counts[i] += sum(1 for c in part if c != "-")
            out.append(name.ljust(width) + part + " " + str(counts[i]))
        marks = ""
        for col in range(len(chunk[0])):
            column = {part[col] for part in chunk}
            marks += "*" if len(column) == 1 and "-" not in column else " "
        out.append(" " * width + marks)
        out.append("")
    return "\n".join(out) + "\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data", "sequence")
    for source, target in FIXTURES:
        names, rows = read_stockholm(os.path.join(SOURCE, source))
        title = "CLUSTAL format alignment of %s (from hmmer-examples 3.3.2)" % source
        with open(os.path.join(folder, target), "w", encoding="ascii", newline="\n") as f:
            f.write(clustal_text(title, names, rows))


if __name__ == "__main__":
    main()
