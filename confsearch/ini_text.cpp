#include "confsearch/ini_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "confsearch/numbers.h"

namespace confsearch {

namespace {

// The section name of a header line, or false.
bool HeaderName(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

bool KeyMatches(std::string_view line, std::string_view key, std::string_view* value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (!EqualsNoCase(Trim(line.substr(0, eq)), key)) return false;
  *value = Trim(line.substr(eq + 1));
  return true;
}

}  // namespace

IniText::IniText(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines_.push_back(line);
}

bool IniText::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      *this = IniText();
      return true;
    }
    if (error) *error = std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "the file cannot be read";
    return false;
  }
  *this = IniText(content.str());
  return true;
}

int IniText::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines_[i], &name) && EqualsNoCase(name, section)) return static_cast<int>(i);
  }
  return -1;
}

bool IniText::HasSection(std::string_view section) const { return FindSection(section) >= 0; }

bool IniText::Get(std::string_view section, std::string_view key, std::string* value) const {
  int header = FindSection(section);
  if (header < 0) return false;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines_[i], &name)) break;
    std::string_view found;
    if (KeyMatches(lines_[i], key, &found)) {
      *value = std::string(found);
      return true;
    }
  }
  return false;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  // A line end in a value would start a line of its own.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  int header = FindSection(section);
  if (header < 0) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
    return;
  }
  size_t lastEntry = static_cast<size_t>(header);
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines_[i], &name)) break;
    std::string_view found;
    if (KeyMatches(lines_[i], key, &found)) {
      lines_[i] = line;
      return;
    }
    if (!Trim(lines_[i]).empty()) lastEntry = i;
  }
  lines_.insert(lines_.begin() + static_cast<long>(lastEntry) + 1, line);
}

std::string IniText::Text(const char* lineEnd) const {
  std::string out;
  for (const std::string& line : lines_) out += line + lineEnd;
  return out;
}

}  // namespace confsearch
