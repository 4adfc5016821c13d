// The CPU time of a running process and of all its descendants, read from
// /proc: the time it used, the time of the children it has reaped (each with
// their own reaped children), and, walked down, the children still running.
// The benchmarks that drive a whole program (the workbench with its
// computation servers and their helper programs) measure a step as the
// difference of two readings.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace benchtree {

// The fields of /proc/<pid>/stat after the program's name (field 3 on).
inline std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream words(text.substr(close + 2));
  for (std::string field; words >> field;) fields.push_back(field);
  return fields;
}

// CPU seconds of a running process, of the children it has reaped, and of
// its children still running (the computation server the workbench keeps
// between runs is one), each counted with its own descendants.
inline double ProcessTreeCpuSeconds(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  // utime, stime, cutime, cstime are fields 14 to 17, here 11 to 14 from 0.
  if (fields.size() < 15) return 0;
  double ticks = 0;
  for (size_t k = 11; k <= 14; ++k) ticks += std::stod(fields[k]);
  double seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t child = static_cast<pid_t>(std::stol(name));
    const std::vector<std::string> childFields = StatFields(child);
    // The parent's id is field 4, here 1.
    if (childFields.size() > 1 && childFields[1] == std::to_string(pid)) seconds += ProcessTreeCpuSeconds(child);
  }
  return seconds;
}

// The CPU seconds of each process of the tree, by generation below `pid`
// (0 the process itself, 1 its children, ...): what each used itself and
// what the children it reaped used.
struct GenerationCpu {
  double own = 0, reaped = 0;
};
inline void ProcessTreeCpuByGeneration(pid_t pid, std::map<int, GenerationCpu>& out, int generation = 0) {
  const std::vector<std::string> fields = StatFields(pid);
  if (fields.size() < 15) return;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  out[generation].own += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  out[generation].reaped += (std::stod(fields[13]) + std::stod(fields[14])) / tick;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t child = static_cast<pid_t>(std::stol(name));
    const std::vector<std::string> childFields = StatFields(child);
    if (childFields.size() > 1 && childFields[1] == std::to_string(pid))
      ProcessTreeCpuByGeneration(child, out, generation + 1);
  }
}

}  // namespace benchtree
