// A private-profile text held in memory: "[section]" lines and "key=value"
// lines. Section and key names compare without regard to letter case; a value
// is the text after the first "=" with blanks around it removed. Setting a key
// replaces its line in place, or adds it after the last line of its section,
// or adds the section at the end. The caller writes the text out whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace confsearch {

class IniText {
 public:
  IniText() = default;
  explicit IniText(std::string_view text);
  // Loads a file; a missing file is an empty text. False (with `error`) when
  // the file exists but cannot be read.
  bool Load(const std::string& path, std::string* error);

  bool Get(std::string_view section, std::string_view key, std::string* value) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool HasSection(std::string_view section) const;

  // The lines joined with `lineEnd` after each.
  std::string Text(const char* lineEnd = "\n") const;

 private:
  // The index of the section's header line, or -1.
  int FindSection(std::string_view section) const;
  std::vector<std::string> lines_;
};

}  // namespace confsearch
