// The molecule pass of the OpenGL view.
#include "view/gl_molecule_pass.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/element_access.h"
#include "view/chirality_mark_drawing.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "softrender/gl_scene_record.h"
#include "softrender/unit_sphere_lists.h"
#include "view/display_state.h"
#include "view/gl_primitives.h"
#include "view/gl_scene.h"
#include "view/backbone.h"
#include "view/dot_surfaces.h"
#include "view/gl_backbone_helpers.h"
#include "view/gl_lines.h"
#include "view/plotted_values.h"
#include "view/printing.h"
#include "view/rendering_options.h"
#include "view/ring_overlays.h"
#include "view/view_labels.h"
#include "view/view_overlays.h"
#include "view/view_roles.h"

namespace view {

namespace {

constexpr double kPassPi = 3.14159265898;

Vector3 AtomPosition(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

bool PrecedesAtom(const AtomNode* a, const AtomNode* b) { return a->serial < b->serial; }

// The low four bits of a pen are its colour and the higher bits pick a drawing variant, so pen 39
// (0x27) gives colour 7.
int ColourOfPen(int pen) { return std::abs(pen) & 15; }

void PassLine(const Vector3& a, const Vector3& b, int pen, double radius, int kind, int pass, int width) {
  DrawGlLine(a, b, pen, radius, kind, pass, width);
}

// DrawBond splits multiple bonds into separate lines for these pens alone. They are the pens below
// 32, negative ones included, and 48 to 63 while the stick width is zero.
bool IsThinPen(int pen, int stickWidth) {
  if (pen < 32) return true;
  return pen >= 48 && pen < 64 && stickWidth == 0;
}

// Draws with whatever material is current, so the caller has to set the material first. The matrix
// is pushed and popped here, which lets several joints be placed from the same starting frame.
void JointSphere(const Vector3& at, double scale, int pass) {
  glPushMatrix();
  glTranslated(at.x, at.y, at.z);
  glScaled(scale, scale, scale);
  glCallList(GetUnitSphereLists().coarse[pass == 0 ? 0 : 1]);
  glPopMatrix();
}

void DrawTubeJoints(const Vector3& p, int c, double radius, int pass, const AtomNode* atom) {
  const double tubes = GetRenderingOptions().tubesRadius;
  const int n = GetPrimitiveLists().slices[pass == 0 ? 0 : 1].smallSphere;
  // By the half-angle formula this is cos(pi / 2n), which shrinks the joint a little according to
  // the slice count: 8 slices give about 0.981. A count of zero would divide by zero, so it falls
  // back to 1.
  const double f = n > 0 ? std::sqrt(0.5 + 0.5 * std::cos(kPassPi / n)) : 1.0;
  if (uint32_t material = GetMaterialList(c)) glCallList(material);
  // Without a first neighbour there is no bond to take an offset direction from, so one full-size
  // joint is drawn.
  if (atom == nullptr || atom->neighbourCount < 1 || atom->neighbours[0] == nullptr) {
    JointSphere(p, f * radius * tubes, pass);
    return;
  }
  const int order = atom->bondOrders[0];
  const bool multiple = GetDisplayState().showMultipleBonds != 0;
  if (multiple && atom->neighbourCount == 1 && (order == 2 || order == 3)) {
    const double r = radius / 2;
    const Vector3 o = ComputeMultipleBondOffsetVector(atom, atom->neighbours[0]);
    // A double bond starts half an offset to one side, so its two joints fall at -o/2 and +o/2
    // around the atom. A triple bond starts on the atom and gives 0, +o and -o. DrawBond steps its
    // parallel lines in the same way.
    const Vector3 start = order == 2 ? SubtractVectors(p, ScaleVector(o, 0.5)) : p;
    Vector3 acc{0, 0, 0};
    for (int i = 0; i < order; ++i) {
      JointSphere(AddVectors(start, acc), f * r * tubes, pass);
      acc = ScaleVector(acc, -1);
      if (i % 2 == 0) acc = AddVectors(acc, o);
    }
  } else if (order == 3) {
    const double r = radius / 2;
    const Vector3 o = ComputeMultipleBondOffsetVector(atom, atom->neighbours[0]);
    JointSphere(p, f * r * tubes, pass);
    JointSphere(AddVectors(p, o), f * r * tubes, pass);
    JointSphere(SubtractVectors(p, o), f * r * tubes, pass);
    JointSphere(p, f * radius * tubes, pass);
  } else {
    JointSphere(p, f * radius * tubes, pass);
  }
}

// The caller reaches a bond from both of its ends. With two colours each call draws its own half;
// with one colour the atom with the lower serial draws the whole bond and the other call draws
// nothing. The caller uses bothSelected to decide whether the atom still needs a selection marker.
void DrawBond(AtomNode* a, AtomNode* b, int order, int pass, int width, bool* bothSelected) {
  const DisplayState& ds = GetDisplayState();
  const Vector3 pa = AtomPosition(a);
  const Vector3 pb = AtomPosition(b);
  // Order 0 marks a hydrogen bond. It returns before bothSelected can be set, so a selected atom
  // joined to selected atoms by such bonds alone keeps its marker.
  if (order == 0) {
    if (ds.showHydrogenBonds && PrecedesAtom(a, b)) PassLine(pa, pb, GetForegroundColor(), 0, kLineDashed, pass, width);
    return;
  }
  const BondColorPair colours = GetBondColorPair(a, b);
  const AtomStyle style = GetBondStyle(a, b);
  // Set ahead of the early returns below, so that the end which draws nothing still learns that
  // the bond joins two selected atoms.
  if ((a->flags & kAtomSelected) && (b->flags & kAtomSelected)) *bothSelected = true;
  if (HasChiralityMarkOnBond(a, b)) {
    if (PrecedesAtom(a, b)) {
      FlushGlLineBatch();
      DrawChiralityMarkGl(a, b, pass);
    }
    return;
  }
  Vector3 end = pb;
  // The half drawn here runs from this atom to the midpoint: for atoms at x = 0 and x = 2 this
  // call covers 0 to 1 and the call from the other atom covers 1 to 2.
  if (colours.first != colours.second)
    end = ScaleVector(AddVectors(pa, pb), 0.5);
  else if (!PrecedesAtom(a, b))
    return;  // the other end draws the whole bond
  const int pen = colours.first;
  if (ds.showMultipleBonds && order > 1 && IsThinPen(pen, GetRenderingSettings().stickPixelWidth)) {
    const Vector3 o = ComputeMultipleBondOffsetVector(a, b);
    if (order == kBondAromatic) {
      PassLine(pa, end, pen, style.radius, style.kind, pass, width);
      // The dashed inner line is left out when aromatic rings are shown, because DrawLabels then
      // draws ring circles.
      if (!ds.showAromaticRings) PassLine(AddVectors(pa, o), AddVectors(end, o), pen, 0, kLineDashed, pass, width);
      return;
    }
    Vector3 from = pa, to = end;
    if (order % 2 == 0) {
      from = SubtractVectors(from, ScaleVector(o, 0.5));
      to = SubtractVectors(to, ScaleVector(o, 0.5));
    }
    Vector3 acc{0, 0, 0};
    // The sign flip and the added offset on even steps give 0, o, -o, 2o and so on. With the
    // half-offset shift for even orders, a double bond lies at -o/2 and +o/2, while a triple bond
    // keeps its middle line on the axis.
    for (int i = 0; i < order; ++i) {
      PassLine(AddVectors(from, acc), AddVectors(to, acc), pen, style.radius / 2, style.kind, pass, width);
      acc = ScaleVector(acc, -1);
      if (i % 2 == 0) acc = AddVectors(acc, o);
    }
    return;
  }
  PassLine(pa, end, pen, style.radius, style.kind, pass, width);
}

// Sticks and lines of the pass go out in as few draw calls as their kinds
// and widths allow; the batch is drawn and closed however the pass ends.
struct LineBatchScope {
  LineBatchScope() { BeginGlLineBatch(); }
  ~LineBatchScope() { EndGlLineBatch(); }
  LineBatchScope(const LineBatchScope&) = delete;
  LineBatchScope& operator=(const LineBatchScope&) = delete;
};

void DrawAtomsAndBonds(int pass) {
  // One is added so that a stick width of zero still gives a line one pixel wide.
  const int width = GetRenderingSettings().stickPixelWidth + 1;
  LineBatchScope batch;
  if (IsTypeTableAllowed()) EnsureAtomTypeTable();
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (IsPrintCancelled()) break;
    auto* a = static_cast<AtomNode*>(node);
    if (!IsAtomShownGl(a)) continue;
    bool anyVisible = false;
    bool bothSelected = false;
    for (int i = 0; i < a->neighbourCount && i < kMaxNeighbours; ++i) {
      AtomNode* b = a->neighbours[i];
      // A bond to a hidden atom is neither drawn nor counted, so an atom whose neighbours are all
      // hidden is marked like a lone atom.
      if (b == nullptr || !IsAtomShownGl(b)) continue;
      anyVisible = true;
      DrawBond(a, b, a->bondOrders[i], pass, width, &bothSelected);
    }
    const AtomStyle style = GetAtomStyle(a);
    const int colour = GetAtomColorIndex(a);
    if (style.kind != kAtomKindNone) {
      DrawAtomGl(a->point.x, a->point.y, a->point.z, colour, style.radius, style.kind, pass, a->renderMethod, a);
      continue;
    }
    // An atom drawn as dots alone is its dots: it needs no marker.
    if (a->renderMethod == kMethodDots) continue;
    const int selection = GetSelectionColor();
    // A selected atom gets a marker unless a bond to another selected atom already shows the
    // selection.
    if ((a->flags & kAtomSelected) != 0 && !bothSelected) {
      // With no selection colour set, the atom keeps its own colour and the 0x20 bit selects the
      // large glyph in DrawAtomGl: colour 7 becomes pen 39, drawn as 'O'.
      const int pen = selection != -1 ? selection : ((colour & 15) | 0x20);
      DrawAtomGl(a->point.x, a->point.y, a->point.z, pen, style.radius, kAtomKindMarker, pass, a->renderMethod, a);
    } else if (!anyVisible) {
      DrawAtomGl(a->point.x, a->point.y, a->point.z, colour, style.radius, kAtomKindMarker, pass, a->renderMethod,
                 a);
    }
  }
}

void DrawOverlays(int pass, bool stereo) {
  const DisplayState& ds = GetDisplayState();
  (void)stereo;
  const int dashed = (GetForegroundColor() & 15) | 0x10;
  if (ds.showPeriodicBox && !IsPrintCancelled()) DrawPeriodicBoxGl(GetContrastPenColor(), pass);
  if (ds.showAxes) DrawInertialAxesGl(dashed, pass, false);
  if (ds.showPointLinePlane) DrawPointLinePlaneGl(dashed, pass, false);
  if (ds.showDipoleMoment) DrawDipoleGl(dashed, pass);
  DrawModeVectorsGl(1);
  DrawGradientVectorsGl(1);
  DrawPlottedValuesGl(pass);
}

void DrawLabels() {
  const DisplayState& ds = GetDisplayState();
  const int dashed = (GetForegroundColor() & 15) | 0x10;
  BeginLabelList();
  if (ds.showAxes) DrawInertialAxesGl(dashed, 0, true);
  if (ds.showPointLinePlane) DrawPointLinePlaneGl(dashed, 0, true);
  if (IsTypeTableAllowed()) {
    const bool light = IsLightBackground();
    TreeWalker w;
    BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&w)) {
      auto* a = static_cast<AtomNode*>(node);
      if (!IsAtomShownGl(a)) continue;
      const std::string label = FormatViewAtomLabel(a);
      if (label.empty()) continue;
      if (light)
        glColor4f(0, 0, 0, 1);
      else
        glColor4f(1, 1, 1, 1);
      DrawGlText(label.c_str(), a->point.x, a->point.y, a->point.z);
    }
  }
  DrawBondLabelsGl();
  DrawResidueLabelsGl(true);
  if (ds.showAromaticRings) DrawRingCirclesGl();
  EndSceneDisplayList();
}

