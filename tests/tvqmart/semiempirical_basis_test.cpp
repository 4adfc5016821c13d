// The semi-empirical methods' minimal Slater-type valence bases: each basis
// function at points, through the module's orbital values with one function
// per orbital, against the Slater functions evaluated directly with numpy
// (fixtures/slater_values.py writes fixtures/slater.values).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/valence_shell.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "tvqmart/module_state.h"
#include "tvqmart/semiempirical_basis.h"

namespace {

namespace wire = protocol::wire;

struct SlaterSystem {
  std::string name;
  int32_t method = 0;
  struct Atom {
    int32_t z = 0;
    std::array<double, 3> position{};
    int32_t n = 1;
    double zetaS = 0, zetaP = 0, zetaD = 0;
  };
  std::vector<Atom> atoms;
  struct Point {
    double at[3]{};
    std::vector<double> values;
  };
  std::vector<Point> points;
};

std::vector<SlaterSystem> ReadSystems() {
  std::ifstream in(std::string(TVQMART_FIXTURES) + "/slater.values");
  std::vector<SlaterSystem> systems;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "system") {
      systems.emplace_back();
      words >> systems.back().name >> systems.back().method;
    } else if (key == "atom") {
      SlaterSystem::Atom a;
      words >> a.z >> a.position[0] >> a.position[1] >> a.position[2] >> a.n >> a.zetaS >> a.zetaP >> a.zetaD;
      systems.back().atoms.push_back(a);
    } else if (key == "point") {
      SlaterSystem::Point p;
      words >> p.at[0] >> p.at[1] >> p.at[2];
      for (double v; words >> v;) p.values.push_back(v);
      systems.back().points.push_back(p);
    }
  }
  return systems;
}

// The method's block, element after element, with the atoms' exponents in
// their columns and every other element left empty.
std::vector<double> Block(const SlaterSystem& s) {
  const int32_t stride = tvqmart::SemiEmpiricalValuesPerElement(s.method);
  std::vector<double> block(size_t(stride) * protocol::catalogue::SemiEmpiricalElements(s.method), 0.0);
  for (const auto& a : s.atoms) {
    double* e = block.data() + size_t(a.z - 1) * stride;
    if (s.method == 0) {
      e[3] = a.n;
      e[6] = a.zetaS;
      e[7] = a.zetaP;
    } else {
      e[6] = a.zetaS;
      e[7] = a.zetaP;
      e[8] = a.zetaD;
    }
  }
  return block;
}

