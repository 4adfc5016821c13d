"""The ZINDO/S (spectroscopic INDO/S) values of the main-group elements.

Source: the INDO/S parameter table of M. C. Zerner's group as MOPAC carries it
as data (repository openmopac/mopac, file src/models/parameters_for_INDO_C.F90;
LGPL-3.0 at the 22.0.6 tag, Apache-2.0 later, with the same values). The
values are published facts; they are kept here as numbers, nothing else of
that file is used.

Citations:
- J. Ridley, M. C. Zerner, Theor. Chim. Acta 32, 111 (1973) (H, C-F)
- A. D. Bacon, M. C. Zerner, Theor. Chim. Acta 53, 21 (1979) (the d block)
- M. C. Zerner, G. H. Loew, R. F. Kirchner, U. T. Mueller-Westerhoff,
  J. Am. Chem. Soc. 102, 589 (1980)
- J. E. Ridley, M. C. Zerner, Theor. Chim. Acta 42, 223 (1976)
- the same group's CNDO/INDO program of J. R. Reimers, from which the table
  in MOPAC derives.

Only the elements whose valence shell is s and p are written here (H, Li-F,
Na-Cl, K, Zn, Br, I). The d-block entries of that table mix several atomic
configurations with weights that the file layout has no place for, and are
left out.

Per element: n (principal quantum number of the valence shell), the s/p
Slater exponent, beta (eV, the same for s and p), I_s and I_p (the valence
state ionisation energies, eV, positive), and the one-centre Slater-Condon
integrals in eV as the table holds them: F0(s,s), F0(s,d), F0(d,d), G1(s,p)
and F2(p,p) as raw G^1 and F^2 (divided by 3 and 25 where used).
"""

# symbol: (n, zeta, beta, I_s, I_p, F0ss, F0sd, F0dd, G1sp, F2pp, core charge)
TABLE = {
    "H": (1, 1.200, -12.0, 13.06, 0.0, 12.85, 12.85, 0.0, 0.0, 0.0, 1),
    "Li": (2, 0.650, -1.0, 5.41, 3.61, 4.57, 4.57, 0.0, 2.503730, 1.356879, 1),
    "Be": (2, 0.975, -13.0, 9.33, 5.88, 6.78, 6.78, 0.0, 3.828126, 2.656354, 2),
    "B": (2, 1.300, -8.0, 14.00, 8.24, 8.68, 8.68, 0.0, 5.401481, 3.480847, 3),
    "C": (2, 1.625, -17.0, 19.42, 10.70, 11.11, 11.11, 0.0, 6.897842, 4.509913, 4),
    "N": (2, 1.950, -26.0, 25.58, 13.25, 12.01, 12.01, 0.0, 8.958454, 6.459559, 5),
    "O": (2, 2.275, -34.0, 32.49, 15.88, 13.00, 13.00, 0.0, 11.815414, 6.902802, 6),
    "F": (2, 2.600, -44.0, 40.14, 18.61, 14.00, 14.00, 0.0, 14.484415, 8.593198, 7),
    "Na": (3, 0.836, -5.0, 4.86, 2.86, 3.31, 3.31, 1.67, 1.667583, 0.743903, 1),
    "Mg": (3, 1.103, -6.0, 8.11, 4.55, 4.79, 4.79, 2.43, 2.476454, 3.273174, 2),
    "Al": (3, 1.370, -7.0, 11.42, 6.29, 6.21, 6.21, 3.42, 3.359095, 1.602491, 3),
    "Si": (3, 1.520, -9.0, 14.79, 8.10, 7.57, 7.57, 4.63, 4.812310, 2.262706, 4),
    "P": (3, 1.730, -15.0, 18.23, 9.98, 8.86, 8.86, 6.09, 1.047788, 2.947716, 5),
    "S": (3, 1.925, -15.0, 21.73, 11.92, 10.09, 10.09, 7.77, 3.075668, 4.537809, 6),
    "Cl": (3, 2.130, -11.0, 25.29, 13.93, 11.25, 11.25, 9.68, 8.802854, 6.447161, 7),
    "K": (4, 1.180, -1.0, 4.34, 2.73, 3.18, 3.18, 5.03, 1.110895, 0.495935, 1),
    "Zn": (4, 1.509, -10.0, 9.36, 4.77, 7.98, 7.98, 14.55, 2.529271, 1.177847, 2),
    "Br": (4, 2.638, -8.0, 23.94, 12.44, 9.08, 9.08, 0.0, 6.141120, 4.608700, 7),
    "I": (5, 3.341, -8.0, 20.84, 11.21, 8.15, 8.15, 0.0, 4.886521, 3.842482, 7),
}

SOURCE = [
    "Source: the INDO/S table of M. C. Zerner's group as MOPAC carries it (openmopac/mopac,",
    "  src/models/parameters_for_INDO_C.F90; LGPL-3.0 at tag 22.0.6, Apache-2.0 later, same values);",
    "  J. Ridley, M. C. Zerner, Theor. Chim. Acta 32, 111 (1973); A. D. Bacon, M. C. Zerner,",
    "  Theor. Chim. Acta 53, 21 (1979); J. E. Ridley, M. C. Zerner, Theor. Chim. Acta 42, 223 (1976);",
    "  the CNDO/INDO program of J. R. Reimers from which it derives.",
    "Main-group elements only; the d-block elements are not shipped (refused by the server).",
]


def rows(symbols):
    """The four ZINDO/S files' rows: atomic number -> [[values]] each."""
    a, b, c, d = {}, {}, {}, {}
    for symbol, (n, zeta, beta, i_s, i_p, f0ss, f0sd, f0dd, g1, f2, core) in TABLE.items():
        z = symbols.index(symbol)
        zeta_p = zeta if i_p else 0.0
        beta_p = beta if i_p else 0.0
        a[z] = [[zeta, zeta_p, n, i_s, i_p, 0, beta, beta_p, 0, 0, 0, 0, 0]]
        b[z] = [[f2, g1, 0, 0, 0, 0, 0, 0, 0, 0]]
        c[z] = [[f0ss, f0sd, f0dd, core, 0, 0, 0, 0, 0]]
        d[z] = [[beta, beta_p, 0]]
    return a, b, c, d


def write_zindo_s_files(folder, symbols, write_file, layout):
    a, b, c, d = rows(symbols)
    head = ["ZINDO/S parameters, file %d of 4. " + layout] + SOURCE
    columns = [
        "Columns: zeta_s zeta_p n I_s I_p I_d beta_s beta_p beta_d zeta_d1 c_d1 zeta_d2 c_d2",
        "Columns: F2(p,p) G1(s,p) F2(p,d) F2(d,d) F4(d,d) G1(p,d) G2(s,d) G3(p,d) 0 0 (raw F^k, G^k, eV)",
        "Columns: F0(s,s) F0(s,d) F0(d,d) valence-electrons n_d 0 0 0 0",
        "Columns: spectroscopic beta_s beta_p beta_d",
    ]
    for k, (name, table, values) in enumerate((("semi09a.txt", a, 13), ("semi09b.txt", b, 10),
                                                ("semi09c.txt", c, 9), ("semi09d.txt", d, 3))):
        write_file(folder, name, [head[0] % (k + 1)] + head[1:] + [columns[k]], table, values, entries=108)
