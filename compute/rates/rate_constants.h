// Rate constants by transition-state theory and equilibrium constants over a
// range of temperatures, from the stored energy, mass, moments of inertia and
// vibrational frequencies of each species, and the Arrhenius (or van 't Hoff)
// parameters at one temperature.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#include "compute/compute_namespace.h"

namespace compute {

namespace rates {

// One gas constant for every formula here, J/(mol K).
inline constexpr double kGasConstant = 8.31451;
// Boltzmann's constant over Planck's, 1/(s K).
inline constexpr double kBoltzmannOverPlanck = 20836634846.528957;

struct ReactionState {
  double energy = 0;                    // total energy, kcal/mol
  double mass = 0;                      // amu
  std::array<double, 3> moments{};      // principal moments, ascending, amu A^2
  int32_t symmetryNumber = 1;
  std::vector<double> frequencies;      // cm^-1
  int32_t coefficient = 1;              // stoichiometric; 0 counts as 1
};

// The temperatures from start by step while below end + 0.01; none when the
// start is below 5 K or the step is not positive.
std::vector<double> Temperatures(double start, double end, double step);

// k(T) of A -> TS (unimolecular) or A + B -> TS (bimolecular, with B), in
// 1/s or L/(mol s); `factor` the reaction path degeneracy n.
double RateConstant(const ReactionState& a, const ReactionState* b, const ReactionState& ts, double temperature,
                    int32_t factor);

// K(T) of A (+ B) -> C (+ D): exp(-dG / R T), each free energy times its coefficient.
double EquilibriumConstant(const ReactionState& a, const ReactionState* b, const ReactionState& c,
                           const ReactionState* d, double temperature);

// From the slope of ln k over 1/T at T - 0.01 and T + 0.01: the activation
// energy (or reaction enthalpy) in kcal/mol and the exponential factor A of
// k = A exp(-Ea / R T).
struct ArrheniusParameters {
  double energy = 0;
  double factor = 0;
};
template <typename Constant>
ArrheniusParameters Arrhenius(double temperature, Constant constantAt) {
  const double t1 = temperature - 0.01, t2 = temperature + 0.01;
  const double l1 = std::log(constantAt(t1)), l2 = std::log(constantAt(t2));
  const double slope = (l2 - l1) / (1 / t2 - 1 / t1);
  ArrheniusParameters p;
  p.energy = -slope * kGasConstant / 1000 / 4.184;
  p.factor = std::exp(l1 - slope / t1);
  return p;
}

}  // namespace rates

}  // namespace compute
