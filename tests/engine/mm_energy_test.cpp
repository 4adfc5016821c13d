// The energy terms of the molecular-mechanics model against small cases
// computed by hand, the gradient against finite differences of the energy, and
// the systems the model refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/mm/force_field_forms.h"
#include "engine/mm/mm_model.h"
#include "mm_reference.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using testing::AddEntry;
using testing::Atom;
using testing::Coordinates;
using testing::MakeParameters;
using testing::SetAtomVdw;

using testing::kPi;
constexpr double kCoulomb = 332.0637;  // kcal Å / (mol e²)
double Rad(double degrees) { return degrees * kPi / 180.0; }

// The Orvel+ out-of-plane energy of a centre at the origin with neighbours at
// r: Wilson's angle of each neighbour out of the plane of the centre and the
// other two, all with the constant k.
double WilsonBends(const std::vector<std::array<double, 3>>& r, double k) {
  double e = 0;
  for (int l = 0; l < 3; ++l) {
    const auto& a = r[(l + 1) % 3];
    const auto& b = r[(l + 2) % 3];
    const std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double s = (n[0] * r[l][0] + n[1] * r[l][1] + n[2] * r[l][2]) /
                     std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                               (r[l][0] * r[l][0] + r[l][1] * r[l][1] + r[l][2] * r[l][2]));
    e += 143.9325 / 2 * k * std::pow(std::asin(s), 2);
  }
  return e;
}

// An acetylene-like chain A-L-L-A of Orvel+ types, both bends at 170 degrees
// and the torsion at 90: the bend lines of L are at 180 degrees (linear), and
// a torsion line A L L A is given that must not count.
struct LinearChain {
  ParameterFile p = MakeParameters(0, {"A", "L"});
  std::vector<MmAtom> atoms;
  LinearChain() {
    AddEntry(&p, kTagOrvStretch, {1, 2}, {5, 1.06, 1.06, 0});
    AddEntry(&p, kTagOrvStretch, {2, 2}, {9, 1.2, 1.2, 0});
    AddEntry(&p, kTagOrvBend, {1, 2, 2}, {0.3, 180, 0, 0});
    AddEntry(&p, kTagOrvTorsion, {1, 2, 2, 1}, {1, 2, 3});
    const double c = 1.06 * std::cos(Rad(10)), s = 1.06 * std::sin(Rad(10));
    atoms = {Atom(1, -c, s, 0, {1}), Atom(2, 0, 0, 0, {0, 2}), Atom(2, 1.2, 0, 0, {1, 3}), Atom(1, 1.2 + c, 0, s, {2})};
  }
};

