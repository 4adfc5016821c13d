// A scratch folder per test with both registry roots pointed into it:
// the machine settings in <scratch>/machine, the user's in <scratch>/user.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win/message_box.h"

namespace welkit_test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders are made first because an ofstream creates the file but not the folders above it;
// an existing file is replaced whole. Binary mode keeps the bytes as given, which lets ReadFile
// compare them exactly.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class ScratchRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array, and
    // after the call it holds the folder's real path.
    char pattern[] = "/tmp/welkit-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    platform::ResetRegistry();
    platform::SetRegistryFolder(platform::RegistryRoot::LocalMachine, (scratch_ / "machine").string());
    platform::SetRegistryFolder(platform::RegistryRoot::CurrentUser, (scratch_ / "user").string());
    platform::win::ResetMessageBoxes();
  }
  void TearDown() override {
    platform::win::ResetMessageBoxes();
    platform::ResetRegistry();
    // With an error_code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }

  std::filesystem::path MachineFile() const { return scratch_ / "machine" / "registry.txt"; }
  std::filesystem::path UserFile() const { return scratch_ / "user" / "registry.txt"; }

  std::filesystem::path scratch_;
};

}  // namespace welkit_test
