"""The Orvel+ tables: the MMFF94 force field (Halgren, J. Comput. Chem. 17,
490-641, 1996) from the parameter files that Debian ships with Open Babel's
data (package libopenbabel7, /usr/share/openbabel/<version>/mmff*.par).

The tables are keyed by atom types only, so every line is written resolved:
the tool looks each term up in the published tables with MMFF94's own
step-down through the default types of mmffdef.par, and writes the values
that term takes. The types covered are those the type rules assign (TYPES
below); a term among them that the published tables do not resolve gets no
line, and the engine refuses it by name.

Columns as the workbench's Orvel+ tables hold them:
  types     symbol of the MMFF type (its primary symbol in mmffdef.par), mass
  stretch   KS = kb (md/A), L0 = L1 = r0 (A), DIPOLE = the bond charge
            increment: along the line I J, the atom of type J gains it and the
            atom of type I loses it
  bends     KS = ka (md A/rad^2), REQ = theta0 (degrees), REQ2 and REQ3 the
            stretch-bend constants of the bonds to the first and last type
            (md/rad); the three-ring and four-ring tables hold the angle
            types 3 and 4. A centre of MMFF94's linear types has its
            angles at 180 degrees and no stretch-bend (the straight form)
  out-of-plane  the centre's type, the odd one out of its neighbours' types
            (the one that differs from the other two, or the common one),
            KOOP (md A/rad^2), then the other two neighbours' types: MMFF94's
            constant depends on all three neighbours. A reader of the two-type
            line takes those two names for its remark; the parameter compile
            writes them into the record by neighbours (docs/mm-forms.md)
  torsions  V1, V2, V3 (kcal/mol); the four-ring table holds torsion type 4;
            no line about a bond with a linear atom (MMFF94 has no such term);
            the lines of torsion type 5 (five-membered rings) follow the
            general ones with the ring size 5 behind the constants
  atom vdW  R*ii (A), epsilon ii (kcal/mol); a charged type then has its
            formal charge and MMFF94's formal-charge sharing factor behind
            them (a reader of the atom table takes them for a remark)
  pair vdW  R*ij, epsilon ij of every pair of types, combined and scaled for
            donor-acceptor pairs as MMFF94 prescribes
"""

import glob
import itertools
import math
import os

# The MMFF types the type rules assign: saturated carbon (and in three- and
# four-membered rings), aromatic carbon, divalent oxygen, amine nitrogen,
# divalent sulfur, the halogens, water, and hydrogen on each; then the
# olefinic, carbonyl and acetylenic carbons, the carbonyl oxygen, the amide
# nitrogen, the nitrile nitrogen and the hydrogens of acids and amides; then
# tetravalent silicon and trivalent phosphorus; then the carboxylate carbon
# and oxygens, and the ammonium nitrogen and its hydrogens; then the atoms of
# aromatic five-membered rings with one heteroatom (pyrrole, furan,
# thiophene): the carbons next to it and the others, and the heteroatom;
# then the nitrogen of anilines and enamines and the hydrogen of phenols and
# enols; then the oxygen of alkoxides and phenoxides and the sulfur of
# thiolates; then four-connected phosphorus (phosphates, phosphonates,
# phosphine oxides, phosphonium ions), whose terminal oxygens are of the
# carboxylate oxygen's type; then the two-connected nitrogens of aromatic
# five-membered rings next to the ring's pyrrole-like heteroatom and the
# others (imidazoles, pyrazoles, oxazoles, thiazoles); then the
# two-connected nitrogen of aromatic six-membered rings (pyridines,
# diazines, quinolines), and the three-connected one of pyridinium ions;
# then the sulfur of sulfoxides, the four-connected sulfur of sulfones,
# sulfonamides, sulfonic acids and esters, sulfonates and sulfates, the
# nitrogen of sulfonamides and the hydrogen of sulfonic acids; then the
# nitrogen of imines, oximes and hydrazones (its carbon is of the carbonyl
# carbon's type, the amino nitrogen of a hydrazone of the amide nitrogen's,
# that of an amidine or a guanidine of the aniline nitrogen's) and its
# hydrogen, and the carbon and nitrogens of amidinium and guanidinium ions;
# then the sulfur of thiocarbonyls (their carbon is of the carbonyl carbon's
# type, the nitrogen of a thioamide or a thiourea of the amide nitrogen's),
# the nitrogen of nitro groups (their oxygens are of the carboxylate oxygen's
# type) and of nitroso groups (its oxygen is of the carbonyl oxygen's type);
# then the atoms of imidazolium ions: the carbon between the two nitrogens,
# the nitrogens and the other carbons; then the nitrogen of pyridine
# N-oxides (its oxygen is of the carboxylate oxygen's type, uncharged); then
# the nitrogen of amine N-oxides (its oxygen likewise); then the nitrogen of
# iminium ions (its carbon is of the carbonyl carbon's type) and the sulfur
# of sulfinates (their oxygens are of the carboxylate oxygen's type).
TYPES = [1, 5, 6, 8, 21, 23, 37, 11, 12, 13, 14, 15, 71, 70, 31, 20, 22, 2, 3, 4, 7, 10, 28, 24, 42, 19, 26,
         41, 32, 34, 36, 63, 64, 39, 59, 44, 40, 29, 35, 72, 25, 65, 66, 38, 58, 17, 18, 43, 33, 9, 27, 57, 55,
         56, 16, 45, 46, 80, 81, 78, 69, 68, 54, 73]

# Names of their own for a type in a setting where MMFF94 gives it another
# formal charge (None: no charge), by MMFF94's own symbols: the phosphoryl
# oxygen of a neutral group (OP) and the oxygens of sulfones, sulfonamides,
# sulfonic acids and esters and sulfates (O2S) are of the type of a
# carboxylate oxygen, without its charge; the three oxygens of a sulfonate
# (O3S) share its charge; the oxygens of a nitro group (O2N) and of a
# pyridine or an amine N-oxide (OXN) are uncharged; the three terminal oxygens of a phosphate or phosphonate dianion (O3P)
# share its two charges. Every line that names the type is written again
# with the other name.
ALIASES = [("OP", 32, None), ("O2S", 32, None), ("O3S", 32, -1.0 / 3.0), ("O2N", 32, None), ("O3P", 32, -2.0 / 3.0), ("OXN", 32, None)]

# The formal charges of the charged types above: a carboxylate's charge is
# shared by its two oxygens; an ammonium nitrogen, an alkoxide oxygen and a
# thiolate sulfur and a pyridinium nitrogen carry their own; the two
# nitrogens of an amidinium ion share its charge, and so do the three of a
# guanidinium ion, and the two of an imidazolium or a pyrazolium ion; an
# iminium nitrogen carries its own.
FORMAL_CHARGE = {32: -0.5, 34: 1.0, 35: -1.0, 72: -1.0, 58: 1.0, 55: 0.5, 56: 1.0 / 3.0, 81: 0.5, 54: 1.0}

