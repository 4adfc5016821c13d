// The OpenGL scene: record, fixed resources, projection and drawing.
#include "view/gl_scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "softrender/pen_palette.h"
#include "softrender/unit_sphere_lists.h"
#include "view/display_state.h"
#include "view/gl_molecule_pass.h"
#include "view/gl_primitives.h"
#include "view/gl_meshes.h"
#include "view/software_renderer.h"
#include "view/view_roles.h"

namespace view {

namespace {

constexpr double kScenePi = 3.14159265898;

struct Material {
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float shininess;
};

// Materials of the colour indices 0-11.
constexpr Material kMaterials[kMaterialCount] = {
    {{0.2f, 0.2f, 0.2f}, {0.15f, 0.15f, 0.15f}, {0.8f, 0.8f, 0.8f}, 48},
    {{0, 0, 0.5f}, {0.2f, 0.2f, 0.8f}, {0.8f, 0.8f, 0.99f}, 96},
    {{0, 0.5f, 0}, {0.2f, 0.7f, 0.2f}, {0.8f, 0.99f, 0.8f}, 96},
    {{0, 0.6f, 0.6f}, {0, 0.65f, 0.7f}, {0.99f, 0.99f, 0.99f}, 96},
    {{0.6f, 0, 0}, {0.9f, 0.2f, 0.2f}, {0.99f, 0.8f, 0.8f}, 96},
    {{0.35f, 0, 0.7f}, {0.4f, 0.4f, 0.8f}, {0.8f, 0.7f, 0.99f}, 96},
    {{0.8f, 0.8f, 0}, {0.7f, 0.7f, 0.3f}, {0.99f, 0.99f, 0.8f}, 96},
    {{0.7f, 0.7f, 0.7f}, {0.65f, 0.65f, 0.65f}, {0.99f, 0.99f, 0.99f}, 96},
    {{0.5f, 0.5f, 0.5f}, {0.8f, 0.8f, 0.8f}, {0.99f, 0.99f, 0.99f}, 96},
    {{0.5f, 0.25f, 0}, {0.8f, 0.8f, 0.8f}, {0.99f, 0.99f, 0.99f}, 96},
    {{1, 0.5f, 0}, {0.8f, 0.8f, 0.8f}, {0.99f, 0.99f, 0.99f}, 96},
    {{0, 0.5f, 1}, {0.8f, 0.8f, 0.8f}, {0.99f, 0.99f, 0.99f}, 96},
};
constexpr Material kFrontGrey = {{0.55f, 0.55f, 0.55f}, {0.45f, 0.45f, 0.45f}, {0.8f, 0.8f, 0.8f}, 48};
constexpr Material kRibbonYellow = {{0.5f, 0.5f, 0}, {0.7f, 0.7f, 0}, {0.99f, 0.99f, 0.8f}, 96};

// Owns the scene record. The drawing code reaches the record through the pointer given to
// SetGlSceneRecord, so the two have to be changed together, as CreateGlScene and FreeGlScene do.
struct SceneModule {
  GlRendererState renderer;
  std::unique_ptr<GlScene> scene;
};

SceneModule& GlSceneModule() {
  static SceneModule module;
  return module;
}

GlRendererState& GlRenderer() { return GlSceneModule().renderer; }

// Compiles one material into a new list and returns its number, which the caller has to keep in
// order to delete it. GL reads the arrays while the list is compiled, so locals are enough. Alpha
// is 1 throughout.
uint32_t CompileMaterial(const Material& m, GLenum face) {
  const uint32_t list = glGenLists(1);
  const float emission[4] = {0, 0, 0, 1};
  const float ambient[4] = {m.ambient[0], m.ambient[1], m.ambient[2], 1};
  const float diffuse[4] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], 1};
  const float specular[4] = {m.specular[0], m.specular[1], m.specular[2], 1};
  glNewList(list, GL_COMPILE);
  glMaterialfv(face, GL_AMBIENT, ambient);
  glMaterialfv(face, GL_DIFFUSE, diffuse);
  glMaterialfv(face, GL_SPECULAR, specular);
  glMaterialf(face, GL_SHININESS, m.shininess);
  glMaterialfv(face, GL_EMISSION, emission);
  glEndList();
  return list;
}

// The position has w = 0, which makes this a directional light. GL transforms it by the modelview
// matrix in force when the list is called, not when it is compiled, so the place of the call
// decides where the light stands.
uint32_t CompileLight() {
  const uint32_t list = glGenLists(1);
  const float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
  const float diffuse[4] = {1, 1, 1, 1};
  const float specular[4] = {1, 1, 1, 1};
  const float position[4] = {10, 10, 10, 0};
  glNewList(list, GL_COMPILE);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  glEndList();
  return list;
}

