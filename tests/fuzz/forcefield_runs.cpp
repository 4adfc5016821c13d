// Mutation runs of the force-field compilers: type-rule texts and compiled
// rule files, parameter tables and binary parameter files.
#include <filesystem>

#include "forcefield/parameter_sets.h"
#include "forcefield/parameter_tables.h"
#include "forcefield/type_rules.h"
#include "forcefield_fixture.h"
#include "mutation_run.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using forcefield_test::WriteFile;
using fuzz_runs::RunMutations;

constexpr auto Resolve = forcefield_test::ResolveStandInType;
constexpr auto Name = forcefield_test::StandInForceFieldName;

const char* const kRules =
    "forcefield(amber)\nC: connectedto C(H)2O ? = CT. isitsp3? = CT. connectedto (C@1CCCCC@1) ? = CA. = C.\n"
    "H: connectedto O ? = H. = HC.\nO: connectedto H ? = OH. hasdoublebond? = O. = O.\n"
    "N: isitsp2? = N. = N.\n"
    "forcefield(opls)\nC: connectedto C(H)2O ? = CT. = C.\nH: = HC.\n";

class FuzzForceField : public ForceFieldTest {
 protected:
  // Walks every rule and entry of every force field's table of the store.
  void WalkStore(const std::string& compiledPath) {
    for (int32_t kind = 0; kind < kForceFieldKinds; ++kind) {
      if (RaisedBy([&] { SelectTypeRules(kind, compiledPath, Name(kind)); }) != 0) continue;
      for (int32_t element = 0; element < kElementTableWords; ++element) {
        TypeRuleCursor cursor;
        InitTypeRuleCursor(&cursor, element);
        for (int rules = 0; NextTypeRule(&cursor) && rules < 100000; ++rules)
          for (int entries = 0; ReadTypeRuleEntry(&cursor).kind != 0 && entries < 100000; ++entries) {
          }
      }
    }
  }
};

TEST_F(FuzzForceField, TypeRuleTexts) {
  const std::string text = Path("rules.txt");
  const std::string compiled = Path("rules.bin");
  RunMutations("rules", {kRules}, "forcedtia(): =.?@12CHON \n", [&](const std::string& in) {
    WriteFile(text, in);
    const bool whole = RaisedBy([&] { CompileTypeRules(text, compiled, Resolve, Name); }) == 0;
    if (whole) WalkStore(compiled);
    FreeTypeRuleStore();
    return whole;
  });
  fuzz_runs::ExpectEndlessInputsRefused("rules", folder_, [&](const std::string& endless) {
    const bool compiled_ = RaisedBy([&] { CompileTypeRules(endless, compiled, Resolve, Name); }) == 0;
    const bool read = RaisedBy([&] { ReadCompiledTypeRules(endless); }) == 0;
    FreeTypeRuleStore();
    return compiled_ || read;
  });
}

TEST_F(FuzzForceField, CompiledTypeRules) {
  const std::string text = Path("rules.txt");
  const std::string compiled = Path("rules.bin");
  WriteFile(text, kRules);
  ASSERT_EQ(RaisedBy([&] { CompileTypeRules(text, compiled, Resolve, Name); }), 0);
  const std::string good = ReadFile(compiled);
  FreeTypeRuleStore();
  const std::string damaged = Path("damaged.bin");
  RunMutations("rulesbin", {good}, "", [&](const std::string& in) {
    WriteFile(damaged, in);
    const bool whole = RaisedBy([&] { ReadCompiledTypeRules(damaged); }) == 0;
    if (whole) WalkStore(damaged);
    FreeTypeRuleStore();
    return whole;
  });
}

class FuzzParameters : public ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    fs::create_directories(UserForceFieldFolder());
    Table("ambertyp.txt", " TYPE MASS\nCT 12.01\nHC 1.008\nC 12.01\nO 16.0\nN 14.01\nCA 12.01\n");
    record_.kind = 1;
    record_.setName = "tiny";
    record_.fileFormat = 2;
    record_.atomVdwFormat = kFormatRStarEpsilon;
  }
  void Table(const std::string& name, const std::string& text) { WriteFile(UserForceFieldFolder() + "/" + name, text); }
  ParameterSetSettings record_;
};

TEST_F(FuzzParameters, Tables) {
  struct Seed {
    int32_t valueId;
    std::string text;
  };
  const std::vector<Seed> tables = {
      {kValueQuadraticStretch, "TYPE1 TYPE2   KR          REQ   REMARKS\nCT    HC           340      1.09  x\n"
                               "C     O            570      1.229  x\nCT C 317 1.522\n"},
      {kValueQuadraticBend, "TYPE1 TYPE2 TYPE3   KTHETA          THETAEQ   REMARKS\nHC CT HC 35 109.5 x\n"
                            "CT C O 80 120.4\n"},
      {kValueFourierTorsion, "TYPE1 TYPE2 TYPE3 TYPE4   MULT  HALF_VN   GAMMA   N   REMARKS\n"
                             "CT C N CT 1 0.2 180 2 x\nHC CT C O 1 0.8 0 1\nHC CT C O 1 0.08 180 -3\n"},
      {kValueAtomVdw, " TYPE      RSTAR        EPS  REMARKS\nCT 1.908 0.1094 x\nHC 1.487 0.0157\nO 1.6612 0.21\n"},
  };
  std::vector<std::string> seeds;
  for (const Seed& s : tables) seeds.push_back(s.text);
  size_t round = 0;
  RunMutations("tables", seeds, " \n\t-.0123456789eECTHCON*X", [&](const std::string& in) {
    const Seed& seed = tables[round++ % tables.size()];
    record_.files = {};
    Table("fuzz.txt", in);
    SetSettingsFile(&record_, seed.valueId, "fuzz.txt");
    std::string bytes;
    if (RaisedBy([&] { bytes = BuildParameterFileBytes(record_); }) != 0) return false;
    EXPECT_EQ(RaisedBy([&] { ReadParameterFileRecords(bytes, "tiny.par"); }), 0) << in;
    return true;
  });
}

TEST_F(FuzzParameters, ParameterFiles) {
  Table("str.txt", "TYPE1 TYPE2 KR REQ\nCT HC 340 1.09\nC O 570 1.229\n");
  SetSettingsFile(&record_, kValueQuadraticStretch, "str.txt");
  std::string bytes;
  ASSERT_EQ(RaisedBy([&] { bytes = BuildParameterFileBytes(record_); }), 0);
  RunMutations("par", {bytes}, "", [&](const std::string& in) {
    return RaisedBy([&] { ReadParameterFileRecords(in, "tiny.par"); }) == 0;
  });
}

}  // namespace
