/*
 * Reads and changes INI files by parsing the whole text on each call. Load turns the file into a
 * list of lines that keep their own text beside the parsed section, key and value. Lookups go by
 * the parsed parts, while Save writes the kept texts, which is how comments and unknown lines
 * survive a change. Writers load, edit the list and save it; ProfileSection instead keeps one
 * section in a map for repeated reads. The two PrivateProfile functions at the end turn their
 * null-pointer cases into calls of the others.
 */
#include "platform/registry/profile_ini.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// Far beyond any real settings file; a larger file is not read into memory.
constexpr uintmax_t kMaxIniFileSize = 16 << 20;

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

enum class LineKind { Other, Section, Entry };

struct Line {
  std::string text;  // without its line end
  LineKind kind = LineKind::Other;
  std::string name;   // section or key name
  std::string value;  // entry value, quotes removed
};

struct IniFile {
  std::vector<Line> lines;
  bool crlf = false;  // the file's lines end in "\r\n"
};

// Sorts a line by its first character that is not blank, then splits it at its first '='. The line
// a = b=c gives the name "a" and the value "b=c". The text is moved into the line before the views
// are taken, because they must point into the string that stays.
Line Classify(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string_view t = Trim(line.text);
  if (t.empty() || t.front() == ';' || t.front() == '#') return line;
  if (t.front() == '[') {
    size_t close = t.find(']');
    // In "[ab]" the bracket closes at index 3, so the name is 2 characters from index 1. Without a
    // ']' the rest of the line is the name; text after a ']' is ignored.
    std::string_view name = t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    line.kind = LineKind::Section;
    line.name = std::string(Trim(name));
    return line;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return line;
  std::string_view value = Trim(t.substr(eq + 1));
  // The size test keeps a value that is one lone quote, whose front and back are the same
  // character. One pair is removed and blanks inside it stay.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  line.kind = LineKind::Entry;
  line.name = std::string(key);
  line.value = std::string(value);
  return line;
}

// Reads the file; a missing file is an empty one. False only when an existing
// file cannot be read.
bool Load(const std::string& path, IniFile* ini, std::string* error) {
  ini->lines.clear();
  std::error_code ec;
  // On failure file_size returns the largest possible number and sets ec, so without the second
  // test a missing file would be reported as too large.
  if (std::filesystem::file_size(path, ec) > kMaxIniFileSize && !ec) {
    if (error) *error = "The settings file \"" + path + "\" is too large to be a settings file.";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    if (error) *error = "The settings file \"" + path + "\" cannot be read: " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  if (in.bad()) {
    if (error) *error = "The settings file \"" + path + "\" cannot be read.";
    return false;
  }
  ini->lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t pos = 0;
  ini->crlf = false;
  bool first = true;
  // A text that ends in '\n' gives no extra empty line: "a\nb\n" is two lines, and Save writes the
  // same two back.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string lineText = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!lineText.empty() && lineText.back() == '\r') {
      lineText.pop_back();
      // The first line alone decides which line end Save gives the whole file.
      if (first) ini->crlf = true;
    }
    first = false;
    ini->lines.push_back(Classify(std::move(lineText)));
  }
  return true;
}

bool Save(const std::string& path, const IniFile& ini, std::string* error) {
  std::string out;
  const char* eol = ini.crlf ? "\r\n" : "\n";
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    out += ini.lines[i].text;
    // Every line ends with a line end, also a last line that had none.
    out += eol;
  }
  std::string why;
  if (!WriteFileAtomically(path, out, &why)) {
    if (error) *error = "The settings file \"" + path + "\" cannot be written: " + why;
    return false;
  }
  return true;
}

// The range of lines of the first section named `section`: [begin, end),
// begin being the header. False when there is none.
bool FindSection(const IniFile& ini, std::string_view section, size_t* begin, size_t* end) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    // Stops at the first match. A later section of the same name is not joined to it, so its
    // entries are out of reach for the callers that look up a single section here.
    if (ini.lines[i].kind != LineKind::Section || !RegistryNamesEqual(ini.lines[i].name, section)) continue;
    size_t j = i + 1;
    while (j < ini.lines.size() && ini.lines[j].kind != LineKind::Section) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Refuses names that Classify would read back as something else: outer blanks would be trimmed, a
