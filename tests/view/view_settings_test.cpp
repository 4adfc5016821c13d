// The view's own settings: user colours and names, tubes radius, closed helix
// cylinders, van der Waals scaling and shading rings, applied from a settings
// record and collected back; values that cannot be right are passed over.
#include <gtest/gtest.h>

#include "command/settings_record.h"
#include "softrender/pen_palette.h"
#include "softrender/shading_palette.h"
#include "view/display_dialogs.h"
#include "view/gl_backbone_helpers.h"
#include "view/rendering_options.h"
#include "view/rendering_sheet.h"
#include "view/view_fixture.h"
#include "view/view_settings.h"

namespace {

class ViewSettingsTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    rings_ = GetCpkNumberOfRings();
  }
  void TearDown() override {
    SetCpkNumberOfRings(rings_);
    ResetDisplayDialogs();
    ResetRenderingOptions();
    ResetRenderingSheet();
    GetBackboneDrawSettings() = BackboneDrawSettings{};
    SetGlColorTableEntry(9, 1.0f, 1.0f, 0.0f);
    ViewTest::TearDown();
  }
  static SettingsRecord Record(std::initializer_list<std::pair<const char*, std::string>> texts) {
    SettingsRecord record;
    for (const auto& [name, text] : texts) {
      const SettingsField* field = FindSettingsField(name);
      EXPECT_NE(field, nullptr) << name;
      if (field != nullptr) EXPECT_TRUE(DecodeSettingText(&record, *field, text)) << name;
    }
    return record;
  }
  int rings_ = 0;
};

TEST_F(ViewSettingsTest, StoredValuesReachTheViewAndComeBack) {
  ApplyViewSettings(Record({{"User2Color", "10 20 30"},
                            {"User2Text", "Teal"},
                            {"TubesRadius", "0.5"},
                            {"BallsVDWScaling", "Yes"},
                            {"HelixCylindersClosed", "No"},
                            {"CPKNumberOfRings", "7"}}),
                    false);
  EXPECT_NEAR(GetGlColorTable()[9][1], 20 / 255.0f, 1e-6);
  EXPECT_EQ(GetUserColorName(1), "Teal");
  EXPECT_EQ(GetRenderingOptions().tubesRadius, 0.5);
  EXPECT_TRUE(GetRenderingOptions().ballsVdwScaling);
  EXPECT_FALSE(GetBackboneDrawSettings().closeHelixCylinders);
  EXPECT_EQ(GetCpkNumberOfRings(), 7);

  SettingsRecord collected;
  CollectViewSettings(collected);
  EXPECT_EQ(collected.GetText("User2Text"), "Teal");
  EXPECT_EQ(collected.GetText("User1Text"), "White");
  EXPECT_EQ(collected.GetDouble("TubesRadius"), 0.5);
  EXPECT_EQ(collected.GetInt("HelixCylindersClosed"), 0);
  EXPECT_EQ(collected.GetInt("CPKNumberOfRings"), 7);
}

TEST_F(ViewSettingsTest, ValuesThatCannotBeRightKeepTheCurrentOnes) {
  const float green = GetGlColorTable()[9][1];
  for (const char* colour : {"300 0 0", "1 2", "1 2 3 4", "red", "-1 0 0"}) {
    ApplyViewSettings(Record({{"User2Color", colour}}), false);
    EXPECT_EQ(GetGlColorTable()[9][1], green) << colour;
  }
  ApplyViewSettings(Record({{"User3Text", "A name far longer than sixteen letters"},
                            {"TubesRadius", "5"},
                            {"CPKNumberOfRings", "-3"}}),
                    false);
  EXPECT_EQ(GetUserColorName(2), "A name far longe");
  EXPECT_EQ(GetRenderingOptions().tubesRadius, 1.0);
  EXPECT_EQ(GetCpkNumberOfRings(), rings_);
}

}  // namespace
