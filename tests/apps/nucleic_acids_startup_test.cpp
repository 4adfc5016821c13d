// Residues built from templates in the running program. The Nucleic Acids
// builder: a script builds a double-stranded DNA of each helix form and
// writes it as a PDB file; the second strand must be whole, run the other
// way with the complementary bases, keep a chemical backbone and pair every
// base with its partner, and take the first strand's torsions and phosphate
// spacing (in the Z form those of the first strand's link of the same kind). Each strand is a chain of its own, so that
// no two residues of the file share chain and number, and the program reads
// the file back with the same residues. Model Build over built residues: it adds no
// hydrogen to residues that already have their template's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace {

namespace fs = std::filesystem;

struct PdbAtom {
  std::string name, element;
  double x = 0, y = 0, z = 0;
};

struct PdbResidue {
  std::string name;
  std::string key;  // chain, number and insertion code
  std::map<std::string, PdbAtom> atoms;
};

using Strand = std::vector<PdbResidue>;

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  const size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The molecules of a PDB text (split at TER records), each as its residues
// in file order.
std::vector<Strand> StrandsOf(const std::string& text) {
  std::vector<Strand> strands(1);
  std::istringstream lines(text);
  std::string line, lastKey;
  while (std::getline(lines, line)) {
    if (line.rfind("TER", 0) == 0) {
      strands.emplace_back();
      lastKey.clear();
      continue;
    }
    if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    if (line.size() < 54) continue;
    const std::string key = line.substr(17, 10);  // residue name, chain, number, insertion code
    if (key != lastKey) {
      strands.back().push_back({Trimmed(line.substr(17, 3)), line.substr(21, 6), {}});
      lastKey = key;
    }
    PdbAtom atom;
    atom.name = Trimmed(line.substr(12, 4));
    atom.x = std::stod(line.substr(30, 8));
    atom.y = std::stod(line.substr(38, 8));
    atom.z = std::stod(line.substr(46, 8));
    atom.element = line.size() >= 78 ? Trimmed(line.substr(76, 2)) : atom.name.substr(0, 1);
    strands.back().back().atoms[atom.name] = atom;
  }
  while (!strands.empty() && strands.back().empty()) strands.pop_back();
  return strands;
}

double Distance(const PdbAtom& a, const PdbAtom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The torsion a-b-c-d in degrees.
double Torsion(const PdbAtom& a, const PdbAtom& b, const PdbAtom& c, const PdbAtom& d) {
  auto minus = [](const PdbAtom& p, const PdbAtom& q) {
    return std::array<double, 3>{p.x - q.x, p.y - q.y, p.z - q.z};
  };
  auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const auto b1 = minus(b, a), b2 = minus(c, b), b3 = minus(d, c);
  const auto n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double length = std::sqrt(dot(b2, b2));
  return std::atan2(length * dot(b1, n2), dot(n1, n2)) * 180 / M_PI;
}

// The backbone torsions across each link of a strand (alpha, beta, gamma,
// delta of the nucleotide after it, epsilon and zeta of the one before).
std::vector<std::array<double, 6>> LinkTorsions(const Strand& strand) {
  std::vector<std::array<double, 6>> out;
  for (size_t i = 1; i < strand.size(); ++i) {
    const auto& p = strand[i - 1].atoms;
    const auto& r = strand[i].atoms;
    out.push_back({Torsion(p.at("O3'"), r.at("P"), r.at("O5'"), r.at("C5'")),
                   Torsion(r.at("P"), r.at("O5'"), r.at("C5'"), r.at("C4'")),
                   Torsion(r.at("O5'"), r.at("C5'"), r.at("C4'"), r.at("C3'")),
                   Torsion(r.at("C5'"), r.at("C4'"), r.at("C3'"), r.at("O3'")),
                   Torsion(p.at("C4'"), p.at("C3'"), p.at("O3'"), r.at("P")),
                   Torsion(p.at("C3'"), p.at("O3'"), r.at("P"), r.at("O5'"))});
  }
  return out;
}

bool IsPurine(const PdbResidue& r) { return r.atoms.count("N9") != 0; }

// Whether a nucleotide's base is syn: its glycosidic torsion O4'-C1'-N-C
// positive.
bool IsSyn(const PdbResidue& r) {
  const bool purine = IsPurine(r);
  return Torsion(r.atoms.at("O4'"), r.atoms.at("C1'"), r.atoms.at(purine ? "N9" : "N1"),
                 r.atoms.at(purine ? "C4" : "C2")) > 0;
}

char Complement(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'G': return 'C';
    case 'C': return 'G';
    default: return '?';
  }
}

