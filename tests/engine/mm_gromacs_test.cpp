// A protein entry typed by the workbench program, computed by our force-field
// model and by GROMACS (double precision, a single frame re-run) with the
// same parameters: each energy term agrees to 1e-4 relative.
//
// The GROMACS topology is written from the terms of our OpenMM system, so
// this checks the forms and units of every term against an independent
// engine; which table line each term takes is checked against the plain
// reading of the tables in the energy tests. GROMACS has no infinite cut-off
// for its fast scheme: the protein sits in a box three times its size and
// every pair is inside the cut-off, with the potential neither shifted nor
// switched. Its plain forms have no distance-dependent dielectric and no
// 10-12 hydrogen bond: the comparison runs with a constant dielectric, and a
// force field whose system has hydrogen-bond pairs says so and leaves that
// term out.
#include <gtest/gtest.h>

#include <openmm/CustomBondForce.h>
#include <openmm/CustomNonbondedForce.h>
#include <openmm/CustomTorsionForce.h>
#include <openmm/HarmonicAngleForce.h>
#include <openmm/HarmonicBondForce.h>
#include <openmm/PeriodicTorsionForce.h>
#include <openmm/System.h>
#include <openmm/TabulatedFunction.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mm/force_field_forms.h"
#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

namespace fs = std::filesystem;

using testing::kPi;
constexpr double kDegrees = 180.0 / kPi;

std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir) / program;
    if (!dir.empty() && fs::exists(p)) return p.string();
  }
  return "";
}

