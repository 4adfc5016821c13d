// Unit primitives, bitmap fonts, marker glyphs and text of the OpenGL view.
#include "view/gl_primitives.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>

#include "platform/gl/gl_context.h"
#include "softrender/gl_scene_record.h"
#include "softrender/unit_sphere_lists.h"
#include "view/gl_scene.h"

namespace view {

namespace gdi = platform::gdi;

namespace {

constexpr double kPrimitivePi = 3.14159265898;

// 15 x 15 marker circles, bottom row first, leftmost pixel in the high bit.
constexpr uint16_t kThinCircle[kMarkerGlyphSize] = {0x07C0, 0x1FF0, 0x3018, 0x600C, 0x4004, 0xC006, 0xC006, 0xC006,
                                                    0xC006, 0xC006, 0x4004, 0x600C, 0x3018, 0x1FF0, 0x07C0};
constexpr uint16_t kDottedCircle[kMarkerGlyphSize] = {0x06C0, 0x0000, 0x3018, 0x0000, 0x4004, 0x0000, 0xC006, 0x0000,
                                                      0xC006, 0x0000, 0x4004, 0x0000, 0x3018, 0x0000, 0x06C0};
constexpr uint16_t kThickCircle[kMarkerGlyphSize] = {0x07C0, 0x1FF0, 0x3FF8, 0x7C7C, 0x701C, 0xF01E, 0xE00E, 0xE00E,
                                                     0xE00E, 0xE00E, 0x701C, 0x7C7C, 0x3FF8, 0x1FF0, 0x07C0};

// One shared instance, built on first use, holds the list names and the label font. The names
// start out unset, so the first Build call for each kind compiles its lists whatever its force
// value.
struct PrimitiveModule {
  PrimitiveLists lists;
  gdi::LogFont font;
  PrimitiveModule() {
    font.height = -12;
    font.faceName = "DejaVu Sans";
  }
};

PrimitiveModule& GlPrimitivesModule() {
  static PrimitiveModule module;
  return module;
}

PrimitiveLists& L() { return GlPrimitivesModule().lists; }

// Deletes both variants when `force` or when they do not exist yet, then
// compiles new ones; answers false when nothing needs doing.
bool NeedsBuild(uint32_t (&lists)[2], int force) {
  // Only the first variant is tested, because both are made together. A non-zero name is not
  // enough: glIsList also has to confirm that the current context still knows it.
  if (force == 0 && lists[0] != 0 && glIsList(lists[0])) return false;
  for (uint32_t& list : lists) {
    if (list != 0 && glIsList(list)) glDeleteLists(list, 1);
    list = glGenLists(1);
  }
  return true;
}

// Unit solids get their side wall here, growing from z = 0 along +z. A low detail can truncate the
// slice count to 0, for example 8 * 0.1 = 0.8; then nothing is drawn and the list being compiled
// stays valid.
void Cylinder(double base, double top, double height, int slices, int stacks) {
  if (slices <= 0 || stacks <= 0) return;
  GLUquadric* q = gluNewQuadric();
  if (q == nullptr) return;
  gluQuadricOrientation(q, GLU_OUTSIDE);
  gluQuadricDrawStyle(q, GLU_FILL);
  gluCylinder(q, base, top, height, slices, stacks);
  gluDeleteQuadric(q);
}

// The base disk of the cones: a strip alternating the centre and the rim.
void ConeBase(int n) {
  if (n <= 0) return;
  glBegin(GL_TRIANGLE_STRIP);
  // 2n steps of pi/n go once round the rim, and the extra step closes it: n = 8 gives 17 rim
  // points 22.5 degrees apart. The negative angle turns the front faces towards -z, away from the
  // body of the cone.
  for (int k = 0; k <= 2 * n; ++k) {
    const double a = -k * kPrimitivePi / n;
    glNormal3d(0, 0, 0);
    glVertex3d(0, 0, 0);
    glNormal3d(std::cos(a), std::sin(a), 0);
    glVertex3d(std::cos(a), std::sin(a), 0);
  }
  glEnd();
}

// The finished list leaves lighting switched off after it is called, while the cylinder and disk
// lists leave it on. One stack is enough because the side is straight from base to top.
void CompileCone(uint32_t list, int n, double top, double height) {
  glNewList(list, GL_COMPILE);
  glEnable(GL_LIGHTING);
  ConeBase(n);
  Cylinder(1.0, top, height, n, 1);
  glDisable(GL_LIGHTING);
  glEndList();
}

void CompileDisk(uint32_t list, int slices, bool outward) {
  glNewList(list, GL_COMPILE);
  glEnable(GL_LIGHTING);
  if (slices > 0) {
    if (GLUquadric* q = gluNewQuadric()) {
      // The orientation decides the side the normals point to: +z for outside, -z for inside.
      gluQuadricOrientation(q, outward ? GLU_OUTSIDE : GLU_INSIDE);
      gluQuadricDrawStyle(q, GLU_FILL);
      gluDisk(q, 0.0, 1.0, slices, 1);
      gluDeleteQuadric(q);
    }
  }
  glEndList();
}

void CompileMarker(uint32_t list, const uint16_t* rows) {
  GLubyte bytes[kMarkerGlyphSize * 2];
  for (int i = 0; i < kMarkerGlyphSize; ++i) {
    // glBitmap reads the high bit of each byte as the leftmost pixel, so the high byte goes first
    // whatever the machine's byte order: 0x1FF0 becomes 0x1F, 0xF0.
    bytes[2 * i] = static_cast<GLubyte>(rows[i] >> 8);
    bytes[2 * i + 1] = static_cast<GLubyte>(rows[i] & 0xFF);
  }
  glNewList(list, GL_COMPILE);
  // The origin (7, 7) is the middle pixel of the 15 x 15 glyph, which centres the marker on the
  // raster position. Rows are packed two bytes each, so this relies on the unpack alignment set by
  // BuildFontLists.
  glBitmap(kMarkerGlyphSize, kMarkerGlyphSize, 7, 7, 16, 0, bytes);
  glEndList();
}

// A font that cannot be rasterised still keeps its names, so that no other
// list is ever given one of them.
void BuildFont(uint32_t base) {
  if (platform::gl::UseFontBitmaps(GlPrimitivesModule().font, 0, kFontGlyphCount, base)) return;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kFontGlyphCount); ++i) {
    glNewList(base + i, GL_COMPILE);
    glEndList();
  }
}

}  // namespace

