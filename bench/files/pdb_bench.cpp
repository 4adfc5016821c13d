// Reading and writing PDB files of 12,500 to 100,000 atoms: alanine chains
// of 500 residues with all their hydrogens, as a modelling program writes
// them. The complexity fits should be linear (oN): every line is read once,
// every residue paired with its cached template once, every atom written once.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/growth.h"
#include "building/residue_templates.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/atom_numbering.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "files/pdb_reader.h"
#include "files/pdb_records.h"
#include "files/pdb_writer.h"
#include "platform/files/program_folders.h"

namespace {

bool Setup() {
  static bool done = false;
  if (done) return true;
  std::string error;
  if (!OpenStringLibrary(platform::ProgramFolder() + "/" + kStringLibraryFileName, &error)) return false;
  static std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quelmar-pdb-bench";
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  done = true;
  return true;
}

void FreshState() {
  FreeResidueTemplateCache();
  ResetObjectHeapState();
  ResetNodeRecords();
  ResetWalkStampCounter();
  ResetAtomNumbering();
  InitStringPool();
  ResetElementTable();
  InstallElementTable(BuildElementTable(false));
  SetWorkspace(NewWorkspace());
  ClearCommentText();
}

// Alanine residues with every atom, 10 atoms each, chains of 500 residues
// ended by TER: one residue turned so that repeating it 3.681 A along x
// puts the next residue's N 1.33 A from its C, with the amide hydrogen in the
// plane of the bond, so each chain is one peptide-bonded molecule.
std::string ProteinText(int64_t atoms, bool hydrogens = true) {
  static const struct {
    const char* name;
    double x, y, z;
    const char* element;
  } kAla[] = {{" N  ", -0.969, 1.610, 0.062, "N"}, {" H  ", -0.597, 2.516, 0.309, "H"},
              {" CA ", 0.347, 1.012, -0.145, "C"}, {" HA ", 0.450, 0.144, 0.533, "H"},
              {" CB ", 0.417, 0.535, -1.605, "C"}, {" HB1", 1.385, 0.050, -1.834, "H"},
              {" HB2", -0.370, -0.208, -1.834, "H"}, {" HB3", 0.294, 1.368, -2.324, "H"},
              {" C  ", 1.445, 1.988, 0.205, "C"}, {" O  ", 1.202, 3.128, 0.621, "O"}};
  std::string text;
  char line[100];
  int serial = 0;
  const int64_t residues = atoms / 10;
  for (int64_t r = 0; r < residues; ++r) {
    const int chainResidue = static_cast<int>(r % 500);
    const double shift = 3.681 * chainResidue;
    const double offset = 20.0 * static_cast<double>(r / 500);
    for (const auto& a : kAla) {
      if (!hydrogens && a.element[0] == 'H') continue;
      std::snprintf(line, sizeof line, "ATOM  %5s %4s ALA %c%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                    EncodeHybrid36(++serial, 5).c_str(), a.name, static_cast<char>('A' + (r / 500) % 26), chainResidue + 1,
                    a.x + shift, a.y + offset, a.z, a.element);
      text += line;
    }
    if (chainResidue == 499) text += "TER\n";
  }
  return text + "END\n";
}

// The resident memory of this process in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Times reading `text` into an empty system, each time afresh, as a program
// reads again after its workspace was emptied: what the last read freed is
// taken again (gemmi's parse beside it in pdb_read_against_gemmi.py is timed
// the same way). Before the timed reads, one read that finds nothing freed to
// take again gives the resident memory a read adds per atom held after it
// ("bytes/atom"; the text itself is counted before) and its processor time
// ("first ms"), every page of it new from the kernel.
void TimeReads(benchmark::State& state, const std::string& text, const char* name) {
  FreshState();
  ReleaseSpareObjectMemory();
  malloc_trim(0);
  const double before = ResidentBytes();
  const double start = bench_growth::ThreadSeconds();
  ReadPdbText(text, name, SilentReadMonitor());
  const double first = bench_growth::ThreadSeconds() - start;
  const double held = ResidentBytes() - before;
  const int64_t atoms = CountAtomsInNode(GetWorkspace());
  for (auto _ : state) {
    state.PauseTiming();
    FreshState();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadPdbText(text, name, SilentReadMonitor()));
  }
  if (atoms > 0) state.counters["bytes/atom"] = held / static_cast<double>(atoms);
  state.counters["first ms"] = first * 1e3;
}