void SetIdentity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void CallListIfAny(int32_t list) {
  if (list != 0) glCallList(static_cast<GLuint>(list));
}

// The molecule gives way to a shown surface for renderings 2 and 3, or for any rendering when
// option A is on. Without a shown surface neither setting matters.
bool SurfaceHidesMolecule() {
  if (!PlottedGridsRole()->IsSurfaceShown()) return false;
  const int32_t rendering = software_renderer::IsosurfaceRendering();
  return rendering == 2 || rendering == 3 || software_renderer::IsosurfaceOptionA();
}

void DrawMeshes(int slot) { DrawMeshesGl(slot); }

// Picks one of the slot's two molecule lists, resting or moving, by the atRest flag. A slot whose
// list was not compiled holds 0 and draws nothing.
void CallSlotLists(const GlScene& scene, int slot) {
  CallListIfAny(scene.atRest ? scene.lists[slot][kRestingMoleculeList] : scene.lists[slot][kMovingMoleculeList]);
}

}  // namespace

GlRendererState& GetGlRendererState() { return GlRenderer(); }

// Needs a current GL context, since InitGlScene issues GL calls. The record has to be registered
// before that call: InitGlScene finds it through GetGlScene and returns at once when there is
// none.
void CreateGlScene() {
  GlSceneModule().scene = std::make_unique<GlScene>();
  std::memset(GlSceneModule().scene.get(), 0, sizeof(GlScene));
  SetGlSceneRecord(GlSceneModule().scene.get());
  InitGlScene();
}

// The shared pointer is cleared before the record is destroyed, so the null tests in the setters
// hold and no one is left with a dangling record. The compiled lists are not deleted here.
void FreeGlScene() {
  SetGlSceneRecord(nullptr);
  GlSceneModule().scene.reset();
}

// Puts the record at its starting values and, the first time, makes the resources that all scenes
// share. A later scene finds resourcesMade set and uses the same lists again.
void InitGlScene() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  glEnable(GL_DEPTH_TEST);
  // The primitives are compiled at unit size and scaled when drawn. GL has to bring their normals
  // back to unit length, or the lighting would change with the scale.
  glEnable(GL_NORMALIZE);
  glEnable(GL_AUTO_NORMAL);
  glMatrixMode(GL_MODELVIEW);
  scene->backgroundIndex = -1;
  scene->clearColor[0] = scene->clearColor[1] = scene->clearColor[2] = 0.0f;
  scene->clearColor[3] = 1.0f;
  scene->stereoShift = 0;
  scene->stereoViewportShift = 0;
  scene->atRest = 1;
  scene->stereo = 0;
  scene->lightBackground = 0;
  scene->zoom = 1.0;
  scene->perspective = 0;
  scene->nearPlane = 1.0f;
  scene->farPlane = 10000.0f;
  scene->textColorIndex = 7;
  scene->extentX = 200;
  scene->extentY = 100;
  for (auto& m : scene->modelMatrix) SetIdentity(m);
  SetIdentity(scene->eyeMatrix);
  // The planes set above (1 and 10000) differ from 5 and 295 by more than the 0.001 that
  // SetGlDepthRange tests, so the eye distance 173.5 is stored too. SetGlRotation below needs it
  // for the eye matrix.
  SetGlDepthRange(173.5, 5, 295);
  LoadGlIdentity();
  SetGlRotation();
  GlRendererState& r = GlRenderer();
  // The flag guards against compiling the fonts, materials and primitives again for each new
  // scene, which would lose the earlier list numbers.
  if (!r.resourcesMade) {
    r.resourcesMade = true;
    BuildFontLists();
    for (int i = 0; i < kMaterialCount; ++i) r.materialLists[i] = CompileMaterial(kMaterials[i], GL_FRONT_AND_BACK);
    r.frontGreyList = CompileMaterial(kFrontGrey, GL_FRONT);
    r.ribbonYellowList = CompileMaterial(kRibbonYellow, GL_FRONT_AND_BACK);
    r.lightList = CompileLight();
    glLineStipple(1, 0xF0F0);
    // The slice counts have to exist before the builders below run, as they set how finely the
    // solids are divided.
    if (!GetPrimitiveLists().computed) ComputePrimitiveSlices();
    BuildConeLists(0);
    BuildFrustumLists(0);
    BuildCylinderLists(0);
    BuildDiskLists(0);
    BuildUnitSphereLists(0);
  }
  // slotCount has two uses: while lists are compiled it is the slot they go to, and while drawing
  // it is the number of slots shown. Left at 0, it sends the lists to slot 0 and lets DrawGlScene
  // draw no slot until BuildGlScene sets it to 1.
  scene->slotCount = 0;
  DrawMoleculeGl(0);
  DrawMoleculeGl(1);
}