// Runs a command line in `folder` with its output in `log`; answers the exit status.
int RunIn(const fs::path& folder, const std::string& command, const std::string& log) {
  const std::string line = "cd '" + folder.string() + "' && " + command + " > '" + log + "' 2>&1";
  return std::system(line.c_str());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Our energies by GROMACS's names: each of our terms is the sum of these.
struct TermMap {
  Term term;
  const char* name;
  std::vector<std::string> gromacs;
};
const TermMap kTerms[] = {
    {Term::Stretch, "stretch", {"Bond"}},
    {Term::Bend, "bend", {"Angle", "Harmonic Pot."}},
    {Term::Torsion, "torsion", {"Proper Dih.", "Improper Dih."}},
    {Term::VanDerWaals, "van der Waals", {"LJ (SR)", "LJ-14"}},
    {Term::Electrostatic, "electrostatic", {"Coulomb (SR)", "Coulomb-14"}},
};

// Writes the topology, coordinates and run file GROMACS takes for `system`
// at `nm` (nm); answers what it could not write, empty when all went in.
std::string WriteGromacsInput(const OpenMM::System& system, const std::vector<std::array<double, 3>>& nm,
                              double cutoff, double box, const fs::path& folder) {
  const int n = system.getNumParticles();
  std::vector<double> charge(n, 0.0);
  std::vector<int> typeOf(n, 0);
  std::ostringstream bonds, ub, pairs, angles, dihedrals, impropers, exclusions, nonbond;
  std::set<std::pair<int, int>> pairSet;
  std::map<std::pair<int, int>, std::array<double, 3>> pair14;  // qq, c6, c12
  int types = 1;
  std::string unsupported;
  bonds.precision(17);
  ub.precision(17);
  angles.precision(17);
  dihedrals.precision(17);
  impropers.precision(17);
  nonbond.precision(17);
  for (int k = 0; k < system.getNumForces(); ++k) {
    const OpenMM::Force& force = system.getForce(k);
    // The totals' copy of the pair terms; each pair term has its own force too.
    if (force.getForceGroup() == kCombinedPairGroup) continue;
    const Term group = static_cast<Term>(force.getForceGroup());
    if (auto* f = dynamic_cast<const OpenMM::HarmonicBondForce*>(&force)) {
      for (int b = 0; b < f->getNumBonds(); ++b) {
        int i, j;
        double r0, kb;
        f->getBondParameters(b, i, j, r0, kb);
        // Stretches are chemical bonds; Urey-Bradley 1-3 terms are plain
        // harmonic potentials (GROMACS's type 6, reported apart).
        (group == Term::Stretch ? bonds : ub) << i + 1 << ' ' << j + 1 << (group == Term::Stretch ? " 1 " : " 6 ")
                                               << r0 << ' ' << kb << '\n';
      }
    } else if (auto* f = dynamic_cast<const OpenMM::HarmonicAngleForce*>(&force)) {
      for (int a = 0; a < f->getNumAngles(); ++a) {
        int i, j, l;
        double t0, ka;
        f->getAngleParameters(a, i, j, l, t0, ka);
        angles << i + 1 << ' ' << j + 1 << ' ' << l + 1 << " 1 " << t0 * kDegrees << ' ' << ka << '\n';
      }
    } else if (auto* f = dynamic_cast<const OpenMM::PeriodicTorsionForce*>(&force)) {
      for (int t = 0; t < f->getNumTorsions(); ++t) {
        int a, b, c, d, mult;
        double phase, kt;
        f->getTorsionParameters(t, a, b, c, d, mult, phase, kt);
        dihedrals << a + 1 << ' ' << b + 1 << ' ' << c + 1 << ' ' << d + 1 << " 1 " << phase * kDegrees << ' '
                  << kt << ' ' << mult << '\n';
      }
    } else if (auto* f = dynamic_cast<const OpenMM::CustomTorsionForce*>(&force)) {
      // The quadratic improper kJ k d²: GROMACS's harmonic improper ½ k' (ξ - ξ0)².
      for (int t = 0; t < f->getNumTorsions(); ++t) {
        int a, b, c, d;
        std::vector<double> v;
        f->getTorsionParameters(t, a, b, c, d, v);
        impropers << a + 1 << ' ' << b + 1 << ' ' << c + 1 << ' ' << d + 1 << " 2 " << v[1] * kDegrees << ' '
                  << 2 * forms::kKjPerKcal * v[0] << '\n';
      }
    } else if (auto* f = dynamic_cast<const OpenMM::CustomBondForce*>(&force)) {
      const std::string e = f->getEnergyFunction();
      const bool lj = e == "a/r^12 - b/r^6";
      const bool coulomb = e == "ke*qq/r";
      if (!lj && !coulomb) {
        if (f->getNumBonds() > 0) unsupported += " the bond form " + e + ";";
        continue;
      }
      for (int b = 0; b < f->getNumBonds(); ++b) {
        int i, j;
        std::vector<double> v;
        f->getBondParameters(b, i, j, v);
        auto& p = pair14[{std::min(i, j), std::max(i, j)}];
        if (lj) {
          p[2] = v[0];
          p[1] = v[1];
        } else {
          p[0] = v[0];
        }
      }
    } else if (auto* f = dynamic_cast<const OpenMM::CustomNonbondedForce*>(&force)) {
      const std::string e = f->getEnergyFunction();
      if (e.find("D(t1, t2)") != std::string::npos) {
        unsupported += " hydrogen-bond pairs (10-12);";
        continue;
      }
      if (e.find("q1*q2/r^2") != std::string::npos) {
        unsupported += " a distance-dependent dielectric;";
        continue;
      }
      if (e.find("A(t1, t2)") != std::string::npos) {
        // Per type pair: c12 = A, c6 = B.
        int mx = 0, my = 0;
        std::vector<double> a, b;
        dynamic_cast<const OpenMM::Discrete2DFunction&>(f->getTabulatedFunction(0)).getFunctionParameters(mx, my, a);
        dynamic_cast<const OpenMM::Discrete2DFunction&>(f->getTabulatedFunction(1)).getFunctionParameters(mx, my, b);
        types = mx;
        for (int x = 0; x < mx; ++x) {
          for (int y = x; y < mx; ++y) nonbond << 'T' << x << " T" << y << " 1 " << b[x + mx * y] << ' '
                                               << a[x + mx * y] << '\n';
        }
        for (int i = 0; i < n; ++i) {
          std::vector<double> v;
          f->getParticleParameters(i, v);
          typeOf[i] = static_cast<int>(v[0]);
        }
      } else {
        if (std::fabs(f->getGlobalParameterDefaultValue(0) - 138.935458) > 1e-9) {
          unsupported += " a dielectric other than 1;";
        }
        for (int i = 0; i < n; ++i) {
          std::vector<double> v;
          f->getParticleParameters(i, v);
          charge[i] = v[0];
        }
      }
      for (int x = 0; x < f->getNumExclusions(); ++x) {
        int i, j;
        f->getExclusionParticles(x, i, j);
        if (pairSet.insert({std::min(i, j), std::max(i, j)}).second) {
          exclusions << std::min(i, j) + 1 << ' ' << std::max(i, j) + 1 << '\n';
        }
      }
    } else {
      unsupported += " a force of another kind;";
    }
  }
  pairs.precision(17);
  for (const auto& [ij, v] : pair14) {
    // Type 2: fudgeQQ qi qj c6 c12, the charge product carried whole by qi.
    pairs << ij.first + 1 << ' ' << ij.second + 1 << " 2 1 " << v[0] << " 1 " << v[1] << ' ' << v[2] << '\n';
  }

  std::ofstream top(folder / "system.top");
  top.precision(17);
  top << "[ defaults ]\n1 1 no 1.0 1.0\n\n[ atomtypes ]\n";
  for (int t = 0; t < types; ++t) top << 'T' << t << " 1.0 0.0 A 0.0 0.0\n";
  top << "\n[ nonbond_params ]\n" << nonbond.str() << "\n[ moleculetype ]\nentry 0\n\n[ atoms ]\n";
  for (int i = 0; i < n; ++i) {
    top << i + 1 << " T" << typeOf[i] << " 1 RES A" << i + 1 << ' ' << i + 1 << ' ' << charge[i] << ' '
        << system.getParticleMass(i) << '\n';
  }
  top << "\n[ bonds ]\n" << bonds.str() << ub.str() << "\n[ pairs ]\n" << pairs.str() << "\n[ angles ]\n"
      << angles.str() << "\n[ dihedrals ]\n" << dihedrals.str() << impropers.str() << "\n[ exclusions ]\n"
      << exclusions.str() << "\n[ system ]\nentry\n\n[ molecules ]\nentry 1\n";

  FILE* gro = std::fopen((folder / "system.gro").c_str(), "w");
  std::fprintf(gro, "entry\n%d\n", n);
  for (int i = 0; i < n; ++i) {
    std::fprintf(gro, "%5d%-5s%5s%5d%8.3f%8.3f%8.3f\n", 1, "RES", ("A" + std::to_string((i + 1) % 10000)).c_str(),
                 (i + 1) % 100000, nm[i][0], nm[i][1], nm[i][2]);
  }
  std::fprintf(gro, "%10.5f%10.5f%10.5f\n", box, box, box);
  std::fclose(gro);

  std::ofstream mdp(folder / "rerun.mdp");
  mdp << "integrator = md\nnsteps = 0\ncutoff-scheme = Verlet\npbc = xyz\nnstlist = 1\n"
      << "verlet-buffer-tolerance = -1\nrlist = " << cutoff << "\nrcoulomb = " << cutoff << "\nrvdw = " << cutoff
      << "\ncoulombtype = Cut-off\ncoulomb-modifier = None\nepsilon-r = 1\nepsilon-rf = 1\n"
      << "vdwtype = Cut-off\nvdw-modifier = None\nDispCorr = no\nconstraints = none\n"
      << "nstcalcenergy = 1\nnstenergy = 1\n";
  return unsupported;
}

// The energies GROMACS's energy tool wrote for the first frame, by name (kJ/mol).
std::map<std::string, double> ReadEnergies(const fs::path& xvg) {
  std::vector<std::string> names;
  std::map<std::string, double> out;
  std::ifstream in(xvg);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("@ s", 0) == 0 && line.find(" legend \"") != std::string::npos) {
      const size_t open = line.find('"'), close = line.rfind('"');
      names.push_back(line.substr(open + 1, close - open - 1));
    } else if (!line.empty() && line[0] != '#' && line[0] != '@') {
      std::istringstream values(line);
      double time = 0;
      values >> time;
      for (const std::string& name : names) values >> out[name];
      break;
    }
  }
  return out;
}

