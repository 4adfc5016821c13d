// A private per-user data and settings folder for a test, with the registry,
// the settings record, the force fields and their parameter sets fresh, so
// that typing reads the shipped tables and nothing reaches the user's own
// settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "command/settings_record.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "platform/registry/registry.h"

class PrivateUserFolders {
 public:
  void Start() {
    char pattern[] = "/tmp/quelmar-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    Fresh();
  }

  void End() {
    Fresh();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A path in the test's private folder.
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  static void Fresh() {
    platform::ResetRegistry();
    ResetSettingsRecord();
    ResetParameterSets();
    ResetForceFields();
  }
  std::string folder_;
};
