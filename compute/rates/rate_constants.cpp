/*
 * Evaluates transition-state rate constants and equilibrium constants from stored species data.
 * Evaluate reduces one species at one temperature to its partition functions and thermal free
 * energy, and both constants are built from that plus the stored electronic energy. Nothing is
 * kept between calls, so each temperature is independent.
 */
#include "compute/rates/rate_constants.h"

#include <cmath>

#include "compute/thermo/thermochemistry.h"

namespace compute {

namespace rates {
namespace {

constexpr double kJoulesPerKcal = 4184.0;

struct StateAt {
  double qv = 1, qr = 1;
  double freeEnergy = 0;  // kcal/mol, without the electronic energy
};

StateAt Evaluate(const ReactionState& s, double t) {
  thermo::ThermoResults r;
  StateAt out;
  out.qv = thermo::VibrationalThermo(s.frequencies, t, &r);
  out.qr = thermo::TranslationalRotationalThermo(s.moments, s.mass, s.symmetryNumber, t, &r);
  out.freeEnergy = r.freeEnergy.vibrational + r.freeEnergy.rotational + r.freeEnergy.translational;
  return out;
}

}  // namespace

std::vector<double> Temperatures(double start, double end, double step) {
  std::vector<double> out;
  // The negated comparisons also refuse NaN.
  if (!(start >= 5) || !(step > 0) || !std::isfinite(end)) return out;
  // The 0.01 margin keeps the end point despite rounding: 300 to 500 by 50 gives five values, 500
  // included.
  for (double t = start; t < end + 0.01 && out.size() < 100000; t += step) out.push_back(t);
  return out;
}

double RateConstant(const ReactionState& a, const ReactionState* b, const ReactionState& ts, double t, int32_t factor) {
  const StateAt sa = Evaluate(a, t), st = Evaluate(ts, t);
  const double rt = kGasConstant * t;
  if (b == nullptr) {
    // A state 10 kcal/mol above A at 300 K gives exp(-41840 / 2494.353), about exp(-16.77).
    return std::exp((a.energy - ts.energy) * kJoulesPerKcal / rt) * kBoltzmannOverPlanck * t * factor * st.qv *
           st.qr / (sa.qr * sa.qv);
  }
  const StateAt sb = Evaluate(*b, t);
  const double mu = std::pow(ts.mass * 6.0221367 / (a.mass * b->mass), 1.5);
  const double tau = std::pow(50.6114675854569 / t, 1.5) * 1e-30;
  // The last two factors turn cubic metres per molecule into litres per mole.
  return std::exp((a.energy + b->energy - ts.energy) * kJoulesPerKcal / rt) * kBoltzmannOverPlanck * t * factor *
         mu * tau * st.qv * st.qr / (sa.qr * sa.qv * sb.qv * sb.qr) * 6.0221367e23 * 1000;
}

double EquilibriumConstant(const ReactionState& a, const ReactionState* b, const ReactionState& c,
                           const ReactionState* d, double t) {
  auto g = [&](const ReactionState& s) {
    const double n = s.coefficient == 0 ? 1 : s.coefficient;
    return (s.energy + Evaluate(s, t).freeEnergy) * kJoulesPerKcal * n;
  };
  double dg = g(c) - g(a);
  // Both b and d are needed here; with either null the reaction is taken as A -> C.
  if (b != nullptr && d != nullptr) dg = (g(c) + g(*d)) - (g(a) + g(*b));
  return std::exp(-dg / (kGasConstant * t));
}

}  // namespace rates

}  // namespace compute
