// The copied settings table: its runs, their order and the spellings that
// differ only in letter case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "welkit/copied_settings.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(CopiedSettings, RunsInTheirOrderWithTheirRowCounts) {
  struct Run {
    const char* section;
    size_t rows;
  };
  const std::vector<Run> expected = {
      {"Preferences", 71},    {"Compute", 75},        {"Network", 5},         {"Filter", 4},
      {"orvel+", 4},          {"orvel+\\orvelplus", 13}, {"amber", 7},        {"amber\\amber2", 14},
      {"amber\\amber3", 14},  {"amber\\ambers", 14},  {"amber\\amber94", 14}, {"amber\\amber96", 14},
      {"amber\\amber99", 14}, {"bio+", 7},            {"bio+\\bio83", 13},    {"bio+\\bio85", 13},
      {"bio+\\charmm19", 13}, {"bio+\\charmm22", 14}, {"bio+\\charmm27", 14}, {"opls", 4},
      {"opls\\opls", 13},     {"BasisSet", 76},       {"zandor", 4},          {"zandor\\default", 1},
      {"zandor\\zandor", 1},  {"AbInitio", 10},       {"amber", 7},           {"amber\\amber2", 14},
      {"amber\\amber3", 14},  {"amber\\ambers", 14},  {"amber\\amber94", 14}, {"amber\\amber96", 14},
  };
  const auto& table = welkit::CopiedSettingsTable();
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_STREQ(table[i].section, expected[i].section) << "run " << i + 1;
    EXPECT_EQ(table[i].names.size(), expected[i].rows) << "run " << i + 1;
  }

  std::vector<welkit::CopiedSetting> rows = welkit::CopiedSettingsRows();
  EXPECT_EQ(rows.size(), 523u);
  std::set<std::string> sections;
  std::set<std::string> distinct;
  for (const auto& row : rows) {
    sections.insert(row.section);
    distinct.insert(Lower(row.section) + "\\" + Lower(row.name));
  }
  EXPECT_EQ(sections.size(), 26u);
  // The second AMBER runs read and write the same values again.
  EXPECT_EQ(distinct.size(), 446u);
}

TEST(CopiedSettings, NamesKeepTheirSpellings) {
  const auto& table = welkit::CopiedSettingsTable();
  auto names = [&](size_t run) -> const std::vector<const char*>& { return table[run - 1].names; };
  auto has = [](const std::vector<const char*>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const char* n) { return name == n; });
  };
  EXPECT_TRUE(has(names(14), "MMVersionIdItem"));
  EXPECT_TRUE(has(names(27), "MMVersionIditem"));
  EXPECT_EQ(std::string(names(30)[10]), "FourierImpTOrsion");
  EXPECT_EQ(std::string(names(28)[10]), "FourierImpTorsion");
  // The upper-case AMBER runs share one list; amber99 has its names sorted.
  for (size_t run = 8; run <= 12; ++run) EXPECT_EQ(names(run), names(8)) << "run " << run;
  for (size_t run = 7; run <= 13; ++run)
    for (const char* name : names(run))
      for (const char* c = name; *c; ++c) EXPECT_FALSE(std::islower(static_cast<unsigned char>(*c))) << name;
  std::vector<std::string> amber99(names(13).begin(), names(13).end());
  EXPECT_TRUE(std::is_sorted(amber99.begin(), amber99.end()));
  // Each mixed-case AMBER run names the same values as its upper-case run.
  for (size_t run = 27; run <= 32; ++run) {
    std::set<std::string> mixed;
    std::set<std::string> upper;
    for (const char* n : names(run)) mixed.insert(Lower(n));
    for (const char* n : names(run - 20)) upper.insert(Lower(n));
    EXPECT_EQ(mixed, upper) << "run " << run;
  }
}

}  // namespace
