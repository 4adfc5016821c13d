// The angle rules' table of MMFF94 angles: the shipped table is what its
// tool makes from RDKit's MMFF94, its trigonal centres are planar, and a
// carbonyl in a medium ring keeps the carbonyl's angles where the ring's
// double bonds open theirs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "building/angle_rule_table.h"
#include "building/angle_rules.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "build_fixture.h"
#include "core/selections.h"

namespace {

using namespace build_test;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AngleRuleTable, TheShippedTableIsWhatTheToolMakesFromMmff94) {
  const std::string root = std::string(QUELMAR_TEST_DATA) + "/../..";
  const std::string made = testing::TempDir() + "angle_rule_table_" + std::to_string(::getpid()) + ".h";
  const std::string command =
      "/usr/bin/python3 " + root + "/tools/building/make_angle_rules.py " + made + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "RDKit (python3-rdkit, deps/debian.txt) is missing";
  ASSERT_EQ(status, 0) << command;
  EXPECT_TRUE(ReadText(made) == ReadText(root + "/building/angle_rule_table.h"))
      << "building/angle_rule_table.h differs from what tools/building/make_angle_rules.py makes";
  std::remove(made.c_str());
}

// A trigonal centre whose three angles did not sum to 360 degrees would be
// built out of its plane.
TEST(AngleRuleTable, EveryTrigonalCentreIsPlanar) {
  auto degrees = [](const TableAngle& centre, AngleEnd a, AngleEnd c) {
    for (const TableAngle& t : kTableAngles)
      if (t.centre == centre.centre && std::equal(t.ends, t.ends + 4, centre.ends) &&
          ((t.a == a && t.c == c) || (t.a == c && t.c == a)))
        return t.degrees;
    return 0.0;
  };
  int centres = 0;
  for (const TableAngle& t : kTableAngles) {
    if (t.centre != AngleCentre::kCarbonyl && t.centre != AngleCentre::kAlkene && t.centre != AngleCentre::kAmide &&
        t.centre != AngleCentre::kNitro)
      continue;
    ASSERT_EQ(t.ends[3], AngleEnd::kNone);
    const double sum = degrees(t, t.ends[0], t.ends[1]) + degrees(t, t.ends[1], t.ends[2]) +
                       degrees(t, t.ends[0], t.ends[2]);
    EXPECT_NEAR(sum, 360.0, 0.06) << "centre kind " << static_cast<int>(t.centre) << ", ends "
                                  << static_cast<int>(t.ends[0]) << " " << static_cast<int>(t.ends[1]) << " "
                                  << static_cast<int>(t.ends[2]);
    ++centres;
  }
  EXPECT_GT(centres, 0);
}

class MediumRingCarbonyl : public ModelBuildTest {
 protected:
  // The molecule drawn flat, built (which completes its hydrogens), and the
  // rule's angle a-centre-c.
  double BuiltRuleAngle(const std::vector<int>& elements, const std::vector<GraphBond>& bonds, int a, int centre,
                        int c) {
    std::vector<AtomNode*> atoms = Graph(static_cast<int>(elements.size()), bonds);
    for (size_t i = 0; i < atoms.size(); ++i) {
      atoms[i]->element = elements[i];
      const double t = 2.0 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(atoms.size());
      test_molecules::Place(atoms[i], 2.0 * std::cos(t), 2.0 * std::sin(t), 0.0);
    }
    ModelBuildCommand();
    const double angle = RuleAngle(atoms[static_cast<size_t>(a)], atoms[static_cast<size_t>(centre)],
                                   atoms[static_cast<size_t>(c)]);
    TearDown();
    SetUp();
    return angle;
  }
};

// A ring carbonyl's angles in a ring of twelve or thirteen are the
// carbonyl's own, as in the open chain: they had been opened to 125
// degrees, the ring double bond's, where MMFF94 holds a lactone's
// C-C(=O)-O at 110 and cyclododecanone's C-C(=O)-C at 117. The ring's own
// C=C keeps its 125.
TEST_F(MediumRingCarbonyl, KeepsTheCarbonylsAngles) {
  std::vector<GraphBond> ring12;
  for (int i = 0; i < 12; ++i) ring12.push_back({i, (i + 1) % 12});
  // Cyclododecanone: the ring's atom 0 double-bonded to the oxygen 12.
  std::vector<GraphBond> ketone = ring12;
  ketone.push_back({0, 12, kBondDouble});
  // The lactone: carbons 0-11, the ring oxygen 12 between 11 and 0, the
  // carbonyl oxygen 13 on 0.
  std::vector<GraphBond> lactone;
  for (int i = 0; i < 12; ++i) lactone.push_back({i, i + 1});
  lactone.push_back({12, 0});
  lactone.push_back({0, 13, kBondDouble});
  std::vector<GraphBond> alkene = ring12;
  alkene[0].order = kBondDouble;
  std::vector<int> carbons12(12, kC), ketoneElements = carbons12, lactoneElements(12, kC);
  ketoneElements.push_back(kO);
  lactoneElements.push_back(kO);
  lactoneElements.push_back(kO);

  const double acetone = BuiltRuleAngle({kC, kC, kC, kO}, {{0, 1}, {0, 2}, {0, 3, kBondDouble}}, 1, 0, 2);
  const double ester =
      BuiltRuleAngle({kC, kC, kO, kO, kC}, {{0, 1}, {0, 2}, {0, 3, kBondDouble}, {2, 4}}, 1, 0, 2);
  ASSERT_GT(acetone, 0.0);
  ASSERT_GT(ester, 0.0);
  EXPECT_NEAR(BuiltRuleAngle(ketoneElements, ketone, 11, 0, 1), acetone, 1e-9) << "cyclododecanone";
  EXPECT_NEAR(BuiltRuleAngle(lactoneElements, lactone, 1, 0, 12), ester, 1e-9) << "the lactone";
  EXPECT_NEAR(BuiltRuleAngle(carbons12, alkene, 11, 0, 1), 125.0 * kDegree, 1e-9) << "cis-cyclododecene";
}

}  // namespace
