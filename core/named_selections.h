// Named atom lists: finding them by name, the rules for names a user may
// give, merging lists that came in under the same name, and selecting the
// atoms of named lists (one name, or every name that begins with a prefix).
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/core_namespace.h"

namespace core {

// Message raised when a named selection does not exist (argument: the name).

// The first child of the current selection, the boundary list excluded, whose
// name equals `name` exactly; null when none.
NamedSelection* FindNamedSelection(const char* name);
// Called by NewNamedSelection after it appended `list` to the current
// selection's children, with CountLinkChanges() from before the link: keeps
// the name index of FindNamedSelection without a new search of every list.
void NoteNamedSelectionAppended(NamedSelection* list, uint64_t linkChangesBefore);
// FindNamedSelection of numbered string `stringId` (read into 20 characters).
NamedSelection* FindNamedSelectionById(int32_t stringId);
// The list is a child of the current selection (boundary and scratch lists
// included, the current selection itself not). Safe for a pointer to a list
// that has been freed.
bool IsNamedSelection(const NamedSelection* list);
// Cuts trailing white space off `text` in place; leading white space is
// skipped (and stays). False when nothing is left or white space remains
// inside; with `refuseAllCapitals` also false when every remaining character
// is an upper-case letter A to Z (names kept for predefined selections).
bool IsValidSelectionName(char* text, bool refuseAllCapitals);
// Moves the text without leading and trailing white space to the start of
// its buffer; null when nothing is left.
char* TrimText(char* text);
// Two different children of the current selection (boundary and scratch
// lists included) whose names, each cut to 20 characters and trimmed, are
// valid and equal: the first such pair in child order.
bool FindSelectionsWithSameName(NamedSelection** first, NamedSelection** second);
// Moves the atoms of the second list of every such pair into the first.
void MergeSameNamedSelections();
// Selects the atoms of the named selection; a name ending in '*' selects
// those of every named selection whose name begins with the rest. With
// Multiple Selections off the selection holds exactly those atoms. Raises
// 13152 with the name when a plain name names nothing. The caller notifies.
void SelectNamedSelection(const char* name);
// The i-th (1-based) child of the current selection, the boundary list not
// counted; null outside 1 to CountNamedSelections().
NamedSelection* GetNamedSelectionByIndex(int32_t index);
// Children of the current selection other than the boundary list.
int32_t CountNamedSelections();

}  // namespace core
