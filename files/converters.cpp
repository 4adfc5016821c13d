#include "files/converters.h"

#include <cstring>
#include <optional>
#include <string>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/read_monitor.h"
#include "core/selections.h"
#include "core/node_records.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/kvn_writer.h"
#include "forcefield/atom_typing.h"
#include "forcefield/force_fields.h"
#include "platform/files/program_folders.h"
#include "platform/module/shared_module.h"
#include "lexory/ids.h"

namespace files {

namespace {

struct ConverterState {
  int32_t breakFlag = 0;
  platform::SharedModule library;
  ReadMonitor* monitor = nullptr;  // of the conversion that runs
  std::string said;                 // the converter's last status text
};

ConverterState& ConvertersState() {
  static ConverterState state;
  return state;
}

// The converter's progress goes to the monitor; its answer to "Cancel?"
// reaches the library through the break flag the library polls.
void StatusFromConverter(const char* text) {
  ReadMonitor* monitor = ConvertersState().monitor;
  if (monitor == nullptr) return;
  if (text != nullptr) ConvertersState().said = text;
  if (text != nullptr) monitor->Progress(0, text);
  if (monitor->Cancelled()) ConvertersState().breakFlag = 1;
}

// The monitor's busy state and Cancel for the conversion; the break flag back
// to 0 and the library unloaded on every way out.
struct ConversionScope {
  ReadMonitorScope busy;
  explicit ConversionScope(ReadMonitor& monitor, const char* path) : busy(monitor, path) {
    ConvertersState().monitor = &monitor;
    ConvertersState().breakFlag = 0;
    ConvertersState().said.clear();
  }
  ~ConversionScope() {
    UnloadConverterLibrary();
    ConvertersState().monitor = nullptr;
    ConvertersState().breakFlag = 0;
  }
};

// Frees a text of the memory stream.
struct ConverterMemoryText {
  char* text = nullptr;
  ~ConverterMemoryText() {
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
  try {
    return ConvertersState().library.Symbol(name);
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
  try {
    ConvertersState().library = platform::SharedModule::Load(path);
  } catch (const platform::ModuleError&) {
    return false;
  }
  return ConvertersState().library.IsLoaded();
}

void UnloadConverterLibrary() { ConvertersState().library.Unload(); }

int32_t GetConverterBreakFlag() { return ConvertersState().breakFlag; }

namespace {

// A conversion that gave nothing: what the converter said about it on the
// status line (which a script run never shows) is shown as a warning before
// the error that names the file.
[[noreturn]] void RaiseConverterFailure(int32_t id, const char* path) {
  if (!ConvertersState().said.empty()) {
    const std::string said = ConvertersState().said;
    ShowWarning(kWarnConverterSaid, said.c_str());
  }
  RaiseError(id, path);
}

// Calls into a converter library: an exception it lets out (its own code's,
// not ours) fails the conversion with what it said, rather than passing
// through every error frame of the workbench.
template <typename Call, typename Result>
Result CallConverter(Call&& call, Result failure) {
  try {
    return call();
  } catch (const std::exception& e) {
    ConvertersState().said = std::string("the converter failed: ") + e.what();
  } catch (...) {
    ConvertersState().said = "the converter failed";
  }
  return failure;
}

// One conversion: a read fetches the native text into `fetched` (left empty
// after a user break); a write hands the system to the converter, which
// writes `path`; messages name `shownPath`. 1 when it ran to its end.
int32_t RunConverter(const char* path, const char* shownPath, int32_t write, std::optional<std::string>* fetched,
                     ReadMonitor& monitor) {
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
    ConversionScope scope(monitor, path);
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
      text.text = CallConverter([&] { return read(path, StatusFromConverter, &ConvertersState().breakFlag); },
                                static_cast<char*>(nullptr));
      if (monitor.Cancelled()) ConvertersState().breakFlag = 1;
      if (ConvertersState().breakFlag == 0) {
        if (text.text == nullptr) RaiseConverterFailure(kErrConverterNoText, shownPath);
        *fetched = std::string(text.text);
        completed = 1;
      }
    } else {
      auto put = reinterpret_cast<QlConverterWrite>(FindExport(kConverterWriteExport));
      if (put == nullptr) RaiseError(kErrConverterNoWrite, libraryPath.c_str());
      // The converter gets the structure without velocities.
      switches.velocityInFile = false;
      ConverterMemoryText text;
      text.text = WriteKvnToMemory(nullptr, row.library);
      char current[kMaxPathLength + 1];
      CopyCurrentFileName(current, sizeof current);
      int32_t ok = CallConverter(
          [&] { return put(text.text, current, path, StatusFromConverter, &ConvertersState().breakFlag); }, int32_t{0});
      if (monitor.Cancelled()) ConvertersState().breakFlag = 1;
      if (ConvertersState().breakFlag == 0 && ok == 0)
        RaiseConverterFailure(kErrConverterWriteFailed, shownPath);
      completed = ConvertersState().breakFlag == 0 ? 1 : 0;
    }
  } catch (const NumberedError&) {
  }
  switches.velocityInFile = velocities;
  PopErrorFrame(0);
  return completed;
}

}  // namespace

std::optional<std::string> ReadThroughConverter(const char* path, ReadMonitor& monitor) {
  std::optional<std::string> text;
  RunConverter(path, path, 0, &text, monitor);
  return text;
}

namespace {

// True when a line of the text is a "forcefield" record.
bool NamesForceField(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const size_t start = text.find_first_not_of(" \t", at);
    if (start != std::string::npos && text.compare(start, 11, "forcefield ") == 0 && (end == std::string::npos || start < end))
      return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

int32_t ReadConvertedText(const std::string& text, const char* path, ReadMonitor& monitor) {
  // Without a "forcefield" record the reader would switch to the first force
  // field of the list; the record of the current one keeps it.
  const std::string kept =
      NamesForceField(text) ? text : "forcefield " + GetKvnForceFieldName(GetCurrentForceField()) + "\n" + text;
  const int32_t result = ReadKvnFromMemory(kept.c_str(), path, 0, monitor);
  if (result == 0 || GetWorkspace() == nullptr || MarkUntypedAtoms(GetWorkspace()) == 0) return result;
  ErrorFrame frame;
  try {
    AssignAtomTypes(GetWorkspace(), true);
    RequestRedraw();
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
  return result;
}

int32_t ConvertExternalFile(const char* path, int32_t write, ReadMonitor& monitor, const char* shownPath) {
  if (write) {
    std::optional<std::string> unused;
    return RunConverter(path, shownPath != nullptr ? shownPath : path, 1, &unused, monitor);
  }
  std::optional<std::string> text = ReadThroughConverter(path, monitor);
  if (!text) return 0;
  return ReadConvertedText(*text, path, monitor);
}

void ResetConverters() {
  UnloadConverterLibrary();
  ConvertersState().breakFlag = 0;
  ConvertersState().said.clear();
}

}  // namespace files
