// The shipped force-field data: the files are what the tool makes from
// gromacs-data, every parameter set loads and compiles, the rules type the
// sample molecules as their residue topologies do, and parameters come out
// of the binary file in the source's values after unit conversion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "command/registry_settings.h"
#include "core/element_table.h"
#include "forcefield/atom_typing.h"
#include "forcefield/parameter_tables.h"
#include "forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"

namespace {

namespace fs = std::filesystem;
using forcefield_test::ForceFieldTest;
using forcefield_test::RaisedBy;
using forcefield_test::ReadFile;
using test_molecules::Bond;

const char* const kGromacsTop = "/usr/share/gromacs/top";

std::string DataSourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }

std::string ShippedDataFolder() { return DataSourceRoot() + "/data/forcefield"; }

TEST_F(ForceFieldTest, ShippedFilesAreWhatTheToolMakesFromGromacsData) {
  if (!fs::exists(std::string(kGromacsTop) + "/amber94.ff"))
    GTEST_SKIP() << "gromacs-data is not installed (deps/debian.txt lists it)";
  const std::string out = Path("made");
  const std::string command = "python3 " + DataSourceRoot() + "/tools/forcefield/make_forcefield_data.py " + out +
                              " " + kGromacsTop + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path().filename().string());
  std::vector<std::string> shipped;
  for (const auto& e : fs::directory_iterator(ShippedDataFolder()))
    if (e.path().filename().string().rfind("semi", 0) != 0) shipped.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(made, shipped);
  for (const std::string& name : made)
    EXPECT_TRUE(ReadFile(out + "/" + name) == ReadFile(ShippedDataFolder() + "/" + name)) << name << " differs";
}

TEST_F(ForceFieldTest, EveryKindListsItsDefaultSetsAndLoadsItsAtomTypes) {
  struct Case {
    int32_t kind;
    const char* names;
    int32_t current;
  };
  const Case cases[] = {
      {0, "orvel", 0},
      {1, "amber2,amber3,ambers,amber94,amber96", 0},
      {2, "bio83,bio85,charmm19,charmm22", 0},
      {3, "opls", 0},
      {4, "amber2,amber3,ambers,amber94,amber96", 3},
      {5, "bio83,bio85,charmm19,charmm22", 3},
      {6, "default", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParameterSetNames(c.kind), c.names) << c.kind;
    EXPECT_EQ(GetCurrentParameterSet(c.kind), c.current) << c.kind;
    const AtomTypeTable& table = GetAtomTypeTable(c.kind);
    EXPECT_GT(table.names.size(), 5u) << c.kind;
    EXPECT_LE(table.names.size(), 256u) << c.kind;
    EXPECT_EQ(table.names[0], "**");
  }
  EXPECT_GT(FindAtomTypeIndex(1, "CT"), 0);
  EXPECT_EQ(FindAtomTypeIndex(1, "ct"), -1) << "names compare with case";
  EXPECT_GT(FindAtomTypeIndex(5, "CT1"), 0);
  EXPECT_GT(FindAtomTypeIndex(1, "IP"), 0) << "the sodium ion has a name of its own";
}

TEST_F(ForceFieldTest, EveryShippedSetCompilesToAParameterFile) {
  for (int32_t kind = 0; kind < 7; ++kind) {
    for (const std::string& name : ListParameterSetNames(kind)) {
      ParameterSetSettings* record = FindParameterSetSettings(name, kind);
      ASSERT_NE(record, nullptr);
      test_molecules::ShownMessages().clear();
      std::string bytes;
      EXPECT_EQ(RaisedBy([&] { bytes = BuildParameterFileBytes(*record); }), 0) << kind << " " << name;
      // A shipped set compiles without a warning box (a table listing one
      // entry twice, even read backwards, shows one).
      EXPECT_EQ(test_molecules::ShownMessages(), std::vector<int32_t>{}) << kind << " " << name;
      std::vector<ParRecord> records;
      EXPECT_EQ(RaisedBy([&] { records = ReadParameterFileRecords(bytes, name); }), 0) << name;
      if (kind != 6) EXPECT_GT(records.size(), 4u) << kind << " " << name;
    }
  }
}

// A table of the .par file by tag.
struct ParTable {
  std::vector<std::vector<int32_t>> types;  // by column
  std::vector<std::vector<double>> values;  // by column
  std::vector<int32_t> counts;
  std::vector<int32_t> periodicity;
};

int32_t GetI32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

