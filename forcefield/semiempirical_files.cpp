/*
 * Reads and rewrites text files of numeric parameters kept per element or per atom type, and
 * registers new Zandor sets. A file is loaded whole and split into words by WordReader, which
 * skips comment lines and raises an error naming the path and entry when a field is not a number.
 * The writers read through the same reader, rebuild the text with the changed entry put in, and
 * replace the file in one step. Zandor functions first turn a set index into a file name through
 * the registry; the element files get theirs from the catalogue's list for the method.
 */
#include "forcefield/semiempirical_files.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "platform/registry/registry.h"

namespace forcefield {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// The white-space separated words of a text, with the number of the entry
// being read for messages.
class WordReader {
 public:
  // Takes its own copy of the text, so a caller may go on using the original, as
  // WriteZandorParameters does for the comment lines.
  WordReader(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}
  // Skips blanks and comment lines before testing, so a file that ends in either does not start
  // one more, empty entry. This moves the position but loses no word.
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }
  // Returns an empty string at the end of the text; Number and Integer turn that into an error,
  // which is how an entry cut short is noticed.
  std::string Word() {
    SkipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    return text_.substr(start, at_ - start);
  }
  double Number(int32_t entry) {
    const std::string w = Word();
    double value = 0;
    auto result = std::from_chars(w.data(), w.data() + w.size(), value);
    // The whole word must be used up: "1.5x" stops at the x and raises, as does a leading "+",
    // which from_chars does not accept.
    if (w.empty() || result.ec != std::errc() || result.ptr != w.data() + w.size())
      RaiseError(kErrSemiEmpiricalField, path_.c_str(), entry);
    return value;
  }
  // Takes whole numbers only: "6.0" raises, because parsing stops at the point.
  int64_t Integer(int32_t entry) {
    const std::string w = Word();
    int64_t value = 0;
    auto result = std::from_chars(w.data(), w.data() + w.size(), value);
    if (w.empty() || result.ec != std::errc() || result.ptr != w.data() + w.size())
      RaiseError(kErrSemiEmpiricalField, path_.c_str(), entry);
    return value;
  }

 private:
  // Loops because a comment may be followed by blanks or by another comment. The inner scan stops
  // on the line end, so the next pass takes it as a blank and the line after it can again be
  // recognised as a comment. A ';' further along a line belongs to a word.
  void SkipBlanks() {
    for (;;) {
      while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
      // A line that begins with ';' is a comment.
      if (at_ < text_.size() && text_[at_] == ';' && (at_ == 0 || text_[at_ - 1] == '\n')) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        continue;
      }
      return;
    }
  }
  std::string text_;
  std::string path_;
  size_t at_ = 0;
};

std::string ReadText(const std::string& path, int32_t missingError) {
  std::string text;
  if (!platform::ReadRegularFile(path, &text)) RaiseError(missingError, path.c_str());
  return text;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double, so
// rewriting a file does not drift its values. That takes at most 24 characters, and as no
// terminating zero is written the length comes from result.ptr.
std::string ExactText(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string FileNameOf(int32_t nameId) { return ForceFieldFileName(nameId); }

// Writes to the path for writing, which may differ from the one the text was read from.
void WriteOrRaise(const std::string& fileName, const std::string& text) {
  const std::string path = ForceFieldWritePath(fileName);
  std::string error;
  if (!platform::WriteFileAtomically(path, text, &error)) RaiseError(kErrTableWrite, path.c_str(), error.c_str());
}

// An empty set name gives the parent key, which holds the "CustomNames" list; a set's own key lies
// below it.
std::string ZandorKeyPath(const std::string& set) {
  return std::string(kSettingsRootKey) + "\\zandor" + (set.empty() ? "" : "\\" + set);
}

std::string CurrentZandorFile() { return GetZandorSetFile(GetCurrentParameterSet(kForceFieldZandor)); }

// The comment lines of a text, each with its line end.
std::string CommentLines(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty() && line[0] == ';') out += line + "\n";
  return out;
}

}  // namespace

std::string CurrentZandorSetFile() { return CurrentZandorFile(); }

// Gives "CL" for the symbol "Cl". A number without a symbol gives an empty string, and so does a
// table index of 0, since only indexes above 0 count as a type.
std::string ZandorTypeOfElement(int32_t atomicNumber) {
  const char* symbol = GetElementSymbol(atomicNumber);
  if (symbol == nullptr || *symbol == 0) return "";
  std::string name = symbol;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return FindAtomTypeIndex(kForceFieldZandor, name.c_str()) > 0 ? name : std::string();
}

