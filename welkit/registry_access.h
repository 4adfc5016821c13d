// Registry keys named by one text, the full key path: a root name, then
// optionally '\' and a sub-key path ("HKEY_CURRENT_USER\SOFTWARE\Brovanti").
// The set-up program reaches the registry only through these helpers.
//
// The root name is one of the seven predefined key names, matched exactly
// (case included). Only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE have a store
// on this system (platform/registry); the other five are valid names whose
// keys can never be opened, so reading them answers an empty text and
// creating or writing them does nothing.
//
// Every operation splits its path, opens its key, does its work and keeps
// nothing open afterwards. Values are read through a buffer of 255 bytes, as
// the set-up program has always read them: a stored text of 254 characters
// reads whole, a longer one does not read at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace welkit::Registry {

// The handles of the predefined keys.
inline constexpr uint32_t kClassesRoot = 0x80000000u;
inline constexpr uint32_t kCurrentUser = 0x80000001u;
inline constexpr uint32_t kLocalMachine = 0x80000002u;
inline constexpr uint32_t kUsers = 0x80000003u;
inline constexpr uint32_t kPerformanceData = 0x80000004u;
inline constexpr uint32_t kCurrentConfig = 0x80000005u;
inline constexpr uint32_t kDynData = 0x80000006u;

// The handle of the predefined key of that name, 0 for any other name.
uint32_t RootKeyHandle(std::string_view rootName);

struct SplitPath {
  uint32_t root = 0;       // 0 when the path is refused
  std::string subKeyPath;  // the text after the first '\'; empty when none
};

// A path that does not begin with "HKEY_" or ends with '\' is refused, and
// so is one whose root name is not one of the seven.
SplitPath SplitKeyPath(std::string_view fullKeyPath);

// The value's text: leading blanks removed, trailing blanks kept, at most 254
// characters. An empty text when the path is refused or the key cannot be
// opened; "Error" when the value is missing or does not fit the buffer. The
// value's type is not looked at: a value that is not a text reads as its raw
// bytes less the last one.
std::string ReadValue(std::string_view fullKeyPath, std::string_view valueName);

// Creates the key with every missing key above it (an existing key is simply
// opened). False, with the reason in `error` when given, when nothing could
// be created.
bool CreateKey(std::string_view fullKeyPath, std::string* error = nullptr);

// Writes a text value into an existing key. False, with the reason, when the
// key is missing or the value could not be written. Values directly under a
// root are not kept by this system's store and are refused.
bool WriteValue(std::string_view fullKeyPath, std::string_view valueName, std::string_view text,
                std::string* error = nullptr);

}  // namespace welkit::Registry
