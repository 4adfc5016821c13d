// The MOL converter library, loaded from the program folder as the workbench
// loads it, on stereo centres whose fourth place is a lone pair: a sulfoxide
// or a phosphine drawn flat with a wedge, or read in 3-D, gets a chirality
// record over its three neighbours that Model Build keeps and that the
// native file saves; an amine's nitrogen gets none.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "building/chirality_constraints.h"
#include "building/geometry.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "core/vector_math.h"
#include "file_commands_fixture.h"
#include "recording_monitor.h"

namespace files_test {
namespace {

using namespace build_geometry;

class LonePairConverterTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    programFolder_ = platform::ProgramFolder();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    for (const ExternalFileType& row : DefaultExternalFileTypes()) ASSERT_TRUE(AddExternalFileType(row));
  }
  void TearDown() override {
    platform::SetProgramFolder(programFolder_);
    FileTest::TearDown();
  }

  int32_t Open(const char* type, const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName(type)) << type;
    return cmdexec_test::ErrorOf([&] { ReadMoleculeFile(path.c_str(), nullptr, 1, monitor_); });
  }
  int32_t Save(const char* type, const std::string& path) {
    EXPECT_TRUE(SetFileTypeByName(type)) << type;
    return cmdexec_test::ErrorOf([&] { EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 1); });
  }

  static void Build(AtomNode* atom) {
    auto* molecule = FindAncestorAs<MoleculeNode>(atom, kMoleculeNodeType);
    CompleteHydrogensForBuild(false, molecule);
    ClearBuilderAddedMarks(molecule);
    BuildMoleculeModel(molecule);
  }

  std::string programFolder_;
  RecordingReadMonitor monitor_;
};

struct Atom {
  const char* element;
  double x, y, z;
};

// A V2000 record of the atoms and bonds given (bond: first, second, order,
// stereo field).
std::string Record(const std::vector<Atom>& atoms, const std::vector<std::vector<int>>& bonds) {
  char line[128];
  std::snprintf(line, sizeof line, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(), bonds.size());
  std::string text = std::string("centre\n  drawn\n\n") + line;
  for (const Atom& a : atoms) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", a.x, a.y, a.z,
                  a.element);
    text += line;
  }
  for (const std::vector<int>& b : bonds) {
    std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", b[0], b[1], b[2], b[3]);
    text += line;
  }
  return text + "M  END\n";
}

// The hand of the first atom's first three neighbours in the file's order:
// the sign of their triple product.
int Hand(const Vector3& centre, const Vector3& a, const Vector3& b, const Vector3& c) {
  return Dot(a - centre, Cross(b - centre, c - centre)) > 0.0 ? 1 : -1;
}

int HandOf(const std::vector<AtomNode*>& atoms, int centre, int a, int b, int c) {
  return Hand(PositionOf(atoms[static_cast<size_t>(centre)]), PositionOf(atoms[static_cast<size_t>(a)]),
              PositionOf(atoms[static_cast<size_t>(b)]), PositionOf(atoms[static_cast<size_t>(c)]));
}

// Ethyl methyl sulfoxide and ethylmethylpropylphosphine drawn flat with a
// wedge on the bond from the centre (atom 2) to its methyl (atom 1), and the
// sulfoxide in 3-D in both hands; atoms 1, 3 and 4 are the centre's
// neighbours in every case.
struct Case {
  const char* name;
  std::vector<Atom> atoms;
  std::vector<std::vector<int>> bonds;
  // The methyl's height that the wedge means (toward the viewer for a solid
  // wedge); 0 for a 3-D record, whose coordinates give the hand.
  double lift;
};

std::vector<Atom> Sulfoxide(double mirror) {
  const double s = 1.0 / std::sqrt(3.0);
  return {{"C", mirror * 1.8 * s, 1.8 * s, 1.8 * s},     {"S", 0, 0, 0},
          {"O", mirror * 1.5 * s, -1.5 * s, -1.5 * s},   {"C", mirror * -1.8 * s, 1.8 * s, -1.8 * s},
          {"C", mirror * -1.8 * s, 3.3 * s, -2.8 * s}};
}

const std::vector<Atom> kFlatSulfoxide = {
    {"C", 0.75, -1.299, 0}, {"S", 0, 0, 0}, {"O", 0.75, 1.299, 0}, {"C", -1.5, 0, 0}, {"C", -2.25, 1.299, 0}};
const std::vector<Atom> kFlatPhosphine = {{"C", 0.75, -1.299, 0}, {"P", 0, 0, 0},      {"C", 0.75, 1.299, 0},
                                          {"C", -1.5, 0, 0},      {"C", 2.25, 1.299, 0}, {"C", -2.25, 1.299, 0},
                                          {"C", -3.75, 1.299, 0}};

