/*
 * Estimates density and electrostatic potential from atoms alone, using Slater's screening rules.
 * FromWorkspace copies the atoms into a model with positions in bohr; Evaluate then sums one
 * contribution per atom at a point, and EvaluateSheet repeats that over a plane. The model keeps
 * no link to the workspace, so later edits there do not reach it.
 */
#include "compute/orbitals/slater_density.h"

#include <cmath>
#include <numbers>

#include "core/node_records.h"
#include "core/tree_walker.h"
#include "protocol/valence_shell.h"

namespace compute {

namespace {

constexpr double kBohr = 1.889725985;

// Returns double because factorials soon outgrow 32 bits: 14! is already 87,178,291,200.
double Factorial(int n) {
  double r = 1;
  for (int k = 2; k <= n; ++k) r *= k;
  return r;
}

}  // namespace

// Subtracts the electrons of the closed inner shells, looked up by principal number: for z = 8 in
// shell 2 that is 8 - 2 = 6.
int32_t SlaterValenceCount(int32_t z) {
  static const int32_t core[] = {0, 0, 2, 10, 18, 36, 54, 86};
  return z - core[protocol::ValencePrincipalNumber(z)];
}

double SlaterExponent(int32_t zi) {
  const double z = zi;
  if (zi <= 2) return z - 0.3 * (z - 1);
  if (zi <= 10) return (z - (0.35 * (z - 3) + 1.7)) / 2;
  if (zi <= 18) return (z - (0.35 * (z - 11) + 8.8)) / 3;
  if (zi <= 20) return (z - (0.35 * (z - 19) + 16.8)) / 3.7;
  if (zi <= 30) return (z - (0.68 * (z - 20) + 17.15)) / 3.7;
  if (zi <= 36) return (z - (0.35 * (z - 29) + 25.3)) / 3.7;
  if (zi <= 38) return (z - (0.35 * (z - 37) + 33.3)) / 4;
  if (zi <= 48) return (z - (0.68 * (z - 38) + 33.65)) / 4;
  if (zi <= 54) return (z - (0.35 * (z - 47) + 40.1)) / 4;
  if (zi <= 56) return (z - (0.35 * (z - 55) + 51.3)) / 4.2;
  if (zi <= 71) return (z - ((z - 56) + 51.65)) / 4.2;
  if (zi <= 80) return (z - (0.68 * (z - 70) + 65.65)) / 4.3;
  if (zi <= 86) return (z - (0.35 * (z - 79) + 72.1)) / 4.3;
  if (zi <= 88) return (z - (0.35 * (z - 87) + 81.2)) / 4.3;
  return (z - ((z - 88) + 81.55)) / 4.3;
}

double SlaterShellPotential(int32_t n, double zeta, double r) {
  if (r >= 100 || r <= 0.001) return 0;
  // The shell's charge inside r acts from the centre, the charge outside
  // from its own radius: with x = 2 zeta r,
  //   W = (1 - e^-x sum_{j<=2n} x^j / j!) / r + (2 zeta / 2n) e^-x sum_{j<2n} x^j / j!.
  // Every term is positive, so no digits cancel at any distance.
  const double x = 2 * zeta * r, e = std::exp(-x);
  // When the loop ends, term holds x^(2n) / (2n)!, which belongs to the first sum only. For n = 1,
  // below is 1 + x and term is x^2 / 2.
  double term = 1, below = 0;
  for (int32_t j = 0; j < 2 * n; ++j) {
    below += term;
    term *= x / (j + 1);
  }
  const double inside = 1 - e * (below + term);
  return inside / r + zeta / n * e * below;
}

SlaterModel SlaterModel::FromWorkspace() {
  std::vector<SlaterAtom> all, selected;
  if (WorkspaceNode* workspace = GetWorkspace()) {
    TreeWalker walker;
    BeginWalk(&walker, workspace, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&walker)) {
      auto* atom = static_cast<AtomNode*>(node);
      if (atom->element < 1) continue;
      SlaterAtom s;
      s.atomicNumber = atom->element;
      s.position[0] = atom->point.x * kBohr, s.position[1] = atom->point.y * kBohr,
      s.position[2] = atom->point.z * kBohr;
      s.charge = atom->charge;
      all.push_back(s);
      if (atom->flags & kAtomSelected) selected.push_back(s);
    }
  }
  return SlaterModel(selected.empty() ? std::move(all) : std::move(selected));
}

double SlaterModel::Evaluate(const double point[3], int32_t kind) const {
  if (kind != 0 && kind != 1) return 0;
  const double p[3] = {point[0] * kBohr, point[1] * kBohr, point[2] * kBohr};
  double value = 0;
  for (const SlaterAtom& a : atoms_) {
    const double dx = p[0] - a.position[0], dy = p[1] - a.position[1], dz = p[2] - a.position[2];
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const int32_t n = protocol::ValencePrincipalNumber(a.atomicNumber);
    const double v = SlaterValenceCount(a.atomicNumber), zeta = SlaterExponent(a.atomicNumber);
    if (kind == 1) {
      // phi = N r^(n-1) e^(-zeta r), N^2 = 2^(2n+1) zeta^(2n+1) / (4 pi (2n)!).
      const double n2 =
          std::pow(2.0, 2 * n + 1) * std::pow(zeta, 2 * n + 1) / (4 * std::numbers::pi * Factorial(2 * n));
      // At r = 0 the power is 1 for n = 1 and 0 for higher shells, so the density stays finite at
      // a nucleus.
      const double phi2 = n2 * std::pow(r, 2 * (n - 1)) * std::exp(-2 * zeta * r);
      value += (v - a.charge) * phi2;
    } else if (r > 100) {
      // Far out, core and shell merge into the net charge: v / r - (v - q) / r = q / r. The shell
      // function answers 0 at such distances, which would leave the bare core.
      value += a.charge / r;
    } else if (r >= 0.001) {
      value += v / r - (v - a.charge) * SlaterShellPotential(n, zeta, r);
    }
  }
  return value;
}

void SlaterModel::EvaluateSheet(const double origin[3], const double stepA[3], const double stepB[3], int32_t nA,
                                int32_t nB, int32_t kind, double* out) const {
  for (int32_t b = 0; b < nB; ++b)
    for (int32_t a = 0; a < nA; ++a) {
      double p[3];
      // Computed from the origin each time, so rounding errors do not build up along a row.
      for (int x = 0; x < 3; ++x) p[x] = origin[x] + a * stepA[x] + b * stepB[x];
      out[size_t(b) * nA + a] = Evaluate(p, kind);
    }
}

}  // namespace compute
