// The software scene: a computed 3-D plot (an isosurface of a grid) drawn
// together with the molecule with GDI only, in painter's order. Everything
// is projected to the screen, the atoms are sorted by depth, and the plot
// geometry (wire-mesh segments or polygons) is interleaved with the atoms so
// that what lies farther away is drawn first.
//
// This header holds the one record of the software renderer, the table of
// the atoms it draws and the screen projection, and the frame entries.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

struct SoftPrimitive;
struct PlotPolygon;
struct PlotVertex;

// Atom styles of the scene.
inline constexpr int32_t kSoftAtomSticks = 1;
inline constexpr int32_t kSoftAtomBalls = 2;
inline constexpr int32_t kSoftAtomShadedBalls = 3;
inline constexpr int32_t kSoftAtomSpheres = 4;
inline constexpr int32_t kSoftAtomShadedSpheres = 5;
// Bond styles.
inline constexpr int32_t kSoftBondNone = 0;
inline constexpr int32_t kSoftBondLines = 1;
inline constexpr int32_t kSoftBondFlatCylinders = 2;
inline constexpr int32_t kSoftBondShadedCylinders = 3;

// SoftAtom flag bits.
inline constexpr uint32_t kSoftBondsDrawn = 0x1;
inline constexpr uint32_t kSoftAtomDrawn = 0x2;
inline constexpr uint32_t kSoftSelectionMarkDrawn = 0x8;

struct SoftAtom {
  int32_t index;
  AtomNode* node;
  Vector3 position;
  Vector3 screen;  // pixels with the centre added, and the depth
  double radius;
  double scaledRadius;
  double screenRadius;
  int32_t pixelRadius;
  int32_t pixelX, pixelY, pixelZ;
  uint8_t neighbourCount;
  int32_t neighbours[kMaxNeighbours];
  uint8_t bondOrders[kMaxNeighbours];
  uint32_t flags;
  uint32_t color;
};

struct SoftSceneContext {
  int32_t atomCount;
  SoftAtom* atoms;
  AffineMatrix viewMatrix;
  double screenScale;
  double zoom;
  double aspect;
  int32_t centreX, centreY;
  int32_t viewRect[4];  // left, top, right, bottom
  int32_t atomStyle;
  int32_t bondStyle;
  int32_t renderType;
  int32_t stickWidth;
  double cylinderRadius;
  uint32_t cylinderColor;
  int32_t showMultipleBonds;
  int32_t outlinePointLimit;
  int32_t arcPointLimit;
  double radiusScale;
  double overlapSearchDist2;
  const double* gridValues;
  const double* mappedValues;
  Vector3 gridOrigin;
  double gridStep;
  int32_t gridPointsX, gridPointsY, gridPointsZ;
  int32_t dirty;
  int32_t mapping;
  double isoValue;
  // The wire-mesh list.
  SoftPrimitive* primitiveMemory;
  int32_t* primitiveOrderMemory;
  int32_t primitiveCount, primitiveCapacity;
  int32_t primitiveCursor;
  SoftPrimitive* primitives;
  int32_t* primitiveOrder;
  // The polygon list and its vertex buffer.
  PlotPolygon* polygonMemory;
  PlotVertex* vertexMemory;
  int32_t* polygonOrderMemory;
  int32_t polygonCount, polygonCapacity, vertexCount, vertexCapacity;
  int32_t polygonCursor;
  PlotPolygon* polygons;
  PlotVertex* vertices;
  int32_t* polygonOrder;
};

// The one context of the program.
SoftSceneContext* GetSoftScene();

// Frame globals: the lobe colours, palette-relative drawing, the off-screen
// image, and the device context the frame draws into (null: the OpenGL
// window, drawn through 2-D OpenGL calls).
struct SoftFrameState {
  uint32_t positiveLobeColor = 0;
  uint32_t negativeLobeColor = 0;
  int32_t usePalette = 0;
  int32_t offscreenDib = 0;
  platform::gdi::Dc* sceneDc = nullptr;
  bool hasOffscreenBitmap = false;
};
SoftFrameState& GetSoftFrame();
// Colours drawn straight onto a palette device carry the palette flag.
bool IsDrawingOnPalette();

// ---- The atom table and the projection ----------------------------------------------

void BuildSoftAtomTable();
void FitSoftSceneToRect(SoftSceneContext* ctx);
void CopyViewToSoftScene();
void ApplySoftScreenScale(SoftSceneContext* ctx, int withDepth);
void RemoveSoftScreenScale(SoftSceneContext* ctx, int withDepth);
void PrepareSoftProjection(SoftSceneContext* ctx);
void ProjectSoftAtoms(SoftAtom* atoms, int32_t count, double radiusScale);
void ProjectSoftAtom(SoftAtom* atom);
Vector3 ProjectPointSoft(const Vector3& point);
double ScaleToScreen(double length);
void CopyAffineMatrix(AffineMatrix* dst, const AffineMatrix& src);
// The projection of the frame: matrix, scale (zoom x screenScale), centre.
double GetSoftProjectionScale();

// ---- What the view and the computations set ---------------------------------------------

// The styles the view sets before each frame (Sticks 1/1 with multiple bonds,
// Balls 2 or 3, Balls and Cylinders 2 or 3 for both, Overlapping Spheres 4
// or 5); the scene is marked dirty when the atom style changes.
void SetSoftSceneStyles(int32_t atomStyle, int32_t bondStyle, int32_t showMultipleBonds, double radiusScale);
void MarkSoftSceneDirty();

// The plotted grid handed over by the computations: values (x fastest),
// mapped values or null (not owned; they must outlive the frames that draw
// them), origin, step and point counts, the render type, the mapping switch
// and the isovalue. Marks the scene dirty.
struct SoftSceneGrid {
  const double* values = nullptr;
  const double* mappedValues = nullptr;
  Vector3 origin{0, 0, 0};
  double step = 0.0;
  int32_t pointsX = 0, pointsY = 0, pointsZ = 0;
};
void AttachGridToSoftScene(const SoftSceneGrid& grid, int32_t renderType, int32_t mapping, double isoValue);
// Forgets the grid (it is about to be freed).
void DetachGridFromSoftScene();

// ---- Frames --------------------------------------------------------------------------

// One frame of the scene into the DC; null draws the plot over the OpenGL
// window through 2-D OpenGL calls (the atoms are the OpenGL view's then).
void DrawSoftwareScene(platform::gdi::Dc* dc);
// The whole molecule in the plain overlapping-spheres style (printing).
void DrawSoftwareSceneSpheres(platform::gdi::Dc& dc);

// The lists freed and the context, atom table and frame state back to the
// start (tests, teardown).
void ResetSoftScene();

}  // namespace softrender
