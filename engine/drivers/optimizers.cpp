#include "engine/drivers/optimizers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "engine/drivers/energy_failure.h"

namespace engine::drivers {
namespace {

// The atom flag bit of the job's selected atoms.
constexpr int32_t kSelectedFlag = 0x8;

const char* kOptimizerNotFinite = "the energy is not finite: atoms overlap or the structure has broken apart";

double MovingDot(const std::vector<Vec3>& a, const std::vector<Vec3>& b, const std::vector<bool>& moving) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (moving[i]) s += a[i][0] * b[i][0] + a[i][1] * b[i][1] + a[i][2] * b[i][2];
  }
  return s;
}

// The largest move of one atom along `d`.
double LargestMove(const std::vector<Vec3>& d, const std::vector<bool>& moving) {
  double m = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    if (moving[i]) m = std::max(m, std::sqrt(d[i][0] * d[i][0] + d[i][1] * d[i][1] + d[i][2] * d[i][2]));
  }
  return m;
}

std::vector<Vec3> Moved(const std::vector<Vec3>& x, const std::vector<Vec3>& d, double alpha,
                        const std::vector<bool>& moving) {
  std::vector<Vec3> out = x;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!moving[i]) continue;
    for (int k = 0; k < 3; ++k) out[i][k] += alpha * d[i][k];
  }
  return out;
}

class Minimizer {
 public:
  Minimizer(EnergyModel& model, std::vector<Vec3> x, const std::vector<bool>& moving, const OptimizeSettings& s,
            RunReporter& reporter)
      : model_(model), x_(std::move(x)), moving_(moving), s_(s), reporter_(reporter) {}

  std::string Run(const StepSink& sink) {
    e_ = Evaluate(x_);
    if (!IsFiniteEvaluation(e_)) return WhyNotFinite(model_, kOptimizerNotFinite);
    const int32_t every = std::max(1, s_.reportEvery);
    std::vector<Vec3> d, gPrev;
    double alpha = 0;  // last accepted step length along a unit move
    int32_t sinceRestart = 0;
    const int32_t restartEvery = std::max<int32_t>(10, 3 * CountMoving());
    // With no atom free to move nothing converges: the gradient of the system
    // is what it was, whatever the limit.
    const bool anyMoving = CountMoving() > 0;
    for (int32_t cycle = 1;; ++cycle) {
      if (reporter_.StopRequested()) return "the run was stopped";
      bool converged = anyMoving && MovingRmsGradient(e_.gradient, moving_) <= s_.rmsGradient;
      bool stuck = false;
      if (!converged && cycle <= s_.maxCycles && anyMoving) {
        if (s_.kind == OptimizerKind::BlockNewtonRaphson) {
          std::string why;
          stuck = !NewtonStep(&why);
          if (!why.empty()) return why;
        } else {
          // The search direction: the negative gradient, or for conjugate
          // gradients that plus beta times the previous direction.
          std::vector<Vec3> g = e_.gradient;
          std::vector<Vec3> dir(g.size(), Vec3{0, 0, 0});
          double beta = 0;
          if (s_.kind != OptimizerKind::SteepestDescent && !d.empty() && sinceRestart < restartEvery) {
            const double gg0 = MovingDot(gPrev, gPrev, moving_);
            if (gg0 > 0) {
              if (s_.kind == OptimizerKind::FletcherReeves) {
                beta = MovingDot(g, g, moving_) / gg0;
              } else {
                beta = std::max(0.0, (MovingDot(g, g, moving_) - MovingDot(g, gPrev, moving_)) / gg0);
              }
            }
          }
          for (size_t i = 0; i < g.size(); ++i) {
            if (!moving_[i]) continue;
            for (int k = 0; k < 3; ++k) dir[i][k] = -g[i][k] + (beta != 0 ? beta * d[i][k] : 0.0);
          }
          if (MovingDot(dir, g, moving_) >= 0) {  // not downhill: start again from the gradient
            for (size_t i = 0; i < g.size(); ++i) {
              for (int k = 0; k < 3; ++k) dir[i][k] = moving_[i] ? -g[i][k] : 0.0;
            }
            beta = 0;
          }
          sinceRestart = beta == 0 ? 1 : sinceRestart + 1;
          std::string why;
          if (!LineSearch(dir, &alpha, &why)) {
            if (!why.empty()) return why;
            if (beta != 0) {  // retry once along the gradient before giving up
              for (size_t i = 0; i < g.size(); ++i) {
                for (int k = 0; k < 3; ++k) dir[i][k] = moving_[i] ? -g[i][k] : 0.0;
              }
              sinceRestart = 1;
              stuck = !LineSearch(dir, &alpha, &why);
              if (!why.empty()) return why;
            } else {
              stuck = true;
            }
          }
          gPrev = std::move(g);
          d = std::move(dir);
        }
        converged = MovingRmsGradient(e_.gradient, moving_) <= s_.rmsGradient;
      }
      const bool last = converged || stuck || cycle >= s_.maxCycles || !anyMoving;
      if (last || cycle % every == 0) {
        RunStep step;
        step.positions = x_;
        step.energy = e_;
        step.cycle = cycle;
        step.evaluations = evaluations_;
        step.converged = converged;
        step.finished = last;
        sink(step);
      }
      if (last) {
        if (stuck && !converged) {
          reporter_.Log("the optimisation stopped: no lower energy along the search direction");
        }
        if (!anyMoving) reporter_.Log("the optimisation moved nothing: every atom of the run is fixed");
        return "";
      }
    }
  }

