#include "engine/drivers/vibrations.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <Eigen/Dense>

#include "engine/drivers/energy_failure.h"
#include "engine/drivers/optimizers.h"

namespace engine::drivers {
namespace {

// s⁻² per kcal/(mol Å² amu).
constexpr double kPerSecond2 = 4.184e26;
constexpr double kSpeedOfLightCm = 2.99792458e10;
constexpr double kPi = 3.14159265358979323846;
// km/mol per (debye/Å)²/amu.
constexpr double kIntensityFactor = 42.2561;

}  // namespace

std::vector<double> MassesOfJob(const Job& job) {
  std::vector<double> m;
  for (const JobAtom& a : job.atoms) m.push_back(a.mass);
  return m;
}

std::string FiniteDifferenceHessian(EnergyModel& model, const std::vector<Vec3>& positions,
                                    const std::vector<bool>& moving, double step, int threads,
                                    RunReporter& reporter, Hessian* hessian) {
  const int32_t n3 = static_cast<int32_t>(3 * positions.size());
  hessian->size = n3;
  hessian->values.assign(static_cast<size_t>(n3) * n3, 0.0);
  hessian->dipoleDerivatives.assign(n3, {0, 0, 0});
  std::vector<int32_t> columns;
  for (int32_t c = 0; c < n3; ++c) {
    if (moving[c / 3]) columns.push_back(c);
  }
  // One model per thread: the caller's, and copies when the model makes them.
  std::vector<std::unique_ptr<EnergyModel>> copies;
  std::vector<EnergyModel*> models{&model};
  const int wanted = std::max(1, std::min<int>(threads, static_cast<int>(columns.size())));
  for (int t = 1; t < wanted; ++t) {
    auto copy = model.Replicate(1);
    if (!copy) break;
    models.push_back(copy.get());
    copies.push_back(std::move(copy));
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex reportLock;
  std::string failure;  // the model's own reason, when it gives one
  auto work = [&](EnergyModel* m) {
    RunReporter quiet;
    for (size_t k = next++; k < columns.size() && !failed; k = next++) {
      {
        std::lock_guard<std::mutex> hold(reportLock);
        if (reporter.StopRequested()) {
          failed = true;
          return;
        }
      }
      const int32_t c = columns[k];
      std::vector<Vec3> plus = positions, minus = positions;
      plus[c / 3][c % 3] += step;
      minus[c / 3][c % 3] -= step;
      const EnergyEvaluation ep = m->Evaluate(plus, quiet);
      const EnergyEvaluation em = m->Evaluate(minus, quiet);
      if (!std::isfinite(ep.totalEnergy) || !std::isfinite(em.totalEnergy) || ep.gradient.size() != positions.size() ||
          em.gradient.size() != positions.size()) {
        std::lock_guard<std::mutex> hold(reportLock);
        if (!failed) failure = WhyNotFinite(*m, "");
        failed = true;
        return;
      }
      for (int32_t r = 0; r < n3; ++r) {
        hessian->values[static_cast<size_t>(r) * n3 + c] =
            moving[r / 3] ? (ep.gradient[r / 3][r % 3] - em.gradient[r / 3][r % 3]) / (2 * step) : 0.0;
      }
      for (int a = 0; a < 3; ++a) hessian->dipoleDerivatives[c][a] = (ep.dipole[a] - em.dipole[a]) / (2 * step);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < models.size(); ++t) pool.emplace_back(work, models[t]);
  work(models[0]);
  for (std::thread& t : pool) t.join();
  if (failed) {
    if (reporter.StopRequested()) return "the run was stopped";
    return !failure.empty() ? failure
                            : "the energy is not finite near this geometry: atoms overlap or the structure has "
                              "broken apart";
  }
  // Symmetric by construction of the second derivatives.
  for (int32_t r = 0; r < n3; ++r) {
    for (int32_t c = r + 1; c < n3; ++c) {
      const double v = 0.5 * ((*hessian)(r, c) + (*hessian)(c, r));
      hessian->values[static_cast<size_t>(r) * n3 + c] = hessian->values[static_cast<size_t>(c) * n3 + r] = v;
    }
  }
  return "";
}

std::vector<AnalysedMode> NormalModes(const Hessian& hessian, const std::vector<Vec3>& positions,
                                    const std::vector<double>& masses, const std::vector<bool>& moving) {
  const size_t n = positions.size();
  std::vector<int32_t> coord;  // the moving coordinates
  for (int32_t c = 0; c < static_cast<int32_t>(3 * n); ++c) {
    if (moving[c / 3]) coord.push_back(c);
  }
  const int m = static_cast<int>(coord.size());
  std::vector<AnalysedMode> modes;
  if (m == 0) return modes;
  Eigen::MatrixXd h(m, m);
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) {
      h(a, b) = hessian(coord[a], coord[b]) / std::sqrt(masses[coord[a] / 3] * masses[coord[b] / 3]);
    }
  }
  // Translations and rotations, when every atom is free.
  Eigen::MatrixXd rigid(m, 0);
  const bool allFree = std::all_of(moving.begin(), moving.end(), [](bool b) { return b; });
  if (allFree && n >= 2) {
    double total = 0;
    Eigen::Vector3d com(0, 0, 0);
    for (size_t i = 0; i < n; ++i) {
      total += masses[i];
      com += masses[i] * Eigen::Vector3d(positions[i][0], positions[i][1], positions[i][2]);
    }
    com /= total;
    std::vector<Eigen::VectorXd> basis;
    for (int k = 0; k < 6; ++k) {
      Eigen::VectorXd v = Eigen::VectorXd::Zero(m);
      for (size_t i = 0; i < n; ++i) {
        const double s = std::sqrt(masses[i]);
        const Eigen::Vector3d r = Eigen::Vector3d(positions[i][0], positions[i][1], positions[i][2]) - com;
        Eigen::Vector3d e = Eigen::Vector3d::Zero();
        if (k < 3) {
          e[k] = 1;
        } else {
          Eigen::Vector3d axis = Eigen::Vector3d::Zero();
          axis[k - 3] = 1;
          e = axis.cross(r);
        }
        v.segment<3>(3 * static_cast<int>(i)) = s * e;
      }
      for (const Eigen::VectorXd& b : basis) v -= b.dot(v) * b;
      const double len = v.norm();
      if (len > 1e-6 * std::sqrt(total)) basis.push_back(v / len);
    }
    rigid.resize(m, static_cast<int>(basis.size()));
    for (size_t k = 0; k < basis.size(); ++k) rigid.col(static_cast<int>(k)) = basis[k];
    const Eigen::MatrixXd p = Eigen::MatrixXd::Identity(m, m) - rigid * rigid.transpose();
    h = (p * h * p).eval();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(h);
  const Eigen::VectorXd& values = solver.eigenvalues();
  const Eigen::MatrixXd& vectors = solver.eigenvectors();
  // Leave out the eigenvectors that lie in the rigid motions.
  std::vector<std::pair<double, int>> overlap;
  for (int k = 0; k < m; ++k) {
    overlap.emplace_back(rigid.cols() ? (rigid.transpose() * vectors.col(k)).squaredNorm() : 0.0, k);
  }
  std::sort(overlap.begin(), overlap.end(), std::greater<>());
  std::vector<bool> drop(m, false);
  for (int k = 0; k < rigid.cols(); ++k) drop[overlap[k].second] = true;
  for (int k = 0; k < m; ++k) {
    if (drop[k]) continue;
    AnalysedMode mode;
    const double lambda = values[k];
    mode.frequency = (lambda < 0 ? -1.0 : 1.0) * std::sqrt(std::fabs(lambda) * kPerSecond2) /
                     (2 * kPi * kSpeedOfLightCm);
    mode.displacements.assign(n, Vec3{0, 0, 0});
    std::array<double, 3> dmu{0, 0, 0};
    double norm = 0;
    for (int a = 0; a < m; ++a) {
      const int32_t c = coord[a];
      const double cart = vectors(a, k) / std::sqrt(masses[c / 3]);
      mode.displacements[c / 3][c % 3] = cart;
      norm += cart * cart;
      for (int x = 0; x < 3; ++x) dmu[x] += hessian.dipoleDerivatives[c][x] * cart;
    }
    for (int x = 0; x < 3; ++x) mode.intensityComponents[x] = kIntensityFactor * dmu[x] * dmu[x];
    mode.intensity = mode.intensityComponents[0] + mode.intensityComponents[1] + mode.intensityComponents[2];
    norm = std::sqrt(norm);
    if (norm > 0) {
      for (Vec3& d : mode.displacements) {
        for (double& v : d) v /= norm;
      }
    }
    modes.push_back(std::move(mode));
  }
  return modes;
}

std::string FiniteDifferenceVibrations::Vibrations(EnergyModel& model, const Job& job, RunReporter& reporter,
                                                   std::vector<NormalMode>& modes) {
  const std::vector<double> masses = MassesOfJob(job);
  for (size_t i = 0; i < masses.size(); ++i) {
    if (!(masses[i] > 0)) return "atom " + std::to_string(i + 1) + " has no mass";
  }
  const std::vector<bool> moving = MovingAtoms(job);
  Hessian hessian;
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string why = FiniteDifferenceHessian(model, job.Positions(), moving, 0.005, threads, reporter, &hessian);
  if (!why.empty()) return why;
  const std::vector<AnalysedMode> analysed = NormalModes(hessian, job.Positions(), masses, moving);
  modes.assign(analysed.begin(), analysed.end());
  return "";
}

namespace {
void PutInt(std::vector<uint8_t>* b, int32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void PutDouble(std::vector<uint8_t>* b, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(u >> (8 * i)));
}
}  // namespace

std::vector<std::vector<uint8_t>> EncodeModeMessages(const std::vector<AnalysedMode>& modes,
                                                     const std::vector<bool>& analysed, int32_t pieces) {
  std::vector<std::vector<uint8_t>> out;
  const int32_t m = static_cast<int32_t>(modes.size());
  out.emplace_back();
  PutInt(&out.back(), m);
  out.emplace_back();
  std::vector<uint8_t>& rows = out.back();
  for (int32_t k = 0; k < m; ++k) {
    PutDouble(&rows, modes[k].frequency);
    PutInt(&rows, k);  // the mode's column in the displacement arrays
    PutInt(&rows, 0);
    PutDouble(&rows, modes[k].intensity);
    for (double c : modes[k].intensityComponents) PutDouble(&rows, c);
    PutInt(&rows, 0);  // no symmetry is assigned
    for (char c : {' ', ' ', ' ', ' '}) rows.push_back(static_cast<uint8_t>(c));
  }
  pieces = std::max(1, pieces);
  for (int32_t p = 0, first = 0; p < pieces; ++p) {
    const int32_t count = m / pieces + (p < m % pieces ? 1 : 0);
    out.emplace_back();
    PutInt(&out.back(), count);
    if (count > 0) {
      out.emplace_back();
      std::vector<uint8_t>& block = out.back();
      for (int32_t k = first; k < first + count; ++k) {
        for (size_t i = 0; i < analysed.size() && i < modes[k].displacements.size(); ++i) {
          if (!analysed[i]) continue;
          for (double v : modes[k].displacements[i]) PutDouble(&block, v);
        }
      }
    }
    first += count;
  }
  return out;
}

}  // namespace engine::drivers
