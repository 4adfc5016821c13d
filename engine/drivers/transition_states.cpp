#include "engine/drivers/transition_states.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "engine/drivers/energy_failure.h"
#include "engine/drivers/optimizers.h"
#include "engine/drivers/vibrations.h"

namespace engine::drivers {
namespace {

constexpr double kFlatCurvature = 1e-3;  // kcal/(mol Å²)
constexpr double kHessianStep = 0.005;   // Å

std::vector<Vec3> Along(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double f) {
  std::vector<Vec3> x = a;
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k) x[i][k] = a[i][k] + f * (b[i][k] - a[i][k]);
  return x;
}

// The projector onto the coordinates orthogonal to the rigid translations
// and rotations of the atoms at `x` (all atoms moving).
Eigen::MatrixXd RigidMotionProjector(const std::vector<Vec3>& x) {
  const Eigen::Index n = static_cast<Eigen::Index>(3 * x.size());
  Vec3 centre{0, 0, 0};
  for (const Vec3& p : x)
    for (int k = 0; k < 3; ++k) centre[k] += p[k] / static_cast<double>(x.size());
  std::vector<Eigen::VectorXd> basis;
  for (int axis = 0; axis < 6; ++axis) {
    Eigen::VectorXd t = Eigen::VectorXd::Zero(n);
    for (size_t i = 0; i < x.size(); ++i) {
      const Eigen::Index r = static_cast<Eigen::Index>(3 * i);
      if (axis < 3) {
        t[r + axis] = 1;
        continue;
      }
      // The rotation about axis (axis - 3): e x (x_i - centre).
      const double d[3] = {x[i][0] - centre[0], x[i][1] - centre[1], x[i][2] - centre[2]};
      const int a = axis - 3, b = (a + 1) % 3, c = (a + 2) % 3;
      t[r + b] = -d[c];
      t[r + c] = d[b];
    }
    for (const Eigen::VectorXd& q : basis) t -= q.dot(t) * q;
    // A linear molecule has one rotation fewer.
    if (t.norm() > 1e-6) basis.push_back(t.normalized());
  }
  Eigen::MatrixXd p = Eigen::MatrixXd::Identity(n, n);
  for (const Eigen::VectorXd& q : basis) p -= q * q.transpose();
  return p;
}

SaddleSettings SettingsOf(const Job& job) {
  SaddleSettings s;
  s.maxCycles = job.run.maxCycles > 0 ? job.run.maxCycles : s.maxCycles;
  s.rmsGradient = job.run.rmsGradient > 0 ? job.run.rmsGradient : s.rmsGradient;
  s.reportEvery = std::max(1, job.run.dataFrequency);
  return s;
}

}  // namespace

std::string FollowToSaddle(EnergyModel& model, std::vector<Vec3> x, const std::vector<bool>& moving,
                           const std::vector<Vec3>& guide, const SaddleSettings& settings, RunReporter& reporter,
                           const StepSink& sink) {
  // The moving coordinates, in order.
  std::vector<int32_t> free;
  for (size_t i = 0; i < x.size(); ++i)
    if (moving[i])
      for (int k = 0; k < 3; ++k) free.push_back(static_cast<int32_t>(3 * i + k));
  const int32_t n = static_cast<int32_t>(free.size());
  Eigen::VectorXd followed;
  if (guide.size() == x.size() && n > 0) {
    followed.resize(n);
    for (int32_t r = 0; r < n; ++r) followed[r] = guide[free[r] / 3][free[r] % 3];
    if (followed.norm() > 0) followed.normalize();
  }
  RunStep step;
  int32_t evaluations = 0;
  double trust = settings.maxStep;  // Å, the largest move of one atom now
  double lastAlong = 0;             // the last step along the followed mode
  for (int32_t cycle = 1;; ++cycle) {
    if (reporter.StopRequested()) return "the run was stopped";
    step.energy = model.Evaluate(x, reporter);
    ++evaluations;
    if (!IsFiniteEvaluation(step.energy))
      return WhyNotFinite(model, "the energy is not finite: atoms overlap or the structure has broken apart");
    const double rms = MovingRmsGradient(step.energy.gradient, moving);
    step.positions = x;
    step.cycle = cycle;
    step.evaluations = evaluations;
    step.converged = rms <= settings.rmsGradient || n == 0;
    step.finished = step.converged || cycle >= settings.maxCycles;
    if (step.finished || cycle % settings.reportEvery == 0) sink(step);
    if (step.finished) return "";

    Hessian h;
    std::string why = FiniteDifferenceHessian(model, x, moving, kHessianStep, 1, reporter, &h);
    if (!why.empty()) return why;
    evaluations += 2 * n;
    Eigen::MatrixXd m(n, n);
    Eigen::VectorXd g(n);
    for (int32_t r = 0; r < n; ++r) {
      g[r] = step.energy.gradient[free[r] / 3][free[r] % 3];
      for (int32_t c = 0; c < n; ++c) m(r, c) = 0.5 * (h(free[r], free[c]) + h(free[c], free[r]));
    }
    // A free molecule: its translations and rotations leave the energy as it
    // is, but away from a stationary point (and with a noisy Hessian) their
    // curvature is not 0, and a step along them would be taken for a climb.
    // A model with an outside field or restraints is not such: its gradient
    // pushes or turns the whole.
    if (n == static_cast<int32_t>(3 * x.size()) && n >= 6) {
      const Eigen::MatrixXd p = RigidMotionProjector(x);
      const Eigen::VectorXd inner = p * g;
      if ((g - inner).norm() <= 1e-3 * g.norm() + 1e-6) {
        m = p * m * p;
        g = inner;
      }
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m);
    const Eigen::VectorXd& b = solver.eigenvalues();
    const Eigen::MatrixXd& v = solver.eigenvectors();
    // The mode to climb: the lowest curved one, or the one most like the
    // mode climbed before.
    int32_t up = -1;
    double best = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (std::abs(b[i]) < kFlatCurvature) continue;
      double score = followed.size() == n ? std::abs(v.col(i).dot(followed)) : (up < 0 ? 1.0 : 0.0);
      if (score > best) {
        best = score;
        up = i;
      }
    }
    Eigen::VectorXd dx = Eigen::VectorXd::Zero(n);
    for (int32_t i = 0; i < n; ++i) {
      if (std::abs(b[i]) < kFlatCurvature) continue;
      const double f = v.col(i).dot(g);
      const double root = std::sqrt(0.25 * b[i] * b[i] + f * f);
      // Uphill along the climbed mode, downhill along the others.
      const double denominator = i == up ? 0.5 * b[i] - root : 0.5 * b[i] + root;
      if (denominator != 0) dx -= (f / denominator) * v.col(i);
    }
    // A climb that turns back along the mode it followed stepped over the
    // top: the allowed step shrinks until it no longer does, and grows back
    // while the climb goes on in one direction.
    if (up >= 0) {
      const double along = v.col(up).dot(dx);
      const bool sameMode = followed.size() == n && std::abs(v.col(up).dot(followed)) > 0.5;
      const double previous = sameMode ? lastAlong * (v.col(up).dot(followed) < 0 ? -1.0 : 1.0) : 0.0;
      if (previous * along < 0)
        trust *= 0.5;
      else
        trust = std::min(settings.maxStep, trust * 1.25);
      lastAlong = along;
      followed = v.col(up);
    }
    double largest = 0;
    for (int32_t r = 0; r + 2 < n; r += 3) largest = std::max(largest, dx.segment(r, 3).norm());
    if (largest > trust) {
      dx *= trust / largest;
      lastAlong *= trust / largest;
    }
    for (int32_t r = 0; r < n; ++r) x[free[r] / 3][free[r] % 3] += dx[r];
  }
}

