#!/usr/bin/env python3
"""Collects protein chains of known structure, with their three-state
secondary structure, for training the secondary-structure networks
(train_secondary_structure reads the list this writes).

Sources: the PDB entries shipped in these Debian packages (bookworm); only
their coordinate files are read. PDB entries are free of copyright (wwPDB
usage policy, CC0 1.0); the packages are distributed under their own free
licences, which allow redistribution.
  theseus-examples 3.3.0-14     /usr/share/doc/theseus/examples/**/*.pdb.gz
                                 (lactate/malate dehydrogenases, trypsins,
                                 cytochromes and three single entries)
  t-coffee-examples 13.41.0.28bdc39/usr/share/doc/t-coffee/examples/*.pdb.gz
  python-biopython-doc 1.80-4   /usr/share/doc/python-biopython-doc/Tests/PDB/*.pdb[.gz]
  mustang-testdata 3.2.4-1      /usr/share/doc/mustang-testdata/examples/pdbs/*.pdb
  pymol-data 2.5.0-1            /usr/share/pymol/data/{demo,tut}/*.pdb, /usr/share/pymol/test/dat/*.pdb
  pdb2pqr-doc 3.5.2-3           /usr/share/doc/pdb2pqr/examples/*/*.pdb
  emboss-test 6.6.0-12          /usr/share/EMBOSS/test/data/*.pdb, /usr/share/EMBOSS/test/data/structure/**/*.ent
  libball1.5-data 1.5.0+git20180813       /usr/share/BALL-1.5/structures/*.pdb
  freesasa 2.1.2-1              /usr/share/freesasa/test-data/*.pdb
  concavity 0.1+dfsg.1-5        /usr/share/doc/concavity/examples/*.pdb
The assignment is made by the DSSP program of the Debian package dssp
(4.2.2, `mkdssp`) from the first model's ATOM records, and reduced to three
states: H, G, I -> H (helix); E, B -> E (strand); everything else -> C.

Output, one line per chain, sorted by id: id, residue letters (DSSP's
one-letter codes, bridge cysteines written 'C', chain breaks dropped), and
the states, separated by tabs. Chains shorter than 30 residues, or with more
than a tenth unknown residues, are left out.

Files whose first model DSSP refuses are skipped (named on standard error).

Usage: make_chains.py [--only TEXT] > tools/secondary_structure/chains.txt
  --only TEXT  reads only the files whose path contains TEXT (the tests
               compare such a part with the shipped list)
"""
import glob
import gzip
import os
import subprocess
import sys
import tempfile

SOURCES = [
    ("theseus-examples", "/usr/share/doc/theseus/examples", ["**/*.pdb.gz"]),
    ("t-coffee-examples", "/usr/share/doc/t-coffee/examples", ["*.pdb.gz", "*.pdb"]),
    ("python-biopython-doc", "/usr/share/doc/python-biopython-doc/Tests/PDB", ["*.pdb", "*.pdb.gz"]),
    ("mustang-testdata", "/usr/share/doc/mustang-testdata/examples/pdbs", ["*.pdb"]),
    ("pymol-data", "/usr/share/pymol", ["data/demo/*.pdb", "data/tut/*.pdb", "test/dat/*.pdb"]),
    ("pdb2pqr-doc", "/usr/share/doc/pdb2pqr/examples", ["*/*.pdb"]),
    ("emboss-test", "/usr/share/EMBOSS/test/data", ["*.pdb", "structure/**/*.ent"]),
    ("libball1.5-data", "/usr/share/BALL-1.5/structures", ["*.pdb"]),
    ("freesasa", "/usr/share/freesasa/test-data", ["*.pdb"]),
    ("concavity", "/usr/share/doc/concavity/examples", ["*.pdb"]),
]
HEADER = "HEADER    PROTEIN                                 01-JAN-00   XXXX              \n"
CRYST1 = "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1          \n"
THREE_STATE = {"H": "H", "G": "H", "I": "H", "E": "E", "B": "E"}
MIN_LENGTH = 30


def structure_files(only):
    for package, root, patterns in SOURCES:
        found = set()
        for pattern in patterns:
            found.update(glob.glob(os.path.join(root, pattern), recursive=True))
        for path in sorted(found):
            if only is None or only in path:
                yield package, root, path


def first_model_atoms(path):
    opener = gzip.open if path.endswith(".gz") else open
    lines = []
    with opener(path, "rt", errors="replace") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if line.startswith("ATOM  "):
                lines.append(line.rstrip("\n").ljust(80)[:80] + "\n")
    return lines


def run_dssp(atoms, work):
    src = os.path.join(work, "in.pdb")
    out = os.path.join(work, "out.dssp")
    with open(src, "w") as f:
        f.write(HEADER + CRYST1 + "".join(atoms) + "END\n")
    if os.path.exists(out):
        os.remove(out)
    done = subprocess.run(["mkdssp", "--output-format", "dssp", src, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(out):
        return None
    with open(out) as f:
        return f.read().splitlines()


def chains_of(dssp_lines):
    chains = {}
    order = []
    started = False
    for line in dssp_lines:
        if line.startswith("  #  RESIDUE"):
            started = True
            continue
        if not started or len(line) < 17 or line[13] == "!":
            continue
        chain = line[11]
        letter = line[13]
        if letter.islower():
            letter = "C"
        state = THREE_STATE.get(line[16], "C")
        if chain not in chains:
            chains[chain] = ([], [])
            order.append(chain)
        chains[chain][0].append(letter)
        chains[chain][1].append(state)
    return [(c, "".join(chains[c][0]), "".join(chains[c][1])) for c in order]


def main():
    only = sys.argv[2] if len(sys.argv) == 3 and sys.argv[1] == "--only" else None
    if len(sys.argv) > 1 and only is None:
        sys.exit(__doc__)
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for package, root, path in structure_files(only):
            atoms = first_model_atoms(path)
            if not atoms:
                continue
            lines = run_dssp(atoms, work)
            if lines is None:
                print("skipped (DSSP failed): " + path, file=sys.stderr)
                continue
            name = os.path.relpath(path, root)
            for chain, residues, states in chains_of(lines):
                if len(residues) < MIN_LENGTH or residues.count("X") * 10 > len(residues):
                    continue
                chain_id = chain if chain.strip() else "_"
                rows.append((package + "/" + name + ":" + chain_id, residues, states))
    rows.sort()
    for row in rows:
        print("\t".join(row))


if __name__ == "__main__":
    main()
