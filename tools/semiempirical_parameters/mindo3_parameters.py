"""The MINDO/3 files (semi03a, semi03b, semi03pair) of the workbench.

The values are those of R. C. Bingham, M. J. S. Dewar, D. H. Lo, J. Am. Chem.
Soc. 97, 1285 (1975) as MOPAC 7 (Debian package mopac7-bin) computes with
them. Sources:
- USS and UPP, and every pair value (B and alpha): MOPAC 7's printout. The
  tool runs it with the debug keyword HCORE: on a lone atom the diagonal of
  the one-electron matrix is USS and UPP; on two atoms 0.8 A apart the s-s
  element of that matrix is -B S (Is_A + Is_B) and the printed core-core
  repulsion gives alpha; the heat of formation and total energy it prints
  beside hydrogen give EISOL, and hydrogen's diagonal beside each element
  gives GAV.
- Slater exponents and valence-state ionisation energies: TABLE_ELEMENTS
  below, each confirmed by the printout to its last digit (the shape of the
  resonance elements over distance, and their p-s to s-s ratios); a value
  the printout does not confirm stops the tool.
- The one-centre integrals (GSS, GSP, GPP, GP2, HSP): TABLE_ELEMENTS, from
  the paper; MOPAC 7 prints none of them (the engine tests compare whole heats
  of formation with MOPAC 7 instead).
- EHEAT, the atoms' experimental heats of formation: TABLE_ELEMENTS, as MOPAC
  7 takes them (only EHEAT less EISOL in kcal/mol enters a heat of formation;
  with these values MOPAC 7's EISOL of B-F comes out with two decimals, as
  with fluorine's 18.86 and not MOPAC 22's 18.89).

The tool also checks the two-centre repulsion each pair's diagonal shows,
the s-p resonance element of every pair against its s-s one, and the heat of
formation of every pair from EISOL and EHEAT. A mismatch stops it.
"""

import math
import os
import re
import subprocess

# Symbol: (ZS, ZP, Is, Ip, GSS, GSP, GPP, GP2, HSP, EHEAT). Exponents in
# bohr^-1, energies in eV, EHEAT in kcal/mol; hydrogen has no p shell.
TABLE_ELEMENTS = {
    "H": (1.3, 0, 13.605, 0, 12.848, 0, 0, 0, 0, 52.102),
    "B": (1.211156, 0.972826, 15.16, 8.52, 10.59, 9.56, 8.86, 7.86, 1.81, 135.7),
    "C": (1.739391, 1.709645, 21.34, 11.54, 12.23, 11.47, 11.08, 9.84, 2.43, 170.89),
    "N": (2.704546, 1.870839, 27.51, 14.34, 13.59, 12.66, 12.98, 11.59, 3.14, 113.0),
    "O": (3.640575, 2.168448, 35.3, 17.91, 15.42, 14.48, 14.52, 12.98, 3.94, 59.559),
    "F": (3.11127, 1.41986, 43.7, 20.89, 16.92, 17.25, 16.71, 14.91, 4.83, 18.86),
    "Si": (1.629173, 1.381721, 17.82, 8.51, 9.82, 8.36, 7.31, 6.54, 1.32, 108.39),
    "P": (1.926108, 1.590665, 21.1, 10.29, 11.56, 10.08, 8.64, 7.68, 1.92, 75.57),
    "S": (1.71948, 1.403205, 23.84, 12.41, 12.88, 11.26, 9.9, 8.83, 2.26, 66.4),
    "Cl": (3.430887, 1.627017, 25.26, 15.09, 15.03, 13.16, 11.3, 9.97, 2.42, 28.99),
}
SOURCE = "R. C. Bingham, M. J. S. Dewar, D. H. Lo, J. Am. Chem. Soc. 97, 1285 (1975)"
BOHR = 0.529167  # A, as MOPAC 7 converts
E2 = 14.399  # e^2 in eV A
EV_KCAL = 23.061
DISTANCE = 0.8  # A, the pair runs


def shell(z):
    return 1 if z <= 2 else 2 if z <= 10 else 3


def valence(z):
    return z - (0 if z <= 2 else 2 if z <= 10 else 10)


def gamma(a_a, a_b, r):
    return E2 / math.sqrt(r * r + 0.25 * (E2 / a_a + E2 / a_b) ** 2)


# Overlaps of Slater functions in prolate spheroidal coordinates.
def _a(k, p):
    return math.factorial(k) * math.exp(-p) * sum(1.0 / (math.factorial(i) * p ** (k - i + 1)) for i in range(k + 1))


