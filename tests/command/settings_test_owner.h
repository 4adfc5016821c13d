// A stand-in for the modules that own settings: a few values of every kind,
// collected into the settings record and applied back from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/registry/registry.h"

namespace settings_test {

struct OwnerValues {
  double rotation = 15.0;           // ButtonRotationAngle
  int32_t mouseMode = 2;            // MouseMode (no word list yet: kept as a number)
  int32_t forceField = 1;           // MolecularMechanicsMethod (list 8528)
  int32_t allowIons = 0;            // AllowIons
  int32_t stickWidth = 3;           // StickPixelWidth
  std::string user2 = "255 255 0";  // User2Color
  int32_t slowErase = 0;            // SlowErase
  int32_t applied = 0;              // how often the record was applied
  bool fromSnapshot = false;
};

inline OwnerValues& Owner() {
  static OwnerValues values;
  return values;
}

// The stand-in module as a settings owner: its record values, and the
// records it keeps in a snapshot when a test gives it some.
struct TestOwner : SettingsOwner {
  void Collect(SettingsRecord& record) override;
  void Apply(const SettingsRecord& record, bool fromSnapshot) override;
  std::vector<std::string> SnapshotRecords(SnapshotRecordKind kind) override {
    return kind == SnapshotRecordKind::ParameterSets ? keptSets : keptTypes;
  }
  void RestoreSnapshotRecords(SnapshotRecordKind kind, const std::vector<std::string>& records) override {
    (kind == SnapshotRecordKind::ParameterSets ? restoredSets : restoredTypes) = records;
  }
  std::vector<std::string> keptSets, keptTypes;
  std::vector<std::string> restoredSets, restoredTypes;
};

inline TestOwner& TheTestOwner() {
  static TestOwner owner;
  return owner;
}

inline void TestOwner::Collect(SettingsRecord& r) {
  const OwnerValues& o = Owner();
  r.SetDouble("ButtonRotationAngle", o.rotation);
  r.SetInt("MouseMode", o.mouseMode);
  r.SetInt("MolecularMechanicsMethod", o.forceField);
  r.SetInt("AllowIons", o.allowIons);
  r.SetInt("StickPixelWidth", o.stickWidth);
  r.SetText("User2Color", o.user2);
  r.SetInt("SlowErase", o.slowErase);
}

inline void TestOwner::Apply(const SettingsRecord& r, bool fromSnapshot) {
  OwnerValues& o = Owner();
  o.rotation = r.GetDouble("ButtonRotationAngle");
  o.mouseMode = r.GetInt("MouseMode");
  o.forceField = r.GetInt("MolecularMechanicsMethod");
  o.allowIons = r.GetInt("AllowIons");
  o.stickWidth = r.GetInt("StickPixelWidth");
  o.user2 = r.GetText("User2Color");
  // Slow erase is not read back from the registry; the owner keeps its own.
  if (fromSnapshot || !IsSettingsInRegistry()) o.slowErase = r.GetInt("SlowErase");
  ++o.applied;
  o.fromSnapshot = fromSnapshot;
}

struct Box {
  std::string text;
  std::string title;
};

class Recorder : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    boxes.push_back({text, title});
    return DefaultBoxAnswer(style);
  }
  std::vector<Box> boxes;
};

// Every test runs in folders of its own: the user's configuration (the
// registry), data (the INI file and the snapshot) and a program folder.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!IsStringLibraryLoaded()) {
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    ResetErrorFrames();
    root_ = std::filesystem::temp_directory_path() / ("settings_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "program");
    savedProgramFolder_ = platform::ProgramFolder();
    platform::SetProgramFolder((root_ / "program").string());
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    savedConfig_ = config ? config : "";
    savedData_ = data ? data : "";
    hadConfig_ = config != nullptr;
    hadData_ = data != nullptr;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    SetSettingsFilePath((root_ / "data" / "quelmar" / "quelmar.ini").string());
    std::filesystem::create_directories(root_ / "data" / "quelmar");
    ResetMessageSink();
    SetMessageBoxPresenter(&recorder_);
    NewProcess();
  }

  void TearDown() override {
    ResetSettingsRecord();
    ResetRegistrySettings();
    platform::ResetRegistry();
    ResetMessageSink();
    SetSettingsFilePath("");
    Restore("XDG_CONFIG_HOME", hadConfig_, savedConfig_);
    Restore("XDG_DATA_HOME", hadData_, savedData_);
    platform::SetProgramFolder(savedProgramFolder_);
    ResetErrorFrames();
    std::filesystem::remove_all(root_);
  }

  static void Restore(const char* name, bool had, const std::string& value) {
    if (had) {
      setenv(name, value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  // What a new run of the program starts from: nothing held in memory, the
  // owner with its factory values.
  void NewProcess(bool inRegistry = true) {
    ResetSettingsRecord();
    ResetRegistrySettings();
    platform::ResetRegistry();
    SetSettingsInRegistry(inRegistry);
    Owner() = OwnerValues{};
    TheTestOwner() = TestOwner{};
    AddSettingsOwner(&TheTestOwner());
  }

  // Start-up as the program does it.
  void Start() {
    ReadProgramPaths();
    ReadSettingsAtStartup();
  }

  static std::string Value(const std::string& key, const std::string& name) {
    platform::RegistryKey k =
        platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, std::string(kSettingsRootKey) + "\\" + key);
    std::string text;
    if (!k.IsOpen() || !k.QueryString(name, &text)) return "<missing>";
    return text;
  }
  static void SetValue(const std::string& key, const std::string& name, const std::string& text) {
    platform::RegistryKey k =
        platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, std::string(kSettingsRootKey) + "\\" + key);
    ASSERT_TRUE(k.SetString(name, text));
  }
  static void DeleteValue(const std::string& key, const std::string& name) {
    platform::RegistryKey k =
        platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, std::string(kSettingsRootKey) + "\\" + key);
    ASSERT_TRUE(k.DeleteValue(name));
  }

  std::vector<Box> TakeBoxes() {
    std::vector<Box> out;
    out.swap(recorder_.boxes);
    return out;
  }

  Recorder recorder_;
  std::filesystem::path root_;
  std::string savedProgramFolder_;
  std::string savedConfig_;
  std::string savedData_;
  bool hadConfig_ = false;
  bool hadData_ = false;
};

}  // namespace settings_test
