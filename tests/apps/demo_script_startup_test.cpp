// The demonstration script that ./run starts without a display, run through
// the real start-up in a folder of its own: a zinc finger typed with AMBER,
// its single point and a short optimisation; formaldehyde built, its AM1
// heat of formation and orbital energies, and its HOMO plotted into a
// picture; the two fingers' sequences aligned and the alignment scored. The
// values it writes must be those of the chemistry, the pictures
// must show what they name, and the entries it reads must stay as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
using startup_scripts::Installed;
using startup_scripts::ReadText;

const char* const kEntries[] = {"/usr/share/doc/mustang-testdata/examples/pdbs/1ard.pdb",
                                "/usr/share/doc/mustang-testdata/examples/pdbs/1sp1.pdb"};

// Every "name = value" line, in the order written.
std::multimap<std::string, std::string> Values(const std::string& text) {
  std::multimap<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 3));
    start = end + 1;
  }
  return values;
}

// The k-th value of `name` as a number, NaN when there is none.
double Nth(const std::multimap<std::string, std::string>& values, const std::string& name, size_t k = 0) {
  auto range = values.equal_range(name);
  for (auto it = range.first; it != range.second; ++it, --k)
    if (k == 0) return std::strtod(it->second.c_str(), nullptr);
  return std::nan("");
}

struct Pixels {
  int green = 0;    // the positive lobes' colour
  int magenta = 0;  // the negative lobes'
  int lit = 0;
};

// The colours of an uncompressed 24-bit BMP file; nothing for anything else.
Pixels CountPixels(const std::string& bmp) {
  Pixels p;
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return p;
  auto word = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  if ((word(28) & 0xFFFF) != 24 || word(30) != 0) return p;
  for (size_t i = word(10); i + 2 < bmp.size(); i += 3) {
    const int b = uint8_t(bmp[i]), g = uint8_t(bmp[i + 1]), r = uint8_t(bmp[i + 2]);
    p.lit += r + g + b > 60 ? 1 : 0;
    p.green += g > r + 60 && g > b + 60 ? 1 : 0;
    p.magenta += r > g + 60 && b > g + 60 ? 1 : 0;
  }
  return p;
}

TEST(DemoScript, TheTourWritesItsResultsAndPictures) {
  for (const char* entry : kEntries)
    if (!fs::exists(entry)) GTEST_SKIP() << entry << " is not installed (deps/debian.txt lists mustang-testdata)";
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  unsetenv("QUELMAR_ENGINE_BACKEND");
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> before;
  for (const char* entry : kEntries) before[entry] = {fs::file_size(entry), fs::last_write_time(entry)};

  // As ./run starts it: from the folder its outputs go to.
  const fs::path folder = fs::temp_directory_path() / ("quelmar-demo-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path started = fs::current_path();
  fs::current_path(folder);
  std::string script = (fs::path(QUELMAR_TEST_DATA) / "../../data/samples/demo.scr").lexically_normal().string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, script.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  fs::current_path(started);
  const std::string output = ReadText(folder / "demo-output.txt");
  const Pixels protein = CountPixels(ReadText(folder / "zinc-finger.bmp"));
  const Pixels homo = CountPixels(ReadText(folder / "formaldehyde-homo.bmp"));
  fs::remove_all(folder);

  ASSERT_EQ(code, 0) << errors;
  for (const char* entry : kEntries) {
    EXPECT_EQ(fs::file_size(entry), before[entry].first) << entry << " was written over";
    EXPECT_EQ(fs::last_write_time(entry), before[entry].second) << entry << " was written over";
  }
  const auto v = Values(output);
  ASSERT_EQ(v.count("total-energy"), 2u) << output << errors;

  // The two fingers, read whole, and the second one completed with its
  // hydrogens (1SP1's file holds 245 heavy atoms).
  EXPECT_EQ(Nth(v, "residue-count(1)", 0), 29) << output;
  EXPECT_EQ(Nth(v, "residue-count(1)", 1), 29) << output;
  EXPECT_GT(Nth(v, "atom-count(1)", 0), 400) << output;
  // AMBER: bonded terms of a real structure, and an optimisation that
  // lowers the energy.
  const double single = Nth(v, "total-energy", 0), optimised = Nth(v, "total-energy", 1);
  EXPECT_TRUE(std::isfinite(single)) << output;
  for (const char* term : {"stretch-energy", "bend-energy", "torsion-energy"}) EXPECT_GT(Nth(v, term), 0) << term;
  EXPECT_LT(Nth(v, "electrostatic-energy"), 0) << output;
  EXPECT_LT(optimised, single - 50) << output;

  // Formaldehyde by AM1 (kcal/mol, eV): a heat of formation near the
  // published -31.5 (at AM1's own geometry) and a HOMO, the oxygen's lone
  // pair, near the first ionisation energy of 10.9 eV; ten valence orbitals,
  // six of them doubly occupied.
  EXPECT_EQ(Nth(v, "atom-count(1)", 1), 4) << output;
  const double heat = Nth(v, "heat-of-formation");
  EXPECT_GT(heat, -35) << output;
  EXPECT_LT(heat, -27) << output;
  ASSERT_EQ(Nth(v, "orbital-count"), 10) << output;
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(Nth(v, "alpha-orbital-occupancy(" + std::to_string(i) + ")"), i <= 6 ? 2 : 0) << i;
  const double homoEnergy = Nth(v, "scf-orbital-energy(6)"), lumoEnergy = Nth(v, "scf-orbital-energy(7)");
  EXPECT_GT(homoEnergy, -11.5) << output;
  EXPECT_LT(homoEnergy, -10.0) << output;
  EXPECT_GT(lumoEnergy, homoEnergy + 5) << output;

  // The fingers' alignment: BLOSUM45 over 29 aligned residues, most of them
  // alike (the cysteines and histidines that hold the zinc, the hydrophobic
  // core), less its gap openings.
  const double score = Nth(v, "alignment-score");
  EXPECT_GE(score, 80) << output;
  EXPECT_LE(score, 110) << output;

  // The pictures: the protein drawn, and the HOMO as lobes of both signs.
  ASSERT_EQ(v.count("show-isosurface"), 1u) << output << errors;
  EXPECT_EQ(v.find("show-isosurface")->second, "true") << output << errors;
  EXPECT_GT(protein.lit, 2000);
  EXPECT_GT(homo.green, 2000) << homo.lit;
  EXPECT_GT(homo.magenta, 2000) << homo.lit;
}

}  // namespace