def _b(k, q):
    if abs(q) < 4:
        total, m, term = 0.0, 0, 1.0
        while m < 80:
            if (k + m) % 2 == 0:
                total += term * 2.0 / (k + m + 1)
            m += 1
            term *= -q / m
        return total
    value = (math.exp(q) - math.exp(-q)) / q
    for j in range(1, k + 1):
        value = ((-1) ** j * math.exp(q) - math.exp(-q) + j * value) / q
    return value


def _times(poly, factor):
    out = {}
    for (i, j), c in poly.items():
        for (k, l), d in factor.items():
            out[(i + k, j + l)] = out.get((i + k, j + l), 0.0) + c * d
    return out


def overlap(na, la, za, nb, lb, zb, r_angstrom):
    """The sigma overlap of two normalised Slater s or p functions; A's p
    points towards B, B's away from A."""
    r = r_angstrom / BOHR
    h = r / 2
    poly = {(0, 0): 1.0}
    ra = {(1, 0): h, (0, 1): h}
    rb = {(1, 0): h, (0, 1): -h}
    for _ in range(na - 1 - la):
        poly = _times(poly, ra)
    for _ in range(nb - 1 - lb):
        poly = _times(poly, rb)
    if la:
        poly = _times(poly, {(0, 0): h, (1, 1): h})
    if lb:
        poly = _times(poly, {(1, 1): h, (0, 0): -h})
    poly = _times(poly, {(2, 0): 1.0, (0, 2): -1.0})
    p, q = h * (za + zb), h * (za - zb)
    integral = sum(c * _a(i, p) * _b(j, q) for (i, j), c in poly.items()) * h ** 3
    norm = (2 * za) ** (na + 0.5) / math.sqrt(math.factorial(2 * na)) * (2 * zb) ** (nb + 0.5) / math.sqrt(
        math.factorial(2 * nb))
    angular = 0.5 * (math.sqrt(3) if la else 1) * (math.sqrt(3) if lb else 1)
    return norm * angular * integral


def run(mopac7, folder, symbols_distance):
    os.makedirs(folder)
    lines = ["%s 0.0 0 0.0 0 0.0 0" % symbols_distance[0]]
    if len(symbols_distance) > 1:
        lines.append("%s %.6f 1 0.0 0 0.0 0 1" % (symbols_distance[1], symbols_distance[2]))
    with open(os.path.join(folder, "job.dat"), "w", encoding="ascii") as dat:
        dat.write("MINDO3 1SCF DEBUG HCORE\nparameters\n\n" + "\n".join(lines) + "\n\n")
    env = dict(os.environ, OMP_NUM_THREADS="1", FOR005="job.dat", FOR006="job.out", FOR009="job.res",
               FOR010="job.den", FOR011="job.log", FOR012="job.arc")
    done = subprocess.run([mopac7], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=120, check=False, env=env)
    text = done.stdout.decode("latin-1")
    start = text.find("ONE-ELECTRON MATRIX FROM HCORE")
    if start < 0 or "NOT AVAILABLE" in text:
        return None
    matrix = []
    for line in text[start:].splitlines()[4:]:
        values = re.findall(r"-?\d+\.\d+", line)
        if not values:
            break
        matrix.append([float(v) for v in values])
    printed = {}
    for key, pattern in (("heat", r"FINAL HEAT OF FORMATION =\s+(-?\d+\.\d+)"),
                         ("total", r"TOTAL ENERGY\s+=\s+(-?\d+\.\d+)"),
                         ("core", r"CORE-CORE REPULSION\s+=\s+(-?\d+\.\d+)")):
        m = re.search(pattern, text)
        printed[key] = float(m.group(1)) if m else None
    return matrix, printed


def solve(f, guess):
    """A root of f near `guess` by the secant method."""
    x0, x1 = guess, guess * 1.01
    f0, f1 = f(x0), f(x1)
    for _ in range(60):
        if f1 == f0:
            break
        x0, x1 = x1, x1 - f1 * (x1 - x0) / (f1 - f0)
        f0, f1 = f1, f(x1)
        if abs(x1 - x0) < 1e-12:
            break
    return x1


def published(fitted, table, tolerance):
    """The table's value, once the printout has confirmed it to its last digit."""
    check(abs(fitted - table) <= tolerance, "%r from the printout, %r in the table" % (fitted, table))
    return table