// The IUPAC dihedral of four points.
double Dihedral(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c,
                const std::array<double, 3>& d) {
  auto sub = [](auto x, auto y) { return std::array<double, 3>{x[0] - y[0], x[1] - y[1], x[2] - y[2]}; };
  auto cross = [](auto x, auto y) {
    return std::array<double, 3>{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  };
  auto dot = [](auto x, auto y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const auto b1 = sub(b, a), b2 = sub(c, b), b3 = sub(d, c);
  const auto n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double len = std::sqrt(dot(b2, b2));
  return std::atan2(len * dot(b1, n2), dot(n1, n2));
}

TermEnergies Terms(const ParameterFile& p, const std::vector<MmAtom>& atoms, const MmOptions& o,
                   const std::vector<MmRestraint>& restraints = {}) {
  std::string error;
  auto model = MmModel::Build(p, atoms, o, restraints, &error);
  EXPECT_TRUE(model) << error;
  TermEnergies terms{};
  if (!model) return terms;
  double e = 0;
  EXPECT_TRUE(model->Evaluate(Coordinates(atoms), &e, nullptr, &terms, &error)) << error;
  double sum = 0;
  for (double t : terms) sum += t;
  EXPECT_NEAR(e, sum, 1e-9 * (1 + std::fabs(e)));
  return terms;
}

// A bonded chain A-B-B-A with the stretch and bend entries it needs (at the
// geometry's own values, so that they add nothing).
struct Chain {
  ParameterFile p = MakeParameters(1, {"A", "B"});
  std::vector<MmAtom> atoms;
  Chain(double dihedralDegrees) {
    const double t = Rad(dihedralDegrees);
    atoms = {Atom(1, -0.5, 1, 0, {1}), Atom(2, 0, 0, 0, {0, 2}), Atom(2, 1.5, 0, 0, {1, 3}),
             Atom(1, 2.0, std::cos(t), std::sin(t), {2})};
    AddEntry(&p, kTagStretch, {1, 2}, {300, std::sqrt(1.25)});
    AddEntry(&p, kTagStretch, {2, 2}, {300, 1.5});
    const double angle = std::acos(0.5 / std::sqrt(1.25) * -1.0 * -1.0);  // between (-0.5, 1, 0) and (1.5, 0, 0)
    AddEntry(&p, kTagBend, {1, 2, 2}, {40, kPi - angle});
    AddEntry(&p, kTagTorsion, {1, 2, 2, 1}, {0.8, 0.0}, 2);
  }
};

TEST(MmEnergy, EachTermAgainstAHandComputedCase) {
  struct Case {
    const char* what;
    std::function<double(TermEnergies*)> run;  // answers the expected value of the checked term
    Term term;
  };
  const std::vector<Case> cases = {
      {"stretch KR (r - REQ)^2",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A", "B"});
         AddEntry(&p, kTagStretch, {2, 1}, {340, 1.09});
         *t = Terms(p, {Atom(1, 0, 0, 0, {1}), Atom(2, 1.2, 0, 0, {0})}, {});
         return 340 * 0.11 * 0.11;
       },
       Term::Stretch},
      {"bend K (theta - theta0)^2",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A", "B"});
         AddEntry(&p, kTagStretch, {1, 2}, {340, 1.09});
         AddEntry(&p, kTagBend, {1, 2, 1}, {50, Rad(109.5)});
         const double a = Rad(100);
         *t = Terms(p, {Atom(1, 1.09, 0, 0, {1}), Atom(2, 0, 0, 0, {0, 2}), Atom(1, 1.09 * std::cos(a), 1.09 * std::sin(a), 0, {1})},
                    {});
         return 50 * std::pow(Rad(9.5), 2);
       },
       Term::Bend},
      {"Urey-Bradley KUB (s - S0)^2 with the bend",
       [](TermEnergies* t) {
         auto p = MakeParameters(5, {"A", "B"});
         AddEntry(&p, kTagStretch, {1, 2}, {340, 1.0});
         AddEntry(&p, kTagBend, {1, 2, 1}, {0, Rad(90)});
         AddEntry(&p, kTagUreyBradley, {1, 2, 1}, {20, 1.3});
         *t = Terms(p, {Atom(1, 1, 0, 0, {1}), Atom(2, 0, 0, 0, {0, 2}), Atom(1, 0, 1, 0, {1})}, {});
         return 20 * std::pow(std::sqrt(2.0) - 1.3, 2);
       },
       Term::Bend},
      {"Fourier torsion V (1 + cos(n phi - gamma))",
       [](TermEnergies* t) {
         Chain c(60);
         *t = Terms(c.p, c.atoms, {});
         return 0.8 * (1 + std::cos(2 * Rad(60)));
       },
       Term::Torsion},
      {"Fourier torsion with a wildcard entry and two terms",
       [](TermEnergies* t) {
         Chain c(75);
         c.p.entries.erase(kTagTorsion);
         AddEntry(&c.p, kTagTorsion, {0, 2, 2, 0}, {0.3, kPi}, 1);
         AddEntry(&c.p, kTagTorsion, {0, 2, 2, 0}, {0.2, 0.0}, 3);
         c.p.entries[kTagTorsion].termCounts = {2, 1};
         *t = Terms(c.p, c.atoms, {});
         const double phi = Rad(75);
         return 0.3 * (1 + std::cos(phi - kPi)) + 0.2 * (1 + std::cos(3 * phi));
       },
       Term::Torsion},
      {"quadratic improper K (psi - psi0)^2, centre first",
       [](TermEnergies* t) {
         auto p = MakeParameters(2, {"C", "X", "Y", "Z"});
         for (int32_t o : {2, 3, 4}) AddEntry(&p, kTagStretch, {1, o}, {0, 1});
         for (auto [x, y] : {std::pair{2, 3}, {2, 4}, {3, 4}}) AddEntry(&p, kTagBend, {x, 1, y}, {0, 1});
         AddEntry(&p, kTagQuadraticImproper, {1, 2, 3, 4}, {10, Rad(5)});
         std::vector<MmAtom> atoms = {Atom(1, 0, 0, 0.3, {1, 2, 3}), Atom(2, 1, 0, 0, {0}),
                                      Atom(3, -0.5, 0.9, 0, {0}), Atom(4, -0.5, -0.9, 0, {0})};
         *t = Terms(p, atoms, {});
         const double psi = Dihedral(atoms[0].position, atoms[1].position, atoms[2].position, atoms[3].position);
         return 10 * std::pow(psi - Rad(5), 2);
       },
       Term::Torsion},
      {"Fourier improper, centre third",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"C", "X", "Y", "Z"});
         for (int32_t o : {2, 3, 4}) AddEntry(&p, kTagStretch, {1, o}, {0, 1});
         for (auto [x, y] : {std::pair{2, 3}, {2, 4}, {3, 4}}) AddEntry(&p, kTagBend, {x, 1, y}, {0, 1});
         AddEntry(&p, kTagFourierImproper, {2, 3, 1, 4}, {1.1, kPi}, 2);
         std::vector<MmAtom> atoms = {Atom(1, 0, 0, 0.3, {1, 2, 3}), Atom(2, 1, 0, 0, {0}),
                                      Atom(3, -0.5, 0.9, 0, {0}), Atom(4, -0.5, -0.9, 0, {0})};
         *t = Terms(p, atoms, {});
         const double psi = Dihedral(atoms[1].position, atoms[2].position, atoms[0].position, atoms[3].position);
         return 1.1 * (1 + std::cos(2 * psi - kPi));
       },
       Term::Torsion},
      {"van der Waals R* epsilon",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         SetAtomVdw(&p, kTagAtomVdw, 1, {1.9, 0.1});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(1, 0, 4, 0)}, {});
         return 0.1 * (std::pow(3.8 / 4, 12) - 2 * std::pow(3.8 / 4, 6));
       },
       Term::VanDerWaals},
      {"van der Waals sigma epsilon, geometric means",
       [](TermEnergies* t) {
         auto p = MakeParameters(3, {"A", "B"});
         p.atomVdwFormat = kVdwSigmaEpsilon;
         SetAtomVdw(&p, kTagAtomVdw, 1, {3.5, 0.2});
         SetAtomVdw(&p, kTagAtomVdw, 2, {3.0, 0.05});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(2, 4, 0, 0)}, {});
         const double s = std::sqrt(10.5) / 4;
         return 4 * 0.1 * (std::pow(s, 12) - std::pow(s, 6));
       },
       Term::VanDerWaals},
      {"van der Waals Slater-Kirkwood",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         p.atomVdwFormat = kVdwSlaterKirkwood;
         SetAtomVdw(&p, kTagAtomVdw, 1, {1.0, 4.0, 1.9});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(1, 0, 0, 4)}, {});
         const double b = 362.6 / (2 * std::sqrt(0.25));
         return 0.5 * b * std::pow(3.8, 6) / std::pow(4, 12) - b / std::pow(4, 6);
       },
       Term::VanDerWaals},
      {"van der Waals pair line Aij Bij replaces the combined values",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A", "B"});
         p.pairVdwFormat = kVdwAijBij;
         SetAtomVdw(&p, kTagAtomVdw, 1, {1.9, 0.1});
         SetAtomVdw(&p, kTagAtomVdw, 2, {1.9, 0.1});
         AddEntry(&p, kTagPairVdw, {2, 1}, {1e5, 100});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(2, 3.5, 0, 0)}, {});
         return 1e5 / std::pow(3.5, 12) - 100 / std::pow(3.5, 6);
       },
       Term::VanDerWaals},
      {"hydrogen bond A/r^12 - B/r^10",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"H", "O"});
         SetAtomVdw(&p, kTagAtomVdw, 1, {1.0, 0.02});
         SetAtomVdw(&p, kTagAtomVdw, 2, {1.7, 0.2});
         AddEntry(&p, kTagHydrogenBond, {1, 2}, {7000, 2000});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(2, 2.0, 0, 0)}, {});
         EXPECT_NEAR((*t)[static_cast<int>(Term::VanDerWaals)], 0.0, 1e-12);
         return 7000 / std::pow(2.0, 12) - 2000 / std::pow(2.0, 10);
       },
       Term::HydrogenBond},
      {"electrostatics, constant dielectric",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.inverseDielectricScale = 0.5;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 0.5), Atom(1, 3, 0, 0, {}, -0.5)}, o);
         return kCoulomb * -0.25 * 0.5 / 3;
       },
       Term::Electrostatic},
      {"electrostatics, distance-dependent dielectric",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.inverseDielectricScale = 0.5;
         o.distanceDependentDielectric = true;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 0.5), Atom(1, 3, 0, 0, {}, -0.5)}, o);
         return kCoulomb * -0.25 * 0.5 / 9;
       },
       Term::Electrostatic},
      {"1-4 electrostatics scaled",
       [](TermEnergies* t) {
         Chain c(60);
         c.atoms[0].charge = 0.4;
         c.atoms[3].charge = -0.3;
         MmOptions o;
         o.electrostatic14Scale = 0.5;
         *t = Terms(c.p, c.atoms, o);
         const auto& a = c.atoms[0].position;
         const auto& b = c.atoms[3].position;
         const double r = std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
         return 0.5 * kCoulomb * -0.12 / r;
       },
       Term::Electrostatic},
      {"1-4 van der Waals scaled, from the 1-4 columns where a type has them",
       [](TermEnergies* t) {
         Chain c(60);
         c.p.kind = 5;
         SetAtomVdw(&c.p, kTagAtomVdw, 1, {1.9, 0.1});
         SetAtomVdw(&c.p, kTagAtomVdw14, 1, {1.6, 0.05});
         MmOptions o;
         o.vdw14Scale = 0.5;
         *t = Terms(c.p, c.atoms, o);
         const auto& a = c.atoms[0].position;
         const auto& b = c.atoms[3].position;
         const double r = std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
         return 0.5 * 0.05 * (std::pow(3.2 / r, 12) - 2 * std::pow(3.2 / r, 6));
       },
       Term::VanDerWaals},
      {"switched cut-off between the inner and outer distance: the Coulomb force switched",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.cutoff = CutoffKind::Switched;
         o.innerCutoff = 10;
         o.outerCutoff = 12;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 1), Atom(1, 11, 0, 0, {}, 1)}, o);
         return kCoulomb * testing::ForceSwitchedCoulomb(11, 10, 12);
       },
       Term::Electrostatic},
      {"switched cut-off below the inner distance: Coulomb's energy shifted",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.cutoff = CutoffKind::Switched;
         o.innerCutoff = 6;
         o.outerCutoff = 9;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 1), Atom(1, 0, 4.5, 0, {}, -1)}, o);
         return -kCoulomb * testing::ForceSwitchedCoulomb(4.5, 6, 9);
       },
       Term::Electrostatic},
      {"switched cut-off, distance-dependent dielectric: its energy switched",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.cutoff = CutoffKind::Switched;
         o.distanceDependentDielectric = true;
         o.innerCutoff = 6;
         o.outerCutoff = 9;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 1), Atom(1, 0, 0, 7.5, {}, 1), Atom(1, 3, 0, 0, {}, -1)}, o);
         auto s = [](double r2) { return (81 - r2) * (81 - r2) * (81 + 2 * r2 - 108) / std::pow(81.0 - 36.0, 3); };
         return kCoulomb * (s(56.25) / 56.25 - 1 / 9.0 - s(65.25) / 65.25);
       },
       Term::Electrostatic},
      {"shifted cut-off",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.cutoff = CutoffKind::Shifted;
         o.outerCutoff = 12;
         *t = Terms(p, {Atom(1, 0, 0, 0, {}, 1), Atom(1, 0, 8, 0, {}, -1), Atom(1, 0, 30, 0, {}, 1)}, o);
         return -kCoulomb / 8 * std::pow(1 - 64.0 / 144, 2);
       },
       Term::Electrostatic},
      {"periodic box: the nearest image",
       [](TermEnergies* t) {
         auto p = MakeParameters(1, {"A"});
         MmOptions o;
         o.periodic = true;
         o.box = {20, 20, 20};
         o.cutoff = CutoffKind::Shifted;
         o.outerCutoff = 9;
         *t = Terms(p, {Atom(1, 1, 0, 0, {}, 1), Atom(1, 17, 0, 0, {}, 1)}, o);
         return kCoulomb / 4 * std::pow(1 - 16.0 / 81, 2);
       },
       Term::Electrostatic},
      {"Orvel+ stretch with the cubic-stretch constant",
       [](TermEnergies* t) {
         auto p = MakeParameters(0, {"A", "B"});
         p.cubicStretch = -2.0;
         AddEntry(&p, kTagOrvStretch, {1, 2}, {5, 1.5, 1.5, 0});
         *t = Terms(p, {Atom(1, 0, 0, 0, {1}), Atom(2, 1.7, 0, 0, {0})}, {});
         const double d = 0.2;
         return 143.9325 / 2 * 5 * d * d * (1 - 2 * d + 7.0 / 12 * 4 * d * d);
       },
       Term::Stretch},
      {"Orvel+ bend in a three-membered ring from its own table",
       [](TermEnergies* t) {
         auto p = MakeParameters(0, {"A"});
         AddEntry(&p, kTagOrvStretch, {1, 1}, {5, 1.5, 1.5, 0});
         AddEntry(&p, kTagOrvBend, {1, 1, 1}, {0.5, 109.5, 0, 0});
         AddEntry(&p, kTagOrvBendRing3, {1, 1, 1}, {0.7, 59, 0, 0});
         AddEntry(&p, kTagOrvTorsion, {1, 1, 1, 1}, {0, 0, 0});
         const double h = 1.5 * std::sqrt(3.0) / 2;
         *t = Terms(p, {Atom(1, 0, 0, 0, {1, 2}), Atom(1, 1.5, 0, 0, {0, 2}), Atom(1, 0.75, h, 0, {0, 1})}, {});
         // The cubic term, -0.006981 per degree, on 1 degree.
         return 3 * 143.9325 / 2 * 0.7 * std::pow(Rad(1), 2) * (1 - 0.006981);
       },
       Term::Bend},
      {"Orvel+ stretch-bend, its line written backwards",
       [](TermEnergies* t) {
         // A-B-C at 90 degrees with bonds 1.1 and 1.2 long; the line C B A
         // gives 0.5 to the bond to C and 0.3 to the bond to A.
         auto p = MakeParameters(0, {"A", "B", "C"});
         AddEntry(&p, kTagOrvStretch, {1, 2}, {0, 1.0, 1.0, 0});
         AddEntry(&p, kTagOrvStretch, {3, 2}, {0, 1.0, 1.0, 0});
         AddEntry(&p, kTagOrvBend, {3, 2, 1}, {0, 100, 0.5, 0.3});
         *t = Terms(p, {Atom(1, 1.1, 0, 0, {1}), Atom(2, 0, 0, 0, {0, 2}), Atom(3, 0, 1.2, 0, {1})}, {});
         return 143.9325 * (0.3 * 0.1 + 0.5 * 0.2) * Rad(-10);
       },
       Term::Bend},
      {"Orvel+ out-of-plane bends of a pyramidal centre",
       [](TermEnergies* t) {
         // Centre B with A, A and C; the line of B and the odd one out, C.
         auto p = MakeParameters(0, {"A", "B", "C"});
         AddEntry(&p, kTagOrvStretch, {1, 2}, {0, 1.0, 1.0, 0});
         AddEntry(&p, kTagOrvStretch, {3, 2}, {0, 1.0, 1.0, 0});
         AddEntry(&p, kTagOrvBend, {1, 2, 1}, {0, 120, 0, 0});
         AddEntry(&p, kTagOrvBend, {1, 2, 3}, {0, 120, 0, 0});
         AddEntry(&p, kTagOrvOutOfPlane, {2, 1}, {0.9});
         AddEntry(&p, kTagOrvOutOfPlane, {2, 3}, {0.05});
         const std::vector<std::array<double, 3>> r = {{1, 0, 0.2}, {-0.5, 0.8, 0.3}, {-0.5, -0.9, 0.25}};
         *t = Terms(p, {Atom(2, 0, 0, 0, {1, 2, 3}), Atom(1, r[0][0], r[0][1], r[0][2], {0}),
                        Atom(1, r[1][0], r[1][1], r[1][2], {0}), Atom(3, r[2][0], r[2][1], r[2][2], {0})}, {});
         return WilsonBends(r, 0.05);
       },
       Term::Torsion},
      {"Orvel+ out-of-plane bends from the line of all three neighbours' types",
       [](TermEnergies* t) {
         // Centre B with A, C and D: the line by neighbours (written D A C)
         // wins over the two-type lines.
         auto p = MakeParameters(0, {"A", "B", "C", "D"});
         for (int32_t outer : {1, 3, 4}) AddEntry(&p, kTagOrvStretch, {outer, 2}, {0, 1.0, 1.0, 0});
         AddEntry(&p, kTagOrvBend, {1, 2, 3}, {0, 120, 0, 0});
         AddEntry(&p, kTagOrvBend, {1, 2, 4}, {0, 120, 0, 0});
         AddEntry(&p, kTagOrvBend, {3, 2, 4}, {0, 120, 0, 0});
         AddEntry(&p, kTagOrvOutOfPlane, {2, 1}, {0.9});
         AddEntry(&p, kTagOrvOutOfPlane, {2, 3}, {0.9});
         AddEntry(&p, kTagOrvOutOfPlane, {2, 4}, {0.9});
         AddEntry(&p, kTagOrvOutOfPlaneByNeighbours, {2, 4, 1, 3}, {0.07});
         const std::vector<std::array<double, 3>> r = {{1, 0, 0.2}, {-0.5, 0.8, 0.3}, {-0.5, -0.9, 0.25}};
         *t = Terms(p, {Atom(2, 0, 0, 0, {1, 2, 3}), Atom(1, r[0][0], r[0][1], r[0][2], {0}),
                        Atom(3, r[1][0], r[1][1], r[1][2], {0}), Atom(4, r[2][0], r[2][1], r[2][2], {0})}, {});
         return WilsonBends(r, 0.07);
       },
       Term::Torsion},
      {"Orvel+ torsions in a five-membered ring from its own record, others from the general one",
       [](TermEnergies* t) {
         // A puckered ring of five A atoms with a B on the first: the ring
         // torsions take the five-ring line, the two B-A-A-A torsions the
         // general line.
         auto p = MakeParameters(0, {"A", "B"});
         AddEntry(&p, kTagOrvStretch, {1, 1}, {0, 1.5, 1.5, 0});
         AddEntry(&p, kTagOrvStretch, {1, 2}, {0, 1.1, 1.1, 0});
         AddEntry(&p, kTagOrvBend, {1, 1, 1}, {0, 105, 0, 0});
         AddEntry(&p, kTagOrvBend, {2, 1, 1}, {0, 110, 0, 0});
         AddEntry(&p, kTagOrvTorsion, {1, 1, 1, 1}, {0.7, 0.1, 0.2});
         AddEntry(&p, kTagOrvTorsion, {2, 1, 1, 1}, {0.3, -0.4, 0.5});
         AddEntry(&p, kTagOrvTorsionRing5, {1, 1, 1, 1}, {0.1, -0.5, 1.1});
         std::vector<std::array<double, 3>> r;
         for (int k = 0; k < 5; ++k) {
           r.push_back({1.28 * std::cos(2 * kPi * k / 5), 1.28 * std::sin(2 * kPi * k / 5), 0.35 * std::cos(4 * kPi * k / 5)});
         }
         r.push_back({2.3, 0.2, 0.6});
         std::vector<MmAtom> atoms;
         for (int k = 0; k < 5; ++k) atoms.push_back(Atom(1, r[k][0], r[k][1], r[k][2], {(k + 4) % 5, (k + 1) % 5}));
         atoms[0].neighbours.push_back(5);
         atoms.push_back(Atom(2, r[5][0], r[5][1], r[5][2], {0}));
         *t = Terms(p, atoms, {});
         auto v = [](double phi, double v1, double v2, double v3) {
           return v1 / 2 * (1 + std::cos(phi)) + v2 / 2 * (1 - std::cos(2 * phi)) + v3 / 2 * (1 + std::cos(3 * phi));
         };
         double e = 0;
         for (int k = 0; k < 5; ++k) {
           e += v(Dihedral(r[k], r[(k + 1) % 5], r[(k + 2) % 5], r[(k + 3) % 5]), 0.1, -0.5, 1.1);
         }
         e += v(Dihedral(r[5], r[0], r[1], r[2]), 0.3, -0.4, 0.5) + v(Dihedral(r[5], r[0], r[4], r[3]), 0.3, -0.4, 0.5);
         return e;
       },
       Term::Torsion},
      {"Orvel+ straight bends of linear centres (a line at 180 degrees)",
       [](TermEnergies* t) {
         *t = Terms(LinearChain().p, LinearChain().atoms, {});
         return 2 * 143.9325 * 0.3 * (1 + std::cos(Rad(170)));
       },
       Term::Bend},
      {"Orvel+ torsions about a bond of a linear centre have no term",
       [](TermEnergies* t) {
         *t = Terms(LinearChain().p, LinearChain().atoms, {});
         return 0.0;
       },
       Term::Torsion},
      {"Orvel+ buffered 14-7 van der Waals from the atom table and from a pair line",
       [](TermEnergies* t) {
         auto p = MakeParameters(0, {"A", "B"});
         SetAtomVdw(&p, kTagOrvAtomVdw, 1, {1.8, 0.1});
         SetAtomVdw(&p, kTagOrvAtomVdw, 2, {1.5, 0.4});
         AddEntry(&p, kTagOrvPairVdw, {1, 2}, {3.0, 0.2});
         *t = Terms(p, {Atom(1, 0, 0, 0), Atom(1, 4, 0, 0), Atom(2, 0, 3.5, 0)}, {});
         auto e147 = [](double rs, double eps, double r) {
           return eps * std::pow(1.07 * rs / (r + 0.07 * rs), 7) *
                  (1.12 * std::pow(rs, 7) / (std::pow(r, 7) + 0.12 * std::pow(rs, 7)) - 2);
         };
         return e147(3.6, 0.1, 4) + e147(3.0, 0.2, 3.5) + e147(3.0, 0.2, std::sqrt(16 + 3.5 * 3.5));
       },
       Term::VanDerWaals},
      {"Orvel+ buffered electrostatics of charges from bond charge increments",
       [](TermEnergies* t) {
         // Two A-B bonds whose line gives B 0.3 of A's charge, 3 Å apart.
         auto p = MakeParameters(0, {"A", "B"});
         AddEntry(&p, kTagOrvStretch, {1, 2}, {0, 1.0, 1.0, 0.3});
         MmOptions o;
         o.orvelElectrostatics = 0;
         *t = Terms(p, {Atom(1, 0, 0, 0, {1}, 0.7), Atom(2, 1, 0, 0, {0}), Atom(2, 1, 3, 0, {3}), Atom(1, 0, 3, 0, {2})},
                    o);
         return 332.0716 * 0.09 * (2 / 3.05 - 2 / (std::sqrt(10.0) + 0.05));
       },
       Term::Electrostatic},
      {"Orvel+ torsion V1, V2, V3",
       [](TermEnergies* t) {
         Chain c(50);
         c.p.kind = 0;
         AddEntry(&c.p, kTagOrvStretch, {1, 2}, {0, std::sqrt(1.25), 0, 0});
         AddEntry(&c.p, kTagOrvStretch, {2, 2}, {0, 1.5, 0, 0});
         AddEntry(&c.p, kTagOrvBend, {1, 2, 2}, {0, 100, 100, 100});
         AddEntry(&c.p, kTagOrvTorsion, {1, 2, 2, 1}, {0.4, -0.6, 0.9});
         *t = Terms(c.p, c.atoms, {});
         const double phi = Rad(50);
         return 0.2 * (1 + std::cos(phi)) - 0.3 * (1 - std::cos(2 * phi)) + 0.45 * (1 + std::cos(3 * phi));
       },
       Term::Torsion},
      {"restraints: tether, distance, angle, torsion",
       [](TermEnergies* t) {
         Chain c(60);
         std::vector<MmRestraint> r(4);
         r[0] = {RestraintKind::Tether, {0, 0, 0, 0}, 5, {-0.5, 1, 1}};
         r[1] = {RestraintKind::Distance, {0, 3, 0, 0}, 10, {2.0, 0, 0}};
         r[2] = {RestraintKind::Angle, {0, 1, 2, 0}, 3, {Rad(100), 0, 0}};
         r[3] = {RestraintKind::Torsion, {0, 1, 2, 3}, 2, {Rad(-170), 0, 0}};
         *t = Terms(c.p, c.atoms, {}, r);
         const auto& a = c.atoms[0].position;
         const auto& b = c.atoms[3].position;
         const double d = std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
         const double angle = std::acos(0.5 / std::sqrt(1.25));
         const double phi = Dihedral(c.atoms[0].position, c.atoms[1].position, c.atoms[2].position, c.atoms[3].position);
         double dt = phi - Rad(-170);
         dt -= 2 * kPi * std::floor((dt + kPi) / (2 * kPi));
         return 5.0 + 10 * std::pow(d - 2, 2) + 3 * std::pow(kPi - angle - Rad(100), 2) + 2 * dt * dt;
       },
       Term::Restraint},
  };
  for (const Case& c : cases) {
    TermEnergies terms{};
    const double expected = c.run(&terms);
    EXPECT_NEAR(terms[static_cast<int>(c.term)], expected, 1e-7 * (1 + std::fabs(expected))) << c.what;
  }
}

