// The SCF of CNDO/2, INDO and MINDO/3 on the options a new document starts
// with (50 iterations, no accelerator): it converges where the accelerated
// one does, to the same energy; and an SCF that does not converge inside an
// optimisation or a Hessian is reported as what it is.
#include <gtest/gtest.h>

#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"
#include "engine/semiempirical/mindo3.h"
#include "engine/semiempirical/zdo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;

using testing::kCndo;
using testing::kIndo;
using testing::kMindo3;

// Formaldehyde as a structure builder lays it out: not symmetric, its bonds a
// little off their minimum.
Molecule BuiltFormaldehyde() {
  return {"built formaldehyde",
          {6, 8, 1, 1},
          {{-0.0121, 0.0023, -0.0001}, {1.1906, -0.2280, 0.0089}, {-0.7645, -0.8024, -0.0051}, {-0.4140, 1.0281, -0.0037}}};
}

// The options a new document starts with.
QuantumSystem Defaults(const Molecule& m) {
  QuantumSystem s;
  s.atomicNumbers = m.elements;
  s.scfConvergence = 0.01;
  s.scfIterations = 50;
  s.accelerate = false;
  return s;
}

QuantumResult Compute(int32_t method, const QuantumSystem& system, const Molecule& m) {
  return method == kMindo3 ? ComputeMindo3(ShippedParameters(method), system, m.positions)
                           : ComputeZdo(ShippedParameters(method), system, m.positions);
}

TEST(ScfConvergence, PlainIterationsOnTheDefaultsReachTheAcceleratedEnergy) {
  for (const Molecule& m : {BuiltFormaldehyde(), testing::Formaldehyde(), testing::Water(), testing::BuiltBenzene()})
    for (int32_t method : {kCndo, kIndo, kMindo3}) {
      QuantumSystem plain = Defaults(m), accelerated = Defaults(m);
      accelerated.accelerate = true;
      const QuantumResult p = Compute(method, plain, m), a = Compute(method, accelerated, m);
      ASSERT_EQ(a.error, "") << MethodName(method) << " " << m.name;
      EXPECT_EQ(p.error, "") << MethodName(method) << " " << m.name;
      EXPECT_NEAR(p.energy, a.energy, 0.02) << MethodName(method) << " " << m.name;
      ASSERT_EQ(p.charges.size(), a.charges.size());
      for (size_t i = 0; i < p.charges.size(); ++i)
        EXPECT_NEAR(p.charges[i], a.charges[i], 1e-4) << MethodName(method) << " " << m.name << " atom " << i + 1;
    }
}

// Three iterations are too few: the optimisation and the Hessian stop with
// the method's own message, not with a guess that atoms overlap.
TEST(ScfConvergence, AnScfThatDoesNotConvergeIsReportedAsSuchByTheDrivers) {
  const Molecule m = BuiltFormaldehyde();
  for (int32_t method : {kCndo, kMindo3}) {
    QuantumSystem system = Defaults(m);
    system.scfIterations = 3;
    SemiEmpiricalEnergyModel model(method, std::make_shared<SharedState>());
    ASSERT_EQ(model.Prepare(ShippedParameters(method), system), "");
    const std::string expected = MethodName(method) + ": the SCF did not converge in 3 iterations";
    QuietReporter reporter;
    const std::vector<bool> moving(m.elements.size(), true);
    EXPECT_EQ(drivers::Minimize(model, m.positions, moving, drivers::OptimizeSettings{}, reporter,
                                [](const RunStep&) {}),
              expected)
        << MethodName(method);
    drivers::Hessian hessian;
    EXPECT_EQ(drivers::FiniteDifferenceHessian(model, m.positions, moving, 1e-3, 2, reporter, &hessian), expected)
        << MethodName(method);
  }
}

}  // namespace
}  // namespace engine::se
