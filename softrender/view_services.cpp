// The slots of the roles the software renderer calls up through.
#include "softrender/view_services.h"

namespace softrender {

void SoftViewDrawing::MultipleBondOffset(int32_t dx, int32_t dy, int32_t* ox, int32_t* oy) {
  // The bond direction rounded down to a multiple of 45 degrees; the offset
  // is perpendicular to it.
  constexpr int32_t s = 3, g = 2;
  if (dy > 0 && dx > 0) {
    if (dx > dy) *ox = 0, *oy = s;
    else *ox = -g, *oy = g;
  } else if (dy > 0) {
    if (dy > -dx) *ox = -s, *oy = 0;
    else *ox = -g, *oy = -g;
  } else if (dx <= 0) {
    if (dy > dx) *ox = 0, *oy = -s;
    else *ox = g, *oy = -g;
  } else {
    if (-dy > dx) *ox = s, *oy = 0;
    else *ox = g, *oy = g;
  }
}

RoleSlot<SoftViewState>& SoftViewStateRole() {
  static SoftViewState standIn;
  static RoleSlot<SoftViewState> slot("software renderer view state", "view", &standIn);
  return slot;
}

RoleSlot<SoftViewDrawing>& SoftViewDrawingRole() {
  static SoftViewDrawing standIn;
  static RoleSlot<SoftViewDrawing> slot("software renderer view drawing", "view", &standIn);
  return slot;
}

RoleSlot<DrawingProgress>& DrawingProgressRole() {
  static DrawingProgress standIn;
  static RoleSlot<DrawingProgress> slot("drawing progress", "shell", &standIn);
  return slot;
}

}  // namespace softrender
