#include "confsearch/host_state.h"

#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/numbers.h"

namespace confsearch {

namespace {

// Misuse of a pair: told once, then the cancel.
[[noreturn]] void Misuse(const char* text) {
  ShowError(text);
  throw CancelError();
}

bool IsTaggedLine(const std::string& line) { return line.compare(0, 14, "query-response") == 0; }

// A saved reply line executed again must be one assignment of `item`: the
// line is the item's name, " = " and a value without brackets.
std::string SavedAssignment(const std::string& line, const std::string& item) {
  if (line.compare(0, item.size(), item) != 0 || line.find_first_of("[]\"") != std::string::npos)
    throw HostRefusal("Unexpected reply from Quelmar for " + item + ": " + line);
  return "[" + line + "]";
}

}  // namespace

HostState& GetHostState() {
  static HostState state;
  return state;
}

void ResetHostState() { GetHostState() = HostState{}; }

void ChangeState() {
  HostState& s = GetHostState();
  if (s.hostStateChanged) Misuse("ChangeState called twice without RestoreState");
  const std::string what = "Error while changing Quelmar settings:";
  std::string saved;
  Step(what, [&] {
    std::string line = Link().QueryFirstLine("query-response-has-tag");
    if (IsTaggedLine(line)) {
      saved = SavedAssignment(line, "query-response-has-tag");
    } else {
      saved = "[query-response-has-tag false]";
      Link().Exec("[query-response-has-tag true]");
    }
  });
  for (const char* item : {"selection-target", "multiple-selections", "reorder-selections", "inhibit-redisplay"})
    Step(what, [&] { saved += SavedAssignment(Link().QueryFirstLine(item), item); });
  Step(what, [&] { Link().Exec("[query-response-has-tag false]"); });
  Step(what, [&] {
    // The status text goes back between quotes: nothing in it may end them.
    std::string status = Link().QueryFirstLine("status-message");
    saved += "[status-message \"" + QuotedStatementText(status) + "\"]";
  });
  s.savedHostSettings = saved;
  Step(what, [&] { SaveSelection(); });
  s.hostStateChanged = true;
  Step(what, [&] {
    Link().Exec("[inhibit-redisplay true][selection-target atoms][multiple-selections false][reorder-selections true]");
  });
}

void RestoreState() {
  HostState& s = GetHostState();
  if (!s.hostStateChanged) Misuse("RestoreState called without calling ChangeState");
  const std::string what = "Error while restoring Quelmar settings:";
  Step(what, [&] { RestoreSelection(); });
  Step(what, [&] { Link().Exec(s.savedHostSettings); });
  s.hostStateChanged = false;
}

void ChangeTagState() {
  HostState& s = GetHostState();
  if (s.tagStateChanged) Misuse("ChangeTagState called twice without RestoreTagState");
  std::string line = Link().QueryFirstLine("query-response-has-tag");
  if (!IsTaggedLine(line)) {
    s.savedTagSetting = "[query-response-has-tag false]";
  } else {
    s.savedTagSetting = SavedAssignment(line, "query-response-has-tag");
    Link().Exec("[query-response-has-tag false]");
  }
  s.tagStateChanged = true;
}

void RestoreTagState() {
  HostState& s = GetHostState();
  if (!s.tagStateChanged) Misuse("RestoreTagState called without calling ChangeTagState");
  Link().Exec(s.savedTagSetting);
  s.tagStateChanged = false;
}

void SaveSelection() {
  HostState& s = GetHostState();
  if (s.selectionSaved) Misuse("SaveSelection called twice without RestoreSelection");
  std::string line = Link().QueryFirstLine("selected-atom-count");
  std::string value = line.find('=') != std::string::npos ? ValueAsText(line) : line;
  s.savedSelectionCount = ParseInt16(value).value_or(0);
  if (s.savedSelectionCount > 0) Link().Exec(std::string("[name-selection ") + kSavedSelectionName + "]");
  s.selectionSaved = true;
}

void RestoreSelection() {
  HostState& s = GetHostState();
  if (!s.selectionSaved) Misuse("RestoreSelection called without calling SaveSelection");
  std::string command = "[select-none]";
  if (s.savedSelectionCount > 0)
    command += std::string("[select-name ") + kSavedSelectionName + "][delete-named-selection " +
               kSavedSelectionName + "]";
  Link().Exec(command);
  s.savedSelectionCount = 0;
  s.selectionSaved = false;
}

bool IsStateChanged() { return GetHostState().hostStateChanged; }
bool HasSavedSelection() { return GetHostState().savedSelectionCount != 0; }
void SetSavedSelectionCount(int16_t count) { GetHostState().savedSelectionCount = count; }

}  // namespace confsearch
