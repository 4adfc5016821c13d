// File wrappers that raise a numbered error when a file cannot be created,
// opened, written or read, and the message numbers they raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "core/core_namespace.h"

namespace core {

// The message numbers raised by the memory and file wrappers. An id of 0 makes
// the wrapper return its failure value (null, -1 or the short count) instead
// of raising; callers that set an id to 0 must test the result.
struct FileErrorIds {
  int32_t outOfMemory = 0;
  int32_t open = 0;
  int32_t create = 0;
  int32_t write = 0;
  int32_t read = 0;
};

// The ids that start-up installs.
inline constexpr FileErrorIds kStartupFileErrorIds{12496, 12592, 12928, 12848, 12800};

void SetFileErrorIds(int32_t outOfMemory, int32_t open, int32_t create, int32_t write, int32_t read);
const FileErrorIds& GetFileErrorIds();

// Access modes of OpenFileChecked.
inline constexpr int32_t kOpenRead = 0;
inline constexpr int32_t kOpenWrite = 1;
inline constexpr int32_t kOpenReadWrite = 2;

// A file handle is a 32-bit integer; -1 is the failure value.
inline constexpr int32_t kInvalidFileHandle = -1;

// Creates or truncates `path` for reading and writing. Raises the create id
// with the path.
int32_t CreateFileChecked(const char* path);

// Opens the existing file `path` with an access mode above. Raises the open id
// with the path.
int32_t OpenFileChecked(const char* path, int32_t accessMode);

// Opens a buffered stream with a mode text as for fopen. Raises the open id
// with the path; returns null with the id 0.
std::FILE* OpenStreamChecked(const char* path, const char* mode);

// Writes `count` bytes. A short write raises the write id with `fileName`;
// with the id 0 it returns the number of bytes written.
size_t WriteFileChecked(int32_t handle, const void* data, size_t count, const char* fileName);

// Reads up to `count` bytes. A short read (the end of the file included)
// raises the read id with `fileName`; with the id 0 it returns the number of
// bytes read.
size_t ReadFileChecked(int32_t handle, void* buffer, size_t count, const char* fileName);

// Closes a handle from the wrappers above; -1 is ignored.
void CloseFileHandle(int32_t handle);

// True when `path` names an existing file that is not a folder.
bool FileExists(const char* path);

// Deletes the file; true on success.
bool DeleteFileByName(const char* path);

// The full path of the current folder, cut to `size` - 1 characters and
// terminated (nothing is written for a size of 0).
void GetCurrentDirectoryPath(char* buffer, size_t size);

// Puts the ids back to all 0 (tests).
void ResetFileErrorIds();

}  // namespace core
