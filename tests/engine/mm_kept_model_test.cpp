// The server's kept model: a job that differs from the last one only in its
// coordinates computes on the last job's model, with the energies and
// gradients of a model built anew; any other difference builds anew.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/mm/mm_model.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using testing::BranchedMolecule;
using testing::Coordinates;

// The molecule moved: each atom shifted by its own small step, and the whole
// turned a little, so that no pair keeps its distance.
std::vector<MmAtom> MovedAtoms(std::vector<MmAtom> atoms, double by) {
  for (size_t i = 0; i < atoms.size(); ++i) {
    auto& r = atoms[i].position;
    const double x = r[0], y = r[1];
    r[0] = x * std::cos(by) - y * std::sin(by) + 0.07 * by * static_cast<double>(i % 3);
    r[1] = x * std::sin(by) + y * std::cos(by) - 0.05 * by * static_cast<double>(i % 2);
    r[2] += 0.03 * by * static_cast<double>(i);
  }
  return atoms;
}

struct Computed {
  double energy = 0;
  std::vector<double> gradient;
  TermEnergies terms{};
};

Computed ComputeOn(MmModel& model, const std::vector<MmAtom>& atoms, bool withTerms) {
  Computed c;
  std::string error;
  EXPECT_TRUE(model.Evaluate(Coordinates(atoms), &c.energy, &c.gradient, withTerms ? &c.terms : nullptr, &error))
      << error;
  return c;
}

void ExpectSameBits(const Computed& kept, const Computed& fresh, const std::string& what) {
  EXPECT_EQ(kept.energy, fresh.energy) << what;
  EXPECT_EQ(kept.gradient, fresh.gradient) << what;
  for (int t = 0; t < kTermCount; ++t) EXPECT_EQ(kept.terms[t], fresh.terms[t]) << what << ", term " << t;
}

// Without a cut-off (OpenMM computes every pair) and under a switched one in
// a periodic box (our own pair kernel with its neighbour list, which the last
// job left built at other coordinates).
TEST(MmKeptModel, SecondJobAtOtherCoordinatesComputesAsANewModel) {
  struct Case {
    const char* what;
    MmOptions options;
  };
  MmOptions plain;
  MmOptions switched;
  switched.cutoff = CutoffKind::Switched;
  switched.innerCutoff = 3;
  switched.outerCutoff = 5;
  switched.periodic = true;
  switched.box = {12, 12, 12};
  MmOptions cpu;
  cpu.platform = MmOptions::Platform::Cpu;
  cpu.threads = 1;
  const std::vector<Case> cases = {{"no cut-off", plain}, {"switched cut-off in a box", switched}, {"CPU platform", cpu}};
  const BranchedMolecule m;
  const auto parameters = std::make_shared<const ParameterFile>(m.p);
  for (const Case& c : cases) {
    std::string error;
    bool reused = true;
    std::shared_ptr<MmModel> first = MmModel::BuildOrReuse(parameters, m.atoms, c.options, {}, &error, &reused);
    ASSERT_TRUE(first) << c.what << ": " << error;
    EXPECT_FALSE(reused) << c.what;
    ComputeOn(*first, m.atoms, false);
    ComputeOn(*first, m.atoms, true);
    first.reset();  // the first job is over

    for (double by : {0.05, 0.3}) {
      const std::vector<MmAtom> moved = MovedAtoms(m.atoms, by);
      std::shared_ptr<MmModel> kept = MmModel::BuildOrReuse(parameters, moved, c.options, {}, &error, &reused);
      ASSERT_TRUE(kept) << c.what << ": " << error;
      EXPECT_TRUE(reused) << c.what;
      std::unique_ptr<MmModel> fresh = MmModel::Build(*parameters, moved, c.options, {}, &error);
      ASSERT_TRUE(fresh) << c.what << ": " << error;
      const std::string what = std::string(c.what) + ", moved by " + std::to_string(by);
      ExpectSameBits(ComputeOn(*kept, moved, false), ComputeOn(*fresh, moved, false), what);
      ExpectSameBits(ComputeOn(*kept, moved, true), ComputeOn(*fresh, moved, true), what + " with terms");
      // The kept model's own copies (for other threads) are at the new
      // coordinates too.
      std::unique_ptr<MmModel> copy = kept->Clone(1);
      ASSERT_TRUE(copy) << what;
      ExpectSameBits(ComputeOn(*copy, moved, false), ComputeOn(*fresh, moved, false), what + ", a copy");
    }
  }
}