using Branched = testing::BranchedMolecule;

TEST(MmEnergy, AgreesTermByTermWithThePlainReadingOfTheForms) {
  struct Case {
    const char* what;
    std::function<void(ParameterFile*, std::vector<MmAtom>*, MmOptions*)> change;
  };
  const std::vector<Case> cases = {
      {"AMBER: Fourier impropers, hydrogen bonds, distance-dependent dielectric",
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) { o->distanceDependentDielectric = true; }},
      {"CHARMM: quadratic impropers, Urey-Bradley terms, 1-4 van der Waals columns",
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions* o) {
         p->kind = 5;
         p->entries.erase(kTagFourierImproper);
         p->entries.erase(kTagHydrogenBond);
         AddEntry(p, kTagQuadraticImproper, {2, 1, 1, 2}, {12, Rad(10)});
         AddEntry(p, kTagUreyBradley, {1, 2, 1}, {20, 1.8});
         SetAtomVdw(p, kTagAtomVdw14, 1, {1.3, 0.01});
         o->vdw14Scale = 1.0;
         o->electrostatic14Scale = 1.0;
       }},
      {"OPLS: sigma epsilon with geometric means",
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions* o) {
         p->kind = 3;
         p->atomVdwFormat = kVdwSigmaEpsilon;
         p->entries.erase(kTagHydrogenBond);
         for (int32_t t = 1; t <= 4; ++t) SetAtomVdw(p, kTagAtomVdw, t, {2.5 + 0.2 * t, 0.03 * t});
         o->vdw14Scale = 0.5;
         o->electrostatic14Scale = 0.5;
       }},
  };
  for (const Case& c : cases) {
    Branched m;
    MmOptions o;
    o.platform = MmOptions::Platform::Reference;
    c.change(&m.p, &m.atoms, &o);
    const TermEnergies got = Terms(m.p, m.atoms, o);
    const TermEnergies want = reference::Evaluate(m.p, m.atoms, o);
    for (int t = 0; t < 6; ++t) EXPECT_NEAR(got[t], want[t], 1e-7 * (1 + std::fabs(want[t]))) << c.what << " term " << t;
  }
}