double GetF64(const std::string& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

ParTable ReadEntryTable(const std::string& p, int types, int values, bool counts, bool periodicity) {
  ParTable t;
  const int32_t n = GetI32(p, 0);
  size_t at = 4;
  for (int c = 0; c < types; ++c) {
    t.types.emplace_back();
    for (int32_t i = 0; i < n; ++i, at += 4) t.types.back().push_back(GetI32(p, at));
  }
  if (counts)
    for (int32_t i = 0; i < n; ++i, at += 4) t.counts.push_back(GetI32(p, at));
  for (int c = 0; c < values; ++c) {
    t.values.emplace_back();
    for (int32_t i = 0; i < n; ++i, at += 8) t.values.back().push_back(GetF64(p, at));
  }
  if (periodicity)
    for (int32_t i = 0; i < n; ++i, at += 4) t.periodicity.push_back(GetI32(p, at));
  EXPECT_EQ(at, p.size());
  return t;
}

TEST_F(ForceFieldTest, AlanineDipeptideParametersAreTheSourcesAfterUnitConversion) {
  // amber94 (kind 4): AMBER parm94 values as published, from GROMACS's
  // kJ/mol and nm: CT-CT 310 kcal/mol/A^2 at 1.526 A; C-N 490 at 1.335;
  // CT-C-O 80 kcal/mol/rad^2 at 120.4 degrees; X-C-N-X 10/4 = 2.5 kcal/mol,
  // n = 2, phase 180.
  ParameterSetSettings* record = FindParameterSetSettings("amber94", 4);
  ASSERT_NE(record, nullptr);
  const std::string bytes = BuildParameterFileBytes(*record);
  std::map<int32_t, std::string> records;
  for (const ParRecord& r : ReadParameterFileRecords(bytes, "amber94.par")) records[r.tag] = r.payload;
  const int32_t ct = FindAtomTypeIndex(4, "CT");
  const int32_t c = FindAtomTypeIndex(4, "C");
  const int32_t n = FindAtomTypeIndex(4, "N");
  const int32_t o = FindAtomTypeIndex(4, "O");
  auto bond = [&](int32_t a, int32_t b, double k, double r0) {
    ParTable t = ReadEntryTable(records.at(11), 2, 2, false, false);
    for (size_t i = 0; i < t.types[0].size(); ++i)
      if ((t.types[0][i] == a && t.types[1][i] == b) || (t.types[0][i] == b && t.types[1][i] == a)) {
        EXPECT_NEAR(t.values[0][i], k, 1e-9);
        EXPECT_NEAR(t.values[1][i], r0, 1e-9);
        return;
      }
    ADD_FAILURE() << "no bond " << a << " " << b;
  };
  bond(ct, ct, 310.0, 1.526);
  bond(c, n, 490.0, 1.335);
  ParTable bends = ReadEntryTable(records.at(12), 3, 2, false, false);
  bool found = false;
  for (size_t i = 0; i < bends.types[0].size(); ++i)
    if (bends.types[0][i] == ct && bends.types[1][i] == c && bends.types[2][i] == o) {
      EXPECT_NEAR(bends.values[0][i], 80.0, 1e-9);
      EXPECT_NEAR(bends.values[1][i], 120.4 * M_PI / 180, 1e-12);
      found = true;
    }
  EXPECT_TRUE(found);
  ParTable torsions = ReadEntryTable(records.at(13), 4, 2, true, true);
  found = false;
  for (size_t i = 0; i < torsions.types[0].size(); ++i)
    if (torsions.types[0][i] == 0 && torsions.types[1][i] == c && torsions.types[2][i] == n &&
        torsions.types[3][i] == 0) {
      EXPECT_NEAR(torsions.values[0][i], 2.5, 1e-9);
      EXPECT_NEAR(torsions.values[1][i], M_PI, 1e-12);
      EXPECT_EQ(torsions.periodicity[i], 2);
      found = true;
    }
  EXPECT_TRUE(found);
  // Atom van der Waals by type: CT R* 1.9080 A, epsilon 0.1094 kcal/mol.
  const std::string& vdw = records.at(16);
  const int32_t count = GetI32(vdw, 0);
  EXPECT_NEAR(GetF64(vdw, 4 + 8 * static_cast<size_t>(ct)), 1.908, 1e-4);
  EXPECT_NEAR(GetF64(vdw, 4 + 8 * static_cast<size_t>(count + ct)), 0.1094, 1e-4);
}

// Reads the atoms and bonds of a native molecule file's atom records:
// "atom n name element type flags charge x y z count partner order ...".
struct SampleAtom {
  AtomNode* atom;
  std::string type;
};

std::vector<SampleAtom> ReadSample(const std::string& path, MoleculeNode* molecule) {
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<SampleAtom> atoms;
  std::vector<std::vector<std::pair<int, char>>> bonds;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string word, name, element, type, flags;
    f >> word;
    if (word != "atom") continue;
    int number, count;
    double charge, x, y, z;
    f >> number >> name >> element >> type >> flags >> charge >> x >> y >> z >> count;
    AtomNode* atom = NewAtom(molecule, FindElementBySymbol(element.c_str(), true));
    atoms.push_back({atom, type});
    bonds.emplace_back();
    for (int i = 0; i < count; ++i) {
      int partner;
      char order;
      f >> partner >> order;
      bonds.back().push_back({partner, order});
    }
  }
  for (size_t i = 0; i < atoms.size(); ++i)
    for (auto [partner, order] : bonds[i])
      if (static_cast<size_t>(partner) > i + 1)
        Bond(atoms[i].atom, atoms[static_cast<size_t>(partner - 1)].atom,
             order == 'd' ? 2 : order == 't' ? 3 : order == 'a' ? 4 : 1);
  return atoms;
}

