// A plain reading of the force-field forms (docs/mm-forms.md), written apart
// from the model: every term found by walking the bonds, every entry looked
// up by a straight search of its table, every pair of atoms visited, in
// double precision, without cut-offs or periodic images. The model on OpenMM
// is tested against it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"

namespace engine::mm::reference {

using V = std::array<double, 3>;
inline V Sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double Dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V Cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Norm(const V& a) { return std::sqrt(Dot(a, a)); }
inline double Angle(const V& a, const V& b, const V& c) {
  const V u = Sub(a, b), w = Sub(c, b);
  // Rounding can carry the quotient just past 1 for atoms in a line, and acos would then give NaN.
  return std::acos(std::clamp(Dot(u, w) / (Norm(u) * Norm(w)), -1.0, 1.0));
}
inline double Dihedral(const V& a, const V& b, const V& c, const V& d) {
  const V b1 = Sub(b, a), b2 = Sub(c, b), b3 = Sub(d, c);
  const V n1 = Cross(b1, b2), n2 = Cross(b2, b3);
  // Both arguments carry the product of the two normals' lengths as a common factor, so nothing
  // has to be divided out. The result is signed: 0 for a cis arrangement, pi in magnitude for a
  // trans one.
  return std::atan2(Norm(b2) * Dot(b1, n2), Dot(n1, n2));
}

// The entry whose types fit best (fewest wildcards, then first), -1 when none.
inline int Best(const EntryTable* t, const std::vector<int32_t>& types, bool bothWays) {
  // An absent table reads as no match, so the optional Urey-Bradley table needs no check of its
  // own.
  if (t == nullptr) return -1;
  int best = -1, wild = 99;
  for (size_t e = 0; e < t->size(); ++e) {
    for (int dir = 0; dir < (bothWays ? 2 : 1); ++dir) {
      int w = 0;
      bool fits = true;
      for (size_t c = 0; c < types.size() && fits; ++c) {
        const int32_t want = dir ? types[types.size() - 1 - c] : types[c];
        // Type 0 in a table line is the wildcard: it fits whatever atom stands there but counts
        // against the line.
        if (t->types[e][c] == 0) {
          ++w;
        } else if (t->types[e][c] != want) {
          fits = false;
        }
      }
      if (fits && w < wild) best = static_cast<int>(e), wild = w;
    }
  }
  return best;
}

// The terms are summed by index: 0 stretch, 1 bend with Urey-Bradley, 2 torsion with impropers, 3
// van der Waals, 4 hydrogen bond, 5 electrostatic. Each bond, angle and torsion must have a table
// line, because the index from Best is used directly.
inline TermEnergies Evaluate(const ParameterFile& p, const std::vector<MmAtom>& atoms, const MmOptions& o) {
  TermEnergies e{};
  const size_t n = atoms.size();
  auto type = [&](int32_t i) { return atoms[i].type; };
  auto pos = [&](int32_t i) { return atoms[i].position; };
  const bool orvel = p.kind == 0;
  // Stretches.
  for (size_t i = 0; i < n; ++i) {
    for (int32_t j : atoms[i].neighbours) {
      if (j < static_cast<int32_t>(i)) continue;
      const EntryTable* t = p.Entries(orvel ? kTagOrvStretch : kTagStretch);
      const int k = Best(t, {type(i), type(j)}, true);
      const double d = Norm(Sub(pos(i), pos(j))) - t->values[k][1];
      if (orvel) {
        const double cs = p.cubicStretch.value_or(0.0);
        // Without a cubic constant the bracket is 1 and the form is harmonic. With cs = -2 and d =
        // 0.1 it is 1 - 0.2 + 0.0233 = 0.8233.
        e[0] += 143.9325 / 2 * t->values[k][0] * d * d * (1 + cs * d + 7.0 / 12 * cs * cs * d * d);
      } else {
        e[0] += t->values[k][0] * d * d;
      }
    }
  }
  // Bends (with Urey-Bradley terms).
  for (size_t c = 0; c < n; ++c) {
    const auto& nb = atoms[c].neighbours;
    for (size_t a = 0; a < nb.size(); ++a) {
      for (size_t b = a + 1; b < nb.size(); ++b) {
        const int32_t i = nb[a], k = nb[b];
        const double theta = Angle(pos(i), pos(c), pos(k));
        if (orvel) {
          const EntryTable* t = p.Entries(kTagOrvBend);
          const int x = Best(t, {type(i), type(c), type(k)}, true);
          // This table gives its reference angle in degrees, the bend table of the other kind in
          // radians. The cubic factor applies to degrees, so d is turned back there: 10 degrees
          // too wide gives 1 - 0.06981 = 0.93019.
          const double d = theta - t->values[x][1] * M_PI / 180;
          e[1] += 143.9325 / 2 * t->values[x][0] * d * d * (1 - 0.006981 * d * 180 / M_PI);
          continue;
        }
        const EntryTable* t = p.Entries(kTagBend);
        const int x = Best(t, {type(i), type(c), type(k)}, true);
        e[1] += t->values[x][0] * std::pow(theta - t->values[x][1], 2);
        const EntryTable* u = p.Entries(kTagUreyBradley);
        const int y = Best(u, {type(i), type(c), type(k)}, true);
        if (y >= 0) e[1] += u->values[y][0] * std::pow(Norm(Sub(pos(i), pos(k))) - u->values[y][1], 2);
      }
    }
  }
  // Torsions.
  for (size_t j = 0; j < n; ++j) {
    for (int32_t k : atoms[j].neighbours) {
      if (k < static_cast<int32_t>(j)) continue;
      for (int32_t i : atoms[j].neighbours) {
        if (i == k) continue;
        for (int32_t l : atoms[k].neighbours) {
          // Stepping back to j makes no torsion, and l equal to i means a three-membered ring,
          // where both ends are one atom.
          if (l == static_cast<int32_t>(j) || l == i) continue;
          const double phi = Dihedral(pos(i), pos(j), pos(k), pos(l));
          if (orvel) {
            const EntryTable* t = p.Entries(kTagOrvTorsion);
            const int x = Best(t, {type(i), type(j), type(k), type(l)}, true);
            const auto& v = t->values[x];
            e[2] += v[0] / 2 * (1 + std::cos(phi)) + v[1] / 2 * (1 - std::cos(2 * phi)) + v[2] / 2 * (1 + std::cos(3 * phi));
            continue;
          }
          const EntryTable* t = p.Entries(kTagTorsion);
          const int x = Best(t, {type(i), type(j), type(k), type(l)}, true);
          // A line may hold several Fourier terms; they lie in termCounts[x] consecutive rows from
          // x, each with its own periodicity and phase.
          for (int m = x; m < x + t->termCounts[x]; ++m) {
            e[2] += t->values[m][0] * (1 + std::cos(t->periodicity[m] * phi - t->values[m][1]));
          }
        }
      }
    }
  }
  // Impropers: the best entry over the orders of the three outer atoms.
  const EntryTable* fourier = p.Entries(kTagFourierImproper);
  const EntryTable* quadratic = p.Entries(kTagQuadraticImproper);
  const EntryTable* imp = fourier ? fourier : quadratic;
  for (size_t c = 0; c < n && imp != nullptr && !orvel; ++c) {
    if (atoms[c].neighbours.size() != 3) continue;
    std::vector<int32_t> outer = atoms[c].neighbours;
    // next_permutation stops after the descending order, so only an ascending start visits all six
    // orders of the outer atoms.
    std::sort(outer.begin(), outer.end());
    int best = -1, wild = 99;
    std::array<int32_t, 4> q{};
    do {
      const std::array<int32_t, 4> order = fourier ? std::array<int32_t, 4>{outer[0], outer[1], static_cast<int32_t>(c), outer[2]}
                                                   : std::array<int32_t, 4>{static_cast<int32_t>(c), outer[0], outer[1], outer[2]};
      for (size_t x = 0; x < imp->size(); ++x) {
        for (int dir = 0; dir < 2; ++dir) {
          int w = 0;
          bool fits = true;
          for (int col = 0; col < 4 && fits; ++col) {
            const int32_t want = type(order[dir ? 3 - col : col]);
            if (imp->types[x][col] == 0) {
              ++w;
            } else if (imp->types[x][col] != want) {
              fits = false;
            }
          }
          // Fewest wildcards win, then the lowest row. The order of atoms is kept with the row
          // because the dihedral depends on it; when the same row fits again in a later order, the
          // first order stays.
          if (fits && (w < wild || (w == wild && static_cast<int>(x) < best))) best = static_cast<int>(x), wild = w, q = order;
        }
      }
    } while (std::next_permutation(outer.begin(), outer.end()));
    if (best < 0) continue;
    const double psi = Dihedral(pos(q[0]), pos(q[1]), pos(q[2]), pos(q[3]));
    if (fourier) {
      e[2] += imp->values[best][0] * (1 + std::cos(imp->periodicity[best] * psi - imp->values[best][1]));
    } else {
      double d = psi - imp->values[best][1];
      // Brings the difference into [-pi, pi), so that angles on either side of the turn count as
      // close: psi = -3.1 against 3.1 gives -6.2, which becomes about 0.083.
      d -= 2 * M_PI * std::floor((d + M_PI) / (2 * M_PI));
      e[2] += imp->values[best][0] * d * d;
    }
  }
  // Non-bonded pairs by their bond distance.
  const TypeTable* vdw = p.ByType(orvel ? kTagOrvAtomVdw : kTagAtomVdw);
  const TypeTable* vdw14 = p.ByType(kTagAtomVdw14);
  const EntryTable* hb = orvel ? nullptr : p.Entries(kTagHydrogenBond);
  const int32_t format = orvel || p.atomVdwFormat == 0 ? kVdwRStarEpsilon : p.atomVdwFormat;
  // Gives the coefficients of A/r^12 - B/r^6. Sigmas combine by geometric mean, R* radii by sum,
  // well depths by geometric mean in both formats. Two atoms of radius 1.7683 and depth 0.1521
  // have their minimum of -0.1521 at 3.5366.
  auto ab = [&](const TypeTable* t, int32_t a, int32_t b, int32_t f, double* A, double* B) {
    const double x = t->columns[0][a], y = t->columns[0][b];
    const double ea = t->columns[1][a], eb = t->columns[1][b];
    if (f == kVdwSigmaEpsilon) {
      const double s = std::sqrt(x * y), eps = std::sqrt(ea * eb);
      *A = 4 * eps * std::pow(s, 12), *B = 4 * eps * std::pow(s, 6);
    } else {
      const double r = x + y, eps = std::sqrt(ea * eb);
      *A = eps * std::pow(r, 12), *B = 2 * eps * std::pow(r, 6);
    }
  };
  const double qScale = orvel ? 1.0 : o.inverseDielectricScale;
  const bool charges = orvel ? o.orvelElectrostatics == 2 : o.inverseDielectricScale != 0;
  for (size_t i = 0; i < n; ++i) {
    // Bond distances from i, up to 3.
    std::vector<int> hops(n, 99);
    std::queue<int32_t> next;
    hops[i] = 0;
    next.push(static_cast<int32_t>(i));
    while (!next.empty()) {
      const int32_t a = next.front();
      next.pop();
      if (hops[a] == 3) continue;
      for (int32_t b : atoms[a].neighbours) {
        // The strict test queues an atom only when a shorter path is found, so ring atoms get the
        // shorter way round. Atoms beyond three bonds, or in another molecule, stay at 99 and
        // count as plain non-bonded pairs.
        if (hops[b] > hops[a] + 1) hops[b] = hops[a] + 1, next.push(b);
      }
    }
    for (size_t j = i + 1; j < n; ++j) {
      if (hops[j] <= 2) continue;
      const double r = Norm(Sub(pos(i), pos(j)));
      const bool onefour = hops[j] == 3;
      double A = 0, B = 0;
      const int32_t ti = type(i), tj = type(j);
      int h = -1;
      if (hb != nullptr) {
        for (size_t x = 0; x < hb->size(); ++x) {
          if ((hb->types[x][0] == ti && hb->types[x][1] == tj) || (hb->types[x][0] == tj && hb->types[x][1] == ti)) h = static_cast<int>(x);
        }
      }
      if (onefour && vdw14 != nullptr) {
        TypeTable mixed = *vdw;
        // The 1-4 values replace the general ones type by type: a type whose two 1-4 values are
        // both zero keeps its general ones, even if its partner has its own. The copy leaves the
        // file's table unchanged for the next pair.
        for (int32_t t : {ti, tj}) {
          if (vdw14->columns[0][t] != 0 || vdw14->columns[1][t] != 0) {
            mixed.columns[0][t] = vdw14->columns[0][t];
            mixed.columns[1][t] = vdw14->columns[1][t];
          }
        }
        ab(&mixed, ti, tj, kVdwRStarEpsilon, &A, &B);
      } else if (vdw != nullptr) {
        ab(vdw, ti, tj, format, &A, &B);
      }
      // The 1-4 test comes first, so a pair three bonds apart takes the van der Waals form even
      // when a hydrogen-bond line fits it. For other pairs such a line replaces the 12-6 form
      // rather than adding to it.
      if (onefour) {
        const double s = orvel ? 1.0 : o.vdw14Scale;
        e[3] += s * (A / std::pow(r, 12) - B / std::pow(r, 6));
      } else if (h >= 0) {
        e[4] += hb->values[h][0] / std::pow(r, 12) - hb->values[h][1] / std::pow(r, 10);
      } else {
        e[3] += A / std::pow(r, 12) - B / std::pow(r, 6);
      }
      if (charges) {
        const double s = onefour && !orvel ? o.electrostatic14Scale : 1.0;
        const double rr = !orvel && o.distanceDependentDielectric ? r * r : r;
        e[5] += s * 332.0637 * qScale * atoms[i].charge * atoms[j].charge / rr;
      }
    }
  }
  return e;
}

}  // namespace engine::mm::reference
