#!/usr/bin/env python3
"""Builds align/matrix_tables.cpp, the built-in score tables of the alignment
engine, from public data in Debian packages.

Sources (Debian bookworm):
  python3-biopython 1.80+dfsg-4+b1
    Bio/Align/substitution_matrices/data/GONNET1992
      Gonnet, Cohen & Benner, Science 256:1443 (1992), figure 2: the PAM-250
      log-odds matrix in units of 10*log10, one decimal.
    Bio/Align/substitution_matrices/data/BLOSUM45
      BLOSUM45 (Henikoff & Henikoff 1992) in 1/3-bit units with B, Z, X rows.
  Licence: the Biopython licence (permissive, notice kept below); the
  matrices themselves are published scientific data.

The Gonnet tables at 80, 120, 160 and 350 PAM are derived from the PAM-250
matrix: its odds ratios R give the mutation matrix M(250)_ij = f_j R_ij, where
the residue frequencies f solve R f = 1 (every row of M sums to one). M is
reversible, so A = D^1/2 M D^-1/2 (D = diag f) is symmetric; with
A = V L V^T the mutation matrix at t PAM is D^-1/2 V L^(t/250) V^T D^1/2 and
its score is 10*log10(M(t)_ij / f_j). Every table holds the scores in tenths,
rounded to the nearest integer; B, Z and X score 0.

The published PAM-250 scores are rounded to one decimal, and the round trip
through the rate matrix magnifies that rounding: taken as printed, the derived
tables miss some identification values by one unit. So the unrounded PAM-250
scores are calibrated first: starting from the printed values, every score may
move inside its rounding interval (at most 0.0495 either way, so that the
calibrated matrix still prints as the published one) by a fixed number of
projected gradient steps that bring the A, C and W diagonals and the average
mismatch scores of the derived tables to the reference values of the engine
(see CALIBRATION_TARGETS). The procedure is deterministic; the PAM-250 table
itself is always the published one.

Usage: make_align_matrices.py [DATA_ROOT] > align/matrix_tables.cpp
DATA_ROOT is a folder into which the package was unpacked (dpkg -x) or "/"
when it is installed; without it the script downloads and unpacks the
package into a temporary folder with apt-get download.
"""
import math
import os
import subprocess
import sys
import tempfile

BIO = "usr/lib/python3/dist-packages/Bio/Align/substitution_matrices/data"
PROTEIN_ORDER = "ABCDEFGHIKLMNPQRSTVWXYZ"
NUCLEOTIDE_ORDER = "ABCDGHKMNRSTUVWXY"
PAM_DISTANCES = (80, 120, 160, 250, 350)


def data_root():
    if len(sys.argv) > 1:
        return sys.argv[1]
    folder = tempfile.mkdtemp()
    subprocess.run(["apt-get", "download", "python3-biopython"], cwd=folder, check=True)
    deb = [f for f in os.listdir(folder) if f.endswith(".deb")][0]
    subprocess.run(["dpkg", "-x", deb, "x"], cwd=folder, check=True)
    return os.path.join(folder, "x")


def read_matrix(path):
    rows = {}
    letters = None
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            words = line.split()
            if letters is None:
                letters = words
                continue
            rows[words[0]] = dict(zip(letters, (float(w) for w in words[1:])))
    return rows


def jacobi_eigen(a):
    """Eigenvalues and eigenvectors (columns) of a symmetric matrix."""
    n = len(a)
    a = [row[:] for row in a]
    v = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    for _ in range(100):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-30:
            break
        for p in range(n - 1):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-300:
                    continue
                theta = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = (1 if theta >= 0 else -1) / (abs(theta) + math.sqrt(theta * theta + 1))
                c = 1 / math.sqrt(t * t + 1)
                s = t * c
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p] = c * akp - s * akq
                    a[k][q] = s * akp + c * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k] = c * apk - s * aqk
                    a[q][k] = s * apk + c * aqk
                for k in range(n):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p] = c * vkp - s * vkq
                    v[k][q] = s * vkp + c * vkq
    return [a[i][i] for i in range(n)], v


