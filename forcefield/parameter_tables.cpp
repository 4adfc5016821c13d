// Opening parameter tables, the table readers and the binary parameter file.
#include "forcefield/parameter_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/text_helpers.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "forcefield/parameter_sets.h"
#include "platform/files/atomic_file.h"

namespace forcefield {

namespace {

// Bend angles, torsion phases and improper angles are read in degrees and stored in radians, so
// 180 is written as 3.14159. The kind 0 tables are written without this factor.
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// Splits at runs of white space, so no field is ever empty. A blank line gives no fields at all,
// which the table readers then refuse as too short.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // White space at the end of a line leads here; without the break an empty field would be
    // added.
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// A regular file, whole and bounded (a pipe or a device is refused).
std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  // The caller's own open error id takes precedence when it is set (not 0); otherwise the general
  // one is raised.
  if (!platform::ReadRegularFile(path, &bytes))
    RaiseError(GetFileErrorIds().open != 0 ? GetFileErrorIds().open : kErrOpenFile, path.c_str());
  return bytes;
}

// ---- Writing records ------------------------------------------------------------------------------

void PutI32(std::string* out, int32_t value) {
  // The shifts work on the unsigned value and put the low byte first, so the file is little-endian
  // whatever the host's byte order.
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutF64(std::string* out, double value) {
  // The bit pattern is copied into an integer so that the double can be written low byte first as
  // well, without any loss of precision.
  uint64_t v;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length counts the payload only, not the 8 bytes of tag and length. A payload of one int32
// therefore takes 12 bytes in the file.
void PutRecord(std::string* out, int32_t tag, const std::string& payload) {
  PutI32(out, tag);
  PutI32(out, static_cast<int32_t>(payload.size()));
  out->append(payload);
}

// One entry of a table: type indexes, values, the periodicity.
struct Entry {
  // Unused columns stay 0, which is also the index of "**". Wildcards() thus gives a meaningful
  // count only for entries with four types.
  int32_t types[4] = {0, 0, 0, 0};
  double values[5] = {0, 0, 0, 0, 0};
  int32_t periodicity = 0;
};

// The compile-time type table of the set being compiled (names as read).
struct CompileState {
  // Index 0 is "**" and the file's types follow from 1. WriteAtomTypes fills this list, and every
  // type name in the other tables is looked up in it.
  std::vector<std::string> typeNames;
  // The field behind each type's mass ("" when none), by type index.
  std::vector<std::string> bondedAs;
  bool atomVdwSlaterKirkwood = false;
};

// One state is shared by all writers, so only one set can be compiled at a time.
// BuildParameterFileBytes clears it at the start and CompileParameterFile clears it again at the
// end.
CompileState& C() {
  static CompileState state;
  return state;
}

// The fields a line must have at least: the type names first, then the numbers. Fields beyond
// these are ignored by ReadEntries and picked up later by the ExtendedLines readers.
struct TableShape {
  int32_t types;
  int32_t values;
};

// Reads the entries of a table with `shape`; raises for an unreadable line
// or an unknown type. Answers false when the table is skipped (no file).
bool ReadEntries(const std::string& file, int32_t valueId, int mode, TableShape shape, bool dbf,
                 std::vector<Entry>* entries, std::vector<std::vector<std::string>>* names) {
  // The mode decides what a missing file name means: 1 raises an error, 2 shows a warning and
  // skips the table, and 3 skips it silently.
  if (file.empty()) {
    if (mode == 1) RaiseError(kErrTableNoFile, ParameterValueName(valueId));
    if (mode == 2) ShowWarning(kErrTableNoFile, ParameterValueName(valueId));
    return false;
  }
  ParameterTable table;
  table.Open(ForceFieldFilePath(file), dbf);
  std::vector<std::string> fields;
  // Counts entries, not lines of the file: the first entry behind the heading is number 1 in the
  // messages.
  int32_t number = 0;
  while (table.NextEntry(&fields)) {
    ++number;
    if (static_cast<int32_t>(fields.size()) < shape.types + shape.values)
      RaiseError(kErrTableLine, number, table.Path().c_str());
    Entry e;
    std::vector<std::string> typeNames;
    for (int32_t t = 0; t < shape.types; ++t) {
      const std::string& name = fields[static_cast<size_t>(t)];
      if (name.size() > static_cast<size_t>(kMaxTypeNameLength))
        RaiseError(kErrTypeNameTooLong, name.c_str(), number, table.Path().c_str());
      // The case of a name does not matter here, and "**" resolves to index 0 like any other name
      // because it is the first in the list.
      int32_t index = FindTypeIndexNoCase(C().typeNames, name);
      if (index < 0) RaiseError(kErrTableUnknownType, name.c_str(), number, table.Path().c_str());
      e.types[t] = index;
      // The name is kept as written, since the orientation of four-type terms is decided by the
      // text of the names and not by their indexes.
      typeNames.push_back(name);
    }
    for (int32_t v = 0; v < shape.values; ++v)
      if (!ParseTableNumber(fields[static_cast<size_t>(shape.types + v)], &e.values[v]))
        RaiseError(kErrTableLine, number, table.Path().c_str());
    entries->push_back(e);
    if (names != nullptr) names->push_back(std::move(typeNames));
  }
  return true;
}

// ---- Orientation and sorting of four-type terms --------------------------------------------------

int CompareNames(const std::string& a, const std::string& b) {
  // Byte order with case, so "CT" comes before "Ca". The result is reduced to -1, 0 or 1.
  return std::strcmp(a.c_str(), b.c_str()) < 0 ? -1 : (a == b ? 0 : 1);
}

// A torsion a-b-c-d is the same as d-c-b-a, so one direction is chosen to make equal terms
// comparable. The inner names must ascend; when they are equal, the outer ones must not ascend.
// HC-CT-CT-OS is therefore reversed to OS-CT-CT-HC, while X-CA-CT-Y stays.
bool KeepTorsionAsWritten(const std::vector<std::string>& t) {
  const int c23 = CompareNames(t[1], t[2]);
  return c23 < 0 || (c23 == 0 && CompareNames(t[0], t[3]) >= 0);
}

// The tie rule is the opposite of the torsion one: with equal inner names the outer ones must not
// descend, so HC-CT-CT-OS stays as written.
bool KeepImproperAsWritten(const std::vector<std::string>& t) {
  const int c23 = CompareNames(t[1], t[2]);
  return c23 < 0 || (c23 == 0 && CompareNames(t[0], t[3]) <= 0);
}

// Only the types turn round (1-2-3-4 becomes 4-3-2-1); the values and the periodicity hold for
// both directions.
void Reverse(Entry* e) {
  std::swap(e->types[0], e->types[3]);
  std::swap(e->types[1], e->types[2]);
}

int32_t Wildcards(const Entry& e) {
  int32_t n = 0;
  for (int32_t t : e.types) n += t == 0 ? 1 : 0;
  return n;
}

// Keys in order; answers -1, 0 or 1.
int CompareTorsions(const Entry& a, const Entry& b) {
  // Terms with fewer wildcards come first, so a specific term precedes a general one that would
  // also match.
  if (Wildcards(a) != Wildcards(b)) return Wildcards(a) < Wildcards(b) ? -1 : 1;
  // The two inner types are compared before the outer ones, and the higher type index comes first.
  // Since all type columns are compared before the periodicity, the terms of one torsion end up
  // side by side, which the term counts in WriteTorsionTable rely on.
  for (int col : {1, 2, 0, 3})
    if (a.types[col] != b.types[col]) return a.types[col] > b.types[col] ? -1 : 1;
  if (a.periodicity != b.periodicity) return a.periodicity < b.periodicity ? -1 : 1;
  // The barrier is the last key and the phase is not compared. Two terms that agree in types,
  // periodicity and barrier count as duplicates; with barriers of 0.5 and 0.7 they do not.
  if (a.values[0] != b.values[0]) return a.values[0] < b.values[0] ? -1 : 1;
  return 0;
}

int CompareImpropers(const Entry& a, const Entry& b) {
  // Unlike for torsions, the periodicity is the first key, so terms of the same four types may lie
  // far apart. The quadratic impropers all have 0 here and are ordered by their types alone.
  if (a.periodicity != b.periodicity) return a.periodicity < b.periodicity ? -1 : 1;
  if (Wildcards(a) != Wildcards(b)) return Wildcards(a) < Wildcards(b) ? -1 : 1;
  for (int col : {2, 1, 0, 3})
    if (a.types[col] != b.types[col]) return a.types[col] > b.types[col] ? -1 : 1;
  // The force constant is not compared: two impropers with equal types and periodicity are
  // duplicates even when their constants differ.
  return 0;
}

struct SortContext {
  // Carries the comparison function through the untyped context pointer of HeapSort.
  int (*compare)(const Entry&, const Entry&);
};

void SortEntries(std::vector<Entry>* entries, int (*compare)(const Entry&, const Entry&), const char* prefix) {
  SortContext context{compare};
  HeapSort(
      entries->data(), &context, static_cast<int32_t>(entries->size()),
      [](void* items, void* ctx, int32_t i, int32_t j) -> int {
        Entry* e = static_cast<Entry*>(items);
        // Turns the three-way result into a yes or no: 1 only when entry i belongs strictly before
        // entry j, so equal entries give 0.
        return static_cast<SortContext*>(ctx)->compare(e[i], e[j]) < 0 ? 1 : 0;
      },
      [](void* items, void*, int32_t i, int32_t j) { std::swap(static_cast<Entry*>(items)[i], static_cast<Entry*>(items)[j]); });
  // Equal entries are neighbours after the sort, so one pass over adjacent pairs finds them. They
  // are only reported, not removed; three equal entries give two warnings and all three stay in
  // the table.
  for (size_t i = 1; i < entries->size(); ++i) {
    const Entry& a = (*entries)[i - 1];
    const Entry& b = (*entries)[i];
    if (compare(a, b) == 0) {
      const std::vector<std::string>& n = C().typeNames;
      ShowWarning(kWarnTableDuplicate, prefix, n[static_cast<size_t>(b.types[0])].c_str(),
                  n[static_cast<size_t>(b.types[1])].c_str(), n[static_cast<size_t>(b.types[2])].c_str(),
                  n[static_cast<size_t>(b.types[3])].c_str());
    }
  }
}

// ---- Records ------------------------------------------------------------------------------------------

// An entry table: n, type columns, [term counts], value columns, [periodicity].
std::string EntryTable(const std::vector<Entry>& entries, int32_t types, int32_t values,
                       const std::vector<int32_t>* termCounts, bool periodicity) {
  // The table is stored column by column: all first types, then all second types, and so on. Two
  // torsion terms with four types, counts, two values and a periodicity take 4 + 32 + 8 + 32 + 8 =
  // 84 bytes.
  std::string p;
  PutI32(&p, static_cast<int32_t>(entries.size()));
  for (int32_t t = 0; t < types; ++t)
    for (const Entry& e : entries) PutI32(&p, e.types[t]);
  if (termCounts != nullptr)
    for (int32_t c : *termCounts) PutI32(&p, c);
  for (int32_t v = 0; v < values; ++v)
    for (const Entry& e : entries) PutF64(&p, e.values[v]);
  if (periodicity)
    for (const Entry& e : entries) PutI32(&p, e.periodicity);
  return p;
}

void WritePlainTable(std::string* out, int32_t tag, const std::string& file, int mode, TableShape shape,
                     bool dbf, bool angleInSecond) {
  std::vector<Entry> entries;
  // A record's tag and its value id differ by 9645, so tag 21 gives 9666, the stretch row. A table
  // that is skipped or has no entries leaves no record in the file at all.
  if (!ReadEntries(file, tag + 9645, mode, shape, dbf, &entries, nullptr) || entries.empty()) return;
  // Set for the quadratic bends, whose second value is the equilibrium angle; the first, the force
  // constant, is not converted.
  if (angleInSecond)
    for (Entry& e : entries) e.values[1] *= kDegreesToRadians;
  PutRecord(out, tag, EntryTable(entries, shape.types, shape.values, nullptr, false));
}

void WriteTorsionTable(std::string* out, const std::string& file, bool dbf) {
  constexpr int32_t kTag = 13;
  std::vector<Entry> entries;
  std::vector<std::vector<std::string>> names;
  if (!ReadEntries(file, kTag + 9645, 2, {4, 4}, dbf, &entries, &names) || entries.empty()) return;
  // The four values are a divisor, the barrier, the phase in degrees and the periodicity. A line
  // with 9, 1.4, 0 and 3 becomes the barrier 1.4 / 9 = 0.1556, the phase 0 and the periodicity 3.
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const double mult = e.values[0];
    // Checked before the division, which would otherwise put an infinite or undefined barrier into
    // the file.
    if (mult == 0) RaiseError(kErrTorsionMultZero, mult);
    const double barrier = e.values[1] / mult;
    const double phase = e.values[2] * kDegreesToRadians;
    // The cast cuts off any fraction and keeps the sign, so -2 stays -2.
    e.periodicity = static_cast<int32_t>(e.values[3]);
    e.values[0] = barrier;
    e.values[1] = phase;
    e.values[2] = e.values[3] = 0;
    // This has to happen before the sort: names[i] belongs to entries[i] only as long as both are
    // in file order.
    if (!KeepTorsionAsWritten(names[i])) Reverse(&e);
  }
  SortEntries(&entries, CompareTorsions, "");
  std::vector<int32_t> counts(entries.size(), 1);
  // Runs backwards so that each term can build on the next one. Three terms with the same four
  // types get the counts 3, 2, 1: the number of terms left in the run, the term itself included.
  for (size_t i = entries.size(); i-- > 0;) {
    const bool sameAsNext = i + 1 < entries.size() &&
                            std::memcmp(entries[i].types, entries[i + 1].types, sizeof entries[i].types) == 0;
    counts[i] = sameAsNext ? counts[i + 1] + 1 : 1;
  }
  PutRecord(out, kTag, EntryTable(entries, 4, 2, &counts, true));
}

void WriteImproperTable(std::string* out, int32_t tag, const std::string& file, bool dbf) {
  // Tag 14 holds Fourier terms with a constant, a phase and a periodicity; tag 15 holds quadratic
  // terms with a constant and an angle. Either way the second value is in degrees and is converted
  // below.
  const bool fourier = tag == 14;
  std::vector<Entry> entries;
  std::vector<std::vector<std::string>> names;
  if (!ReadEntries(file, tag + 9645, 2, {4, fourier ? 3 : 2}, dbf, &entries, &names) || entries.empty()) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    e.values[1] *= kDegreesToRadians;
    if (fourier) {
      e.periodicity = static_cast<int32_t>(e.values[2]);
      e.values[2] = 0;
    }
    if (!KeepImproperAsWritten(names[i])) Reverse(&e);
  }
  SortEntries(&entries, CompareImpropers, "improper ");
  if (fourier) {
    // Each Fourier improper is written as a run of one term, even when another entry has the same
    // types.
    std::vector<int32_t> counts(entries.size(), 1);
    PutRecord(out, tag, EntryTable(entries, 4, 2, &counts, true));
  } else {
    PutRecord(out, tag, EntryTable(entries, 4, 2, nullptr, false));
  }
}

void WriteByTypeTable(std::string* out, int32_t tag, const std::string& file, int32_t columns, bool dbf,
                      int32_t formatItem, int32_t formatTag) {
  std::vector<Entry> entries;
  if (!ReadEntries(file, tag + 9645, 3, {1, columns}, dbf, &entries, nullptr) || entries.empty()) return;
  // The format record goes out just ahead of its table, and only when the table has entries; a
  // format without a table is never written.
  if (formatItem != 0) {
    std::string f;
    PutI32(&f, formatItem);
    PutRecord(out, formatTag, f);
  }
  // The record has one row for each type of the set, "**" included, so a type index addresses it
  // directly. Types without a line keep the defaults: 0 in the first column, and 1 in the second
  // and third when there are three columns, otherwise 0.
  const size_t c = C().typeNames.size();
  std::vector<std::vector<double>> cols(static_cast<size_t>(columns), std::vector<double>(c, 0.0));
  if (columns == 3)
    for (size_t k = 1; k < 3; ++k) cols[k].assign(c, 1.0);
  // When a type has several lines, the last one wins.
  for (const Entry& e : entries)
    for (int32_t v = 0; v < columns; ++v) cols[static_cast<size_t>(v)][static_cast<size_t>(e.types[0])] = e.values[v];
  std::string p;
  PutI32(&p, static_cast<int32_t>(c));
  for (const std::vector<double>& col : cols)
    for (double x : col) PutF64(&p, x);
  PutRecord(out, tag, p);
}

// Pairs are written in file order with their types as they stand; they are neither turned nor
// sorted, nor checked for duplicates.
void WritePairTable(std::string* out, int32_t tag, const std::string& file, bool dbf, int32_t formatItem) {
  std::vector<Entry> entries;
  if (!ReadEntries(file, tag + 9645, 3, {2, 2}, dbf, &entries, nullptr) || entries.empty()) return;
  if (formatItem != 0) {
    std::string f;
    PutI32(&f, formatItem);
    PutRecord(out, kParPairVdwFormat, f);
  }
  PutRecord(out, tag, EntryTable(entries, 2, 2, nullptr, false));
}

// Reads the atom-type table of the kind into record 4 and the compile-time
// type table.
void WriteAtomTypes(std::string* out, int32_t kind) {
  // Must run before any other table writer, because the type names it stores are what their lines
  // are resolved against.
  bool dbf = false;
  const std::string file = GetParameterSetFile(kind, &dbf);
  if (file.empty()) RaiseError(kErrTableNoFile, ParameterValueName(kValueAtomTypeMass));
  ParameterTable table;
  table.Open(ForceFieldFilePath(file), dbf);
  // Index 0 is set up here and does not come from the file, so the first type of the file gets
  // index 1.
  std::vector<std::string> names{"**"};
  std::vector<double> masses{1.0};
  std::vector<std::string> bondedAs{""};
  std::vector<std::string> fields;
  int32_t line = 1;
  while (table.NextEntry(&fields)) {
    ++line;
    double mass = 0;
    if (fields.size() < 2 || !ParseTableNumber(fields[1], &mass)) RaiseError(kErrTableLine, line, table.Path().c_str());
    if (fields[0].size() > static_cast<size_t>(kMaxTypeNameLength))
      RaiseError(kErrTypeNameTooLong, fields[0].c_str(), line, table.Path().c_str());
    names.push_back(fields[0]);
    masses.push_back(mass);
    bondedAs.push_back(fields.size() >= 3 ? fields[2] : "");
  }
  // The limit includes "**", so the file itself may hold 255 types; that is the number the message
  // gives.
  if (names.size() > static_cast<size_t>(kMaxAtomTypes))
    RaiseError(kErrTypeTableTooLarge, table.Path().c_str(), kMaxAtomTypes - 1);
  const int32_t c = static_cast<int32_t>(names.size());
  std::string p;
  PutI32(&p, c);
  for (double m : masses) PutF64(&p, m);
  std::string area;
  for (const std::string& n : names) {
    // Each name takes five bytes: up to four characters, filled up with zeros, and a closing zero.
    char entry[5] = {0, 0, 0, 0, 0};
    std::memcpy(entry, n.data(), std::min<size_t>(n.size(), 4));
    area.append(entry, 5);
  }
  // The padding is 1 to 4 bytes and never 0. Three names take 15 bytes and get 1 more, but four
  // names take 20 and get 4 more, making 24. Code that computes the length of this record must
  // follow the same rule.
  const size_t pad = 4 - area.size() % 4;
  area.append(pad, '\0');
  p += area;
  PutRecord(out, kParAtomTypes, p);
  C().typeNames = std::move(names);
  C().bondedAs = std::move(bondedAs);
}

// The bonded equivalents of the types: the field behind a type's mass when it
// names a type of the set (any other text there is a remark).
void WriteBondedEquivalents(std::string* out) {
  // Every type gets a row: the index of its equivalent, or its own index when the text is empty,
  // unknown or "**". If type 5 names type 2, row 5 holds 2 and the others hold their own numbers.
  const std::vector<std::string>& names = C().typeNames;
  std::string p;
  PutI32(&p, static_cast<int32_t>(names.size()));
  bool any = false;
  for (size_t t = 0; t < names.size(); ++t) {
    const int32_t base = t < C().bondedAs.size() && !C().bondedAs[t].empty()
                             ? FindTypeIndexNoCase(names, C().bondedAs[t])
                             : -1;
    any = any || (base > 0 && base != static_cast<int32_t>(t));
    PutI32(&p, base > 0 ? base : static_cast<int32_t>(t));
  }
  // A table that maps every type to itself says nothing, so it is left out.
  if (any) PutRecord(out, kParBondedEquivalents, p);
}

// The lines of an Orvel+ table that carry fields behind those of its shape
// (which the table's own record takes for a remark), as `take` reads them;
// the lines were checked when the table's own record was written.
template <typename Take>
std::vector<Entry> ExtendedLines(const std::string& file, bool dbf, Take take) {
  // The file is opened and read again from the start. Each line begins with a fresh entry, so
  // whatever `take` filled in before it refused a line is dropped with it.
  std::vector<Entry> entries;
  if (file.empty()) return entries;
  ParameterTable table;
  table.Open(ForceFieldFilePath(file), dbf);
  std::vector<std::string> fields;
  while (table.NextEntry(&fields)) {
    Entry e;
    if (take(fields, &e)) entries.push_back(e);
  }
  return entries;
}

// Type indexes of the named fields into the entry's type columns; false when
// one is not a type of the set.
bool NamedTypes(const std::vector<std::string>& fields, std::initializer_list<size_t> named, Entry* e) {
  // Columns are filled in the order of the list, not of the file: with {0, 1, 3, 4} the fourth
  // field lands in the third column. The list may name at most four fields, the size of the
  // entry's type array.
  int32_t column = 0;
  for (size_t field : named) {
    if (field >= fields.size()) return false;
    e->types[column] = FindTypeIndexNoCase(C().typeNames, fields[field]);
    if (e->types[column++] < 0) return false;
  }
  return true;
}

// The out-of-plane lines that name the other two neighbours' types behind
// the constant: the record by neighbours, centre first, then the three
// neighbour types, then the constant.
void WriteOutOfPlaneByNeighbours(std::string* out, const std::string& file, bool dbf) {
  // The line reads two types, the constant, then two more types. NamedTypes comes first in the
  // condition because it proves that field 4, and with it field 2, exists. The same line has also
  // been written to the two-type record 25.
  const std::vector<Entry> entries = ExtendedLines(file, dbf, [](const std::vector<std::string>& f, Entry* e) {
    return NamedTypes(f, {0, 1, 3, 4}, e) && ParseTableNumber(f[2], &e->values[0]);
  });
  if (!entries.empty()) PutRecord(out, kParOrvOutOfPlaneByNeighbours, EntryTable(entries, 4, 1, nullptr, false));
}

// The atom van der Waals lines with a formal charge and its sharing factor
// behind the two values: both by type, as the atom table's record holds its
// columns (types without such a line keep 0).
void WriteFormalCharges(std::string* out, const std::string& file, bool dbf) {
  const std::vector<Entry> entries = ExtendedLines(file, dbf, [](const std::vector<std::string>& f, Entry* e) {
    // Needs the type, the two van der Waals values, the charge and the sharing factor; the size
    // test must come before fields 3 and 4 are read.
    return f.size() >= 5 && NamedTypes(f, {0}, e) && ParseTableNumber(f[3], &e->values[0]) &&
           ParseTableNumber(f[4], &e->values[1]);
  });
  if (entries.empty()) return;
  const size_t c = C().typeNames.size();
  std::vector<double> charge(c, 0.0), sharing(c, 0.0);
  for (const Entry& e : entries) {
    charge[static_cast<size_t>(e.types[0])] = e.values[0];
    sharing[static_cast<size_t>(e.types[0])] = e.values[1];
  }
  std::string p;
  PutI32(&p, static_cast<int32_t>(c));
  for (double x : charge) PutF64(&p, x);
  for (double x : sharing) PutF64(&p, x);
  PutRecord(out, kParOrvFormalCharges, p);
}

// The torsion lines with the ring size 5 behind the constants: the torsions
// of four atoms of one five-membered ring.
void WriteFiveRingTorsions(std::string* out, const std::string& file, bool dbf) {
  const std::vector<Entry> entries = ExtendedLines(file, dbf, [](const std::vector<std::string>& f, Entry* e) {
    // Eight fields: four types, three constants and the ring size, which is compared as text, so
    // "5.0" does not count. These lines also appear in the plain torsion record 27, where the ring
    // size is ignored.
    if (f.size() < 8 || f[7] != "5" || !NamedTypes(f, {0, 1, 2, 3}, e)) return false;
    for (size_t v = 0; v < 3; ++v)
      if (!ParseTableNumber(f[4 + v], &e->values[v])) return false;
    return true;
  });
  if (!entries.empty()) PutRecord(out, kParOrvTorsionRing5, EntryTable(entries, 4, 3, nullptr, false));
}

// The lines with a bond class behind the `values` numbers of their shape
// (`types` type names first): the numbers, then the class, which must be one
// of `classes`. Written as the record `tag` when there are any.
void WriteConjugatedLines(std::string* out, int32_t tag, const std::string& file, bool dbf, size_t types,
                          size_t values, std::initializer_list<const char*> classes) {
  const std::vector<Entry> entries = ExtendedLines(file, dbf, [&](const std::vector<std::string>& f, Entry* e) {
    if (f.size() < types + values + 1) return false;
    const std::string& mark = f[types + values];
    // The class is compared as text with the allowed marks, so an ordinary remark in this place
    // does not select the line.
    if (std::none_of(classes.begin(), classes.end(), [&](const char* c) { return mark == c; })) return false;
    if (types == 2 && !NamedTypes(f, {0, 1}, e)) return false;
    if (types == 3 && !NamedTypes(f, {0, 1, 2}, e)) return false;
    if (types == 4 && !NamedTypes(f, {0, 1, 2, 3}, e)) return false;
    // The loop includes v == values, so the class is stored as a last value column. A stretch line
    // has 2 types, 4 numbers and the class in field 6, giving five values, which is all an entry
    // can hold; `values` must not exceed 4.
    for (size_t v = 0; v <= values; ++v)
      if (!ParseTableNumber(f[types + v], &e->values[v])) return false;
    return true;
  });
  if (!entries.empty())
    PutRecord(out, tag, EntryTable(entries, static_cast<int32_t>(types), static_cast<int32_t>(values) + 1, nullptr,
                                   false));
}

}  // namespace

