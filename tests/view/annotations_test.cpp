// The annotation layer: the operations on the set of annotations, the text
// escaping of the file format, the snapping of line ends, the measuring of
// texts and the drawing at known pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command/ui_helpers.h"
#include "core/view_matrix.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/metafile.h"
#include "softrender/pen_palette.h"
#include "view/annotation_tools.h"
#include "view/annotations.h"
#include "view/view_fixture.h"

namespace {

namespace gdi = platform::gdi;

class AnnotationTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetAnnotations();
    ResetKvnRecords();
    RegisterAnnotations();
    SetViewport({0, 0, 400, 300}, 1.0, false);
  }
  void TearDown() override {
    ResetAnnotations();
    ResetKvnRecords();
    ViewTest::TearDown();
  }

  static AnnotationNode* Shape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind, bool selected = false) {
    AnnotationNode* a = NewShapeAnnotation(x1, y1, x2, y2, kind);
    if (selected) a->flags |= kAnnotationSelected;
    AppendToWorkspace(a);
    return a;
  }
  static AnnotationNode* Text(const char* text, int32_t x, int32_t y, int32_t points) {
    AnnotationNode* a = NewTextAnnotation(text);
    a->x1 = x;
    a->y1 = y;
    a->x2 = x + 40;
    a->y2 = y + 20;
    a->penStyle = points;
    gdi::LogFont font;
    font.faceName = "DejaVu Sans";
    a->font = AnnotationFontOf(font);
    a->colour = 0xFFFFFF;
    AppendToWorkspace(a);
    return a;
  }
  // The selected flags in drawing order, as a string of 0 and 1.
  static std::string Selection() {
    std::string out;
    for (AnnotationNode* a : ListAnnotations()) out += (a->flags & kAnnotationSelected) ? '1' : '0';
    return out;
  }
};

TEST_F(AnnotationTest, ShapesOrderTheirPointsByKind) {
  struct Case {
    int32_t kind, fx, fy, sx, sy;
    int32_t x1, y1, x2, y2;
  };
  const Case cases[] = {
      {kAnnotationRectangle, 100, 80, 40, 20, 40, 20, 100, 80},
      {kAnnotationRectangle, 100, 20, 40, 80, 40, 20, 100, 80},
      {kAnnotationEllipse, 100, 100, 60, 130, 100, 100, 140, 130},
      {kAnnotationEllipse, 100, 100, 60, 70, 100, 100, 140, 130},
      {kAnnotationLine, 100, 80, 40, 20, 100, 80, 40, 20},
  };
  for (const Case& c : cases) {
    AnnotationNode* a = NewShapeAnnotation(c.fx, c.fy, c.sx, c.sy, c.kind);
    EXPECT_EQ(a->x1, c.x1) << c.kind;
    EXPECT_EQ(a->y1, c.y1) << c.kind;
    EXPECT_EQ(a->x2, c.x2) << c.kind;
    EXPECT_EQ(a->y2, c.y2) << c.kind;
    FreeNode(a);
  }
}

TEST_F(AnnotationTest, EscapingRoundTripsLineBreaksAndKeepsOtherBackslashes) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {{"ab\r\ncd", "ab\\ncd"}, {"a\\tb", "a\\tb"}, {"\r\n\r\n", "\\n\\n"}, {"end\\", "end\\"}};
  for (const Case& c : cases) {
    char escaped[64];
    EscapeAnnotationText(escaped, sizeof escaped, c.text);
    EXPECT_STREQ(escaped, c.escaped);
    UnescapeAnnotationText(escaped);
    EXPECT_STREQ(escaped, c.text);
  }
}

TEST_F(AnnotationTest, SelectNextAndPreviousWrapAround) {
  for (int i = 0; i < 3; ++i) Shape(10 * i, 0, 10 * i + 5, 5, kAnnotationLine);
  SelectPreviousAnnotation();  // none selected: the last
  EXPECT_EQ(Selection(), "001");
  SelectNextAnnotation();  // from the last to the first
  EXPECT_EQ(Selection(), "100");
  SelectPreviousAnnotation();  // from the first to the last
  EXPECT_EQ(Selection(), "001");
  SelectPreviousAnnotation();
  EXPECT_EQ(Selection(), "010");
  SelectAllAnnotations();
  EXPECT_EQ(CountSelectedAnnotations(), 3);
}

TEST_F(AnnotationTest, SelectNextWithNothingSelectedChangesNothing) {
  Shape(0, 0, 5, 5, kAnnotationLine);
  SelectNextAnnotation();
  EXPECT_EQ(Selection(), "0");
}