// Compiles the moving and the resting molecule into slot 0, then raises slotCount to 1 so that
// DrawGlScene shows that slot. Raising it earlier would send the lists to slot 1.
void BuildGlScene() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  scene->slotCount = 0;
  DrawMoleculeGl(0);
  DrawMoleculeGl(1);
  SetGlRotation();
  scene->slotCount = 1;
  scene->listsValid = 1;
}

// When both planes are within 0.001 of the stored ones nothing changes, and the eye distance is
// not taken either. A new distance reaches the eye matrix at the next SetGlRotation.
void SetGlDepthRange(double eyeDistance, double nearPlane, double farPlane) {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  if (std::fabs(nearPlane - scene->nearPlane) > 0.001 || std::fabs(farPlane - scene->farPlane) > 0.001) {
    scene->eyeDistance = static_cast<float>(eyeDistance);
    scene->nearPlane = static_cast<float>(nearPlane);
    scene->farPlane = static_cast<float>(farPlane);
  }
}

void SetGlPerspective(int on) {
  if (GlScene* scene = GetGlScene()) scene->perspective = on;
}

// SetGlProjection divides by the zoom, so zero, negative and tiny values are ignored and the last
// good zoom stays.
void SetGlZoom(double zoom) {
  GlScene* scene = GetGlScene();
  if (scene != nullptr && zoom > 1e-7) scene->zoom = zoom;
}

void SetGlStereo(int on) {
  if (GlScene* scene = GetGlScene()) scene->stereo = on;
}

void SetGlAtRest(int atRest) {
  if (GlScene* scene = GetGlScene()) scene->atRest = atRest;
}

void SetGlTextColor(int colorIndex) {
  if (GlScene* scene = GetGlScene()) scene->textColorIndex = colorIndex;
}

void SetGlViewport(int16_t width, int16_t height) {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  glViewport(0, 0, width + 1, height + 1);
  scene->extentX = static_cast<int16_t>(width - 1);
  scene->extentY = static_cast<int16_t>(height - 1);
}

// Copies row i of the affine matrix to elements 4i to 4i + 2, which GL reads as column i. The
// translation m[3][0] thus lands in element 12. The fourth element is 1 in the translation row and
// 0 in the others. A slot out of range is ignored.
void SetGlModelMatrix(const AffineMatrix& matrix, int slot) {
  GlScene* scene = GetGlScene();
  if (scene == nullptr || slot < 0 || slot >= kSceneSlots) return;
  float* m = scene->modelMatrix[slot];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = static_cast<float>(matrix.m[row][col]);
    m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
  }
}

// Rebuilds the eye matrix as a plain shift along z. With a distance of 173.5 the model's origin
// lies at z = -173.5, between the near plane 5 and the far plane 295.
void SetGlRotation() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  SetIdentity(scene->eyeMatrix);
  scene->eyeMatrix[14] = -scene->eyeDistance;
}

// Half the extent divided by the zoom gives the half width and height: extents 200 by 100 give 100
// and 50 at zoom 1, and 50 and 25 at zoom 2. The matrix mode is GL_MODELVIEW on return, which the
// matrix pushes in DrawGlScene rely on.
void SetGlProjection() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  double hw = scene->extentX / (2.0 * scene->zoom);
  double hh = scene->extentY / (2.0 * scene->zoom);
  if (scene->stereo) {
    hw *= 2.0;
    hh *= 2.0;
  }
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (!scene->perspective) {
    glOrtho(-hw, hw, -hh, hh, scene->nearPlane, scene->farPlane);
  } else {
    // The full vertical angle, 2 * atan(hh), in whole tenths of a degree. A half height of 1 gives
    // 900, or 90 degrees; 0.1 gives 114, or 11.4 degrees. The limits keep it between 1 and 150
    // degrees, so a half height of 50 (1777) is cut to 150 degrees.
    int tenths = static_cast<int>(std::atan(hh) * 3600.0 / kScenePi);
    tenths = std::clamp(tenths, 10, 1500);
    // A view of no height has no aspect: keep it square rather than divide by zero.
    const double aspect = hh > 0.0 ? hw / hh : 1.0;
    gluPerspective(tenths / 10.0, aspect, scene->nearPlane, scene->farPlane);
  }
  glMatrixMode(static_cast<GLenum>(mode));
  glMatrixMode(GL_MODELVIEW);
  // Kept after the stereo doubling. DrawGlScene takes the eye shift from it, so the projection has
  // to be set first.
  GlRenderer().projectionHalfWidth = hw;
}

