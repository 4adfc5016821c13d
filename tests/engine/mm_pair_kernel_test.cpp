// The non-bonded pairs under a cut-off come from our own pair kernel; they
// must give what OpenMM's custom pair forces give for the same forms (both
// in double precision here), term by term and in the gradient, on boxes
// that take the cell grid and boxes too small for it, and on a free cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "engine/mm/mm_model.h"
#include "engine/mm/pair_kernel.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using testing::AddEntry;
using testing::Atom;
using testing::Coordinates;
using testing::MakeParameters;
using testing::SetAtomVdw;

using testing::kPi;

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

// Copies of the branched molecule (every kind of term, 1-4 pairs, charges,
// a hydrogen-bond pair) on a grid 7 Å apart from the origin, each turned its
// own way: in a box of edge 7 side, the first layers straddle its faces.
struct BranchedCopies {
  ParameterFile p = testing::BranchedMolecule().p;
  std::vector<MmAtom> atoms;
  explicit BranchedCopies(int side) {
    const testing::BranchedMolecule one;
    int k = 0;
    for (int x = 0; x < side; ++x) {
      for (int y = 0; y < side; ++y) {
        for (int z = 0; z < side; ++z, ++k) {
          const int32_t base = static_cast<int32_t>(atoms.size());
          const double c = std::cos(0.9 * k), s = std::sin(0.9 * k);
          for (MmAtom a : one.atoms) {
            const double ax = a.position[0], ay = a.position[1];
            a.position = {7.0 * x + c * ax - s * ay + 0.1 * std::sin(k), 7.0 * y + s * ax + c * ay,
                          7.0 * z + a.position[2]};
            for (int32_t& j : a.neighbours) j += base;
            atoms.push_back(a);
          }
        }
      }
    }
  }
};

// Beyond the small systems' size our pair kernel takes every pair of a
// system without a cut-off, and the 1-4 pairs in every case: the same terms
// and gradient as OpenMM's custom pair forces; without restraints nothing is
// asked of OpenMM, with them OpenMM keeps the bonded terms and the
// restraints and the 1-4 pairs are counted once.
TEST(MmPairKernel, EveryPairAndThe14PairsGiveOpenMmsCustomForces) {
  struct Case {
    const char* what;
    int side;
    std::function<void(MmOptions*)> change;
    bool restrained;
  };
  const std::vector<Case> cases = {
      {"no cut-off, 1,000 atoms and more", 6, [](MmOptions*) {}, false},
      {"no cut-off, distance-dependent dielectric, electrostatics and stretches alone", 6,
       [](MmOptions* o) {
         o->distanceDependentDielectric = true, o->inverseDielectricScale = 0.5;
         o->components = 0x10 | 0x1;
       },
       false},
      {"no cut-off, restrained", 6, [](MmOptions*) {}, true},
      {"switched in a box, molecules across its faces", 4,
       [](MmOptions* o) {
         o->periodic = true, o->box = {28.0, 28.0, 28.0};
         o->cutoff = CutoffKind::Switched, o->innerCutoff = 5.0, o->outerCutoff = 8.0;
       },
       false},
  };
  for (const Case& c : cases) {
    BranchedCopies w(c.side);
    MmOptions o;
    o.platform = MmOptions::Platform::Reference;
    c.change(&o);
    MmOptions theirs = o;
    theirs.openMmPairs = true;
    std::vector<MmRestraint> restraints;
    if (c.restrained) restraints = {{RestraintKind::Distance, {0, 9, 0, 0}, 5, {2.0, 0, 0}}};
    std::string error;
    auto ours = MmModel::Build(w.p, w.atoms, o, restraints, &error);
    ASSERT_TRUE(ours) << c.what << ": " << error;
    auto openmm = MmModel::Build(w.p, w.atoms, theirs, restraints, &error);
    ASSERT_TRUE(openmm) << c.what << ": " << error;
    EXPECT_FALSE(ours->pairsOnOpenMm()) << c.what;
    EXPECT_EQ(ours->evaluatesWithoutOpenMm(), !c.restrained) << c.what;
    const std::vector<double> xyz = Coordinates(w.atoms);
    TermEnergies a{}, b{};
    std::vector<double> ga, gb, gTotal;
    double ea = 0, eb = 0, eTotal = 0;
    ASSERT_TRUE(ours->Evaluate(xyz, &ea, &ga, &a, &error)) << error;
    ASSERT_TRUE(openmm->Evaluate(xyz, &eb, &gb, &b, &error)) << error;
    ASSERT_TRUE(ours->Evaluate(xyz, &eTotal, &gTotal, nullptr, &error)) << error;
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

// Every pair the plain way: each pair of atoms once at its nearest image,
// the same forms, in double precision; the switched electrostatics from
// their switched force integrated.
PairSums PlainPairSums(const PairKernelSetup& s, const std::vector<double>& xyz, std::vector<double>* gradient) {
  PairSums sums;
  const size_t n = s.typeOf.size();
  gradient->assign(3 * n, 0.0);
  const double ro2 = s.outer * s.outer, ri2 = s.inner * s.inner;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (std::find(s.excluded[i].begin(), s.excluded[i].end(), static_cast<int32_t>(j)) != s.excluded[i].end()) {
        continue;
      }
      double d[3];
      for (int k = 0; k < 3; ++k) {
        d[k] = xyz[3 * i + k] - xyz[3 * j + k];
        if (s.periodic) d[k] -= s.box[k] * std::round(d[k] / s.box[k]);
      }
      const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (r2 >= ro2) continue;
      const double r = std::sqrt(r2);
      const size_t t = static_cast<size_t>(s.typeOf[i] * s.typeCount + s.typeOf[j]);
      const double vdw = s.a[t] / std::pow(r, 12) - s.b[t] / std::pow(r, 6);
      const double vdwD = -12 * s.a[t] / std::pow(r, 13) + 6 * s.b[t] / std::pow(r, 7);
      const double hb = s.c.empty() ? 0.0 : s.c[t] / std::pow(r, 12) - s.d[t] / std::pow(r, 10);
      const double hbD = s.c.empty() ? 0.0 : -12 * s.c[t] / std::pow(r, 13) + 10 * s.d[t] / std::pow(r, 11);
      const double qq = s.coulomb * s.charge[i] * s.charge[j];
      const double el = qq * testing::ForceSwitchedCoulomb(r, s.inner, s.outer), elD = -qq / r2;
      double sw = 1, swD = 0;
      if (r2 > ri2) {
        sw = (ro2 - r2) * (ro2 - r2) * (ro2 + 2 * r2 - 3 * ri2) / std::pow(ro2 - ri2, 3);
        swD = (-4 * r * (ro2 - r2) * (ro2 + 2 * r2 - 3 * ri2) + 4 * r * (ro2 - r2) * (ro2 - r2)) / std::pow(ro2 - ri2, 3);
      }
      sums.vanDerWaals += sw * vdw, sums.hydrogenBond += sw * hb, sums.electrostatic += el;
      const double dEdr = swD * (vdw + hb) + sw * (vdwD + hbD + elD);
      for (int k = 0; k < 3; ++k) {
        (*gradient)[3 * i + k] += dEdr * d[k] / r;
        (*gradient)[3 * j + k] -= dEdr * d[k] / r;
      }
    }
  }
  return sums;
}

