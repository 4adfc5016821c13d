// The file-backed settings store: value types, names without case, order,
// atomic writes and damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/registry/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryValueType;

constexpr const char* kRoot = "SOFTWARE\\Brovanti\\Quelmar\\1.0";

std::string ReadRegistryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteRegistryFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Makes file writes beyond `bytes` fail (EFBIG) while it lives; root is bound
// by the limit too, unlike by file modes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    platform::ResetRegistry();
    platform::SetRegistryFolder(RegistryRoot::CurrentUser, folder_ + "/user");
    platform::SetRegistryFolder(RegistryRoot::LocalMachine, folder_ + "/machine");
  }
  void TearDown() override {
    platform::ResetRegistry();
    std::filesystem::remove_all(folder_);
  }
  // Drops the loaded copies so that the next operation reads the file again,
  // as a new process would.
  void Reload() {
    platform::ResetRegistry();
    platform::SetRegistryFolder(RegistryRoot::CurrentUser, folder_ + "/user");
    platform::SetRegistryFolder(RegistryRoot::LocalMachine, folder_ + "/machine");
  }
  std::string UserFile() const { return folder_ + "/user/registry.txt"; }

  std::string folder_;
};

TEST_F(Registry, EveryValueTypeSurvivesTheFile) {
  std::string error;
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Preferences", &error);
  ASSERT_TRUE(key.IsOpen()) << error;
  const std::string awkward = std::string("a \"quoted\" \\path\\\nline\ttab\r\x01\x7f") + "\xc3\xa9" + "=[x]";
  const std::string bytes("\x00\x01\xff\x7f\x80", 5);
  ASSERT_TRUE(key.SetString("ButtonRotationAngle", "15", &error)) << error;
  ASSERT_TRUE(key.SetString("Awkward \"name\"\\", awkward, &error)) << error;
  ASSERT_TRUE(key.SetString("", "the unnamed value", &error)) << error;
  ASSERT_TRUE(key.SetString("EmptyText", "", &error)) << error;
  ASSERT_TRUE(key.SetDword("BackendNodes", 0xfedcba98u, &error)) << error;
  ASSERT_TRUE(key.SetBinary("Layout", bytes, &error)) << error;
  ASSERT_TRUE(key.SetBinary("NoBytes", "", &error)) << error;

  Reload();
  key = RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Preferences", &error);
  ASSERT_TRUE(key.IsOpen()) << error;
  std::string text;
  uint32_t number = 0;
  RegistryValue value;
  EXPECT_TRUE(key.QueryString("ButtonRotationAngle", &text));
  EXPECT_EQ(text, "15");
  EXPECT_TRUE(key.QueryString("Awkward \"name\"\\", &text));
  EXPECT_EQ(text, awkward);
  EXPECT_TRUE(key.QueryString("", &text));
  EXPECT_EQ(text, "the unnamed value");
  EXPECT_TRUE(key.QueryString("EmptyText", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(key.QueryDword("BackendNodes", &number));
  EXPECT_EQ(number, 0xfedcba98u);
  ASSERT_TRUE(key.QueryValue("Layout", &value));
  EXPECT_EQ(value.type, RegistryValueType::Binary);
  EXPECT_EQ(value.data, bytes);
  ASSERT_TRUE(key.QueryValue("NoBytes", &value));
  EXPECT_EQ(value.type, RegistryValueType::Binary);
  EXPECT_EQ(value.data, "");

  // A value read as the wrong type is refused, not reinterpreted.
  EXPECT_FALSE(key.QueryString("BackendNodes", &text, &error));
  EXPECT_FALSE(key.QueryDword("ButtonRotationAngle", &number, &error));
  EXPECT_FALSE(key.QueryString("Missing", &text, &error));
  EXPECT_NE(error.find("Missing"), std::string::npos);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  std::string error;
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, "Software\\Brovanti\\Quelmar\\1.0\\amber", &error);
  ASSERT_TRUE(key.IsOpen()) << error;
  ASSERT_TRUE(key.SetString("MMVersionIditem", "4"));
  ASSERT_TRUE(key.SetString("MMVersionIdItem", "5"));  // the same value
  RegistryKey again = RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\BROVANTI\\quelmar\\1.0\\AMBER");
  ASSERT_TRUE(again.IsOpen());

  std::vector<RegistryValue> values;
  ASSERT_TRUE(again.ListValues(&values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "MMVersionIditem");
  EXPECT_EQ(values[0].data, "5");

  std::vector<std::string> keys;
  RegistryKey version = RegistryKey::Open(RegistryRoot::CurrentUser, "software\\brovanti\\QUELMAR\\1.0");
  ASSERT_TRUE(version.IsOpen());
  ASSERT_TRUE(version.ListSubKeys(&keys));
  EXPECT_EQ(keys, std::vector<std::string>{"amber"});

  std::string text;
  EXPECT_TRUE(version.OpenSubKey("Amber").QueryString("mmversioniditem", &text));
  EXPECT_EQ(text, "5");
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Other").IsOpen());
  // The two roots are separate stores.
  EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, kRoot).IsOpen());
}

