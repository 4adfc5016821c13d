// The workbench program run headless on a script, and the native molecule
// file it writes read back as the atoms it would send: the molecular-mechanics
// tests that start from a protein entry typed by the real program.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mm/parameter_file.h"
#include "protocol/wire/job_records.h"

extern char** environ;

namespace engine::mm::testing {

namespace fs = std::filesystem;

inline const char* const kEntry = "/usr/share/pymol/data/tut/1hpv.pdb";

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The bytes of the parameter file a workbench run in `folder` compiled
// (empty when none).
inline std::vector<uint8_t> CompiledParameterBytes(const fs::path& folder) {
  std::vector<uint8_t> par;
  for (const auto& e : fs::recursive_directory_iterator(folder / "home")) {
    if (e.path().extension() == ".par") par = ReadBytes(e.path());
  }
  return par;
}

// Runs the workbench headless on a script; answers its exit status.
inline int RunWorkbench(const fs::path& folder, const std::string& script) {
  const fs::path path = folder / "run.scr";
  std::ofstream(path) << script;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env.push_back(v);
  }
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    env.push_back(std::string(name) + "=" + (folder / "home").string());
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  fs::create_directories(folder / "home");
  fs::permissions(folder / "home", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = std::string(QUELMAR_BIN_DIR) + "/quelmar";
  std::string headless = "-headless";
  std::string scriptPath = path.string();
  char* argv[] = {program.data(), headless.data(), scriptPath.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The atoms of a native molecule file as the workbench sends them, with the
// molecule of each; type indexes from the parameter file's type names.
struct KvnSystem {
  std::vector<protocol::wire::EngineAtomRecord> atoms;
  std::vector<std::string> residueOf;
};

inline KvnSystem ReadKvn(const fs::path& path, const ParameterFile& p, const std::string& leaveOut) {
  std::map<std::string, int32_t> typeOf;
  for (int32_t t = 0; t < p.typeCount(); ++t) {
    std::string n = p.typeNames[t];
    std::transform(n.begin(), n.end(), n.begin(), ::toupper);
    typeOf.emplace(n, t);
  }
  KvnSystem out;
  std::ifstream in(path);
  std::string line, residue;
  // Molecules are read whole, then kept unless they hold the left-out residue.
  std::vector<protocol::wire::EngineAtomRecord> molecule;
  std::vector<std::vector<int32_t>> neighbours;
  std::vector<std::vector<int32_t>> orders;  // beside `neighbours`: 1 s, 2 d, 3 t, 4 a
  bool keep = true;
  auto flush = [&] {
    if (keep) {
      const int32_t base = static_cast<int32_t>(out.atoms.size());
      for (size_t i = 0; i < molecule.size(); ++i) {
        auto& a = molecule[i];
        a.atomNumber = base + static_cast<int32_t>(i);
        a.neighbourCount = static_cast<int32_t>(neighbours[i].size());
        for (size_t k = 0; k < neighbours[i].size() && k < 12; ++k)
          a.neighbours[k] = (base + neighbours[i][k]) | (orders[i][k] << 16);
        out.atoms.push_back(a);
      }
    }
    molecule.clear();
    neighbours.clear();
    orders.clear();
    keep = true;
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "mol") flush();
    if (word == "res") {
      int n;
      s >> n >> residue;
      if (residue == leaveOut) keep = false;
    }
    if (word != "atom") continue;
    int32_t number, count;
    std::string name, element, type, flags;
    protocol::wire::EngineAtomRecord a;
    s >> number >> name >> element >> type >> flags >> a.charge >> a.position[0] >> a.position[1] >> a.position[2] >>
        count;
    std::transform(type.begin(), type.end(), type.begin(), ::toupper);
    a.typeIndex = typeOf.count(type) ? typeOf[type] : 0;
    a.atomicNumber = element == "H" ? 1 : element == "C" ? 6 : element == "N" ? 7 : element == "O" ? 8 : 16;
    a.mass = a.typeIndex > 0 ? p.masses[a.typeIndex] : 12.0;
    std::vector<int32_t> nb, bo;
    for (int32_t k = 0; k < count; ++k) {
      int32_t j;
      std::string order;
      s >> j >> order;
      nb.push_back(j - 1);
      bo.push_back(order == "d" ? 2 : order == "t" ? 3 : order == "a" ? 4 : 1);
    }
    molecule.push_back(a);
    neighbours.push_back(nb);
    orders.push_back(bo);
    out.residueOf.push_back(residue);
  }
  flush();
  return out;
}

}  // namespace engine::mm::testing
