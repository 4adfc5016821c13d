// Reading Tripos MOL2 files through the converter library, as File > Open
// does: one molecule of 2,500 to 10,000 atoms, a chain whose every backbone
// carbon is a stereo centre; and such a chain of half the atoms beside as
// many atoms of waters, each a molecule of its own. The library's stereo
// perception grew with more than the square of the atoms (a 10,000-atom
// file took half a minute); the one molecule's growth exponent should stay
// near 1. The chemistry library copies each molecule of a file out of the
// whole, so the waters still grow with the atoms times the molecules.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/growth.h"
#include "platform/files/program_folders.h"
#include "platform/module/shared_module.h"

namespace {

using ReadExport = char* (*)(const char*, void (*)(const char*), int32_t*);
using FreeExport = void (*)(char*);

struct Mol2Atom {
  const char* element;
  const char* type;
  double x, y, z;
  int64_t residue;
};

// `atoms` atoms: a chain of CH(CH3) units (six atoms each, four units a
// residue) with a hydrogen at each end, or (`waters`) half such a chain and
// half waters three angstroms apart (each a residue).
std::string Mol2Text(int64_t atoms, bool waters) {
  std::vector<Mol2Atom> list;
  std::vector<std::pair<size_t, size_t>> bonds;
  int64_t residue = 1;
  auto add = [&](const char* element, const char* type, double x, double y, double z) {
    list.push_back({element, type, x, y, z, residue});
    return list.size();
  };
  const int64_t units = waters ? atoms / 12 : atoms / 6;
  size_t previous = 0;
  for (int64_t i = 0; i < units; ++i) {
    residue = 1 + i / 4;
    const double x = 1.26 * static_cast<double>(i), y = 0.84 * static_cast<double>(i % 2);
    const double side = i % 2 == 0 ? 1.0 : -1.0;
    const size_t c = add("C", "C.3", x, y, 0.0);
    bonds.push_back({c, add("H", "H", x, y + 0.55 * side, 0.85)});
    const size_t methyl = add("C", "C.3", x, y + 0.75 * side, -1.3);
    bonds.push_back({c, methyl});
    bonds.push_back({methyl, add("H", "H", x, y + 1.2 * side, -2.3)});
    bonds.push_back({methyl, add("H", "H", x + 0.9, y + 1.65 * side, -0.9)});
    bonds.push_back({methyl, add("H", "H", x - 0.9, y + 1.65 * side, -0.9)});
    if (previous != 0) bonds.push_back({previous, c});
    previous = c;
  }
  bonds.push_back({1, add("H", "H", -0.9, 0.0, 0.3)});
  bonds.push_back({previous, add("H", "H", 1.26 * static_cast<double>(units) - 0.3, 0.0, 0.3)});
  for (int64_t w = 0; waters && w < atoms / 6; ++w) {
    residue = 1 + units / 4 + 1 + w;
    const double x = 3.0 * static_cast<double>(w % 40), y = 10.0 + 3.0 * static_cast<double>(w / 40);
    const size_t o = add("O", "O.3", x, y, 5.0);
    bonds.push_back({o, add("H", "H", x + 0.96, y, 5.0)});
    bonds.push_back({o, add("H", "H", x - 0.24, y + 0.93, 5.0)});
  }
  std::string text = "@<TRIPOS>MOLECULE\nchain and waters\n" + std::to_string(list.size()) + " " +
                     std::to_string(bonds.size()) + " 1 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n";
  char line[160];
  for (size_t i = 0; i < list.size(); ++i) {
    const Mol2Atom& a = list[i];
    std::snprintf(line, sizeof line, "%7zu %-8s %10.4f %10.4f %10.4f %-6s %5lld UNK%lld 0.0000\n", i + 1, a.element,
                  a.x, a.y, a.z, a.type, static_cast<long long>(a.residue), static_cast<long long>(a.residue));
    text += line;
  }
  text += "@<TRIPOS>BOND\n";
  for (size_t b = 0; b < bonds.size(); ++b) {
    std::snprintf(line, sizeof line, "%6zu %5zu %5zu 1\n", b + 1, bonds[b].first, bonds[b].second);
    text += line;
  }
  return text;
}

void ReadMol2(benchmark::State& state, bool waters) {
  platform::SharedModule library;
  try {
    library = platform::SharedModule::Load(platform::ProgramFolder() + "/ml2kvn.so");
  } catch (const platform::ModuleError& e) {
    state.SkipWithError(e.what());
    return;
  }
  auto read = library.Bind<ReadExport>("GpchGetKvnLszHwnd");
  auto release = library.Bind<FreeExport>("FreeKvnText");
  const std::string path = "/tmp/quelmar-mol2-bench-" + std::to_string(::getpid()) + ".mol2";
  std::ofstream(path) << Mol2Text(state.range(0), waters);
  bench_growth::TimeSteps(
      state, waters ? "mol2 with waters" : "mol2", static_cast<double>(state.range(0)), [] {},
      [&] {
        int32_t broken = 0;
        char* text = read(path.c_str(), nullptr, &broken);
        if (text == nullptr) std::abort();
        release(text);
      });
  std::remove(path.c_str());
}

void BM_ReadMol2OneMolecule(benchmark::State& state) { ReadMol2(state, false); }
void BM_ReadMol2WithWaters(benchmark::State& state) { ReadMol2(state, true); }

BENCHMARK(BM_ReadMol2OneMolecule)->Arg(2500)->Arg(5000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMol2WithWaters)->Arg(2500)->Arg(5000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
