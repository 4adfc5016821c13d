// AMBER, CHARMM and OPLS energies of the real program against GROMACS's own
// topologies: GROMACS built each system with its port (pdb2gmx, hydrogens and
// charges its own) and computed every term on the coordinates the program
// reads here (tools/forcefield/gromacs_reference.py made the fixtures in
// tests/data/mm/). The workbench opens the same coordinates, types them by
// its rules, takes charges from its templates, compiles the set and runs a
// single point; each term agrees within 1e-4 relative, except the differences
// by design that docs/mm-forms.md measures: CMAP (no such term), and the
// impropers, one per centre by the best line, where the CHARMM and OPLS
// topologies name their atoms in orders of their own (CHARMM some centres twice).
//
// The live comparison runs GROMACS again on capped alanine (under emulation
// where its mdrun needs it) and checks the fixture still holds what GROMACS
// computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

namespace fs = std::filesystem;

fs::path Fixtures() { return fs::path(QUELMAR_TEST_DATA) / "mm"; }

// term -> kcal/mol for (system, port) of a terms file.
using OracleTerms = std::map<std::string, double>;
std::map<std::pair<std::string, std::string>, OracleTerms> ReadTerms(const fs::path& path) {
  std::map<std::pair<std::string, std::string>, OracleTerms> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string system, port, term;
    double value = 0;
    if (s >> system >> port >> term >> value) out[{system, port}][term] = value;
  }
  return out;
}

// The program's answers to "name?" queries of a script, by name.
std::map<std::string, std::string> RunAndAnswer(const fs::path& folder, const std::string& body) {
  const fs::path answers = folder / "answers.txt";
  const int code = testing::RunWorkbench(folder, body + "ofile-open \"" + answers.string() + "\"\n" +
                                                     "atom-count(1)?\nstretch-energy?\nbend-energy?\ntorsion-energy?\n"
                                                     "nonbond-energy?\nelectrostatic-energy?\nhydrogen-bond-energy?\n"
                                                     "ofile-close\n");
  std::map<std::string, std::string> out;
  if (code != 0) return out;
  std::ifstream in(answers);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return out;
}

struct SetRun {
  const char* port;        // the GROMACS port of the fixture
  const char* forceField;  // the workbench's force field and set
  const char* set;
  bool ureyBradley;        // the set holds CHARMM's 1-3 stretches
};
const SetRun kSets[] = {
    {"amber94", "amber", "amber94", false},
    {"charmm27", "bio+", "bio85", false},
    {"charmm27", "bio+", "charmm22", true},
    {"oplsaa", "opls", "opls", false},
};

// Our terms on a fixture's coordinates, with the port's own 1-4 factors and a
// constant dielectric of 1 (the factor items reach every set).
std::map<std::string, std::string> OurTerms(const fs::path& folder, const SetRun& run, const fs::path& pdb) {
  fs::create_directories(folder);
  const std::string script =
      std::string("calculation-method = molecular-mechanics\nmolecular-mechanics-method = ") + run.forceField +
      "\nuse-parameter-set \"" + run.set + "\"\n" +
      "dielectric-kinds = constant, constant, constant, constant\n"
      "dielectric-scale-factors = 1, 1, 1, 1\n"
      "electrostatic-14-scale-factors = 1, 0.8333, 1, 0.5\n"
      "vdw-14-scale-factors = 1, 0.5, 1, 0.5\n"
      "file-format = pdb\nopen-file \"" +
      pdb.string() + "\"\nmenu-build-calculate-types\nmenu-setup-compile-parameter-file\ndo-single-point\n";
  return RunAndAnswer(folder, script);
}

