/*
 * Writes the system as plain lines of numbers and reads such lines back by way of native text.
 * TranslateCoordinateText first turns the whole stream into records in a string, which
 * ReadCoordinateText then hands to the native reader. The count from ScanNumbers decides what a
 * line means: two numbers give charge and multiplicity, four give an atom, and other counts are
 * passed over.
 */
#include "files/coordinate_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/read_monitor.h"
#include "core/tree_walker.h"
#include "files/file_roles.h"
#include "files/kvn_reader.h"
#include "files/text_stream.h"
#include "lexory/ids.h"
#include "platform/text/format_text.h"

namespace files {

namespace {

// Up to eight numbers at the start of a line, separated by white space; the
// scan stops at the first word that is not a number.
int ScanNumbers(const std::string& line, double* numbers) {
  const char* cursor = line.c_str();
  int count = 0;
  while (count < 8) {
    char* end = nullptr;
    double value = std::strtod(cursor, &end);
    if (end == cursor) break;
    // A number must end at white space or at the line's end, so 1.5x stops the scan uncounted.
    // Words after the numbers do no harm: "6 0 0 1.5 C1" counts four and reads as an atom.
    if (*end != '\0' && std::strchr(" \t\r\n\v\f", *end) == nullptr) break;
    numbers[count++] = value;
    cursor = end;
  }
  return count;
}

// A number of an integer field: truncated, and within the field's range.
int32_t IntegerField(double value, double lowest, double highest, const char* fileName, int32_t line) {
  // Casting a double outside the range of int32_t is undefined, so the test comes first. A value
  // in range loses its fraction: -1.9 gives -1.
  if (!std::isfinite(value) || value < lowest || value > highest)
    RaiseError(kKvnNumberOutOfRange, fileName, line);
  return static_cast<int32_t>(value);
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  platform::AppendFormatV(out, format, args);
  va_end(args);
}

}  // namespace

void WriteCoordinateText(std::FILE* stream, const char* fileName) {
  const char* name = fileName != nullptr ? fileName : "";
  ChargeAndMultiplicity& charge = SystemCharge().Get();
  StreamPrintf(stream, "%d %d\n", charge.TotalCharge(), charge.Multiplicity());
  if (GetStreamError(stream) != 0) RaiseError(kErrWriteFile, name);
  TreeWalker walker;
  BeginWalk(&walker, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&walker)) {
    const AtomNode* atom = static_cast<const AtomNode*>(node);
    // The blanks between the fields keep numbers apart even when one outgrows its width. Three
    // decimals remain: 1.23456 is written as 1.235.
    StreamPrintf(stream, "%4d  %8.3f %8.3f %8.3f  \n", atom->element, atom->point.x, atom->point.y, atom->point.z);
  }
  if (GetStreamError(stream) != 0) RaiseError(kErrWriteFile, name);
}

bool TranslateCoordinateText(std::FILE* stream, const char* fileName, double temperature, ReadMonitor& monitor,
                             std::string* kvnText) {
  const char* name = fileName != nullptr ? fileName : "";
  std::string& out = *kvnText;
  out.clear();
  std::string line;
  int32_t molecules = 0;
  // Comment lines and skipped lines count too, so messages give the true line number.
  for (int32_t number = 1; ReadStreamFullLine(&line, stream, kKvnLineLimit); ++number) {
    if (monitor.Cancelled()) return false;
    if (!line.empty() && line[0] == ';') {
      // A comment line of the native text: it goes to the comment text.
      out += line;
      out += '\n';
      continue;
    }
    double v[8];
    const int count = ScanNumbers(line, v);
    if (count == 2) {
      const int32_t total = IntegerField(v[0], INT32_MIN, INT32_MAX, name, number);
      const int32_t multiplicity = IntegerField(v[1], INT32_MIN, INT32_MAX, name, number);
      AppendFormat(&out, "system %.17g %d %d\n", temperature, total, multiplicity);
    } else if (count == 4) {
      if (!std::isfinite(v[0]) || v[0] < 0 || v[0] >= kElementCount) {
        // The message quotes the element field as the line gives it.
        const size_t start = line.find_first_not_of(" \t");
        // For a field that runs to the line's end this is npos, and the min below cuts the huge
        // difference to 40.
        const size_t end = start == std::string::npos ? start : line.find_first_of(" \t", start);
        const std::string field =
            start == std::string::npos ? std::string() : line.substr(start, std::min<size_t>(end - start, 40));
        RaiseError(kKvnBadElement, field.c_str(), number, name);
      }
      if (!std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3]))
        RaiseError(kKvnNumberOutOfRange, name, number);
      for (int axis = 1; axis <= 3; ++axis)
        if (!IsUsableCoordinate(v[axis])) RaiseError(kErrCoordinateTooLarge, name, number, v[axis], kMaxCoordinate);
      ++molecules;
      // 17 digits carry a double over unchanged. As the first atom, "6 0 0 1.5" becomes mol 1,
      // then atom 1 - 6 ** - 0 0 0 1.5 0, then endmol 1.
      AppendFormat(&out, "mol %d\natom 1 - %d ** - 0 %.17g %.17g %.17g 0\nendmol %d\n", molecules,
                   static_cast<int32_t>(v[0]), v[1], v[2], v[3], molecules);
    }
  }
  if (GetStreamError(stream) != 0) RaiseError(kErrReadFile, name);
  return true;
}

int32_t ReadCoordinateText(std::FILE* stream, const char* fileName, int32_t hide, ReadMonitor& monitor) {
  const char* name = fileName != nullptr ? fileName : "";
  ReadMonitorScope reading(monitor, name);
  std::string text;
  // The native reader starts only once the whole text is translated, so a bad line or a Cancel
  // here adds no atoms.
  if (!TranslateCoordinateText(stream, name, GetSysValue(), monitor, &text)) return 0;
  return ReadKvnFromMemory(text.c_str(), name, hide, monitor);
}

}  // namespace files
