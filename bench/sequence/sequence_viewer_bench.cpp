// The sequence viewer over a large alignment: 500 sequences by 2,000 columns,
// coloured residue by residue. Reports the time of one repaint of a window of
// 1200 x 800 pixels (at the top, and scrolled into the middle), of the
// colouring itself and of a refill of the text from the alignment.
#include <benchmark/benchmark.h>

#include <string>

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

std::string Row(int seed) {
  static const char kAmino[] = "ACDEFGHIKLMNPQRSTVWY";
  std::string text(kColumns, 'A');
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = (state >> 16) % 9 == 0 ? '-' : kAmino[(state >> 8) % 20];
  }
  return text;
}

// The alignment, a source over it and a viewer of that source (no window).
struct LargeAlignment {
  LargeAlignment() {
    DestroyProject();
    msa = AppendNewMSA(MsaList());
    msa->label = "large";
    for (int i = 0; i < kRows; ++i) {
      Sequence* s = AppendNewSequence(SequenceList());
      s->label = "seq" + std::to_string(i);
      std::string row = Row(i);
      std::string plain = row;
      std::erase(plain, '-');
      s->SetResidues(plain);
      auto* aligned = new MSAString;
      aligned->baseSequence = s;
      aligned->baseMsa = msa;
      aligned->SetResidues(row);
      msa->rows.push_back(aligned);
    }
    msa->width = kColumns;
    source = new DataSource_AlignedSet_MSA(msa, 0);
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

}  // namespace