// ---- Tables ------------------------------------------------------------------------------------------

bool ParseTableNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // The whole text must be a finite number: "1.5x", "nan" and "1e999" are all refused. On failure
  // *value keeps what it had.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The lengths must agree first, so "C" does not match "CT". The first match wins, and -1 means
// there is none.
int32_t FindTypeIndexNoCase(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == name.size() && CompareNoCase(names[i].c_str(), name.c_str(), name.size()) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

void ParameterTable::Open(const std::string& path, bool dbf) {
  path_ = path;
  dbf_ = dbf;
  // Everything from an earlier Open is cleared, so one object can read several tables in turn.
  next_ = 0;
  lines_.clear();
  heading_.clear();
  if (dbf) {
    if (!OpenDbfTable(&table_, path)) RaiseError(kErrOpenFile, path.c_str());
    entryCount_ = table_.RecordCount();
    return;
  }
  const std::string bytes = ReadWholeFile(path);
  int32_t line = 1;
  // The whole text is checked before any line is split, so a binary file is refused with the line
  // number of its first unreadable character.
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') ++line;
    if (!(std::isprint(c) || std::isspace(c))) RaiseError(kErrTableCharacter, line, path.c_str());
  }
  std::vector<std::string> all;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // The last line may lack its line break. If it has one, no further empty line arises: "a\nb\n"
    // gives two lines.
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    // Removes the carriage return of files with Windows line ends.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    all.push_back(std::move(text));
    start = end + 1;
  }
  if (!all.empty()) {
    // The first line is always taken as the heading and never returned as an entry. An empty file
    // has no heading and no entries.
    heading_ = all.front();
    lines_.assign(all.begin() + 1, all.end());
  }
  entryCount_ = static_cast<int32_t>(lines_.size());
}

