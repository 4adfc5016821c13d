// Bond cylinders of the GDI balls-and-cylinders renderers: the shared drawing
// state, the choice of the shading bands that stay distinct at a cylinder
// diameter, the geometry that turns a bond segment into rectangles and
// outline polygons, and the four painters that fill them.
//
// A cylinder that lies in the screen plane is a rectangle; a tilted one shows
// its first end as a half ellipse whose half-axes are the pixel radius across
// the bond and the cap depth along it. The ellipse is sampled at the radii of
// the selected shading bands, so the band polygons of the shaded painters
// and the outline of the plain ones share one set of points.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "platform/gdi/dc.h"
#include "softrender/shading_palette.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// The bond's two ends in device coordinates; the first carries the cap.
struct ScreenSegment {
  int32_t x1, y1, x2, y2;
};

struct CylinderDrawState {
  int32_t bandCount = 1;
  int32_t bandLevels[kMaxShadingBands] = {};  // ramp indices, outermost first
  double bandDiameter = 0.0;
  double capDepth = 0.0;    // half-axis of the end ellipse along the bond
  double joinRadius = 0.0;  // pixel radius of the ball that cuts a concave end
};
CylinderDrawState& GetCylinderDrawState();

// Most points an outline takes (4 x 64).
inline constexpr int kMaxOutlinePoints = 4 * kMaxShadingBands;
// Device coordinates are pulled within this of the origin.
inline constexpr int32_t kCylinderClamp = 16000;
// A quarter turn, in the value the cylinders' band angles were made with.
inline constexpr double kCylinderHalfPi = 1.570796326794897;

int SelectCylinderBands(double diameter);
// The bands for the diameter when it differs from the one selected last.
void UpdateCylinderBands(double diameter);

void ExtendSegment(const ScreenSegment& in, ScreenSegment* out, double distance, double angle);
void ShiftSegmentBack(const ScreenSegment& in, ScreenSegment* out, double distance, double angle);
void SegmentToQuad(double width, double angle, const ScreenSegment& segment, platform::gdi::Point out[4]);
// 2 x bandCount + 2 points: cap at the first end, flat second end.
int BuildCylinderOutline(platform::gdi::Point* out, const ScreenSegment& segment, double radius, double capDepth,
                         double angle);
// 4 x bandCount points: cap at the first end, concave cut at the second.
int BuildConcaveCylinderOutline(platform::gdi::Point* out, const ScreenSegment& segment, double radius,
                                double joinRadius, double capDepth, double angle);
void ClampSegment(ScreenSegment* segment);
// The neighbour's position in the atom's list, or the neighbour count.
int FindNeighbourIndex(const AtomNode* atom, const AtomNode* neighbour);

// The painters. A negative colour index is the neutral grey of bonds that do
// not take their atoms' colours.
void DrawCylinderPlain(platform::gdi::Dc& dc, int32_t colorIndex, ScreenSegment* segment, double width,
                       double angle, int concave);
void DrawCylinderPlainTwoColor(platform::gdi::Dc& dc, ScreenSegment* segment, platform::gdi::Point split,
                               double width, double angle, int32_t colorA, int32_t colorB, int concave);
void DrawCylinderShaded(platform::gdi::Dc& dc, ScreenSegment* segment, double width, double angle,
                        int32_t colorIndex);
void DrawCylinderShadedTwoColor(platform::gdi::Dc& dc, ScreenSegment* segment, platform::gdi::Point split,
                                double width, double angle, int32_t colorA, int32_t colorB);

// The state back to the start (tests).
void ResetCylinderDrawState();

}  // namespace softrender
