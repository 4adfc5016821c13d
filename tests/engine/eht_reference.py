#!/usr/bin/env python3
"""An independent extended-Hueckel reference for the engine tests.

Reads the element parameters from an extended-Hueckel parameter file (the
columns of docs/semiempirical-parameters.md) and a molecule from the standard
input ("Z x y z" per line, Å), and prints the orbital energies (eV), one per
line, lowest first.

The overlaps of the Slater functions are integrated numerically on a grid in
cylindrical coordinates about each bond (a different route from the server's
prolate spheroidal rule), and the generalised eigenproblem is solved through
the symmetric orthogonalisation S^-1/2 H S^-1/2.

Usage: eht_reference.py PARAMETER_FILE [K] < molecule
"""

import math
import sys

import numpy as np

BOHR = 0.529177210903


def read_parameters(path):
    elements = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if not line.strip() or line.startswith(";"):
                continue
            words = line.split()
            z = int(words[0])
            v = [float(w) for w in words[1:]]
            if v[6] != 0:
                elements[z] = {"hss": v[0], "hpp": v[1], "n": int(v[3]), "zs": v[6], "zp": v[7]}
    return elements


def grid(distance, points_rho=260, points_z=520):
    """Quadrature nodes and weights over rho in (0, inf) and z in (-inf, inf)."""
    t, wt = np.polynomial.legendre.leggauss(points_rho)
    t = (t + 1) / 2
    wt = wt / 2
    scale = 2.0
    rho = scale * t / (1 - t)
    wrho = wt * scale / (1 - t) ** 2
    u, wu = np.polynomial.legendre.leggauss(points_z)
    z = distance / 2 + scale * u / (1 - u * u)
    wz = wu * scale * (1 + u * u) / (1 - u * u) ** 2
    return rho[:, None], wrho[:, None], z[None, :], wz[None, :]


def radial(n, zeta, r):
    norm = (2 * zeta) ** (n + 0.5) / math.sqrt(math.factorial(2 * n))
    return norm * r ** (n - 1) * np.exp(-zeta * r)


def axis_integrals(a, b, distance):
    """ss, s(A) p(B), p(A) s(B), pp sigma, pp pi; every p along +z (A to B)."""
    rho, wrho, z, wz = grid(distance)
    ra = np.sqrt(rho ** 2 + z ** 2)
    rb = np.sqrt(rho ** 2 + (z - distance) ** 2)
    weight = wrho * wz * rho  # cylindrical volume without the angle
    c = 1 / math.sqrt(4 * math.pi)
    cp = math.sqrt(3 / (4 * math.pi))
    sa = radial(a["n"], a["zs"], ra) * c
    sb = radial(b["n"], b["zs"], rb) * c
    out = {"ss": 2 * math.pi * np.sum(weight * sa * sb)}
    if a["zp"]:
        pa_r = radial(a["n"], a["zp"], ra) * cp / ra
        out["ps"] = 2 * math.pi * np.sum(weight * pa_r * z * sb)
    if b["zp"]:
        pb_r = radial(b["n"], b["zp"], rb) * cp / rb
        out["sp"] = 2 * math.pi * np.sum(weight * sa * pb_r * (z - distance))
    if a["zp"] and b["zp"]:
        out["sigma"] = 2 * math.pi * np.sum(weight * pa_r * z * pb_r * (z - distance))
        out["pi"] = math.pi * np.sum(weight * pa_r * pb_r * rho ** 2)
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    parameters = read_parameters(sys.argv[1])
    k = float(sys.argv[2]) if len(sys.argv) > 2 else 1.75
    atoms = []
    for line in sys.stdin:
        if line.strip():
            z, x, y, w = line.split()
            atoms.append((int(z), np.array([float(x), float(y), float(w)]) / BOHR))
    functions = []  # (atom, kind) with kind 0 s, 1..3 p x, y, z
    for i, (z, _) in enumerate(atoms):
        functions.append((i, 0))
        if parameters[z]["zp"]:
            functions += [(i, 1), (i, 2), (i, 3)]
    size = len(functions)
    h = np.array([parameters[atoms[i][0]]["hss" if kind == 0 else "hpp"] for i, kind in functions])
    s = np.eye(size)
    pairs = {}
    for p in range(size):
        for q in range(p + 1, size):
            i, ki = functions[p]
            j, kj = functions[q]
            if i == j:
                continue
            d = atoms[j][1] - atoms[i][1]
            r = np.linalg.norm(d)
            u = d / r
            if (i, j) not in pairs:
                pairs[(i, j)] = axis_integrals(parameters[atoms[i][0]], parameters[atoms[j][0]], r)
            a = pairs[(i, j)]
            if ki == 0 and kj == 0:
                value = a["ss"]
            elif ki == 0:
                value = u[kj - 1] * a["sp"]
            elif kj == 0:
                value = u[ki - 1] * a["ps"]
            else:
                value = u[ki - 1] * u[kj - 1] * (a["sigma"] - a["pi"]) + (a["pi"] if ki == kj else 0)
            s[p, q] = s[q, p] = value
    hm = np.diag(h)
    for p in range(size):
        for q in range(size):
            if p != q:
                hm[p, q] = k * s[p, q] * (h[p] + h[q]) / 2
    values, vectors = np.linalg.eigh(s)
    half = vectors @ np.diag(values ** -0.5) @ vectors.T
    energies = np.linalg.eigvalsh(half @ hm @ half)
    for e in energies:
        print("%.10f" % e)


if __name__ == "__main__":
    main()
