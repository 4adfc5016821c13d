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

The main-group elements (H, Li-F, Na-Cl, K, Zn, Br, I) are in TABLE; the
elements with a d shell (Ca, Sc-Cu, Y-Rh, Ag, Au) in D_BLOCK, whose valence
state mixes three atomic configurations (see there). Pd, whose entry in that
table lacks F0(s,s), is left out.

Per main-group element: n (principal quantum number of the valence shell), the s/p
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

# The elements with a d shell, as the table holds them: core charge, the s/p
# exponent, the d function as two Slater exponents with their coefficients
# (a single exponent when the second is 0), beta_s, beta_p, beta_d (eV), then
# the table's 24 values fg1..fg24:
#   fg1, fg2   I_s of the configurations d^(n-2)s^2 and d^(n-1)s^1 (eV, negative)
#   fg3, fg4   I_p of the same two configurations
#   fg5..fg7   I_d of d^(n-2)s^2, d^(n-1)s^1 and d^n s^0
#   fg8..fg10  the weights of the three configurations in the valence state
#   fg11..fg13 F0(s,s) (also F0(s,p), F0(p,p)), F0(s,d), F0(d,d)
#   fg14..fg21 G1(s,p), F2(p,p), G2(s,d), G1(p,d), F2(p,d), G3(p,d), F2(d,d),
#              F4(d,d) as raw F^k, G^k
#   fg22..fg24 R1(sp,pd), R3(sd,dd), R2(sd,pp)
# An ionisation energy the table does not give is 0 here; -100 marks a value
# of a configuration whose weight is 0.
D_BLOCK = {
    "Ca": (2, 1.210, 1.8500, 1.00000, 0.0, 0.0, 2.0, 2.0, -11.4,
           [-6.03, -5.13, -3.96, -2.99, -3.44, -3.44, -100.0, 0.9608, 0.0392, 0.0,
            3.25, 4.00, 6.03, 1.562197, 0.288262, 0.462460, 0.730265, 0.555448, -0.029508, 2.343295,
            1.177847, 2.146212, 2.216599, 1.575989]),
    "Sc": (3, 1.230, 4.2224, 0.35922, 1.7465, 0.76601, -1.0, -1.0, -18.0,
           [-6.72, -5.83, -4.20, -3.43, -8.16, -4.85, -100.0, 0.9399, 0.0601, 0.0,
            3.89, 4.71, 7.02, 1.500205, 0.619919, 0.727785, 0.700509, 1.363822, 0.274004, 3.657524,
            1.810164, 1.961795, 2.115305, 1.424637]),
    "Ti": (4, 1.300, 4.6700, 0.36461, 1.9860, 0.75561, -1.0, -1.0, -19.0,
           [-7.28, -6.34, -4.48, -3.75, -9.07, -5.93, -100.0, 0.9069, 0.0931, 0.0,
            4.50, 5.38, 7.98, 1.624189, 0.681911, 0.768700, 0.907562, 1.698579, 1.277034, 5.566875,
            3.682321, 1.571618, 1.883618, 1.107171]),
    "V": (5, 1.300, 5.0520, 0.37378, 2.1730, 0.74564, -1.0, -1.0, -20.0,
          [-7.73, -6.71, -4.77, -3.95, -9.89, -6.77, -100.0, 0.8395, 0.1605, 0.0,
           5.07, 6.01, 8.91, 1.872156, 0.743903, 0.773659, 0.642236, 1.388619, 0.212012, 6.298380,
           4.389029, 1.298119, 1.669320, 0.894537]),
    "Cr": (6, 1.320, 5.1380, 0.40714, 2.0770, 0.73242, -1.0, -1.0, -21.0,
           [-8.07, -6.97, -5.04, -4.06, -10.66, -7.43, -100.0, 0.7052, 0.2948, 0.0,
            5.60, 6.60, 9.81, 1.785368, 0.805895, 0.647196, 0.691830, 1.413416, 0.036823, 7.872975,
            4.562606, 1.138395, 1.544197, 0.770846]),
    "Mn": (7, 1.360, 5.7670, 0.38984, 2.5100, 0.72965, -1.0, -1.0, -22.0,
           [-8.35, -7.15, -5.27, -4.10, -11.45, -7.99, -100.0, 0.6652, 0.3348, 0.0,
            6.09, 7.16, 10.68, 2.343295, 0.867887, 0.757541, 0.153740, 0.993111, 0.616200, 8.182935,
            4.698988, 1.054290, 1.486488, 0.704629]),
    "Fe": (8, 1.370, 6.0680, 0.40379, 2.6180, 0.71984, -1.0, -1.0, -23.0,
           [-8.57, -7.27, -5.42, -4.08, -12.31, -8.53, -100.0, 0.3143, 0.6857, 0.0,
            6.54, 7.68, 11.52, 2.020937, 0.929879, 0.823253, 0.303760, 0.622399, 0.436423, 7.563016,
            4.760980, 0.937362, 1.382743, 0.616758]),
    "Co": (9, 1.423, 6.3860, 0.41333, 2.7450, 0.71262, -1.0, -1.0, -31.0,
           [-8.76, -7.38, -5.48, -4.02, -13.30, -9.10, -100.0, 0.2065, 0.7935, 0.0,
            6.96, 8.16, 12.32, 2.814434, 0.991871, 0.786058, 0.393029, 0.779859, 0.280204, 7.996959,
            5.963624, 0.927827, 1.392741, 0.606753]),
    "Ni": (10, 1.473, 6.7060, 0.42120, 2.8740, 0.70658, -1.0, -1.0, -35.0,
           [-8.94, -7.51, -5.41, -3.93, -14.46, -9.79, -100.0, 0.1421, 0.8579, 0.0,
            7.34, 8.61, 13.10, 2.405287, 1.053863, 0.830692, 0.373191, 0.750102, 0.402948, 9.893912,
            6.608340, 0.914218, 1.397009, 0.594082]),
    "Cu": (11, 1.482, 6.7950, 0.44729, 2.7650, 0.69683, -1.0, -1.0, -40.0,
           [-9.13, -7.69, -5.18, -3.84, -15.87, -10.67, -100.0, 0.0956, 0.9044, 0.0,
            7.68, 9.01, 13.84, 2.566466, 1.115855, 0.552968, 0.696789, 1.326627, 0.859208, 10.660133,
            7.186725, 0.815680, 1.301797, 0.521822]),
    "Y": (3, 1.275, 3.8370, 0.28655, 1.7390, 0.82468, -1.0, -1.0, -7.0,
          [-6.55, -5.85, -4.13, -3.58, -6.61, -4.74, -3.22, 0.920, 0.073, 0.007,
           2.57, 2.41, 5.22, 2.846438, 2.231965, 1.250107, 1.607476, 1.833888, 1.011633, 3.834798,
           2.562213, 1.942611, 1.968347, 1.458400]),
    "Zr": (4, 1.337, 3.6390, 0.39924, 1.8040, 0.71381, -1.0, -1.0, -10.0,
           [-7.16, -6.40, -4.43, -3.92, -8.08, -5.79, -3.95, 0.884, 0.108, 0.008,
            3.06, 2.93, 6.12, 2.984853, 2.340500, 1.064414, 1.368699, 1.759978, 0.861363, 4.369791,
            2.919668, 1.777103, 1.890505, 1.315937]),
    "Nb": (5, 1.393, 3.7741, 0.44775, 1.9251, 0.66301, -1.0, -1.0, -13.0,
           [-7.69, -6.84, -4.67, -4.15, -9.50, -6.82, -4.70, 0.806, 0.187, 0.007,
            3.52, 3.45, 7.01, 3.109873, 2.438532, 0.950646, 1.222408, 1.717580, 0.769298, 4.808812,
            3.212999, 1.673072, 1.842142, 1.226002]),
    "Mo": (6, 1.440, 3.9540, 0.48013, 2.0470, 0.62892, -1.0, -1.0, -15.0,
           [-8.13, -7.18, -4.87, -4.29, -10.85, -7.82, -5.46, 0.616, 0.382, 0.002,
            3.98, 3.99, 7.88, 3.214801, 2.520808, 0.872601, 1.122052, 1.688591, 0.706140, 5.170238,
            3.454485, 1.599116, 1.807038, 1.162179]),
    "Tc": (7, 1.461, 4.1240, 0.51241, 2.1550, 0.59542, -1.0, -1.0, -17.0,
           [-8.49, -7.42, -5.00, -4.34, -12.13, -8.80, -6.21, 0.242, 0.736, 0.022,
            4.40, 4.54, 8.73, 3.261683, 2.557570, 0.792260, 1.018744, 1.635130, 0.641126, 5.431609,
            3.629120, 1.507582, 1.744914, 1.087087]),
    "Ru": (8, 1.470, 4.2590, 0.53423, 2.0940, 0.59271, -2.0, -2.0, -20.0,
           [-8.75, -7.55, -5.07, -4.30, -13.38, -9.77, -6.98, 0.016, 0.717, 0.266,
            4.81, 5.12, 9.55, 2.479677, 1.120070, 0.990011, 0.330045, 1.440073, 0.180025, 6.170305,
            4.630177, 1.431276, 1.687971, 1.025590]),
    "Rh": (9, 1.482, 4.4850, 0.54409, 2.2170, 0.58137, -1.0, -1.0, -21.0,
           [-8.93, -7.58, -5.07, -4.17, -14.54, -10.70, -7.75, 0.003, 0.319, 0.678,
            5.19, 5.71, 10.36, 3.308566, 2.594332, 0.650041, 0.835868, 1.518541, 0.526037, 5.864504,
            3.918358, 1.328619, 1.608894, 0.943435]),
    "Ag": (11, 1.507, 4.98896, 0.55763, 2.58374, 0.55359, -2.5, -2.5, -30.0,
           [0.0, -7.31, 0.0, -3.62, 0.0, -12.51, 0.0, 0.0, 1.0, 0.0,
            6.00, 6.96, 9.55, 3.0279, 2.3742, 0.3868, 0.5083, 1.0240, 0.3086, 5.9650,
            3.8285, 0.0, 0.0, 0.0]),
    "Au": (11, 1.986, 3.2880, 1.00000, 0.0, 0.0, -4.0, -4.0, -50.0,
           [-10.12, -9.226, -5.432, -4.358, -14.692, -12.017, 0.0, 0.0, 1.0, 0.0,
            7.364, 7.366, 9.149, 3.456875, 2.749111, 1.011275, 1.280173, 1.942687, 0.827134, 3.569660,
            3.530346, 0.0, 0.0, 0.0]),
}

