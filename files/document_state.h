// The document: the current molecule file name, whether the system changed
// since it was last saved, the recent files, the dynamics snapshot file name,
// the extra title name, a file name held for clients, the comment text that
// travels with the system, and their command-language items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "files/files_namespace.h"

namespace files {

// ---- Numbers -----------------------------------------------------------------------------------------



// Paths are kept in buffers of this many characters, the zero included.
inline constexpr size_t kMaxPathLength = 260;
inline constexpr int32_t kRecentFileCount = 4;
// The comment text never passes this many bytes, its zero included.
inline constexpr size_t kMaxCommentBytes = 61440;
inline constexpr size_t kInitialCommentBytes = 1024;
inline constexpr const char* kVersionText = "8.0.4";

// ---- File names ------------------------------------------------------------------------------------------

// The current molecule file (empty when untitled).
const char* GetCurrentFileName();
void CopyCurrentFileName(char* buffer, size_t length);
// Makes `path` the current file (cut to 259 characters), announces 24687 and
// sets the title.
void SetCurrentFileName(const char* path);
// Clears the modified flag, loads the untitled text, sets the title from it,
// empties the current file name, requests an engine restart and announces
// 24687.
void ResetFileNameToUntitled();
const std::string& GetUntitledText();

const char* GetTitleExtraName();
void SetTitleExtraName(const char* name);
// Sets the title from the current file name and the extra name.
void UpdateTitle();

// The snapshot file name: null or "" empties it; announces 24746.
void SetSnapshotFileName(const char* path);
// Null when empty.
const char* GetSnapshotFileName();

const char* GetAuxFileName();

// Position after the last "\", "/" or ":" (the start when none); null for a
// null or empty path.
const char* FindFileNamePart(const char* path);
// The path cut at the last "." of its file-name part.
std::string StripExtension(const char* path);
// Removes trailing "/" and "." characters (the first character stays).
void NormalizePathEnd(std::string* path);

// Whether the path can name a file: not empty, shorter than 260 characters,
// free of control characters, not ending in "/", and with no component
// longer than 255 bytes. Nothing is opened.
int32_t IsValidPath(const char* path);
// Raises 12816 with the path when IsValidPath refuses it; else 1.
int32_t CheckFileName(const char* path);

// ---- Modified flag ----------------------------------------------------------------------------------------

// Stores the flag and announces 24780 when it changed.
void SetStructureModified(int32_t flag);
// After every structure edit: modified = the system holds a molecule; then
// the derived data become stale.
void MarkStructureChanged();
// Clears the flag (announced when it was set) and marks the axes and the
// backbone drawing for recomputation.
void ClearStructureModified();
int32_t IsStructureModified();

// ---- Recent files --------------------------------------------------------------------------------------------

// The path becomes entry 1; an equal entry (exact comparison) moves up,
// else the last entry drops out.
void AddRecentFile(const char* path);
// Entry 1..4, "" when empty or out of range.
std::string GetRecentFile(int32_t entry);
// The settings loader's entry point (cut to 259 characters).
void SetRecentFile(int32_t entry, const char* path);

// ---- Comment text -----------------------------------------------------------------------------------------------

// Appends one line (cut at `length`, CR and LF made blanks, trailing white
// space removed) with CR LF; 1 when stored or `length` is 0, 0 when it would
// pass the limit (the text then stays as it was).
int32_t AppendCommentLine(const char* text, size_t length);
// The text and its length.
const char* GetCommentText(size_t* length);
void ClearCommentText();
// Replaces the text (the comment box of the save dialog): cut to the limit.
void SetCommentText(const std::string& text);
// At exit: frees the comment text and the converter table.
void FreeFileBuffers();

const char* GetVersionString();

// The velocity-in-file switch of the native text (what the save dialog's
// "&Velocities" box shows and sets).
bool GetVelocityInFile();
void SetVelocityInFile(bool on);

// ---- Items ---------------------------------------------------------------------------------------------------------

// Registers 24687, 24688, 24746, 24780, 24828, 25147 and the file type's
// 24779, gives the comment text its first block and sets the untitled state.
void RegisterDocumentVariables();
// Makes this module the document that the selection code reaches (the
// modified flag).
void InstallDocumentServices();

// The total charge and the multiplicity of the native text back to 0 and 1,
// each announced when it changed.
void ResetChargeAndMultiplicity();

// Deletes every molecule and node of the current workspace and clears the
// selection (the replacing read's default reset).
void EmptyCurrentSystem();

// Back to the start state (tests).
void ResetDocumentState();

}  // namespace files
