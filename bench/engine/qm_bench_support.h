// What the quantum benchmarks share: small molecules, the 6-31G* upload of
// the workbench's basis library, the CPU time of this process with its
// reaped children, and one run of a peer program with its own CPU time.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/abinitio/abinitio_backend.h"
#include "platform/files/program_folders.h"
#include "protocol/wire/basis_functions.h"

namespace qmbench {

using engine::Vec3;

struct QmMolecule {
  std::vector<int32_t> z;
  std::vector<Vec3> xyz;
};

inline QmMolecule QmWater() { return {{8, 1, 1}, {{0, 0, 0.1}, {0, 0.80, -0.45}, {0, -0.80, -0.45}}}; }

inline QmMolecule QmBenzene() {
  QmMolecule m;
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3;
    m.z.push_back(6), m.xyz.push_back({1.39 * std::cos(a), 1.39 * std::sin(a), 0});
  }
  for (int k = 0; k < 6; ++k) {
    const double a = k * M_PI / 3;
    m.z.push_back(1), m.xyz.push_back({2.48 * std::cos(a), 2.48 * std::sin(a), 0});
  }
  return m;
}

inline QmMolecule QmHexane() {
  QmMolecule m;
  const double c[6][3] = {{0, 0, 0}, {1.53, 0, 0}, {2.04, 1.44, 0}, {3.57, 1.44, 0}, {4.08, 2.88, 0}, {5.61, 2.88, 0}};
  for (auto& p : c) m.z.push_back(6), m.xyz.push_back({p[0], p[1], p[2]});
  const double h[14][3] = {{-0.37, -1.02, 0},   {-0.37, 0.51, 0.88}, {-0.37, 0.51, -0.88}, {1.90, -0.51, 0.88},
                           {1.90, -0.51, -0.88}, {1.67, 1.95, 0.88},  {1.67, 1.95, -0.88},  {3.94, 0.93, 0.88},
                           {3.94, 0.93, -0.88},  {3.71, 3.39, 0.88},  {3.71, 3.39, -0.88},  {5.98, 3.90, 0},
                           {5.98, 2.37, 0.88},   {5.98, 2.37, -0.88}};
  for (auto& p : h) m.z.push_back(1), m.xyz.push_back({p[0], p[1], p[2]});
  return m;
}

// A zig-zag alkane of `carbons` carbons in the xy plane.
inline QmMolecule QmAlkane(int carbons) {
  QmMolecule m;
  for (int i = 0; i < carbons; ++i) {
    const double side = i % 2 == 0 ? 1 : -1;
    const double x = 1.258 * i, y = 0.445 * side;
    m.z.push_back(6), m.xyz.push_back({x, y, 0});
    for (double zc : {0.89, -0.89}) m.z.push_back(1), m.xyz.push_back({x, y + 0.63 * side, zc});
    if (i == 0 || i == carbons - 1) m.z.push_back(1), m.xyz.push_back({x + (i == 0 ? -1.03 : 1.03), y - 0.36 * side, 0});
  }
  return m;
}

inline const char* QmSymbol(int32_t z) { return z == 1 ? "H" : z == 6 ? "C" : z == 8 ? "O" : "X"; }

// The 6-31G* functions of the molecule's elements as the workbench's
// library holds them, as the job's basis upload.
inline std::vector<uint8_t> Upload631Gs(const std::vector<int32_t>& atoms) {
  std::vector<int32_t> elements(atoms);
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  std::ifstream in(platform::ProgramFolder() + "/data/basis/6-31gs.bas");
  using Shell = std::pair<protocol::wire::BasisBlockShell, std::vector<protocol::wire::BasisBlockPrimitive>>;
  std::map<int32_t, std::vector<Shell>> set;
  int32_t z = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';' || line.rfind("shells", 0) == 0) continue;
    if (line.rfind("shell", 0) == 0) {
      std::stringstream w(line.substr(line.find('[') + 1));
      std::string type;
      protocol::wire::BasisBlockShell s;
      w >> type >> s.primitives >> s.scale;
      s.type = type == "s" ? 0 : type == "p" ? 1 : type == "d" ? 2 : type == "sp" ? 3 : 4;
      set[z].push_back({s, {}});
      continue;
    }
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string symbol = line.substr(0, colon);
      z = symbol == "H" ? 1 : symbol == "C" ? 6 : symbol == "O" ? 8 : -1;
      continue;
    }
    if (z < 0 || set[z].empty()) continue;
    std::stringstream w(line);
    int n;
    double e, a, b = 0;
    w >> n >> e >> a;
    auto& shell = set[z].back();
    protocol::wire::BasisBlockPrimitive p{e, 0, 0, 0};
    if (shell.first.type == 3) {
      w >> b;
      p[1] = a, p[2] = b;
    } else {
      p[size_t(shell.first.type) + 1] = a;
    }
    shell.second.push_back(p);
  }
  engine::abinitio::BasisUpload u;
  u.blocks.elementsPerSet.push_back(int32_t(elements.size()));
  for (int32_t e : elements) {
    u.blocks.elements.push_back({e, int32_t(set[e].size())});
    for (auto& [s, prims] : set[e]) {
      u.blocks.shells.push_back(s);
      u.blocks.primitives.insert(u.blocks.primitives.end(), prims.begin(), prims.end());
    }
  }
  return engine::abinitio::EncodeBasisUpload(u);
}

