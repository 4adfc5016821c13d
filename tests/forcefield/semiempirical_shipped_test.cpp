// The shipped semi-empirical parameter files: what the tool makes from MOPAC's
// own printout and the cited tables, readable as the blocks the server and
// the grid module take, with the published values in their columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "forcefield/semiempirical_files.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using forcefield_test::WriteFile;

std::string SourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }
std::string ShippedFolder() { return SourceRoot() + "/data/forcefield"; }

bool ProgramOnPath(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

using SemiEmpiricalShippedFiles = ForceFieldTest;

TEST_F(SemiEmpiricalShippedFiles, AreWhatTheToolMakesFromMopacAndTheCitedTables) {
  if (!ProgramOnPath("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  if (!fs::exists("/usr/lib/mopac7/mopac7")) GTEST_SKIP() << "MOPAC 7 is not installed (deps/debian.txt lists mopac7-bin)";
  const std::string out = Path("made");
  const std::string command = "python3 " + SourceRoot() +
                              "/tools/semiempirical_parameters/make_semiempirical_parameters.py " + out +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> made, shipped;
  for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(ShippedFolder()))
    if (e.path().filename().string().rfind("semi", 0) == 0) shipped.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(made, shipped);
  for (const std::string& name : made)
    EXPECT_TRUE(ReadFile(out + "/" + name) == ReadFile(ShippedFolder() + "/" + name)) << name << " differs";
}

// The value of column `column` (from 1) of element `z` in file `file` (from 0)
// of a method, found in the file-major block.
double FileMajorValue(const SemiEmpiricalBlock& block, int32_t method, size_t file, int32_t z, int32_t column) {
  size_t at = 0;
  const std::span<const SemiEmpiricalFile> files = SemiEmpiricalFilesOf(method);
  for (size_t f = 0; f < file; ++f) at += size_t(files[f].entries) * files[f].lines * files[f].values;
  return block.values[at + size_t(z - 1) * files[file].lines * files[file].values + size_t(column - 1)];
}

TEST_F(SemiEmpiricalShippedFiles, EveryMethodReadsInBothOrdersWithThePublishedValuesInTheirColumns) {
  for (const protocol::catalogue::MethodRow& row : protocol::catalogue::Methods()) {
    if (row.calculationMethod != protocol::catalogue::kSemiEmpirical) continue;
    const int32_t method = row.variant;
    SemiEmpiricalBlock byFile, byElement;
    ASSERT_EQ(RaisedBy([&] { byFile = ReadSemiEmpiricalBlock(method, SemiEmpiricalOrder::FileMajor); }), 0) << method;
    ASSERT_EQ(RaisedBy([&] { byElement = ReadSemiEmpiricalBlock(method, SemiEmpiricalOrder::ElementMajor); }), 0);
    size_t size = 0;
    for (const SemiEmpiricalFile& f : SemiEmpiricalFilesOf(method))
      if (!f.pairs) size += size_t(f.values) * f.lines * f.entries;
    EXPECT_EQ(byFile.values.size(), size) << method;
    std::vector<double> a = byFile.values, b = byElement.values;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "the two orders hold the same values, method " << method;
  }
  // Published values: PM3 (J. J. P. Stewart, J. Comput. Chem. 10, 209 (1989)),
  // AM1 (M. J. S. Dewar et al., J. Am. Chem. Soc. 107, 3902 (1985)), extended
  // Hueckel (R. Hoffmann, J. Chem. Phys. 39, 1397 (1963)), CNDO/2 (J. A. Pople,
  // G. A. Segal, J. Chem. Phys. 44, 3289 (1966)), INDO (J. A. Pople, D. L.
  // Beveridge, P. A. Dobosh, J. Chem. Phys. 47, 2026 (1967), hartree there),
  // ZINDO/S (J. Ridley, M. C. Zerner, Theor. Chim. Acta 32, 111 (1973)).
  struct Case {
    int32_t method;
    size_t file;
    int32_t z, column;
    double value;
  };
  const Case cases[] = {
      {6, 0, 6, 1, -47.270320},  // PM3 carbon Uss
      {6, 0, 6, 7, 1.565085},    // PM3 carbon s exponent
      {6, 1, 8, 1, 15.755760},   // PM3 oxygen Gss
      {5, 0, 1, 1, -11.396427},  // AM1 hydrogen Uss
      {5, 0, 1, 10, 2.882324},   // AM1 hydrogen alpha
      {5, 2, 1, 1, 0.122796},    // AM1 hydrogen first Gaussian K
      {5, 2, 1, 11, 5.0},        // ... and its L, first on the element's second line
      {0, 0, 6, 2, -11.4},       // extended Hueckel carbon Hpp
      {0, 0, 1, 7, 1.3},         // hydrogen exponent
      {1, 0, 6, 7, -21.0},       // CNDO/2 carbon beta0
      {1, 0, 6, 1, 1.625},       // CNDO/2 carbon s exponent
      {1, 0, 8, 4, -25.39},      // CNDO/2 oxygen -(Is+As)/2
      {1, 0, 11, 7, -7.72},      // CNDO/2 sodium beta0 (D. P. Santry, G. A. Segal, J. Chem. Phys. 47, 158 (1967))
      {1, 0, 12, 4, -5.125},     // magnesium -(Is+As)/2
      {1, 0, 13, 6, -0.32},      // aluminium -(Id+Ad)/2
      {1, 0, 14, 5, -4.133},     // silicon -(Ip+Ap)/2
      {1, 0, 15, 3, 1.6},        // phosphorus d exponent, Slater's 4.80 / 3
      {1, 0, 15, 7, -15.07},     // phosphorus beta0
      {1, 0, 8, 9, 11.816},      // INDO oxygen G1, 0.43423 hartree
      {1, 0, 6, 8, 4.727162},    // INDO carbon F2, 0.17372 hartree
      {3, 1, 6, 9, 21.34},       // MINDO/3 carbon Is
      {3, 1, 6, 10, 11.54},      // MINDO/3 carbon Ip
      {9, 0, 6, 4, 19.42},       // ZINDO/S carbon I_s
      {9, 0, 6, 5, 10.70},       // ZINDO/S carbon I_p
      {9, 0, 8, 7, -34.0},       // ZINDO/S oxygen beta
      {9, 3, 8, 2, -34.0},       // ... and its spectroscopic beta_p
      {9, 1, 6, 1, 4.509913},    // ZINDO/S carbon F2(p,p), raw F^2
      {9, 1, 6, 2, 6.897842},    // ZINDO/S carbon G1(s,p), raw G^1
      {9, 2, 1, 1, 12.85},       // ZINDO/S hydrogen F0(s,s), gamma_HH
      {9, 2, 17, 4, 7},          // chlorine's valence electrons
      {9, 0, 26, 1, 1.37},       // ZINDO/S iron s exponent (A. D. Bacon, M. C. Zerner, Theor. Chim. Acta 53, 21 (1979))
      {9, 0, 26, 10, 6.068},     // ... its first d exponent
      {9, 0, 26, 13, 0.71984},   // ... and the second d coefficient
      {9, 0, 26, 6, 9.718054},   // iron I_d: 0.3143 x 12.31 + 0.6857 x 8.53
      {9, 1, 26, 4, 7.563016},   // iron F2(d,d), raw F^2
      {9, 2, 26, 7, 0.6857},     // the weight of iron's d^7 s^1
      {9, 3, 29, 3, -40.0},      // copper's spectroscopic beta_d
      {9, 0, 46, 1, 0},          // palladium is not shipped
  };
  for (const Case& c : cases) {
    SemiEmpiricalBlock block = ReadSemiEmpiricalBlock(c.method, SemiEmpiricalOrder::FileMajor);
    EXPECT_DOUBLE_EQ(FileMajorValue(block, c.method, c.file, c.z, c.column), c.value)
        << "method " << c.method << " file " << c.file << " element " << c.z << " column " << c.column;
  }
  SemiEmpiricalBlock pm3 = ReadSemiEmpiricalBlock(6, SemiEmpiricalOrder::ElementMajor);
  const size_t perElement = 12 + 13 + 30;
  EXPECT_DOUBLE_EQ(pm3.values[5 * perElement + 0], -47.270320) << "carbon's values start at its place";
  EXPECT_DOUBLE_EQ(pm3.values[5 * perElement + 12], 11.200708) << "carbon's Gss follows its first file";
}

TEST_F(SemiEmpiricalShippedFiles, AFileWithAGapOrAnEarlyEndIsRefusedWithItsEntry) {
  fs::create_directories(UserForceFieldFolder());
  const std::string shipped = ReadFile(ShippedFolder() + "/semi04b.txt");
  WriteFile(UserForceFieldFolder() + "/semi04a.txt", ReadFile(ShippedFolder() + "/semi04a.txt"));
  struct Case {
    const char* what;
    std::string text;
  };
  const size_t secondLine = shipped.find("\n2 ");
  const Case cases[] = {
      {"element 2 missing", shipped.substr(0, secondLine + 1) + shipped.substr(shipped.find("\n3 ") + 1)},
      {"the file ends after element 1", shipped.substr(0, secondLine + 1)},
  };
  for (const Case& c : cases) {
    WriteFile(UserForceFieldFolder() + "/semi04b.txt", c.text);
    EXPECT_EQ(RaisedBy([] { ReadSemiEmpiricalBlock(4, SemiEmpiricalOrder::FileMajor); }), kErrSemiEmpiricalField)
        << c.what;
  }
}

}  // namespace
