// The basis-set library: the file reader's rules and refusals, line ends,
// the shipped files against their source, the table and the assignment of a
// set to atoms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "command/registry_settings.h"
#include "compute/basis/basis_sets.h"
#include "core/selections.h"
#include "core/test_molecules.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "../support/recorded_error_reports.h"

namespace {

namespace fs = std::filesystem;
using test_molecules::StructureTest;
using test_support::CoreRoles;

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string SourceRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path().string(); }

class BasisSetTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    folder_ = fs::temp_directory_path() / ("basis-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    ResetBasisSets();
    GetProgramPaths().parameterFolder.clear();
    fs::remove_all(folder_);
    StructureTest::TearDown();
  }

  // Parses under a frame: the error number, or 0 with the set kept.
  int32_t Parse(const std::string& text, std::unique_ptr<ParsedBasisSet>* set = nullptr) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      auto parsed = ParseBasisSetText(text, "test.bas");
      if (set != nullptr) *set = std::move(parsed);
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  template <typename Body>
  int32_t Raised(Body body) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path folder_;
};

constexpr const char* kHydrogen =
    "H:\n"
    "shells = 2\n"
    "shell 1 [s 3 1.00]\n"
    "1 3.42525091 0.15432897\n"
    "2 0.62391373 0.53532814\n"
    "3 0.16885540 0.44463454\n"
    "shell 2 [p 1 1.00]\n"
    "1 1.1 1.0\n";

TEST_F(BasisSetTest, TheReaderFollowsItsLineRules) {
  struct Case {
    const char* what;
    std::string text;
    int32_t error;
  };
  const std::string element = "C:\n";
  const Case cases[] = {
      {"a well-formed element", kHydrogen, 0},
      {"comments and empty lines", std::string("; a note: with a colon\n\n") + kHydrogen, 0},
      {"shells= declares nothing", element + "shells= 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\n", kErrBasisTooManyShells},
      {"shells = with a blank declares", element + "shells = 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\n", 0},
      {"a short shells line is ignored", element + "shells\nshell 1 [s 1 1.0]\n1 1.0 1.0\n",
       kErrBasisTooManyShells},
      {"one shell more than declared",
       element + "shells = 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\nshell 2 [s 1 1.0]\n", kErrBasisTooManyShells},
      {"Sp and SPD are shell types", element + "shells = 2\nshell 1 [Sp 1 1.0]\n1 1.0 0.5 0.5\nshell 2 [SPD 1 1.0]\n1 1.0 0.5 0.5 0.5\n", 0},
      {"f is not a shell type", element + "shells = 1\nshell 1 [f 1 1.0]\n", kErrBasisShellType},
      {"a shell without its bracket", element + "shells = 1\nshell 1 s 1 1.0\n", kErrBasisShellLine},
      {"a shell without its scale", element + "shells = 1\nshell 1 [s 1]\n", kErrBasisShellLine},
      {"a negative primitive count", element + "shells = 1\nshell 1 [s -1 1.0]\n", kErrBasisShellLine},
      {"fewer primitives than declared", element + "shells = 1\nshell 1 [s 3 1.0]\n1 1.0 1.0\n", 0},
      {"more primitives than declared", element + "shells = 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\n2 2.0 1.0\n",
       kErrBasisTooManyPrimitives},
      {"an sp primitive without its p coefficient", element + "shells = 1\nshell 1 [sp 1 1.0]\n1 1.0 0.5\n",
       kErrBasisPrimitiveLine},
      {"a primitive that is no number", element + "shells = 1\nshell 1 [s 1 1.0]\nx 1.0 0.5\n",
       kErrBasisPrimitiveLine},
      {"a symbol the table lacks", "Xx:\n", kErrBasisElementSymbol},
      {"D is hydrogen", "D:\nshells = 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\n", 0},
      {"a primitive before the first shell", element + "shells = 1\n1 1.0 1.0\n", kErrBasisPrimitiveBeforeShell},
      {"a primitive before any element", "1 1.0 1.0\n", kErrBasisPrimitiveBeforeShell},
      {"a shell before any element", "shell 1 [s 1 1.0]\n", kErrBasisLineBeforeElement},
      {"shells before any element", "shells = 2\n", kErrBasisLineBeforeElement},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.error) << c.what;
}

