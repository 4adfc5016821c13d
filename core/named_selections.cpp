#include "core/named_selections.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_frames.h"
#include "core/object_heap.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/text_helpers.h"
#include "lexory/ids.h"

namespace core {

namespace {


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

std::string StoredName(const NamedSelection* list) {
  return std::string(list->name, strnlen(list->name, sizeof list->name));
}

// The named selections (the boundary list left out) in their order, with the
// first of each stored name: built from the child lists when asked for after
// the tree's links changed, and kept up to date as lists are added at the end,
// so that naming one selection after another does not search every earlier
// name each time.
struct NameIndex {
  bool built = false;
  uint64_t linkChanges = 0;
  const NamedSelection* current = nullptr;
  uint64_t currentSerial = 0;
  const NamedSelection* boundary = nullptr;
  std::vector<NamedSelection*> lists;
  std::unordered_map<std::string, NamedSelection*> first;
};

NameIndex& Index() {
  static NameIndex index;
  return index;
}

bool IsIndexCurrent(const NameIndex& index, const NamedSelection* current, const NamedSelection* boundary) {
  return index.built && index.linkChanges == CountLinkChanges() && index.current == current &&
         index.currentSerial == current->serial && index.boundary == boundary;
}

void AddToIndex(NameIndex& index, NamedSelection* list) {
  index.lists.push_back(list);
  index.first.try_emplace(StoredName(list), list);
}

// The index of the current selection's lists, or null when there is no
// current selection. Asks for the boundary list first, as every search of
// the lists does, so that a stale boundary is filled.
NameIndex* CurrentIndex() {
  NamedSelection* current = GetCurrentSelection();
  if (current == nullptr) return nullptr;
  NamedSelection* boundary = GetSelectionBoundary();
  NameIndex& index = Index();
  if (!IsIndexCurrent(index, current, boundary)) {
    index = NameIndex{true, CountLinkChanges(), current, current->serial, boundary, {}, {}};
    for (NamedSelection* list : ChildLists(false)) AddToIndex(index, list);
  }
  return &index;
}

}  // namespace

void NoteNamedSelectionAppended(NamedSelection* list, uint64_t linkChangesBefore) {
  NameIndex& index = Index();
  NamedSelection* current = GetCurrentSelection();
  if (list == nullptr || current == nullptr || list->parent != current || list->nextSibling != nullptr) return;
  if (!index.built || index.linkChanges != linkChangesBefore || CountLinkChanges() != linkChangesBefore + 1 ||
      index.current != current || index.currentSerial != current->serial || list == index.boundary) {
    return;
  }
  index.linkChanges = CountLinkChanges();
  AddToIndex(index, list);
}

NamedSelection* FindNamedSelection(const char* name) {
  if (name == nullptr) return nullptr;
  NameIndex* index = CurrentIndex();
  if (index == nullptr || std::strlen(name) >= sizeof NamedSelection::name) return nullptr;
  auto it = index->first.find(name);
  return it != index->first.end() ? it->second : nullptr;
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
  while (length > 0 && IsWhiteSpace(text[length - 1])) text[--length] = '\0';
  const char* p = text;
  while (*p != '\0' && IsWhiteSpace(*p)) ++p;
  if (*p == '\0') return false;
  bool allCapitals = true;
  for (const char* q = p; *q != '\0'; ++q) {
    if (IsWhiteSpace(*q)) return false;
    if (*q < 'A' || *q > 'Z') allCapitals = false;
  }
  return !(refuseAllCapitals && allCapitals);
}

char* TrimText(char* text) {
  if (text == nullptr) return nullptr;
  char* start = text;
  while (*start != '\0' && IsWhiteSpace(*start)) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && IsWhiteSpace(start[length - 1])) --length;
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
  // The lists of each repeated name, in child order, the names in the order
  // of their first list: merging the second list of the earliest such name
  // into its first and looking again, until no name repeats, comes to these
  // same moves in this same order; one pass spares a search per move.
  std::vector<NamedSelection*> lists = ChildLists(true);
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<NamedSelection*>> groups;
  groupOf.reserve(lists.size());
  for (NamedSelection* list : lists) {
    std::string name = ComparableName(list);
    if (name.empty()) continue;
    auto [it, added] = groupOf.try_emplace(std::move(name), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(list);
  }
  for (const std::vector<NamedSelection*>& group : groups) {
    for (size_t k = 1; k < group.size(); ++k) {
      // An empty list is only cleared (which frees it); the move ends with
      // the same.
      if (group[k]->count == 0) {
        ClearAtomList(group[k]);
      } else {
        MoveListAtoms(group[0], group[k]);
      }
    }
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
  NameIndex* names = CurrentIndex();
  if (names == nullptr) return nullptr;
  return static_cast<size_t>(index) <= names->lists.size() ? names->lists[static_cast<size_t>(index) - 1] : nullptr;
}

int32_t CountNamedSelections() {
  NameIndex* names = CurrentIndex();
  return names == nullptr ? 0 : static_cast<int32_t>(names->lists.size());
}

}  // namespace core
