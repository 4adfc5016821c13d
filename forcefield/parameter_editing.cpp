/*
 * Finds the text-table entry for one to four atom types, and writes a changed entry back. The
 * number of types and the force field select the table, and ShapeOf maps its columns onto the
 * places of an EditParameterRecord; reading and writing both go through that map, so they cannot
 * disagree about column order. Reading stops at the first entry whose names match in either
 * direction. Writing rebuilds the whole file in memory, replaces or appends one line, saves it and
 * then compiles the parameter set again.
 */
#include "forcefield/parameter_editing.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/text_helpers.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace forcefield {

namespace {

// How the fields of a table line map onto the record: the number of type
// columns, then for each value column the record's place (0-3 the values,
// 4 the multiplicity, 5 the periodicity, -1 kept as read).
struct EditShape {
  // Type columns come first on a line, so value column v is field types + v.
  int32_t types = 0;
  std::vector<int32_t> places;
  // Indexed by value column, not by place in the record.
  bool integersAt[8] = {};  // value columns written as whole numbers
};

constexpr int32_t kMultiplicity = 4;
constexpr int32_t kPeriodicity = 5;
constexpr int32_t kKeep = -1;

// An unknown value id gives an empty shape. For a Fourier torsion the line is four types,
// multiplicity, values 0 and 1, periodicity: eight fields.
EditShape ShapeOf(int32_t valueId, const ParameterSetSettings& set) {
  EditShape s;
  switch (valueId) {
    case kValueAtomVdw:
    case kValueOrvAtomVdw:
      s.types = 1;
      s.places = {1, 0};  // RSTAR shows as value 2, EPS as value 1
      // The Slater-Kirkwood format has a third value column that the dialog does not show; it is
      // carried over unchanged.
      if (valueId == kValueAtomVdw && set.atomVdwFormat == kFormatSlaterKirkwood) s.places.push_back(kKeep);
      break;
    case kValueQuadraticStretch: s = {2, {0, 1}, {}}; break;
    case kValueOrvStretch: s = {2, {0, 1, 2, 3}, {}}; break;
    case kValueQuadraticBend: s = {3, {0, 1}, {}}; break;
    case kValueOrvBend: s = {3, {0, 1, 2, 3}, {}}; break;
    case kValueFourierTorsion:
      s = {4, {kMultiplicity, 0, 1, kPeriodicity}, {}};
      s.integersAt[0] = s.integersAt[3] = true;
      break;
    case kValueOrvTorsion: s = {4, {0, 1, 2}, {}}; break;
    default: break;
  }
  return s;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The names of a line match the record's, in order or reversed.
bool NamesMatch(const std::vector<std::string>& fields, const EditParameterRecord& r) {
  // The reversed comparison lets a bond selected as H, C find the line "C H". Case is ignored, and
  // a line with fewer fields than types never matches.
  const int32_t n = r.typeCount;
  if (static_cast<int32_t>(fields.size()) < n) return false;
  bool forward = true;
  bool reverse = true;
  for (int32_t i = 0; i < n; ++i) {
    forward = forward && Upper(fields[static_cast<size_t>(i)]) == Upper(r.typeNames[static_cast<size_t>(i)]);
    reverse = reverse && Upper(fields[static_cast<size_t>(i)]) == Upper(r.typeNames[static_cast<size_t>(n - 1 - i)]);
  }
  return forward || reverse;
}

// Every digit of a value, in the fewest characters that read back the same.
std::string Exact(double value) {
  // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of room.
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The line written for the record: the type names, then the values.
std::string EntryLine(const EditShape& shape, const EditParameterRecord& r, const std::vector<std::string>& oldFields,
                      const std::string& remark) {
  // With an old line, its own type names are reused, which keeps their order and case even if the
  // record matched in reverse. A new line takes the names from the record.
  std::string line;
  char field[64];
  for (int32_t i = 0; i < shape.types; ++i) {
    const std::string& name = static_cast<size_t>(i) < oldFields.size() ? oldFields[static_cast<size_t>(i)]
                                                                         : r.typeNames[static_cast<size_t>(i)];
    // Names are padded to five characters plus a space, so "CT" takes six. Values below are
    // right-aligned in ten, except whole-number columns, which are not padded.
    std::snprintf(field, sizeof field, "%-5s ", name.c_str());
    line += field;
  }
  for (size_t v = 0; v < shape.places.size(); ++v) {
    const int32_t place = shape.places[v];
    std::string text;
    if (place == kMultiplicity) {
      text = std::to_string(r.multiplicity);
    } else if (place == kPeriodicity) {
      text = std::to_string(r.periodicity);
    } else if (place == kKeep) {
      const size_t at = static_cast<size_t>(shape.types) + v;
      // A new line has no old field to keep, so the column gets "0".
      text = at < oldFields.size() ? oldFields[at] : "0";
    } else {
      text = Exact(r.values[place]);
    }
    std::snprintf(field, sizeof field, shape.integersAt[v] ? "%s " : "%10s ", text.c_str());
    line += field;
  }
  line += " " + remark;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The remark of a table line: what follows its fields.
std::string RemarkOf(const std::string& line, size_t fieldCount) {
  // Skips the given number of blank-separated words. With four fields, "C H 340 1.09 old" leaves
  // "old". A line that ends early gives an empty remark, since i never passes its length.
  size_t i = 0;
  for (size_t f = 0; f < fieldCount; ++f) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i, 1000);
}

// Only mode 2 warns about a set without a file for this table; other modes return the empty name
// silently.
std::string TableFile(const ParameterSetSettings& set, int32_t valueId, int mode) {
  const std::string file = GetSettingsFile(set, valueId);
  if (file.empty() && mode == 2) ShowWarning(kErrTableNoFile, ParameterValueName(valueId));
  return file;
}

// Looking up a single atom's entry thus passes over a missing file without a warning.
int ModeOf(int32_t valueId) { return valueId == kValueAtomVdw || valueId == kValueOrvAtomVdw ? 3 : 2; }

}  // namespace

// Returns 0 for any other count, and the callers then stop.
int32_t EditTableValueId(int32_t kind, int32_t atomCount) {
  const bool orvel = kind == kForceFieldOrvel;
  switch (atomCount) {
    case 1: return orvel ? kValueOrvAtomVdw : kValueAtomVdw;
    case 2: return orvel ? kValueOrvStretch : kValueQuadraticStretch;
    case 3: return orvel ? kValueOrvBend : kValueQuadraticBend;
    case 4: return orvel ? kValueOrvTorsion : kValueFourierTorsion;
    default: return 0;
  }
}

// The record's type count and names must be set beforehand. If nothing matches, found stays false
// and the values are left as they were.
void LookUpEditParameters(const ParameterSetSettings& set, EditParameterRecord* r) {
  r->found = false;
  const int32_t valueId = EditTableValueId(set.kind, r->typeCount);
  const std::string file = TableFile(set, valueId, ModeOf(valueId));
  if (valueId == 0 || file.empty()) return;
  const EditShape shape = ShapeOf(valueId, set);
  ParameterTable table;
  table.Open(ForceFieldFilePath(file), set.fileFormat == 1);
  std::vector<std::string> fields;
  int32_t number = 0;
  while (table.NextEntry(&fields)) {
    // Counts entries from 1 for the error message.
    ++number;
    // Checked before the names, so a short line is reported even when it belongs to other types. A
    // quadratic stretch needs 2 + 2 = 4 fields.
    if (static_cast<int32_t>(fields.size()) < shape.types + static_cast<int32_t>(shape.places.size()))
      RaiseError(kErrTableLine, number, table.Path().c_str());
    if (!NamesMatch(fields, *r)) continue;
    for (size_t v = 0; v < shape.places.size(); ++v) {
      double value = 0;
      // Every value column has to be a number, including one whose place is kKeep and which is not
      // stored.
      if (!ParseTableNumber(fields[static_cast<size_t>(shape.types) + v], &value))
        RaiseError(kErrTableLine, number, table.Path().c_str());
      const int32_t place = shape.places[v];
      if (place == kMultiplicity) r->multiplicity = static_cast<int32_t>(value);
      else if (place == kPeriodicity) r->periodicity = static_cast<int32_t>(value);
      else if (place >= 0) r->values[place] = value;
    }
    r->found = true;
    return;
  }
}

void ReadEditParameters(const std::vector<AtomNode*>& atoms, EditParameterRecord* r) {
  const int32_t kind = GetCurrentForceField();
  // Atoms after the fourth are ignored.
  r->typeCount = static_cast<int32_t>(std::min<size_t>(atoms.size(), 4));
  for (int32_t i = 0; i < r->typeCount; ++i)
    r->typeNames[static_cast<size_t>(i)] = GetAtomTypeName(kind, atoms[static_cast<size_t>(i)]->typeIndex);
  const ParameterSetSettings* set = GetCurrentParameterSetSettings(kind);
  r->found = false;
  if (set != nullptr) LookUpEditParameters(*set, r);
}

// Returns false without touching the file when there is no table, the format cannot be edited or
// the write fails.
bool WriteEditParameters(const ParameterSetSettings& set, const EditParameterRecord& r) {
  const int32_t valueId = EditTableValueId(set.kind, r.typeCount);
  const std::string file = TableFile(set, valueId, 2);
  if (valueId == 0 || file.empty()) return false;
  // This format is refused because the code below writes plain text lines.
  if (set.fileFormat == 1) {
    ShowWarning(kErrDbfNotEditable, set.setName.c_str());
    return false;
  }
  const EditShape shape = ShapeOf(valueId, set);
  ParameterTable table;
  table.Open(ForceFieldFilePath(file), false);
  std::string out = table.Heading() + "\n";
  std::vector<std::string> fields;
  std::string line;
  bool matched = false;
  while (table.NextEntry(&fields, &line)) {
    // One set of torsion types can have several lines, one per periodicity, so that must match
    // too. It is field 7: four types, multiplicity, two values, then periodicity. A record with
    // periodicity 3 leaves the line with 2 alone.
    const bool same = NamesMatch(fields, r) &&
                      (valueId != kValueFourierTorsion ||
                       (fields.size() > 7 && std::atoi(fields[7].c_str()) == r.periodicity));
    // After the first replacement, further matching lines are copied as they stand.
    if (!same || matched) {
      out += line + "\n";  // kept exactly as it was
      continue;
    }
    const size_t count = static_cast<size_t>(shape.types) + shape.places.size();
    out += EntryLine(shape, r, fields, RemarkOf(line, count)) + "\n";
    matched = true;
  }
  // With no old fields, the names come from the record and there is no remark.
  if (!matched) out += EntryLine(shape, r, {}, "") + "\n";
  std::string error;
  if (!platform::WriteFileAtomically(ForceFieldWritePath(file), out, &error)) {
    ShowMessageBoxText(0, "can't write new parameters", "Error", 0);
    return false;
  }
  // Done only after a successful write, so that the compiled parameters follow the edited table.
  CompileParameterFile(set);
  return true;
}

}  // namespace forcefield
