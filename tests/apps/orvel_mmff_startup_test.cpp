// Orvel+ in the running program against RDKit's MMFF94: small organic
// molecules typed as RDKit types them, their energies at the starting
// geometry equal to RDKit's, and optimised to convergence. The table runs on
// the Release build with the other comparisons with independent programs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "tests/apps/mechanics_script_run.h"

namespace {

namespace fs = std::filesystem;

class OrvelAgainstMmffInTheProgram : public mechanics_test::MechanicsScriptRun {};

// Small organic molecules with Orvel+ (MMFF94): the rules give the MMFF94
// types (an amine and alcohol; an amide; a carboxylic acid; a fused ring pair
// with a bridgehead nitrogen; a sulfinate ester; an aryl sulfinate), the bond
// charge increments give the charges, and the optimisation converges below
// the starting energy; so does a flat drawing after Model Build.
TEST_F(OrvelAgainstMmffInTheProgram, OrvelTypesAndOptimisesSmallOrganicMolecules) {
  struct Case {
    const char* name;
    const char* atoms;
    const char* types;  // the MMFF94 symbols, in atom order
    double mmff94;      // RDKit's MMFF94 energy at the starting geometry (kcal/mol)
  };
  const Case cases[] = {
      {"2-aminoethanol",
       "atom 1 N1 N ** - 0 1.598 -0.169 -0.119 3 2 s 5 s 6 s\n"
       "atom 2 C2 C ** - 0 0.316 0.513 -0.125 4 1 s 3 s 7 s 8 s\n"
       "atom 3 C3 C ** - 0 -0.803 -0.534 -0.147 4 2 s 4 s 9 s 10 s\n"
       "atom 4 O4 O ** - 0 -2.046 0.039 -0.153 2 3 s 11 s\n"
       "atom 5 H5 H ** - 0 1.465 -1.121 0.291 1 1 s\n"
       "atom 6 H6 H ** - 0 2.306 0.316 0.474 1 1 s\n"
       "atom 7 H7 H ** - 0 0.277 1.148 -1.042 1 2 s\n"
       "atom 8 H8 H ** - 0 0.216 1.167 0.762 1 2 s\n"
       "atom 9 H9 H ** - 0 -0.673 -1.113 0.809 1 3 s\n"
       "atom 10 H10 H ** - 0 -0.591 -1.201 -0.982 1 3 s\n"
       "atom 11 H11 H ** - 0 -2.065 0.957 0.233 1 4 s\n",
       "NR CR CR OR HNR HNR HC HC HC HC HOR ", 27.090058},
      {"N-methylacetamide",
       "atom 1 C1 C ** - 0 1.927 -0.002 -0.076 4 2 s 6 s 7 s 8 s\n"
       "atom 2 N2 N ** - 0 0.538 0.056 -0.490 3 1 s 3 s 9 s\n"
       "atom 3 C3 C ** - 0 -0.511 -0.061 0.467 3 2 s 4 s 5 d\n"
       "atom 4 C4 C ** - 0 -1.951 -0.007 0.090 4 3 s 10 s 11 s 12 s\n"
       "atom 5 O5 O ** - 0 -0.155 -0.212 1.663 1 3 d\n"
       "atom 6 H6 H ** - 0 2.301 1.040 -0.003 1 1 s\n"
       "atom 7 H7 H ** - 0 2.480 -0.463 -0.940 1 1 s\n"
       "atom 8 H8 H ** - 0 2.068 -0.577 0.854 1 1 s\n"
       "atom 9 H9 H ** - 0 0.295 0.184 -1.505 1 2 s\n"
       "atom 10 H10 H ** - 0 -2.030 0.380 -0.956 1 4 s\n"
       "atom 11 H11 H ** - 0 -2.426 -1.000 0.136 1 4 s\n"
       "atom 12 H12 H ** - 0 -2.535 0.664 0.760 1 4 s\n",
       "CR NC=O C=O CR O=C HC HC HC HNCO HC HC HC ", -16.892248},
      {"acetic acid",
       "atom 1 C1 C ** - 0 -0.990 -0.055 0.106 4 2 s 5 s 6 s 7 s\n"
       "atom 2 C2 C ** - 0 0.447 0.278 -0.051 3 1 s 3 d 4 s\n"
       "atom 3 O3 O ** - 0 0.792 1.374 -0.567 1 2 d\n"
       "atom 4 O4 O ** - 0 1.473 -0.575 0.351 2 2 s 8 s\n"
       "atom 5 H5 H ** - 0 -1.407 0.685 0.840 1 1 s\n"
       "atom 6 H6 H ** - 0 -1.466 0.099 -0.890 1 1 s\n"
       "atom 7 H7 H ** - 0 -1.117 -1.072 0.486 1 1 s\n"
       "atom 8 H8 H ** - 0 2.269 -0.734 -0.276 1 4 s\n",
       "CR C=O O=C OR HC HC HC HOCO ", -8.842407},
      {"acetophenone",
       "atom 1 C1 C ** - 0 -2.589 -0.260 0.617 4 2 s 10 s 11 s 12 s\n"
       "atom 2 C2 C ** - 0 -1.702 0.447 -0.328 3 1 s 3 d 4 s\n"
       "atom 3 O3 O ** - 0 -2.184 1.208 -1.171 1 2 d\n"
       "atom 4 C4 C ** - 0 -0.259 0.235 -0.253 3 2 s 5 a 9 a\n"
       "atom 5 C5 C ** - 0 0.293 -0.615 0.687 3 4 a 6 a 13 s\n"
       "atom 6 C6 C ** - 0 1.672 -0.826 0.769 3 5 a 7 a 14 s\n"
       "atom 7 C7 C ** - 0 2.525 -0.177 -0.103 3 6 a 8 a 15 s\n"
       "atom 8 C8 C ** - 0 1.982 0.675 -1.046 3 7 a 9 a 16 s\n"
       "atom 9 C9 C ** - 0 0.617 0.869 -1.110 3 8 a 4 a 17 s\n"
       "atom 10 H10 H ** - 0 -2.770 -1.318 0.341 1 1 s\n"
       "atom 11 H11 H ** - 0 -2.180 -0.220 1.658 1 1 s\n"
       "atom 12 H12 H ** - 0 -3.596 0.219 0.684 1 1 s\n"
       "atom 13 H13 H ** - 0 -0.376 -1.130 1.378 1 5 s\n"
       "atom 14 H14 H ** - 0 2.090 -1.495 1.511 1 6 s\n"
       "atom 15 H15 H ** - 0 3.599 -0.325 -0.058 1 7 s\n"
       "atom 16 H16 H ** - 0 2.675 1.175 -1.723 1 8 s\n"
       "atom 17 H17 H ** - 0 0.202 1.537 -1.851 1 9 s\n",
       "CR C=O O=C CB CB CB CB CB CB HC HC HC HC HC HC HC HC ", 39.301770},
      {"methanesulfonamide",
       "atom 1 C1 C ** - 0 -1.093 -0.300 0.428 4 2 s 6 s 7 s 8 s\n"
       "atom 2 S2 S ** - 0 0.118 0.629 -0.519 4 1 s 3 s 4 d 5 d\n"
       "atom 3 N3 N ** - 0 1.635 -0.184 -0.213 3 2 s 9 s 10 s\n"
       "atom 4 O4 O ** - 0 -0.230 0.581 -1.979 1 2 d\n"
       "atom 5 O5 O ** - 0 0.169 2.052 -0.035 1 2 d\n"
       "atom 6 H6 H ** - 0 -1.090 -1.323 0.031 1 1 s\n"
       "atom 7 H7 H ** - 0 -2.090 0.133 0.361 1 1 s\n"
       "atom 8 H8 H ** - 0 -0.686 -0.360 1.463 1 1 s\n"
       "atom 9 H9 H ** - 0 1.848 -0.021 0.799 1 3 s\n"
       "atom 10 H10 H ** - 0 1.419 -1.208 -0.338 1 3 s\n",
       "CR SO2 NSO2 O2S O2S HC HC HC HNCO HNCO ", -64.184277},
      {"acetaldoxime",
       "atom 1 C1 C ** - 0 -1.079 0.161 -0.050 4 2 s 5 s 6 s 7 s\n"
       "atom 2 C2 C ** - 0 -0.011 -0.818 -0.371 3 1 s 3 d 8 s\n"
       "atom 3 N3 N ** - 0 1.234 -0.530 -0.396 2 2 d 4 s\n"
       "atom 4 O4 O ** - 0 1.764 0.700 -0.136 2 3 s 9 s\n"
       "atom 5 H5 H ** - 0 -1.913 -0.386 0.430 1 1 s\n"
       "atom 6 H6 H ** - 0 -1.454 0.544 -1.036 1 1 s\n"
       "atom 7 H7 H ** - 0 -0.715 1.015 0.548 1 1 s\n"
       "atom 8 H8 H ** - 0 -0.295 -1.832 -0.597 1 2 s\n"
       "atom 9 H9 H ** - 0 2.468 1.145 -0.713 1 4 s\n",
       "CR C=O N=C OR HC HC HC HC HOR ", 38.559768},
      // Both rings written aromatic: the six-membered ring, which MMFF94 does
      // not count aromatic, is olefinic and its bonds single or double.
      {"imidazo[1,2-a]pyridine",
       "atom 1 C1 C ** - 0 -2.070 0.441 0.192 3 2 a 9 a 10 s\n"
       "atom 2 C2 C ** - 0 -1.820 -0.897 -0.033 3 1 a 3 a 11 s\n"
       "atom 3 C3 C ** - 0 -0.508 -1.289 -0.173 3 2 a 4 a 12 s\n"
       "atom 4 N4 N ** - 0 0.525 -0.439 -0.100 3 3 a 5 a 8 a\n"
       "atom 5 C5 C ** - 0 1.862 -0.608 -0.206 3 4 a 6 a 13 s\n"
       "atom 6 C6 C ** - 0 2.493 0.610 -0.051 3 5 a 7 a 14 s\n"
       "atom 7 N7 N ** - 0 1.519 1.514 0.148 2 6 a 8 a\n"
       "atom 8 C8 C ** - 0 0.327 0.868 0.117 3 7 a 9 a 4 a\n"
       "atom 9 C9 C ** - 0 -0.981 1.284 0.260 3 8 a 1 a 15 s\n"
       "atom 10 H10 H ** - 0 -3.093 0.830 0.313 1 1 s\n"
       "atom 11 H11 H ** - 0 -2.651 -1.607 -0.096 1 2 s\n"
       "atom 12 H12 H ** - 0 -0.344 -2.363 -0.351 1 3 s\n"
       "atom 13 H13 H ** - 0 2.355 -1.560 -0.384 1 5 s\n"
       "atom 14 H14 H ** - 0 3.542 0.856 -0.075 1 6 s\n"
       "atom 15 H15 H ** - 0 -1.155 2.361 0.439 1 9 s\n",
       "C=C C=C C=C NPYL C5A C5B N5B C5A C=C HC HC HC HC HC HC ", 34.135044},
      // A sulfinate ester: the sulfur's double-bonded oxygen is of the
      // carbonyl oxygen's type.
      {"methyl methanesulfinate",
       "atom 1 C1 C ** - 0 -1.683 -0.141 0.294 4 2 s 6 s 7 s 8 s\n"
       "atom 2 S2 S ** - 0 -0.308 0.924 0.607 3 1 s 3 d 4 s\n"
       "atom 3 O3 O ** - 0 -0.630 2.373 0.729 1 2 d\n"
       "atom 4 O4 O ** - 0 1.040 0.593 -0.358 2 2 s 5 s\n"
       "atom 5 C5 C ** - 0 1.765 -0.417 0.302 4 4 s 9 s 10 s 11 s\n"
       "atom 6 H6 H ** - 0 -2.678 0.349 0.400 1 1 s\n"
       "atom 7 H7 H ** - 0 -1.670 -0.957 1.073 1 1 s\n"
       "atom 8 H8 H ** - 0 -1.632 -0.676 -0.688 1 1 s\n"
       "atom 9 H9 H ** - 0 2.525 0.048 0.977 1 5 s\n"
       "atom 10 H10 H ** - 0 1.089 -0.990 0.975 1 5 s\n"
       "atom 11 H11 H ** - 0 2.183 -1.107 -0.429 1 5 s\n",
       "CR S=O O=C OR CR HC HC HC HC HC HC ", 29.925236},
      // An aryl sulfinate: the ring-sulfur stretch and the torsions about
      // that bond come from MMFF94's empirical rules.
      {"benzenesulfinate",
       "atom 1 O1 O ** - 0 3.343 -0.656 0.962 1 2 s\n"
       "atom 2 S2 S ** - 0 2.568 -0.014 -0.430 3 1 s 3 d 4 s\n"
       "atom 3 O3 O ** - 0 3.037 1.442 -0.534 1 2 d\n"
       "atom 4 C4 C ** - 0 0.802 -0.049 -0.208 3 2 s 5 a 9 a\n"
       "atom 5 C5 C ** - 0 0.126 1.013 0.357 3 4 a 6 a 10 s\n"
       "atom 6 C6 C ** - 0 -1.240 1.031 0.549 3 5 a 7 a 11 s\n"
       "atom 7 C7 C ** - 0 -1.953 -0.080 0.150 3 6 a 8 a 12 s\n"
       "atom 8 C8 C ** - 0 -1.314 -1.161 -0.419 3 7 a 9 a 13 s\n"
       "atom 9 C9 C ** - 0 0.042 -1.135 -0.591 3 8 a 4 a 14 s\n"
       "atom 10 H10 H ** - 0 0.699 1.881 0.667 1 5 s\n"
       "atom 11 H11 H ** - 0 -1.764 1.867 0.993 1 6 s\n"
       "atom 12 H12 H ** - 0 -3.046 -0.141 0.269 1 7 s\n"
       "atom 13 H13 H ** - 0 -1.869 -2.023 -0.729 1 8 s\n"
       "atom 14 H14 H ** - 0 0.569 -1.976 -1.037 1 9 s\n",
       "O2CM SO2M O2CM CB CB CB CB CB CB HC HC HC HC HC ", 41.602042},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = folder_ / "molecule.kvn";
    std::ofstream(source) << "forcefield orvel+\nmol 1 \"" << c.name << "\"\n" << c.atoms << "endmol 1\n";
    const fs::path typed = folder_ / "typed.kvn";
    const auto v = Run("molecular-mechanics-method = orvel+\nopen-file \"" + source.string() +
                       "\"\nmenu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                       "file-format = kvn\nwrite-file \"" + typed.string() + "\"\n"
                       "do-single-point\ntotal-energy?\nelectrostatic-energy?\n"
                       "do-optimization\ntotal-energy?\noptim-converged?\n");
    ASSERT_EQ(code_, 0) << errors_;
    std::ifstream in(typed);
    std::string line, types;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, number, name, element, type;
      if (words >> word >> number >> name >> element >> type && word == "atom") types += type + " ";
    }
    EXPECT_EQ(types, c.types);
    ASSERT_EQ(v.count("total-energy"), 2u) << errors_;
    ASSERT_EQ(v.count("electrostatic-energy"), 1u) << errors_;
    EXPECT_NE(v.find("electrostatic-energy")->second, 0.0) << "the bond increments give charges";
    // The bond orders reach the server: a conjugated single bond (acetophenone's
    // ring-carbonyl bond) takes its own constants, or the energy would differ.
    EXPECT_NEAR(v.find("total-energy")->second, c.mmff94, 1e-4 * std::fabs(c.mmff94) + 1e-5);
    EXPECT_LT(std::prev(v.upper_bound("total-energy"))->second, v.find("total-energy")->second);
    EXPECT_EQ(v.find("optim-converged")->second, 1.0);
  }

