// The installed program as a user runs it: the real `quelmar` binary,
// headless, one process per run, with private settings and data folders, so
// that what one run leaves behind is what the next one starts from.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <atomic>
#include <csignal>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "script_answers.h"
#include "support/file_size_limit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using startup_scripts::ReadText;

// The text values of one section of a settings file, by name.
std::map<std::string, std::string> SectionValues(const std::string& text, const std::string& section) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  const std::regex value("^\"([^\"]+)\"=sz:\"(.*)\"$");
  bool inSection = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') inSection = line == "[" + section + "]";
    std::smatch m;
    if (inSection && std::regex_match(line, m, value)) values[m[1]] = m[2];
  }
  return values;
}

struct RunResult {
  int status = -1;
  std::string errors;  // what the program printed on standard error
};

class RunningWorkbench : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the conversation server's socket lives in the runtime folder,
    // and a socket path has little room.
    static int serial = 0;
    root_ = fs::temp_directory_path() / ("qlr-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    for (const char* folder : {"config", "data", "run"}) fs::create_directories(root_ / folder);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path SettingsFile() const { return root_ / "config" / "quelmar" / "registry.txt"; }
  fs::path Output() const { return root_ / "out.txt"; }

  // Runs the program on a script whose output file is Output().
  RunResult RunScript(const std::string& body, const fs::path& runtimeFolder = {}) {
    const fs::path script = root_ / "run.scr";
    std::ofstream(script) << "ofile-open \"" << Output().string() << "\"\n" << body << "ofile-close\n";
    fs::remove(Output());
    const fs::path errors = root_ / "stderr.txt";
    const pid_t pid = Start(script, errors, runtimeFolder);
    RunResult run;
    if (pid > 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    run.errors = ReadText(errors);
    return run;
  }

  // Starts the program on a script without waiting for it; its standard
  // error goes to `errors`. The process id, or 0.
  pid_t Start(const fs::path& script, const fs::path& errors, const fs::path& runtimeFolder = {}) {
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                    "XDG_DATA_HOME=" + (root_ / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (runtimeFolder.empty() ? root_ / "run" : runtimeFolder).string(), "QT_QPA_PLATFORM=offscreen"};
    env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
          entry.rfind("QUELMAR_SETTINGS_STORE=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::string(QUELMAR_BIN_DIR) + "/quelmar";
    std::string headless = "-headless";
    std::string file = script.string();
    char* argv[] = {program.data(), headless.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Replaces a value of the Preferences key in the settings file.
  void SetPreference(const std::string& name, const std::string& value) {
    std::string text = ReadText(SettingsFile());
    const std::regex line("\"" + name + "\"=sz:\"[^\"\\n]*\"");
    ASSERT_TRUE(std::regex_search(text, line)) << name << " is not in the settings file";
    text = std::regex_replace(text, line, "\"" + name + "\"=sz:\"" + value + "\"");
    std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << text;
  }

  fs::path root_;
  std::vector<std::string> extraEnvironment_;  // "NAME=value" for the program's runs
};

constexpr const char* kQueries = "show-hydrogens ?\nmultiple-selections ?\nstick-pixel-width ?\n";

TEST_F(RunningWorkbench, SettingsOfOneRunAreTheNextRunsStart) {
  // A first run writes the defaults; a script changes a setting.
  RunResult first = RunScript(kQueries + std::string("stick-pixel-width = 7\n"));
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(ReadText(Output()), "show-hydrogens = true\nmultiple-selections = false\nstick-pixel-width = 0\n");
  ASSERT_TRUE(fs::exists(SettingsFile()));

  RunResult second = RunScript(kQueries);
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(ReadText(Output()), "show-hydrogens = true\nmultiple-selections = false\nstick-pixel-width = 7\n");

  // Values written into the file by hand are what the next start uses.
  SetPreference("HydrogenShown", "No");
  SetPreference("MultipleSelections", "Yes");
  SetPreference("StickPixelWidth", "5");
  RunResult third = RunScript(kQueries);
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(ReadText(Output()), "show-hydrogens = false\nmultiple-selections = true\nstick-pixel-width = 5\n");
}

// Two workbenches of one user at once: each keeps what it changed, whichever
// ends last. The first changes the stick width and waits (in a Tcl script)
// while the second hides the hydrogens and ends; then the first ends.
TEST_F(RunningWorkbench, TwoWorkbenchesAtOnceKeepEachOthersChanges) {
  RunResult first = RunScript("");
  ASSERT_EQ(first.status, 0) << first.errors;
  const fs::path started = root_ / "started", go = root_ / "go";
  std::ofstream(root_ / "wait.tcl") << "close [open {" << started.string() << "} w]\n"
                                    << "while {![file exists {" << go.string() << "}]} {after 50}\n";
  std::ofstream(root_ / "long.scr") << "stick-pixel-width = 7\nread-tcl-script \"" << (root_ / "wait.tcl").string()
                                    << "\"\n";
  const pid_t longer = Start(root_ / "long.scr", root_ / "long-errors.txt");
  ASSERT_GT(longer, 0);
  for (int i = 0; i < 1200 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(started)) << ReadText(root_ / "long-errors.txt");
  RunResult shorter = RunScript("show-hydrogens = no\n");
  EXPECT_EQ(shorter.status, 0) << shorter.errors;
  std::ofstream(go) << "";
  int status = 0;
  ASSERT_EQ(waitpid(longer, &status, 0), longer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(root_ / "long-errors.txt");
  const std::map<std::string, std::string> preferences =
      SectionValues(ReadText(SettingsFile()), "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences");
  EXPECT_EQ(preferences.at("StickPixelWidth"), "7");
  EXPECT_EQ(preferences.at("HydrogenShown"), "No");
}

// SIGTERM during long work (a Tcl script that computes without end, the
// read of a large PDB file) ends the work at its next check and the program
// as closing its window does: the settings are saved, and no statement after
// the work runs.
TEST_F(RunningWorkbench, AStopSignalEndsLongWorkAndTheProgramSavingItsSettings) {
  RunResult first = RunScript("");
  ASSERT_EQ(first.status, 0) << first.errors;
  std::ofstream(root_ / "loop.tcl") << "while {1} {}\n";
  // A hundred copies of a protein side by side: a read of some seconds even
  // in an optimised build.
  {
    const std::string protein = ReadText(fs::path(QUELMAR_TEST_DATA) / "pdb" / "1hpv_gromacs.pdb");
    std::ofstream big(root_ / "big.pdb");
    const std::string chains = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int copy = 0; copy < 100; ++copy) {
      std::istringstream lines(protein);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
        char x[16];
        std::snprintf(x, sizeof x, "%8.3f", std::stod(line.substr(30, 8)) + 60.0 * copy);
        line[21] = chains[static_cast<size_t>(copy) % chains.size()];
        line.replace(30, 8, x);
        big << line << "\n";
      }
      big << "TER\n";
    }
    big << "END\n";
  }
  const fs::path mark = root_ / "mark.txt";
  const struct {
    const char* what;
    std::string work;
  } kCases[] = {{"a Tcl script without end", "read-tcl-script \"" + (root_ / "loop.tcl").string() + "\"\n"},
                {"the read of a large PDB file", "file-format = pdb\nopen-file \"" + (root_ / "big.pdb").string() +
                                                     "\"\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove(mark);
    std::ofstream(root_ / "long.scr") << "stick-pixel-width = 4\nofile-open \"" << mark.string() << "\"\nofile-close\n"
                                      << c.work << "stick-pixel-width = 5\n";
    const pid_t pid = Start(root_ / "long.scr", root_ / "long-errors.txt");
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(mark)) << ReadText(root_ / "long-errors.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the work
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    // A guard against a program that never ends, not a measure of its speed.
    for (int i = 0; i < 1200 && ended == 0; ++i) {
      ended = waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program went on after SIGTERM: " << ReadText(root_ / "long-errors.txt");
    }
    EXPECT_TRUE(WIFEXITED(status)) << ReadText(root_ / "long-errors.txt");
    const std::map<std::string, std::string> preferences =
        SectionValues(ReadText(SettingsFile()), "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences");
    EXPECT_EQ(preferences.at("StickPixelWidth"), "4") << ReadText(root_ / "long-errors.txt");
    const std::string said = ReadText(root_ / "long-errors.txt");
    EXPECT_EQ(said.find("time limit exceeded"), std::string::npos) << said;
  }
}

// A force-field factor the settings hold but no run can take (not a number,
// beyond the options' range) is named at start-up and the set keeps its
// default, so its runs work.
TEST_F(RunningWorkbench, AForceFieldFactorNoRunCanTakeIsNamedAndItsDefaultKept) {
  RunResult first = RunScript("");
  ASSERT_EQ(first.status, 0) << first.errors;
  std::string text = ReadText(SettingsFile());
  const std::string key = "[SOFTWARE\\Brovanti\\Quelmar\\1.0\\amber\\amber94]";
  const size_t section = text.find(key);
  ASSERT_NE(section, std::string::npos);
  const size_t value = text.find("\"DielectricScale\"=sz:\"1\"", section);
  ASSERT_NE(value, std::string::npos);
  text.replace(value, 24, "\"DielectricScale\"=sz:\"nan\"");
  std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << text;
  RunResult run = RunScript("molecular-mechanics-method = amber\ndielectric-scale-factors ?\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("amber\\amber94\\DielectricScale = \"nan\""), std::string::npos) << run.errors;
  EXPECT_EQ(ReadText(Output()).find("nan"), std::string::npos) << ReadText(Output());
}

// The first run's parameter sets keep the default files the first run wrote
// for them (the AMBER set of parm99's tables among them), through the save
// at exit and into the next run.
TEST_F(RunningWorkbench, TheFirstRunsParameterSetsKeepTheirDefaultFiles) {
  auto setValue = [this](const std::string& set, const std::string& name) {
    const std::string text = ReadText(SettingsFile());
    const size_t at = text.find("\\amber\\" + set + "]");
    if (at == std::string::npos) return std::string("<no key>");
    const size_t end = text.find("\n[", at);
    const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::smatch found;
    if (!std::regex_search(block, found, std::regex("\"" + name + "\"=sz:\"([^\"\\n]*)\""))) return std::string("<missing>");
    return found[1].str();
  };
  for (int run = 0; run < 2; ++run) {
    RunResult result = RunScript("molecular-mechanics-method = amber\nuse-parameter-set ambers\n");
    ASSERT_EQ(result.status, 0) << result.errors;
    SCOPED_TRACE("after run " + std::to_string(run + 1));
    EXPECT_EQ(setValue("ambers", "QuadraticStretch"), "am90sstr.txt");
    EXPECT_EQ(setValue("ambers", "QuadraticBend"), "am90sben.txt");
    EXPECT_EQ(setValue("ambers", "FourierTorsion"), "am90stor.txt");
    EXPECT_EQ(setValue("ambers", "6-12AtomVDW"), "am90snbd.txt");
    EXPECT_EQ(setValue("ambers", "FourierImpTorsion"), "");
    EXPECT_EQ(setValue("amber2", "QuadraticStretch"), "amberstr.txt");
    EXPECT_EQ(setValue("amber94", "FourierTorsion"), "am94ator.txt");
  }
}

TEST_F(RunningWorkbench, SwitchesOfTheFilesAndTheElementsAreKeptBetweenRuns) {
  RunResult first = RunScript(
      "velocity-in-file = true\nprinter-background-white = false\ndefault-element = 7\nresidue-labels = name-number\n"
      "hydrogens-in-pdb = false\nconnect-records-in-pdb = true\n");
  ASSERT_EQ(first.status, 0) << first.errors;
  RunResult second = RunScript(
      "velocity-in-file ?\nprinter-background-white ?\ndefault-element ?\nview-in-file ?\nresidue-labels ?\n"
      "hydrogens-in-pdb ?\nconnect-records-in-pdb ?\n");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(ReadText(Output()),
            "velocity-in-file = true\nprinter-background-white = false\ndefault-element = 7\nview-in-file = true\n"
            "residue-labels = name-number\nhydrogens-in-pdb = false\nconnect-records-in-pdb = true\n");
  EXPECT_NE(ReadText(SettingsFile()).find("\"DefaultResidueLabels\"=sz:\"name-number\""), std::string::npos);
  EXPECT_NE(ReadText(SettingsFile()).find("\"WritePDBConnect\"=sz:\"Yes\""), std::string::npos);
}

TEST_F(RunningWorkbench, TheSelectionLevelIsKeptBetweenRuns) {
  RunResult first = RunScript("selection-target ?\nselection-target = residues\n");
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(ReadText(Output()), "selection-target = atoms\n");
  EXPECT_NE(ReadText(SettingsFile()).find("\"SelectLevel\"=sz:\"residues\""), std::string::npos);

  RunResult second = RunScript("selection-target ?\n");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(ReadText(Output()), "selection-target = residues\n");

  SetPreference("SelectLevel", "molecules");
  RunResult third = RunScript("selection-target ?\n");
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(ReadText(Output()), "selection-target = molecules\n");
}

TEST_F(RunningWorkbench, TheMachineSettingsHoldWhatAFirstStartWrites) {
  // A user set up from the machine settings starts as one whose first start
  // wrote the defaults.
  RunResult first = RunScript("");
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string section = "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences";
  const auto written = SectionValues(ReadText(SettingsFile()), section);
  const auto machine =
      SectionValues(ReadText(std::string(QUELMAR_TEST_DATA) + "/../../etc/machine-settings.txt"), section);
  ASSERT_FALSE(machine.empty());
  for (const char* name : {"DefaultResidueLabels", "WritePDBConnect", "WritePDBHydrogens", "SelectLevel"})
    EXPECT_TRUE(written.count(name) != 0) << name << " is not written";
  for (const auto& [name, value] : machine) {
    const auto it = written.find(name);
    if (it == written.end()) continue;  // a value whose owner is not built
    EXPECT_EQ(it->second, value == "\\x00" ? "" : value) << name;
  }
}

TEST_F(RunningWorkbench, ElementColoursAreKeptBetweenRuns) {
  RunResult first = RunScript("color-element 6 red\n");
  ASSERT_EQ(first.status, 0) << first.errors;
  std::string settings = ReadText(SettingsFile());
  EXPECT_NE(settings.find("\"C\"=sz:\"red\""), std::string::npos) << settings;

  // A carbon atom coloured by element shows its element's colour.
  const std::string query = "create-atom 6\natom-color(1, 1) ?\n";
  RunResult second = RunScript(query);
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(ReadText(Output()), "atom-color(1, 1) = red\n");

  settings = std::regex_replace(ReadText(SettingsFile()), std::regex("\"C\"=sz:\"red\""), "\"C\"=sz:\"violet\"");
  std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << settings;
  RunResult third = RunScript(query);
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(ReadText(Output()), "atom-color(1, 1) = violet\n");
}

TEST_F(RunningWorkbench, ADamagedSettingsFileIsNamedKeptAndNotSaved) {
  fs::create_directories(SettingsFile().parent_path());
  const std::string damaged = "[SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences]\n\"StickPixelWidth\"=sz:\"5\"\nnot a line\n";
  std::ofstream(SettingsFile()) << damaged;
  RunResult run = RunScript("stick-pixel-width = 9\nstick-pixel-width ?\n");
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_NE(run.errors.find(SettingsFile().string()), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("line 3"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("will not save settings"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("first time"), std::string::npos) << run.errors;
  // The script still ran, on the defaults, and the user's file is as it was.
  EXPECT_EQ(ReadText(Output()), "stick-pixel-width = 9\n");
  EXPECT_EQ(ReadText(SettingsFile()), damaged);
}

TEST_F(RunningWorkbench, ATemporaryFileLeftByAKilledSaveIsRemoved) {
  RunResult first = RunScript("");
  ASSERT_EQ(first.status, 0) << first.errors;
  const fs::path orphan = SettingsFile().string() + ".tmp-Ab12Cd";
  std::ofstream(orphan) << "half a settings file";
  const fs::path unrelated = SettingsFile().parent_path() / "registry.txt.tmp-notes.txt";
  std::ofstream(unrelated) << "the user's";
  RunResult second = RunScript("");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(RunningWorkbench, ClipChangesReachTheirSubscribers) {
  RunResult run = RunScript("notify front-clip\nnotify back-clip\nfront-clip = 30\nback-clip = 60\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string out = ReadText(Output());
  EXPECT_NE(out.find("front-clip = 30"), std::string::npos) << out;
  EXPECT_NE(out.find("back-clip = 60"), std::string::npos) << out;
}

TEST_F(RunningWorkbench, ARuntimeFolderTooDeepForASocketPathStillServes) {
  // A runtime folder deeper than a socket address can name: the server
  // reaches its sockets through the folder's descriptor and the run goes on.
  fs::path deep = root_ / "run";
  while (deep.string().size() < 120) deep /= "deeper-folder";
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
  RunResult run = RunScript("declare-integer ran\n", deep);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

// The first file of that name anywhere below `root`, waited for (a batch
// server writes it after the program has gone on).
fs::path FindWritten(const fs::path& root, const std::string& name) {
  for (int i = 0; i < 1200; ++i) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.path().filename() == name) return entry.path();
    usleep(50000);
  }
  return {};
}

}  // namespace

// A script runs a single point and a 50-step dynamics run on the reference
// well through the computation server, over sockets and (with UseSockets
// off) over a conversation; the results are in the items. In batch mode the
// run leaves the server's report and property file in the log folder.
TEST_F(RunningWorkbench, ScriptedRunsOverBothTransportsAndInBatch) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  const std::string runs = std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n" +
                           "menu-setup-compile-parameter-file\n"
                           "do-single-point\ntotal-energy ?\n"
                           "dynamics-time-step = 0.001\ndynamics-heat-time = 0\ndynamics-cool-time = 0\n"
                           "dynamics-run-time = 0.05\ndynamics-collection-period = 1\n"
                           "dynamics-constant-temperature = false\n"
                           "do-molecular-dynamics\ntotal-energy ?\n";
  // The water's atoms sit 0, 0.957 and 0.96 Å from the first three wells.
  const double single = 50.0 * (std::pow(0.957 - 1.5, 2) + std::pow(-0.24 - 3.0, 2) + 0.927 * 0.927);
  for (const char* sockets : {"Yes", "No"}) {
    SCOPED_TRACE(std::string("UseSockets ") + sockets);
    if (fs::exists(SettingsFile())) SetPreference("UseSockets", sockets);
    RunResult run = RunScript(runs);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::istringstream lines(ReadText(Output()));
    std::vector<double> energies;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("total-energy = ", 0) == 0) energies.push_back(std::strtod(line.c_str() + 15, nullptr));
    ASSERT_EQ(energies.size(), 2u) << ReadText(Output()) << run.errors;
    EXPECT_NEAR(energies[0], single, 1e-3 * single);
    EXPECT_GT(std::abs(energies[1] - energies[0]), 1e-6) << "the dynamics moved the atoms";
    ASSERT_TRUE(fs::exists(SettingsFile()));
    EXPECT_EQ(SectionValues(ReadText(SettingsFile()), "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences")["UseSockets"],
              sockets);
  }

  RunResult batch = RunScript(std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n" +
                              "menu-setup-compile-parameter-file\ncompute-mode = batch\nbatch-index = 5\n"
                              "do-single-point\nbatch-index ?\ncompute-mode = interactive\n");
  ASSERT_EQ(batch.status, 0) << batch.errors;
  EXPECT_EQ(ReadText(Output()), "batch-index = 6\n");
  const fs::path property = FindWritten(root_, "Batch5.EXT");
  ASSERT_FALSE(property.empty()) << batch.errors;
  EXPECT_TRUE(fs::exists(property.parent_path() / "Batch5.kvn"));
  ASSERT_FALSE(FindWritten(root_, "Batch5.TXT").empty());
  const std::string text = ReadText(property);
  const size_t at = text.find("[total-energy]\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NEAR(std::strtod(text.c_str() + at + 15, nullptr), single, 1e-3 * single);
}

namespace {

// The text of one section of an INI file, and a key's value in it.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
  std::istringstream lines(text);
  bool inSection = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inSection = line == "[" + section + "]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && line.substr(0, eq) == key) return line.substr(eq + 1);
  }
  return "<missing>";
}

// Sets a key of a section of an INI file, as a user editing it would.
void SetIniValue(const fs::path& file, const std::string& section, const std::string& key, const std::string& value) {
  std::istringstream lines(ReadText(file));
  std::string out;
  bool inSection = false, done = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      if (inSection && !done) {
        out += key + "=" + value + "\n";
        done = true;
      }
      inSection = line == "[" + section + "]";
    } else if (inSection && !done && line.rfind(key + "=", 0) == 0) {
      out += key + "=" + value + "\n";
      done = true;
      continue;
    }
    out += line + "\n";
  }
  if (!done) out += (inSection ? "" : "[" + section + "]\n") + key + "=" + value + "\n";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

}  // namespace

// With the settings in the INI file (the older platforms' store), every
// module writes its section at exit and reads it at the next start: the
// record's fields, the computation options and the ab initio options, the
// force fields' parameter sets, the basis sets and the converter rows. What a
// user edits in the file by hand is what the next start uses.
TEST_F(RunningWorkbench, TheIniStoreWritesAndReadsEveryModulesSection) {
  extraEnvironment_ = {"QUELMAR_SETTINGS_STORE=ini"};
  const fs::path ini = root_ / "data" / "quelmar" / "quelmar.ini";
  RunResult first = RunScript(
      "stick-pixel-width = 7\nscf-convergence = 0.0005\ndynamics-heat-time = 0.25\n"
      "molecular-mechanics-method = amber\nuse-parameter-set ambers\nbasis-set-count ?\n");
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string firstAnswers = ReadText(Output());
  const size_t countAt = firstAnswers.find("basis-set-count = ");
  ASSERT_NE(countAt, std::string::npos) << firstAnswers;
  const int basisSets = std::atoi(firstAnswers.c_str() + countAt + 18);
  ASSERT_TRUE(fs::exists(ini)) << first.errors;
  EXPECT_FALSE(fs::exists(SettingsFile())) << "the INI store leaves the registry alone";
  std::string text = ReadText(ini);
  struct Written {
    const char* section;
    const char* key;
    const char* value;  // null: any value
  };
  const Written written[] = {
      {"Quelmar", "StickPixelWidth", "7"},                  // a field of the record
      {"Quelmar", "SCFConvergence", "0.0005"},              // the quantum options
      {"Quelmar", "HeatTime", "0.25"},                      // the dynamics options
      {"AbInitio", "MP2CorrelationEnergy", "No"},           // the ab initio options
      {"amber", "CustomNames", nullptr},                    // a force field's key
      {"amber,ambers", "QuadraticStretch", nullptr},        // one of its parameter sets
      {"BasisSet", "STO-3G", "sto-3g.bas"},                 // the basis sets
      {"Filter", "MDL MOL", "*.mol|molkvn.so|MOL"},          // the converter rows
  };
  for (const Written& w : written) {
    SCOPED_TRACE(std::string(w.section) + " " + w.key);
    const std::string value = IniValue(text, w.section, w.key);
    EXPECT_NE(value, "<missing>") << text;
    if (w.value != nullptr) EXPECT_EQ(value, w.value);
  }

  // The user edits the file: every module takes its edit at the next start.
  SetIniValue(ini, "Quelmar", "SCFConvergence", "0.0007");
  SetIniValue(ini, "AbInitio", "MP2CorrelationEnergy", "Yes");
  SetIniValue(ini, "amber,ambers", "QuadraticStretch", "mystr.txt");
  SetIniValue(ini, "BasisSet", "Mine", "mine.bas");
  RunResult second = RunScript(
      "stick-pixel-width ?\nscf-convergence ?\ndynamics-heat-time ?\nab-initio-mp2 ?\nbasis-set-count ?\n");
  ASSERT_EQ(second.status, 0) << second.errors;
  const std::string answers = ReadText(Output());
  EXPECT_NE(answers.find("stick-pixel-width = 7\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("scf-convergence = 0.0007"), std::string::npos) << answers;
  EXPECT_NE(answers.find("dynamics-heat-time = 0.25"), std::string::npos) << answers;
  EXPECT_NE(answers.find("ab-initio-mp2 = true"), std::string::npos) << answers;
  // The list of the first run and the set added by hand.
  EXPECT_NE(answers.find("basis-set-count = " + std::to_string(basisSets + 1)), std::string::npos) << answers;
  // What was read is written back at exit, the hand-edited set included.
  text = ReadText(ini);
  EXPECT_EQ(IniValue(text, "amber,ambers", "QuadraticStretch"), "mystr.txt");
  EXPECT_EQ(IniValue(text, "BasisSet", "Mine"), "mine.bas");
  EXPECT_EQ(IniValue(text, "AbInitio", "MP2CorrelationEnergy"), "Yes");
}

// Every setting of the computations a script changes is what the next start
// answers, in both stores: the registry's keys and the INI file. Each value
// differs from its default, so that a setting that is not written, or not
// read back, shows.
TEST_F(RunningWorkbench, TheComputationSettingsSurviveARestartInBothStores) {
  struct Setting {
    const char* item;
    const char* value;  // assigned by the first run, answered by the second
  };
  const Setting settings[] = {
      {"molecular-mechanics-method", "opls"},
      {"semi-empirical-method", "am1"},
      {"calculation-method", "semi-empirical"},
      {"warning-type", "log"},
      {"dynamics-snapshot-period", "7"},
      {"dynamics-averages-frequency", "9"},
      {"screen-refresh-period", "11"},
      {"dynamics-collection-period", "13"},
      {"annotation-filled", "true"},
      {"annotation-layer-hidden", "true"},
      {"annotation-layer-in-front", "false"},
      {"mechanics-print-level", "3"},
      {"quantum-print-level", "4"},
      {"optim-algorithm", "polak-ribiere"},
      {"dynamics-run-time", "2.5"},
      {"scf-convergence", "0.002"},
      {"exchange-functional", "becke88"},
      {"use-electric-field", "true"},
      {"field-strength", "0.25"},
      {"zindo-1-pi-pi", "0.75"},
      {"ab-initio-mp2-frozen-core", "true"},
      {"ab-initio-integral-path", "\"/tmp/integrals\""},
      {"user-2-color", "\"12 200 34\""},
  };
  for (const char* store : {"registry", "ini"}) {
    SCOPED_TRACE(store);
    for (const char* folder : {"config", "data"}) {
      fs::remove_all(root_ / folder);
      fs::create_directories(root_ / folder);
    }
    extraEnvironment_ = {std::string("QUELMAR_SETTINGS_STORE=") + store};
    std::string set, query;
    for (const Setting& s : settings) {
      set += std::string(s.item) + " = " + s.value + "\n";
      query += std::string(s.item) + " ?\n";
    }
    RunResult first = RunScript(set);
    ASSERT_EQ(first.status, 0) << first.errors;
    RunResult second = RunScript(query);
    ASSERT_EQ(second.status, 0) << second.errors;
    const std::string answers = ReadText(Output());
    for (const Setting& s : settings) {
      // A text is assigned in quotes and answered without them.
      std::string value = s.value;
      if (value.front() == '"') value = value.substr(1, value.size() - 2);
      EXPECT_NE(answers.find(std::string(s.item) + " = " + value + "\n"), std::string::npos)
          << s.item << "\n" << answers;
    }
  }
  // The force field goes by its own name, not as a number.
  const std::string ini = ReadText(root_ / "data" / "quelmar" / "quelmar.ini");
  EXPECT_EQ(IniValue(ini, "Quelmar", "MolecularMechanicsMethod"), "opls") << ini;
}

namespace {

// The pid of a process's parent and its short name, from /proc.
bool ProcessParent(pid_t pid, pid_t* parent, std::string* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  *name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  rest >> state >> *parent;
  return true;
}

// A computation server started by a workbench that this test started.
pid_t FindOurServer() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string file = entry.path().filename().string();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0, grandparent = 0;
    std::string name, parentName;
    if (!ProcessParent(std::stoi(file), &parent, &name) || name.rfind("quelmar-engine", 0) != 0) continue;
    if (ProcessParent(parent, &grandparent, &parentName) && grandparent == ::getpid())
      return static_cast<pid_t>(std::stoi(file));
  }
  return -1;
}

// A script that runs dynamics of the water molecule at the time step and
// for the run time given, and then asks the total energy.
std::string WaterDynamicsScript(const std::string& timeStep, const std::string& runTime) {
  return std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n" +
         "menu-setup-compile-parameter-file\n"
         "dynamics-time-step = " + timeStep + "\ndynamics-heat-time = 0\ndynamics-cool-time = 0\n"
         "dynamics-run-time = " + runTime + "\ndynamics-collection-period = 1\n"
         "do-molecular-dynamics\ntotal-energy ?\n";
}

}  // namespace

// A server that dies in the middle of a dynamics run (killed, or ended by
// a signal) leaves the run without its results: the statement fails with
// the link's message, the script stops there and the program ends with a
// failure, instead of going on with the broken run's last values.
TEST_F(RunningWorkbench, AServerThatDiesMidRunFailsTheStatementAndTheScript) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  const std::string script = WaterDynamicsScript("0.001", "1000");
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::atomic<bool> killed{false};
    std::thread killer([&killed, signal] {
      for (int i = 0; i < 1200 && !killed; ++i) {
        const pid_t server = FindOurServer();
        if (server > 0) {
          usleep(500000);  // results are flowing
          ::kill(server, signal);
          killed = true;
        }
        usleep(50000);
      }
    });
    RunResult run = RunScript(script);
    killer.join();
    ASSERT_TRUE(killed) << "no server was seen";
    EXPECT_NE(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("computation server"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadText(Output()).find("total-energy"), std::string::npos) << "the script went on";
  }
}

