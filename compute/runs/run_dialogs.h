// The option dialogs of the runs: the optimisation options (17), the
// dynamics options (18, re-captioned for Langevin dynamics and Monte Carlo)
// and the playback of a snapshot file (48), which also switches the movie
// recording of the playback on or off.
//
// Each edits a copy and changes nothing until it is confirmed; a refused
// field keeps the dialog open with the focus on it.
#pragma once

#include <cstdint>

#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kOptimizationDialog = 17;
inline constexpr int kDynamicsOptionsDialog = 18;
inline constexpr int kPlaybackDialog = 48;

// Dialog 17: the optimiser radio buttons (4096 + optimiser), the fields and
// the environment pair.
inline constexpr int kOptimizerFirst = 4096;
inline constexpr int kOptimizerBlockDiagonal = 4099;
inline constexpr int kOptimizerEigenvector = 4100;
inline constexpr int kOptimizerConjugate = 4101;
inline constexpr int kBlockDiagonalNote = 4102;
inline constexpr int kOptimRmsGradient = 4103;
inline constexpr int kOptimMaxCycles = 4104;
inline constexpr int kOptimRefresh = 4105;
inline constexpr int kOptimVacuo = 4106;
inline constexpr int kOptimPeriodic = 4107;
inline constexpr int kOptimVariable = 4108;

// Dialog 18: each field with its label before it and its unit after it.
inline constexpr int kDynHeatLabel = 4097;
inline constexpr int kDynHeat = 4098;
inline constexpr int kDynRunLabel = 4100;
inline constexpr int kDynRun = 4101;
inline constexpr int kDynCoolLabel = 4103;
inline constexpr int kDynCool = 4104;
inline constexpr int kDynStepLabel = 4106;
inline constexpr int kDynStep = 4107;
inline constexpr int kDynStepUnit = 4108;
inline constexpr int kDynStarting = 4111;
inline constexpr int kDynSimulation = 4114;
inline constexpr int kDynFinal = 4117;
inline constexpr int kDynTemperatureStep = 4120;
inline constexpr int kDynVacuo = 4123;
inline constexpr int kDynPeriodic = 4124;
inline constexpr int kDynConstantTemperature = 4125;
inline constexpr int kDynBath = 4127;
inline constexpr int kDynRestart = 4129;
inline constexpr int kDynPeriodLabel = 4130;
inline constexpr int kDynPeriod = 4131;
inline constexpr int kDynRefresh = 4134;
inline constexpr int kDynPlayback = 4136;
inline constexpr int kDynSnapshots = 4137;
inline constexpr int kDynAverages = 4138;
inline constexpr int kDynFriction = 4139;
inline constexpr int kDynSeedLabel = 4143;
inline constexpr int kDynSeed = 4144;

// Dialog 48.
inline constexpr int kPlayFileName = 4096;
inline constexpr int kPlayLastFrame = 4097;
inline constexpr int kPlayStepPerFrame = 4098;
inline constexpr int kPlayStepLabel = 4099;
inline constexpr int kPlayStepUnit = 4100;
inline constexpr int kPlayStart = 4101;
inline constexpr int kPlayEnd = 4103;
inline constexpr int kPlayMovie = 4106;
inline constexpr int kPlayMovieName = 4108;
inline constexpr int kPlayFrameRate = 4110;

// Replaces the live run record by `record` (its calculation type aside) and
// announces every item whose field changed.
void ApplyMechanicsRunRecord(const protocol::wire::MechanicsRunRecord& record);

// Dialog 17 over the live run record; true when it was confirmed.
bool RunOptimizationDialog();
// Dialog 18 for the run record of a dynamics command (its calculation type
// 2, 7 or 8), which takes what the dialog chose; true on "Proceed".
bool RunDynamicsOptionsDialog(protocol::wire::MechanicsRunRecord& run);
// Dialog 48 over the adopted snapshot file.
bool RunPlaybackDialog();

void RegisterRunDialogs();

}  // namespace compute