TEST(NucleicAcidsInTheProgram, ADuplexBuiltByScriptHasAWholePairedSecondStrand) {
  struct Case {
    const char* form;
    std::vector<std::string> names;
    bool regular;  // the second strand a helix of the first one's repeat
  };
  const Case cases[] = {
      {"nucleic-a-form", {"da", "dc", "dg", "dt", "dg", "da"}, true},
      {"nucleic-b-form", {"da", "dc", "dg", "dt", "dg", "da"}, true},
      {"nucleic-b-form", {"dt", "dt", "dc", "da", "dg", "dg"}, true},
      {"nucleic-z-form", {"dg", "dc", "dg", "dc", "dg", "dc"}, true},
      {"nucleic-z-form", {"dc", "dg", "dc", "dg", "dc", "dg", "dc", "dg"}, true},
  };
  const fs::path folder = fs::temp_directory_path() / ("quelmar-duplex-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path saved = folder / "duplex.pdb";
    const fs::path script = folder / "duplex.scr";
    const fs::path again = folder / "again.pdb";
    {
      std::ofstream out(script);
      out << c.form << "\nnucleic-double-stranded = yes\n";
      for (const std::string& name : c.names) out << "add-nucleic-acid " << name << "\n";
      out << "file-format = pdb\nwrite-file \"" << saved.string() << "\"\n";
      out << "open-file \"" << saved.string() << "\"\nwrite-file \"" << again.string() << "\"\n";
    }
    char program[] = "quelmar";
    char headless[] = "-headless";
    std::string path = script.string();
    char* argv[] = {program, headless, path.data(), nullptr};
    ASSERT_EQ(RunQuelmarApp(3, argv), 0);
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<Strand> strands = StrandsOf(text.str());
    ASSERT_EQ(strands.size(), 2u) << text.str();
    const size_t n = c.names.size();
    ASSERT_EQ(strands[0].size(), n);
    ASSERT_EQ(strands[1].size(), n);
    // One chain letter per strand, a different one on each, and every
    // residue of the file known by its chain and number alone.
    std::set<std::string> keys;
    for (const Strand& strand : strands)
      for (const PdbResidue& r : strand) {
        EXPECT_NE(r.key[0], ' ') << r.name << r.key;
        EXPECT_EQ(r.key[0], strand[0].key[0]) << r.name << r.key;
        keys.insert(r.key);
      }
    EXPECT_NE(strands[0][0].key[0], strands[1][0].key[0]);
    EXPECT_EQ(keys.size(), 2 * n) << text.str();
    // Read back and written again, the file has the same residues, each
    // strand's last nucleotide with the 3' hydroxyl the builder leaves off
    // (the reader gives a strand's free ends their end forms).
    std::ifstream reread(again);
    std::stringstream againText;
    againText << reread.rdbuf();
    const std::vector<Strand> read = StrandsOf(againText.str());
    ASSERT_EQ(read.size(), 2u) << againText.str();
    for (size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(read[k].size(), n);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(read[k][i].name + read[k][i].key, strands[k][i].name + strands[k][i].key);
        const bool threePrime = i + 1 == n;
        EXPECT_EQ(read[k][i].atoms.size(), strands[k][i].atoms.size() + (threePrime ? 1 : 0))
            << strands[k][i].name << strands[k][i].key;
        EXPECT_EQ(read[k][i].atoms.count("HO3'"), threePrime ? 1u : 0u) << strands[k][i].name << strands[k][i].key;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      const PdbResidue& s = strands[0][i];
      const PdbResidue& q = strands[1][n - 1 - i];  // the second strand runs the other way
      SCOPED_TRACE(s.name + " " + std::to_string(i + 1) + " with " + q.name);
      ASSERT_EQ(s.name.size(), 2u);
      ASSERT_EQ(q.name.size(), 2u);
      EXPECT_EQ(q.name[1], Complement(s.name[1]));
      // The central hydrogen bond of the pair: purine N1 to pyrimidine N3.
      const PdbResidue& pu = IsPurine(s) ? s : q;
      const PdbResidue& py = IsPurine(s) ? q : s;
      ASSERT_EQ(pu.atoms.count("N1"), 1u);
      ASSERT_EQ(py.atoms.count("N3"), 1u);
      const double central = Distance(pu.atoms.at("N1"), py.atoms.at("N3"));
      EXPECT_GT(central, 2.75);
      EXPECT_LT(central, 3.05);
    }
    // Both strands are chains of nucleotides joined O3' to the next P.
    for (const Strand& strand : strands)
      for (size_t i = 1; i < strand.size(); ++i) {
        ASSERT_EQ(strand[i - 1].atoms.count("O3'"), 1u);
        ASSERT_EQ(strand[i].atoms.count("P"), 1u);
        const double link = Distance(strand[i - 1].atoms.at("O3'"), strand[i].atoms.at("P"));
        EXPECT_GT(link, 1.55) << i;
        EXPECT_LT(link, 1.65) << i;
      }
    if (c.regular) {
      // The second strand is as regular as the first: at every link the
      // torsions (to a degree) and the phosphate spacing of the first
      // strand's first link into a nucleotide of the same kind (the Z form
      // repeats every two nucleotides, syn and anti in turn).
      const std::vector<std::array<double, 6>> own = LinkTorsions(strands[0]);
      const std::vector<std::array<double, 6>> other = LinkTorsions(strands[1]);
      auto like = [&](const PdbResidue& r) { return IsSyn(strands[0][1]) == IsSyn(r) ? 0 : 1; };
      for (size_t i = 0; i < other.size(); ++i) {
        const int m = like(strands[1][i + 1]);
        for (int k = 0; k < 6; ++k)
          EXPECT_NEAR(std::remainder(other[i][k] - own[m][k], 360.0), 0, 1.0)
              << "torsion " << k << " at link " << i + 1;
        EXPECT_NEAR(Distance(strands[1][i].atoms.at("P"), strands[1][i + 1].atoms.at("P")),
                    Distance(strands[0][m].atoms.at("P"), strands[0][m + 1].atoms.at("P")), 0.01)
            << i + 1;
      }
    }
    // No atom of the second strand sits on one of the first: its heavy atoms
    // keep hydrogen-bond distance at least.
    for (const PdbResidue& a : strands[0])
      for (const auto& [na, x] : a.atoms)
        for (const PdbResidue& b : strands[1])
          for (const auto& [nb, y] : b.atoms)
            if (x.element != "H" && y.element != "H") {
              EXPECT_GT(Distance(x, y), 2.5) << a.name << " " << na << ", " << b.name << " " << nb;
            }
  }
  fs::remove_all(folder);
}