// The kernel (its neighbour list, its vector lanes and its one-by-one path)
// against the plain sums on small switched boxes (one too small for the
// cell grid, one that takes it): pairs placed at the switch's inner and
// outer ends and across the faces of the box, then the atoms moved a
// little (the list kept) and far (pairs from beyond the list come within
// the cut-off; the list made again), also where the cut-off is half the
// box's edge (the list holds a pair at two images). Beyond two types, the
// last has no van der Waals term with any type (as water's hydrogen), and
// more than eight types do not fit the eight lanes' table register.
void ExpectPlainSums(const std::array<double, 3>& box, int randomAtoms, int32_t typeCount) {
  PairKernelSetup s;
  const int32_t m = typeCount;
  s.typeCount = m;
  s.a.assign(m * m, 0.0), s.b.assign(m * m, 0.0), s.c.assign(m * m, 0.0), s.d.assign(m * m, 0.0);
  for (int32_t t = 0; t < m; ++t) {
    for (int32_t u = 0; u < m; ++u) {
      const int32_t at = t * m + u;
      if (t < 2 && u < 2) {
        s.a[at] = t + u == 0 ? 5.8e5 : t + u == 1 ? 2.0e3 : 10.0;
        s.b[at] = t + u == 0 ? 600.0 : t + u == 1 ? 20.0 : 0.5;
        s.c[at] = t + u == 1 ? 7557.0 : 0.0;
        s.d[at] = t + u == 1 ? 2385.0 : 0.0;
      } else if (t != m - 1 && u != m - 1) {
        s.a[at] = 1.0e3 * (1 + t + u);
        s.b[at] = 15.0 + t + u;
      }
    }
  }
  s.coulomb = 332.0637;
  s.cutoff = 1;
  s.inner = 4.0, s.outer = 6.0;
  s.periodic = true;
  s.box = box;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> inBox(0.0, 1.0);
  std::vector<double> xyz;
  auto place = [&](double x, double y, double z, int32_t type, double charge) {
    xyz.insert(xyz.end(), {x, y, z});
    s.typeOf.push_back(type);
    s.charge.push_back(charge);
  };
  for (int k = 0; k < randomAtoms; ++k) {
    place(s.box[0] * inBox(random), s.box[1] * inBox(random), s.box[2] * inBox(random), k % m,
          k % 2 == 0 ? -0.8 : 0.4);
  }
  // Pairs just inside and outside the inner and the outer distance, one
  // across the x face, one across the y and z faces, one outside the box.
  const double tiny = 1e-7;
  place(1.0, 7.0, 8.0, 0, -0.5), place(1.0 + 4.0 - tiny, 7.0, 8.0, 1, 0.5);
  place(1.0, 3.0, 2.0, 0, -0.5), place(1.0, 3.0 + 4.0 + tiny, 2.0, 1, 0.5);
  place(0.5, 11.0, 3.0, 1, 0.3), place(0.5 - 6.0 + tiny + box[0], 11.0, 3.0, 0, -0.3);
  place(7.0, 0.2, 0.3, 1, 0.3), place(7.0, 0.2 - 3.0 + box[1], 0.3 - 5.0 + box[2] + 1e-3, 0, -0.3);
  place(20.0, -3.0, 2 * box[2] + 1.0, 1, 0.2), place(26.0 + tiny - box[0], -3.0, 2 * box[2] + 1.0, 0, -0.2);
  // Pairs about half the x edge apart: where the cut-off is half the edge,
  // the moves take some of them from one image to the other.
  for (int k = 0; k < 6; ++k) {
    place(2.0, 1.5 + 1.7 * k, 10.0, 0, -0.4), place(2.0 + 0.5 * box[0] + 0.02, 1.5 + 1.7 * k, 10.0, 1, 0.4);
  }
  const size_t n = s.typeOf.size();
  s.excluded.assign(n, {});
  // Excluded pairs, each named from both sides as the model names them.
  for (int32_t i = 0; i + 1 < randomAtoms; i += 2) {
    s.excluded[i].push_back(i + 1);
    s.excluded[i + 1].push_back(i);
  }

  for (int32_t lanes : {8, 4, 1}) {
    PairKernelSetup setup = s;
    setup.widestLanes = lanes;
    const PairKernel kernel(setup);
    std::vector<double> moved = xyz;
    for (double step : {0.0, 0.05, 1.5}) {
      std::uniform_real_distribution<double> shake(-step, step);
      for (double& v : moved) v += shake(random);
      std::vector<double> expected, got(3 * n, 0.0);
      const PairSums plain = PlainPairSums(s, moved, &expected);
      const PairSums fast = kernel.Compute(moved, &got);
      const PairSums energyOnly = kernel.Compute(moved, nullptr);
      const std::string what = std::to_string(lanes) + " lanes at most, " + std::to_string(m) + " types, box edge " +
                               std::to_string(box[0]) + ", moves up to " + std::to_string(step);
      EXPECT_NE(plain.hydrogenBond, 0.0) << what;
      EXPECT_NEAR(fast.vanDerWaals, plain.vanDerWaals, 1e-9 * std::fabs(plain.vanDerWaals)) << what;
      EXPECT_NEAR(fast.hydrogenBond, plain.hydrogenBond, 1e-9 * std::fabs(plain.hydrogenBond)) << what;
      EXPECT_NEAR(fast.electrostatic, plain.electrostatic, 1e-9 * std::fabs(plain.electrostatic)) << what;
      EXPECT_EQ(energyOnly.electrostatic, fast.electrostatic) << what;
      for (size_t k = 0; k < 3 * n; ++k) {
        ASSERT_NEAR(got[k], expected[k], 1e-8 * (1 + std::fabs(expected[k]))) << what << ", coordinate " << k;
      }
    }
  }
}

TEST(MmPairKernel, EqualsThePlainSumsAtTheSwitchEndsAndAcrossTheBox) {
  ExpectPlainSums({14.0, 15.0, 16.0}, 60, 2);   // every pair, no grid
  ExpectPlainSums({14.5, 15.0, 16.0}, 60, 2);   // every pair, no grid, only the nearest images within reach
  ExpectPlainSums({20.0, 21.0, 22.0}, 240, 2);  // the cell grid
  ExpectPlainSums({20.0, 21.0, 22.0}, 240, 3);  // a type without van der Waals terms
  ExpectPlainSums({20.0, 21.0, 22.0}, 240, 11);  // more types than lanes
  ExpectPlainSums({12.0, 12.5, 13.0}, 60, 2);   // the cut-off half the smallest edge
}

}  // namespace
}  // namespace engine::mm
