/*
 * Finds, reads and parses basis-set text files into element, shell and primitive records.
 * ReadBasisSetFile resolves the path, loads the bytes and hands them to ParseBasisSetText, which
 * passes each line to ReadLine for sorting by kind. One Parse record carries the open element and
 * open shell between lines, so a line's meaning depends on those before it: element, then shell
 * count, then shell, then primitives. Errors are raised from the line that breaks this order. The
 * finished elements are sorted, since lookup is a binary search.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "command/registry_settings.h"
#include "compute/basis/basis_sets.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"

namespace compute {

namespace {

// The order is that of kShellS to kShellSPD, because ParseShellType answers the index itself as
// the type.
constexpr const char* kShellWords[] = {"s", "p", "d", "sp", "spd"};

// The length test comes first because a string_view need not end in a null, and strncasecmp must
// not read past it.
bool StartsWithNoCase(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && strncasecmp(line.data(), word.data(), word.size()) == 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The state of one parse. The two pointers reach into vectors held by `set`, so each push_back
// that may move an element or shell is followed at once by setting them anew.
struct Parse {
  const char* path;
  int32_t line = 0;
  ParsedBasisSet set;
  BasisElement* element = nullptr;
  BasisShell* shell = nullptr;  // the open shell of the current element
};

void RequireElement(Parse& p) {
  if (p.element == nullptr) RaiseError(kErrBasisLineBeforeElement, p.line, p.path);
}

// "shells = 3" has its '=' at index 7 and declares 3. A line without a readable number leaves the
// earlier count as it was, and a negative number becomes 0.
void ReadShellCount(Parse& p, const std::string& line) {
  if (line.size() <= 6) return;
  RequireElement(p);
  // The '=' is sought from the eighth character on, so that a character must
  // stand between the keyword and the '='.
  const size_t equals = line.find('=', 7);
  if (equals == std::string::npos) return;
  long count = 0;
  if (std::sscanf(line.c_str() + equals + 1, "%ld", &count) != 1) return;
  p.element->declaredShells = static_cast<int32_t>(std::clamp<long>(count, 0, INT32_MAX));
}

// The count starts at 0 for a new element, so a shell line that comes before its "shells = n" line
// is refused as one too many. The shell's own number, between the keyword and the bracket, is not
// read.
void OpenShell(Parse& p, const std::string& line) {
  RequireElement(p);
  if (static_cast<int32_t>(p.element->shells.size()) >= p.element->declaredShells)
    RaiseError(kErrBasisTooManyShells, p.line, p.path);
  const size_t bracket = line.size() > 6 ? line.find('[', 6) : std::string::npos;
  char word[64] = {};
  long primitives = 0;
  double scale = 0;
  if (bracket == std::string::npos ||
      std::sscanf(line.c_str() + bracket + 1, "%63s %ld %lf", word, &primitives, &scale) != 3 || primitives < 0 ||
      primitives > INT32_MAX)
    RaiseError(kErrBasisShellLine, p.line, p.path);
  // A word written against the closing bracket ("[s 3 1.0]" has none, but
  // "[sp]" would) is the type without the bracket.
  if (char* close = std::strchr(word, ']')) *close = '\0';
  const int32_t type = ParseShellType(word);
  if (type < 0) RaiseError(kErrBasisShellType, word, p.line, p.path);
  BasisShell shell;
  shell.type = type;
  shell.declaredPrimitives = static_cast<int32_t>(primitives);
  shell.scale = scale;
  p.element->shells.push_back(shell);
  p.shell = &p.element->shells.back();
}

// ReadLine calls this only for a line with a ':'; what follows the colon is ignored. A symbol that
// occurs twice gets a second entry rather than adding to the first.
void OpenElement(Parse& p, const std::string& line) {
  const std::string symbol(Trimmed(std::string_view(line).substr(0, line.find(':'))));
  const int32_t element = FindElementBySymbol(symbol.c_str(), true);
  if (element < 0) RaiseError(kErrBasisElementSymbol, symbol.c_str(), p.line, p.path);
  p.set.elements.push_back(BasisElement{element, 0, {}});
  p.element = &p.set.elements.back();
  // The last element's shell must not take primitives that follow this line, so they are refused
  // until a new shell opens.
  p.shell = nullptr;
}

// The shell type decides how many numbers a line must give. In an sp shell "1 2.94 -0.10 0.16"
// yields four: the number, exponent 2.94, s -0.10 and p 0.16. Too few raise an error, while
// numbers beyond those wanted are ignored.
void ReadPrimitive(Parse& p, const std::string& line) {
  if (p.shell == nullptr) RaiseError(kErrBasisPrimitiveBeforeShell, p.path, p.line);
  BasisShell& shell = *p.shell;
  if (static_cast<int32_t>(shell.primitives.size()) >= shell.declaredPrimitives)
    RaiseError(kErrBasisTooManyPrimitives, p.line, p.path);
  BasisPrimitive primitive;
  int number = 0;
  double a = 0, b = 0, c = 0;
  int wanted = 3;
  int got = 0;
  switch (shell.type) {
    case kShellS:
      got = std::sscanf(line.c_str(), "%d %lf %lf", &number, &primitive.exponent, &primitive.s);
      break;
    case kShellP:
      got = std::sscanf(line.c_str(), "%d %lf %lf", &number, &primitive.exponent, &primitive.p);
      break;
    case kShellD:
      got = std::sscanf(line.c_str(), "%d %lf %lf", &number, &primitive.exponent, &primitive.d);
      break;
    case kShellSP:
      wanted = 4;
      got = std::sscanf(line.c_str(), "%d %lf %lf %lf", &number, &primitive.exponent, &a, &b);
      primitive.s = a;
      primitive.p = b;
      break;
    // Only kShellSPD gets here, since OpenShell refuses words that ParseShellType does not know.
    default:
      wanted = 5;
      got = std::sscanf(line.c_str(), "%d %lf %lf %lf %lf", &number, &primitive.exponent, &a, &b, &c);
      primitive.s = a;
      primitive.p = b;
      primitive.d = c;
      break;
  }
  if (got != wanted) RaiseError(kErrBasisPrimitiveLine, p.line, p.path);
  shell.primitives.push_back(primitive);
}

void ReadLine(Parse& p, const std::string& line) {
  if (line.empty() || line[0] == ';') return;
  // "shells" has to be tested before "shell", which is its prefix and would match the count line
  // too.
  if (StartsWithNoCase(line, "shells")) {
    ReadShellCount(p, line);
  } else if (StartsWithNoCase(line, "shell")) {
    OpenShell(p, line);
  } else if (line.find(':') != std::string::npos) {
    OpenElement(p, line);
  } else {
    ReadPrimitive(p, line);
  }
}

// An empty folder stays empty; adding a '/' to it would turn a relative file name into one at the
// root.
std::string ParameterFolder() {
  std::string folder = GetProgramPaths().parameterFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsReadableFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return file.good();
}

}  // namespace

int32_t ParseShellType(std::string_view word) {
  for (int32_t i = 0; i < 5; ++i) {
    const std::string_view name = kShellWords[i];
    if (word.size() == name.size() && strncasecmp(word.data(), name.data(), name.size()) == 0) return i;
  }
  return -1;
}

// Relies on the order ParseBasisSetText leaves. Of two entries for one element, the one earlier in
// the file is found.
const BasisElement* ParsedBasisSet::Find(int32_t element) const {
  auto at = std::lower_bound(elements.begin(), elements.end(), element,
                             [](const BasisElement& e, int32_t wanted) { return e.element < wanted; });
  return at != elements.end() && at->element == element ? &*at : nullptr;
}

std::unique_ptr<ParsedBasisSet> ParseBasisSetText(std::string_view text, const char* path) {
  Parse p;
  p.path = path;
  // Lines end at LF; a CR before it belongs to the line end, and the last
  // line may have no end at all.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For a last line without LF this steps past the end of the text, which ends the loop.
    at = end + 1;
    ++p.line;
    ReadLine(p, line);
  }
  // A stable sort keeps repeated elements in file order, on which Find's choice between them
  // rests.
  std::stable_sort(p.set.elements.begin(), p.set.elements.end(),
                   [](const BasisElement& a, const BasisElement& b) { return a.element < b.element; });
  return std::make_unique<ParsedBasisSet>(std::move(p.set));
}

std::string BasisSetFilePath(const std::string& fileName) {
  if (!fileName.empty() && fileName[0] == '/') return fileName;
  const std::string inParameters = ParameterFolder() + fileName;
  if (IsReadableFile(inParameters)) return inParameters;
  const std::string shipped = platform::DataFilePath("basis/" + fileName);
  // When neither place has the file, the parameter folder's path is answered, so the open error in
  // ReadBasisSetFile names that one.
  return IsReadableFile(shipped) ? shipped : inParameters;
}

std::unique_ptr<ParsedBasisSet> ReadBasisSetFile(const std::string& fileName) {
  const std::string path = BasisSetFilePath(fileName);
  std::ifstream file(path, std::ios::binary);
  if (!file) RaiseError(kErrBasisFileOpen, path.c_str());
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) RaiseError(kErrBasisFileOpen, path.c_str());
  return ParseBasisSetText(bytes.str(), path.c_str());
}

// The parsed set is dropped at once. The frame is popped after the catch, so both outcomes pass
// through it.
int32_t FuzzBasisSetText(const uint8_t* data, size_t size) {
  ErrorFrame frame;
  int32_t id = 0;
  try {
    ParseBasisSetText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

}  // namespace compute
