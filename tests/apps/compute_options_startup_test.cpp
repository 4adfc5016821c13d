// The computation options in the running program: a script sets options of
// every method, the workbench ends (saving its settings) and starts again,
// and a second script reads the same values; a small peptide is solvated in
// a periodic box, written and read back; a basis set is given to atoms and
// written with them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apps/workbench_app.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

class ComputeOptionsInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  ComputeOptionsInTheProgram() : ScriptInAFolder("compute") {}

  // The answers of the queries a script wrote: "name = value" lines.
  std::map<std::string, std::string> Answers(const std::string& name) {
    std::map<std::string, std::string> answers;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find(" = ");
      if (equals != std::string::npos) answers[line.substr(0, equals)] = line.substr(equals + 3);
    }
    return answers;
  }
};

TEST_F(ComputeOptionsInTheProgram, OptionsOfEveryMethodSurviveARestart) {
  const std::pair<const char*, const char*> options[] = {
      {"optim-algorithm", "fletcher-reeves"},
      {"optim-convergence", "0.05"},
      {"dynamics-heat-time", "0.5"},
      {"dynamics-simulation-temperature", "310"},
      {"dynamics-constant-temperature", "false"},
      {"semi-empirical-method", "pm3"},
      {"scf-convergence", "0.001"},
      {"max-iterations", "80"},
      {"multiplicity", "3"},
      {"configuration-interaction", "singly-excited"},
      {"ci-occupied", "4"},
      {"exchange-functional", "becke88"},
      {"correlation-functional", "lyp"},
      {"ab-initio-mp2", "true"},
      {"ab-initio-buffer-size", "4000"},
      {"ab-initio-initial-guess", "projected-huckel"},
      {"quantum-print-level", "5"},
      {"state-to-optimize", "ci"},
      {"graph-orbital", "number"},
      {"mechanics-print-level", "4"},
      {"calculation-method", "density-functional"},
  };
  std::string set;
  std::string query = "ofile-open " + Quoted("out.txt") + "\n";
  for (const auto& [name, value] : options) {
    set += std::string(name) + " " + value + "\n";
    query += std::string(name) + "?\n";
  }
  query += "ofile-close\n";
  ASSERT_EQ(Run(set), 0) << errors_;
  ASSERT_EQ(Run(query), 0) << errors_;
  const auto answers = Answers("out.txt");
  for (const auto& [name, value] : options) {
    auto it = answers.find(name);
    ASSERT_NE(it, answers.end()) << name << "\n" << Read("out.txt");
    EXPECT_EQ(it->second, value) << name;
  }
}

TEST_F(ComputeOptionsInTheProgram, ASolvatedPeptideIsWrittenAndReadBack) {
  const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/alanine-dipeptide.kvn";
  ASSERT_EQ(Run("open-file \"" + sample + "\"\nsolvate\nwrite-file " + Quoted("solvated.kvn") + "\n"), 0) << errors_;
  const std::string saved = Read("solvated.kvn");
  EXPECT_NE(saved.find("box 18.70136 18.70136 18.70136\n"), std::string::npos) << saved.substr(0, 600);
  EXPECT_NE(saved.find(" WAT"), std::string::npos);
  ASSERT_EQ(Run("open-file " + Quoted("solvated.kvn") + "\nofile-open " + Quoted("out.txt") +
                "\nmolecule-count?\nperiodic-boundary-conditions?\nperiodic-box-size?\n"
                "mechanics-cutoff-type?\nofile-close\n"),
            0)
      << errors_;
  auto answers = Answers("out.txt");
  EXPECT_GT(std::stoi(answers["molecule-count"]), 100) << Read("out.txt");
  EXPECT_EQ(answers["periodic-boundary-conditions"], "true");
  EXPECT_EQ(answers["periodic-box-size"].substr(0, 8), "18.70136") << answers["periodic-box-size"];
}

