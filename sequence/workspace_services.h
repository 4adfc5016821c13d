// What the sequence workspace uses of the rest of the workbench, in one
// place: message boxes, files, the work folder, the command language, the
// molecule file's name, and the two sequence engines' output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sequence {

// A message box with a literal text and caption (OK unless a style is given;
// the usual style values). `overMainWindow` makes the main window its owner.
// Answers the button pressed. Scripts and headless runs never wait on it.
int ShowWorkspaceMessage(const std::string& text, const std::string& caption, uint32_t style = 0,
                         bool overMainWindow = false);

// Writes a user's file whole: a temporary file renamed over the target, so
// that a failed write leaves the old file. On failure a box names the file
// and the reason, and the answer is false.
bool WriteUserFile(const std::string& path, const std::string& text);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// A work file of the engine runs, in the private per-run work folder.
std::string WorkFilePath(const std::string& name);

// The position in `path` after its last "/", ":" or "\" (the whole path
// when there is none).
const char* FindFileNamePart(const char* path);
// The path cut at the last "." of its file-name part.
std::string StripExtension(const std::string& path);
// The full name of the molecule file of the 3-D workspace (empty: untitled).
std::string CurrentMoleculeFileName();

// Runs command-language text: the pieces between ";", carriage returns and
// line feeds, one statement each, in order; false at the first that fails
// (its error has been shown).
bool RunCommandText(const std::string& text);
// Replaces the runner of RunCommandText (tests record the lines; null puts
// the command language back).
using CommandTextRunner = std::function<bool(const std::string& text)>;
void SetCommandTextRunner(CommandTextRunner runner);
// The value text of a command-language query ("residue-count",
// "coordinates(3,1)"), or nullopt when the query failed.
std::optional<std::string> QueryVariableText(const std::string& query);
// Replaces the answerer of QueryVariableText (tests give the molecule's
// answers; null puts the command language back).
using VariableQueryRunner = std::function<std::optional<std::string>(const std::string& query)>;
void SetVariableQueryRunner(VariableQueryRunner runner);

// Shows a text in part 0 of the main window's status bar.
void PostStatusText(const std::string& text);

// Routes the message boxes and the progress text of the alignment and
// likelihood engines to the workbench's boxes and output.
void InstallEngineReports();

}  // namespace sequence
