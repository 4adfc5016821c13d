// Time of a full multiple alignment (pairwise distances, guide tree,
// progressive alignment) of 200 to 1,000 real protein sequences of about 240
// residues (serine protease precursors, tests/data/align/bench), on one
// thread and on every core, with the time of each stage. Beside it, in the
// same run on the same file, MAFFT's aligner itself in its default mode: the
// `disttbfast` program of Debian's mafft package with the arguments the
// `mafft` script passes it (found with `bash -x mafft --quiet FILE`):
//
//   disttbfast -q 0 -E 2 -V -1.53 -s 0.0 -W 6 -O -C 0-0 -b 62 -g 0 -f -1.53
//              -Q 100.0 -h 0 -F -X 0.1 -x 1000 < FILE > pre
//
// run in a folder of its own, the FASTA on its standard input, as the script
// runs it (its output, "pre", is what the script prints). The script itself
// spends seconds starting a hundred programs even for four sequences; its
// aligner is the peer. The comparison is of CPU time (user and system, every
// thread of ours): x_cpu is ours over disttbfast's. A second benchmark
// follows how far the memory of an alignment rises as the sequences grow
// longer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "align/alignment_engine.h"
#include "align/engine_state.h"
#include "bench_data.h"
#include "../../tests/support/engine_reports_recorder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace align_bench;
using Clock = std::chrono::steady_clock;

// MAFFT's aligner program, where Debian's mafft package puts it; empty
// when it is not installed.
fs::path DisttbfastProgram() {
  for (const char* folder : {"/usr/lib/mafft/lib/mafft", "/usr/libexec/mafft", "/usr/lib/mafft"}) {
    const fs::path program = fs::path(folder) / "disttbfast";
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  return {};
}

struct PeerTimes {
  double cpu = -1.0;   // user and system seconds; negative when it could not run
  double wall = -1.0;
};

// Runs disttbfast as the `mafft` script runs it in its default mode (one
// thread): in a folder of its own, the FASTA on its standard input, its
// alignment into "pre". The program is run directly, without a shell.
PeerTimes TimeDisttbfast(const fs::path& input, const fs::path& folder) {
  const fs::path program = DisttbfastProgram();
  if (program.empty()) return {};
  fs::create_directories(folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  const std::string pre = (folder / "pre").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, pre.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> words = {program.string(), "-q", "0", "-E", "2", "-V", "-1.53", "-s", "0.0",
                                    "-W", "6", "-O", "-C", "0-0", "-b", "62", "-g", "0", "-f", "-1.53",
                                    "-Q", "100.0", "-h", "0", "-F", "-X", "0.1", "-x", "1000"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  PeerTimes t;
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  return t;
}

// Arguments: the number of sequences and the number of threads of the
// engine (0: one per core).
void BM_AlignProteins(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const fs::path folder = WriteBenchmarkFolder(count, "align-bench");
  if (folder.empty()) {
    state.SkipWithError("benchmark sequences missing");
    return;
  }

  // The first and the last progress report of each stage.
  std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> stages;
  test_support::RecordAlignmentProgress([&stages](const std::string& stage, int, int) {
    const auto now = Clock::now();
    auto found = stages.find(stage);
    if (found == stages.end()) {
      stages[stage] = {now, now};
    } else {
      found->second.second = now;
    }
  });
  double ours = 0.0, oursCpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadEngine(folder, folder / "bench.fasta", threads);
    stages.clear();
    state.ResumeTiming();
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    if (!align::AlignLoadedSequences()) state.SkipWithError("alignment failed");
    oursCpu = ProcessCpuSeconds() - cpuStart;
    ours = std::chrono::duration<double>(Clock::now() - start).count();
  }
  test_support::RecordAlignmentProgress(nullptr);
  for (const auto& [stage, span] : stages) {
    std::string name = stage == "Pairwise alignment" ? "pairwise_s" : stage == "Guide tree" ? "tree_s" : "progressive_s";
    state.counters[name] = std::chrono::duration<double>(span.second - span.first).count();
  }
  state.counters["sequences"] = count;
  state.counters["threads"] = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  state.counters["cpu_s"] = oursCpu;
  const PeerTimes peer = TimeDisttbfast(folder / "bench.fasta", folder / "disttbfast");
  if (peer.cpu > 0.0) {
    state.counters["disttbfast_cpu_s"] = peer.cpu;
    state.counters["disttbfast_s"] = peer.wall;
    state.counters["x_cpu"] = oursCpu / peer.cpu;
    state.counters["x_wall"] = ours / peer.wall;
  } else {
    state.counters["disttbfast_cpu_s"] = -1;  // not installed or failed
  }
  align::ResetAlignmentEngine();
  fs::remove_all(folder);
}

// The resident size of this process in KiB (0 when unknown).
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Peak memory of a whole alignment of 16 sequences as they grow longer: each
// is made of `parts` consecutive proteases joined (about 240 residues a
// part). The alignment runs in a child process, which tells the parent how
// far its peak resident size rose above its size when it started.
void BM_AlignmentMemory(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const std::vector<Entry> all = BenchmarkEntries();
  std::vector<Entry> joined;
  for (int s = 0; s < 16; ++s) {
    Entry e{">joined" + std::to_string(s), ""};
    for (int p = 0; p < parts; ++p) e.residues += all[static_cast<size_t>(s * parts + p) % 400].residues;
    joined.push_back(std::move(e));
  }
  const fs::path folder = fs::temp_directory_path() / ("align-memory-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  WriteFasta(folder / "joined.fasta", joined);
  double length = 0.0;
  for (const Entry& e : joined) length += static_cast<double>(e.residues.size()) / joined.size();
  long growthKiB = 0;
  for (auto _ : state) {
    int channel[2];
    if (::pipe(channel) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(channel[0]);
      const long start = ResidentKiB();
      LoadEngine(folder, folder / "joined.fasta", 1);
      const bool ok = align::AlignLoadedSequences();
      struct rusage usage {};
      ::getrusage(RUSAGE_SELF, &usage);
      const long growth = usage.ru_maxrss - start;
      if (::write(channel[1], &growth, sizeof growth) != sizeof growth) ::_exit(2);
      ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    long growth = -1;
    const bool got = pid > 0 && ::read(channel[0], &growth, sizeof growth) == sizeof growth;
    ::close(channel[0]);
    int status = 0;
    if (!got || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("alignment failed");
      break;
    }
    growthKiB = growth;
  }
  state.counters["mean_length"] = length;
  state.counters["peak_growth_MiB"] = growthKiB / 1024.0;
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_AlignProteins)
    ->ArgNames({"sequences", "threads"})
    ->ArgsProduct({{200, 400, 1000}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_AlignmentMemory)
    ->ArgName("parts")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