// Each term of ours against GROMACS's: the sums that name the same energy.
void ExpectTermsAgree(const std::map<std::string, std::string>& ours, const OracleTerms& theirs, const SetRun& run,
                      const std::string& pdbText) {
  auto mine = [&](const char* item) {
    auto it = ours.find(item);
    return it == ours.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
  };
  auto t = [&](const char* term) {
    auto it = theirs.find(term);
    return it == theirs.end() ? NAN : it->second;
  };
  size_t atoms = 0;
  std::istringstream lines(pdbText);
  for (std::string line; std::getline(lines, line);) atoms += line.rfind("ATOM", 0) == 0;
  EXPECT_EQ(mine("atom-count(1)"), static_cast<double>(atoms)) << "the program read the fixture's atoms as they are";
  const double bend = t("bend") + (run.ureyBradley ? t("urey-bradley") : 0.0);
  const struct {
    const char* item;
    double gromacs;
    double tolerance;  // kcal/mol
  } rows[] = {
      {"stretch-energy", t("stretch"), 1e-4 * std::max(1.0, std::fabs(t("stretch")))},
      {"bend-energy", bend, 1e-4 * std::max(1.0, std::fabs(bend))},
      // Impropers: ours are one per centre, the best line over the orders
      // of its three neighbours; the ports' topologies name each improper's
      // atoms in an order of their own, and CHARMM's some centres twice.
      // On the protein that is 0.17 kcal/mol for CHARMM and 0.07 for OPLS
      // (docs/mm-forms.md); AMBER's orders agree.
      {"torsion-energy", t("proper") + t("improper"),
       (std::string(run.port) == "charmm27" ? 0.25 : std::string(run.port) == "oplsaa" ? 0.1 : 0.0) +
           1e-4 * std::max(1.0, std::fabs(t("proper") + t("improper")))},
      {"nonbond-energy", t("vdw"), 1e-4 * std::max(1.0, std::fabs(t("vdw")))},
      {"electrostatic-energy", t("electrostatic"), 1e-4 * std::max(1.0, std::fabs(t("electrostatic")))},
  };
  for (const auto& r : rows) {
    std::printf("%-9s %-9s %-22s ours %14.6f  GROMACS %14.6f kcal/mol\n", run.port, run.set, r.item, mine(r.item),
                r.gromacs);
    EXPECT_NEAR(mine(r.item), r.gromacs, r.tolerance) << run.set << " " << r.item;
  }
}

std::string ReadOracleText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class MmAgainstGromacsTopologies : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quelmar-oracle-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Every set on every fixture system: capped alanine and the protein chain.
TEST_F(MmAgainstGromacsTopologies, EveryTermAgreesOnTheFixtures) {
  const auto fixtures = ReadTerms(Fixtures() / "gromacs_terms.txt");
  ASSERT_FALSE(fixtures.empty());
  for (const char* system : {"ace_ala_nme", "1hpv_a"}) {
    for (const SetRun& run : kSets) {
      SCOPED_TRACE(std::string(system) + " " + run.set);
      const auto it = fixtures.find({system, run.port});
      if (it == fixtures.end()) {
        ADD_FAILURE() << "the fixture holds no " << system << " with " << run.port;
        continue;
      }
      const fs::path pdb = Fixtures() / (std::string(system) + "_" + run.port + ".pdb");
      const auto ours = OurTerms(root_ / (std::string(system) + "-" + run.set), run, pdb);
      ASSERT_FALSE(ours.empty()) << "the workbench script failed";
      ExpectTermsAgree(ours, it->second, run, ReadOracleText(pdb));
    }
  }
}

// GROMACS itself, on capped alanine: the tool that made the fixtures gives
// the same terms again, and ours agree with them.
TEST_F(MmAgainstGromacsTopologies, LiveOnCappedAlanine) {
  if (std::system("command -v gmx_d > /dev/null 2>&1") != 0) GTEST_SKIP() << "gmx_d is not installed";
  const fs::path out = root_ / "gromacs";
  const std::string tool = std::string(QUELMAR_TEST_DATA) + "/../../tools/forcefield/gromacs_reference.py";
  ASSERT_EQ(std::system(("python3 '" + tool + "' '" + out.string() + "' ace_ala_nme > '" + (root_ / "tool.log").string() +
                         "' 2>&1")
                            .c_str()),
            0)
      << ReadOracleText(root_ / "tool.log");
  const auto live = ReadTerms(out / "gromacs_terms.txt");
  const auto fixtures = ReadTerms(Fixtures() / "gromacs_terms.txt");
  for (const char* port : {"amber94", "charmm27", "oplsaa"}) {
    SCOPED_TRACE(port);
    const auto now = live.find({"ace_ala_nme", port});
    const auto kept = fixtures.find({"ace_ala_nme", port});
    ASSERT_TRUE(now != live.end() && kept != fixtures.end());
    for (const auto& [term, value] : now->second) EXPECT_NEAR(kept->second.at(term), value, 1e-5) << term;
    EXPECT_EQ(ReadOracleText(out / (std::string("ace_ala_nme_") + port + ".pdb")),
              ReadOracleText(Fixtures() / (std::string("ace_ala_nme_") + port + ".pdb")));
  }
  const SetRun& charmm22 = kSets[2];
  const fs::path pdb = out / "ace_ala_nme_charmm27.pdb";
  const auto ours = OurTerms(root_ / "live", charmm22, pdb);
  ASSERT_FALSE(ours.empty()) << "the workbench script failed";
  ExpectTermsAgree(ours, live.at({"ace_ala_nme", "charmm27"}), charmm22, ReadOracleText(pdb));
}

}  // namespace
}  // namespace engine::mm
