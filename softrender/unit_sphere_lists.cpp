// Unit-sphere display lists and the end of a scene list.
#include "softrender/unit_sphere_lists.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "softrender/gl_scene_record.h"

namespace softrender {

namespace {

// Compiles spheres of radius 1 into OpenGL display lists and closes the scene list under
// construction. The list names, draw styles and slice counts share one static struct. A build
// reads the styles and counts as they stand at that moment, so changing a setting does not alter
// lists already compiled; a build with a nonzero force brings it in. The GL calls need a current
// context.
UnitSphereLists& L() {
  static UnitSphereLists lists;
  return lists;
}

void CompileSphere(uint32_t list, int32_t style, int32_t slices) {
  glNewList(list, GL_COMPILE);
  // Recorded in the list, so drawing the sphere turns lighting on and leaves it on for what
  // follows.
  glEnable(GL_LIGHTING);
  GLUquadric* quadric = gluNewQuadric();
  if (quadric != nullptr) {
    gluQuadricOrientation(quadric, GLU_OUTSIDE);
    switch (style) {
      case 0: gluQuadricDrawStyle(quadric, GLU_POINT); break;
      case 1: gluQuadricDrawStyle(quadric, GLU_LINE); break;
      case 2:
      case 3: gluQuadricDrawStyle(quadric, GLU_FILL); break;
      default: break;  // the quadric's own default, filled
    }
    // A slice count of 0 (detail 0) draws nothing.
    if (slices > 0) gluSphere(quadric, 1.0, slices, slices);
    gluDeleteQuadric(quadric);
  }
  glEndList();
}

void Renew(uint32_t* list) {
  if (*list != 0 && glIsList(*list)) glDeleteLists(*list, 1);
  *list = glGenLists(1);
}

}  // namespace

UnitSphereLists& GetUnitSphereLists() { return L(); }

void BuildUnitSphereLists(int force) {
  UnitSphereLists& l = L();
  // The resting fine sphere stands for the four lists, since they are renewed together.
  if (force == 0 && l.fine[1] != 0 && glIsList(l.fine[1])) return;
  Renew(&l.fine[1]);
  Renew(&l.fine[0]);
  Renew(&l.coarse[1]);
  Renew(&l.coarse[0]);
  CompileSphere(l.fine[0], l.drawStyle[0], l.fineSlices[0]);
  CompileSphere(l.coarse[0], l.drawStyle[0], l.coarseSlices[0]);
  CompileSphere(l.fine[1], l.drawStyle[1], l.fineSlices[1]);
  CompileSphere(l.coarse[1], l.drawStyle[1], l.coarseSlices[1]);
}

void EndSceneDisplayList() {
  glEndList();
  GlScene* scene = GetGlScene();
  int32_t kind = GetCurrentListKind();
  if (scene != nullptr && kind >= 0 && kind < kSceneListKinds && scene->slotCount >= 0 &&
      scene->slotCount < kSceneSlots)
    scene->listOpen[scene->slotCount][kind] = 0;
  SetCurrentListKind(-1);
}

void ResetUnitSphereLists() { L() = UnitSphereLists{}; }

}  // namespace softrender