const PrimitiveLists& GetPrimitiveLists() { return L(); }

void ComputePrimitiveSlices() {
  const GlRendererState& r = GetGlRendererState();
  UnitSphereLists& spheres = GetUnitSphereLists();
  const double details[2] = {r.movingDetail, r.restingDetail};
  for (int p = 0; p < 2; ++p) {
    PrimitiveSlices& s = L().slices[p];
    s.largeSphere = static_cast<int32_t>(21.0 * details[p]);
    s.smallSphere = static_cast<int32_t>(15.0 * details[p]);
    s.shortSlices = static_cast<int32_t>(8.0 * details[p]);
    s.drawStyle = 2;
    spheres.fineSlices[p] = s.largeSphere;
    spheres.coarseSlices[p] = s.smallSphere;
    spheres.drawStyle[p] = 2;
  }
  L().computed = true;
}

void BuildConeLists(int force) {
  if (!NeedsBuild(L().cone, force)) return;
  for (int p = 0; p < 2; ++p) CompileCone(L().cone[p], L().slices[p].shortSlices, 0.0, 1.0);
}

void BuildFrustumLists(int force) {
  if (!NeedsBuild(L().frustum, force)) return;
  // Top radius 0.5 at height 0.5 has the same slope as the full cone, so this is exactly its lower
  // half.
  for (int p = 0; p < 2; ++p) CompileCone(L().frustum[p], L().slices[p].shortSlices, 0.5, 0.5);
}

void BuildCylinderLists(int force) {
  if (NeedsBuild(L().shortCylinder, force)) {
    for (int p = 0; p < 2; ++p) {
      glNewList(L().shortCylinder[p], GL_COMPILE);
      glEnable(GL_LIGHTING);
      Cylinder(1.0, 1.0, 1.0, L().slices[p].shortSlices, L().slices[p].shortSlices);
      glEndList();
    }
  }
  // Same unit shape as the short cylinder, only more finely divided: 15 by 15 instead of 8 by 8 at
  // detail 1.0.
  if (NeedsBuild(L().longCylinder, force)) {
    for (int p = 0; p < 2; ++p) {
      glNewList(L().longCylinder[p], GL_COMPILE);
      glEnable(GL_LIGHTING);
      Cylinder(1.0, 1.0, 1.0, L().slices[p].smallSphere, L().slices[p].smallSphere);
      glEndList();
    }
  }
}

// Disks have no moving variant. The slice count comes straight from the resting detail, so this
// does not depend on ComputePrimitiveSlices.
void BuildDiskLists(int force) {
  PrimitiveLists& l = L();
  if (force == 0 && l.outerDisk != 0 && glIsList(l.outerDisk)) return;
  for (uint32_t* list : {&l.outerDisk, &l.innerDisk}) {
    if (*list != 0 && glIsList(*list)) glDeleteLists(*list, 1);
    *list = glGenLists(1);
  }
  const int slices = static_cast<int>(15.0 * GetGlRendererState().restingDetail);
  CompileDisk(l.outerDisk, slices, true);
  CompileDisk(l.innerDisk, slices, false);
}

