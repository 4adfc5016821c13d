#include "platform/files/program_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::string& ProgramFolderStorage() {
  static std::string folder = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string(".");
    return exe.parent_path().string();
  }();
  return folder;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return (home && *home) ? home : "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return std::string(value) + "/quelmar";
  return HomeFolder() + "/" + fallback + "/quelmar";
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct WorkFolderOwner {
  std::string path;
  ~WorkFolderOwner() {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

}  // namespace

const std::string& ProgramFolder() { return ProgramFolderStorage(); }

void SetProgramFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  ProgramFolderStorage() = f;
}

bool MakeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserDataFolder() {
  std::string folder = XdgFolder("XDG_DATA_HOME", ".local/share");
  MakeFolders(folder);
  return folder;
}

std::string UserConfigFolder() {
  std::string folder = XdgFolder("XDG_CONFIG_HOME", ".config");
  MakeFolders(folder);
  return folder;
}

const std::string& WorkFolder() {
  static WorkFolderOwner owner;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (runtime && runtime[0] == '/') ? runtime : (tmp && tmp[0] == '/') ? tmp : "/tmp";
    std::string pattern = base + "/quelmar-work-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      pattern = "/tmp/quelmar-work-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) return;
    }
    owner.path = pattern;
  });
  return owner.path;
}

std::string DataFilePath(const std::string& relative, bool emptyOverlayHides) {
  std::string overlay = UserDataFolder() + "/" + relative;
  struct stat st {};
  const bool emptyOverlay = ::stat(overlay.c_str(), &st) == 0 && st.st_size == 0;
  if (IsFile(overlay) && (emptyOverlayHides || !emptyOverlay)) return overlay;
  std::string shipped = ProgramFolder() + "/data/" + relative;
  if (IsFile(shipped)) return shipped;
  return overlay;
}

}  // namespace platform
