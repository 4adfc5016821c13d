/*
 * Wraps the POSIX and stdio file calls so that a failure can become a numbered error carrying the
 * file name. One shared set of message ids decides how: the create, open, write and read wrappers
 * look up their own id at the moment of failure, and an id of 0 leaves only the failure value. The
 * ids therefore have to be installed before callers can rely on errors being raised. Closing,
 * testing, deleting and the current-folder query report no numbered errors.
 */
#include "core/checked_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/error_frames.h"

namespace core {

namespace {

FileErrorIds& Ids() {
  static FileErrorIds ids;
  return ids;
}

int32_t Raise(int32_t id, const char* name) {
  if (id != 0) RaiseError(id, name != nullptr ? name : "");
  return -1;
}

}  // namespace

void SetFileErrorIds(int32_t outOfMemory, int32_t open, int32_t create, int32_t write, int32_t read) {
  Ids() = FileErrorIds{outOfMemory, open, create, write, read};
}

const FileErrorIds& GetFileErrorIds() { return Ids(); }

void ResetFileErrorIds() { Ids() = FileErrorIds{}; }

int32_t CreateFileChecked(const char* path) {
  // A null path skips the system call and takes the same failure route as a refused open.
  int fd = path != nullptr ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  if (fd < 0) return Raise(Ids().create, path);
  return fd;
}

int32_t OpenFileChecked(const char* path, int32_t accessMode) {
  // An access mode other than the two writing ones opens the file read-only.
  int flags = accessMode == kOpenWrite ? O_WRONLY : accessMode == kOpenReadWrite ? O_RDWR : O_RDONLY;
  int fd = path != nullptr ? ::open(path, flags | O_CLOEXEC) : -1;
  if (fd < 0) return Raise(Ids().open, path);
  // A folder opens for reading on this system but is no file to the callers.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    // The handle is closed before raising, because the caller never receives it.
    return Raise(Ids().open, path);
  }
  return fd;
}

std::FILE* OpenStreamChecked(const char* path, const char* mode) {
  std::FILE* stream = path != nullptr && mode != nullptr ? std::fopen(path, mode) : nullptr;
  if (stream == nullptr) Raise(Ids().open, path);
  return stream;
}

size_t WriteFileChecked(int32_t handle, const void* data, size_t count, const char* fileName) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, bytes + done, count - done);
    // A signal that interrupts the call before a byte is moved is no failure, so the same range is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < count) Raise(Ids().write, fileName);
  return done;
}

size_t ReadFileChecked(int32_t handle, void* buffer, size_t count, const char* fileName) {
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file: asking for 16 bytes of a 10-byte file gets 10, then 0, and
    // ends as a short read.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < count) Raise(Ids().read, fileName);
  return done;
}

void CloseFileHandle(int32_t handle) {
  if (handle >= 0) ::close(handle);
}

bool FileExists(const char* path) {
  struct stat info;
  return path != nullptr && ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileByName(const char* path) { return path != nullptr && ::unlink(path) == 0; }

void GetCurrentDirectoryPath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string();
  if (error) path.clear();
  // One byte is kept for the terminator, so a size of 5 turns "/home" into "/hom".
  size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
}

}  // namespace core
