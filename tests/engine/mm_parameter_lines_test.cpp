// The parameter file cut down to the lines of a system's atom types, as the
// workbench sends it: a model built from it gives the energies and gradients
// of a model built from the whole file, to the last bit, and refuses what the
// whole file refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"
#include "mm_test_support.h"
#include "mm_workbench_support.h"
#include "protocol/wire/parameter_lines.h"

namespace engine::mm {
namespace {

namespace fs = std::filesystem;

std::vector<int32_t> TypesOf(const std::vector<MmAtom>& atoms) {
  std::set<int32_t> types;
  for (const MmAtom& a : atoms) types.insert(a.type);
  return {types.begin(), types.end()};
}

// Molecules typed and their Orvel+ set compiled by the workbench; each one's
// model from its cut file and from the whole file, at its own geometry and at
// one with every atom moved (the lines are looked up as a model is built,
// so the path that computes the pairs does not matter here).
TEST(ParameterLines, ModelsOfTheCutFileComputeAsTheWholeFile) {
  struct Molecule {
    const char* name;
    const char* smiles;
  };
  const Molecule molecules[] = {
      {"decane", "CCCCCCCCCC"},
      {"phenol", "c1ccccc1O"},                // aromatic ring, out-of-plane terms
      {"acetamide", "CC(=O)N"},               // trigonal nitrogen and carbonyl
      {"butadiene", "C=CC=C"},                // a conjugated single bond
      {"cyclopropanol", "OC1CC1"},            // three-membered ring
      {"cyclobutanone", "O=C1CCC1"},          // four-membered ring
      {"pyrrole", "c1cc[nH]c1"},              // five-membered aromatic ring
  };
  char pattern[] = "/tmp/quelmar-parameter-lines-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  std::string run;
  int k = 0;
  for (const Molecule& m : molecules) {
    const fs::path kvn = root / ("m" + std::to_string(k) + ".kvn");
    const fs::path typed = root / ("t" + std::to_string(k++) + ".kvn");
    const std::string made = "/usr/bin/python3 '" + std::string(QUELMAR_TEST_DATA) + "/../confsearch/oracle.py' kvn '" +
                             m.smiles + "' m 7 '" + kvn.string() + "'";
    const int status = std::system(made.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "RDKit (python3-rdkit) is not installed";
    ASSERT_EQ(status, 0) << made;
    // A file names its force field: Orvel+ is chosen after each.
    run += "open-file \"" + kvn.string() +
           "\"\ncalculation-method = molecular-mechanics\nmolecular-mechanics-method = orvel+\n"
           "menu-build-calculate-types\nfile-format = kvn\nwrite-file \"" + typed.string() + "\"\n";
  }
  run += "menu-setup-compile-parameter-file\n";
  fs::create_directories(root / "workbench");
  ASSERT_EQ(testing::RunWorkbench(root / "workbench", run), 0) << "the workbench script failed";
  const std::vector<uint8_t> whole = testing::CompiledParameterBytes(root / "workbench");
  std::string error;
  auto wholeFile = ReadParameterFile(whole, &error);
  ASSERT_TRUE(wholeFile) << error;
  ASSERT_EQ(wholeFile->kind, 0) << "not the Orvel+ set";

  k = 0;
  for (const Molecule& m : molecules) {
    SCOPED_TRACE(m.name);
    const std::vector<MmAtom> atoms =
        testing::AtomsOfRecords(testing::ReadKvn(root / ("t" + std::to_string(k++) + ".kvn"), *wholeFile, "").atoms);
    ASSERT_FALSE(atoms.empty());
    const std::vector<uint8_t> cut = protocol::wire::ParameterFileForTypes(whole, TypesOf(atoms));
    EXPECT_LT(cut.size() * 20, whole.size());
    auto cutFile = ReadParameterFile(cut, &error);
    ASSERT_TRUE(cutFile) << error;
    {
      const MmOptions o;
      std::string wholeError, cutError;
      auto fromWhole = MmModel::Build(*wholeFile, atoms, o, {}, &wholeError);
      auto fromCut = MmModel::Build(*cutFile, atoms, o, {}, &cutError);
      ASSERT_EQ(fromWhole != nullptr, fromCut != nullptr) << wholeError << " / " << cutError;
      EXPECT_EQ(cutError, wholeError);
      if (!fromWhole) continue;
      std::vector<double> xyz;
      for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
      std::vector<double> moved = xyz;
      for (size_t i = 0; i < moved.size(); ++i) moved[i] += 0.05 * static_cast<double>((i * 7) % 5) - 0.1;
      for (const std::vector<double>* x : {&xyz, &moved}) {
        double eWhole = 0, eCut = 0;
        std::vector<double> gWhole, gCut;
        TermEnergies tWhole, tCut;
        ASSERT_TRUE(fromWhole->Evaluate(*x, &eWhole, &gWhole, &tWhole, &error)) << error;
        ASSERT_TRUE(fromCut->Evaluate(*x, &eCut, &gCut, &tCut, &error)) << error;
        EXPECT_EQ(eCut, eWhole);
        EXPECT_EQ(gCut, gWhole);
        EXPECT_EQ(tCut, tWhole);
      }
    }
  }
  fs::remove_all(root);
}

// Without a file that splits into records the file goes whole (the server
// refuses it with its own message); a Fourier table and the records that
// are not tables go whole; a table keeps the lines of the wildcard, of the
// types and of their bonded equivalents, in order.
TEST(ParameterLines, KeepsTheLinesTheTypesCanTake) {
  using testing::ParWriter;
  ParWriter w;
  w.Kind(1);
  w.Types({"**", "CT", "HC", "N", "O", "C"}, {1.0, 12.01, 1.008, 14.01, 16.0, 12.01});
  // Stretches: CT-HC, N-O, **-C, C-HC, CT-N.
  const int32_t stretch[][2] = {{1, 2}, {3, 4}, {0, 5}, {5, 2}, {1, 3}};
  std::vector<uint8_t> b;
  w.Int(&b, 5);
  for (int c = 0; c < 2; ++c)
    for (const auto& s : stretch) w.Int(&b, s[c]);
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < 5; ++e) w.Double(&b, 100.0 * c + e);
  w.Record(kTagStretch, b);
  // A Fourier torsion table of one line of N.
  std::vector<uint8_t> t;
  w.Int(&t, 1);
  for (int c = 0; c < 4; ++c) w.Int(&t, 3);
  w.Int(&t, 1);
  w.Double(&t, 0.5);
  w.Double(&t, 0.0);
  w.Int(&t, 2);
  w.Record(kTagTorsion, t);
  // Orvel+ out-of-plane lines by the centre and one neighbour: C-O, N-O.
  std::vector<uint8_t> o;
  w.Int(&o, 2);
  for (int32_t type : {5, 3, 4, 4}) w.Int(&o, type);
  w.Double(&o, 0.1);
  w.Double(&o, 0.2);
  w.Record(kTagOrvOutOfPlane, o);
  // N (3) takes its bonded lines from CT (1).
  std::vector<uint8_t> q;
  w.Int(&q, 6);
  for (int32_t as : {0, 1, 2, 1, 4, 5}) w.Int(&q, as);
  w.Record(kTagBondedEquivalents, q);
  w.End();

  struct Case {
    std::vector<int32_t> types;
    std::vector<int32_t> lines;           // the stretch lines kept
    std::vector<int32_t> outOfPlaneLines;  // and the out-of-plane lines
  };
  // An out-of-plane line goes with its centre's type alone: whether a centre
  // has any line decides whether its term is missing or not wanted.
  const Case cases[] = {
      {{1, 2}, {0}, {}},
      {{5, 2}, {2, 3}, {0}},
      {{3}, {4}, {1}},  // N-N through CT: CT-N
      {{1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, {0, 1}},
      {{}, {}, {}},
      {{-1, 99}, {}, {}},
  };
  std::string error;
  for (const Case& c : cases) {
    const std::vector<uint8_t> cut = protocol::wire::ParameterFileForTypes(w.bytes, c.types);
    auto file = ReadParameterFile(cut, &error);
    ASSERT_TRUE(file) << error;
    const EntryTable* s = file->Entries(kTagStretch);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->size(), c.lines.size()) << ::testing::PrintToString(c.types);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const int32_t e = c.lines[k];
      EXPECT_EQ(s->types[k][0], stretch[e][0]);
      EXPECT_EQ(s->types[k][1], stretch[e][1]);
      EXPECT_EQ(s->values[k][0], 0.0 + e);
      EXPECT_EQ(s->values[k][1], 100.0 + e);
    }
    const EntryTable* oop = file->Entries(kTagOrvOutOfPlane);
    ASSERT_NE(oop, nullptr);
    ASSERT_EQ(oop->size(), c.outOfPlaneLines.size()) << ::testing::PrintToString(c.types);
    for (size_t k = 0; k < c.outOfPlaneLines.size(); ++k)
      EXPECT_EQ(oop->values[k][0], 0.1 * (c.outOfPlaneLines[k] + 1));
    ASSERT_NE(file->Entries(kTagTorsion), nullptr);
    EXPECT_EQ(file->Entries(kTagTorsion)->size(), 1u);
    EXPECT_EQ(file->bondedAs, std::vector<int32_t>({0, 1, 2, 1, 4, 5}));
    EXPECT_EQ(file->typeCount(), 6);
  }
  // Damaged files are not cut.
  for (size_t k : {size_t{0}, size_t{5}, w.bytes.size() / 2, w.bytes.size() - 9}) {
    const std::vector<uint8_t> prefix(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(k));
    EXPECT_EQ(protocol::wire::ParameterFileForTypes(prefix, {1, 2}), prefix) << k;
  }
}

}  // namespace
}  // namespace engine::mm
