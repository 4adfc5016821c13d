// Batch runs in the running program: the job goes to the server, which
// writes its report beside the system in the log folder. A folder the server
// cannot write into fails the run's statement before the run, whichever
// transport reaches the server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "command/registry_settings.h"
#include "compute/compute_state.h"
#include "compute/link/engine_link.h"
#include "core/error_frames.h"

#include "script_answers.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

using startup_scripts::Answers;
using startup_scripts::Folder;
using startup_scripts::Script;

class BatchRunsInTheProgram : public startup_scripts::WaterInTheProgram {
 protected:
  BatchRunsInTheProgram() : WaterInTheProgram("batch-runs") {}
};

// The server writes after the program has gone on: its files are waited for.
bool AppearsWithin(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 20 && !fs::exists(path); ++i) usleep(50000);
  return fs::exists(path);
}

// The system goes into the folder as Batch<index>.kvn, a small file the
// program writes; the server's report, a page long at least, does not fit.
// The statement fails with the server's reason, the script stops, the
// index stays and nothing of the run is left; the same run with room
// computes alone and leaves its report.
TEST_F(BatchRunsInTheProgram, AFolderTheServerCannotWriteFailsTheRunBeforeItStarts) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  for (bool sockets : {true, false}) {
    SCOPED_TRACE(sockets ? "sockets" : "conversation");
    const fs::path logs = Folder() / (sockets ? "logs-sockets" : "logs-conversation");
    fs::create_directories(logs);
    Answers refused, after, again;
    bool failed = false;
    ASSERT_EQ(Run([&] {
                Compute().useSockets = sockets;
                GetProgramPaths().logFolder = logs.string() + "/";
                Script("menu-setup-compile-parameter-file\n");
                {
                  FileSizeLimit limit(2000);
                  // The failing statement stops its script; the error goes no further.
                  ErrorFrame frame;
                  try {
                    refused = Script("compute-mode = batch\nbatch-index = 5\ndo-single-point\nbatch-index ?\n");
                  } catch (const NumberedError&) {
                    failed = true;
                  }
                  PopErrorFrame(1);
                  StopComputationEngine(true);
                }
                after = Script("compute-mode = interactive\nbatch-index ?\n");
                again = Script("compute-mode = batch\ndo-single-point\nbatch-index ?\ncompute-mode = interactive\n");
              }),
              0)
        << messages_;
    EXPECT_NE(messages_.find("the batch run cannot be done: nothing can be written into the batch folder " +
                             logs.string() + "/: File too large"),
              std::string::npos)
        << messages_;
    EXPECT_TRUE(failed) << "the refused run's statement did not fail";
    EXPECT_EQ(refused.count("batch-index"), 0u) << "the script went on after the refused run";
    EXPECT_EQ(after["batch-index"], "5");
    EXPECT_TRUE(fs::exists(logs / "Batch5.kvn"));
    EXPECT_EQ(again["batch-index"], "6") << messages_;
    ASSERT_TRUE(AppearsWithin(logs / "Batch5.EXT", 60)) << messages_;
    EXPECT_NE(startup_scripts::ReadText(logs / "Batch5.EXT").find("[total-energy]"), std::string::npos);
  }
  unsetenv("QUELMAR_ENGINE_BACKEND");
}

}  // namespace
