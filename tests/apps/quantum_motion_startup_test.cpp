// Quantum runs that move the atoms or their modes, in the running program on
// the real computation server: vibrations of water after an optimisation,
// checked against MOPAC's own force calculation (AM1) and psi4's frequencies
// (Hartree-Fock in STO-3G) run directly at the same geometry; short AM1 and
// Hartree-Fock dynamics runs that keep their total energy; Monte Carlo; and
// the transition state of the inversion of ammonia found from the Compute
// menu by eigenvector following and by synchronous transit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/runs/transition_state_dialog.h"
#include "compute/setup/setup_dialogs.h"
#include "compute/transition_endpoints.h"
#include "core/element_table.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using namespace startup_scripts;

// The atoms one a line; with `flag` each coordinate is followed by it (MOPAC's
// optimisation flags).
std::string Atoms(const Geometry& g, const char* flag) {
  std::ostringstream out;
  out.precision(12);
  for (size_t i = 0; i < g.symbols.size(); ++i) {
    out << g.symbols[i];
    for (double c : g.positions[i]) out << ' ' << c << flag;
    out << '\n';
  }
  return out.str();
}

// The highest `count` frequencies, highest first.
std::vector<double> Highest(std::vector<double> frequencies, size_t count) {
  std::sort(frequencies.begin(), frequencies.end(), std::greater<>());
  frequencies.resize(std::min(count, frequencies.size()));
  return frequencies;
}

std::vector<double> StoredFrequencies() {
  std::vector<double> out;
  for (const bands::NormalMode& m : bands::NormalModes()) out.push_back(m.frequency);
  return out;
}

// MOPAC's own force calculation at the geometry, no atom moved first.
std::vector<double> MopacFrequencies(const Geometry& g) {
  const fs::path folder = Folder() / "mopac-force";
  fs::create_directories(folder);
  std::ofstream(folder / "force.mop") << "AM1 FORCE LET NOSYM AUX(PRECISION=9) SCFCRT=1e-10 THREADS=1\nforce\n\n"
                                      << Atoms(g, " 0");
  const std::string command = "cd '" + folder.string() + "' && OMP_NUM_THREADS=1 mopac force.mop >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream aux(folder / "force.aux");
  std::string line;
  std::vector<double> out;
  while (std::getline(aux, line)) {
    if (line.find("VIB._FREQ:CM(-1)") == std::string::npos) continue;
    std::getline(aux, line);
    // Negative values run into their neighbours: "-12440.24-12439.87".
    for (size_t at = 0; at < line.size();) {
      char* end = nullptr;
      const double v = std::strtod(line.c_str() + at, &end);
      if (end == line.c_str() + at) break;
      out.push_back(v);
      at = static_cast<size_t>(end - line.c_str());
    }
  }
  return out;
}

// psi4's Hartree-Fock frequencies at the geometry, in the basis named.
std::vector<double> Psi4Frequencies(const Geometry& g, const char* basis) {
  const fs::path folder = Folder() / "psi4-frequencies";
  fs::create_directories(folder);
  std::ofstream(folder / "in.dat") << "molecule {\n0 1\n" << Atoms(g, "")
                                   << "units angstrom\nno_reorient\nno_com\nsymmetry c1\n}\nset basis " << basis
                                   << "\nset scf_type pk\nset e_convergence 1e-10\nset d_convergence 1e-10\n"
                                      "e, wfn = frequencies('scf', return_wfn=True)\n"
                                      "with open('result.txt', 'w') as f:\n"
                                      "    f.write(' '.join('%.6f' % x for x in wfn.frequencies().np) + '\\n')\n";
  const std::string command = "cd '" + folder.string() + "' && OMP_NUM_THREADS=1 psi4 -n 1 in.dat out.dat >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream result(folder / "result.txt");
  std::vector<double> out;
  for (double v; result >> v;) out.push_back(v);
  return out;
}

class QuantumMotionInTheProgram : public WaterInTheProgram {
 protected:
  QuantumMotionInTheProgram() : WaterInTheProgram("quantum-motion") {}
};