// Runs `script` in the headless program and answers the text of each file
// it wrote, in the order named.
std::vector<std::string> RunScript(const fs::path& folder, const std::string& script,
                                   const std::vector<std::string>& written) {
  fs::create_directories(folder);
  const fs::path path = folder / "run.scr";
  std::ofstream(path) << script;
  char program[] = "quelmar";
  char headless[] = "-headless";
  std::string scriptPath = path.string();
  char* argv[] = {program, headless, scriptPath.data(), nullptr};
  EXPECT_EQ(RunQuelmarApp(3, argv), 0);
  std::vector<std::string> texts;
  for (const std::string& name : written) {
    std::ifstream in(folder / name);
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

TEST(NucleicAcidsInTheProgram, ModelBuildAddsNoHydrogensToResiduesBuiltFromTemplates) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-residues-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string before = (folder / "before.pdb").string();
  const std::string after = (folder / "after.pdb").string();
  const std::vector<std::string> texts =
      RunScript(folder,
                "add-amino-acid phe\nadd-amino-acid tyr\nadd-amino-acid his\nadd-amino-acid asp\n"
                "nucleic-b-form\nadd-nucleic-acid dg\nadd-nucleic-acid dc\n"
                "file-format = pdb\nwrite-file \"" + before + "\"\nmenu-build-model-build\n"
                "write-file \"" + after + "\"\n",
                {"before.pdb", "after.pdb"});
  fs::remove_all(folder);
  ASSERT_EQ(texts.size(), 2u);
  auto atoms = [](const std::string& text) {
    std::map<std::string, int> perResidue;  // residue name and number: atoms
    int hetero = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("HETATM", 0) == 0) ++hetero;
      if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() > 27)
        ++perResidue[line.substr(17, 10)];
    }
    return std::make_pair(perResidue, hetero);
  };
  const auto [built, builtHetero] = atoms(texts[0]);
  const auto [rebuilt, rebuiltHetero] = atoms(texts[1]);
  ASSERT_EQ(built.size(), 6u) << texts[0];
  EXPECT_EQ(rebuilt, built) << "every residue keeps its atoms:\n" << texts[1];
  EXPECT_EQ(builtHetero, 0);
  EXPECT_EQ(rebuiltHetero, 0) << "the residues still match their templates";
}