// The link's key reaches the server only: a program the server starts (here
// a stand-in for MOPAC that writes down its environment) does not inherit it.
TEST_F(RunningWorkbench, TheLinksKeyIsNotInheritedByTheServersPrograms) {
  unsetenv("QUELMAR_ENGINE_BACKEND");
  const fs::path fake = root_ / "fake-mopac";
  const fs::path seen = root_ / "mopac-environment.txt";
  std::ofstream(fake) << "#!/bin/sh\nenv > '" << seen.string() << "'\nexit 1\n";
  fs::permissions(fake, fs::perms::owner_all, fs::perm_options::replace);
  extraEnvironment_ = {"QUELMAR_MOPAC=" + fake.string()};
  // Over the socket link, where the key is handed over.
  RunScript("declare-integer first\n");
  SetPreference("UseSockets", "Yes");
  const RunResult run = RunScript(std::string("open-file \"") + QUELMAR_TEST_DATA +
                                  "/../../data/samples/water.kvn\"\n"
                                  "calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                                  "do-single-point\n");
  ASSERT_TRUE(fs::exists(seen)) << "MOPAC was not started: " << run.errors;
  const std::string environment = ReadText(seen);
  EXPECT_NE(environment.find("QUELMAR_MOPAC="), std::string::npos) << environment;
  EXPECT_EQ(environment.find("QUELMAR_ENGINE_KEY"), std::string::npos);
}

// Heating, run and cooling times and the time step out of their items' range
// (here from the settings file, which nothing checks on reading) refuse the
// run by the item's name and value; the values made good again run.
TEST_F(RunningWorkbench, RunTimesOutOfRangeAreRefusedByName) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  const std::string water = std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n" +
                            "menu-setup-compile-parameter-file\ndynamics-collection-period = 1\n"
                            "dynamics-constant-temperature = false\n";
  RunScript("declare-integer first\n");
  struct Case {
    const char* setting;
    const char* value;
    const char* said;
  };
  const Case cases[] = {
      {"HeatTime", "-5", "dynamics-heat-time = -5 lies outside its range [0, 1e10]"},
      {"RunTime", "1e300", "dynamics-run-time = 1e+300 lies outside its range [0, 1e10]"},
      {"CoolTime", "-0.5", "dynamics-cool-time = -0.5 lies outside its range [0, 1e10]"},
      {"TimeStep", "-0.001", "dynamics-time-step = -0.001 lies outside its range (0, 1e10]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.value);
    for (const char* name : {"HeatTime", "CoolTime"}) SetPreference(name, "0");
    SetPreference("RunTime", "0.05");
    SetPreference("TimeStep", "0.001");
    SetPreference(c.setting, c.value);
    const RunResult run = RunScript(water + "do-molecular-dynamics\ntotal-energy ?\n");
    EXPECT_NE(run.status, 0) << run.errors;
    EXPECT_NE((run.errors + ReadText(Output())).find(c.said), std::string::npos) << run.errors << ReadText(Output());
    EXPECT_EQ((run.errors + ReadText(Output())).find("are all 0"), std::string::npos);
    EXPECT_EQ(ReadText(Output()).find("total-energy"), std::string::npos) << "the script went on";
  }
  for (const char* name : {"HeatTime", "CoolTime"}) SetPreference(name, "0");
  SetPreference("RunTime", "0.05");
  SetPreference("TimeStep", "0.001");
  const RunResult good = RunScript(water + "do-molecular-dynamics\ntotal-energy ?\n");
  EXPECT_EQ(good.status, 0) << good.errors;
  EXPECT_NE(ReadText(Output()).find("total-energy = "), std::string::npos) << good.errors;
}

// A time step and run time each in its item's range whose steps no run can
// take (1e-12 ps for 1e10 ps, 1e22 steps) are refused by the server before
// the first step, over either transport: the statement fails with the
// server's reason and the script stops.
TEST_F(RunningWorkbench, AStepCountNoRunCanTakeFailsTheStatement) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  const std::string script = WaterDynamicsScript("1e-12", "1e10");
  RunScript("declare-integer first\n");
  for (const char* sockets : {"Yes", "No"}) {
    SCOPED_TRACE(std::string("UseSockets ") + sockets);
    SetPreference("UseSockets", sockets);
    const RunResult run = RunScript(script);
    EXPECT_NE(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("the run has 1e+22 steps (1e+10 ps at 1e-12 ps a step), more than the 100,000,000 "
                              "a run can take"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(ReadText(Output()).find("total-energy"), std::string::npos) << "the script went on";
  }
}

// A client's menu-cancel stops the run that keeps the workbench busy, as the
// window's Cancel does: the automation library's example client asks for it
// while a dynamics run of many steps goes on, and the run ends long before
// its steps would.
TEST_F(RunningWorkbench, AClientsCancelStopsTheRunningComputation) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  RunScript("declare-integer first\n");
  std::ofstream(root_ / "long.scr") << WaterDynamicsScript("0.001", "1000");
  const pid_t workbench = Start(root_ / "long.scr", root_ / "long-errors.txt");
  ASSERT_GT(workbench, 0);
  bool computing = false;
  for (int i = 0; i < 1200 && !computing; ++i) {
    computing = FindOurServer() > 0;
    if (!computing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(computing) << ReadText(root_ / "long-errors.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // results are flowing
  // The client, in the workbench's conversation folder.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (root_ / "run").string()};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string client = std::string(QUELMAR_BIN_DIR) + "/qlapi_example";
  std::string statement = "[menu-cancel]", item = "version";
  char* argv[] = {client.data(), statement.data(), item.data(), nullptr};
  const fs::path clientErrors = root_ / "client-errors.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, clientErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t clientPid = 0;
  ASSERT_EQ(posix_spawn(&clientPid, client.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(clientPid, &status, 0), clientPid);
  const std::string said = ReadText(clientErrors);
  EXPECT_EQ(said.find("tvExecTxt"), std::string::npos) << said;
  // A guard against a run that goes on, not a measure of its speed: the
  // million steps take far longer.
  pid_t ended = 0;
  for (int i = 0; i < 1200 && ended == 0; ++i) {
    ended = waitpid(workbench, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    ::kill(workbench, SIGKILL);
    waitpid(workbench, &status, 0);
    FAIL() << "the run went on after the client's cancel: " << ReadText(root_ / "long-errors.txt");
  }
  EXPECT_TRUE(WIFEXITED(status)) << ReadText(root_ / "long-errors.txt");
}

// Hostile and damaged inputs as a script meets them in the real program:
// each is refused by name (or done as the user means it), nothing crashes,
// and what was there before stays.
TEST_F(RunningWorkbench, HostileAndDamagedInputsAreRefusedByName) {
  RunScript("");
  std::ofstream(root_ / "far.xyz") << "0 1\n8 1e308 0 0\n";
  std::ofstream(root_ / "good.scr") << "stick-pixel-width = 3\n";
  std::ofstream(root_ / "bad.scr") << "stick-pixel-width = 3\ninfo-id = 3\n";
  fs::create_directories(root_ / "here");
  const std::string protein = std::string(QUELMAR_TEST_DATA) + "/pdb/1hpv_gromacs.pdb";
  const struct {
    const char* what;
    std::string script;
    std::string said;        // on standard error
    rlim_t fileSizeLimit;    // 0: none
  } kCases[] = {
      {"a variable that runs itself", "declare-text v\nv = \"execute-variable v\"\nexecute-variable v\n",
       "execute-variable is nested more than 32 deep: the statements of \"v\" are not run", 0},
      {"a coordinate beyond any molecule",
       "file-format = coordinates\nopen-file \"" + (root_ / "far.xyz").string() + "\"\n",
       "\"" + (root_ / "far.xyz").string() + "\", line 2: the coordinate 1e+308 lies farther than", 0},
      {"a compilation that fails",
       "compile-script \"" + (root_ / "good.scr").string() + "\", \"" + (root_ / "kept.bin").string() +
           "\"\ncompile-script \"" + (root_ / "bad.scr").string() + "\", \"" + (root_ / "kept.bin").string() + "\"\n",
       "info-id", 0},
      {"a MOL file saved onto a full disk",
       "file-format = pdb\nopen-file \"" + protein + "\"\nfile-format = mol\nwrite-file \"" +
           (root_ / "big.mol").string() + "\"\n",
       "The converter could not write \"" + (root_ / "big.mol").string() + "\"", 48 * 1024},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RunResult run;
    {
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit != 0) limit.emplace(c.fileSizeLimit);
      run = RunScript(c.script);
    }
    EXPECT_NE(run.status, -1) << "ended by a signal: " << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    for (const char* fault : {"AddressSanitizer", "runtime error", "bad_cast", "terminate"})
      EXPECT_EQ(run.errors.find(fault), std::string::npos) << run.errors;
  }
  // The compiled file of before is the good one, and runs.
  RunResult compiled = RunScript("read-compiled-script \"" + (root_ / "kept.bin").string() + "\"\nstick-pixel-width ?\n");
  EXPECT_NE(ReadText(Output()).find("stick-pixel-width = 3"), std::string::npos) << compiled.errors;
  EXPECT_FALSE(fs::exists(root_ / "big.mol"));
  // A relative name of start-log is in the current folder.
  RunResult log = RunScript("path = \"" + (root_ / "here").string() +
                            "\"\nstart-log \"mylog.log\", false\nlog-comment \"in the current folder\"\nstop-log\n");
  EXPECT_EQ(log.status, 0) << log.errors;
  EXPECT_EQ(ReadText(root_ / "here" / "mylog.log"), "in the current folder\n");
}