# The neighbours an out-of-plane centre can have: the partners its multiple
# bond needs (between the least and the most of the partner types: one, or
# two ring partners for an aromatic carbon, of a six-ring or of a five-ring
# fused to it; an olefinic carbon may have a
# second one across a conjugated single bond), and no atom that would give
# the centre another MMFF type.
CONJUGATED = (2, 3, 4, 37, 63, 64)
OOP_PARTNER = {2: ((2,), 1, 3), 3: ((7, 9, 16, 54), 1, 1), 37: ((37, 38, 58, 63, 64, 69), 2, 3), 10: ((3, 9), 1, 3),
               8: (None, 0, 0), 26: (None, 0, 0), 41: ((32,), 2, 2), 63: (None, 0, 0), 64: (None, 0, 0),
               39: (None, 0, 0), 40: ((2, 3, 37, 63, 64), 1, 3), 58: ((37,), 2, 3), 57: ((55, 56), 2, 3),
               55: ((57,), 1, 1), 56: ((57,), 1, 1), 45: ((32,), 2, 2),
               80: (None, 0, 0), 81: (None, 0, 0), 78: (None, 0, 0), 69: ((37,), 2, 2),
               54: ((3,), 1, 1)}
OOP_FORBIDDEN = {8: set(CONJUGATED), 26: set(CONJUGATED), 10: {4}, 40: {4}}

# The element constants of MMFF94's empirical bending rule (Halgren 1996, part V).
EMPIRICAL_Z = {1: 1.395, 6: 2.494, 7: 2.711, 8: 3.045, 9: 2.847, 14: 2.350, 15: 2.350, 16: 2.980, 17: 2.909,
               35: 3.017, 53: 3.086}
EMPIRICAL_C = {6: 1.016, 7: 1.113, 8: 1.337, 14: 0.811, 15: 1.068, 16: 1.249, 17: 1.078}

# MMFF94's empirical rule for a stretch its tables lack (Halgren, J. Comput.
# Chem. 17, 490, 1996, part I): the reference length by the modified
# Schomaker-Stevenson rule, r0 = ri + rj - c |chi_i - chi_j|^1.4 with c = 0.050
# for a bond to hydrogen and 0.085 otherwise, from the covalent radii (A) and
# Pauling electronegativities below; the force constant by Badger's rule
# scaled from the reference pair of the two elements in mmffbndk.par,
# kb = kb_ref (r0_ref / r0)^6. The radii and electronegativities are those of
# RDKit's MMFF94 tables (RDKit 2022.09.3, Debian package python3-rdkit,
# BSD-3-Clause; its MMFFCovRadPauEle table, from Merck's MMFF94 distribution).
# Written for single bonds only (the rule shortens the radii of multiple
# bonds), between the pairs of types the type rules give where the tables
# have no stretch: the nitrogen-nitrogen bond of a pyrazolium ion and the
# bond from an aromatic carbon to a sulfinate's sulfur.
COVALENT_RADIUS = {1: 0.33, 6: 0.77, 7: 0.73, 8: 0.72, 9: 0.74, 14: 1.15, 15: 1.09, 16: 1.03, 17: 1.01,
                   35: 1.15, 53: 1.33}
PAULING = {1: 2.20, 6: 2.50, 7: 3.07, 8: 3.50, 9: 4.12, 14: 1.74, 15: 2.06, 16: 2.44, 17: 2.83, 35: 2.74,
           53: 2.21}
EMPIRICAL_STRETCHES = [(81, 81), (37, 73)]

# MMFF94's empirical rule for a torsion its tables lack, not even through
# the default types (Halgren, J. Comput. Chem. 17, 616, 1996, part V). The
# constants depend only on the two central atoms: whether either is linear,
# the kind of the bond between them (aromatic, double or single), their
# number of neighbours (crd), total bond order (val), lone pair (pilp) and
# multiple-bond (mltb) properties of mmffprop.par, their rows of the
# periodic table, and the element constants U, V and W below (U for the
# torsions about pi bonds, V about single bonds between saturated centres,
# W between two divalent oxygens or sulfurs), as published by Halgren and
# held by RDKit's MMFF94 (RDKit 2022.09.3, Debian package python3-rdkit,
# BSD-3-Clause). Written for the central pairs of types the type rules give
# where mmfftor.par has no line, with the kind of their bond: the two
# nitrogens of a pyrazolium ion (an aromatic bond) and an aromatic carbon
# bonded to a sulfinate's sulfur (a single bond).
TORSION_U = {6: 2.0, 7: 2.0, 8: 2.0, 14: 1.25, 15: 1.25, 16: 1.25}
TORSION_V = {6: 2.12, 7: 1.5, 8: 0.2, 14: 1.22, 15: 2.40, 16: 0.49}
TORSION_W = {8: 2.0, 16: 8.0}
EMPIRICAL_TORSIONS = {(81, 81): "aromatic", (37, 73): "single"}

MASSES = {1: 1.008, 6: 12.011, 7: 14.007, 8: 15.999, 9: 18.998, 14: 28.085, 15: 30.974, 16: 32.06,
          17: 35.45, 35: 79.904, 53: 126.9}


def default_folder():
    found = sorted(glob.glob("/usr/share/openbabel/*/mmffdef.par"))
    return os.path.dirname(found[-1]) if found else None


def rows(folder, name):
    """The data lines of one parameter file, as lists of words."""
    out = []
    with open(os.path.join(folder, name), encoding="latin-1") as f:
        for line in f:
            if line.startswith("*") or line.startswith("$") or not line.strip():
                continue
            out.append(line.split())
    return out


