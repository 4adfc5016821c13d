// The round trip of a 10,000-atom single point through the real computation
// server over loopback (job out, results and gradients back), against copying
// the same number of bytes through a raw local socket pair. The counter
// "vs_raw_copy" is the ratio of the two times per round trip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "protocol/link/job_messages.h"
#include "protocol/link/server_link.h"
#include "platform/net/tcp.h"

namespace {

constexpr int32_t kAtoms = 10000;

std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

std::vector<protocol::wire::EngineAtomRecord> Atoms() {
  std::vector<protocol::wire::EngineAtomRecord> atoms(kAtoms);
  for (int32_t i = 0; i < kAtoms; ++i) {
    atoms[i].atomNumber = i;
    atoms[i].atomicNumber = 6;
    atoms[i].mass = 12;
    atoms[i].position = {1.5 * i, 0.1, 0};
  }
  return atoms;
}

// One single point: the job's messages, then the results record and the
// gradient blocks.
size_t RoundTrip(protocol::link::ServerLink& l, const std::vector<protocol::wire::EngineAtomRecord>& atoms) {
  std::string error;
  protocol::link::SendBatchState(l, 0, "", &error);
  protocol::link::SendRecord(l, protocol::wire::Encode(protocol::wire::MechanicsRunRecord{}), &error);
  protocol::link::SendRecord(l, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), &error);
  protocol::link::SendAtoms(l, atoms, &error);
  protocol::wire::ComputationResults r;
  protocol::link::ReceiveResults(l, &r, &error);
  std::vector<std::array<double, 3>> g;
  protocol::link::ReceiveVectors(l, kAtoms, &g, &error);
  return g.size();
}

// The bytes of one round trip, both ways.
size_t RoundTripBytes() {
  size_t blocks = (kAtoms + protocol::wire::kAtomsPerBlock - 1) / protocol::wire::kAtomsPerBlock;
  size_t vectorBlocks = (kAtoms + protocol::wire::kVectorsPerBlock - 1) / protocol::wire::kVectorsPerBlock;
  size_t out = 4 + 336 + 176 + 4 + size_t(kAtoms) * 120 + (4 + blocks) * 32 + 3 * 32;
  size_t back = 424 + size_t(kAtoms) * 24 + (1 + vectorBlocks) * 32 + (5 + blocks) * 33;
  return out + back;
}

double RawCopySeconds(size_t bytes, int repeats) {
  platform::net::Socket a, b;
  platform::net::SocketPair(a, b);
  std::vector<uint8_t> buffer(bytes, 7), sink(bytes);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    std::thread writer([&] { platform::net::SendAll(a, buffer.data(), buffer.size(), -1, nullptr, nullptr); });
    platform::net::ReceiveExact(b, sink.data(), sink.size(), -1, nullptr, nullptr, nullptr);
    writer.join();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_SinglePointRoundTrip(benchmark::State& state) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  protocol::link::ServerLink l;
  std::string error;
  if (l.StartLocal(ProgramFolder() + "/quelmar-engine-mm", 1, &error) != protocol::link::LinkStatus::Ok) {
    state.SkipWithError(error.c_str());
    return;
  }
  int32_t word = 0;
  protocol::link::ReceiveInformationWord(l, &word, &error);
  protocol::link::SendParameterFile(l, std::vector<uint8_t>(1000, 1), &error);
  auto atoms = Atoms();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RoundTrip(l, atoms));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double perTrip = total / static_cast<double>(state.iterations());
  state.counters["vs_raw_copy"] = perTrip / RawCopySeconds(RoundTripBytes(), 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(RoundTripBytes()));
  l.Stop();
}
BENCHMARK(BM_SinglePointRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