TEST_F(Registry, KeysAndValuesKeepCreationOrderAcrossReloads) {
  RegistryKey root = RegistryKey::Create(RegistryRoot::CurrentUser, kRoot);
  for (const char* name : {"Preferences", "Path", "Network", "Compute", "AbInitio", "Filter"})
    ASSERT_TRUE(root.CreateSubKey(name).IsOpen());
  RegistryKey filter = root.OpenSubKey("Filter");
  for (const char* name : {"MDL MOL", "MOPAC Z-Matrix", "Tripos MOL2", "ChemDraw CHM"})
    ASSERT_TRUE(filter.SetString(name, "x"));
  ASSERT_TRUE(filter.SetString("mopac z-matrix", "replaced"));  // keeps its place

  Reload();
  std::vector<std::string> keys;
  ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, kRoot).ListSubKeys(&keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"Preferences", "Path", "Network", "Compute", "AbInitio", "Filter"}));
  std::vector<RegistryValue> values;
  ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Filter").ListValues(&values));
  std::vector<std::string> names;
  for (const RegistryValue& v : values) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MDL MOL", "MOPAC Z-Matrix", "Tripos MOL2", "ChemDraw CHM"}));
  EXPECT_EQ(values[1].data, "replaced");
}

TEST_F(Registry, DeletingValuesAndKeys) {
  std::string error;
  RegistryKey root = RegistryKey::Create(RegistryRoot::CurrentUser, kRoot);
  RegistryKey sets = root.CreateSubKey("amber\\amber94");
  ASSERT_TRUE(sets.SetString("QuadraticStretch", "am94astr.txt"));
  ASSERT_TRUE(sets.SetString("Dielectric", "Constant"));

  ASSERT_TRUE(sets.DeleteValue("quadraticstretch", &error)) << error;
  std::vector<RegistryValue> values;
  ASSERT_TRUE(sets.ListValues(&values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Dielectric");
  EXPECT_FALSE(sets.DeleteValue("QuadraticStretch", &error));

  // A key with sub-keys is only removed as a whole tree.
  EXPECT_FALSE(root.DeleteSubKey("AMBER", &error));
  EXPECT_NE(error.find("sub-keys"), std::string::npos);
  ASSERT_TRUE(root.DeleteSubKeyTree("AMBER", &error)) << error;
  EXPECT_FALSE(root.OpenSubKey("amber").IsOpen());
  // A handle to a deleted key fails instead of reaching freed memory.
  std::string text;
  EXPECT_FALSE(sets.QueryString("Dielectric", &text, &error));
  EXPECT_FALSE(sets.SetString("Dielectric", "x", &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos);

  // A sub-key path that names nothing never deletes the key itself.
  EXPECT_FALSE(root.DeleteSubKeyTree("\\", &error));
  EXPECT_FALSE(root.DeleteSubKey("", &error));
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, kRoot).IsOpen());

  ASSERT_TRUE(root.CreateSubKey("Leaf").IsOpen());
  EXPECT_TRUE(root.DeleteSubKey("leaf", &error)) << error;
  Reload();
  std::vector<std::string> keys;
  ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, kRoot).ListSubKeys(&keys));
  EXPECT_TRUE(keys.empty());
}

