// The potential scans: a single point at every value of one coordinate
// (a bond length, angle or torsion of the two, three or four selected atoms;
// dialogs 130 and 131), or of two coordinates (the named selections "PLOT1"
// and "PLOT2"; dialog 132). The energies are kept in the scan of
// compute_runs.h (the store grows with the scan); a point whose single point
// failed is marked as a gap. A chart host, when one is installed, shows them.
#pragma once

#include <cstdint>

#include "compute/runs/compute_runs.h"
#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kBondScanDialog = 130;
inline constexpr int kAngleScanDialog = 131;
inline constexpr int kSurfaceScanDialog = 132;
inline constexpr int kScanInitialField = 4153;
inline constexpr int kScanFinalField = 4154;
inline constexpr int kScanStepField = 4155;
inline constexpr int kScan2InitialField = 4414;
inline constexpr int kScan2FinalField = 4413;
inline constexpr int kScan2StepField = 4415;
inline constexpr int kScanEnergyRangeField = 4420;

// Where a finished scan's energies go to be drawn: one-coordinate scans as
// a curve, two-coordinate scans as a surface. The charts install theirs.
class PotentialChartHost {
 public:
  virtual ~PotentialChartHost() = default;
  virtual void ShowPotentialScan(const PotentialScan& scan, double energyRange) = 0;
};
void SetPotentialChartHost(PotentialChartHost* host);
// The host that shows a scan in the plot dialog (installed at start-up).
PotentialChartHost& PlotDialogChartHost();

// The end value of a scan from `initial` to `final` by `step`: `final`, or
// `final` + `step` when the last whole step would leave at least half a step
// uncovered.
double ScanEndValue(double initial, double final, double step);
// The values a scan visits.
std::vector<double> ScanValues(double initial, double final, double step);

// Registers the dialog templates and resets the remembered values.
void RegisterPotentialScans();
void ResetPotentialScans();

}  // namespace compute
