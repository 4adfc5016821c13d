// The server's reading of a quantum job's own parts: the semi-empirical
// method the parameters were sent for travels with every job, the partition
// must ask for that method, and each atom's basis data reaches the job.
#include <gtest/gtest.h>

#include "engine/server/job_assembler.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace engine {
namespace {

using namespace protocol::wire;
using Step = JobAssembler::Step;

std::vector<uint8_t> Atoms(int32_t count) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < count; ++i) {
    EngineAtomRecord a;
    a.atomNumber = i;
    a.atomicNumber = i == 0 ? 8 : 1;
    auto one = Encode(a);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

QuantumPartRecord Partition(int32_t atoms, int32_t method) {
  QuantumPartRecord part;
  part.lastAtom = atoms;
  part.semiEmpiricalMethod = method;
  for (int32_t i = 1; i <= atoms; ++i) part.atomNumbers.push_back(i);
  return part;
}

// Feeds a single point of water after the parameters; answers the last step.
Step FeedWaterJob(JobAssembler& a, int32_t calculationMethod, int32_t partitionMethod,
                  const std::vector<uint8_t>& atomBasis) {
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> job = {{kTypeControl, EncodeInt(0)},
                                                               {kTypeData, Encode(QuantumOptionRecord{})}};
  if (calculationMethod >= 2) job.push_back({kTypeData, Encode(AbInitioOptionRecord{})});
  job.push_back({kTypeData, Encode(MechanicsRunRecord{})});
  job.push_back({kTypeData, EncodeInt(3)});
  job.push_back({kTypeData, Atoms(3)});
  job.push_back({kTypeData, Encode(Partition(3, partitionMethod))});
  if (calculationMethod >= 2) job.push_back({kTypeData, atomBasis});
  Step last = Step::NeedMore;
  for (const auto& [type, payload] : job) {
    last = a.Feed(type, -1, payload);
    if (last == Step::Refused) return last;
  }
  return last;
}

TEST(QuantumJobAssembly, EveryJobCarriesTheSemiEmpiricalMethodOfTheParameters) {
  struct Case {
    int32_t method;
    int32_t partition;
    Step expected;
  };
  // Extended Hueckel, AM1, and a partition that asks for another method
  // than the parameters were sent for.
  for (const Case& c : {Case{0, 0, Step::JobComplete}, Case{5, 5, Step::JobComplete}, Case{5, 6, Step::Refused}}) {
    JobAssembler a(1);
    ASSERT_EQ(a.Feed(kTypeData, -1, EncodeInt(4)), Step::NeedMore);
    ASSERT_EQ(a.Feed(kTypeData, -1, EncodeInt(c.method)), Step::NeedMore);
    ASSERT_EQ(
        a.Feed(kTypeData, -1, std::vector<uint8_t>(size_t(protocol::catalogue::SemiEmpiricalValueBytes(c.method)), 0)),
        Step::ParametersDone)
        << a.error();
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(FeedWaterJob(a, 1, c.partition, {}), c.expected) << c.method << " " << a.error();
      if (c.expected == Step::Refused) {
        EXPECT_NE(a.error().find("method 6"), std::string::npos) << a.error();
        break;
      }
      Job j = a.TakeJob();
      EXPECT_EQ(j.semiEmpiricalMethod, c.method) << "run " << run;
      EXPECT_EQ(j.computedAtoms, (std::vector<int32_t>{1, 2, 3}));
    }
  }
}

TEST(QuantumJobAssembly, EachAtomsBasisDataReachesTheJobAndAnUnsentSetIsRefused) {
  // One basis set of one element with one shell of one primitive.
  std::vector<uint8_t> path(128, 0);
  for (int32_t c : {1, 1, 1, 1}) {
    auto b = EncodeInt(c);
    path.insert(path.end(), b.begin(), b.end());
  }
  struct Case {
    int32_t basisSet;
    bool accepted;
  };
  for (const Case& c : {Case{1, true}, Case{2, false}}) {
    JobAssembler a(2);
    ASSERT_EQ(a.Feed(kTypeData, -1, EncodeInt(4)), Step::NeedMore);
    ASSERT_EQ(a.Feed(kTypeData, -1, path), Step::NeedMore) << a.error();
    for (size_t size : {4u, 8u, 16u}) ASSERT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(size, 0)), Step::NeedMore);
    ASSERT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(32, 0)), Step::ParametersDone) << a.error();
    std::vector<uint8_t> basis;
    for (int32_t i = 0; i < 3; ++i) {
      QuantumAtomRecord r;
      r.atomNumber = i + 1;
      r.basisSet = c.basisSet;
      auto one = Encode(r);
      basis.insert(basis.end(), one.begin(), one.end());
    }
    const Step step = FeedWaterJob(a, 2, 0, basis);
    if (!c.accepted) {
      EXPECT_EQ(step, Step::Refused);
      continue;
    }
    ASSERT_EQ(step, Step::JobComplete) << a.error();
    Job j = a.TakeJob();
    ASSERT_EQ(j.quantumAtoms.size(), 3u);
    EXPECT_EQ(j.quantumAtoms[2].atomNumber, 3);
    EXPECT_EQ(j.quantumAtoms[2].basisSet, 1);
    EXPECT_EQ(j.semiEmpiricalMethod, -1);
  }
}

}  // namespace
}  // namespace engine
