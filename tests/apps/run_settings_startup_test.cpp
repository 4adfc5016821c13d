// Settings of the runs in the running program: the frames to play are
// refused outside the recorded snapshot file, a recording leaves its
// molecule file beside the frames, the integral folder starts as the
// parameter folder, the search program's word for the selecting tool is
// taken, and switching the mode animation on without normal modes is refused
// by name without ending a script that ignores errors or coming back at the
// next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command/registry_settings.h"
#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
using namespace startup_scripts;

class RunSettingsInTheProgram : public ScriptInAFolder {
 protected:
  RunSettingsInTheProgram() : ScriptInAFolder("run-settings") {}

  Answers Read(const std::string& name) {
    Answers values;
    std::istringstream in(ScriptInAFolder::Read(name));
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }
};

std::string WaterFile() { return (fs::path(QUELMAR_TEST_DATA) / "../../data/samples/water.kvn").string(); }

TEST_F(RunSettingsInTheProgram, TheFramesToPlayLieInTheRecordedFile) {
  const std::string open = "open-file \"" + WaterFile() + "\"\n";
  // No snapshot file: neither end of the frames can be set.
  for (const char* line : {"dynamics-playback-start = 5\n", "dynamics-playback-end = 1\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Run(open + line), 0);
    EXPECT_NE(errors_.find("Playback needs a snapshot file"), std::string::npos) << errors_;
  }
  // Twelve steps with a frame every fifth: frames 0, 1 and 2, and the
  // system as a molecule file under the chosen name beside them.
  const std::string chosen = (folder_ / "run1.kvn").string();
  ASSERT_EQ(Run(open + "calculation-method = molecular-mechanics\ndynamics-run-time = 0.012\n"
                       "dynamics-heat-time = 0\ndynamics-cool-time = 0\ndynamics-time-step = 0.001\n"
                       "dynamics-collection-period = 1\ndynamics-snapshot-period = 5\n"
                       "dynamics-snapshot-file = \"" + chosen + "\"\ndynamics-playback = record\n"
                       "do-molecular-dynamics\n"),
            0)
      << errors_;
  ASSERT_TRUE(fs::exists(folder_ / "run1.snp"));
  EXPECT_NE(ScriptInAFolder::Read("run1.kvn").find("atom 2 H1 H"), std::string::npos) << "the recorded system";
  const std::string snapshot = "dynamics-snapshot-file = \"" + (folder_ / "run1.snp").string() + "\"\n";
  struct Case {
    const char* lines;
    const char* refusal;  // nothing when taken
  };
  const Case cases[] = {
      {"dynamics-playback-start = 3\n", "below the 3 frames"},
      {"dynamics-playback-start = 2\ndynamics-playback-end = 1\n", "from the first, 2, up to below the 3 frames"},
      {"dynamics-playback-end = 3\n", "up to below the 3 frames"},
      {"dynamics-playback-start = 1\ndynamics-playback-end = 2\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const int code = Run(open + snapshot + c.lines + "ofile-open " + Quoted("frames.txt") +
                         "\ndynamics-playback-start?\ndynamics-playback-end?\nofile-close\n");
    if (c.refusal == nullptr) {
      EXPECT_EQ(code, 0) << errors_;
      const Answers frames = Read("frames.txt");
      EXPECT_EQ(frames.at("dynamics-playback-start"), "1");
      EXPECT_EQ(frames.at("dynamics-playback-end"), "2");
    } else {
      EXPECT_NE(code, 0);
      EXPECT_NE(errors_.find(c.refusal), std::string::npos) << errors_;
    }
  }
}

TEST_F(RunSettingsInTheProgram, WordsAndDefaultsOfTheSettings) {
  ASSERT_EQ(Run("ofile-open " + Quoted("first.txt") + "\nab-initio-integral-path?\nmouse-mode = selecting\n"
                "mouse-mode?\nofile-close\n"),
            0)
      << errors_;
  Answers first = Read("first.txt");
  const std::string folder = GetProgramPaths().parameterFolder;
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(first["ab-initio-integral-path"], folder);
  EXPECT_EQ(first["mouse-mode"], "selecting");
}

TEST_F(RunSettingsInTheProgram, AnimationWithoutNormalModesIsRefusedAndNotKept) {
  ASSERT_EQ(Run("ignore-errors = yes\nanimate-vibrations = true\nofile-open " + Quoted("after.txt") +
                "\nanimate-vibrations?\nofile-close\n"),
            0)
      << errors_;
  EXPECT_NE(errors_.find("no normal modes"), std::string::npos) << errors_;
  EXPECT_EQ(Read("after.txt")["animate-vibrations"], "false") << "the script went on, the switch stayed off";
  // The next start meets no kept switch.
  ASSERT_EQ(Run("ofile-open " + Quoted("next.txt") + "\nanimate-vibrations?\nofile-close\n"), 0) << errors_;
  EXPECT_EQ(errors_.find("no normal modes"), std::string::npos) << errors_;
  EXPECT_EQ(Read("next.txt")["animate-vibrations"], "false");
}

}  // namespace
