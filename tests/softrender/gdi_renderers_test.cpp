// The GDI renderers of balls, balls and cylinders and overlapping spheres:
// pixel probes on small scenes, the sprite cache, the zoom fit, and the
// cylinder outline geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "core/atoms_bonds.h"
#include "core/view_matrix.h"
#include "platform/gdi/metafile.h"
#include "softrender/cylinder_outlines.h"
#include "softrender/gdi_balls.h"
#include "softrender/gdi_spheres.h"
#include "soft_fixture.h"

namespace {

using soft_test::SoftTest;
using soft_test::kViewSize;
namespace gdi = platform::gdi;

// The probes in these tests rely on one mapping: the world origin falls on pixel (100, 100) and
// one Angstrom takes 10 pixels, so an atom at x = -5 is centred on pixel 50. Each test sets the
// radii it needs, draws into dc_ and reads single pixels or the painted count.
class GdiRendererTest : public SoftTest {
 protected:
  // Two carbons (or the elements given) on the x axis, `distance` apart
  // around the view centre, bonded.
  std::pair<AtomNode*, AtomNode*> Pair(double distance, int first = test_molecules::kC,
                                       int second = test_molecules::kC, double dz = 0.0) {
    // The first atom gets the smaller x and is also created first, which the sphere tests need for
    // their drawing order. A distance of 6 puts the atoms at x = -3 and 3, pixels 70 and 130. dz
    // moves the second atom only.
    MoleculeNode* m = Molecule();
    AtomNode* a = AtomAt(m, first, -distance / 2, 0, 0);
    AtomNode* b = AtomAt(m, second, distance / 2, 0, dz);
    test_molecules::Bond(a, b);
    return {a, b};
  }
  gdi::ColorRef ColourOf(const AtomNode* atom) { return Rgb(ColorIndexToRgb(GetAtomColour(atom, true))); }
};

TEST_F(GdiRendererTest, PlainBallIsAnOutlinedDiscOfTheElementRadiusInTheAtomColour) {
  // The setting is a factor on the element's radius, so 1.0 draws the full 1.7 Angstrom.
  GetRenderingSettings().ballsRadius = 1.0;
  AtomNode* carbon = AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  DrawBallsGdiPlain(*dc_);
  // Carbon's radius 1.7 at 10 pixels per Angstrom: 17 pixels.
  EXPECT_EQ(Pixel(100, 100), ColourOf(carbon));
  EXPECT_EQ(Pixel(110, 100), ColourOf(carbon));
  // The ellipse's box runs from 83 to 117 with 117 left out, so the last outline pixel on the
  // right is 116.
  EXPECT_EQ(Pixel(100 + 16, 100), 0u) << "the black outline (boxes exclude their right edge)";
  EXPECT_EQ(Pixel(100 + 20, 100), 0xFFFFFFu);
  EXPECT_EQ(Pixel(100, 100 - 20), 0xFFFFFFu);
}

TEST_F(GdiRendererTest, TinyBallsKeepTwoPixelsAndAnEmptySystemDrawsNothing) {
  // An unusual background colour is set first, so that a pass which changed it and did not put it
  // back would show below.
  gdi::SetBkColor(*dc_, gdi::Rgb(1, 2, 3));
  GetRenderingSettings().shadedBalls = 1;
  // No atom exists yet, so all four passes run over an empty system.
  DrawBallsGdi(*dc_);
  DrawBallsCylindersGdi(*dc_);
  DrawSpheresGdiShaded(*dc_);
  DrawSpheresGdiPlain(*dc_);
  EXPECT_EQ(Painted(), 0);
  EXPECT_EQ(gdi::GetBkColor(*dc_), gdi::Rgb(1, 2, 3)) << "the shaded passes leave the colours as they were";
  GetRenderingSettings().shadedBalls = 0;
  // 0.01 * 1.7 * 10 is only 0.17 pixels, so what is drawn shows the lower limit of the radius, not
  // the scaled value.
  GetRenderingSettings().ballsRadius = 0.01;
  AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  DrawBallsGdiPlain(*dc_);
  EXPECT_GT(Painted(), 0);
  EXPECT_LE(Painted(), 16) << "an ellipse of radius 2 in a 4 x 4 box";
  // With radius 2 the box covers 98 to 102, so pixel 104 must stay white.
  EXPECT_EQ(Pixel(104, 100), 0xFFFFFFu);
}

TEST_F(GdiRendererTest, ShadedBallIsMaskedAndBrightestInTheMiddle) {
  GetRenderingSettings().shadedBalls = 1;
  GetRenderingSettings().ballsRadius = 1.0;
  AtomNode* carbon = AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  DrawBallsGdi(*dc_);
  const int32_t colour = GetAtomColour(carbon, true);
  // Bands are numbered from the rim inwards: 0 is the darkest and the last one is the centre.
  EXPECT_EQ(Pixel(100, 100), Rgb(GetShadingBandColor(GetShadingBandCount() - 1, colour)));
  // 100 - 17 is the left edge of the box, which is included, unlike the right edge.
  EXPECT_EQ(Pixel(100 - 17, 100), Rgb(GetShadingBandColor(0, colour))) << "the darkest band at the rim";
  // The pixel (84, 84) is inside the sprite's square but about 22.6 pixels from the centre, beyond
  // the radius of 17.
  EXPECT_EQ(Pixel(100 - 16, 100 - 16), 0xFFFFFFu) << "the sprite's corner stays behind its mask";
  EXPECT_EQ(CountCachedSprites(), 1);
}

TEST_F(GdiRendererTest, SpriteCacheServesEqualAtomsAndEmptiesOnAScaleChange) {
  GetRenderingSettings().shadedBalls = 1;
  MoleculeNode* m = Molecule();
  AtomAt(m, test_molecules::kC, -5, 0, 0);
  AtomAt(m, test_molecules::kC, 5, 0, 0);
  AtomAt(m, test_molecules::kO, 0, 5, 0);
  DrawBallsGdi(*dc_);
  EXPECT_EQ(CountCachedSprites(), 2) << "one disc per colour and element";
  EXPECT_EQ(Pixel(50, 100), Pixel(150, 100)) << "both carbons get the same disc";
  // ZoomView multiplies the current zoom, so this changes the scale by one part in 10^9.
  ZoomView(1.000000001, 0);
  DrawBallsGdi(*dc_);
  EXPECT_EQ(CountCachedSprites(), 2) << "a change below the tolerance keeps the cache";
  ZoomView(1.5, 0);
  // The check is called directly because another draw would fill the cache again and hide that it
  // had been emptied. The scale passed is pixels per Angstrom times the ball factor.
  CheckSpriteCacheScale(GetViewHalfSize() * GetZoomFactor() * GetRenderingSettings().ballsRadius,
                        GetViewHalfSize() * GetZoomFactor() * GetRenderingSettings().ballsRadius);
  EXPECT_EQ(CountCachedSprites(), 0);
}

TEST_F(GdiRendererTest, UserColoursAreShadedInTheirOwnHueWithoutACacheSlot) {
  GetRenderingSettings().shadedBalls = 1;
  GetRenderingSettings().ballsRadius = 1.0;
  // Index 10 lies above the eight primaries 0 to 7, so its colour comes from the table entry set
  // here.
  SetGlColorTableEntry(10, 1.0f, 0.5f, 0.0f);
  AtomNode* atom = AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  atom->point.colourWord = 10 | kProjectAgain;
  DrawBallsGdi(*dc_);
  // The innermost band of the plain ramp is at full level: the colour itself.
  EXPECT_EQ(Pixel(100, 100), Rgb(ColorIndexToRgb(10)));
  EXPECT_EQ(CountCachedSprites(), 0) << "the cache has slots for the primaries only";
}

TEST_F(GdiRendererTest, ABallTooBigForTheViewZoomsItToFit) {
  GetRenderingSettings().shadedBalls = 1;
  GetRenderingSettings().ballsRadius = 1.0;
  AtomAt(Molecule(), test_molecules::kC, 0, 0, 0);
  // At 1000 pixels per Angstrom the ball would have a radius of 1700 pixels. The draw call itself
  // lowers the zoom factor, which is why the check reads the factor again afterwards.
  ZoomView(100.0, 0);
  DrawBallsGdi(*dc_);
  // After the fit the ball's radius equals the smaller side of the view.
  EXPECT_NEAR(GetViewHalfSize() * GetZoomFactor() * 1.7, kViewSize, 1e-6);
}

TEST_F(GdiRendererTest, PlainCylinderIsGreyUnlessBondsTakeTheAtomColours) {
  GetRenderingSettings().ballsCylindersRadius = 1.0;
  GetRenderingSettings().cylindersRadius = 1.0;
  auto [carbon, oxygen] = Pair(6.0, test_molecules::kC, test_molecules::kO);
  DrawBallsCylindersPlain(*dc_);
  // Balls of 17 and 15.5 pixels at x = 70 and 130, a cylinder 8 pixels wide
  // between their surfaces.
  EXPECT_EQ(Pixel(100, 100), gdi::Rgb(192, 192, 192));
  EXPECT_EQ(Pixel(70, 100), ColourOf(carbon));
  // Ten pixels off the axis is outside the cylinder, whose half width is 4.
  EXPECT_EQ(Pixel(100, 110), 0xFFFFFFu);
  GetRenderingSettings().colorCylindersByElement = 1;
  // The image is whitened between the passes so that pixels left from the first cannot satisfy the
  // probes of the second.
  gdi::PatBlt(*dc_, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  DrawBallsCylindersPlain(*dc_);
  // Split halfway between the ball surfaces.
  EXPECT_EQ(Pixel(93, 100), ColourOf(carbon));
  // The ball surfaces lie at 70 + 17 = 87 and 130 - 15.5 = 114.5, so the colours change near x =
  // 100.75; 93 falls in the carbon half and 107 in the oxygen half.
  EXPECT_EQ(Pixel(107, 100), ColourOf(oxygen));
}

TEST_F(GdiRendererTest, OverlappingBallsHideTheirCylinder) {
  // The two renderers read different radius settings. Both are set to 1.0 so that the balls are
  // equal and the painted counts can be compared.
  GetRenderingSettings().ballsCylindersRadius = 1.0;
  GetRenderingSettings().ballsRadius = 1.0;
  GetRenderingSettings().cylindersRadius = 0.2;
  // The radii add up to 3.4 Angstrom, more than the distance of 3.0, so no gap is left between the
  // surfaces.
  Pair(3.0);
  DrawBallsCylindersPlain(*dc_);
  const int withBalls = Painted();
  gdi::PatBlt(*dc_, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  DrawBallsGdiPlain(*dc_);
  EXPECT_EQ(Painted(), withBalls) << "balls of 1.7 overlap at 3 Angstrom: no cylinder";
}

TEST_F(GdiRendererTest, ShadedCylinderIsGreyBands) {
  GetRenderingSettings().shadedBalls = 1;
  GetRenderingSettings().ballsCylindersRadius = 0.2;
  GetRenderingSettings().cylindersRadius = 1.0;
  // The balls have a radius of 3.4 pixels at x = 60 and 140, so the probe at x = 100 can only meet
  // the cylinder.
  Pair(8.0);
  DrawBallsCylindersGdi(*dc_);
  const gdi::ColorRef middle = Pixel(100, 100);
  EXPECT_NE(middle, 0xFFFFFFu);
  // Equal red, green and blue mean grey of some level; the test does not fix which band covers the
  // pixel.
  EXPECT_EQ(gdi::RedOf(middle), gdi::GreenOf(middle));
  EXPECT_EQ(gdi::GreenOf(middle), gdi::BlueOf(middle));
  EXPECT_EQ(Pixel(100, 85), 0xFFFFFFu);
}

TEST_F(GdiRendererTest, PlainSpheresAreCutWhereAnEarlierBondedNeighbourBulgesInFront) {
  auto [carbon, oxygen] = Pair(2.0, test_molecules::kC, test_molecules::kO);
  DrawSpheresGdiPlain(*dc_);
  // At one depth the carbon (first in the walk) is drawn first; the oxygen
  // (at x = 110, 15.5 pixels) is cut along the straight boundary of the two
  // spheres, at x = 101.
  EXPECT_EQ(Pixel(98, 100), ColourOf(carbon));
  // With centres at 90 and 110, the boundary lies (20^2 + 17^2 - 15.5^2) / (2 * 20) = 11.2 pixels
  // right of the carbon, near x = 101. The probes at 98 and 105 stand on either side of it.
  EXPECT_EQ(Pixel(105, 100), ColourOf(oxygen));
  // Without the bond, the oxygen simply covers the carbon's disc.
  gdi::PatBlt(*dc_, 0, 0, kViewSize, kViewSize, gdi::WHITENESS);
  SetBondOrder(carbon, oxygen, 255, true, false, false, true);
  DrawSpheresGdiPlain(*dc_);
  // The uncut oxygen disc starts at 110 - 15.5 = 94.5, so it now covers the pixel at 98 that
  // showed carbon before.
  EXPECT_EQ(Pixel(98, 100), ColourOf(oxygen));
}

TEST_F(GdiRendererTest, ShadedSpheresCutTheMaskOfTheLaterSphere) {
  GetRenderingSettings().shadedCpk = 1;
  auto [carbon, oxygen] = Pair(2.0, test_molecules::kC, test_molecules::kO);
  DrawSpheresGdi(*dc_);
  const gdi::ColorRef left = Pixel(98, 100), right = Pixel(105, 100);
  EXPECT_NE(left, 0xFFFFFFu);
  EXPECT_NE(right, 0xFFFFFFu);
  // The carbon's shade on the left of the boundary, the oxygen's on the right.
  const int32_t c = GetAtomColour(carbon, true), o = GetAtomColour(oxygen, true);
  // Shading changes the level of a channel but not which channels are lit, so the check compares
  // only zero against non-zero. Bit 4 is red, bit 2 green and bit 1 blue: index 4 matches a pixel
  // with some red and no green or blue.
  auto hasChannelsOf = [](gdi::ColorRef rgb, int32_t index) {
    return ((index & 4) != 0) == (gdi::RedOf(rgb) > 0) && ((index & 2) != 0) == (gdi::GreenOf(rgb) > 0) &&
           ((index & 1) != 0) == (gdi::BlueOf(rgb) > 0);
  };
  EXPECT_TRUE(hasChannelsOf(left, c)) << std::hex << left;
  EXPECT_TRUE(hasChannelsOf(right, o)) << std::hex << right;
}

TEST_F(GdiRendererTest, MetafileRecordsTheSameBallsAsTheBitmap) {
  GetRenderingSettings().ballsRadius = 0.5;
  MoleculeNode* m = Molecule();
  for (int i = 0; i < 5; ++i) AtomAt(m, test_molecules::kC, -6 + 3 * i, 0, 0);
  gdi::DcHandle meta = gdi::CreateMetafileDc();
  state_.outputFlags = kSoftOutputPrinterOrMetafile;
  DrawBallsGdiPlain(*meta);
  gdi::ParsedMetafile parsed;
  std::string error;
  // CloseMetafile takes over the handle, so meta must not be used after this line.
  ASSERT_TRUE(gdi::ParseMetafile(gdi::CloseMetafile(std::move(meta)), &parsed, &error)) << error;
  int ellipses = 0;
  // A metafile has no pixels to probe, so the test counts its ellipse records, one for each ball.
  for (const gdi::MetaRecord& r : parsed.records) ellipses += r.function == gdi::META_ELLIPSE ? 1 : 0;
  EXPECT_EQ(ellipses, 5);
}

// ---- Cylinder outlines ------------------------------------------------------------------

TEST_F(GdiRendererTest, BandSelectionKeepsOneBandPerPixelRadius) {
  EXPECT_EQ(SelectCylinderBands(1.0), 1);
  // The argument is the full width: 40 gives the radius of 20 used in the checks below.
  const int n = SelectCylinderBands(40.0);
  const CylinderDrawState& d = GetCylinderDrawState();
  EXPECT_EQ(d.bandLevels[0], 0);
  // Band 0 has the full radius, so the comparison starts there. Each later band must round to
  // another pixel radius than the band before it.
  int previous = std::lround(20.0);
  for (int k = 1; k < n; ++k) {
    const int radius = static_cast<int>(std::lround(20.0 * GetShadingState().ramp[d.bandLevels[k]].radiusFraction));
    EXPECT_NE(radius, previous) << k;
    previous = radius;
  }
}

TEST_F(GdiRendererTest, SegmentGeometryFollowsTheBondDirection) {
  gdi::Point quad[4];
  // Both ends are the same point, so there is no direction. The width of 6 is laid out vertically,
  // 3 pixels to each side of y = 10.
  SegmentToQuad(6.0, 0.0, {10, 10, 10, 10}, quad);
  EXPECT_EQ(quad[0], (gdi::Point{10, 13})) << "a single point counts as horizontal";
  EXPECT_EQ(quad[2], (gdi::Point{10, 7}));
  ScreenSegment up{50, 60, 50, 40};
  // The segment runs up the screen at a right angle. Each end moves outwards by 2, from 60 to 62
  // and from 40 to 38, and the result may be written over the input.
  ExtendSegment(up, &up, 2.0, 1.5707963);
  EXPECT_EQ(up.y1, 62);
  EXPECT_EQ(up.y2, 38);
  // Cutting x from 20000 to 16000 is a factor of 0.8; y shrinks with it from 100 to 80, so the
  // line keeps its direction.
  ScreenSegment far{20000, 100, 0, 0};
  ClampSegment(&far);
  EXPECT_EQ(far.x1, 16000);
  EXPECT_EQ(far.y1, 80);
}

TEST_F(GdiRendererTest, OutlineOfAFlatCapDegeneratesToTheRectangle) {
  // BuildCylinderOutline reads the band state, which is set by hand here to a single band at level
  // 0.
  GetCylinderDrawState().bandCount = 1;
  GetCylinderDrawState().bandLevels[0] = 0;
  gdi::Point points[kMaxOutlinePoints];
  ASSERT_EQ(BuildCylinderOutline(points, {100, 100, 100, 140}, 5.0, 3.0, 1.5707963), 4);
  // The points go round the rectangle, up the right side and down the left, at 5 pixels on each
  // side of x = 100.
  EXPECT_EQ(points[0], (gdi::Point{105, 140}));
  EXPECT_EQ(points[1], (gdi::Point{105, 100}));
  EXPECT_EQ(points[2], (gdi::Point{95, 100}));
  EXPECT_EQ(points[3], (gdi::Point{95, 140}));
}

TEST_F(GdiRendererTest, ANonNeighbourIndexIsTheNeighbourCount) {
  auto [a, b] = Pair(2.0);
  AtomNode* other = AtomAt(Molecule(), test_molecules::kC, 5, 5, 0);
  EXPECT_EQ(FindNeighbourIndex(a, b), 0);
  // Atom a has one neighbour, at index 0, so "not found" is 1. A caller has to compare the result
  // with the neighbour count, not with -1.
  EXPECT_EQ(FindNeighbourIndex(a, other), 1);
}

TEST_F(GdiRendererTest, HalfPlaneClipKeepsTheLeftOfTheLine) {
  // Five points are the most that one line can leave of a rectangle. The diagonal case below
  // follows x + y = 11 and cuts off only the corner (10, 10), which leaves three corners and two
  // crossing points.
  gdi::Point p[5];
  // East through the middle: the upper half (left of east, y down).
  ASSERT_EQ(ClipHalfPlane(1, 0, 5, 5, 0, 0, 10, 10, p), 4);
  // The two points where the line meets the box come first, then the kept corners in order round
  // the box.
  EXPECT_EQ(p[0], (gdi::Point{10, 5}));
  EXPECT_EQ(p[1], (gdi::Point{0, 5}));
  EXPECT_EQ(p[2], (gdi::Point{0, 0}));
  EXPECT_EQ(p[3], (gdi::Point{10, 0}));
  // A diagonal from the bottom-left corner region: five points.
  EXPECT_EQ(ClipHalfPlane(1, -1, 2, 9, 0, 0, 10, 10, p), 5);
  // No direction: no line.
  EXPECT_EQ(ClipHalfPlane(0, 0, 5, 5, 0, 0, 10, 10, p), 2);
}

}  // namespace
