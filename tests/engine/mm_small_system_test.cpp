// A small system without a cut-off is computed by our own kernels instead of
// OpenMM's pair forces: it must give what OpenMM gives for the same model
// (every force on OpenMM, `openMmPairs`), term by term and in the gradient,
// for each kind of force field and each option that changes the pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/drivers/optimizers.h"
#include "engine/mm/mm_backend.h"
#include "engine/mm/mm_model.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

using testing::AddEntry;
using testing::Atom;
using testing::BranchedMolecule;
using testing::Coordinates;
using testing::MakeParameters;
using testing::SetAtomVdw;

// A bent chain of six Orvel+ carbons (type 1), each carrying a hydrogen
// (type 2) and the ends a second one, with charges, off its minimum: every
// Orvel+ term, 1-4 pairs and pairs beyond.
struct SmallOrvelChain {
  ParameterFile p = MakeParameters(0, {"C", "H"});
  std::vector<MmAtom> atoms;
  SmallOrvelChain() {
    AddEntry(&p, kTagOrvStretch, {1, 1}, {4.258, 1.508, 1.508, 0.0});
    AddEntry(&p, kTagOrvStretch, {1, 2}, {4.766, 1.093, 1.093, -0.0573});
    AddEntry(&p, kTagOrvBend, {1, 1, 1}, {0.851, 109.608, 0.206, 0.206});
    AddEntry(&p, kTagOrvBend, {1, 1, 2}, {0.636, 110.549, 0.227, 0.070});
    AddEntry(&p, kTagOrvBend, {2, 1, 2}, {0.516, 108.836, 0.115, 0.115});
    AddEntry(&p, kTagOrvTorsion, {0, 1, 1, 0}, {0.103, 0.681, 0.332});
    AddEntry(&p, kTagOrvOutOfPlane, {1, 1}, {0.05});
    AddEntry(&p, kTagOrvOutOfPlane, {1, 2}, {0.03});
    SetAtomVdw(&p, kTagOrvAtomVdw, 1, {1.9, 0.068});
    SetAtomVdw(&p, kTagOrvAtomVdw, 2, {1.4, 0.022});
    p.masses = {1.0, 12.011, 1.008};
    constexpr int kCarbons = 6;
    for (int k = 0; k < kCarbons; ++k) {
      std::vector<int32_t> nb;
      if (k > 0) nb.push_back(k - 1);
      if (k + 1 < kCarbons) nb.push_back(k + 1);
      atoms.push_back(Atom(1, 1.27 * k + 0.05 * std::sin(3.0 * k), 0.82 * (k % 2) + 0.04 * k, 0.12 * std::sin(1.0 * k), nb,
                           -0.14 + 0.03 * k));
    }
    for (int k = 0; k < kCarbons; ++k) {
      for (int h = 0; h < (k == 0 || k == kCarbons - 1 ? 2 : 1); ++h) {
        const int32_t at = static_cast<int32_t>(atoms.size());
        const auto& c = atoms[k].position;
        const double side = (k % 2 == 0 ? -1.0 : 1.0) * (h == 0 ? 1.0 : 0.3);
        atoms.push_back(Atom(2, c[0] + 0.18 * (h == 0 ? 1 : -1), c[1] + 0.45 * side, c[2] + (h == 0 ? 0.93 : -0.97),
                             {k}, 0.07 - 0.01 * h));
        atoms[k].neighbours.push_back(at);
      }
    }
  }
};

struct SmallSystemComputed {
  double energy = 0;
  std::vector<double> gradient;
  TermEnergies terms{};
  double totalAlone = 0;
  std::vector<double> gradientAlone;
};

SmallSystemComputed ComputeSmallSystem(MmModel& model, const std::vector<double>& xyz) {
  SmallSystemComputed c;
  std::string error;
  EXPECT_TRUE(model.Evaluate(xyz, &c.energy, &c.gradient, &c.terms, &error)) << error;
  EXPECT_TRUE(model.Evaluate(xyz, &c.totalAlone, &c.gradientAlone, nullptr, &error)) << error;
  return c;
}

