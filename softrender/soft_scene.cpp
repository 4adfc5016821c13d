// The software scene's context, its atom table and the screen projection.
#include "softrender/soft_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/tree_walker.h"
#include "core/view_matrix.h"
#include "softrender/pen_palette.h"
#include "softrender/render_mode.h"
#include "softrender/scene_lists.h"
#include "softrender/soft_rounding.h"

namespace softrender {

namespace {

// Holds the one software scene, made of its context, frame state and projection, and turns the
// atoms of the workspace tree into a flat table with pixel positions. BuildSoftAtomTable fills the
// table, while the view functions set zoom, scale, centre and view matrix in the context.
// PrepareSoftProjection then takes a snapshot of those values, and the projecting functions read
// only the snapshot, so it must be renewed after a view change. Changes to the atoms, the grid or
// the atom style raise the dirty flag.
constexpr uint32_t kCylinderGrey = 0xC0C0C0;

// The projection is kept apart from ctx.viewMatrix, so scaling that matrix or undoing it does not
// disturb a prepared frame. A tableSize of -1 means no table and differs from any real count,
// which forces an allocation.
struct SceneModule {
  SoftSceneContext ctx{};
  SoftFrameState frame;
  int32_t tableSize = -1;  // atoms the table was allocated for
  // The projection of the frame.
  AffineMatrix projection{};
  double scale = 1.0;
  int32_t centreX = 0, centreY = 0;
};

SceneModule& Scene() {
  static SceneModule module;
  return module;
}

// Overwrites the list and atom pointers without freeing them, so their memory must be released
// first, as ResetSoftScene does. The scales start at 1 because zero would collapse the projection.
void InitialiseContext(SoftSceneContext* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->zoom = 1.0;
  ctx->aspect = 1.0;
  ctx->screenScale = 1.0;
  ctx->radiusScale = 1.0;
  ctx->atomStyle = kSoftAtomSticks;
  ctx->bondStyle = kSoftBondLines;
  ctx->outlinePointLimit = 83;
  ctx->arcPointLimit = 51;
  ctx->cylinderColor = kCylinderGrey;
  SetIdentityMatrix(&ctx->viewMatrix);
}

bool& Initialised() {
  static bool done = false;
  return done;
}

}  // namespace

// Fills in the defaults on the first call, so code should reach the context through here and not
// through Scene().ctx.
SoftSceneContext* GetSoftScene() {
  if (!Initialised()) {
    InitialiseContext(&Scene().ctx);
    Initialised() = true;
  }
  return &Scene().ctx;
}

SoftFrameState& GetSoftFrame() { return Scene().frame; }

// Palette colours apply only when drawing straight to the device, not into an offscreen bitmap.
bool IsDrawingOnPalette() { return Scene().frame.usePalette != 0 && Scene().frame.offscreenDib == 0; }

// Walks the tree once to count and once to fill, then links neighbours in a third loop, because a
// neighbour may come later in the walk than the atom that names it. The block is reused while the
// count stays the same, but its entries are always rewritten.
void BuildSoftAtomTable() {
  SoftSceneContext* ctx = GetSoftScene();
  ErrorFrame frame;
  try {
    // The atoms of the workspace, counted by the walk that fills the table.
    int32_t n = 0;
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (NextWalkNode(&w) != nullptr) ++n;
    if (n != Scene().tableSize) {
      FreeMemory(ctx->atoms);
      // Pointer, size and count are cleared before allocating, so a failed allocation leaves an
      // empty table and not a freed pointer.
      ctx->atoms = nullptr;
      Scene().tableSize = -1;
      ctx->atomCount = 0;
      ctx->atoms = static_cast<SoftAtom*>(AllocateMemory(static_cast<size_t>(n) * sizeof(SoftAtom)));
      Scene().tableSize = n;
    }
    ctx->atomCount = n;
    int32_t i = 0;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      if (i >= n) break;
      auto* atom = static_cast<AtomNode*>(node);
      SoftAtom& a = ctx->atoms[i];
      std::memset(&a, 0, sizeof a);
      a.index = i;
      // Lends walkLevel to the table index, which lets the linking loop find a neighbour's entry
      // without a search.
      atom->walkLevel = i;
      a.node = atom;
      a.neighbourCount = static_cast<uint8_t>(std::clamp<int>(atom->neighbourCount, 0, kMaxNeighbours));
      a.position = {atom->point.x, atom->point.y, atom->point.z};
      a.radius = GetElementRadius(atom->element);
      a.color = ColorIndexToRgb(GetAtomColour(atom, true));
      ++i;
    }
    ctx->atomCount = i;
    for (int32_t k = 0; k < ctx->atomCount; ++k) {
      SoftAtom& a = ctx->atoms[k];
      for (int b = 0; b < a.neighbourCount; ++b) {
        const AtomNode* other = a.node->neighbours[b];
        const int32_t index = other != nullptr ? other->walkLevel : -1;
        // An atom outside this walk may carry an old walkLevel, so the entry must point back to
        // the same node. If it holds 5 but entry 5 belongs to another atom, the link becomes -1.
        a.neighbours[b] = index >= 0 && index < ctx->atomCount && ctx->atoms[index].node == other ? index : -1;
        a.bondOrders[b] = a.node->bondOrders[b];
      }
    }
    const RenderingSettings& r = GetRenderingSettings();
    ctx->stickWidth = r.stickPixelWidth;
    ctx->cylinderRadius = r.ballsCylindersRadius * kCylinderRatio * r.cylindersRadius;
    ctx->cylinderColor = kCylinderGrey;
    ctx->dirty = 1;
  } catch (const NumberedError&) {
  }
  // Reached after success and after a caught NumberedError alike, so the frame is popped in both
  // cases.
  PopErrorFrame(0);
}

