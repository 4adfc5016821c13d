/*
 * Turns the bytes of a parameter file into a ParameterFile record by record, and gives up at the
 * first record that fails a check. The main loop reads a tag and a length, cuts the payload out as
 * a span of its own and hands it to the branch for that tag; tables go on to ReadEntryTable or
 * ReadTypeTable. The atom types have to come before the tables, whose indices and counts are
 * checked against them. Tables by type are decoded into vectors, while the values of entry tables
 * stay in the raw bytes, which EntryValues decodes on access and keeps alive through a shared
 * owner.
 */
#include "engine/mm/parameter_file.h"

#include <cstring>
#include <stdexcept>

#include "protocol/wire/parameter_lines.h"

namespace engine::mm {

// The file is little-endian, and its values are read in place.
static_assert(std::endian::native == std::endian::little, "parameter files are read on little-endian hosts");

namespace {

using EntryShape = protocol::wire::ParameterEntryShape;

const EntryShape* FindShape(int32_t tag) { return protocol::wire::FindParameterEntryShape(tag); }

// A cursor over bytes it does not own. Its position must never pass the end, because left()
// subtracts unsigned numbers and would wrap to a huge size. A read that fails changes neither the
// position nor the output.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t left() const { return bytes_.size() - pos_; }
  bool Int(int32_t* v) {
    if (left() < 4) return false;
    std::memcpy(v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool Double(double* v) {
    if (left() < 8) return false;
    // Copied rather than read through a double pointer, since a real need not lie on an eight-byte
    // boundary: the first one behind a four-byte count starts at offset 4.
    std::memcpy(v, bytes_.data() + pos_, 8);
    pos_ += 8;
    return true;
  }
  size_t pos() const { return pos_; }
  // Makes no check of its own, so the caller must already know that n bytes are left.
  void Skip(size_t n) { pos_ += n; }
  bool Bytes(size_t n, const uint8_t** p) {
    if (left() < n) return false;
    *p = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

std::string TagText(int32_t tag) { return "record " + std::to_string(tag); }

// The payload holds the entry count, the type columns one after another, the term counts (Fourier
// only), the value columns, and the periodicities (Fourier only). Once the length is matched to
// the count no later read can run short, which is why their results are ignored. A failure can
// leave the table half filled; the caller then drops the whole file.
bool ReadEntryTable(const EntryShape& shape, std::span<const uint8_t> payload, int32_t typeCount,
                    const std::shared_ptr<const void>& owner, EntryTable* table, std::string* error) {
  Reader r(payload);
  int32_t n = 0;
  if (!r.Int(&n) || n < 0) {
    *error = TagText(shape.tag) + ": no entry count";
    return false;
  }
  // A Fourier table of 4 type and 2 value columns takes 16 + 16 + 8 = 40 bytes an entry, the last
  // 8 for its term count and periodicity, so 3 entries need exactly 120 bytes behind the count.
  const size_t perEntry = 4u * shape.typeColumns + 8u * shape.valueColumns + (shape.fourier ? 8u : 0u);
  if (r.left() != perEntry * static_cast<size_t>(n)) {
    *error = TagText(shape.tag) + ": its length does not match its " + std::to_string(n) + " entries";
    return false;
  }
  table->typeColumns = shape.typeColumns;
  table->valueColumns = shape.valueColumns;
  table->fourier = shape.fourier;
  table->types.assign(n, {-1, -1, -1, -1});
  for (int32_t c = 0; c < shape.typeColumns; ++c) {
    for (int32_t e = 0; e < n; ++e) {
      int32_t t = 0;
      r.Int(&t);
      if (t < 0 || t >= typeCount) {
        *error = TagText(shape.tag) + ": entry " + std::to_string(e + 1) + " names type index " +
                 std::to_string(t) + " outside the " + std::to_string(typeCount) + " atom types";
        return false;
      }
      table->types[e][c] = t;
    }
  }
  if (shape.fourier) {
    table->termCounts.resize(n);
    for (int32_t e = 0; e < n; ++e) r.Int(&table->termCounts[e]);
  }
  // Stores a pointer to the first value and a share in the owner, so the payload must lie in
  // memory that the owner keeps.
  table->values = EntryValues(owner, payload.data() + r.pos(), static_cast<size_t>(n), shape.valueColumns);
  // The values were not read through the cursor, so it has to be moved over them to reach the
  // periodicities.
  r.Skip(8u * shape.valueColumns * static_cast<size_t>(n));
  if (shape.fourier) {
    table->periodicity.resize(n);
    for (int32_t e = 0; e < n; ++e) r.Int(&table->periodicity[e]);
  }
  return true;
}

// The number of columns is not stored but follows from the length: with 10 types a column is 80
// bytes, so 160 bytes behind the count make two columns. Refusing a count of zero also keeps the
// column size from being a zero divisor.
bool ReadTypeTable(int32_t tag, std::span<const uint8_t> payload, int32_t typeCount, TypeTable* table,
                   std::string* error) {
  Reader r(payload);
  int32_t c = 0;
  if (!r.Int(&c) || c != typeCount || c <= 0) {
    *error = TagText(tag) + ": its type count does not match the " + std::to_string(typeCount) + " atom types";
    return false;
  }
  const size_t column = 8u * static_cast<size_t>(c);
  if (r.left() == 0 || r.left() % column != 0 || r.left() / column > 3) {
    *error = TagText(tag) + ": its length is not one to three columns of " + std::to_string(c) + " values";
    return false;
  }
  const size_t f = r.left() / column;
  if ((tag == kTagAtomVdw14 || tag == kTagOrvAtomVdw || tag == kTagOrvFormalCharges) && f != 2) {
    *error = TagText(tag) + ": two value columns expected";
    return false;
  }
  table->columns.assign(f, std::vector<double>(c, 0.0));
  for (size_t k = 0; k < f; ++k) {
    for (int32_t t = 0; t < c; ++t) r.Double(&table->columns[k][t]);
  }
  return true;
}

}  // namespace

// With 3 entries, entry 1 starts at byte 8 and its columns lie 24 bytes apart, so its column 1 is
// at byte 32.
EntryValues::EntryValues(std::shared_ptr<const void> owner, const uint8_t* columnMajor, size_t count, int32_t columns)
    : owner_(std::move(owner)), file_(columnMajor), count_(count), columns_(columns) {}

double EntryValues::Row::at(size_t column) const {
  if (column >= size()) throw std::out_of_range("parameter table column " + std::to_string(column));
  return (*this)[column];
}

EntryValues::Row::operator std::vector<double>() const {
  std::vector<double> out(size());
  for (size_t c = 0; c < out.size(); ++c) out[c] = (*this)[c];
  return out;
}

EntryValues::Row EntryValues::at(size_t entry) const {
  if (entry >= count_) throw std::out_of_range("parameter table entry " + std::to_string(entry));
  return (*this)[entry];
}

// Rows returned earlier hold raw pointers into the file's bytes or into rows_, so none may be used
// after this call.
void EntryValues::push_back(const std::vector<double>& row) {
  if (file_ != nullptr) {
    // A table read from a file takes rows as a table of its own from now on.
    std::vector<double> rows;
    rows.reserve((count_ + 1) * static_cast<size_t>(columns_));
    for (size_t e = 0; e < count_; ++e) {
      for (int32_t c = 0; c < columns_; ++c) rows.push_back((*this)[e][static_cast<size_t>(c)]);
    }
    // The copy above still read through file_ and the owner's bytes, so both are let go only after
    // it is complete; from here operator[] reads rows_.
    rows_ = std::move(rows);
    file_ = nullptr;
    owner_.reset();
  }
  // An empty table takes the width of the row it is given, also when it came from a file with zero
  // entries.
  if (count_ == 0) columns_ = static_cast<int32_t>(row.size());
  if (row.size() != static_cast<size_t>(columns_))
    throw std::invalid_argument("a parameter table row of " + std::to_string(row.size()) + " values where its rows have " +
                                std::to_string(columns_));
  rows_.insert(rows_.end(), row.begin(), row.end());
  ++count_;
}

const EntryTable* ParameterFile::Entries(int32_t tag) const {
  auto it = entries.find(tag);
  return it == entries.end() ? nullptr : &it->second;
}

const TypeTable* ParameterFile::ByType(int32_t tag) const {
  auto it = byType.find(tag);
  return it == byType.end() ? nullptr : &it->second;
}

std::string ParameterFile::TypeName(int32_t type) const {
  if (type >= 0 && type < static_cast<int32_t>(typeNames.size())) return typeNames[type];
  return "#" + std::to_string(type);
}

// The copy serves both as the bytes to parse and as their owner, so the caller may free its buffer
// afterwards.
std::optional<ParameterFile> ReadParameterFile(std::span<const uint8_t> bytes, std::string* error) {
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  return ReadParameterFile(copy, *copy, error);
}

std::optional<ParameterFile> ReadParameterFile(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes,
                                               std::string* error) {
  std::string scratch;
  // The helpers write to `error` without testing it, so a null one is pointed at a local string.
  if (error == nullptr) error = &scratch;
  ParameterFile file;
  Reader r(bytes);
  bool started = false;
  while (true) {
    int32_t tag = 0, length = 0;
    if (!r.Int(&tag) || !r.Int(&length)) {
      *error = "the parameter file ends without its end record";
      return std::nullopt;
    }
    if (!started) {
      if (tag != kTagStart || length != 8) {
        *error = "the parameter file does not begin with its start record";
        return std::nullopt;
      }
      started = true;
      continue;
    }
    // Nothing behind the end record is read, and its length is not looked at.
    if (tag == kTagEnd) break;
    if (length < 0 || static_cast<size_t>(length) > r.left()) {
      *error = TagText(tag) + ": its length " + std::to_string(length) + " runs past the end of the file";
      return std::nullopt;
    }
    const uint8_t* p = nullptr;
    // Moves the outer reader over the whole payload first, so it stands at the next record
    // whatever the branch below reads, even if no branch takes the tag.
    r.Bytes(static_cast<size_t>(length), &p);
    std::span<const uint8_t> payload(p, static_cast<size_t>(length));
    Reader pr(payload);
    if (tag == kTagKind || tag == kTagAtomVdwFormat || tag == kTagPairVdwFormat) {
      int32_t v = 0;
      if (length != 4 || !pr.Int(&v)) {
        *error = TagText(tag) + ": one integer expected";
        return std::nullopt;
      }
      if (tag == kTagKind) {
        if (v < 0 || v > 6) {
          *error = "force-field kind " + std::to_string(v) + " is not one of 0-6";
          return std::nullopt;
        }
        file.kind = v;
      } else if (v < kVdwRStarEpsilon || v > kVdwAijBij) {
        *error = TagText(tag) + ": unknown van der Waals format " + std::to_string(v);
        return std::nullopt;
      } else if (tag == kTagAtomVdwFormat) {
        file.atomVdwFormat = v;
      } else {
        file.pairVdwFormat = v;
      }
    } else if (tag == kTagAtomTypes) {
      int32_t c = 0;
      // A type needs 8 bytes of mass and 5 of name. Dividing by 13 bounds the count before
      // anything is allocated: 30 bytes left allow at most 2 types.
      if (!pr.Int(&c) || c < 1 || static_cast<size_t>(c) > pr.left() / 13) {
        *error = TagText(tag) + ": bad atom-type count";
        return std::nullopt;
      }
      file.masses.resize(c);
      for (int32_t i = 0; i < c; ++i) pr.Double(&file.masses[i]);
      const size_t names = 5u * static_cast<size_t>(c);
      // One to four bytes of padding follow the names and bring the payload to a multiple of 4: 3
      // names take 15 bytes and need 16, while 4 names take 20 and need 24.
      if (pr.left() < names + 1 || pr.left() > names + 4 || (4 + 8 * static_cast<size_t>(c) + pr.left()) % 4) {
        *error = TagText(tag) + ": the names area does not hold " + std::to_string(c) + " names";
        return std::nullopt;
      }
      const uint8_t* n = nullptr;
      pr.Bytes(names, &n);
      file.typeNames.resize(c);
      for (int32_t i = 0; i < c; ++i) {
        const char* s = reinterpret_cast<const char*>(n + 5 * i);
        // A name that fills all five bytes has no terminator, so the length is capped at 5.
        file.typeNames[i] = std::string(s, strnlen(s, 5));
      }
    } else if (tag == kTagOrvCubicStretch) {
      double v = 0;
      if (length != 8 || !pr.Double(&v)) {
        *error = TagText(tag) + ": one real expected";
        return std::nullopt;
      }
      file.cubicStretch = v;
    } else if (tag == kTagAtomVdw || tag == kTagAtomVdw14 || tag == kTagOrvAtomVdw || tag == kTagOrvFormalCharges) {
      if (file.masses.empty()) {
        *error = TagText(tag) + " comes before the atom types";
        return std::nullopt;
      }
      if (!ReadTypeTable(tag, payload, file.typeCount(), &file.byType[tag], error)) return std::nullopt;
    } else if (tag == kTagBondedEquivalents) {
      int32_t c = 0;
      if (file.masses.empty() || !pr.Int(&c) || c != file.typeCount() || pr.left() != 4u * static_cast<size_t>(c)) {
        *error = TagText(tag) + ": one type index per atom type expected";
        return std::nullopt;
      }
      file.bondedAs.resize(c);
      for (int32_t t = 0; t < c; ++t) {
        pr.Int(&file.bondedAs[t]);
        if (file.bondedAs[t] < 0 || file.bondedAs[t] >= c) {
          *error = TagText(tag) + ": type " + std::to_string(t) + " names no type of the set";
          return std::nullopt;
        }
      }
    } else if (const EntryShape* shape = FindShape(tag)) {
      if (file.masses.empty()) {
        *error = TagText(tag) + " comes before the atom types";
        return std::nullopt;
      }
      // A repeated tag is read into the same map slot, so the later table replaces the earlier
      // one.
      if (!ReadEntryTable(*shape, payload, file.typeCount(), owner, &file.entries[tag], error)) return std::nullopt;
    }
    // Records of other tags are skipped: a later workbench may send more.
  }
  // Tested after the loop because the kind record may stand anywhere after the start; -1 is the
  // value it has until then.
  if (file.kind < 0) {
    *error = "the parameter file names no force-field kind";
    return std::nullopt;
  }
  // Kind 6 alone may come without atom types, and then without tables too, since the table
  // branches above refuse to run before the atom types.
  if (file.masses.empty() && file.kind != 6) {
    *error = "the parameter file holds no atom types";
    return std::nullopt;
  }
  return file;
}

}  // namespace engine::mm
