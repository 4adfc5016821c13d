// The sequences and helpers that the alignment benchmarks share: the
// benchmark's protein file, the process's CPU time and a fresh engine.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "align/alignment_engine.h"
#include "align/engine_state.h"

namespace align_bench {

namespace fs = std::filesystem;

struct Entry {
  std::string header;
  std::string residues;
};

inline std::vector<Entry> ReadFasta(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Entry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      entries.push_back({line, ""});
    } else if (!entries.empty()) {
      entries.back().residues += line;
    }
  }
  return entries;
}

// The benchmark's data folder. The compiler may name this file relative to
// the build folder (a compiler cache does so), so the folder is looked for
// above this file's named place, above the program and above the current
// folder.
inline fs::path AlignBenchDataFolder() {
  const fs::path relative = "tests/data/align/bench";
  std::error_code ignored;
  std::vector<fs::path> starts = {fs::absolute(fs::path(__FILE__), ignored).parent_path(),
                                  fs::read_symlink("/proc/self/exe", ignored).parent_path(),
                                  fs::current_path(ignored)};
  for (fs::path folder : starts) {
    for (; !folder.empty(); folder = folder.parent_path()) {
      if (fs::is_directory(folder / relative, ignored)) return folder / relative;
      if (folder == folder.parent_path()) break;
    }
  }
  return relative;
}

// The 531 distinct serine proteases of the data folder, then, up to 1,000,
// fragments of the first of them without their first and last 20 residues
// (sequence databases hold many such fragments).
inline std::vector<Entry> BenchmarkEntries() {
  const fs::path data = AlignBenchDataFolder();
  std::vector<Entry> entries = ReadFasta(data / "serine_proteases_400.fasta");
  for (Entry& e : ReadFasta(data / "serine_proteases_more.fasta")) entries.push_back(std::move(e));
  const size_t distinct = entries.size();
  for (size_t i = 0; entries.size() < 1000 && i < distinct; ++i) {
    const Entry& whole = entries[i];
    if (whole.residues.size() <= 80) continue;
    entries.push_back({whole.header + " fragment", whole.residues.substr(20, whole.residues.size() - 40)});
  }
  return entries;
}

inline void WriteFasta(const fs::path& path, const std::vector<Entry>& entries) {
  std::ofstream out(path);
  for (const Entry& e : entries) {
    out << e.header << "\n";
    for (size_t i = 0; i < e.residues.size(); i += 60) out << e.residues.substr(i, 60) << "\n";
  }
}

// A new folder named after `stem` and this process holding the first
// `count` sequences as bench.fasta; empty when there are fewer sequences.
inline fs::path WriteBenchmarkFolder(int count, const std::string& stem) {
  std::vector<Entry> entries = BenchmarkEntries();
  if (static_cast<int>(entries.size()) < count) return {};
  entries.resize(count);
  const fs::path folder = fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  WriteFasta(folder / "bench.fasta", entries);
  return folder;
}

// The CPU seconds (user and system, all threads) this process has used.
inline double ProcessCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// Loads the file into a fresh engine working in `folder`.
inline void LoadEngine(const fs::path& folder, const fs::path& file, int threads) {
  align::ResetAlignmentEngine();
  align::Engine().workFolder = folder.string();
  align::InitClustalOnce();
  align::SetPairwiseThreadCount(threads);
  align::LoadSequenceFile(file.string());
}

}  // namespace align_bench
