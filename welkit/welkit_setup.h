// Welkit10: prepares a new user of the machine. It points the user's
// temporary folders at the user's own temporary folder, asks whether to set
// the user up, and then copies the workbench's machine-wide settings into
// the user's own settings, value by value.
//
// It talks to the user only through message boxes (platform/win/message_box:
// on screen, or printed when run headless), every one captioned "Welkit10",
// without an icon, its lines broken by a lone carriage return.
//
// The run has three endings told by its boxes, plus one of ours: a setting
// that cannot be written to the user's settings (a damaged or unwritable
// settings file) ends the run with a box that says so, instead of going on
// to "registry setup complete" with nothing written.
#pragma once

#include <string>
#include <string_view>

namespace welkit {

inline constexpr const char* kMachineSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovanti\\Quelmar\\1.0";
inline constexpr const char* kUserSettingsKey = "HKEY_CURRENT_USER\\SOFTWARE\\Brovanti\\Quelmar\\1.0";
inline constexpr const char* kProgramTitle = "Welkit10";
inline constexpr const char* kVersionText = "1.0";

enum class SetupEnding {
  Done,            // the done box was shown (after Yes or No)
  NotInstalled,    // the machine settings carry no program folder
  SettingMissing,  // a value to copy is missing from the machine settings
  WriteFailed,     // the user's settings could not be written
};

class WelkitSetup {
 public:
  // The whole set-up flow, from the install check to the last box.
  SetupEnding Load();

  // The user's temporary folder with its trailing '/'; empty when the system
  // names none or it needs more than 255 characters.
  static std::string GetTempDir();
  // The text up to its first NUL character (the whole text without one).
  static std::string CutAtNul(std::string_view text);

 private:
  // Each step answers false when the run ends early; stop_ then says why.
  bool SetUserTempPaths();
  // The keys, the table and the folder values, written to the user's
  // settings file once, at the end (the values before a missing one too).
  bool CopyUserSettings();
  bool CreateUserKeys();
  bool CopySetting(const std::string& section, const std::string& name);
  bool CopyAllSettings();
  bool CopyPathValues();

  bool CreateKey(const std::string& fullKeyPath);
  bool WriteValue(const std::string& fullKeyPath, const std::string& name, const std::string& text);
  // Shows the box of an early ending and answers the ending.
  SetupEnding ShowStop();

  struct Stop {
    SetupEnding ending = SetupEnding::Done;
    std::string section;  // of a missing setting
    std::string name;
    std::string reason;  // of a failed write
  };
  Stop stop_;
};

// The texts of the boxes.
std::string NotInstalledText();
std::string QuestionText();
std::string SettingMissingText(const std::string& section, const std::string& name);
std::string DoneText();
std::string WriteFailedText(const std::string& reason);

}  // namespace welkit