TEST(MmEnergy, GradientMatchesFiniteDifferencesUnderEveryOption) {
  struct Case {
    const char* what;
    MmOptions options;
  };
  std::vector<Case> cases(6);
  cases[0].what = "no cut-off, constant dielectric";
  cases[1].what = "distance-dependent dielectric";
  cases[1].options.distanceDependentDielectric = true;
  cases[2].what = "switched cut-off";
  cases[2].options.cutoff = CutoffKind::Switched;
  cases[2].options.innerCutoff = 2.5;
  cases[2].options.outerCutoff = 4.5;
  cases[3].what = "shifted cut-off";
  cases[3].options.cutoff = CutoffKind::Shifted;
  cases[3].options.outerCutoff = 4.0;
  cases[4].what = "periodic box";
  cases[4].options.periodic = true;
  cases[4].options.box = {12, 12, 12};
  cases[4].options.cutoff = CutoffKind::Switched;
  cases[4].options.innerCutoff = 3;
  cases[4].options.outerCutoff = 5.5;
  cases[5].what = "restraints";
  Branched m;
  for (const Case& c : cases) {
    std::vector<MmRestraint> restraints;
    if (c.options.inverseDielectricScale == 1.0 && std::string(c.what) == "restraints") {
      restraints = {{RestraintKind::Tether, {2, 0, 0, 0}, 3, {0, 1, 0}},
                    {RestraintKind::Torsion, {2, 0, 1, 4}, 1, {Rad(170), 0, 0}}};
    }
    std::string error;
    auto model = MmModel::Build(m.p, m.atoms, c.options, restraints, &error);
    ASSERT_TRUE(model) << c.what << ": " << error;
    std::vector<double> xyz = Coordinates(m.atoms), g;
    double e = 0;
    ASSERT_TRUE(model->Evaluate(xyz, &e, &g, nullptr, &error)) << error;
    const double h = 1e-5;
    for (size_t k = 0; k < xyz.size(); ++k) {
      std::vector<double> plus = xyz, minus = xyz;
      plus[k] += h;
      minus[k] -= h;
      double ep = 0, em = 0;
      ASSERT_TRUE(model->Evaluate(plus, &ep, nullptr, nullptr, &error));
      ASSERT_TRUE(model->Evaluate(minus, &em, nullptr, nullptr, &error));
      EXPECT_NEAR(g[k], (ep - em) / (2 * h), 1e-5 * (1 + std::fabs(g[k]))) << c.what << " coordinate " << k;
    }
  }
}

