// Readers given one line repeated thousands of times, the input that the
// growth mutation of the reader runs makes: coordinate text of 4,000 to
// 64,000 atoms at one place (each atom a molecule of its own), and sketch
// streams of 1,000 to 8,000 waters read back. Each reports its growth
// exponent; every one should stay near 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/growth.h"

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/read_monitor.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "files/reader_fuzzing.h"
#include "files/sketch_records.h"
#include "platform/files/program_folders.h"
#include "../../tests/support/recorded_error_reports.h"

namespace reader_growth_bench {

namespace {

void Quiet(MessageKind, int32_t, const char*) {}

bool Setup() {
  static bool done = false;
  static bool ok = false;
  if (done) return ok;
  done = true;
  std::string error;
  ok = OpenStringLibrary(platform::ProgramFolder() + "/" + kStringLibraryFileName, &error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  test_support::RecordErrorReports(Quiet);
  InitStringPool();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
  InitSelections();
  return ok;
}

void BM_ReadRepeatedCoordinateLine(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  std::string text = ";water\n0 1\n";
  for (int64_t i = 0; i < state.range(0); ++i) text += "   8     0.100    0.200    0.300  \n";
  bench_growth::TimeSteps(
      state, "coordinate text", static_cast<double>(state.range(0)), [] {},
      [&] {
        benchmark::DoNotOptimize(
            FuzzCoordinateText(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      });
}
BENCHMARK(BM_ReadRepeatedCoordinateLine)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 4000, 64000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadSketchOfWaters(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  for (int64_t i = 0; i < state.range(0); ++i) {
    MoleculeNode* water = NewMolecule(GetWorkspace(), nullptr);
    AtomNode* o = NewAtom(water, 8);
    AtomNode* h1 = NewAtom(water, 1);
    AtomNode* h2 = NewAtom(water, 1);
    o->point.x = 3.0 * static_cast<double>(i % 40);
    o->point.y = 3.0 * static_cast<double>(i / 40 % 40);
    o->point.z = 3.0 * static_cast<double>(i / 1600);
    h1->point = o->point;
    h1->point.x += 0.96;
    h2->point = o->point;
    h2->point.y += 0.96;
    SetBondOrder(o, h1, kBondSingle, true, false, false, true);
    SetBondOrder(o, h2, kBondSingle, true, false, false, true);
  }
  const std::vector<uint8_t> stream = MakeSketchStream(false, SilentReadMonitor());
  EmptySystemAfterFuzzInput();
  bench_growth::TimeSteps(
      state, "sketch", static_cast<double>(state.range(0)), [] {},
      [&] { benchmark::DoNotOptimize(FuzzSketchStream(stream.data(), stream.size())); });
}
BENCHMARK(BM_ReadSketchOfWaters)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 1000, 8000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace reader_growth_bench
