/*
 * Keeps the open document's bookkeeping in one static record: names, modified flag, recent paths
 * and comment text. Command-language items and C++ callers change the same record, but the item
 * setters for paths refuse a bad name while the C++ setters only cut a long one. Setting the
 * current file name announces the item and renews the window title; the modified flag is announced
 * only when its value changes. RegisterDocumentVariables has to run at start-up, since it connects
 * the items to the record and loads the untitled text that the title falls back on.
 */
#include "files/document_state.h"

#include "core/structure_document.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "command/change_delivery.h"
#include "command/state_variable_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "command/window_title.h"
#include "files/file_roles.h"
#include "files/file_types.h"
#include "files/kvn_records.h"
#include "lexory/ids.h"
#include "core/numbered_text.h"

namespace files {

namespace {

// The path buffers, the flag and the version are handed to the state variable table by address, so
// the record has to stay in one place while the items are in use.
struct DocumentState {
  char currentFileName[kMaxPathLength] = {};
  int32_t modified = 0;
  std::string untitledText;
  char titleExtraName[kMaxPathLength] = {};
  char snapshotFileName[kMaxPathLength] = {};
  char auxFileName[kMaxPathLength] = {};
  char recentFiles[kRecentFileCount][kMaxPathLength] = {};
  std::string comment;
  size_t commentCapacity = 0;
  char version[16] = {};
};

DocumentState& DocumentsState() {
  static DocumentState state;
  return state;
}

// The destination is zeroed before the copy, which guarantees the final zero but means that `path`
// must not point into `destination`: the text would be gone before it was read. A null path leaves
// the buffer empty.
void CopyPath(char* destination, const char* path) {
  std::memset(destination, 0, kMaxPathLength);
  if (path != nullptr) std::strncpy(destination, path, kMaxPathLength - 1);
}

// The setters of the file-name items: an empty text empties the name, any
// other must be a valid path.
void StorePathItem(int32_t item, const char* text, char* storage) {
  // The check comes before the copy, so a refused name raises its error while the old name is
  // still stored and nothing has been announced.
  if (text != nullptr && *text != '\0') CheckFileName(text);
  CopyPath(storage, text);
  NotifyStateVariableChanged(item);
}

// The window's title names the document whoever renames it: a client that
// writes the system to a file of its own and gives the document its name
// back leaves no title naming that file.
void SetCurrentFileItem(int32_t item, const char* text) {
  StorePathItem(item, text, DocumentsState().currentFileName);
  UpdateTitle();
}
void SetSnapshotItem(int32_t item, const char* text) { StorePathItem(item, text, DocumentsState().snapshotFileName); }
void SetAuxFileItem(int32_t item, const char* text) { StorePathItem(item, text, DocumentsState().auxFileName); }
// The extra title is free text, so it skips the path check that the other name items make.
void SetTitleItem(int32_t, const char* text) { SetTitleExtraName(text); }
void SetModifiedItem(int32_t, int32_t value) { SetStructureModified(value != 0); }

// The document of the molecular system as the object tree sees it.
class DocumentOfTheSystem : public StructureDocument {
 public:
  // The leading :: is needed in these three overrides: without it each name would find the member
  // itself and the call would recurse without end.
  void MarkStructureChanged() override { ::MarkStructureChanged(); }
  bool IsStructureModified() override { return ::IsStructureModified() != 0; }
  void SetStructureModified(bool modified) override { ::SetStructureModified(modified ? 1 : 0); }
};

}  // namespace

// ---- File names -----------------------------------------------------------------------------------

const char* GetCurrentFileName() { return DocumentsState().currentFileName; }

void CopyCurrentFileName(char* buffer, size_t length) {
  if (buffer == nullptr || length == 0) return;
  std::strncpy(buffer, DocumentsState().currentFileName, length - 1);
  buffer[length - 1] = '\0';
}

// No validity check runs here, and the modified flag is left alone; callers that have just read or
// written the file clear it themselves.
void SetCurrentFileName(const char* path) {
  CopyPath(DocumentsState().currentFileName, path);
  NotifyStateVariableChanged(kItemCurrentFile);
  UpdateTitle();
}

void ResetFileNameToUntitled() {
  DocumentState& s = DocumentsState();
  SetStructureModified(0);
  // The untitled text must be loaded and the name emptied before UpdateTitle, which takes the
  // untitled text only when the name is empty.
  s.untitledText = LoadNumberedString(kUntitledText);
  CopyPath(s.currentFileName, "");
  UpdateTitle();
  Results()->RequestEngineRestart();
  NotifyStateVariableChanged(kItemCurrentFile);
}

const std::string& GetUntitledText() { return DocumentsState().untitledText; }

const char* GetTitleExtraName() { return DocumentsState().titleExtraName; }

void SetTitleExtraName(const char* name) {
  CopyPath(DocumentsState().titleExtraName, name);
  UpdateTitle();
}

void UpdateTitle() {
  DocumentState& s = DocumentsState();
  SetMainWindowTitle(s.currentFileName[0] != '\0' ? s.currentFileName : s.untitledText.c_str());
}

void SetSnapshotFileName(const char* path) {
  CopyPath(DocumentsState().snapshotFileName, path);
  NotifyStateVariableChanged(kItemDynamicsSnapshotFile);
}

const char* GetSnapshotFileName() { return DocumentsState().snapshotFileName[0] != '\0' ? DocumentsState().snapshotFileName : nullptr; }

const char* GetAuxFileName() { return DocumentsState().auxFileName; }

// The result points into the caller's text and lives no longer than it. "C:\a\b.kvn" gives
// "b.kvn", while "/a/" gives an empty string, not null.
const char* FindFileNamePart(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  }
  return part;
}

