// Looking up and permanently changing the parameters that apply to one to
// four selected atoms: the van der Waals, stretch, bend or torsion entry of
// the current molecular-mechanics parameter set.
//
// A changed table is written to the per-user data folder (where it overlays
// the shipped one) through a temporary file, so a failure never loses the
// table; lines other than the changed one are kept exactly as they were, and
// the changed values are written with every digit they have.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include "forcefield/forcefield_namespace.h"

namespace core { struct AtomNode; }

namespace forcefield {

struct ParameterSetSettings;

struct EditParameterRecord {
  bool found = false;
  int32_t typeCount = 0;                  // 1 to 4: the selected atoms
  std::array<std::string, 4> typeNames;   // in selection order
  double values[4] = {0, 0, 0, 0};
  int32_t multiplicity = 0;               // torsions of kinds 1-5
  int32_t periodicity = 0;
};

// The table an edit of `atomCount` atoms uses in a set of `kind` (value id),
// 0 for a count outside 1-4.
int32_t EditTableValueId(int32_t kind, int32_t atomCount);

// Fills the type names from the atoms (current force field's table) and
// looks the entry up in the current set; sets `found` when a line matches.
void ReadEditParameters(const std::vector<AtomNode*>& atoms, EditParameterRecord* record);

// Looks up the entry of the record's type names (written order or reversed)
// in the set's table; `found` tells whether a line matched. A line that
// cannot be read raises 14432; a set without the table's file shows 16192 for
// the tables that need one and finds nothing.
void LookUpEditParameters(const ParameterSetSettings& set, EditParameterRecord* record);

// Rewrites the set's table with the record's values in place of the matching
// entry (for torsions: the same periodicity too), or appends an entry when
// none matches; then compiles the set's parameter file again. Answers false
// (with the message shown) when the table could not be written; the old one
// is then kept.
bool WriteEditParameters(const ParameterSetSettings& set, const EditParameterRecord& record);

}  // namespace forcefield
