/*
 * Keeps the list of averaged quantities, updates their running means at each sample of a run or
 * playback, and writes one CSV row per sample. A command or the dialog fills the list;
 * RefreshAverages then zeroes the means and prepares the results window, OpenAveragesFile writes
 * the header, AccumulateAverages adds samples and FinishAveragesFile commits the file. An entry
 * knows its selection by name and atom count, not by pointer, so the selection is looked up again
 * for a current value, and Prune drops entries that no longer match. The list must stay unchanged
 * while a file is open, because the columns follow its order.
 */
#include "compute/runs/averages.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/measurements.h"
#include "compute/runs/averages_window.h"
#include "core/named_selections.h"
#include "platform/files/program_folders.h"
#include "lexory/ids.h"

namespace compute {

namespace {

// The results-record offsets of the step results 2-6.
constexpr int32_t kStepResultOffsets[7] = {0, 0, 288, 280, 0, 272, 88};

std::string Quantity(const std::string& name) { return name.size() > 2 ? name.substr(2) : std::string(); }

// Named selections count their atoms other than hidden united-atom
// hydrogens.
int32_t CountedAtoms(const NamedSelection* list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const AtomNode* a = list->atoms[i];
    if (!IsHiddenUnitedHydrogen(a)) ++n;
  }
  return n;
}

// A selection entry holds only while a selection of that name has the atom count InitEntry
// recorded; redefining it from three atoms to four invalidates it. On failure the kind is set to 0
// as well.
bool IsEntryValid(AverageEntry& e) {
  if (e.kind == 1) {
    const NamedSelection* list = FindNamedSelection(Quantity(e.name).c_str());
    if (list != nullptr && list->count == e.atomCount) return true;
  } else if (e.kind >= 2 && FindStepResultIndex(e.name) != 0) {
    return true;
  }
  e.kind = 0;
  return false;
}

void Prune() {
  auto& list = Averages().list;
  std::vector<AverageEntry> kept;
  for (AverageEntry& e : list)
    if (IsEntryValid(e)) kept.push_back(std::move(e));
  list = std::move(kept);
}

// A named selection wins over a step result of the same name. The full count is stored, hidden
// hydrogens included, because IsEntryValid and ComputeAverageValue compare it with list->count.
void InitEntry(AverageEntry* e) {
  const std::string quantity = Quantity(e->name);
  if (const NamedSelection* list = FindNamedSelection(quantity.c_str())) {
    e->kind = 1;
    e->atomCount = list->count;
  } else {
    e->kind = FindStepResultIndex(e->name);
  }
}

}  // namespace

AveragesState& Averages() {
  static AveragesState state;
  return state;
}

void ResetAverages() {
  AveragesState& s = Averages();
  // Closing comes before the name is cleared, because a failed commit puts the file name in its
  // warning.
  CloseAveragesFile();
  s.list.clear();
  s.frequency = 1;
  s.samples = 0;
  s.fileName.clear();
}

// Kind k belongs to text 256 + k - 2, so kinds 2 to 6 read texts 256 to 260. The two-character
// prefix is cut off first, so a mean and its deviation get the same index.
int32_t FindStepResultIndex(const std::string& name) {
  const std::string quantity = Quantity(name);
  for (int32_t k = 2; k <= 6; ++k)
    if (LoadResourceText(kFirstStepResultText + k - 2) == quantity) return k;
  return 0;
}

double ComputeAverageValue(AverageEntry& e, bool stored, bool deviation,
                           const protocol::wire::ComputationResults& results) {
  e.valid = true;
  // The deviation follows from the two running means: samples 2 and 4 give mean 3 and mean square
  // 10, so variance 1 and result 1. The cutoff also catches a variance that rounding made slightly
  // negative, before the square root.
  if (deviation && e.name.rfind("D ", 0) == 0) {
    const double variance = e.meanSquare - e.mean * e.mean;
    return variance <= 0.00001 ? 0.0 : std::sqrt(variance);
  }
  if (stored) return e.mean;
  if (e.kind == 1) {
    NamedSelection* list = FindNamedSelection(Quantity(e.name).c_str());
    if (list == nullptr || list->count != e.atomCount) {
      e.valid = false;
      return 0;
    }
    return MeasureAtomList(list);
  }
  if (e.kind >= 2 && e.kind <= 6) {
    // The offsets count bytes of the encoded record, not of the C++ struct, so the results are
    // encoded first and the eight bytes copied out.
    const std::vector<uint8_t> record = protocol::wire::Encode(results);
    double v;
    std::memcpy(&v, record.data() + kStepResultOffsets[e.kind], 8);
    return v;
  }
  e.valid = false;
  return 0;
}

