// The OpenGL scene of the molecule view: the scene record's life, the fixed
// GL resources shared by all drawing (material lists by colour index, the
// light, the line stipple), the projection (orthographic or perspective,
// side-by-side stereo) and the drawing of the compiled lists on every paint.
//
// All calls need the view's GL context current. Matrices are passed to GL
// column-major; an AffineMatrix (rows = axes, row 3 = translation, points as
// row vectors) maps onto a GL matrix by writing its rows as columns.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "softrender/gl_scene_record.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr int kMaterialCount = 12;

// Renderer globals beside the record.
struct GlRendererState {
  double projectionHalfWidth = 0.0;
  double movingDetail = 1.0;
  double restingDetail = 1.0;
  bool resourcesMade = false;  // fonts, materials, light, primitives: once per run
  uint32_t materialLists[kMaterialCount] = {};
  uint32_t frontGreyList = 0;
  uint32_t ribbonYellowList = 0;
  uint32_t lightList = 0;
};
GlRendererState& GetGlRendererState();

void CreateGlScene();
void FreeGlScene();
void InitGlScene();
void BuildGlScene();

void SetGlDepthRange(double eyeDistance, double nearPlane, double farPlane);
void SetGlPerspective(int on);
void SetGlZoom(double zoom);
void SetGlStereo(int on);
void SetGlAtRest(int atRest);
void SetGlTextColor(int colorIndex);
void SetGlViewport(int16_t width, int16_t height);
void SetGlModelMatrix(const AffineMatrix& matrix, int slot);
void SetGlRotation();
void SetGlProjection();
void LoadGlIdentity();
void ClearGlBackground();
void ClearGlDepth();
void ApplyGlLight();
// Begin a list of the current slot (slotCount): the molecule lists (resting
// 0 or 1), the label list, or any kind (the dot and backbone passes use it).
void BeginSceneList(int resting);
void BeginLabelList();
void BeginSceneListOfKind(int kind);
void DeleteGlList(uint32_t list);
void SetGlColor(int colorIndex);
// The material list of a colour index 0-11 (0 for others), and the two extras.
uint32_t GetMaterialList(int colorIndex);
uint32_t GetFrontGreyMaterialList();
uint32_t GetRibbonYellowMaterialList();
// Compiles the material of user colour `colorIndex` (8-11) again with the
// ambient colour `rgb`, once the materials exist (a context is current).
void RecompileUserColorMaterial(int colorIndex, const float rgb[3]);
void DrawGlScene();
// Member atoms of the named selection whose mark flag (0x8000) is set.
int32_t CountFlaggedAtoms(const NamedSelection* list);

double GetProjectionHalfWidth();
// The detail factors of the quality page (0 to 2).
void SetDetailFactors(double moving, double resting);

// Renderer globals and the scene record back to the start (tests; the GL
// objects die with their context).
void ResetGlRenderer();

}  // namespace view