// The computation server takes only positive periodicities. amber99sb names
// some torsions with no energy and multiplicity 0 so that they count as
// parameterised; in the sets of a first run (ambers reads amber99sb's tables)
// every torsion and improper entry has a periodicity of at least 1.
TEST_F(ForceFieldTest, EveryTorsionOfTheFirstRunSetsHasAPositivePeriodicity) {
  WriteForceFieldDefaults();
  for (int32_t kind = 1; kind < 6; ++kind) {
    for (const std::string& name : ListParameterSetNames(kind)) {
      ParameterSetSettings* record = FindParameterSetSettings(name, kind);
      ASSERT_NE(record, nullptr) << kind << " " << name;
      std::string bytes;
      ASSERT_EQ(RaisedBy([&] { bytes = BuildParameterFileBytes(*record); }), 0) << kind << " " << name;
      int32_t entries = 0;
      std::vector<std::string> unsound;
      for (const ParRecord& r : ReadParameterFileRecords(bytes, name)) {
        if (r.tag != 13 && r.tag != 14) continue;
        const ParTable t = ReadEntryTable(r.payload, 4, 2, true, true);
        for (size_t i = 0; i < t.periodicity.size(); ++i, ++entries)
          if (t.periodicity[i] < 1)
            unsound.push_back(GetAtomTypeName(kind, t.types[0][i]) + "-" + GetAtomTypeName(kind, t.types[1][i]) +
                              "-" + GetAtomTypeName(kind, t.types[2][i]) + "-" +
                              GetAtomTypeName(kind, t.types[3][i]));
      }
      EXPECT_GT(entries, 0) << kind << " " << name;
      EXPECT_EQ(unsound, std::vector<std::string>{}) << kind << " " << name;
    }
  }
}

TEST_F(ForceFieldTest, TheAmberRulesTypeTheSampleMoleculesAsTheirResidues) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  for (const char* sample : {"alanine-dipeptide.kvn", "water.kvn"}) {
    MoleculeNode* molecule = Molecule();
    std::vector<SampleAtom> atoms = ReadSample(DataSourceRoot() + "/data/samples/" + sample, molecule);
    ASSERT_FALSE(atoms.empty());
    ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
    for (size_t i = 0; i < atoms.size(); ++i)
      EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, atoms[i].atom->typeIndex), atoms[i].type)
          << sample << " atom " << i + 1;
  }
}

