// The display state of the molecule view: the rendering method and view
// flags and how they are applied, the show/hide switches, the display
// colours and sizes, the small flags of the paint machinery, and the
// appearance rules that every renderer uses (atom colour, bond colour pair,
// atom and bond styles, the offset of multiple-bond lines).
//
// Every switch a user or client may change is a command-language variable
// registered by RegisterDisplayVariables; its change callback compares,
// stores, announces, invalidates the view and asks for a redraw.
#pragma once

#include <cstdint>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/gdi_objects.h"
#include "softrender/render_mode.h"
#include "view/view_namespace.h"

namespace view {

// ---- Items -------------------------------------------------------------------------------


// Names lists of the enumerated variables.

// Messages.

// Menu commands.

// Secondary-structure rendering (also each residue's style).
inline constexpr int32_t kRibbonNone = 4128;
inline constexpr int32_t kRibbonLines = 4129;
inline constexpr int32_t kRibbonThin = 4130;
inline constexpr int32_t kRibbonThick = 4131;
inline constexpr int32_t kRibbonSheetPlus = 4132;
inline constexpr int32_t kRibbonSheetMinus = 4133;
inline constexpr int32_t kRibbonAlphaCylinder = 4134;
inline constexpr int32_t kRibbonRandomCoil = 4135;
inline constexpr int32_t kRibbonNoChange = 4136;

// Output mode word bits.
inline constexpr int32_t kOutputBlackWhite = 0x01;
inline constexpr int32_t kOutputMetafile = 0x02;
inline constexpr int32_t kOutputPrinter = 0x04;
inline constexpr int32_t kOutputPostScript = 0x08;
inline constexpr int32_t kOutputBitmapPrinting = 0x10;

inline constexpr int kMaxReportText = 400;

// ---- The state ----------------------------------------------------------------------------

struct DisplayState {
  int32_t secondaryStructureRendering = kRibbonNone;
  int32_t previousMethod = kMethodSticks;
  int32_t addDots = 0;
  int32_t foregroundColor = 7;
  int32_t contrastColor = 2;
  int32_t outputFlags = 0;
  bool sceneChanged = true;
  bool viewInvalid = false;
  bool paintPending = true;
  bool invalidationSuspended = false;
  bool typeTableAllowed = true;
  double momentsOfInertia[3] = {0, 0, 0};
  double ballsRadiusValue = 0.25;     // balls-radius
  double cylindersRadiusValue = 0.0;  // cylinders-radius
  double hbondDistance = 3.2;
  double hbondAngle = 150.0 * 3.14159265358979323846 / 180.0;
  int32_t isosurfaceRenderType = 0;
  int32_t slowErase = 0;
  int32_t redisplayInhibit = 0;
  int32_t rampHighlight = 0;  // the highlight switch last applied

  int32_t hideToolbar = 0;
  int32_t frozenDisplay = 0;
  int32_t showHydrogens = 1;
  int32_t showPeriodicBox = 0;
  int32_t showMultipleBonds = 1;
  int32_t showSecondaryStructure = 1;
  int32_t dontShowAtoms = 0;
  int32_t defaultViewOption = 0;
  int32_t showAromaticRings = 0;
  int32_t showHydrogenBonds = 1;
  int32_t showAxes = 0;
  int32_t showPointLinePlane = 0;
  int32_t showDipoleMoment = 0;
  int32_t windowColorValue = 0;  // window-color as assigned (-1 black and white)
  int32_t helixColor = 4;
  int32_t betaSheetColor = 2;
  int32_t betaTurnColor = 1;
  int32_t randomCoilColor = 6;
  int32_t pointColor = 6;
  int32_t lineColor = 6;
  int32_t planeColor = 5;
  int32_t positivePlotColor = 2;
  int32_t negativePlotColor = 5;
  int32_t doubleBuffered = 1;
  double dotSurfaceAngle = 25.0 * 3.14159265358979323846 / 180.0;
  double bondSpacingDisplayRatio = 0.01;
  int32_t cpkMaxDoubleBufferAtoms = 50000;
  int32_t wallEyedStereo = 1;
  char errorMessage[kMaxReportText + 1] = {};
  char warningMessage[kMaxReportText + 1] = {};
  char statusMessage[kMaxReportText + 1] = {};