def fit_exponents_and_energies(mopac7, work, symbols, elements):
    """Exponents and valence-state energies as MOPAC 7 uses them, from its
    one-electron matrices: the shape of hydrogen's s-s and p-s elements over
    distance gives the exponents (B and the energies cancel in a ratio), and
    the p-s to s-s ratio beside hydrogen and beside a second atom of the same
    element gives Is and Ip, with hydrogen's 13.605 eV as the scale."""
    near, far = 1.0, 1.6
    h_row = {}
    for z in sorted(elements):
        rows = [run(mopac7, os.path.join(work, "mindo3-fit-%d-%g" % (z, r)), ("H", symbols[z], r))[0]
                for r in (near, far)]
        h_row[z] = rows
    e_h = elements[1]
    zs_h = solve(lambda x: overlap(1, 0, x, 1, 0, x, near) / overlap(1, 0, x, 1, 0, x, far) -
                 h_row[1][0][1][0] / h_row[1][1][1][0], e_h[2])
    e_h[2] = published(zs_h, e_h[2], 3e-6)
    for z in sorted(elements):
        if z == 1:
            continue
        e = elements[z]
        n = shell(z)
        near_ss, far_ss = h_row[z][0][1][0], h_row[z][1][1][0]
        e[2] = published(solve(lambda x: overlap(1, 0, e_h[2], n, 0, x, near) / overlap(1, 0, e_h[2], n, 0, x, far) -
                           near_ss / far_ss, e[2]), e[2], 3e-6)
        # Hydrogen first: the element's p_x points away from it.
        near_ps, far_ps = h_row[z][0][2][0], h_row[z][1][2][0]
        e[3] = published(solve(lambda x: overlap(1, 0, e_h[2], n, 1, x, near) / overlap(1, 0, e_h[2], n, 1, x, far) -
                           near_ps / far_ps, e[3]), e[3], 3e-6)
        r1 = (near_ps / overlap(1, 0, e_h[2], n, 1, e[3], near)) / (near_ss / overlap(1, 0, e_h[2], n, 0, e[2], near))
        same = run(mopac7, os.path.join(work, "mindo3-fit-%d-%d" % (z, z)), (symbols[z], symbols[z], DISTANCE))[0]
        r2 = (same[4][1] / overlap(n, 1, e[3], n, 0, e[2], DISTANCE)) / (same[4][0] / overlap(n, 0, e[2], n, 0, e[2],
                                                                                                DISTANCE))
        i_h = e_h[4]
        i_s = i_h * (1 - r1) / (r1 + 1 - 2 * r2)
        e[4] = published(i_s, e[4], 2e-3)
        e[5] = published(r1 * (i_s + i_h) - i_h, e[5], 2e-3)


def check(condition, what):
    if not condition:
        raise SystemExit("MINDO/3 table and MOPAC 7 disagree: " + what)


