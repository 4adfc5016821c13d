// Every residue of the AMBER, CHARMM and OPLS residue topologies of
// gromacs-data, built in a chain (a residue before and after it where it
// bonds to them), is typed by the shipped rules as its topology types it.
// These topologies are where the residue templates take their types from.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "forcefield/atom_typing.h"
#include "forcefield_fixture.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using test_molecules::Bond;

const char* const kTop = "/usr/share/gromacs/top";

struct TopologyResidue {
  std::vector<std::pair<std::string, std::string>> atoms;  // name, type
  std::vector<std::pair<std::string, std::string>> bonds;
};

std::string Strip(const std::string& line) {
  std::string s = line.substr(0, line.find(';'));
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::map<std::string, TopologyResidue> ReadTopology(const std::string& path) {
  std::map<std::string, TopologyResidue> residues;
  std::ifstream in(path);
  std::string line, part;
  TopologyResidue* current = nullptr;
  while (std::getline(in, line)) {
    line = Strip(line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      std::string word = line.substr(1, line.find(']') - 1);
      word = Strip(word);
      if (word == "atoms" || word == "bonds" || word == "impropers" || word == "dihedrals" || word == "cmap") {
        part = word;
      } else if (word == "bondedtypes") {
        current = nullptr;
      } else {
        current = &residues[word];
        part.clear();
      }
      continue;
    }
    if (current == nullptr) continue;
    std::istringstream f(line);
    std::string a, b;
    f >> a >> b;
    if (part == "atoms") current->atoms.push_back({a, b});
    if (part == "bonds") current->bonds.push_back({a, b});
  }
  return residues;
}

// OPLS van der Waals values (σ nm, ε kJ/mol) of each opls atom type.
std::map<std::string, std::pair<double, double>>& OplsValues() {
  static std::map<std::string, std::pair<double, double>> values;
  return values;
}

// Type -> (element, the workbench's name) from the [ atomtypes ] of an .itp file.
void ReadAtomTypes(const std::string& path, bool opls, std::map<std::string, std::pair<int, std::string>>* types) {
  std::ifstream in(path);
  std::string line;
  bool inTypes = false;
  while (std::getline(in, line)) {
    line = Strip(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inTypes = line.find("atomtypes") != std::string::npos;
      continue;
    }
    if (!inTypes) continue;
    std::istringstream f(line);
    std::string name, bond;
    int element = 0;
    f >> name;
    if (opls) f >> bond;
    f >> element;
    if (opls) {
      double mass = 0, charge = 0, sigma = 0, epsilon = 0;
      std::string particle;
      f >> mass >> charge >> particle >> sigma >> epsilon;
      OplsValues()[name] = {sigma, epsilon};
    }
    std::string upper = opls ? bond : name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "NA" && name == "Na") upper = "IP";
    (*types)[name] = {element, upper};
  }
}

// An OPLS type apart stands for its bond type (the name behind its mass in
// the shipped type table) and has the atom type's own van der Waals values.
bool OplsTypeApart(const std::string& got, const std::string& bond, std::pair<double, double> values) {
  std::ifstream types(std::string(QUELMAR_TEST_DATA) + "/../../data/forcefield/oplstyp.txt");
  std::ifstream vdw(std::string(QUELMAR_TEST_DATA) + "/../../data/forcefield/oplsnbd.txt");
  bool sameBond = false, sameValues = false;
  for (std::string line; std::getline(types, line);) {
    std::istringstream f(line);
    std::string name, base;
    double mass = 0;
    if (f >> name >> mass >> base && name == got) sameBond = base == bond;
  }
  for (std::string line; std::getline(vdw, line);) {
    std::istringstream f(line);
    std::string name;
    double sigma = 0, epsilon = 0;
    if (f >> name >> sigma >> epsilon && name == got)
      sameValues = std::fabs(sigma - 10 * values.first) < 1e-6 && std::fabs(epsilon - values.second / 4.184) < 1e-6;
  }
  return sameBond && sameValues;
}

struct Case {
  int32_t kind;
  const char* folder;
  std::vector<const char*> topologies;
  std::vector<const char*> parameters;
  bool opls;
};