std::vector<Case> Cases() {
  const std::vector<std::vector<int>> sulfoxideBonds = {{2, 3, 2, 0}, {2, 4, 1, 0}, {4, 5, 1, 0}};
  auto wedged = [](std::vector<std::vector<int>> bonds, int stereo) {
    bonds.insert(bonds.begin(), {2, 1, 1, stereo});
    return bonds;
  };
  const std::vector<std::vector<int>> phosphineBonds = {{2, 3, 1, 0}, {2, 4, 1, 0}, {3, 5, 1, 0},
                                                        {4, 6, 1, 0}, {6, 7, 1, 0}};
  return {
      {"a sulfoxide with its methyl on a hashed wedge", kFlatSulfoxide, wedged(sulfoxideBonds, 6), -1.0},
      {"a sulfoxide with its methyl on a solid wedge", kFlatSulfoxide, wedged(sulfoxideBonds, 1), 1.0},
      {"a phosphine with its methyl on a solid wedge", kFlatPhosphine, wedged(phosphineBonds, 1), 1.0},
      {"a phosphine with its methyl on a hashed wedge", kFlatPhosphine, wedged(phosphineBonds, 6), -1.0},
      {"a sulfoxide in 3-D", Sulfoxide(1.0), wedged(sulfoxideBonds, 0), 0.0},
      {"the sulfoxide's mirror image in 3-D", Sulfoxide(-1.0), wedged(sulfoxideBonds, 0), 0.0},
  };
}

TEST_F(LonePairConverterTest, ALonePairCentreKeepsTheHandOfItsFileThroughModelBuild) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteText("centre.mol", Record(c.atoms, c.bonds));
    ASSERT_EQ(Open("mol", path), 0);
    std::vector<AtomNode*> atoms = AllAtoms();
    ASSERT_EQ(atoms.size(), c.atoms.size()) << "no hydrogen for the lone pair";
    AtomNode* centre = atoms[1];
    EXPECT_EQ(centre->neighbourCount, 3);
    ConstraintRecord* record = FindChiralityConstraint(centre);
    ASSERT_NE(record, nullptr) << "the file gives the centre its hand";
    EXPECT_EQ(record->count, 4) << "the centre and its three neighbours";

    // The hand the file means: its coordinates, the wedged methyl lifted
    // out of the page for a flat drawing.
    std::vector<Vector3> p;
    for (const Atom& a : c.atoms) p.push_back({a.x, a.y, a.z});
    p[0].z = c.lift != 0.0 ? c.lift : p[0].z;
    const int meant = Hand(p[1], p[0], p[2], p[3]);

    Build(centre);
    EXPECT_EQ(HandOf(atoms, 1, 0, 2, 3), meant);
    EXPECT_EQ(centre->neighbourCount, 3);
    EXPECT_TRUE(ChiralityAgreesIn3D(FindChiralityConstraint(centre)));

    // The native file saves the record and reads it back asking the same.
    const std::string native = Path("centre.kvn");
    ASSERT_EQ(Save("kvn", native), 0);
    const std::string text = ReadText(native);
    EXPECT_TRUE(text.find("\nchirality 0 4 1 2 ") != std::string::npos ||
                text.find("\nchirality 1 4 1 2 ") != std::string::npos)
        << text;
    const size_t built = AllAtoms().size();
    ASSERT_EQ(Open("kvn", native), 0);
    atoms = AllAtoms();
    ASSERT_EQ(atoms.size(), built);
    record = FindChiralityConstraint(atoms[1]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->count, 4);
    EXPECT_TRUE(ChiralityAgreesIn3D(record));
    for (AtomNode* atom : atoms) atom->point.x = -atom->point.x;
    EXPECT_FALSE(ChiralityAgreesIn3D(record)) << "the mirror image is the other hand";
    Build(atoms[1]);
    EXPECT_EQ(HandOf(atoms, 1, 0, 2, 3), meant) << "built back from the mirror image";
  }
}

// An amine's nitrogen turns inside out: read in 3-D it gets no record, and
// no hydrogen for its lone pair.
TEST_F(LonePairConverterTest, AnAmineInThreeDimensionsGetsNoRecord) {
  const double s = 1.0 / std::sqrt(3.0);
  const std::vector<Atom> amine = {{"C", 1.47 * s, 1.47 * s, 1.47 * s},   {"N", 0, 0, 0},
                                   {"C", 1.47 * s, -1.47 * s, -1.47 * s}, {"C", -1.47 * s, 1.47 * s, -1.47 * s},
                                   {"C", -1.47 * s, 3.0 * s, -2.5 * s},   {"C", 1.47 * s, -3.0 * s, -2.5 * s},
                                   {"C", 2.5 * s, -4.0 * s, -3.5 * s}};
  const std::string path =
      WriteText("amine.mol", Record(amine, {{2, 1, 1, 0}, {2, 3, 1, 0}, {2, 4, 1, 0}, {4, 5, 1, 0}, {3, 6, 1, 0},
                                            {6, 7, 1, 0}}));
  ASSERT_EQ(Open("mol", path), 0);
  std::vector<AtomNode*> atoms = AllAtoms();
  ASSERT_EQ(atoms.size(), amine.size());
  EXPECT_EQ(atoms[1]->neighbourCount, 3);
  EXPECT_EQ(FindChiralityConstraint(atoms[1]), nullptr);
}

}  // namespace
}  // namespace files_test
