// The test tools of the ab initio back end: jobs made from the shipped basis
// sets, and NWChem, an independent program, run on the same geometry and the
// same basis (written out primitive by primitive) as the oracle.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/abinitio/abinitio_backend.h"
#include "engine/backend/backend.h"

namespace engine::abinitio::testing {

// Makes jobs for the ab initio tests and computes reference values for them with NWChem. ReadBas
// parses a shipped basis file into shells by atomic number, and UploadOf encodes the wanted
// elements as the workbench's upload. MakeJob joins that upload with a molecule and a JobChoice
// into a Job, without the message assembler. RunNwchem takes the same three inputs, writes the
// basis out from the same parsed shells, runs the program in a scratch folder and reads its
// printed output. As both sides start from one JobChoice and one parse, a new option has to be
// carried into both to keep the comparison fair.
inline const char* const kSymbols[] = {"X", "H",  "He", "Li", "Be", "B",  "C", "N",  "O",  "F",
                                       "Ne", "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar"};

// Returns the first match in PATH order, or an empty string, which the tests take as not installed
// and skip. Empty PATH entries are passed over, so the current folder is not searched through
// them.
inline std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + program;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A private folder, removed at the end of the test.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    // mkdtemp writes the folder's real name over the six X's, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/quelmar-abinitio-test-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program. If no folder was made, the path is empty and nothing
    // is removed.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// ---- Basis sets of the shipped library ----------------------------------------------------

struct BasShell {
  int32_t type = 0;  // 0 s, 1 p, 2 d, 3 sp, 4 spd
  // Multiplies the shell's radius scale, so it enters the exponents squared: a scale of 1.24 makes
  // each exponent 1.5376 times as large.
  double scale = 1;
  std::vector<std::array<double, 4>> primitives;  // exponent, s, p, d
};
using BasFile = std::map<int32_t, std::vector<BasShell>>;

// Reads a shipped basis-set file (data/basis), enough for the tests.
inline BasFile ReadBas(const std::string& name) {
  std::ifstream in(std::string(QUELMAR_BIN_DIR) + "/data/basis/" + name);
  EXPECT_TRUE(in) << name;
  BasFile out;
  // The element in force: a line with a symbol and a colon sets it, and the shells and primitives
  // after that line belong to it.
  int32_t z = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    // Has to be tested before the next line, because a line that starts with "shells" also starts
    // with "shell".
    if (line.rfind("shells", 0) == 0) continue;
    if (line.rfind("shell", 0) == 0) {
      // The text "sp 3 1]" gives type 3, a count of 3 and a scale of 1, as reading the number
      // stops at the bracket. The count is read only to get past it; the primitives are counted by
      // the lines that follow.
      std::string inside = line.substr(line.find('[') + 1);
      std::stringstream w(inside);
      std::string type;
      int n = 0;
      BasShell s;
      w >> type >> n >> s.scale;
      s.type = type == "s" ? 0 : type == "p" ? 1 : type == "d" ? 2 : type == "sp" ? 3 : 4;
      out[z].push_back(s);
      continue;
    }
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string symbol = line.substr(0, colon);
      // The index in kSymbols is the atomic number. The search starts at 1 to leave out the
      // placeholder X.
      for (int32_t k = 1; k < int32_t(std::size(kSymbols)); ++k)
        if (symbol == kSymbols[k]) z = k;
      continue;
    }
    std::stringstream w(line);
    int number = 0;
    double e = 0, a = 0, b = 0;
    w >> number >> e >> a;
    std::array<double, 4> p{e, 0, 0, 0};
    // A primitive goes to the shell opened last for this element, so its shell line must have come
    // before it.
    BasShell& s = out[z].back();
    // An sp shell shares one exponent between an s and a p function and has two coefficients on
    // its line. The other types have one, stored at type + 1: s at 1, p at 2, d at 3.
    if (s.type == 3) {
      w >> b;
      p[1] = a, p[2] = b;
    } else {
      p[size_t(s.type) + 1] = a;
    }
    s.primitives.push_back(p);
  }
  return out;
}

// The upload of one basis set for the elements given (ascending).
inline std::vector<uint8_t> UploadOf(const BasFile& set, const std::vector<int32_t>& elements) {
  // Flattens the shells into arrays without offsets: each count says how many of the next array's
  // entries belong to it, so the nesting order of these loops is what ties them together. An
  // element the file does not have makes at() throw.
  BasisUpload u;
  u.integralFolder = "/tmp";
  u.blocks.elementsPerSet.push_back(static_cast<int32_t>(elements.size()));
  for (int32_t z : elements) {
    const auto& shells = set.at(z);
    u.blocks.elements.push_back({z, static_cast<int32_t>(shells.size())});
    for (const BasShell& s : shells) {
      u.blocks.shells.push_back({s.type, static_cast<int32_t>(s.primitives.size()), s.scale});
      for (const auto& p : s.primitives) u.blocks.primitives.push_back(p);
    }
  }
  return EncodeBasisUpload(u);
}

