// Shared by the semi-empirical tests: the shipped parameter files read into
// the value block the workbench sends, small molecules, MOPAC run directly on
// its own parameters, and finite-difference gradients.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/se_backend.h"

namespace engine::se::testing {

// The numbers of the semi-empirical methods the tests run, as the workbench
// sends them.
inline constexpr int32_t kCndo = 1, kIndo = 2, kMindo3 = 3, kMndo = 4, kAm1 = 5, kPm3 = 6, kMndoD = 7,
                         kZindoS = 9, kZandor = 11;

inline std::string SourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }

inline bool HaveMopac() { return std::system("command -v mopac >/dev/null 2>&1") == 0; }
inline bool HaveMopac7() { return std::filesystem::exists("/usr/lib/mopac7/mopac7"); }

// The shipped files of a method, file after file, the atomic numbers left
// out: the block the workbench sends.
inline MethodParameters ShippedParameters(int32_t method) {
  static const std::vector<std::vector<const char*>> kFiles = {
      {"semi00a.txt"}, {"semi01a.txt"}, {"semi01a.txt"}, {"semi03a.txt", "semi03b.txt", "semi03pair.txt"}, {"semi04a.txt", "semi04b.txt"},
      {"semi05a.txt", "semi05b.txt", "semi05c.txt"}, {"semi06a.txt", "semi06b.txt", "semi06c.txt"},
      {"semi07a.txt", "semi07b.txt", "semi07c.txt"}, {"semi08a.txt", "semi08b.txt", "semi08c.txt"},
      {"semi09a.txt", "semi09b.txt", "semi09c.txt", "semi09d.txt"}};
  std::vector<uint8_t> block;
  for (const char* name : kFiles[static_cast<size_t>(method)]) {
    std::ifstream in(SourceRoot() + "/data/forcefield/" + name);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ';') continue;
      std::istringstream words(line);
      int z;
      double v;
      words >> z;
      // A pair line keeps both atomic numbers.
      if (std::string(name).find("pair") != std::string::npos) words.seekg(0);
      while (words >> v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int b = 0; b < 8; ++b) block.push_back(static_cast<uint8_t>(u >> (8 * b)));
      }
    }
  }
  std::string why;
  auto p = DecodeParameters(method, block, &why);
  EXPECT_TRUE(p.has_value()) << why;
  return p.value_or(MethodParameters{});
}

// One molecule of a reference file that a tool of
// tools/semiempirical_parameters makes from another program's output (lines
// "molecule", "atom Z x y z", "charge", "window", "orbitals", "charges",
// "dipole", "state eV f", "end"); what a file does not give stays empty (a
// molecule without "charge" is neutral).
struct ReferenceMolecule {
  std::string name;
  std::vector<int32_t> elements;
  std::vector<Vec3> positions;
  int32_t charge = 0;
  CiWindow window;
  std::vector<double> orbitals, charges;
  double dipole = 0;
  std::vector<std::pair<double, double>> states;  // eV, oscillator strength
};

// The molecules of tests/data/semiempirical/`file`.
inline std::vector<ReferenceMolecule> ReadReferenceMolecules(const std::string& file) {
  std::ifstream in(std::string(QUELMAR_TEST_DATA) + "/semiempirical/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<ReferenceMolecule> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "molecule") {
      out.emplace_back();
      std::getline(words >> std::ws, out.back().name);
    } else if (out.empty()) {
      continue;
    } else if (key == "atom") {
      int32_t z;
      Vec3 x;
      words >> z >> x[0] >> x[1] >> x[2];
      out.back().elements.push_back(z);
      out.back().positions.push_back(x);
    } else if (key == "charge") {
      words >> out.back().charge;
    } else if (key == "window") {
      words >> out.back().window.occupied >> out.back().window.unoccupied;
    } else if (key == "orbitals" || key == "charges") {
      std::vector<double>& list = key == "orbitals" ? out.back().orbitals : out.back().charges;
      for (double v; words >> v;) list.push_back(v);
    } else if (key == "dipole") {
      words >> out.back().dipole;
    } else if (key == "state") {
      double e, f;
      words >> e >> f;
      out.back().states.emplace_back(e, f);
    }
  }
  return out;
}

struct Molecule {
  const char* name;
  std::vector<int32_t> elements;
  std::vector<Vec3> positions;  // Å
};

inline Molecule Water() { return {"water", {8, 1, 1}, {{0, 0, 0}, {0.96, 0, 0}, {-0.24, 0.93, 0}}}; }
inline Molecule Methane() {
  return {"methane", {6, 1, 1, 1, 1}, {{0, 0, 0}, {0.63, 0.63, 0.63}, {-0.63, -0.63, 0.63}, {-0.63, 0.63, -0.63},
                                        {0.63, -0.63, -0.63}}};
}
inline Molecule Ammonia() {
  return {"ammonia", {7, 1, 1, 1}, {{0, 0, 0.12}, {0.94, 0, -0.27}, {-0.47, 0.81, -0.27}, {-0.47, -0.81, -0.27}}};
}
inline Molecule Formaldehyde() {
  return {"formaldehyde", {6, 8, 1, 1}, {{0, 0, 0}, {0, 0, 1.21}, {0.94, 0, -0.58}, {-0.94, 0, -0.58}}};
}
inline Molecule HydrogenSulfide() { return {"hydrogen sulfide", {16, 1, 1}, {{0, 0, 0}, {1.33, 0, 0}, {-0.1, 1.32, 0}}}; }