void LoadGlIdentity() { glLoadIdentity(); }

// An index from 1 to 12 takes its colour from the table. Anything else, such as the -1 set by
// InitGlScene, uses the record's own clear colour.
void ClearGlBackground() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  if (scene->backgroundIndex >= 1 && scene->backgroundIndex <= 12) {
    const float* c = GetGlColorTable()[scene->backgroundIndex];
    glClearColor(c[0], c[1], c[2], c[3]);
  } else {
    glClearColor(scene->clearColor[0], scene->clearColor[1], scene->clearColor[2], scene->clearColor[3]);
  }
  glClear(GL_COLOR_BUFFER_BIT);
}

void ClearGlDepth() {
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
}

// Call this while the modelview matrix is the identity, before the eye and model matrices are
// multiplied in. The light then stays fixed to the viewer and does not turn with the molecule.
void ApplyGlLight() {
  if (GlRenderer().lightList != 0) glCallList(GlRenderer().lightList);
  glEnable(GL_LIGHT0);
}

// Opens a list and leaves it open, so the caller has to end it with glEndList. On an early return
// no list is open. The slot is slotCount, held within the slots that exist.
void BeginSceneListOfKind(int kind) {
  GlScene* scene = GetGlScene();
  if (scene == nullptr || kind < 0 || kind >= kSceneListKinds) return;
  const int slot = std::clamp(scene->slotCount, 0, kSceneSlots - 1);
  int32_t& name = scene->lists[slot][kind];
  // A number is used again while GL still knows it, and compiling replaces its contents. A number
  // GL does not know, as after a change of context, is exchanged for a new one.
  if (name == 0 || !glIsList(static_cast<GLuint>(name))) name = static_cast<int32_t>(glGenLists(1));
  glNewList(static_cast<GLuint>(name), GL_COMPILE);
  scene->listOpen[slot][kind] = 1;
  SetCurrentListKind(kind);
}

void BeginSceneList(int resting) {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  // Newly compiled atoms start from an unrotated slot. The index is clamped as in
  // BeginSceneListOfKind, so the matrix and the list belong to the same slot.
  SetIdentity(scene->modelMatrix[std::clamp(scene->slotCount, 0, kSceneSlots - 1)]);
  BeginSceneListOfKind(resting ? kRestingMoleculeList : kMovingMoleculeList);
}

void BeginLabelList() { BeginSceneListOfKind(kLabelList); }

void DeleteGlList(uint32_t list) {
  if (list != 0 && glIsList(list)) glDeleteLists(list, 1);
}

void SetGlColor(int colorIndex) {
  if (colorIndex < 0 || colorIndex >= kGlColorCount) return;
  glColor4fv(GetGlColorTable()[colorIndex]);
}

uint32_t GetMaterialList(int colorIndex) {
  return colorIndex >= 0 && colorIndex < kMaterialCount ? GlRenderer().materialLists[colorIndex] : 0;
}
// Starts again from the built-in material and replaces just the ambient part; diffuse, specular
// and shininess stay as in the table. Indices below 8 are refused. The list number may change, so
// fetch it again through GetMaterialList.
void RecompileUserColorMaterial(int colorIndex, const float rgb[3]) {
  GlRendererState& r = GlRenderer();
  if (!r.resourcesMade || colorIndex < 8 || colorIndex >= kMaterialCount) return;
  Material m = kMaterials[colorIndex];
  for (int k = 0; k < 3; ++k) m.ambient[k] = rgb[k];
  if (r.materialLists[colorIndex] != 0) glDeleteLists(r.materialLists[colorIndex], 1);
  r.materialLists[colorIndex] = CompileMaterial(m, GL_FRONT_AND_BACK);
}

uint32_t GetFrontGreyMaterialList() { return GlRenderer().frontGreyList; }
uint32_t GetRibbonYellowMaterialList() { return GlRenderer().ribbonYellowList; }