void ExpectSmallSystemClose(const SmallSystemComputed& ours, const SmallSystemComputed& theirs, const std::string& what) {
  auto near = [](double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * scale; };
  for (int t = 0; t < kTermCount; ++t) {
    EXPECT_PRED3(near, ours.terms[t], theirs.terms[t], std::fabs(theirs.terms[t]) + 1e-12)
        << what << ", term " << t;
  }
  EXPECT_PRED3(near, ours.energy, theirs.energy, std::fabs(theirs.energy)) << what;
  EXPECT_PRED3(near, ours.totalAlone, theirs.energy, std::fabs(theirs.energy)) << what << ", the total alone";
  ASSERT_EQ(ours.gradient.size(), theirs.gradient.size()) << what;
  double rms = 0;
  for (double g : theirs.gradient) rms += g * g;
  rms = std::sqrt(rms / static_cast<double>(theirs.gradient.size()));
  for (size_t k = 0; k < theirs.gradient.size(); ++k) {
    EXPECT_PRED3(near, ours.gradient[k], theirs.gradient[k], std::fabs(theirs.gradient[k]) + rms)
        << what << ", coordinate " << k;
    EXPECT_PRED3(near, ours.gradientAlone[k], theirs.gradient[k], std::fabs(theirs.gradient[k]) + rms)
        << what << ", coordinate " << k << " of the total alone";
  }
}