std::string& LastErrorText() {
  static std::string text;
  return text;
}

TEST_F(BasisSetTest, ADamagedFileNamesItsFileAndLine) {
  test_support::RecordErrorReports([](MessageKind, int32_t, const char* text) { LastErrorText() = text; });
  ASSERT_EQ(Parse("C:\nshells = 1\n; note\nshell 1 [f 1 1.0]\n"), kErrBasisShellType);
  EXPECT_NE(LastErrorText().find("line 4"), std::string::npos) << LastErrorText();
  EXPECT_NE(LastErrorText().find("test.bas"), std::string::npos) << LastErrorText();
}

TEST_F(BasisSetTest, LineEndsOfEveryKindReadTheSameValues) {
  std::string crlf;
  for (char c : std::string(kHydrogen)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string unterminated = kHydrogen;
  unterminated.pop_back();
  const std::string longLines =
      ";" + std::string(400, '-') + "\n" + std::string(kHydrogen).replace(std::string(kHydrogen).find("1 1.1"), 5,
                                                                           "1" + std::string(300, ' ') + "1.1");
  for (const std::string& text : {std::string(kHydrogen), crlf, unterminated, longLines}) {
    std::unique_ptr<ParsedBasisSet> set;
    ASSERT_EQ(Parse(text, &set), 0);
    ASSERT_EQ(set->elements.size(), 1u);
    const BasisElement& h = set->elements[0];
    EXPECT_EQ(h.element, 1);
    ASSERT_EQ(h.shells.size(), 2u);
    ASSERT_EQ(h.shells[0].primitives.size(), 3u);
    EXPECT_DOUBLE_EQ(h.shells[0].primitives[2].s, 0.44463454);
    ASSERT_EQ(h.shells[1].primitives.size(), 1u);
    // The last value of the last line keeps its last digit.
    EXPECT_DOUBLE_EQ(h.shells[1].primitives[0].p, 1.0);
    EXPECT_DOUBLE_EQ(h.shells[1].primitives[0].exponent, 1.1);
    EXPECT_EQ(h.shells[1].primitives[0].s, 0.0);
  }
}

TEST_F(BasisSetTest, CoefficientsGoWhereTheShellTypeSays) {
  std::unique_ptr<ParsedBasisSet> set;
  ASSERT_EQ(Parse("O:\nshells = 3\nshell 1 [d 1 1.0]\n1 0.8 1.0\nshell 2 [sp 1 1.0]\n1 2.0 0.1 0.2\n"
                  "shell 3 [spd 1 0.5]\n1 3.0 0.3 0.4 0.5\nH:\nshells = 1\nshell 1 [s 1 1.0]\n1 1.0 1.0\n",
                  &set),
            0);
  ASSERT_EQ(set->elements.size(), 2u);
  EXPECT_EQ(set->elements[0].element, 1) << "sorted by element";
  const BasisElement* o = set->Find(8);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(set->Find(6), nullptr);
  const BasisPrimitive& d = o->shells[0].primitives[0];
  EXPECT_EQ(std::vector<double>({d.s, d.p, d.d}), std::vector<double>({0, 0, 1.0}));
  const BasisPrimitive& sp = o->shells[1].primitives[0];
  EXPECT_EQ(std::vector<double>({sp.s, sp.p, sp.d}), std::vector<double>({0.1, 0.2, 0}));
  const BasisPrimitive& spd = o->shells[2].primitives[0];
  EXPECT_EQ(std::vector<double>({spd.s, spd.p, spd.d}), std::vector<double>({0.3, 0.4, 0.5}));
  EXPECT_EQ(o->shells[2].scale, 0.5);
  EXPECT_EQ(o->shells[2].type, kShellSPD);
}

// Shell and primitive counts of a .gbs file per element symbol: (shells,
// primitives) over the shells the workbench's format carries.
std::map<std::string, std::pair<int, int>> SourceCounts(const std::string& path) {
  std::map<std::string, std::pair<int, int>> counts;
  std::istringstream in(Slurp(path));
  std::string line;
  std::string element;
  bool expectElement = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '!') continue;
    if (first == "****") {
      expectElement = true;
      continue;
    }
    if (expectElement) {
      element = first;
      counts[element];
      expectElement = false;
      continue;
    }
    int n = 0;
    if (first == "S" || first == "P" || first == "D" || first == "SP" || first == "SPD") {
      words >> n;
      counts[element].first += 1;
      counts[element].second += n;
    }
  }
  return counts;
}

