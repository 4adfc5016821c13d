// The settings record: its table of fields, the checksum, owners and the
// record kept for values without an owner, and the INI-and-snapshot mode
// (the snapshot used only while the INI file is unchanged and the snapshot
// intact).
#include <set>

#include "core/element_table.h"
#include "settings_test_owner.h"

namespace settings_test {
namespace {

std::string Word(uint32_t value) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k) out[static_cast<size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
  return out;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SettingsRecordLayout, FieldsFitTheRecordWithoutOverlapping) {
  std::vector<bool> used(kSettingsRecordSize, false);
  std::set<std::string> names;
  // The fixed places: size, INI time and size, the known marks, checksum.
  for (size_t i = 0; i < 24; ++i) used[i] = true;
  for (size_t i = 0; i < kRecordKnownMarksSize; ++i) used[kRecordKnownMarksOffset + i] = true;
  for (size_t i = 0; i < 4; ++i) used[kRecordChecksumOffset + i] = true;
  for (const SettingsField& f : SettingsFields()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    size_t size = f.kind == SettingKind::Double ? 8 : f.kind == SettingKind::Text ? f.size : 4;
    EXPECT_EQ(f.offset % 4, 0) << f.name;
    ASSERT_LE(f.offset + size, kSettingsRecordSize) << f.name;
    for (size_t i = f.offset; i < f.offset + size; ++i) {
      EXPECT_FALSE(used[i]) << f.name << " overlaps at " << i;
      used[i] = true;
    }
  }
  EXPECT_LE(SettingsFields().size(), kRecordKnownMarksSize * 8);
  EXPECT_EQ(FindSettingsField("buttonrotationangle"), FindSettingsField("ButtonRotationAngle"));
  EXPECT_EQ(FindSettingsField("NoSuchSetting"), nullptr);
}

TEST(SettingsRecordLayout, XorChecksumFoldsWholeWords) {
  struct Case {
    std::string bytes;
    uint32_t sum;
  } cases[] = {
      {"", 0},
      {"abc", 0},  // shorter than a word
      {Word(0x12345678), 0x12345678},
      {Word(0x0F0F0F0F) + Word(0xFFFF0000), 0xF0F00F0F},
      {Word(7) + Word(7) + "xy", 0},  // a tail shorter than a word is left out
  };
  for (const Case& c : cases) EXPECT_EQ(XorChecksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes.size();
}

TEST(SettingsRecordLayout, TypedFieldsAndKnownMarks) {
  SettingsRecord r;
  EXPECT_EQ(r.Word(kRecordSizeOffset), 4640);
  EXPECT_EQ(r.GetText("User2Text"), "Yellow");
  EXPECT_TRUE(r.IsKnown("User2Text"));
  EXPECT_FALSE(r.IsKnown("TubesRadius"));
  r.SetDouble("TubesRadius", 0.3);
  EXPECT_TRUE(r.IsKnown("TubesRadius"));
  EXPECT_EQ(r.GetDouble("TubesRadius"), 0.3);
  r.SetInt("AllowIons", 5);
  EXPECT_EQ(r.GetInt("AllowIons"), 1);  // a boolean is 0 or 1
  r.SetText("BackendUserId", std::string(40, 'u'));
  EXPECT_EQ(r.GetText("BackendUserId"), std::string(15, 'u'));  // 16 bytes with the terminator
  EXPECT_EQ(r.GetText("BackendEthernetServer"), "");
  // Setters of the wrong kind change nothing.
  r.SetText("TubesRadius", "x");
  r.SetDouble("AllowIons", 2.0);
  EXPECT_EQ(r.GetDouble("TubesRadius"), 0.3);
  EXPECT_EQ(r.GetInt("AllowIons"), 1);
}

class SettingsRecordTest : public SettingsTest {
 protected:
  std::filesystem::path Ini() const { return SettingsIniPath(); }
  std::filesystem::path Snapshot() const { return SettingsSnapshotPath(); }
};

TEST_F(SettingsRecordTest, CollectStartsFromTheRecordLastApplied) {
  SettingsRecord read;
  read.SetDouble("TubesRadius", 0.4);  // a value no owner collects
  read.SetDouble("ButtonRotationAngle", 45.0);
  ApplySettingsRecord(read, false);
  EXPECT_EQ(Owner().rotation, 45.0);
  Owner().rotation = 20.0;
  SettingsRecord collected;
  CollectSettingsRecord(&collected);
  EXPECT_EQ(collected.GetDouble("TubesRadius"), 0.4);
  EXPECT_TRUE(collected.IsKnown("TubesRadius"));
  EXPECT_EQ(collected.GetDouble("ButtonRotationAngle"), 20.0);
  EXPECT_EQ(collected.GetInt("FastTranslate"), 0);
}

TEST_F(SettingsRecordTest, TheSnapshotModeRoundTripsThroughTheSnapshot) {
  NewProcess(false);
  EXPECT_FALSE(IsSettingsInRegistry());
  Owner().rotation = 12.5;
  Owner().forceField = 4;
  Owner().slowErase = 1;
  Owner().user2 = "1 2 3";
  SaveSettingsAtExit();
  ASSERT_TRUE(std::filesystem::exists(Ini()));
  ASSERT_TRUE(std::filesystem::exists(Snapshot()));
  EXPECT_EQ(std::filesystem::file_size(Snapshot()), kSettingsRecordSize);
  // Nothing went to the registry.
  EXPECT_FALSE(std::filesystem::exists(platform::RegistryFilePath(platform::RegistryRoot::CurrentUser)));
  std::string ini = ReadBytes(Ini());
  EXPECT_NE(ini.find("[Quelmar]"), std::string::npos);
  EXPECT_NE(ini.find("ButtonRotationAngle=12.5"), std::string::npos);
  EXPECT_NE(ini.find("MolecularMechanicsMethod=amber94"), std::string::npos);
  EXPECT_NE(ini.find("User2Color=1 2 3"), std::string::npos);
  EXPECT_EQ(ini.find("TubesRadius"), std::string::npos);

  NewProcess(false);
  Start();
  EXPECT_TRUE(Owner().fromSnapshot);
  EXPECT_EQ(Owner().rotation, 12.5);
  EXPECT_EQ(Owner().forceField, 4);
  EXPECT_EQ(Owner().slowErase, 1);
  EXPECT_EQ(Owner().user2, "1 2 3");
  EXPECT_TRUE(TakeBoxes().empty());
  // The folders take their defaults; the registry is never touched.
  EXPECT_EQ(GetProgramPaths().logFolder, (root_ / "data" / "quelmar").string() + "/");
  EXPECT_FALSE(std::filesystem::exists(platform::RegistryFilePath(platform::RegistryRoot::CurrentUser)));
}

TEST_F(SettingsRecordTest, AnyDoubtAboutTheSnapshotFallsBackToTheIniFile) {
  NewProcess(false);
  Owner().rotation = 12.5;
  SaveSettingsAtExit();
  std::string good = ReadBytes(Snapshot());
  std::string iniText = ReadBytes(Ini());

  struct Case {
    const char* what;
    std::function<void()> damage;
    double rotation;  // what the INI file says after the damage
  } cases[] = {
      {"the INI file edited by hand",
       [&] {
         std::string edited = iniText;
         edited.replace(edited.find("=12.5"), 5, "=33.25");
         WriteBytes(Ini(), edited);
         WriteBytes(Snapshot(), good);  // the snapshot is newer, yet stale
       },
       33.25},
      {"one flipped byte",
       [&] {
         std::string bad = good;
         bad[100] = static_cast<char>(bad[100] ^ 0x01);
         WriteBytes(Snapshot(), bad);
       },
       12.5},
      {"a size field other than 4640 with a correct checksum",
       [&] {
         std::string bad = good;
         bad.replace(0, 4, Word(4644));
         bad.replace(kRecordChecksumOffset, 4, Word(0));
         uint32_t sum = XorChecksum(bad.data(), kSettingsRecordSize);
         bad.replace(kRecordChecksumOffset, 4, Word(sum));
         WriteBytes(Snapshot(), bad);
       },
       12.5},
      {"a snapshot cut short", [&] { WriteBytes(Snapshot(), good.substr(0, 4000)); }, 12.5},
      {"a parameter-set count past the end",
       [&] {
         std::string bad = good;
         bad.replace(kRecordParameterSetCountOffset, 4, Word(3));
         bad.replace(kRecordChecksumOffset, 4, Word(0));
         uint32_t sum = XorChecksum(bad.data(), kSettingsRecordSize);
         bad.replace(kRecordChecksumOffset, 4, Word(sum));
         WriteBytes(Snapshot(), bad);
       },
       12.5},
  };
  for (const Case& c : cases) {
    WriteBytes(Ini(), iniText);
    WriteBytes(Snapshot(), good);
    c.damage();
    NewProcess(false);
    Start();
    EXPECT_FALSE(Owner().fromSnapshot) << c.what;
    EXPECT_EQ(Owner().rotation, c.rotation) << c.what;
    EXPECT_EQ(Owner().applied, 1) << c.what;
  }

  // With no INI file the snapshot is never used, and the factory values stay.
  WriteBytes(Snapshot(), good);
  std::filesystem::remove(Ini());
  NewProcess(false);
  Start();
  EXPECT_FALSE(Owner().fromSnapshot);
  EXPECT_EQ(Owner().rotation, 15.0);
}

// In the settings-file mode too, a value edited by hand into something its
// setting cannot take keeps the factory value and is said at start-up.
TEST_F(SettingsRecordTest, IniValuesThatAreNoNumbersAreReported) {
  NewProcess(false);
  Owner().rotation = 12.5;
  SaveSettingsAtExit();
  std::string iniText = ReadBytes(Ini());
  for (const char* text : {"nan", "abc", "1e999"}) {
    SCOPED_TRACE(text);
    std::string edited = iniText;
    edited.replace(edited.find("=12.5"), 5, std::string("=") + text);
    WriteBytes(Ini(), edited);  // newer than the snapshot: the file is read
    NewProcess(false);
    TakeBoxes();
    Start();
    EXPECT_EQ(Owner().rotation, 15.0);
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(std::string("ButtonRotationAngle = \"") + text + "\""), std::string::npos)
        << boxes[0].text;
  }
}

TEST_F(SettingsRecordTest, RecordsOfOtherModulesFollowTheRecordWithTheirChecksums) {
  auto keepRecords = [] {
    TheTestOwner().keptSets = {std::string(kParameterSetRecordSize, 'a'), std::string(kParameterSetRecordSize, 'b')};
    TheTestOwner().keptTypes = {std::string(kFileTypeRecordSize, 't')};
  };
  NewProcess(false);
  keepRecords();
  SaveSettingsAtExit();
  std::string bytes = ReadBytes(Snapshot());
  ASSERT_EQ(bytes.size(), kSettingsRecordSize + 2 * kParameterSetRecordSize + kFileTypeRecordSize);
  for (size_t at = kSettingsRecordSize; at < kSettingsRecordSize + 2 * kParameterSetRecordSize;
       at += kParameterSetRecordSize)
    EXPECT_EQ(XorChecksum(bytes.data() + at, kParameterSetRecordSize), 0u);
  EXPECT_EQ(XorChecksum(bytes.data() + bytes.size() - kFileTypeRecordSize, kFileTypeRecordSize), 0u);

  NewProcess(false);
  keepRecords();
  Start();
  ASSERT_TRUE(Owner().fromSnapshot);
  ASSERT_EQ(TheTestOwner().restoredSets.size(), 2u);
  EXPECT_EQ(TheTestOwner().restoredSets[1].substr(0, 10), std::string(10, 'b'));
  ASSERT_EQ(TheTestOwner().restoredTypes.size(), 1u);

  // A damaged parameter-set record makes the whole snapshot invalid.
  bytes[kSettingsRecordSize + 5] = 'z';
  WriteBytes(Snapshot(), bytes);
  NewProcess(false);
  keepRecords();
  Start();
  EXPECT_FALSE(Owner().fromSnapshot);
  EXPECT_TRUE(TheTestOwner().restoredSets.empty());
}

TEST_F(SettingsRecordTest, AFailedSnapshotWriteRaisesAndKeepsTheOldSnapshot) {
  NewProcess(false);
  SaveSettingsAtExit();
  std::string good = ReadBytes(Snapshot());
  // The snapshot's name now names a folder with content: it cannot be replaced.
  std::filesystem::remove(Snapshot());
  std::filesystem::create_directory(Snapshot());
  WriteBytes(Snapshot() / "keep", "x");
  int32_t error = 0;
  {
    ErrorFrame frame;
    try {
      WriteSettingsSnapshot();
    } catch (const NumberedError& e) {
      error = e.id;
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(error, 12928);
  EXPECT_EQ(ReadBytes(Snapshot() / "keep"), "x");
}

TEST_F(SettingsRecordTest, TheStoreIsChosenFromTheEnvironment) {
  struct Case {
    const char* value;
    bool inRegistry;
  } cases[] = {{"ini", false}, {"INI", false}, {"registry", true}, {"", true}, {nullptr, true}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("QUELMAR_SETTINGS_STORE", c.value, 1);
    else
      unsetenv("QUELMAR_SETTINGS_STORE");
    ChooseSettingsStoreFromEnvironment();
    EXPECT_EQ(IsSettingsInRegistry(), c.inRegistry) << (c.value ? c.value : "(unset)");
    ResetSettingsRecord();  // a new start reads the environment too
    EXPECT_EQ(IsSettingsInRegistry(), c.inRegistry) << (c.value ? c.value : "(unset)");
  }
  unsetenv("QUELMAR_SETTINGS_STORE");
}

}  // namespace
}  // namespace settings_test

namespace settings_test {
namespace {

TEST_F(SettingsRecordTest, ElementColoursGoToTheIniFileAndComeBackBesideTheSnapshot) {
  InstallElementTable(BuildElementTable(false));
  NewProcess(false);
  ASSERT_TRUE(SetElementColour(6, 5));  // carbon in violet
  SaveSettingsAtExit();
  std::string ini = ReadBytes(Ini());
  EXPECT_NE(ini.find("[Colors]\nC=violet"), std::string::npos) << ini;

  // A valid snapshot is read, the colours still come from the INI file.
  InstallElementTable(BuildElementTable(false));
  NewProcess(false);
  Start();
  EXPECT_TRUE(Owner().fromSnapshot);
  EXPECT_EQ(GetElementRecord(6)->colour, 5);
  ResetElementTable();
}

}  // namespace
}  // namespace settings_test