void BM_ReadPdb(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  const std::string text = ProteinText(state.range(0));
  TimeReads(state, text, "bench.pdb");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadPdb)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();

// The same chains as crystal structures give them, without hydrogens: the
// reader adds 6 of every 10 atoms from the templates (range: the atoms after
// completion).
void BM_ReadPdbWithoutHydrogens(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  const std::string text = ProteinText(state.range(0), false);
  TimeReads(state, text, "bench.pdb");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadPdbWithoutHydrogens)->RangeMultiplier(2)->Range(5000, 40000)->Unit(benchmark::kMillisecond)->Complexity();

// A real entry as users open it: 1tii of pymol-data (deps/debian.txt), 5,684
// atoms of seven protein chains and 215 waters, every residue completed from
// its template.
void BM_ReadRealPdbEntry(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  std::FILE* file = std::fopen("/usr/share/pymol/test/dat/1tii.pdb", "rb");
  if (file == nullptr) {
    state.SkipWithError("pymol-data is not installed");
    return;
  }
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  TimeReads(state, text, "1tii.pdb");
}
BENCHMARK(BM_ReadRealPdbEntry)->Unit(benchmark::kMillisecond);

// A box of waters as a solvated model gives it: one HOH residue of three
// atoms each, every residue its own molecule (range: the waters). Serials
// past 99,999 and residue numbers past 9,999 are written as the workbench's
// own writer writes them (hybrid-36); a serial of 0 would be refused.
std::string WaterText(int64_t waters, bool oneResidue = false) {
  std::string text;
  char line[100];
  int serial = 0;
  for (int64_t w = 0; w < waters; ++w) {
    const double x = 3.1 * static_cast<double>(w % 40), y = 3.1 * static_cast<double>((w / 40) % 40),
                 z = 3.1 * static_cast<double>(w / 1600);
    static const struct {
      const char* name;
      double dx, dy;
      const char* element;
    } kWater[] = {{" O  ", 0, 0, "O"}, {" H1 ", 0.957, 0, "H"}, {" H2 ", -0.240, 0.927, "H"}};
    for (const auto& a : kWater) {
      std::snprintf(line, sizeof line, "HETATM%5s %4s %s W%4s    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                    EncodeHybrid36(++serial, 5).c_str(), a.name, oneResidue ? "UNL" : "HOH",
                    oneResidue ? "1" : EncodeHybrid36(static_cast<int32_t>(w + 1), 4).c_str(), x + a.dx, y + a.dy, z,
                    a.element);
      text += line;
    }
  }
  return text + "END\n";
}

void BM_ReadPdbWaters(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  const std::string text = WaterText(state.range(0));
  // A read that fails part-way is fast and would pass for a fast read.
  bool whole = true;
  bench_growth::TimeSteps(
      state, "waters", static_cast<double>(state.range(0)), [] { FreshState(); },
      [&] {
        try {
          ReadPdbText(text, "waters.pdb", SilentReadMonitor());
        } catch (const NumberedError&) {
          whole = false;
        }
        whole = whole && CountAtomsInNode(GetWorkspace()) == 3 * state.range(0);
      });
  if (!whole) state.SkipWithError("the waters were not all read");
}
BENCHMARK(BM_ReadPdbWaters)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 7500, 60000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same waters as converters write them, every atom in one residue
// "UNL 1" (range: the atoms, 10,000 to 80,000): the residue is split into a
// molecule per water, and the reading should stay linear (exponent near 1).
void BM_ReadPdbOneResidue(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  const int64_t waters = state.range(0) / 3;
  const std::string text = WaterText(waters, true);
  bool whole = true;
  bench_growth::TimeSteps(
      state, "one residue", static_cast<double>(3 * waters), [] { FreshState(); },
      [&] {
        try {
          ReadPdbText(text, "unl.pdb", SilentReadMonitor());
        } catch (const NumberedError&) {
          whole = false;
        }
        whole = whole && CountAtomsInNode(GetWorkspace()) == 3 * waters;
      });
  if (!whole) state.SkipWithError("the atoms were not all read");
}
BENCHMARK(BM_ReadPdbOneResidue)
    ->Apply([](benchmark::internal::Benchmark* b) { bench_growth::Doubling(b, 10000, 80000); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_WritePdb(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no string library");
    return;
  }
  FreshState();
  ReadPdbText(ProteinText(state.range(0)), "bench.pdb", SilentReadMonitor());
  for (auto _ : state) benchmark::DoNotOptimize(WritePdbText());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WritePdb)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
