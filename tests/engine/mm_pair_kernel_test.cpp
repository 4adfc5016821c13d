// The non-bonded pairs under a cut-off come from our own pair kernel; they
// must give what OpenMM's custom pair forces give for the same forms (both
// in double precision here), term by term and in the gradient, on boxes
// that take the cell grid and boxes too small for it, and on a free cluster.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/mm/mm_model.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using testing::AddEntry;
using testing::Atom;
using testing::Coordinates;
using testing::MakeParameters;
using testing::SetAtomVdw;

constexpr double kPi = 3.14159265358979323846;

// Waters on a grid of `side`³ sites 3.1 Å apart, each turned its own way so
// that no pair distance repeats, with some jitter; types 1 (O) and 2 (H).
struct Waters {
  ParameterFile p = MakeParameters(1, {"OW", "HW"});
  std::vector<MmAtom> atoms;
  explicit Waters(int side) {
    AddEntry(&p, kTagStretch, {1, 2}, {553, 0.9572});
    AddEntry(&p, kTagBend, {2, 1, 2}, {100, 104.52 * kPi / 180});
    SetAtomVdw(&p, kTagAtomVdw, 1, {1.7683, 0.1521});
    SetAtomVdw(&p, kTagAtomVdw, 2, {0.6, 0.01});
    p.masses = {1.0, 15.9994, 1.008};
    int k = 0;
    for (int x = 0; x < side; ++x) {
      for (int y = 0; y < side; ++y) {
        for (int z = 0; z < side; ++z, ++k) {
          const int32_t o = static_cast<int32_t>(atoms.size());
          const double cx = 3.1 * x + 0.13 * std::sin(k), cy = 3.1 * y + 0.11 * std::cos(3 * k), cz = 3.1 * z;
          const double turn = 0.7 * k, h = 104.52 * kPi / 180;
          atoms.push_back(Atom(1, cx, cy, cz, {o + 1, o + 2}, -0.834));
          atoms.push_back(Atom(2, cx + 0.9572 * std::cos(turn), cy + 0.9572 * std::sin(turn), cz + 0.05, {o}, 0.417));
          atoms.push_back(Atom(2, cx + 0.9572 * std::cos(turn + h), cy + 0.9572 * std::sin(turn + h), cz - 0.1, {o},
                               0.417));
        }
      }
    }
  }
};

