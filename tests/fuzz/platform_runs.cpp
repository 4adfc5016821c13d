// Mutation runs of the registry file and of INI files. A registry file that
// reads is written back by the next change, and what was written reads back
// the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mutation_run.h"
#include "platform/registry/profile_ini.h"
#include "platform/registry/registry.h"

namespace {

using fuzz_runs::RunMutations;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValue;

class FuzzPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-fuzz-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/user");
    Reload();
  }
  void TearDown() override {
    platform::ResetRegistry();
    std::filesystem::remove_all(folder_);
  }
  void Reload() {
    platform::ResetRegistry();
    platform::SetRegistryFolder(RegistryRoot::CurrentUser, folder_ + "/user");
    platform::SetRegistryFolder(RegistryRoot::LocalMachine, folder_ + "/machine");
  }
  // Every value under the key and its subkeys, as text.
  static void Collect(const RegistryKey& key, std::string* out, int depth = 0) {
    std::vector<RegistryValue> values;
    key.ListValues(&values);
    for (const RegistryValue& v : values) *out += key.Path() + "|" + v.name + "|" + v.data + "\n";
    std::vector<std::string> names;
    key.ListSubKeys(&names);
    if (depth > 8) return;
    for (const std::string& n : names) Collect(key.OpenSubKey(n), out, depth + 1);
  }
  std::string folder_;
};

TEST_F(FuzzPlatform, RegistryFile) {
  const std::string file = folder_ + "/user/registry.txt";
  const std::vector<std::string> seeds = {
      "# written by hand\r\n[SOFTWARE\\A]\n\"x\"=sz:\"a\\\\b\\\"c\\x41\"\n\"n\"=dword:0000ff01\n"
      "\"b\"=hex:00,01,ff\n\"\"=sz:\"unnamed\"\n[SOFTWARE\\A\\B]\n\"y\"=sz:\"\"\n[SOFTWARE\\C]\n"};
  RunMutations("registry", seeds, "[]\\\"=:,;#\n\r szdwordhex0123456789abcdefx", [&](const std::string& in) {
    std::ofstream(file, std::ios::binary) << in;
    Reload();
    RegistryKey root = RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE");
    if (!root.IsOpen()) return false;
    std::string before;
    Collect(root, &before);
    // A change writes the file; what it wrote reads back the same.
    RegistryKey extra = RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\Fuzz\\Extra");
    EXPECT_TRUE(extra.IsOpen()) << in;
    Reload();
    root = RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE");
    EXPECT_TRUE(root.IsOpen()) << in;
    std::string after;
    Collect(root, &after);
    EXPECT_EQ(after, before) << in;
    return true;
  });
}

TEST_F(FuzzPlatform, IniFile) {
  const std::string file = folder_ + "/profile.ini";
  const std::vector<std::string> seeds = {
      "; comment\n[Preferences]\nRotation=15\nName = \"quoted value\"\n\n[Files]\nlast='x.kvn'\n[preferences]\nz=1\n"};
  RunMutations("profile", seeds, "[]=;#\"'\n\r abcXYZ0123", [&](const std::string& in) {
    std::ofstream(file, std::ios::binary) << in;
    std::string value;
    // The format takes any text (a line it does not know is kept as it
    // stands): what counts as read whole is an input whose seed key is still
    // found where it was.
    const bool keyFound = platform::ReadProfileString(file, "Preferences", "Rotation", &value);
    // Each call reads the whole file, as the profile functions do: a few
    // sections and keys show every path without making the run quadratic
    // in an input of many thousand keys (or lines: under the sanitizers a
    // read of 70,000 lines takes most of a second).
    const std::vector<std::string> sections = platform::ListProfileSections(file);
    for (size_t s = 0; s < sections.size() && s < 3; ++s) {
      const std::vector<std::string> keys = platform::ListProfileKeys(file, sections[s]);
      for (size_t k = 0; k < keys.size() && k < 3; ++k) platform::ReadProfileString(file, sections[s], keys[k], &value);
    }
    char buffer[64];
    platform::GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());
    platform::GetPrivateProfileString("Preferences", nullptr, "", buffer, sizeof buffer, file.c_str());
    platform::GetPrivateProfileString("Preferences", "Rotation", "d", buffer, 3, file.c_str());
    platform::WriteProfileString(file, "Preferences", "Rotation", "20");
    EXPECT_TRUE(platform::ReadProfileString(file, "Preferences", "Rotation", &value)) << in;
    EXPECT_EQ(value, "20") << in;
    return keyFound;
  });
}

}  // namespace
