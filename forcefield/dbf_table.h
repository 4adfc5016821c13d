// Reading dBASE III tables, in which parameter and atom-type tables may be
// stored instead of text: a 32-byte header, 32-byte field descriptors ended by
// 0x0D, then fixed-width records of text fields after a deletion-flag byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

// Each error code is shown as the warning numbered code + kDbfMessageBase.
inline constexpr int32_t kDbfMessageBase = 0x2FFF;

inline constexpr int32_t kDbfBadFieldNumber = 8;
inline constexpr int32_t kDbfDecimalsNotNumeric = 9;
inline constexpr int32_t kDbfBadVersion = 17;
inline constexpr int32_t kDbfBadRecordLength = 19;
inline constexpr int32_t kDbfNoTerminator = 20;
inline constexpr int32_t kDbfSeekFailed = 21;
// Not a header fault of the format itself: the file is shorter than its
// header and records say.
inline constexpr int32_t kDbfTruncated = 22;

struct DbfField {
  std::string name = "***NULL***";
  char type = ' ';
  int32_t decimals = 0;
  int32_t width = 0;
  int32_t offset = 0;
};

// One field of a record as the readers take it.
struct DbfValue {
  char type = ' ';
  std::string text;  // "C", "D": the text without trailing blanks
  double number = 0; // "N": the value
  int64_t integer = 0;  // "*", "L": 0 or 1; "M": the memo block
};

class DbfTable {
 public:
  // Reads and checks the header of an image of the whole file; false (and
  // the warning of its code shown) when it is not a dBASE III table.
  bool Open(const std::string& bytes, const std::string& path);
  int32_t ErrorCode() const { return errorCode_; }
  int32_t RecordCount() const { return recordCount_; }
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()) - 1; }
  const DbfField& Field(int32_t i) const { return fields_[static_cast<size_t>(i)]; }
  // The fields 1..n of the next record (deleted records too); false after the
  // last record.
  bool ReadRecord(std::vector<DbfValue>* values);
  // The same fields as text, as a text table's line would give them.
  bool ReadRecordTexts(std::vector<std::string>* texts);

 private:
  bool Fail(int32_t code);
  void SetField(int32_t width, int32_t number, const std::string& name, char type, int32_t decimals);
  std::string bytes_;
  std::string path_;
  int32_t errorCode_ = 0;
  int32_t headerLength_ = 0;
  int32_t recordCount_ = 0;
  int32_t recordLength_ = 0;
  int32_t runningLength_ = 1;
  int32_t nextRecord_ = 0;
  std::vector<DbfField> fields_;
};

// Opens a file by path (raises the open error of the checked files when it
// cannot be read); false when the header is bad.
bool OpenDbfTable(DbfTable* table, const std::string& path);

}  // namespace forcefield