class Mmff:
    def __init__(self, folder):
        self.symbol, self.levels = {}, {}
        for w in rows(folder, "mmffdef.par"):
            t = int(w[1])
            if t not in self.symbol:
                self.symbol[t] = w[0]
                # Levels 1-5 of the step-down: the type, then its defaults.
                self.levels[t] = [t] + [int(x) for x in w[2:6]]
        self.prop = {}
        for w in rows(folder, "mmffprop.par"):
            self.prop[int(w[0])] = {"element": int(w[1]), "crd": int(w[2]), "val": int(w[3]), "pilp": int(w[4]),
                                    "mltb": int(w[5]), "arom": int(w[6]), "lin": int(w[7]),
                                    "conj": int(w[6]) or int(w[8])}
        self.bond = {(int(w[0]), int(w[1]), int(w[2])): (float(w[3]), float(w[4]))
                     for w in rows(folder, "mmffbond.par")}
        self.bndk = {(int(w[0]), int(w[1])): (float(w[2]), float(w[3])) for w in rows(folder, "mmffbndk.par")}
        self.angle = {(int(w[0]), int(w[1]), int(w[2]), int(w[3])): (float(w[4]), float(w[5]))
                      for w in rows(folder, "mmffang.par")}
        self.stbn = {(int(w[0]), int(w[1]), int(w[2]), int(w[3])): (float(w[4]), float(w[5]))
                     for w in rows(folder, "mmffstbn.par")}
        self.dfsb = {(int(w[0]), int(w[1]), int(w[2])): (float(w[3]), float(w[4]))
                     for w in rows(folder, "mmffdfsb.par")}
        self.oop = {(int(w[0]), int(w[1]), int(w[2]), int(w[3])): float(w[4]) for w in rows(folder, "mmffoop.par")}
        self.tor = {(int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(w[4])): (float(w[5]), float(w[6]), float(w[7]))
                    for w in rows(folder, "mmfftor.par")}
        self.bci = {(int(w[0]), int(w[1]), int(w[2])): float(w[3]) for w in rows(folder, "mmffchg.par")}
        self.pbci = {int(w[1]): float(w[2]) for w in rows(folder, "mmffpbci.par")}
        self.fcadj = {int(w[1]): float(w[3]) for w in rows(folder, "mmffpbci.par")}
        for i, j in EMPIRICAL_STRETCHES:
            assert (0, i, j) not in self.bond and (1, i, j) not in self.bond, (i, j)
            self.bond[(0, i, j)] = self.empirical_stretch(i, j)
        for j, k in EMPIRICAL_TORSIONS:
            assert not any(key[2:4] in ((j, k), (k, j)) for key in self.tor), (j, k)
        self.vdw = {}
        for w in rows(folder, "mmffvdw.par"):
            self.vdw[int(w[0])] = {"alpha": float(w[1]), "N": float(w[2]), "A": float(w[3]), "G": float(w[4]),
                                   "DA": w[5]}

    def empirical_stretch(self, i, j):
        """kb (md/A) and r0 (A) of a single bond i-j by MMFF94's empirical rule."""
        zi, zj = sorted((self.prop[i]["element"], self.prop[j]["element"]))
        c = 0.050 if zi == 1 else 0.085
        r0 = COVALENT_RADIUS[zi] + COVALENT_RADIUS[zj] - c * abs(PAULING[zi] - PAULING[zj]) ** 1.4
        r_ref, kb_ref = self.bndk[(zi, zj)]
        return kb_ref * (r_ref / r0) ** 6, r0

    def level(self, t, k):
        return self.levels[t][k - 1]

    # ---- Terms -----------------------------------------------------------------------------------

    def stretch(self, i, j, bond_class=0):
        a, b = min(i, j), max(i, j)
        return self.bond.get((bond_class, a, b))

    def bonded(self, i, j):
        """Whether the types can be bonded (a bond of either class)."""
        return self.stretch(i, j) is not None or self.stretch(i, j, 1) is not None

    def bond_classes(self, i, j):
        """The bond classes a bond between the types can have: 0, and 1 for
        a single bond between two types of conjugated systems (MMFF94's bond
        type index 1) where the published tables give its stretch."""
        return [c for c in (0, 1) if self.stretch(i, j, c) is not None]

    def charge_increment(self, i, j, bond_class=0):
        """The charge atom j gains along a bond i-j (atom i loses it)."""
        if (bond_class, i, j) in self.bci:
            return self.bci[(bond_class, i, j)]
        if (bond_class, j, i) in self.bci:
            return -self.bci[(bond_class, j, i)]
        return self.pbci[j] - self.pbci[i]

    def bend(self, i, j, k, angle_type, classes=(0, 0)):
        for lv in (1, 2, 3, 4, 5):
            a, c = self.level(i, lv), self.level(k, lv)
            key = (angle_type, min(a, c), j, max(a, c))
            if key in self.angle:
                ka, theta0 = self.angle[key]
                if ka == 0:
                    # A default line gives the angle alone: the force
                    # constant follows from the empirical rule.
                    ka = self.empirical_bend(i, j, k, theta0, angle_type, classes)
                    if ka is None:
                        return None
                return ka, theta0
        return None

    def empirical_bend(self, i, j, k, theta0, angle_type, classes=(0, 0)):
        """MMFF94's rule: ka = 1.75 Zi Cj Zk / ((rij + rkj) theta0^2 e^2D),
        D = (rij - rkj)^2 / (rij + rkj)^2, theta0 in radians; times 0.85 in
        four-membered and 0.05 in three-membered rings. The bond lengths are
        those of the bonds' classes."""
        zi, cj, zk = (EMPIRICAL_Z.get(self.prop[i]["element"]), EMPIRICAL_C.get(self.prop[j]["element"]),
                      EMPIRICAL_Z.get(self.prop[k]["element"]))
        sij, skj = self.stretch(i, j, classes[0]), self.stretch(k, j, classes[1])
        if None in (zi, cj, zk, sij, skj):
            return None
        rij, rkj = sij[1], skj[1]
        d = (rij - rkj) ** 2 / (rij + rkj) ** 2
        beta = 1.75 * {0: 1.0, 1: 1.0, 2: 1.0, 3: 0.05, 4: 0.85}[angle_type]
        t = math.radians(theta0)
        return beta * zi * cj * zk / ((rij + rkj) * t * t * math.exp(2 * d))

    def row(self, t):
        z = self.prop[t]["element"]
        return 0 if z <= 2 else 1 if z <= 10 else 2 if z <= 18 else 3 if z <= 36 else 4

    def stretch_bend(self, i, j, k, sb_type):
        """The constants of the bonds to i and to k."""
        if i <= k and (sb_type, i, j, k) in self.stbn:
            return self.stbn[(sb_type, i, j, k)]
        if (sb_type, k, j, i) in self.stbn:
            f = self.stbn[(sb_type, k, j, i)]
            return f[1], f[0]
        if (sb_type, i, j, k) in self.stbn:
            return self.stbn[(sb_type, i, j, k)]
        ri, rj, rk = self.row(i), self.row(j), self.row(k)
        if (ri, rj, rk) in self.dfsb:
            return self.dfsb[(ri, rj, rk)]
        f = self.dfsb.get((rk, rj, ri))
        return (f[1], f[0]) if f else None

    def conjugated_stretch_bend(self, i, j, k, classes):
        """The stretch-bend constants of the bonds to i and to k of a bend
        with the bond classes `classes` (to i, to k), not both 0: MMFF94's
        stretch-bend types 1 (the first bond of the canonical order, lower
        type first, is of class 1), 2 (the last) and 3 (both)."""
        flip = i > k or (i == k and classes[0] < classes[1])
        a, c, (ca, cc) = (k, i, classes[::-1]) if flip else (i, k, classes)
        sb_type = {(1, 0): 1, (0, 1): 2, (1, 1): 3}[(ca, cc)]
        f = self.stbn.get((sb_type, a, j, c))
        if f is None:
            ra, rj, rc = self.row(a), self.row(j), self.row(c)
            f = self.dfsb.get((ra, rj, rc))
            if f is None:
                g = self.dfsb.get((rc, rj, ra))
                f = (g[1], g[0]) if g else None
        if f is None:
            return None
        return (f[1], f[0]) if flip else f

    def out_of_plane(self, centre, outer):
        for lv in (1, 2, 3, 5):
            o = sorted(self.level(t, lv) for t in outer)
            key = (o[0], centre, o[1], o[2])
            if key in self.oop:
                return self.oop[key]
        return None

    def torsion(self, i, j, k, l, torsion_type):
        for li, ll in ((1, 1), (2, 2), (3, 5), (5, 3), (5, 5)):
            a, d = self.level(i, li), self.level(l, ll)
            for key in ((torsion_type, a, j, k, d), (torsion_type, d, k, j, a)):
                if key in self.tor:
                    return self.tor[key]
        # No line through any default type: the empirical rule, for the
        # central pairs it is written for (never in four-membered rings, nor
        # for the five-membered rings' own lines).
        bond = EMPIRICAL_TORSIONS.get((j, k)) or EMPIRICAL_TORSIONS.get((k, j))
        if bond is not None and torsion_type in (0, 1, 2):
            return self.empirical_torsion(j, k, bond)
        return None

    def empirical_torsion(self, j, k, bond):
        """V1, V2, V3 (kcal/mol) of a torsion about the bond j-k (of the kind
        "aromatic", "double" or "single") by MMFF94's empirical rule."""
        pj, pk = self.prop[j], self.prop[k]
        zj, zk = pj["element"], pk["element"]
        u = math.sqrt(TORSION_U[zj] * TORSION_U[zk])
        v3 = math.sqrt(TORSION_V[zj] * TORSION_V[zk]) / ((pj["crd"] - 1) * (pk["crd"] - 1))
        if pj["lin"] or pk["lin"]:
            return 0.0, 0.0, 0.0
        if bond == "aromatic" and pj["arom"] and pk["arom"]:
            # A pi bond of an aromatic ring: half the barrier where neither
            # atom gives a lone pair to it, halved again between a centre of
            # total bond order 3 and one of 4.
            beta = 3.0 if {pj["val"], pk["val"]} == {3, 4} else 6.0
            pi = 0.5 if not pj["pilp"] and not pk["pilp"] else 0.3
            return 0.0, beta * pi * u, 0.0
        if bond == "double":
            return 0.0, 6.0 * (1.0 if pj["mltb"] == 2 and pk["mltb"] == 2 else 0.4) * u, 0.0

        def conjugated(p):
            # A trigonal or digonal centre whose bonds take part in a pi system.
            return (p["crd"] == 3 and (p["val"] in (4, 34) or p["mltb"])) or \
                   (p["crd"] == 2 and (p["val"] == 3 or p["mltb"]))

        if pj["crd"] == 4 and pk["crd"] == 4:
            return 0.0, 0.0, v3
        if pj["crd"] == 4 or pk["crd"] == 4:
            other = pk if pj["crd"] == 4 else pj
            return (0.0, 0.0, 0.0) if conjugated(other) else (0.0, 0.0, v3)
        if (bond == "single" and pj["mltb"] and pk["mltb"]) or (pj["mltb"] and pk["pilp"]) or \
                (pj["pilp"] and pk["mltb"]):
            # A single bond with partial pi character: by the lone pair one
            # atom gives and the multiple bond of the other.
            if pj["pilp"] and pk["pilp"]:
                return 0.0, 0.0, 0.0
            if pj["pilp"] or pk["pilp"]:
                donor = pj if pj["pilp"] else pk
                if donor["mltb"] == 1:
                    pi = 0.5
                elif self.row(j) == 2 and self.row(k) == 2:
                    pi = 0.3
                else:
                    pi = 0.15
            elif (pj["mltb"] == 1 or pk["mltb"] == 1) and (zj != 6 or zk != 6):
                pi = 0.4
            else:
                pi = 0.15
            return 0.0, 6.0 * pi * u, 0.0
        if zj in (8, 16) and zk in (8, 16):
            return 0.0, -math.sqrt(TORSION_W[zj] * TORSION_W[zk]), 0.0
        return 0.0, 0.0, v3

    def vdw_pair(self, i, j):
        """R*ij (A) and epsilon ij (kcal/mol) of the buffered 14-7 form."""
        vi, vj = self.vdw[i], self.vdw[j]
        ri = vi["A"] * vi["alpha"] ** 0.25
        rj = vj["A"] * vj["alpha"] ** 0.25
        gamma = (ri - rj) / (ri + rj)
        donor = vi["DA"] == "D" or vj["DA"] == "D"
        b = 0.0 if donor else 0.2
        rij = 0.5 * (ri + rj) * (1 + b * (1 - math.exp(-12 * gamma * gamma)))
        eps = (181.16 * vi["G"] * vj["G"] * vi["alpha"] * vj["alpha"] /
               (math.sqrt(vi["alpha"] / vi["N"]) + math.sqrt(vj["alpha"] / vj["N"])) / rij ** 6)
        if {vi["DA"], vj["DA"]} == {"D", "A"}:
            rij *= 0.8
            eps *= 0.5
        return rij, eps