bool WorkspaceHasAtoms() {
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  return NextWalkNode(&w) != nullptr;
}

}  // namespace

// Atoms, both ends of bonds and atom labels go through this test, so a change here affects them
// all alike. Element 0 is treated as hydrogen.
bool IsAtomShownGl(const AtomNode* atom) {
  if ((atom->flags & kAtomHidden) != 0) return false;
  const bool hydrogen = atom->element == 0 || atom->element == 1;
  if (hydrogen && (atom->flags & kAtomUnited) != 0) return false;
  const DisplayState& ds = GetDisplayState();
  // With hydrogens switched off, one that has at least two neighbours stays visible while hydrogen
  // bonds are shown, since it may be the bridge those dashed lines run to.
  if (hydrogen && !ds.showHydrogens) return ds.showHydrogenBonds && atom->neighbourCount >= 2;
  return true;
}

void DrawMoleculeGl(int pass) {
  const DisplayState& ds = GetDisplayState();
  if (GetGlScene() == nullptr) return;
  const bool stereo = IsStereo();
  if (pass == 0) {
    SetGlTextColor(IsLightBackground() ? 0 : 7);
    BeginSceneList(0);
  } else {
    BeginSceneList(1);
  }
  if (!ds.dontShowAtoms) DrawAtomsAndBonds(pass);
  DrawOverlays(pass, stereo);
  // OpenGL cannot compile one display list inside another, so this list has to be closed before
  // DrawLabels opens its own.
  EndSceneDisplayList();
  if (pass == 0) {
    DrawLabels();
    DrawDotSurfacesGl();
    if (ds.showSecondaryStructure)
      UpdateBackbone();
    else
      InvalidateSceneLists();
  }
  if (!WorkspaceHasAtoms()) PlottedGridsRole()->ClearPlottedGrids();
}

