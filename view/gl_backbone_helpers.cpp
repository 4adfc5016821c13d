// Backbone drawing helpers of the OpenGL view.
#include "view/gl_backbone_helpers.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "command/ui_helpers.h"
#include "softrender/gl_scene_record.h"
#include "softrender/pen_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"

namespace view {

namespace {

// Draws backbone shapes in OpenGL: NURBS curves and surfaces through GLU, and cylinders with end
// disks, cut into up to three coloured parts. SplitColoredCylinder works out the parts for both
// the walls and the caps, so the two agree on ends and colours. The settings, the rebuild flag and
// the surface and error counts share one static module. InvalidateSceneLists drops the compiled
// list and raises the flag, which stays up until ClearBackboneRebuildWanted or a reset lowers it.
constexpr uint32_t kMbOk = 0;

struct BackboneModule {
  BackboneDrawSettings settings;
  bool rebuildWanted = false;
  int32_t surfaceCount = 0;
  int32_t nurbsErrors = 0;
};

// The module is built on first use, so callers do not depend on the order in which static objects
// are initialised.
BackboneModule& BackboneHelpersState() {
  static BackboneModule module;
  return module;
}

// The slot is resolved at the moment of the call, so a piece already split keeps the helix colour
// of that time. Other values pass through without a range check, which SetColourOf makes.
int32_t Resolve(int32_t colour) { return colour == kHelixColourSlot ? GetHelixColor() : colour; }

// An index outside the table leaves the current colour as it was.
void SetColourOf(int32_t colour) {
  const int index = Resolve(colour);
  if (index < 0 || index >= kGlColorCount) return;
  const float* c = GetGlColorTable()[index];
  glColor4f(c[0], c[1], c[2], 1.0f);
}

// The tracked parameters are chosen before the enable, because enabling copies the current colour
// into them at once. Callers push GL_LIGHTING_BIT first so that the material and lighting changes
// end with the shape.
void ColourMaterialOn() {
  const float specular[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 96.0f);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHTING);
}

// A vertex meets these transforms in reverse: scale, tilt about y, turn about z, shift. The point
// (0, 0, 1) therefore lands on `end`, and the origin on `start`. The calls multiply into the
// current matrix, so the caller has to push it.
void PlacePiece(const Vector3& start, const Vector3& end, double r) {
  const LineOrientation o = ComputeLineOrientation(start, end);
  glTranslated(start.x, start.y, start.z);
  glRotated(o.azimuth, 0, 0, 1);
  glRotated(o.tilt, 0, 1, 0);
  glScaled(r, r, o.length);
}

// GLU hands the callback nothing but the error code, so the count has to live in the shared
// module.
void GLAPIENTRY OnNurbsError(GLenum code) {
  (void)code;
  ++BackboneHelpersState().nurbsErrors;
  ShowMessageBoxText(0, "Nurbs Error", "", kMbOk);
}

}  // namespace

BackboneDrawSettings& GetBackboneDrawSettings() { return BackboneHelpersState().settings; }

void BeginBackboneList() {
  BeginSceneListOfKind(kBackboneList);
  SetGlColor(kBackboneStartColour);
}

void EndBackboneList() { EndSceneDisplayList(); }

void InvalidateSceneLists() {
  if (GlScene* scene = GetGlScene()) {
    const int32_t list = scene->lists[0][kBackboneList];
    // The handle is zeroed after the delete so that a number OpenGL may hand out again is not
    // taken for this list. The flag below is raised even when there is no scene.
    if (list != 0 && glIsList(static_cast<GLuint>(list))) glDeleteLists(static_cast<GLuint>(list), 1);
    scene->lists[0][kBackboneList] = 0;
  }
  BackboneHelpersState().rebuildWanted = true;
}

bool IsBackboneRebuildWanted() { return BackboneHelpersState().rebuildWanted; }
void ClearBackboneRebuildWanted() { BackboneHelpersState().rebuildWanted = false; }

// An index out of range or a material without a list leaves the material in force unchanged.
void CallColorMaterial(int32_t index) {
  if (index < 0 || index >= kMaterialCount) return;
  if (uint32_t list = GetMaterialList(index)) glCallList(list);
}

void BeginGlLineStrip() { glBegin(GL_LINE_STRIP); }

// A resting detail of 0.9 gives 5.4 and so a step of 5; 1.5 gives 9.
int32_t NurbsUStep() { return static_cast<int32_t>(std::trunc(6.0 * GetGlRendererState().restingDetail)); }

