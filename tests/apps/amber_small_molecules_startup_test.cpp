// Drug-like molecules read from MOL files and typed under AMBER in the
// running program: every atom takes the type a chemist gives it by the AMBER
// definitions, a molecule whose terms the parameter set holds computes, and
// one whose terms it lacks is refused naming those terms, never computed with
// made-up values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "script_answers.h"

namespace {

// Captopril and paracetamol, embedded by RDKit and written by it as MOL files.
constexpr const char* kCaptopril =
    "captopril\n"
    "     RDKit          3D\n"
    "\n"
    " 29 29  0  0  0  0  0  0  0  0999 V2000\n"
    "    2.0484   -1.6304   -0.3191 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.9185   -0.1097   -0.1971 C   0  0  2  0  0  0  0  0  0  0  0  0\n"
    "    3.1644    0.4699    0.4817 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    3.2725    2.2753    0.2438 S   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6585    0.1902    0.6126 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6914    0.2909    1.8404 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.5323    0.2606   -0.0759 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.7208    0.3058   -1.5160 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.2297    0.3133   -1.7050 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.7302    1.0247   -0.4516 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.7856    0.5165    0.6389 C   0  0  1  0  0  0  0  0  0  0  0  0\n"
    "   -2.3780   -0.7259    1.3138 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -3.3844   -0.7410    2.0091 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.7397   -1.8839    1.0416 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.9159   -1.8991   -0.9310 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.1680   -2.0973    0.6652 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.1606   -2.0724   -0.7830 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.8343    0.3079   -1.2060 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    4.0724    0.0395    0.0460 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    3.1849    0.2589    1.5559 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    4.3045    2.4739    1.0773 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.2698    1.2326   -1.8871 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.2425   -0.5467   -2.0046 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.6121   -0.7142   -1.7276 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.5350    0.8116   -2.6292 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -3.7875    0.8225   -0.2564 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.6055    2.1076   -0.5749 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -1.6191    1.2661    1.4206 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.2221   -2.5474    1.5761 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  1  0\n"
    "  3  4  1  0\n"
    "  2  5  1  0\n"
    "  5  6  2  0\n"
    "  5  7  1  0\n"
    "  7  8  1  0\n"
    "  8  9  1  0\n"
    "  9 10  1  0\n"
    " 10 11  1  0\n"
    " 11 12  1  0\n"
    " 12 13  2  0\n"
    " 12 14  1  0\n"
    " 11  7  1  0\n"
    "  1 15  1  0\n"
    "  1 16  1  0\n"
    "  1 17  1  0\n"
    "  2 18  1  6\n"
    "  3 19  1  0\n"
    "  3 20  1  0\n"
    "  4 21  1  0\n"
    "  8 22  1  0\n"
    "  8 23  1  0\n"
    "  9 24  1  0\n"
    "  9 25  1  0\n"
    " 10 26  1  0\n"
    " 10 27  1  0\n"
    " 11 28  1  1\n"
    " 14 29  1  0\n"
    "M  END\n";

constexpr const char* kParacetamol =
    "paracetamol\n"
    "     RDKit          3D\n"
    "\n"
    " 20 20  0  0  0  0  0  0  0  0999 V2000\n"
    "    3.6661   -0.5147    0.2547 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2185   -0.8912    0.0576 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.9016   -2.0485   -0.1924 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3756    0.2001    0.1657 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.0285    0.2176    0.0362 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6679    1.4570    0.1778 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.0566    1.5591    0.0643 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.8099    0.4220   -0.1908 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -4.1611    0.5629   -0.2945 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.1958   -0.8161   -0.3339 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.8042   -0.9160   -0.2197 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    4.2309   -1.3966    0.5707 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    4.0743   -0.1402   -0.6876 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    3.7698    0.2493    1.0306 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.8114    1.0943    0.3519 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.0987    2.3607    0.3777 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.5471    2.5220    0.1745 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -4.5491   -0.3096   -0.4736 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -2.7725   -1.7138   -0.5332 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.3567   -1.8982   -0.3360 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  2  0\n"
    "  2  4  1  0\n"
    "  4  5  1  0\n"
    "  5  6  2  0\n"
    "  6  7  1  0\n"
    "  7  8  2  0\n"
    "  8  9  1  0\n"
    "  8 10  1  0\n"
    " 10 11  2  0\n"
    " 11  5  1  0\n"
    "  1 12  1  0\n"
    "  1 13  1  0\n"
    "  1 14  1  0\n"
    "  4 15  1  0\n"
    "  6 16  1  0\n"
    "  7 17  1  0\n"
    "  9 18  1  0\n"
    " 10 19  1  0\n"
    " 11 20  1  0\n"
    "M  END\n";

class AmberSmallMoleculesInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  AmberSmallMoleculesInTheProgram() : ScriptInAFolder("amber-small") {}

