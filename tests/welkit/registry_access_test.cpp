// Full key paths: splitting them at the root name, reading through the
// 255-byte buffer, creating keys and writing values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "scratch_registry.h"
#include "welkit/registry_access.h"

namespace {

namespace Registry = welkit::Registry;
using platform::RegistryKey;
using platform::RegistryRoot;

TEST(RegistryPaths, SplitsAtTheRootName) {
  struct Case {
    const char* path;
    uint32_t root;
    const char* subKey;
  };
  const std::vector<Case> cases = {
      {"HKEY_CLASSES_ROOT\\.kvn", Registry::kClassesRoot, ".kvn"},
      {"HKEY_CURRENT_USER\\SOFTWARE\\Brovanti", Registry::kCurrentUser, "SOFTWARE\\Brovanti"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\amber\\amber2", Registry::kLocalMachine,
       "SOFTWARE\\Brovanti\\Quelmar\\1.0\\amber\\amber2"},
      {"HKEY_USERS\\.DEFAULT", Registry::kUsers, ".DEFAULT"},
      {"HKEY_PERFORMANCE_DATA\\Counters", Registry::kPerformanceData, "Counters"},
      {"HKEY_CURRENT_CONFIG\\System", Registry::kCurrentConfig, "System"},
      {"HKEY_DYN_DATA\\Config Manager", Registry::kDynData, "Config Manager"},
      // The root name alone names the root key itself.
      {"HKEY_CURRENT_USER", Registry::kCurrentUser, ""},
      {"HKEY_DYN_DATA", Registry::kDynData, ""},
      // Refused: the prefix and the names are matched with their case, a
      // trailing separator, an unknown root, no root at all.
      {"hkey_current_user\\SOFTWARE", 0, ""},
      {"HKEY_Current_User\\SOFTWARE", 0, ""},
      {"HKEY_CURRENT_USER\\SOFTWARE\\", 0, ""},
      {"HKEY_CURRENT_USER\\", 0, ""},
      {"HKEY_LOCAL\\SOFTWARE", 0, ""},
      {"HKEY_LOCAL_MACHINE \\SOFTWARE", 0, ""},
      {"SOFTWARE\\Brovanti", 0, ""},
      {"HKEY_", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    Registry::SplitPath split = Registry::SplitKeyPath(c.path);
    EXPECT_EQ(split.root, c.root) << c.path;
    EXPECT_EQ(split.subKeyPath, c.subKey) << c.path;
  }
  EXPECT_EQ(Registry::RootKeyHandle("HKEY_LOCAL_MACHINE"), Registry::kLocalMachine);
  EXPECT_EQ(Registry::RootKeyHandle("HKEY_LOCAL_MACHINE\\SOFTWARE"), 0u);
}

class RegistryAccess : public welkit_test::ScratchRegistry {
 protected:
  static constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences";

  void Store(const std::string& name, const std::string& text) {
    RegistryKey key = RegistryKey::Create(RegistryRoot::LocalMachine, "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences");
    ASSERT_TRUE(key.SetString(name, text));
  }
};

TEST_F(RegistryAccess, ReadsThroughTheBufferOf255Bytes) {
  struct Case {
    const char* what;
    std::string stored;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"plain", "Yes", "Yes"},
      {"leading blanks go", "   7.5", "7.5"},
      {"trailing blanks stay", "White   ", "White   "},
      {"blanks both sides", "  255 255 0  ", "255 255 0  "},
      {"only blanks", "    ", ""},
      {"empty", "", ""},
      {"a lone NUL is not empty", std::string(1, '\0'), std::string(1, '\0')},
      {"254 characters", std::string(254, 'x'), std::string(254, 'x')},
      {"255 characters do not fit", std::string(255, 'x'), "Error"},
      {"a stored Error", "Error", "Error"},
  };
  for (size_t i = 0; i < cases.size(); ++i) Store("Value" + std::to_string(i), cases[i].stored);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Registry::ReadValue(kKey, "Value" + std::to_string(i)), cases[i].read) << cases[i].what;

  EXPECT_EQ(Registry::ReadValue(kKey, "NoSuchValue"), "Error");
  // The registry compares value names without case.
  Store("FileFormat", "text");
  EXPECT_EQ(Registry::ReadValue(kKey, "FILEFORMAT"), "text");
}

TEST_F(RegistryAccess, ReadsAValueOfAnotherTypeAsItsBytesLessTheLast) {
  RegistryKey key = RegistryKey::Create(RegistryRoot::LocalMachine, "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences");
  ASSERT_TRUE(key.SetDword("PlotOutliersEliminated", 0x00333231));
  EXPECT_EQ(Registry::ReadValue(kKey, "PlotOutliersEliminated"), "123");
}

TEST_F(RegistryAccess, ReadsNothingWhereNoKeyCanBeOpened) {
  Store("UseCustomMenu", "No");
  for (const char* path : {"hkey_local_machine\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences\\",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\Compute",
                           "HKEY_USERS\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences"})
    EXPECT_EQ(Registry::ReadValue(path, "UseCustomMenu"), "") << path;
}

TEST_F(RegistryAccess, CreatesKeysWithTheirParentsAndWritesIntoThem) {
  const std::string path = "HKEY_CURRENT_USER\\SOFTWARE\\Brovanti\\Quelmar\\1.0\\amber\\amber2";
  // A key that does not exist takes no value.
  std::string error;
  EXPECT_FALSE(Registry::WriteValue(path, "FileFormat", "text", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE\\Brovanti").IsOpen());

  ASSERT_TRUE(Registry::CreateKey(path));
  ASSERT_TRUE(Registry::CreateKey(path));  // an existing key is simply opened
  ASSERT_TRUE(Registry::WriteValue(path, "FileFormat", "text"));
  ASSERT_TRUE(Registry::WriteValue(path, "FILEFORMAT", "dbf"));
  std::string text;
  RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE\\Brovanti\\Quelmar\\1.0\\amber\\amber2");
  ASSERT_TRUE(key.QueryString("FileFormat", &text));
  EXPECT_EQ(text, "dbf");
  std::vector<platform::RegistryValue> values;
  ASSERT_TRUE(key.ListValues(&values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "FileFormat");
}

TEST_F(RegistryAccess, RefusedPathsAndRootsWithoutAStoreChangeNothing) {
  for (const char* path : {"hkey_current_user\\SOFTWARE\\Brovanti", "HKEY_CURRENT_USER\\SOFTWARE\\",
                           "HKEY_LOCAL\\SOFTWARE", "HKEY_USERS\\SOFTWARE", "HKEY_CLASSES_ROOT\\.kvn"}) {
    std::string error;
    EXPECT_FALSE(Registry::CreateKey(path, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_FALSE(Registry::WriteValue(path, "Name", "text")) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(UserFile()));

  // The root alone opens; this store keeps no values directly under a root.
  EXPECT_TRUE(Registry::CreateKey("HKEY_CURRENT_USER"));
  EXPECT_FALSE(Registry::WriteValue("HKEY_CURRENT_USER", "Name", "text"));
  EXPECT_EQ(Registry::ReadValue("HKEY_CURRENT_USER", "Name"), "Error");
}

}  // namespace
