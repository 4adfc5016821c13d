/*
 * Parses a dBASE III image held wholly in memory. OpenDbfTable loads the bytes and hands them to
 * Open, which checks the header and lays out the fields; ReadRecord then cuts one record at a time
 * into typed values, and ReadRecordTexts turns those into strings. Both readers advance the same
 * record counter, so a record taken by one is not seen by the other, and a successful Open sets
 * the counter back to the first record. Header faults end in Fail, which keeps the code and shows
 * a warning.
 */
#include "forcefield/dbf_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/checked_files.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace forcefield {

namespace {

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

}  // namespace

bool DbfTable::Fail(int32_t code) {
  errorCode_ = code;
  ShowWarning(code + kDbfMessageBase, path_.c_str());
  return false;
}

// An empty name, a type of 0 and a negative width or decimals leave that property as it is. A new
// width moves the offsets of all later fields: with widths 10 and 5, field 2 goes from offset 1 to
// 11 and the running length from 1 to 11, then 16.
void DbfTable::SetField(int32_t width, int32_t number, const std::string& name, char type, int32_t decimals) {
  if (number < 1 || number >= static_cast<int32_t>(fields_.size())) {
    Fail(kDbfBadFieldNumber);
    return;
  }
  DbfField& f = fields_[static_cast<size_t>(number)];
  if (!name.empty()) f.name = name;
  if (type != 0) f.type = type;
  if (width >= 0) {
    const int32_t change = width - f.width;
    f.width = width;
    runningLength_ += change;
    for (size_t i = static_cast<size_t>(number) + 1; i < fields_.size(); ++i) fields_[i].offset += change;
  }
  if (decimals >= 0) {
    if (f.type != 'N') {
      Fail(kDbfDecimalsNotNumeric);
      return;
    }
    f.decimals = decimals;
  }
}

bool DbfTable::Open(const std::string& bytes, const std::string& path) {
  bytes_ = bytes;
  path_ = path;
  errorCode_ = 0;
  if (bytes_.size() < 32) return Fail(kDbfTruncated);
  // The top bit of the version byte is masked off, so 0x83 (a table with a memo file) passes as
  // well as 0x03.
  if ((static_cast<unsigned char>(bytes_[0]) & 0x7F) != 3) return Fail(kDbfBadVersion);
  recordCount_ = static_cast<int32_t>(Le(bytes_, 4, 4));
  headerLength_ = static_cast<int32_t>(Le(bytes_, 8, 2));
  recordLength_ = static_cast<int32_t>(Le(bytes_, 10, 2));
  // The division drops the terminator byte: a header of 97 bytes gives 97 / 32 - 1 = 2
  // descriptors.
  const int32_t n = headerLength_ / 32 - 1;
  if (n < 0 || static_cast<size_t>(32 + 32 * n + 1) > bytes_.size()) return Fail(kDbfTruncated);
  fields_.assign(static_cast<size_t>(n) + 1, DbfField{});
  fields_[0] = DbfField{"deleted?", '*', 0, 1, 0};
  runningLength_ = 1;
  for (int32_t i = 1; i <= n; ++i) fields_[static_cast<size_t>(i)].offset = 1;
  for (int32_t i = 1; i <= n; ++i) {
    const size_t at = 32 + 32 * static_cast<size_t>(i - 1);
    std::string name(bytes_.data() + at, 11);
    name = name.substr(0, name.find('\0'));
    const char type = bytes_[at + 11];
    SetField(static_cast<unsigned char>(bytes_[at + 16]), i, name, type, -1);
    // Decimals need a second call made for numeric fields only, since SetField reports an error
    // for them on any other type.
    if (type == 'N') SetField(-1, i, "", 0, static_cast<unsigned char>(bytes_[at + 17]));
  }
  // The running length began at 1 for the deletion flag, so it must now equal the record length of
  // the header.
  if (recordLength_ != runningLength_) return Fail(kDbfBadRecordLength);
  if (bytes_[32 + 32 * static_cast<size_t>(n)] != 0x0D) return Fail(kDbfNoTerminator);
  // Every record must lie within the file, so that no read runs past its end.
  const uint64_t end = static_cast<uint64_t>(headerLength_) +
                       static_cast<uint64_t>(recordCount_) * static_cast<uint64_t>(recordLength_);
  // The descriptor check above does not cover this: a header length of 100 also gives 2 fields but
  // needs only 97 bytes there.
  if (static_cast<uint64_t>(headerLength_) > bytes_.size()) return Fail(kDbfSeekFailed);
  if (end > bytes_.size()) return Fail(kDbfTruncated);
  nextRecord_ = 0;
  return true;
}

bool DbfTable::ReadRecord(std::vector<DbfValue>* values) {
  if (nextRecord_ >= recordCount_) return false;
  const size_t base = static_cast<size_t>(headerLength_) + static_cast<size_t>(nextRecord_) * recordLength_;
  ++nextRecord_;
  values->clear();
  for (size_t i = 1; i < fields_.size(); ++i) {
    const DbfField& f = fields_[i];
    // Offsets count from the deletion flag at 0, so field 1 starts one byte into the record.
    std::string raw(bytes_.data() + base + f.offset, static_cast<size_t>(f.width));
    DbfValue v;
    v.type = f.type;
    switch (f.type) {
      case 'C':
      case 'D': {
        size_t end = raw.find_last_not_of(' ');
        v.text = end == std::string::npos ? std::string() : raw.substr(0, end + 1);
        // A 0 byte ends the text as it would a C string.
        v.text = v.text.substr(0, v.text.find('\0'));
        break;
      }
      // Only the first character counts; a blank or "?" reads as 0.
      case 'L': v.integer = raw.find_first_of("TtYy") == 0 ? 1 : 0; break;
      case 'M': {
        std::string head = raw.substr(0, 10);
        v.integer = head.find_first_not_of(' ') == std::string::npos ? 0 : std::strtoll(head.c_str(), nullptr, 10);
        break;
      }
      case 'N': {
        v.text = raw;
        v.number = std::strtod(raw.c_str(), nullptr);
        break;
      }
      // Other types still add an empty value, so positions in the list keep matching the field
      // numbers.
      default: break;
    }
    values->push_back(std::move(v));
  }
  return true;
}

bool DbfTable::ReadRecordTexts(std::vector<std::string>* texts) {
  std::vector<DbfValue> values;
  if (!ReadRecord(&values)) return false;
  texts->clear();
  for (const DbfValue& v : values) {
    if (v.type == 'N') {
      // The field's own digits, as a text table would hold them.
      const size_t a = v.text.find_first_not_of(' ');
      // "  1.50 " becomes "1.50", and a blank number becomes "0".
      texts->push_back(a == std::string::npos ? "0" : v.text.substr(a, v.text.find_last_not_of(' ') - a + 1));
    } else if (v.type == 'L' || v.type == 'M') {
      texts->push_back(std::to_string(v.integer));
    } else {
      texts->push_back(v.text);
    }
  }
  return true;
}

bool OpenDbfTable(DbfTable* table, const std::string& path) {
  std::string bytes;
  if (!platform::ReadRegularFile(path, &bytes)) {
    // With no open error number set, an unreadable file gives only false.
    if (GetFileErrorIds().open != 0) RaiseError(GetFileErrorIds().open, path.c_str());
    return false;
  }
  return table->Open(bytes, path);
}

}  // namespace forcefield