TEST_F(Registry, InvalidNamesAreRefused) {
  std::string error;
  EXPECT_FALSE(RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\bad\nname", &error).IsOpen());
  EXPECT_NE(error.find("control character"), std::string::npos);
  EXPECT_FALSE(RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\" + std::string(256, 'k'), &error).IsOpen());
  RegistryKey top = RegistryKey::Create(RegistryRoot::CurrentUser, "");
  ASSERT_TRUE(top.IsOpen());
  EXPECT_FALSE(top.SetString("AtTheTop", "x", &error));
}

TEST_F(Registry, AFailedWriteLeavesTheOldFile) {
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Path");
  ASSERT_TRUE(key.SetString("ChemLogPath", "/home/user/logs"));
  const std::string before = ReadRegistryFile(UserFile());
  std::string error;
  {
    FileSizeLimit limit(before.size() + 64);
    EXPECT_FALSE(key.SetString("PreviousFile1", std::string(4096, 'x'), &error));
  }
  EXPECT_NE(error.find("registry.txt"), std::string::npos) << error;
  EXPECT_EQ(ReadRegistryFile(UserFile()), before);
  std::string text;
  EXPECT_FALSE(key.QueryString("PreviousFile1", &text)) << "the failed value must not seem stored";
  EXPECT_TRUE(key.QueryString("ChemLogPath", &text));
  EXPECT_EQ(text, "/home/user/logs");
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/user"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(Registry, ABatchWritesTheFileOnceAtItsEnd) {
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Preferences");
  ASSERT_TRUE(key.SetString("First", "1"));
  const std::string before = ReadRegistryFile(UserFile());
  {
    platform::RegistryBatch batch(RegistryRoot::CurrentUser);
    {
      platform::RegistryBatch inner(RegistryRoot::CurrentUser);
      ASSERT_TRUE(key.SetString("Second", "2"));
    }
    ASSERT_TRUE(key.CreateSubKey("Child").SetDword("Third", 3));
    ASSERT_TRUE(key.DeleteValue("First"));
    std::string text;
    EXPECT_TRUE(key.QueryString("Second", &text));  // read back from the loaded copy
    EXPECT_EQ(ReadRegistryFile(UserFile()), before) << "nothing is written before the batch ends";
    std::string error;
    EXPECT_TRUE(batch.Commit(&error)) << error;
  }
  Reload();
  std::vector<RegistryValue> values;
  ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Preferences").ListValues(&values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Second");
  uint32_t n = 0;
  EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Preferences\\Child")
                  .QueryDword("Third", &n));
  EXPECT_EQ(n, 3u);
}

TEST_F(Registry, ABatchWhoseWriteFailsLeavesTheOldFile) {
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Path");
  ASSERT_TRUE(key.SetString("ChemLogPath", "/logs"));
  const std::string before = ReadRegistryFile(UserFile());
  std::string error;
  {
    platform::RegistryBatch batch(RegistryRoot::CurrentUser);
    ASSERT_TRUE(key.SetString("PreviousFile1", std::string(4096, 'x')));
    FileSizeLimit limit(before.size() + 64);
    EXPECT_FALSE(batch.Commit(&error));
  }
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_EQ(ReadRegistryFile(UserFile()), before);
  std::string text;
  EXPECT_FALSE(key.QueryString("PreviousFile1", &text));
}

TEST_F(Registry, ChangesByAnotherProcessAreSeen) {
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Network");
  ASSERT_TRUE(key.SetString("BackendUserId", "old"));
  std::string text = ReadRegistryFile(UserFile());
  text.replace(text.find("\"old\""), 5, "\"new\"");
  ASSERT_TRUE(platform::WriteFileAtomically(UserFile(), text + "\"BackendNodes\"=sz:\"3\"\n"));
  std::string value;
  ASSERT_TRUE(key.QueryString("BackendUserId", &value));
  EXPECT_EQ(value, "new");
  // A write merges into what the other process wrote.
  ASSERT_TRUE(key.SetString("Networking", "Yes"));
  Reload();
  std::vector<RegistryValue> values;
  ASSERT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\Network").ListValues(&values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].name, "BackendNodes");
}