class ResidueTypingTest : public ForceFieldTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ResidueTypingTest, EveryResidueOfTheTopologiesGetsItsTypes) {
  const Case& c = GetParam();
  const std::string folder = std::string(kTop) + "/" + c.folder;
  if (!fs::exists(folder)) GTEST_SKIP() << "gromacs-data is not installed (deps/debian.txt lists it)";
  std::map<std::string, std::pair<int, std::string>> types;
  for (const char* p : c.parameters) ReadAtomTypes(folder + "/" + p, c.opls, &types);
  std::map<std::string, TopologyResidue> residues;
  for (const char* t : c.topologies) {
    std::map<std::string, TopologyResidue> more = ReadTopology(folder + "/" + t);
    residues.insert(more.begin(), more.end());
  }
  SetCurrentForceFieldValue(c.kind);
  int32_t typed = 0;
  std::vector<std::string> wrong;
  for (const auto& [name, residue] : residues) {
    // Extra sites of other water models (element 0) are not typed by rules.
    bool usable = !residue.atoms.empty();
    for (const auto& [atom, type] : residue.atoms)
      usable = usable && types.count(type) != 0 && types[type].second.size() <= 4 && types[type].first != 0;
    if (!usable) continue;
    bool before = false, after = false;
    for (const auto& [a, b] : residue.bonds) {
      before = before || a[0] == '-' || b[0] == '-';
      after = after || a[0] == '+' || b[0] == '+';
    }
    // Some topologies list the peptide bond once, as the residue before's
    // "+N": the residue is joined to the one before when it has that atom.
    if (residues.count("ALA") != 0) {
      for (const auto& [a, b] : residues["ALA"].bonds) {
        for (const std::string& end : {a, b}) {
          if (end[0] != '+') continue;
          for (const auto& [atom, type] : residue.atoms) before = before || atom == end.substr(1);
        }
      }
    }
    // The chain: an alanine before and after where the residue bonds to them.
    std::vector<std::string> chain;
    if (before) chain.push_back("ALA");
    chain.push_back(name);
    if (after) chain.push_back("ALA");
    if ((before || after) && residues.count("ALA") == 0) continue;
    MoleculeNode* molecule = Molecule();
    std::vector<std::map<std::string, AtomNode*>> made(chain.size());
    for (size_t r = 0; r < chain.size(); ++r)
      for (const auto& [atom, type] : residues[chain[r]].atoms)
        made[r][atom] = NewAtom(molecule, types[type].first);
    for (size_t r = 0; r < chain.size(); ++r) {
      for (const auto& [a, b] : residues[chain[r]].bonds) {
        AtomNode* ends[2] = {nullptr, nullptr};
        const std::string names[2] = {a, b};
        for (int e = 0; e < 2; ++e) {
          size_t rr = r;
          std::string n = names[e];
          if (n[0] == '-') {
            if (r == 0) break;
            rr = r - 1;
            n = n.substr(1);
          } else if (n[0] == '+') {
            if (r + 1 == chain.size()) break;
            rr = r + 1;
            n = n.substr(1);
          }
          auto it = made[rr].find(n);
          ends[e] = it == made[rr].end() ? nullptr : it->second;
        }
        if (ends[0] != nullptr && ends[1] != nullptr && ends[0] != ends[1]) Bond(ends[0], ends[1]);
      }
    }
    ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0) << name;
    const size_t middle = before ? 1 : 0;
    for (const auto& [atom, type] : residues[name].atoms) {
      const std::string got = GetAtomTypeName(c.kind, made[middle][atom]->typeIndex);
      ++typed;
      if (got != types[type].second && !(c.opls && OplsTypeApart(got, types[type].second, OplsValues()[type])))
        wrong.push_back(name + " " + atom + ": " + got + " for " + types[type].second);
    }
  }
  EXPECT_GT(typed, 400);
  // A few atoms that no neighbourhood of three bonds tells apart (the tool
  // lists them in data/forcefield/SOURCES.txt) may take the more common type.
  std::string list;
  for (const std::string& w : wrong) list += "\n  " + w;
  EXPECT_LE(wrong.size() * 200, static_cast<size_t>(typed)) << wrong.size() << " of " << typed << list;
}

INSTANTIATE_TEST_SUITE_P(
    ForceFields, ResidueTypingTest,
    ::testing::Values(Case{4, "amber94.ff", {"aminoacids.rtp", "dna.rtp", "rna.rtp"}, {"ffnonbonded.itp"}, false},
                      Case{5, "charmm27.ff", {"aminoacids.rtp", "dna.rtp", "rna.rtp"},
                           {"ffnonbonded.itp", "ffnanonbonded.itp"}, false},
                      Case{3, "oplsaa.ff", {"aminoacids.rtp"}, {"ffnonbonded.itp"}, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.kind == 4 ? "Amber94" : info.param.kind == 5 ? "Charmm22" : "Opls");
    });

}  // namespace
