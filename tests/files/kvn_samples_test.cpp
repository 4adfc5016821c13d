// The sample molecules shipped in data/samples are the writer's own output:
// this test builds them, compares each with its shipped file and reads it
// back. With QUELMAR_UPDATE_SAMPLES set it writes the files instead
// (tools/samples/make_samples.sh).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/rings.h"
#include "core/string_pool.h"
#include "kvn_fixture.h"

namespace kvn_test {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

struct Point {
  double x, y, z;
};

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point Cross(Point a, Point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Point Unit(Point a) {
  double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.x / l, a.y / l, a.z / l};
}

// The atom bonded to c at distance r, with angle b-c-new and torsion
// a-b-c-new (degrees).
Point Locate(Point a, Point b, Point c, double r, double angle, double torsion) {
  Point bc = Unit(Sub(c, b));
  Point n = Unit(Cross(Sub(b, a), bc));
  Point m = Cross(n, bc);
  double t = angle * kDegree, p = torsion * kDegree;
  double d[3] = {-r * std::cos(t), r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p)};
  return {c.x + d[0] * bc.x + d[1] * m.x + d[2] * n.x, c.y + d[0] * bc.y + d[1] * m.y + d[2] * n.y,
          c.z + d[0] * bc.z + d[1] * m.z + d[2] * n.z};
}

// Rounds to a thousandth of an Angstrom, as a hand-built model deserves.
double Round(double v) { return std::round(v * 1000) / 1000; }

class KvnSamplesTest : public KvnTest {
 public:
  AtomNode* Add(TreeNode* parent, int element, const char* name, const char* type, Point p,
                double charge = 0) {
    AtomNode* atom = NewAtom(parent, element);
    atom->nameOffset = InternString(name);
    atom->typeIndex = TypeIndex(kAmber, type);
    Place(atom, Round(p.x), Round(p.y), Round(p.z));
    atom->charge = charge;
    return atom;
  }

  void Header(const char* comment) {
    SetCurrentForceFieldValue(kAmber);
    AppendCommentLine(comment, std::strlen(comment));
    GetKvnSwitches().viewInFile = false;
    SetSysValue(298.15);
  }

  void Water() {
    Header("Water with TIP3P charges, built by the workbench's sample generator.\r\n");
    MoleculeNode* molecule = Molecule("water");
    ResidueNode* residue = Residue(molecule, "HOH");
    AtomNode* o = Add(residue, kO, "O", "OW", {0, 0, 0}, -0.834);
    AtomNode* h1 = Add(residue, kH, "H1", "HW", {0.9572, 0, 0}, 0.417);
    AtomNode* h2 = Add(residue, kH, "H2", "HW",
                       {0.9572 * std::cos(104.52 * kDegree), 0.9572 * std::sin(104.52 * kDegree), 0}, 0.417);
    Bond(o, h1);
    Bond(o, h2);
  }

  void Benzene() {
    Header("Benzene with its aromatic ring record, built by the workbench's sample generator.\r\n");
    MoleculeNode* molecule = Molecule("benzene");
    std::vector<AtomNode*> carbons, hydrogens;
    for (int i = 0; i < 6; ++i) {
      double a = 60.0 * i * kDegree;
      std::string c = "C" + std::to_string(i + 1);
      carbons.push_back(Add(molecule, kC, c.c_str(), "CA", {1.39 * std::cos(a), 1.39 * std::sin(a), 0}, -0.115));
    }
    for (int i = 0; i < 6; ++i) {
      double a = 60.0 * i * kDegree;
      std::string h = "H" + std::to_string(i + 1);
      hydrogens.push_back(Add(molecule, kH, h.c_str(), "HA", {2.47 * std::cos(a), 2.47 * std::sin(a), 0}, 0.115));
    }
    for (int i = 0; i < 6; ++i) {
      Bond(carbons[i], carbons[(i + 1) % 6], kBondAromatic);
      Bond(carbons[i], hydrogens[i]);
    }
    AromaticRingNode* ring = NewAromaticRing();
    ring->atomCount = 6;
    for (int i = 0; i < 6; ++i) ring->atoms[i] = carbons[i];
    AppendToWorkspace(ring);
  }