// A charged alanine dipeptide (NH3+ ... COO-) as a chain's first and last
// residue: the CHARMM and OPLS rules give its termini the types of the force
// fields' terminus topologies, and the peptide bond between them the types of
// a chain's inside (from topologies that list that bond forward only too).
TEST_F(ForceFieldTest, TheCharmmAndOplsRulesTypeChainTermini) {
  // Atoms: N H1 H2 H3 CA HA CB HB1 HB2 HB3 C O | N H CA HA CB HB1 HB2 HB3 C O1 O2.
  const int elements[] = {7, 1, 1, 1, 6, 1, 6, 1, 1, 1, 6, 8, 7, 1, 6, 1, 6, 1, 1, 1, 6, 8, 8};
  const std::vector<std::array<int, 3>> bonds = {
      {0, 1, kBondSingle},   {0, 2, kBondSingle},   {0, 3, kBondSingle},   {0, 4, kBondSingle},
      {4, 5, kBondSingle},   {4, 6, kBondSingle},   {6, 7, kBondSingle},   {6, 8, kBondSingle},
      {6, 9, kBondSingle},   {4, 10, kBondSingle},  {10, 11, kBondDouble}, {10, 12, kBondSingle},
      {12, 13, kBondSingle}, {12, 14, kBondSingle}, {14, 15, kBondSingle}, {14, 16, kBondSingle},
      {16, 17, kBondSingle}, {16, 18, kBondSingle}, {16, 19, kBondSingle}, {14, 20, kBondSingle},
      {20, 21, kBondDouble}, {20, 22, kBondSingle}};
  struct Case {
    int32_t forceField;
    std::vector<const char*> types;
  } cases[] = {
      {kForceFieldCharmm22, {"NH3", "HC", "HC", "HC", "CT1", "HB", "CT3", "HA", "HA", "HA", "C", "O",
                             "NH1", "H", "CT1", "HB", "CT3", "HA", "HA", "HA", "CC", "OC", "OC"}},
      {kForceFieldOpls, {"N3", "H3", "H3", "H3", "CT_2", "HC", "CT", "HC", "HC", "HC", "C", "O",
                         "N", "H", "CT_2", "HC", "CT", "HC", "HC", "HC", "C_3", "O2", "O2"}},
  };
  for (const Case& c : cases) {
    SetCurrentForceFieldValue(c.forceField);
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms;
    for (int e : elements) atoms.push_back(NewAtom(molecule, e));
    for (const auto& b : bonds) Bond(atoms[b[0]], atoms[b[1]], b[2]);
    ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
    for (size_t i = 0; i < atoms.size(); ++i) {
      EXPECT_EQ(GetAtomTypeName(c.forceField, atoms[i]->typeIndex), c.types[i])
          << "force field " << c.forceField << " atom " << i + 1;
    }
  }
}

TEST_F(ForceFieldTest, TypingCompilesTheRulesOnFirstUseAndAgainWhenTheTypeTableChanges) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  MoleculeNode* molecule = Molecule();
  AtomNode* c = NewAtom(molecule, 6);
  for (int i = 0; i < 4; ++i) Bond(c, NewAtom(molecule, 1));
  ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
  EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, c->typeIndex), "CT");
  EXPECT_TRUE(fs::exists(UserForceFieldFolder() + "/typerules.bin"));
  // The user's own type table (an overlay) puts CT elsewhere: typing must
  // follow it, never keep the indexes of the table the rules were made with.
  std::string table = ReadFile(ShippedDataFolder() + "/ambertyp.txt");
  const size_t heading = table.find('\n') + 1;
  table.insert(heading, "ZZ    1.0  an extra type first\n");
  forcefield_test::WriteFile(UserForceFieldFolder() + "/ambertyp.txt", table);
  FreeAtomTypeTables();
  ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
  EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, c->typeIndex), "CT");
  EXPECT_EQ(FindAtomTypeIndex(kForceFieldAmber, "ZZ"), 1);
}

// Rules compiled from an earlier rules text (a user's data folder keeps the
// compiled file across program versions, and the user may edit the text) are
// compiled again: typing follows the text found now, in both directions.
TEST_F(ForceFieldTest, TypingCompilesTheRulesAgainWhenTheRulesTextChanges) {
  SetCurrentForceFieldValue(kForceFieldAmber);
  MoleculeNode* molecule = Molecule();
  AtomNode* c = NewAtom(molecule, 6);
  for (int i = 0; i < 4; ++i) Bond(c, NewAtom(molecule, 1));
  ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
  ASSERT_EQ(GetAtomTypeName(kForceFieldAmber, c->typeIndex), "CT");
  std::string text = ReadFile(ShippedDataFolder() + "/typerules.txt");
  const size_t section = text.find("forcefield(amber)\n");
  const std::string rule = "connectedto (*)(*)(*)(*) ? = CT.";
  const size_t at = text.find(rule, section);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, rule.size(), "connectedto (*)(*)(*)(*) ? = C*.");
  const std::string overlay = UserForceFieldFolder() + "/typerules.txt";
  forcefield_test::WriteFile(overlay, text);
  ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
  EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, c->typeIndex), "C*") << "the edited text";
  fs::remove(overlay);
  ASSERT_EQ(RaisedBy([&] { AssignAtomTypes(molecule, false); }), 0);
  EXPECT_EQ(GetAtomTypeName(kForceFieldAmber, c->typeIndex), "CT") << "the shipped text again";
}

}  // namespace