// A duplex written by the program keeps its templates' sugar-phosphate
// bonds to 0.03 A, its Watson-Crick hydrogen bonds within 2.7 to 3.1 A, and
// no two heavy atoms of different residues more than three bonds apart come
// within 3.0 A.
void ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart(const std::string& form,
                                                          const std::vector<std::string>& names) {
  SCOPED_TRACE(form + " " + names[0] + names[1] + names[2]);
  const fs::path folder = fs::temp_directory_path() / ("quelmar-apart-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string saved = (folder / "duplex.pdb").string();
  std::string script = form + "\nnucleic-double-stranded = yes\n";
  for (const std::string& name : names) script += "add-nucleic-acid " + name + "\n";
  script += "file-format = pdb\nwrite-file \"" + saved + "\"\n";
  const std::vector<std::string> texts = RunScript(folder, script, {"duplex.pdb"});
  fs::remove_all(folder);
  ASSERT_EQ(texts.size(), 1u);
  const std::vector<Strand> strands = StrandsOf(texts[0]);
  ASSERT_EQ(strands.size(), 2u) << texts[0];
  struct Bond {
    const char *a, *b;
    double length;
  };
  const Bond bonds[] = {{"P", "O5'", 1.593},   {"O5'", "C5'", 1.44},  {"C5'", "C4'", 1.511},
                        {"C4'", "C3'", 1.528}, {"C3'", "O3'", 1.431}, {"C3'", "C2'", 1.518},
                        {"C2'", "C1'", 1.521}, {"C1'", "O4'", 1.42},  {"O4'", "C4'", 1.446}};
  struct Heavy {
    size_t strand, residue;
    std::string name;
    PdbAtom atom;
  };
  std::vector<Heavy> heavy;
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(strands[k].size(), names.size());
    for (size_t i = 0; i < strands[k].size(); ++i) {
      const auto& atoms = strands[k][i].atoms;
      SCOPED_TRACE(strands[k][i].name + strands[k][i].key);
      for (const Bond& b : bonds)
        if (atoms.count(b.a) != 0) {
          ASSERT_EQ(atoms.count(b.b), 1u) << b.b;
          EXPECT_NEAR(Distance(atoms.at(b.a), atoms.at(b.b)), b.length, 0.03) << b.a << "-" << b.b;
        }
      if (i + 1 < strands[k].size())
        EXPECT_NEAR(Distance(atoms.at("O3'"), strands[k][i + 1].atoms.at("P")), 1.607, 0.03);
      for (const auto& [name, atom] : atoms)
        if (atom.element != "H") heavy.push_back({k, i, name, atom});
    }
  }
  // Heavy atoms within 1.9 A are bonded; atoms joined through at most two
  // others are left out of the contacts.
  const size_t count = heavy.size();
  std::vector<std::vector<size_t>> bonded(count);
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j)
      if (Distance(heavy[i].atom, heavy[j].atom) < 1.9) {
        bonded[i].push_back(j);
        bonded[j].push_back(i);
      }
  // The purine's atom first, the pyrimidine's second.
  const std::set<std::pair<std::string, std::string>> watsonCrick = {
      {"N1", "N3"}, {"O6", "N4"}, {"N2", "O2"}, {"N6", "O4"}};
  const size_t n = strands[0].size();
  size_t pairBonds = 0;
  for (size_t i = 0; i < count; ++i) {
    std::set<size_t> near = {i};
    std::vector<size_t> front = {i};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<size_t> next;
      for (size_t f : front)
        for (size_t b : bonded[f])
          if (near.insert(b).second) next.push_back(b);
      front = next;
    }
    for (size_t j = i + 1; j < count; ++j) {
      const Heavy &x = heavy[i], &y = heavy[j];
      if ((x.strand == y.strand && x.residue == y.residue) || near.count(j) != 0) continue;
      const bool paired = x.strand != y.strand && x.residue + y.residue == n - 1;
      const double d = Distance(x.atom, y.atom);
      const bool xPurine = strands[x.strand][x.residue].atoms.count("N9") != 0;
      if (paired && watsonCrick.count(xPurine ? std::pair{x.name, y.name} : std::pair{y.name, x.name}) != 0) {
        ++pairBonds;
        EXPECT_GT(d, 2.7) << x.name << "-" << y.name << " of pair " << x.residue + 1;
        EXPECT_LT(d, 3.1) << x.name << "-" << y.name << " of pair " << x.residue + 1;
        continue;
      }
      EXPECT_GE(d, 3.0) << strands[x.strand][x.residue].name << x.residue + 1 << " " << x.name << " and "
                        << strands[y.strand][y.residue].name << y.residue + 1 << " " << y.name;
    }
  }
  // Two hydrogen bonds per pair at least (three for G-C).
  EXPECT_GE(pairBonds, 2 * n);
}

// The syn guanosines' C1'-C2' was 1.67 A and the cytosines of each CpG step
// stacked 2.86 A apart.
TEST(NucleicAcidsInTheProgram, AZDuplexIsWrittenWithTemplateBondsAndItsAtomsApart) {
  ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart("nucleic-z-form", {"dg", "dc", "dg", "dc", "dg", "dc"});
}

// Every form, and a Z duplex that starts with a cytosine. Each C2' of the B
// form lay 2.79 A from the next nucleotide's OP2.
TEST(NucleicAcidsInTheProgram, DuplexesOfEveryFormAreWrittenWithTemplateBondsAndTheirAtomsApart) {
  const std::vector<std::string> dodecamer = {"dc", "dg", "dc", "dg", "da", "da", "dt", "dt", "dc", "dg", "dc", "dg"};
  ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart("nucleic-z-form", {"dc", "dg", "dc", "dg", "dc", "dg"});
  ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart("nucleic-b-form", dodecamer);
  ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart("nucleic-a-form", dodecamer);
  ExpectDuplexWrittenWithTemplateBondsAndItsAtomsApart("nucleic-a-form", {"ra", "rg", "rc", "ru", "rg", "rc"});
}

}  // namespace
