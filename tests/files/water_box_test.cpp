// The water box: the shipped boxes are what the tool makes from gromacs-data;
// filling keeps exactly the molecules a direct filter of the rules keeps,
// builds them as typed "WAT" residues, and refuses damaged boxes without
// adding anything.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/string_pool.h"
#include "files/water_box.h"
#include "kvn_fixture.h"
#include "lexory/ids.h"

namespace kvn_test {
namespace {

namespace fs = std::filesystem;

std::string SourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }

std::string SlurpBox(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Xyz {
  double x, y, z;
};

// A water box file's bytes: the header, the charges, the molecules.
std::string BoxBytes(const std::string& header, const std::vector<double>& charges,
                     const std::vector<std::vector<Xyz>>& molecules) {
  std::string bytes = header;
  bytes.resize(80, '\0');
  auto put = [&](double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    bytes.append(b, 8);
  };
  for (double c : charges) put(c);
  for (const auto& m : molecules)
    for (const Xyz& p : m) {
      put(p.x);
      put(p.y);
      put(p.z);
    }
  return bytes;
}

// The molecules of a shipped box, three atoms each, in file order.
using WaterMolecule = std::vector<Xyz>;
std::vector<WaterMolecule> Molecules(const std::string& bytes) {
  std::vector<WaterMolecule> molecules;
  for (size_t at = 80 + 24; at + 72 <= bytes.size(); at += 72) {
    WaterMolecule m(3);
    std::memcpy(m.data(), bytes.data() + at, 72);
    molecules.push_back(m);
  }
  return molecules;
}

// The distance between two points in the nearest of their periodic images.
double NearestImageDistance(const Xyz& a, const Xyz& b, const Xyz& edge) {
  auto along = [](double d, double e) { return d - e * std::round(d / e); };
  return std::hypot(along(a.x - b.x, edge.x), along(a.y - b.y, edge.y), along(a.z - b.z, edge.z));
}

// The oxygens of the molecules the filling's rules keep, checked pair by pair:
// the oxygen within the box; no solute atom nearer the oxygen than the
// distance, here or in any image across a face (checked within the inner
// extents);
// and, from every molecule kept before it, in the nearest image, oxygens 2.5
// Angstrom apart and all atoms 1.5.
std::vector<Xyz> KeptByTheRules(const std::string& bytes, const Xyz& inner, const Xyz& half, double distance,
                                const std::vector<Xyz>& solute) {
  const Xyz edge = {2 * half.x, 2 * half.y, 2 * half.z};
  std::vector<WaterMolecule> kept;
  for (const WaterMolecule& m : Molecules(bytes)) {
    const Xyz& o = m[0];
    if (std::fabs(o.x) > half.x || std::fabs(o.y) > half.y || std::fabs(o.z) > half.z) continue;
    bool clear = true;
    for (const Xyz& s : solute)
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          for (int k = -1; k <= 1; ++k) {
            const Xyz image = {o.x + i * edge.x, o.y + j * edge.y, o.z + k * edge.z};
            const bool within = std::fabs(image.x) < inner.x && std::fabs(image.y) < inner.y &&
                                std::fabs(image.z) < inner.z;
            if (!within) continue;
            clear = clear && std::hypot(image.x - s.x, image.y - s.y, image.z - s.z) >= distance;
          }
    for (size_t k = 0; clear && k < kept.size(); ++k) {
      clear = NearestImageDistance(o, kept[k][0], edge) >= 2.5;
      for (const Xyz& a : m)
        for (const Xyz& b : kept[k]) clear = clear && NearestImageDistance(a, b, edge) >= 1.5;
    }
    if (clear) kept.push_back(m);
  }
  std::vector<Xyz> oxygens;
  for (const WaterMolecule& m : kept) oxygens.push_back(m[0]);
  return oxygens;
}

class WaterBoxTest : public KvnTest {
 public:
  void SetUp() override {
    KvnTest::SetUp();
    SetCurrentForceFieldValue(kAmber);
  }

  std::string Shipped(const char* name) { return std::string(QUELMAR_BIN_DIR) + "/data/waterbox/" + name; }

  std::string WriteBox(const std::string& bytes) {
    const std::string path = folders_.File("box.wbx");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Fills the box; answers the error number, or 0 with the count kept.
  int32_t Fill(const std::string& path, Xyz inner, Xyz half, double distance, int32_t* kept = nullptr) {
    const double in[3] = {inner.x, inner.y, inner.z};
    const double h[3] = {half.x, half.y, half.z};
    int32_t id = 0;
    ErrorFrame frame;
    try {
      int32_t n = ReadWaterBoxFile(path.c_str(), in, h, distance, monitor_);
      if (kept != nullptr) *kept = n;
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }

  // The atoms of each water in the system.
  std::vector<WaterMolecule> WaterAtoms() {
    std::vector<WaterMolecule> molecules;
    for (ResidueNode* water : Waters()) {
      WaterMolecule m;
      for (AtomNode* atom : AtomsOf(water)) m.push_back({atom->point.x, atom->point.y, atom->point.z});
      molecules.push_back(m);
    }
    return molecules;
  }

  std::vector<ResidueNode*> Waters() {
    std::vector<ResidueNode*> waters;
    TreeWalker w;
    BeginWalk(&w, workspace_, kWalkPreOrder, kMaskResidues);
    while (TreeNode* n = NextWalkNode(&w)) {
      auto* residue = static_cast<ResidueNode*>(n);
      if (std::strcmp(GetPooledString(residue->nameOffset), "WAT") == 0) waters.push_back(residue);
    }
    return waters;
  }
};

TEST_F(WaterBoxTest, ShippedBoxesAreWhatTheToolMakesFromGromacsData) {
  if (!fs::exists("/usr/share/gromacs/top/spc216.gro"))
    GTEST_SKIP() << "gromacs-data is not installed (deps/debian.txt lists it)";
  const std::string out = folders_.File("made");
  const std::string command =
      "python3 " + SourceRoot() + "/tools/waterbox/make_water_boxes.py " + out + " /usr/share/gromacs/top";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"spc216.wbx", "spc5832.wbx", "SOURCES.txt"})
    EXPECT_TRUE(SlurpBox(out + "/" + name) == SlurpBox(SourceRoot() + "/data/waterbox/" + name)) << name << " differs";
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST_F(WaterBoxTest, TheBoxSizeChoosesTheFile) {
  const double small[3] = {kSmallWaterBoxEdge, 10, 10};
  const double large[3] = {10, 18.7014, 10};
  EXPECT_NE(WaterBoxFilePath(small).find("spc216.wbx"), std::string::npos);
  EXPECT_NE(WaterBoxFilePath(large).find("spc5832.wbx"), std::string::npos);
}

TEST_F(WaterBoxTest, FillingKeepsWhatADirectFilterOfTheRulesKeeps) {
  // A solute of three atoms off centre.
  ASSERT_EQ(Read("mol 1\natom 1 C C CT - 0 1 2 3 1 2 s\natom 2 C C CT - 0 2.5 2 3 2 1 s 3 s\n"
                 "atom 3 O O OH - 0 3 3.2 3 1 2 s\nendmol 1\n"),
            0);
  const std::vector<Xyz> solute = {{1, 2, 3}, {2.5, 2, 3}, {3, 3.2, 3}};
  const double distance = 2.3;
  const Xyz inner = {3 + distance, 3.2 + distance, 3 + distance};
  const Xyz half = {12, 10, 14};
  const std::string bytes = SlurpBox(Shipped("spc5832.wbx"));
  ASSERT_FALSE(bytes.empty());
  const int32_t expected = static_cast<int32_t>(KeptByTheRules(bytes, inner, half, distance, solute).size());
  int32_t kept = 0;
  ASSERT_EQ(Fill(Shipped("spc5832.wbx"), inner, half, distance, &kept), 0);
  EXPECT_EQ(kept, expected);
  EXPECT_GT(kept, 300);
  EXPECT_EQ(static_cast<int32_t>(Waters().size()), expected);
  EXPECT_EQ(CountMolecules(), expected + 1) << "the solute stays first";
  EXPECT_EQ(MoleculesOf(workspace_).size(), static_cast<size_t>(expected + 1));
  EXPECT_EQ(monitor_.progress.back().id, kWaterDoneStatus);
}

// A solute spread through the whole box, for minimum distances smaller and
// larger than the spacing of its atoms: the filling keeps exactly what a
// check of every water against every solute atom keeps.
TEST_F(WaterBoxTest, SpreadSoluteKeepsWhatEveryPairCheckKeeps) {
  const std::string bytes = SlurpBox(Shipped("spc5832.wbx"));
  ASSERT_FALSE(bytes.empty());
  const Xyz half = {12, 12, 12};
  const Xyz inner = {11, 11, 11};
  for (double distance : {0.9, 2.3, 5.5}) {
    SCOPED_TRACE(distance);
    while (workspace_->firstChild != nullptr) DeleteMolecule(workspace_->firstChild, false);
    std::vector<Xyz> solute;
    MoleculeNode* molecule = NewMolecule(workspace_, "spread");
    for (int i = 0; i < 150; ++i) {
      const Xyz p = {-10.5 + 0.137 * (i * 37 % 150), -10.5 + 0.141 * (i * 53 % 149), -10.5 + 0.139 * (i * 71 % 151)};
      AtomNode* atom = NewAtom(molecule, 6);
      atom->point.x = p.x;
      atom->point.y = p.y;
      atom->point.z = p.z;
      solute.push_back(p);
    }
    const int32_t expected = static_cast<int32_t>(KeptByTheRules(bytes, inner, half, distance, solute).size());
    int32_t kept = 0;
    ASSERT_EQ(Fill(Shipped("spc5832.wbx"), inner, half, distance, &kept), 0);
    EXPECT_EQ(kept, expected);
    EXPECT_GT(kept, 0);
  }
}

// The shipped blocks repeat every 18.6206 Angstrom: a box of another edge
// meets, across its faces, waters the block never placed side by side (they
// overlapped to 0.17 Angstrom). Whatever the edge, no two waters come closer,
// in their nearest images, than liquid water's closest contacts, the solute's
// images keep the minimum distance, and nothing more is removed than the
// rules remove; where the block's own faces meet nothing is removed at all.
TEST_F(WaterBoxTest, BoxesOfAnyEdgeKeepLiquidContactsAcrossTheirFaces) {
  struct Case {
    Xyz edge;
    std::vector<Xyz> solute;  // atoms, by a face
  };
  const Case cases[] = {
      {{10, 10, 10}, {}},
      {{18.6206, 18.6206, 18.6206}, {}},
      {{24, 24, 24}, {}},
      {{30, 30, 30}, {{14.6, 0.3, -0.2}}},
      {{25, 40, 47.3}, {{-12.2, 19.7, 23.4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edge.x << " x " << c.edge.y << " x " << c.edge.z);
    while (workspace_->firstChild != nullptr) DeleteMolecule(workspace_->firstChild, false);
    MoleculeNode* molecule = NewMolecule(workspace_, "solute");
    for (const Xyz& p : c.solute) {
      AtomNode* atom = NewAtom(molecule, 6);
      atom->point.x = p.x;
      atom->point.y = p.y;
      atom->point.z = p.z;
    }
    const Xyz half = {c.edge.x / 2, c.edge.y / 2, c.edge.z / 2};
    const double distance = 2.3;
    // The solute's extents about the centre, widened by the distance.
    Xyz inner = {0, 0, 0};
    for (const Xyz& p : c.solute)
      inner = {std::max(inner.x, std::fabs(p.x) + distance), std::max(inner.y, std::fabs(p.y) + distance),
               std::max(inner.z, std::fabs(p.z) + distance)};
    const char* file = std::max({c.edge.x, c.edge.y, c.edge.z}) > kSmallWaterBoxEdge ? "spc5832.wbx" : "spc216.wbx";
    const std::string bytes = SlurpBox(Shipped(file));
    ASSERT_FALSE(bytes.empty());
    int32_t kept = 0;
    ASSERT_EQ(Fill(Shipped(file), inner, half, distance, &kept), 0);
    const std::vector<Xyz> expected = KeptByTheRules(bytes, inner, half, distance, c.solute);
    EXPECT_EQ(kept, static_cast<int32_t>(expected.size()));
    if (c.edge.x == 18.6206) {
      EXPECT_EQ(kept, 216) << "the block's own faces meet as in the liquid";
    }
    const std::vector<WaterMolecule> waters = WaterAtoms();
    ASSERT_EQ(waters.size(), static_cast<size_t>(kept));
    double closestOxygens = 1e9, closestAtoms = 1e9, closestToSolute = 1e9;
    for (size_t i = 0; i < waters.size(); ++i) {
      for (const Xyz& s : c.solute) closestToSolute = std::min(closestToSolute, NearestImageDistance(waters[i][0], s, c.edge));
      for (size_t j = i + 1; j < waters.size(); ++j) {
        closestOxygens = std::min(closestOxygens, NearestImageDistance(waters[i][0], waters[j][0], c.edge));
        for (const Xyz& a : waters[i])
          for (const Xyz& b : waters[j]) closestAtoms = std::min(closestAtoms, NearestImageDistance(a, b, c.edge));
      }
    }
    EXPECT_GE(closestOxygens, 2.5);
    EXPECT_GE(closestAtoms, 1.5);
    EXPECT_GE(closestToSolute, distance);
  }
}

TEST_F(WaterBoxTest, WaterMoleculesAreTypedResiduesNumberedAfterTheWaterThere) {
  int32_t kept = 0;
  ASSERT_EQ(Fill(Shipped("spc216.wbx"), {0, 0, 0}, {4, 4, 4}, 2.3, &kept), 0);
  ASSERT_GT(kept, 3);
  int32_t again = 0;
  ASSERT_EQ(Fill(Shipped("spc216.wbx"), {0, 0, 0}, {4, 4, 4}, 2.3, &again), 0);
  EXPECT_EQ(again, kept) << "no solute between them: the same molecules";
  std::vector<ResidueNode*> waters = Waters();
  ASSERT_EQ(static_cast<int32_t>(waters.size()), 2 * kept);
  for (size_t i = 0; i < waters.size(); ++i) EXPECT_EQ(waters[i]->sequenceNumber, static_cast<int32_t>(i + 1));
  const uint8_t oxygenType = TypeIndex(kAmber, "OW");
  const uint8_t hydrogenType = TypeIndex(kAmber, "HW");
  for (ResidueNode* water : waters) {
    std::vector<AtomNode*> atoms = AtomsOf(water);
    ASSERT_EQ(atoms.size(), 3u);
    const char* names[] = {"O", "H1", "H2"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(GetPooledString(atoms[i]->nameOffset), names[i]);
    EXPECT_EQ(atoms[0]->element, 8);
    EXPECT_EQ(atoms[1]->element, 1);
    EXPECT_DOUBLE_EQ(atoms[0]->charge, -0.82);
    EXPECT_DOUBLE_EQ(atoms[2]->charge, 0.41);
    EXPECT_EQ(GetBondOrder(atoms[0], atoms[1]), kBondSingle);
    EXPECT_EQ(GetBondOrder(atoms[0], atoms[2]), kBondSingle);
    EXPECT_EQ(GetBondOrder(atoms[1], atoms[2]), kNoBond);
    EXPECT_EQ(atoms[0]->typeIndex, oxygenType);
    EXPECT_EQ(atoms[1]->typeIndex, hydrogenType);
    EXPECT_EQ(atoms[2]->typeIndex, hydrogenType);
    EXPECT_LE(std::fabs(atoms[0]->point.x), 4);
  }
}

TEST_F(WaterBoxTest, FacesAndTheMinimumDistanceAreInsideAndAShortFileEndsTheFilling) {
  const std::vector<double> charges = {-0.8, 0.4, 0.4};
  auto water = [](double x, double y, double z) { return std::vector<Xyz>{{x, y, z}, {x + 1, y, z}, {x, y + 1, z}}; };
  // A solute atom at the origin; the box's half edge is 5, the distance 2.
  ASSERT_EQ(Read("mol 1\natom 1 C C CT - 0 0 0 0 0\nendmol 1\n"), 0);
  std::string bytes = BoxBytes("TEST 3 WAT O H1 H2", charges,
                               {water(2, 0, 0),      // exactly the minimum distance: kept
                                water(0, 1.9, 0),    // too near: dropped
                                water(5, 0, 0),      // on a face: kept
                                water(0, 5.5, 0),    // outside the box, within its reach: dropped
                                water(0, 0, 4)});    // kept
  bytes += std::string(30, '\1');                    // a molecule cut short
  int32_t kept = 0;
  ASSERT_EQ(Fill(WriteBox(bytes), {3, 3, 3}, {5, 5, 5.5}, 2, &kept), 0);
  EXPECT_EQ(kept, 3);
  // Past the box's reach the filling ends: the last molecule is never read.
  bytes = BoxBytes("TEST 3 WAT O H1 H2", charges, {water(1, 4, 0), water(7, 0, 0), water(0, 4, 1)});
  ASSERT_EQ(Fill(WriteBox(bytes), {0, 0, 0}, {5, 5, 5}, 2, &kept), 0);
  EXPECT_EQ(kept, 1);
}

TEST_F(WaterBoxTest, DamagedBoxesAndCancelAddNothing) {
  const std::vector<double> charges = {-0.8, 0.4, 0.4};
  const std::vector<std::vector<Xyz>> one = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  struct Case {
    std::string bytes;
    int32_t error;
  };
  const Case cases[] = {
      {BoxBytes("TEST 4 WAT O H1 H2 X", {-0.8, 0.4, 0.4, 0}, {}), kWaterBoxDamaged},
      {BoxBytes("TEST 0 WAT O H1", {}, {}), kWaterBoxDamaged},
      {BoxBytes("TEST 3 WAT", charges, one), kWaterBoxDamaged},
      {BoxBytes("TEST 3 WAT O H1 H2", {-0.8, 0.4}, {}), kWaterBoxDamaged},
      {BoxBytes("TEST 3 WAT O H1 H2", {-0.8, NAN, 0.4}, one), kWaterBoxDamaged},
      {BoxBytes("TEST 3 WAT O H1 H2", charges, {{{0, 0, 0}, {NAN, 0, 0}, {0, 1, 0}}}), kWaterBoxDamaged},
      {std::string(40, 'x'), kWaterBoxDamaged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fill(WriteBox(c.bytes), {0, 0, 0}, {5, 5, 5}, 2), c.error) << c.bytes.substr(0, 30);
    EXPECT_EQ(CountMolecules(), 0);
  }
  EXPECT_EQ(Fill(folders_.File("missing.wbx"), {0, 0, 0}, {5, 5, 5}, 2), kErrOpenFile);
  for (int at : {1, 2, 20}) {
    monitor_.checks = 0;
    monitor_.cancelAt = at;
    int32_t kept = -1;
    EXPECT_EQ(Fill(Shipped("spc216.wbx"), {0, 0, 0}, {9, 9, 9}, 2, &kept), 0);
    EXPECT_EQ(kept, 0) << at;
    EXPECT_EQ(CountMolecules(), 0) << at;
  }
}

}  // namespace
}  // namespace kvn_test
