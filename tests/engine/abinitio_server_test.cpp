// A quantum job as the workbench sends it, assembled by the server and run on
// the ab initio back end; the blocks that come back are read in the order
// and the sizes the workbench reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "engine/abinitio/abinitio_backend.h"
#include "engine/server/run_loop.h"
#include "protocol/link/job_messages.h"
#include "protocol/link/server_link.h"
#include "engine/server/job_assembler.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"
#include "tests/engine/abinitio_support.h"
#include "tests/engine/engine_server.h"

namespace engine::abinitio {
namespace {

using namespace protocol::wire;

// Runs quantum jobs through the server's protocol code and checks the blocks that come back, by
// order, type and size. Three tests stay in this process: Assemble feeds a JobAssembler message by
// message, Reader::Run computes the job on the back end and queues each block it sends, and the
// test then pops the queue from the front. The last test starts real server programs and sends the
// same sequence over a link with SendQuantumJob. Blocks of one type are told apart by their
// position alone, so a read left out or added shifts the meaning of those after it. The tests are
// skipped where psi4 is not on the PATH.
struct Block {
  int32_t type;
  std::vector<uint8_t> bytes;
};

// The job's messages in the workbench's order, fed to the assembler.
Job Assemble(const testing::Molecule& m, const std::string& basis, const QuantumOptionRecord& q,
             const MechanicsRunRecord& run, int32_t method) {
  // Each Feed must report exactly the expected step, so a job the assembler finishes too early or
  // too late fails here, before anything is computed.
  JobAssembler a(method);
  EXPECT_EQ(a.Feed(kTypeData, -1, EncodeInt(4)), JobAssembler::Step::NeedMore);
  // UploadOf wants each element once and in ascending order: water's 8, 1, 1 becomes 1, 8.
  std::vector<int32_t> elements(m.z);
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  std::vector<uint8_t> upload = testing::UploadOf(testing::ReadBas(basis), elements);
  std::string why;
  auto decoded = DecodeBasisUpload(upload, &why);
  EXPECT_TRUE(decoded) << why;
  // The decoded blocks serve only to count the entries; the bytes fed below are cut from the
  // encoded upload itself.
  const BasisSetBlocks& b = decoded->blocks;
  // The path block, then each array as a message of its own.
  size_t at = 144;
  // Bytes per entry: a set's element count is one int32 (4), an element two (8), a shell two and a
  // double (16), a primitive four doubles (32). For water, one set of two elements gives 4 and 16
  // bytes for the first two arrays.
  const size_t sizes[] = {b.elementsPerSet.size() * 4, b.elements.size() * 8, b.shells.size() * 16,
                          b.primitives.size() * 32};
  EXPECT_EQ(a.Feed(kTypeData, -1, std::vector<uint8_t>(upload.begin(), upload.begin() + 144)),
            JobAssembler::Step::NeedMore);
  // `at` starts behind the 144 bytes already fed and moves on by each array's size, so the pieces
  // join without a gap. The assembler knows from the counts which array is the last, hence
  // ParametersDone at k = 3 and not before.
  for (size_t k = 0; k < 4; ++k) {
    std::vector<uint8_t> piece(upload.begin() + long(at), upload.begin() + long(at + sizes[k]));
    at += sizes[k];
    EXPECT_EQ(a.Feed(kTypeData, -1, piece),
              k == 3 ? JobAssembler::Step::ParametersDone : JobAssembler::Step::NeedMore) << a.error();
  }
  AbInitioOptionRecord ab;
  // Energies are later compared to 2e-6 hartree, so the SCF threshold is set 200 times below that.
  ab.scfConvergence = 1e-8;
  std::vector<uint8_t> atoms;
  QuantumPartRecord part;
  std::vector<uint8_t> quantumAtoms;
  for (size_t i = 0; i < m.z.size(); ++i) {
    EngineAtomRecord r;
    // Atom records count from 0, while the quantum part and the quantum atom records below count
    // from 1: water's atoms are 0, 1, 2 here and 1, 2, 3 there.
    r.atomNumber = int32_t(i);
    r.atomicNumber = m.z[i];
    r.quantumRegion = 1;
    r.position = m.xyz[i];
    // Knows hydrogen and takes anything else for oxygen, which is enough for the water molecules
    // of these tests.
    r.mass = m.z[i] == 1 ? 1.008 : 15.999;
    auto bytes = Encode(r);
    atoms.insert(atoms.end(), bytes.begin(), bytes.end());
    part.atomNumbers.push_back(int32_t(i) + 1);
    QuantumAtomRecord qa;
    qa.atomNumber = int32_t(i) + 1;
    // One basis set was uploaded, and every atom refers to it as number 1.
    qa.basisSet = 1;
    auto qb = Encode(qa);
    quantumAtoms.insert(quantumAtoms.end(), qb.begin(), qb.end());
  }
  part.lastAtom = int32_t(m.z.size());
  // The order is part of what is tested: control word, the three option records, the atom count,
  // the atoms joined into one payload, then the quantum part and its atoms. The loop below picks
  // out entries 6 and 7 by index, so an entry put in before them means changing those numbers too.
  const std::vector<std::pair<int32_t, std::vector<uint8_t>>> job = {
      {kTypeControl, EncodeInt(0)},  {kTypeData, Encode(q)},       {kTypeData, Encode(ab)},
      {kTypeData, Encode(run)},      {kTypeData, EncodeInt(int32_t(m.z.size()))},
      {kTypeData, atoms},            {kTypeData, Encode(part)},    {kTypeData, quantumAtoms}};
  for (size_t i = 0; i < job.size(); ++i) {
    // The quantum part carries 0 and the quantum atoms 1, the same numbers SendQuantumJob passes
    // to SendPaced; the other messages carry -1.
    auto s = a.Feed(job[i].first, i == 6 ? 0 : i == 7 ? 1 : -1, job[i].second);
    EXPECT_EQ(s, i + 1 == job.size() ? JobAssembler::Step::JobComplete : JobAssembler::Step::NeedMore)
        << i << ": " << a.error();
  }
  // Reached after the eighth message, the one that is expected to report JobComplete.
  return a.TakeJob();
}

// Reads the blocks back as the workbench does.
struct Reader {
  // Filled by Run and emptied from the front by the readers below. A test that ends by finding it
  // empty has shown that nothing was sent beyond what it read.
  std::deque<Block> blocks;
  // On an empty queue this records a failure and hands back an empty block of the wanted type,
  // because front() on an empty deque is undefined. A block of the wrong type is still taken off,
  // so the reads after it go on from the next one.
  Block Next(int32_t type) {
    EXPECT_FALSE(blocks.empty());
    if (blocks.empty()) return {type, {}};
    Block b = blocks.front();
    blocks.pop_front();
    EXPECT_EQ(b.type, type);
    return b;
  }
  // Joins pieces of at most 16,384 bytes up to `size`.
  std::vector<uint8_t> Joined(size_t size) {
    // Pops blocks until `size` bytes are there or the queue runs out; 40,000 bytes would come as
    // 16,384, 16,384 and 7,232. A last piece that overshoots is not trimmed but fails the size
    // check. A size of 0 takes no block at all.
    std::vector<uint8_t> out;
    while (out.size() < size && !blocks.empty()) {
      Block b = Next(kTypeData);
      EXPECT_LE(b.bytes.size(), size_t(kPieceSize));
      out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    EXPECT_EQ(out.size(), size);
    return out;
  }
  // Runs the job, keeping every block it sends; the run's failure text, empty when it ran.
  std::string Run(BackEnd& backEnd, const Job& job) {
    // The blocks are copied into the queue during the run and looked at only after RunJob has
    // returned, so a test should check the returned text before it reads any.
    RunReporter reporter;
    return RunJob(backEnd, job, reporter, [&](int32_t type, const std::vector<uint8_t>& bytes) {
      blocks.push_back({type, bytes});
      return true;
    });
  }
  ComputationResults Results() { return *DecodeComputationResults(Next(kTypeData).bytes); }
  // Charges, spin populations and spin couplings arrive alike, as kTypeCharges blocks of one
  // double per atom; the caller knows which one it holds from the order of its calls.
  std::vector<double> PerAtom(size_t n) {
    auto v = DecodeDoubles(Next(kTypeCharges).bytes);
    EXPECT_TRUE(v && v->size() == n);
    return v ? *v : std::vector<double>{};
  }
};

TEST(AbInitioServer, SinglePointSendsEveryBlockTheWorkbenchReads) {
  if (testing::Which("psi4").empty()) GTEST_SKIP() << "psi4 is not installed";
  // NWChem gives this geometry -74.963063120 hartree at HF/STO-3G.
  testing::Molecule m{{8, 1, 1}, {{0, 0, 0}, {0, 0.757, 0.587}, {0, -0.757, 0.587}}};
  QuantumOptionRecord q;
  q.runControlWord = 1;
  // With ciKind 1 the run ends in a transition count and its rows, read further down. The
  // optimisation and the running server's jobs leave the field alone and read no such blocks.
  q.ciKind = 1;
  MechanicsRunRecord run;
  run.calculationType = 0;
  Job job = Assemble(m, "sto-3g.bas", q, run, 2);
  ASSERT_EQ(job.atoms.size(), 3u);
  // MakeBackEnd is given a method, not a back end, so the registration has to come first.
  RegisterAbInitioBackEnd({});
  auto backEnd = MakeBackEnd(*protocol::catalogue::FindMethod(protocol::catalogue::kAbInitio, -1));
  ASSERT_TRUE(backEnd);
  Reader r;
  ASSERT_EQ(r.Run(*backEnd, job), "");
  ComputationResults res = r.Results();
  EXPECT_EQ(res.runFinished, 1);
  // The block carries kcal/mol: about -47,040 here, which divided by 627.509 gives the -74.963
  // hartree of the reference.
  EXPECT_NEAR(res.totalEnergy / 627.5094740631, -74.963063120, 2e-6);
  // Hartree-Fock adds no correlation energy, so the SCF energy is the total.
  EXPECT_NEAR(res.scfEnergyA, res.totalEnergy, 1e-9);
  EXPECT_GT(res.dipoleMoment, 1.0);
  std::vector<double> charges = r.PerAtom(3);
  EXPECT_LT(charges[0], -0.2);  // oxygen pulls electrons from the hydrogens
  EXPECT_GT(charges[1], 0.1);
  r.PerAtom(3);  // spin populations
  r.PerAtom(3);  // spin couplings
  auto gradient = DecodeVectors(r.Next(kTypeData).bytes);
  ASSERT_TRUE(gradient && gradient->size() == 3u);
  auto count = DecodeInt(r.Next(kTypeData).bytes);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 7);  // water's STO-3G functions, one set of orbitals
  // For 7 orbitals 36 * 7 + 4 = 256 bytes. The first 56 hold the energies and the next 56 the
  // occupancies; the remaining 144 are counted but not looked into here.
  std::vector<uint8_t> orbitals = r.Joined(36 * size_t(*count) + 4);
  // `homo` ends as the last occupied energy, which is the highest because the orbitals rise in
  // energy. `lumo` takes the first empty one, with 0 standing for not found yet.
  double homo = 0, lumo = 0, occupied = 0;
  for (int k = 0; k < *count; ++k) {
    double e, o;
    // Copied out byte by byte, since a byte buffer gives no promise of being aligned for doubles.
    std::memcpy(&e, orbitals.data() + 8 * k, 8);
    std::memcpy(&o, orbitals.data() + 8 * (*count + k), 8);
    occupied += o;
    if (o > 0) homo = e;
    if (o == 0 && lumo == 0) lumo = e;
  }
  // Water has 8 + 1 + 1 = 10 electrons, which fill five of the seven orbitals with two each.
  EXPECT_EQ(occupied, 10);
  EXPECT_NEAR(homo, -0.3913 * 27.2114, 0.05);  // eV
  EXPECT_GT(lumo, 0);
  auto transitions = DecodeInt(r.Next(kTypeData).bytes);
  ASSERT_TRUE(transitions);
  EXPECT_GT(*transitions, 0);
  // A transition row is 112 bytes long, so the count read just before decides how much to take.
  r.Joined(112 * size_t(*transitions));
  r.Joined(8 * 7 * 7);  // the coefficients
  EXPECT_TRUE(r.blocks.empty());
}

// A single point asks psi4 for the gradient only when the options want it:
// without, the gradient block holds zeros and the results an RMS of 0; with,
// the atoms' gradients, which cancel in sum. The energy is the same.
TEST(AbInitioServer, SinglePointComputesTheGradientOnlyWhenAsked) {
  if (testing::Which("psi4").empty()) GTEST_SKIP() << "psi4 is not installed";
  // The O-H bonds are 1.012 Å long, against 0.989 Å at the STO-3G minimum, so a computed gradient
  // cannot be mistaken for zero.
  testing::Molecule m{{8, 1, 1}, {{0, 0, 0}, {0, 0.80, 0.62}, {0, -0.80, 0.62}}};
  QuantumOptionRecord q;
  MechanicsRunRecord run;
  run.calculationType = 0;
  RegisterAbInitioBackEnd({});
  // Indexed by `asked`, so that the two runs can be compared after the loop.
  double energies[2] = {0, 0};
  for (int32_t asked : {0, 1}) {
    SCOPED_TRACE(asked ? "gradient asked for" : "energy only");
    Job job = Assemble(m, "sto-3g.bas", q, run, 2);
    // Assemble fills its own option record, so the choice is set on the finished job.
    // calculateGradient is the one thing that differs between the two runs.
    job.abInitio->calculateGradient = asked;
    auto backEnd = MakeBackEnd(*protocol::catalogue::FindMethod(protocol::catalogue::kAbInitio, -1));
    ASSERT_TRUE(backEnd);
    Reader r;
    ASSERT_EQ(r.Run(*backEnd, job), "");
    ComputationResults res = r.Results();
    energies[asked] = res.totalEnergy;
    r.PerAtom(3);  // charges
    r.PerAtom(3);  // spin populations
    r.PerAtom(3);  // spin couplings
    auto gradient = DecodeVectors(r.Next(kTypeData).bytes);
    ASSERT_TRUE(gradient && gradient->size() == 3u);
    double largest = 0;
    Vec3 sum{0, 0, 0};
    // Collects the largest component, which tells a computed gradient from zeros, and the sum
    // along each axis.
    for (const auto& g : *gradient)
      for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(g[k])), sum[k] += g[k];
    if (asked) {
      EXPECT_GT(res.rmsGradient, 1.0);  // the bonds are stretched well away from the minimum
      EXPECT_GT(largest, 1.0);
      // Moving the whole molecule leaves its energy unchanged, so the atoms' gradients have to
      // cancel along each axis.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], 0, 1e-3);
    } else {
      // Compared with exact zero, not a tolerance: a gradient that was computed and merely small
      // would fail.
      EXPECT_EQ(res.rmsGradient, 0);
      EXPECT_EQ(largest, 0);
    }
  }
  EXPECT_NEAR(energies[0], energies[1], 1e-6);
}

TEST(AbInitioServer, OptimisationSendsStepsThenOrbitals) {
  if (testing::Which("psi4").empty()) GTEST_SKIP() << "psi4 is not installed";
  testing::Molecule m = testing::Water();
  QuantumOptionRecord q;
  q.runControlWord = 1;
  q.uhf = 1;  // the unrestricted form of the closed shell: two coefficient blocks
  MechanicsRunRecord run;
  run.calculationType = 1;
  // The run may stop once the RMS gradient is down to this; the cycle limit is there only to end a
  // run that never gets so far.
  run.rmsGradient = 0.1;
  run.maxCycles = 100;
  Job job = Assemble(m, "sto-3g.bas", q, run, 2);
  RegisterAbInitioBackEnd({});
  auto backEnd = MakeBackEnd(*protocol::catalogue::FindMethod(protocol::catalogue::kAbInitio, -1));
  ASSERT_TRUE(backEnd);
  Reader r;
  ASSERT_EQ(r.Run(*backEnd, job), "");
  int steps = 0;
  ComputationResults last;
  // Each step sends six blocks: results, coordinates, three per-atom blocks and gradients. A
  // single point has no coordinates block. Steps before the last carry runFinished 0, and the
  // check for an empty queue ends the loop if no step ever says 1.
  do {
    last = r.Results();
    ++steps;
    r.Next(kTypeData);  // coordinates
    r.PerAtom(3);
    r.PerAtom(3);
    r.PerAtom(3);
    r.Next(kTypeData);  // gradients
  } while (last.runFinished == 0 && !r.blocks.empty());
  EXPECT_EQ(last.runFinished, 1);
  EXPECT_EQ(last.converged, 1);
  EXPECT_GT(steps, 1);
  auto count = DecodeInt(r.Next(kTypeData).bytes);
  ASSERT_TRUE(count);
  // The unrestricted run counts both spins: 7 alpha and 7 beta. The orbital block therefore grows
  // to 36 * 14 + 4 = 508 bytes and the coefficients to two 7 x 7 matrices, 784 bytes.
  EXPECT_EQ(*count, 14);  // alpha and beta orbitals
  r.Joined(36 * 14 + 4);
  r.Joined(2 * 8 * 7 * 7);
  EXPECT_TRUE(r.blocks.empty());
}

// ---- The running server -----------------------------------------------------------------------

// Sends the basis sets and a job to a started server as the workbench does.
protocol::link::LinkStatus SendQuantumJob(protocol::link::EngineLink& link, const testing::Molecule& m,
                                          const std::string& basis, std::vector<int32_t> elements,
                                          const QuantumOptionRecord& q, const MechanicsRunRecord& run,
                                          std::string* error) {
  // The elements come from the caller and not from the molecule, so that a test can upload a basis
  // that lacks one of the molecule's elements.
  std::vector<uint8_t> upload = testing::UploadOf(testing::ReadBas(basis), elements);
  auto decoded = DecodeBasisUpload(upload, error);
  const BasisSetBlocks& b = decoded->blocks;
  protocol::link::LinkStatus s = protocol::link::SendInt(link, 4, error);
  size_t at = 0;
  // The same cuts as in Assemble, with the 144-byte path block as the first entry of the list.
  for (size_t size : {size_t(144), b.elementsPerSet.size() * 4, b.elements.size() * 8, b.shells.size() * 16,
                      b.primitives.size() * 32}) {
    // Each send depends on the status of the one before: after a failure nothing more goes out,
    // and the first failure, with its text, is what the caller gets.
    if (s == protocol::link::LinkStatus::Ok)
      s = protocol::link::SendRecord(
          link, std::vector<uint8_t>(upload.begin() + long(at), upload.begin() + long(at + size)), error);
    at += size;
  }
  AbInitioOptionRecord ab;
  ab.scfConvergence = 1e-8;
  std::vector<EngineAtomRecord> atoms;
  QuantumPartRecord part;
  std::vector<uint8_t> quantumAtoms;
  for (size_t i = 0; i < m.z.size(); ++i) {
    EngineAtomRecord r;
    r.atomNumber = int32_t(i);
    r.atomicNumber = m.z[i];
    r.quantumRegion = 1;
    r.position = m.xyz[i];
    r.mass = m.z[i] == 1 ? 1.008 : 15.999;
    atoms.push_back(r);
    part.atomNumbers.push_back(int32_t(i) + 1);
    QuantumAtomRecord qa;
    qa.atomNumber = int32_t(i) + 1;
    qa.basisSet = 1;
    auto bytes = Encode(qa);
    quantumAtoms.insert(quantumAtoms.end(), bytes.begin(), bytes.end());
  }
  part.lastAtom = int32_t(m.z.size());
  // From here the order is that of Assemble's list. SendAtoms stands where Assemble feeds the
  // count and the atoms as two messages.
  if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendBatchState(link, 0, "", error);
  if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendRecord(link, Encode(q), error);
  if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendRecord(link, Encode(ab), error);
  if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendRecord(link, Encode(run), error);
  if (s == protocol::link::LinkStatus::Ok) s = protocol::link::SendAtoms(link, atoms, error);
  if (s == protocol::link::LinkStatus::Ok) s = link.SendPaced(kTypeData, Encode(part), 0, 1, error);
  if (s == protocol::link::LinkStatus::Ok) s = link.SendPaced(kTypeData, quantumAtoms, 1, 1, error);
  return s;
}

// Each case starts a server of its own, sends one water job and reads either the full set of
// blocks or a refusal in place of the results.
TEST(AbInitioServer, TheRunningServerComputesAndRefusesThroughItsLink) {
  if (testing::Which("psi4").empty()) GTEST_SKIP() << "psi4 is not installed";
  // The server computes with the back end of its name, not a test's stand-in.
  struct KeepBackEndChoice {
    // Holds the variable's value while the test runs, or nothing if it was not set, in which case
    // the destructor leaves it unset.
    std::optional<std::string> saved;
    KeepBackEndChoice() {
      if (const char* v = std::getenv("QUELMAR_ENGINE_BACKEND")) saved = v;
      // Has to happen before a server is started, because a child process takes over the
      // environment as it is at that moment.
      unsetenv("QUELMAR_ENGINE_BACKEND");
    }
    // A destructor, so the variable comes back also when a failing ASSERT leaves the test early.
    ~KeepBackEndChoice() {
      if (saved) setenv("QUELMAR_ENGINE_BACKEND", saved->c_str(), 1);
    }
  } keep;
  testing::Molecule m{{8, 1, 1}, {{0, 0, 0}, {0, 0.757, 0.587}, {0, -0.757, 0.587}}};
  QuantumOptionRecord q;
  q.runControlWord = 1;
  MechanicsRunRecord run;
  const struct {
    const char* name;
    const char* server;
    // The last case uploads oxygen alone; both hydrogens are then without functions, and the
    // refusal has to name element 1.
    std::vector<int32_t> elements;  // those the basis upload carries
    int32_t exchange;
    double energy;                  // hartree; 0: a refusal is due
    const char* refusal;
  } cases[] = {
      {"Hartree-Fock", "quelmar-engine-ab", {1, 8}, 0, -74.963063120, ""},
      {"B3LYP", "quelmar-engine-dft", {1, 8}, 8, -75.312588, ""},
      {"no functions for hydrogen", "quelmar-engine-ab", {8}, 0, 0, "functions for element 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the link, which keeps a pointer to it, and so destroyed after it.
    engine::testing::RecordedMessages messages;
    protocol::link::ServerLink link;
    link.messages = &messages;
    // Two minutes, since the wait for the results includes the whole psi4 computation.
    link.replyTimeoutMs = 120000;
    std::string error;
    ASSERT_EQ(link.StartLocal(engine::testing::ServerPath(c.server), 2, &error), protocol::link::LinkStatus::Ok)
        << error;
    // The information word is what the server sends first, so it is taken off the link before the
    // job goes out.
    int32_t information = 0;
    ASSERT_EQ(protocol::link::ReceiveInformationWord(link, &information, &error), protocol::link::LinkStatus::Ok)
        << error;
    QuantumOptionRecord options = q;
    options.exchangeFunctional = c.exchange;
    ASSERT_EQ(SendQuantumJob(link, m, "sto-3g.bas", c.elements, options, run, &error), protocol::link::LinkStatus::Ok)
        << error;
    ComputationResults results;
    // A refusal shows up here, where the results are due: ServerError as the status and the
    // server's reason in `error`.
    protocol::link::LinkStatus s = protocol::link::ReceiveResults(link, &results, &error);
    if (c.energy == 0) {
      EXPECT_EQ(s, protocol::link::LinkStatus::ServerError);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    } else {
      ASSERT_EQ(s, protocol::link::LinkStatus::Ok) << error;
      // The functional's energy gets a wider tolerance because it is integrated on a numerical
      // grid.
      EXPECT_NEAR(results.totalEnergy / 627.5094740631, c.energy, c.exchange ? 1e-5 : 2e-6);
      // Charges, spin populations and couplings, gradients, orbitals, coefficients.
      protocol::wire::Message msg;
      // The sizes follow from three atoms: 3 doubles make 24 bytes for each per-atom block, and 3
      // x 3 doubles make 72 for the gradients.
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(link.Receive(kTypeCharges, 24, true, msg, &error), protocol::link::LinkStatus::Ok) << error;
      ASSERT_EQ(link.Receive(kTypeData, 72, true, msg, &error), protocol::link::LinkStatus::Ok) << error;
      ASSERT_EQ(link.Receive(kTypeData, 4, true, msg, &error), protocol::link::LinkStatus::Ok) << error;
      EXPECT_EQ(DecodeInt(msg.payload), 7);
      ASSERT_EQ(link.Receive(kTypeData, 36 * 7 + 4, true, msg, &error), protocol::link::LinkStatus::Ok) << error;
      ASSERT_EQ(link.Receive(kTypeData, 8 * 49, true, msg, &error), protocol::link::LinkStatus::Ok) << error;
    }
    link.Stop();
    // Looked at after Stop, so that anything recorded while the link shuts down counts as well.
    EXPECT_EQ(messages.intruders, 0);
  }
}

}  // namespace
}  // namespace engine::abinitio