// Vibrations from the menu after an optimisation by the same method: the
// energy, the charges and the orbitals at the geometry come with the modes,
// and the three vibrations of water are those the independent program
// computes at the geometry the workbench holds.
TEST_F(QuantumMotionInTheProgram, WaterVibrationsAgreeWithTheProgramsRunDirectly) {
  struct Case {
    const char* method;
    const char* program;
    const char* setUp;
    int orbitals;
    double tolerance;  // cm-1
  };
  const Case cases[] = {
      {"AM1", "mopac", "calculation-method = semi-empirical\nsemi-empirical-method = am1\n", 6, 3.0},
      {"HF/STO-3G", "psi4", "calculation-method = ab-initio\nassociate-basis-set sto-3g\n", 7, 2.0},
  };
  for (const Case& c : cases)
    if (!Installed(c.program)) GTEST_SKIP() << c.program << " is not installed (deps/debian.txt lists it)";
  struct Seen {
    Geometry geometry;
    double optimised = NAN;
    std::vector<double> frequencies;
    Answers results;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(Run(Water(),
                [&] {
                  for (const Case& c : cases) {
                    Seen s;
                    Script(std::string(c.setUp) + "optim-convergence = 0.001\ndo-optimization\n");
                    s.geometry = CurrentGeometry();
                    s.optimised = Number(Script("total-energy?\n"), "total-energy");
                    DispatchMenuCommand(kMenuComputeVibrationRotationAnalysis);
                    s.frequencies = StoredFrequencies();
                    s.results = Script("total-energy?\norbital-count?\natom-charge?\n");
                    seen.push_back(s);
                  }
                }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases)) << messages_;
  for (size_t k = 0; k < seen.size(); ++k) {
    const Case& c = cases[k];
    const Seen& s = seen[k];
    ASSERT_EQ(s.frequencies.size(), 3u) << c.method << ": the translations and rotations are left out\n" << messages_;
    const std::vector<double> reference = Highest(
        k == 0 ? MopacFrequencies(s.geometry) : Psi4Frequencies(s.geometry, "sto-3g"), 3);
    ASSERT_EQ(reference.size(), 3u) << c.method << ": the independent program did not run";
    const std::vector<double> ours = Highest(s.frequencies, 3);
    for (size_t m = 0; m < 3; ++m) EXPECT_NEAR(ours[m], reference[m], c.tolerance) << c.method << " mode " << m;
    // The energy, charges and orbitals at the geometry came first (the run
    // drops the orbitals of the optimisation before it starts).
    EXPECT_NEAR(Number(s.results, "total-energy"), s.optimised, 1e-3 * std::abs(s.optimised)) << c.method;
    EXPECT_EQ(Number(s.results, "orbital-count"), c.orbitals) << c.method;
    EXPECT_LT(Number(s.results, "atom-charge(1, 1)"), -0.1) << c.method << ": the oxygen's charge";
  }
}

// Dynamics without a bath, semi-empirical and Hartree-Fock: the sum of
// potential and kinetic energy stays where it started while the atoms move,
// and the charges follow the atoms.
TEST_F(QuantumMotionInTheProgram, QuantumDynamicsKeepsItsTotalEnergy) {
  struct Case {
    const char* method;
    const char* program;
    const char* setUp;
    const char* runTime;  // ps, in steps of 0.2 fs
    double drift;         // kcal/mol
  };
  const Case cases[] = {
      {"AM1", "mopac", "calculation-method = semi-empirical\nsemi-empirical-method = am1\n", "0.02", 0.05},
      {"HF/STO-3G", "psi4", "calculation-method = ab-initio\nassociate-basis-set sto-3g\n", "0.008", 0.05},
  };
  for (const Case& c : cases)
    if (!Installed(c.program)) GTEST_SKIP() << c.program << " is not installed (deps/debian.txt lists it)";
  for (const Case& c : cases) {
    struct Sample {
      double time, total, kinetic;
    };
    std::vector<Sample> samples;
    Geometry before, after;
    Answers end;
    ASSERT_EQ(Run(Water(),
                  [&] {
                    before = CurrentGeometry();
                    Compute().duringWait = [&] {
                      const auto& r = Compute().results;
                      if (r.simulationTime > 0 && (samples.empty() || samples.back().time != r.simulationTime))
                        samples.push_back({r.simulationTime, r.totalEnergy, r.kineticEnergy});
                    };
                    end = Script(std::string(c.setUp) +
                                 "dynamics-heat-time = 0\ndynamics-cool-time = 0\ndynamics-run-time = " + c.runTime +
                                 "\ndynamics-time-step = 0.0002\ndynamics-collection-period = 1\n"
                                 "dynamics-constant-temperature = false\ndynamics-starting-temperature = 300\n"
                                 "dynamics-simulation-temperature = 300\ndo-molecular-dynamics\ntotal-energy?\n"
                                 "atom-charge?\n");
                    Compute().duringWait = nullptr;
                    after = CurrentGeometry();
                  }),
              0)
        << c.method << "\n" << messages_;
    ASSERT_GE(samples.size(), 10u) << c.method << ": the steps arrive one by one\n" << messages_;
    double drift = 0, kinetic = 0;
    for (const Sample& s : samples) {
      drift = std::max(drift, std::abs(s.total - samples.front().total));
      kinetic = std::max(kinetic, s.kinetic);
    }
    EXPECT_GT(kinetic, 0.3) << c.method << ": the atoms move at about 300 K";
    EXPECT_LT(drift, c.drift) << c.method << ": kcal/mol over " << samples.size() << " steps";
    EXPECT_NE(before.positions, after.positions) << c.method;
    EXPECT_NEAR(Number(end, "total-energy"), samples.front().total, c.drift) << c.method;
    EXPECT_LT(Number(end, "atom-charge(1, 1)"), -0.1) << c.method << "\n" << messages_;
  }
}

// Monte Carlo from the script: each sweep arrives with its energy while the
// atoms wander at 300 K (the energy stays within a few kT of the minimum's)
// without kinetic energy, and the dynamics times are those of before the
// run while the Monte Carlo values (sweeps and largest move) keep theirs.
TEST_F(QuantumMotionInTheProgram, SemiEmpiricalMonteCarloSamplesNearTheMinimum) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  std::vector<double> energies;
  double start = NAN, sweep = 0, kinetic = 0;
  Geometry before, after;
  Answers end;
  ASSERT_EQ(Run(Water(),
                [&] {
                  start = Number(Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                                        "optim-convergence = 0.01\ndo-optimization\ntotal-energy?\n"),
                                 "total-energy");
                  before = CurrentGeometry();
                  Compute().duringWait = [&] {
                    const auto& r = Compute().results;
                    if (r.simulationTime > sweep) {
                      sweep = r.simulationTime;
                      energies.push_back(r.totalEnergy);
                      kinetic = std::max(kinetic, std::abs(r.kineticEnergy));
                    }
                  };
                  end = Script(
                      "dynamics-heat-time = 0.1\ndynamics-cool-time = 0.2\ndynamics-run-time = 0.3\n"
                      "dynamics-time-step = 0.0005\ndynamics-collection-period = 1\n"
                      "dynamics-simulation-temperature = 300\nmonte-carlo-value-a = 0\n"
                      "monte-carlo-value-b = 0\nmonte-carlo-value-d = 20\nmonte-carlo-value-c = 0.02\n"
                      "do-monte-carlo\ntotal-energy?\ndynamics-heat-time?\ndynamics-run-time?\n"
                      "dynamics-cool-time?\ndynamics-time-step?\nmonte-carlo-value-d?\n");
                  Compute().duringWait = nullptr;
                  after = CurrentGeometry();
                }),
            0)
      << messages_;
  ASSERT_GE(energies.size(), 5u) << "the accepted steps arrive one by one\n" << messages_;
  for (double e : energies) {
    EXPECT_GE(e, start - 1e-3) << "no step goes below the minimum";
    EXPECT_LT(e, start + 10.0) << "kcal/mol: 300 K keeps near the minimum";
  }
  EXPECT_NE(before.positions, after.positions);
  EXPECT_EQ(kinetic, 0) << "Monte Carlo moves atoms without velocities";
  EXPECT_NEAR(Number(end, "dynamics-heat-time"), 0.1, 1e-9);
  EXPECT_NEAR(Number(end, "dynamics-run-time"), 0.3, 1e-9);
  EXPECT_NEAR(Number(end, "dynamics-cool-time"), 0.2, 1e-9);
  EXPECT_NEAR(Number(end, "dynamics-time-step"), 0.0005, 1e-12);
  EXPECT_NEAR(Number(end, "monte-carlo-value-d"), 20, 1e-9) << messages_;
}