// The atom may be null: a sphere then skips the element's radius and a tube joint becomes a single
// sphere. The style matters for spheres only.
void DrawAtomGl(double x, double y, double z, int pen, double radius, int kind, int pass, int32_t style,
                const AtomNode* atom) {
  const int c = ColourOfPen(pen);
  const RenderingSettings& r = GetRenderingSettings();
  if (kind == kAtomKindNone) return;
  // Lines still waiting in the batch go out before this function changes the matrix, material or
  // lighting.
  FlushGlLineBatch();
  switch (kind) {
    case kAtomKindSphere: {
      // The material belongs to the lighting attributes, so the pop below keeps this atom's colour
      // from reaching later drawing.
      glPushAttrib(GL_LIGHTING_BIT);
      glPushMatrix();
      if (uint32_t material = GetMaterialList(c)) glCallList(material);
      glTranslated(x, y, z);
      const bool vdw = GetRenderingOptions().ballsVdwScaling;
      const double t = vdw && atom != nullptr ? element_access::Radius(atom->element) : 1.0;
      double s;
      if (style == kMethodBalls)
        s = t * r.ballsRadius;
      else if (style == kMethodBallsAndCylinders)
        s = t * r.ballsCylindersRadius;
      else if (style == kMethodOverlappingSpheres)
        s = GetRenderingOptions().sphereRadiusFactor * radius;
      else
        s = r.ballsCylindersRadius;
      glScaled(s, s, s);
      glCallList(GetUnitSphereLists().fine[pass == 0 ? 0 : 1]);
      glPopMatrix();
      glPopAttrib();
      return;
    }
    case kAtomKindTubeJoint:
      glPushAttrib(GL_LIGHTING_BIT);
      glPushMatrix();
      DrawTubeJoints({x, y, z}, c, radius, pass, atom);
      glPopMatrix();
      glPopAttrib();
      return;
    case kAtomKindMarker: {
      // Lighting and the list base are restored by the pop, but the current colour and raster
      // position are not in these groups and stay changed.
      glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT | GL_LIST_BIT);
      // The raster colour follows the current colour only while lighting is off.
      glDisable(GL_LIGHTING);
      SetGlColor(c);
      glRasterPos3d(x, y, z);
      // The pen's range picks the glyph and its low bits the colour: pens 7, 23 and 39 all use
      // colour 7 but draw 'o', 'p' and 'O'.
      const unsigned char glyph = pen < 16 ? 'o' : pen < 32 ? 'p' : 'O';
      glListBase(kMarkerFontListBase);
      glCallLists(1, GL_UNSIGNED_BYTE, &glyph);
      glListBase(kFontListBase);
      glPopAttrib();
      return;
    }
    default: std::fputs("vertex render type unknown\n", stderr); return;
  }
}

}  // namespace view
