// Orvel+ is the MMFF94 force field: a table of small molecules typed by the
// workbench program's rules and computed by our model agrees with RDKit's
// MMFF94 (tests/engine/mmff_reference.py, Debian python3-rdkit) atom by atom
// in types and charges, and term by term in energy to 1e-4 relative; the
// gradient agrees with central differences.
//
// Our results record has six terms: the stretch-bend counts with the bends
// and the out-of-plane bends with the torsions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"

namespace engine::mm {
namespace {

namespace fs = std::filesystem;

struct Reference {
  std::string name;
  std::vector<std::string> types;
  std::vector<double> charges;
  // stretch, bend, stretch-bend, out-of-plane, torsion, van der Waals, electrostatic
  std::vector<double> terms;
};

std::vector<Reference> ReadReference(const fs::path& path) {
  std::vector<Reference> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Reference r;
    int32_t n = 0;
    s >> r.name >> n;
    for (int32_t i = 0; i < n; ++i) {
      std::string t;
      double q = 0;
      s >> t >> q;
      r.types.push_back(t);
      r.charges.push_back(q);
    }
    double e = 0;
    while (s >> e) r.terms.push_back(e);
    if (!r.name.empty()) out.push_back(r);
  }
  return out;
}

// The lines of one table that can fit atoms of the given types: every type
// column the wildcard, unused or one of them, in the table's order, so a
// lookup finds what it would find in the whole table. Fourier tables stay
// whole (their term counts run beside the lines).
EntryTable LinesForTypes(const EntryTable& table, const std::set<int32_t>& types) {
  if (table.fourier || !table.termCounts.empty() || !table.periodicity.empty()) return table;
  EntryTable out;
  out.typeColumns = table.typeColumns;
  out.valueColumns = table.valueColumns;
  out.fourier = table.fourier;
  for (size_t e = 0; e < table.size(); ++e) {
    bool fits = true;
    for (int32_t t : table.types[e]) fits = fits && (t <= 0 || types.count(t) != 0);
    if (!fits) continue;
    out.types.push_back(table.types[e]);
    out.values.push_back(table.values[e]);
  }
  return out;
}

void ExpectClose(double ours, double theirs, const std::string& what) {
  // 1e-4 relative, with a floor for terms that are zero in both.
  EXPECT_NEAR(ours, theirs, std::max(1e-4 * std::fabs(theirs), 2e-6)) << what;
}

// One molecule of the table: its types, charges, terms and gradient.
void CompareWithReference(const Reference& r, const fs::path& root, const ParameterFile& parameters,
                          const ParameterFile& withoutLines, const std::map<int32_t, EntryTable>& allLines) {
  MmOptions options;
  options.orvelElectrostatics = 0;  // charges from the bond charge increments
  options.platform = MmOptions::Platform::Reference;
  SCOPED_TRACE(r.name);
  const testing::KvnSystem system = testing::ReadKvn(root / (r.name + ".kvn"), parameters, "");
  ASSERT_EQ(system.atoms.size(), r.types.size());
  bool typed = true;
  for (size_t i = 0; i < r.types.size(); ++i) {
    const std::string ours = parameters.TypeName(system.atoms[i].typeIndex);
    EXPECT_EQ(ours, r.types[i]) << "atom " << i + 1;
    typed = typed && ours == r.types[i];
  }
  if (!typed) return;
  const std::vector<MmAtom> atoms = testing::AtomsOfRecords(system.atoms);
  ParameterFile own = withoutLines;
  std::set<int32_t> present;
  for (const MmAtom& a : atoms) present.insert(a.type);
  for (const auto& [tag, table] : allLines) own.entries.emplace(tag, LinesForTypes(table, present));
  std::string error;
  auto model = MmModel::Build(own, atoms, options, {}, &error);
  if (!model) {
    ADD_FAILURE() << error;
    return;
  }
  // RDKit shares the charge of an ion's NIM+ nitrogens only across a carbon
  // between them (imidazolium); in pyrazolium, whose two nitrogens are
  // bonded, it leaves the charge on the nitrogen the SMILES puts it on, so
  // its charges and electrostatic energy depend on which resonance form is
  // written. MMFF94 gives both nitrogens half the charge, as we do: there the
  // charges must add up to RDKit's, and agree on the other atoms.
  const bool sharedElsewhere = r.name == "pyrazolium";
  double oursSum = 0, theirsSum = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    oursSum += model->charges()[i];
    theirsSum += r.charges[i];
    if (sharedElsewhere && r.types[i] == "NIM+") continue;
    EXPECT_NEAR(model->charges()[i], r.charges[i], 1e-6) << "charge of atom " << i + 1;
  }
  EXPECT_NEAR(oursSum, theirsSum, 1e-6) << "the charges' sum";
  std::vector<double> xyz;
  for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
  double total = 0;
  TermEnergies terms{};
  ASSERT_TRUE(model->Evaluate(xyz, &total, nullptr, &terms, &error)) << error;
  const std::vector<double>& t = r.terms;
  ASSERT_EQ(t.size(), 7u);
  ExpectClose(terms[static_cast<int>(Term::Stretch)], t[0], "stretch");
  ExpectClose(terms[static_cast<int>(Term::Bend)], t[1] + t[2], "bend and stretch-bend");
  ExpectClose(terms[static_cast<int>(Term::Torsion)], t[3] + t[4], "torsion and out-of-plane");
  ExpectClose(terms[static_cast<int>(Term::VanDerWaals)], t[5], "van der Waals");
  if (!sharedElsewhere) ExpectClose(terms[static_cast<int>(Term::Electrostatic)], t[6], "electrostatic");
  EXPECT_EQ(terms[static_cast<int>(Term::HydrogenBond)], 0.0);
  // The gradient against central differences of the energy.
  std::vector<double> gradient;
  ASSERT_TRUE(model->Evaluate(xyz, &total, &gradient, nullptr, &error)) << error;
  for (size_t k = 0; k < xyz.size(); ++k) {
    const double h = 1e-5;
    std::vector<double> moved = xyz;
    double up = 0, down = 0;
    moved[k] = xyz[k] + h;
    ASSERT_TRUE(model->Evaluate(moved, &up, nullptr, nullptr, &error)) << error;
    moved[k] = xyz[k] - h;
    ASSERT_TRUE(model->Evaluate(moved, &down, nullptr, nullptr, &error)) << error;
    EXPECT_NEAR(gradient[k], (up - down) / (2 * h), 1e-4 * (1 + std::fabs(gradient[k]))) << "coordinate " << k;
  }
}

