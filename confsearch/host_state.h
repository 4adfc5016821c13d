// The workbench settings the search program switches while it works, saved as
// statements that put the user's values back, and the user's selection kept
// in the workbench under a reserved name.
#pragma once

#include <cstdint>
#include <string>

namespace confsearch {

inline constexpr const char* kSavedSelectionName = "__NAME_FOR_CURRENT_";

struct HostState {
  std::string savedHostSettings;
  bool hostStateChanged = false;
  std::string savedTagSetting;
  bool tagStateChanged = false;
  int16_t savedSelectionCount = 0;
  bool selectionSaved = false;
};

HostState& GetHostState();
void ResetHostState();

// Saves the reply, selection and redisplay settings, the status text and the
// selection, then sets the program's own values.
void ChangeState();
void RestoreState();
// Only the tagged-reply setting: replies come bare until restored.
void ChangeTagState();
void RestoreTagState();
void SaveSelection();
void RestoreSelection();
bool IsStateChanged();
bool HasSavedSelection();
void SetSavedSelectionCount(int16_t count);

}  // namespace confsearch
