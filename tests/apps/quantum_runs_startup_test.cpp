// Quantum runs in the running program, on the real computation server: the
// real start-up opens water, a script chooses the method and runs the single
// points and an optimisation, and reads the energies, the dipole, the charges
// and the orbitals back through the result items. The ab initio numbers are
// checked against psi4 run directly on the same geometry and basis, the AM1
// heats of formation against MOPAC run directly. Bad input ends a run with
// its own message, leaves the system as it was, and the next run works.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "command/script_files.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/engine_runs.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/quantum_module.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "../engine/semiempirical_support.h"
#include "engine/semiempirical/mopac_run.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

using namespace startup_scripts;

std::string Atoms(const Geometry& g, bool flags) {
  std::ostringstream out;
  out.precision(12);
  for (size_t i = 0; i < g.symbols.size(); ++i) {
    out << g.symbols[i];
    for (double c : g.positions[i]) out << ' ' << c << (flags ? " 1" : "");
    out << '\n';
  }
  return out.str();
}

// psi4 run directly: restricted Hartree-Fock in the basis of the same name.
struct Psi4Result {
  double energy = NAN;  // hartree
  std::vector<double> charges;
  int orbitals = 0;
  double homo = NAN;    // hartree
  double dipole = NAN;  // debye
};

Psi4Result RunPsi4(const Geometry& g, const char* basis, const std::string& method = "scf") {
  const fs::path folder = Folder() / ("psi4-" + method);
  fs::create_directories(folder);
  std::ofstream(folder / "in.dat")
      << "molecule {\n0 1\n" << Atoms(g, false)
      << "units angstrom\nno_reorient\nno_com\nsymmetry c1\n}\nset basis " << basis
      << "\nset scf_type pk\nset e_convergence 1e-10\nset d_convergence 1e-8\n"
      << "e, wfn = energy('" << method << "', return_wfn=True)\noeprop(wfn, 'MULLIKEN_CHARGES', 'DIPOLE')\n"
         "with open('result.txt', 'w') as f:\n"
         "    f.write('energy %.10f\\n' % e)\n"
         "    f.write('charges ' + ' '.join('%.8f' % x for x in wfn.atomic_point_charges().np) + '\\n')\n"
         "    f.write('orbitals %d\\n' % wfn.nmo())\n"
         "    f.write('homo %.8f\\n' % wfn.epsilon_a().np[wfn.nalpha() - 1])\n";
  const std::string command = "cd '" + folder.string() + "' && OMP_NUM_THREADS=1 psi4 -n 1 in.dat out.dat >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  Psi4Result r;
  std::ifstream result(folder / "result.txt");
  std::string word;
  while (result >> word) {
    if (word == "energy") result >> r.energy;
    if (word == "orbitals") result >> r.orbitals;
    if (word == "homo") result >> r.homo;
    if (word == "charges")
      for (size_t i = 0; i < g.symbols.size(); ++i) r.charges.push_back((result >> word, std::stod(word)));
  }
  std::ifstream out(folder / "out.dat");
  std::string line;
  bool dipole = false;
  while (std::getline(out, line)) {
    if (line.find("Dipole Moment: [D]") != std::string::npos) dipole = true;
    const size_t total = line.find("Total:");
    if (dipole && total != std::string::npos) {
      r.dipole = std::stod(line.substr(total + 6));
      dipole = false;
    }
  }
  return r;
}

// MOPAC run directly on its own parameters of `method`: the heat of formation
// (kcal/mol) at the geometry, or after its own optimisation.
double MopacHeatOfFormation(const Geometry& g, const std::string& method, bool optimise) {
  const fs::path folder = Folder() / (method + (optimise ? "-opt" : "-1scf"));
  fs::create_directories(folder);
  std::ofstream(folder / "direct.mop") << method << (optimise ? " GNORM=0.01" : " 1SCF")
                                       << " AUX(PRECISION=9) SCFCRT=1e-8 THREADS=1\ndirect\n\n"
                                       << Atoms(g, true);
  const std::string command = "cd '" + folder.string() + "' && OMP_NUM_THREADS=1 mopac direct.mop >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream aux(folder / "direct.aux");
  std::string line;
  double heat = NAN;
  while (std::getline(aux, line)) {
    const size_t at = line.find("HEAT_OF_FORMATION:KCAL/MOL=");
    if (at == std::string::npos) continue;
    std::string value = line.substr(line.find('=', at) + 1);
    for (char& c : value)
      if (c == 'D') c = 'E';
    heat = std::stod(value);
  }
  return heat;
}

