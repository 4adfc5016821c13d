// The electrostatic potential of hexane (20 atoms, HF/6-31G*) on a 64-point
// cube, by the grid module and by psi4 on the same machine, same molecule,
// basis and points. psi4 (Debian psi4) computes the orbitals once and times
// its own potential on the grid's points; the bench reports our time and the
// ratio psi4 / ours as counters. Without psi4 the bench is skipped.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Lets psi4 solve hexane in a temporary folder, loads the resulting orbitals into the grid module
// and times the module's potential on the same points. BenchFolder holds the shared state, the
// folder's path: the benchmark must set it before RunPsi4 writes the input there and before the
// fixture code reads hexane back. psi4's own seconds come back through a file, and the ratio of
// the two times is the result.
std::string& BenchFolder() {
  static std::string folder;
  return folder;
}
}  // namespace

// Must precede the include so that the header sees it. It expands to a call, so the path is
// fetched at run time, once the folder exists.
#define TVQMART_FIXTURES BenchFolder().c_str()
#include "tests/tvqmart/orbital_fixture.h"

namespace {

// These must agree with n, -6.4 and 0.2 in the script below, or the two programs time different
// points. The last point on an axis is -6.4 + 63 * 0.2 = 6.2.
constexpr int kPoints = 64;
constexpr double kStep = 0.2, kOrigin[3] = {-6.4, -6.4, -6.4};

// no_reorient and no_com keep the atoms where they are typed, so the orbitals and the grid share
// one frame; symmetry c1 gives one undivided coefficient matrix. The clock starts after the energy
// and grid.dat are done, so oeprop alone is timed.
const char* kInput = R"(
import time
molecule hexane {
0 1
C  -3.1624  0.3963  0.0000
C  -1.9039 -0.4626  0.0000
C  -0.6294  0.3837  0.0000
C   0.6294 -0.3837  0.0000
C   1.9039  0.4626  0.0000
C   3.1624 -0.3963  0.0000
H  -4.0617 -0.2289  0.0000
H  -3.1848  1.0406  0.8875
H  -3.1848  1.0406 -0.8875
H  -1.9156 -1.1138  0.8829
H  -1.9156 -1.1138 -0.8829
H  -0.6180  1.0353  0.8829
H  -0.6180  1.0353 -0.8829
H   0.6180 -1.0353  0.8829
H   0.6180 -1.0353 -0.8829
H   1.9156  1.1138  0.8829
H   1.9156  1.1138 -0.8829
H   3.1848 -1.0406  0.8875
H   3.1848 -1.0406 -0.8875
H   4.0617  0.2289  0.0000
symmetry c1
no_reorient
no_com
}
set basis 6-31G*
set scf_type pk
e, wfn = energy('scf', return_wfn=True)
mol = wfn.molecule(); bs = wfn.basisset()
with open("hexane.orb", "w") as f:
    f.write("atoms %d\n" % mol.natom())
    for a in range(mol.natom()):
        f.write("%d %.12f %.12f %.12f\n" % (int(mol.Z(a)), mol.x(a) * psi_bohr2angstroms, mol.y(a) * psi_bohr2angstroms, mol.z(a) * psi_bohr2angstroms))
    f.write("shells %d\n" % bs.nshell())
    for s in range(bs.nshell()):
        sh = bs.shell(s)
        f.write("%d %d %d %d\n" % (sh.ncenter, sh.am, 1 if sh.is_pure() else 0, sh.nprimitive))
        for k in range(sh.nprimitive):
            f.write("%.14e %.14e\n" % (sh.exp(k), sh.original_coef(k)))
    C = wfn.Ca().to_array(); eps = wfn.epsilon_a().to_array()
    f.write("functions %d spins 1\n" % bs.nbf())
    f.write("orbitals %d occupied %d\n" % (C.shape[1], wfn.nalpha()))
    for i in range(C.shape[1]):
        f.write("%.12f\n" % eps[i])
        f.write(" ".join("%.14e" % C[m, i] for m in range(bs.nbf())) + "\n")
n = 64
with open("grid.dat", "w") as g:
    for k in range(n):
        for j in range(n):
            for i in range(n):
                g.write("%.4f %.4f %.4f\n" % (-6.4 + 0.2 * i, -6.4 + 0.2 * j, -6.4 + 0.2 * k))
start = time.time()
oeprop(wfn, "GRID_ESP")
with open("psi4.seconds", "w") as t:
    t.write("%.6f\n" % (time.time() - start))
)";

// Runs psi4 on the input in the bench folder; false when it cannot.
bool RunPsi4() {
  const std::string folder = BenchFolder();
  // The unnamed stream is destroyed at the end of this statement, so the input is flushed and
  // closed before fork.
  std::ofstream(folder + "/hexane.in") << kInput;
  pid_t pid = fork();
  if (pid == 0) {
    // The child alone changes folder, so the parent's relative paths still hold. execlp returns
    // only on failure, and _exit then ends the child without running the parent's exit handlers or
    // flushing its copied buffers.
    if (chdir(folder.c_str()) != 0) _exit(127);
    execlp("psi4", "psi4", "hexane.in", "hexane.out", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_HexanePotentialGrid(benchmark::State& state) {
  char pattern[] = "/tmp/bench-tvqmart-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  BenchFolder() = pattern;
  if (!RunPsi4()) {
    state.SkipWithError("psi4 did not run");
    std::filesystem::remove_all(pattern);
    return;
  }
  double psi4Seconds = 0;
  std::ifstream(BenchFolder() + "/psi4.seconds") >> psi4Seconds;
  fixture::Molecule m = fixture::Read("hexane");
  tvqmart::ModuleState module;
  if (!fixture::Load(module, m)) {
    state.SkipWithError("the module refused hexane");
    return;
  }
  std::vector<double> grid(size_t(kPoints) * kPoints * kPoints);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double stepA[3] = {kStep, 0, 0}, stepB[3] = {0, kStep, 0};
    for (int k = 0; k < kPoints; ++k) {
      // Sheet k lies at z = -6.4 + 0.2 k and fills 4,096 values from k * 4,096 on, so the sheets
      // tile the buffer without overlap.
      const double origin[3] = {kOrigin[0], kOrigin[1], kOrigin[2] + k * kStep};
      module.Grid().EvaluateSheet(origin, stepA, stepB, kPoints, kPoints, tvqmart::kElectrostaticPotential, 0,
                                  grid.data() + size_t(k) * kPoints * kPoints);
    }
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(grid.data());
  }
  state.counters["ours_s"] = ours;
  state.counters["psi4_s"] = psi4Seconds;
  state.counters["psi4_over_ours"] = ours > 0 ? psi4Seconds / ours : 0;
  state.counters["threads"] = tvqmart::GridThreads();
  std::filesystem::remove_all(pattern);
}
// A fixed count of one keeps the library from calling the function again to settle on an iteration
// count, which would run psi4 again.
BENCHMARK(BM_HexanePotentialGrid)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