TEST(MmPairKernel, GivesOpenMmsCustomPairForcesTermByTerm) {
  struct Case {
    const char* what;
    int side;
    std::function<void(ParameterFile*, MmOptions*)> change;
  };
  const std::vector<Case> cases = {
      {"switched, box of three cells a side", 4,
       [](ParameterFile*, MmOptions* o) {
         o->periodic = true, o->box = {12.4, 12.4, 12.4};
         o->cutoff = CutoffKind::Switched, o->innerCutoff = 2.5, o->outerCutoff = 4.0;
       }},
      {"switched, box of fewer than three cells (every pair)", 4,
       [](ParameterFile*, MmOptions* o) {
         o->periodic = true, o->box = {12.4, 12.4, 12.4};
         o->cutoff = CutoffKind::Switched, o->innerCutoff = 4.0, o->outerCutoff = 6.0;
       }},
      {"shifted, distance-dependent dielectric, scaled", 4,
       [](ParameterFile*, MmOptions* o) {
         o->periodic = true, o->box = {12.4, 12.4, 12.4};
         o->cutoff = CutoffKind::Shifted, o->outerCutoff = 4.0;
         o->distanceDependentDielectric = true, o->inverseDielectricScale = 0.25;
       }},
      {"periodic without cut-off: half the box", 3,
       [](ParameterFile*, MmOptions* o) { o->periodic = true, o->box = {9.3, 9.3, 9.3}; }},
      {"free cluster, switched; hydrogen bonds and a pair-table line", 4,
       [](ParameterFile* p, MmOptions* o) {
         AddEntry(p, kTagHydrogenBond, {1, 2}, {7557, 2385});
         AddEntry(p, kTagPairVdw, {1, 1}, {1.8, 0.2});
         o->cutoff = CutoffKind::Switched, o->innerCutoff = 3.0, o->outerCutoff = 5.0;
       }},
      {"van der Waals alone", 4,
       [](ParameterFile*, MmOptions* o) {
         o->periodic = true, o->box = {12.4, 12.4, 12.4};
         o->cutoff = CutoffKind::Switched, o->innerCutoff = 2.5, o->outerCutoff = 4.0;
         o->components = 0x1 | 0x2 | 0x8;
       }},
  };
  for (const Case& c : cases) {
    Waters w(c.side);
    MmOptions o;
    o.platform = MmOptions::Platform::Reference;
    c.change(&w.p, &o);
    MmOptions theirs = o;
    theirs.openMmPairs = true;
    std::string error;
    auto ours = MmModel::Build(w.p, w.atoms, o, {}, &error);
    ASSERT_TRUE(ours) << c.what << ": " << error;
    auto openmm = MmModel::Build(w.p, w.atoms, theirs, {}, &error);
    ASSERT_TRUE(openmm) << c.what << ": " << error;
    EXPECT_FALSE(ours->pairsOnOpenMm()) << c.what;
    EXPECT_TRUE(openmm->pairsOnOpenMm()) << c.what;
    const std::vector<double> xyz = Coordinates(w.atoms);
    TermEnergies a{}, b{};
    std::vector<double> ga, gb, gTotal;
    double ea = 0, eb = 0, eTotal = 0;
    ASSERT_TRUE(ours->Evaluate(xyz, &ea, &ga, &a, &error)) << error;
    ASSERT_TRUE(openmm->Evaluate(xyz, &eb, &gb, &b, &error)) << error;
    ASSERT_TRUE(ours->Evaluate(xyz, &eTotal, &gTotal, nullptr, &error)) << error;
    EXPECT_NE(a[static_cast<int>(Term::VanDerWaals)], 0.0) << c.what;
    for (int t = 0; t < kTermCount; ++t) {
      EXPECT_NEAR(a[t], b[t], 1e-9 * (1 + std::fabs(b[t]))) << c.what << " term " << t;
    }
    EXPECT_NEAR(ea, eb, 1e-9 * (1 + std::fabs(eb))) << c.what;
    EXPECT_NEAR(eTotal, eb, 1e-9 * (1 + std::fabs(eb))) << c.what << ": the total alone";
    for (size_t k = 0; k < xyz.size(); ++k) {
      ASSERT_NEAR(ga[k], gb[k], 1e-7 * (1 + std::fabs(gb[k]))) << c.what << " coordinate " << k;
      ASSERT_NEAR(gTotal[k], gb[k], 1e-7 * (1 + std::fabs(gb[k]))) << c.what << " coordinate " << k;
    }
  }
}

// Atoms leave the box in dynamics: their images count as the atoms do.
TEST(MmPairKernel, AtomsOutsideTheBoxCountByTheirImages) {
  Waters w(4);
  MmOptions o;
  o.platform = MmOptions::Platform::Reference;
  o.periodic = true, o.box = {12.4, 12.4, 12.4};
  o.cutoff = CutoffKind::Switched, o.innerCutoff = 2.5, o.outerCutoff = 4.0;
  std::string error;
  auto model = MmModel::Build(w.p, w.atoms, o, {}, &error);
  ASSERT_TRUE(model) << error;
  std::vector<double> xyz = Coordinates(w.atoms), shifted = xyz, g1, g2;
  // Whole waters moved by whole box edges, some far.
  for (size_t i = 0; i < xyz.size() / 9; ++i) {
    for (size_t k = 0; k < 9; ++k) {
      if (k % 3 == i % 3) shifted[9 * i + k] += 12.4 * (static_cast<double>(i % 5) - 2.0);
    }
  }
  double e1 = 0, e2 = 0;
  ASSERT_TRUE(model->Evaluate(xyz, &e1, &g1, nullptr, &error)) << error;
  ASSERT_TRUE(model->Evaluate(shifted, &e2, &g2, nullptr, &error)) << error;
  EXPECT_NEAR(e1, e2, 1e-9 * std::fabs(e1));
  for (size_t k = 0; k < g1.size(); ++k) EXPECT_NEAR(g1[k], g2[k], 1e-7 * (1 + std::fabs(g1[k]))) << k;
}

}  // namespace
}  // namespace engine::mm
