// CNDO/2 with the 3d functions of the third-row elements (Na-Cl): the overlap blocks of
// s, p and d functions against the overlap integrated point by point in the
// molecule's frame, the sulfur compounds against MolDS (the numbers made by
// tools/semiempirical_parameters/cndo_molds_oracle.py, and MolDS run now on
// hydrogen sulfide), gradients against finite differences, and the field
// term of the p-d dipole against the dipole it gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "engine/semiempirical/extended_huckel.h"
#include "engine/semiempirical/valence_overlaps.h"
#include "engine/semiempirical/zdo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::ShippedParameters;

using testing::kCndo;

QuantumSystem TightSystem(const std::vector<int32_t>& elements) {
  QuantumSystem s;
  s.atomicNumbers = elements;
  s.scfConvergence = 1e-10;
  s.scfIterations = 500;
  return s;
}

// A normalised valence function of a ZdoAtom at `d` (bohr, from its centre),
// written out in Cartesian form: s; x, y, z; (2zz-xx-yy)/(2 sqrt 3), xz,
// yz, (xx-yy)/2, xy, each over r^l, times the radial part.
double FunctionValue(const ZdoAtom& atom, int32_t f, const Vec3& d) {
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const int32_t l = f == 0 ? 0 : f < 4 ? 1 : 2;
  const double zeta = l == 0 ? atom.zetaS : l == 1 ? atom.zetaP : atom.zetaD;
  const int32_t n = atom.shell;
  const double radial = std::pow(2 * zeta, n + 0.5) / std::sqrt(Factorial(2 * n)) * std::pow(r, n - 1) *
                        std::exp(-zeta * r);
  const double pi4 = 4 * std::numbers::pi;
  const double x = d[0] / r, y = d[1] / r, z = d[2] / r, c = std::sqrt(15 / pi4);
  const double angular[9] = {1 / std::sqrt(pi4),
                             std::sqrt(3 / pi4) * x,
                             std::sqrt(3 / pi4) * y,
                             std::sqrt(3 / pi4) * z,
                             c * (2 * z * z - x * x - y * y) / (2 * std::sqrt(3.0)),
                             c * x * z,
                             c * y * z,
                             c * (x * x - y * y) / 2,
                             c * x * y};
  return radial * angular[f];
}

// <u_a|v_b> over space, b at `sep` (bohr) from a: prolate spheroidal
// coordinates about the two centres, every angle summed numerically.
ValenceBlock IntegratedBlock(const ZdoAtom& a, const ZdoAtom& b, const Vec3& sep) {
  const double R = std::sqrt(sep[0] * sep[0] + sep[1] * sep[1] + sep[2] * sep[2]);
  const Vec3 u{sep[0] / R, sep[1] / R, sep[2] / R};
  Vec3 e1{u[1], -u[0], 0};
  double len = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1]);
  e1 = {e1[0] / len, e1[1] / len, 0};
  const Vec3 e2{u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0]};
  const GaussRule lambda = GaussLaguerre(40), mu = GaussLegendre(40);
  const int phiSteps = 24;
  const double h = R / 2, alpha = R * std::min(a.zetaS, b.zetaS);
  ValenceBlock out{};
  for (size_t i = 0; i < lambda.nodes.size(); ++i) {
    const double l = 1 + lambda.nodes[i] / alpha;
    const double wl = lambda.weights[i] * std::exp(lambda.nodes[i]) / alpha;
    for (size_t k = 0; k < mu.nodes.size(); ++k) {
      const double m = mu.nodes[k];
      const double z = h * l * m, rho = h * std::sqrt(std::max(0.0, (l * l - 1) * (1 - m * m)));
      const double volume = h * h * h * (l * l - m * m) * wl * mu.weights[k] * 2 * std::numbers::pi / phiSteps;
      for (int p = 0; p < phiSteps; ++p) {
        const double phi = 2 * std::numbers::pi * p / phiSteps;
        Vec3 fromA{}, fromB{};
        for (int c = 0; c < 3; ++c) {
          const double point = sep[c] / 2 + z * u[c] + rho * (std::cos(phi) * e1[c] + std::sin(phi) * e2[c]);
          fromA[c] = point;
          fromB[c] = point - sep[c];
        }
        double va[9], vb[9];
        for (int32_t f = 0; f < a.functions; ++f) va[f] = FunctionValue(a, f, fromA);
        for (int32_t f = 0; f < b.functions; ++f) vb[f] = FunctionValue(b, f, fromB);
        for (int32_t x = 0; x < a.functions; ++x)
          for (int32_t y = 0; y < b.functions; ++y) out[size_t(x)][size_t(y)] += va[x] * vb[y] * volume;
      }
    }
  }
  return out;
}

ZdoAtom ShellAtom(int32_t z, double zs, double zp, double zd) {
  ZdoAtom atom;
  int32_t count = 0;
  PlaceValenceShell(z, zs, zp, &count, &atom, 0, zd);
  return atom;
}