// Half the shorter side becomes the scale, with the width corrected by the aspect: 800 by 600 at
// aspect 1 gives 300. An empty rectangle leaves the old scale and centre in place.
void FitSoftSceneToRect(SoftSceneContext* ctx) {
  const int32_t width = ctx->viewRect[2] - ctx->viewRect[0];
  const int32_t height = ctx->viewRect[3] - ctx->viewRect[1];
  if (width <= 0 || height <= 0) return;
  ctx->screenScale = std::min(width * ctx->aspect, static_cast<double>(height)) / 2.0;
  ctx->centreX = static_cast<int32_t>(std::floor((ctx->viewRect[0] + static_cast<double>(ctx->viewRect[2])) / 2.0));
  ctx->centreY = static_cast<int32_t>(std::floor((ctx->viewRect[1] + static_cast<double>(ctx->viewRect[3])) / 2.0));
}

void CopyViewToSoftScene() {
  SoftSceneContext* ctx = GetSoftScene();
  const double zoom = GetZoomFactor();
  ctx->zoom = zoom;
  // Divides the zoom out because the projection multiplies it back in: a screen scale of 200 at
  // zoom 2 is stored as 100, and zoom * screenScale is 200 again.
  ctx->screenScale = zoom != 0.0 ? GetScreenScale() / zoom / (IsPerspectiveMode() ? 40.0 : 1.0) : GetScreenScale();
  ctx->aspect = GetViewAspect();
  const ViewRect& r = GetViewRect();
  ctx->viewRect[0] = r.left;
  ctx->viewRect[1] = r.top;
  ctx->viewRect[2] = r.right;
  ctx->viewRect[3] = r.bottom;
}

// The y factor is negative because device y grows downwards. Without depth scaling, z only changes
// sign.
void ApplySoftScreenScale(SoftSceneContext* ctx, int withDepth) {
  const double s = ctx->zoom * ctx->screenScale;
  ScaleAffineMatrix(s, -s / ctx->aspect, withDepth != 0 ? -s : -1.0, &ctx->viewMatrix);
}

// Undoes ApplySoftScreenScale, provided zoom, screenScale, aspect and withDepth are the same as in
// that call. A zero scale has no inverse, so the matrix is then left alone.
void RemoveSoftScreenScale(SoftSceneContext* ctx, int withDepth) {
  const double s = ctx->zoom * ctx->screenScale;
  if (s == 0.0) return;
  ScaleAffineMatrix(1.0 / s, -ctx->aspect / s, withDepth != 0 ? -1.0 / s : -1.0, &ctx->viewMatrix);
}

void PrepareSoftProjection(SoftSceneContext* ctx) {
  CopyAffineMatrix(&Scene().projection, ctx->viewMatrix);
  Scene().scale = ctx->zoom * ctx->screenScale;
  Scene().centreX = ctx->centreX;
  Scene().centreY = ctx->centreY;
}

double GetSoftProjectionScale() { return Scene().scale; }

