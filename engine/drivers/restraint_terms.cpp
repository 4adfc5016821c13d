#include "engine/drivers/restraint_terms.h"

#include <cmath>

#include "protocol/wire/little_endian.h"

namespace engine::drivers {

// The geometry of the terms (a namespace of their own: the drivers are
// compiled together and have helpers of the same names).
namespace restraint_geometry {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void AddScaled(std::vector<Vec3>* gradient, int32_t atom, const Vec3& v, double scale) {
  Vec3& g = (*gradient)[static_cast<size_t>(atom)];
  for (int k = 0; k < 3; ++k) g[k] += scale * v[k];
}

// An angle in (-π, π].
double Wrapped(double angle) {
  angle = std::remainder(angle, 2 * kPi);
  return angle <= -kPi ? angle + 2 * kPi : angle;
}

}  // namespace
}  // namespace restraint_geometry

std::vector<RestraintTerm> RestraintTermsOfJob(const Job& job, std::string* why) {
  std::vector<RestraintTerm> terms;
  const int32_t n = static_cast<int32_t>(job.atoms.size());
  for (const JobRestraint& r : job.restraints) {
    protocol::wire::ByteReader in(r.bytes);
    RestraintTerm t;
    t.kind = in.i32();
    for (int32_t& a : t.atoms) a = in.i32();
    in.i32();
    t.forceConstant = in.f64();
    for (double& v : t.target) v = in.f64();
    if (t.kind < 0 || t.kind > 3) {
      *why = "a restraint of unknown kind " + std::to_string(t.kind);
      return {};
    }
    for (int32_t k = 0; k <= t.kind; ++k) {
      if (t.atoms[static_cast<size_t>(k)] < 0 || t.atoms[static_cast<size_t>(k)] >= n) {
        *why = "a restraint names atom " + std::to_string(t.atoms[static_cast<size_t>(k)] + 1) +
               ", which is not in the system";
        return {};
      }
    }
    terms.push_back(t);
  }
  return terms;
}

double AddRestraintTerms(const std::vector<RestraintTerm>& terms, const std::vector<Vec3>& positions,
                         std::vector<Vec3>* gradient) {
  namespace g = restraint_geometry;
  if (gradient != nullptr && gradient->size() < positions.size()) gradient = nullptr;
  double energy = 0;
  for (const RestraintTerm& t : terms) {
    const double k = t.forceConstant;
    const auto at = [&](int i) { return positions[static_cast<size_t>(t.atoms[static_cast<size_t>(i)])]; };
    switch (t.kind) {
      case 0: {
        const Vec3 d = g::Minus(at(0), t.target);
        energy += k * g::Dot(d, d);
        if (gradient) g::AddScaled(gradient, t.atoms[0], d, 2 * k);
        break;
      }
      case 1: {
        const Vec3 d = g::Minus(at(0), at(1));
        const double r = std::sqrt(g::Dot(d, d));
        const double delta = r - t.target[0];
        energy += k * delta * delta;
        if (gradient && r > 0) {
          g::AddScaled(gradient, t.atoms[0], d, 2 * k * delta / r);
          g::AddScaled(gradient, t.atoms[1], d, -2 * k * delta / r);
        }
        break;
      }
      case 2: {
        const Vec3 u = g::Minus(at(0), at(1)), v = g::Minus(at(2), at(1));
        const Vec3 p = g::Cross(u, v);
        const double uu = g::Dot(u, u), vv = g::Dot(v, v), pp = std::sqrt(g::Dot(p, p));
        if (uu == 0 || vv == 0) break;
        const double theta = std::atan2(pp, g::Dot(u, v));
        const double delta = theta - t.target[0];
        energy += k * delta * delta;
        // A straight angle has no direction to open in: its gradient is 0.
        if (gradient && pp > 0) {
          const double f = 2 * k * delta;
          const Vec3 ga = g::Cross(u, p), gc = g::Cross(p, v);
          g::AddScaled(gradient, t.atoms[0], ga, f / (uu * pp));
          g::AddScaled(gradient, t.atoms[2], gc, f / (vv * pp));
          g::AddScaled(gradient, t.atoms[1], ga, -f / (uu * pp));
          g::AddScaled(gradient, t.atoms[1], gc, -f / (vv * pp));
        }
        break;
      }
      default: {
        const Vec3 b1 = g::Minus(at(1), at(0)), b2 = g::Minus(at(2), at(1)), b3 = g::Minus(at(3), at(2));
        const Vec3 m = g::Cross(b1, b2), n = g::Cross(b2, b3);
        const double mm = g::Dot(m, m), nn = g::Dot(n, n), b2len = std::sqrt(g::Dot(b2, b2));
        if (mm == 0 || nn == 0 || b2len == 0) break;
        const double phi = std::atan2(b2len * g::Dot(b1, n), g::Dot(m, n));
        const double delta = g::Wrapped(phi - t.target[0]);
        energy += k * delta * delta;
        if (gradient) {
          const double f = 2 * k * delta;
          // dφ/dx of the four atoms.
          Vec3 d1 = m, d4 = n;
          for (int c = 0; c < 3; ++c) d1[c] *= -b2len / mm, d4[c] *= b2len / nn;
          const double s1 = g::Dot(b1, b2) / (b2len * b2len), s3 = g::Dot(b3, b2) / (b2len * b2len);
          Vec3 d2, d3;
          for (int c = 0; c < 3; ++c) {
            d2[c] = (-s1 - 1) * d1[c] + s3 * d4[c];
            d3[c] = (-s3 - 1) * d4[c] + s1 * d1[c];
          }
          g::AddScaled(gradient, t.atoms[0], d1, f);
          g::AddScaled(gradient, t.atoms[1], d2, f);
          g::AddScaled(gradient, t.atoms[2], d3, f);
          g::AddScaled(gradient, t.atoms[3], d4, f);
        }
        break;
      }
    }
  }
  return energy;
}

std::string RestrainedEnergyModel::Prepare(const Job& job) {
  std::string why = inner_->Prepare(job);
  if (!why.empty()) return why;
  terms_ = RestraintTermsOfJob(job, &why);
  return why;
}

EnergyEvaluation RestrainedEnergyModel::Evaluate(const std::vector<Vec3>& positions, RunReporter& reporter) {
  EnergyEvaluation e = inner_->Evaluate(positions, reporter);
  if (!std::isfinite(e.totalEnergy)) return e;
  const bool whole = e.gradient.size() == positions.size();
  e.totalEnergy += AddRestraintTerms(terms_, positions, whole ? &e.gradient : nullptr);
  return e;
}

std::unique_ptr<EnergyModel> RestrainedEnergyModel::Replicate(int threads) {
  std::unique_ptr<EnergyModel> copy = inner_->Replicate(threads);
  if (!copy) return nullptr;
  auto restrained = std::make_unique<RestrainedEnergyModel>(std::move(copy));
  restrained->terms_ = terms_;
  return restrained;
}

}  // namespace engine::drivers
