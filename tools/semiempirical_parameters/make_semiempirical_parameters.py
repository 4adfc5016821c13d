#!/usr/bin/env python3
"""Makes the shipped semi-empirical parameter files of the workbench.

The column layout of every file is described in docs/semiempirical-parameters.md.

Sources:
- MNDO, AM1, PM3 and MNDO/d (semi04*, semi05*, semi06*, semi07*): MOPAC's own
  printout of the parameters it uses (Debian package `mopac`, version 22; the
  keyword HCORE prints the table "PARAMETER VALUES USED IN THE CALCULATION").
  The tool runs `mopac` once per method and element on two far-apart atoms of
  that element, in a private temporary folder, and keeps every element for
  which the program has parameters.
- Extended Hueckel (semi00a): the published tables cited in the file's
  comment lines (TABLE_EXTENDED_HUECKEL below).
- CNDO/2 (semi01a, shared by CNDO, INDO and the type-parameterised method):
  the published tables cited in the file's comment lines (TABLE_CNDO below).
- MINDO/3 (semi03a, semi03b, semi03pair): mindo3_parameters.py beside this
  script, from MOPAC 7's printout (Debian package `mopac7-bin`) and the table
  of R. C. Bingham, M. J. S. Dewar, D. H. Lo, J. Am. Chem. Soc. 97, 1285
  (1975); it says which value comes from where.
- ZINDO/S (semi09a-semi09d): zindo_s_parameters.py beside this script, the
  INDO/S table of Zerner's group (main-group and d-block elements), with its citations.
- The methods without a source here (ZINDO/1, TNDO) ship
  files of the full size whose values are all 0: the server refuses elements
  without parameters by name.

Usage: make_semiempirical_parameters.py OUTPUT_FOLDER [MOPAC [MOPAC7]]
The output is deterministic: running it again gives the same bytes.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

import mindo3_parameters
import zindo_s_parameters

SYMBOLS = ["", "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al", "Si", "P", "S", "Cl",
           "Ar", "K", "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se",
           "Br", "Kr", "Rb", "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb",
           "Te", "I", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er",
           "Tm", "Yb", "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At",
           "Rn"]

# The NDDO methods: method number, MOPAC keyword, the three file names.
NDDO_METHODS = [
    (4, "MNDO", "MNDO", ["semi04a.txt", "semi04b.txt"]),
    (5, "AM1", "AM1", ["semi05a.txt", "semi05b.txt", "semi05c.txt"]),
    (6, "PM3", "PM3", ["semi06a.txt", "semi06b.txt", "semi06c.txt"]),
    (7, "MNDOD", "MNDO/d", ["semi07a.txt", "semi07b.txt", "semi07c.txt"]),
]

# Columns of the NDDO files (docs/semiempirical-parameters.md), by MOPAC's names.
NDDO_A = ["USS", "UPP", "UDD", "BETAS", "BETAP", "BETAD", "ZS", "ZP", "ZD", "ALP", "EISOL", "EHEAT"]
NDDO_B = ["GSS", "GSP", "GPP", "GP2", "HSP", "ZSN", "ZPN", "ZDN", "DD2", "DD3", "AM", "AD", "AQ"]
GAUSSIANS = 10

# Extended Hueckel: symbol -> (n_s, zeta_s, H_ss, n_p, zeta_p, H_pp, valence electrons), eV.
TABLE_EXTENDED_HUECKEL_SOURCE = [
    "H, C: R. Hoffmann, J. Chem. Phys. 39, 1397 (1963), with the hydrogen exponent 1.3",
    "B, N, O, F, Si, Cl: S. Alvarez, Table of Parameters for Extended Hueckel Calculations,",
    "  Universitat de Barcelona (1993)",
]
TABLE_EXTENDED_HUECKEL = {
    "H": (1, 1.300, -13.60, 0, 0.0, 0.0, 1),
    "B": (2, 1.300, -15.20, 2, 1.300, -8.50, 3),
    "C": (2, 1.625, -21.40, 2, 1.625, -11.40, 4),
    "N": (2, 1.950, -26.00, 2, 1.950, -13.40, 5),
    "O": (2, 2.275, -32.30, 2, 2.275, -14.80, 6),
    "F": (2, 2.425, -40.00, 2, 2.425, -18.10, 7),
    "Si": (3, 1.383, -17.30, 3, 1.383, -9.20, 4),
    "Cl": (3, 2.183, -26.30, 3, 1.733, -14.20, 7),
}

# CNDO/2: symbol -> (n, zeta, (I_s+A_s)/2, (I_p+A_p)/2, -beta0, valence electrons), eV.
TABLE_CNDO_SOURCE = [
    "J. A. Pople, G. A. Segal, J. Chem. Phys. 44, 3289 (1966); the same values in",
    "  J. A. Pople, D. L. Beveridge, Approximate Molecular Orbital Theory, McGraw-Hill (1970)",
]
TABLE_CNDO = {
    "H": (1, 1.200, 7.176, 0.0, 9.0, 1),
    "Li": (2, 0.650, 3.106, 1.258, 9.0, 1),
    "Be": (2, 0.975, 5.946, 2.563, 13.0, 2),
    "B": (2, 1.300, 9.594, 4.001, 17.0, 3),
    "C": (2, 1.625, 14.051, 5.572, 21.0, 4),
    "N": (2, 1.950, 19.316, 7.275, 25.0, 5),
    "O": (2, 2.275, 25.390, 9.111, 31.0, 6),
    "F": (2, 2.600, 32.272, 11.080, 39.0, 7),
}

# CNDO/2 for the third-shell elements that carry 3d functions, all three
# shells with one Slater exponent Z_eff / 3: symbol -> (Z_eff, (I_s+A_s)/2,
# (I_p+A_p)/2, (I_d+A_d)/2, -beta0), eV.
TABLE_CNDO_D_SOURCE = [
    "Na-Cl with 3d functions: J. A. Pople, D. L. Beveridge, Approximate Molecular Orbital Theory,",
    "  McGraw-Hill (1970), after D. P. Santry, G. A. Segal, J. Chem. Phys. 47, 158 (1967);",
    "  one exponent Z_eff/3 for 3s, 3p and 3d (Slater's Z_eff: Na 2.20, Mg 2.85, Al 3.50, Si 4.15,",
    "  P 4.80, S 5.45, Cl 6.10)",
]
TABLE_CNDO_D = {
    "Na": (2.20, 2.804, 1.302, 0.098, 7.720),
    "Mg": (2.85, 5.125, 2.052, 0.162, 9.447),
    "Al": (3.50, 7.771, 2.995, 0.320, 11.301),
    "Si": (4.15, 10.033, 4.133, 0.511, 13.065),
    "P": (4.80, 14.033, 5.464, 0.499, 15.070),
    "S": (5.45, 17.650, 6.989, 0.713, 18.150),
    "Cl": (6.10, 21.591, 8.708, 0.977, 22.330),
}

# INDO: the one-centre Slater-Condon integrals G1 (2s,2p) and F2 (2p,2p) in
# hartree, as published; the files hold them in eV (1 hartree = 27.211386 eV).
TABLE_INDO_SOURCE = [
    "INDO G1 and F2: J. A. Pople, D. L. Beveridge, P. A. Dobosh, J. Chem. Phys. 47, 2026 (1967),",
    "  in hartree there, here in eV (27.211386 eV per hartree)",
]
TABLE_INDO = {
    "Li": (0.092012, 0.049865),
    "Be": (0.1407, 0.089125),
    "B": (0.199265, 0.13041),
    "C": (0.267708, 0.17372),
    "N": (0.346029, 0.219055),
    "O": (0.43423, 0.266415),
    "F": (0.532305, 0.31580),
}
HARTREE_EV = 27.211386


def cndo_rows():
    """The CNDO/INDO values of every element the tables hold: atomic number ->
    the 12 columns of semi01a."""
    rows = {}
    for symbol, (n, zeta, s, p, beta, valence) in TABLE_CNDO.items():
        g1, f2 = TABLE_INDO.get(symbol, (0, 0))
        rows[SYMBOLS.index(symbol)] = [zeta, zeta if p else 0, 0, -s, -p, 0, -beta,
                                       round(f2 * HARTREE_EV, 6), round(g1 * HARTREE_EV, 6), 0, 0, 0]
        del n, valence
    for symbol, (zeff, s, p, d, beta) in TABLE_CNDO_D.items():
        zeta = zeff / 3
        rows[SYMBOLS.index(symbol)] = [zeta, zeta, zeta, -s, -p, -d, -beta, 0, 0, 0, 0, 0]
    return rows


def number(value):
    """A value as its shortest exact text (integers without a point)."""
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    text = repr(float(value))
    return text


def write_file(folder, name, header, rows, values, entries=210, per_element=1):
    """Writes entries 1..`entries` (the atomic number first), `per_element`
    lines each; `rows` maps an atomic number to its list of lines."""
    lines = ["; " + h if h else ";" for h in header]
    for z in range(1, entries + 1):
        element_rows = rows.get(z, [[0.0] * values] * per_element)
        for row in element_rows:
            assert len(row) == values, (name, z, row)
            lines.append(" ".join([str(z)] + [number(v) for v in row]))
    with open(os.path.join(folder, name), "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def mopac_parameters(mopac, keyword, z, work):
    """The parameters `mopac` prints for element z under `keyword`, or None."""
    symbol = SYMBOLS[z]
    stem = os.path.join(work, "e%d" % z)
    with open(stem + ".mop", "w", encoding="ascii") as mop:
        mop.write("%s HCORE 1SCF\nparameters of %s\n\n" % (keyword, symbol))
        mop.write("%s 0.0 0 0.0 0 0.0 0\n%s 50.0 0 0.0 0 0.0 0\n" % (symbol, symbol))
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([mopac, stem + ".mop"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=False, env=env)
    try:
        with open(stem + ".out", encoding="latin-1") as out:
            text = out.read()
    finally:
        for ext in (".mop", ".out", ".arc", ".aux", ".log", ".end"):
            if os.path.exists(stem + ext):
                os.remove(stem + ext)
    start = text.find("PARAMETER VALUES USED IN THE CALCULATION")
    if start < 0:
        return None
    end = text.find("ONE-ELECTRON MATRIX", start)
    values = {}
    for line in text[start:end].splitlines():
        m = re.match(r"\s+(\d+)\s+([A-Z0-9]+)\s+(-?\d+\.\d+)\s", line)
        if m and int(m.group(1)) == z:
            values[m.group(2)] = float(m.group(3))
    return values or None


def nddo_rows(mopac, keyword, work):
    a, b, c = {}, {}, {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        printed = list(pool.map(lambda z: mopac_parameters(mopac, keyword, z, work), range(1, len(SYMBOLS))))
    for z, p in enumerate(printed, start=1):
        if p is None:
            continue
        p = dict(p)
        # The additive terms in hartree, from MOPAC's Klopman-Ohno radii (bohr).
        for term, radius in (("AM", "PO1"), ("AD", "PO2"), ("AQ", "PO3")):
            p[term] = round(0.5 / p[radius], 8) if p.get(radius, 0.0) > 0 else 0.0
        a[z] = [[p.get(k, 0.0) for k in NDDO_A]]
        b[z] = [[p.get(k, 0.0) for k in NDDO_B]]
        c[z] = [[p.get("FN%d%d" % (row, k), 0.0) for k in range(1, GAUSSIANS + 1)] for row in (1, 2, 3)]
    return a, b, c


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    mopac = sys.argv[2] if len(sys.argv) > 2 else "mopac"
    mopac7 = sys.argv[3] if len(sys.argv) > 3 else "/usr/lib/mopac7/mopac7"
    os.makedirs(folder, exist_ok=True)
    layout = "Column layout: docs/semiempirical-parameters.md."
    source = "MOPAC's printout of the parameters it uses (keyword HCORE), Debian package mopac 22"

    with tempfile.TemporaryDirectory(prefix="semiempirical-") as work:
        heats = {}
        for method, keyword, label, names in NDDO_METHODS:
            a, b, c = nddo_rows(mopac, keyword, work)
            if keyword == "MNDO":
                heats = {z: rows[0][NDDO_A.index("EHEAT")] for z, rows in a.items()}
            head = ["%s parameters, file %d of %d. %s" % (label, 1, len(names), layout), "Source: " + source + "."]
            write_file(folder, names[0], head + ["Columns: " + " ".join(NDDO_A)], a, 12)
            head[0] = "%s parameters, file %d of %d. %s" % (label, 2, len(names), layout)
            write_file(folder, names[1], head + ["Columns: " + " ".join(NDDO_B)], b, 13)
            if len(names) > 2:
                head[0] = "%s parameters, file %d of %d. %s" % (label, 3, len(names), layout)
                write_file(folder, names[2], head + ["Lines per element: FN1k, FN2k, FN3k for k = 1..10"], c, 10,
                           per_element=3)

        mindo3_parameters.write_mindo3_files(folder, mopac7, work, SYMBOLS, write_file, layout)

    eht = {}
    for symbol, (ns, zs, hs, np_, zp, hp, valence) in TABLE_EXTENDED_HUECKEL.items():
        eht[SYMBOLS.index(symbol)] = [[hs, hp, 0, ns, 0, valence, zs, zp, 0, 0, 0, 0, 0, 0]]
        assert ns == np_ or np_ == 0
    write_file(folder, "semi00a.txt",
               ["Extended Hueckel parameters. " + layout, "Sources:"] + TABLE_EXTENDED_HUECKEL_SOURCE +
               ["Columns: Hss Hpp Hdd n nd valence zeta_s zeta_p zeta_d1 c_d1 zeta_d2 c_d2 0 0"], eht, 14)

    cndo = {z: [row] for z, row in cndo_rows().items()}
    write_file(folder, "semi01a.txt",
               ["CNDO/2 parameters (also read by INDO and the type-parameterised method). " + layout,
                "Sources:"] + TABLE_CNDO_SOURCE + TABLE_CNDO_D_SOURCE + TABLE_INDO_SOURCE +
               ["Columns: zeta_s zeta_p zeta_d -(Is+As)/2 -(Ip+Ap)/2 -(Id+Ad)/2 beta0 F2 G1 0 0 0"], cndo, 12,
               entries=108)

    empty = "No values yet: every element of this method is refused by the server. " + layout
    for name, values, entries in (("semi08a.txt", 13, 108),
                                  ("semi08b.txt", 10, 108), ("semi08c.txt", 9, 108),
                                  ("semi10a.txt", 12, 210), ("semi10b.txt", 13, 210)):
        write_file(folder, name, [empty], {}, values, entries=entries)
    zindo_s_parameters.write_zindo_s_files(folder, SYMBOLS, write_file, layout)

if __name__ == "__main__":
    main()