Vector3 ProjectPointSoft(const Vector3& point) {
  Vector3 v = point;
  TransformPoint(&v, Scene().projection);
  // The division comes before the centre is added, so perspective shrinks towards the middle of
  // the view and not towards the device origin. A depth of 0 skips it.
  if (IsPerspectiveMode() && v.z != 0.0) {
    v.x /= v.z;
    v.y /= v.z;
  }
  v.x += Scene().centreX;
  v.y += Scene().centreY;
  return v;
}

// Needs PrepareSoftProjection first. A radius of 1.5 with radiusScale 0.5 and a projection scale
// of 40 becomes 0.75 in model units and 30 in pixels.
void ProjectSoftAtoms(SoftAtom* atoms, int32_t count, double radiusScale) {
  for (int32_t i = 0; i < count; ++i) {
    SoftAtom& a = atoms[i];
    a.scaledRadius = radiusScale * a.radius;
    a.screenRadius = a.scaledRadius * Scene().scale;
    a.pixelRadius = RoundHalfAway(a.screenRadius);
    ProjectSoftAtom(&a);
  }
}

void ProjectSoftAtom(SoftAtom* atom) {
  Vector3 v = atom->position;
  TransformPoint(&v, Scene().projection);
  v.x += Scene().centreX;
  v.y += Scene().centreY;
  atom->pixelX = RoundToDevice(v.x);
  atom->pixelY = RoundToDevice(v.y);
  atom->pixelZ = RoundToDevice(v.z);
  // Holds the rounded pixel values as doubles, so geometry computed from screen agrees with what
  // is drawn at pixelX and pixelY.
  atom->screen = {static_cast<double>(atom->pixelX), static_cast<double>(atom->pixelY),
                  static_cast<double>(atom->pixelZ)};
}

double ScaleToScreen(double length) { return length * Scene().scale; }

void CopyAffineMatrix(AffineMatrix* dst, const AffineMatrix& src) { std::memcpy(dst, &src, sizeof *dst); }

// Only a changed atom style raises the dirty flag; the other values are stored without it.
void SetSoftSceneStyles(int32_t atomStyle, int32_t bondStyle, int32_t showMultipleBonds, double radiusScale) {
  SoftSceneContext* ctx = GetSoftScene();
  if (ctx->atomStyle != atomStyle) ctx->dirty = 1;
  ctx->atomStyle = atomStyle;
  ctx->bondStyle = bondStyle;
  ctx->showMultipleBonds = showMultipleBonds;
  ctx->radiusScale = radiusScale;
}

void MarkSoftSceneDirty() { GetSoftScene()->dirty = 1; }

// Keeps the pointers to the grid values and does not copy them, so the arrays must stay alive
// until DetachGridFromSoftScene. Mapping is turned on only if mapped values were supplied.
void AttachGridToSoftScene(const SoftSceneGrid& grid, int32_t renderType, int32_t mapping, double isoValue) {
  SoftSceneContext* ctx = GetSoftScene();
  ctx->gridValues = grid.values;
  ctx->mappedValues = grid.mappedValues;
  ctx->gridOrigin = grid.origin;
  ctx->gridStep = grid.step;
  ctx->gridPointsX = grid.pointsX;
  ctx->gridPointsY = grid.pointsY;
  ctx->gridPointsZ = grid.pointsZ;
  ctx->renderType = renderType;
  ctx->mapping = mapping != 0 && grid.mappedValues != nullptr ? 1 : 0;
  ctx->isoValue = isoValue;
  ctx->dirty = 1;
}

void DetachGridFromSoftScene() {
  SoftSceneContext* ctx = GetSoftScene();
  ctx->gridValues = nullptr;
  ctx->mappedValues = nullptr;
  ctx->gridPointsX = ctx->gridPointsY = ctx->gridPointsZ = 0;
  ctx->mapping = 0;
  FreeWireMeshList(ctx);
  FreePolygonLists(ctx);
  ctx->dirty = 1;
}

// The lists and the atom table are freed before InitialiseContext wipes their pointers. Setting
// tableSize to -1 makes the next build allocate, even for the same number of atoms.
void ResetSoftScene() {
  SoftSceneContext* ctx = GetSoftScene();
  FreeWireMeshList(ctx);
  FreePolygonLists(ctx);
  FreeMemory(ctx->atoms);
  InitialiseContext(ctx);
  Scene().frame = SoftFrameState{};
  Scene().tableSize = -1;
  SetIdentityMatrix(&Scene().projection);
  Scene().scale = 1.0;
  Scene().centreX = Scene().centreY = 0;
  ResetStoredValueRange();
}

}  // namespace softrender
