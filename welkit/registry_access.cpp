#include "welkit/registry_access.h"

#include <optional>

#include "platform/registry/registry.h"

namespace welkit::Registry {
namespace {

constexpr size_t kReadBufferSize = 255;
constexpr std::string_view kRootPrefix = "HKEY_";

struct RootName {
  const char* name;
  uint32_t handle;
};

const RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", kClassesRoot},       {"HKEY_CURRENT_USER", kCurrentUser},
    {"HKEY_LOCAL_MACHINE", kLocalMachine},     {"HKEY_USERS", kUsers},
    {"HKEY_PERFORMANCE_DATA", kPerformanceData}, {"HKEY_CURRENT_CONFIG", kCurrentConfig},
    {"HKEY_DYN_DATA", kDynData},
};

// The store behind a root handle; none for the roots this system does not keep.
std::optional<platform::RegistryRoot> StoreOf(uint32_t handle) {
  if (handle == kCurrentUser) return platform::RegistryRoot::CurrentUser;
  if (handle == kLocalMachine) return platform::RegistryRoot::LocalMachine;
  return std::nullopt;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The store and sub-key of a path, or none (with the reason).
bool Resolve(std::string_view fullKeyPath, platform::RegistryRoot* store, std::string* subKey,
             std::string* error) {
  SplitPath split = SplitKeyPath(fullKeyPath);
  if (split.root == 0) {
    SetError(error, "The key path \"" + std::string(fullKeyPath) + "\" names no registry key.");
    return false;
  }
  std::optional<platform::RegistryRoot> root = StoreOf(split.root);
  if (!root) {
    SetError(error, "The key \"" + std::string(fullKeyPath) + "\" is not kept on this system.");
    return false;
  }
  *store = *root;
  *subKey = std::move(split.subKeyPath);
  return true;
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

uint32_t RootKeyHandle(std::string_view rootName) {
  for (const RootName& r : kRootNames)
    if (rootName == r.name) return r.handle;
  return 0;
}

SplitPath SplitKeyPath(std::string_view fullKeyPath) {
  SplitPath out;
  if (!fullKeyPath.starts_with(kRootPrefix) || fullKeyPath.ends_with('\\')) return out;
  size_t slash = fullKeyPath.find('\\');
  if (slash == std::string_view::npos) {
    out.root = RootKeyHandle(fullKeyPath);
    return out;
  }
  out.root = RootKeyHandle(fullKeyPath.substr(0, slash));
  if (out.root != 0) out.subKeyPath = std::string(fullKeyPath.substr(slash + 1));
  return out;
}

std::string ReadValue(std::string_view fullKeyPath, std::string_view valueName) {
  platform::RegistryRoot store;
  std::string subKey;
  if (!Resolve(fullKeyPath, &store, &subKey, nullptr)) return std::string();
  platform::RegistryKey key = platform::RegistryKey::Open(store, subKey);
  if (!key.IsOpen()) return std::string();

  // The bytes the registry hands out: a text with its terminating NUL, any
  // other value as it is stored.
  platform::RegistryValue value;
  if (!key.QueryValue(valueName, &value)) return "Error";
  std::string bytes = value.data;
  if (value.type == platform::RegistryValueType::String) bytes += '\0';
  if (bytes.size() > kReadBufferSize) return "Error";

  // The buffer was filled with blanks before the query: the value's bytes,
  // then blanks. Trimming blanks at both ends and dropping the last
  // character (the terminating NUL) leaves the text with its leading blanks
  // removed and its trailing ones kept.
  std::string buffer = bytes + std::string(kReadBufferSize - bytes.size(), ' ');
  size_t first = 0;
  while (first < buffer.size() && IsBlank(buffer[first])) ++first;
  size_t last = buffer.size();
  while (last > first && IsBlank(buffer[last - 1])) --last;
  std::string text = buffer.substr(first, last - first);
  if (!text.empty()) text.pop_back();
  return text;
}

bool CreateKey(std::string_view fullKeyPath, std::string* error) {
  platform::RegistryRoot store;
  std::string subKey;
  if (!Resolve(fullKeyPath, &store, &subKey, error)) return false;
  platform::RegistryKey key = platform::RegistryKey::Create(store, subKey, error);
  return key.IsOpen();
}

bool WriteValue(std::string_view fullKeyPath, std::string_view valueName, std::string_view text,
                std::string* error) {
  platform::RegistryRoot store;
  std::string subKey;
  if (!Resolve(fullKeyPath, &store, &subKey, error)) return false;
  platform::RegistryKey key = platform::RegistryKey::Open(store, subKey, error);
  if (!key.IsOpen()) return false;
  return key.SetString(valueName, text, error);
}

}  // namespace welkit::Registry
