// A protein entry through the running program: read from its PDB file, the
// inhibitor taken out (AMBER has no parameters for it), typed with AMBER, then
// a single point, fifty optimisation cycles and a hundred dynamics steps, each
// read back from the result items and status line the script prints; and
// pieces of entries whose chains and caps are joined across residues.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace protein_mechanics_startup_test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEntry = "/usr/share/pymol/data/tut/1hpv.pdb";
// An NMR entry whose chain ends in an amide cap and holds a delta histidine.
constexpr const char* kCappedEntry = "/usr/share/doc/pdb2pqr/examples/1a1p/1a1p.pdb";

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

// Real entries through the running program: chains joined by a disulfide
// (a piece of 1tii), a histidine with HD1 alone and a chain ending in an amide
// cap (the whole of 1a1p), read from one file, are read whole, get an AMBER
// energy of a sound structure (no carboxyl oxygen on top of a neighbour's N),
// and are written back as read.
TEST(ProteinMechanics, JoinedChainsACapAndADeltaHistidineReadWholeAndComputeSoundly) {
  if (!fs::exists(kCappedEntry)) GTEST_SKIP() << kCappedEntry << " is not installed";
  char pattern[] = "/tmp/quelmar-protein-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path entry = folder / "pieces.pdb";
  const fs::path written = folder / "written.pdb";
  const fs::path script = folder / "run.scr";
  const fs::path out = folder / "out.txt";
  // The disulfide's record first, then the whole of 1a1p, then the chains.
  std::ofstream(entry) << "SSBOND   1 CYS A  185    CYS C  197\n"
                       << std::ifstream(kCappedEntry).rdbuf()
                       << std::ifstream(std::string(QUELMAR_TEST_DATA) + "/pdb/disulfide_between_chains.pdb").rdbuf();
  std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n"
                        << "calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\n"
                        << "file-format = pdb\nopen-file \"" << entry.string() << "\"\n"
                        << "menu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                        << "do-single-point\ntotal-energy?\nnonbond-energy?\n"
                        << "file-format = pdb\nwrite-file \"" << written.string() << "\"\nofile-close\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << errors;

  std::map<std::string, double> v;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) v[line.substr(0, eq)] = std::strtod(line.c_str() + eq + 3, nullptr);
  }
  // The records written, one entry per residue ("TER" for a TER line), and
  // the atom names of each residue with their record names.
  std::vector<std::string> residues;
  std::map<std::string, std::map<std::string, std::string>> atoms;
  std::ifstream file(written);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("TER", 0) == 0) residues.push_back("TER");
    if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    line.resize(80, ' ');
    std::string name = line.substr(12, 4);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string residue = line.substr(21, 1) + line.substr(17, 3) + line.substr(22, 5);
    if (residues.empty() || residues.back() != residue) residues.push_back(residue);
    atoms[residue][name] = line.substr(0, 6);
  }
  fs::remove_all(folder);

  ASSERT_EQ(v.count("total-energy"), 1u) << errors;
  EXPECT_TRUE(std::isfinite(v["total-energy"]));
  EXPECT_LT(std::fabs(v["nonbond-energy"]), 1e4) << "no two atoms on top of each other";
  // Each pair is written one after the other, in one chain, without a TER.
  for (const auto& [first, second] : {std::pair{"CCYS 197 ", "CALA 198 "}, std::pair{" THR  13 ", " NH2  14 "}}) {
    const auto at = std::find(residues.begin(), residues.end(), first);
    ASSERT_NE(at, residues.end()) << first;
    ASSERT_NE(std::next(at), residues.end()) << first;
    EXPECT_EQ(*std::next(at), second) << first;
  }
  EXPECT_EQ(atoms["CCYS 197 "].count("OXT"), 0u) << "the chain goes on after its bonded cysteine";
  EXPECT_EQ(atoms[" THR  13 "].count("OXT"), 0u) << "the cap holds the chain's C";
  const std::map<std::string, std::string>& histidine = atoms[" HIS   9 "];
  EXPECT_EQ(histidine.count("HD1"), 1u);
  EXPECT_EQ(histidine.count("HE2"), 0u) << "no hydrogen added to the delta tautomer";
  for (const auto& [name, record] : histidine) EXPECT_EQ(record, "ATOM  ") << name;
}

}  // namespace

}  // namespace protein_mechanics_startup_test
