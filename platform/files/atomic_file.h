// Reading input files safely and replacing files so that a failed write never
// destroys the old one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// ---- Reading --------------------------------------------------------------

// The largest input file a reader takes whole (1 GiB): a larger one is
// refused before its bytes fill the memory.
inline constexpr size_t kMaxInputFileBytes = size_t{1} << 30;

// Opens `path` for reading (`mode` "r" or "rb") only when it is a regular
// file: a pipe, a device, a socket or a folder is refused without waiting on
// it, and so is a file larger than kMaxInputFileBytes (errno EINVAL for
// both). Answers nullptr when refused or not opened; `error` then says why.
std::FILE* OpenRegularFile(const std::string& path, const char* mode = "rb", std::string* error = nullptr);

// Reads the whole regular file `path` into `content`: false (and `error`
// saying why) when it cannot be opened, is not a regular file, or holds more
// than `maxBytes`.
bool ReadRegularFile(const std::string& path, std::string* content, std::string* error = nullptr,
                     size_t maxBytes = kMaxInputFileBytes);

// ---- Replacing ------------------------------------------------------------

// The file a write to `path` replaces: a symbolic link is followed to its end
// (the link stays and its target gets the new content). False, with `error`
// saying why, when the path names something that is not a regular file (a
// pipe, a device, a folder), when its last part is longer than a file name
// may be, or when a link cannot be followed.
bool ReplacementTarget(const std::string& path, std::string* target, std::string* error = nullptr);

// A temporary file beside a target that replaces it only on Commit; the old
// file stays untouched until the whole new text is on disk. Its name is the
// target's, cut to fit the system's limit, between a leading "." and
// ".quelmar-save-XXXXXX" with the target's extension kept (a converter may
// tell its format by it). While it exists, a note in the user's data folder
// names it, so that the next start removes it when the program died first.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file for `path` (see ReplacementTarget); false,
  // with `error` saying why, when it cannot.
  bool Open(const std::string& path, std::string* error = nullptr);
  // The open temporary file (writable; Commit or the destructor closes it).
  std::FILE* File() const { return file_; }
  const std::string& TemporaryPath() const { return temporary_; }
  const std::string& TargetPath() const { return target_; }
  // Closes the stream without committing (a writer that writes by path).
  void CloseStream();
  // Flushes the file to disk and renames it over the target; false, with
  // `error`, when a step fails (the temporary file is then removed).
  bool Commit(std::string* error = nullptr);

 private:
  void Forget();
  std::string target_;
  std::string temporary_;
  std::string note_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Writes `content` through a ReplacementFile. Returns false (and leaves any
// old file untouched) when any step fails; `error` then says which.
bool WriteFileAtomically(const std::string& path, std::string_view content, std::string* error = nullptr);

// ---- Appending -------------------------------------------------------------

// Appends `text` to the end of `path` (creating it when missing) in one write.
// A write that fails (a full disk, a file size limit) is taken back: the file
// is cut to its old length, and removed when this call made it, so that no
// part of the text is left. False, with `error` saying why, on failure.
// `opened`, when given, tells whether the file could be opened (or made) at
// all, so that the caller can tell a missing folder from a full disk.
bool AppendToFile(const std::string& path, std::string_view text, std::string* error = nullptr,
                  bool* opened = nullptr);

// Whether `name` (a file name without folder) is one ReplacementFile makes.
bool IsReplacementTemporaryName(std::string_view name);

// Removes the temporary files that saves of earlier runs left behind when
// they were killed: those the notes in the user's data folder name, unless
// the run that wrote the note is still alive. Answers how many it removed.
int RemoveStaleTemporaries();

}  // namespace platform