TEST_F(AnnotationTest, MovingExchangesContentsAndTheSelectionFollows) {
  AnnotationNode* first = Shape(1, 1, 2, 2, kAnnotationLine);
  AnnotationNode* second = Shape(5, 5, 9, 9, kAnnotationRectangle, true);
  MoveAnnotationBackward();
  EXPECT_EQ(first->kind, kAnnotationRectangle);
  EXPECT_EQ(first->x2, 9);
  EXPECT_EQ(second->kind, kAnnotationLine);
  EXPECT_EQ(Selection(), "10");
  MoveAnnotationBackward();  // already first
  EXPECT_EQ(Selection(), "10");
  MoveAnnotationForward();
  MoveAnnotationForward();  // already last
  EXPECT_EQ(Selection(), "01");
  EXPECT_EQ(second->kind, kAnnotationRectangle);
}

TEST_F(AnnotationTest, DeletingFreesSelectedOrAll) {
  Shape(1, 1, 2, 2, kAnnotationLine, true);
  Shape(1, 1, 2, 2, kAnnotationEllipse);
  Shape(1, 1, 2, 2, kAnnotationLine, true);
  DeleteSelectedAnnotations();
  ASSERT_EQ(CountAnnotations(), 1);
  EXPECT_EQ(ListAnnotations()[0]->kind, kAnnotationEllipse);
  DeleteAllAnnotations();
  EXPECT_EQ(CountAnnotations(), 0);
}

TEST_F(AnnotationTest, ZoomScalesSelectedShapesAboutTheirCentres) {
  AnnotationNode* box = Shape(100, 100, 120, 140, kAnnotationRectangle, true);
  AnnotationNode* ellipse = Shape(50, 50, 60, 70, kAnnotationEllipse, true);
  ScaleAnnotationsForZoom(2.0);
  EXPECT_EQ(box->x1, 90);
  EXPECT_EQ(box->y1, 80);
  EXPECT_EQ(box->x2, 130);
  EXPECT_EQ(box->y2, 160);
  EXPECT_EQ(ellipse->x1, 50);
  EXPECT_EQ(ellipse->y1, 50);
  EXPECT_EQ(ellipse->x2, 70);
  EXPECT_EQ(ellipse->y2, 90);
}

TEST_F(AnnotationTest, ZoomStopsAtTheSizeLimits) {
  AnnotationNode* far = Shape(4900, 10, 5102, 20, kAnnotationRectangle, true);  // centre x 5001
  AnnotationNode* after = Shape(10, 10, 20, 20, kAnnotationRectangle, true);
  ScaleAnnotationsForZoom(1.5);
  EXPECT_EQ(far->x2, 5102);
  EXPECT_EQ(after->x2, 20);  // the later ones stay too
  ScaleAnnotationsForZoom(0.5);
  EXPECT_EQ(far->x2, 5052);
  EXPECT_EQ(after->x2, 18);
}

TEST_F(AnnotationTest, ZoomRefusesTextsButScalesTheShapes) {
  AnnotationNode* text = Text("Hi", 10, 10, 12);
  text->flags |= kAnnotationSelected;
  AnnotationNode* box = Shape(100, 100, 120, 140, kAnnotationRectangle, true);
  ScaleAnnotationsForZoom(2.0);
  EXPECT_EQ(text->x2, 50);
  EXPECT_EQ(box->x2, 130);
}

TEST_F(AnnotationTest, LineEndsSnapOnlyStrictlyInsideTheTolerance) {
  Shape(100, 100, 200, 100, kAnnotationLine);
  Shape(103, 100, 300, 300, kAnnotationLine);
  struct Case {
    int32_t x, y, tolerance, snappedX, snappedY;
  };
  const Case cases[] = {
      {101, 102, 5, 100, 100},  // nearer the first line's end than the second's
      {198, 101, 5, 200, 100},
      {205, 100, 5, 205, 100},  // exactly at the tolerance: stays
      {50, 50, 5, 50, 50},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    SnapAnnotationPoint(&x, &y, c.tolerance);
    EXPECT_EQ(x, c.snappedX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.snappedY) << c.x << "," << c.y;
  }
}

TEST_F(AnnotationTest, MeasuringTakesTheLongestLineAndEveryLinesHeight) {
  gdi::DcHandle dc = gdi::CreateImageDc(10, 10);
  gdi::FontHandle font = gdi::CreateFont(-16, "DejaVu Sans");
  gdi::SelectObject(*dc, font);
  gdi::Size one{}, longer{};
  gdi::GetTextExtentPoint32(*dc, "ab", &one);
  gdi::GetTextExtentPoint32(*dc, "abcdef", &longer);
  int32_t width = 0, height = 0;
  MeasureAnnotationText(*dc, "ab\r\nabcdef", &width, &height);
  EXPECT_EQ(width, longer.cx);
  EXPECT_EQ(height, 2 * one.cy);
}

