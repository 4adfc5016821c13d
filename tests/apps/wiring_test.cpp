// The program's real start-up, headless, on a small script; then every role
// slot must be installed, unless it waits for a subsystem that is not built
// yet. The table below is the one place that lists what waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "apps/workbench_app.h"
#include "platform/roles/role_slot.h"

// The font configuration and message bus libraries keep their caches until
// the process ends, and the chemistry library of the converters leaves small
// blocks behind; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n"
         "leak:libopenbabel.so\nleak:mopacformat.so\n";
}

namespace {

// Roles whose owner is not built yet: the role, and the subsystem that will
// install it. Remove a line when its owner installs the role at start-up.
const std::map<std::string, std::string> kWaitingRoles = {
    // The molecule files (files/file_roles.h).
    {"charge and multiplicity", "compute"},
    {"mechanics run settings", "compute"},
    {"snapshot playback", "compute"},
    {"basis sets", "compute"},
    {"computation results of the document", "compute"},
    {"file dialog options", "compute"},
    {"computation settings", "compute"},
    // The view's questions to the computations.
    {"computation state", "compute"},
    {"plotted grids", "compute"},
    // The software renderer's question to the computations.
    {"plot grid source", "compute"},
};

std::filesystem::path WriteScript() {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-wiring-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::path script = folder / "wiring.scr";
  std::ofstream(script) << "declare-integer wired\nwired = 1\n";
  return script;
}

TEST(Wiring, EveryRoleIsInstalledByItsOwnerOrWaitsForAnUnbuiltSubsystem) {
  std::filesystem::path script = WriteScript();
  std::string scriptPath = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, scriptPath.data(), nullptr};
  ASSERT_EQ(RunQuelmarApp(3, argv), 0);
  std::filesystem::remove_all(script.parent_path());

  std::set<std::string> seen;
  for (const roles::SlotReport& slot : roles::ReportSlots()) {
    seen.insert(slot.role);
    auto waiting = kWaitingRoles.find(slot.role);
    if (waiting == kWaitingRoles.end()) {
      EXPECT_TRUE(slot.installed) << "the role \"" << slot.role << "\" is not installed at start-up; its owner "
                                  << slot.owner << " must install it in its registration";
    } else {
      EXPECT_FALSE(slot.installed) << "the role \"" << slot.role << "\" is installed now: remove it from the roles "
                                   << "that wait for " << waiting->second;
      EXPECT_EQ(slot.owner, waiting->second) << slot.role;
    }
  }
  for (const auto& [role, owner] : kWaitingRoles)
    EXPECT_TRUE(seen.count(role)) << "\"" << role << "\" waits for " << owner << " but no such role exists";
}

}  // namespace
