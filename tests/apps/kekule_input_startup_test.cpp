// Molecules read from MOL files in the running program: rings written in
// alternating single and double bonds, as RDKit and most programs write them,
// are typed by Orvel+ as the aromatic rings they are, and the single point
// the computation server returns is RDKit's MMFF94 energy of the same file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

// Toluene and pyridine with their hydrogens, embedded by RDKit from a fixed
// seed and written by it as MOL files.
constexpr const char* kToluene =
    "toluene\n     RDKit          3D\n\n"
    " 15 15  0  0  0  0  0  0  0  0999 V2000\n"
    "   -2.1842   -0.0890   -0.0074 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6905   -0.0045    0.0034 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0101   -1.1813   -0.0849 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3874   -1.1364   -0.0775 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0544    0.0707    0.0171 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3270    1.2302    0.1041 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.0438    1.2060    0.0983 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.6450    0.8976    0.2476 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.4690   -0.8969    0.6697 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.5075   -0.3535   -1.0356 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.5357   -2.1098   -0.1578 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.9674   -2.0524   -0.1462 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    3.1505    0.1294    0.0248 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.8298    2.1802    0.1786 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6507    2.1098    0.1659 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  2  0\n  3  4  1  0\n  4  5  2  0\n  5  6  1  0\n  6  7  2  0\n  7  2  1  0\n"
    "  1  8  1  0\n  1  9  1  0\n  1 10  1  0\n  3 11  1  0\n  4 12  1  0\n  5 13  1  0\n  6 14  1  0\n"
    "  7 15  1  0\nM  END\n";

constexpr const char* kPyridine =
    "pyridine\n     RDKit          3D\n\n"
    " 11 11  0  0  0  0  0  0  0  0999 V2000\n"
    "   -0.3674    1.1041    0.0479 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.2649    0.0362    0.0065 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.8392   -1.2707   -0.0501 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.4867   -1.4935   -0.0647 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3762   -0.4735   -0.0253 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.9897    0.8504    0.0319 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.7198    2.1406    0.0928 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.3042    0.2830    0.0209 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.5319   -2.1009   -0.0824 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.4386   -0.7189   -0.0397 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.7360    1.6433    0.0623 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  2  0\n  6  1  1  0\n"
    "  1  7  1  0\n  2  8  1  0\n  3  9  1  0\n  5 10  1  0\n  6 11  1  0\nM  END\n";

// 2-pyridone, a ring MMFF94 does not count aromatic, and trimethylamine
// N-oxide with its charges on the nitrogen and the oxygen, likewise.
constexpr const char* kPyridone =
    "2-pyridone\n     RDKit          3D\n\n"
    " 12 12  0  0  0  0  0  0  0  0999 V2000\n"
    "    2.5969   -0.2122    0.0057 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3366   -0.1255    0.0032 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7614    1.1278   -0.0159 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6285    1.2650   -0.0193 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.3753    0.1047   -0.0029 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.7707   -1.1349    0.0160 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.5808   -1.2371    0.0189 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.4085    2.0038   -0.0283 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.0481    2.2468   -0.0342 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.4535    0.1930   -0.0052 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.4077   -2.0321    0.0287 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.9997   -2.1993    0.0335 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0\n"
    "  2  3  1  0\n"
    "  3  4  2  0\n"
    "  4  5  1  0\n"
    "  5  6  2  0\n"
    "  6  7  1  0\n"
    "  7  2  1  0\n"
    "  3  8  1  0\n"
    "  4  9  1  0\n"
    "  5 10  1  0\n"
    "  6 11  1  0\n"
    "  7 12  1  0\n"
    "M  END\n";
constexpr const char* kAmineOxide =
    "trimethylamine N-oxide\n     RDKit          3D\n\n"
    " 14 13  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.2633   -0.4233    0.3281 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0481   -0.0333   -0.3289 N   0  0  0  0  0  4  0  0  0  0  0  0\n"
    "   -0.2927    1.3163    0.0180 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.0553   -0.9427   -0.0592 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.2423   -0.0678   -1.6742 O   0  0  0  0  0  1  0  0  0  0  0  0\n"
    "    1.9859   -0.8748   -0.4012 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.0893   -1.1367    1.1476 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.7867    0.4971    0.7027 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.0183    1.7910   -0.6597 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6718    1.9034   -0.0010 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6667    1.4153    1.0660 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.9553   -0.4668   -0.5450 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.9121   -1.9001   -0.6128 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.1870   -1.0777    1.0194 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  1  0\n"
    "  2  4  1  0\n"
    "  2  5  1  0\n"
    "  1  6  1  0\n"
    "  1  7  1  0\n"
    "  1  8  1  0\n"
    "  3  9  1  0\n"
    "  3 10  1  0\n"
    "  3 11  1  0\n"
    "  4 12  1  0\n"
    "  4 13  1  0\n"
    "  4 14  1  0\n"
    "M  CHG  2   2   1   5  -1\n"
    "M  END\n";

