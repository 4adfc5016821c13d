// Where the programs, their shipped data, the user's own data and a run's work
// files live.
#pragma once

#include <string>

namespace platform {

// The folder that holds the running executable (found from the executable
// itself, never from the current folder). Ends without '/'.
const std::string& ProgramFolder();

// Overrides the program folder (tests and tools that run from elsewhere).
void SetProgramFolder(const std::string& folder);

// The per-user data folder, $XDG_DATA_HOME/quelmar (or ~/.local/share/quelmar).
// Files the program would write into its own folder go here instead; created
// on first use with mode 0700.
std::string UserDataFolder();

// The per-user settings folder, $XDG_CONFIG_HOME/quelmar (or ~/.config/quelmar).
std::string UserConfigFolder();

// A private folder for this run's work files (mode 0700), made on first use and
// removed with its content when the program ends normally.
const std::string& WorkFolder();

// A shipped data file by its path relative to data/: the user's overlay in
// UserDataFolder() wins over the program folder's copy. Returns the overlay
// path when neither exists, so that a writer puts new files there. With
// `emptyOverlayHides` false, an empty overlay (a file truncated by accident,
// or made by a save that never finished) does not hide the shipped copy:
// for data that is never empty when sound.
std::string DataFilePath(const std::string& relative, bool emptyOverlayHides = true);

// Creates `folder` and its parents with `mode`; true when it exists afterwards.
bool MakeFolders(const std::string& folder, unsigned mode = 0700);

}  // namespace platform