# The principal quantum numbers of the valence s/p and of the d shell.
D_BLOCK_SHELLS = {"Ca": (4, 3), "Au": (6, 5)}
D_BLOCK_SHELLS.update({s: (4, 3) for s in ("Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu")})
D_BLOCK_SHELLS.update({s: (5, 4) for s in ("Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Ag")})


def weighted_ionisation(fg, ips):
    """The valence-state ionisation energy (positive, eV) of one shell: the
    ionisation energies of the configurations that give one (`ips`, indexes
    into fg), averaged with those configurations' weights."""
    weights = [fg[7 + k] for k in range(len(ips))]
    total = sum(weights)
    if total == 0:
        return 0.0
    return round(-sum(w * fg[i] for w, i in zip(weights, ips)) / total, 10)


SOURCE = [
    "Source: the INDO/S table of M. C. Zerner's group as MOPAC carries it (openmopac/mopac,",
    "  src/models/parameters_for_INDO_C.F90; LGPL-3.0 at tag 22.0.6, Apache-2.0 later, same values);",
    "  J. Ridley, M. C. Zerner, Theor. Chim. Acta 32, 111 (1973); A. D. Bacon, M. C. Zerner,",
    "  Theor. Chim. Acta 53, 21 (1979); J. E. Ridley, M. C. Zerner, Theor. Chim. Acta 42, 223 (1976);",
    "  the CNDO/INDO program of J. R. Reimers from which it derives.",
    "Main-group elements and Ca, Sc-Cu, Y-Rh, Ag, Au (Pd has no F0(s,s) there and is left out).",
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
        c[z] = [[f0ss, f0sd, f0dd, core, 0, 1, 0, 0, 0]]  # one configuration, s^2 p^(n-2)
        d[z] = [[beta, beta_p, 0]]
    for symbol, (core, zeta, zd1, cd1, zd2, cd2, beta_s, beta_p, beta_d, fg) in D_BLOCK.items():
        z = symbols.index(symbol)
        n, n_d = D_BLOCK_SHELLS[symbol]
        i_s = weighted_ionisation(fg, (0, 1))
        i_p = weighted_ionisation(fg, (2, 3))
        i_d = weighted_ionisation(fg, (4, 5, 6))
        a[z] = [[zeta, zeta, n, i_s, i_p, i_d, beta_s, beta_p, beta_d, zd1, cd1, zd2, cd2]]
        # fg14..fg21 in the second file's order: F2(p,p), G1(s,p), F2(p,d),
        # F2(d,d), F4(d,d), G1(p,d), G2(s,d), G3(p,d).
        b[z] = [[fg[14], fg[13], fg[17], fg[19], fg[20], fg[16], fg[15], fg[18], 0, 0]]
        c[z] = [[fg[10], fg[11], fg[12], core, n_d, fg[7], fg[8], fg[9], 0]]
        d[z] = [[beta_s, beta_p, beta_d]]
    return a, b, c, d


def write_zindo_s_files(folder, symbols, write_file, layout):
    a, b, c, d = rows(symbols)
    head = ["ZINDO/S parameters, file %d of 4. " + layout] + SOURCE
    columns = [
        "Columns: zeta_s zeta_p n I_s I_p I_d beta_s beta_p beta_d zeta_d1 c_d1 zeta_d2 c_d2",
        "Columns: F2(p,p) G1(s,p) F2(p,d) F2(d,d) F4(d,d) G1(p,d) G2(s,d) G3(p,d) 0 0 (raw F^k, G^k, eV)",
        "Columns: F0(s,s) F0(s,d) F0(d,d) valence-electrons n_d w(d^(n-2)s^2) w(d^(n-1)s^1) w(d^n) 0",
        "Columns: spectroscopic beta_s beta_p beta_d",
    ]
    for k, (name, table, values) in enumerate((("semi09a.txt", a, 13), ("semi09b.txt", b, 10),
                                                ("semi09c.txt", c, 9), ("semi09d.txt", d, 3))):
        write_file(folder, name, [head[0] % (k + 1)] + head[1:] + [columns[k]], table, values, entries=108)
