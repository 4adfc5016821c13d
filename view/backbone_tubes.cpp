// Backbone curves and tubes.
#include "view/backbone_tubes.h"

#include <GL/gl.h>
#include <GL/gle.h>

#include <algorithm>

#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"

namespace view {

namespace {

// A base value only: TubeRadius multiplies it by the random-coil radius setting, so a setting of 2
// gives 0.6.
constexpr double kTubeRadius = 0.3;
constexpr int kTubeJoinStyle = TUBE_JN_ANGLE | TUBE_JN_CAP | TUBE_NORM_PATH_EDGE;
// Points closer than this are one point of the tube's spine.
constexpr double kSamePoint = 1e-9;

Vector3 SpanPoint(double t, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  return {EvaluateUniformBSpline(t, p0.x, p1.x, p2.x, p3.x), EvaluateUniformBSpline(t, p0.y, p1.y, p2.y, p3.y),
          EvaluateUniformBSpline(t, p0.z, p1.z, p2.z, p3.z)};
}

// The spans of the clamped curve over m control points given by `at`.
template <class At>
void SampleSpans(int32_t m, At at) {
  // Indices outside 0 to m - 1 are clamped, which repeats the end points and pulls the curve onto
  // them. For m = 4 the spans use points 0001, 0012, 0123, 2333 and 3333: m + 1 = 5 spans, 25
  // points. With m = 1 both spans collapse onto the one point.
  if (m <= 0) return;
  auto c = [&](int32_t k) { return at(std::clamp(k, 0, m - 1)); };
  if (m >= 2) {
    AppendSplineSpan(c(0), c(0), c(0), c(1));
    for (int32_t k = 2; k <= m - 1; ++k) AppendSplineSpan(c(k - 3), c(k - 2), c(k - 1), c(k));
  }
  AppendSplineSpan(c(m - 2), c(m - 1), c(m - 1), c(m - 1));
  AppendSplineSpan(c(m - 1), c(m - 1), c(m - 1), c(m - 1));
}

const float* ColourRow(int32_t colour) {
  if (colour < 0 || colour >= kGlColorCount) colour = GetRandomCoilColor();
  // The random-coil colour is itself a setting, so it is clamped too before it indexes the table.
  colour = std::clamp(colour, 0, kGlColorCount - 1);
  return GetGlColorTable()[colour];
}

void DrawTubePath(const BackbonePath& path) {
  const std::vector<Vector3> spine = TubeSpine(path);
  if (spine.size() < 3) return;  // the first and last points only give directions
  // GLE takes a plain array of coordinate triples, so the spine is copied into contiguous doubles.
  std::vector<std::array<double, 3>> points(spine.size());
  for (size_t i = 0; i < spine.size(); ++i) points[i] = {spine[i].x, spine[i].y, spine[i].z};
  const BackboneDrawSettings& settings = GetBackboneDrawSettings();
  const double radius = TubeRadius();
  // The lighting group covers the lighting and colour-material switches and the material values
  // set below, so glPopAttrib restores them for whatever is drawn next.
  glPushAttrib(GL_LIGHTING_BIT);
  gleSetJoinStyle(kTubeJoinStyle);
  if (settings.defaultColourTubes) {
    const float* c = ColourRow(GetRandomCoilColor());
    glColor4f(c[0], c[1], c[2], 1.0f);
    glEnable(GL_LIGHTING);
    glePolyCylinder(static_cast<int>(points.size()), reinterpret_cast<gleDouble(*)[3]>(points.data()), nullptr,
                    radius);
  } else {
    // The colours follow the spine: each kept point takes the colour of the
    // path point it came from.
    const std::vector<std::array<float, 3>> all = TubePointColours(path);
    std::vector<std::array<float, 3>> colours;
    colours.reserve(spine.size());
    // TubePointColours gives one colour per path point, repeated ones included, while GLE reads
    // one per spine point, so the repeats are skipped here as well.
    for (size_t i = 0, kept = 0; i < path.points.size() && kept < spine.size(); ++i) {
      if (i > 0 && Distance(path.points[i], path.points[i - 1]) <= kSamePoint) continue;
      colours.push_back(all[i]);
      ++kept;
    }
    const float specular[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    glEnable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 96.0f);
    // With lighting on, a vertex colour has no effect by itself; colour material feeds the
    // per-point colours into the ambient and diffuse terms.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_LIGHTING);
    glePolyCylinder(static_cast<int>(points.size()), reinterpret_cast<gleDouble(*)[3]>(points.data()),
                    reinterpret_cast<gleColor*>(colours.data()), radius);
  }
  glPopAttrib();
}

}  // namespace

double EvaluateUniformBSpline(double t, double c0, double c1, double c2, double c3) {
  const double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
  // The weights are (1, 4, 1, 0) / 6 at t = 0 and (0, 1, 4, 1) / 6 at t = 1. Shifting the control
  // points by one therefore makes a span start exactly where the previous one ended.
  return (u * u * u * c0 + (3 * t3 - 6 * t2 + 4) * c1 + (-3 * t3 + 3 * t2 + 3 * t + 1) * c2 + t3 * c3) / 6.0;
}

void AppendSplineSpan(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  BackbonePath* path = CurrentBackbonePath();
  if (path == nullptr) return;
  // Both ends are sampled, so neighbouring spans repeat their shared point. That keeps 5 points
  // per span, which TubePointResidueIndex relies on; TubeSpine removes the repeats.
  for (int i = 0; i <= 4; ++i) path->points.push_back(SpanPoint(0.25 * i, p0, p1, p2, p3));
}

void SampleSplineThroughPoints(int32_t knotCount, const Vector3* points, int32_t order) {
  SampleSpans(knotCount - order, [&](int32_t k) { return points[k]; });
}

void SampleSplineThroughStridedPoints(int32_t strideBytes, int32_t knotCount, const Vector3* first, int32_t order) {
  const auto* base = reinterpret_cast<const unsigned char*>(first);
  SampleSpans(knotCount - order, [&](int32_t k) {
    // The stride counts bytes, not points: in rows of C points it is C * sizeof(Vector3), and
    // `first` selects the strand.
    return *reinterpret_cast<const Vector3*>(base + static_cast<ptrdiff_t>(k) * strideBytes);
  });
}

double TubeRadius() { return kTubeRadius * GetBackboneDrawSettings().randomCoilRadius; }

int32_t TubePointResidueIndex(int32_t index, int32_t residueCount) {
  // Dividing by 5 gives the span, and the first two spans share residue 0. With 4 residues, points
  // 0 to 9 take residue 0, 10 to 14 residue 1, and 15 to 24 residue 2, the last span being held
  // there by the clamp.
  int32_t k = index / 5;
  if (k > 0) --k;
  if (k == residueCount + 1) --k;
  // The walk over the residues stops before the last two.
  return std::clamp(k, 0, std::max(0, residueCount - 2));
}

std::vector<std::array<float, 3>> TubePointColours(const BackbonePath& path) {
  std::vector<std::array<float, 3>> colours(path.points.size());
  const int32_t n = static_cast<int32_t>(path.residues.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    int32_t colour = GetRandomCoilColor();
    // A path made without residues takes the random-coil colour throughout.
    if (n > 0) {
      const ResidueNode* residue = path.residues[TubePointResidueIndex(static_cast<int32_t>(i), n)];
      colour = static_cast<int32_t>(residue->point.colourWord & kColourIndexMask);
    }
    const float* c = ColourRow(colour);
    colours[i] = {c[0], c[1], c[2]};
  }
  return colours;
}

std::vector<Vector3> TubeSpine(const BackbonePath& path) {
  std::vector<Vector3> spine;
  spine.reserve(path.points.size());
  // Each point is compared with the last one kept, so the closing span, five copies of the end
  // point, adds nothing new.
  for (const Vector3& p : path.points)
    if (spine.empty() || Distance(p, spine.back()) > kSamePoint) spine.push_back(p);
  return spine;
}

void DrawChainTube(const BackboneChain& chain) {
  std::vector<Vector3> centres;
  std::vector<ResidueNode*> residues;
  for (const PeptideFrame& frame : chain.frames) {
    centres.push_back(frame.centre);
    residues.push_back(frame.residue);
  }
  const int32_t n = static_cast<int32_t>(centres.size());
  // The path has to exist before sampling, because the spans are appended to whichever path is
  // current.
  NewTubePath(n, std::move(residues));
  const int32_t order = std::min(n, 4);
  // Adding the order here cancels its subtraction in the sampler, so all n centres are control
  // points: n = 10 gives 11 spans and 55 points, exactly the reserved capacity.
  SampleSplineThroughPoints(n + order, centres.data(), order);
  DrawTubePath(*CurrentBackbonePath());
  // The tube path goes once drawn, leaving the list as it was before the call.
  DropCurrentBackbonePath();
}

void DrawBackboneTubes() {
  for (const BackbonePath& path : GetBackbonePaths()) DrawTubePath(path);
}

}  // namespace view
