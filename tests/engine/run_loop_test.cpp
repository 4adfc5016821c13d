// The server's run loop over a back end and its roles: a run the method
// does not offer, or whose role the back end lacks, is refused by name
// before any block goes out, never run by another driver; a molecular-
// mechanics run reports no status text of its own (the workbench writes it).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/backend/reference_well.h"
#include "engine/server/run_loop.h"
#include "protocol/catalogue.h"
#include "protocol/wire/framing.h"

namespace engine {
namespace {

// Three atoms near their wells, as a molecular-mechanics job of a kind.
Job ReferenceJob(protocol::wire::CalculationType type) {
  Job job;
  job.calculationMethod = protocol::catalogue::kMechanics;
  job.run.calculationType = static_cast<int32_t>(type);
  job.run.maxCycles = 5;
  job.run.dataFrequency = 1;
  job.run.heatTime = job.run.coolTime = 0;
  job.run.runTime = 0.002;
  job.run.timeStep = 0.001;
  if (type == protocol::wire::CalculationType::MonteCarlo) {
    // Sweeps, and the largest trial move (Å).
    job.run.runTime = 2;
    job.run.timeStep = 0.05;
  }
  for (int32_t i = 0; i < 3; ++i) {
    JobAtom a;
    a.number = i;
    a.atomicNumber = 6;
    a.mass = 12;
    a.position = ReferenceWellCentre(size_t(i));
    a.position[1] = 0.1;
    job.atoms.push_back(a);
  }
  return job;
}

struct Outcome {
  std::string why;
  size_t blocks = 0;
  std::vector<std::string> statuses;
};

Outcome RunOn(BackEnd& backEnd, const Job& job) {
  struct Recorder : RunReporter {
    std::vector<std::string> statuses;
    void Status(const std::string& text) override { statuses.push_back(text); }
  } reporter;
  Outcome out;
  out.why = RunJob(backEnd, job, reporter, [&](int32_t, const std::vector<uint8_t>&) {
    ++out.blocks;
    return true;
  });
  out.statuses = reporter.statuses;
  return out;
}

BackEnd ReferenceBackEnd() {
  RegisterReferenceBackEnd();
  std::optional<BackEnd> made =
      MakeBackEnd(*protocol::catalogue::FindMethod(protocol::catalogue::kMechanics, -1, 1), kReferenceBackEndName);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

TEST(RunLoop, ABackEndWithoutTheRoleARunNeedsIsRefusedByName) {
  struct Case {
    const char* what;
    protocol::wire::CalculationType type;
    std::function<void(BackEnd&)> remove;
    const char* named;
  };
  const Case cases[] = {
      {"optimisation", protocol::wire::CalculationType::Optimization, [](BackEnd& b) { b.optimization.reset(); },
       "has no optimiser for geometry optimisation"},
      {"dynamics", protocol::wire::CalculationType::MolecularDynamics, [](BackEnd& b) { b.dynamics.reset(); },
       "has no dynamics for molecular dynamics"},
      {"Monte Carlo", protocol::wire::CalculationType::MonteCarlo, [](BackEnd& b) { b.dynamics.reset(); },
       "has no dynamics for Monte Carlo"},
      {"vibrations", protocol::wire::CalculationType::Vibrations, [](BackEnd& b) { b.vibrations.reset(); },
       "has no vibrational analysis for vibrations"},
  };
  for (const Case& c : cases) {
    BackEnd whole = ReferenceBackEnd();
    const Outcome ran = RunOn(whole, ReferenceJob(c.type));
    EXPECT_EQ(ran.why, "") << c.what;
    EXPECT_GT(ran.blocks, 0u) << c.what;
    EXPECT_TRUE(ran.statuses.empty()) << "molecular mechanics: the workbench writes the status";
    BackEnd lacking = ReferenceBackEnd();
    c.remove(lacking);
    const Outcome refused = RunOn(lacking, ReferenceJob(c.type));
    EXPECT_NE(refused.why.find(c.named), std::string::npos) << c.what << ": " << refused.why;
    EXPECT_NE(refused.why.find("molecular mechanics"), std::string::npos) << refused.why;
    EXPECT_EQ(refused.blocks, 0u) << c.what;
  }
}

// Molecular mechanics searches no transition states, and no method runs a
// kind the catalogue does not know.
TEST(RunLoop, ARunTheMethodDoesNotOfferIsRefusedByName) {
  struct Case {
    int32_t kind;
    const char* named;
  };
  const Case cases[] = {
      {static_cast<int32_t>(protocol::wire::CalculationType::TransitionStateEigenvector),
       "molecular mechanics cannot compute transition state (eigenvector following)"},
      {static_cast<int32_t>(protocol::wire::CalculationType::TransitionStateSynchronous),
       "molecular mechanics cannot compute transition state (synchronous transit)"},
      {3, "molecular mechanics cannot compute run"},
      {0x200 | 200, "molecular mechanics cannot compute run"},
  };
  for (const Case& c : cases) {
    BackEnd b = ReferenceBackEnd();
    Job job = ReferenceJob(protocol::wire::CalculationType::SinglePoint);
    job.run.calculationType = c.kind;
    const Outcome refused = RunOn(b, job);
    EXPECT_EQ(refused.why, c.named) << c.kind;
    EXPECT_EQ(refused.blocks, 0u) << c.kind;
  }
}

}  // namespace
}  // namespace engine
