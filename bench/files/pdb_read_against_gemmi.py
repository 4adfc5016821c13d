#!/usr/bin/python3
"""Our PDB read with hydrogen completion beside gemmi's bare parse.

Writes the alanine chains of bench_files' BM_ReadPdb (the same lines), times
gemmi.read_pdb_string on them (best of several runs, Debian python3-gemmi)
and the resident memory the parsed structure holds per atom, runs
BM_ReadPdb at the same size and prints both ratios.

Both sides are timed twice: the first parse of the process, whose pages are
all new from the kernel (on a virtual machine a first touch of a page can
cost more than the parse itself), and the best of the parses after it, which
take again what the parse before freed. Both are processor time (gemmi's
parse runs on one thread, as ours does), so that other work on the machine
does not stretch one side more than the other.

  bench/files/pdb_read_against_gemmi.py out/rel/bin/bench_files [atoms]
"""
import json
import os
import subprocess
import sys
import time

import gemmi

ALANINE = [(" N  ", -0.969, 1.610, 0.062, "N"), (" H  ", -0.597, 2.516, 0.309, "H"),
           (" CA ", 0.347, 1.012, -0.145, "C"), (" HA ", 0.450, 0.144, 0.533, "H"),
           (" CB ", 0.417, 0.535, -1.605, "C"), (" HB1", 1.385, 0.050, -1.834, "H"),
           (" HB2", -0.370, -0.208, -1.834, "H"), (" HB3", 0.294, 1.368, -2.324, "H"),
           (" C  ", 1.445, 1.988, 0.205, "C"), (" O  ", 1.202, 3.128, 0.621, "O")]


def hybrid36(value, width):
    if value < 10 ** width:
        return "%*d" % (width, value)
    value -= 10 ** width
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    value += 10 * 36 ** (width - 1)
    text = ""
    for _ in range(width):
        text = digits[value % 36] + text
        value //= 36
    return text


def protein_text(atoms):
    lines = []
    serial = 0
    for r in range(atoms // 10):
        chain_residue = r % 500
        shift = 3.681 * chain_residue
        offset = 20.0 * (r // 500)
        for name, x, y, z, element in ALANINE:
            serial += 1
            lines.append("ATOM  %5s %4s ALA %c%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n" %
                         (hybrid36(serial, 5), name, chr(ord("A") + (r // 500) % 26), chain_residue + 1,
                          x + shift, y + offset, z, element))
        if chain_residue == 499:
            lines.append("TER\n")
    return "".join(lines) + "END\n"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGESIZE")


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "out/rel/bin/bench_files"
    atoms = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    text = protein_text(atoms)
    # Memory first, while nothing freed can be taken again.
    before = resident_bytes()
    start = time.process_time()
    structure = gemmi.read_pdb_string(text)
    first = time.process_time() - start
    held = (resident_bytes() - before) / structure[0].count_atom_sites()
    del structure
    best = float("inf")
    for _ in range(7):
        start = time.process_time()
        structure = gemmi.read_pdb_string(text)
        best = min(best, time.process_time() - start)
        del structure
    run = subprocess.run([bench, "--benchmark_filter=BM_ReadPdb/%d$" % atoms, "--benchmark_repetitions=5",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True)
    runs = [b for b in json.loads(run.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    ours = min(b["cpu_time"] for b in runs) / 1e3  # milliseconds to seconds
    ours_bytes = max(b["bytes/atom"] for b in runs)
    ours_first = min(b["first ms"] for b in runs) / 1e3
    print("atoms %d" % atoms)
    print("gemmi bare parse  %.1f ms (first %.1f ms), %.0f bytes/atom" % (best * 1e3, first * 1e3, held))
    print("ours, completed   %.1f ms (first %.1f ms), %.0f bytes/atom" % (ours * 1e3, ours_first * 1e3, ours_bytes))
    print("ratio             %.2f time (first %.2f), %.2f memory" % (ours / best, ours_first / first, ours_bytes / held))


if __name__ == "__main__":
    main()
