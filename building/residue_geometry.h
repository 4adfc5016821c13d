// Geometry of residue building: a point from a bond length, an angle and a
// torsion to three placed points, and the placement of residue atoms from
// their template's internal coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector_math.h"
#include "building/building_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct ResidueNode; }

namespace building {

struct ResidueTemplate;

// X with |X - a| = r, angle X-a-b = theta and torsion X-a-b-d = tau
// (radians); false when a, b and d give no frame.
bool PlaceAtomInternal(Vector3* x, double r, const Vector3& a, double theta, const Vector3& b, double tau,
                       const Vector3& d);

// Places the listed atoms of the residue from the internal coordinates of
// their template atoms (paired first): each as soon as its partners are in
// place; atoms whose torsion partner never is placed anti to a neighbour of
// the angle partner; the rest beside a placed neighbour. Answers the number
// placed.
int32_t PlaceAtomsFromTemplate(ResidueNode* residue, ResidueTemplate* t, const std::vector<AtomNode*>& atoms,
                               ResidueNode* previous);

}  // namespace building