// Totals alone come from one force over all pair terms, with the van der
// Waals values mixed per atom where the combining rule gives them; they must
// equal the sum of the terms, gradient included, whatever the forms.
TEST(MmEnergy, TheTotalAloneEqualsTheSumOfTheTerms) {
  struct Case {
    const char* what;
    bool hydrogenBond;
    std::function<void(ParameterFile*, std::vector<MmAtom>*, MmOptions*)> change;
  };
  const std::vector<Case> cases = {
      {"R* epsilon mixed per atom", false, [](ParameterFile*, std::vector<MmAtom>*, MmOptions*) {}},
      {"with hydrogen-bond pairs", true, [](ParameterFile*, std::vector<MmAtom>*, MmOptions*) {}},
      {"sigma epsilon mixed per atom", false,
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) { p->atomVdwFormat = kVdwSigmaEpsilon; }},
      {"a pair-table line", false,
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
         p->pairVdwFormat = kVdwAijBij;
         AddEntry(p, kTagPairVdw, {1, 4}, {9000, 40});
       }},
      {"Slater-Kirkwood columns", false,
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
         p->atomVdwFormat = kVdwSlaterKirkwood;
         for (int32_t t = 1; t <= 4; ++t) SetAtomVdw(p, kTagAtomVdw, t, {1.0 + 0.2 * t, 0.9 + t, 1.5 + 0.05 * t});
       }},
      {"no charges", false,
       [](ParameterFile*, std::vector<MmAtom>* atoms, MmOptions*) {
         for (MmAtom& a : *atoms) a.charge = 0;
       }},
      {"distance-dependent dielectric, switched", false,
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
         o->distanceDependentDielectric = true;
         o->cutoff = CutoffKind::Switched;
         o->innerCutoff = 2.5;
         o->outerCutoff = 4.5;
       }},
      {"shifted, van der Waals left out", true,
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
         o->cutoff = CutoffKind::Shifted;
         o->outerCutoff = 4.0;
         o->components = kAllComponents & ~0x8;
       }},
      {"periodic box", true,
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
         o->periodic = true;
         o->box = {12, 12, 12};
         o->cutoff = CutoffKind::Switched;
         o->innerCutoff = 3;
         o->outerCutoff = 5.5;
       }},
  };
  for (const Case& c : cases) {
    for (MmOptions::Platform platform : {MmOptions::Platform::Reference, MmOptions::Platform::Cpu}) {
      Branched m(true, c.hydrogenBond);
      MmOptions o;
      o.platform = platform;
      o.threads = 2;
      c.change(&m.p, &m.atoms, &o);
      std::string error;
      auto model = MmModel::Build(m.p, m.atoms, o, {}, &error);
      ASSERT_TRUE(model) << c.what << ": " << error;
      const std::vector<double> xyz = Coordinates(m.atoms);
      TermEnergies terms{};
      double byTerms = 0, alone = 0;
      std::vector<double> gTerms, gAlone;
      ASSERT_TRUE(model->Evaluate(xyz, &byTerms, &gTerms, &terms, &error)) << error;
      ASSERT_TRUE(model->Evaluate(xyz, &alone, &gAlone, nullptr, &error)) << error;
      const double tolerance = platform == MmOptions::Platform::Reference ? 1e-9 : 1e-4;
      EXPECT_NEAR(alone, byTerms, tolerance * (1 + std::fabs(byTerms))) << c.what;
      ASSERT_EQ(gAlone.size(), gTerms.size());
      for (size_t k = 0; k < gAlone.size(); ++k) {
        EXPECT_NEAR(gAlone[k], gTerms[k], tolerance * (1 + std::fabs(gTerms[k]))) << c.what << " coordinate " << k;
      }
      EXPECT_NE(std::fabs(terms[static_cast<int>(Term::VanDerWaals)]) +
                    std::fabs(terms[static_cast<int>(Term::HydrogenBond)]),
                0.0)
          << c.what << ": the case computes no pair term";
    }
  }
}

