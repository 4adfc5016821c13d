// The density functionals in the running program: every exchange and
// correlation pair the options offer either computes the energy psi4 gives
// for that functional built from its parts (exchange alone with correlation
// none included), or is refused by name before anything reaches the server.
// Every pair is one psi4 run in the program and one in psi4 itself: the
// comparison runs on the Release build with the other oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/script_files.h"
#include "compute/engine_atoms.h"
#include "core/element_table.h"
#include "core/error_frames.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

using namespace startup_scripts;

constexpr double kKcalPerHartree = 627.5094740631;

// Exchange halves and correlation halves as psi4's functional library names them.
const std::map<std::string, std::string>& ExchangeParts() {
  static const std::map<std::string, std::string> parts{
      {"slater", "LDA_X"},    {"becke88", "GGA_X_B88"}, {"perdew-wang91", "GGA_X_PW91"}, {"gill96", "GGA_X_G96"},
      {"pbe", "GGA_X_PBE"},   {"revpbe", "GGA_X_PBE_R"}, {"optx", "GGA_X_OPTX"}};
  return parts;
}
const std::map<std::string, std::string>& CorrelationParts() {
  static const std::map<std::string, std::string> parts{
      {"none", ""}, {"vwn", "LDA_C_VWN"}, {"lyp", "GGA_C_LYP"}, {"perdew86", "GGA_C_P86"}, {"perdew-wang91", "GGA_C_PW91"}};
  return parts;
}

// Every pair the two option lists make, and psi4's functional for each that
// computes (its dft_functional argument, by "exchange/correlation"): the
// split halves of HCTH are refused, HCTH whole is HCTH/120, the hybrids take
// no correlation.
std::vector<std::pair<std::string, std::string>> EveryPair(std::map<std::string, std::string>* psi4) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [x, xPart] : ExchangeParts()) {
    for (const auto& [c, cPart] : CorrelationParts()) {
      pairs.emplace_back(x, c);
      (*psi4)[x + "/" + c] = "{'name': 'pair" + std::to_string(psi4->size()) + "', 'x_functionals': {'" + xPart + "': {}}, 'c_functionals': {" +
                             (cPart.empty() ? std::string() : "'" + cPart + "': {}") + "}}";
    }
    pairs.emplace_back(x, "hcth");  // refused
  }
  for (const auto& [c, cPart] : CorrelationParts()) pairs.emplace_back("hcth", c);  // refused
  pairs.emplace_back("hcth", "hcth");
  (*psi4)["hcth/hcth"] = "'hcth120'";
  for (const char* whole : {"b3lyp", "b3pw91", "pbe0"}) {
    pairs.emplace_back(whole, "none");
    (*psi4)[std::string(whole) + "/none"] = std::string("'") + whole + "'";
  }
  return pairs;
}

// psi4 run directly on the geometry in STO-3G: the energy of each functional
// (hartree), by its key.
std::map<std::string, double> Psi4Energies(const Geometry& g, const std::map<std::string, std::string>& functionals) {
  const fs::path folder = Folder() / "psi4-pairs";
  fs::create_directories(folder);
  std::ofstream in(folder / "in.dat");
  in.precision(12);
  in << "molecule {\n0 1\n";
  for (size_t i = 0; i < g.symbols.size(); ++i)
    in << g.symbols[i] << ' ' << g.positions[i][0] << ' ' << g.positions[i][1] << ' ' << g.positions[i][2] << '\n';
  in << "units angstrom\nno_reorient\nno_com\nsymmetry c1\n}\nset basis sto-3g\nset scf_type pk\n"
        "set e_convergence 1e-10\nset d_convergence 1e-8\nresults = open('result.txt', 'w')\n";
  for (const auto& [key, functional] : functionals)
    in << "results.write('" << key << " %.10f\\n' % energy('scf', dft_functional=" << functional
       << "))\nclean()\n";
  in << "results.close()\n";
  in.close();
  const std::string command = "cd '" + folder.string() + "' && OMP_NUM_THREADS=1 psi4 -n 1 in.dat out.dat >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "psi4 failed: " << ReadText(folder / "out.dat").substr(0, 2000);
  std::map<std::string, double> energies;
  std::ifstream result(folder / "result.txt");
  std::string key;
  double energy = NAN;
  while (result >> key >> energy) energies[key] = energy;
  return energies;
}

class FunctionalPairsInTheProgram : public WaterInTheProgram {
 protected:
  FunctionalPairsInTheProgram() : WaterInTheProgram("functional-pairs") {}
};

TEST_F(FunctionalPairsInTheProgram, EveryPairComputesPsi4sFunctionalOrIsRefusedByName) {
  if (!Installed("psi4")) GTEST_SKIP() << "psi4 is not installed (deps/debian.txt lists it)";
  std::map<std::string, std::string> functionals;
  const auto pairs = EveryPair(&functionals);
  std::map<std::string, Answers> seen;
  Geometry geometry;
  ASSERT_EQ(Run([&] {
              geometry = CurrentGeometry();
              Script("calculation-method = density-functional\nassociate-basis-set sto-3g\n");
              for (const auto& [x, c] : pairs) {
                // A refused run leaves the energy before it, which no other
                // functional's energy equals.
                // The refusal stops its script; the error goes no further.
                ErrorFrame frame;
                try {
                  Script("exchange-functional = " + x + "\ncorrelation-functional = " + c + "\ndo-single-point\n");
                } catch (const NumberedError&) {
                }
                PopErrorFrame(1);
                seen[x + "/" + c] = Script("total-energy?\n");
              }
            }),
            0)
      << messages_;
  const std::map<std::string, double> psi4 = Psi4Energies(geometry, functionals);
  ASSERT_EQ(psi4.size(), functionals.size()) << "psi4 computed every functional";
  for (const auto& [x, c] : pairs) {
    const std::string key = x + "/" + c;
    SCOPED_TRACE(key);
    const auto want = psi4.find(key);
    if (want == psi4.end()) {
      EXPECT_NE(messages_.find("does not compute exchange " + x + " with correlation " + c), std::string::npos)
          << messages_;
      continue;
    }
    EXPECT_NEAR(Number(seen[key], "total-energy"), want->second * kKcalPerHartree, 0.05) << messages_;
  }
  EXPECT_EQ(messages_.find("No correlation specified"), std::string::npos) << messages_;
}

}  // namespace