  // Opens the MOL file under AMBER, types it, writes the native file and
  // asks for a single point; the answers by name.
  std::map<std::string, std::string> TypeAndCompute(const char* name, const char* mol) {
    Write(std::string(name) + ".mol", mol);
    const std::string answers = std::string(name) + ".txt";
    Run("ofile-open " + Quoted(answers) + "\nignore-errors = yes\nfile-format = mol\nopen-file " +
        Quoted(std::string(name) + ".mol") +
        "\nmolecular-mechanics-method = amber\nmenu-build-calculate-types\nfile-format = kvn\nwrite-file " +
        Quoted(std::string(name) + ".kvn") +
        "\nmenu-setup-compile-parameter-file\ndo-single-point\ntotal-energy?\nofile-close\n");
    std::map<std::string, std::string> values;
    std::istringstream in(Read(answers));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }

  // The atom types of the native file written, in atom order.
  std::string TypesOf(const char* name) {
    std::istringstream in(Read(std::string(name) + ".kvn"));
    std::string line, types;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, number, atomName, element, type;
      if (words >> word >> number >> atomName >> element >> type && word == "atom") types += type + " ";
    }
    return types;
  }
};

// Captopril: the hydrogens on carbons next to the sulfur, the amide nitrogen
// and the ring nitrogen are H1, the others HC (none the aromatic HA); the
// acid's C=O oxygen is O beside its OH, not a carboxylate's O2. With those
// types the default AMBER set holds every term and the single point computes.
TEST_F(AmberSmallMoleculesInTheProgram, CaptoprilIsTypedAsAChemistTypesItAndComputes) {
  const auto v = TypeAndCompute("captopril", kCaptopril);
  EXPECT_EQ(TypesOf("captopril"),
            "CT CT CT SH C O N CT CT CT CT C O OH HC HC HC HC H1 H1 HS H1 H1 HC HC HC HC H1 HO ");
  ASSERT_EQ(v.count("total-energy"), 1u) << errors_;
  EXPECT_TRUE(std::isfinite(std::strtod(v.at("total-energy").c_str(), nullptr))) << v.at("total-energy");
  EXPECT_EQ(errors_.find("no parameters"), std::string::npos) << errors_;
}

// Paracetamol's amide nitrogen on the ring is N and the ring carbon CA; the
// default AMBER set has no N-CA stretch, so the single point is refused,
// naming the terms it lacks, and gives no energy.
TEST_F(AmberSmallMoleculesInTheProgram, ParacetamolIsTypedAndItsMissingTermsAreNamed) {
  const auto v = TypeAndCompute("paracetamol", kParacetamol);
  EXPECT_EQ(TypesOf("paracetamol"), "CT C O N CA CA CA C OH CA CA HC HC HC H HA HA HO HA HA ");
  EXPECT_EQ(v.count("total-energy"), 0u);
  EXPECT_NE(errors_.find("no parameters"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("stretch 4-5 (N-CA)"), std::string::npos) << errors_;
}

}  // namespace
