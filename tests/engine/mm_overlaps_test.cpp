// Atoms on top of each other before a molecular-mechanics run, and energies
// no real system gives during one: found, named and refused, while sound
// molecules (whose 1-2 and 1-3 neighbours sit close by nature) pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "protocol/close_contacts.h"
#include "engine/mm/mm_model.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using namespace testing;
using Positions = std::vector<std::array<double, 3>>;
using Neighbours = std::vector<std::vector<int32_t>>;

struct Molecule {
  Positions positions;
  Neighbours neighbours;

  int32_t Add(std::array<double, 3> r, std::vector<int32_t> bondedTo = {}) {
    const int32_t i = static_cast<int32_t>(positions.size());
    positions.push_back(r);
    neighbours.emplace_back();
    for (int32_t j : bondedTo) {
      neighbours[i].push_back(j);
      neighbours[j].push_back(i);
    }
    return i;
  }
  // Another copy of every atom, moved by `shift`.
  void AddCopy(std::array<double, 3> shift) {
    const int32_t n = static_cast<int32_t>(positions.size());
    for (int32_t i = 0; i < n; ++i) {
      positions.push_back({positions[i][0] + shift[0], positions[i][1] + shift[1], positions[i][2] + shift[2]});
      neighbours.emplace_back();
      for (int32_t j : neighbours[i]) neighbours.back().push_back(j + n);
    }
  }
};

std::array<double, 3> Plus(std::array<double, 3> a, std::array<double, 3> b, double scale = 1) {
  return {a[0] + scale * b[0], a[1] + scale * b[1], a[2] + scale * b[2]};
}

std::array<double, 3> Unit(std::array<double, 3> a) {
  const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / l, a[1] / l, a[2] / l};
}

Molecule Water() {
  Molecule m;
  const int32_t o = m.Add({0, 0, 0});
  m.Add({0.9572, 0, 0}, {o});
  m.Add({-0.24, 0.927, 0}, {o});
  return m;
}

// All-anti hexane: carbons 0-5 (C-C 1.53 Å, 111.5°), then the hydrogens
// (C-H 1.09 Å, tetrahedral), three on each end carbon and two on the others.
Molecule Hexane() {
  Molecule m;
  for (int32_t i = 0; i < 6; ++i) m.Add({1.2649 * i, i % 2 == 0 ? 0.0 : 0.8612, 0}, i > 0 ? std::vector<int32_t>{i - 1} : std::vector<int32_t>{});
  constexpr double kDeg = 3.14159265358979323846 / 180;
  for (int32_t i = 0; i < 6; ++i) {
    const auto c = m.positions[i];
    if (i == 0 || i == 5) {
      const auto other = m.positions[i == 0 ? 1 : 4];
      const auto axis = Unit({c[0] - other[0], c[1] - other[1], c[2] - other[2]});
      const std::array<double, 3> p1{0, 0, 1};
      const std::array<double, 3> p2{axis[1], -axis[0], 0};
      for (int k = 0; k < 3; ++k) {
        const double phi = 120.0 * k * kDeg;
        auto d = Plus(Plus({0, 0, 0}, axis, std::cos(70.53 * kDeg)), p1, std::sin(70.53 * kDeg) * std::cos(phi));
        d = Plus(d, p2, std::sin(70.53 * kDeg) * std::sin(phi));
        m.Add(Plus(c, d, 1.09), {i});
      }
    } else {
      const auto a = Unit({m.positions[i - 1][0] - c[0], m.positions[i - 1][1] - c[1], 0});
      const auto b = Unit({m.positions[i + 1][0] - c[0], m.positions[i + 1][1] - c[1], 0});
      const auto away = Unit({-(a[0] + b[0]), -(a[1] + b[1]), 0});
      for (double side : {1.0, -1.0}) {
        const auto d = Plus(Plus({0, 0, 0}, away, std::cos(54.75 * kDeg)), {0, 0, side}, std::sin(54.75 * kDeg));
        m.Add(Plus(c, d, 1.09), {i});
      }
    }
  }
  return m;
}

