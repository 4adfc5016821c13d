// The main window's caption and the paths of the program's data files.
//
// The caption names the product, an optional extra name, the current
// document and the open sequence project. Data files are never named in the
// code: each path is a folder joined with a numbered text of the string
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "command/command_namespace.h"

namespace command {

// The caption holds at most this many characters; longer titles are cut.
inline constexpr size_t kMaxTitleLength = 131;
inline constexpr size_t kMaxResourcePath = 260;

// What the title needs of the document: the files' texts, which the shell
// hands over at start-up.
class WindowTitleTexts {
 public:
  virtual ~WindowTitleTexts() = default;
  // The text shown for an unnamed document. Stand-in: "Untitled".
  virtual std::string UntitledText() { return "Untitled"; }
  // The extra name set through current-title-text. Stand-in: empty.
  virtual std::string ExtraName() { return {}; }
};
RoleSlot<WindowTitleTexts>& WindowTitleTextsRole();

// The sequence workspace writes the project's path here and then sets the
// title; the title keeps only the file-name part (empty: "(untitled)").
void SetProjectTitleName(const char* path);
const std::string& GetProjectTitleName();

// The caption for a document name (null or empty: the untitled text). Also
// sets it on the main window when there is one.
std::string SetMainWindowTitle(const char* documentName);

// Folder, a separator ("\" unless the folder ends in one; none for an empty
// folder) and the text of `stringId`, in `out` of `capacity` characters (cut
// to fit, always terminated). Answers the number of characters of the text
// loaded (0 when the library has none). A folder that leaves no room for the
// text is refused: the output is empty and the answer 0.
int BuildResourcePath(int32_t stringId, const char* folder, char* out, size_t capacity);
// The same into a string, with the usual capacity of 260 characters.
int BuildResourcePath(int32_t stringId, const char* folder, std::string* out);

void ResetWindowTitle();

}  // namespace command
