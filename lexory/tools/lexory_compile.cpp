// Turns the numbered string files into a C++ table sorted by number, and
// writes the one header that gives numbers their names in code.
//
// A line is "number<TAB>text" or "number<TAB>kName<TAB>text" (escapes \n \t
// \\; blank lines and lines starting with '#' are ignored). The name is the
// constant the code uses for the number. Command-language items (24576 to
// 25179) and menu names (20992 to 21279) are named from their own text:
// "atom-charge" gives kItemAtomCharge, and "menu-file-open" gives
// kMenuFileOpen for the menu command (the name's number less 0x200), so they
// never carry a name field. A malformed line, a number given twice, a name
// given twice or a name on an item or menu line stops the build with the
// file and line named.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <string>

namespace {

struct Source {
  std::string text;
  std::string name;
  std::string where;
};

constexpr uint32_t kFirstItem = 24576;
constexpr uint32_t kLastItem = 25179;
constexpr uint32_t kFirstMenuName = 20992;
constexpr uint32_t kLastMenuName = 21279;
constexpr uint32_t kMenuNameBit = 0x200;

bool IsItemOrMenuName(uint32_t id) {
  return (id >= kFirstItem && id <= kLastItem) || (id >= kFirstMenuName && id <= kLastMenuName);
}

bool IsIdentifier(const std::string& s) {
  if (s.size() < 2 || s[0] != 'k' || !std::isupper(static_cast<unsigned char>(s[1]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c)) return false;
  return true;
}

// "atom-charge" -> "AtomCharge"; empty when the text is not a plain name.
std::string CamelName(const std::string& text) {
  std::string out;
  bool upper = true;
  for (unsigned char c : text) {
    if (c == '-' || c == '_') {
      upper = true;
      continue;
    }
    if (!std::isalnum(c)) return "";
    out += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    upper = false;
  }
  return out;
}

bool Unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

std::string CLiteral(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool WriteIdsHeader(const std::string& path, const std::map<uint32_t, Source>& table) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << "// Generated from lexory/strings; do not edit. Every numbered message, item and\n"
        << "// menu command that the code names gets its one name here.\n"
        << "#pragma once\n#include <cstdint>\n\n";
    uint32_t firstMenu = 0, lastMenu = 0;
    for (const auto& [id, src] : table) {
      if (src.name.empty()) continue;
      uint32_t value = id;
      if (id >= kFirstMenuName && id <= kLastMenuName) {
        value = id - kMenuNameBit;
        if (firstMenu == 0) firstMenu = value;
        lastMenu = value;
      }
      out << "inline constexpr int32_t " << src.name << " = " << value << ";\n";
    }
    // The range of the menu command dispatcher: the first and the last menu
    // command that has a name.
    out << "\ninline constexpr int32_t kFirstMenuCommand = " << firstMenu << ";\n"
        << "inline constexpr int32_t kLastMenuCommand = " << lastMenu << ";\n";
    if (!out) {
      std::cerr << tmp << ": cannot be written\n";
      return false;
    }
  }
  // Rewritten only when it changed, so that a new text does not rebuild everything.
  std::ifstream oldFile(path, std::ios::binary), newFile(tmp, std::ios::binary);
  std::string oldText((std::istreambuf_iterator<char>(oldFile)), {});
  std::string newText((std::istreambuf_iterator<char>(newFile)), {});
  if (oldFile && oldText == newText) {
    std::remove(tmp.c_str());
    return true;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::cerr << path << ": cannot be replaced\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: lexory_compile OUTPUT.cpp IDS.h STRINGS.txt...\n";
    return 2;
  }
  std::map<uint32_t, Source> table;
  int errors = 0;
  for (int a = 3; a < argc; ++a) {
    std::ifstream in(argv[a]);
    if (!in) {
      std::cerr << argv[a] << ": cannot be read\n";
      return 1;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::string where = std::string(argv[a]) + ":" + std::to_string(lineNo);
      size_t tab = line.find('\t');
      std::string number = line.substr(0, tab);
      bool numeric = !number.empty() && number.size() <= 9 &&
                     number.find_first_not_of("0123456789") == std::string::npos;
      std::string text;
      if (tab == std::string::npos || !numeric) {
        std::cerr << where << ": expected a number, a tab and the text\n";
        ++errors;
        continue;
      }
      std::string rest = line.substr(tab + 1);
      std::string name;
      size_t nameTab = rest.find('\t');
      if (nameTab != std::string::npos) {
        name = rest.substr(0, nameTab);
        rest = rest.substr(nameTab + 1);
        if (!IsIdentifier(name)) {
          std::cerr << where << ": \"" << name << "\" is not a name (k, a capital, letters and digits)\n";
          ++errors;
          continue;
        }
      }
      if (!Unescape(rest, text)) {
        std::cerr << where << ": unknown escape; use \\n, \\t or \\\\\n";
        ++errors;
        continue;
      }
      uint32_t id = static_cast<uint32_t>(std::stoul(number));
      if (IsItemOrMenuName(id)) {
        if (!name.empty()) {
          std::cerr << where << ": items and menu commands are named from their text; drop the name\n";
          ++errors;
          continue;
        }
        std::string camel = CamelName(text);
        if (camel.empty()) {
          std::cerr << where << ": an item or menu name takes letters, digits and hyphens only\n";
          ++errors;
          continue;
        }
        if (id >= kFirstItem && id <= kLastItem) {
          name = "kItem" + camel;
        } else {
          if (camel.rfind("Menu", 0) != 0) {
            std::cerr << where << ": a menu name starts with \"menu-\"\n";
            ++errors;
            continue;
          }
          name = "kMenu" + camel.substr(4);
        }
      }
      auto [it, inserted] = table.emplace(id, Source{text, name, where});
      if (!inserted) {
        std::cerr << where << ": string " << id << " is already given at " << it->second.where
                  << "\n";
        ++errors;
      }
    }
  }
  std::map<std::string, const Source*> names;
  for (const auto& [id, src] : table) {
    if (src.name.empty()) continue;
    auto [it, inserted] = names.emplace(src.name, &src);
    if (!inserted) {
      std::cerr << src.where << ": the name " << src.name << " is already given at " << it->second->where << "\n";
      ++errors;
    }
  }
  if (errors) return 1;
  if (!WriteIdsHeader(argv[2], table)) return 1;

  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp);
    out << "// Generated from lexory/strings; do not edit.\n#include \"lexory_table.h\"\n\n"
        << "const LexoryEntry kLexoryTable[] = {\n";
    for (const auto& [id, src] : table)
      out << "  {" << id << "u, " << CLiteral(src.text) << ", " << src.text.size() << "u},\n";
    if (table.empty()) out << "  {0u, \"\", 0u},\n";
    out << "};\nconst uint32_t kLexoryTableSize = " << table.size() << "u;\n";
    if (!out) {
      std::cerr << tmp << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::cerr << argv[1] << ": cannot be replaced\n";
    return 1;
  }
  return 0;
}
