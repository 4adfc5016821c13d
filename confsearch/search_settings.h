// The options of a search, kept in the program's settings file "tvconf.ini"
// (with the window's place, the recent search files and the preferences) and
// at the head of every search file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "confsearch/ini_text.h"

namespace confsearch {

struct SearchSettings {
  int16_t MinVary = 1, MaxVary = 8;
  float MinAcyclic = 60, MaxAcyclic = 180, MinCyclic = 30, MaxCyclic = 120;
  int16_t ChooseInitial = 0, Acceptance = 0;
  float MaxEnergy = 6, NormalTemperature = 300, StuckTemperature = 2000;
  int16_t StuckSameMax = 15, StuckRejectMax = 30;
  bool TooClose = true, PreviousTorsions = true, KeepChiralCenters = false, CompareEnergy = true,
       CompareTorsions = false, CompareRMS = true, RMSIgnoreH = true, RMSEquivalentOrders = true;
  float TooCloseCriterion = 0.5f, PreviousTorsionsCriterion = 15, CompareEnergyCriterion = 0.05f,
        CompareTorsionsCriterion = 5, CompareRMSCriterion = 0.25f, MaxGradient = 0.01f;
  int16_t MaxCycles = 1000, ScreenUpdatePeriod = 10, SeedChoice = 1;
  float SeedValue = 12345;
  int32_t MaxTries = 100000, MaxOpts = 1000, MaxConfs = 1000;
};

// The program-wide values that only "tvconf.ini" holds.
struct ProgramSettings {
  std::array<int16_t, 4> windowPlacement{-1, -1, -1, -1};  // Top, Left, Width, Height in twips
  std::array<std::string, 4> recentSearchFiles;           // entry 0 the most recent
  bool autoSave = false;
  // Applies a "Window" value read from the file (index as above).
  std::function<void(int index, int16_t value)> applyWindowValue;
  // Rebuilds the recent-files menu.
  std::function<void()> showPreviousFiles;
};

SearchSettings& Settings();
ProgramSettings& Program();
void ResetSettings();

// Where "tvconf.ini" lives: the user's configuration folder.
std::string SettingsFilePath();

// Reads the six search sections from `ini` (`name` names it in messages);
// with `all` also the window, the recent files and the preferences. A value
// that does not convert is told and raises the cancel; the values read
// before it keep their new values.
void ReadSettings(const IniText& ini, const std::string& name, bool all);
// Reads a file (a missing file gives the defaults).
void ReadSettingsFile(const std::string& path, const std::string& name, bool all);
// Writes the sections into `ini`.
void WriteSettings(IniText* ini, bool all);
// Writes the sections into the file through a temporary file and a rename;
// a failure is told and false returned (the old file stays as it was).
bool WriteSettingsFile(const std::string& path, const std::string& name, bool all);

}  // namespace confsearch
