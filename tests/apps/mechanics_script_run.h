// Molecular mechanics in the running program: a script run headless, the
// values it printed read back by item name.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "apps/workbench_app.h"

namespace mechanics_test {

namespace fs = std::filesystem;

class MechanicsScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-mechanics-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the script headless; the values it printed, by item name, in order.
  std::multimap<std::string, double> Run(const std::string& body) {
    const fs::path script = folder_ / "run.scr";
    const fs::path out = folder_ / "out.txt";
    std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n" << body << "ofile-close\n";
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    code_ = RunQuelmarApp(3, argv);
    errors_ = ::testing::internal::GetCapturedStderr();
    std::multimap<std::string, double> values;
    std::ifstream in(out);
    std::string name, eq, value;
    while (in >> name >> eq >> value) {
      if (value == "true" || value == "false") {
        values.emplace(name, value == "true" ? 1.0 : 0.0);
      } else {
        values.emplace(name, std::strtod(value.c_str(), nullptr));
      }
    }
    return values;
  }

  fs::path folder_;
  int code_ = -1;
  std::string errors_;
};

}  // namespace mechanics_test
