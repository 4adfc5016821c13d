// Small molecules for the search tests, built by the independent test tool
// (RDKit, numpy) into a private folder, and the program's system copy of
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "confsearch/geometry.h"
#include "confsearch/host_system.h"

namespace confsearch::testing {

inline std::string OraclePath() { return std::string(QUELMAR_TEST_DATA) + "/../confsearch/oracle.py"; }

// A folder of this test process alone, removed when the process ends.
struct PrivateFolderOwner {
  std::string path;
  PrivateFolderOwner() {
    char pattern[] = "/tmp/csmolXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~PrivateFolderOwner() {
    if (path.empty()) return;
    std::string command = "rm -rf '" + path + "'";
    int ignored = std::system(command.c_str());
    (void)ignored;
  }
};
inline const std::string& PrivateFolder() {
  static PrivateFolderOwner owner;
  return owner.path;
}

// Runs the tool with `arguments`, feeding `input`; its standard output.
inline std::string RunOracle(const std::string& arguments, const std::string& input = "") {
  std::string in = PrivateFolder() + "/oracle-in.txt";
  std::ofstream(in) << input;
  std::string command = "/usr/bin/python3 '" + OraclePath() + "' " + arguments + " < '" + in + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The molecules the tests use, made once per process (3D, embedded with a
// fixed seed) as kvn files; the path of the one named.
inline std::string MoleculeFile(const std::string& smiles, const std::string& name) {
  static const bool made = [] {
    RunOracle("kvns 7 '" + PrivateFolder() +
              "' ethane=CC butane=CCCC benzene=c1ccccc1 neopentane='CC(C)(C)C' waters=O.O decane=CCCCCCCCCC "
              "methylcyclohexane=CC1CCCCC1");
    return true;
  }();
  (void)made;
  std::string path = PrivateFolder() + "/" + name + ".kvn";
  if (!std::ifstream(path)) RunOracle("kvn '" + smiles + "' " + name + " 7 '" + path + "'");
  return path;
}

// The program's copy of a kvn file's system: atoms, elements, bonds.
inline SystemRecord ReadSystem(const std::string& path, std::vector<Point>* coordinates = nullptr) {
  static const std::map<std::string, int16_t> elements = {{"H", 1}, {"C", 6}, {"N", 7}, {"O", 8}, {"Ar", 18}};
  SystemRecord s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag, name, element, type, dash;
    int number = 0, count = 0;
    double charge = 0, x = 0, y = 0, z = 0;
    if (!(words >> tag) || tag != "atom") continue;
    words >> number >> name >> element >> type >> dash >> charge >> x >> y >> z >> count;
    SystemAtom atom;
    atom.pairText = std::to_string(number) + ",1";
    atom.atomicNumber = elements.count(element) ? elements.at(element) : 0;
    atom.coordination = static_cast<int16_t>(count);
    for (int k = 0; k < count; ++k) {
      int other = 0;
      std::string bond;
      words >> other >> bond;
      atom.neighbours[static_cast<size_t>(k)] = std::to_string(other) + ",1";
      atom.neighbourIndices[static_cast<size_t>(k)] = static_cast<int16_t>(other - 1);
      atom.bondTypes[static_cast<size_t>(k)] = bond.empty() ? 'n' : bond[0];
    }
    s.systemAtoms.push_back(atom);
    if (coordinates) coordinates->push_back({float(x), float(y), float(z)});
  }
  s.atomCount = static_cast<int16_t>(s.systemAtoms.size());
  s.moleculeCount = 1;
  s.moleculeAtomCounts = {s.atomCount};
  return s;
}

}  // namespace confsearch::testing