TEST(MmSmallSystem, PairsGiveWhatOpenMmGivesTermByTerm) {
  struct Case {
    const char* what;
    std::function<void(ParameterFile*, std::vector<MmAtom>*, MmOptions*)> make;
  };
  auto branched = [](bool improper, bool hydrogenBond) {
    return [=](ParameterFile* p, std::vector<MmAtom>* atoms, MmOptions*) {
      BranchedMolecule m(improper, hydrogenBond);
      *p = m.p;
      *atoms = m.atoms;
    };
  };
  auto orvel = [](ParameterFile* p, std::vector<MmAtom>* atoms, MmOptions*) {
    SmallOrvelChain c;
    *p = c.p;
    *atoms = c.atoms;
  };
  auto with = [](auto make, std::function<void(ParameterFile*, std::vector<MmAtom>*, MmOptions*)> change) {
    return [=](ParameterFile* p, std::vector<MmAtom>* atoms, MmOptions* o) {
      make(p, atoms, o);
      change(p, atoms, o);
    };
  };
  const std::vector<Case> cases = {
      {"R*ε set, constant dielectric, hydrogen bond, improper", branched(true, true)},
      {"R*ε set without hydrogen bond: OpenMM's standard pair force on its side", branched(false, false)},
      {"distance-dependent dielectric, scaled by 1/4",
       with(branched(true, true),
            [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
              o->distanceDependentDielectric = true, o->inverseDielectricScale = 0.25;
            })},
      {"1-4 scales 1 and 0.8333",
       with(branched(true, true),
            [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
              o->vdw14Scale = 1.0, o->electrostatic14Scale = 1 / 1.2;
            })},
      {"1-4 pairs without van der Waals, electrostatics off",
       with(branched(true, true),
            [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) {
              o->vdw14Scale = 0.0, o->inverseDielectricScale = 0.0;
            })},
      {"1-4 values of their own, a pair-table line, σε combining",
       with(branched(true, true),
            [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
              p->atomVdwFormat = kVdwSigmaEpsilon;
              for (int32_t t = 1; t <= 4; ++t) SetAtomVdw(p, kTagAtomVdw, t, {2.4 + 0.1 * t, 0.03 * t});
              SetAtomVdw(p, kTagAtomVdw14, 2, {1.7, 0.01});
              AddEntry(p, kTagPairVdw, {1, 2}, {1.3, 0.05});
            })},
      {"components: van der Waals and stretches alone",
       with(branched(true, true), [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) { o->components = 0x1 | 0x8; })},
      {"components: hydrogen bonds and electrostatics alone",
       with(branched(true, true), [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) { o->components = 0x10 | 0x20; })},
      {"quadratic impropers, Urey-Bradley terms, a torsion of phase 30 degrees",
       with(branched(false, true),
            [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
              constexpr double kDeg = 3.14159265358979323846 / 180;
              p->entries.erase(kTagTorsion);
              AddEntry(p, kTagTorsion, {0, 2, 2, 0}, {0.31, 30 * kDeg}, 3);
              AddEntry(p, kTagTorsion, {1, 2, 2, 3}, {0.2, -70 * kDeg}, 1);
              AddEntry(p, kTagQuadraticImproper, {2, 2, 1, 1}, {2.0, 0.3});
              AddEntry(p, kTagUreyBradley, {1, 2, 1}, {10, 1.8});
            })},
      {"Orvel+ straight bends at linear centres",
       [](ParameterFile* p, std::vector<MmAtom>* atoms, MmOptions*) {
         *p = MakeParameters(0, {"A", "L"});
         AddEntry(p, kTagOrvStretch, {1, 2}, {5, 1.06, 1.06, 0.1});
         AddEntry(p, kTagOrvStretch, {2, 2}, {9, 1.2, 1.2, 0});
         AddEntry(p, kTagOrvBend, {1, 2, 2}, {0.3, 180, 0, 0});
         SetAtomVdw(p, kTagOrvAtomVdw, 1, {1.5, 0.03});
         SetAtomVdw(p, kTagOrvAtomVdw, 2, {1.8, 0.05});
         *atoms = {Atom(1, -1.04, 0.19, 0.02, {1}, 0.1), Atom(2, 0, 0, 0, {0, 2}, -0.1),
                   Atom(2, 1.2, 0.03, -0.01, {1, 3}, -0.1), Atom(1, 2.24, 0.05, 0.18, {2}, 0.1),
                   Atom(1, 0.4, 3.1, 0.5, {}, 0.0)};
       }},
      {"Orvel+, atomic charges", orvel},
      {"Orvel+, bond dipoles",
       with(orvel, [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) { o->orvelElectrostatics = 1; })},
      {"Orvel+, no electrostatics",
       with(orvel, [](ParameterFile*, std::vector<MmAtom>*, MmOptions* o) { o->orvelElectrostatics = 3; })},
      {"Orvel+, a pair-table line and a cubic stretch",
       with(orvel,
            [](ParameterFile* p, std::vector<MmAtom>*, MmOptions*) {
              AddEntry(p, kTagOrvPairVdw, {1, 2}, {3.1, 0.041});
              p->cubicStretch = -2.0;
            })},
      {"Orvel+, restraints beside the pairs",
       with(orvel, [](ParameterFile*, std::vector<MmAtom>*, MmOptions*) {})},
  };
  for (const Case& c : cases) {
    ParameterFile p;
    std::vector<MmAtom> atoms;
    MmOptions o;
    c.make(&p, &atoms, &o);
    std::vector<MmRestraint> restraints;
    if (std::string(c.what).find("restraints") != std::string::npos) {
      restraints = {{RestraintKind::Distance, {0, 5, 0, 0}, 3.0, {5.9, 0, 0}},
                    {RestraintKind::Torsion, {0, 1, 2, 3}, 0.5, {1.0, 0, 0}},
                    {RestraintKind::Tether, {7, 0, 0, 0}, 2.0, {0.5, 0.2, 1.1}}};
    }
    MmOptions onOpenMm = o;
    onOpenMm.openMmPairs = true;
    std::string error;
    auto ours = MmModel::Build(p, atoms, o, restraints, &error);
    ASSERT_TRUE(ours) << c.what << ": " << error;
    auto theirs = MmModel::Build(p, atoms, onOpenMm, restraints, &error);
    ASSERT_TRUE(theirs) << c.what << ": " << error;
    EXPECT_TRUE(ours->smallSystemKernels()) << c.what;
    EXPECT_EQ(ours->evaluatesWithoutOpenMm(), restraints.empty()) << c.what;
    EXPECT_FALSE(theirs->smallSystemKernels()) << c.what;
    // At the built positions and at moved ones.
    std::vector<double> xyz = Coordinates(atoms);
    for (int pass = 0; pass < 2; ++pass) {
      const SmallSystemComputed a = ComputeSmallSystem(*ours, xyz), b = ComputeSmallSystem(*theirs, xyz);
      ExpectSmallSystemClose(a, b, std::string(c.what) + (pass == 0 ? "" : ", moved"));
      for (size_t k = 0; k < xyz.size(); ++k) xyz[k] += 0.04 * std::sin(1.7 * static_cast<double>(k));
    }
  }
}

