// The status line after a quantum run, in the running program on the real
// computation server: after a molecular-mechanics single point it shows the
// force field's energy; a semi-empirical or ab initio single point that
// follows replaces it with the server's text of the method, the run and its
// energy, the same energy the result items answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

class QuantumStatusInTheProgram : public WaterInTheProgram {
 protected:
  QuantumStatusInTheProgram() : WaterInTheProgram("quantum-status") {}
};

// The number that follows `label` in `text`, or NaN.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST_F(QuantumStatusInTheProgram, AQuantumSinglePointShowsItsEnergyOnTheStatusLine) {
  struct Case {
    const char* what;
    const char* method;      // the lines that choose the method
    const char* item;        // the result item the status line's energy is
    const char* status;      // how the status line begins
    const char* label;       // what precedes the energy in it
    double tolerance;        // the item's seven significant digits
    bool needsPsi4;
  };
  const Case cases[] = {
      {"AM1", "calculation-method = semi-empirical\nsemi-empirical-method = am1\n", "heat-of-formation",
       "AM1 single point: ", "heat of formation ", 1e-3, false},
      {"CNDO", "calculation-method = semi-empirical\nsemi-empirical-method = cndo\n", "total-energy",
       "CNDO single point: ", "energy ", 0.01, false},
      {"HF/STO-3G", "calculation-method = ab-initio\nassociate-basis-set sto-3g\n", "total-energy",
       "Ab initio single point: ", "energy ", 0.01, true},
  };
  struct Seen {
    Answers mechanics, quantum;
  };
  std::vector<Seen> seen;
  const bool psi4 = Installed("psi4");
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                if (c.needsPsi4 && !psi4) continue;
                Seen s;
                s.mechanics = Script("calculation-method = molecular-mechanics\ndo-single-point\nstatus-message?\n");
                s.quantum = Script(std::string(c.method) + "do-single-point\nstatus-message?\n" + c.item + "?\n");
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  size_t k = 0;
  for (const Case& c : cases) {
    if (c.needsPsi4 && !psi4) continue;
    SCOPED_TRACE(c.what);
    ASSERT_LT(k, seen.size()) << messages_;
    const Seen& s = seen[k++];
    const std::string before = s.mechanics.count("status-message") ? s.mechanics.at("status-message") : "";
    const std::string after = s.quantum.count("status-message") ? s.quantum.at("status-message") : "";
    EXPECT_NE(before.find("kcal/mol"), std::string::npos) << "the force field's energy: " << before << messages_;
    EXPECT_NE(after, before) << "the quantum run replaced the status text";
    EXPECT_EQ(after.rfind(c.status, 0), 0u) << after << "\n" << messages_;
    const double shown = NumberAfter(after, c.label);
    ASSERT_FALSE(std::isnan(shown)) << after;
    EXPECT_NEAR(shown, Number(s.quantum, c.item), c.tolerance) << after;
  }
  if (!psi4) GTEST_SKIP() << "psi4 is not installed (deps/debian.txt lists it): HF/STO-3G not tried";
}

}  // namespace
