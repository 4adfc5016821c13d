#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/program_folders.h"

namespace platform {

namespace {

constexpr std::string_view kTemporaryMark = ".quelmar-save-";
constexpr size_t kNameMax = NAME_MAX;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// The reason of a failed step, in the system's words.
std::string Why(int code) { return std::strerror(code); }

// What a file is, in words, for an error that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of a file name with its dot; "" when none.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string NotesFolder() { return UserDataFolder() + "/unfinished-saves"; }

// A note naming `temporary`, made before the file exists; "" when the data
// folder cannot take it (the save goes on: only the clean-up is lost).
std::string WriteNote(const std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = NotesFolder();
  if (!MakeFolders(folder)) return "";
  const std::string note = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return "";
  const bool ok = ::write(fd, temporary.data(), temporary.size()) == static_cast<ssize_t>(temporary.size());
  ::close(fd);
  if (!ok) {
    ::unlink(note.c_str());
    return "";
  }
  return note;
}

bool WriteAll(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- Reading --------------------------------------------------------------

std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* error) {
  // Non-blocking, so that opening a pipe with no writer does not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, Why(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(error, std::string("it is ") + KindOf(st.st_mode));
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // A file beyond any reader's bound is refused before a reader spends its
  // time (and memory) on it.
  if (static_cast<unsigned long long>(st.st_size) > kMaxInputFileBytes) {
    Fail(error, "it holds more than " + std::to_string(kMaxInputFileBytes) + " bytes");
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    Fail(error, Why(errno));
    ::close(fd);
  }
  return file;
}

bool ReadRegularFile(const std::string& path, std::string* content, std::string* error, size_t maxBytes) {
  content->clear();
  std::FILE* file = OpenRegularFile(path, "rb", error);
  if (file == nullptr) return false;
  struct stat st {};
  if (::fstat(::fileno(file), &st) == 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    std::fclose(file);
    return Fail(error, "it holds more than " + std::to_string(maxBytes) + " bytes");
  }
  std::vector<char> block(65536);
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n == 0) break;
    // A file that grows while it is read is bounded all the same.
    if (content->size() + n > maxBytes) {
      std::fclose(file);
      content->clear();
      return Fail(error, "it holds more than " + std::to_string(maxBytes) + " bytes");
    }
    content->append(block.data(), n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    content->clear();
    return Fail(error, Why(EIO));
  }
  return true;
}

// ---- Replacing ------------------------------------------------------------

bool ReplacementTarget(const std::string& path, std::string* target, std::string* error) {
  if (path.empty()) return Fail(error, "no file name given");
  const std::string name = NameOf(path);
  if (name.size() > kNameMax)
    return Fail(error, "its name is longer than " + std::to_string(kNameMax) + " bytes, the longest a file name may be");
  std::string resolved = path;
  // Follow links one at a time (a dangling link is followed to the file it
  // would make); a loop ends with ELOOP like any open would.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // a new file
      return Fail(error, Why(errno));
    }
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISLNK(st.st_mode))
      return Fail(error, std::string("it is ") + KindOf(st.st_mode) + ", not a file to replace");
    if (hops >= 40) return Fail(error, Why(ELOOP));
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = ::readlink(resolved.c_str(), link.data(), PATH_MAX);
    if (n < 0) return Fail(error, Why(errno));
    std::string next(link.data(), static_cast<size_t>(n));
    resolved = next.front() == '/' ? next : FolderOf(resolved) + "/" + next;
    if (NameOf(resolved).size() > kNameMax)
      return Fail(error, "the name it links to is too long");
  }
  *target = resolved;
  return true;
}

bool IsReplacementTemporaryName(std::string_view name) {
  if (name.empty() || name.front() != '.') return false;
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return false;
  const std::string_view rest = name.substr(mark + kTemporaryMark.size());
  if (rest.size() < 6) return false;
  for (char c : rest.substr(0, 6))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return rest.size() == 6 || rest[6] == '.';
}

ReplacementFile::~ReplacementFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  Forget();
}

void ReplacementFile::Forget() {
  if (!note_.empty()) ::unlink(note_.c_str());
  note_.clear();
}

bool ReplacementFile::Open(const std::string& path, std::string* error) {
  if (!ReplacementTarget(path, &target_, error)) return false;
  const std::string name = NameOf(target_);
  std::string extension = ExtensionOf(name);
  if (extension.size() > 32) extension.clear();
  const size_t fixed = 1 + kTemporaryMark.size() + 6 + extension.size();
  const std::string stem = CutUtf8(name.substr(0, name.size() - extension.size()), kNameMax - fixed);
  std::string pattern = FolderOf(target_) + "/." + stem + std::string(kTemporaryMark) + "XXXXXX" + extension;
  note_ = WriteNote(pattern);
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkostemps(buffer.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    Forget();
    return Fail(error, Why(code));
  }
  temporary_.assign(buffer.data());
  if (!note_.empty()) {  // the note names the file as made
    int noteFd = ::open(note_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (noteFd >= 0) {
      WriteAll(noteFd, temporary_);
      ::close(noteFd);
    }
  }
  // A new file gets the usual permissions, an existing one keeps its own.
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    const int code = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
    Forget();
    return Fail(error, Why(code));
  }
  return true;
}

void ReplacementFile::CloseStream() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool ReplacementFile::Commit(std::string* error) {
  if (temporary_.empty()) return Fail(error, "nothing to save");
  bool ok = true;
  int code = 0;
  if (file_ != nullptr) {
    ok = std::fflush(file_) == 0 && std::ferror(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    if (!ok) code = errno;
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      code = errno;
    }
    file_ = nullptr;
  }
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    Forget();
    return Fail(error, Why(code != 0 ? code : EIO));
  }
  committed_ = true;
  Forget();
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string* error) {
  ReplacementFile file;
  if (!file.Open(path, error)) return false;
  if (!WriteAll(::fileno(file.File()), content)) return Fail(error, Why(errno));
  return file.Commit(error);
}

bool AppendToFile(const std::string& path, std::string_view text, std::string* error, bool* opened) {
  if (opened != nullptr) *opened = false;
  bool made = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    made = fd >= 0;
  }
  if (fd < 0) return Fail(error, Why(errno));
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    const int code = errno;
    ::close(fd);
    return Fail(error, S_ISREG(before.st_mode) ? Why(code) : KindOf(before.st_mode));
  }
  if (opened != nullptr) *opened = true;
  bool ok = WriteAll(fd, text);
  int code = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok) return true;
  // Nothing of the text stays: the file as it was, or none.
  if (made) {
    ::unlink(path.c_str());
  } else {
    [[maybe_unused]] const int cut = ::truncate(path.c_str(), before.st_size);
  }
  return Fail(error, Why(code));
}

int RemoveStaleTemporaries() {
  const std::string folder = NotesFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> notes;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") notes.push_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : notes) {
    const long pid = std::strtol(name.c_str(), nullptr, 10);
    // A run still alive finishes or removes its own files.
    if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    const std::string note = folder + "/" + name;
    std::string temporary;
    if (ReadRegularFile(note, &temporary, nullptr, PATH_MAX) && IsReplacementTemporaryName(NameOf(temporary))) {
      struct stat st {};
      if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temporary.c_str()) == 0) ++removed;
    }
    ::unlink(note.c_str());
  }
  return removed;
}

}  // namespace platform
