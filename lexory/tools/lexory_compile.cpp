// Turns the numbered string files (one "number<TAB>text" line each, escapes
// \n \t \\, blank lines and lines starting with '#' ignored) into a C++ table
// sorted by number. A malformed line or a number given twice stops the build
// with the file and line named.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace {

struct Source {
  std::string text;
  std::string where;
};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: lexory_compile OUTPUT.cpp STRINGS.txt...\n";
    return 2;
  }
  std::map<uint32_t, Source> table;
  int errors = 0;
  for (int a = 2; a < argc; ++a) {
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
      if (!Unescape(line.substr(tab + 1), text)) {
        std::cerr << where << ": unknown escape; use \\n, \\t or \\\\\n";
        ++errors;
        continue;
      }
      uint32_t id = static_cast<uint32_t>(std::stoul(number));
      auto [it, inserted] = table.emplace(id, Source{text, where});
      if (!inserted) {
        std::cerr << where << ": string " << id << " is already given at " << it->second.where
                  << "\n";
        ++errors;
      }
    }
  }
  if (errors) return 1;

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
