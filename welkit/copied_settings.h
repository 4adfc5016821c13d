// The settings a new user receives from the machine: every value the set-up
// program copies from the machine settings key to the user settings key,
// apart from the five folder values of "Path" that it copies afterwards.
//
// The table is a fixed list of runs; a run is a section (a key path below
// the settings key, such as "amber\amber2") with its value names in order.
// Some sections come twice with their names in another letter case; since
// the registry compares names without case, the second run reads and writes
// the same values again.
#pragma once

#include <string>
#include <vector>

namespace welkit {

struct CopiedSettingsRun {
  const char* section;
  std::vector<const char*> names;
};

// The runs, in the order they are copied.
const std::vector<CopiedSettingsRun>& CopiedSettingsTable();

struct CopiedSetting {
  std::string section;
  std::string name;
};

// The rows of the table, run by run.
std::vector<CopiedSetting> CopiedSettingsRows();

}  // namespace welkit
