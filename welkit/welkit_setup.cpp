/*
 * Fills the current user's settings from the machine-wide ones and tells the user how it went
 * through message boxes. Load drives the run: it writes the temporary folders, checks a marker
 * value, asks the question, and on Yes copies the settings inside one registry batch. The steps
 * return false to stop the chain and leave the cause in stop_, which ShowStop turns into a box and
 * the returned ending.
 */
#include "welkit/welkit_setup.h"

#include <filesystem>
#include <system_error>

#include "platform/registry/registry.h"
#include "platform/win/message_box.h"
#include "welkit/copied_settings.h"
#include "welkit/registry_access.h"

namespace welkit {
namespace {

namespace mb = platform::win;

// Counts the terminating NUL, so the longest folder text GetTempDir returns is 255 characters, its
// trailing '/' included.
constexpr size_t kTempBufferSize = 256;

// The folder values of "Path" copied after the table, in this order.
const char* const kCopiedPathValues[] = {"ChemExePath", "ChemLogPath", "VuvoRaduZivu", "ChemScriptPath",
                                         "ChemTutorPath"};

// The keys made before anything is copied, outermost first.
const char* const kUserKeysToCreate[] = {
    "HKEY_CURRENT_USER\\SOFTWARE",
    "HKEY_CURRENT_USER\\SOFTWARE\\Brovanti",
    "HKEY_CURRENT_USER\\SOFTWARE\\Brovanti\\Quelmar",
    "HKEY_CURRENT_USER\\SOFTWARE\\Brovanti\\Quelmar\\1.0",
};

std::string Version() { return kVersionText; }

std::string PleaseInstallText() {
  return "Please install Quelmar " + Version() +
         " (while logged on as Administrator) before setting up the user registry";
}

// The section must not be empty: the path would then end with '\', which SplitKeyPath refuses.
std::string MachinePath(const std::string& section) { return std::string(kMachineSettingsKey) + "\\" + section; }
std::string UserPath(const std::string& section) { return std::string(kUserSettingsKey) + "\\" + section; }

// A plain box without an icon, captioned with the program's title.
int ShowBox(const std::string& text, uint32_t buttons) {
  return mb::MessageBox(0, text, kProgramTitle, buttons);
}

// A machine value that did not read counts as missing.
bool IsMissing(const std::string& text) { return text.empty() || text == "Error"; }

}  // namespace

std::string NotInstalledText() {
  return "Quelmar " + Version() + " has not been installed!\r\r" + PleaseInstallText();
}

std::string QuestionText() { return "Setup Quelmar " + Version() + " registry settings for current user?"; }

std::string SettingMissingText(const std::string& section, const std::string& name) {
  return "Setting: " + MachinePath(section) + "\\" + name + " not found.\rTaviro " + Version() +
         " is improperly installed.\r\r" + PleaseInstallText();
}

std::string DoneText() { return "Quelmar " + Version() + " registry setup complete."; }

std::string WriteFailedText(const std::string& reason) {
  return "Your settings could not be written.\r" + reason + "\r\rQuelmar " + Version() +
         " registry setup is not complete.";
}

std::string WelkitSetup::GetTempDir() {
  std::error_code ec;
  // The error_code overload reports a missing temporary folder through ec instead of throwing, and
  // the caller gets an empty text.
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::string();
  std::string text = folder.string();
  if (text.empty()) return text;
  if (text.back() != '/') text += '/';
  // The folder has to fit the system's buffer with its terminating NUL.
  if (text.size() >= kTempBufferSize) return std::string();
  return text;
}

// ReadValue hands back raw bytes for a value that is not a text, so a NUL can sit in the middle:
// "ab\0cd" becomes "ab".
std::string WelkitSetup::CutAtNul(std::string_view text) {
  size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

SetupEnding WelkitSetup::Load() {
  // Clears the cause left by an earlier Load on the same object.
  stop_ = Stop{};
  std::string marker = Registry::ReadValue(MachinePath("Path"), "ChemExePath");
  // The temporary folders are the user's own whatever follows, so they are
  // written before the marker is looked at.
  if (!SetUserTempPaths()) return ShowStop();
  if (IsMissing(marker)) {
    ShowBox(NotInstalledText(), mb::MB_OK);
    return SetupEnding::NotInstalled;
  }
  int answer = ShowBox(QuestionText(), mb::MB_YESNO | mb::MB_DEFBUTTON1);
  // On No the && skips the copy, and the run still goes on to the done box.
  if (answer == mb::IDYES && !CopyUserSettings()) return ShowStop();
  ShowBox(DoneText(), mb::MB_OK);
  return SetupEnding::Done;
}

// Runs before CopyUserSettings opens its batch, so these writes are not part of that Commit. Both
// values get the same folder text, even when it is empty.
bool WelkitSetup::SetUserTempPaths() {
  std::string folder = GetTempDir();
  std::string path = UserPath("Path");
  if (!CreateKey(path) || !WriteValue(path, "ChemTempPath", folder)) return false;
  std::string abInitio = UserPath("AbInitio");
  return CreateKey(abInitio) && WriteValue(abInitio, "IntegralPath", folder);
}

bool WelkitSetup::CopyUserSettings() {
  platform::RegistryBatch batch(platform::RegistryRoot::CurrentUser);
  // The first false ends the chain, but Commit below still runs. If ChemLogPath is missing,
  // ChemExePath is still committed and ChemScriptPath is never reached.
  bool copied = CreateUserKeys() && CopyAllSettings() && CopyPathValues();
  std::string error;
  // A failed Commit replaces a SettingMissing cause already in stop_, so the user sees the write
  // failure instead.
  if (!batch.Commit(&error)) {
    // Nothing reached the file, not even the values before a missing one.
    stop_ = Stop{SetupEnding::WriteFailed, "", "", error};
    return false;
  }
  return copied;
}

bool WelkitSetup::CreateUserKeys() {
  for (const char* key : kUserKeysToCreate)
    if (!CreateKey(key)) return false;
  return true;
}

// The missing check looks at the text before CutAtNul, so a value that starts with a NUL is not
// missing and is written as an empty text.
bool WelkitSetup::CopySetting(const std::string& section, const std::string& name) {
  std::string text = Registry::ReadValue(MachinePath(section), name);
  if (IsMissing(text)) {
    stop_ = Stop{SetupEnding::SettingMissing, section, name, ""};
    return false;
  }
  std::string path = UserPath(section);
  return CreateKey(path) && WriteValue(path, name, CutAtNul(text));
}

bool WelkitSetup::CopyAllSettings() {
  for (const CopiedSettingsRun& run : CopiedSettingsTable()) {
    // Makes the section's key even when the run lists no names.
    if (!CreateKey(UserPath(run.section))) return false;
    for (const char* name : run.names)
      if (!CopySetting(run.section, name)) return false;
  }
  return true;
}

bool WelkitSetup::CopyPathValues() {
  for (const char* name : kCopiedPathValues)
    if (!CopySetting("Path", name)) return false;
  return true;
}

// Wraps the Registry function of the same name so that a failure also fills stop_; the steps can
// then just return false.
bool WelkitSetup::CreateKey(const std::string& fullKeyPath) {
  std::string error;
  if (Registry::CreateKey(fullKeyPath, &error)) return true;
  stop_ = Stop{SetupEnding::WriteFailed, "", "", error};
  return false;
}

bool WelkitSetup::WriteValue(const std::string& fullKeyPath, const std::string& name, const std::string& text) {
  std::string error;
  if (Registry::WriteValue(fullKeyPath, name, text, &error)) return true;
  stop_ = Stop{SetupEnding::WriteFailed, "", "", error};
  return false;
}

// Call only after a step has returned false. With stop_ still at its default, this would show the
// write-failed box yet return Done.
SetupEnding WelkitSetup::ShowStop() {
  if (stop_.ending == SetupEnding::SettingMissing)
    ShowBox(SettingMissingText(stop_.section, stop_.name), mb::MB_OK);
  else
    ShowBox(WriteFailedText(stop_.reason), mb::MB_OK);
  return stop_.ending;
}

}  // namespace welkit