# The types of the atoms of a non-aromatic five-membered ring the rules type,
# among them the aromatic carbons a benzene ring shares with it (indane,
# phthalane) and the nitrogen of an indoline.
RING5_TYPES = [1, 6, 8, 15, 10, 19, 26, 17, 18, 43, 2, 3, 9, 37, 40]


def five_ring_torsions(m, name, origin, fmt):
    """MMFF94's torsion type 5: four atoms of one five-membered ring, at least
    one of them a saturated carbon. Written after the general lines with the
    ring size 5 behind the constants; a reader of the general record takes it
    for the remark, and finds the general line of the same types first."""
    tors = []
    for j, k in itertools.combinations_with_replacement(RING5_TYPES, 2):
        if m.stretch(j, k) is None:
            continue
        for i in RING5_TYPES:
            for l in RING5_TYPES:
                if (j == k and l < i) or 1 not in (i, j, k, l):
                    continue
                if m.stretch(i, j) is None or m.stretch(l, k) is None:
                    continue
                v = m.torsion(i, j, k, l, 5)
                if v is None:
                    continue
                tors.append(([name[i], name[j], name[k], name[l], fmt(v[0]), fmt(v[1]), fmt(v[2]), "5"], origin))
    return tors


def conjugated_bends(m, name, origin, fmt, centres):
    """The bends with one or two bonds of class 1 (MMFF94's angle types 1 and
    2): lines with the classes behind the stretch-bend constants, as one
    code: 1 the bond to the first type is of class 1, 2 the bond to the last
    type, 3 both."""
    bends = []
    for j in centres:
        for i, k in itertools.combinations_with_replacement(TYPES, 2):
            for ci in m.bond_classes(i, j):
                for ck in m.bond_classes(k, j):
                    if (ci, ck) == (0, 0) or (i == k and (ci, ck) == (0, 1)):
                        continue
                    a = m.bend(i, j, k, ci + ck, (ci, ck))
                    if a is None:
                        continue
                    if m.prop[j]["lin"]:
                        assert a[1] == 180.0, (i, j, k)
                        sb = (0.0, 0.0)
                    else:
                        assert a[1] != 180.0, (i, j, k)
                        sb = m.conjugated_stretch_bend(i, j, k, (ci, ck)) or (0.0, 0.0)
                    bends.append(([name[i], name[j], name[k], fmt(a[0]), fmt(a[1]), fmt(sb[0]), fmt(sb[1]),
                                   str(ci + 2 * ck)], origin))
    return bends


