// Companion programs: started from the program folder by name, remembered
// without a fixed limit, ended at exit; a missing program is reported with
// its path and nothing is remembered.
#include "command/companion_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/message_sink.h"
#include "command/registry_settings.h"

namespace {

struct Box {
  std::string text;
  std::string title;
  uint32_t style;
};

class Recorder : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    boxes.push_back({text, title, style});
    return DefaultBoxAnswer(style);
  }
  std::vector<Box> boxes;
};

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCompanionPrograms();
    ResetRegistrySettings();
    ResetMessageSink();
    SetMessageBoxPresenter(&recorder_);
    // A program folder with blanks in its name, as an install may have.
    folder_ = std::filesystem::temp_directory_path() / ("companion folder " + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file("/bin/true", folder_ / "quick.exe");
    std::ofstream(folder_ / "tvconformation.exe") << "#!/bin/sh\nexec sleep 30\n";
    std::filesystem::permissions(folder_ / "tvconformation.exe", std::filesystem::perms::owner_all);
    GetProgramPaths().programFolder = folder_.string() + "/";
  }
  void TearDown() override {
    ResetCompanionPrograms();
    ResetMessageSink();
    ResetRegistrySettings();
    std::filesystem::remove_all(folder_);
  }

  Recorder recorder_;
  std::filesystem::path folder_;
};

TEST_F(CompanionTest, StartedProgramsRunUntilTheyAreEndedAtExit) {
  EXPECT_FALSE(AnyModuleSpawned());
  SpawnModule("tvconformation.exe");
  SpawnModule("tvconformation.exe");  // the same program twice: two processes
  SpawnModule("quick.exe");
  ASSERT_TRUE(recorder_.boxes.empty()) << recorder_.boxes[0].text;
  EXPECT_TRUE(AnyModuleSpawned());
  EXPECT_EQ(GetSpawnedCount(), 3);
  pid_t last = GetLastSpawnedProcess();
  EXPECT_GT(last, 0);

  // The quick one ends by itself; it is reaped and never signalled again.
  for (int i = 0; i < 200 && CountRunningModules() != 2; ++i) ::usleep(10000);
  EXPECT_EQ(CountRunningModules(), 2);

  TerminateSpawnedModules(0);
  EXPECT_EQ(CountRunningModules(), 0);
  EXPECT_FALSE(Alive(last));
}

TEST_F(CompanionTest, MoreThanSixteenProgramsAreAllKeptAndAllEnded) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 20; ++i) {
    SpawnModule("tvconformation.exe");
    pids.push_back(GetLastSpawnedProcess());
  }
  EXPECT_EQ(GetSpawnedCount(), 20);
  EXPECT_EQ(CountRunningModules(), 20);
  TerminateSpawnedModules(0);
  for (pid_t pid : pids) EXPECT_FALSE(Alive(pid)) << pid;
}

TEST_F(CompanionTest, AMissingProgramIsReportedWithItsPathAndNotRemembered) {
  SpawnModule("rururidura.exe");
  ASSERT_EQ(recorder_.boxes.size(), 2u);
  std::string path = folder_.string() + "/rururidura.exe";
  EXPECT_EQ(recorder_.boxes[0].title, "Error");
  EXPECT_NE(recorder_.boxes[0].text.find(path), std::string::npos) << recorder_.boxes[0].text;
  EXPECT_EQ(recorder_.boxes[0].style & 0xF0u, kBoxIconInformation);
  EXPECT_EQ(recorder_.boxes[1].text, "Cannot spawn module \"" + path + "\"");
  EXPECT_EQ(recorder_.boxes[1].title, "");
  EXPECT_FALSE(AnyModuleSpawned());
  EXPECT_EQ(GetSpawnedCount(), 0);
  EXPECT_EQ(GetLastSpawnedProcess(), -1);
}

}  // namespace