// Ammonia almost flat, from the Compute menu: the search's options dialog
// (105) chooses eigenvector following, the first look offers the modes of
// the Hessian (the umbrella lowest, imaginary) on the mode graph of dialog
// 104, where the umbrella is chosen by its number, and the search ends at
// the flat transition state, where a vibration run finds one imaginary
// mode. Synchronous transit from the pyramid to its mirror image, chosen in
// dialog 105, reaches the same flat transition state.
TEST_F(QuantumMotionInTheProgram, TheInversionOfAmmoniaPassesAFlatTransitionState) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  struct Case {
    const char* what;
    double height;  // Å of the nitrogen above the plane of the hydrogens
    bool transit;
    std::vector<int> dialogs;
  };
  const Case cases[] = {
      {"eigenvector following", 0.15, false, {kTransitionSearchDialog, kTransitionStateDialog}},
      {"synchronous transit", 0.38, true, {kTransitionSearchDialog}},
  };
  for (const Case& c : cases) {
    const fs::path ammonia = Folder() / "ammonia.kvn";
    {
      std::ofstream out(ammonia);
      out << "forcefield amber\nsys 298.15 0 1\nseed -1111\nmol 1 \"ammonia\"\n"
          << "atom 1 N N ** - 0 0 0 " << c.height << " 3 2 s 3 s 4 s\n";
      for (int i = 0; i < 3; ++i) {
        const double angle = 2.0 * M_PI * i / 3.0;
        out << "atom " << i + 2 << " H H ** - 0 " << 0.98 * std::cos(angle) << ' ' << 0.98 * std::sin(angle)
            << " 0 1 1 s\n";
      }
      out << "endmol 1\n";
    }
    std::vector<double> firstLook, atTheSaddle;
    Geometry saddle;
    Answers search;
    std::vector<int> dialogs;
    ASSERT_EQ(Run(ammonia,
                  [&] {
                    Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                           "optim-convergence = 0.01\noptim-max-cycles = 60\n");
                    if (c.transit) {
                      // The pyramid is the reactant, its mirror image through
                      // the hydrogens' plane the product.
                      AtomNode* nitrogen = EngineAtoms()[0];
                      StoreReactantPositions();
                      nitrogen->point.z = -c.height;
                      StoreProductPositions();
                      nitrogen->point.z = c.height;
                    }
                    win::ModalDialogDriver before =
                        win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                          dialogs.push_back(number);
                          if (number == kTransitionSearchDialog)
                            win::ClickDialogItem(dialog, c.transit ? kSynchronousButton : kEigenvectorButton);
                          if (number == kTransitionStateDialog) {
                            firstLook = StoredFrequencies();
                            const auto lowest = std::min_element(firstLook.begin(), firstLook.end());
                            win::TypeDialogItemText(dialog, kTsModeNumber,
                                                    std::to_string(lowest - firstLook.begin() + 1));
                          }
                          win::ClickDialogItem(dialog, win::IDOK);
                        });
                    DispatchMenuCommand(kMenuComputeTransitionState);
                    win::SetModalDialogDriver(before);
                    saddle = CurrentGeometry();
                    search = Script("optim-converged?\ntotal-energy?\nrms-gradient?\noptim-max-cycles?\n");
                    DispatchMenuCommand(kMenuComputeVibrationRotationAnalysis);
                    atTheSaddle = StoredFrequencies();
                  }),
              0)
        << c.what << "\n" << messages_;
    EXPECT_EQ(dialogs, c.dialogs) << c.what << "\n" << messages_;
    if (!c.transit) {
      ASSERT_FALSE(firstLook.empty()) << "the first look sends the modes\n" << messages_;
      EXPECT_LT(*std::min_element(firstLook.begin(), firstLook.end()), 0) << "the umbrella is imaginary near flat";
    }
    EXPECT_EQ(search["optim-converged"], "true")
        << c.what << ": RMS gradient " << search["rms-gradient"] << " after at most " << search["optim-max-cycles"]
        << " cycles\n"
        << messages_;
    // Flat: the nitrogen lies in the plane of the three hydrogens.
    ASSERT_EQ(saddle.positions.size(), 4u) << c.what;
    const auto& p = saddle.positions;
    auto minus = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
      return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const auto u = minus(p[2], p[1]), v = minus(p[3], p[1]), w = minus(p[0], p[1]);
    const std::array<double, 3> normal = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                          u[0] * v[1] - u[1] * v[0]};
    const double height = std::abs(normal[0] * w[0] + normal[1] * w[1] + normal[2] * w[2]) /
                          std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    EXPECT_LT(height, 0.01) << c.what << ": Å above the plane of the hydrogens";
    const long imaginary = std::count_if(atTheSaddle.begin(), atTheSaddle.end(), [](double f) { return f < 0; });
    EXPECT_EQ(imaginary, 1) << c.what << "\n" << messages_;
  }
}

}  // namespace
