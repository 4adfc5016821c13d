// Project files and alignment files of a large workspace: 400 sequences of
// 600 residues in one alignment and a tree over them. Reported against a
// plain copy of the same bytes, the floor any reader must pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sequence/newick.h"
#include "sequence/project_file.h"
#include "sequence/sequence_files.h"
#include "sequence/sequences.h"

namespace {

using namespace sequence;

constexpr int kSequences = 400;
constexpr int kLength = 600;

std::string Residues(int seed) {
  static const char kAmino[] = "ACDEFGHIKLMNPQRSTVWY";
  std::string text(kLength, 'A');
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = (state >> 16) % 11 == 0 ? '-' : kAmino[(state >> 8) % 20];
  }
  return text;
}

// A caterpillar-free balanced tree text over the sequence labels.
std::string TreeText(int from, int to) {
  if (to - from == 1) return "s" + std::to_string(from) + ":0.1";
  int mid = (from + to) / 2;
  return "(" + TreeText(from, mid) + "," + TreeText(mid, to) + "):0.05";
}

void BuildWorkspace() {
  DestroyProject();
  EnsureCurrentProject();
  MSA* msa = AppendNewMSA(MsaList());
  msa->label = "bench";
  for (int i = 0; i < kSequences; ++i) {
    Sequence* s = AppendNewSequence(SequenceList());
    s->label = "s" + std::to_string(i);
    s->header = s->label + " benchmark sequence";
    std::string row = Residues(i);
    std::string plain = row;
    std::erase(plain, '-');
    s->SetResidues(plain);
    auto* r = new MSAString;
    r->SetResidues(row);
    r->baseSequence = s;
    r->baseMsa = msa;
    msa->rows.push_back(r);
  }
  msa->width = kLength;
  Workspace().currentMsa = msa;
  PhyloTree* tree = AppendNewPhyloTree(TreeList());
  tree->baseMsa = msa;
  std::string text = "(" + TreeText(0, kSequences / 2) + "," + TreeText(kSequences / 2, kSequences) + ");";
  ParseNewick(tree, text.c_str());
  LinkTreeSequences(tree);
  LinkParents(tree->root, nullptr);
  SetNodeTrees(tree);
}

void BM_ProjectWrite(benchmark::State& state) {
  BuildWorkspace();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = ProjectText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

void BM_ProjectOpen(benchmark::State& state) {
  BuildWorkspace();
  std::string text = ProjectText();
  for (auto _ : state) OpenProjectText(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  DestroyProject();
}
BENCHMARK(BM_ProjectOpen)->Unit(benchmark::kMillisecond);

void BM_AlignmentRead(benchmark::State& state) {
  BuildWorkspace();
  std::string text = MsaClustalText(*MsaList().At(0), false);
  for (auto _ : state) {
    MSA* msa = AppendNewMSA(MsaList());
    ReadMsaText(msa, text);
    MsaList().RemoveAt(MsaList().Count() - 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  DestroyProject();
}
BENCHMARK(BM_AlignmentRead)->Unit(benchmark::kMillisecond);

// The peer: copying the same project text once.
void BM_CopyProjectBytes(benchmark::State& state) {
  BuildWorkspace();
  std::string text = ProjectText();
  DestroyProject();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyProjectBytes)->Unit(benchmark::kMillisecond);

}  // namespace
