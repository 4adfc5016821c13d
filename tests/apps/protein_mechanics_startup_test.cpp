// A protein entry through the running program: read from its PDB file, the
// inhibitor taken out (AMBER has no parameters for it), typed with AMBER, then
// a single point, fifty optimisation cycles and a hundred dynamics steps, each
// read back from the result items and status line the script prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEntry = "/usr/share/pymol/data/tut/1hpv.pdb";

// The number after `label` in `text`, NaN when it is not there.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(ProteinMechanics, AnEntryTypedWithAmberComputesOptimisesAndMoves) {
  if (!fs::exists(kEntry)) GTEST_SKIP() << kEntry << " is not installed";
  char pattern[] = "/tmp/quelmar-protein-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path script = folder / "run.scr";
  const fs::path out = folder / "out.txt";
  std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n"
                        << "calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n"
                        << "file-format = pdb\n"
                        << "open-file \"" << kEntry << "\"\n"
                        // Molecules 1 and 2 are the chains, 3 the inhibitor.
                        << "selection-target = molecules\nselect-atom 1, 3\nselected-atom-count?\n"
                        << "menu-edit-clear\nselect-none\n"
                        << "menu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                        << "do-single-point\ntotal-energy?\nstretch-energy?\nbend-energy?\ntorsion-energy?\n"
                        << "nonbond-energy?\nelectrostatic-energy?\n"
                        << "optim-max-cycles 50\ndynamics-collection-period 10\ndo-optimization\n"
                        << "total-energy?\nstatus-message?\n"
                        << "dynamics-run-time = 0.1\ndynamics-time-step = 0.001\ndynamics-collection-period 25\n"
                        << "do-molecular-dynamics\ntotal-energy?\nstatus-message?\nofile-close\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << errors;

  std::multimap<std::string, std::string> v;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) v.emplace(line.substr(0, eq), line.substr(eq + 3));
  }
  fs::remove_all(folder);
  auto number = [&](const std::string& name, size_t k) {
    auto range = v.equal_range(name);
    for (auto it = range.first; it != range.second; ++it, --k) {
      if (k == 0) return std::strtod(it->second.c_str(), nullptr);
    }
    return std::nan("");
  };
  ASSERT_EQ(v.count("total-energy"), 3u) << errors;
  EXPECT_EQ(number("selected-atom-count", 0), 35) << "the inhibitor with its hydrogens";
  const double single = number("total-energy", 0);
  const double optimised = number("total-energy", 1);
  const double moved = number("total-energy", 2);
  EXPECT_TRUE(std::isfinite(single) && std::isfinite(optimised) && std::isfinite(moved));
  EXPECT_GT(number("stretch-energy", 0), 0);
  EXPECT_GT(number("bend-energy", 0), 0);
  EXPECT_GT(number("torsion-energy", 0), 0);
  EXPECT_LT(number("electrostatic-energy", 0), 0);
  double sum = 0;
  for (const char* term : {"stretch-energy", "bend-energy", "torsion-energy", "nonbond-energy", "electrostatic-energy"})
    sum += number(term, 0);
  EXPECT_NEAR(sum, single, 1e-3 * std::fabs(single)) << "the terms add up to the total";
  EXPECT_LT(optimised, single);

  auto status = v.equal_range("status-message");
  ASSERT_EQ(std::distance(status.first, status.second), 2);
  const std::string optimisation = status.first->second;
  const std::string dynamics = std::next(status.first)->second;
  EXPECT_EQ(NumberAfter(optimisation, "("), 50) << optimisation;
  EXPECT_NEAR(NumberAfter(dynamics, "Time "), 0.1, 1e-4) << dynamics;
  const double temperature = NumberAfter(dynamics, "temperature ");
  EXPECT_GT(temperature, 1) << dynamics;
  EXPECT_LT(temperature, 1000) << dynamics;
}

}  // namespace
