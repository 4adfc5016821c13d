// Rate and equilibrium constants against their closed forms: Eyring's
// equation when the partition functions of reactant and transition state
// cancel, the ratio of partition functions when they do not, van 't Hoff's
// equation for two species that differ only in energy, and the temperature
// range.
#include <gtest/gtest.h>

#include <cmath>

#include "compute/rates/rate_constants.h"

namespace {

using namespace rates;

constexpr double kPi = 3.14159265358979323846;

ReactionState Water(double energy) {
  ReactionState s;
  s.energy = energy;
  s.mass = 18.015;
  s.moments = {0.6145, 1.1550, 1.7695};
  s.symmetryNumber = 2;
  s.frequencies = {1595, 3657, 3756};
  return s;
}

TEST(RateConstants, UnimolecularRatesFollowEyring) {
  for (double t : {300.0, 450.0, 1000.0}) {
    // Same molecule, same modes: only the barrier counts.
    const ReactionState a = Water(0), ts = Water(20);
    const double eyring = kBoltzmannOverPlanck * t * std::exp(-20 * 4184 / (kGasConstant * t));
    EXPECT_NEAR(RateConstant(a, nullptr, ts, t, 1) / eyring, 1.0, 1e-12) << t;
    EXPECT_NEAR(RateConstant(a, nullptr, ts, t, 3) / eyring, 3.0, 1e-12) << t;

    // A transition state whose bend is softer and with one mode fewer: the
    // ratio of the vibrational partition functions in closed form.
    ReactionState loose = Water(20);
    loose.frequencies = {800, 3700};
    auto qv = [&](const std::vector<double>& nus) {
      double q = 1;
      for (double nu : nus) q /= 1 - std::exp(-nu * 1.4387773538277 / t);  // h c / k in cm K
      return q;
    };
    EXPECT_NEAR(RateConstant(a, nullptr, loose, t, 1) / (eyring * qv(loose.frequencies) / qv(a.frequencies)), 1.0,
                1e-5)
        << t;
  }
}

TEST(RateConstants, BimolecularRatesCarryTheTranslationalFactor) {
  // Two atoms meeting: k = (kB T / h) exp(-dE / R T) q_TS / (q_A q_B) per volume,
  // in L/(mol s); for atoms the rotational and vibrational parts are 1 except
  // the transition state's rotation.
  ReactionState a, b, ts;
  a.mass = 1.008;
  b.mass = 1.008;
  ts.mass = 2.016;
  ts.moments = {0, 0.2770, 0.2770};
  ts.symmetryNumber = 2;
  ts.energy = 5;
  const double t = 500;
  const double h = 6.6260755e-34, k = 1.380658e-23, amu = 1.6605402e-27;
  auto translation = [&](double m) { return std::pow(2 * kPi * m * amu * k * t / (h * h), 1.5); };  // per m^3
  const double rotation = 8 * kPi * kPi * 0.2770 * amu * 1e-20 * k * t / (h * h) / 2;
  const double perVolume = translation(2.016) / (translation(1.008) * translation(1.008)) * rotation;
  const double want = kBoltzmannOverPlanck * t * std::exp(-5 * 4184 / (kGasConstant * t)) * perVolume * 6.0221367e23 * 1000;
  EXPECT_NEAR(RateConstant(a, &b, ts, t, 1) / want, 1.0, 1e-4);
}

TEST(RateConstants, EquilibriumConstantsFollowVanTHoff) {
  ReactionState a = Water(0), c = Water(-3);
  for (double t : {300.0, 600.0}) EXPECT_NEAR(EquilibriumConstant(a, nullptr, c, nullptr, t),
                                               std::exp(3 * 4184 / (kGasConstant * t)), 1e-9 * std::exp(3 * 4184 / (kGasConstant * t)));
  // van 't Hoff: the slope of ln K over 1/T gives back the reaction enthalpy.
  const ArrheniusParameters p = Arrhenius(400, [&](double t) { return EquilibriumConstant(a, nullptr, c, nullptr, t); });
  EXPECT_NEAR(p.energy, -3.0, 1e-4);
  // Coefficients: 2 A -> C doubles A's free energy (0 counts as 1).
  a.coefficient = 2;
  c.coefficient = 0;
  const double g = [&] {
    const double k1 = EquilibriumConstant(a, nullptr, c, nullptr, 300);
    ReactionState one = a;
    one.coefficient = 1;
    return std::log(k1) - std::log(EquilibriumConstant(one, nullptr, c, nullptr, 300));
  }();
  EXPECT_GT(std::fabs(g), 1.0);  // A's own free energy now counts twice
}

TEST(RateConstants, ArrheniusActivationEnergyIsTheBarrierPlusRT) {
  const ReactionState a = Water(0), ts = Water(20);
  const double t = 350;
  const ArrheniusParameters p = Arrhenius(t, [&](double x) { return RateConstant(a, nullptr, ts, x, 1); });
  EXPECT_NEAR(p.energy, 20 + kGasConstant * t / 4184, 1e-4);
  EXPECT_NEAR(std::log(p.factor) - p.energy * 4184 / (kGasConstant * t),
              std::log(RateConstant(a, nullptr, ts, t, 1)), 1e-4);
}

TEST(RateConstants, TemperatureRanges) {
  struct Case {
    double start, end, step;
    std::vector<double> want;
  };
  const Case cases[] = {
      {300, 500, 50, {300, 350, 400, 450, 500}},
      {300, 320, 50, {300}},
      {4, 500, 50, {}},
      {300, 500, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Temperatures(c.start, c.end, c.step), c.want) << c.start << " " << c.end;
}

}  // namespace
