// The contract between the numbered strings and the code that reads them:
// command-language names, help texts and message formats.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/string_library.h"

namespace {

namespace fs = std::filesystem;

// Reads "number<TAB>text" lines of every .txt file in `folder`, unescaped.
std::map<uint32_t, std::string> ReadNumberedFiles(const fs::path& folder) {
  // Keyed by number, so entries come out in ascending order whatever order the files are read in;
  // a number given twice keeps the text read last.
  std::map<uint32_t, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".txt" || entry.path().filename() == "README.txt") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      // A string line may name its number: "number<TAB>kName<TAB>text".
      size_t start = tab + 1;
      size_t nameTab = line.find('\t', start);
      // For "12<TAB>kTitle<TAB>Hello" the text starts after the second tab and is "Hello". Without
      // the 'k' test, a text with a raw tab in it would lose its first part; a text that itself
      // starts with 'k' must write its tabs as \t.
      if (nameTab != std::string::npos && line[start] == 'k') start = nameTab + 1;
      std::string text;
      for (size_t i = start; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          // Only n and t have a special meaning; any other escaped character stands for itself, so
          // a doubled backslash gives one. A lone backslash at the end of a line is kept as it is.
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += line[i];
        }
      }
      // stoul throws when the part before the tab does not start with a number, so a malformed
      // line stops the test instead of being skipped.
      out[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = text;
    }
  }
  return out;
}

const std::map<uint32_t, std::string>& Strings() {
  // Read on the first call and shared by the tests after that.
  static const auto strings = ReadNumberedFiles(QUELMAR_STRINGS_DIR);
  return strings;
}

// The kind of argument a conversion consumes: i int, l long, f double,
// s text, c character, p pointer. "?" for a conversion we do not accept.
std::string ArgumentKind(const std::string& conversion) {
  // Kinds follow what a variadic call really passes: short is promoted to int, so hd and hu count
  // as i, and float is promoted to double, so f and lf are the same.
  static const std::map<std::string, std::string> kinds = {
      {"d", "i"},  {"i", "i"},  {"u", "i"},  {"x", "i"},  {"X", "i"},  {"o", "i"},
      {"ld", "l"}, {"li", "l"}, {"lu", "l"}, {"lx", "l"}, {"lX", "l"}, {"f", "f"},
      {"e", "f"},  {"g", "f"},  {"E", "f"},  {"G", "f"},  {"lf", "f"}, {"s", "s"},
      {"c", "c"},  {"p", "p"},  {"hd", "i"}, {"hu", "i"}};
  auto it = kinds.find(conversion);
  return it == kinds.end() ? "?" : it->second;
}

// The argument kinds that printf takes for `format`, in order; a '*' width or
// precision takes an int.
std::vector<std::string> FormatArguments(const std::string& format) {
  std::vector<std::string> args;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    // "%%" prints a percent sign and takes no argument.
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
    // Used for the width and again for the precision. A star is recorded before the conversion's
    // own kind because printf takes it first: "%*d" gives i, i. Plain digits are skipped.
    auto number = [&] {
      if (i < format.size() && format[i] == '*') {
        args.push_back("i");
        ++i;
      }
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    };
    number();
    if (i < format.size() && format[i] == '.') {
      ++i;
      number();
    }
    // Gathers the length letters and the final letter, so "%5ld" is looked up as "ld" and gives l.
    // A format that ends right after '%' leaves this empty and yields "?".
    std::string conversion;
    while (i < format.size() && std::strchr("hl", format[i])) conversion += format[i++];
    if (i < format.size()) conversion += format[i];
    args.push_back(ArgumentKind(conversion));
  }
  return args;
}

// A signature lists conversions without '%', separated by spaces: "s d" gives s, i. A lone "-"
// stands for no arguments.
std::vector<std::string> SignatureArguments(const std::string& signature) {
  std::vector<std::string> args;
  std::istringstream words(signature);
  std::string word;
  while (words >> word)
    if (word != "-") args.push_back(ArgumentKind(word));
  return args;
}