TEST(MmEnergy, OnlyTheIncludedComponentsCount) {
  EXPECT_EQ(ComponentsOfRunFlags(0), kAllComponents) << "no choice made: everything";
  EXPECT_EQ(ComponentsOfRunFlags(-1) & kAllComponents, kAllComponents);
  EXPECT_EQ(ComponentsOfRunFlags(0x11), 0x11);
  Branched m;
  std::string error;
  auto all = MmModel::Build(m.p, m.atoms, {}, {}, &error);
  MmOptions some;
  some.components = 0x1 | 0x10 | 0x20;  // stretch, electrostatic, hydrogen bond
  auto part = MmModel::Build(m.p, m.atoms, some, {}, &error);
  ASSERT_TRUE(all && part) << error;
  const std::vector<double> xyz = Coordinates(m.atoms);
  TermEnergies ta{}, tp{};
  double ea = 0, ep = 0, en = 0;
  std::vector<double> ga, gp;
  ASSERT_TRUE(all->Evaluate(xyz, &ea, &ga, &ta, &error));
  ASSERT_TRUE(part->Evaluate(xyz, &ep, &gp, &tp, &error));
  ASSERT_TRUE(part->Evaluate(xyz, &en, nullptr, nullptr, &error));
  for (Term t : {Term::Stretch, Term::Electrostatic, Term::HydrogenBond}) {
    EXPECT_DOUBLE_EQ(tp[static_cast<int>(t)], ta[static_cast<int>(t)]);
    EXPECT_NE(tp[static_cast<int>(t)], 0.0);
  }
  for (Term t : {Term::Bend, Term::Torsion, Term::VanDerWaals}) EXPECT_EQ(tp[static_cast<int>(t)], 0.0);
  const double expected = ta[0] + ta[4] + ta[5];
  EXPECT_NEAR(ep, expected, 1e-9);
  EXPECT_NEAR(en, expected, 1e-9) << "without the terms asked for";
  // The gradient is that of the included components alone.
  const double h = 1e-5;
  for (size_t k = 0; k < xyz.size(); k += 5) {
    std::vector<double> plus = xyz, minus = xyz;
    plus[k] += h;
    minus[k] -= h;
    double eplus = 0, eminus = 0;
    ASSERT_TRUE(part->Evaluate(plus, &eplus, nullptr, nullptr, &error));
    ASSERT_TRUE(part->Evaluate(minus, &eminus, nullptr, nullptr, &error));
    EXPECT_NEAR(gp[k], (eplus - eminus) / (2 * h), 1e-5 * (1 + std::fabs(gp[k]))) << k;
  }
}

