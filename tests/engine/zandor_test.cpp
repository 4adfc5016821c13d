// Zandor in the server: CNDO/2 (version 1) or INDO (version 2) on values the
// workbench sends per element from the Zandor type of that element. With the
// shipped default set it gives the CNDO/2 and INDO numbers; an edited type
// value moves the energy; an element whose type has no values is refused by
// name; a job picks its version from the quantum options.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/semiempirical/zdo.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;
using testing::QuietReporter;
using testing::ShippedParameters;
using testing::SystemOf;

using testing::kCndo;
using testing::kIndo;
using testing::kZandor;

// The shipped default set's lines: type name -> its 14 values.
std::map<std::string, std::vector<double>> DefaultSet() {
  std::ifstream in(testing::SourceRoot() + "/data/forcefield/default.abp");
  std::map<std::string, std::vector<double>> set;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::vector<double> values(14);
    for (double& v : values) words >> v;
    EXPECT_TRUE(words) << line;
    set[name] = values;
  }
  return set;
}

// The parameters the server decodes from a Zandor upload: an element's
// entry in the CNDO/INDO columns holds its type's values 1-9 and, in
// columns 10-12, values 12-14; the type of an element is its symbol in
// capitals.
MethodParameters ZandorParameters(const std::map<std::string, std::vector<double>>& set, bool indoTerms) {
  std::vector<double> values(12 * 108, 0.0);
  for (int32_t z = 1; z <= 108; ++z) {
    std::string type = ElementSymbol(z);
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = set.find(type);
    if (it == set.end()) continue;
    double* row = values.data() + (z - 1) * 12;
    for (int k = 0; k < 9; ++k) row[k] = it->second[size_t(k)];
    for (int k = 9; k < 12; ++k) row[k] = it->second[size_t(k + 2)];
  }
  std::vector<uint8_t> block(values.size() * 8);
  std::memcpy(block.data(), values.data(), block.size());
  std::string why;
  auto p = DecodeParameters(kZandor, block, &why);
  EXPECT_TRUE(p.has_value()) << why;
  MethodParameters out = p.value_or(MethodParameters{});
  out.indoTerms = indoTerms;
  return out;
}

EnergyEvaluation Evaluate(const MethodParameters& parameters, const Molecule& m, std::string* error) {
  SemiEmpiricalEnergyModel model(parameters.method, std::make_shared<SharedState>());
  *error = model.Prepare(parameters, SystemOf(m));
  if (!error->empty()) return {};
  QuietReporter reporter;
  EnergyEvaluation e = model.Evaluate(m.positions, reporter);
  *error = model.lastError();
  return e;
}

TEST(ZandorDefaultSet, GivesTheCndo2AndIndoNumbersOnWaterAndMethane) {
  const auto set = DefaultSet();
  ASSERT_EQ(set.size(), 8u) << "H, C, N, O, F, P, S and CL: the Zandor types whose elements have CNDO/2 values";
  struct Case {
    Molecule molecule;
    bool indoTerms;
    int32_t reference;
  };
  const Case cases[] = {
      {testing::Water(), false, kCndo},
      {testing::Water(), true, kIndo},
      {testing::Methane(), false, kCndo},
      {testing::Methane(), true, kIndo},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.molecule.name) + (c.indoTerms ? " with the INDO terms" : " as CNDO/2");
    std::string error;
    const EnergyEvaluation z = Evaluate(ZandorParameters(set, c.indoTerms), c.molecule, &error);
    ASSERT_EQ(error, "") << what;
    const EnergyEvaluation r = Evaluate(ShippedParameters(c.reference), c.molecule, &error);
    ASSERT_EQ(error, "") << what;
    EXPECT_NEAR(z.totalEnergy, r.totalEnergy, 1e-10) << what;
    EXPECT_NEAR(z.bindingEnergy, r.bindingEnergy, 1e-10) << what;
    ASSERT_EQ(z.gradient.size(), r.gradient.size());
    for (size_t i = 0; i < z.gradient.size(); ++i)
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(z.gradient[i][k], r.gradient[i][k], 1e-10) << what;
    ASSERT_EQ(z.charges.size(), r.charges.size());
    for (size_t i = 0; i < z.charges.size(); ++i) EXPECT_NEAR(z.charges[i], r.charges[i], 1e-10) << what;
  }
  std::string error;
  const double cndo = Evaluate(ZandorParameters(set, false), testing::Water(), &error).totalEnergy;
  const double indo = Evaluate(ZandorParameters(set, true), testing::Water(), &error).totalEnergy;
  EXPECT_GT(std::abs(cndo - indo), 1.0) << "the INDO terms change the energy of water";
}