// Any difference but the coordinates builds a new model, which computes the
// changed system; the job after it keeps that one.
TEST(MmKeptModel, AnyOtherDifferenceBuildsANewModel) {
  const BranchedMolecule m;
  const auto parameters = std::make_shared<const ParameterFile>(m.p);
  struct Case {
    const char* what;
    void (*change)(std::vector<MmAtom>&, MmOptions&, std::vector<MmRestraint>&);
  };
  const std::vector<Case> cases = {
      {"a charge", [](auto& a, auto&, auto&) { a[0].charge += 0.01; }},
      {"a type", [](auto& a, auto&, auto&) { a[7].type = 3; }},
      {"a mass", [](auto& a, auto&, auto&) { a[2].mass = 2.014; }},
      {"a fixed atom", [](auto& a, auto&, auto&) { a[3].fixed = true; }},
      {"a bond order", [](auto& a, auto&, auto&) { a[0].bondOrders = {1, 1, 1}; }},
      {"the dielectric", [](auto&, auto& o, auto&) { o.inverseDielectricScale = 0.5; }},
      {"the 1-4 van der Waals factor", [](auto&, auto& o, auto&) { o.vdw14Scale = 1.0; }},
      {"the 1-4 electrostatic factor", [](auto&, auto& o, auto&) { o.electrostatic14Scale = 1.0; }},
      {"the distance-dependent dielectric", [](auto&, auto& o, auto&) { o.distanceDependentDielectric = true; }},
      {"the components", [](auto&, auto& o, auto&) { o.components = 0x7; }},
      {"a cut-off", [](auto&, auto& o, auto&) {
         o.cutoff = CutoffKind::Shifted;
         o.outerCutoff = 4;
       }},
      {"a restraint", [](auto&, auto&, auto& r) {
         MmRestraint d;
         d.atoms = {0, 7, 0, 0};
         d.forceConstant = 5;
         d.target = {3.5, 0, 0};
         r.push_back(d);
       }},
  };
  for (const Case& c : cases) {
    std::string error;
    bool reused = false;
    // The unchanged system is the kept one.
    ASSERT_TRUE(MmModel::BuildOrReuse(parameters, m.atoms, {}, {}, &error, &reused)) << error;
    std::vector<MmAtom> atoms = m.atoms;
    MmOptions options;
    std::vector<MmRestraint> restraints;
    c.change(atoms, options, restraints);
    std::shared_ptr<MmModel> changed = MmModel::BuildOrReuse(parameters, atoms, options, restraints, &error, &reused);
    ASSERT_TRUE(changed) << c.what << ": " << error;
    EXPECT_FALSE(reused) << c.what;
    std::unique_ptr<MmModel> fresh = MmModel::Build(*parameters, atoms, options, restraints, &error);
    ASSERT_TRUE(fresh) << c.what << ": " << error;
    ExpectSameBits(ComputeOn(*changed, atoms, true), ComputeOn(*fresh, atoms, true), c.what);
    changed.reset();
    EXPECT_TRUE(MmModel::BuildOrReuse(parameters, atoms, options, restraints, &error, &reused)) << error;
    EXPECT_TRUE(reused) << c.what << ": the job after it keeps it";
  }
  // Another parameter file of the same content is another file.
  bool reused = true;
  std::string error;
  ASSERT_TRUE(MmModel::BuildOrReuse(parameters, m.atoms, {}, {}, &error, &reused)) << error;
  const auto other = std::make_shared<const ParameterFile>(m.p);
  ASSERT_TRUE(MmModel::BuildOrReuse(other, m.atoms, {}, {}, &error, &reused)) << error;
  EXPECT_FALSE(reused);
}

// A job whose coordinates cannot be computed is refused on the kept model as
// on a new one, and a model still in use by a job is not handed to another.
TEST(MmKeptModel, RefusesOverlapsAndIsNotShared) {
  const BranchedMolecule m;
  const auto parameters = std::make_shared<const ParameterFile>(m.p);
  std::string error;
  bool reused = false;
  std::shared_ptr<MmModel> held = MmModel::BuildOrReuse(parameters, m.atoms, {}, {}, &error, &reused);
  ASSERT_TRUE(held) << error;
  std::shared_ptr<MmModel> second = MmModel::BuildOrReuse(parameters, m.atoms, {}, {}, &error, &reused);
  ASSERT_TRUE(second) << error;
  EXPECT_FALSE(reused);
  EXPECT_NE(held, second);
  held.reset();
  second.reset();

  std::vector<MmAtom> overlapping = m.atoms;
  overlapping[7].position = overlapping[2].position;
  EXPECT_FALSE(MmModel::BuildOrReuse(parameters, overlapping, {}, {}, &error, &reused));
  std::string fresh;
  EXPECT_FALSE(MmModel::Build(*parameters, overlapping, {}, {}, &fresh));
  EXPECT_EQ(error, fresh);
  overlapping[7].position[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(MmModel::BuildOrReuse(parameters, overlapping, {}, {}, &error, &reused));
  EXPECT_NE(error.find("no valid position"), std::string::npos) << error;
}

}  // namespace
}  // namespace engine::mm
