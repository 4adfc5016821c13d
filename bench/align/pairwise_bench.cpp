// The pairwise stage alone (every pair of 200 to 1,000 protein sequences,
// one thread) in CPU nanoseconds per dynamic-programming cell (the sum of
// n x m over the pairs), beside parasail's global affine-gap aligner on the
// same pairs with the same score matrix and the same gap costs in the same
// run. parasail is Debian's libparasail (2.6); its functions are called
// through its run-time dispatchers, which take the widest vectors that the
// processor has (AVX2 at most in that build):
//
//   profile = parasail_profile_create_stats_32(s1, n, matrix)      once per s1
//   parasail_nw_stats_scan_profile_32(profile, s2, m, g + h, h)   every pair
//   parasail_nw_scan_profile_32(profile, s2, m, g + h, h)         score alone
//
// (parasail charges open + (k - 1) x extend for k gap positions, ours
// g + k x h.) The stats form gives the score with the matches along its
// path; the pairwise stage needs the identities along one particular path.
// x_stats is our CPU time per cell over the stats form's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "align/engine_state.h"
#include "align/pairwise_alignment.h"
#include "align/score_matrices.h"
#include "bench_data.h"

#if QUELMAR_HAVE_PARASAIL
#include <parasail.h>
#include <parasail/cpuid.h>
#endif

namespace {

using namespace align_bench;

// The letters of the residue codes, in code order.
constexpr char kCodeLetters[] = "ABCDEFGHIKLMNPQRSTUVWXYZ-";

double PairCells(int count) {
  const align::AlignmentEngineState& e = align::Engine();
  double cells = 0.0;
  for (int i = 1; i <= count; ++i)
    for (int j = i + 1; j <= count; ++j)
      cells += static_cast<double>(e.sequenceLengths[i]) * e.sequenceLengths[j];
  return cells;
}

#if QUELMAR_HAVE_PARASAIL
// parasail's profile and its aligners for the widest vectors the processor
// has: a profile must be made for the vectors that read it.
struct ParasailKernels {
  parasail_profile_t* (*profile)(const char*, int, const parasail_matrix_t*);
  parasail_profile_t* (*statsProfile)(const char*, int, const parasail_matrix_t*);
  parasail_result_t* (*align)(const parasail_profile_t*, const char*, int, int, int);
  parasail_result_t* (*statsAlign)(const parasail_profile_t*, const char*, int, int, int);
  const char* name;
};

ParasailKernels ChooseParasailKernels() {
  if (parasail_can_use_avx2())
    return {parasail_profile_create_avx_256_32, parasail_profile_create_stats_avx_256_32,
            parasail_nw_scan_profile_avx2_256_32, parasail_nw_stats_scan_profile_avx2_256_32, "avx2_256_32"};
  if (parasail_can_use_sse41())
    return {parasail_profile_create_sse_128_32, parasail_profile_create_stats_sse_128_32,
            parasail_nw_scan_profile_sse41_128_32, parasail_nw_stats_scan_profile_sse41_128_32, "sse41_128_32"};
  return {parasail_profile_create_sse_128_32, parasail_profile_create_stats_sse_128_32,
          parasail_nw_scan_profile_sse2_128_32, parasail_nw_stats_scan_profile_sse2_128_32, "sse2_128_32"};
}

// parasail's CPU seconds for every pair, stats form or score alone.
double ParasailSeconds(int count, bool stats, long long* matches) {
  const align::AlignmentEngineState& e = align::Engine();
  const align::ScoreMatrix& ours = align::PairwiseScoreMatrix();
  const int letters = static_cast<int>(sizeof kCodeLetters) - 1;
  parasail_matrix_t* matrix = parasail_matrix_create(kCodeLetters, 0, 0);
  for (int a = 0; a < letters; ++a)
    for (int b = 0; b < letters; ++b) parasail_matrix_set_value(matrix, a, b, ours.at(a, b));
  std::vector<std::string> rows(static_cast<size_t>(count) + 1);
  for (int s = 1; s <= count; ++s)
    for (int p = 1; p <= e.sequenceLengths[s]; ++p) {
      const int code = e.sequenceRows[s][p];
      rows[s] += code < letters ? kCodeLetters[code] : '-';
    }
  const ParasailKernels k = ChooseParasailKernels();
  const double start = ProcessCpuSeconds();
  long long sum = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string& s1 = rows[i];
    const int n = static_cast<int>(s1.size());
    parasail_profile_t* profile = stats ? k.statsProfile(s1.data(), n, matrix) : k.profile(s1.data(), n, matrix);
    for (int j = i + 1; j <= count; ++j) {
      const std::string& s2 = rows[j];
      const int m = static_cast<int>(s2.size());
      const int g = align::PairGapOpening(std::min(n, m));
      const int h = static_cast<int>(10.0 * e.params.pairGapExtend);
      parasail_result_t* r = (stats ? k.statsAlign : k.align)(profile, s2.data(), m, g + h, h);
      sum += stats ? parasail_result_get_matches(r) : parasail_result_get_score(r);
      parasail_result_free(r);
    }
    parasail_profile_free(profile);
  }
  const double seconds = ProcessCpuSeconds() - start;
  parasail_matrix_free(matrix);
  *matches = sum;
  return seconds;
}
#endif

void BM_PairwiseCells(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path folder = WriteBenchmarkFolder(count, "align-pairwise-bench");
  if (folder.empty()) {
    state.SkipWithError("benchmark sequences missing");
    return;
  }
  double oursCpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadEngine(folder, folder / "bench.fasta", 1);
    align::SetAllGapPenalties();  // as the alignment does before its pairwise stage
    state.ResumeTiming();
    const double start = ProcessCpuSeconds();
    align::PairwiseAlign(0, count, 0, count);
    oursCpu = ProcessCpuSeconds() - start;
  }
  const double cells = PairCells(count);
  state.counters["sequences"] = count;
  state.counters["cells"] = cells;
  state.counters["ns_per_cell"] = oursCpu * 1e9 / cells;
#if QUELMAR_HAVE_PARASAIL
  long long matches = 0, score = 0;
  const double statsCpu = ParasailSeconds(count, true, &matches);
  const double scoreCpu = ParasailSeconds(count, false, &score);
  benchmark::DoNotOptimize(matches + score);
  state.counters["parasail_stats_ns_per_cell"] = statsCpu * 1e9 / cells;
  state.counters["parasail_score_ns_per_cell"] = scoreCpu * 1e9 / cells;
  state.counters["x_stats"] = oursCpu / statsCpu;
#else
  state.counters["parasail_stats_ns_per_cell"] = -1;  // not installed
#endif
  align::ResetAlignmentEngine();
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_PairwiseCells)
    ->ArgName("sequences")
    ->Arg(200)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