inline QuantumSystem SystemOf(const Molecule& m) {
  QuantumSystem s;
  s.atomicNumbers = m.elements;
  s.scfConvergence = 1e-7;
  s.scfIterations = 500;
  return s;
}

// Never stops.
struct QuietReporter : RunReporter {
  std::vector<std::string> warnings;
  void Warning(int32_t, const std::string& text) override { warnings.push_back(text); }
};

// Benzene as a structure builder lays it out (30 valence orbitals, more
// than MOPAC writes to its auxiliary file unless asked for all).
inline Molecule BuiltBenzene() {
  return {"benzene",
          {6, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1},
          {{1.0721, 0.8919, -0.0260}, {1.3087, -0.4825, -0.0045}, {0.2366, -1.3744, 0.0215},
           {-1.0721, -0.8919, 0.0260}, {-1.3087, 0.4825, 0.0045}, {-0.2366, 1.3744, -0.0215},
           {1.9073, 1.5868, -0.0462}, {2.3283, -0.8584, -0.0080}, {0.4210, -2.4453, 0.0383},
           {-1.9073, -1.5868, 0.0462}, {-2.3283, 0.8584, 0.0080}, {-0.4210, 2.4453, -0.0383}}};
}

// Naphthalene from two regular hexagons (48 valence orbitals).
inline Molecule Naphthalene() {
  return {"naphthalene",
          {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1},
          {{0, 0.7, 0},         {-1.2124, 1.4, 0},    {-2.4249, 0.7, 0},   {-2.4249, -0.7, 0}, {-1.2124, -1.4, 0},
           {0, -0.7, 0},        {2.4249, 0.7, 0},     {1.2124, 1.4, 0},    {1.2124, -1.4, 0},  {2.4249, -0.7, 0},
           {-1.2123, 2.49, 0},  {-3.3689, 1.245, 0},  {-3.3689, -1.245, 0}, {-1.2123, -2.49, 0}, {3.3689, 1.245, 0},
           {1.2123, 2.49, 0},   {1.2123, -2.49, 0},   {3.3689, -1.245, 0}}};
}

// MOPAC run directly on its own parameters: its auxiliary file and its
// printed output.
struct MopacFiles {
  std::string aux, out;
};
inline MopacFiles RunMopacDirect(const char* keyword, const Molecule& m, const std::string& extra = "") {
  char pattern[] = "/tmp/quelmar-mopac-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::string folder = pattern;
  {
    std::ofstream job(folder + "/direct.mop");
    job << keyword << " 1SCF AUX(PRECISION=9) SCFCRT=1e-7 THREADS=1 " << extra << "\ndirect\n\n";
    job.precision(12);
    for (size_t i = 0; i < m.elements.size(); ++i)
      job << ElementSymbol(m.elements[i]) << " " << m.positions[i][0] << " 1 " << m.positions[i][1] << " 1 "
          << m.positions[i][2] << " 1\n";
  }
  const std::string command = "cd " + folder + " && OMP_NUM_THREADS=1 mopac direct.mop >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  MopacFiles files{read(folder + "/direct.aux"), read(folder + "/direct.out")};
  std::filesystem::remove_all(folder);
  return files;
}

// The heat of formation (kcal/mol) of MOPAC run directly.
inline double MopacDirect(const char* keyword, const Molecule& m, const std::string& extra = "") {
  std::istringstream aux(RunMopacDirect(keyword, m, extra).aux);
  std::string line;
  double heat = 0;
  while (std::getline(aux, line)) {
    size_t at = line.find("HEAT_OF_FORMATION:KCAL/MOL=");
    if (at == std::string::npos) continue;
    std::string value = line.substr(line.find('=') + 1);
    for (char& c : value)
      if (c == 'D') c = 'E';
    heat = std::strtod(value.c_str(), nullptr);
  }
  return heat;
}

// The numbers of the lines after the first line of `text` holding `heading`,
// up to the first line without one after them.
inline std::vector<double> NumbersUnder(const std::string& text, const char* heading) {
  std::istringstream in(text);
  std::string line;
  std::vector<double> values;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.find(heading) != std::string::npos;
      continue;
    }
    std::istringstream words(line);
    double v;
    size_t before = values.size();
    while (words >> v) values.push_back(v);
    if (values.size() == before && !values.empty()) break;
  }
  return values;
}

// The orbital energies (eV) MOPAC run directly prints in its output, under
// its EIGENVALUES heading.
inline std::vector<double> MopacDirectEigenvalues(const char* keyword, const Molecule& m) {
  return NumbersUnder(RunMopacDirect(keyword, m).out, "EIGENVALUES");
}

}  // namespace engine::se::testing
