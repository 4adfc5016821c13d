// The table of raw amino-acid distances.
#include <gtest/gtest.h>

#include <string>

#include "ml_test_support.h"
#include "mlphylo/distance_table.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

class MLDistanceTable : public mltest::EngineTest {
 protected:
  // WriteAaDistanceTable is given only the file to write to and works on the alignment the engine
  // holds, so ReadAlignment has to come first.
  std::string Table(const std::vector<std::string>& names, const std::vector<std::string>& rows) {
    EXPECT_TRUE(ReadAlignment(AlignmentText(names, rows)));
    FILE* f = std::tmpfile();
    WriteAaDistanceTable(f);
    std::rewind(f);
    std::string text;
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  }
};

TEST_F(MLDistanceTable, RawProportionsOfSites) {
  // One site of three differs, 1/3 = 0.3333. The table is a lower triangle, so the first row is a
  // name alone.
  EXPECT_EQ(Table({"a", "b"}, {"ARN", "ARW"}),
            "\nAA distances (raw proportions of different sites)\n\na              \nb                0.3333\n");
}

TEST_F(MLDistanceTable, CasesOfOnePair) {
  struct Case {
    std::string first, second;
    std::string value;
  };
  const Case cases[] = {
      {"ARND", "ARND", "0.0000"},
      {"ARND", "WWWW", "1.0000"},
      {"A-ND", "A-ND", "0.0000"},  // a gap facing a gap is no difference
      {"A-ND", "ARND", "0.2500"},  // a gap facing a residue is
      {"X-ND", "A?ND", "0.5000"},  // missing characters compare as characters
      {"AAAAW", "AAAAA", "0.2000"},  // repeated columns count as often as they occur
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    // The fixture is set up once for the whole test, so the engine is reset by hand before each
    // further alignment is read.
    mlphylo::ResetEngineForTests();
    std::string table = Table({"p", "q"}, {c.first, c.second});
    // The name fills 15 columns and the value follows after two blanks.
    EXPECT_NE(table.find("\nq                " + c.value + "\n"), std::string::npos) << table;
  }
}

TEST_F(MLDistanceTable, NamesArePaddedToFifteenAndNeverCut) {
  // AR and AW differ at one site of two (0.5000), NW differs from AR at both (1.0000) and from AW
  // at one (0.5000). The 20-character name pushes its values to the right instead of losing its
  // end.
  std::string table = Table({"abc", "exactly15chars_", "a_name_of_twenty_chr"}, {"AR", "AW", "NW"});
  EXPECT_NE(table.find("\nabc            \n"), std::string::npos);
  EXPECT_NE(table.find("\nexactly15chars_  0.5000\n"), std::string::npos);
  EXPECT_NE(table.find("\na_name_of_twenty_chr  1.0000  0.5000\n"), std::string::npos);
}

}  // namespace
