// Every element row of the string library parses into a complete record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/element_table.h"
#include "core/string_library.h"

namespace {

// Loads the string at kFirstElementString plus each element index, parses it, and checks the
// symbol, name, colour and sizes that come out.
TEST(ElementRows, EveryRowExistsAndParses) {
  std::string error;
  ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error))
      << error;
  std::set<std::string> symbols;
  for (int32_t element = 0; element < kElementCount; ++element) {
    uint32_t number = kFirstElementString + static_cast<uint32_t>(element);
    std::string text = LoadNumberedString(number);
    ASSERT_FALSE(text.empty()) << "string " << number << " (element " << element << ") is missing";
    EXPECT_LT(text.size(), 256u) << number;
    ElementRecord row;
    EXPECT_EQ(ParseElementText(text.c_str(), &row), 12) << number << " \"" << text << "\"";
    // insert reports false in second when the symbol is already in the set, which is how a
    // repeated symbol shows up.
    EXPECT_TRUE(symbols.insert(row.symbol).second) << "symbol " << row.symbol << " given twice";
    EXPECT_NE(row.name[0], '\0') << number;
    EXPECT_GE(row.colour, 0) << number;
    EXPECT_LE(row.colour, 127) << number;
    // Element 0 is exempt: its mass and radii may be zero, while every later row needs positive
    // values.
    if (element > 0) {
      EXPECT_GT(row.mass, 0.0) << number;
      EXPECT_GT(row.radius, 0.0) << number;
      EXPECT_GT(row.covalentRadius, 0.0) << number;
    }
  }
  CloseStringLibrary();
}

}  // namespace