  // A flat drawing of ibuprofen through Model Build: typed as RDKit types it,
  // and optimised from the built start to convergence within the cycles the
  // optimisation dialog presets (15 per atom). The lowest of RDKit's MMFF94
  // minima of 200 conformers of ibuprofen lies at 23.79 kcal/mol; which
  // minimum a run ends in depends on the built start.
  SCOPED_TRACE("ibuprofen drawn flat");
  const fs::path typed = folder_ / "ibuprofen.kvn";
  const auto v = Run("file-format = mol\nopen-file \"" QUELMAR_TEST_DATA "/mmff/ibuprofen_drawn.mol\"\n"
                     "menu-build-model-build\natom-count?\n"
                     "molecular-mechanics-method = orvel+\nmenu-build-calculate-types\n"
                     "menu-setup-compile-parameter-file\nfile-format = kvn\nwrite-file \"" +
                     typed.string() + "\"\ndo-single-point\ntotal-energy?\n"
                     "optim-max-cycles = 495\ndo-optimization\ntotal-energy?\nrms-gradient?\noptim-converged?\n");
  ASSERT_EQ(code_, 0) << errors_;
  ASSERT_EQ(v.count("atom-count(1)"), 1u) << errors_;
  EXPECT_EQ(v.find("atom-count(1)")->second, 33.0);
  std::ifstream in(typed);
  std::string line, heavy;
  std::map<std::string, int> hydrogens;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, number, name, element, type;
    if (!(words >> word >> number >> name >> element >> type) || word != "atom") continue;
    if (element == "H") {
      ++hydrogens[type];
    } else {
      heavy += type + " ";
    }
  }
  EXPECT_EQ(heavy, "CR CR CR CR CB CB CB CB CB CB CR CR C=O O=C OR ");
  EXPECT_EQ(hydrogens, (std::map<std::string, int>{{"HC", 17}, {"HOCO", 1}}));
  ASSERT_EQ(v.count("total-energy"), 2u) << errors_;
  const double optimised = std::prev(v.upper_bound("total-energy"))->second;
  EXPECT_LT(optimised, v.find("total-energy")->second);
  EXPECT_EQ(v.find("optim-converged")->second, 1.0);
  EXPECT_LE(v.find("rms-gradient")->second, 0.1);
  EXPECT_GT(optimised, 23.7);
  EXPECT_LT(optimised, 26.0);
}

}  // namespace