  platform::gdi::BrushHandle backgroundBrush;
  platform::gdi::BrushHandle viewPanelBrush;
};
DisplayState& GetDisplayState();
// Display state and rendering settings back to their defaults (tests).
void ResetDisplayState();

// ---- Registration -------------------------------------------------------------------------

// Registers every display variable (in the order of the table of display
// variables), creates the pen palette and the display colours and the view
// panel brush. Once, after the item table exists.
void RegisterDisplayVariables();
// Installs the handlers of the display menu commands (Last Rendering, the
// toggles, show and hide) in the menu command dispatcher.
void RegisterDisplayMenuCommands();
// Teardown: brushes, plotted values and grids, pen palette.
void FreeDisplayResources();

// ---- Rendering ----------------------------------------------------------------------------

// OpenGL rendering on (per-atom styles) or off (one view-wide method).
void SetOpenGlRendering(bool on);
bool IsOpenGlRendering();

void ApplyRendering(int32_t method, int32_t newFlags);
void SetRenderingMethodRedraw(int32_t method, int32_t rebuild);
void SetStereo(bool on);
void SetRibbons(bool on, bool rebuild);
void SetPerspectiveBit(bool on, bool rebuild);
void SetWedges(bool on);
void ToggleStereo();
void TogglePerspective(bool rebuild);
void SetViewFlagBits(int32_t mask, int32_t value);
bool IsStereo();
bool IsRibbons();
bool IsPerspective();
bool IsWedgesShown();
bool IsIrVectorsShown();
bool IsGradientShown();

void SetRenderMethodValue(int32_t method);
int32_t GetPreviousRenderMethod();
int32_t GetSecondaryStructureRendering();
void SetSecondaryStructureRenderingValue(int32_t style);
int32_t GetAddDots();
void SetAddDots(int32_t on);

void ApplyRenderingToAtoms(int32_t method);
void ApplyRenderingToResidues(int32_t style);
void ApplyDefaultResidueRendering();
void RestoreLastRendering();
// The highlight rebuild of the shading ramp after a switch or method change.
void RefreshShadingHighlight();

// ---- Colours ------------------------------------------------------------------------------

int32_t GetAtomColor();
int32_t GetBackgroundColor();
int32_t GetSelectionColor();
int32_t GetForegroundColor();
int32_t GetContrastPenColor();
int32_t GetContrastPenColor2();
int32_t GetHelixColor();
int32_t GetBetaSheetColor();
int32_t GetBetaTurnColor();
int32_t GetRandomCoilColor();
int32_t GetPositiveIsoColor();
int32_t GetNegativeIsoColor();
void SetHelixColor(int32_t color);
void SetBetaSheetColor(int32_t color);
void SetBetaTurnColor(int32_t color);
void SetRandomCoilColor(int32_t color);
void SetPositiveIsoColor(int32_t color);
void SetNegativeIsoColor(int32_t color);
void SetDisplayColors(int32_t selection, int32_t atom, int32_t background, int32_t blackWhite);
void InitDisplayColors();
bool IsLightBackground();
// Raises 15520 for an element outside 1..103; colour -1 takes the element's default.
void SetElementColor(int32_t item, int32_t element, int32_t color);
platform::gdi::BrushHandle GetBackgroundBrush();
void CreateViewPanelBrush(bool greyBackground);
platform::gdi::BrushHandle GetViewPanelBrush();

int32_t GetRenderOutputFlags();
void SetRenderOutputFlags(int32_t flags);

// ---- Appearance rules ---------------------------------------------------------------------

int32_t GetAtomColorIndex(const AtomNode* atom);
struct BondColorPair {
  int32_t first;
  int32_t second;
};
BondColorPair GetBondColorPair(const AtomNode* a, const AtomNode* b);
double GetAtomRadiusScale(int32_t style, const AtomNode* atom);
struct AtomStyle {
  int32_t kind;
  double radius;
};
AtomStyle GetAtomStyle(const AtomNode* atom);
AtomStyle GetBondStyle(const AtomNode* a, const AtomNode* b);
Vector3 ComputeMultipleBondOffsetVector(const AtomNode* a, const AtomNode* b);

// ---- Paint flags --------------------------------------------------------------------------

void InvalidateView();
bool IsViewInvalid();
bool IsSceneChanged();
void SetSceneChanged(bool changed);
void SetPaintPending(bool pending);
bool IsPaintPending();
// Clears view-invalid and scene-changed (the end of a paint).
void MarkViewPainted();
void SetInvalidationSuspended(bool suspended);
bool IsRedisplayInhibited();
void StepRedisplayInhibit(bool increase);
void SetTypeTableAllowed(bool allowed);
bool IsTypeTableAllowed();

// ---- Small accessors ----------------------------------------------------------------------

double GetHBondDistance();
void SetHBondDistance(double distance);
double GetHBondAngle();
void SetHBondAngle(double radians);
void SetIsosurfaceRenderType(int32_t type);
int32_t GetIsosurfaceRenderType();
bool IsSlowErase();
void SetSlowErase(bool on);
// Raises 16656 for a negative count.
void SetCpkMaxDoubleBufferAtoms(int32_t count);
void OnStickWidthChanged(int32_t width);

// ---- Menu toggles and show/hide ----------------------------------------------------------

void ToggleShowHydrogens();
void ToggleMultipleBonds();
void ToggleSecondaryStructure();
void ToggleDontShowAtoms();
void ToggleAromaticRingsAsCircles();
void ToggleHydrogenBonds();
void ToggleInertialAxes();
void TogglePointLinePlane();
void ToggleDipoleMoment();
void TogglePeriodicBox();
void ShowAllAtoms();
void ShowSelectionOnly();
void HideSelection();
void UnhideSelection();

// ---- Residue display styles -----------------------------------------------------------------
// A residue's secondary-structure rendering; a residue never given one reads
// kRibbonNone. Setting a new style marks the backbone for rebuilding.
int32_t GetResidueDisplayStyle(const ResidueNode* residue);
void SetResidueDisplayStyle(ResidueNode* residue, int32_t style);
// The rendering the residues that the Rendering Method page would change
// share (those of the selection, else all): kRibbonNoChange when they differ,
// -1 when there are no residues.
int32_t SharedResidueRendering();

}  // namespace view
