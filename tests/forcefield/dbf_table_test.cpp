// dBASE III tables: fields read as the text readers would, and headers
// refused before any record is read past the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "forcefield/dbf_table.h"
#include "forcefield/parameter_tables.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;

// MakeDbf stores width and decimals in one byte each and copies the name into the start of a
// zeroed descriptor, so keep names short enough to end before the type at byte 11.
struct Field {
  const char* name;
  char type;
  int width;
  int decimals;
};

// A dBASE III image with the fields and records (each record the field texts
// in order, already at their widths; a leading '*' marks it deleted).
std::string MakeDbf(const std::vector<Field>& fields, const std::vector<std::string>& records, uint8_t version = 3) {
  // The count starts at 1 for the deletion flag that precedes the fields. The kStretch fields give
  // 1 + 4 + 4 + 10 + 10 + 8 = 37.
  int recordLength = 1;
  for (const Field& f : fields) recordLength += f.width;
  // The header is a 32-byte block, 32 bytes per field and one terminator byte, which makes 193 for
  // the five kStretch fields.
  const int header = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  const uint32_t n = static_cast<uint32_t>(records.size());
  std::memcpy(&b[4], &n, 4);
  // Both lengths are stored low byte first, so 193 becomes 0xC1 followed by 0x00.
  b[8] = static_cast<char>(header & 0xFF);
  b[9] = static_cast<char>(header >> 8);
  b[10] = static_cast<char>(recordLength & 0xFF);
  b[11] = static_cast<char>(recordLength >> 8);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    b += d;
  }
  b += '\x0D';
  // Records are appended unchecked, so each must already be as long as recordLength says.
  for (const std::string& r : records) b += r;
  return b;
}

// A record of the stretch fields: each text padded to its field's width
// (numbers to the right).
std::string Record(char flag, const char* t1, const char* t2, const char* k, const char* r, const char* remark) {
  // The widths repeat those of kStretch and must change with them. They are minimums: a longer
  // text would shift every field after it. A record of 37 characters fits the buffer with its
  // closing zero.
  char text[64];
  std::snprintf(text, sizeof text, "%c%-4s%-4s%10s%10s%-8s", flag, t1, t2, k, r, remark);
  return text;
}

const std::vector<Field> kStretch = {{"TYPE1", 'C', 4, 0}, {"TYPE2", 'C', 4, 0}, {"KR", 'N', 10, 3}, {"REQ", 'N', 10, 3},
                                     {"REMARK", 'C', 8, 0}};

TEST(DbfTableTest, FieldsReadAsTextTablesWouldGiveThem) {
  DbfTable t;
  const std::string bytes =
      MakeDbf(kStretch, {Record(' ', "CT", "HC", "340.000", "1.090", "remark"),
                         Record('*', "C", "O", "570.000", "1.229", "")},
              0x83);
  ASSERT_TRUE(t.Open(bytes, "x.dbf")) << "a dBASE III file with memo is accepted";
  EXPECT_EQ(t.FieldCount(), 5);
  // The flag byte counts in the offset: 1 + 4 + 4 puts KR at 9.
  EXPECT_EQ(t.Field(3).offset, 9);
  std::vector<DbfValue> values;
  ASSERT_TRUE(t.ReadRecord(&values));
  EXPECT_EQ(values[0].text, "CT");
  EXPECT_EQ(values[1].text, "HC");
  EXPECT_DOUBLE_EQ(values[2].number, 340.0);
  EXPECT_DOUBLE_EQ(values[3].number, 1.09);
  std::vector<std::string> texts;
  // Both ways of reading advance through the same records, so this call gets the second one and
  // the next ReadRecord finds the end.
  ASSERT_TRUE(t.ReadRecordTexts(&texts)) << "a deleted record is still read";
  EXPECT_EQ(texts[0], "C");
  // The text form drops the padding but keeps the decimals as written.
  EXPECT_EQ(texts[2], "570.000");
  EXPECT_FALSE(t.ReadRecord(&values));
}

TEST(DbfTableTest, BadHeadersAreRefusedWithTheirCode) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  };
  std::string wrongLength = MakeDbf(kStretch, {});
  // Only the low byte changes, so the header claims 7 bytes where the fields add up to 37.
  wrongLength[10] = 7;
  std::string noTerminator = MakeDbf(kStretch, {});
  // This index is 192, the last byte of the 193-byte header, where the terminator belongs.
  noTerminator[32 + 32 * 5] = 'x';
  std::string shortRecords = MakeDbf(kStretch, {Record(' ', "CT", "HC", "340.000", "1.090", "remark")});
  // The header still promises one 37-byte record, but only 27 bytes of it remain.
  shortRecords.resize(shortRecords.size() - 10);
  std::string manyRecords = MakeDbf(kStretch, {});
  // Byte 7 is the highest of the four count bytes, so the count becomes 0x40000000 with no record
  // behind it.
  manyRecords[7] = 0x40;  // a record count of a billion
  // The "header cut" bytes begin with the accepted version 3 but stop at 20, short of the first
  // 32-byte block, so the length has to be what refuses them.
  const Case cases[] = {
      {"version", MakeDbf(kStretch, {}, 4), kDbfBadVersion},
      {"record length", wrongLength, kDbfBadRecordLength},
      {"terminator", noTerminator, kDbfNoTerminator},
      {"records cut", shortRecords, kDbfTruncated},
      {"record count", manyRecords, kDbfTruncated},
      {"header cut", std::string(20, '\x03'), kDbfTruncated},
  };
  for (const Case& c : cases) {
    DbfTable t;
    EXPECT_FALSE(t.Open(c.bytes, "x.dbf")) << c.what;
    EXPECT_EQ(t.ErrorCode(), c.code) << c.what;
  }
}

TEST_F(ForceFieldTest, ADbaseTableOpensAsAParameterTable) {
  const std::string path = Path("s.dbf");
  forcefield_test::WriteFile(path, MakeDbf(kStretch, {Record(' ', "CT", "HC", "340.000", "1.090", "remark")}));
  ParameterTable table;
  ASSERT_EQ(RaisedBy([&] { table.Open(path, true); }), 0);
  EXPECT_EQ(table.EntryCount(), 1);
  std::vector<std::string> fields;
  ASSERT_TRUE(table.NextEntry(&fields));
  // Numbers come through the parameter table as text, with the decimals of the file.
  EXPECT_EQ((std::vector<std::string>{fields[0], fields[1], fields[2], fields[3]}),
            (std::vector<std::string>{"CT", "HC", "340.000", "1.090"}));
  // The same table object is opened again on a bad version, and here the refusal arrives as a
  // raised error, not as a false result.
  forcefield_test::WriteFile(path, MakeDbf(kStretch, {}, 4));
  EXPECT_EQ(RaisedBy([&] { table.Open(path, true); }), kErrOpenFile);
}

}  // namespace
