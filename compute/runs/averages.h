// The dynamics averages: running means and standard deviations of chosen
// quantities (the geometry of named selections of two to four atoms, and the
// step results kinetic, potential and total energy, temperature and, for
// Monte Carlo, the acceptance ratio), sampled every
// `dynamics-averages-frequency` steps of a run and at every frame of a
// playback, with a row of current values appended to the averages file at
// every sample.
//
// Each quantity is listed under its mean's name ("  " + the quantity) or its
// standard deviation's ("D " + the quantity).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "platform/files/atomic_file.h"
#include "compute/compute_namespace.h"

namespace compute {

// The step results' texts are numbered from here on.
inline constexpr int32_t kFirstStepResultText = 256;

struct AverageEntry {
  int32_t kind = 0;        // 0 invalid, 1 a named selection, 2-6 the step results
  int32_t atomCount = 0;   // of the selection when the entry was made
  bool graphed = false;
  double mean = 0;
  double meanSquare = 0;
  bool valid = false;
  std::string name;        // "  " or "D " + the quantity, at most 23 characters
};

struct AveragesState {
  std::vector<AverageEntry> list;
  int32_t frequency = 1;   // steps between samples
  int32_t samples = 0;     // since the last refresh
  // The file being written: a temporary beside fileName that replaces it
  // when the run ends, so that a failed write leaves no half file behind.
  std::unique_ptr<platform::ReplacementFile> file;
  std::string fileName;
  bool writeFailed = false;  // reported: the file is no longer written
};
AveragesState& Averages();
void ResetAverages();

// The quantity names are at most this long.
inline constexpr int32_t kMaxAverageName = 21;

// The index 2-6 of a step-result name (compared after the first two
// characters), else 0.
int32_t FindStepResultIndex(const std::string& name);
// The current value of the entry's quantity (deviation 0, stored 0), its
// stored mean, or its standard deviation (0 when the variance is at most
// 0.00001).
double ComputeAverageValue(AverageEntry& entry, bool stored, bool deviation,
                           const protocol::wire::ComputationResults& results);
// append-averages and assign-averages: "none" clears the list; otherwise
// the entry is added (or its graphed mark changed).
void SetAveragesCommand(const char* command, const char* text, bool graphed);
// Replaces the list by the named entries (full names, with their graphed
// marks); an entry of the old list with the same name and kind keeps its
// mean.
void BuildAverages(const std::vector<std::pair<std::string, bool>>& names);
// Drops the entries whose quantity is gone (the acceptance ratio outside
// Monte Carlo too).
void PruneAverages(int32_t calculationType);
// At the start of a run (keepValid false) or a playback (true): entries
// whose quantity is gone are dropped (the acceptance ratio outside Monte
// Carlo too), the means zeroed. `run` is the record the run is sent (its
// steps and collection period give the samples the graph expects).
void RefreshAverages(bool keepValid, int32_t calculationType, const protocol::wire::MechanicsRunRecord& run);
// The averages file of a run on `baseName` (its extension replaced by
// "-averages.csv"): beside it when its folder may be written, else in the
// user's data folder; "averages.csv" in the current folder without a name.
std::string AveragesFileName(const std::string& baseName);
// Starts a new averages file (AveragesFileName); the header names every
// entry. A file that cannot be made is said (its name and why) in a warning,
// and the run goes on without it.
void OpenAveragesFile(const std::string& baseName);
// At the end of a run (or when it is cancelled or fails): the whole rows
// written replace the file of an earlier run. A write that fails is said once
// in a warning naming the file and why; the run is not stopped by it.
void FinishAveragesFile();
// FinishAveragesFile; false when a write of this file failed.
bool CloseAveragesFile();
// After step `step` (outside playback only every `frequency` steps). A row
// that cannot be written is said once (a warning naming the file and why):
// the file is dropped then and the averages go on.
void AccumulateAverages(int32_t step, bool playback, const protocol::wire::ComputationResults& results);
// The averages as an item: "name mean" lines.
std::string DescribeAverages();

}  // namespace compute
