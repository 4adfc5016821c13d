// Mutation runs of the script readers: text scripts and compiled scripts run
// through read-script and read-compiled-script over a small item table.
#include <fstream>

#include "command/registry_settings.h"
#include "command/script_files.h"
#include "mutation_run.h"
#include "script_contexts_fixture.h"

namespace cmdexec_test {
namespace {

using fuzz_runs::RunMutations;
using fuzz_runs::Slurp;

class FuzzScripts : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetScriptFiles();
    ResetRegistrySettings();
    RegisterScriptFileCommands();
    ASSERT_EQ(RunError("declare-integer total"), 0);
  }
  void TearDown() override {
    ResetScriptFiles();
    ResetRegistrySettings();
    ScriptTest::TearDown();
  }
  const std::string kSource = "; a script\ntotal = 4\nok-flag = no\n\nok-flag = yes\ntotal = 9\r\n";
};

TEST_F(FuzzScripts, TextScripts) {
  const std::string path = Path("fuzz.scr");
  // A seed that starts itself: damaged copies nest to the limit, or stop.
  const std::string nested = "total = 1\nread-script \"" + path + "\"\nok-flag = yes\n";
  // A variable that runs itself: damaged copies nest to the limit, or stop.
  ASSERT_EQ(RunError("declare-text v"), 0);
  const std::string variable = "v = \"execute-variable v\"\nexecute-variable v\ntotal = 2\n";
  RunMutations("scr", {kSource, nested, variable}, "; \n\r\"=-0123456789totalnoyes,", [&](const std::string& in) {
    std::ofstream(path, std::ios::binary) << in;
    presenter_.answers.clear();
    const int32_t error = RunError("read-script \"" + path + "\"");
    TakeBoxes();
    return error == 0;
  });
}

TEST_F(FuzzScripts, EndlessScripts) {
  fuzz_runs::ExpectEndlessInputsRefused("scr", dir_.string(), [&](const std::string& path) {
    presenter_.answers.clear();
    const bool whole = RunError("read-script \"" + path + "\"") == 0 &&
                       RunError("read-compiled-script \"" + path + "\"") == 0 &&
                       RunError("compile-script \"" + path + "\", \"" + Path("out.bin") + "\"") == 0;
    TakeBoxes();
    return whole;
  });
}

TEST_F(FuzzScripts, CompiledScripts) {
  const std::string source = Path("source.scr");
  const std::string compiled = Path("source.bin");
  std::ofstream(source, std::ios::binary) << kSource;
  ASSERT_EQ(RunError("compile-script \"" + source + "\", \"" + compiled + "\""), 0);
  const std::string path = Path("fuzz.bin");
  RunMutations("bin", {Slurp(compiled)}, "", [&](const std::string& in) {
    std::ofstream(path, std::ios::binary) << in;
    presenter_.answers.clear();
    const int32_t error = RunError("read-compiled-script \"" + path + "\"");
    TakeBoxes();
    return error == 0;
  });
}

}  // namespace
}  // namespace cmdexec_test
