// Shared set-up of the alignment engine tests: a fresh engine with its own
// work folder and recorded message boxes and log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment_engine.h"
#include "align/engine_state.h"
#include "../support/engine_reports_recorder.h"

namespace align_test {

// Gives each alignment test a reset engine, a temporary folder of its own and a record of what the
// engine reports. EngineTest installs recorders that capture the fixture, so message boxes and log
// text land in its fields while a test runs, and TearDown takes them out again. Tests load files
// with the free functions and fetch alignment results through the fixture's helpers.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string DataPath(const std::string& name) {
  return std::string(QUELMAR_TEST_DATA) + "/align/" + name;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id keeps test programs running side by side apart and the counter separates
    // tests of one process, as in align-test-812-0 and align-test-812-1.
    folder_ = std::filesystem::temp_directory_path() /
              ("align-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder_.string();
    test_support::RecordAlignmentBoxes([this](const std::string& text, const std::string& caption) {
      boxes_.emplace_back(text, caption);
    });
    test_support::RecordAlignmentOutput([this](const std::string& text) { log_ += text; });
    // Comes last so that anything this call reports already reaches the recorders.
    align::InitClustalOnce();
  }
  void TearDown() override {
    align::ResetAlignmentEngine();
    align::Engine().workFolder.clear();
    // The recorders hold lambdas that capture this fixture, so they must go before it is
    // destroyed.
    test_support::RecordAlignmentBoxes(nullptr);
    test_support::RecordAlignmentOutput(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string Work(const std::string& name) const { return (folder_ / name).string(); }
  void WriteWork(const std::string& name, const std::string& text) const {
    std::ofstream(Work(name), std::ios::binary) << text;
  }
  // Index -1 asks for the number of sequences. For each row a null buffer asks for the length
  // first, so the string has its full size before the second call fills it.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    int count = align::GetClustalSequence(-1, nullptr);
    for (int i = 0; i < count; ++i) {
      std::string row(align::GetClustalSequence(i, nullptr), '\0');
      align::GetClustalSequence(i, row.data());
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    int count = align::GetClustalSequence(-1, nullptr);
    for (int i = 0; i < count; ++i) {
      char name[64];
      align::GetClustalSequenceName(i, name);
      names.push_back(name);
    }
    return names;
  }

  std::filesystem::path folder_;
  std::vector<std::pair<std::string, std::string>> boxes_;
  std::string log_;
};

}  // namespace align_test