 private:
  EnergyEvaluation Evaluate(const std::vector<Vec3>& x) {
    ++evaluations_;
    return model_.Evaluate(x, reporter_);
  }

  int32_t CountMoving() const { return static_cast<int32_t>(std::count(moving_.begin(), moving_.end(), true)); }

  // A line search along `dir` for the conjugate-gradient and steepest-descent
  // steps: a step is taken when it lowers the energy enough (Armijo) and the
  // slope along `dir` has fallen to a tenth of its start (strong Wolfe), so
  // that the next conjugate direction is built on a near minimum of the line.
  // The first trial comes from the last accepted step; a too-short trial is
  // stretched, an interval that holds the minimum is narrowed by cubic
  // interpolation. No atom moves more than maxStep. When the tries run out,
  // the lowest point found that satisfied Armijo is taken.
  bool LineSearch(const std::vector<Vec3>& dir, double* alpha, std::string* why) {
    struct Point {
      double a = 0, f = 0, s = 0;
    };
    const double slope = MovingDot(e_.gradient, dir, moving_);
    const double longest = LargestMove(dir, moving_);
    if (!(slope < 0) || longest <= 0) return false;
    const double cap = s_.maxStep / longest;
    const double c1 = 1e-4, c2 = s_.kind == OptimizerKind::SteepestDescent ? 0.5 : 0.1;
    double a = *alpha > 0 && lastSlope_ < 0 ? *alpha * std::min(lastSlope_ / slope, 10.0) : 0.01 / longest;
    a = std::min(cap, std::max(a, 1e-12 / longest));
    lastSlope_ = slope;
    Point lo{0, e_.totalEnergy, slope}, hi;
    bool haveHi = false;
    bool haveBest = false;
    EnergyEvaluation best;
    std::vector<Vec3> bestX;
    double bestA = 0;
    for (int tries = 0; tries < 30; ++tries) {
      std::vector<Vec3> trial = Moved(x_, dir, a, moving_);
      EnergyEvaluation t = Evaluate(trial);
      if (!std::isfinite(t.totalEnergy)) {
        hi = {a, std::numeric_limits<double>::infinity(), 0};
        haveHi = true;
      } else {
        if (!IsFiniteEvaluation(t)) {
          *why = WhyNotFinite(model_, kOptimizerNotFinite);
          return false;
        }
        const double s = MovingDot(t.gradient, dir, moving_);
        if (t.totalEnergy > e_.totalEnergy + c1 * a * slope || t.totalEnergy >= lo.f) {
          hi = {a, t.totalEnergy, s};
          haveHi = true;
        } else {
          const bool flat = std::fabs(s) <= -c2 * slope;
          if (!haveBest || t.totalEnergy < best.totalEnergy) {
            best = std::move(t);
            bestX = std::move(trial);
            bestA = a;
            haveBest = true;
          }
          if (flat) break;
          if (s > 0) {  // past the minimum: it lies between here and lo
            hi = lo;
            haveHi = true;
          }
          lo = {a, best.totalEnergy, s};
          if (!haveHi) {
            if (a >= cap) break;  // still going down at the longest move allowed
            a = std::min(cap, 3.0 * a);
            continue;
          }
        }
      }
      // Narrow [lo, hi]: the minimum of the cubic through both ends' energies
      // and slopes, kept a tenth of the interval away from either end.
      const double width = hi.a - lo.a;
      if (std::fabs(width) * longest < 1e-10) break;
      double next = lo.a + 0.5 * width;
      if (std::isfinite(hi.f)) {
        const double d1 = lo.s + hi.s - 3 * (lo.f - hi.f) / (lo.a - hi.a);
        const double disc = d1 * d1 - lo.s * hi.s;
        if (disc >= 0) {
          const double d2 = (width > 0 ? 1.0 : -1.0) * std::sqrt(disc);
          const double denominator = hi.s - lo.s + 2 * d2;
          if (denominator != 0) next = hi.a - width * (hi.s + d2 - d1) / denominator;
        }
      }
      const double low = std::min(lo.a, hi.a) + 0.1 * std::fabs(width);
      const double high = std::max(lo.a, hi.a) - 0.1 * std::fabs(width);
      a = std::isfinite(next) ? std::clamp(next, low, high) : lo.a + 0.5 * width;
    }
    if (!haveBest) return false;
    x_ = std::move(bestX);
    e_ = std::move(best);
    *alpha = bestA;
    return true;
  }