void SetAveragesCommand(const char* command, const char* text, bool graphed) {
  AveragesState& s = Averages();
  std::string t = text;
  if (t == "none") {
    s.list.clear();
    return;
  }
  std::string name;
  // The "D " is not counted against the limit of 21. Any other text gets two blanks in front, so
  // Quantity can cut two characters from either form.
  if (t.rfind("D ", 0) == 0) {
    if (t.size() - 2 > static_cast<size_t>(kMaxAverageName))
      RaiseError(kErrAveragesDeviationLong, command, text, kMaxAverageName);
    name = t;
  } else {
    if (t.size() > static_cast<size_t>(kMaxAverageName)) RaiseError(kErrAveragesNameLong, command, text, kMaxAverageName);
    name = "  " + t;
  }
  const std::string quantity = Quantity(name);
  if (const NamedSelection* list = FindNamedSelection(quantity.c_str())) {
    const int32_t n = CountedAtoms(list);
    if (n < 2 || n > 4) RaiseError(kErrRestraintAtomCount, command, quantity.c_str(), n);
  } else if (FindStepResultIndex(name) == 0) {
    RaiseError(kErrAveragesUnknown, command, text);
  }
  Prune();
  // A quantity already listed only changes its graphed mark; its mean and its place in the list
  // stay.
  for (AverageEntry& e : s.list) {
    if (e.name == name) {
      e.graphed = graphed;
      return;
    }
  }
  AverageEntry e;
  e.name = name;
  e.graphed = graphed;
  InitEntry(&e);
  s.list.push_back(e);
}

void BuildAverages(const std::vector<std::pair<std::string, bool>>& names) {
  AveragesState& s = Averages();
  std::vector<AverageEntry> built;
  for (const auto& [name, graphed] : names) {
    AverageEntry e;
    e.name = name;
    e.graphed = graphed;
    InitEntry(&e);
    for (const AverageEntry& old : s.list) {
      // For a selection the atom count must match too, since a mean over a distance says nothing
      // about an angle that now has the same name.
      const bool same = old.name == e.name && old.kind == e.kind && (e.kind != 1 || old.atomCount == e.atomCount);
      if (!same) continue;
      e.valid = old.valid;
      if (old.valid) {
        e.mean = old.mean;
        e.meanSquare = old.meanSquare;
      }
    }
    built.push_back(e);
  }
  s.list = std::move(built);
}

void PruneAverages(int32_t calculationType) {
  AveragesState& s = Averages();
  if (calculationType != 8) {
    const std::string acceptance = "  " + LoadResourceText(kFirstStepResultText + 4);
    // Kind 0 fails both tests of IsEntryValid, so the Prune below removes the entry.
    for (AverageEntry& e : s.list)
      if (e.name == acceptance) e.kind = 0;
  }
  Prune();
}

void RefreshAverages(bool keepValid, int32_t calculationType, const protocol::wire::MechanicsRunRecord& run) {
  AveragesState& s = Averages();
  // Pruning comes first, so that the results window is laid out from the entries that remain.
  PruneAverages(calculationType);
  for (AverageEntry& e : s.list) {
    e.mean = e.meanSquare = 0;
    if (!keepValid) e.valid = false;
  }
  s.samples = 0;
  PrepareResultsWindow(calculationType, keepValid, run);
}

