#include "core/named_selections.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_frames.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "lexory/ids.h"

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The lists that a name search looks at: the children of the current
// selection, with or without the boundary list.
std::vector<NamedSelection*> ChildLists(bool withBoundary) {
  std::vector<NamedSelection*> lists;
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return lists;
  NamedSelection* boundary = GetSelectionBoundary();
  for (TreeNode* n = current->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kNamedSelectionNodeType) continue;
    if (!withBoundary && n == boundary) continue;
    lists.push_back(static_cast<NamedSelection*>(n));
  }
  return lists;
}

// A stored name cut to 20 characters and trimmed, or "" when it is not a
// valid name.
std::string ComparableName(const NamedSelection* list) {
  char text[21];
  std::strncpy(text, list->name, 20);
  text[20] = '\0';
  if (!IsValidSelectionName(text, false)) return std::string();
  char* trimmed = TrimText(text);
  return trimmed != nullptr ? std::string(trimmed) : std::string();
}

}  // namespace

NamedSelection* FindNamedSelection(const char* name) {
  if (name == nullptr) return nullptr;
  for (NamedSelection* list : ChildLists(false)) {
    if (std::strncmp(list->name, name, sizeof list->name) == 0 && std::strlen(name) < sizeof list->name) return list;
  }
  return nullptr;
}

NamedSelection* FindNamedSelectionById(int32_t stringId) {
  char name[20];
  LoadNumberedString(static_cast<uint32_t>(stringId), name, sizeof name);
  return FindNamedSelection(name);
}

bool IsNamedSelection(const NamedSelection* list) {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr || list == nullptr) return false;
  for (TreeNode* n = current->firstChild; n != nullptr; n = n->nextSibling) {
    if (n == list) return true;
  }
  return false;
}

bool IsValidSelectionName(char* text, bool refuseAllCapitals) {
  if (text == nullptr) return false;
  size_t length = std::strlen(text);
  while (length > 0 && IsBlank(text[length - 1])) text[--length] = '\0';
  const char* p = text;
  while (*p != '\0' && IsBlank(*p)) ++p;
  if (*p == '\0') return false;
  bool allCapitals = true;
  for (const char* q = p; *q != '\0'; ++q) {
    if (IsBlank(*q)) return false;
    if (*q < 'A' || *q > 'Z') allCapitals = false;
  }
  return !(refuseAllCapitals && allCapitals);
}

char* TrimText(char* text) {
  if (text == nullptr) return nullptr;
  char* start = text;
  while (*start != '\0' && IsBlank(*start)) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && IsBlank(start[length - 1])) --length;
  if (length == 0) {
    text[0] = '\0';
    return nullptr;
  }
  std::memmove(text, start, length);
  text[length] = '\0';
  return text;
}

bool FindSelectionsWithSameName(NamedSelection** first, NamedSelection** second) {
  std::vector<NamedSelection*> lists = ChildLists(true);
  // The first list whose name comes again, and the next list of that name:
  // the earliest first occurrence of a repeated name, with its second one.
  std::unordered_map<std::string, std::pair<size_t, size_t>> seen;  // first and second position
  constexpr size_t kNone = static_cast<size_t>(-1);
  seen.reserve(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) {
    std::string name = ComparableName(lists[i]);
    if (name.empty()) continue;
    auto [it, added] = seen.try_emplace(std::move(name), i, kNone);
    if (!added && it->second.second == kNone) it->second.second = i;
  }
  size_t best = kNone;
  size_t partner = kNone;
  for (const auto& [name, at] : seen) {
    if (at.second != kNone && (best == kNone || at.first < best)) {
      best = at.first;
      partner = at.second;
    }
  }
  if (best == kNone) return false;
  if (first != nullptr) *first = lists[best];
  if (second != nullptr) *second = lists[partner];
  return true;
}

void MergeSameNamedSelections() {
  NamedSelection* first = nullptr;
  NamedSelection* second = nullptr;
  while (FindSelectionsWithSameName(&first, &second)) {
    // An empty second list would never be freed by the move; clear it so the
    // loop always ends.
    if (second->count == 0) {
      ClearAtomList(second);
      continue;
    }
    MoveListAtoms(first, second);
  }
}

void SelectNamedSelection(const char* name) {
  if (name == nullptr) name = "";
  std::vector<NamedSelection*> taken;
  const size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '*') {
    const std::string prefix(name, length - 1);
    for (NamedSelection* list : ChildLists(false)) {
      if (std::strncmp(list->name, prefix.c_str(), prefix.size()) == 0) taken.push_back(list);
    }
  } else {
    NamedSelection* list = FindNamedSelection(name);
    if (list == nullptr) RaiseError(kNoSuchNamedSelectionError, name);
    taken.push_back(list);
  }
  if (!IsMultipleSelectionOn()) ClearSelection();
  for (NamedSelection* list : taken) {
    for (int32_t i = 0; i < list->count; ++i) {
      if (list->atoms[i] != nullptr) SelectInCurrentSelection(1, kSelectAtoms, 1, list->atoms[i]);
    }
  }
}

NamedSelection* GetNamedSelectionByIndex(int32_t index) {
  if (index < 1) return nullptr;
  std::vector<NamedSelection*> lists = ChildLists(false);
  return static_cast<size_t>(index) <= lists.size() ? lists[static_cast<size_t>(index) - 1] : nullptr;
}

int32_t CountNamedSelections() { return static_cast<int32_t>(ChildLists(false).size()); }
