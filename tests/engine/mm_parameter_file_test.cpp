// Reading the binary parameter file: the tables as written, and damaged files
// refused with a message instead of a read past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/mm/mm_backend.h"
#include "engine/mm/parameter_file.h"
#include "mm_test_support.h"

namespace engine::mm {
namespace {

using testing::ParWriter;

// A file of kind 1 with six types and one stretch of types 3 and 5.
ParWriter StretchFile() {
  ParWriter w;
  w.Kind(1);
  w.Types({"**", "CT", "HC", "N", "O", "C"}, {1.0, 12.01, 1.008, 14.01, 16.0, 12.01});
  std::vector<uint8_t> b;
  w.Int(&b, 1);
  w.Int(&b, 3);
  w.Int(&b, 5);
  w.Double(&b, 340.0);
  w.Double(&b, 1.09);
  w.Record(kTagStretch, b);
  return w;
}

TEST(ParameterFile, ReadsTypesAndAStretchTable) {
  ParWriter w = StretchFile();
  // A torsion table of two terms of one torsion, then an atom table.
  std::vector<uint8_t> t;
  w.Int(&t, 2);
  for (int32_t col : {1, 2, 3, 4}) {
    w.Int(&t, col);
    w.Int(&t, col);
  }
  w.Int(&t, 2);
  w.Int(&t, 1);
  w.Double(&t, 0.5);
  w.Double(&t, 0.25);
  w.Double(&t, 0.0);
  w.Double(&t, 3.14159);
  w.Int(&t, 2);
  w.Int(&t, 3);
  w.Record(kTagTorsion, t);
  std::vector<uint8_t> v;
  w.Int(&v, 6);
  for (int k = 0; k < 12; ++k) w.Double(&v, k);
  w.Record(kTagAtomVdw, v);
  w.End();

  std::string error;
  auto file = ReadParameterFile(w.bytes, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->kind, 1);
  ASSERT_EQ(file->typeCount(), 6);
  EXPECT_EQ(file->typeNames[1], "CT");
  EXPECT_EQ(file->TypeName(5), "C");
  EXPECT_DOUBLE_EQ(file->masses[3], 14.01);
  const EntryTable* s = file->Entries(kTagStretch);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_EQ(s->types[0][0], 3);
  EXPECT_EQ(s->types[0][1], 5);
  EXPECT_DOUBLE_EQ(s->values[0][0], 340.0);
  EXPECT_DOUBLE_EQ(s->values[0][1], 1.09);
  const EntryTable* d = file->Entries(kTagTorsion);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ(d->types[1][3], 4);
  EXPECT_EQ(d->termCounts[0], 2);
  EXPECT_DOUBLE_EQ(d->values[1][0], 0.25);
  EXPECT_DOUBLE_EQ(d->values[1][1], 3.14159);
  EXPECT_EQ(d->periodicity[1], 3);
  const TypeTable* a = file->ByType(kTagAtomVdw);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->columns.size(), 2u);
  EXPECT_DOUBLE_EQ(a->columns[1][2], 8.0);
}

// The entry tables read their values where the file holds them: every value
// of tables of several shapes is the one written, the tables outlive the
// caller's bytes, and a table read so still takes rows added in code.
TEST(ParameterFile, ValuesReadInPlaceAreTheValuesWritten) {
  struct Shape {
    int32_t tag;
    int32_t typeColumns;
    int32_t valueColumns;
    bool fourier;
  };
  const Shape shapes[] = {
      {kTagOrvTorsion, 4, 3, false},
      {kTagOrvConjugatedStretch, 2, 5, false},
      {kTagOrvOutOfPlane, 2, 1, false},
      {kTagTorsion, 4, 2, true},
  };
  constexpr int32_t kEntries = 7;
  auto valueOf = [](int32_t tag, int32_t e, int32_t c) { return tag * 1000.0 + e * 10.0 + c + 0.125 * (e % 3); };
  ParWriter w;
  w.Kind(1);
  w.Types({"**", "CT", "HC", "N", "O", "C"}, {1.0, 12.01, 1.008, 14.01, 16.0, 12.01});
  for (const Shape& s : shapes) {
    std::vector<uint8_t> b;
    w.Int(&b, kEntries);
    for (int32_t c = 0; c < s.typeColumns; ++c)
      for (int32_t e = 0; e < kEntries; ++e) w.Int(&b, (e + c) % 6);
    if (s.fourier)
      for (int32_t e = 0; e < kEntries; ++e) w.Int(&b, 1);
    for (int32_t c = 0; c < s.valueColumns; ++c)
      for (int32_t e = 0; e < kEntries; ++e) w.Double(&b, valueOf(s.tag, e, c));
    if (s.fourier)
      for (int32_t e = 0; e < kEntries; ++e) w.Int(&b, e + 1);
    w.Record(s.tag, b);
  }
  w.End();

  auto owner = std::make_shared<std::vector<uint8_t>>(w.bytes);
  std::string error;
  std::optional<ParameterFile> inPlace = ReadParameterFile(owner, *owner, &error);
  ASSERT_TRUE(inPlace) << error;
  std::optional<ParameterFile> copied;
  {
    std::vector<uint8_t> bytes = w.bytes;
    copied = ReadParameterFile(bytes, &error);
    ASSERT_TRUE(copied) << error;
    std::fill(bytes.begin(), bytes.end(), 0xEE);
  }
  // Only the tables hold the bytes now (the sanitizers see a read of freed
  // memory).
  owner.reset();
  for (const ParameterFile* file : {&*inPlace, &*copied}) {
    for (const Shape& s : shapes) {
      const EntryTable* t = file->Entries(s.tag);
      ASSERT_NE(t, nullptr) << s.tag;
      ASSERT_EQ(t->size(), static_cast<size_t>(kEntries)) << s.tag;
      ASSERT_EQ(t->values.size(), static_cast<size_t>(kEntries)) << s.tag;
      for (int32_t e = 0; e < kEntries; ++e) {
        for (int32_t c = 0; c < s.typeColumns; ++c) EXPECT_EQ(t->types[e][c], (e + c) % 6) << s.tag;
        ASSERT_EQ(t->values[e].size(), static_cast<size_t>(s.valueColumns)) << s.tag;
        const std::vector<double> row = t->values[e];
        for (int32_t c = 0; c < s.valueColumns; ++c) {
          EXPECT_EQ(t->values[e][c], valueOf(s.tag, e, c)) << s.tag << " entry " << e << " column " << c;
          EXPECT_EQ(row[c], valueOf(s.tag, e, c)) << s.tag;
        }
        if (s.fourier) EXPECT_EQ(t->periodicity[e], e + 1);
      }
      EXPECT_THROW(t->values.at(kEntries), std::out_of_range) << s.tag;
      EXPECT_THROW(t->values.at(0).at(s.valueColumns), std::out_of_range) << s.tag;
    }
  }
  // A row added in code comes after the rows read, which stay as they were.
  EntryTable table = *copied->Entries(kTagOrvTorsion);
  table.values.push_back({1.5, 2.5, 3.5});
  ASSERT_EQ(table.values.size(), static_cast<size_t>(kEntries + 1));
  EXPECT_EQ(table.values[0][2], valueOf(kTagOrvTorsion, 0, 2));
  EXPECT_EQ(table.values[kEntries - 1][1], valueOf(kTagOrvTorsion, kEntries - 1, 1));
  EXPECT_EQ(table.values[kEntries][2], 3.5);
  EXPECT_EQ(copied->Entries(kTagOrvTorsion)->values.size(), static_cast<size_t>(kEntries));
  EXPECT_THROW(table.values.push_back({1.0}), std::invalid_argument);
}

TEST(ParameterFile, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  {
    ParWriter w = StretchFile();
    cases.push_back({"no end record", w.bytes, "end record"});
  }
  {
    ParWriter w = StretchFile();
    w.End();
    cases.push_back({"no start record", std::vector<uint8_t>(w.bytes.begin() + 8, w.bytes.end()), "start record"});
  }
  {
    ParWriter w;
    w.Kind(1);
    w.Types({"**", "CT"}, {1.0, 12.0});
    w.Record(kTagStretch, 1000, {0, 0, 0, 0});
    cases.push_back({"length past the end", w.bytes, "runs past"});
  }
  {
    ParWriter w;
    w.Kind(1);
    w.Types({"**", "CT"}, {1.0, 12.0});
    std::vector<uint8_t> b;
    w.Int(&b, 1);
    w.Int(&b, 1);
    w.Int(&b, 7);  // type index 7 of 2 types
    w.Double(&b, 1);
    w.Double(&b, 1);
    w.Record(kTagStretch, b);
    w.End();
    cases.push_back({"type index outside the table", w.bytes, "outside the 2 atom types"});
  }
  {
    ParWriter w;
    w.Kind(1);
    w.Types({"**", "CT"}, {1.0, 12.0});
    std::vector<uint8_t> b;
    w.Int(&b, 100000);  // count far beyond the payload
    w.Record(kTagBend, b);
    w.End();
    cases.push_back({"count beyond the payload", w.bytes, "does not match"});
  }
  {
    ParWriter w;
    w.Kind(9);
    w.End();
    cases.push_back({"unknown kind", w.bytes, "kind 9"});
  }
  {
    ParWriter w;
    w.Kind(1);
    std::vector<uint8_t> b;
    w.Int(&b, 1);
    w.Record(kTagStretch, b);
    w.End();
    cases.push_back({"table before the types", w.bytes, "before the atom types"});
  }
  {
    ParWriter w;
    w.Kind(1);
    w.Types({"**", "CT"}, {1.0, 12.0});
    std::vector<uint8_t> b;
    w.Int(&b, 3);  // type count of 3 where the file has 2
    for (int k = 0; k < 6; ++k) w.Double(&b, 1);
    w.Record(kTagAtomVdw, b);
    w.End();
    cases.push_back({"atom table of another type count", w.bytes, "type count"});
  }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadParameterFile(c.bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // Every prefix of a good file is refused without a read past its end.
  ParWriter w = StretchFile();
  w.End();
  for (size_t k = 0; k < w.bytes.size(); ++k) {
    std::vector<uint8_t> prefix(w.bytes.begin(), w.bytes.begin() + k);
    EXPECT_FALSE(ReadParameterFile(prefix, nullptr)) << k;
  }
  EXPECT_TRUE(ReadParameterFile(w.bytes, nullptr));
}

// The server keeps the file its jobs carry: the same bytes are read once, a
// changed file is read afresh, and a damaged one is refused without losing
// the good one.
TEST(ParameterFile, ServerKeepsTheFileWhileItsBytesStayTheSame) {
  ParWriter w = StretchFile();
  w.End();
  std::string error;
  auto first = ParameterFileOfBytes(w.bytes, &error);
  ASSERT_TRUE(first) << error;
  const std::vector<uint8_t> copy = w.bytes;
  EXPECT_EQ(ParameterFileOfBytes(copy, &error).get(), first.get());

  // The same file with the stretch's force constant changed, and of the
  // same length: its table must be the new one.
  std::vector<uint8_t> changed = w.bytes;
  const std::vector<uint8_t> old340 = [] {
    std::vector<uint8_t> b;
    ParWriter().Double(&b, 340.0);
    return b;
  }();
  const std::vector<uint8_t> new350 = [] {
    std::vector<uint8_t> b;
    ParWriter().Double(&b, 350.0);
    return b;
  }();
  auto at = std::search(changed.begin(), changed.end(), old340.begin(), old340.end());
  ASSERT_NE(at, changed.end());
  std::copy(new350.begin(), new350.end(), at);
  auto second = ParameterFileOfBytes(changed, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second.get(), first.get());
  EXPECT_DOUBLE_EQ(second->Entries(kTagStretch)->values.at(0).at(0), 350.0);
  EXPECT_DOUBLE_EQ(first->Entries(kTagStretch)->values.at(0).at(0), 340.0);

  std::vector<uint8_t> damaged(changed.begin(), changed.end() - 3);
  error.clear();
  EXPECT_FALSE(ParameterFileOfBytes(damaged, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ParameterFileOfBytes(changed, &error).get(), second.get());
}

}  // namespace
}  // namespace engine::mm