void DrawNurbsCurve(int32_t knotCount, float* knots, int32_t strideBytes, float* controlPoints, int32_t order,
                    uint32_t type) {
  GLUnurbsObj* renderer = gluNewNurbsRenderer();
  if (renderer == nullptr) return;
  // With this sampling method the u step counts samples per unit of the parameter: a step of 6
  // over a knot range from 0 to 5 gives about 30.
  gluNurbsProperty(renderer, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
  gluNurbsProperty(renderer, GLU_U_STEP, static_cast<GLfloat>(NurbsUStep()));
  gluNurbsProperty(renderer, GLU_V_STEP, 1.0f);
  gluBeginCurve(renderer);
  // GLU counts strides in floats, so a stride of 12 bytes becomes 3.
  gluNurbsCurve(renderer, knotCount, knots, strideBytes / 4, controlPoints, order, type);
  gluEndCurve(renderer);
  gluDeleteNurbsRenderer(renderer);
}

void DrawNurbsSurface(int32_t uKnotCount, float* uKnots, int32_t vKnotCount, float* vKnots, int32_t uStrideBytes,
                      int32_t vStrideBytes, float* controlPoints, float* colourPoints, int32_t uOrder, int32_t vOrder,
                      uint32_t type) {
  BackboneModule& b = BackboneHelpersState();
  // Saves the evaluator state and the lighting and material state changed below. Both ways out
  // must pop it.
  glPushAttrib(GL_EVAL_BIT | GL_LIGHTING_BIT);
  GLUnurbsObj* renderer = gluNewNurbsRenderer();
  if (renderer == nullptr) {
    glPopAttrib();
    return;
  }
  gluNurbsProperty(renderer, GLU_DISPLAY_MODE, GLU_FILL);
  gluNurbsProperty(renderer, GLU_U_STEP, static_cast<GLfloat>(NurbsUStep()));
  gluNurbsProperty(renderer, GLU_V_STEP, 3.0f);
  gluNurbsProperty(renderer, GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
  gluNurbsCallback(renderer, GLU_ERROR, reinterpret_cast<_GLUfuncptr>(OnNurbsError));
  const bool material = b.settings.materialSurfaces;
  if (material) {
    CallColorMaterial(b.settings.turnColourForSurfaces ? GetBetaTurnColor() : GetBetaSheetColor());
    // Lights back faces with reversed normals, since an open surface can be seen from either side.
    // In this branch `colourPoints` is ignored.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
  } else {
    ColourMaterialOn();
  }
  // Strides go from bytes to floats. A colour point has four floats where a position has three, so
  // 24 and 12 bytes give 6 and 3 for the positions and 8 and 4 for the colours.
  const int32_t uStride = uStrideBytes / 4, vStride = vStrideBytes / 4;
  gluBeginSurface(renderer);
  if (b.surfaceCount == 0) {
    // The renderer's first surface of the run warms it up.
    static GLfloat warmUp[14 * 3] = {};
    // A knot count is the control points plus the order: 10 - 3 = 7 points along u and 4 - 2 = 2
    // along v make the 14 points above, 6 floats from one u row to the next.
    static GLfloat warmU[10] = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    static GLfloat warmV[4] = {0, 0, 1, 1};
    gluNurbsSurface(renderer, 10, warmU, 4, warmV, 6, 3, warmUp, 3, 2, type);
    gluEndSurface(renderer);
    gluBeginSurface(renderer);
  }
  // The colours go with every real surface, the first of the run too.
  if (!material && colourPoints != nullptr)
    gluNurbsSurface(renderer, uKnotCount, uKnots, vKnotCount, vKnots, uStride * 4 / 3, vStride * 4 / 3,
                    colourPoints, uOrder, vOrder, GL_MAP2_COLOR_4);
  gluNurbsSurface(renderer, uKnotCount, uKnots, vKnotCount, vKnots, uStride, vStride, controlPoints, uOrder,
                  vOrder, type);
  gluEndSurface(renderer);
  ++b.surfaceCount;
  gluDeleteNurbsRenderer(renderer);
  glPopAttrib();
}

// Cuts at p1 + fraction * (p2 - p1), and neighbours share the cut point exactly, so no gap opens.
// From z = 0 to z = 10, fractions 0.3 and 0.7 give 0-3, 3-7 and 7-10. The fractions are neither
// clamped nor sorted, and two parts ignore `fraction2` and `colour3`.
int SplitColoredCylinder(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                         int32_t colour1, int32_t colour2, int32_t colour3, CylinderPiece out[3]) {
  const Vector3 d = SubtractVectors(p2, p1);
  const Vector3 at1 = AddVectors(p1, ScaleVector(d, fraction1));
  const Vector3 at2 = AddVectors(p1, ScaleVector(d, fraction2));
  switch (parts) {
    case 1:
      out[0] = {p1, p2, Resolve(colour1)};
      return 1;
    case 2:
      out[0] = {p1, at1, Resolve(colour1)};
      out[1] = {at1, p2, Resolve(colour2)};
      return 2;
    case 3:
      out[0] = {p1, at1, Resolve(colour1)};
      out[1] = {at1, at2, Resolve(colour2)};
      out[2] = {at2, p2, Resolve(colour3)};
      return 3;
    default:
      return 0;
  }
}

void DrawColoredCylinder(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                         int32_t colour1, int32_t colour2, int32_t colour3, double radius) {
  const double r = radius * BackboneHelpersState().settings.helixCylinderRadius;
  const PrimitiveLists& prims = GetPrimitiveLists();
  glPushMatrix();
  glPushAttrib(GL_LIGHTING_BIT);
  if (BackboneHelpersState().settings.materialCylinders) {
    // With materials on, the cylinder is drawn whole in the helix material; the parts, fractions
    // and colours play no role.
    CallColorMaterial(GetHelixColor());
    PlacePiece(p1, p2, r);
    if (prims.longCylinder[1] != 0) glCallList(prims.longCylinder[1]);
  } else {
    ColourMaterialOn();
    CylinderPiece pieces[3];
    const int n = SplitColoredCylinder(p1, p2, parts, fraction1, fraction2, colour1, colour2, colour3, pieces);
    for (int i = 0; i < n; ++i) {
      // Each piece is placed from p1's own coordinate system, so the previous piece's transform
      // must be undone first.
      glPushMatrix();
      SetColourOf(pieces[i].colour);
      PlacePiece(pieces[i].start, pieces[i].end, r);
      if (prims.longCylinder[1] != 0) glCallList(prims.longCylinder[1]);
      glPopMatrix();
    }
    glDisable(GL_COLOR_MATERIAL);
  }
  glPopAttrib();
  glPopMatrix();
}

void DrawCylinderCaps(const Vector3& p1, const Vector3& p2, int32_t parts, double fraction1, double fraction2,
                      int32_t colour1, int32_t colour2, int32_t colour3, double radius) {
  const double r = radius * BackboneHelpersState().settings.helixCylinderRadius;
  CylinderPiece pieces[3];
  const int n = SplitColoredCylinder(p1, p2, parts, fraction1, fraction2, colour1, colour2, colour3, pieces);
  // Without a piece there is no end to close, and pieces[n - 1] below would lie before the array.
  if (n == 0) return;
  const PrimitiveLists& prims = GetPrimitiveLists();
  glPushMatrix();
  glPushAttrib(GL_LIGHTING_BIT);
  ColourMaterialOn();
  // The inner-facing disk at the start of the first piece.
  glPushMatrix();
  SetColourOf(pieces[0].colour);
  PlacePiece(pieces[0].start, pieces[0].end, r);
  // Takes the piece's length back out of the z scale: a length of 5 is multiplied by 0.2 to give
  // 1. The lower bound avoids a division by zero when both ends coincide.
  glScaled(1, 1, 1.0 / std::max(1e-12, Distance(pieces[0].start, pieces[0].end)));
  if (prims.innerDisk != 0) glCallList(prims.innerDisk);
  glPopMatrix();
  // The outer-facing disk at the end of the last piece.
  glPushMatrix();
  SetColourOf(pieces[n - 1].colour);
  // PlacePiece puts the origin at a piece's start, so this disk is placed by hand at the end, with
  // the same rotation.
  const LineOrientation o = ComputeLineOrientation(pieces[n - 1].start, pieces[n - 1].end);
  glTranslated(pieces[n - 1].end.x, pieces[n - 1].end.y, pieces[n - 1].end.z);
  glRotated(o.azimuth, 0, 0, 1);
  glRotated(o.tilt, 0, 1, 0);
  glScaled(r, r, r);
  if (prims.outerDisk != 0) glCallList(prims.outerDisk);
  glPopMatrix();
  glDisable(GL_COLOR_MATERIAL);
  glPopAttrib();
  glPopMatrix();
}

int32_t GetNurbsErrorCount() { return BackboneHelpersState().nurbsErrors; }

// Puts the settings back to their defaults as well, and the zero surface count makes the next
// surface run the warm-up again. The scene's compiled list is not touched.
void ResetBackboneHelpers() { BackboneHelpersState() = BackboneModule{}; }

}  // namespace view
