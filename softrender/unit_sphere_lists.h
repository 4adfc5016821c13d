// The four unit-sphere display lists from which the OpenGL view draws every
// ball and sphere (two quality groups, each a fine and a coarse sphere), and
// the end of the scene list being compiled.
#pragma once

#include <cstdint>
#include "softrender/softrender_namespace.h"

namespace softrender {

struct UnitSphereLists {
  // Group 0 is the moving (dragging) quality, group 1 the resting one.
  uint32_t fine[2] = {0, 0};
  uint32_t coarse[2] = {0, 0};
  int32_t drawStyle[2] = {2, 2};   // 0 points, 1 lines, 2 and 3 filled
  int32_t fineSlices[2] = {21, 21};
  int32_t coarseSlices[2] = {15, 15};
};
UnitSphereLists& GetUnitSphereLists();

// With force 0 and the resting fine sphere a valid list, nothing; else the
// four lists are deleted, renamed and compiled again.
void BuildUnitSphereLists(int force);
// Ends the list being compiled and clears the scene's note of it.
void EndSceneDisplayList();

// Forgets the names (tests; the lists die with their context).
void ResetUnitSphereLists();

}  // namespace softrender