// An ab initio (method 2) or density-functional (3) job on the molecule at
// 6-31G*, every atom computed, the SCF converged to `convergence`.
inline engine::Job QmAbInitioJob(const QmMolecule& m, int32_t method, double convergence) {
  engine::Job job;
  job.calculationMethod = method;
  job.quantum = protocol::wire::QuantumOptionRecord{};
  job.abInitio = protocol::wire::AbInitioOptionRecord{};
  job.abInitio->scfConvergence = convergence;
  job.quantum->scfIterations = 100;
  job.methodParameters = Upload631Gs(m.z);
  for (size_t i = 0; i < m.z.size(); ++i) {
    engine::JobAtom a;
    a.number = int32_t(i);
    a.atomicNumber = m.z[i];
    a.position = m.xyz[i];
    a.mass = m.z[i] == 1 ? 1.008 : m.z[i] == 6 ? 12.011 : 15.999;
    job.atoms.push_back(a);
    job.computedAtoms.push_back(int32_t(i) + 1);
  }
  return job;
}

inline double Seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

// User and system time of this process and of the children it has reaped.
inline double CpuSecondsWithChildren() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return Seconds(self.ru_utime) + Seconds(self.ru_stime) + Seconds(children.ru_utime) + Seconds(children.ru_stime);
}

// Runs `argv` in `folder` with one thread, its output in `folder`/peer.out;
// answers its user and system time (negative when it could not run or failed).
inline double PeerCpuSeconds(const std::vector<std::string>& argv, const std::string& folder) {
  std::vector<char*> args;
  std::vector<std::string> copy(argv);
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env{"OMP_NUM_THREADS=1", "PATH=/usr/bin:/bin", "HOME=" + folder, "PSI_SCRATCH=" + folder};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = folder + "/peer.out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  double cpu = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  }
  posix_spawn_file_actions_destroy(&actions);
  return cpu;
}

// A private folder, removed with what it holds.
struct BenchFolder {
  std::string path;
  BenchFolder() {
    char pattern[] = "/tmp/quelmar-qm-bench-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// MOPAC run directly on the molecule with `keywords` (one thread, in a
// folder of its own): its CPU seconds and its final heat of formation.
inline std::pair<double, double> MopacDirect(const QmMolecule& m, const std::string& keywords) {
  BenchFolder folder;
  std::ofstream in(folder.path + "/job.mop");
  in << std::setprecision(10) << keywords << "\nalkane\n\n";
  for (size_t i = 0; i < m.z.size(); ++i)
    in << QmSymbol(m.z[i]) << " " << m.xyz[i][0] << " 1 " << m.xyz[i][1] << " 1 " << m.xyz[i][2] << " 1\n";
  in.close();
  const double cpu = PeerCpuSeconds({"mopac", "job.mop"}, folder.path);
  double heat = 0;
  std::ifstream out(folder.path + "/job.out");
  for (std::string line; std::getline(out, line);)
    if (auto at = line.find("FINAL HEAT OF FORMATION ="); at != std::string::npos)
      heat = std::strtod(line.c_str() + at + 25, nullptr);
  return {cpu, heat};
}

}  // namespace qmbench

namespace qmbench {

// The parameter block of a semi-empirical method as the workbench sends it,
// read from the shipped tables (the program folder's data/forcefield).
inline std::vector<uint8_t> ShippedParameterBlock(std::initializer_list<const char*> files) {
  std::vector<uint8_t> block;
  for (const char* name : files) {
    std::ifstream in(platform::ProgramFolder() + "/data/forcefield/" + name);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == ';') continue;
      std::istringstream words(line);
      int element;
      double v;
      words >> element;
      while (words >> v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int b = 0; b < 8; ++b) block.push_back(static_cast<uint8_t>(u >> (8 * b)));
      }
    }
  }
  return block;
}

}  // namespace qmbench
