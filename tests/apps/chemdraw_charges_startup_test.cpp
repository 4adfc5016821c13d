// A flat ChemDraw table holds no charges. A nitrobenzene drawn in one, opened
// in the running program and built by Model Build, is the nitro compound
// whose charges its bonds imply (N+ and O-), with five hydrogens on its ring
// and none on the oxygen that a table without charges would seem to leave
// one valence short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

// Written from RDKit's flat layout of nitrobenzene, its ring in alternating
// bonds.
constexpr const char* kNitrobenzene =
    "nitrobenzene\n 9 9\n"
    "   -0.4167   -1.2990    0.0000 C\n"
    "   -1.9167   -1.2990    0.0000 C\n"
    "   -2.6667    0.0000    0.0000 C\n"
    "   -1.9167    1.2990    0.0000 C\n"
    "   -0.4167    1.2990    0.0000 C\n"
    "    0.3333   -0.0000    0.0000 C\n"
    "    1.8333   -0.0000    0.0000 N\n"
    "    2.5833    1.2990    0.0000 O\n"
    "    2.5833   -1.2990    0.0000 O\n"
    "  1  2  2  2\n  2  3  1  1\n  3  4  2  2\n  4  5  1  1\n  5  6  2  2\n"
    "  6  7  1  1\n  7  8  2  2\n  7  9  1  1\n  6  1  1  1\n";

TEST(ChemDrawChargesInTheProgram, ANitroGroupFromAFlatTableIsBuiltWithItsCharges) {
  char pattern[] = "/tmp/quelmar-chm-charges-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path table = folder / "nitrobenzene.chm", built = folder / "built.kvn", script = folder / "run.scr";
  std::ofstream(table) << kNitrobenzene;
  std::ofstream(script) << "file-format = chm\nopen-file \"" << table.string() << "\"\nmenu-build-model-build\n"
                        << "file-format = kvn\nwrite-file \"" << built.string() << "\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::ifstream in(built);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(folder);
  ASSERT_EQ(code, 0) << errors;

  // Each atom's element and its neighbours' elements; the formal charges.
  std::vector<std::string> elements;
  std::vector<std::vector<int>> neighbours;
  std::vector<std::string> charges;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "formalcharge") {
      std::string number, charge;
      words >> number >> charge;
      charges.push_back(elements.at(std::stoi(number) - 1) + charge);
    }
    if (word != "atom") continue;
    std::string number, name, element, type, flags;
    double charge, x, y, z;
    int count;
    words >> number >> name >> element >> type >> flags >> charge >> x >> y >> z >> count;
    elements.push_back(element);
    neighbours.emplace_back();
    for (int i = 0; i < count; ++i) {
      int partner;
      char letter;
      words >> partner >> letter;
      neighbours.back().push_back(partner - 1);
    }
  }
  ASSERT_EQ(elements.size(), 14u) << text.str();
  EXPECT_EQ(charges, (std::vector<std::string>{"N1", "O-1"})) << text.str();
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] != "H") continue;
    ASSERT_EQ(neighbours[i].size(), 1u);
    EXPECT_EQ(elements.at(neighbours[i][0]), "C") << "hydrogen " << i + 1;
  }
}

}  // namespace
