// The search file (*.TVS): the options, the system as kvn text, the torsions
// to vary, the rings, the atoms to compare, the progress counters and every
// kept conformation, as CR LF text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "confsearch/search_data.h"

namespace confsearch {

// What a read found. The settings sections are read by the settings reader
// before this (search_settings.h).
struct SearchFileContent {
  std::vector<std::string> kvnDescription;  // lines with their line feeds
  int16_t atomCount = 0;
  std::vector<bool> extendedHydrogens;      // one per atom line
  bool descriptionHasSavedSelection = false;
  bool hasKvn = false;
  bool hasProgress = false;
  SearchData data;
};

struct SearchFileError {
  int line = 0;             // the number of the last line read
  std::string section;      // "Error while reading results:" and so on; empty for a bare failure
  std::string reason;
};

// Parses the text after its settings. `checkCancel` runs every 50 lines (it
// may throw the cancel, which passes through). False with `error` when a
// section does not read; counts are checked against the lines that are left
// before anything is sized.
bool ParseSearchFile(std::string_view text, const std::function<void()>& checkCancel, SearchFileContent* content,
                     SearchFileError* error);

// The whole file: the settings sections as the settings writer makes them,
// then the system, torsions, rings, atoms to compare, progress and kept
// conformations. Raises std::runtime_error (with the writer's message) when
// something cannot be written (a count beyond 32767, say).
std::string SearchFileText(const std::vector<std::string>& kvnDescription, const SearchData& data);

}  // namespace confsearch