// A system under a cut-off keeps the path it had; OpenMM's system keeps every
// force, so that dynamics can step on its integrators where OpenMM computes
// the pairs.
TEST(MmSmallSystem, OnlySmallSystemsWithoutACutOffTakeTheSmallSystemKernels) {
  const BranchedMolecule m;
  MmOptions switched;
  switched.cutoff = CutoffKind::Switched, switched.innerCutoff = 3, switched.outerCutoff = 5;
  MmOptions onOpenMm;
  onOpenMm.openMmPairs = true;
  struct Case {
    const char* what;
    MmOptions options;
    bool smallSystemKernels, pairsOnOpenMm;
  };
  for (const Case& c : std::vector<Case>{{"no cut-off", MmOptions{}, true, false},
                                         {"switched cut-off: the cut-off pair kernel", switched, false, false},
                                         {"every force on OpenMM", onOpenMm, false, true}}) {
    std::string error;
    auto model = MmModel::Build(m.p, m.atoms, c.options, {}, &error);
    ASSERT_TRUE(model) << c.what << ": " << error;
    EXPECT_EQ(model->smallSystemKernels(), c.smallSystemKernels) << c.what;
    EXPECT_EQ(model->pairsOnOpenMm(), c.pairsOnOpenMm) << c.what;
  }
}

// An optimisation of the Orvel+ chain, taken to a tight gradient, reaches the
// minimum that it reaches with OpenMM's forces. (The paths part by rounding
// along the way: a looser limit stops each at another point near it.)
TEST(MmSmallSystem, OptimisationEndsAtTheMinimumOfOpenMmsForces) {
  SmallOrvelChain chain;
  std::vector<Vec3> start;
  for (const MmAtom& a : chain.atoms) start.push_back(a.position);
  struct Reached {
    double energy = 0;
    bool converged = false;
    std::vector<Vec3> positions;
  };
  auto optimise = [&](bool onOpenMm) {
    MmOptions o;
    o.openMmPairs = onOpenMm;
    std::string error;
    auto model = MmModel::Build(chain.p, chain.atoms, o, {}, &error);
    EXPECT_TRUE(model) << error;
    struct OneModel : EnergyModel {
      MmModel* model = nullptr;
      std::string Prepare(const Job&) override { return ""; }
      EnergyEvaluation Evaluate(const std::vector<Vec3>& x, RunReporter&) override {
        std::vector<double> xyz;
        for (const Vec3& p : x) xyz.insert(xyz.end(), p.begin(), p.end());
        EnergyEvaluation e;
        std::vector<double> g;
        std::string why;
        EXPECT_TRUE(model->Evaluate(xyz, &e.totalEnergy, &g, nullptr, &why)) << why;
        for (size_t i = 0; i < x.size(); ++i) e.gradient.push_back({g[3 * i], g[3 * i + 1], g[3 * i + 2]});
        return e;
      }
      std::unique_ptr<EnergyModel> Replicate(int) override { return nullptr; }
    } energy;
    energy.model = model.get();
    drivers::OptimizeSettings settings;
    settings.rmsGradient = 1e-4;
    settings.maxCycles = 20000;
    RunReporter reporter;
    Reached reached;
    EXPECT_EQ(drivers::Minimize(energy, start, std::vector<bool>(start.size(), true), settings, reporter,
                                [&](const RunStep& s) {
                                  if (!s.finished) return;
                                  reached.energy = s.energy.totalEnergy;
                                  reached.converged = s.converged;
                                  reached.positions = s.positions;
                                }),
              "");
    return reached;
  };
  const Reached ours = optimise(false), theirs = optimise(true);
  EXPECT_TRUE(ours.converged);
  EXPECT_TRUE(theirs.converged);
  EXPECT_NEAR(ours.energy, theirs.energy, 1e-9 * std::fabs(theirs.energy));
  ASSERT_EQ(ours.positions.size(), theirs.positions.size());
  for (size_t i = 0; i < ours.positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours.positions[i][k], theirs.positions[i][k], 1e-4) << i << " " << k;
  }
}