std::string Described(const std::vector<protocol::mm::CloseContact>& found) {
  std::string s;
  for (const protocol::mm::CloseContact& c : found) {
    char pair[64];
    std::snprintf(pair, sizeof pair, "%s%d-%d %.2f", s.empty() ? "" : ", ", c.first + 1, c.second + 1, c.distance);
    s += pair;
  }
  return s;
}

TEST(MmOverlaps, AtomsCloserThanTheLimitAreFoundButCloseBondedNeighboursAreNot) {
  struct Case {
    const char* what;
    Molecule molecule;
    std::array<double, 3> box;  // zeros: not periodic
    const char* found;          // the pairs, 1-based, in order
  };
  std::vector<Case> cases;
  {
    Molecule m = Water();
    m.AddCopy({0, 0, 0});
    cases.push_back({"two waters on top of each other", m, {0, 0, 0}, "1-4 0.00, 2-5 0.00, 3-6 0.00"});
  }
  {
    Molecule m = Water();
    m.AddCopy({0.3, 0, 0});
    cases.push_back({"a water pasted 0.3 A from its copy", m, {0, 0, 0}, "1-4 0.30, 2-5 0.30, 3-6 0.30"});
  }
  {
    Molecule m = Hexane();
    m.positions[6] = Plus(m.positions[3], {0, 0, 0.2});
    cases.push_back({"a hexane with a hydrogen 0.2 A from another carbon", m, {0, 0, 0}, "4-7 0.20"});
  }
  cases.push_back({"a sound hexane, its methyl and methylene hydrogens 1.8 A apart", Hexane(), {0, 0, 0}, ""});
  {
    // A methyl squeezed until its hydrogens nearly touch: they are bonded to
    // one carbon, so the stretches and bends push them apart.
    Molecule m;
    const int32_t c = m.Add({0, 0, 0});
    for (double y : {0.0, 0.3, -0.3}) m.Add({1.0, y, 0.1}, {c});
    cases.push_back({"1-3 hydrogens 0.3 A apart", m, {0, 0, 0}, ""});
    // The same hydrogens with nothing joining them overlap.
    Molecule free;
    for (double y : {0.0, 0.3}) free.Add({1.0, y, 0.1});
    cases.push_back({"the same hydrogens unbonded", free, {0, 0, 0}, "1-2 0.30"});
  }
  {
    Molecule m;
    const int32_t a = m.Add({0, 0, 0});
    m.Add({0.05, 0, 0}, {a});
    cases.push_back({"a bond of 0.05 A", m, {0, 0, 0}, "1-2 0.05"});
  }
  {
    Molecule m;
    m.Add({0.1, 5, 5});
    m.Add({19.8, 5, 5.1});
    cases.push_back({"two atoms 0.32 A apart through the wall of a 20 A box", m, {20, 20, 20}, "1-2 0.32"});
    cases.push_back({"the same atoms without a box", m, {0, 0, 0}, ""});
  }
  {
    Molecule m;
    m.Add({0.1, 0.1, 0.1});
    m.Add({0.8, 0.1, 0.1});
    cases.push_back({"a box of one cell each way", m, {0.9, 0.9, 0.9}, "1-2 0.20"});
  }
  for (const Case& c : cases) {
    const bool periodic = c.box[0] > 0;
    const auto found =
        protocol::mm::FindOverlappingAtoms(c.molecule.positions, c.molecule.neighbours, periodic ? &c.box : nullptr);
    EXPECT_EQ(Described(found), c.found) << c.what;
  }
}