bool ParameterTable::NextEntry(std::vector<std::string>* fields, std::string* rawLine, int32_t* line) {
  if (next_ >= entryCount_) return false;
  const int32_t index = next_++;
  if (line != nullptr) *line = index + 2;
  if (dbf_) {
    if (!table_.ReadRecordTexts(fields)) return false;
    if (rawLine != nullptr) rawLine->clear();
    return true;
  }
  const std::string& text = lines_[static_cast<size_t>(index)];
  *fields = SplitFields(text);
  if (rawLine != nullptr) *rawLine = text;
  return true;
}

// ---- The binary parameter file ---------------------------------------------------------------------

std::string BuildParameterFileBytes(const ParameterSetSettings& r) {
  std::string out;
  // Types left over from an earlier set would otherwise resolve names that this set does not have.
  C() = CompileState{};
  PutI32(&out, kParStart);
  // The start record states a length of 8 but no payload follows it; ReadParameterFileRecords
  // treats this tag separately for that reason.
  PutI32(&out, 8);
  std::string kind;
  PutI32(&kind, r.kind);
  PutRecord(&out, kParKind, kind);
  WriteAtomTypes(&out, r.kind);
  const bool dbf = r.fileFormat == 1;
  auto file = [&r](int32_t valueId) { return GetSettingsFile(r, valueId); };
  switch (r.kind) {
    case 0: {
      WritePlainTable(&out, 21, file(kValueOrvStretch), 2, {2, 4}, dbf, false);
      std::string cubic;
      // Written even when the stretch table is skipped, as the constant comes from the settings
      // and not from a table.
      PutF64(&cubic, r.optionA);
      PutRecord(&out, 31, cubic);
      WritePlainTable(&out, 25, file(kValueOrvOopBend), 2, {2, 1}, dbf, false);
      WritePlainTable(&out, 22, file(kValueOrvBend), 2, {3, 4}, dbf, false);
      WritePlainTable(&out, 24, file(kValueOrvBend3), 2, {3, 4}, dbf, false);
      WritePlainTable(&out, 23, file(kValueOrvBend4), 2, {3, 4}, dbf, false);
      WritePlainTable(&out, 27, file(kValueOrvTorsion), 2, {4, 3}, dbf, false);
      WritePlainTable(&out, 28, file(kValueOrvTorsion4), 2, {4, 3}, dbf, false);
      WriteByTypeTable(&out, 29, file(kValueOrvAtomVdw), 2, dbf, 0, 0);
      // The pair table holds the combined van der Waals radius and depth of
      // each pair of types (the buffered 14-7 form combines them by a rule of
      // its own, and scales donor-acceptor pairs); without it the engine
      // combines the atom table.
      WritePairTable(&out, 30, file(kValueOrvPairVdw), dbf, 0);
      // The out-of-plane constant of a centre by all three of its neighbours'
      // types, which the two-type record cannot hold.
      WriteOutOfPlaneByNeighbours(&out, file(kValueOrvOopBend), dbf);
      // The torsion constants of four atoms in one five-membered ring.
      WriteFiveRingTorsions(&out, file(kValueOrvTorsion), dbf);
      // The formal charges of charged types and their sharing factors.
      WriteFormalCharges(&out, file(kValueOrvAtomVdw), dbf);
      // The stretches, bends and torsions across single bonds between two
      // atoms of conjugated systems, which have constants of their own.
      WriteConjugatedLines(&out, kParOrvConjugatedStretch, file(kValueOrvStretch), dbf, 2, 4, {"1"});
      WriteConjugatedLines(&out, kParOrvConjugatedBend, file(kValueOrvBend), dbf, 3, 4, {"1", "2", "3"});
      WriteConjugatedLines(&out, kParOrvConjugatedTorsion, file(kValueOrvTorsion), dbf, 4, 3, {"1", "2"});
      break;
    }
    case 1:
    case 3:
    case 4:
      WritePlainTable(&out, 11, file(kValueQuadraticStretch), 2, {2, 2}, dbf, false);
      WritePlainTable(&out, 12, file(kValueQuadraticBend), 2, {3, 2}, dbf, true);
      WriteTorsionTable(&out, file(kValueFourierTorsion), dbf);
      WriteImproperTable(&out, 14, file(kValueFourierImpTorsion), dbf);
      // Only kind 1 has a hydrogen-bond pair table; kinds 3 and 4 share the remaining steps.
      if (r.kind == 1) WritePairTable(&out, 19, file(kValuePairHBond), dbf, 0);
      WriteByTypeTable(&out, 16, file(kValueAtomVdw), r.atomVdwFormat == kFormatSlaterKirkwood ? 3 : 2, dbf,
                       r.atomVdwFormat, kParAtomVdwFormat);
      WritePairTable(&out, 17, file(kValuePairVdw), dbf, r.pairVdwFormat);
      WriteBondedEquivalents(&out);
      break;
    case 2:
    case 5:
      WritePlainTable(&out, 11, file(kValueQuadraticStretch), 2, {2, 2}, dbf, false);
      WritePlainTable(&out, 12, file(kValueQuadraticBend), 2, {3, 2}, dbf, true);
      WriteTorsionTable(&out, file(kValueFourierTorsion), dbf);
      // Kinds 2 and 5 take the quadratic impropers, record 15, where kinds 1, 3 and 4 take the
      // Fourier ones, record 14.
      WriteImproperTable(&out, 15, file(kValueQuadraticImpTorsion), dbf);
      WriteByTypeTable(&out, 16, file(kValueAtomVdw), r.atomVdwFormat == kFormatSlaterKirkwood ? 3 : 2, dbf,
                       r.atomVdwFormat, kParAtomVdwFormat);
      WritePairTable(&out, 17, file(kValuePairVdw), dbf, r.pairVdwFormat);
      WriteByTypeTable(&out, 18, file(kValueAtom14Vdw), 2, dbf, 0, 0);
      if (r.kind == 5) WritePlainTable(&out, 32, file(kValueUreyBradley), 2, {3, 2}, dbf, false);
      WriteBondedEquivalents(&out);
      break;
    // Kind 6 ends up here: its file holds just the start, kind, atom-type and end records.
    default: break;
  }
  PutI32(&out, kParEnd);
  PutI32(&out, 0);
  return out;
}