// Two workbenches on one user's settings: each writes at its end only what
// it changed since it read them, so the one that ends last does not undo the
// other's changes. Per value: what both read, what the other process left in
// the file meanwhile, what this process holds at its save, and what the file
// then holds (nullopt: no such value).
TEST_F(Registry, AMergingBatchWritesOnlyWhatThisProcessChanged) {
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    Text read, other, ours, saved;
  };
  const Case kCases[] = {
      {"OtherChanged", "1", "2", "1", "2"},
      {"BothChanged", "1", "2", "3", "3"},
      {"WeChanged", "1", "1", "4", "4"},
      {"NoneChanged", "1", "1", "1", "1"},
      {"OtherDeleted", "1", std::nullopt, "1", std::nullopt},
      {"OtherAdded", std::nullopt, "5", std::nullopt, "5"},
      {"WeAdded", std::nullopt, std::nullopt, "6", "6"},
      {"WeDeleted", "1", "1", std::nullopt, std::nullopt},
      {"WeDeletedOtherChanged", "1", "7", std::nullopt, "7"},
  };
  const std::string path = std::string(kRoot) + "\\Preferences";
  RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser, path);
  for (const Case& c : kCases) {
    if (c.read) {
      ASSERT_TRUE(key.SetString(c.name, *c.read));
    }
  }
  ASSERT_TRUE(key.CreateSubKey("Kept").SetString("Value", "1"));
  platform::RememberRegistryBaseline(RegistryRoot::CurrentUser);

  // The other process writes the file with its changes.
  auto otherWrites = [&](const std::string& kept) {
    std::string text = "[" + path + "]\n";
    for (const Case& c : kCases)
      if (c.other) text += "\"" + std::string(c.name) + "\"=sz:\"" + *c.other + "\"\n";
    text += "[" + path + "\\Kept]\n\"Value\"=sz:\"" + kept + "\"\n";
    ASSERT_TRUE(platform::WriteFileAtomically(UserFile(), text));
  };
  // This process saves everything it holds, as the settings do at exit.
  auto weSave = [&] {
    platform::RegistryBatch batch(RegistryRoot::CurrentUser, platform::RegistryBatch::Mode::Merge);
    for (const Case& c : kCases) {
      if (c.ours) {
        ASSERT_TRUE(key.SetString(c.name, *c.ours));
      } else {
        key.DeleteValue(c.name);
      }
    }
    ASSERT_TRUE(key.CreateSubKey("Kept").SetString("Value", "1"));
    std::string error;
    ASSERT_TRUE(batch.Commit(&error)) << error;
  };
  // Read back from the store, which holds what it wrote.
  auto expectSaved = [&](const std::string& kept, Text Case::*expected) {
    RegistryKey saved = RegistryKey::Open(RegistryRoot::CurrentUser, path);
    for (const Case& c : kCases) {
      std::string value;
      const bool present = saved.QueryString(c.name, &value);
      EXPECT_EQ(present ? Text(value) : std::nullopt, c.*expected) << c.name;
    }
    std::string value;
    ASSERT_TRUE(saved.OpenSubKey("Kept").QueryString("Value", &value));
    EXPECT_EQ(value, kept);
  };
  otherWrites("2");
  weSave();
  expectSaved("2", &Case::saved);
  // A second save of the same state keeps whatever the other process wrote
  // after the first (here: its values of before, written again): what this
  // process wrote is its new baseline, and it changed nothing since.
  otherWrites("3");
  weSave();
  expectSaved("3", &Case::other);
}