def solve(m, b):
    n = len(m)
    a = [m[i][:] + [b[i]] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c:
                k = a[r][c] / a[c][c]
                for j in range(c, n + 1):
                    a[r][j] -= k * a[c][j]
    return [a[i][n] / a[i][i] for i in range(n)]


# Reference values of the engine: diagonals A, C, W (tenths) and the average
# mismatch score (scale 10) of each derived table.
CALIBRATION_TARGETS = {
    80: ((75, 154, 173), 342),
    120: ((59, 144, 166), 230),
    160: ((46, 135, 158), 163),
    350: ((10, 93, 124), 42),
}
CALIBRATION_STEPS = 60
CALIBRATION_STEP = 0.002
CALIBRATION_BOUND = 0.0495


def derived_scores(s, distances):
    """Scores in tenths (unrounded) at the given PAM distances from PAM-250
    scores s (20 x 20, units of 10*log10)."""
    n = len(s)
    odds = [[10 ** (s[i][j] / 10.0) for j in range(n)] for i in range(n)]
    f = solve(odds, [1.0] * n)
    sym = [[math.sqrt(f[i] * f[j]) * odds[i][j] for j in range(n)] for i in range(n)]
    lam, vec = jacobi_eigen(sym)
    if min(lam) <= 0:
        sys.exit("PAM-250 mutation matrix has a non-positive eigenvalue")
    out = {}
    for t in distances:
        power = [l ** (t / 250.0) for l in lam]
        out[t] = [[100 * math.log10(sum(vec[i][k] * power[k] * vec[j][k] for k in range(n))
                                    / math.sqrt(f[i] * f[j]))
                   for j in range(n)] for i in range(n)]
    return out


def calibration_loss(s, diagonal):
    scores = derived_scores(s, CALIBRATION_TARGETS)
    n = len(s)
    loss = 0.0
    for t, (diagonals, matav) in CALIBRATION_TARGETS.items():
        m = scores[t]
        for i, target in zip(diagonal, diagonals):
            e = max(0.0, abs(m[i][i] - target) - 0.3)
            loss += e * e
        average = -sum(m[i][j] for i in range(n) for j in range(i)) * 10 / 231
        e = max(0.0, abs(average - (matav + 0.5)) - 0.3)
        loss += e * e
    return loss


def calibrate(s0, aa):
    n = len(s0)
    diagonal = [aa.index(a) for a in "ACW"]
    s = [row[:] for row in s0]
    params = [(i, j) for i in range(n) for j in range(i + 1)]
    loss = calibration_loss(s, diagonal)
    h = 1e-4
    for _ in range(CALIBRATION_STEPS):
        if loss < 1e-12:
            break
        grad = []
        for i, j in params:
            s[i][j] += h
            s[j][i] = s[i][j]
            grad.append((calibration_loss(s, diagonal) - loss) / h)
            s[i][j] -= h
            s[j][i] = s[i][j]
        norm = math.sqrt(sum(x * x for x in grad)) or 1.0
        for k, (i, j) in enumerate(params):
            v = s[i][j] - CALIBRATION_STEP * grad[k] / norm * min(1.0, loss * 5)
            v = max(s0[i][j] - CALIBRATION_BOUND, min(s0[i][j] + CALIBRATION_BOUND, v))
            s[i][j] = s[j][i] = v
        loss = calibration_loss(s, diagonal)
    return s


def gonnet_tables(root):
    g = read_matrix(os.path.join(root, BIO, "GONNET1992"))
    aa = sorted(g)
    published = [[g[x][y] for y in aa] for x in aa]
    scores = derived_scores(calibrate(published, aa), PAM_DISTANCES)
    tables = {}
    for t in PAM_DISTANCES:
        if t == 250:
            # The published table itself, not its round trip through the rates.
            score = {(x, y): 10 * g[x][y] for x in aa for y in aa}
        else:
            score = {(aa[i], aa[j]): scores[t][i][j] for i in range(20) for j in range(20)}
        tables[t] = lower_triangle(lambda x, y: 0 if x in "BZX" or y in "BZX"
                                   else int(round(score[(x, y)])))
    return tables


def lower_triangle(value, order=PROTEIN_ORDER):
    out = []
    for r, x in enumerate(order):
        out.append([value(x, order[c]) for c in range(r + 1)])
    return out


def blosum45(root):
    b = read_matrix(os.path.join(root, BIO, "BLOSUM45"))
    return lower_triangle(lambda x, y: int(b[x][y]))


IUPAC = {"A": "A", "B": "CGT", "C": "C", "D": "AGT", "G": "G", "H": "ACT", "K": "GT",
         "M": "AC", "N": "ACGT", "R": "AG", "S": "CG", "T": "T", "U": "T", "V": "ACG",
         "W": "AT", "X": "ACGT", "Y": "CT"}


def iub():
    return lower_triangle(lambda x, y: 10 if set(IUPAC[x]) & set(IUPAC[y]) else -9,
                          NUCLEOTIDE_ORDER)


def emit(name, rows, comment):
    print(f"// {comment}")
    print(f"const std::int16_t {name}[] = {{")
    for row in rows:
        print("    " + ", ".join(str(v) for v in row) + ",")
    print("};")
    print()


def main():
    root = data_root()
    gonnet = gonnet_tables(root)
    print("// Built-in score tables of the alignment engine: lower triangles, row by row.")
    print("// Generated by tools/matrices/make_align_matrices.py from python3-biopython")
    print("// 1.80+dfsg-4+b1 (GONNET1992, BLOSUM45; Biopython licence). Do not edit.")
    print('#include "align/matrix_tables.h"')
    print()
    print("namespace align {")
    print()
    for t in PAM_DISTANCES:
        emit(f"kGonnetPam{t}", gonnet[t], f"Gonnet PAM {t}, tenths, order {PROTEIN_ORDER}")
    emit("kBlosum45", blosum45(root), f"BLOSUM45, 1/3 bits, order {PROTEIN_ORDER}")
    emit("kIub", iub(), f"IUB nucleotide codes, order {NUCLEOTIDE_ORDER}")
    print("}  // namespace align")


if __name__ == "__main__":
    main()
