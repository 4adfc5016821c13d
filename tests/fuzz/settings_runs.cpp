// Mutation runs of the settings readers: the INI file of the settings record
// and the binary snapshot beside it (with its checksum made right again, so
// that the damaged record itself is read).
#include <cmath>
#include <fstream>

#include "command/settings_record.h"
#include "mutation_run.h"
#include "settings_test_owner.h"

namespace settings_test {
namespace {

using fuzz_runs::RunMutations;
using fuzz_runs::Slurp;

class FuzzSettings : public SettingsTest {};

TEST_F(FuzzSettings, IniFile) {
  NewProcess(false);
  Owner().rotation = 12.5;
  SaveSettingsAtExit();
  const std::string ini = SettingsIniPath();
  RunMutations("ini", {Slurp(ini)}, "[]=;\n\r 0123456789.-abyesnoinf", [&](const std::string& in) {
    std::ofstream(ini, std::ios::binary) << in;
    SettingsRecord record;
    ReadSettingsRecordFromIni(&record, ini, "Preferences");
    // Read whole: no value refused by the record's reader, and nothing
    // said at start-up.
    const bool refusedNone = TakeRefusedSettings().empty();
    NewProcess(false);
    Start();
    const bool toldNothing = TakeBoxes().empty();
    // What the owner was given is a value it can use.
    EXPECT_TRUE(std::isfinite(Owner().rotation)) << Owner().rotation << " from " << in.substr(0, 400);
    return refusedNone && toldNothing;
  });
}

TEST_F(FuzzSettings, Snapshot) {
  NewProcess(false);
  Owner().rotation = 12.5;
  SaveSettingsAtExit();
  const std::string snapshot = SettingsSnapshotPath();
  const std::string good = Slurp(snapshot);
  ASSERT_GE(good.size(), kSettingsRecordSize);
  RunMutations("snapshot", {good}, "", [&](const std::string& in) {
    std::string bytes = in;
    if (bytes.size() >= kSettingsRecordSize) {
      uint32_t zero = 0;
      bytes.replace(kRecordChecksumOffset, 4, reinterpret_cast<const char*>(&zero), 4);
      uint32_t sum = XorChecksum(bytes.data(), kSettingsRecordSize);
      bytes.replace(kRecordChecksumOffset, 4, reinterpret_cast<const char*>(&sum), 4);
    }
    std::ofstream(snapshot, std::ios::binary) << bytes;
    NewProcess(false);
    Start();
    return Owner().fromSnapshot;
  });
}

}  // namespace
}  // namespace settings_test