// Only stores the font; text changes its look when BuildFontLists next runs.
void SetLabelFont(const gdi::LogFont& font) { GlPrimitivesModule().font = font; }

const uint16_t* GetMarkerGlyphRows(char glyph) {
  switch (glyph) {
    case 'o': return kThinCircle;
    case 'p': return kDottedCircle;
    case 'O': return kThickCircle;
    default: return nullptr;
  }
}

void BuildFontLists() {
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // With the usual alignment of 4, GL would expect each two-byte marker row to be padded to four
  // bytes and would read past the glyph data. The caller's value is put back at the end.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  BuildFont(kFontListBase);
  // The second font is built first as ordinary letters, then the lists of 'o', 'p' and 'O' are
  // replaced by the circles. In the other order the letters would overwrite the markers.
  BuildFont(kMarkerFontListBase);
  for (char glyph : {'o', 'p', 'O'})
    CompileMarker(kMarkerFontListBase + static_cast<unsigned char>(glyph), GetMarkerGlyphRows(glyph));
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  L().fontsMade = true;
}

void BeginGlPrimitive(int code) {
  switch (code) {
    case 0: glBegin(GL_POINTS); break;
    case 1: glBegin(GL_LINE_STRIP); break;
    case 2: glBegin(GL_TRIANGLE_STRIP); break;
    default: glBegin(GL_QUAD_STRIP); break;
  }
}

void EndGlPrimitive(int) { glEnd(); }

void DrawGlText(const char* text, double x, double y, double z) {
  if (text == nullptr) return;
  // The glyphs cover characters 0-127; list 128 + c of a higher character
  // would be a marker glyph of the second font, so those show as '?'.
  unsigned char bytes[kMaxGlTextLength];
  // The text is cut at kMaxGlTextLength, and no terminator is stored since the count goes to
  // glCallLists. Bytes are judged singly, so a two-byte UTF-8 character shows as two question
  // marks.
  int n = 0;
  for (; n < kMaxGlTextLength && text[n] != '\0'; ++n) {
    const auto c = static_cast<unsigned char>(text[n]);
    bytes[n] = c < kFontGlyphCount ? c : static_cast<unsigned char>('?');
  }
  // The list bit restores the caller's list base and the enable bit its lighting switch.
  glPushAttrib(GL_LIST_BIT | GL_ENABLE_BIT);
  glPushMatrix();
  // The raster colour is the current colour only while lighting is off.
  glDisable(GL_LIGHTING);
  // If this point is clipped, GL marks the raster position invalid and the whole text disappears,
  // not just the part outside the view.
  glRasterPos3d(x, y - 0.05, z);
  GlScene* scene = GetGlScene();
  if (scene != nullptr) SetGlColor(scene->textColorIndex);
  glListBase(kFontListBase);
  if (n > 0) glCallLists(n, GL_UNSIGNED_BYTE, bytes);
  glPopMatrix();
  glPopAttrib();
}

void DrawGlPointSphere(double x, double y, double z, int pen, double radius, int pass) {
  // Folds any pen into 0 to 15, ignoring its sign: -3 gives 3 and 18 gives 2.
  const int c = std::abs(pen) & 15;
  // Saves the material too, so the sphere's colour does not leak into what is drawn next.
  glPushAttrib(GL_LIGHTING_BIT);
  glPushMatrix();
  if (uint32_t material = GetMaterialList(c)) glCallList(material);
  glTranslated(x, y, z);
  // Issued after the translation so that it acts on the unit sphere first; the other way round the
  // radius would also scale the centre.
  glScaled(radius, radius, radius);
  const UnitSphereLists& spheres = GetUnitSphereLists();
  glCallList(spheres.fine[pass == 0 ? 0 : 1]);
  glPopMatrix();
  glPopAttrib();
}

// The counts come first because the builds read them. Forcing is needed since the existing lists
// are still valid and would otherwise be kept at the old detail.
void RebuildPrimitivesAfterQualityChange() {
  ComputePrimitiveSlices();
  BuildUnitSphereLists(1);
  BuildCylinderLists(1);
  BuildConeLists(1);
}

// Forgets the names and restores the default font without any GL call, so it works without a
// context; the lists themselves are not deleted.
void ResetGlPrimitives() { GlPrimitivesModule() = PrimitiveModule{}; }

}  // namespace view