TEST_F(BasisSetTest, ShippedFilesHoldTheSourcePackagesShellsAndPrimitives) {
  if (!fs::exists("/usr/share/psi4/basis/sto-3g.gbs"))
    GTEST_SKIP() << "psi4-data is not installed (deps/debian.txt lists it)";
  const std::map<std::string, std::string> sources = {
      {"sto-3g.bas", "sto-3g.gbs"},   {"3-21g.bas", "3-21g.gbs"},     {"6-31g.bas", "6-31g.gbs"},
      {"6-31gs.bas", "6-31gs.gbs"},   {"6-31gss.bas", "6-31gss.gbs"}, {"6-31pgs.bas", "6-31pgs.gbs"},
      {"6-311g.bas", "6-311g.gbs"},   {"6-311gs.bas", "6-311gs.gbs"}, {"6-311gss.bas", "6-311gss.gbs"}};
  for (const auto& [shipped, gbs] : sources) {
    std::unique_ptr<ParsedBasisSet> set;
    ASSERT_EQ(Raised([&] { set = ReadBasisSetFile(SourceRoot() + "/data/basis/" + shipped); }), 0) << shipped;
    const auto counts = SourceCounts("/usr/share/psi4/basis/" + gbs);
    EXPECT_EQ(set->elements.size(), counts.size()) << shipped;
    for (const auto& [symbol, count] : counts) {
      const BasisElement* e = set->Find(FindElementBySymbol(symbol.c_str(), true));
      ASSERT_NE(e, nullptr) << shipped << " " << symbol;
      int primitives = 0;
      for (const BasisShell& s : e->shells) {
        EXPECT_EQ(static_cast<int32_t>(s.primitives.size()), s.declaredPrimitives) << shipped << " " << symbol;
        primitives += static_cast<int>(s.primitives.size());
      }
      EXPECT_EQ(static_cast<int>(e->shells.size()), count.first) << shipped << " " << symbol;
      EXPECT_EQ(e->declaredShells, count.first) << shipped << " " << symbol;
      EXPECT_EQ(primitives, count.second) << shipped << " " << symbol;
    }
  }
}

TEST_F(BasisSetTest, ShippedFilesAreWhatTheToolMakesFromPsi4Data) {
  if (!fs::exists("/usr/share/psi4/basis/sto-3g.gbs"))
    GTEST_SKIP() << "psi4-data is not installed (deps/debian.txt lists it)";
  const std::string out = (folder_ / "made").string();
  const std::string command = "python3 " + SourceRoot() + "/tools/basis_sets/make_basis_sets.py " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  size_t made = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    ++made;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(Slurp(entry.path().string()) == Slurp(SourceRoot() + "/data/basis/" + name)) << name << " differs";
  }
  size_t shipped = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(SourceRoot() + "/data/basis")) ++shipped;
  EXPECT_EQ(made, shipped);
}

