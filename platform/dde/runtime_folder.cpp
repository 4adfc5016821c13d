/*
 * Chooses and checks the per-user socket folder, and builds and parses the socket names used in
 * it. PrepareRuntimeFolder takes the path from RuntimeFolderPath, tries to create the folder and
 * then judges what really stands there. The name functions only handle text and never touch the
 * disk. ServiceSocketName and ParseServiceSocketStamp share one layout, so a change to one needs
 * the same change in the other.
 */
#include "platform/dde/runtime_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::dde {
namespace {

// Pads with zeros on the left: Hex(255, 4) gives "00ff". With the fixed width of 16, names of one
// service sort by stamp when sorted as text.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// FNV-1a over the name in lower case: the same service in any letter case
// gives the same socket prefix.
uint64_t HashServiceName(std::string_view service) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : service) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Folds ASCII letters only and ignores the locale, so processes with different locales agree
    // on the hash. Other bytes count unchanged.
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

std::string RuntimeFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is passed over, because it would make the folder depend on the
  // current directory.
  if (runtime && runtime[0] == '/') {
    std::string base = runtime;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/quelmar-dde";
  }
  return "/tmp/quelmar-dde-" + std::to_string(::geteuid());
}

bool PrepareRuntimeFolder(std::string* folder, std::string* error) {
  std::string path = RuntimeFolderPath();
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder must be usable by its owner.
    ::chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    if (error)
      *error = "cannot create the conversation folder " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the folder test below even when it
  // points to a good folder.
  if (::lstat(path.c_str(), &st) != 0) {
    if (error) *error = "cannot read the conversation folder " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = "the conversation folder " + path + " is not a folder (a link or a file stands there)";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (error)
      *error = "the conversation folder " + path + " belongs to user id " + std::to_string(st.st_uid) +
               ", not to you; remove it";
    return false;
  }
  // The mask 07777 takes in the set-id and sticky bits, so mode 02700 is refused as well.
  if ((st.st_mode & 07777) != 0700) {
    if (error)
      *error = "the conversation folder " + path + " has mode " + Octal(st.st_mode & 07777) +
               "; it must have mode 0700 (chmod 700 " + path + ")";
    return false;
  }
  if (folder) *folder = path;
  return true;
}

std::string ServiceSocketPrefix(std::string_view service) {
  return "s" + Hex(HashServiceName(service), 16) + "-";
}

std::string ServiceSocketName(std::string_view service, uint64_t stampNs, int pid) {
  return ServiceSocketPrefix(service) + Hex(stampNs, 16) + "-" + std::to_string(pid) + ".sock";
}

bool ParseServiceSocketStamp(std::string_view name, std::string_view prefix, uint64_t* stampNs) {
  // The least length is the prefix, 16 stamp digits, a dash, one process id digit and ".sock".
  // This keeps the fixed offsets used below inside the name.
  if (name.size() < prefix.size() + 16 + 1 + 1 + 5 || name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - 5) != ".sock") return false;
  std::string_view stamp = name.substr(prefix.size(), 16);
  uint64_t value = 0;
  // Sixteen digits fill 64 bits exactly, so the value cannot overflow. Capital digits are refused,
  // since Hex writes small ones.
  for (char c : stamp) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  if (name[prefix.size() + 16] != '-') return false;
  // The process id is whatever lies between the second dash and ".sock". A name of 44 characters
  // with a prefix of 18 leaves 44 - 5 - 18 - 17 = 4 digits.
  std::string_view pid = name.substr(prefix.size() + 17, name.size() - 5 - prefix.size() - 17);
  if (pid.empty()) return false;
  for (char c : pid)
    if (c < '0' || c > '9') return false;
  *stampNs = value;
  return true;
}

}  // namespace platform::dde