// The searches' case: n-decane typed and its Orvel+ set compiled by the
// workbench, its C-C-C-C torsions turned at random as the search turns them
// (seeded), and each start optimised as the search's runs are (Polak-Ribiere
// to an RMS gradient of 0.01): the small-system kernels end at the minima
// that OpenMM's forces end at, by energy and by torsion.
TEST(MmSmallSystem, DecaneStartsOptimiseToTheMinimaOfOpenMmsForces) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/quelmar-small-decane-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::string made = "/usr/bin/python3 '" + std::string(QUELMAR_TEST_DATA) +
                           "/../confsearch/oracle.py' kvn CCCCCCCCCC decane 7 '" + (root / "decane.kvn").string() + "'";
  const int status = std::system(made.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "RDKit (python3-rdkit) is not installed";
  ASSERT_EQ(status, 0) << made;
  fs::create_directories(root / "workbench");
  const std::string run = "open-file \"" + (root / "decane.kvn").string() +
                          "\"\ncalculation-method = molecular-mechanics\nmolecular-mechanics-method = orvel+\n"
                          "menu-build-calculate-types\nfile-format = kvn\nwrite-file \"" +
                          (root / "typed.kvn").string() + "\"\nmenu-setup-compile-parameter-file\n";
  ASSERT_EQ(testing::RunWorkbench(root / "workbench", run), 0) << "the workbench script failed";
  std::string error;
  auto parameters = ReadParameterFile(testing::CompiledParameterBytes(root / "workbench"), &error);
  ASSERT_TRUE(parameters) << error;
  const std::vector<MmAtom> atoms = testing::AtomsOfRecords(testing::ReadKvn(root / "typed.kvn", *parameters, "").atoms);
  fs::remove_all(root);
  ASSERT_EQ(atoms.size(), 32u);
  MmOptions o;
  o.orvelElectrostatics = 0;  // the charges of the bond increments, as a run sends them
  MmOptions onOpenMm = o;
  onOpenMm.openMmPairs = true;
  auto ours = MmModel::Build(*parameters, atoms, o, {}, &error);
  ASSERT_TRUE(ours) << error;
  auto theirs = MmModel::Build(*parameters, atoms, onOpenMm, {}, &error);
  ASSERT_TRUE(theirs) << error;
  ASSERT_TRUE(ours->evaluatesWithoutOpenMm());

  // The carbon chain in order, from the end carbon with one carbon neighbour.
  std::vector<int32_t> chain;
  for (int32_t i = 0; i < 32 && chain.empty(); ++i) {
    int carbons = 0;
    for (int32_t j : atoms[i].neighbours) carbons += atoms[j].atomicNumber == 6;
    if (atoms[i].atomicNumber == 6 && carbons == 1) chain.push_back(i);
  }
  while (chain.size() < 10) {
    for (int32_t j : atoms[chain.back()].neighbours) {
      if (atoms[j].atomicNumber == 6 && (chain.size() < 2 || j != chain[chain.size() - 2])) {
        chain.push_back(j);
        break;
      }
    }
  }
  // Turns the part beyond bond b-c (the side of c) about the bond.
  auto turn = [&](std::vector<Vec3>* x, int32_t b, int32_t c, double angle) {
    std::vector<int32_t> side{c};
    std::vector<bool> seen(atoms.size(), false);
    seen[b] = seen[c] = true;
    for (size_t k = 0; k < side.size(); ++k) {
      for (int32_t j : atoms[side[k]].neighbours) {
        if (!seen[j]) seen[j] = true, side.push_back(j);
      }
    }
    const Vec3 p = (*x)[b];
    Vec3 u{(*x)[c][0] - p[0], (*x)[c][1] - p[1], (*x)[c][2] - p[2]};
    const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& v : u) v /= l;
    const double cs = std::cos(angle), sn = std::sin(angle);
    for (int32_t a : side) {
      const Vec3 r{(*x)[a][0] - p[0], (*x)[a][1] - p[1], (*x)[a][2] - p[2]};
      const double d = u[0] * r[0] + u[1] * r[1] + u[2] * r[2];
      const Vec3 cr{u[1] * r[2] - u[2] * r[1], u[2] * r[0] - u[0] * r[2], u[0] * r[1] - u[1] * r[0]};
      for (int k = 0; k < 3; ++k) (*x)[a][k] = p[k] + r[k] * cs + cr[k] * sn + u[k] * d * (1 - cs);
    }
  };
  auto torsion = [](const std::vector<Vec3>& x, int32_t a, int32_t b, int32_t c, int32_t d) {
    auto sub = [](const Vec3& p, const Vec3& q) { return Vec3{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
    auto cross = [](const Vec3& p, const Vec3& q) {
      return Vec3{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    };
    auto dot = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    const Vec3 b1 = sub(x[b], x[a]), b2 = sub(x[c], x[b]), b3 = sub(x[d], x[c]);
    const Vec3 n1 = cross(b1, b2), n2 = cross(b2, b3);
    return std::atan2(std::sqrt(dot(b2, b2)) * dot(b1, n2), dot(n1, n2)) * 180 / 3.14159265358979323846;
  };
  struct ModelEnergyOf : EnergyModel {
    MmModel* model = nullptr;
    std::string Prepare(const Job&) override { return ""; }
    EnergyEvaluation Evaluate(const std::vector<Vec3>& x, RunReporter&) override {
      std::vector<double> xyz, g;
      for (const Vec3& p : x) xyz.insert(xyz.end(), p.begin(), p.end());
      EnergyEvaluation e;
      std::string why;
      EXPECT_TRUE(model->Evaluate(xyz, &e.totalEnergy, &g, nullptr, &why)) << why;
      for (size_t i = 0; i < x.size(); ++i) e.gradient.push_back({g[3 * i], g[3 * i + 1], g[3 * i + 2]});
      return e;
    }
    std::unique_ptr<EnergyModel> Replicate(int) override { return nullptr; }
  };
  auto optimise = [&](MmModel& model, const std::vector<Vec3>& start) {
    ModelEnergyOf energy;
    energy.model = &model;
    drivers::OptimizeSettings settings;
    settings.rmsGradient = 0.01;
    settings.maxCycles = 1000;
    RunReporter reporter;
    RunStep last;
    EXPECT_EQ(drivers::Minimize(energy, start, std::vector<bool>(start.size(), true), settings, reporter,
                                [&](const RunStep& s) {
                                  if (s.finished) last = s;
                                }),
              "");
    EXPECT_TRUE(last.converged);
    return last;
  };
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> angle(-3.14159265358979323846, 3.14159265358979323846);
  for (int start = 0; start < 6; ++start) {
    std::vector<Vec3> x;
    for (const MmAtom& a : atoms) x.push_back(a.position);
    for (size_t k = 1; k + 2 < chain.size(); ++k) {
      if (random() % 2 == 0) turn(&x, chain[k], chain[k + 1], angle(random));
    }
    const RunStep a = optimise(*ours, x), b = optimise(*theirs, x);
    EXPECT_NEAR(a.energy.totalEnergy, b.energy.totalEnergy, 1e-3) << "start " << start;
    for (size_t k = 0; k + 3 < chain.size(); ++k) {
      const double ta = torsion(a.positions, chain[k], chain[k + 1], chain[k + 2], chain[k + 3]);
      const double tb = torsion(b.positions, chain[k], chain[k + 1], chain[k + 2], chain[k + 3]);
      EXPECT_NEAR(std::remainder(ta - tb, 360.0), 0.0, 1.0) << "start " << start << ", torsion " << k;
    }
  }
}

}  // namespace
}  // namespace engine::mm
