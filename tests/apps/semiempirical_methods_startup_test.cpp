// Every semi-empirical method the computation server computes, in the running
// program: the real start-up opens water, and for each method a script runs a
// single point, an optimisation and a vibrational analysis. The results reach
// the result items, the atoms' charges and the orbitals the Orbitals dialog
// and the grid module read. The heat of formation answers under the methods
// whose energy is one and is refused by name under the others, never as a 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/quantum_module.h"
#include "core/error_frames.h"
#include "engine/semiempirical/mopac_run.h"

#include "script_answers.h"

namespace semiempirical_methods_startup_test {

namespace {

namespace fs = std::filesystem;

using namespace startup_scripts;

class SemiEmpiricalMethodsInTheProgram : public WaterInTheProgram {
 protected:
  SemiEmpiricalMethodsInTheProgram() : WaterInTheProgram("semiempirical-methods") {}
};

std::string Text(const Answers& answers, const std::string& name) {
  auto it = answers.find(name);
  return it == answers.end() ? "" : it->second;
}

// A script whose statement may be refused: its answers, and whether it was.
Answers ScriptThatMayBeRefused(const std::string& body, bool* refused) {
  Answers answers;
  *refused = false;
  ErrorFrame frame;
  try {
    answers = Script(body);
  } catch (const NumberedError&) {
    *refused = true;
  }
  PopErrorFrame(1);
  return answers;
}

struct MethodCase {
  const char* word;      // the semi-empirical-method value
  const char* program;   // the outside program the server drives, or null
  bool heatOfFormation;  // the method's energy is a heat of formation
  bool moves;            // optimisations and vibrations are offered
  bool plotted;          // the files hold the exponents the grid module builds its basis from
};

struct Seen {
  Answers single, heat, optimised, vibrations;
  bool heatRefused = false, optimisationRefused = false, vibrationsRefused = false;
  int32_t gridBasis = -1;
  bool gridOrbitals = false;
  int32_t storedBasis = -1;
};

TEST_F(SemiEmpiricalMethodsInTheProgram, EveryComputedMethodRunsASinglePointAnOptimisationAndVibrations) {
  const MethodCase cases[] = {
      {"extended-huckel", nullptr, false, false, true},
      {"cndo", nullptr, false, true, true},
      {"indo", nullptr, false, true, true},
      {"mindo3", nullptr, true, true, true},
      {"mndo", "mopac", true, true, true},
      {"am1", "mopac", true, true, true},
      {"pm3", "mopac", true, true, true},
      {"mndo-d", "mopac", true, true, true},
      {"zindo-s", nullptr, false, false, true},
  };
  std::vector<const MethodCase*> run;
  for (const MethodCase& c : cases) {
    const bool present = c.program == nullptr ||
                         (std::string(c.program) == "mopac7" ? fs::exists(engine::se::Mopac7Program())
                                                             : Installed(c.program));
    if (present) run.push_back(&c);
    else ADD_FAILURE() << c.program << " is not installed (deps/debian.txt lists it); " << c.word << " not run";
  }
  std::vector<Seen> seen;
  ASSERT_EQ(Run([&] {
              for (const MethodCase* c : run) {
                Seen s;
                // Each method starts from the file's geometry.
                Script(std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n");
                s.single = Script(std::string("calculation-method = semi-empirical\nsemi-empirical-method = ") +
                                  c->word +
                                  "\ndo-single-point\ntotal-energy?\nbinding-energy?\natom-charge?\n"
                                  "orbital-count?\nscf-orbital-energy?\n");
                if (const QuantumModuleCalls* m = QuantumModule()) {
                  s.gridBasis = m->basisCount();
                  s.gridOrbitals = m->hasOrbitals() != 0;
                }
                s.storedBasis = HasStoredOrbitals() ? StoredOrbitals().basisFunctions : -1;
                s.heat = ScriptThatMayBeRefused("heat-of-formation?\n", &s.heatRefused);
                s.optimised = ScriptThatMayBeRefused(
                    "optim-convergence = 0.05\ndo-optimization\noptim-converged?\ntotal-energy?\n",
                    &s.optimisationRefused);
                s.vibrations = ScriptThatMayBeRefused("do-vibrational-analysis\nir-frequency?\n", &s.vibrationsRefused);
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), run.size()) << messages_;
  for (size_t k = 0; k < run.size(); ++k) {
    const MethodCase& c = *run[k];
    const Seen& s = seen[k];
    SCOPED_TRACE(c.word);
    const double energy = Number(s.single, "total-energy");
    ASSERT_TRUE(std::isfinite(energy)) << messages_;
    EXPECT_TRUE(std::isfinite(Number(s.single, "binding-energy")));
    double charges = 0;
    for (int i = 1; i <= 3; ++i) charges += Number(s.single, "atom-charge(" + std::to_string(i) + ", 1)");
    EXPECT_NEAR(charges, 0.0, 1e-4) << "a neutral molecule's charges add up to 0";
    EXPECT_LT(Number(s.single, "atom-charge(1, 1)"), -0.05) << "the oxygen carries the negative charge";
    // Water's valence basis: O 2s 2p, H 1s each: the orbitals the Orbitals
    // dialog lists, and the grid module's basis that plots them.
    EXPECT_EQ(Number(s.single, "orbital-count"), 6);
    EXPECT_EQ(s.storedBasis, 6);
    if (c.plotted) {
      EXPECT_EQ(s.gridBasis, 6);
      EXPECT_TRUE(s.gridOrbitals);
    }
    EXPECT_TRUE(std::isfinite(Number(s.single, "scf-orbital-energy(4)"))) << "the HOMO";

    if (c.heatOfFormation) {
      EXPECT_FALSE(s.heatRefused) << messages_;
      EXPECT_EQ(Number(s.heat, "heat-of-formation"), energy) << "the energy of these methods is the heat";
    } else {
      EXPECT_TRUE(s.heatRefused);
      EXPECT_FALSE(s.heat.count("heat-of-formation"));
      EXPECT_NE(messages_.find(std::string("heat-of-formation: ") + c.word + " defines no heat of formation"),
                std::string::npos)
          << messages_;
    }

    // Extended Hueckel has no gradient worth moving atoms on: both runs are
    // refused with their messages.
    EXPECT_EQ(s.optimisationRefused, !c.moves) << messages_;
    EXPECT_EQ(s.vibrationsRefused, !c.moves) << messages_;
    if (!c.moves) {
      EXPECT_NE(messages_.find("Geometry optimization is not offered"), std::string::npos) << messages_;
      EXPECT_NE(messages_.find("Vibrational analysis is not offered"), std::string::npos) << messages_;
      continue;
    }
    EXPECT_EQ(Text(s.optimised, "optim-converged"), "true") << messages_;
    EXPECT_LE(Number(s.optimised, "total-energy"), energy + 1e-3);
    // A bent triatomic near its minimum: three real modes.
    for (int mode = 1; mode <= 3; ++mode) {
      const std::string name = "ir-frequency(" + std::to_string(mode) + ")";
      ASSERT_TRUE(s.vibrations.count(name)) << name << "\n" << messages_;
      EXPECT_GT(Number(s.vibrations, name), 300) << name;
    }
    EXPECT_FALSE(s.vibrations.count("ir-frequency(4)"));
  }
}

// The item answers for the last computation: refused by name after a method
// that defines no heat, answered after one that does, and still that heat
// when the method is changed without a new run.
TEST_F(SemiEmpiricalMethodsInTheProgram, TheHeatOfFormationIsRefusedByNameAfterAMethodThatDefinesNone) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  struct Case {
    const char* script;
    const char* message;  // empty: the item answers
  };
  const Case cases[] = {
      {"calculation-method = semi-empirical\nsemi-empirical-method = cndo\ndo-single-point\n",
       "heat-of-formation: cndo defines no heat of formation"},
      {"semi-empirical-method = am1\ndo-single-point\n", ""},
      {"semi-empirical-method = indo\n", ""},
      {"do-single-point\n", "heat-of-formation: indo defines no heat of formation"},
  };
  std::vector<bool> refused;
  std::vector<Answers> answers;
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                Script(c.script);
                bool r = false;
                answers.push_back(ScriptThatMayBeRefused("heat-of-formation?\n", &r));
                refused.push_back(r);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(refused.size(), std::size(cases)) << messages_;
  for (size_t k = 0; k < refused.size(); ++k) {
    SCOPED_TRACE(cases[k].script);
    const bool answered = *cases[k].message == 0;
    EXPECT_EQ(refused[k], !answered) << messages_;
    if (answered) {
      EXPECT_LT(Number(answers[k], "heat-of-formation"), -40) << "water's AM1 heat is about -59 kcal/mol";
    } else {
      EXPECT_NE(messages_.find(cases[k].message), std::string::npos) << messages_;
    }
  }
}

// The methods the server has no values for (ZINDO/1, TNDO) are refused by
// name when the statement chooses them, before any run: the method stays the
// one before, and the runs go on computing with it.
TEST_F(SemiEmpiricalMethodsInTheProgram, AMethodWithoutValuesIsRefusedByNameAndTheNextRunComputes) {
  struct Case {
    const char* word;
    const char* message;
  };
  const Case cases[] = {
      {"zindo-1", "does not compute ZINDO/1"},
      {"tndo", "does not compute TNDO"},
  };
  struct Seen {
    Answers before, after, next;
    bool refused = false;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                Seen s;
                s.before = Script("calculation-method = semi-empirical\nsemi-empirical-method = cndo\n"
                                  "do-single-point\ntotal-energy?\n");
                ScriptThatMayBeRefused(std::string("semi-empirical-method = ") + c.word + "\ndo-single-point\n",
                                       &s.refused);
                s.after = Script("total-energy?\nsemi-empirical-method?\n");
                s.next = Script("semi-empirical-method = indo\ndo-single-point\norbital-count?\n");
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases)) << messages_;
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(cases[k].word);
    EXPECT_TRUE(seen[k].refused);
    EXPECT_NE(messages_.find(cases[k].message), std::string::npos) << messages_;
    ASSERT_TRUE(std::isfinite(Number(seen[k].before, "total-energy"))) << messages_;
    EXPECT_EQ(Text(seen[k].after, "total-energy"), Text(seen[k].before, "total-energy"));
    EXPECT_EQ(Text(seen[k].after, "semi-empirical-method"), "cndo");
    EXPECT_EQ(Number(seen[k].next, "orbital-count"), 6) << messages_;
  }
}

}  // namespace

}  // namespace semiempirical_methods_startup_test