std::string StripExtension(const char* path) {
  if (path == nullptr) return std::string();
  std::string text(path);
  size_t slash = text.find_last_of('/');
  size_t dot = text.find_last_of('.');
  // A dot counts only after the last slash: "/data.v2/water" has its dot at 5 and its slash at 8
  // and stays whole, while "/data.v2/water.kvn" loses ".kvn".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.resize(dot);
  return text;
}

void NormalizePathEnd(std::string* path) {
  while (path->size() > 1 && (path->back() == '/' || path->back() == '.')) path->pop_back();
}

int32_t IsValidPath(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  size_t length = std::strlen(path);
  // The longest accepted path has 259 characters, so with its zero it fills a path buffer exactly
  // and CopyPath never cuts a checked name.
  if (length >= kMaxPathLength) return 0;
  if (path[length - 1] == '/') return 0;
  size_t component = 0;
  for (const char* p = path; *p != '\0'; ++p) {
    // The cast keeps bytes from 128 up, as in UTF-8 names, from counting as negative where char is
    // signed and being refused as control characters.
    if (static_cast<unsigned char>(*p) < 32) return 0;
    component = *p == '/' ? 0 : component + 1;
    if (component > 255) return 0;
  }
  return 1;
}

int32_t CheckFileName(const char* path) {
  if (!IsValidPath(path)) RaiseError(kErrBadFileName, path ? path : "");
  return 1;
}

// ---- Modified flag ---------------------------------------------------------------------------------

void SetStructureModified(int32_t flag) {
  // Any nonzero value becomes 1 before the comparison, so setting 5 over a stored 1 is no change
  // and announces nothing.
  flag = flag != 0;
  if (DocumentsState().modified == flag) return;
  DocumentsState().modified = flag;
  NotifyStateVariableChanged(kItemFileNeedsSaved);
}

void MarkStructureChanged() {
  // An untitled empty system holds nothing to save; but a system read from
  // a file and then emptied no longer matches its file, and leaving it must
  // not pass without the question.
  bool hasMolecules = GetWorkspace() != nullptr && CountMolecules() > 0;
  // This can also clear the flag: when the last molecule of an untitled system goes, both
  // conditions are false and the flag returns to 0.
  SetStructureModified(hasMolecules || DocumentsState().currentFileName[0] != '\0');
  Results()->StructureEdited();
  // Ribbons and tubes follow the residues that are left (none after every
  // atom went).
  ViewOfDocument()->BackboneStale();
}

void ClearStructureModified() {
  SetStructureModified(0);
  Results()->AxesStale();
  ViewOfDocument()->BackboneStale();
}

int32_t IsStructureModified() { return DocumentsState().modified; }

// ---- Recent files -------------------------------------------------------------------------------------

void AddRecentFile(const char* path) {
  if (path == nullptr || *path == '\0') return;
  DocumentState& s = DocumentsState();
  // The local copy lets `path` point into the list itself, whose rows are about to move. It also
  // cuts the path as stored entries are cut, so that a long path still matches its own entry.
  char entry[kMaxPathLength];
  CopyPath(entry, path);
  int32_t found = kRecentFileCount - 1;  // none equal: the last entry drops out
  for (int32_t k = 0; k < kRecentFileCount; ++k) {
    if (std::strcmp(s.recentFiles[k], entry) == 0) {
      found = k;
      break;
    }
  }
  // Rows above the found one move down by one, from the bottom up so that none is overwritten
  // before it is copied. With A B C D, reopening C gives C A B D, and a new E gives E A B C.
  for (int32_t k = found; k > 0; --k) std::memcpy(s.recentFiles[k], s.recentFiles[k - 1], kMaxPathLength);
  std::memcpy(s.recentFiles[0], entry, kMaxPathLength);
}

std::string GetRecentFile(int32_t entry) {
  if (entry < 1 || entry > kRecentFileCount) return std::string();
  return DocumentsState().recentFiles[entry - 1];
}

void SetRecentFile(int32_t entry, const char* path) {
  if (entry < 1 || entry > kRecentFileCount) return;
  CopyPath(DocumentsState().recentFiles[entry - 1], path);
}

// ---- Comment text ------------------------------------------------------------------------------------------

