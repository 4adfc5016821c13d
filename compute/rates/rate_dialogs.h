// Compute > Rate Constant... and Compute > Equilibrium Constant...: the two
// dialogs that name the species of a reaction by their molecule and property
// files, compute the constants over a range of temperatures and plot them,
// the Arrhenius (or van 't Hoff) parameters at the start temperature, and
// the reaction-energy diagram.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/rates/rate_constants.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace rates {

inline constexpr int kRateConstantDialog = 134;
inline constexpr int kEquilibriumConstantDialog = 135;
inline constexpr int kReactionEnergyOptionsDialog = 136;

// Controls of both dialogs.
inline constexpr int kUnimolecular = 4096;
inline constexpr int kBimolecular = 4097;
inline constexpr int kDisplayFirst = 4098;
inline constexpr int kDisplaySecond = 4099;
inline constexpr int kPropertyFileA = 4100;
inline constexpr int kPropertyFileB = 4101;
inline constexpr int kPropertyFileTS = 4102;
inline constexpr int kBrowsePropertyA = 4103;
inline constexpr int kBrowsePropertyB = 4104;
inline constexpr int kBrowsePropertyTS = 4105;
inline constexpr int kStartTemperature = 4106;
inline constexpr int kEndTemperature = 4107;
inline constexpr int kTemperatureStep = 4108;
inline constexpr int kPathFactor = 4109;
inline constexpr int kReactionEnergies = 4110;
inline constexpr int kMoleculeFileA = 4111;
inline constexpr int kMoleculeFileB = 4112;
inline constexpr int kMoleculeFileTS = 4113;
inline constexpr int kBrowseMoleculeA = 4114;
inline constexpr int kBrowseMoleculeB = 4115;
inline constexpr int kBrowseMoleculeTS = 4116;
inline constexpr int kAxisInverse = 4117;
inline constexpr int kAxisTemperature = 4118;
inline constexpr int kLogDecimal = 4119;
inline constexpr int kLogNatural = 4120;
inline constexpr int kArrheniusFactor = 4121;
inline constexpr int kArrheniusEnergy = 4122;
inline constexpr int kArrhenius = 4123;
inline constexpr int kPropertyFileC = 4124;
inline constexpr int kPropertyFileD = 4125;
inline constexpr int kBrowsePropertyC = 4126;
inline constexpr int kBrowsePropertyD = 4127;
inline constexpr int kMoleculeFileC = 4128;
inline constexpr int kMoleculeFileD = 4129;
inline constexpr int kBrowseMoleculeC = 4130;
inline constexpr int kBrowseMoleculeD = 4131;
inline constexpr int kCoefficientA = 4132;  // to 4135 for D
inline constexpr int kIncludeProducts = 4136;

// What each dialog keeps between uses (program-wide).
struct PlotSettings {
  double start = 300, end = 500, step = 50;
  int32_t factor = 1;
  int32_t kind = 0;     // 0 unimolecular, 1 bimolecular
  int32_t xAxis = 0;    // 0 1/T, 1 T
  int32_t logKind = 0;  // 0 decimal, 1 natural
  int32_t display = 0;  // 4098 or 4099, kept for the chart
  bool products = false;
  std::array<int32_t, 4> coefficients{1, 1, 1, 1};
};
PlotSettings& RateSettings();
PlotSettings& EquilibriumSettings();

// The constants over the temperatures of the settings, in 1/s (or
// L/(mol s)) and as the dimensionless K.
struct ConstantsTable {
  std::vector<double> temperatures;
  std::vector<double> values;
};
ConstantsTable RateTable(const PlotSettings& s, const ReactionState& a, const ReactionState* b,
                         const ReactionState& ts);
ConstantsTable EquilibriumTable(const PlotSettings& s, const ReactionState& a, const ReactionState* b,
                                const ReactionState& c, const ReactionState* d);

// The menu handlers.
void ShowRateConstantDialog();
void ShowEquilibriumConstantDialog();

void RegisterRateDialogs();
void ResetRateDialogs();

}  // namespace rates

}  // namespace compute