  // Acetyl-alanine-N-methylamide in an extended-helical backbone (phi -60,
  // psi -45), from standard bond lengths and angles.
  void AlanineDipeptide() {
    Header("Alanine dipeptide (ACE-ALA-NME), phi -60 and psi -45, built by the workbench's sample "
           "generator.\r\n");
    const double phi = -60, psi = -45;
    Point ch3 = {0, 0, 0}, c0 = {1.52, 0, 0};
    Point o0 = {1.52 - 1.23 * std::cos(121 * kDegree), 1.23 * std::sin(121 * kDegree), 0};
    Point n1 = Locate(o0, ch3, c0, 1.33, 116, 180);
    Point hn1 = Locate(o0, c0, n1, 1.01, 123, 180);
    Point ca = Locate(o0, c0, n1, 1.46, 122, 0);
    Point c1 = Locate(c0, n1, ca, 1.52, 110, phi);
    Point ha = Locate(c0, n1, ca, 1.09, 109.5, phi + 120);
    Point cb = Locate(c0, n1, ca, 1.53, 110, phi - 120);
    Point o1 = Locate(n1, ca, c1, 1.23, 121, psi + 180);
    Point n2 = Locate(n1, ca, c1, 1.33, 116, psi);
    Point hn2 = Locate(o1, c1, n2, 1.01, 123, 180);
    Point ch3n = Locate(o1, c1, n2, 1.46, 122, 0);

    MoleculeNode* molecule = Molecule("alanine dipeptide");
    ResidueNode* ace = Residue(molecule, "ACE");
    AtomNode* aCh3 = Add(ace, kC, "CH3", "CT", ch3);
    std::vector<AtomNode*> aceH;
    for (int i = 0; i < 3; ++i) {
      std::string name = "HH3" + std::to_string(i + 1);
      aceH.push_back(Add(ace, kH, name.c_str(), "HC", Locate(o0, c0, ch3, 1.09, 109.5, 120.0 * i)));
    }
    AtomNode* aC = Add(ace, kC, "C", "C", c0);
    AtomNode* aO = Add(ace, kO, "O", "O", o0);
    ResidueNode* ala = Residue(molecule, "ALA");
    AtomNode* lN = Add(ala, kN, "N", "N", n1);
    AtomNode* lH = Add(ala, kH, "H", "H", hn1);
    AtomNode* lCa = Add(ala, kC, "CA", "CT", ca);
    AtomNode* lHa = Add(ala, kH, "HA", "H1", ha);
    AtomNode* lCb = Add(ala, kC, "CB", "CT", cb);
    std::vector<AtomNode*> alaH;
    for (int i = 0; i < 3; ++i) {
      std::string name = "HB" + std::to_string(i + 1);
      alaH.push_back(Add(ala, kH, name.c_str(), "HC", Locate(n1, ca, cb, 1.09, 109.5, 60 + 120.0 * i)));
    }
    AtomNode* lC = Add(ala, kC, "C", "C", c1);
    AtomNode* lO = Add(ala, kO, "O", "O", o1);
    ResidueNode* nme = Residue(molecule, "NME");
    AtomNode* mN = Add(nme, kN, "N", "N", n2);
    AtomNode* mH = Add(nme, kH, "H", "H", hn2);
    AtomNode* mC = Add(nme, kC, "CH3", "CT", ch3n);
    std::vector<AtomNode*> nmeH;
    for (int i = 0; i < 3; ++i) {
      std::string name = "HH3" + std::to_string(i + 1);
      nmeH.push_back(Add(nme, kH, name.c_str(), "H1", Locate(c1, n2, ch3n, 1.09, 109.5, 60 + 120.0 * i)));
    }
    for (AtomNode* h : aceH) Bond(aCh3, h);
    Bond(aCh3, aC);
    Bond(aC, aO, kBondDouble);
    Bond(aC, lN);
    Bond(lN, lH);
    Bond(lN, lCa);
    Bond(lCa, lHa);
    Bond(lCa, lCb);
    for (AtomNode* h : alaH) Bond(lCb, h);
    Bond(lCa, lC);
    Bond(lC, lO, kBondDouble);
    Bond(lC, mN);
    Bond(mN, mH);
    Bond(mN, mC);
    for (AtomNode* h : nmeH) Bond(mC, h);
  }

  std::string SamplePath(const std::string& name) {
    return std::string(QUELMAR_BIN_DIR) + "/data/samples/" + name + ".kvn";
  }
};

TEST_F(KvnSamplesTest, ShippedSamplesAreTheWritersOutputAndReadBack) {
  const std::map<std::string, std::function<void(KvnSamplesTest*)>> samples = {
      {"water", &KvnSamplesTest::Water},
      {"benzene", &KvnSamplesTest::Benzene},
      {"alanine-dipeptide", &KvnSamplesTest::AlanineDipeptide},
  };
  const bool update = std::getenv("QUELMAR_UPDATE_SAMPLES") != nullptr;
  for (const auto& [name, build] : samples) {
    NewDocument();
    build(this);
    ExpectConsistent();
    const std::string text = Write();
    if (update) {
      std::ofstream out(SamplePath(name), std::ios::binary);
      out << text;
      continue;
    }
    std::ifstream in(SamplePath(name), std::ios::binary);
    std::stringstream shipped;
    shipped << in.rdbuf();
    EXPECT_EQ(shipped.str(), text) << name << ": run tools/samples/make_samples.sh";
    NewDocument();
    GetKvnSwitches().viewInFile = false;
    ASSERT_EQ(Read(shipped.str()), 0) << name;
    EXPECT_EQ(Write(), text) << name;
    ExpectConsistent();
  }
}

}  // namespace
}  // namespace kvn_test
