/*
 * Carries a handful of view settings between the settings record and the live view state. A
 * registered owner object forwards the record's two calls: collecting copies live values out,
 * applying reads each known field, checks it where it has a range and hands it to the state it
 * belongs to. A field that is absent or fails its check leaves the current value alone, so one bad
 * entry does not stop the others.
 */
#include "view/view_settings.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "command/settings_record.h"
#include "softrender/pen_palette.h"
#include "softrender/shading_palette.h"
#include "view/display_dialogs.h"
#include "view/gl_scene.h"
#include "view/rendering_options.h"
#include "view/rendering_sheet.h"

namespace view {

namespace {

constexpr int kUserColourCount = 4;
constexpr int kFirstUserColour = 8;
constexpr size_t kUserNameLimit = 16;  // what the User Colors dialog lets the user type
constexpr int kMostShadingRings = 32767;

// The index counts from 0 but the field names from 1: user 0 with "User" and "Text" gives
// "User1Text".
std::string FieldName(const char* stem, int user, const char* tail) {
  return stem + std::to_string(user + 1) + tail;
}

// "r g b" with three whole numbers 0-255 and nothing else; false otherwise.
bool ParseColour(const std::string& text, int rgb[3]) {
  int used = 0;
  // %n stores how many characters were read and does not count towards the result of 3. Comparing
  // it with the length rejects trailing text: "255 0 0 x" stops at 8 of 9 characters.
  if (std::sscanf(text.c_str(), "%d %d %d %n", &rgb[0], &rgb[1], &rgb[2], &used) != 3) return false;
  if (static_cast<size_t>(used) != text.size()) return false;
  for (int k = 0; k < 3; ++k)
    if (rgb[k] < 0 || rgb[k] > 255) return false;
  return true;
}

}  // namespace

void CollectViewSettings(SettingsRecord& record) {
  // The colours themselves are written back only as they were read: the
  // drawing's own table starts from other colours than the settings' defaults.
  for (int user = 0; user < kUserColourCount; ++user)
    record.SetText(FieldName("User", user, "Text").c_str(), GetUserColorName(user));
  const RenderingOptions& options = GetRenderingOptions();
  record.SetDouble("TubesRadius", options.tubesRadius);
  record.SetInt("BallsVDWScaling", options.ballsVdwScaling ? 1 : 0);
  record.SetInt("HelixCylindersClosed", GetRibbonFactors().helixClosed ? 1 : 0);
  record.SetInt("CPKNumberOfRings", GetCpkNumberOfRings());
}

void ApplyViewSettings(const SettingsRecord& record, bool /*fromSnapshot*/) {
  for (int user = 0; user < kUserColourCount; ++user) {
    const std::string colourField = FieldName("User", user, "Color");
    int rgb[3];
    if (record.IsKnown(colourField.c_str()) && ParseColour(record.GetText(colourField.c_str()), rgb)) {
      // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2. The table entry and the
      // material compiled from it are both given the new colour.
      const float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
      SetGlColorTableEntry(kFirstUserColour + user, colour[0], colour[1], colour[2]);
      RecompileUserColorMaterial(kFirstUserColour + user, colour);
    }
    const std::string nameField = FieldName("User", user, "Text");
    if (record.IsKnown(nameField.c_str())) {
      std::string name = record.GetText(nameField.c_str());
      if (!name.empty()) SetUserColorName(user, name.substr(0, kUserNameLimit));
    }
  }
  RenderingOptions& options = GetRenderingOptions();
  if (record.IsKnown("TubesRadius")) {
    const double radius = record.GetDouble("TubesRadius");
    // A radius that is zero, negative, not finite or above 2 keeps the present one.
    if (std::isfinite(radius) && radius > 0.0 && radius <= 2.0) options.tubesRadius = radius;
  }
  if (record.IsKnown("BallsVDWScaling")) options.ballsVdwScaling = record.GetInt("BallsVDWScaling") != 0;
  if (record.IsKnown("HelixCylindersClosed")) {
    GetRibbonFactors().helixClosed = record.GetInt("HelixCylindersClosed") != 0;
    PassRibbonFactorsToBackbone();
  }
  if (record.IsKnown("CPKNumberOfRings")) {
    const int32_t rings = record.GetInt("CPKNumberOfRings");
    if (rings >= 0 && rings <= kMostShadingRings) SetCpkNumberOfRings(rings);
  }
}

void InstallViewSettingsOwner() {
  class ViewSettingsOwner : public SettingsOwner {
   public:
    void Collect(SettingsRecord& record) override { CollectViewSettings(record); }
    void Apply(const SettingsRecord& record, bool fromSnapshot) override { ApplyViewSettings(record, fromSnapshot); }
  };
  // Static, so the registered pointer stays valid after this function returns.
  static ViewSettingsOwner owner;
  AddSettingsOwner(&owner);
}

}  // namespace view
