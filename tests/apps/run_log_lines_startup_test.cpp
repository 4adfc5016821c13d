// What a run writes to the log file, in the running program on the real
// computation server: the run's line (its kind, method and file), the line
// of the method (the force field, the semi-empirical method, the density
// functional's exchange and correlation), the optimiser of an optimisation,
// and the server's lines with the energy of each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_answers.h"

namespace {

using namespace startup_scripts;

class RunLogLinesInTheProgram : public WaterInTheProgram {
 protected:
  RunLogLinesInTheProgram() : WaterInTheProgram("run-log-lines") {}
};

TEST_F(RunLogLinesInTheProgram, EachRunLogsItsMethodAndTheServerItsEnergy) {
  struct Case {
    const char* what;
    const char* statements;             // the method and the run
    std::vector<const char*> lines;     // what the log holds, in this order
    bool needsPsi4;
  };
  const Case cases[] = {
      {"molecular mechanics single point", "calculation-method = molecular-mechanics\ndo-single-point\n",
       {"Single point, molecular-mechanics, ", "\namber\n"}, false},
      {"AM1 single point",
       "calculation-method = semi-empirical\nsemi-empirical-method = am1\ndo-single-point\n",
       {"Single point, semi-empirical, ", "\nam1\n", "AM1 single point: heat of formation "}, false},
      {"AM1 optimisation",
       "calculation-method = semi-empirical\nsemi-empirical-method = am1\noptim-algorithm = polak-ribiere\n"
       "do-optimization\n",
       {"Geometry optimization, semi-empirical, ", "\nam1\npolak-ribiere optimizer\n",
        "AM1 geometry optimisation: heat of formation "},
       false},
      {"density functional single point",
       "calculation-method = density-functional\nassociate-basis-set sto-3g\nexchange-functional = slater\n"
       "correlation-functional = vwn\ndo-single-point\n",
       {"Single point, density-functional, ", "\nExchange=slater\nCorrelation=vwn\n", "single point: energy "}, true},
  };
  const bool psi4 = Installed("psi4");
  std::vector<std::string> logs;
  ASSERT_EQ(Run([&] {
              int k = 0;
              for (const Case& c : cases) {
                if (c.needsPsi4 && !psi4) continue;
                const std::string log = (Folder() / ("run" + std::to_string(++k) + ".log")).string();
                Script("start-log \"" + log + "\", no\n" + c.statements + "stop-log\n");
                logs.push_back(ReadText(log));
              }
            }),
            0)
      << messages_;
  size_t k = 0;
  for (const Case& c : cases) {
    if (c.needsPsi4 && !psi4) continue;
    SCOPED_TRACE(c.what);
    ASSERT_LT(k, logs.size());
    const std::string& log = logs[k++];
    size_t at = 0;
    for (const char* line : c.lines) {
      at = log.find(line, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << line << "\" in order in the log:\n" << log << messages_;
    }
  }
  if (!psi4) GTEST_SKIP() << "psi4 is not installed (deps/debian.txt lists it): the functional lines not tried";
}

}  // namespace