// Draws a frame from the compiled lists. The identity is loaded first because the light is placed
// under it, and each slot then adds its matrices between a push and a pop.
void DrawGlScene() {
  GlScene* scene = GetGlScene();
  if (scene == nullptr) return;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  SetGlProjection();
  if (scene->stereo) {
    // Uses the half width that SetGlProjection has just stored. The eyes are shifted in
    // perspective alone; an orthographic view gets two equal pictures. An extent of 639 gives a
    // viewport shift of 127.
    scene->stereoShift = scene->perspective ? 10.0 * GlRenderer().projectionHalfWidth : 0.0;
    scene->stereoViewportShift = static_cast<int16_t>(scene->extentX / 5);
  }
  ClearGlBackground();
  ClearGlDepth();
  glPushAttrib(GL_LIGHTING_BIT);
  const int slots = std::clamp(scene->slotCount, 0, kSceneSlots);
  if (!scene->stereo) {
    ApplyGlLight();
    const bool hidden = SurfaceHidesMolecule();
    const int32_t rendering = software_renderer::IsosurfaceRendering();
    for (int i = 0; i < slots; ++i) {
      glPushMatrix();
      glPushAttrib(GL_LIGHTING_BIT);
      // GL applies the last multiplied matrix first: a point is turned by the model matrix and
      // then moved away by the eye matrix. Swapping the two lines would swing the model around the
      // viewer.
      glMultMatrixf(scene->eyeMatrix);
      glMultMatrixf(scene->modelMatrix[i]);
      // A hiding surface also takes away the labels, dots and backbone, while dontShowAtoms drops
      // the molecule list alone.
      if (!hidden) {
        if (!GetDisplayState().dontShowAtoms) CallSlotLists(*scene, i);
        CallListIfAny(scene->lists[i][kLabelList]);
        CallListIfAny(scene->lists[i][kDotList]);
        CallListIfAny(scene->lists[i][kBackboneList]);
      }
      glPopAttrib();
      glPopMatrix();
      // Runs after the pop, so DrawMeshes starts from the identity matrix and not from the slot's.
      // Renderings 1 to 3 get no mesh call here.
      if (rendering < 1 || rendering > 3) DrawMeshes(i);
    }
  } else {
    glPushAttrib(GL_VIEWPORT_BIT);
    for (int eye = 0; eye < 2; ++eye) {
      const int sign = eye == 0 ? -1 : 1;
      // Eye 0 has its viewport moved left and its scene moved by +stereoShift; eye 1 has both the
      // other way round. With a shift of 127 the viewports start at -127 and 127.
      glViewport(sign * scene->stereoViewportShift, 0, scene->extentX + 1, scene->extentY + 1);
      // The two viewports overlap in the middle: each eye starts from a
      // clear depth buffer.
      ApplyGlLight();
      ClearGlDepth();
      for (int i = 0; i < slots; ++i) {
        glPushMatrix();
        if (eye == 0) glPushAttrib(GL_LIGHTING_BIT);
        glTranslated(-sign * scene->stereoShift, 0, 0);
        DrawMeshes(i);
        glMultMatrixf(scene->eyeMatrix);
        glMultMatrixf(scene->modelMatrix[i]);
        CallSlotLists(*scene, i);
        CallListIfAny(scene->lists[i][kLabelList]);
        CallListIfAny(scene->lists[i][kDotList]);
        CallListIfAny(scene->lists[i][kBackboneList]);
        if (eye == 0) glPopAttrib();
        glPopMatrix();
      }
    }
    glPopAttrib();
  }
  glPopAttrib();
  glFlush();
}

int32_t CountFlaggedAtoms(const NamedSelection* list) {
  if (list == nullptr || list->atoms == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->atoms[i] != nullptr && (list->atoms[i]->flags & kAtomMark) != 0) ++count;
  return count;
}

double GetProjectionHalfWidth() { return GlRenderer().projectionHalfWidth; }

// Stores the factors and rebuilds nothing. Lists already compiled keep their slices until the
// slice counts and primitives are made again.
void SetDetailFactors(double moving, double resting) {
  GlRenderer().movingDetail = std::clamp(moving, 0.0, 2.0);
  GlRenderer().restingDetail = std::clamp(resting, 0.0, 2.0);
}

// Makes no GL calls, so it works without a context. With resourcesMade false again, the next
// InitGlScene compiles the materials and the light anew.
void ResetGlRenderer() {
  FreeGlScene();
  GlRenderer() = GlRendererState{};
  SetCurrentListKind(-1);
}

}  // namespace view
