// The restraint terms every method other than molecular mechanics gets on
// top of its energy: each kind's energy k d² at a geometry whose value is
// known, its gradient against finite differences, a torsion's difference
// taken the short way round, and an optimisation over a method without
// restraints of its own ending at the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/drivers/optimizers.h"
#include "engine/drivers/restraint_terms.h"

namespace engine::drivers::restraint_terms_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A zigzag of four atoms: 1.5 Å bonds, angles of 110 degrees, torsion 60.
std::vector<Vec3> Chain() {
  return {{1.2, -0.8, 0.3}, {0.0, 0.0, 0.0}, {1.1, 1.0, 0.1}, {0.7, 2.2, 1.0}};
}

double DistanceOf(const std::vector<Vec3>& p, int a, int b) {
  return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1], p[a][2] - p[b][2]);
}

RestraintTerm Term(int32_t kind, std::array<int32_t, 4> atoms, double k, Vec3 target) {
  RestraintTerm t;
  t.kind = kind;
  t.atoms = atoms;
  t.forceConstant = k;
  t.target = target;
  return t;
}

// The restraint record as the workbench sends it.
JobRestraint Record(const RestraintTerm& t) {
  JobRestraint r;
  r.kind = t.kind;
  std::memcpy(r.bytes.data(), &t.kind, 4);
  std::memcpy(r.bytes.data() + 4, t.atoms.data(), 16);
  std::memcpy(r.bytes.data() + 24, &t.forceConstant, 8);
  std::memcpy(r.bytes.data() + 32, t.target.data(), 24);
  return r;
}

TEST(RestraintTerms, EachKindsEnergyAndItsGradient) {
  const std::vector<Vec3> p = Chain();
  // The values measured here by other means: the angle at atom 1 from the
  // cosine, the torsion from the workbench's convention.
  const Vec3 u{p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]};
  const Vec3 v{p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
  const double angle =
      std::acos((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (DistanceOf(p, 0, 1) * DistanceOf(p, 2, 1)));
  struct Case {
    const char* what;
    RestraintTerm term;
    double deviation;  // of the value from the target
  };
  const Case cases[] = {
      {"a tether", Term(0, {2, 0, 0, 0}, 7, {1.0, 1.0, 0.1}), std::hypot(0.1, 0.0, 0.0)},
      {"a distance", Term(1, {0, 2, 0, 0}, 5000, {2.5, 0, 0}), DistanceOf(p, 0, 2) - 2.5},
      {"an angle", Term(2, {0, 1, 2, 0}, 125, {100 * kPi / 180, 0, 0}), angle - 100 * kPi / 180},
      {"a torsion", Term(3, {0, 1, 2, 3}, 16, {0.5, 0, 0}), 0},
  };
  for (const Case& c : cases) {
    std::vector<Vec3> gradient(p.size(), Vec3{0, 0, 0});
    const double e = AddRestraintTerms({c.term}, p, &gradient);
    if (c.term.kind != 3) EXPECT_NEAR(e, c.term.forceConstant * c.deviation * c.deviation, 1e-9) << c.what;
    EXPECT_GT(e, 0) << c.what;
    constexpr double h = 1e-6;
    for (size_t a = 0; a < p.size(); ++a) {
      for (int k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = p, minus = p;
        plus[a][k] += h;
        minus[a][k] -= h;
        const double numeric = (AddRestraintTerms({c.term}, plus, nullptr) - AddRestraintTerms({c.term}, minus, nullptr)) / (2 * h);
        EXPECT_NEAR(gradient[a][k], numeric, 1e-4 * std::max(1.0, std::abs(numeric))) << c.what << " atom " << a << " axis " << k;
      }
    }
  }
}

TEST(RestraintTerms, ATorsionIsPulledTheShortWayRoundAndSignedAsTheWorkbenchMeasures) {
  // Atoms 0 and 3 on either side of the 1-2 axis, turned by +30 degrees:
  // looking from 1 to 2, the far atom is turned clockwise from the near one.
  const double turn = 30 * kPi / 180;
  const std::vector<Vec3> p = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1.5}, {std::cos(turn), std::sin(turn), 1.5}};
  struct Case {
    double target;  // degrees
    double deviation;
  };
  for (const Case& c : {Case{30, 0}, Case{20, 10}, Case{-170, -160}, Case{-150, 180}, Case{170, -140}}) {
    const double k = 2;
    const double e = AddRestraintTerms({Term(3, {0, 1, 2, 3}, k, {c.target * kPi / 180, 0, 0})}, p, nullptr);
    const double d = c.deviation * kPi / 180;
    EXPECT_NEAR(e, k * d * d, 1e-9) << "target " << c.target;
  }
}

TEST(RestraintTerms, RecordsOfTheJobAreReadAndBadOnesRefusedByName) {
  Job job;
  job.atoms.resize(3);
  job.restraints.push_back(Record(Term(1, {0, 2, 0, 0}, 50, {2.5, 0, 0})));
  std::string why;
  std::vector<RestraintTerm> terms = RestraintTermsOfJob(job, &why);
  ASSERT_EQ(why, "");
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].atoms[1], 2);
  EXPECT_EQ(terms[0].forceConstant, 50);
  EXPECT_EQ(terms[0].target[0], 2.5);
  job.restraints.push_back(Record(Term(2, {0, 1, 3, 0}, 50, {2, 0, 0})));
  EXPECT_TRUE(RestraintTermsOfJob(job, &why).empty());
  EXPECT_EQ(why, "a restraint names atom 4, which is not in the system");
}

// A method with no energy of its own: whatever the restrained model answers
// is the restraints'.
class FlatModel : public EnergyModel {
 public:
  std::string Prepare(const Job&) override { return ""; }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& positions, RunReporter&) override {
    EnergyEvaluation e;
    e.totalEnergy = -10;
    e.gradient.assign(positions.size(), Vec3{0, 0, 0});
    return e;
  }
};

TEST(RestraintTerms, AnOptimisationOverTheRestrainedModelEndsAtTheTarget) {
  Job job;
  for (const Vec3& at : Chain()) {
    JobAtom a;
    a.number = static_cast<int32_t>(job.atoms.size());
    a.atomicNumber = 6;
    a.mass = 12;
    a.position = at;
    job.atoms.push_back(a);
  }
  job.run.maxCycles = 200;
  job.run.rmsGradient = 0.001;
  job.run.dataFrequency = 1000;
  job.run.optimizer = 2;
  job.restraints.push_back(Record(Term(1, {0, 3, 0, 0}, 500, {3.2, 0, 0})));
  FlatModel flat;
  RestrainedEnergyModel model(&flat);
  ASSERT_EQ(model.Prepare(job), "");
  RunReporter reporter;
  RunStep last;
  const std::string why = Optimizer().Optimize(model, job, reporter, [&](const RunStep& s) { last = s; });
  ASSERT_EQ(why, "");
  ASSERT_TRUE(last.finished);
  EXPECT_TRUE(last.converged);
  EXPECT_NEAR(DistanceOf(last.positions, 0, 3), 3.2, 1e-4);
  EXPECT_NEAR(last.energy.totalEnergy, -10, 1e-6);
}

}  // namespace
}  // namespace engine::drivers::restraint_terms_test