def conjugated_torsions(m, name, origin, fmt, centres):
    """The torsions with a bond of class 1 (MMFF94's torsion types 1, the
    middle bond, and 2, only an outer one): lines with that number behind
    the constants, for the engine to find them by the class of the bonds."""
    tors, seen = [], set()
    for j, k in itertools.combinations_with_replacement(centres, 2):
        if m.prop[j]["lin"] or m.prop[k]["lin"]:
            continue
        for cjk in m.bond_classes(j, k):
            for i in TYPES:
                for l in TYPES:
                    for ci in m.bond_classes(i, j):
                        for cl in m.bond_classes(l, k):
                            torsion_type = 1 if cjk else 2 if ci or cl else 0
                            key = min((i, j, k, l), (l, k, j, i)) + (torsion_type,)
                            if torsion_type == 0 or key in seen:
                                continue
                            seen.add(key)
                            # Without a line of its class through every
                            # step-down level, the torsion takes the general one.
                            v = m.torsion(i, j, k, l, torsion_type) or m.torsion(i, j, k, l, 0)
                            if v is None:
                                continue
                            rule = (j, k) in EMPIRICAL_TORSIONS or (k, j) in EMPIRICAL_TORSIONS
                            tors.append(([name[i], name[j], name[k], name[l], fmt(v[0]), fmt(v[1]), fmt(v[2]),
                                          str(torsion_type)], origin + " empirical rule" if rule else origin))
    return tors


# The fields that name types, by table heading.
TYPE_FIELDS = {"types": (0,), "orvstr": (0, 1), "orvben": (0, 1, 2), "orvoop": (0, 1, 3, 4),
               "orvstb": (), "orvtor": (0, 1, 2, 3), "nbd": (0,), "npr": (0, 1)}


def with_aliases(write_table, name, fmt, fcadj):
    """A table writer that adds, behind a table's lines, their copies with
    the names of ALIASES in place of their types' names (every choice of the
    fields that name such a type), in the same order; an atom line's copy
    carries the alias's formal charge, or none."""
    def write(out, file_name, heading, rows, written):
        copies = []
        for alias, t, charge in ALIASES:
            for fields, remark in rows:
                where = [p for p in TYPE_FIELDS[heading] if p < len(fields) and fields[p] == name[t]]
                for n in range(1, len(where) + 1):
                    for chosen in itertools.combinations(where, n):
                        copy = [alias if p in chosen else f for p, f in enumerate(fields)]
                        if heading == "nbd":
                            copy = copy[:3] + ([] if charge is None else [fmt(charge), fmt(fcadj[t])])
                        copies.append((copy, remark))
        write_table(out, file_name, heading, rows + copies, written)
    return write


def write(out, written, write_table, fmt, folder=None):
    """Writes the Orvel+ tables into `out`; answers the type rules' section."""
    folder = folder or default_folder()
    if folder is None:
        raise SystemExit("the MMFF94 parameter files are not installed (package libopenbabel7)")
    m = Mmff(folder)
    name = m.symbol
    origin = "MMFF94"
    write_table = with_aliases(write_table, name, fmt, m.fcadj)
    types = [([name[t], fmt(MASSES[m.prop[t]["element"]])], "MMFF type %d" % t) for t in TYPES]
    write_table(out, "orveltyp.txt", "types", types, written)

    stretch = []
    for i, j in itertools.combinations_with_replacement(TYPES, 2):
        s = m.stretch(i, j)
        if s is None:
            continue
        rule = (min(i, j), max(i, j)) in EMPIRICAL_STRETCHES
        stretch.append(([name[i], name[j], fmt(s[0]), fmt(s[1]), fmt(s[1]), fmt(m.charge_increment(i, j))],
                        origin + " empirical rule" if rule else origin))
    # Single bonds between two atoms of conjugated systems (MMFF94's bond
    # type index 1) have a stretch and a charge increment of their own: lines
    # with the bond class 1 behind the values, after the general ones.
    for i, j in itertools.combinations_with_replacement(TYPES, 2):
        s = m.stretch(i, j, 1)
        if s is None or not (m.prop[i]["conj"] and m.prop[j]["conj"]):
            continue
        stretch.append(([name[i], name[j], fmt(s[0]), fmt(s[1]), fmt(s[1]), fmt(m.charge_increment(i, j, 1)), "1"],
                        origin))
    write_table(out, "orvstr.txt", "orvstr", stretch, written)

    centres = [t for t in TYPES if m.prop[t]["crd"] >= 2]
    # The three- and four-membered ring tables hold MMFF94's angle types 3
    # and 4 (with the stretch-bend types 5 and 4).
    for file_name, angle_type in (("orvben.txt", 0), ("orvbe3.txt", 3), ("orvbe4.txt", 4)):
        bends = []
        for j in centres:
            for i, k in itertools.combinations_with_replacement(TYPES, 2):
                if m.stretch(i, j) is None or m.stretch(k, j) is None:
                    continue
                a = m.bend(i, j, k, angle_type)
                if a is None:
                    continue
                if m.prop[j]["lin"]:
                    # The straight form: MMFF94 gives a linear centre no stretch-bend.
                    assert a[1] == 180.0, (i, j, k)
                    sb = (0.0, 0.0)
                else:
                    assert a[1] != 180.0, (i, j, k)
                    sb = m.stretch_bend(i, j, k, {0: 0, 3: 5, 4: 4}[angle_type]) or (0.0, 0.0)
                bends.append(([name[i], name[j], name[k], fmt(a[0]), fmt(a[1]), fmt(sb[0]), fmt(sb[1])], origin))
        if angle_type == 0:
            bends += conjugated_bends(m, name, origin, fmt, centres)
        write_table(out, file_name, "orvben", bends, written)

    oop = []
    for j in TYPES:
        if m.prop[j]["crd"] != 3 or j not in OOP_PARTNER:
            continue
        partner, least, most = OOP_PARTNER[j]
        # A centre with two neighbours of its own type (a ring atom of an
        # aromatic ring) gives the lines of its third neighbour's type first.
        combos = sorted(itertools.combinations_with_replacement(TYPES, 3), key=lambda o: o.count(j) < 2)
        for outer in combos:
            if any(not m.bonded(t, j) or t in OOP_FORBIDDEN.get(j, ()) for t in outer):
                continue
            if partner is not None and not least <= sum(outer.count(p) for p in partner) <= most:
                continue
            if partner is None and any(m.prop[t]["crd"] == 1 and m.prop[t]["element"] in (7, 8) for t in outer):
                continue
            k = m.out_of_plane(j, outer)
            if k is None:
                continue
            a, b, c = outer
            odd, rest = (c, (a, b)) if a == b else (a, (b, c)) if b == c else (b, (a, c)) if a == c else (a, (b, c))
            oop.append(([name[j], name[odd], fmt(k), name[rest[0]], name[rest[1]]], origin))
    write_table(out, "orvoop.txt", "orvoop", oop, written)
    write_table(out, "orvstb.txt", "orvstb", [], written)

    for file_name, torsion_type in (("orvtor.txt", 0), ("orvto4.txt", 4)):
        tors = []
        for j, k in itertools.combinations_with_replacement(centres, 2):
            if m.stretch(j, k) is None or m.prop[j]["lin"] or m.prop[k]["lin"]:
                continue
            for i in TYPES:
                for l in TYPES:
                    if j == k and l < i:
                        continue
                    if m.stretch(i, j) is None or m.stretch(l, k) is None:
                        continue
                    v = m.torsion(i, j, k, l, torsion_type)
                    if v is None:
                        continue
                    rule = (j, k) in EMPIRICAL_TORSIONS or (k, j) in EMPIRICAL_TORSIONS
                    tors.append(([name[i], name[j], name[k], name[l], fmt(v[0]), fmt(v[1]), fmt(v[2])],
                                 origin + " empirical rule" if rule else origin))
        if torsion_type == 0:
            tors += five_ring_torsions(m, name, origin, fmt)
            tors += conjugated_torsions(m, name, origin, fmt, centres)
        write_table(out, file_name, "orvtor", tors, written)

    atoms, pairs = [], []
    for t in TYPES:
        r, e = m.vdw_pair(t, t)
        charged = [fmt(FORMAL_CHARGE[t]), fmt(m.fcadj[t])] if t in FORMAL_CHARGE else []
        atoms.append(([name[t], fmt(r / 2), fmt(e)] + charged, origin))
    for i, j in itertools.combinations_with_replacement(TYPES, 2):
        r, e = m.vdw_pair(i, j)
        pairs.append(([name[i], name[j], fmt(r), fmt(e)], origin))
    write_table(out, "orvnbd.txt", "nbd", atoms, written)
    write_table(out, "orvnpr.txt", "npr", pairs, written)
    return RULES


