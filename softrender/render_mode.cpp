// Render mode of the OpenGL frame and the rendering defaults.
#include "softrender/render_mode.h"

#include "softrender/gl_scene_record.h"

namespace softrender {

namespace {

struct RenderModeState {
  RenderingSettings settings;
  int32_t lastLightBackground = 0;  // the light-background value last reported
  GlScene* scene = nullptr;
  int32_t currentListKind = -1;
};

RenderModeState& RenderModes() {
  static RenderModeState state;
  return state;
}

}  // namespace

GlScene* GetGlScene() { return RenderModes().scene; }
// Only the pointer is kept; nothing here frees the record, and ResetRenderingSettings leaves it
// set. Null is allowed and makes SetRenderMode skip the scene part.
void SetGlSceneRecord(GlScene* scene) { RenderModes().scene = scene; }
int32_t GetCurrentListKind() { return RenderModes().currentListKind; }
void SetCurrentListKind(int32_t kind) { RenderModes().currentListKind = kind; }

RenderingSettings& GetRenderingSettings() { return RenderModes().settings; }
int32_t GetRenderMethod() { return RenderModes().settings.renderMethod; }
int32_t GetStickPixelWidth() { return RenderModes().settings.stickPixelWidth; }
int32_t GetViewFlags() { return RenderModes().settings.viewFlags; }

bool IsLightBackgroundIndex(int32_t index) { return index == 2 || index == 3 || index == 6 || index == 7; }

// Going from background 0 to 2 marks the lists stale and returns 1. Going on from 2 to 3 marks
// them stale again but returns 0, since both are light.
int SetRenderMode(int16_t mode) {
  RenderModeState& s = RenderModes();
  int32_t light = IsLightBackgroundIndex(mode) ? 1 : 0;
  if (s.scene != nullptr) {
    // An unchanged index leaves before the light comparison, so the last reported value is not
    // renewed on this path.
    if (mode == s.scene->backgroundIndex) return 0;
    s.scene->backgroundIndex = mode;
    s.scene->listsValid = 0;
    s.scene->lightBackground = light;
  }
  if (light == s.lastLightBackground) return 0;
  s.lastLightBackground = light;
  return 1;
}

// Replaces the radii of the member initialisers and clears three switches, but keeps the method,
// stick width, view flags and highlight switches, which the snapshot copies as they stand. The
// radii are written out twice, so change both places together.
void ResetShadingDefaults() {
  RenderingSettings& r = RenderModes().settings;
  r.ballsCylindersRadius = 0.4;
  r.cylindersRadius = 0.7;
  r.ballsRadius = 1.0;
  r.colorCylindersByElement = 0;
  r.shadedBalls = 0;
  r.shadedCpk = 0;
  LastRenderingSnapshot& snap = r.lastRendering;
  snap.method = r.renderMethod;
  snap.stickWidth = r.stickPixelWidth;
  snap.viewFlags = r.viewFlags;
  snap.colorCylindersByElement = 0;
  snap.shadedBalls = 0;
  snap.shadedCpk = 0;
  snap.highlightedBalls = r.highlightedBalls;
  snap.highlightedCpk = r.highlightedCpk;
  snap.ballsCylindersRadius = 0.4;
  snap.cylindersRadius = 0.7;
  snap.ballsRadius = 1.0;
}

void ResetRenderingSettings() {
  RenderModeState& s = RenderModes();
  s.settings = RenderingSettings{};
  s.lastLightBackground = 0;
  s.currentListKind = -1;
}

}  // namespace softrender
