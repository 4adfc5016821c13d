// The record of the OpenGL view's scene: projection, viewport, stereo and
// background state and the names of the display lists the molecular system
// is compiled into. The molecule view creates and owns the one instance; the
// software renderer's helpers (render mode, unit spheres, the end of a scene
// list) touch a few of its fields, so the record is declared here, below both.
#pragma once

#include <cstdint>
#include "softrender/softrender_namespace.h"

namespace softrender {

inline constexpr int kSceneSlots = 2;
inline constexpr int kSceneListKinds = 5;

// The five display lists of a scene slot.
enum SceneListKind : int32_t {
  kMovingMoleculeList = 0,   // atoms, bonds and overlays at moving detail
  kRestingMoleculeList = 1,  // the same at resting detail
  kLabelList = 2,            // labels, axis and marker texts, ring circles
  kDotList = 3,              // dot surfaces as GL points
  kBackboneList = 4,         // tubes or ribbons
};

struct GlScene {
  float eyeDistance;
  // GL list names by slot and kind; 0 (or a name that is not a list) means
  // the list has not been made yet.
  int32_t lists[kSceneSlots][kSceneListKinds];
  // 1 while that list is being compiled.
  int32_t listOpen[kSceneSlots][kSceneListKinds];
  // Slots that DrawGlScene draws; while compiling, the slot being compiled.
  int32_t slotCount;
  // ColorIndex of the background (-1 at start); the render mode of SetRenderMode.
  int16_t backgroundIndex;
  float clearColor[4];
  int16_t extentX;  // viewport width minus 1
  int16_t extentY;  // viewport height minus 1
  int32_t atRest;
  int32_t stereo;
  int32_t lightBackground;
  double zoom;
  int32_t perspective;
  float nearPlane;
  float farPlane;
  int32_t textColorIndex;
  float modelMatrix[kSceneSlots][16];  // column-major, as glMultMatrixf takes it
  float eyeMatrix[16];
  double stereoShift;
  int16_t stereoViewportShift;
  // 0 once SetRenderMode saw a new background: the compiled lists are stale.
  int32_t listsValid;
};

// The scene of the view's context, or null while there is none.
GlScene* GetGlScene();
// Installed by the view when it creates or frees its scene.
void SetGlSceneRecord(GlScene* scene);

// The kind of the list being compiled, -1 when none is open.
int32_t GetCurrentListKind();
void SetCurrentListKind(int32_t kind);

}  // namespace softrender