TEST(MmAgainstGromacs, ProteinEnergyTermsAgreeWithTheSameParameters) {
  const std::string gmx = Which("gmx_d");
  if (gmx.empty()) GTEST_SKIP() << "GROMACS in double precision (gmx_d) is not installed";
  if (!fs::exists(testing::kEntry)) GTEST_SKIP() << testing::kEntry << " is not installed";
  char pattern[] = "/tmp/quelmar-gromacs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  // AMBER, CHARMM (its default set, Slater-Kirkwood van der Waals, and
  // charmm22, with Urey-Bradley terms) and OPLS: their type rules give every
  // term of the entry, termini included, a line of their tables.
  const struct {
    const char* forceField;
    const char* set;  // empty: the force field's current set
  } runs[] = {{"amber", ""}, {"bio+", ""}, {"bio+", "charmm22"}, {"opls", ""}};
  for (const auto& run : runs) {
    const std::string forceField = run.forceField;
    const std::string name = forceField + (*run.set != '\0' ? std::string("-") + run.set : "");
    SCOPED_TRACE(name);
    const fs::path folder = root / name;
    fs::create_directories(folder);
    const std::string script = std::string("calculation-method = molecular-mechanics\n") +
                               "molecular-mechanics-method = " + forceField + "\n" +
                               (*run.set != '\0' ? std::string("use-parameter-set \"") + run.set + "\"\n" : "") +
                               "file-format = pdb\nopen-file \"" +
                               testing::kEntry + "\"\n" +
                               // The inhibitor (molecule 3) has no parameters.
                               "selection-target = molecules\nselect-atom 1, 3\nmenu-edit-clear\nselect-none\n" +
                               "menu-build-calculate-types\nmenu-setup-compile-parameter-file\n" +
                               "file-format = kvn\nwrite-file \"" + (folder / "entry.kvn").string() + "\"\n";
    ASSERT_EQ(testing::RunWorkbench(folder, script), 0) << "the workbench script failed";
    std::vector<uint8_t> par;
    for (const auto& e : fs::recursive_directory_iterator(folder / "home")) {
      if (e.path().extension() == ".par") par = testing::ReadBytes(e.path());
    }
    ASSERT_FALSE(par.empty()) << "no parameter file was compiled";
    std::string error;
    auto parameters = ReadParameterFile(par, &error);
    ASSERT_TRUE(parameters) << error;
    const testing::KvnSystem entry = testing::ReadKvn(folder / "entry.kvn", *parameters, "");
    ASSERT_GT(entry.atoms.size(), 3000u);
    std::vector<MmAtom> atoms = testing::AtomsOfRecords(entry.atoms);

    // Shifted into the box's corner and rounded as GROMACS's coordinate file
    // holds them, so both programs compute the same geometry.
    std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
    for (const MmAtom& a : atoms) {
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], a.position[k] * 0.1);
        high[k] = std::max(high[k], a.position[k] * 0.1);
      }
    }
    const double size = std::sqrt(std::pow(high[0] - low[0], 2) + std::pow(high[1] - low[1], 2) +
                                  std::pow(high[2] - low[2], 2));
    const double cutoff = std::ceil(size) + 1, box = 3 * cutoff;
    std::vector<std::array<double, 3>> nm;
    std::vector<double> xyz;
    for (MmAtom& a : atoms) {
      std::array<double, 3> p;
      for (int k = 0; k < 3; ++k) {
        p[k] = std::round((a.position[k] * 0.1 - low[k] + cutoff) * 1000) / 1000;
        a.position[k] = p[k] * 10;
        xyz.push_back(a.position[k]);
      }
      nm.push_back(p);
    }
    MmOptions o;
    o.inverseDielectricScale = 1.0;
    o.electrostatic14Scale = 1 / 1.2;
    o.vdw14Scale = 0.5;
    o.platform = MmOptions::Platform::Reference;
    auto model = MmModel::Build(*parameters, atoms, o, {}, &error);
    ASSERT_TRUE(model) << error;
    double total = 0;
    TermEnergies ours{};
    ASSERT_TRUE(model->Evaluate(xyz, &total, nullptr, &ours, &error)) << error;

    const auto& system = *static_cast<const OpenMM::System*>(model->system());
    const std::string unsupported = WriteGromacsInput(system, nm, cutoff, box, folder);
    EXPECT_EQ(unsupported, "") << "terms GROMACS cannot take in its plain forms";
    ASSERT_EQ(RunIn(folder, gmx + " grompp -f rerun.mdp -c system.gro -p system.top -o rerun.tpr -maxwarn 5",
                  "grompp.log"),
              0)
        << ReadText(folder / "grompp.log");
    const std::string mdrun = " mdrun -nt 1 -s rerun.tpr -rerun system.gro -e rerun.edr -g mdrun.log";
    if (RunIn(folder, gmx + mdrun, "mdrun.out") != 0) {
      // The packaged build stops on processors without the rdtscp
      // instruction (some virtual machines); user-mode emulation of a
      // processor that has it runs the same program.
      const std::string log = ReadText(folder / "mdrun.out");
      ASSERT_NE(log.find("rdtscp"), std::string::npos) << log;
      const std::string qemu = Which("qemu-x86_64");
      if (qemu.empty()) GTEST_SKIP() << "GROMACS needs rdtscp here, and qemu-x86_64 is not installed";
      ASSERT_EQ(RunIn(folder, qemu + " -cpu max " + gmx + mdrun, "mdrun.out"), 0) << ReadText(folder / "mdrun.out");
    }
    std::string names;
    for (const TermMap& t : kTerms) {
      for (std::string name : t.gromacs) {
        std::replace(name.begin(), name.end(), ' ', '-');
        names += name + "\\n";
      }
    }
    ASSERT_EQ(RunIn(folder, "printf '" + names + "\\n' | " + gmx + " energy -dp -f rerun.edr -o energy.xvg",
                    "energy.log"),
              0)
        << ReadText(folder / "energy.log");
    const std::map<std::string, double> theirs = ReadEnergies(folder / "energy.xvg");
    ASSERT_TRUE(theirs.count("Bond")) << ReadText(folder / "energy.log");
    for (const TermMap& t : kTerms) {
      double sum = 0;
      for (const std::string& name : t.gromacs) {
        if (auto it = theirs.find(name); it != theirs.end()) sum += it->second;
      }
      sum /= forms::kKjPerKcal;
      const double mine = ours[static_cast<int>(t.term)];
      std::printf("%-14s %-14s ours %.6f  GROMACS %.6f kcal/mol\n", name.c_str(), t.name, mine, sum);
      EXPECT_NEAR(mine, sum, 1e-4 * std::max(std::fabs(sum), 1.0)) << t.name;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace engine::mm