// ']' would end the name early, and a line end would split the line in two.
bool ValidSection(std::string_view section, std::string* error) {
  std::string_view t = Trim(section);
  if (t.empty() || t.size() != section.size() || HasLineEnd(section) ||
      section.find(']') != std::string_view::npos) {
    if (error) *error = "The section name \"" + std::string(section) + "\" cannot be stored in a settings file.";
    return false;
  }
  return true;
}

bool ValidKey(std::string_view key, std::string* error) {
  std::string_view t = Trim(key);
  // A key that starts with '[' would come back as a section header, one that starts with ';' or
  // '#' as a comment, and one with '=' inside would be cut there.
  if (t.empty() || t.size() != key.size() || HasLineEnd(key) || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';' || key.front() == '#') {
    if (error) *error = "The key name \"" + std::string(key) + "\" cannot be stored in a settings file.";
    return false;
  }
  return true;
}

// Copies a list of names into a double-NUL list cut to `size`.
uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  uint32_t pos = 0;
  for (const std::string& name : names) {
    for (char c : name) {
      // Two bytes stay reserved for the final NULs. With size 6 and the names "ab" and "cd", the
      // buffer gets a, b, NUL and c; at d the position is 4, 4 + 2 reaches 6, and the list is cut
      // with NULs at 4 and 5, returning 4.
      if (pos + 2 >= size) {
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
        return size - 2;
      }
      buffer[pos++] = c;
    }
    // Reached by an empty name, as a "[]" line gives: it has no characters for the loop above to
    // stop at when just one byte is left.
    if (pos + 2 > size) {
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  return pos;
}

uint32_t CopyText(std::string_view text, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  // The test for size 0 above must come first, because size - 1 would wrap around to a huge count.
  size_t n = std::min<size_t>(text.size(), size - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A name as the map of a section holds it: letter case folded as
// RegistryNamesEqual ignores it.
std::string FoldedName(std::string_view name) {
  // Keys are folded both when the map is filled and when it is asked, so the map's exact
  // comparison gives the same matches as RegistryNamesEqual. The two foldings must change
  // together.
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

}  // namespace

bool ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                       std::string* value) {
  IniFile ini;
  if (!Load(file, &ini, nullptr)) return false;
  size_t begin, end;
  if (!FindSection(ini, section, &begin, &end)) return false;
  for (size_t i = begin + 1; i < end; ++i)
    if (ini.lines[i].kind == LineKind::Entry && RegistryNamesEqual(ini.lines[i].name, key)) {
      *value = ini.lines[i].value;
      return true;
    }
  return false;
}

ProfileSection::ProfileSection(const std::string& file, std::string_view section) {
  IniFile ini;
  // A file that cannot be read, or one without the section, leaves the map empty, and Read then
  // answers false. The map is a copy, so later changes of the file do not show in it.
  if (!Load(file, &ini, nullptr)) return;
  size_t begin, end;
  if (!FindSection(ini, section, &begin, &end)) return;
  // The first occurrence of a key wins, as in ReadProfileString.
  for (size_t i = begin + 1; i < end; ++i)
    if (ini.lines[i].kind == LineKind::Entry) values_.emplace(FoldedName(ini.lines[i].name), ini.lines[i].value);
}

bool ProfileSection::Read(std::string_view key, std::string* value) const {
  auto found = values_.find(FoldedName(key));
  if (found == values_.end()) return false;
  *value = found->second;
  return true;
}

std::vector<std::string> ListProfileSections(const std::string& file) {
  std::vector<std::string> names;
  IniFile ini;
  if (!Load(file, &ini, nullptr)) return names;
  for (const Line& line : ini.lines) {
    if (line.kind != LineKind::Section) continue;
    // A section that occurs twice is listed once, in the spelling of its first header.
    bool seen = std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return RegistryNamesEqual(n, line.name); });
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> ListProfileKeys(const std::string& file, std::string_view section) {
  std::vector<std::string> names;
  IniFile ini;
  if (!Load(file, &ini, nullptr)) return names;
  size_t begin, end;
  if (!FindSection(ini, section, &begin, &end)) return names;
  for (size_t i = begin + 1; i < end; ++i) {
    const Line& line = ini.lines[i];
    if (line.kind != LineKind::Entry) continue;
    bool seen = std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return RegistryNamesEqual(n, line.name); });
    if (!seen) names.push_back(line.name);
  }
  return names;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error) {
  // The checks come before Load, so a refused name or value costs no file access and changes
  // nothing.
  if (!ValidSection(section, error) || !ValidKey(key, error)) return false;
  if (HasLineEnd(value)) {
    if (error) *error = "The value of \"" + std::string(key) + "\" holds a line end and cannot be stored.";
    return false;
  }
  IniFile ini;
  if (!Load(file, &ini, error)) return false;
  std::string text = std::string(key) + "=" + std::string(value);
  size_t begin, end;
  if (!FindSection(ini, section, &begin, &end)) {
    ini.lines.push_back(Classify("[" + std::string(section) + "]"));
    ini.lines.push_back(Classify(text));
    return Save(file, ini, error);
  }
  // Starts at the header, so a section without entries gets the new line right below it. With the
  // header at 3, entries at 4 and 5 and a blank line at 6, the new line is inserted at 6 and the
  // blank line still closes the section.
  size_t lastEntry = begin;
  for (size_t i = begin + 1; i < end; ++i) {
    Line& line = ini.lines[i];
    if (line.kind != LineKind::Entry) continue;
    if (RegistryNamesEqual(line.name, key)) {
      // The first occurrence is replaced, the one that ReadProfileString finds. The whole line is
      // new, so spacing and quotes of the old one are gone.
      line = Classify(text);
      return Save(file, ini, error);
    }
    lastEntry = i;
  }
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), Classify(text));
  return Save(file, ini, error);
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key,
                      std::string* error) {
  IniFile ini;
  if (!Load(file, &ini, error)) return false;
  bool changed = false;
  size_t begin, end;
  // Every occurrence goes, so that a later duplicate cannot reappear.
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    if (ini.lines[i].kind != LineKind::Section || !RegistryNamesEqual(ini.lines[i].name, section)) continue;
    begin = i;
    end = i + 1;
    while (end < ini.lines.size() && ini.lines[end].kind != LineKind::Section) ++end;
    // Runs backwards from end - 1 to begin + 1, so an erased line shifts only lines already
    // checked, and the header itself is not reached.
    for (size_t j = end; j-- > begin + 1;)
      if (ini.lines[j].kind == LineKind::Entry && RegistryNamesEqual(ini.lines[j].name, key)) {
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(j));
        changed = true;
      }
  }
  return changed ? Save(file, ini, error) : true;
}

