// The blocks a semi-empirical run sends, in the order and sizes the
// workbench reads them: results, charges, spins and gradients but for
// extended Hueckel, the orbitals and the coefficients; a job that asks for
// configuration interaction, which no semi-empirical back end computes, is
// refused before any block goes out.
#include <gtest/gtest.h>

#include "engine/server/run_streams.h"
#include "engine/wire/framing.h"
#include "engine/wire/job_records.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

struct Sent {
  int32_t type;
  size_t size;
  bool operator==(const Sent&) const = default;
};

Job WaterJob(int32_t method, int32_t ciKind) {
  Job job;
  job.calculationMethod = 1;
  job.semiEmpiricalMethod = method;
  wire::QuantumOptionRecord q;
  q.runControlWord = 1;
  q.ciKind = ciKind;
  job.quantum = q;
  job.methodParameters = EncodeParameters(testing::ShippedParameters(method));
  const testing::Molecule m = testing::Water();
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    job.atoms.push_back(a);
  }
  return job;
}

std::vector<Sent> Stream(const Job& job, std::string* why) {
  RegisterSemiEmpiricalBackEnd();
  std::optional<BackEnd> backEnd = MakeBackEnd("quelmar-engine-se");
  EXPECT_TRUE(backEnd.has_value());
  std::vector<Sent> sent;
  RunReporter reporter;
  *why = RunJob(*backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& payload) {
    sent.push_back({type, payload.size()});
    return true;
  });
  return sent;
}

TEST(SemiEmpiricalStreams, ASinglePointSendsWhatTheWorkbenchReadsInItsOrder) {
  // Water: six valence orbitals, three atoms.
  const Sent results{wire::kTypeData, wire::ComputationResults::kSize};
  const Sent perAtom{wire::kTypeCharges, 3 * 8};
  const Sent gradients{wire::kTypeData, 3 * 24};
  const Sent count{wire::kTypeData, 4};
  const Sent orbitals{wire::kTypeData, 36 * 6 + 4};
  const Sent coefficients{wire::kTypeData, 6 * 6 * 8};
  struct Case {
    int32_t method;
    std::vector<Sent> expected;
  };
  std::vector<Case> cases = {{0, {results, perAtom, count, orbitals, coefficients}}};
  if (testing::HaveMopac())
    cases.push_back({5, {results, perAtom, perAtom, perAtom, gradients, count, orbitals, coefficients}});
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(Stream(WaterJob(c.method, 0), &why), c.expected) << "method " << c.method;
    EXPECT_EQ(why, "") << "method " << c.method;
  }
}

TEST(SemiEmpiricalStreams, ConfigurationInteractionIsRefusedBeforeAnyBlock) {
  std::string why;
  EXPECT_TRUE(Stream(WaterJob(0, 1), &why).empty());
  EXPECT_NE(why.find("configuration interaction"), std::string::npos) << why;
}

}  // namespace
}  // namespace engine::se
