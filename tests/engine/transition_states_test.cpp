// The transition-state searches on a model surface with a known saddle:
// per atom a double well along x, (x² - 1)² + 2 y² + 0.5 z², whose minima
// are at x = ±1 and whose saddle is the origin (energy 1). Eigenvector
// following climbs the chosen mode to the saddle and descends the others,
// the highest point of the line between the minima is its middle, fixed
// atoms stay, and a search that runs out of cycles says it did not converge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/drivers/transition_states.h"

namespace engine::drivers {
namespace {

class DoubleWell : public EnergyModel {
 public:
  std::string Prepare(const Job&) override { return ""; }
  EnergyEvaluation Evaluate(const std::vector<Vec3>& p, RunReporter&) override {
    ++evaluations;
    EnergyEvaluation e;
    e.gradient.resize(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const double x = p[i][0], y = p[i][1], z = p[i][2];
      e.totalEnergy += (x * x - 1) * (x * x - 1) + 2 * y * y + 0.5 * z * z;
      e.gradient[i] = {4 * x * (x * x - 1), 4 * y, z};
    }
    return e;
  }
  int evaluations = 0;
};

struct Steps {
  std::vector<RunStep> all;
  StepSink Sink() {
    return [this](const RunStep& s) { all.push_back(s); };
  }
};

TEST(TransitionStates, FollowingTheChosenModeReachesTheSaddle) {
  struct Case {
    const char* what;
    Vec3 start;
    std::vector<Vec3> guide;
  };
  const Case cases[] = {
      // Near the saddle the lowest curvature is the negative one along x.
      {"lowest mode", {0.3, 0.2, -0.1}, {}},
      // From the well's side the lowest mode is z: the guide chooses x.
      {"guided along x", {-0.8, 0.1, 0.1}, {{1, 0, 0}}},
      // A guide that is not one vector per atom guides nothing.
      {"guide of another length", {0.3, 0.2, -0.1}, {{0, 0, 1}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    DoubleWell model;
    RunReporter reporter;
    Steps steps;
    SaddleSettings settings;
    settings.rmsGradient = 1e-6;
    settings.maxCycles = 200;
    const std::string why = FollowToSaddle(model, {c.start}, {true}, c.guide, settings, reporter, steps.Sink());
    ASSERT_EQ(why, "") << c.what;
    ASSERT_FALSE(steps.all.empty()) << c.what;
    const RunStep& last = steps.all.back();
    EXPECT_TRUE(last.finished) << c.what;
    EXPECT_TRUE(last.converged) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(last.positions[0][k], 0.0, 1e-5) << c.what << " " << k;
    EXPECT_NEAR(last.energy.totalEnergy, 1.0, 1e-9) << c.what;
    EXPECT_EQ(last.evaluations, model.evaluations) << c.what << ": every evaluation is counted";
  }
}

// The line between the two minima peaks at its middle; following from
// there along the line is what the synchronous transit does.
TEST(TransitionStates, TheTransitLineFromMinimumToMinimumPeaksAtTheSaddle) {
  DoubleWell model;
  RunReporter reporter;
  const std::vector<Vec3> reactant = {{-1, 0, 0}, {-1, 0.5, 0}};
  const std::vector<Vec3> product = {{1, 0, 0}, {1, -0.5, 0}};
  const double f = HighestPointOnLine(model, reactant, product, reporter);
  EXPECT_NEAR(f, 0.5, 1e-4);
  Steps steps;
  SaddleSettings settings;
  settings.rmsGradient = 1e-6;
  std::vector<Vec3> middle = {{0, 0, 0}, {0, 0, 0}};
  std::vector<Vec3> tangent = {{2, 0, 0}, {2, -1, 0}};
  ASSERT_EQ(FollowToSaddle(model, middle, {true, true}, tangent, settings, reporter, steps.Sink()), "");
  EXPECT_NEAR(steps.all.back().energy.totalEnergy, 2.0, 1e-9) << "both atoms at the saddle";
}

// A fixed atom keeps its place, and a search of too few cycles ends
// finished but not converged.
TEST(TransitionStates, FixedAtomsStayAndTooFewCyclesDoNotConverge) {
  DoubleWell model;
  RunReporter reporter;
  Steps steps;
  SaddleSettings settings;
  settings.rmsGradient = 1e-8;
  settings.maxCycles = 2;
  const std::vector<Vec3> start = {{0.4, 0.3, 0.2}, {0.7, 0.1, 0.1}};
  ASSERT_EQ(FollowToSaddle(model, start, {true, false}, {}, settings, reporter, steps.Sink()), "");
  ASSERT_EQ(steps.all.size(), 2u) << "a report every cycle";
  const RunStep& last = steps.all.back();
  EXPECT_TRUE(last.finished);
  EXPECT_FALSE(last.converged);
  EXPECT_EQ(last.cycle, 2);
  EXPECT_EQ(last.positions[1], start[1]);
  EXPECT_NE(last.positions[0], start[0]);
}

// A stop asked for ends the search with its reason and no finished step.
TEST(TransitionStates, AStopEndsTheSearch) {
  class Stopping : public RunReporter {
   public:
    bool StopRequested() override { return true; }
  } reporter;
  DoubleWell model;
  Steps steps;
  EXPECT_NE(FollowToSaddle(model, {{0.3, 0, 0}}, {true}, {}, SaddleSettings{}, reporter, steps.Sink()), "");
  EXPECT_TRUE(steps.all.empty());
}

}  // namespace
}  // namespace engine::drivers