bool DeleteProfileSection(const std::string& file, std::string_view section, std::string* error) {
  IniFile ini;
  if (!Load(file, &ini, error)) return false;
  bool changed = false;
  size_t begin, end;
  // Each pass removes a header with all lines up to the next header, comments included, so the
  // loop ends when no section of that name is left.
  while (FindSection(ini, section, &begin, &end)) {
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(begin),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  return changed ? Save(file, ini, error) : true;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                 char* buffer, uint32_t size, const char* file) {
  if (!buffer || size == 0) return 0;
  if (!file) return CopyText("", buffer, size);
  // The order of these tests matters: a null section asks for the sections even when the key is
  // null too.
  if (!section) return CopyList(ListProfileSections(file), buffer, size);
  if (!key) return CopyList(ListProfileKeys(file, section), buffer, size);
  std::string value;
  if (ReadProfileString(file, section, key, &value)) return CopyText(value, buffer, size);
  std::string_view def = defaultText ? std::string_view(defaultText) : std::string_view();
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
  return CopyText(def, buffer, size);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file) return false;
  // A null key is tested before the value, so a call with both null removes the whole section and
  // not a key.
  if (!key) return DeleteProfileSection(file, section);
  if (!value) return DeleteProfileKey(file, section, key);
  return WriteProfileString(file, section, key, value);
}

}  // namespace platform