  // One Newton-Raphson step with the 3x3 diagonal blocks of the Hessian, each
  // from central differences of the atom's own gradient; blocks that are not
  // positive definite take the absolute values of their eigenvalues. A step
  // that raises the energy is halved until it does not.
  bool NewtonStep(std::string* why) {
    const double h = 1e-4;
    const size_t n = x_.size();
    std::vector<Vec3> step(n, Vec3{0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
      if (!moving_[i]) continue;
      Eigen::Matrix3d block;
      for (int k = 0; k < 3; ++k) {
        std::vector<Vec3> plus = x_, minus = x_;
        plus[i][k] += h;
        minus[i][k] -= h;
        const EnergyEvaluation ep = Evaluate(plus), em = Evaluate(minus);
        if (!IsFiniteEvaluation(ep) || !IsFiniteEvaluation(em)) {
          *why = WhyNotFinite(model_, kOptimizerNotFinite);
          return false;
        }
        for (int r = 0; r < 3; ++r) block(r, k) = (ep.gradient[i][r] - em.gradient[i][r]) / (2 * h);
      }
      block = 0.5 * (block + block.transpose()).eval();
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(block);
      Eigen::Vector3d g(e_.gradient[i][0], e_.gradient[i][1], e_.gradient[i][2]);
      Eigen::Vector3d local = solver.eigenvectors().transpose() * g;
      for (int r = 0; r < 3; ++r) local[r] /= std::max(std::fabs(solver.eigenvalues()[r]), 1.0);
      const Eigen::Vector3d s = -(solver.eigenvectors() * local);
      const double len = s.norm();
      const double scale = len > s_.maxStep ? s_.maxStep / len : 1.0;
      for (int k = 0; k < 3; ++k) step[i][k] = s[k] * scale;
    }
    for (double a = 1.0; a > 1e-6; a *= 0.5) {
      const std::vector<Vec3> trial = Moved(x_, step, a, moving_);
      EnergyEvaluation t = Evaluate(trial);
      if (IsFiniteEvaluation(t) && t.totalEnergy < e_.totalEnergy) {
        x_ = trial;
        e_ = std::move(t);
        return true;
      }
    }
    return false;
  }

  EnergyModel& model_;
  std::vector<Vec3> x_;
  const std::vector<bool>& moving_;
  OptimizeSettings s_;
  RunReporter& reporter_;
  EnergyEvaluation e_;
  int32_t evaluations_ = 0;
  double lastSlope_ = 0;  // the slope along the last search direction at its start
};

}  // namespace

std::vector<bool> MovingAtoms(const Job& job) {
  // A run on the selection when no atom is selected is a run on the whole
  // system, as the workbench counts the atoms it computes.
  bool anySelected = false;
  for (const JobAtom& a : job.atoms) anySelected = anySelected || (a.flags & kSelectedFlag) != 0;
  const bool selectionOnly = job.run.selectionOnly != 0 && anySelected;
  std::vector<bool> moving(job.atoms.size(), true);
  for (size_t i = 0; i < job.atoms.size(); ++i) {
    const JobAtom& a = job.atoms[i];
    if (a.fixed || (selectionOnly && (a.flags & kSelectedFlag) == 0)) moving[i] = false;
  }
  return moving;
}

double RmsGradient(const std::vector<Vec3>& gradient) {
  return MovingRmsGradient(gradient, std::vector<bool>(gradient.size(), true));
}

double MovingRmsGradient(const std::vector<Vec3>& gradient, const std::vector<bool>& moving) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < gradient.size(); ++i) {
    if (i < moving.size() && !moving[i]) continue;
    sum += gradient[i][0] * gradient[i][0] + gradient[i][1] * gradient[i][1] + gradient[i][2] * gradient[i][2];
    count += 3;
  }
  return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

std::string Minimize(EnergyModel& model, std::vector<Vec3> positions, const std::vector<bool>& moving,
                     const OptimizeSettings& settings, RunReporter& reporter, const StepSink& sink) {
  Minimizer m(model, std::move(positions), moving, settings, reporter);
  return m.Run(sink);
}

std::string Optimizer::Optimize(EnergyModel& model, const Job& job, RunReporter& reporter, const StepSink& sink) {
  OptimizeSettings s;
  const int32_t kind = job.run.optimizer;
  if (kind < 0 || kind > 3) {
    return "optimiser " + std::to_string(kind) + " is not one of steepest descent, Fletcher-Reeves, Polak-Ribiere "
           "and block-diagonal Newton-Raphson";
  }
  s.kind = static_cast<OptimizerKind>(kind);
  s.maxCycles = std::max(1, job.run.maxCycles);
  s.rmsGradient = job.run.rmsGradient > 0 ? job.run.rmsGradient : 0.1;
  s.reportEvery = std::max(1, job.run.dataFrequency);
  const std::vector<bool> moving = MovingAtoms(job);
  return Minimize(model, job.Positions(), moving, s, reporter, sink);
}

}  // namespace engine::drivers
