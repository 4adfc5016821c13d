// Runs of the computation server driven by a script in the running program:
// the real start-up of quelmar, headless, starting quelmar-engine from the
// program folder with the reference well computing. The values come back
// through the result items.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program on the script in a private folder; the values file and
// the exit status.
struct ScriptRun {
  int status = -1;
  std::string values;
  std::string messages;  // what the program wrote to its standard error
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ScriptRun RunScript(const std::string& name, const std::string& body, const std::string& backEnd = "reference") {
  fs::path folder = fs::temp_directory_path() / ("quelmar-compute-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "data");
  fs::create_directories(folder / "runtime");
  fs::permissions(folder / "runtime", fs::perms::owner_all);
  fs::path values = folder / "values.txt";
  std::ofstream(folder / "run.scr") << "ofile-open \"" << values.string() << "\"\n" << body << "ofile-close\n";
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder / "config").string(),
                                  "XDG_DATA_HOME=" + (folder / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "QT_QPA_PLATFORM=offscreen",
                                  "QUELMAR_ENGINE_BACKEND=" + backEnd};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("QUELMAR_ENGINE", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(QUELMAR_BIN_DIR) + "/quelmar";
  std::string headless = "-headless";
  std::string script = (folder / "run.scr").string();
  char* argv[] = {program.data(), headless.data(), script.data(), nullptr};
  ScriptRun run;
  pid_t pid = -1;
  fs::path errors = folder / "errors.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  waitpid(pid, &run.status, 0);
  run.values = ReadAll(values);
  run.messages = ReadAll(errors);
  fs::remove_all(folder);
  return run;
}

// The answers of "name?" lines, in order.
std::vector<std::pair<std::string, std::string>> Answers(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return out;
}

// Each water atom sits in a well at (1.5 i, 0, 0) with k = 100.
double WaterWellEnergy() {
  const double positions[3][3] = {{0, 0, 0}, {0.957, 0, 0}, {-0.24, 0.927, 0}};
  double e = 0;
  for (int i = 0; i < 3; ++i) {
    double centre[3] = {1.5 * i, 0, 0};
    for (int k = 0; k < 3; ++k) e += 50.0 * std::pow(positions[i][k] - centre[k], 2);
  }
  return e;
}

TEST(ScriptRuns, SinglePointOptimisationAndDynamicsReachTheResultItems) {
  std::string sample = std::string(QUELMAR_SOURCE_DIR) + "/data/samples/water.kvn";
  ScriptRun run = RunScript("runs", "open-file \"" + sample +
                                        "\"\n"
                                        "menu-setup-compile-parameter-file\n"
                                        "do-single-point\n"
                                        "total-energy?\n"
                                        "optim-converged?\n"
                                        "do-molecular-dynamics\n"
                                        "total-energy?\n"
                                        "do-optimization\n"
                                        "total-energy?\n"
                                        "optim-converged?\n");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  auto answers = Answers(run.values);
  ASSERT_EQ(answers.size(), 5u) << run.values;
  double expected = WaterWellEnergy();
  EXPECT_NEAR(std::stod(answers[0].second), expected, 1e-3 * expected) << "single point";
  EXPECT_EQ(answers[1].second, "false");
  // Dynamics at constant energy keeps the well's energy as potential plus kinetic.
  EXPECT_NEAR(std::stod(answers[2].second), expected, 0.02 * expected) << "dynamics";
  // The optimisation ends at the bottom of the wells.
  EXPECT_LT(std::stod(answers[3].second), 0.01) << "optimisation";
  EXPECT_EQ(answers[4].second, "true");
}

// A run whose server cannot compute ends with the server's message, which
// stops the script; the program ends by itself (a failed script's status),
// without a crash or a hang.
TEST(ScriptRuns, AServerErrorStopsTheScriptWithItsMessage) {
  std::string sample = std::string(QUELMAR_SOURCE_DIR) + "/data/samples/water.kvn";
  ScriptRun run = RunScript("error", "open-file \"" + sample +
                                         "\"\n"
                                         "menu-setup-compile-parameter-file\n"
                                         "do-single-point\n"
                                         "total-energy?\n",
                             "missing");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_NE(run.messages.find("quelmar-engine-mm reports an error: no back end computes"), std::string::npos)
      << run.messages;
  EXPECT_TRUE(Answers(run.values).empty()) << run.values;
}

}  // namespace
