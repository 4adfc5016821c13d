// The sequence viewer over a large alignment: 500 sequences by 2,000 columns,
// coloured residue by residue. Reports the time of one repaint of a window of
// 1200 x 800 pixels (at the top, and scrolled into the middle), of the
// colouring itself and of a refill of the text from the alignment.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/growth.h"

#include "platform/gdi/dc.h"
#include "sequence/data_sources.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequence_viewer_commands.h"
#include "sequence/sequences.h"

namespace {

using namespace sequence;
namespace gdi = platform::gdi;

constexpr int kRows = 500;
constexpr int kColumns = 2000;
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

std::string Row(int seed, int columns = kColumns) {
  static const char kAmino[] = "ACDEFGHIKLMNPQRSTVWY";
  std::string text(static_cast<size_t>(columns), 'A');
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = (state >> 16) % 9 == 0 ? '-' : kAmino[(state >> 8) % 20];
  }
  return text;
}

// The alignment, a source over it and a viewer of that source (no window).
struct LargeAlignment {
  explicit LargeAlignment(int rows = kRows, int columns = kColumns, uint32_t flags = 0) {
    DestroyProject();
    msa = AppendNewMSA(MsaList());
    msa->label = "large";
    for (int i = 0; i < rows; ++i) {
      Sequence* s = AppendNewSequence(SequenceList());
      s->label = "seq" + std::to_string(i);
      s->active = true;
      std::string row = Row(i, columns);
      std::string plain = row;
      std::erase(plain, '-');
      s->SetResidues(plain);
      auto* aligned = new MSAString;
      aligned->baseSequence = s;
      aligned->baseMsa = msa;
      aligned->SetResidues(row);
      msa->rows.push_back(aligned);
    }
    msa->width = columns;
    source = new DataSource_AlignedSet_MSA(msa, flags);
    source->AddRef(1);
    viewer = std::make_unique<SequenceViewer>(0);
    viewer->SetSource(source);
    viewer->Fill();
  }
  ~LargeAlignment() {
    viewer.reset();
    DestroyProject();
    FreeAllDataSources();
  }
  MSA* msa = nullptr;
  DataSource_AlignedSet_MSA* source = nullptr;
  std::unique_ptr<SequenceViewer> viewer;
};

void BM_RepaintColouredAlignment(benchmark::State& state) {
  LargeAlignment large;
  ApplyAminoScheme(*large.viewer, 4);
  gdi::DcHandle dc = gdi::CreateImageDc(kWidth, kHeight);
  if (state.range(0) == 1) large.viewer->ScrollTo(kRows / 2, kColumns * large.viewer->MetricsOf(200).width / 2);
  for (auto _ : state) large.viewer->Paint(*dc, kWidth, kHeight);
  state.SetLabel(state.range(0) == 1 ? "scrolled to the middle" : "at the top");
}
BENCHMARK(BM_RepaintColouredAlignment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ColourEveryResidue(benchmark::State& state) {
  LargeAlignment large;
  for (auto _ : state) ApplyAminoScheme(*large.viewer, static_cast<int>(state.iterations() % 10) + 1);
}
BENCHMARK(BM_ColourEveryResidue)->Unit(benchmark::kMillisecond);

void BM_RefillFromTheAlignment(benchmark::State& state) {
  LargeAlignment large;
  for (auto _ : state) large.viewer->Fill();
}
BENCHMARK(BM_RefillFromTheAlignment)->Unit(benchmark::kMillisecond);

// Fill, colouring and highlighting of a column at 250 to 4,000 rows of 100
// columns, over all rows and over the active ones: each reports its growth
// exponent in the rows.
constexpr int kNarrowColumns = 100;

template <class Step>
void GrowingRows(benchmark::State& state, const char* key, Step step) {
  const int rows = static_cast<int>(state.range(0));
  LargeAlignment large(rows, kNarrowColumns, static_cast<uint32_t>(state.range(1)));
  bench_growth::TimeSteps(
      state, std::string(key) + (state.range(1) != 0 ? " active" : ""), rows, [] {}, [&] { step(large); });
  state.SetLabel(state.range(1) != 0 ? "active rows" : "all rows");
}

void BM_FillRows(benchmark::State& state) {
  GrowingRows(state, "fill", [](LargeAlignment& large) { large.viewer->Fill(); });
}
void BM_ColourRows(benchmark::State& state) {
  GrowingRows(state, "colour", [](LargeAlignment& large) { ApplyAminoScheme(*large.viewer, 4); });
}
void BM_FindSelectedRow(benchmark::State& state) {
  // The selection in the last row, found as every row command finds it.
  GrowingRows(state, "find row", [](LargeAlignment& large) {
    const int64_t end = large.viewer->text().Length() - 2;
    benchmark::DoNotOptimize(FindSelectionRow(*large.source, end - 1, end));
  });
}
void GrowingRowsArgs(benchmark::internal::Benchmark* b) {
  for (int flags : {0, 1})
    for (int rows = 250; rows <= 4000; rows *= 2) b->Args({rows, flags});
}
BENCHMARK(BM_FillRows)->Apply(GrowingRowsArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ColourRows)->Apply(GrowingRowsArgs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FindSelectedRow)->Apply(GrowingRowsArgs)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
