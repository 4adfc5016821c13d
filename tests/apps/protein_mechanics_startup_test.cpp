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
                       << std::ifstream(kCappedEntry).rdbuf() <<
    "ATOM   5158  N   SER A 184      26.928   8.442 -18.725  1.00 36.57           N\n"
    "ATOM   5159  CA  SER A 184      25.508   8.140 -18.621  1.00 35.80           C\n"
    "ATOM   5160  C   SER A 184      24.569   9.266 -18.237  1.00 33.91           C\n"
    "ATOM   5161  O   SER A 184      23.393   9.009 -17.996  1.00 35.88           O\n"
    "ATOM   5162  CB  SER A 184      25.322   6.974 -17.661  1.00 38.89           C\n"
    "ATOM   5163  OG  SER A 184      26.210   7.101 -16.557  1.00 48.77           O\n"
    "ATOM   5164  N   CYS A 185      25.079  10.493 -18.135  1.00 33.88           N\n"
    "ATOM   5165  CA  CYS A 185      24.257  11.648 -17.768  1.00 33.62           C\n"
    "ATOM   5166  C   CYS A 185      24.074  12.609 -18.935  1.00 35.63           C\n"
    "ATOM   5167  O   CYS A 185      23.156  13.447 -18.926  1.00 31.69           O\n"
    "ATOM   5168  CB  CYS A 185      24.868  12.402 -16.582  1.00 30.13           C\n"
    "ATOM   5169  SG  CYS A 185      24.931  11.472 -15.018  1.00 25.49           S\n"
    "ATOM   5170  N   LEU A 186      24.982  12.525 -19.908  1.00 39.43           N\n"
    "ATOM   5171  CA  LEU A 186      24.911  13.376 -21.094  1.00 42.36           C\n"
    "ATOM   5172  C   LEU A 186      23.705  12.924 -21.906  1.00 48.58           C\n"
    "ATOM   5173  O   LEU A 186      23.409  11.733 -21.950  1.00 47.41           O\n"
    "ATOM   5174  CB  LEU A 186      26.175  13.239 -21.930  1.00 36.66           C\n"
    "ATOM   5175  CG  LEU A 186      27.418  13.923 -21.374  1.00 38.04           C\n"
    "ATOM   5176  CD1 LEU A 186      28.598  13.598 -22.254  1.00 33.79           C\n"
    "ATOM   5177  CD2 LEU A 186      27.210  15.432 -21.299  1.00 40.96           C\n"
    "TER\n"
    "ATOM   5193  N   THR C 196      23.310   3.919 -14.849  1.00 46.42           N\n"
    "ATOM   5194  CA  THR C 196      22.441   5.086 -14.916  1.00 36.57           C\n"
    "ATOM   5195  C   THR C 196      23.238   6.316 -14.507  1.00 32.98           C\n"
    "ATOM   5196  O   THR C 196      24.383   6.219 -14.033  1.00 31.11           O\n"
    "ATOM   5197  CB  THR C 196      21.244   4.975 -13.979  1.00 33.34           C\n"
    "ATOM   5198  OG1 THR C 196      21.699   4.960 -12.621  1.00 38.86           O\n"
    "ATOM   5199  CG2 THR C 196      20.466   3.720 -14.266  1.00 37.42           C\n"
    "ATOM   5200  N   CYS C 197      22.638   7.475 -14.703  1.00 28.23           N\n"
    "ATOM   5201  CA  CYS C 197      23.278   8.712 -14.335  1.00 28.07           C\n"
    "ATOM   5202  C   CYS C 197      23.501   8.672 -12.812  1.00 26.24           C\n"
    "ATOM   5203  O   CYS C 197      24.617   8.869 -12.336  1.00 26.67           O\n"
    "ATOM   5204  CB  CYS C 197      22.382   9.863 -14.744  1.00 23.88           C\n"
    "ATOM   5205  SG  CYS C 197      23.029  11.490 -14.340  1.00 24.08           S\n"
    "ATOM   5206  N   ALA C 198      22.472   8.258 -12.080  1.00 27.05           N\n"
    "ATOM   5207  CA  ALA C 198      22.524   8.161 -10.618  1.00 26.11           C\n"
    "ATOM   5208  C   ALA C 198      23.648   7.283 -10.115  1.00 27.17           C\n"
    "ATOM   5209  O   ALA C 198      24.523   7.737  -9.386  1.00 30.57           O\n"
    "ATOM   5210  CB  ALA C 198      21.226   7.650 -10.095  1.00 28.86           C\n"
    "TER\n"
    "END\n"
      ;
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
