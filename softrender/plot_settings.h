// The settings of plotted grids: the grid (points per axis, step, origin and
// far corner), the isovalue, the render type and transparency of the
// isosurface, the mapped-function options and the show-isosurface switch;
// their command-language variables; default grids and a default isovalue;
// and the colour of a plotted value.
//
// Every change made through a variable marks what depends on it out of date
// (the computed grid, the isosurface meshes or the software scene) and asks
// the view to redraw.
#pragma once

#include <cstdint>

#include "core/vector_math.h"
#include "softrender/softrender_namespace.h"

namespace softrender {

// Isosurface render types, shared by the software scene and the OpenGL view.
inline constexpr int32_t kRenderWireMesh = 0;
inline constexpr int32_t kRenderHiddenLines = 1;
inline constexpr int32_t kRenderLines = 2;
inline constexpr int32_t kRenderFlatSurface = 3;
inline constexpr int32_t kRenderShadedSurface = 4;
inline constexpr int32_t kRenderGouraudSurface = 5;
inline constexpr int32_t kRenderTranslucentSurface = 6;

inline constexpr int32_t kMinGridPoints = 2;
inline constexpr int32_t kMaxGridPoints = 128;

struct PlotGridSettings {
  int32_t showIsosurface = 0;
  int32_t gridQuality = 0;  // 0 coarse, 1 medium, 2 fine, 3 user defined
  double gridStep = 0.0;
  int32_t pointsX = 2, pointsY = 2, pointsZ = 2;
  double extentX = 0.0, extentY = 0.0, extentZ = 0.0;
  Vector3 origin{0, 0, 0};
  Vector3 farCorner{0, 0, 0};
  double isoValue = 0.0;  // 0: not chosen yet
  int32_t renderType = kRenderWireMesh;
  int32_t hideMolecule = 0;
  double transparency = 0.7;
  double opacity = 0.3;  // 1 - transparency
  int32_t mappedIsosurface = 0;
  double mappedRange[2] = {0.0, 0.0};
  int32_t showRangeLegend = 1;
  int32_t colorMapping = 1;  // 1 negative to positive colour, 2 red-green-blue
  int32_t mapGridColumns = 64, mapGridRows = 64;
  int32_t plotGridValid = 0;
  int32_t gridChosen = 0;
  int32_t surfaceFlag = 1;
  int32_t minimumPoints = kMinGridPoints;
  int32_t maximumPoints = kMaxGridPoints;
};
PlotGridSettings& GetPlotGridSettings();

int32_t GetGridPointsX();
int32_t GetGridPointsY();
int32_t GetGridPointsZ();
double GetGridStep();
double GetIsoValue();
double GetGridOriginX();
double GetGridOriginY();
double GetGridOriginZ();
double GetGridMaxX();
double GetGridMaxY();
double GetGridMaxZ();
int32_t GetMapGridColumns();
int32_t GetMapGridRows();
int32_t GetPlotSelector();
int32_t GetPlotSurfaceFlag();
int32_t GetPlotPropertyType();

void SetIsoValue(double value);
void SetMapGridColumns(int32_t columns);
void SetMapGridRows(int32_t rows);
void SetGridExtentX(double extent);
void SetGridExtentY(double extent);
void SetGridExtentZ(double extent);
// Store and announce when the value differs. The first argument of the
// point setters is not used.
void SetGridStep(double step);
void SetGridPointsX(int32_t ignored, int32_t n);
void SetGridPointsY(int32_t ignored, int32_t n);
void SetGridPointsZ(int32_t ignored, int32_t n);

Vector3 CenterGridAt(const Vector3& point);
void SetProportionalGrid(int32_t n);
void FitGridStepToPoints();
void SetDefaultGrid();
void AutoSetIsoValue();
double GetDefaultIsoValue();
void ResetPlotSource();
void RedrawPlot();
void ToggleShowIsosurface();
void RefreshPlotScene(int32_t selector);

// The plot variables and the Display > Show Isosurface command (F3).
void RegisterPlotVariables();

// The colour of a plotted value against the mapped range: no palette flag.
uint32_t MapValueToColor(double value);
// The same against the range given (the OpenGL meshes' own range).
uint32_t MapValueToColorInRange(double value, double minimum, double maximum);
// The colour of a flat-shaded polygon whose view normal is given.
uint32_t ShadeFlatColor(uint32_t color, const Vector3& normal);

// The settings back to their start values (tests).
void ResetPlotGridSettings();

}  // namespace softrender
