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


def gonnet_tables(root):
    g = read_matrix(os.path.join(root, BIO, "GONNET1992"))
    aa = sorted(g)
    n = len(aa)
    odds = [[10 ** (g[x][y] / 10.0) for y in aa] for x in aa]
    f = solve(odds, [1.0] * n)
    sym = [[math.sqrt(f[i] * f[j]) * odds[i][j] for j in range(n)] for i in range(n)]
    lam, vec = jacobi_eigen(sym)
    if min(lam) <= 0:
        sys.exit("PAM-250 mutation matrix has a non-positive eigenvalue")
    tables = {}
    for t in PAM_DISTANCES:
        power = [l ** (t / 250.0) for l in lam]
        score = {}
        for i in range(n):
            for j in range(n):
                a = sum(vec[i][k] * power[k] * vec[j][k] for k in range(n))
                ratio = a / math.sqrt(f[i] * f[j])
                score[(aa[i], aa[j])] = 10 * math.log10(ratio)
        if t == 250:
            # The published table itself, not its round trip through the rates.
            score = {(x, y): g[x][y] for x in aa for y in aa}
        tables[t] = lower_triangle(lambda x, y: 0 if x in "BZX" or y in "BZX"
                                   else int(round(10 * score[(x, y)] + 0.0)))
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