// Pyrazolium and pyridinium written by RDKit with aromatic bonds (type 4)
// and the charge on the protonated nitrogen: their single and double bonds
// must follow from the charge. The neutral cyclopentadienyl radical drawn
// the same way has no such bonds (five carbons each short of one bond).
constexpr const char* kPyrazolium =
    "pyrazolium\n"
    "     RDKit          3D\n"
    "\n"
    " 10 10  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.2987    1.1778    0.1772 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2260    0.0724    0.1048 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.4407   -1.1329    0.2532 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.9114   -0.8160    0.4114 N   0  0  0  0  0  4  0  0  0  0  0  0\n"
    "   -1.0012    0.6979    0.3611 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.4778    2.2416    0.1113 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2970    0.1394   -0.0334 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7458   -2.1658    0.2566 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.7055   -1.4474    0.5375 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.8681    1.2330    0.4490 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  4  0\n"
    "  2  3  4  0\n"
    "  3  4  4  0\n"
    "  4  5  4  0\n"
    "  5  1  4  0\n"
    "  1  6  1  0\n"
    "  2  7  1  0\n"
    "  3  8  1  0\n"
    "  4  9  1  0\n"
    "  5 10  1  0\n"
    "M  CHG  1   4   1\n"
    "M  END\n";

constexpr const char* kPyridinium =
    "pyridinium\n"
    "     RDKit          3D\n"
    "\n"
    " 12 12  0  0  0  0  0  0  0  0999 V2000\n"
    "   -0.9557    0.9875   -0.2171 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.3439   -0.3362   -0.0375 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.3722   -1.3032    0.1750 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.9235   -0.9527    0.2099 N   0  0  0  0  0  4  0  0  0  0  0  0\n"
    "    1.3295    0.3147    0.0395 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.3934    1.3198   -0.1764 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.7051    1.7603   -0.3854 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.3962   -0.6117   -0.0666 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6044   -2.3539    0.3229 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.6261   -1.6790    0.3676 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.3965    0.5021    0.0836 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7085    2.3524   -0.3156 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  4  0\n"
    "  2  3  4  0\n"
    "  3  4  4  0\n"
    "  4  5  4  0\n"
    "  5  6  4  0\n"
    "  6  1  4  0\n"
    "  1  7  1  0\n"
    "  2  8  1  0\n"
    "  3  9  1  0\n"
    "  4 10  1  0\n"
    "  5 11  1  0\n"
    "  6 12  1  0\n"
    "M  CHG  1   4   1\n"
    "M  END\n";

constexpr const char* kCyclopentadienyl =
    "cyclopentadienyl\n"
    "     drawn\n"
    "\n"
    " 10 10  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.2000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.3708    1.1413    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.9708    0.7053    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.9708   -0.7053    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.3708   -1.1413    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2800    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7046    2.1684    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.8446    1.3402    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.8446   -1.3402    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.7046   -2.1684    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  4  0\n"
    "  2  3  4  0\n"
    "  3  4  4  0\n"
    "  4  5  4  0\n"
    "  5  1  4  0\n"
    "  1  6  1  0\n"
    "  2  7  1  0\n"
    "  3  8  1  0\n"
    "  4  9  1  0\n"
    "  5 10  1  0\n"
    "M  END\n";

// RDKit's MMFF94 energy of a MOL file, printed; exit status 3 without RDKit.
constexpr const char* kReference =
    "import sys\n"
    "try:\n"
    "    from rdkit import Chem\n"
    "    from rdkit.Chem import AllChem\n"
    "except ImportError:\n"
    "    sys.exit(3)\n"
    "m = Chem.MolFromMolFile(sys.argv[1], removeHs=False)\n"
    "p = AllChem.MMFFGetMoleculeProperties(m)\n"
    "print('%.8f' % AllChem.MMFFGetMoleculeForceField(m, p).CalcEnergy())\n";

class KekuleInputInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-kekule-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the script headless; the values it printed, by item name.
  std::map<std::string, double> Run(const std::string& body) {
    const fs::path script = folder_ / "run.scr";
    const fs::path out = folder_ / "out.txt";
    std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n" << body << "ofile-close\n";
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    code_ = RunQuelmarApp(3, argv);
    errors_ = ::testing::internal::GetCapturedStderr();
    std::map<std::string, double> values;
    std::ifstream in(out);
    std::string name, eq, value;
    while (in >> name >> eq >> value) values[name] = std::strtod(value.c_str(), nullptr);
    return values;
  }

  // The atom types of a native file, in atom order.
  static std::string TypesOf(const fs::path& path) {
    std::ifstream in(path);
    std::string line, types;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, number, name, element, type;
      if (words >> word >> number >> name >> element >> type && word == "atom") types += type + " ";
    }
    return types;
  }

  // RDKit's energy of the file; NaN when RDKit is not installed.
  double RdkitEnergy(const fs::path& mol) {
    const fs::path script = folder_ / "reference.py";
    const fs::path answer = folder_ / "reference.txt";
    std::ofstream(script) << kReference;
    const int status =
        std::system(("/usr/bin/python3 " + script.string() + " " + mol.string() + " > " + answer.string()).c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nan("");
    EXPECT_EQ(status, 0) << "the reference script failed";
    double energy = std::nan("");
    std::ifstream(answer) >> energy;
    return energy;
  }

  fs::path folder_;
  int code_ = -1;
  std::string errors_;
};