// Which of a type's values reach the energy: exponents, -(I+A)/2 and beta0
// under both versions, F2 and G1 (values 8, 9) only under INDO, values 10
// and 11, the free atom's energies and its heat (12-14) never.
TEST(ZandorValues, AnEditedTypeValueMovesTheEnergyOnlyWhereItIsUsed) {
  struct Case {
    const char* what;
    const char* type;
    size_t value;  // 0-based
    bool indoTerms;
    bool moves;
  };
  const Case cases[] = {
      {"oxygen's -(Is+As)/2", "O", 3, false, true},
      {"oxygen's beta0", "O", 6, false, true},
      {"hydrogen's s exponent", "H", 0, true, true},
      {"oxygen's F2 under INDO", "O", 7, true, true},
      {"oxygen's G1 under INDO", "O", 8, true, true},
      {"oxygen's G1 under CNDO/2", "O", 8, false, false},
      {"oxygen's unused value 10", "O", 9, true, false},
      {"oxygen's free-atom energy under INDO", "O", 12, true, false},
      {"oxygen's heat of formation", "O", 13, false, false},
  };
  const auto set = DefaultSet();
  for (const Case& c : cases) {
    std::string error;
    const double before = Evaluate(ZandorParameters(set, c.indoTerms), testing::Water(), &error).totalEnergy;
    ASSERT_EQ(error, "") << c.what;
    auto edited = set;
    edited.at(c.type)[c.value] *= 1.1;
    if (edited.at(c.type)[c.value] == 0) edited.at(c.type)[c.value] = 5;
    const double after = Evaluate(ZandorParameters(edited, c.indoTerms), testing::Water(), &error).totalEnergy;
    ASSERT_EQ(error, "") << c.what;
    if (c.moves) {
      EXPECT_GT(std::abs(after - before), 1e-3) << c.what;
    } else {
      EXPECT_EQ(after, before) << c.what;
    }
  }
}

Job ZandorJob(const Molecule& m, const std::vector<uint8_t>& block, int32_t version) {
  Job job;
  job.calculationMethod = 1;
  job.semiEmpiricalMethod = kZandor;
  protocol::wire::QuantumOptionRecord q;
  q.zandorVersion = version;
  q.scfConvergence = 1e-7;
  q.scfIterations = 500;
  job.quantum = q;
  job.methodParameters = block;
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    a.mass = m.elements[i] == 1 ? 1.008 : 12.0;
    job.atoms.push_back(a);
  }
  return job;
}

TEST(ZandorBackEnd, AJobComputesTheVersionItAsksForAndRefusesAnElementWithoutValuesByName) {
  const std::vector<uint8_t> block = EncodeParameters(ZandorParameters(DefaultSet(), false));
  ASSERT_EQ(static_cast<int64_t>(block.size()), ValueBlockBytes(kZandor));
  for (int32_t version : {1, 2}) {
    BackEnd b = MakeSemiEmpiricalBackEnd(kZandor);
    Job job = ZandorJob(testing::Water(), block, version);
    ASSERT_EQ(b.energy->Prepare(job), "") << version;
    QuietReporter reporter;
    const EnergyEvaluation e = b.energy->Evaluate(job.Positions(), reporter);
    std::string error;
    const EnergyEvaluation r = Evaluate(ShippedParameters(version == 2 ? kIndo : kCndo), testing::Water(), &error);
    EXPECT_NEAR(e.totalEnergy, r.totalEnergy, 1e-10) << "version " << version;
  }
  BackEnd b = MakeSemiEmpiricalBackEnd(kZandor);
  const testing::Molecule bromide{"hydrogen bromide", {35, 1}, {{0, 0, 0}, {1.41, 0, 0}}};
  const std::string why = b.energy->Prepare(ZandorJob(bromide, block, 1));
  EXPECT_NE(why.find("Zandor has no parameters for Br (atom 1)"), std::string::npos) << why;
  EXPECT_NE(why.find("atom type BR"), std::string::npos) << why;
  // Sulfur has CNDO/2 values with its 3d shell, but no INDO exchange
  // integrals: version 1 computes it, version 2 refuses it before a run.
  BackEnd sulfur = MakeSemiEmpiricalBackEnd(kZandor);
  EXPECT_EQ(sulfur.energy->Prepare(ZandorJob(testing::HydrogenSulfide(), block, 1)), "");
  BackEnd indoSulfur = MakeSemiEmpiricalBackEnd(kZandor);
  const std::string refused = indoSulfur.energy->Prepare(ZandorJob(testing::HydrogenSulfide(), block, 2));
  EXPECT_NE(refused.find("Zandor has no one-centre exchange integrals for S (atom 1)"), std::string::npos) << refused;
}

}  // namespace
}  // namespace engine::se