TEST_F(Registry, DamagedFilesGiveAnErrorNamingFileAndLine) {
  struct Case {
    const char* content;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"[SOFTWARE\\A]\n\"x\"=sz:\"unterminated\n", 2, "closing quote"},
      {"; comment\n\"x\"=sz:\"1\"\n", 2, "before the first key"},
      {"[SOFTWARE\\A]\n\"x\"=float:1.5\n", 2, "unknown value type"},
      {"[SOFTWARE\\A]\n\"x\"=dword:123456789\n", 2, "1 to 8 hexadecimal"},
      {"[SOFTWARE\\A]\n\"x\"=dword:12g4\n", 2, "1 to 8 hexadecimal"},
      {"[SOFTWARE\\A]\n\"x\"=hex:01,2\n", 2, "two hexadecimal"},
      {"[SOFTWARE\\A]\n\"x\"=hex:01,\n", 2, "separated"},
      {"[SOFTWARE\\A]\n\"x\"=sz:\"a\\qb\"\n", 2, "unknown escape"},
      {"[SOFTWARE\\A]\n\"x\"=sz:\"\\x4\"\n", 2, "two hexadecimal"},
      {"[SOFTWARE\\A]\n\n\"x\"=sz:\"1\"\n\"X\"=sz:\"2\"\n", 4, "given twice"},
      {"[SOFTWARE\\A\n", 1, "end with ']'"},
      {"[\\\\]\n", 1, "names no key"},
      {"[SOFTWARE\\A]\nx=1\n", 2, "quoted value name"},
      {"[SOFTWARE\\A]\n\"x\" sz:\"1\"\n", 2, "'='"},
      {"[SOFTWARE\\A]\n\"x\"=sz:\"1\" trailing\n", 2, "after the quoted value"},
      {"[SOFTWARE\\A]\n\"x\"=sz:\"1\"\n\x01junk\n", 3, "expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::filesystem::create_directories(folder_ + "/user");
    WriteRegistryFile(UserFile(), c.content);
    Reload();
    std::string error;
    RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE\\A", &error);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_NE(error.find(UserFile() + " line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // A damaged file is never overwritten.
    const std::string before = ReadRegistryFile(UserFile());
    EXPECT_FALSE(RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\B", &error).IsOpen());
    EXPECT_EQ(ReadRegistryFile(UserFile()), before);
  }
}

TEST_F(Registry, HandWrittenFileWithCommentsAndCrLfReads) {
  std::filesystem::create_directories(folder_ + "/user");
  WriteRegistryFile(UserFile(),
            "# written by hand\r\n"
            "  [SOFTWARE\\Brovanti\\Quelmar\\1.0\\Filter]  \r\n"
            "\r\n"
            "  \"MDL MOL\"=sz:\"*.mol|molkvn.dll|MOL\"\r\n"
            "\"Count\"=dword:A\r\n");
  Reload();
  RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\filter");
  ASSERT_TRUE(key.IsOpen());
  std::string text;
  uint32_t n = 0;
  EXPECT_TRUE(key.QueryString("mdl mol", &text));
  EXPECT_EQ(text, "*.mol|molkvn.dll|MOL");
  EXPECT_TRUE(key.QueryDword("COUNT", &n));
  EXPECT_EQ(n, 10u);
}

// The user's comment lines stay where they stood (before their key, before
// their value, after the last key) through saves, and the file's own header
// is not written twice.
TEST_F(Registry, CommentLinesSurviveASave) {
  std::filesystem::create_directories(folder_ + "/user");
  WriteRegistryFile(UserFile(),
            "; my settings, kept by hand\n"
            "[SOFTWARE\\Brovanti\\Quelmar\\1.0\\Filter]\n"
            "# the count I use\n"
            "\"Count\"=dword:A\n"
            "; the end of my file\n");
  for (int save = 0; save < 2; ++save) {
    Reload();
    std::string error;
    RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\filter", &error);
    ASSERT_TRUE(key.IsOpen()) << error;
    ASSERT_TRUE(key.SetDword("Count", 11 + save, &error)) << error;
    ASSERT_TRUE(key.SetString("Added", "x", &error)) << error;
  }
  const std::string text = ReadRegistryFile(UserFile());
  const size_t mine = text.find("; my settings, kept by hand\n[SOFTWARE");
  const size_t count = text.find("# the count I use\n\"Count\"=dword:0000000c");
  const size_t end = text.find("; the end of my file\n");
  EXPECT_NE(mine, std::string::npos) << text;
  EXPECT_NE(count, std::string::npos) << text;
  EXPECT_NE(end, std::string::npos) << text;
  EXPECT_EQ(text.find("; the end of my file", end + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("; Quelmar settings store"), 0u) << text;
  EXPECT_EQ(text.find("; Quelmar settings store", 1), std::string::npos) << text;
}

TEST_F(Registry, MachineRootFollowsTheEnvironment) {
  platform::ResetRegistry();
  ::setenv("QUELMAR_MACHINE_REGISTRY", (folder_ + "/etc-elsewhere").c_str(), 1);
  EXPECT_EQ(platform::RegistryFilePath(RegistryRoot::LocalMachine), folder_ + "/etc-elsewhere/registry.txt");
  RegistryKey key = RegistryKey::Create(RegistryRoot::LocalMachine, kRoot);
  ASSERT_TRUE(key.IsOpen());
  ASSERT_TRUE(key.SetString("InstalledBy", "setup"));
  ::unsetenv("QUELMAR_MACHINE_REGISTRY");
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/etc-elsewhere/registry.txt"));
}

}  // namespace
