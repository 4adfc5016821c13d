// Molecular mechanics in the running program: the workbench types a molecule,
// compiles the force field's parameter file and has the computation server
// compute it; the script reads the energies back from the result items.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/apps/mechanics_script_run.h"

namespace {

namespace fs = std::filesystem;

using MechanicsInTheProgram = mechanics_test::MechanicsScriptRun;

// A dipeptide with AMBER: a single point gives every bonded term, the van
// der Waals energy and, with opposite charges on the two ends' O and H, an
// attraction through the set's dielectric (the force-field record carries its
// scale factors); an optimisation lowers the total and converges.
TEST_F(MechanicsInTheProgram, AmberSinglePointAndOptimisationOfADipeptide) {
  const auto v = Run("molecular-mechanics-method = amber\n"
                     "open-file \"" QUELMAR_TEST_DATA "/../../data/samples/alanine-dipeptide.kvn\"\n"
                     "menu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                     "atom-charge(6, 1) = -0.5\natom-charge(18, 1) = 0.5\n"
                     "do-single-point\ntotal-energy?\nstretch-energy?\nbend-energy?\ntorsion-energy?\n"
                     "nonbond-energy?\nelectrostatic-energy?\n"
                     "do-optimization\ntotal-energy?\nrms-gradient?\noptim-converged?\n");
  ASSERT_EQ(code_, 0) << errors_;
  ASSERT_EQ(v.count("total-energy"), 2u) << errors_;
  const double single = v.find("total-energy")->second;
  const double optimised = std::prev(v.upper_bound("total-energy"))->second;
  EXPECT_TRUE(std::isfinite(single));
  EXPECT_GT(v.find("stretch-energy")->second, 0);
  EXPECT_GT(v.find("bend-energy")->second, 0);
  EXPECT_NE(v.find("torsion-energy")->second, 0);
  EXPECT_NE(v.find("nonbond-energy")->second, 0);
  ASSERT_EQ(v.count("electrostatic-energy"), 1u) << errors_;
  EXPECT_LT(v.find("electrostatic-energy")->second, -0.5);
  EXPECT_LT(optimised, single);
  EXPECT_LE(v.find("rms-gradient")->second, 0.1);
  EXPECT_EQ(v.find("optim-converged")->second, 1.0);
}

// Benzene with Orvel+: typed, optimised, converged, flat.
TEST_F(MechanicsInTheProgram, OrvelOptimisationOfASmallOrganicMolecule) {
  const auto v = Run("molecular-mechanics-method = orvel+\n"
                     "open-file \"" QUELMAR_TEST_DATA "/../../data/samples/benzene.kvn\"\n"
                     "menu-build-calculate-types\nmenu-setup-compile-parameter-file\n"
                     "do-single-point\ntotal-energy?\n"
                     "do-optimization\ntotal-energy?\ntorsion-energy?\noptim-converged?\n");
  ASSERT_EQ(code_, 0) << errors_;
  ASSERT_EQ(v.count("total-energy"), 2u) << errors_;
  EXPECT_LE(std::prev(v.upper_bound("total-energy"))->second, v.find("total-energy")->second);
  EXPECT_NEAR(v.find("torsion-energy")->second, 0.0, 1e-6) << "the ring stays flat";
  EXPECT_EQ(v.find("optim-converged")->second, 1.0);
}


// A molecule with an atom the force field cannot type: the run is refused
// before it starts, and the message names the atom.
TEST_F(MechanicsInTheProgram, AnUntypedAtomStopsTheRunWithItsNumber) {
  std::ofstream(folder_ / "odd.kvn") << "forcefield amber\nmol 1 \"odd\"\n"
                                        "atom 1 C1 C CT - 0 0 0 0 1 2 s\n"
                                        "atom 2 X1 Xe ZZQ - 0 1.5 0 0 1 1 s\n"
                                        "endmol 1\n";
  const auto v = Run("molecular-mechanics-method = amber\nopen-file \"" + (folder_ / "odd.kvn").string() +
                     "\"\nmenu-setup-compile-parameter-file\ndo-single-point\ntotal-energy?\n");
  EXPECT_NE(errors_.find("no force-field type: 2"), std::string::npos) << errors_;
}

}  // namespace