bool IsItemName(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  for (char c : name)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '-' || c == '_' || c == '.'))
      return false;
  // The loop has already ruled out capitals, so the first character must be a lower-case letter;
  // digits and punctuation may only follow.
  return std::isalpha(static_cast<unsigned char>(name[0]));
}

std::string Folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(StringContract, ConversionParserReadsFormats) {
  struct Case {
    const char* format;
    std::vector<std::string> kinds;
  } cases[] = {
      {"plain text", {}},
      {"100%% done", {}},
      {"%s at %d", {"s", "i"}},
      {"%-8.3f|%5ld|%c", {"f", "l", "c"}},
      {"%*d", {"i", "i"}},
      {"%q", {"?"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatArguments(c.format), c.kinds) << c.format;
}

// Checks both directions: every signature needs a text with the same argument kinds in the same
// order, and every text that takes arguments needs a signature.
TEST(StringContract, EveryMessageMatchesItsSignature) {
  auto signatures = ReadNumberedFiles(fs::path(QUELMAR_STRINGS_DIR) / "../signatures");
  const auto& strings = Strings();
  for (const auto& [number, signature] : signatures) {
    auto it = strings.find(number);
    ASSERT_NE(it, strings.end()) << "message " << number << " has a signature but no text";
    EXPECT_EQ(FormatArguments(it->second), SignatureArguments(signature))
        << "message " << number << " \"" << it->second << "\" against \"" << signature << "\"";
  }
  // A string with a conversion must say what its callers pass. Item help texts
  // and word lists hold no conversions; data-file names neither.
  for (const auto& [number, text] : strings) {
    if (!FormatArguments(text).empty()) {
      EXPECT_TRUE(signatures.count(number)) << "message " << number << " \"" << text
                                            << "\" has conversions but no signature";
    }
  }
}

// Walks the numbers present from first to last, both included; gaps in the numbering are allowed.
void CheckNames(uint32_t first, uint32_t last, bool withHelp) {
  const auto& strings = Strings();
  std::set<std::string> seen;
  for (auto it = strings.lower_bound(first); it != strings.end() && it->first <= last; ++it) {
    EXPECT_TRUE(IsItemName(it->second)) << it->first << " \"" << it->second << "\"";
    // Compared without case, so two names that differ only in capitals still count as duplicates.
    EXPECT_TRUE(seen.insert(Folded(it->second)).second)
        << it->first << " \"" << it->second << "\" is given twice";
    if (withHelp) {
      // The help text has the name's number with bit 0x800 set: name 24577 (0x6001) has its help
      // at 26625 (0x6801). This works because that bit is clear in the whole range of item names.
      auto help = strings.find(it->first | 0x800);
      EXPECT_TRUE(help != strings.end() && !help->second.empty())
          << it->first << " \"" << it->second << "\" has no help text";
    }
  }
}

TEST(StringContract, ItemNamesAreUniqueWordsWithHelp) { CheckNames(24576, 25179, true); }

TEST(StringContract, MenuCommandNamesAreUniqueWords) { CheckNames(20992, 21279, false); }

TEST(StringContract, ApplicationNameFitsItsBuffer) {
  const auto& strings = Strings();
  auto it = strings.find(8256);
  ASSERT_NE(it, strings.end());
  EXPECT_FALSE(it->second.empty());
  // 63 characters and the terminator fill a buffer of 64.
  EXPECT_LE(it->second.size(), 63u);
}

TEST(StringContract, TheLibraryHoldsEveryStringOfTheFiles) {
  std::string error;
  ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
      << error;
  // Goes from the files to the library only; a number that the library alone holds is not noticed.
  for (const auto& [number, text] : Strings()) EXPECT_EQ(LoadNumberedString(number), text) << number;
  CloseStringLibrary();
}

}  // namespace