void CompileParameterFile(const ParameterSetSettings& record) {
  ErrorFrame frame;
  try {
    // All bytes are built before the file is touched, so an error in a table leaves an existing
    // ".par" file as it was. A numbered error ends in the catch below, and the state and the error
    // frame are then cleared just as after a success.
    const std::string bytes = BuildParameterFileBytes(record);
    const std::string path = ForceFieldWritePath(record.setName + ".par");
    std::string error;
    if (!platform::WriteFileAtomically(path, bytes, &error)) RaiseError(kErrTableWrite, path.c_str(), error.c_str());
  } catch (const NumberedError&) {
  }
  C() = CompileState{};
  PopErrorFrame(0);
}

void CompileCurrentParameterSet() {
  const int32_t kind = ComputationSettingsRole()->CurrentForceField();
  ParameterSetSettings* record = GetCurrentParameterSetSettings(kind);
  // Without a record for the current set nothing is compiled and no file is written.
  if (record == nullptr) return;
  CompileParameterFile(*record);
}

std::vector<ParRecord> ReadParameterFileRecords(const std::string& bytes, const std::string& fileName) {
  std::vector<ParRecord> records;
  size_t at = 0;
  // Reads four bytes, low byte first, as PutI32 writes them. It does not check the range itself;
  // the test for 8 remaining bytes covers both calls.
  auto get = [&bytes](size_t i) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    return static_cast<int32_t>(v);
  };
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) RaiseError(kErrParameterFileDamaged, fileName.c_str(), "a record header is cut");
    ParRecord r;
    r.tag = get(at);
    const int32_t length = get(at + 4);
    at += 8;
    // The next record begins right behind this header, so the stated 8 bytes must not be skipped.
    if (r.tag == kParStart) {
      if (length != 8) RaiseError(kErrParameterFileDamaged, fileName.c_str(), "the start record is wrong");
      records.push_back(r);
      continue;
    }
    // The sign is tested first, since a negative length would turn into a huge size_t. Comparing
    // with the bytes that are left, rather than adding to `at`, cannot overflow.
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - at)
      RaiseError(kErrParameterFileDamaged, fileName.c_str(), "a record runs past the end of the file");
    r.payload = bytes.substr(at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    records.push_back(std::move(r));
    // Bytes behind the end record are ignored.
    if (records.back().tag == kParEnd) break;
  }
  // The emptiness test must come first, as front() and back() need an element. A returned list
  // thus always begins with the start record and finishes with the end record.
  if (records.empty() || records.front().tag != kParStart || records.back().tag != kParEnd)
    RaiseError(kErrParameterFileDamaged, fileName.c_str(), "the start or end record is missing");
  return records;
}

}  // namespace forcefield