// Entries are numbered from 1 for messages, comments not counted. A type named twice gives two
// entries.
std::vector<ZandorEntry> ReadZandorEntries(const std::string& fileName) {
  const std::string path = ForceFieldFilePath(fileName);
  WordReader words(ReadText(path, kErrBadFileName), path);
  std::vector<ZandorEntry> entries;
  for (int32_t entry = 1; !words.AtEnd(); ++entry) {
    ZandorEntry e;
    e.typeName = words.Word();
    for (double& v : e.values) v = words.Number(entry);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::span<const SemiEmpiricalFile> SemiEmpiricalFilesOf(int32_t method) {
  return protocol::catalogue::SemiEmpiricalFiles(method);
}

// Sets `found` before any file is read, so the flag does not tell whether an entry matched. The
// catalogue's values per line must not exceed kMaxSemiEmpiricalValues, the size of the arrays
// filled here.
void ReadSemiEmpiricalParameters(int32_t method, int32_t atomicNumber, ElementParameterRecord* record) {
  record->atomicNumber = atomicNumber;
  record->found = true;
  const std::span<const SemiEmpiricalFile> files = SemiEmpiricalFilesOf(method);
  for (size_t f = 0; f < files.size(); ++f) {
    const SemiEmpiricalFile& file = files[f];
    const std::string path = ForceFieldFilePath(FileNameOf(file.nameText));
    // Read before the pair test, so a missing pair file raises the open error too.
    WordReader words(ReadText(path, kErrOpenFile), path);
    if (file.pairs) continue;  // read past, never used
    const int32_t entries = file.entries * file.lines;
    for (int32_t entry = 1; entry <= entries && !words.AtEnd(); ++entry) {
      const int64_t number = words.Integer(entry);
      double values[kMaxSemiEmpiricalValues];
      // The values are read before the number is compared, because the reader must get past them
      // to reach the next entry.
      for (int32_t v = 0; v < file.values; ++v) values[v] = words.Number(entry);
      if (number != atomicNumber) continue;
      // The position in the method's list picks the array; a third or later file is still parsed
      // up to the element but its values go nowhere.
      double* target = f == 0 ? record->first : f == 1 ? record->second : nullptr;
      if (target != nullptr)
        for (int32_t v = 0; v < file.values; ++v) target[v] = values[v];
      break;
    }
  }
}

// An element that a file lacks is not added to it. The parameter set is compiled last, after both
// files have been replaced.
void WriteSemiEmpiricalParameters(int32_t method, const ElementParameterRecord& record) {
  const std::span<const SemiEmpiricalFile> files = SemiEmpiricalFilesOf(method);
  for (size_t f = 0; f < files.size() && f < 2; ++f) {
    const SemiEmpiricalFile& file = files[f];
    if (file.pairs) continue;
    const std::string name = FileNameOf(file.nameText);
    const std::string path = ForceFieldFilePath(name);
    WordReader words(ReadText(path, kErrOpenFile), path);
    std::string out;
    const double* mine = f == 0 ? record.first : record.second;
    for (int32_t entry = 1; !words.AtEnd(); ++entry) {
      const int64_t number = words.Integer(entry);
      out += std::to_string(number);
      for (int32_t v = 0; v < file.values; ++v) {
        // Read even when the record's value replaces it, to keep the reader in step with the
        // fields.
        const double read = words.Number(entry);
        out += " " + ExactText(number == record.atomicNumber ? mine[v] : read);
      }
      out += "\n";
    }
    WriteOrRaise(name, out);
  }
  CompileCurrentParameterSet();
}

// `order` decides the layout of `values` only; `pairs` is filled either way. Words after the last
// expected entry are not looked at.
SemiEmpiricalBlock ReadSemiEmpiricalBlock(int32_t method, SemiEmpiricalOrder order) {
  SemiEmpiricalBlock block;
  std::vector<std::vector<double>> perFile;
  const std::span<const SemiEmpiricalFile> files = SemiEmpiricalFilesOf(method);
  for (const SemiEmpiricalFile& file : files) {
    const std::string path = ForceFieldFilePath(FileNameOf(file.nameText));
    WordReader words(ReadText(path, kErrOpenFile), path);
    if (file.pairs) {
      // Unlike the element files, a pair file may hold fewer entries than the catalogue states;
      // reading just stops at its end.
      for (int32_t entry = 1; entry <= file.entries && !words.AtEnd(); ++entry) {
        block.pairs.push_back(static_cast<double>(words.Integer(entry)));
        block.pairs.push_back(static_cast<double>(words.Integer(entry)));
        block.pairs.push_back(words.Number(entry));
        block.pairs.push_back(words.Number(entry));
      }
      continue;
    }
    std::vector<double> values;
    values.reserve(static_cast<size_t>(file.entries) * file.lines * file.values);
    int32_t entry = 0;
    for (int32_t element = 1; element <= file.entries; ++element) {
      for (int32_t line = 0; line < file.lines; ++line) {
        // Counts lines, not elements: with two lines per element, the second line of element 3 is
        // entry 6 in a message.
        ++entry;
        // The end is tested first, so an early end and a wrong element number raise the same error
        // with this entry's number.
        if (words.AtEnd() || words.Integer(entry) != element) RaiseError(kErrSemiEmpiricalField, path.c_str(), entry);
        for (int32_t v = 0; v < file.values; ++v) values.push_back(words.Number(entry));
      }
    }
    perFile.push_back(std::move(values));
  }
  if (order == SemiEmpiricalOrder::FileMajor) {
    for (const std::vector<double>& values : perFile) block.values.insert(block.values.end(), values.begin(), values.end());
    return block;
  }
  // Pair files are skipped here just as they were when perFile was filled, so widths[f] belongs to
  // perFile[f]. The element count is taken from the last element file and used for all, so the
  // files must cover the same number of elements.
  std::vector<int32_t> widths;
  int32_t elements = 0;
  for (const SemiEmpiricalFile& file : files) {
    if (file.pairs) continue;
    widths.push_back(file.values * file.lines);
    elements = file.entries;
  }
  for (int32_t element = 0; element < elements; ++element)
    for (size_t f = 0; f < perFile.size(); ++f) {
      // An element's values lie together in its file: with 7 values on 2 lines the width is 14,
      // and the third element (index 2) starts at 28.
      auto first = perFile[f].begin() + static_cast<ptrdiff_t>(element) * widths[f];
      block.values.insert(block.values.end(), first, first + widths[f]);
    }
  return block;
}

// An index out of range, a missing key and an empty setting all give the default name, so the
// result is never empty.
std::string GetZandorSetFile(int32_t index) {
  const std::vector<std::string> names = ListParameterSetNames(kForceFieldZandor);
  std::string file = "default.abp";
  if (index < 0 || index >= static_cast<int32_t>(names.size())) return file;
  RegistryKey key = RegistryKey::Open(RegistryRoot::CurrentUser, ZandorKeyPath(names[static_cast<size_t>(index)]));
  std::string text;
  if (key.IsOpen() && key.QueryString("ABPFile", &text) && !text.empty()) file = text;
  return file;
}

// Blank lines count as well: 2 comment lines and 5 others give 4, and an empty file gives -1.
int32_t CountParameterFileLines(const std::string& path) {
  std::istringstream in(ReadText(path, kErrBadFileName));
  std::string line;
  int32_t count = 0;
  while (std::getline(in, line))
    if (line.empty() || line[0] != ';') ++count;
  return count - 1;
}

// The first entry with exactly this name, case included, wins. Without one, `found` is false and
// the record's values stay as they were.
void ReadZandorParameters(ZandorParameterRecord* record) {
  record->found = false;
  const std::string path = ForceFieldFilePath(CurrentZandorFile());
  WordReader words(ReadText(path, kErrBadFileName), path);
  for (int32_t entry = 1; !words.AtEnd(); ++entry) {
    const std::string name = words.Word();
    double values[kZandorValues];
    for (double& v : values) v = words.Number(entry);
    if (name != record->typeName) continue;
    for (int32_t v = 0; v < kZandorValues; ++v) record->values[v] = values[v];
    record->found = true;
    return;
  }
}

// Every entry of the type gets the new values if the name occurs more than once. Comment lines
// from further down move to the top, and fields end up separated by single blanks. The type name
// must be one word without blanks, or the file would not read back.
void WriteZandorParameters(const ZandorParameterRecord& record) {
  const std::string name = CurrentZandorFile();
  const std::string path = ForceFieldFilePath(name);
  const std::string text = ReadText(path, kErrBadFileName);
  WordReader words(text, path);
  // The comment lines (the set's source, its columns) are kept, first.
  std::string out = CommentLines(text);
  bool matched = false;
  for (int32_t entry = 1; !words.AtEnd(); ++entry) {
    const std::string type = words.Word();
    const bool mine = type == record.typeName;
    matched = matched || mine;
    out += type;
    for (int32_t v = 0; v < kZandorValues; ++v) {
      const double read = words.Number(entry);
      out += " " + ExactText(mine ? record.values[v] : read);
    }
    out += "\n";
  }
  if (!matched) {
    out += record.typeName;
    for (double v : record.values) out += " " + ExactText(v);
    out += "\n";
  }
  WriteOrRaise(name, out);
}

// Registers the name and its file first, then reloads the names, and copies the file last. An
// empty name does nothing.
void CreateZandorSetCopy(const std::string& sourceFile, const std::string& newName) {
  if (newName.empty()) return;
  RegistryKey names = RegistryKey::Create(RegistryRoot::CurrentUser, ZandorKeyPath(""));
  std::string list = GetParameterSetNames(kForceFieldZandor);
  // Appends to a comma-separated list: "a,b" and "c" give "a,b,c", while an empty list gets no
  // leading comma.
  list += (list.empty() ? "" : ",") + newName;
  if (!names.IsOpen() || !names.SetString("CustomNames", list))
    ShowErrorText("Unable to create registry key = %s", newName.c_str());
  const std::string copy = newName + ".abp";
  RegistryKey set = RegistryKey::Create(RegistryRoot::CurrentUser, ZandorKeyPath(newName));
  if (!set.IsOpen() || !set.SetString("ABPFile", copy)) ShowErrorText("Unable to create registry value = %s", "ABPFile");
  ReloadParameterSetNames(kForceFieldZandor);
  const std::string target = ForceFieldWritePath(copy);
  // Keeps a file left under this name, with any changes made to it, as the new set's parameters.
  if (FileExists(target.c_str())) return;
  std::ifstream in(ForceFieldFilePath(sourceFile), std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  platform::WriteFileAtomically(target, text);
}

}  // namespace forcefield