TEST(MmEnergy, RefusesSystemsItCannotCompute) {
  struct Case {
    const char* what;
    std::function<void(ParameterFile*, std::vector<MmAtom>*, MmOptions*)> change;
    std::vector<const char*> message;
  };
  const std::vector<Case> cases = {
      {"untyped atoms are named",
       [](ParameterFile*, std::vector<MmAtom>* a, MmOptions*) {
         (*a)[2].type = 0;
         (*a)[5].type = 0;
       },
       {"2 atoms have no force-field type: 3, 6"}},
      {"a bond without a stretch names its atoms and types",
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) { p->entries[kTagStretch].types[1] = {3, 3, -1, -1}; },
       {"no parameters for 1 term", "stretch 1-2 (B-B)"}},
      {"bends and torsions without parameters",
       [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
         p->entries.erase(kTagTorsion);
         p->entries[kTagBend].types[2] = {3, 3, 3, -1};
       },
       {"bend 5-2-7 (A-B-H)", "torsion 3-1-2-5 (A-B-B-A)"}},
      {"overlapping atoms",
       [](ParameterFile*, std::vector<MmAtom>* a, MmOptions*) { (*a)[7].position = (*a)[4].position; },
       {"atoms 5 and 8 overlap"}},
      {"a position that is not a number",
       [](ParameterFile*, std::vector<MmAtom>* a, MmOptions*) { (*a)[3].position[1] = std::nan(""); },
       {"atom 4 has no valid position"}},
      {"a one-sided bond",
       [](ParameterFile*, std::vector<MmAtom>* a, MmOptions*) { (*a)[7].neighbours = {0}; },
       {"atom 8 names a neighbour 1"}},
      {"an inner cut-off beyond the outer",
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
         o->cutoff = CutoffKind::Switched;
         o->innerCutoff = 12;
         o->outerCutoff = 10;
       },
       {"inner cut-off"}},
      {"a box smaller than twice the cut-off",
       [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
         o->periodic = true;
         o->box = {15, 15, 15};
         o->cutoff = CutoffKind::Shifted;
         o->outerCutoff = 10;
       },
       {"half the smallest box edge"}},
  };
  for (const Case& c : cases) {
    Branched m;
    MmOptions o;
    c.change(&m.p, &m.atoms, &o);
    std::string error;
    EXPECT_FALSE(MmModel::Build(m.p, m.atoms, o, {}, &error)) << c.what;
    for (const char* text : c.message) EXPECT_NE(error.find(text), std::string::npos) << c.what << ": " << error;
  }
}