struct Molecule {
  // Runs parallel to xyz: atom i has atomic number z[i] and position xyz[i].
  std::vector<int32_t> z;
  std::vector<Vec3> xyz;  // Å
};

// Oxygen is atom 0, with both O-H bonds 0.958 Å long; the optimisation test counts on this order
// when it stretches atom 1 and measures from atom 0.
inline Molecule Water() { return {{8, 1, 1}, {{0, 0, 0.1173}, {0, 0.7572, -0.4692}, {0, -0.7572, -0.4692}}}; }
inline Molecule Formaldehyde() {
  return {{6, 8, 1, 1}, {{0, 0, -0.5297}, {0, 0, 0.6770}, {0, 0.9375, -1.1150}, {0, -0.9375, -1.1150}}};
}
// The methyl radical, slightly pyramidal so that no gradient vanishes by symmetry alone.
inline Molecule Methyl() {
  return {{6, 1, 1, 1}, {{0, 0, 0.05}, {1.079, 0, -0.02}, {-0.5395, 0.9344, -0.02}, {-0.5395, -0.9344, -0.02}}};
}

// The defaults describe a neutral closed shell in restricted Hartree-Fock with five d functions,
// so a test sets only what it wants different.
struct JobChoice {
  int32_t method = 2;          // 2 ab initio, 3 density functional
  bool uhf = false;
  int32_t multiplicity = 1;
  int32_t charge = 0;
  bool fiveD = true;
  bool mp2 = false;
  int32_t exchange = 0;
  int32_t correlation = 0;
  double convergence = 1e-9;
  int32_t iterations = 100;
  int32_t ciKind = 0;
};

inline Job MakeJob(const Molecule& m, const std::string& basisFile, const JobChoice& c) {
  Job job;
  job.calculationMethod = c.method;
  // Both option records are optional in a Job and have to be there before the fields below are
  // set.
  job.quantum = protocol::wire::QuantumOptionRecord{};
  job.abInitio = protocol::wire::AbInitioOptionRecord{};
  job.quantum->uhf = c.uhf ? 1 : 0;
  job.quantum->multiplicity = c.multiplicity;
  job.quantum->totalCharge = c.charge;
  job.quantum->scfIterations = c.iterations;
  job.quantum->exchangeFunctional = c.exchange;
  job.quantum->correlationFunctional = c.correlation;
  job.quantum->ciKind = c.ciKind;
  job.abInitio->fiveDOrbitals = c.fiveD ? 1 : 0;
  job.abInitio->scfConvergence = c.convergence;
  job.abInitio->mp2 = c.mp2 ? 1 : 0;
  // Kept far below the 2e-7 hartree to which energies are compared, so that neglected integrals do
  // not show in the comparison.
  job.abInitio->twoElectronCutoff = 1e-14;
  std::vector<int32_t> elements(m.z);
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  job.methodParameters = UploadOf(ReadBas(basisFile), elements);
  for (size_t i = 0; i < m.z.size(); ++i) {
    // The atom's own number counts from 0 and the list of computed atoms from 1, as in the
    // messages of the server test.
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.z[i];
    a.position = m.xyz[i];
    a.mass = m.z[i] == 1 ? 1.008 : m.z[i] == 6 ? 12.011 : m.z[i] == 7 ? 14.007 : 15.999;
    job.atoms.push_back(a);
    job.computedAtoms.push_back(static_cast<int32_t>(i) + 1);
  }
  return job;
}

// ---- NWChem ---------------------------------------------------------------------------------

struct OracleResult {
  // Stays false when NWChem is missing, cannot be started or prints no energy; the other values
  // mean something only when it is true.
  bool ran = false;
  double energy = 0;              // hartree
  std::vector<double> gradient;   // hartree/bohr, 3 per atom
  std::array<double, 3> dipole{}; // debye
  std::string output;
};