double HighestPointOnLine(EnergyModel& model, const std::vector<Vec3>& a, const std::vector<Vec3>& b,
                          RunReporter& reporter) {
  constexpr int kPoints = 20;
  int top = 0;
  double highest = -INFINITY;
  for (int p = 0; p <= kPoints; ++p) {
    double e = model.Evaluate(Along(a, b, double(p) / kPoints), reporter).totalEnergy;
    if (e > highest) {
      highest = e;
      top = p;
    }
  }
  // Golden sections inside the two intervals beside the highest point.
  double lo = std::max(0, top - 1) / double(kPoints), hi = std::min(kPoints, top + 1) / double(kPoints);
  const double r = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 30 && hi - lo > 1e-6; ++i) {
    double c = hi - r * (hi - lo), d = lo + r * (hi - lo);
    if (model.Evaluate(Along(a, b, c), reporter).totalEnergy > model.Evaluate(Along(a, b, d), reporter).totalEnergy)
      hi = d;
    else
      lo = c;
  }
  return 0.5 * (lo + hi);
}

std::string EigenvectorFollowing::Optimize(EnergyModel& model, const Job& job, RunReporter& reporter,
                                           const StepSink& sink) {
  return FollowToSaddle(model, job.Positions(), MovingAtoms(job), guide, SettingsOf(job), reporter, sink);
}

std::string SynchronousTransit::Optimize(EnergyModel& model, const Job& job, RunReporter& reporter,
                                         const StepSink& sink) {
  const size_t n = job.atoms.size();
  if (job.reactant.size() != n || job.product.size() != n)
    return "a synchronous transit needs the reactant and the product geometries of every atom";
  const std::vector<bool> moving = MovingAtoms(job);
  // Fixed atoms stay where the job has them.
  std::vector<Vec3> a = job.reactant, b = job.product;
  const std::vector<Vec3> here = job.Positions();
  for (size_t i = 0; i < n; ++i)
    if (!moving[i]) a[i] = b[i] = here[i];
  const double f = HighestPointOnLine(model, a, b, reporter);
  std::vector<Vec3> tangent(n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) tangent[i][k] = moving[i] ? b[i][k] - a[i][k] : 0;
  return FollowToSaddle(model, Along(a, b, f), moving, tangent, SettingsOf(job), reporter, sink);
}

std::string TransitionStates::Follow(EnergyModel& model, const Job& job, const std::vector<Vec3>& guide,
                                     RunReporter& reporter, const StepSink& sink) {
  EigenvectorFollowing following;
  following.guide = guide;
  return following.Optimize(model, job, reporter, sink);
}

std::string TransitionStates::Transit(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) {
  SynchronousTransit transit;
  return transit.Optimize(model, job, reporter, sink);
}

}  // namespace engine::drivers