// Each MOL file is opened in the MOL type, Orvel+ chosen after the open (a
// converted file names no force field), typed and computed: the ring atoms
// are MMFF94's aromatic carbons and pyridine nitrogen, and the energy is
// RDKit's. With the rings left in single and double bonds, toluene's ring
// would be typed as alkene carbons and pyridine's left untyped. No compile
// command is given: in the test's fresh data folder the first single point
// compiles the Orvel+ set itself, as a user's first run does. A 2-pyridone
// keeps its single and double ring bonds and is typed as MMFF94 types it (a
// carbonyl, olefinic carbons and an amide nitrogen); an amine N-oxide's
// nitrogen is MMFF94's N-oxide nitrogen, not an ammonium ion's. Pyridinium
// and pyrazolium written with aromatic bonds keep their rings aromatic with
// the charged nitrogen's types, and compute (pyrazolium's N-N stretch and the
// torsions about that bond from MMFF94's empirical rules).
TEST_F(KekuleInputInTheProgram, OrvelTypesAndComputesMolFileRingsAsAromatic) {
  struct Case {
    const char* name;
    const char* mol;
    const char* types;  // MMFF94's symbols, in the file's atom order
    // The refusal of the run where the tables lack a term; nullptr: it computes.
    const char* refusal = nullptr;
    // Whether RDKit's energy is ours: RDKit leaves pyrazolium's charge on the
    // nitrogen the file puts it on, where MMFF94 shares it between the two
    // (the engine's comparison holds the other terms and the charges' sum).
    bool rdkitCharges = true;
  };
  const Case cases[] = {
      {"toluene", kToluene, "CR CB CB CB CB CB CB HC HC HC HC HC HC HC HC "},
      {"pyridine", kPyridine, "CB CB CB NPYD CB CB HC HC HC HC HC "},
      {"2-pyridone", kPyridone, "O=C C=O C=C C=C C=C C=C NC=O HC HC HC HC HNCO "},
      {"trimethylamine-N-oxide", kAmineOxide, "CR N3OX CR CR OXN HC HC HC HC HC HC HC HC HC "},
      {"pyrazolium", kPyrazolium, "C5 C5B C5 NIM+ NIM+ HC HC HC HNR+ HNR+ ", nullptr, false},
      {"pyridinium", kPyridinium, "CB CB CB NPD+ CB CB HC HC HC HNR+ HC HC "},
  };
  bool compared = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mol = folder_ / (std::string(c.name) + ".mol");
    std::ofstream(mol) << c.mol;
    const fs::path typed = folder_ / (std::string(c.name) + ".kvn");
    const auto v = Run("menu-file-new\nfile-format = mol\nopen-file \"" + mol.string() +
                       "\"\nmolecular-mechanics-method = orvel+\nmenu-build-calculate-types\n"
                       "file-format = kvn\nwrite-file \"" +
                       typed.string() + "\"\ndo-single-point\ntotal-energy?\n");
    EXPECT_EQ(TypesOf(typed), c.types);
    if (c.refusal != nullptr) {
      EXPECT_NE(errors_.find(c.refusal), std::string::npos) << errors_;
      continue;
    }
    ASSERT_EQ(code_, 0) << errors_;
    ASSERT_EQ(v.count("total-energy"), 1u) << errors_;
    if (!c.rdkitCharges) continue;
    const double reference = RdkitEnergy(mol);
    if (std::isnan(reference)) continue;
    compared = true;
    EXPECT_NEAR(v.at("total-energy"), reference, 1e-4 * std::fabs(reference) + 1e-5);
  }
  if (!compared) GTEST_SKIP() << "RDKit (python3-rdkit) is not installed: the energies were not compared";
}

// A molecule whose aromatic bonds cannot be single and double bonds that
// give every atom its valence with its charge is refused by name, and the
// open fails: the molecule is never computed with bonds the drawing and its
// charges do not give.
TEST_F(KekuleInputInTheProgram, AMoleculeWhoseAromaticBondsFitNoChargesIsRefused) {
  const fs::path mol = folder_ / "cyclopentadienyl.mol";
  std::ofstream(mol) << kCyclopentadienyl;
  const auto v = Run("menu-file-new\nfile-format = mol\nopen-file \"" + mol.string() + "\"\natom-count?\n");
  EXPECT_NE(errors_.find("atoms 1 2 3 4 5 cannot be single and double bonds"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("returned no molecule"), std::string::npos) << "the open is refused\n" << errors_;
  EXPECT_EQ(v.count("atom-count"), 0u) << "the refusal stops the script";
}

}  // namespace
