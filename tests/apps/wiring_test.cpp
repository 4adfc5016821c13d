// The program's real start-up, headless, on a small script; then every role
// slot that the sources declare must exist and be installed, every menu
// command of the menu bar and of the command table must have its record, the
// menu bar must hold each of them once, in a place of its own, and every
// statement and item of the executor's table must be registered, unless it
// waits for a subsystem that is not built yet. The tables below are the one
// place that lists what waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "lexory/ids.h"
#include "platform/roles/role_slot.h"
#include "platform/win/menus.h"
#include "command/menu_states.h"

namespace wiring_test {

// The font configuration and message bus libraries keep their caches until
// the process ends, and the chemistry library of the converters leaves small
// blocks behind, as do the force-field library's kernel factories registered
// when it loads; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n"
         "leak:libopenbabel.so\nleak:mopacformat.so\nleak:libOpenMM\n";
}

namespace {

// Roles whose owner is not built yet: the role, and the subsystem that will
// install it. Remove a line when its owner installs the role at start-up.
const std::map<std::string, std::string> kWaitingRoles = {
};

// Menu commands whose owner is not built yet: the command's name and the
// subsystem that will register it. They are refused by name meanwhile.
const std::map<std::string, std::string> kWaitingCommands = {
};

// Statements and items of the executor's table whose owner is not built yet.
const std::map<std::string, std::string> kWaitingStatements = {
};

std::filesystem::path WriteScript() {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-wiring-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::path script = folder / "wiring.scr";
  std::ofstream(script) << "declare-integer wired\nwired = 1\n";
  return script;
}

// What the running program holds once start-up is done.
struct Seen {
  std::vector<int32_t> menuBar;             // every command id of the menu bar
  std::vector<int32_t> withoutRecord;       // menu commands nothing registered
  std::vector<std::string> unregistered;    // names of the executor's table nothing registered
  std::vector<int32_t> unknownOnBar;        // items of the menu bar that no record places there
  std::vector<std::string> withoutRecordNames;
  std::vector<std::string> sharedPlaces;    // two records in one place of the bar
  std::vector<std::string> roles;           // every slot the running program made
};
Seen g_seen;

void WalkMenu(platform::win::MenuHandle menu) {
  const int count = platform::win::GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    if (platform::win::MenuHandle popup = platform::win::GetSubMenu(menu, position)) {
      WalkMenu(popup);
      continue;
    }
    const int id = platform::win::GetMenuItemID(menu, position);
    if (id > 0) g_seen.menuBar.push_back(id);
  }
}

void LookAtTheRunningProgram() {
  g_seen = Seen{};
  platform::win::MenuHandle bar = BuildMainMenuBar();
  WalkMenu(bar);
  platform::win::DestroyMenu(bar);
  g_seen.withoutRecord = ListCommandsWithoutHandler();
  for (int32_t id : g_seen.withoutRecord) g_seen.withoutRecordNames.push_back(LoadCommandText(id | kMenuCommandBit));
  for (int32_t id : g_seen.menuBar) {
    const MenuCommandRecord* record = FindMenuCommandRecord(id);
    if (record == nullptr || record->place.menu == MenuBarMenu::None) g_seen.unknownOnBar.push_back(id);
  }
  std::map<std::tuple<MenuBarMenu, int8_t, int8_t>, int32_t> places;
  for (const MenuCommandRecord* record : ListMenuBarRecords()) {
    auto [at, fresh] = places.emplace(std::tuple(record->place.menu, record->place.group, record->place.order), record->id);
    if (!fresh) g_seen.sharedPlaces.push_back(std::to_string(at->second) + " and " + std::to_string(record->id));
  }
  for (const roles::SlotReport& slot : roles::ReportSlots()) g_seen.roles.push_back(slot.role);
  for (int32_t item = kFirstTableItem; item <= kLastTableItem; ++item) {
    const std::string name = LoadCommandText(item);
    if (name.empty()) continue;
    const StateVariableEntry* entry = GetItemEntry(item);
    if (entry == nullptr || entry->type == kTypeUnknown) g_seen.unregistered.push_back(name);
  }
}

class Wiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::path script = WriteScript();
    std::string scriptPath = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, scriptPath.data(), nullptr};
    status_ = RunQuelmarApp(3, argv, LookAtTheRunningProgram);
    std::filesystem::remove_all(script.parent_path());
  }
  static int status_;
};
int Wiring::status_ = -1;

TEST_F(Wiring, EveryRoleIsInstalledByItsOwnerOrWaitsForAnUnbuiltSubsystem) {
  ASSERT_EQ(status_, 0);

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

// The roles the sources declare: every RoleSlot made by name (the slot of a
// role of its own, or core's MakeSlot), with the folder that owns it.
std::map<std::string, std::string> RolesOfTheSources() {
  const std::filesystem::path source = std::filesystem::path(QUELMAR_TEST_DATA) / "../..";
  const std::regex declared(R"re((?:RoleSlot<\w+> slot|MakeSlot<\w+>)\(\s*"([^"]+)",\s*"([^"]+)")re");
  std::map<std::string, std::string> roles;
  for (const char* folder : {"platform", "align", "mlphylo", "core", "command", "forcefield", "building",
                             "files", "softrender", "view", "compute", "sequence", "shell"}) {
    if (!std::filesystem::exists(source / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      for (std::sregex_iterator it(body.begin(), body.end(), declared), end; it != end; ++it)
        roles[(*it)[1]] = (*it)[2];
    }
  }
  return roles;
}

TEST_F(Wiring, EveryRoleTheSourcesDeclareExistsInTheRunningProgram) {
  ASSERT_EQ(status_, 0);
  const std::map<std::string, std::string> declared = RolesOfTheSources();
  ASSERT_FALSE(declared.empty());
  const std::set<std::string> made(g_seen.roles.begin(), g_seen.roles.end());
  // A slot the program never made is a seam the report above cannot see:
  // its owner declares it at start-up (or it is gone from the sources).
  for (const auto& [role, owner] : declared)
    EXPECT_TRUE(made.count(role)) << "the role \"" << role << "\" (owner " << owner
                                  << ") is declared in the sources but the running program never made its slot";
}

TEST_F(Wiring, EveryMenuCommandHasItsRecordOrWaitsForAnUnbuiltSubsystem) {
  ASSERT_EQ(status_, 0);
  ASSERT_FALSE(g_seen.menuBar.empty());
  // Every item of the menu bar is a command whose record places it there,
  // and no two records share a place.
  for (int32_t id : g_seen.unknownOnBar) ADD_FAILURE() << "the menu bar holds " << id << ", which no record places there";
  for (const std::string& pair : g_seen.sharedPlaces) ADD_FAILURE() << "the commands " << pair << " share a place";
  std::set<std::string> missing;
  for (const std::string& name : g_seen.withoutRecordNames) {
    missing.insert(name);
    EXPECT_TRUE(kWaitingCommands.count(name))
        << name << " has no record at start-up; its owner must register it, or it waits";
  }
  for (const auto& [name, owner] : kWaitingCommands)
    EXPECT_TRUE(missing.count(name)) << name << " is registered now: remove it from the commands that wait for "
                                     << owner;
}

TEST_F(Wiring, EveryStatementOfTheExecutorsTableIsRegisteredOrWaits) {
  ASSERT_EQ(status_, 0);
  std::set<std::string> missing(g_seen.unregistered.begin(), g_seen.unregistered.end());
  for (const std::string& name : missing)
    EXPECT_TRUE(kWaitingStatements.count(name)) << name << " is not registered at start-up; its owner must "
                                                << "register it, or it waits";
  for (const auto& [name, owner] : kWaitingStatements)
    EXPECT_TRUE(missing.count(name)) << name << " is registered now: remove it from the statements that wait for "
                                     << owner;
}

}  // namespace

}  // namespace wiring_test