TEST(MmEnergy, CoincidingAtomsDuringARunGiveAMessageNotANumber) {
  auto p = MakeParameters(1, {"A"});
  SetAtomVdw(&p, kTagAtomVdw, 1, {1.9, 0.1});
  std::vector<MmAtom> atoms = {Atom(1, 0, 0, 0, {}, 1), Atom(1, 3, 0, 0, {}, 1)};
  std::string error;
  auto model = MmModel::Build(p, atoms, {}, {}, &error);
  ASSERT_TRUE(model) << error;
  double e = 0;
  std::vector<double> g;
  EXPECT_FALSE(model->Evaluate({0, 0, 0, 0, 0, 0}, &e, &g, nullptr, &error));
  EXPECT_NE(error.find("not finite"), std::string::npos) << error;
}

TEST(MmEnergy, CpuPlatformAgreesWithTheReferencePlatform) {
  Branched m;
  MmOptions reference, cpu;
  reference.platform = MmOptions::Platform::Reference;
  cpu.platform = MmOptions::Platform::Cpu;
  cpu.threads = 2;
  std::string error;
  auto a = MmModel::Build(m.p, m.atoms, reference, {}, &error);
  auto b = MmModel::Build(m.p, m.atoms, cpu, {}, &error);
  ASSERT_TRUE(a && b) << error;
  TermEnergies ta{}, tb{};
  double ea = 0, eb = 0;
  ASSERT_TRUE(a->Evaluate(Coordinates(m.atoms), &ea, nullptr, &ta, &error));
  ASSERT_TRUE(b->Evaluate(Coordinates(m.atoms), &eb, nullptr, &tb, &error));
  for (int t = 0; t < kTermCount; ++t) EXPECT_NEAR(ta[t], tb[t], 1e-4 * (1 + std::fabs(ta[t]))) << t;
}

// Aromatic bonds between atoms whose types MMFF94 does not count aromatic
// are read as a Kekule structure; when the atoms that need a double bond
// cannot be paired (an odd ring of them), the run is refused naming them,
// not computed with aromatic bonds the types do not have.
TEST(OrvelKekuleBonds, AromaticBondsWithoutAKekuleStructureAreRefusedByAtom) {
  struct Case {
    const char* name;
    int32_t type;          // of atoms 1-3, bonded in a ring of aromatic bonds: 1 C=C, 2 CB
    const char* refusal;   // empty: no refusal of the bonds
  };
  const Case cases[] = {
      {"three olefinic carbons", 1, "the aromatic bonds of atoms 1, 2, 3 do not make"},
      {"three aromatic carbons", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterFile p;
    p.kind = 0;
    p.typeNames = {"**", "C=C", "CB", "HC"};
    p.masses = {0.0, 12.011, 12.011, 1.008};
    std::vector<MmAtom> atoms(6);
    for (int32_t i = 0; i < 3; ++i) {
      const double angle = 2.0943951 * i;
      atoms[i].atomicNumber = 6;
      atoms[i].type = c.type;
      atoms[i].position = {0.8 * std::cos(angle), 0.8 * std::sin(angle), 0};
      atoms[i].neighbours = {(i + 1) % 3, (i + 2) % 3, i + 3};
      atoms[i].bondOrders = {4, 4, 1};
      atoms[i + 3].atomicNumber = 1;
      atoms[i + 3].type = 3;
      atoms[i + 3].position = {1.9 * std::cos(angle), 1.9 * std::sin(angle), 0};
      atoms[i + 3].neighbours = {i};
      atoms[i + 3].bondOrders = {1};
    }
    std::string error;
    EXPECT_EQ(MmModel::Build(p, atoms, MmOptions{}, {}, &error), nullptr);
    if (*c.refusal != 0) {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    } else {
      // Refused only for the terms this bare file lacks.
      EXPECT_EQ(error.find("aromatic bonds"), std::string::npos) << error;
      EXPECT_NE(error.find("no parameters"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace engine::mm