TEST(CndoDShellOverlaps, BlocksMatchTheOverlapIntegratedInTheMoleculesFrame) {
  const ZdoAtom sulfur = ShellAtom(16, 1.8167, 1.8167, 1.8167);
  const ZdoAtom chlorine = ShellAtom(17, 2.0333, 2.0333, 1.7);  // a d exponent of its own
  const ZdoAtom carbon = ShellAtom(6, 1.625, 1.625, 0);
  const ZdoAtom hydrogen = ShellAtom(1, 1.2, 0, 0);
  const ZdoAtom phosphorus = ShellAtom(15, 1.6, 1.6, 1.6);
  const ZdoAtom silicon = ShellAtom(14, 1.3833, 1.3833, 1.3833);
  const ZdoAtom sodium = ShellAtom(11, 0.7333, 0.7333, 0.7333);
  struct Case {
    const char* what;
    const ZdoAtom &a, &b;
    Vec3 sep;
  };
  const Case cases[] = {
      {"S-H, oblique", sulfur, hydrogen, {1.4, -0.9, 1.7}},
      {"H-S, the other way", hydrogen, sulfur, {-0.8, 2.1, 0.6}},
      {"S-C, oblique", sulfur, carbon, {2.2, 1.5, -1.9}},
      {"C-Cl, near the z axis", carbon, chlorine, {0.02, -0.03, 3.3}},
      {"S-Cl, d with d of another exponent", sulfur, chlorine, {-1.9, 2.4, 2.6}},
      {"S-S, along x", sulfur, sulfur, {3.9, 0, 0}},
      {"P-Si, the shells of two lighter elements", phosphorus, silicon, {2.1, -1.7, 2.9}},
      {"Na-H, the most diffuse shell", sodium, hydrogen, {0.6, 2.4, -2.2}},
  };
  for (const Case& c : cases) {
    const ValenceBlock block = ValenceOverlapBlock(c.a, c.b, c.sep);
    const ValenceBlock integrated = IntegratedBlock(c.a, c.b, c.sep);
    for (int32_t u = 0; u < c.a.functions; ++u)
      for (int32_t v = 0; v < c.b.functions; ++v)
        EXPECT_NEAR(block[size_t(u)][size_t(v)], integrated[size_t(u)][size_t(v)], 2e-5)
            << c.what << ": functions " << u << " and " << v;
  }
}

// MolDS turns hartree into eV with 27.2116 (we with 27.211386): the
// repulsion integrals it computes in hartree come out larger by 8e-6 of their
// size, which moves its orbital energies by up to 5e-5 eV against ours; the
// charges are free of the unit.
constexpr double kMoldsUnitShift = 1e-4;

TEST(CndoDShellAgainstMolds, SulfurCompoundsToThePrintedPrecision) {
  const MethodParameters p = ShippedParameters(kCndo);
  const std::vector<testing::ReferenceMolecule> table = testing::ReadReferenceMolecules("cndo_molds.txt");
  ASSERT_EQ(table.size(), 3u);
  for (const testing::ReferenceMolecule& ref : table) {
    SCOPED_TRACE(ref.name);
    const QuantumResult r = ComputeZdo(p, TightSystem(ref.elements), ref.positions, false);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(size_t(r.orbitals.basisFunctions), ref.orbitals.size()) << "s, p and d on sulfur";
    for (size_t i = 0; i < ref.orbitals.size(); ++i)
      EXPECT_NEAR(r.orbitals.energies[i], ref.orbitals[i], kMoldsUnitShift) << i;
    ASSERT_EQ(r.charges.size(), ref.charges.size());
    for (size_t i = 0; i < ref.charges.size(); ++i) EXPECT_NEAR(r.charges[i], ref.charges[i], 2e-6) << "atom " << i;
  }
}

// MolDS run now on hydrogen sulfide: the same orbital energies.
TEST(CndoDShellAgainstMolds, HydrogenSulfideComputedByMoldsNow) {
  if (std::system("command -v molds >/dev/null 2>&1") != 0) GTEST_SKIP() << "molds is not installed";
  const Molecule m = testing::HydrogenSulfide();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cndo-molds-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream in(dir / "h2s.in");
    in << "THEORY\n cndo/2\nTHEORY_END\nSCF\n max_iter 200\n rms_density 0.0000000001\nSCF_END\nGEOMETRY\n";
    const char* symbols[] = {"S", "H", "H"};
    for (size_t i = 0; i < 3; ++i)
      in << ' ' << symbols[i] << ' ' << m.positions[i][0] << ' ' << m.positions[i][1] << ' ' << m.positions[i][2]
         << '\n';
    in << "GEOMETRY_END\n";
  }
  const std::string command = "cd '" + dir.string() + "' && OMP_NUM_THREADS=1 molds h2s.in > h2s.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir / "h2s.out");
  std::vector<double> energies;
  for (std::string line; std::getline(out, line);) {
    const size_t at = line.find("Energy of MO:");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 13));
    int index;
    std::string occupation;
    double hartree, ev;
    if (words >> index >> occupation >> hartree >> ev) energies.push_back(ev);
  }
  std::filesystem::remove_all(dir);
  const QuantumResult r = ComputeZdo(ShippedParameters(kCndo), TightSystem(m.elements), m.positions, false);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(energies.size(), size_t(r.orbitals.basisFunctions));
  for (size_t i = 0; i < energies.size(); ++i)
    EXPECT_NEAR(r.orbitals.energies[i], energies[i], kMoldsUnitShift) << i;
}