TEST_F(BasisSetTest, FileNamesResolveByThePlatformsRules) {
  GetProgramPaths().parameterFolder = folder_.string() + "/";
  const std::string own = Write("own.bas", kHydrogen);
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {own, own},                                  // absolute: as it stands
      {"own.bas", own},                            // relative: the parameter folder
      {"sto-3g.bas", platform::DataFilePath("basis/sto-3g.bas")},  // else the shipped set
      {"C:\\sets\\x.bas", folder_.string() + "/C:\\sets\\x.bas"},   // no drive letters here
  };
  for (const Case& c : cases) EXPECT_EQ(BasisSetFilePath(c.name), c.path) << c.name;
  EXPECT_EQ(Raised([] { ReadBasisSetFile("missing.bas"); }), kErrBasisFileOpen);
}

TEST_F(BasisSetTest, TheTableFindsNamesAndRefusesBadIndices) {
  ASSERT_TRUE(AppendBasisSet("STO-3G", "sto-3g.bas"));
  ASSERT_TRUE(AppendBasisSet("6-31G*", "6-31gs.bas"));
  EXPECT_EQ(FindBasisSetByName("6-31g*"), 1);
  EXPECT_EQ(FindBasisSetByName("6-31G"), -1) << "the length must match";
  EXPECT_EQ(FindBasisSetByName("6-31G**"), -1);
  EXPECT_EQ(GetBasisSetName(-1), "None");
  EXPECT_EQ(GetBasisSetName(0), "STO-3G");
  EXPECT_EQ(Raised([] { GetBasisSetName(2); }), kErrBasisSetIndex);
  EXPECT_EQ(Raised([] { GetBasisSetName(-2); }), kErrBasisSetIndex);
  EXPECT_EQ(GetBasisSetData(-1), nullptr);
  EXPECT_EQ(Raised([] { SetBasisSetData(5, nullptr); }), kErrBasisSetIndex);
}

TEST_F(BasisSetTest, AFullTableRefusesTheNextSetWithABeep) {
  for (int32_t i = 0; i < kMaxBasisSets; ++i) ASSERT_TRUE(AppendBasisSet("set" + std::to_string(i), "x.bas"));
  CoreRoles().statuses.clear();
  const int32_t beeps = CoreRoles().beeps;
  EXPECT_FALSE(AppendBasisSet("one more", "x.bas"));
  EXPECT_EQ(GetBasisSetCount(), kMaxBasisSets);
  EXPECT_EQ(CoreRoles().beeps, beeps + 1);
  ASSERT_EQ(CoreRoles().statuses.size(), 1u);
  EXPECT_EQ(CoreRoles().statuses[0].first, kStatusBasisSetTableFull);
  EXPECT_NE(CoreRoles().statuses[0].second.find("1092"), std::string::npos);
}

TEST_F(BasisSetTest, AssignmentGoesToTheSelectedAtomsOrElseToAll) {
  ASSERT_TRUE(AppendBasisSet("STO-3G", "sto-3g.bas"));
  ASSERT_TRUE(AppendBasisSet("3-21G", "3-21g.bas"));
  InitSelections();
  std::vector<AtomNode*> atoms = Chain(3);
  for (AtomNode* a : atoms) a->basisSet = -1;
  CoreRoles().announced.clear();
  EXPECT_EQ(ApplyBasisSetToAtoms(0), 3);
  for (AtomNode* a : atoms) EXPECT_EQ(a->basisSet, 0);
  EXPECT_NE(std::find(CoreRoles().announced.begin(), CoreRoles().announced.end(), kItemAtomBasisSet),
            CoreRoles().announced.end());
  EXPECT_NE(std::find(CoreRoles().announced.begin(), CoreRoles().announced.end(), kItemBasisSetCount),
            CoreRoles().announced.end());
  SelectAtomInCurrentSelection(atoms[1]);
  EXPECT_EQ(ApplyBasisSetToAtoms(1), 1);
  EXPECT_EQ(atoms[0]->basisSet, 0);
  EXPECT_EQ(atoms[1]->basisSet, 1);
  EXPECT_EQ(atoms[2]->basisSet, 0);
  // A bad index changes nothing.
  EXPECT_EQ(Raised([] { ApplyBasisSetToAtoms(7); }), kErrBasisSetIndex);
  EXPECT_EQ(atoms[1]->basisSet, 1);
}

}  // namespace
