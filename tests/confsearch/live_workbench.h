// A real workbench, started headless for a suite, with private settings,
// data and conversation folders; the program under test reaches it through
// the automation library of the program folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/run_state.h"
#include "platform/files/program_folders.h"
#include "platform/process/process.h"
#include "platform/win/message_box.h"

namespace confsearch::testing {

inline std::string SamplePath(const char* name) { return std::string(QUELMAR_TEST_DATA) + "/../../data/samples/" + name; }

class LiveWorkbench : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One private root for the whole test program: the program's own work
    // folder is made once per process inside it.
    if (root_.empty()) {
      char pattern[] = "/tmp/cswbXXXXXX";
      const char* made = mkdtemp(pattern);
      ASSERT_NE(made, nullptr);
      root_ = made;
      std::atexit([] {
        std::string command = "rm -rf '" + root_ + "'";
        int ignored = std::system(command.c_str());
        (void)ignored;
      });
    }
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    workbench_ = std::make_unique<platform::ChildProcess>();
    std::string error;
    ASSERT_TRUE(workbench_->Start({std::string(QUELMAR_BIN_DIR) + "/quelmar", "-headless"}, &error)) << error;
    HostLink& link = HostLink::Get();
    link.SetLibraryPath(std::string(QUELMAR_BIN_DIR) + "/libqlapi.so");
    // Connected once the workbench answers a statement (it may still be
    // setting itself up when the first conversation opens).
    bool connected = false;
    for (int i = 0; i < 150 && !connected; ++i) {
      platform::win::ResetMessageBoxes();
      connected = link.Connect("");
      if (connected) {
        try {
          link.Exec("[query-response-has-tag true]");
        } catch (const std::exception&) {
          link.Reset();
          link.SetLibraryPath(std::string(QUELMAR_BIN_DIR) + "/libqlapi.so");
          connected = false;
        }
      }
      if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    platform::win::ResetMessageBoxes();
    ASSERT_TRUE(connected) << "no workbench to connect to";
  }
  static void TearDownTestSuite() {
    HostLink::Get().Reset();
    if (workbench_) workbench_->Terminate(5000);
    workbench_.reset();
  }
  void SetUp() override {
    platform::win::ResetMessageBoxes();
    ResetHostState();
    ResetRunState();
    ClearSystem();
  }
  void TearDown() override { platform::win::ResetMessageBoxes(); }

  static HostLink& Link() { return HostLink::Get(); }
  static std::string Value(const std::string& item) {
    std::string line = Link().QueryFirstLine(item);
    return line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
  }
  static void Open(const char* sample) { Link().Exec("[open-file \"" + SamplePath(sample) + "\"]"); }
  const std::vector<platform::win::MessageBoxRequest>& Boxes() {
    return platform::win::DefaultMessageBoxPresenter().Shown();
  }

  static inline std::string root_;
  static inline std::unique_ptr<platform::ChildProcess> workbench_;
};

}  // namespace confsearch::testing
