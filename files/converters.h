// Converter libraries: shared libraries that turn a foreign molecule file
// into the native text and back. One library per converter row, loaded by its
// full path from the program folder only for one conversion and unloaded
// right after.
//
// The interface every converter library exports (C linkage):
//
//   char* GpchGetKvnLszHwnd(const char* path, QlConverterStatus status,
//                           int32_t* breakFlag);
//       The native text of the file at `path`, zero-terminated, or null on
//       failure. The library may report progress through `status` and must
//       stop when *breakFlag becomes nonzero.
//   int32_t FPutGpchLszHwnd(const char* kvnText, const char* currentFileName,
//                           const char* path, QlConverterStatus status,
//                           int32_t* breakFlag);
//       Writes the system given as native text (without velocities) to
//       `path`; nonzero on success.
//   void FreeKvnText(char* text);
//       Frees a text returned by GpchGetKvnLszHwnd.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/files_namespace.h"
#include "lexory/ids.h"

namespace core { class ReadMonitor; }

extern "C" {
using QlConverterStatus = void (*)(const char* text);
using QlConverterRead = char* (*)(const char* path, QlConverterStatus status, int32_t* breakFlag);
using QlConverterWrite = int32_t (*)(const char* kvnText, const char* currentFileName, const char* path,
                                     QlConverterStatus status, int32_t* breakFlag);
using QlConverterFree = void (*)(char* text);
}

namespace files {

inline constexpr const char* kConverterReadExport = "GpchGetKvnLszHwnd";
inline constexpr const char* kConverterWriteExport = "FPutGpchLszHwnd";
inline constexpr const char* kConverterFreeExport = "FreeKvnText";


// The full path of a converter library: the program folder joined with the
// row's library name. A name that is not a plain file name (one holding a
// "/", or "." or "..") gives an empty path, so that no setting can make the
// workbench load a library from elsewhere.
std::string ConverterLibraryPath(const char* library);

// Loads the library at `path`; true when loaded (the library is then held
// until the next load or UnloadConverterLibrary).
bool LoadConverterLibrary(const std::string& path);
void UnloadConverterLibrary();

// The native text that the converter of the current type makes of `path`;
// nothing when the user broke the conversion off. The monitor is busy for the
// conversion, shows the converter's progress texts and reports Cancel, which
// reaches the library through its break flag. Errors pass on.
std::optional<std::string> ReadThroughConverter(const char* path, ReadMonitor& monitor);

// Reads the native text a converter made of `path` into the system. A
// foreign format names no force field and no atom types: the system keeps
// the user's force field, and the atoms read come in typed by its rules (a
// typing that fails leaves them untyped and is said, the atoms stay read).
// Answers as ReadKvnFromMemory.
int32_t ReadConvertedText(const std::string& text, const char* path, ReadMonitor& monitor);

// Reads (write 0) or writes (write 1) `path` through the converter of the
// current file type. 1 when the conversion ran to its end, 0 when the user
// broke it off (silently; nothing read, and a write must not be kept). A
// write to a temporary file names the file the user chose (`shownPath`) in
// its messages. A conversion that gives nothing shows what the converter said
// last on the status line as a warning before its error.
int32_t ConvertExternalFile(const char* path, int32_t write, ReadMonitor& monitor,
                            const char* shownPath = nullptr);

// The break flag handed to the library (0 outside a conversion).
int32_t GetConverterBreakFlag();

// Back to the start state (tests).
void ResetConverters();

}  // namespace files
