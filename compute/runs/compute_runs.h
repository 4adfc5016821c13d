// The runs of the Compute menu over the run frame of compute/engine_runs.h:
// single point (or the polarizability by finite fields), geometry
// optimisation, vibrations, the transition-state searches, molecular and
// Langevin dynamics, Monte Carlo, snapshot recording and playback, and the
// potential scans. Each is a menu command, a script statement and so an
// automation call; each shows its cycle or step and energy on the status
// line, and Cancel ends it with the last geometry received.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/engine_runs.h"
#include "compute/runs/snapshot_file.h"
#include "compute/compute_namespace.h"

namespace compute {

// The polarizability of the last finite-field run: the tensor (row = dipole
// component, column = field axis, cubic Angstrom) and its mean; valid only
// when every field run ended.
struct Polarizability {
  std::array<std::array<double, 3>, 3> tensor{};
  double mean = 0;
  bool valid = false;
  int32_t singlePoints = 0;  // runs started by the last polarizability command
};

// The energies of the last potential scan: one value per point, with a
// mark for the points whose single point failed (a gap, never the previous
// point's energy).
struct ScanPoint {
  double coordinate1 = 0;
  double coordinate2 = 0;
  double energy = 0;
  bool failed = false;
};
struct PotentialScan {
  int32_t rows = 0;
  int32_t columns = 0;  // 1 for a one-coordinate scan
  std::vector<ScanPoint> points;  // row-major
  double step1 = 0, step2 = 0;    // of the first and second coordinate
  bool stopped = false;
};

// The snapshot state of dynamics runs and playback.
struct SnapshotState {
  int32_t mode = 0;          // 0 none, 1 playback, 2 record (dynamics-playback)
  int32_t snapshotPeriod = 1;
  int32_t playbackStart = 0;
  int32_t playbackEnd = 0;
  snapshot::Header header;
  protocol::wire::MechanicsRunRecord run;  // of the current snapshot file
  bool haveRun = false;
  int32_t stepCounter = 0;
  snapshot::Writer writer;
  int32_t framesShown = 0;   // by the last playback
};

// Monte Carlo's heating, run and cooling steps and its largest move, kept
// apart from the dynamics times they replace for a run.
struct MonteCarloValues {
  double heatSteps = 0;     // monte-carlo-value-b
  double runSteps = 100;    // monte-carlo-value-d
  double coolSteps = 0;     // monte-carlo-value-a
  double maxMove = 0.05;    // monte-carlo-value-c
};

struct ComputeRunsState {
  Polarizability polarizability;
  PotentialScan scan;
  SnapshotState snapshots;
  MonteCarloValues monteCarlo;
};
ComputeRunsState& ComputeRuns();
void ResetComputeRuns();

// A single point with the options as they stand, or as a command hands
// them (the polarizability's fields).
bool RunSinglePoint();
bool RunSinglePoint(RunOptions& options);
void SinglePointCommand();
// Compute > Single Point CI: the configuration-interaction dialog on a copy
// of the quantum options, then a single point with what it chose.
void SinglePointCiCommand();
void RunPolarizability();
void RunPolarizability(RunOptions& options);
void RunGeometryOptimizationCommand(bool interactive);
bool RunVibrationalAnalysis();
void RunTransitionStateCommand(bool interactive);
// Molecular dynamics (2), Langevin dynamics (7) or Monte Carlo (8).
void RunDynamicsCommand(protocol::wire::CalculationType type, bool interactive);
// Opens the named snapshot file for playback: checked against the system,
// its header and run record adopted. False (nothing changed) when it cannot.
bool OpenSnapshotPlayback();
// Playback of the current snapshot file on the atoms of `method`; the
// frames shown.
int32_t PlayBackSnapshots(int32_t method);
// The potential-plot command: dialog 130, 131 or 132 by the selection.
void PotentialPlotCommand();

// Menu commands, statements and items of the runs.
void RegisterComputeRuns();

}  // namespace compute