TEST(SemiEmpiricalBasis, SlaterFunctionsAtPointsMatchDirectEvaluation) {
  const std::vector<SlaterSystem> systems = ReadSystems();
  ASSERT_EQ(systems.size(), 2u);
  for (const SlaterSystem& s : systems) {
    std::vector<uint8_t> atoms;
    for (const auto& a : s.atoms) {
      wire::EngineAtomRecord r;
      r.atomicNumber = a.z;
      r.position = a.position;
      const auto bytes = wire::Encode(r);
      atoms.insert(atoms.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> quantum = wire::Encode(wire::QuantumOptionRecord{});
    tvqmart::ModuleState module;
    ASSERT_TRUE(module.SetSystem(static_cast<int32_t>(s.atoms.size()), atoms.data(), quantum.data(), 1, s.method));
    const std::vector<double> block = Block(s);
    ASSERT_TRUE(module.SetSeParams(s.method, block.data(), static_cast<int64_t>(block.size())));
    const int32_t b = module.BasisCount();
    ASSERT_EQ(size_t(b), s.points[0].values.size()) << s.name;
    // One orbital per basis function.
    std::vector<double> identity(size_t(b) * b, 0.0), occupancies(size_t(b), 0.0);
    for (int32_t k = 0; k < b; ++k) identity[size_t(k) * b + k] = 1.0;
    ASSERT_TRUE(module.SetOrbitals(b, identity.data(), occupancies.data()));
    for (const auto& p : s.points)
      for (int32_t k = 0; k < b; ++k) {
        const double expected = p.values[size_t(k)];
        EXPECT_NEAR(module.Grid().Evaluate(p.at, 2, k + 1), expected, 2e-4 + 2e-3 * std::abs(expected))
            << s.name << " function " << k + 1 << " at " << p.at[0] << " " << p.at[1] << " " << p.at[2];
      }
  }
}

// CNDO and INDO: one file of 12 values for 108 elements, the exponents in
// columns 1-3 (from 1); water gets s and p on oxygen, s on hydrogen, in the
// order the computation server gives its coefficients; sulfur with a d
// exponent gets its 3d shell too.
TEST(SemiEmpiricalBasis, CndoAndIndoBlocksGiveTheValenceShells) {
  for (int32_t method : {1, 2}) {
    ASSERT_EQ(tvqmart::SemiEmpiricalValuesPerElement(method), 12);
    std::vector<double> block(size_t(12) * 108, 0.0);
    block[size_t(0) * 12 + 0] = 1.2;  // exponents lead the CNDO/INDO columns
    block[size_t(7) * 12 + 0] = 2.275;
    block[size_t(7) * 12 + 1] = 2.275;
    block[size_t(7) * 12 + 6] = -31;  // beta0, not an exponent
    const int32_t water[] = {8, 1, 1};
    const auto shells = tvqmart::SemiEmpiricalShells(method, block, water);
    ASSERT_TRUE(shells.has_value()) << method;
    ASSERT_EQ(shells->size(), 3u);
    ASSERT_EQ((*shells)[0].size(), 2u);
    EXPECT_EQ((*shells)[0][0].principal, 2);
    EXPECT_EQ((*shells)[0][1].angular, 1);
    EXPECT_EQ((*shells)[0][1].zeta, 2.275);
    ASSERT_EQ((*shells)[1].size(), 1u);
    EXPECT_EQ((*shells)[1][0].zeta, 1.2);
    EXPECT_EQ(wire::SlaterBasisLayout(*shells)->Count(), 6);
    EXPECT_FALSE(tvqmart::SemiEmpiricalShells(method, std::span(block).first(12 * 107), water))
        << "a block of the wrong size";
    // Sulfur's d exponent in column 3 gives it a 3d shell after 3s and 3p.
    block[size_t(15) * 12 + 0] = block[size_t(15) * 12 + 1] = block[size_t(15) * 12 + 2] = 1.8167;
    const int32_t sulfide[] = {16, 1, 1};
    const auto withD = tvqmart::SemiEmpiricalShells(method, block, sulfide);
    ASSERT_TRUE(withD.has_value()) << method;
    ASSERT_EQ((*withD)[0].size(), 3u);
    EXPECT_EQ((*withD)[0][2].principal, 3);
    EXPECT_EQ((*withD)[0][2].angular, 2);
    EXPECT_EQ(wire::SlaterBasisLayout(*withD)->Count(), 11) << "the server's count: 9 on sulfur, 1 on each H";
  }
}

// ZINDO/S: four files of 13, 10, 9 and 3 values for 108 elements, element
// after element; the exponents and the principal number lead the first.
TEST(SemiEmpiricalBasis, ZindoSBlocksGiveTheValenceShellsWithTheirOwnPrincipalNumber) {
  const int32_t stride = tvqmart::SemiEmpiricalValuesPerElement(9);
  ASSERT_EQ(stride, 35);
  std::vector<double> block(size_t(stride) * 108, 0.0);
  block[size_t(0) * 35 + 0] = 1.2, block[size_t(0) * 35 + 2] = 1;
  block[size_t(52) * 35 + 0] = block[size_t(52) * 35 + 1] = 3.341, block[size_t(52) * 35 + 2] = 5;  // iodine
  block[size_t(52) * 35 + 6] = -8;  // beta, not an exponent
  const int32_t hydrogenIodide[] = {53, 1};
  const auto shells = tvqmart::SemiEmpiricalShells(9, block, hydrogenIodide);
  ASSERT_TRUE(shells.has_value());
  ASSERT_EQ((*shells)[0].size(), 2u);
  EXPECT_EQ((*shells)[0][0].principal, 5);
  EXPECT_EQ((*shells)[0][1].zeta, 3.341);
  EXPECT_EQ((*shells)[1][0].zeta, 1.2);
  EXPECT_EQ(wire::SlaterBasisLayout(*shells)->Count(), 5);
  EXPECT_FALSE(tvqmart::SemiEmpiricalShells(9, std::span(block).first(size_t(stride) * 107), hydrogenIodide));
}

// ZINDO/S's d shell: 3d of two Slater functions beside 4s 4p (the shipped
// titanium), one function of the two expansions together; gold's 5d is one
// Slater function.
TEST(SemiEmpiricalBasis, ZindoSDShellsAreContractedShellsOfTheirOwnPrincipalNumber) {
  const int32_t stride = tvqmart::SemiEmpiricalValuesPerElement(9);
  std::vector<double> block(size_t(stride) * 108, 0.0);
  auto set = [&](int32_t z, std::initializer_list<std::pair<int, double>> values) {
    for (const auto& [column, value] : values) block[size_t(z - 1) * size_t(stride) + size_t(column)] = value;
  };
  set(22, {{0, 1.3}, {1, 1.3}, {2, 4}, {9, 4.67}, {10, 0.36461}, {11, 1.986}, {12, 0.75561}, {27, 3}});
  set(79, {{0, 1.986}, {1, 1.986}, {2, 6}, {9, 3.288}, {10, 1.0}, {27, 5}});
  const int32_t atoms[] = {22, 79};
  const auto shells = tvqmart::SemiEmpiricalShells(9, block, atoms);
  ASSERT_TRUE(shells.has_value());
  ASSERT_EQ((*shells)[0].size(), 3u);
  const wire::SlaterShell& d = (*shells)[0][2];
  EXPECT_EQ(d.principal, 3);
  EXPECT_EQ(d.angular, 2);
  EXPECT_EQ(d.zeta, 4.67);
  EXPECT_EQ(d.zeta2, 1.986);
  EXPECT_EQ(d.coefficient2, 0.75561);
  EXPECT_EQ((*shells)[1][2].principal, 5);
  EXPECT_EQ((*shells)[1][2].coefficient2, 0.0) << "gold's d is one function";
  const auto layout = wire::SlaterBasisLayout(*shells);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->Count(), 18) << "s, p and five d on each";
  const size_t single = wire::ExpandSlater({3, 2, 4.67}).exponents.size();
  size_t longest = 0;
  for (const auto& shell : layout->shells) longest = std::max(longest, shell.exponents.size());
  EXPECT_EQ(longest, 2 * single) << "the two expansions make one contracted shell";
  set(22, {{27, 0}});
  EXPECT_FALSE(tvqmart::SemiEmpiricalShells(9, block, atoms)) << "a d shell without its principal number";
}

TEST(SemiEmpiricalBasis, RefusesWhatItCannotBuild) {
  const std::vector<double> huckel(size_t(14) * protocol::catalogue::SemiEmpiricalElements(0), 0.0);
  const int32_t carbon[] = {6};
  // An element without parameters, a block of the wrong size, a method whose basis is not known.
  EXPECT_FALSE(tvqmart::SemiEmpiricalShells(0, huckel, carbon));
  EXPECT_FALSE(tvqmart::SemiEmpiricalShells(0, std::span(huckel).first(100), carbon));
  EXPECT_FALSE(tvqmart::SemiEmpiricalShells(8, huckel, carbon));
  // The valence shell's principal number follows the period.
  struct Case {
    int32_t z, n;
  };
  for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{10, 2}, Case{11, 3}, Case{19, 4}, Case{36, 4}, Case{53, 5},
                 Case{82, 6}, Case{86, 6}, Case{87, 7}, Case{88, 7}, Case{103, 7}})
    EXPECT_EQ(protocol::ValencePrincipalNumber(c.z), c.n) << c.z;
}

// Beyond radon the valence shell is the seventh: radium's CNDO shells are 7s
// and 7p, the shells the server computes its coefficients in (this module
// once gave them 6s and 6p, so the plots of such a system were of other
// functions than the server's).
TEST(SemiEmpiricalBasis, ElementsBeyondRadonTakeTheSeventhShellAsTheServerDoes) {
  std::vector<double> block(size_t(12) * 108, 0.0);
  block[size_t(87) * 12 + 0] = 1.1;  // radium's zs and zp
  block[size_t(87) * 12 + 1] = 0.9;
  block[size_t(85) * 12 + 0] = 2.6;  // radon's
  block[size_t(85) * 12 + 1] = 2.6;
  const int32_t atoms[] = {88, 86};
  const auto shells = tvqmart::SemiEmpiricalShells(1, block, atoms);
  ASSERT_TRUE(shells.has_value());
  ASSERT_EQ((*shells)[0].size(), 2u);
  EXPECT_EQ((*shells)[0][0].principal, 7);
  EXPECT_EQ((*shells)[0][1].principal, 7);
  EXPECT_EQ((*shells)[1][0].principal, 6);
}

}  // namespace