TEST(OrvelAgainstRdkit, SmallMoleculesTypeAndComputeAsMmff94) {
  char pattern[] = "/tmp/quelmar-mmff-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::string script = std::string(QUELMAR_TEST_DATA) + "/../engine/mmff_reference.py";
  const int made = std::system(("/usr/bin/python3 " + script + " " + (root / "reference").string()).c_str());
  if (WIFEXITED(made) && WEXITSTATUS(made) == 3) GTEST_SKIP() << "RDKit (python3-rdkit) is not installed";
  ASSERT_EQ(made, 0) << script;
  const std::vector<Reference> references = ReadReference(root / "reference" / "reference.txt");
  ASSERT_GT(references.size(), 10u);

  // One run of the workbench types every molecule and compiles the set.
  std::string run = "calculation-method = molecular-mechanics\nmolecular-mechanics-method = orvel+\n";
  for (const Reference& r : references) {
    run += "open-file \"" + (root / "reference" / (r.name + ".kvn")).string() + "\"\n" +
           "menu-build-calculate-types\nfile-format = kvn\nwrite-file \"" + (root / (r.name + ".kvn")).string() +
           "\"\n";
  }
  run += "menu-setup-compile-parameter-file\n";
  fs::create_directories(root / "workbench");
  ASSERT_EQ(testing::RunWorkbench(root / "workbench", run), 0) << "the workbench script failed";
  std::vector<uint8_t> par;
  for (const auto& e : fs::recursive_directory_iterator(root / "workbench" / "home")) {
    if (e.path().extension() == ".par") par = testing::ReadBytes(e.path());
  }
  ASSERT_FALSE(par.empty()) << "no parameter file was compiled";
  std::string error;
  auto parameters = ReadParameterFile(par, &error);
  ASSERT_TRUE(parameters) << error;
  ASSERT_EQ(parameters->kind, 0);

  // A model keeps its own copy of the parameter file, and the Orvel+ tables
  // run to some 200,000 lines: each molecule's model gets the file with only
  // the lines its types can fit, which gives the same lookups.
  std::map<int32_t, EntryTable> allLines;
  allLines.swap(parameters->entries);
  const ParameterFile withoutLines = *parameters;

  for (const Reference& r : references) CompareWithReference(r, root, *parameters, withoutLines, allLines);
  fs::remove_all(root);
}