class QuantumRunsInTheProgram : public WaterInTheProgram {
 protected:
  QuantumRunsInTheProgram() : WaterInTheProgram("quantum-runs") {}
};

constexpr double kKcalPerHartree = 627.5094740631;
constexpr double kEvPerHartree = 27.211386245988;

// Hartree-Fock in STO-3G: the energy, the dipole, the Mulliken charges in
// the atoms, the orbital count and the HOMO's energy as psi4 computes them;
// the orbitals with their coefficients reach the grid module.
TEST_F(QuantumRunsInTheProgram, AnAbInitioSinglePointAgreesWithPsi4RunDirectly) {
  if (!Installed("psi4")) GTEST_SKIP() << "psi4 is not installed (deps/debian.txt lists it)";
  Answers v, singles;
  Geometry geometry;
  size_t coefficients = 0;
  bool moduleHolds = false;
  ASSERT_EQ(Run([&] {
              geometry = CurrentGeometry();
              v = Script("calculation-method = ab-initio\nassociate-basis-set sto-3g\ndo-single-point\n"
                         "total-energy?\ndipole-moment?\ndipole-moment-components?\natom-charge?\n"
                         "orbital-count?\nscf-orbital-energy?\nalpha-orbital-occupancy?\nalpha-scf-eigenvector?\n");
              coefficients = StoredOrbitals().coefficients.size();
              const QuantumModuleCalls* m = QuantumModule();
              moduleHolds = m != nullptr && m->hasOrbitals() != 0;
              singles = Script("configuration-interaction = singly-excited\ndo-single-point\ntotal-energy?\n"
                               "uv-band-count?\n");
              // The spectrum store keeps its rows until they are freed; the
              // program's end does not free them yet.
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  const Psi4Result psi4 = RunPsi4(geometry, "sto-3g");
  ASSERT_FALSE(std::isnan(psi4.energy)) << "psi4 did not run";
  // The items print seven significant digits.
  EXPECT_NEAR(Number(v, "total-energy"), psi4.energy * kKcalPerHartree, 0.01) << messages_;
  EXPECT_NEAR(Number(v, "dipole-moment"), psi4.dipole, 1e-3);
  const double x = Number(v, "dipole-moment-components"), magnitude = Number(v, "dipole-moment");
  EXPECT_GT(std::fabs(x), 0.1);
  EXPECT_LT(std::fabs(x), magnitude);
  ASSERT_EQ(psi4.charges.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(Number(v, "atom-charge(" + std::to_string(i + 1) + ", 1)"), psi4.charges[i], 1e-5) << i;
  EXPECT_EQ(Number(v, "orbital-count"), psi4.orbitals);
  // The HOMO: the last orbital whose occupancy is 2.
  int homo = 0;
  for (int i = 1; i <= psi4.orbitals; ++i)
    if (Number(v, "alpha-orbital-occupancy(" + std::to_string(i) + ")") > 1.5) homo = i;
  EXPECT_EQ(homo, 5);
  EXPECT_NEAR(Number(v, "scf-orbital-energy(" + std::to_string(homo) + ")"), psi4.homo * kEvPerHartree, 1e-4);
  EXPECT_EQ(coefficients, 49u) << "seven orbitals of seven basis functions";
  EXPECT_TRUE(v.count("alpha-scf-eigenvector(7)")) << "an eigenvector per orbital";
  EXPECT_TRUE(moduleHolds) << "the grid module holds the orbitals to plot";
  // Configuration-interaction singles: the same ground state, and the
  // transitions in the spectrum store.
  EXPECT_EQ(singles["total-energy"], v["total-energy"]) << messages_;
  EXPECT_GT(Number(singles, "uv-band-count"), 0) << messages_;
}

// B3LYP in STO-3G from a script: the energy as psi4 computes it with the
// same functional and basis, and the orbitals reach the grid module to plot.
TEST_F(QuantumRunsInTheProgram, ADensityFunctionalSinglePointAgreesWithPsi4RunDirectly) {
  if (!Installed("psi4")) GTEST_SKIP() << "psi4 is not installed (deps/debian.txt lists it)";
  Answers v;
  Geometry geometry;
  bool moduleHolds = false;
  ASSERT_EQ(Run([&] {
              geometry = CurrentGeometry();
              v = Script("calculation-method = density-functional\nexchange-functional = b3lyp\n"
                         "associate-basis-set sto-3g\ndo-single-point\ntotal-energy?\norbital-count?\n"
                         "dipole-moment?\n");
              const QuantumModuleCalls* m = QuantumModule();
              moduleHolds = m != nullptr && m->hasOrbitals() != 0;
            }),
            0)
      << messages_;
  const Psi4Result psi4 = RunPsi4(geometry, "sto-3g", "b3lyp");
  ASSERT_FALSE(std::isnan(psi4.energy)) << "psi4 did not run";
  EXPECT_NEAR(Number(v, "total-energy"), psi4.energy * kKcalPerHartree, 0.05) << messages_;
  EXPECT_NEAR(Number(v, "dipole-moment"), psi4.dipole, 1e-3);
  EXPECT_EQ(Number(v, "orbital-count"), psi4.orbitals);
  EXPECT_TRUE(moduleHolds) << "the grid module holds the orbitals to plot";
}

// MINDO/3: a single point gives the heat, charges and binding energy of
// MOPAC 7 run on the same geometry, and an optimisation lowers the heat.
TEST_F(QuantumRunsInTheProgram, Mindo3AgreesWithMopac7) {
  if (!std::filesystem::exists(engine::se::Mopac7Program()))
    GTEST_SKIP() << "MOPAC 7 is not installed (deps/debian.txt lists mopac7-bin)";
  Answers single, optimised;
  Geometry start;
  ASSERT_EQ(Run([&] {
              start = CurrentGeometry();
              single = Script("calculation-method = semi-empirical\nsemi-empirical-method = mindo3\n"
                              "do-single-point\nheat-of-formation?\nbinding-energy?\natom-charge?\n");
              optimised = Script("optim-convergence = 0.05\ndo-optimization\nheat-of-formation?\noptim-converged?\n");
            }),
            0)
      << messages_;
  engine::se::QuantumSystem system;
  system.atomicNumbers = {8, 1, 1};
  system.scfConvergence = 1e-7;
  system.scfIterations = 200;
  const engine::se::QuantumResult direct =
      engine::se::RunMopac7(engine::se::testing::ShippedParameters(3), system, start.positions, nullptr);
  ASSERT_EQ(direct.error, "");
  EXPECT_NEAR(Number(single, "heat-of-formation"), direct.heatOfFormation, 0.01) << messages_;
  // The atoms' heats of the shipped file: O 59.559, H 52.102 kcal/mol.
  EXPECT_NEAR(Number(single, "binding-energy"), direct.heatOfFormation - 59.559 - 2 * 52.102, 0.01);
  for (int i = 1; i <= 3; ++i)
    EXPECT_NEAR(Number(single, "atom-charge(" + std::to_string(i) + ", 1)"), direct.charges[size_t(i - 1)], 1e-4);
  EXPECT_EQ(optimised["optim-converged"], "true") << messages_;
  EXPECT_LT(Number(optimised, "heat-of-formation"), Number(single, "heat-of-formation"));
}

// AM1: the heat of formation of a single point and of an optimisation as
// MOPAC computes them; extended Hueckel: the orbitals of water, whose
// occupied energies make its total energy.
TEST_F(QuantumRunsInTheProgram, SemiEmpiricalRunsAgreeWithMopacRunDirectly) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  Answers single, optimised, huckel;
  Geometry start;
  ASSERT_EQ(Run([&] {
              start = CurrentGeometry();
              single = Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\ndo-single-point\n"
                              "heat-of-formation?\natom-charge?\norbital-count?\n");
              optimised = Script("optim-convergence = 0.01\ndo-optimization\nheat-of-formation?\noptim-converged?\n");
              huckel = Script("semi-empirical-method = extended-huckel\ndo-single-point\ntotal-energy?\n"
                              "orbital-count?\nscf-orbital-energy?\nalpha-orbital-occupancy?\n");
            }),
            0)
      << messages_;
  EXPECT_NEAR(Number(single, "heat-of-formation"), MopacHeatOfFormation(start, "AM1", false), 1e-3) << messages_;
  EXPECT_EQ(Number(single, "orbital-count"), 6);
  double charges = 0;
  for (int i = 1; i <= 3; ++i) charges += Number(single, "atom-charge(" + std::to_string(i) + ", 1)");
  EXPECT_NEAR(charges, 0.0, 1e-6);
  EXPECT_LT(Number(single, "atom-charge(1, 1)"), -0.1) << "the oxygen carries the negative charge";
  EXPECT_EQ(optimised["optim-converged"], "true") << messages_;
  EXPECT_NEAR(Number(optimised, "heat-of-formation"), MopacHeatOfFormation(start, "AM1", true), 0.02);
  EXPECT_LT(Number(optimised, "heat-of-formation"), Number(single, "heat-of-formation"));

  ASSERT_EQ(Number(huckel, "orbital-count"), 6) << messages_;
  double occupied = 0;
  for (int i = 1; i <= 6; ++i)
    occupied += Number(huckel, "alpha-orbital-occupancy(" + std::to_string(i) + ")") *
                Number(huckel, "scf-orbital-energy(" + std::to_string(i) + ")");
  EXPECT_NEAR(Number(huckel, "total-energy"), occupied * 23.060548, 0.05);
}

// A server that stays between runs (the conversation server) is started
// again when the parameters a run needs are not those it was sent: PM3 after
// AM1 on the one semi-empirical server computes with PM3's parameters.
TEST_F(QuantumRunsInTheProgram, AServerThatStaysTakesTheParametersOfTheNextMethod) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  Answers am1, pm3;
  Geometry start;
  ASSERT_EQ(Run([&] {
              Compute().useSockets = false;
              start = CurrentGeometry();
              am1 = Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\ndo-single-point\n"
                           "heat-of-formation?\n");
              pm3 = Script("semi-empirical-method = pm3\ndo-single-point\nheat-of-formation?\n");
              StopComputationEngine(true);
            }),
            0)
      << messages_;
  EXPECT_NEAR(Number(am1, "heat-of-formation"), MopacHeatOfFormation(start, "AM1", false), 1e-3) << messages_;
  EXPECT_NEAR(Number(pm3, "heat-of-formation"), MopacHeatOfFormation(start, "PM3", false), 1e-3) << messages_;
}