int32_t AppendCommentLine(const char* text, size_t length) {
  if (length == 0) return 1;
  // strnlen stops at a zero or at `length`, so the text need not be terminated if it holds at
  // least `length` bytes.
  std::string line(text, strnlen(text, length));
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  DocumentState& s = DocumentsState();
  // The 2 is for CR LF and the 1 for the closing zero: adding "abc" to 100 bytes needs 106. The
  // limit is tested before anything is appended, so a refused line leaves no partial text.
  size_t needed = s.comment.size() + line.size() + 2 + 1;
  if (needed > kMaxCommentBytes) return 0;
  if (needed > s.commentCapacity) s.commentCapacity = needed;
  s.comment += line;
  s.comment += "\r\n";
  return 1;
}

// The pointer belongs to the stored string and may be invalid after the comment is next changed or
// freed.
const char* GetCommentText(size_t* length) {
  if (length != nullptr) *length = DocumentsState().comment.size();
  return DocumentsState().comment.c_str();
}

void ClearCommentText() { DocumentsState().comment.clear(); }

void SetCommentText(const std::string& text) {
  DocumentState& s = DocumentsState();
  // One byte is held back for the zero, so at most 61439 are kept. A text that long leaves no room
  // for even an empty line, and AppendCommentLine then returns 0.
  size_t keep = std::min(text.size(), kMaxCommentBytes - 1);
  s.comment.assign(text, 0, keep);
  s.commentCapacity = std::max(s.commentCapacity, keep + 1);
}

void FreeFileBuffers() {
  DocumentsState().comment.clear();
  DocumentsState().comment.shrink_to_fit();
  DocumentsState().commentCapacity = 0;
  FreeExternalFileTypes();
}

const char* GetVersionString() { return kVersionText; }

bool GetVelocityInFile() { return GetKvnSwitches().velocityInFile != 0; }
void SetVelocityInFile(bool on) { GetKvnSwitches().velocityInFile = on ? 1 : 0; }

// ---- Items ---------------------------------------------------------------------------------------------------

void RegisterDocumentVariables() {
  DocumentState& s = DocumentsState();
  constexpr uint16_t kWritableVariable = kItemVariable | kItemWritable;
  RegisterStringVariable(kItemCurrentFile, s.currentFileName, kMaxPathLength, kWritableVariable, SetCurrentFileItem);
  RegisterStringVariable(kItemCurrentTitleText, s.titleExtraName, kMaxPathLength, kWritableVariable, SetTitleItem);
  RegisterStringVariable(kItemDynamicsSnapshotFile, s.snapshotFileName, kMaxPathLength, kWritableVariable, SetSnapshotItem);
  RegisterStringVariable(kItemImportFileName, s.auxFileName, kMaxPathLength, kWritableVariable, SetAuxFileItem);
  RegisterLongBooleanVariable(kItemFileNeedsSaved, &s.modified, kWritableVariable, SetModifiedItem);
  std::snprintf(s.version, sizeof s.version, "%s", kVersionText);
  // No setter and no writable flag are given, so the version item is registered for reading only.
  RegisterStringVariable(kItemVersion, s.version, sizeof s.version, kItemVariable);
  RegisterFileTypeVariable();
  // The native file's switches, kept in the settings by their items.
  constexpr uint16_t kSwitchFlags = kItemVariable | kItemFactoryValue | kItemWritable;
  KvnSwitches& switches = GetKvnSwitches();
  RegisterBooleanVariable(kItemVelocityInFile, &switches.velocityInFile, kSwitchFlags);
  RegisterBooleanVariable(kItemViewInFile, &switches.viewInFile, kSwitchFlags);
  RegisterBooleanVariable(kItemTranslateMolecules, &switches.translateMolecules, kSwitchFlags);
  s.comment.reserve(kInitialCommentBytes);
  s.commentCapacity = std::max(s.commentCapacity, kInitialCommentBytes);
  // This comes after the registrations because it announces the current-file item, which must
  // already be known.
  ResetFileNameToUntitled();
}

void InstallDocumentServices() {
  // The object is static because the role is given its address and uses it after this function
  // returns.
  static DocumentOfTheSystem document;
  StructureDocumentRole().Install(&document);
}


void ResetChargeAndMultiplicity() {
  ChargeAndMultiplicity& charge = SystemCharge().Get();
  if (charge.TotalCharge() != 0) charge.SetTotalCharge(0, true);
  if (charge.Multiplicity() != 1) charge.SetMultiplicity(1, true);
}

void EmptyCurrentSystem() {
  // The selection refers to atoms that are about to be deleted, so it is cleared first. The loop
  // below takes the first child each time and ends only because DeleteMolecule unlinks it.
  if (GetCurrentSelection() != nullptr) ClearSelection();
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  while (workspace->firstChild != nullptr) DeleteMolecule(workspace->firstChild, false);
  UpdateAllCentresOfMass();
}

// The assignment happens in place, so addresses given to the variable table still hold. The
// version and untitled texts become empty until RegisterDocumentVariables runs again, and nothing
// is announced.
void ResetDocumentState() { DocumentsState() = DocumentState{}; }

}  // namespace files
