// The snapshot file format: a recording read back, the old layout widened,
// and damaged files refused at the byte where they go wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compute/runs/snapshot_file.h"

namespace {

namespace wire = protocol::wire;

// Atom 0 gets atomic number 8 and the others 1, so a test can tell the first record from its
// neighbours. Atom numbers start at 1, not 0.
std::vector<wire::EngineAtomRecord> Atoms(int n) {
  std::vector<wire::EngineAtomRecord> atoms(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    atoms[i].atomNumber = i + 1;
    atoms[i].atomicNumber = i == 0 ? 8 : 1;
  }
  return atoms;
}

// A recording of `frames` frames of two atoms into a string.
std::string Recording(int frames) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file. Calls within one process reuse the name, which works because each call removes the file
  // before returning.
  const std::string path = ::testing::TempDir() + "/snapshot-" + std::to_string(::getpid()) + ".snp";
  snapshot::Writer w;
  wire::MechanicsRunRecord run;
  run.calculationType = 2;
  run.timeStep = 0.002;
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
  EXPECT_TRUE(w.Create(path, run));
  EXPECT_TRUE(w.WriteAtoms(Atoms(2)));
  for (int f = 0; f < frames; ++f) {
    wire::ComputationResults r;
    r.totalEnergy = 10.0 + f;
    r.temperature = 300.0 + f;
    r.simulationTime = 0.1 * f;
    // Only the last frame is marked finished: with three frames, f == 2.
    r.runFinished = f == frames - 1;
    EXPECT_TRUE(w.WriteFrame({{1.0 * f, 2, 3}, {4, 5, 6}}, {{0.5, 0, 0}, {0, 0.5, 0}}, r));
  }
  // The writer is still in scope when the file is read below, so the bytes must be complete on
  // disk once Finish returns, not when the writer is destroyed. Its argument comes back as
  // stepsPerFrame.
  EXPECT_TRUE(w.Finish(5));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

TEST(SnapshotFile, ARecordingReadsBackFrameByFrame) {
  std::istringstream in(Recording(3));
  snapshot::Head head;
  snapshot::ReadFailure failure;
  ASSERT_TRUE(snapshot::ReadHead(in, &head, &failure)) << failure.what;
  EXPECT_EQ(head.version, 2);
  EXPECT_EQ(head.header.frameCount, 3);
  EXPECT_EQ(head.header.atomCount, 2);
  EXPECT_EQ(head.header.stepsPerFrame, 5);
  // Atom records start at 356: a 16-byte header, a 336-byte run record and a 4-byte atom count.
  // Two 120-byte records put the first frame at 596.
  EXPECT_EQ(head.header.firstFrameOffset, 356 + 2 * 120);
  // The low byte holds the calculation type and the next byte the version, hence the mask.
  EXPECT_EQ(head.run.calculationType & 0xFF, 2);
  EXPECT_EQ(head.run.timeStep, 0.002);
  EXPECT_EQ(head.atomWords[0][1], 8);
  snapshot::Frame frame;
  wire::ComputationResults r;
  r.countB = 77;  // a field frames do not carry stays
  // Frame indices count from 0, so 2 is the last frame, fetched here without reading the earlier
  // ones. Recording gave it x = 1.0 * 2, energy 10 + 2 and temperature 300 + 2.
  ASSERT_TRUE(snapshot::ReadFrame(in, head, 2, &frame, &r, &failure)) << failure.what;
  EXPECT_EQ(frame.positions[0][0], 2.0);
  EXPECT_EQ(frame.velocities[1][1], 0.5);
  EXPECT_EQ(r.totalEnergy, 12.0);
  EXPECT_EQ(r.temperature, 302.0);
  EXPECT_DOUBLE_EQ(r.simulationTime, 0.2);
  EXPECT_EQ(r.runFinished, 1);
}

// The old layout: a 184-byte run record, 88-byte atom records and 64-byte
// frame results, widened into today's records.
TEST(SnapshotFile, TheOldLayoutIsWidened) {
  std::string b(16 + 184 + 4 + 88 + 48 + 64, '\0');
  // The argument's type decides how many bytes are written: int32_t{1} fills four and 250.0 eight.
  // A bare 250 would be stored as an int and corrupt the double field.
  auto put = [&b](size_t at, const auto& v) { std::memcpy(b.data() + at, &v, sizeof v); };
  put(0, int32_t{1});                 // frames
  put(4, int32_t{16 + 184 + 4 + 88});  // first frame
  put(8, int32_t{1});                 // atoms
  put(12, int32_t{1});
  put(16, int32_t{8});                 // Monte Carlo, version 0
  put(16 + 128, 0.05);                 // old offset 128: the time step (new 168)
  put(16 + 112, 250.0);                // old 112: run time (new 152)
  put(16 + 184, int32_t{1});
  put(16 + 184 + 4 + 4, int32_t{6});   // atomic number
  // The frame starts at 292. Its one atom takes 48 bytes, three position and three velocity
  // doubles, so the results begin at 340 and the file ends at 404.
  const size_t frame = 16 + 184 + 4 + 88;
  put(frame, 1.5);                     // x
  put(frame + 48, 310.0);              // results 0: temperature
  put(frame + 48 + 8, -42.0);          // results 8: total energy
  put(frame + 48 + 56, int32_t{1});    // results 56: finished
  std::istringstream in(b);
  snapshot::Head head;
  snapshot::ReadFailure failure;
  ASSERT_TRUE(snapshot::ReadHead(in, &head, &failure)) << failure.what << " at " << failure.offset;
  EXPECT_EQ(head.version, 0);
  EXPECT_EQ(head.run.calculationType, 8);
  EXPECT_EQ(head.run.timeStep, 0.05);
  EXPECT_EQ(head.run.runTime, 250.0);
  EXPECT_EQ(head.atomWords[0][1], 6);
  snapshot::Frame f;
  wire::ComputationResults r;
  ASSERT_TRUE(snapshot::ReadFrame(in, head, 0, &f, &r, &failure)) << failure.what;
  EXPECT_EQ(f.positions[0][0], 1.5);
  EXPECT_EQ(r.temperature, 310.0);
  EXPECT_EQ(r.totalEnergy, -42.0);
  EXPECT_EQ(r.runFinished, 1);
}

// Each damage is refused at the byte where the file goes wrong.
TEST(SnapshotFile, DamagedFilesAreRefusedAtTheirOffset) {
  const std::string good = Recording(3);
  // Here first is 596 and frame is 496, two atoms of 48 bytes plus 400 bytes of results, so the
  // undamaged file is 596 + 3 * 496 = 2084 bytes long.
  const int64_t first = 356 + 2 * 120, frame = 2 * 48 + 400;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    int64_t offset;
    bool newer;
  };
  // A cut frame is reported at its own start: losing the last byte gives 596 + 2 * 496 = 1588.
  // Raising the header's atom count to 5 is reported at 352, where the second copy of the count
  // still says 2. Setting byte 3 to 0x80 sets the sign bit of the little-endian frame count.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, 0, false},
      {"header only", [](std::string& b) { b.resize(16); }, 16, false},
      {"run record cut", [](std::string& b) { b.resize(100); }, 16, false},
      {"atom records cut", [](std::string& b) { b.resize(400); }, 400, false},
      {"last frame cut", [](std::string& b) { b.pop_back(); }, first + 2 * frame, false},
      {"second frame cut", [&](std::string& b) { b.resize(first + frame + 10); }, first + frame, false},
      {"negative frames", [](std::string& b) { b[3] = '\x80'; }, 0, false},
      {"more atoms", [](std::string& b) { b[8] = 5; }, 352, false},
      {"newer version", [](std::string& b) { b[17] = 3; }, 17, true},
      {"neighbour count", [](std::string& b) { b[356 + 28] = 40; }, 356 + 28, false},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no damage carries over to the next.
    std::string bytes = good;
    c.damage(bytes);
    std::istringstream in(bytes);
    snapshot::Head head;
    snapshot::ReadFailure failure;
    // ReadHead alone must refuse every case, including the cut frames, before any ReadFrame call.
    EXPECT_FALSE(snapshot::ReadHead(in, &head, &failure)) << c.name;
    EXPECT_EQ(failure.offset, c.offset) << c.name << ": " << failure.what;
    EXPECT_EQ(failure.newerVersion, c.newer) << c.name;
  }
}

}  // namespace
