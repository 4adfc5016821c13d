// Structure building tests: an empty molecular system with the building
// services installed, atoms placed by coordinates, and helpers for raised
// errors and status lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "building/build_services.h"
#include "building/constraints.h"
#include "building/geometry.h"
#include "building/model_builder.h"
#include "command/message_sink.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/test_molecules.h"
#include "core/vector_math.h"

namespace build_test {

using build_geometry::PositionOf;
using test_molecules::kC;
using test_molecules::kH;
using test_molecules::kN;
using test_molecules::kO;

inline constexpr int kF = 9;
inline constexpr int kS = 16;
inline constexpr int kCl = 17;
inline constexpr int kBr = 35;

// Runs `body` inside an error frame; the number of the error it raised (0
// when none), absorbed.
template <typename Body>
int32_t RaisedBy(Body body) {
  int32_t raised = 0;
  ErrorFrame frame;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

// Message `id` formatted as the status line shows it.
inline std::string Message(int32_t id, ...) {
  char text[1000];
  va_list args;
  va_start(args, id);
  FormatMessageV(id, text, args);
  va_end(args);
  return text;
}

inline std::string LastStatusLine() { return GetStatusMessageText(); }

class BuildTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    ResetBuildServices();
    InstallBuildServices();
  }

  void TearDown() override {
    ResetBuildServices();
    StructureTest::TearDown();
  }

  AtomNode* At(TreeNode* parent, int element, double x, double y, double z) {
    AtomNode* atom = NewAtom(parent, element);
    test_molecules::Place(atom, x, y, z);
    return atom;
  }

  // A centre with four (or three) neighbours of the given elements on the
  // corners of a tetrahedron, in the order given: (1,1,1), (1,-1,-1),
  // (-1,1,-1), (-1,-1,1) scaled to `length`.
  std::vector<AtomNode*> Tetrahedron(int centreElement, std::vector<int> elements, double length = 1.1) {
    static const double corners[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms{At(molecule, centreElement, 0, 0, 0)};
    const double s = length / std::sqrt(3.0);
    for (size_t i = 0; i < elements.size(); ++i) {
      AtomNode* atom = At(molecule, elements[i], s * corners[i][0], s * corners[i][1], s * corners[i][2]);
      test_molecules::Bond(atoms[0], atom);
      atoms.push_back(atom);
    }
    return atoms;
  }

  // Mirrors every atom of the workspace through the y-z plane.
  void Mirror() {
    for (AtomNode* atom : test_molecules::AtomsOf(workspace_)) atom->point.x = -atom->point.x;
  }
};

// A building test that runs the model builder: the selections and the
// builder's own state start and end empty.
class ModelBuildTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    ResetSelections();
    InitSelections();
    ResetModelBuilder();
  }

  void TearDown() override {
    ResetModelBuilder();
    ResetSelections();
    BuildTest::TearDown();
  }
};

// The R/S letter by the triple product of the ranked neighbour vectors
// (highest first): negative is R. An oracle independent of the code under
// test, for centres whose ranks the test knows.
inline char ExpectedLabel(const AtomNode* centre, const AtomNode* first, const AtomNode* second,
                          const AtomNode* third) {
  using namespace build_geometry;
  const Vector3 c = PositionOf(centre);
  const Vector3 v1 = PositionOf(first) - c, v2 = PositionOf(second) - c, v3 = PositionOf(third) - c;
  return Dot(v1, Cross(v2, v3)) < 0.0 ? 'R' : 'S';
}

}  // namespace build_test
