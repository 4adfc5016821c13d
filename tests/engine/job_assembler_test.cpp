// The server's reading of a job: it knows from the records when a job is
// complete, and refuses anything out of order or out of size.
#include "engine/server/job_assembler.h"

#include <gtest/gtest.h>

#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace engine {
namespace {

using namespace protocol::wire;
using Step = JobAssembler::Step;

struct Fed {
  int32_t type;
  std::vector<uint8_t> payload;
};

// Neighbour words carry the bond order only under molecular mechanics.
std::vector<uint8_t> Atoms(int32_t first, int32_t count, int32_t total, bool mechanics = true) {
  std::vector<uint8_t> out;
  for (int32_t i = first; i < first + count; ++i) {
    EngineAtomRecord a;
    a.atomNumber = i;
    a.atomicNumber = 6;
    a.neighbourCount = 1;
    a.neighbours[0] = (i + 1) % total + (mechanics ? (1 << 16) : 0);
    auto one = Encode(a);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// The messages of a molecular-mechanics job of `n` atoms.
std::vector<Fed> MechanicsJob(int32_t n, MechanicsRunRecord run) {
  std::vector<Fed> job = {{kTypeControl, EncodeInt(0)},
                          {kTypeData, Encode(run)},
                          {kTypeData, Encode(ForceFieldOptionRecord{})},
                          {kTypeData, EncodeInt(n)}};
  for (int32_t at = 0; at < n; at += kAtomsPerBlock) job.push_back({kTypeData, Atoms(at, std::min(kAtomsPerBlock, n - at), n)});
  return job;
}

JobAssembler ReadyAssembler(int32_t method) {
  JobAssembler a(method);
  if (method == 0) {
    EXPECT_EQ(a.Feed(kTypeControl, -1, EncodeInt(20000)), Step::NeedMore);
    EXPECT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(16384, 1)), Step::NeedMore);
    EXPECT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(3616, 2)), Step::ParametersDone);
  }
  return a;
}

// Feeds all; every message but the last must ask for more.
Step FeedAll(JobAssembler& a, const std::vector<Fed>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    Step s = a.Feed(messages[i].type, -1, messages[i].payload);
    if (i + 1 < messages.size() && s != Step::NeedMore) return s;
    if (i + 1 == messages.size()) return s;
  }
  return Step::NeedMore;
}

TEST(JobAssembler, MechanicsJobsCompleteAfterTheirLastBlock) {
  struct Case {
    const char* what;
    int32_t atoms;
    int32_t type;
    int32_t restart;
    int32_t restraints;
  };
  const Case cases[] = {
      {"single point, 1 atom", 1, 0, 0, 0},      {"137 atoms", 137, 0, 0, 0},
      {"683 atoms, dynamics restart", 683, 2, 1, 0}, {"300 restraints", 5, 1, 0, 300},
      {"Monte Carlo never waits for velocities", 3, 8, 1, 0},
  };
  for (const Case& c : cases) {
    JobAssembler a = ReadyAssembler(0);
    MechanicsRunRecord run;
    run.calculationType = c.type;
    run.restart = c.restart;
    run.restraintsActive = c.restraints > 0;
    auto job = MechanicsJob(c.atoms, run);
    if (c.restraints > 0) {
      job.push_back({kTypeData, EncodeInt(0)});
      std::vector<uint8_t> counts;
      for (int32_t v : {0, c.restraints, 0, 0}) {
        auto one = EncodeInt(v);
        counts.insert(counts.end(), one.begin(), one.end());
      }
      job.back().payload = counts;
      job.push_back({kTypeData, std::vector<uint8_t>(16384, 3)});
      job.push_back({kTypeData, std::vector<uint8_t>(416, 3)});
    }
    if (c.restart && c.type == 2) {
      job.push_back({kTypeData, std::vector<uint8_t>(682 * 24, 0)});
      job.push_back({kTypeData, std::vector<uint8_t>(24, 0)});
    }
    ASSERT_EQ(FeedAll(a, job), Step::JobComplete) << c.what << ": " << a.error();
    Job j = a.TakeJob();
    EXPECT_EQ(j.atoms.size(), size_t(c.atoms)) << c.what;
    EXPECT_EQ(j.restraints.size(), size_t(c.restraints)) << c.what;
    EXPECT_EQ(j.methodParameters.size(), 20000u) << c.what;
    if (c.restart && c.type == 2) EXPECT_EQ(j.velocities.size(), size_t(c.atoms)) << c.what;
    if (c.restraints) EXPECT_EQ(j.restraints[299].kind, 1);
  }
}

