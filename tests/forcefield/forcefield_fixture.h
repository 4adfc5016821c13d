// A molecular system, the string library and a private per-user data and
// settings folder for every test of typing and the parameter sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/settings_record.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/test_molecules.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/type_rules.h"
#include "platform/registry/registry.h"

namespace forcefield_test {

using test_molecules::ShownMessages;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs `body` inside an error frame; answers the number of the error it
// raised (0 when none), absorbed.
template <typename Body>
int32_t RaisedBy(Body body) {
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

class ForceFieldTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    char pattern[] = "/tmp/quelmar-ff-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    platform::ResetRegistry();
    ResetSettingsRecord();
    SetSettingsInRegistry(true);
    SetFileErrorIds(kStartupFileErrorIds.outOfMemory, kStartupFileErrorIds.open, kStartupFileErrorIds.create,
                    kStartupFileErrorIds.write, kStartupFileErrorIds.read);
    ResetParameterSets();
    ResetForceFields();
  }

  void TearDown() override {
    ResetForceFields();
    ResetParameterSets();
    ResetFileErrorIds();
    platform::ResetRegistry();
    std::filesystem::remove_all(folder_);
    StructureTest::TearDown();
  }

  // A file in the test's own folder.
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // The user's force-field folder (what the workbench writes, and copies that
  // overlay the shipped files).
  std::string UserForceFieldFolder() const { return folder_ + "/data/quelmar/forcefield"; }

  bool Shown(int32_t id) const {
    for (int32_t shown : ShownMessages())
      if (shown == id) return true;
    return false;
  }

  std::string folder_;
};

// The atom types the type-rule tests compile against: upper-case names,
// each type's index its position.
inline int32_t ResolveStandInType(int32_t, const char* name) {
  static const std::vector<std::string> types = {"**", "CT", "C", "HC", "H", "O", "N", "CA", "OH"};
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// The force fields' names in the rules' forcefield(...) headers, by kind.
inline std::string StandInForceFieldName(int32_t kind) {
  static const char* names[] = {"orvel+", "amber", "bio+", "opls", "amber94", "charmm22", "zandor"};
  return names[kind];
}

}  // namespace forcefield_test