TEST(CndoDShellGradients, EnergiesAndGradientsOfThirdRowCompounds) {
  const MethodParameters p = ShippedParameters(kCndo);
  const Molecule cases[] = {
      {"sodium hydride", {11, 1}, {{0, 0, 0}, {0.3, 1.85, 0.2}}},
      {"magnesium hydride, bent", {12, 1, 1}, {{0, 0, 0}, {1.7, 0.1, 0}, {-1.65, 0.4, 0.1}}},
      {"alumane, off the plane", {13, 1, 1, 1}, {{0, 0, 0.1}, {1.58, 0, 0}, {-0.79, 1.37, 0}, {-0.8, -1.36, 0.05}}},
      {"silane, distorted", {14, 1, 1, 1, 1},
       {{0, 0, 0}, {0.86, 0.86, 0.86}, {-0.85, -0.86, 0.88}, {-0.86, 0.85, -0.86}, {0.9, -0.86, -0.84}}},
      {"phosphine", {15, 1, 1, 1}, {{0, 0, 0}, {1.42, 0, 0}, {-0.2, 1.41, 0}, {-0.2, -0.3, 1.38}}},
      {"phosphorus trichloride", {15, 17, 17, 17},
       {{0, 0, 0}, {2.04, 0, 0}, {-0.5, 1.98, 0}, {-0.45, -0.6, 1.9}}},
      {"hydrogen sulfide", {16, 1, 1}, {{0, 0, 0}, {1.33, 0.05, 0.1}, {-0.1, 1.32, -0.08}}},
      {"chloromethane", {6, 17, 1, 1, 1}, {{0, 0, 0}, {0.05, -0.02, 1.79}, {1.03, 0, -0.35}, {-0.5, 0.9, -0.36},
                                           {-0.52, -0.88, -0.33}}},
      {"sulfur dichloride", {16, 17, 17}, {{0, 0, 0}, {2.01, 0.1, 0}, {-0.45, 1.95, 0.2}}},
  };
  for (const Molecule& m : cases) {
    SCOPED_TRACE(m.name);
    const QuantumSystem system = TightSystem(m.elements);
    const QuantumResult q = ComputeZdo(p, system, m.positions);
    ASSERT_EQ(q.error, "");
    double total = 0;
    for (double charge : q.charges) total += charge;
    EXPECT_NEAR(total, 0, 1e-9);
    const double h = 1e-4;
    for (size_t at = 0; at < m.positions.size(); ++at)
      for (int k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = m.positions, minus = plus;
        plus[at][k] += h;
        minus[at][k] -= h;
        const double difference =
            (ComputeZdo(p, system, plus, false).energy - ComputeZdo(p, system, minus, false).energy) / (2 * h);
        EXPECT_NEAR(q.gradient[at][k], difference, 1e-3) << "atom " << at + 1 << " axis " << k;
      }
  }
}

// The energy's slope in a uniform field is minus the dipole: the p-d terms
// of the field and of the dipole are one integral.
TEST(CndoDShellGradients, TheFieldSlopeIsTheDipole) {
  const MethodParameters p = ShippedParameters(kCndo);
  const Molecule cases[] = {
      {"chloromethane", {6, 17, 1, 1, 1},
       {{0, 0, 0}, {0.05, -0.02, 1.79}, {1.03, 0, -0.35}, {-0.5, 0.9, -0.36}, {-0.52, -0.88, -0.33}}},
      {"phosphine", {15, 1, 1, 1}, {{0, 0, 0}, {1.42, 0, 0}, {-0.2, 1.41, 0}, {-0.2, -0.3, 1.38}}},
      {"fluorosilane", {14, 9, 1, 1, 1},
       {{0, 0, 0}, {0, 0, 1.6}, {1.39, 0, -0.5}, {-0.7, 1.2, -0.5}, {-0.69, -1.21, -0.49}}},
  };
  constexpr double kDebyePerAu = 2.541746473, kKcalPerHartree = 627.509474;
  for (const Molecule& m : cases) {
    SCOPED_TRACE(m.name);
    const QuantumResult at = ComputeZdo(p, TightSystem(m.elements), m.positions, false);
    ASSERT_EQ(at.error, "");
    const double f = 1e-4;
    for (int k = 0; k < 3; ++k) {
      QuantumSystem up = TightSystem(m.elements), down = up;
      up.field[size_t(k)] = f;
      down.field[size_t(k)] = -f;
      const double slope = (ComputeZdo(p, up, m.positions, false).energy -
                            ComputeZdo(p, down, m.positions, false).energy) / (2 * f) / kKcalPerHartree;
      EXPECT_NEAR(-slope * kDebyePerAu, at.dipole[size_t(k)], 2e-3) << "axis " << k;
    }
  }
}

}  // namespace
}  // namespace engine::se