# The type rules of the MMFF types above. An atom in a setting the covered
# types do not describe matches a rule with the untyped result "**", or no
# rule, so the engine refuses it and names it: among them the atoms of
# aromatic five-membered rings with more than one heteroatom or fused to
# another ring (but for imidazolium and pyrazolium ions and the five-membered
# ring of an indolizine), double bonds in five-membered rings, charged groups
# other than carboxylates, ammonium ions, alkoxides, thiolates, phosphate or
# phosphonate monoanions, sulfonates, sulfate monoanions, sulfinates,
# amidinium, guanidinium and iminium ions, sulfur with one double bond to
# oxygen and neighbours other than two carbons or a carbon and an oxygen,
# phosphorus with a double bond, and the carbons of a single bond between two
# triple bonds (MMFF94 publishes no stretch for it, only its empirical rule
# gives one). An iminium ion's atoms in a ring stay untyped too: drawn with
# single and double bonds, a pyridinium ring would be taken for one. A single
# bond between two atoms of conjugated systems is typed as any other: the
# engine tells it apart by its bond order, and the tables carry its terms on
# lines of their own.
# MMFF94 counts a six-membered ring aromatic only when each of its atoms has
# a double bond in it. Of the rings written with aromatic bonds that it does
# not count aromatic, the rules type those of 2- and 4-pyridones (a ring
# carbon with a double bond to oxygen out of the ring and a nitrogen with
# three neighbours) and the six-membered ring of an indolizine or an
# imidazo[1,2-a]pyridine (its nitrogen, shared with an aromatic five-membered
# ring, has three aromatic bonds) as the chains they are: C=O, C=C, NC=O or
# NC=C, and NPYL for the shared nitrogen (also when the six-membered ring is
# written with single and double bonds, or saturated), unless the
# five-membered ring holds another nitrogen with three neighbours (an
# imidazolium or pyrazolium ion fused so, which stays untyped). The engine reads the aromatic
# bonds of such atoms as the single and double bonds of a Kekule structure.
# Any other ring carbon written aromatic with a double bond out of its ring
# (of a pyranone, say) stays untyped. Drawn or read with single and double
# ring bonds, such a ring is typed as the chain it is. An amine N-oxide's
# nitrogen is N3OX, unless its oxygen has a second neighbour (an ammonium ion).
# A carbon an aromatic six-membered ring shares with a five-membered ring
# that is not aromatic (its bond into that ring is single: indane, indene,
# phthalane, 2,3-dihydrobenzofuran, indoline) is an aromatic carbon, CB.
# An aromatic five-membered ring with two pyrrole-like heteroatoms has types
# of its own in MMFF94: an imidazolium or a pyrazolium ion's are typed; the
# heteroatoms of others stay untyped.
def two_heteroatoms(own):
    return "".join("  in5ring? hasaromaticbond? %sconnectedto@1 (%s) ? = **.\n" % (own, path % other)
                   for other in ("N(*)", "O", "S")
                   for path in ("~%s(~*(~*(~*(~*@1))))", "~*(~%s(~*(~*(~*@1))))"))

def ring_chain(nodes):
    """A connectedto pattern along a ring from the typed atom: the nodes of
    the ring's other atoms in order, then back to the typed atom."""
    inner = "~*@1"
    for node in reversed(nodes):
        inner = "%s(%s)" % (node, inner)
    return inner


# A nitrogen two rings share, with three aromatic bonds, that closes a
# five-membered ring of its own (an indolizine's).
BRIDGE_N = "~N@2(~*(~*(~*(~*(~*@2)))))"


def bridged_six_ring():
    """The carbons of the six-membered ring of an indolizine or an
    imidazo[1,2-a]pyridine, which MMFF94 does not count aromatic: olefinic."""
    return "".join("  in6ring? hasaromaticbond? connectedto@1 (%s) ? = C=C.\n" %
                   ring_chain([BRIDGE_N if p == k else "~*" for p in range(1, 6)]) for k in range(1, 6))


# The rings of a 2-pyridone and a 4-pyridone, by their atoms in order: the
# nitrogen, the carbonyl carbon and the other carbons.
PYRIDONES = {"NC=O": ["N", "CO", "C", "C", "C", "C"], "NC=C": ["N", "C", "C", "CO", "C", "C"]}
PYRIDONE_NODE = {"N": "~N(*)", "CO": "~C(=O)", "C": "~C"}


def pyridone_rules(kind, result, extra=""):
    """The rules that give the atoms of kind `kind` of a pyridone ring written
    with aromatic bonds their types: MMFF94 does not count the ring aromatic."""
    out = []
    for nitrogen, ring in PYRIDONES.items():
        for start in range(6):
            if ring[start] != kind:
                continue
            for step in (1, -1):
                chain = ring_chain([PYRIDONE_NODE[ring[(start + step * i) % 6]] for i in range(1, 6)])
                line = "  in6ring? hasaromaticbond? %sconnectedto@1 (%s) ? = %s.\n" % (
                    extra, chain, nitrogen if result is None else result)
                if line not in out:
                    out.append(line)
    return "".join(out)