TEST_F(AnnotationTest, ShapesAreDrawnAtTheirPixels) {
  Shape(10, 10, 30, 30, kAnnotationRectangle)->flags |= kAnnotationFilled;
  AnnotationNode* line = Shape(50, 5, 50, 45, kAnnotationLine);
  line->colour = 0x00FF00;
  AnnotationNode* ellipse = Shape(80, 25, 90, 35, kAnnotationEllipse);  // box (70,15)-(90,35)
  ellipse->colour = 0x0000FF;
  ellipse->flags |= kAnnotationFilled;
  gdi::DcHandle dc = gdi::CreateImageDc(100, 50);
  gdi::PatBlt(*dc, 0, 0, 100, 50, gdi::BLACKNESS);
  DrawAnnotationsGdi(*dc);
  EXPECT_EQ(gdi::GetPixel(*dc, 20, 20) & 0xFFFFFF, 0xFFFFFFu);  // filled white rectangle
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 25) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(gdi::GetPixel(*dc, 80, 25) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(gdi::GetPixel(*dc, 71, 16) & 0xFFFFFF, 0u);  // the corner outside the ellipse
  EXPECT_EQ(gdi::GetPixel(*dc, 40, 40) & 0xFFFFFF, 0u);
}

TEST_F(AnnotationTest, SelectedLinesTakeTheSelectionColourAndAWidePen) {
  AnnotationNode* line = Shape(10, 20, 90, 20, kAnnotationLine, true);
  line->colour = 0x0000FF;
  gdi::DcHandle dc = gdi::CreateImageDc(100, 50);
  gdi::PatBlt(*dc, 0, 0, 100, 50, gdi::BLACKNESS);
  DrawAnnotationsGdi(*dc);
  const uint32_t selection = gdi::GetPixel(*dc, 50, 20) & 0xFFFFFF;
  EXPECT_NE(selection, 0x0000FFu);
  EXPECT_NE(selection, 0u);
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 22) & 0xFFFFFF, selection);  // five pixels wide
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 26) & 0xFFFFFF, 0u);
}

TEST_F(AnnotationTest, AHiddenLayerDrawsNothingButStaysSelectable) {
  Shape(10, 10, 30, 30, kAnnotationRectangle)->flags |= kAnnotationFilled;
  EXPECT_EQ(Assign(kItemAnnotationLayerHidden, "on"), 0);
  EXPECT_TRUE(view_test::WasAnnounced(kItemAnnotationLayerHidden));
  gdi::DcHandle dc = gdi::CreateImageDc(50, 50);
  gdi::PatBlt(*dc, 0, 0, 50, 50, gdi::BLACKNESS);
  DrawAnnotationsGdi(*dc);
  EXPECT_EQ(gdi::GetPixel(*dc, 20, 20) & 0xFFFFFF, 0u);
  SelectAllAnnotations();
  EXPECT_EQ(CountSelectedAnnotations(), 1);
}

TEST_F(AnnotationTest, PrintedTextsKeepTheirSizeRelativeToTheView) {
  AnnotationNode* text = Text("Hi", 10, 10, 12);
  // Never drawn on the screen: the height comes from the point size at the
  // device's resolution (no division by a view width of 0).
  {
    gdi::DcHandle metafile = gdi::CreateMetafileDc();
    DrawAnnotationsGdi(*metafile);
    EXPECT_EQ(text->font.height, -16);
  }
  gdi::DcHandle screen = gdi::CreateImageDc(400, 300);
  DrawAnnotationsGdi(*screen);
  EXPECT_EQ(text->font.height, -16);
  EXPECT_EQ(GetAnnotationState().viewWidth, 400);
  GetAnnotationState().printMapping.printWidth = 1200;
  gdi::DcHandle metafile = gdi::CreateMetafileDc();
  DrawAnnotationsGdi(*metafile);
  EXPECT_EQ(text->font.height, -48);
}

TEST_F(AnnotationTest, MoreTextsThanAnyFixedTableKeepTheirHeights) {
  std::vector<AnnotationNode*> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(Text("x", i, 0, 6 + i % 3 * 6));
  gdi::DcHandle screen = gdi::CreateImageDc(400, 300);
  DrawAnnotationsGdi(*screen);
  GetAnnotationState().printMapping.printWidth = 800;
  gdi::DcHandle metafile = gdi::CreateMetafileDc();
  DrawAnnotationsGdi(*metafile);
  EXPECT_EQ(texts[299]->font.height, -48);  // 18 points: -24 on the screen, twice on the page
  EXPECT_EQ(texts[297]->font.height, -16);
}

TEST_F(AnnotationTest, TheColourItemSetsTheColourOfNewShapes) {
  EXPECT_EQ(Assign(kItemAnnotationColor, "\"255 128 0\""), 0);
  EXPECT_EQ(GetAnnotationDefaults().shapeColour, 0x0080FFu);
  EXPECT_EQ(Query(kItemAnnotationColor), "255 128 0");
  EXPECT_EQ(NewShapeAnnotation(0, 0, 1, 1, kAnnotationLine)->colour, 0x0080FFu);
}

}  // namespace