def write_mindo3_files(folder, mopac7, work, symbols, write_file, layout):
    elements = {}
    for symbol, row in TABLE_ELEMENTS.items():
        z = symbols.index(symbol)
        got = run(mopac7, os.path.join(work, "mindo3-%d" % z), (symbol,))
        check(got is not None, "MOPAC 7 has no MINDO/3 values for " + symbol)
        matrix = got[0]
        uss = matrix[0][-1]
        upp = matrix[1][-1] if len(matrix) > 1 else 0.0
        elements[z] = [uss, upp] + list(row)
    fit_exponents_and_energies(mopac7, work, symbols, elements)
    # The one-centre repulsion each element's two-centre integrals tend to:
    # from the diagonal of hydrogen's s function beside the element (and
    # hydrogen's own from two hydrogens), printed values kept to 3 decimals.
    # EISOL, the free atom's electronic energy that the heat of formation is
    # measured from, from the same printout: hydrogen's is its USS (checked on
    # two hydrogens below), the element's what its heat and total energy leave.
    averages, isolated = {}, {1: elements[1][0]}
    for z in sorted(elements):
        got = run(mopac7, os.path.join(work, "mindo3-1-%d" % z), ("H", symbols[z], DISTANCE))
        printed = got[1]
        if z != 1:
            isolated[z] = round(printed["total"] - isolated[1] -
                                (printed["heat"] - elements[1][11] - elements[z][11]) / EV_KCAL, 4)
        g = (elements[1][0] - got[0][0][0]) / valence(z)
        total = 2 * math.sqrt((E2 / g) ** 2 - DISTANCE ** 2)
        averages[z] = round(E2 / (total - E2 / averages.get(1, 0)), 3) if z != 1 else round(2 * E2 / total, 3)
    pairs = []
    zs = sorted(elements)
    for i, za in enumerate(zs):
        for zb in zs[i:]:
            a, b = elements[za], elements[zb]
            name = "%s-%s" % (symbols[za], symbols[zb])
            got = run(mopac7, os.path.join(work, "mindo3-pair-%d-%d" % (za, zb)), (symbols[za], symbols[zb], DISTANCE))
            if got is None:
                continue
            matrix, printed = got
            fa = 1 if za == 1 else 4
            core_a, core_b = valence(za), valence(zb)
            g = gamma(averages[za], averages[zb], DISTANCE)
            check(abs((a[0] - matrix[0][0]) / core_b - g) < 2e-6, name + " two-centre repulsion")
            s_ss = overlap(shell(za), 0, a[2], shell(zb), 0, b[2], DISTANCE)
            h_ss = matrix[fa][0]
            if h_ss == 0:
                continue  # no pair values
            bab = round(-h_ss / (s_ss * (a[4] + b[4])), 6)
            if za != 1:
                # A's p_x lies along the axis towards B: H = -B S (Ip_A + Is_B).
                s_ps = overlap(shell(za), 1, a[3], shell(zb), 0, b[2], DISTANCE)
                h_ps = matrix[fa][1]
                check(abs(h_ps + bab * s_ps * (a[5] + b[4])) < 2e-5, name + " s-p resonance")
            ratio = printed["core"] / (core_a * core_b)
            screened = (E2 / DISTANCE - g)
            if (za, zb) in ((1, 7), (1, 8)):
                alpha = (ratio - g) / (screened * math.exp(-DISTANCE))
            else:
                alpha = -math.log((ratio - g) / screened) / DISTANCE
            pairs.append((za, zb, bab, round(alpha, 6)))
            energy = isolated[za] + isolated[zb]
            heats = elements[za][11] + elements[zb][11]
            check(abs((printed["total"] - energy) * EV_KCAL + heats - printed["heat"]) < 2e-3,
                  name + " heat of formation from EISOL and EHEAT")

    rows_a, rows_b = {}, {}
    for z, (uss, upp, zs_, zp, i_s, i_p, gss, gsp, gpp, gp2, hsp, eheat) in elements.items():
        rows_a[z] = [[uss, upp, 0, 0, 0, 0, zs_, zp, 0, 0, isolated[z], eheat]]
        rows_b[z] = [[gss, gsp, gpp, gp2, hsp, averages[z], 0, 0, i_s, i_p, 0, 0, 0]]
    source = ["Sources: the values of " + SOURCE + " as MOPAC 7 (Debian package mopac7-bin) uses them:",
              "  USS and UPP from its one-electron matrix of a lone atom (debug keyword HCORE); the exponents,",
              "  Is and Ip from the paper, confirmed by that matrix for two atoms; the one-centre integrals",
              "  and EHEAT from the paper (tools/semiempirical_parameters/mindo3_parameters.py)."]
    write_file(folder, "semi03a.txt", ["MINDO/3 parameters, file 1 of 2. " + layout] + source +
               ["EISOL: the free atom's energy that MOPAC 7's heats of formation start from (its heat and",
                "  total energy of hydrogen 0.8 A from the element, less hydrogen's USS and the two EHEAT).",
                "Columns: USS UPP 0 0 0 0 ZS ZP 0 0 EISOL EHEAT"], rows_a, 12)
    write_file(folder, "semi03b.txt", ["MINDO/3 parameters, file 2 of 2. " + layout] + source +
               ["GAV: the one-centre repulsion the two-centre integrals tend to, from MOPAC 7's diagonal",
                "  of hydrogen's s function 0.8 A from the element (hydrogen's own from two hydrogens).",
                "Columns: GSS GSP GPP GP2 HSP GAV 0 0 Is Ip 0 0 0"], rows_b, 13)
    lines = ["; MINDO/3 pair parameters: the two atomic numbers, B (resonance) and alpha (core repulsion, A^-1). " +
             layout,
             "; Source: MOPAC 7's printout of two atoms 0.8 A apart (debug keyword HCORE, Debian package",
             ";   mopac7-bin): B from the s-s element of the one-electron matrix, alpha from the core-core",
             ";   repulsion; the values of " + SOURCE + "."]
    for za, zb, bab, alpha in pairs:
        lines.append("%d %d %s %s" % (za, zb, repr(bab), repr(alpha)))
    with open(os.path.join(folder, "semi03pair.txt"), "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
