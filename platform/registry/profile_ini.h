// Private-profile (INI) files: "[section]" lines and "key=value" lines.
//
// Reading: section and key names compare without regard to ASCII letter
// case; blanks around names and values are dropped; a value enclosed in a
// matching pair of double or single quotes loses them; the first occurrence
// of a section or key wins. Lines before the first section, comment lines
// (';' or '#') and lines without '=' are not entries. A missing file reads as
// an empty one.
//
// Writing keeps every other line of the file as it was and replaces the file
// through WriteFileAtomically, so a failed write leaves the old file intact.
// A new key goes after the last entry of its section, a new section at the
// end. Names and values that would break the file (line ends; '=' in a key;
// ']' in a section name; empty names) are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// The value of `key` in `section`; false when either is missing.
bool ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                       std::string* value);

// The entries of one section at a single read of the file, for readers of
// many keys (each ReadProfileString reads and parses the whole file again).
// Read answers what ReadProfileString would.
class ProfileSection {
 public:
  ProfileSection(const std::string& file, std::string_view section);
  bool Read(std::string_view key, std::string* value) const;

 private:
  std::unordered_map<std::string, std::string> values_;  // by key folded to lower case
};

// The section names, or the key names of one section, in file order.
std::vector<std::string> ListProfileSections(const std::string& file);
std::vector<std::string> ListProfileKeys(const std::string& file, std::string_view section);

// Sets `key` in `section`, creating the section and the file as needed.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error = nullptr);

// Removes a key, or a whole section with its entries. Removing what does not
// exist succeeds without touching the file.
bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key,
                      std::string* error = nullptr);
bool DeleteProfileSection(const std::string& file, std::string_view section, std::string* error = nullptr);

// The classic entry points, with their null-pointer conventions:
//  - section null: the section names, each followed by a NUL, and one more NUL;
//  - key null: the key names of the section, in the same form;
//  - otherwise the value, or `defaultText` (trailing blanks dropped; null is "")
//    when the key is missing.
// The result is cut to fit `size` (a list keeps its two final NULs) and the
// count of characters copied, without the final NUL(s), is returned; a cut
// value returns size - 1, a cut list size - 2. Nothing is written for size 0.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                 char* buffer, uint32_t size, const char* file);

//  - value null: deletes the key; key null: deletes the section;
//  - section null or file null: fails.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

}  // namespace platform