// Boxes whose edges are no multiple of the water block's (18.62 Angstrom)
// held waters 0.2-0.5 Angstrom apart across their faces, which the next run
// refused or computed at +790,000 kcal/mol. The edges go as the help writes
// them, "x, y, z", or apart.
TEST_F(ComputeOptionsInTheProgram, AWaterBoxOfAnyEdgeComputesAFiniteEnergy) {
  const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/water.kvn";
  for (const char* edges : {"24, 30, 26", "37 37 37"}) {
    SCOPED_TRACE(edges);
    ASSERT_EQ(Run("calculation-method = molecular-mechanics\nmolecular-mechanics-method = amber\nopen-file " +
                  Quoted(sample) + "\nsolvate-box " + edges + "\nofile-open " + Quoted("out.txt") +
                  "\nmolecule-count?\ndo-single-point\ntotal-energy?\nofile-close\n"),
              0)
        << errors_;
    auto answers = Answers("out.txt");
    ASSERT_TRUE(answers.count("total-energy")) << Read("out.txt") << errors_;
    const double energy = std::stod(answers["total-energy"]);
    const int molecules = std::stoi(answers["molecule-count"]);
    EXPECT_GT(molecules, 500);
    // Liquid water lies near -10 kcal/mol a molecule; overlapping pairs
    // push the sum far above zero.
    EXPECT_LT(energy, -4.0 * molecules) << molecules << " molecules";
    EXPECT_GT(energy, -15.0 * molecules) << molecules << " molecules";
  }
}

TEST_F(ComputeOptionsInTheProgram, ABasisSetGoesToTheAtomsAndIntoTheFile) {
  const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/water.kvn";
  ASSERT_EQ(Run("open-file \"" + sample + "\"\nassociate-basis-set 6-31g*\nofile-open " + Quoted("out.txt") +
                "\nbasis-set-count?\nofile-close\nwrite-file " + Quoted("water.kvn") + "\n"),
            0)
      << errors_;
  EXPECT_NE(Read("water.kvn").find("basisset 1 6-31G*\n"), std::string::npos) << Read("water.kvn");
  EXPECT_EQ(Answers("out.txt")["basis-set-count"], "9");
  // A name the library lacks is refused with its message.
  Run("associate-basis-set no-such-set\n");
  EXPECT_NE(errors_.find("no-such-set"), std::string::npos) << errors_;
}

// An atom's set by a name the list lacks, or by a path, is refused by name
// (as associate-basis-set refuses it) and the script stops there, instead
// of the atom silently losing its set; "None" takes the set away.
TEST_F(ComputeOptionsInTheProgram, AnAtomsBasisSetByAnUnknownNameIsRefusedByName) {
  const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/water.kvn";
  for (const char* name : {"NoSuchSet", "/usr/share/sto-3g.bas"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Run("open-file \"" + sample + "\"\nassociate-basis-set 6-31g*\natom-basis-set(1,1) = \"" + name +
                  "\"\nofile-open " + Quoted("after.txt") + "\nbasis-set-count?\nofile-close\n"),
              0);
    EXPECT_NE(errors_.find(std::string("no basis set named \"") + name + "\""), std::string::npos) << errors_;
    EXPECT_EQ(Read("after.txt").find("basis-set-count"), std::string::npos) << "the script went on";
  }
  EXPECT_EQ(Run("open-file \"" + sample + "\"\nassociate-basis-set 6-31g*\natom-basis-set(1,1) = \"None\"\n"), 0)
      << errors_;
}

TEST_F(ComputeOptionsInTheProgram, ARestraintIsSetByScriptAndSavedWithItsSelection) {
  Write("water.kvn",
        "forcefield amber\n"
        "mol 1 \"water\"\n"
        "atom 1 O O OW - -0.834 0 0 0 2 2 s 3 s\n"
        "atom 2 H1 H HW - 0.417 0.9572 0 0 1 1 s\n"
        "atom 3 H2 H HW - 0.417 -0.24 0.927 0 1 1 s\n"
        "endmol 1\n"
        "selection hh 2\n"
        "selectatom 2 molecule 1\n"
        "selectatom 3 molecule 1\n"
        "endselection hh\n");
  ASSERT_EQ(Run("open-file " + Quoted("water.kvn") + "\nrestraint hh 1.2 50\nwrite-file " + Quoted("saved.kvn") + "\n"),
            0)
      << errors_;
  EXPECT_NE(Read("saved.kvn").find("selectrestraint 2 50.000000 1.200000 "), std::string::npos) << Read("saved.kvn");
  // A distance of 0 is refused with its range, and the script says so.
  Run("open-file " + Quoted("saved.kvn") + "\nrestraint hh 0 50\n");
  EXPECT_NE(errors_.find("restraint: the value 0"), std::string::npos) << errors_;
}

}  // namespace