// The cell search against a comparison of every pair, on random clouds dense
// enough to hold many overlaps, with and without a periodic box.
TEST(MmOverlaps, TheCellSearchFindsWhatComparingEveryPairFinds) {
  std::mt19937 random(7);
  for (const std::array<double, 3> box : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{9.7, 12.0, 10.3}}) {
    const bool periodic = box[0] > 0;
    std::uniform_real_distribution<double> x(-0.5, 11.5);
    Molecule m;
    for (int32_t i = 0; i < 3000; ++i) m.Add({x(random), x(random), x(random)}, i % 4 != 0 ? std::vector<int32_t>{i - 1} : std::vector<int32_t>{});
    std::vector<protocol::mm::CloseContact> expected;
    for (int32_t i = 0; i < 3000; ++i) {
      for (int32_t j = i + 1; j < 3000; ++j) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
          double d = m.positions[i][k] - m.positions[j][k];
          if (periodic) d -= box[k] * std::round(d / box[k]);
          d2 += d * d;
        }
        const double d = std::sqrt(d2);
        const bool near = std::abs(i - j) <= 2 && i / 4 == j / 4;  // bonded or across one atom
        if (d < (near ? protocol::mm::kBondedOverlapDistance : protocol::mm::kOverlapDistance))
          expected.push_back({i, j, d});
      }
    }
    ASSERT_GT(expected.size(), 50u);
    const auto found = protocol::mm::FindOverlappingAtoms(m.positions, m.neighbours, periodic ? &box : nullptr);
    ASSERT_EQ(found.size(), expected.size()) << (periodic ? "periodic" : "open");
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].first, expected[k].first);
      EXPECT_EQ(found[k].second, expected[k].second);
      EXPECT_NEAR(found[k].distance, expected[k].distance, 1e-12);
    }
  }
}

// The server's model refuses overlapping atoms by number, the first five
// and a count of the rest. Two atoms pushed together during a run: at 0.6 Å
// the repulsion is large but a number a run can follow; at 0.3 Å it is
// beyond any real system's energy, and the evaluation fails with the value
// instead of passing it on.
TEST(MmOverlaps, TheModelRefusesOverlapsAndEnergiesBeyondAnyRealSystem) {
  auto p = MakeParameters(1, {"A"});
  SetAtomVdw(&p, kTagAtomVdw, 1, {1.9, 0.1});
  struct Case {
    const char* what;
    Molecule molecule;
    const char* message;
  };
  Molecule waters = Water();
  waters.AddCopy({0, 0, 0});
  Molecule hexanes = Hexane();
  hexanes.AddCopy({0.01, 0, 0});
  const Case cases[] = {
      {"two waters", waters, "atoms 1 and 4 overlap (0.00 Å apart); atoms 2 and 5 overlap (0.00 Å apart); atoms 3 and 6"},
      {"two hexanes 0.01 A apart", hexanes, "atoms 5 and 25 overlap (0.01 Å apart); 15 more pairs"},
  };
  std::string error;
  for (const Case& c : cases) {
    std::vector<MmAtom> atoms;
    for (size_t i = 0; i < c.molecule.positions.size(); ++i) {
      const auto& r = c.molecule.positions[i];
      atoms.push_back(Atom(1, r[0], r[1], r[2], c.molecule.neighbours[i]));
    }
    error.clear();
    EXPECT_FALSE(MmModel::Build(p, atoms, {}, {}, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  {
    error.clear();
    auto model = MmModel::Build(p, {Atom(1, 0, 0, 0), Atom(1, 3, 0, 0)}, {}, {}, &error);
    ASSERT_TRUE(model) << error;
    struct Push {
      double distance;
      bool sound;
    };
    for (const Push c : {Push{0.6, true}, Push{0.3, false}}) {
      double e = 0;
      std::vector<double> g;
      error.clear();
      const double expected = 0.1 * (std::pow(3.8 / c.distance, 12) - 2 * std::pow(3.8 / c.distance, 6));
      EXPECT_EQ(model->Evaluate({0, 0, 0, c.distance, 0, 0}, &e, &g, nullptr, &error), c.sound) << c.distance;
      if (c.sound) {
        EXPECT_NEAR(e, expected, 1e-6 * expected) << c.distance;
      } else {
        EXPECT_NE(error.find("beyond 1e+10"), std::string::npos) << error;
        EXPECT_NE(error.find("atoms overlap"), std::string::npos) << error;
      }
    }
  }
}

}  // namespace
}  // namespace engine::mm