// Bad input: the run ends with a message that says what is wrong, the atoms
// keep their places and charges, and the next run computes.
TEST_F(QuantumRunsInTheProgram, BadInputEndsTheRunWithItsMessageAndTheWorkbenchGoesOn) {
  struct Case {
    const char* what;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"an atom without a basis set", "calculation-method = ab-initio\ndo-single-point\n",
       "Atom 1 (O) has no basis set"},
      {"an element the basis set lacks",
       "atomic-number(2, 1) = 53\ncalculation-method = ab-initio\nassociate-basis-set 6-31g\ndo-single-point\n",
       "The basis set 6-31G has no functions for I (atom 2)"},
      {"odd electrons under RHF",
       "calculation-method = semi-empirical\nsemi-empirical-method = am1\nquantum-total-charge = 1\ndo-single-point\n",
       "odd number of electrons"},
      {"configuration interaction, which extended Hueckel does not compute",
       "calculation-method = semi-empirical\nsemi-empirical-method = extended-huckel\n"
       "configuration-interaction = singly-excited\ndo-single-point\n",
       "configuration interaction is not computed for extended Hueckel"},
  };
  auto atoms = [] {
    std::vector<std::array<double, 4>> out;
    for (const AtomNode* a : EngineAtoms()) out.push_back({a->point.x, a->point.y, a->point.z, a->charge});
    return out;
  };
  struct Seen {
    std::vector<std::array<double, 4>> before, after;
    Answers next;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                Seen s;
                s.before = atoms();
                // The failing statement stops its script; the error goes no further.
                ErrorFrame frame;
                try {
                  Script(c.script);
                } catch (const NumberedError&) {
                }
                PopErrorFrame(1);
                s.after = atoms();
                s.next = Script("atomic-number(2, 1) = 1\ncalculation-method = semi-empirical\n"
                                "semi-empirical-method = extended-huckel\nquantum-total-charge = 0\n"
                                "configuration-interaction = none\n"
                                "do-single-point\norbital-count?\n");
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases)) << messages_;
  size_t from = 0;
  for (size_t k = 0; k < seen.size(); ++k) {
    const size_t at = messages_.find(cases[k].message, from);
    EXPECT_NE(at, std::string::npos) << cases[k].what << "\n" << messages_;
    if (at != std::string::npos) from = at;
    EXPECT_EQ(seen[k].after, seen[k].before) << cases[k].what;
    EXPECT_EQ(Number(seen[k].next, "orbital-count"), 6) << cases[k].what << "\n" << messages_;
  }
}

}  // namespace
