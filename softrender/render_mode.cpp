// Render mode of the OpenGL frame and the rendering defaults.
#include "softrender/render_mode.h"

#include "softrender/gl_scene_record.h"

namespace {

struct RenderModeState {
  RenderingSettings settings;
  int32_t lastLightBackground = 0;  // the light-background value last reported
  GlScene* scene = nullptr;
  int32_t currentListKind = -1;
};

RenderModeState& S() {
  static RenderModeState state;
  return state;
}

}  // namespace

GlScene* GetGlScene() { return S().scene; }
void SetGlSceneRecord(GlScene* scene) { S().scene = scene; }
int32_t GetCurrentListKind() { return S().currentListKind; }
void SetCurrentListKind(int32_t kind) { S().currentListKind = kind; }

RenderingSettings& GetRenderingSettings() { return S().settings; }
int32_t GetRenderMethod() { return S().settings.renderMethod; }
int32_t GetStickPixelWidth() { return S().settings.stickPixelWidth; }
int32_t GetViewFlags() { return S().settings.viewFlags; }

bool IsLightBackgroundIndex(int32_t index) { return index == 2 || index == 3 || index == 6 || index == 7; }

int SetRenderMode(int16_t mode) {
  RenderModeState& s = S();
  int32_t light = IsLightBackgroundIndex(mode) ? 1 : 0;
  if (s.scene != nullptr) {
    if (mode == s.scene->backgroundIndex) return 0;
    s.scene->backgroundIndex = mode;
    s.scene->listsValid = 0;
    s.scene->lightBackground = light;
  }
  if (light == s.lastLightBackground) return 0;
  s.lastLightBackground = light;
  return 1;
}

void ResetShadingDefaults() {
  RenderingSettings& r = S().settings;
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
  RenderModeState& s = S();
  s.settings = RenderingSettings{};
  s.lastLightBackground = 0;
  s.currentListKind = -1;
}