RULES = """forcefield(orvel+)
H:
  connectedto (N(*)(*)(*)) ? = HNR+.
  connectedto (N@2(~C(~N(*)(~C(~C(~N@2)))))) ? = HNR+.
  connectedto (N@2(~N(*)(~C(~C(~C(~N@2)))))) ? = HNR+.
  connectedto (N(=C(-N))(*)) ? = HNR+.
  connectedto (N(-C(=N(*)(*)))) ? = HNR+.
  connectedto (N(=C)(-C)) ? = HNR+.
  connectedto (N(=C)(-H)) ? = HNR+.
  connectedto (N(=C)(*)) ? = **.
  connectedto (N(=C)) ? = HN=C.
  connectedto (O(C=O)) ? = HOCO.
  connectedto (O(P)) ? = HOCO.
  connectedto (O(S=O)) ? = HOS.
  connectedto (O(C=C)) ? = HOCC.
  connectedto (O(C=*)) ? = **.
  connectedto (O(C~C)) ? = HOCC.
  connectedto (O(C~*)) ? = **.
  connectedto (O(H)) ? = HOH.
  connectedto (O) ? = HOR.
  connectedto (N(C=O)) ? = HNCO.
  connectedto (N(S(=O)(=O))) ? = HNCO.
  connectedto (N@2(~C(~C(~C(=O)(~C(~C(~N@2))))))) ? = HNCO.
  connectedto (N@2(~*(~*(~*(~*(~*(~*@2))))))) ? = HNR+.
  connectedto (N(~*)(~*)) ? = HNR.
  connectedto (N(C=C)) ? = HNCO.
  connectedto (N(C=N)) ? = HNCO.
  connectedto (N(C=S)) ? = HNCO.
  connectedto (N(N=C)) ? = HNCO.
  connectedto (N(C=*)) ? = **.
  connectedto (N(C~C)) ? = HNCO.
  connectedto (N(C~*)) ? = **.
  connectedto (N) ? = HNR.
  connectedto (S) ? = HS.
  connectedto (P) ? = HS.
  connectedto (C) ? = HC.
  connectedto (Si) ? = HC.
C:
  in5ring? hasaromaticbond? connectedto@1 (~N(*)(~C(~C(~N(*)(~*@1))))) ? = CIM+.
  in5ring? hasaromaticbond? connectedto@1 (~N(*)(~N(*)(~C(~C(~*@1))))) ? = C5.
  in5ring? hasaromaticbond? connectedto@1 (~C(~N(*)(~N(*)(~C(~*@1))))) ? = C5B.
  in6ring? in5ring? hasaromaticbond? connectedto@1 (~N(*)(~C(~N(*)(~C(~*@1))))) ? = **.
  in5ring? hasaromaticbond? connectedto@1 (~N(*)(~C(~N(*)(~C(~*@1))))) ? = C5.
  in5ring? hasaromaticbond? connectedto@1 (~N(*)(~*(~*(~*(~*@1))))) ? = C5A.
  in5ring? hasaromaticbond? connectedto@1 (~O(~*(~*(~*(~*@1))))) ? = C5A.
  in5ring? hasaromaticbond? connectedto@1 (~S(~*(~*(~*(~*@1))))) ? = C5A.
  in5ring? hasaromaticbond? connectedto@1 (~*(~N(*)(~*(~*(~*@1))))) ? = C5B.
  in5ring? hasaromaticbond? connectedto@1 (~*(~O(~*(~*(~*@1))))) ? = C5B.
  in5ring? hasaromaticbond? connectedto@1 (~*(~S(~*(~*(~*@1))))) ? = C5B.
  in6ring? in5ring? hasaromaticbond? connectedto@1 (-*(*(*(*(*@1))))) ? = CB.
  in5ring? hasaromaticbond? = **.
  in5ring? hastriplebond? = **.
%(bridged)s%(pyridone_c)s%(pyridone_co)s  hasaromaticbond? hasdoublebond? = **.
  hasaromaticbond? = CB.
  hastriplebond? connectedto (-C(#*)) ? = **.
  hasdoublebond? connectedto@1 (*(*(*@1))) ? = **.
  connectedto (=O) ? connectedto@1 (*(*(*(*@1)))) ? = C=O.
  hasdoublebond? connectedto@1 (*(*(*(*@1)))) ? = **.
  hastriplebond? connectedto (#N(*)) ? = **.
  isitsp? = CSP.
  connectedto (=O)(-O(*)) ? = C=O.
  connectedto (=O)(-O) ? = CO2M.
  connectedto (=O) ? = C=O.
  connectedto (=N(*)(*))(-N)(-N) ? = CGD+.
  connectedto (=N(*)(*))(-N) ? = CGD+.
  in6ring? connectedto (=N(*)(*)) ? = **.
  in5ring? connectedto (=N(*)(*)) ? = **.
  connectedto (=N(-C)(-C)) ? = C=O.
  connectedto (=N(-C)(-H)) ? = C=O.
  connectedto (=N(-H)(-H)) ? = C=O.
  connectedto (=N(*)(*)) ? = **.
  connectedto (=N) ? = C=O.
  connectedto (=S) ? = C=O.
  connectedto (=C) ? = C=C.
  isitsp3? connectedto@1 (*(*(*@1))) ? = CR3R.
  isitsp3? connectedto@1 (*(*(*(*@1)))) ? = CR4R.
  isitsp3? = CR.
N:
  connectedto (O(*))(*)(*)(*) ? = NR+.
  isitsp3? connectedto (-O)(*)(*)(*) ? = N3OX.
  isitsp3? connectedto (*)(*)(*)(*) ? = NR+.
  connectedto (*)(*)(*)(*) ? = **.
  hastriplebond? connectedto (*)(*) ? = **.
  hastriplebond? = NSP.
  isitsp3? connectedto (C=O)(*)(*) ? = NC=O.
  isitsp3? connectedto (C=S)(*)(*) ? = NC=O.
  connectedto (=O)(-O)(C) ? = NO2.
  connectedto (=O)(C) ? = N=O.
  connectedto (=O) ? = **.
  isitsp3? connectedto (S(=O)(=O))(*)(*) ? = NSO2.
  connectedto (=C(-N)(-N))(*)(*) ? = NGD+.
  isitsp3? connectedto (-C(=N(*)(*))(-N)) ? = NGD+.
  connectedto (=C(-N))(*)(*) ? = NCN+.
  isitsp3? connectedto (-C(=N(*)(*))) ? = NCN+.
  in6ring? connectedto (=C)(*)(*) ? = **.
  in5ring? connectedto (=C)(*)(*) ? = **.
  connectedto (=C)(-C)(-C) ? = N+=C.
  connectedto (=C)(-C)(-H) ? = N+=C.
  connectedto (=C)(-H)(-H) ? = N+=C.
  connectedto (=C)(*)(*) ? = **.
  connectedto (=C) ? = N=C.
  isitsp3? connectedto (C=N)(*)(*) ? = NC=C.
  in6ring? in5ring? hasaromaticbond? connectedto@1 (~N(*)(~*(~*(~*(~*@1))))) ? = **.
  in6ring? in5ring? hasaromaticbond? connectedto@1 (~*(~N(*)(~*(~*(~*@1))))) ? = **.
  in6ring? in5ring? hasaromaticbond? connectedto (~*)(~*)(*) ? = NPYL.
  in6ring? in5ring? hasaromaticbond? = **.
%(pyridone_n)s  in6ring? hasaromaticbond? connectedto (-O) ? = NPOX.
  in6ring? hasaromaticbond? connectedto (O) ? = **.
  in6ring? hasaromaticbond? connectedto (*)(*)(*) ? = NPD+.
  in6ring? hasaromaticbond? connectedto (*)(*) ? = NPYD.
  in5ring? hasaromaticbond? connectedto (*)(*)(*) ? connectedto@1 (~C(~N(*)(~C(~C(~*@1))))) ? = NIM+.
  in5ring? hasaromaticbond? connectedto (*)(*)(*) ? connectedto@1 (~N(*)(~*(~*(~*(~*@1))))) ? = NIM+.
%(two_n)s  in5ring? hasaromaticbond? connectedto (*)(*)(*) ? connectedto@1 (~*(~*(~*(~*(~*@1))))) ? = NPYL.
  in5ring? hasaromaticbond? connectedto@1 (~N(*)(~*(~*(~*(~*@1))))) ? = N5A.
  in5ring? hasaromaticbond? connectedto@1 (~O(~*(~*(~*(~*@1))))) ? = N5A.
  in5ring? hasaromaticbond? connectedto@1 (~S(~*(~*(~*(~*@1))))) ? = N5A.
  in5ring? hasaromaticbond? connectedto@1 (~*(~N(*)(~*(~*(~*@1))))) ? = N5B.
  in5ring? hasaromaticbond? connectedto@1 (~*(~O(~*(~*(~*@1))))) ? = N5B.
  in5ring? hasaromaticbond? connectedto@1 (~*(~S(~*(~*(~*@1))))) ? = N5B.
  isitsp3? connectedto (C=C)(*)(*) ? = NC=C.
  isitsp3? connectedto (C~C)(*)(*) ? = NC=C.
  isitsp3? connectedto (N=C)(*)(*) ? = NC=O.
  connectedto (C=*) ? = **.
  connectedto (C~*) ? = **.
  in5ring? hasaromaticbond? = **.
  isitsp3? connectedto (*)(*)(*) ? = NR.
O:
  connectedto (H)(H) ? = OH2.
  connectedto (=P(-O(*))(-O(*))(-O(*))) ? = OP.
  connectedto (=P(-O(*))(-O(*))(-C)) ? = OP.
  connectedto (=P(-O(*))(-C)(-C)) ? = OP.
  connectedto (=P(-C)(-C)(-C)) ? = OP.
  connectedto (=P(-O(*))(-O(*))) ? = O2CM.
  connectedto (=P(-O(*))(-C)) ? = O2CM.
  connectedto (=P(-C)(-C)) ? = O2CM.
  connectedto (=P(-O(*))) ? = O3P.
  connectedto (=P(-C)) ? = O3P.
  connectedto (=P) ? = **.
  connectedto (=S(=O)(-O(*))(-O(*))) ? = O2S.
  connectedto (=S(=O)(-O(*))(-C)) ? = O2S.
  connectedto (=S(=O)(-N)(-C)) ? = O2S.
  connectedto (=S(=O)(-N)(-N)) ? = O2S.
  connectedto (=S(=O)(-C)(-C)) ? = O2S.
  connectedto (=S(=O)(-O(*))) ? = O3S.
  connectedto (=S(=O)(-C)) ? = O3S.
  connectedto (=S(-C)(-C)) ? = O=C.
  connectedto (=S(-O(*))(-C)) ? = O=C.
  connectedto (=S(-O)(-C)) ? = O2CM.
  connectedto (=S) ? = **.
  connectedto (=N(-O)(C)) ? = O2N.
  connectedto (=N(C)) ? = O=C.
  connectedto (=N) ? = **.
  in6ring? in5ring? hasaromaticbond? = **.
%(two)s  in5ring? hasaromaticbond? connectedto@1 (~*(~*(~*(~*(~*@1))))) ? = OFUR.
  in5ring? hasaromaticbond? = **.
  connectedto (=C(-O(*))) ? = O=C.
  connectedto (=C(-O)) ? = O2CM.
  connectedto (=C) ? = O=C.
  connectedto (C(=O))(*) ? = OR.
  connectedto (C(=O)) ? = O2CM.
  isitsp3? connectedto (*)(*) ? = OR.
  connectedto (-S(=O)(=O)(-O(*))) ? = O3S.
  connectedto (-S(=O)(=O)(-C)) ? = O3S.
  connectedto (-S(=O)(-C)) ? = O2CM.
  connectedto (S) ? = **.
  connectedto (-N(~*)(~*)) ? = OXN.
  connectedto (-N(-*)(-*)(-*)) ? = OXN.
  connectedto (-N(=O)(C)) ? = O2N.
  isitsp3? connectedto (C) ? = OM.
  connectedto (P(=O)(-O(*))(-O(*))) ? = O2CM.
  connectedto (P(=O)(-O(*))(-C)) ? = O2CM.
  connectedto (P(=O)(-C)(-C)) ? = O2CM.
  connectedto (P(=O)(-O(*))) ? = O3P.
  connectedto (P(=O)(-C)) ? = O3P.
S:
  in6ring? in5ring? hasaromaticbond? = **.
%(two)s  in5ring? hasaromaticbond? connectedto@1 (~*(~*(~*(~*(~*@1))))) ? = STHI.
  in5ring? hasaromaticbond? = **.
  connectedto (=O)(=O)(-O)(-O) ? = SO2.
  connectedto (=O)(=O)(-O)(-C) ? = SO2.
  connectedto (=O)(=O)(-N)(-C) ? = SO2.
  connectedto (=O)(=O)(-N)(-N) ? = SO2.
  connectedto (=O)(=O)(-C)(-C) ? = SO2.
  connectedto (*)(*)(*)(*) ? = **.
  connectedto (=O)(-C)(-C) ? = S=O.
  connectedto (=O)(-O(*))(-C) ? = S=O.
  connectedto (=O)(-O)(-C) ? = SO2M.
  connectedto (=C) ? = S=C.
  hasdoublebond? = **.
  isitsp3? connectedto (*)(*) ? = S.
  isitsp3? connectedto (C) ? = S2CM.
F:
  connectedto (*) ? = F.
Cl:
  connectedto (*) ? = CL.
Br:
  connectedto (*) ? = BR.
I:
  connectedto (*) ? = I.
Si:
  isitsp3? = SI.
P:
  connectedto (*)(*)(*)(*) ? = PO4.
  isitsp3? = P.
""" % {"two_n": two_heteroatoms("connectedto (*)(*)(*) ? "), "two": two_heteroatoms(""),
       "bridged": bridged_six_ring(), "pyridone_c": pyridone_rules("C", "C=C", "connectedto (-*) ? "),
       "pyridone_co": pyridone_rules("CO", "C=O", "connectedto (=O) ? "), "pyridone_n": pyridone_rules("N", None, "connectedto (*)(*)(*) ? ")}