TEST(JobAssembler, QuantumJobWithTransitEndpoints) {
  // Ab initio: kind word, path and counts with no sets, then the run.
  JobAssembler a(2);
  ASSERT_EQ(a.Feed(kTypeData, -1, EncodeInt(4)), Step::NeedMore);
  ASSERT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(144, 0)), Step::ParametersDone) << a.error();
  MechanicsRunRecord run;
  run.calculationType = 6;
  QuantumPartRecord part;
  part.lastAtom = 2;
  part.atomNumbers = {1, 2};
  std::vector<Fed> job = {{kTypeControl, EncodeInt(0)},
                          {kTypeData, Encode(QuantumOptionRecord{})},
                          {kTypeData, Encode(AbInitioOptionRecord{})},
                          {kTypeData, Encode(run)},
                          {kTypeData, EncodeInt(2)},
                          {kTypeData, Atoms(0, 2, 2, false)},
                          {kTypeData, Encode(part)},
                          {kTypeData, std::vector<uint8_t>(64, 0)},
                          {kTypeData, std::vector<uint8_t>(48, 0)},
                          {kTypeData, std::vector<uint8_t>(48, 0)}};
  ASSERT_EQ(FeedAll(a, job), Step::JobComplete) << a.error();
  Job j = a.TakeJob();
  EXPECT_EQ(j.reactant.size(), 2u);
  EXPECT_EQ(j.product.size(), 2u);
  EXPECT_TRUE(j.quantum && j.abInitio);
  EXPECT_EQ(j.computedAtoms, (std::vector<int32_t>{1, 2}));
}

// Refusals: the reason names what was due.
TEST(JobAssembler, OutOfOrderOrOutOfSizeIsRefused) {
  struct Case {
    const char* what;
    std::vector<Fed> messages;
    const char* reasonPart;
  };
  MechanicsRunRecord run;
  auto badNeighbour = Atoms(0, 2, 2);
  badNeighbour[32] = 9;  // neighbour 9 of a 2-atom system
  const Case cases[] = {
      {"record one byte short", {{kTypeControl, EncodeInt(0)}, {kTypeData, std::vector<uint8_t>(335)}}, "run options"},
      {"negative atom count",
       {{kTypeControl, EncodeInt(0)}, {kTypeData, Encode(run)}, {kTypeData, Encode(ForceFieldOptionRecord{})},
        {kTypeData, EncodeInt(-5)}},
       "out of range"},
      {"block of the wrong size",
       {{kTypeControl, EncodeInt(0)}, {kTypeData, Encode(run)}, {kTypeData, Encode(ForceFieldOptionRecord{})},
        {kTypeData, EncodeInt(3)}, {kTypeData, Atoms(0, 2, 3)}},
       "block of atoms"},
      {"neighbour outside the system",
       {{kTypeControl, EncodeInt(0)}, {kTypeData, Encode(run)}, {kTypeData, Encode(ForceFieldOptionRecord{})},
        {kTypeData, EncodeInt(2)}, {kTypeData, badNeighbour}},
       "outside"},
      {"2 GB parameter file", {}, "out of range"},
  };
  for (const Case& c : cases) {
    JobAssembler a = c.messages.empty() ? JobAssembler(0) : ReadyAssembler(0);
    Step s = c.messages.empty() ? a.Feed(kTypeControl, -1, EncodeInt(0x7FFFFFFF)) : FeedAll(a, c.messages);
    EXPECT_EQ(s, Step::Refused) << c.what;
    EXPECT_NE(a.error().find(c.reasonPart), std::string::npos) << c.what << ": " << a.error();
  }
  // The bound a receiver checks before reading: the next record's size.
  JobAssembler a = ReadyAssembler(0);
  a.Feed(kTypeControl, -1, EncodeInt(0));
  EXPECT_EQ(a.MaxNextPayload(), 336);
}

}  // namespace
}  // namespace engine