std::string AveragesFileName(const std::string& baseName) {
  if (baseName.empty()) return LoadResourceText(kAveragesDefaultName);
  std::string name = baseName;
  // A dot counts as an extension only after the last slash: "a.b/run" keeps its folder name whole,
  // while "a.b/run.x" loses ".x".
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  name += LoadResourceText(kAveragesSuffix);
  // A molecule opened from a folder the user may not write (a system folder,
  // a read-only share, a folder gone since) has its averages in the user's
  // own folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (::access(folder.c_str(), W_OK) != 0)
    name = platform::UserDataFolder() + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
  return name;
}

namespace {

// Says once that the file cannot be written and why, and drops it.
void AveragesWriteFailed(const std::string& why) {
  AveragesState& s = Averages();
  s.file.reset();
  if (s.writeFailed) return;
  s.writeFailed = true;
  ShowWarning(kErrCannotSave, s.fileName.c_str(), why.c_str());
}

}  // namespace

void OpenAveragesFile(const std::string& baseName) {
  AveragesState& s = Averages();
  CloseAveragesFile();
  // Cleared only after the previous file is closed, since that commit can set the flag itself.
  s.writeFailed = false;
  if (s.list.empty()) return;
  s.fileName = AveragesFileName(baseName);
  auto file = std::make_unique<platform::ReplacementFile>();
  std::string why;
  if (!file->Open(s.fileName, &why)) {
    AveragesWriteFailed(why);
    return;
  }
  s.file = std::move(file);
  std::fputs("time", s.file->File());
  for (const AverageEntry& e : s.list) std::fprintf(s.file->File(), ",%s", e.name.c_str());
  std::fputc('\n', s.file->File());
  if (std::ferror(s.file->File())) AveragesWriteFailed(std::strerror(errno));
}

void FinishAveragesFile() {
  AveragesState& s = Averages();
  if (!s.file) return;
  std::string why;
  if (!s.file->Commit(&why)) AveragesWriteFailed(why.empty() ? std::string(std::strerror(EIO)) : why);
  s.file.reset();
}

bool CloseAveragesFile() {
  FinishAveragesFile();
  // The flag lasts until the next OpenAveragesFile, so a row that failed in mid-run still gives
  // false here.
  return !Averages().writeFailed;
}

void AccumulateAverages(int32_t step, bool playback, const protocol::wire::ComputationResults& results) {
  AveragesState& s = Averages();
  if (s.list.empty()) return;
  if (!playback && (s.frequency < 1 || step % s.frequency != 0)) return;
  // Counted after the frequency test, so k is the number of samples taken, not of steps. At k = 1
  // the old mean has weight 0 and drops out.
  const double k = ++s.samples;
  std::FILE* file = s.file ? s.file->File() : nullptr;
  if (file != nullptr) std::fprintf(file, "%g", results.simulationTime);
  for (AverageEntry& e : s.list) {
    const double x = ComputeAverageValue(e, false, false, results);
    e.mean = (x + (k - 1) * e.mean) / k;
    e.meanSquare = (x * x + (k - 1) * e.meanSquare) / k;
    // Called after both means are updated, so a deviation column includes this sample; a "  "
    // column gets the current value, not the mean.
    if (file != nullptr) std::fprintf(file, ",%.7g", ComputeAverageValue(e, false, true, results));
  }
  // Flushing every row brings a write error to light at this sample instead of at the commit. The
  // failure path destroys the file, so the local pointer must not be used after it.
  if (file != nullptr) {
    std::fputc('\n', file);
    // A full disk: the file is dropped, said once, and the run goes on.
    if (std::fflush(file) != 0 || std::ferror(file)) AveragesWriteFailed(std::strerror(errno));
  }
  AddResultsSample();
}

std::string DescribeAverages() {
  std::string out;
  char text[64];
  protocol::wire::ComputationResults none;
  for (AverageEntry& e : Averages().list) {
    // With both flags set, a "D " entry gives its deviation and the others their stored mean, so
    // the empty results are not read.
    std::snprintf(text, sizeof text, " %.7g", ComputeAverageValue(e, true, true, none));
    out += (out.empty() ? "" : "\n") + e.name + text;
  }
  return out;
}

}  // namespace compute
