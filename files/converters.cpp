#include "files/converters.h"

#include <cstring>
#include <optional>

#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/kvn_writer.h"
#include "platform/files/program_folders.h"
#include "platform/module/shared_module.h"
#include "lexory/ids.h"

namespace {

struct ConverterState {
  int32_t breakFlag = 0;
  platform::SharedModule library;
  ConverterHooks hooks;
};

ConverterState& S() {
  static ConverterState state;
  return state;
}

void StatusFromConverter(const char* text) {
  if (text != nullptr && S().hooks.showStatus) S().hooks.showStatus(text);
}

// Restores the menus, the Cancel handler, the break flag and unloads the
// library on every way out of a conversion.
struct ConversionScope {
  ConverterHooks::CancelHandler previous = nullptr;
  ConversionScope() {
    ConverterHooks& h = S().hooks;
    if (h.setMenusGreyed) h.setMenusGreyed(true);
    if (h.installCancelHandler) previous = h.installCancelHandler(SetUserBreak);
    S().breakFlag = 0;
  }
  ~ConversionScope() {
    UnloadConverterLibrary();
    ConverterHooks& h = S().hooks;
    if (h.setMenusGreyed) h.setMenusGreyed(false);
    if (h.installCancelHandler) h.installCancelHandler(previous);
    S().breakFlag = 0;
  }
};

// Frees a text of the memory stream.
struct MemoryText {
  char* text = nullptr;
  ~MemoryText() {
    if (text != nullptr) FreeMemory(text);
  }
};

// Gives a converter's text back to the library that made it.
struct ConverterText {
  char* text = nullptr;
  QlConverterFree release = nullptr;
  ~ConverterText() {
    if (text != nullptr && release != nullptr) release(text);
  }
};

// The address of an export of the loaded library; null when it lacks it.
void* FindExport(const char* name) {
  if (S().hooks.loadLibrary) return S().hooks.findExport ? S().hooks.findExport(name) : nullptr;
  try {
    return S().library.Symbol(name);
  } catch (const platform::ModuleError&) {
    return nullptr;
  }
}

}  // namespace

std::string ConverterLibraryPath(const char* library) {
  if (library == nullptr || *library == '\0') return std::string();
  std::string name(library);
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  std::string folder = platform::ProgramFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
}

bool LoadConverterLibrary(const std::string& path) {
  UnloadConverterLibrary();
  if (path.empty()) return false;
  if (S().hooks.loadLibrary) return S().hooks.loadLibrary(path.c_str());
  try {
    S().library = platform::SharedModule::Load(path);
  } catch (const platform::ModuleError&) {
    return false;
  }
  return S().library.IsLoaded();
}

void UnloadConverterLibrary() { S().library.Unload(); }

void SetUserBreak() { S().breakFlag = 1; }
int32_t GetConverterBreakFlag() { return S().breakFlag; }

namespace {

// One conversion: a read fetches the native text into `fetched` (left empty
// after a user break); a write hands the system to the converter. 1 when it
// ran to its end.
int32_t RunConverter(const char* path, int32_t write, std::optional<std::string>* fetched) {
  int32_t completed = 0;
  ExternalFileType row;
  if (!GetExternalFileType(&row, GetFileType() - kFirstConverterType)) {
    std::string name = GetFileTypeNameOf(GetFileType());
    RaiseError(kErrConverterMissing, name.c_str());
  }
  KvnSwitches& switches = GetKvnSwitches();
  bool velocities = switches.velocityInFile;
  ErrorFrame frame;
  try {
    ConversionScope scope;
    std::string libraryPath = ConverterLibraryPath(row.library);
    // The library is looked for in the program folder only: a name from the
    // settings must never reach the system's search path.
    if (!LoadConverterLibrary(libraryPath)) {
      std::string shown = libraryPath.empty() ? std::string(row.library) : libraryPath;
      RaiseError(kErrConverterMissing, shown.c_str());
    }
    if (!write) {
      auto read = reinterpret_cast<QlConverterRead>(FindExport(kConverterReadExport));
      auto release = reinterpret_cast<QlConverterFree>(FindExport(kConverterFreeExport));
      if (read == nullptr || release == nullptr) RaiseError(kErrConverterNoRead, libraryPath.c_str());
      ConverterText text;
      text.release = release;
      text.text = read(path, StatusFromConverter, &S().breakFlag);
      if (S().breakFlag == 0) {
        if (text.text == nullptr) RaiseError(kErrConverterNoText, path);
        *fetched = std::string(text.text);
        completed = 1;
      }
    } else {
      auto put = reinterpret_cast<QlConverterWrite>(FindExport(kConverterWriteExport));
      if (put == nullptr) RaiseError(kErrConverterNoWrite, libraryPath.c_str());
      // The converter gets the structure without velocities.
      switches.velocityInFile = false;
      MemoryText text;
      text.text = WriteKvnToMemory(nullptr, row.library);
      char current[kMaxPathLength + 1];
      CopyCurrentFileName(current, sizeof current);
      int32_t ok = put(text.text, current, path, StatusFromConverter, &S().breakFlag);
      if (S().breakFlag == 0 && ok == 0) RaiseError(kErrConverterWriteFailed, path);
      completed = S().breakFlag == 0 ? 1 : 0;
    }
  } catch (const NumberedError&) {
  }
  switches.velocityInFile = velocities;
  PopErrorFrame(0);
  return completed;
}

}  // namespace

std::optional<std::string> ReadThroughConverter(const char* path) {
  std::optional<std::string> text;
  RunConverter(path, 0, &text);
  return text;
}

int32_t ConvertExternalFile(const char* path, int32_t write) {
  if (write) {
    std::optional<std::string> unused;
    return RunConverter(path, 1, &unused);
  }
  std::optional<std::string> text = ReadThroughConverter(path);
  if (!text) return 0;
  return ReadKvnFromMemory(text->c_str(), path, 0);
}

void SetConverterHooks(const ConverterHooks& hooks) { S().hooks = hooks; }

void ResetConverters() {
  UnloadConverterLibrary();
  S().breakFlag = 0;
  S().hooks = ConverterHooks{};
}