// Atoms in a setting the covered MMFF94 types do not describe stay untyped,
// and the run is refused naming them; the atoms around them keep their types.
// (A pyrazolium ion and an aryl sulfinate, whose terms about the bond the
// published tables lack come from MMFF94's empirical rules, compute: they are
// rows of the comparison with RDKit above.)
TEST(OrvelAgainstRdkit, AtomsWithoutAnMmff94TypeAreRefusedByNumber) {
  struct Case {
    const char* name;
    const char* atoms;      // the atom lines of the molecule
    const char* refusal;    // what the refusal says: the untyped atoms' numbers, or the missing terms
    int32_t typedAtom;      // an atom that keeps its type (from 1), and its type
    const char* type;
  };
  const Case cases[] = {
      {"a nitrone: a carbon-nitrogen double bond to a nitrogen that also carries an oxygen",
       "atom 1 C1 C ** - 0 1.232 -0.456 -0.025 3 2 d 5 s 6 s\n"
       "atom 2 N2 N ** - 0 0.313 0.428 0.021 3 1 d 3 s 4 s\n"
       "atom 3 O3 O ** - 0 0.555 1.779 0.067 1 2 s\n"
       "atom 4 C4 C ** - 0 -1.087 0.022 0.027 4 2 s 7 s 8 s 9 s\n"
       "atom 5 H5 H ** - 0 2.261 -0.090 -0.027 1 1 s\n"
       "atom 6 H6 H ** - 0 0.988 -1.495 -0.060 1 1 s\n"
       "atom 7 H7 H ** - 0 -1.511 0.436 -0.925 1 4 s\n"
       "atom 8 H8 H ** - 0 -1.560 0.467 0.921 1 4 s\n"
       "atom 9 H9 H ** - 0 -1.191 -1.090 0.001 1 4 s\n",
       "no force-field type: 1, 2", 4, "CR"},
      {"an amide anion: a nitrogen with two neighbours and single bonds",
       "atom 1 C1 C ** - 0 0 0 0 4 2 s 3 s 4 s 5 s\n"
       "atom 2 N1 N ** - 0 1.45 0 0 2 1 s 6 s\n"
       "atom 3 H1 H ** - 0 -0.4 1 0 1 1 s\n"
       "atom 4 H2 H ** - 0 -0.4 -0.5 0.9 1 1 s\n"
       "atom 5 H3 H ** - 0 -0.4 -0.5 -0.9 1 1 s\n"
       "atom 6 H4 H ** - 0 1.8 0.95 0 1 2 s\n",
       "no force-field type: 2", 1, "CR"},
      {"butadiyne: a single bond between two triple bonds, which MMFF94 gives no stretch",
       "atom 1 C1 C ** - 0 0 0 0 2 2 t 5 s\n"
       "atom 2 C2 C ** - 0 1.2 0 0 2 1 t 3 s\n"
       "atom 3 C3 C ** - 0 2.6 0 0 2 2 s 4 t\n"
       "atom 4 C4 C ** - 0 3.8 0 0 2 3 t 6 s\n"
       "atom 5 H1 H ** - 0 -1.06 0 0 1 1 s\n"
       "atom 6 H2 H ** - 0 4.86 0 0 1 4 s\n",
       "no force-field type: 2, 3", 1, "CSP"},
      {"an oxazolium ion: an aromatic five-membered ring with a pyrrole-like nitrogen and an oxygen",
       "atom 1 C1 C ** - 0 -1.662 -0.267 -0.079 4 2 s 7 s 8 s 9 s\n"
       "atom 2 N2 N ** - 0 -0.234 0.058 0.007 3 1 s 3 a 6 a\n"
       "atom 3 C3 C ** - 0 0.771 -0.804 -0.159 3 2 a 4 a 10 s\n"
       "atom 4 C4 C ** - 0 1.930 -0.098 0.003 3 3 a 5 a 11 s\n"
       "atom 5 O5 O ** - 0 1.584 1.131 0.254 2 4 a 6 a\n"
       "atom 6 C6 C ** - 0 0.284 1.255 0.263 3 5 a 2 a 12 s\n"
       "atom 7 H7 H ** - 0 -2.082 -0.446 0.918 1 1 s\n"
       "atom 8 H8 H ** - 0 -1.759 -1.227 -0.648 1 1 s\n"
       "atom 9 H9 H ** - 0 -2.191 0.560 -0.562 1 1 s\n"
       "atom 10 H10 H ** - 0 0.661 -1.868 -0.383 1 3 s\n"
       "atom 11 H11 H ** - 0 2.929 -0.477 -0.063 1 4 s\n"
       "atom 12 H12 H ** - 0 -0.230 2.184 0.450 1 6 s\n",
       "no force-field type: 2, 5", 7, "HC"},
      {"2-pyranone drawn with aromatic ring bonds: its ring has no nitrogen with three neighbours",
       "atom 1 O1 O ** - 0 2.514 -0.969 -0.061 1 2 d\n"
       "atom 2 C2 C ** - 0 1.281 -0.634 -0.035 3 1 d 3 a 7 a\n"
       "atom 3 C3 C ** - 0 1.032 0.730 0.003 3 2 a 4 a 8 s\n"
       "atom 4 C4 C ** - 0 -0.287 1.160 0.034 3 3 a 5 a 9 s\n"
       "atom 5 C5 C ** - 0 -1.250 0.172 0.023 3 4 a 6 a 10 s\n"
       "atom 6 C6 C ** - 0 -0.930 -1.177 -0.016 3 5 a 7 a 11 s\n"
       "atom 7 O7 O ** - 0 0.333 -1.529 -0.044 2 6 a 2 a\n"
       "atom 8 H8 H ** - 0 1.853 1.440 0.010 1 3 s\n"
       "atom 9 H9 H ** - 0 -0.518 2.221 0.064 1 4 s\n"
       "atom 10 H10 H ** - 0 -2.285 0.469 0.045 1 5 s\n"
       "atom 11 H11 H ** - 0 -1.743 -1.884 -0.022 1 6 s\n",
       "no force-field type: 2", 8, "HC"},
      {"oxazinone: a carbonyl carbon in a ring written aromatic next to a ring nitrogen with two neighbours",
       "atom 1 O1 O ** - 0 1.39 0 0 2 2 a 6 a\n"
       "atom 2 C1 C ** - 0 0.70 1.20 0 3 1 a 3 a 7 d\n"
       "atom 3 N1 N ** - 0 -0.70 1.20 0 2 2 a 4 a\n"
       "atom 4 C2 C ** - 0 -1.39 0 0 3 3 a 5 a 8 s\n"
       "atom 5 C3 C ** - 0 -0.70 -1.20 0 3 4 a 6 a 9 s\n"
       "atom 6 C4 C ** - 0 0.70 -1.20 0 3 5 a 1 a 10 s\n"
       "atom 7 O2 O ** - 0 1.30 2.25 0 1 2 d\n"
       "atom 8 H1 H ** - 0 -2.47 0 0 1 4 s\n"
       "atom 9 H2 H ** - 0 -1.24 -2.14 0 1 5 s\n"
       "atom 10 H3 H ** - 0 1.24 -2.14 0 1 6 s\n",
       "no force-field type: 2", 8, "HC"},
  };
  char pattern[] = "/tmp/quelmar-mmff-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  std::string run = "calculation-method = molecular-mechanics\nmolecular-mechanics-method = orvel+\n";
  for (size_t c = 0; c < std::size(cases); ++c) {
    const fs::path source = root / ("case" + std::to_string(c) + ".kvn");
    std::ofstream(source) << "forcefield orvel+\nmol 1 \"case\"\n" << cases[c].atoms << "endmol 1\n";
    run += "open-file \"" + source.string() + "\"\nmenu-build-calculate-types\nfile-format = kvn\nwrite-file \"" +
           (root / ("typed" + std::to_string(c) + ".kvn")).string() + "\"\n";
  }
  run += "menu-setup-compile-parameter-file\n";
  fs::create_directories(root / "workbench");
  ASSERT_EQ(testing::RunWorkbench(root / "workbench", run), 0);
  std::vector<uint8_t> par;
  for (const auto& e : fs::recursive_directory_iterator(root / "workbench" / "home")) {
    if (e.path().extension() == ".par") par = testing::ReadBytes(e.path());
  }
  std::string error;
  auto parameters = ReadParameterFile(par, &error);
  ASSERT_TRUE(parameters) << error;
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].name);
    const testing::KvnSystem system = testing::ReadKvn(root / ("typed" + std::to_string(c) + ".kvn"), *parameters, "");
    ASSERT_GE(system.atoms.size(), static_cast<size_t>(cases[c].typedAtom));
    EXPECT_EQ(parameters->TypeName(system.atoms[cases[c].typedAtom - 1].typeIndex), cases[c].type);
    EXPECT_EQ(MmModel::Build(*parameters, testing::AtomsOfRecords(system.atoms), MmOptions{}, {}, &error), nullptr);
    EXPECT_NE(error.find(cases[c].refusal), std::string::npos) << error;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace engine::mm