// Runs NWChem on the molecule with the basis of `basisFile`, written out in
// full; `task` is "scf", "dft" or "mp2".
inline OracleResult RunNwchem(const Molecule& m, const std::string& basisFile, const JobChoice& c,
                              const std::string& xc = "") {
  OracleResult r;
  std::string nwchem = Which("nwchem");
  if (nwchem.empty()) return r;
  ScratchFolder folder;
  BasFile set = ReadBas(basisFile);
  std::ostringstream in;
  // The default six digits would cut an exponent such as 130.7093214 to 130.709, and the two
  // programs would no longer compute with the same basis.
  in.precision(15);
  in << "start job\npermanent_dir " << folder.path << "\nscratch_dir " << folder.path << "\n";
  in << "charge " << c.charge << "\n";
  in << "geometry units angstrom noautoz nocenter noautosym\n";
  // With nocenter and noautosym NWChem leaves the atoms where they are put, so its gradient and
  // dipole can be compared axis by axis.
  for (size_t i = 0; i < m.z.size(); ++i)
    in << "  " << kSymbols[m.z[i]] << " " << m.xyz[i][0] << " " << m.xyz[i][1] << " " << m.xyz[i][2] << "\n";
  in << "end\nbasis " << (c.fiveD ? "spherical" : "cartesian") << "\n";
  std::vector<int32_t> elements(m.z);
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  // Indexed by the shell type code of BasShell.
  const char* types[] = {"S", "P", "D", "SP", "SPD"};
  for (int32_t z : elements) {
    for (const BasShell& s : set.at(z)) {
      in << "  " << kSymbols[z] << " " << types[s.type] << "\n";
      // The scale is worked into the exponents, as these lines have no place for it.
      for (const auto& p : s.primitives) {
        in << "    " << p[0] * s.scale * s.scale;
        if (s.type == 3) in << " " << p[1] << " " << p[2];
        else in << " " << p[size_t(s.type) + 1];
        in << "\n";
      }
    }
  }
  in << "end\n";
  std::string task;
  if (c.method == 3) {
    in << "dft\n  xc " << xc << "\n  grid xfine\n  convergence energy 1e-10 density 1e-8\n  mult " << c.multiplicity
       << "\n" << (c.uhf ? "  odft\n" : "") << "end\n";
    task = "dft";
  } else {
    // Indexed by the multiplicity from 1 to 4; the empty first entry fills the place of 0.
    const char* names[] = {"", "singlet", "doublet", "triplet", "quartet"};
    in << "scf\n  " << (c.uhf ? "uhf" : "rhf") << "\n  " << names[c.multiplicity] << "\n  thresh 1e-9\n  maxiter 200\nend\n";
    // MP2 is asked for its energy alone, so its result comes back without a gradient.
    task = c.mp2 ? "mp2" : "scf";
  }
  in << "task " << task << " " << (c.mp2 ? "energy" : "gradient") << "\n";
  std::string input = folder.path + "/job.nw", output = folder.path + "/job.out";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before NWChem is started on it.
  std::ofstream(input) << in.str();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they were added: standard output must already lead
  // to the file when standard error is made a copy of it.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.path.c_str());
  std::vector<std::string> argv{nwchem, input};
  // These point into the strings of `argv`, which therefore has to live until the spawn, and the
  // list must end with a null pointer.
  std::vector<char*> args{argv[0].data(), argv[1].data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, nwchem.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not use errno.
  if (rc != 0) return r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream out(output);
  std::stringstream text;
  text << out.rdbuf();
  r.output = text.str();
  std::istringstream lines(r.output);
  bool inGradient = false, inMultipole = false;
  for (std::string line; std::getline(lines, line);) {
    // Reads the number behind the first equals sign after the key. Without a sign or a number it
    // returns false and leaves the energy alone; a later match overwrites an earlier one, so the
    // last energy printed stands.
    auto value = [&](const std::string& key) {
      auto at = line.find(key);
      if (at == std::string::npos) return false;
      auto equals = line.find('=', at);
      if (equals == std::string::npos) return false;
      char* end = nullptr;
      double v = std::strtod(line.c_str() + equals + 1, &end);
      if (end == line.c_str() + equals + 1) return false;
      r.energy = v;
      return true;
    };
    if (c.mp2 && line.find("Total MP2 energy") != std::string::npos) {
      std::istringstream w(line.substr(line.find("energy") + 6));
      r.ran = static_cast<bool>(w >> r.energy);
      continue;
    }
    // An MP2 run prints its SCF energy as well, which must not be taken for the result.
    if (!c.mp2 && (value("Total SCF energy") || value("Total DFT energy"))) {
      r.ran = true;
      continue;
    }
    if (line.find("ENERGY GRADIENTS") != std::string::npos) {
      inGradient = true;
      // A table printed later replaces an earlier one instead of adding to it.
      r.gradient.clear();
      continue;
    }
    if (line.find("Multipole analysis of the density") != std::string::npos) inMultipole = true;
    std::istringstream w(line);
    if (inGradient) {
      int index = 0;
      std::string symbol;
      double x, y, z, gx, gy, gz;
      // Headings and blank lines do not parse as an index, a symbol and six numbers and are passed
      // over. The table ends after three values per atom, 9 for water.
      if (w >> index >> symbol >> x >> y >> z >> gx >> gy >> gz) {
        r.gradient.insert(r.gradient.end(), {gx, gy, gz});
        if (r.gradient.size() == 3 * m.z.size()) inGradient = false;
      }
      continue;
    }
    if (inMultipole) {
      int l = 0, ix = 0, iy = 0, iz = 0;
      double total = 0;
      // Rows with l = 1 hold the dipole, and the 1 among the three powers tells the axis. A row "1
      // 0 0 1 0.8" sets the z component to 0.8 atomic units times 2.5417, about 2.033 debye. The z
      // row comes last and ends the reading.
      if (w >> l >> ix >> iy >> iz >> total && l == 1) {
        int k = ix ? 0 : iy ? 1 : 2;
        r.dipole[size_t(k)] = total * 2.541746473;
        if (k == 2) inMultipole = false;
      }
    }
  }
  return r;
}

}  // namespace engine::abinitio::testing
