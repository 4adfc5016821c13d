/*
 * Runs the option dialogs of the orbital and property plots, then computes the plot they describe
 * and puts its surface on show. A page copies the live settings when it opens, stores its fields
 * when the sheet is applied and puts its own part back on Cancel; RunPage drives this from a
 * PageParts table. The pages share one SheetState, whose page counter picks the page that starts
 * the computation, so that it starts after the settings are stored. ApplyPlotSettings does the
 * computing, for the sheets and for PlotOrbitalGraph alike, and reuses a 3-D grid that is still
 * marked current.
 */
#include "compute/orbitals/graph_sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/page_help.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/slater_density.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "platform/text/format_text.h"
#include "softrender/plot_grid_source.h"
#include "softrender/plot_settings.h"
#include "view/display_state.h"
#include "view/plotted_values.h"

namespace compute {

namespace win = platform::win;
namespace wire = protocol::wire;

namespace {

// Indexed by graph kind, 0 to 4, like isoValueByKind; the Isosurface Rendering page shows the
// entry as its label.
constexpr const char* kGraphKindNames[5] = {"Electrostatic potential", "Total charge density", "Orbital",
                                            "Orbital squared", "Total spin density"};
// Atom positions of the Slater model are divided by this to give the Angstrom figures of the
// Isosurface Grid page.
constexpr double kBohr = 1.889725985;

// The state the pages share, kept between openings of the sheets: what is plotted, whether its
// grid is still good, and the copies that Cancel restores.
struct SheetState {
  // Highest rank of the pages activated since the sheet opened. The value 6, above the ranks 0 to
  // 5, stops the pages from computing anything.
  int32_t pageCounter = 0;
  bool plotIs3D = true;
  bool plot3DCurrent = false;  // the newest grid matches the settings
  // The last plot came from PlotOrbitalGraph. PropertiesApply then asks for a new grid even if the
  // kind and representation look unchanged.
  bool madeByOrbitals = false;
  // The isovalue last used for each graph kind; 0 means none yet, and the next use asks
  // AutoSetIsoValue for one.
  double isoValueByKind[5]{};
  // Saved when a page opens, restored on Cancel.
  wire::QuantumOptionRecord savedRecord;
  bool savedIs3D = true;
  int32_t savedMapped = 0;
  PlotGridSettings savedGrid;
  ContourPlotValues savedContour;
  double savedIso[5]{};
  int32_t savedMapColumns = 64, savedMapRows = 64;
  // The Isosurface Grid page: what the user typed last, and which fields.
  bool countsTyped = false, extentsTyped = false, stepTyped = false;
  // True while the code itself writes the fields, so that the change notices this causes are not
  // taken for typing.
  bool filling = false;
  // Edge lengths of the atoms' bounding box, measured when the Isosurface Grid page opens; the
  // quality proposals start from it.
  double systemSize[3]{1, 1, 1};
};
// Created on first use and kept for the life of the program; ResetGraphSheets puts the start
// values back.
SheetState& GraphSheetsState() {
  static SheetState s;
  return s;
}

// A reference into the live quantum record: assigning through it changes the options at once,
// before the sheet is applied.
int32_t& Kind() { return Options().quantum.graphKind; }
bool Mapped() { return GetPlotGridSettings().mappedIsosurface != 0; }
// The remembered isovalue's entry of the shown kind: the density's when the potential is mapped on it.
int32_t IsoKind() {
  // The clamp keeps the result a valid index into the five-entry tables, whatever number the
  // record holds.
  const int32_t k = std::clamp(Kind(), 0, 4);
  return k == kPlotElectrostaticPotential && Mapped() ? kPlotTotalChargeDensity : k;
}

// The message may come without a header; code 0 then falls to the default branch of RunPage.
int NotifyCode(win::LParam l) { return l == 0 ? 0 : reinterpret_cast<const win::NotifyHeader*>(l)->code; }

// Copies the settings of the whole sheet although a page restores just its own fields. Each page
// calls it first thing on opening, before it changes any of them, because ApplyPlotSettings also
// uses savedRecord as its state before the change.
void SaveForCancel() {
  SheetState& s = GraphSheetsState();
  s.savedRecord = Options().quantum;
  s.savedIs3D = s.plotIs3D;
  s.savedMapped = GetPlotGridSettings().mappedIsosurface;
  s.savedGrid = GetPlotGridSettings();
  s.savedContour = GetContourPlotValues();
  std::copy(std::begin(s.isoValueByKind), std::end(s.isoValueByKind), std::begin(s.savedIso));
  s.savedMapColumns = GetMapGridColumns();
  s.savedMapRows = GetMapGridRows();
}

// A double click on a radio button selects it and presses OK in one go.
void OkOnDoubleClick(win::WindowHandle page, uint32_t code) {
  if (code == win::BN_DOUBLECLICKED) win::PropSheetPressButton(win::PropSheetFromPage(page), win::PSBTN_OK);
}

// The page's part of the apply protocol: the plot is computed once, by the
// page activated last.
void ApplyIfLast(int32_t rank) {
  // With the Grid (1) and Rendering (3) pages visited the counter is 3: Grid sees 3 <= 1 fail and
  // does nothing, Rendering sees 3 <= 3 and computes. If only the Properties page was seen the
  // counter is still 0 and rank 0 computes. The choice goes by rank, not by the order in which the
  // tabs were clicked.
  const int32_t counter = GraphSheetsState().pageCounter;
  if (rank == 0 ? counter == 0 : counter <= rank) ApplyPlotSettings();
}

// A page procedure from its parts.
struct PageParts {
  // Position of the page in the molecular properties sheet, 0 to 5. The page with the highest
  // visited rank must also be the last to apply, or the plot would be computed before later pages
  // had stored their settings.
  int32_t rank;
  void (*open)(win::WindowHandle page);
  void (*command)(win::WindowHandle page, int id, uint32_t code);
  bool (*apply)(win::WindowHandle page);  // false keeps the sheet open
  void (*reset)();
};

// Common dialog procedure of the pages. Replies to the sheet go through SetDialogMessageResult;
// the return value merely says whether the message was handled.
intptr_t RunPage(const PageParts& parts, win::WindowHandle page, uint32_t message, win::WParam w, win::LParam l) {
  switch (message) {
    case win::WM_INITDIALOG:
      parts.open(page);
      return 1;
    case win::WM_COMMAND:
      if (parts.command) parts.command(page, static_cast<int>(win::LowWord(w)), win::HighWord(w));
      return 1;
    case win::WM_NOTIFY:
      switch (NotifyCode(l)) {
        case win::PSN_SETACTIVE:
          // Rank 0 leaves the counter alone, since PropertiesOpen has just set it to 0. Taking the
          // maximum means that going back to an earlier tab does not lower it.
          if (parts.rank > 0) GraphSheetsState().pageCounter = std::max(GraphSheetsState().pageCounter, parts.rank);
          break;
        case win::PSN_KILLACTIVE:
          win::SetDialogMessageResult(page, 0);
          break;
        case win::PSN_APPLY:
          // On input the page refuses, the sheet stays open on that page and ApplyIfLast is
          // skipped, so nothing is computed from half-read fields.
          if (!parts.apply(page)) {
            win::SetDialogMessageResult(page, win::PSNRET_INVALID_NOCHANGEPAGE);
            return 1;
          }
          ApplyIfLast(parts.rank);
          win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
          break;
        case win::PSN_RESET:
          parts.reset();
          break;
        default:
          return 0;
      }
      return 1;
    default:
      return 0;
  }
}

// ---- Molecular Properties (63) ------------------------------------------------------------------

int KindRadio(int32_t kind) {
  return kind == kPlotElectrostaticPotential ? kPropertyPotential
         : kind == kPlotTotalSpinDensity     ? kPropertySpinDensity
                                             : kPropertyChargeDensity;
}

// Whether the method of the last run gives an electrostatic potential to
// plot (its catalogue row says so).
bool PotentialComputed(const RunOptions& c) {
  // Looks at the method of the finished run. No row, or a row that offers no orbitals, also counts
  // as true, so the button is withheld only where a method has orbitals but no potential.
  const protocol::catalogue::MethodRow* row =
      protocol::catalogue::FindMethod(c.calculationMethod, c.semiEmpiricalMethod);
  return row == nullptr || !row->offers.orbitals || row->offers.potential;
}

// The mapped isosurface and the property choice lock each other: mapping is offered only while the
// potential is selected, and while mapping is selected the property buttons are disabled. To
// change the property the user first picks another representation.
void EnableProperties(win::WindowHandle page) {
  const bool mapped = win::IsDlgButtonChecked(page, kShowMappedIsosurface) != 0;
  // The plots are of the orbitals of the last run.
  const RunOptions& c = Compute().computedWith;
  win::EnableDlgItem(page, kPropertyGroup, !mapped);
  win::EnableDlgItem(page, kPropertyPotential, !mapped && PotentialComputed(c));
  win::EnableDlgItem(page, kPropertySpinDensity, !mapped && protocol::catalogue::IsQuantum(c.calculationMethod));
  win::EnableDlgItem(page, kPropertyChargeDensity, !mapped);
  win::EnableDlgItem(page, kShowMappedIsosurface, win::IsDlgButtonChecked(page, kPropertyPotential) != 0);
}

void PropertiesOpen(win::WindowHandle page) {
  SaveForCancel();
  // Starts the count for this opening of the sheet. The sheets that set the counter to 6 must
  // therefore leave this page out.
  GraphSheetsState().pageCounter = 0;
  const RunOptions& c = Compute().computedWith;
  int32_t& kind = Kind();
  // Replaces a kind the page cannot offer. Orbital kinds become the charge density, and so does
  // the spin density after a run that was not quantum mechanical; a potential the method does not
  // give becomes the spin density. This writes the live record, which is why SaveForCancel comes
  // first.
  if (kind == kPlotOrbital || kind == kPlotOrbitalSquared) kind = kPlotTotalChargeDensity;
  if (!protocol::catalogue::IsQuantum(c.calculationMethod) && kind == kPlotTotalSpinDensity)
    kind = kPlotTotalChargeDensity;
  if (!PotentialComputed(c) && kind == kPlotElectrostaticPotential) kind = kPlotTotalSpinDensity;
  win::CheckRadioButton(page, kPropertyPotential, kPropertyChargeDensity, KindRadio(kind));
  // Mapping wins over the plain isosurface, and it counts only together with the potential; a
  // mapping switch left on with another kind shows as a plain isosurface or contours.
  const int shown = Mapped() && kind == kPlotElectrostaticPotential ? kShowMappedIsosurface
                    : GraphSheetsState().plotIs3D                                  ? kShowIsosurface
                                                                    : kShowContours;
  win::CheckRadioButton(page, kShowContours, kShowMappedIsosurface, shown);
  EnableProperties(page);
}

void PropertiesCommand(win::WindowHandle page, int id, uint32_t code) {
  // The range tests rely on the ids of each radio set being consecutive, with the potential first
  // and the charge density last, and contours first and the mapped surface last.
  if ((id >= kPropertyPotential && id <= kPropertyChargeDensity) ||
      (id >= kShowContours && id <= kShowMappedIsosurface)) {
    // A mapped surface needs the potential, so choosing either density turns it into the plain
    // isosurface.
    if (id == kPropertySpinDensity || id == kPropertyChargeDensity) {
      if (win::IsDlgButtonChecked(page, kShowMappedIsosurface))
        win::CheckRadioButton(page, kShowContours, kShowMappedIsosurface, kShowIsosurface);
    }
    EnableProperties(page);
    OkOnDoubleClick(page, code);
  }
}

// Decides whether the existing grid can be kept, then stores the choice. The comparisons with
// Kind(), plotIs3D and Mapped() need the old values, so the assignments come after them.
bool PropertiesApply(win::WindowHandle page) {
  SheetState& s = GraphSheetsState();
  const int32_t kind = win::IsDlgButtonChecked(page, kPropertyPotential)     ? kPlotElectrostaticPotential
                       : win::IsDlgButtonChecked(page, kPropertySpinDensity) ? kPlotTotalSpinDensity
                                                                             : kPlotTotalChargeDensity;
  const bool mapped = win::IsDlgButtonChecked(page, kShowMappedIsosurface) != 0 && kind == kPlotElectrostaticPotential;
  // A mapped surface is a 3-D plot too, although its own radio button is the one checked.
  const bool is3D = mapped || win::IsDlgButtonChecked(page, kShowIsosurface) != 0;
  const bool changed = kind != Kind() || is3D != s.plotIs3D;
  // A different property, a switch between 2-D and 3-D, or a grid left by an orbital plot calls
  // for a new grid.
  if (changed || s.madeByOrbitals) {
    s.plot3DCurrent = false;
  } else if (is3D && mapped != Mapped()) {
    // Only the mapping changed. The grid is marked stale here as well, and the renderer is given
    // the grid source again.
    s.plot3DCurrent = false;
    PlotGridSourceRole()->AttachGridToIsosurfaceRenderer();
  }
  Kind() = kind;
  s.plotIs3D = is3D;
  // Goes through the variable rather than the field, and only on a real change.
  if (mapped != Mapped()) SetVariableFromBoolean(kItemIsosurfaceOptionB, mapped ? 1 : 0);
  return true;
}

// Puts back the whole quantum record, and with it the kind that PropertiesOpen may have replaced,
// but of the grid settings just the mapping switch; the other pages restore the rest.
void PropertiesReset() {
  SheetState& s = GraphSheetsState();
  Options().quantum = s.savedRecord;
  s.plotIs3D = s.savedIs3D;
  GetPlotGridSettings().mappedIsosurface = s.savedMapped;
}

// ---- Isosurface Grid (86) -----------------------------------------------------------------------

void SystemBox(double size[3], Vector3* centre) {
  const SlaterModel model = SlaterModel::FromWorkspace();
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  bool first = true;
  for (const SlaterAtom& a : model.Atoms())
    for (int k = 0; k < 3; ++k) {
      const double v = a.position[k] / kBohr;
      low[k] = first || v < low[k] ? v : low[k];
      high[k] = first || v > high[k] ? v : high[k];
      // The flag is dropped after the third axis, so that the first atom sets both bounds on x, y
      // and z. Dropping it sooner would leave the 0 start values in the y and z bounds.
      first = k == 2 ? false : first;
    }
  for (int k = 0; k < 3; ++k) size[k] = high[k] - low[k];
  if (!GetSelectionCentreIfAny(centre)) GetWorkspaceCentreOfMass(centre);
}

void ShowGridFields(win::WindowHandle page, double step, const int32_t points[3], const double extents[3]) {
  SheetState& s = GraphSheetsState();
  // Writing an edit field raises EN_CHANGE; without this flag GridCommand would mark counts and
  // extents as typed and lock the columns.
  s.filling = true;
  // Three decimals are enough for a proposed step, which is a multiple of 0.005, so reading it
  // back gives the same value.
  win::SetDlgItemText(page, kGridStepField, platform::FormatText("%.3f", step));
  for (int k = 0; k < 3; ++k) {
    win::SetDlgItemInt(page, kGridPointsField + k, points[k]);
    win::SetDlgItemText(page, kGridExtentField + k, platform::FormatText("%.7g", extents[k]));
    win::SetDlgItemText(page, kGridSystemSize + k, platform::FormatText("%.3f", s.systemSize[k]));
  }
  win::SetDlgItemInt(page, kGridTotalPoints, static_cast<long>(points[0]) * points[1] * points[2]);
  s.filling = false;
}

// Counts and extents determine each other once the step is known, so typing in one column disables
// the other, along with the button that would overwrite the typed one. An Adjust button clears the
// typed mark and so frees both columns again.
void EnableGridFields(win::WindowHandle page) {
  const bool user = win::IsDlgButtonChecked(page, kGridUserDefined) != 0;
  const SheetState& s = GraphSheetsState();
  win::EnableDlgItem(page, kGridStepField, user);
  for (int k = 0; k < 3; ++k) {
    win::EnableDlgItem(page, kGridPointsField + k, user && !s.extentsTyped);
    win::EnableDlgItem(page, kGridExtentField + k, user && !s.countsTyped);
  }
  win::EnableDlgItem(page, kAdjustPoints, user && !s.countsTyped);
  win::EnableDlgItem(page, kAdjustExtents, user && !s.extentsTyped);
}

void ProposeOnPage(win::WindowHandle page, int32_t quality) {
  const GridProposal g = ProposeGrid(GraphSheetsState().systemSize, quality);
  ShowGridFields(page, g.step, g.points, g.extents);
}

// Shows a fresh proposal as long as no grid has been applied from this page and the quality is not
// user defined; otherwise it shows the stored grid.
void GridOpen(win::WindowHandle page) {
  SaveForCancel();
  SheetState& s = GraphSheetsState();
  Vector3 centre{};
  SystemBox(s.systemSize, &centre);
  s.countsTyped = s.extentsTyped = s.stepTyped = false;
  const PlotGridSettings& p = GetPlotGridSettings();
  const int32_t quality = std::clamp(p.gridQuality, 0, 3);
  // The radio ids run coarse, medium, fine, user defined, in step with the quality numbers 0 to 3.
  win::CheckRadioButton(page, kGridCoarse, kGridUserDefined, kGridCoarse + quality);
  const int32_t points[3] = {p.pointsX, p.pointsY, p.pointsZ};
  // A row of n points spans n - 1 steps: 36 points at 0.2 reach over 7 Angstroms.
  const double extents[3] = {(p.pointsX - 1) * p.gridStep, (p.pointsY - 1) * p.gridStep, (p.pointsZ - 1) * p.gridStep};
  if (quality < 3 && p.gridChosen == 0)
    ProposeOnPage(page, quality);
  else
    ShowGridFields(page, p.gridStep, points, extents);
  for (int k = 0; k < 3; ++k) {
    win::LimitDlgItemText(page, kGridPointsField + k, 6);
    win::LimitDlgItemText(page, kGridExtentField + k, 13);
  }
  win::LimitDlgItemText(page, kGridStepField, 13);
  // Must follow the reset of the typed marks and the checking of the radio button, since it reads
  // both.
  EnableGridFields(page);
}

// Reads the step, counts and extents; false (with the field focused) when one is out of its range.
bool ReadGrid(win::WindowHandle page, double* step, int32_t points[3], double extents[3], bool needCounts,
              bool needExtents) {
  // The lower limit of 0.001 also keeps AdjustGridPoints from dividing by 0.
  if (!GetDialogItemDouble(page, step, kGridStepField, 0.001, 1000, 0, true)) return false;
  for (int k = 0; k < 3; ++k) {
    long n = 0;
    if (needCounts) {
      // Entries that are not asked for keep what the caller put in; the callers derive those from
      // the other column.
      if (!GetDialogItemLong(page, &n, kGridPointsField + k, kMinGridPoints, kMaxGridPoints)) return false;
      points[k] = static_cast<int32_t>(n);
    }
    if (needExtents && !GetDialogItemDouble(page, &extents[k], kGridExtentField + k, 0, 10000, 0, true)) return false;
  }
  return true;
}

void GridCommand(win::WindowHandle page, int id, uint32_t code) {
  SheetState& s = GraphSheetsState();
  if (id >= kGridCoarse && id <= kGridUserDefined) {
    if (id != kGridUserDefined) {
      // A proposal replaces what was typed in the two columns. Choosing User defined instead
      // leaves the figures shown as a starting point for editing.
      s.countsTyped = s.extentsTyped = false;
      ProposeOnPage(page, id - kGridCoarse);
    }
    EnableGridFields(page);
    OkOnDoubleClick(page, code);
    return;
  }
  // Changes made by ShowGridFields are passed over; what is left comes from the user and decides
  // which column GridApply derives from.
  if (code == win::EN_CHANGE && !s.filling) {
    if (id >= kGridPointsField && id < kGridPointsField + 3) s.countsTyped = true;
    if (id >= kGridExtentField && id < kGridExtentField + 3) s.extentsTyped = true;
    if (id == kGridStepField) s.stepTyped = true;
    EnableGridFields(page);
    return;
  }
  double step = 0, extents[3]{};
  int32_t points[3]{};
  if (id == kAdjustPoints) {
    if (!ReadGrid(page, &step, points, extents, false, true)) return;
    // Rounds the counts to whole steps and corrects the extents to match, so the fields may show a
    // slightly different extent from the one typed. The message appears when a count had to be cut
    // to its limits.
    if (AdjustGridPoints(step, extents, points))
      ShowMessageBoxText(0, LoadNumberedString(kMsgGridPointsClipped).c_str(), "Error", 0);
    s.extentsTyped = false;
    ShowGridFields(page, step, points, extents);
    EnableGridFields(page);
  } else if (id == kAdjustExtents) {
    if (!ReadGrid(page, &step, points, extents, true, false)) return;
    // The other direction: the typed counts stand and the extents follow from them.
    for (int k = 0; k < 3; ++k) extents[k] = (points[k] - 1) * step;
    s.countsTyped = false;
    ShowGridFields(page, step, points, extents);
    EnableGridFields(page);
  }
}

// Takes the grid from the page, stores it if it differs, and centres it on the selection or the
// molecule. False leaves the stored grid untouched, as nothing is written before the fields have
// been read.
bool GridApply(win::WindowHandle page) {
  SheetState& s = GraphSheetsState();
  PlotGridSettings& p = GetPlotGridSettings();
  const int32_t quality = win::IsDlgButtonChecked(page, kGridUserDefined) ? 3
                          : win::IsDlgButtonChecked(page, kGridFine)      ? 2
                          : win::IsDlgButtonChecked(page, kGridMedium)    ? 1
                                                                          : 0;
  double step = 0, extents[3]{};
  int32_t points[3]{};
  if (quality < 3) {
    // Proposes again from the quality instead of reading the fields, so the step is not limited to
    // the digits on show.
    const GridProposal g = ProposeGrid(s.systemSize, quality);
    step = g.step;
    std::copy(g.points, g.points + 3, points);
    std::copy(g.extents, g.extents + 3, extents);
  } else {
    // An edited count fixes the extents; an edited step or extent the counts.
    if (!ReadGrid(page, &step, points, extents, !s.extentsTyped, !s.countsTyped)) return false;
    // If step and counts were both typed, the counts stand and the extents move. If the step alone
    // was typed, the extents stand and the counts move: an extent of 10 with step 0.4 gives 26
    // points.
    if (s.extentsTyped || (s.stepTyped && !s.countsTyped)) {
      if (AdjustGridPoints(step, extents, points))
        ShowMessageBoxText(0, LoadNumberedString(kMsgGridPointsClipped).c_str(), "Error", 0);
    }
    // Brings the extents into line with the final counts in each of the cases, also where nothing
    // was typed.
    for (int k = 0; k < 3; ++k) extents[k] = (points[k] - 1) * step;
  }
  // The step is compared with a small tolerance, because a value that went through text need not
  // come back to the last bit.
  const bool changed = quality != p.gridQuality || std::abs(step - p.gridStep) > 1e-7 * std::max(1.0, step) ||
                       points[0] != p.pointsX || points[1] != p.pointsY || points[2] != p.pointsZ;
  // Leaving early keeps plot3DCurrent, so pressing OK on an unchanged page does not cost a new
  // grid.
  if (!changed) return true;
  p.gridQuality = quality;
  SetGridStep(step);
  SetGridPointsX(0, points[0]);
  SetGridPointsY(0, points[1]);
  SetGridPointsZ(0, points[2]);
  SetGridExtentX(extents[0]);
  SetGridExtentY(extents[1]);
  SetGridExtentZ(extents[2]);
  Vector3 centre{};
  // The size is measured again just because SystemBox returns it along with the centre; it is not
  // used here.
  double size[3];
  SystemBox(size, &centre);
  CenterGridAt(centre);
  // From now on the page shows this grid when it opens, even if the atoms have changed, until a
  // quality is picked again.
  p.gridChosen = 1;
  s.plot3DCurrent = false;
  return true;
}

// Restores field by field, as the same settings object also holds the rendering, transparency and
// mapping values that belong to other pages.
void GridReset() {
  const SheetState& s = GraphSheetsState();
  PlotGridSettings& p = GetPlotGridSettings();
  p.gridQuality = s.savedGrid.gridQuality;
  p.gridStep = s.savedGrid.gridStep;
  p.pointsX = s.savedGrid.pointsX, p.pointsY = s.savedGrid.pointsY, p.pointsZ = s.savedGrid.pointsZ;
  p.extentX = s.savedGrid.extentX, p.extentY = s.savedGrid.extentY, p.extentZ = s.savedGrid.extentZ;
  p.origin = s.savedGrid.origin;
  p.farCorner = s.savedGrid.farCorner;
}

// ---- Contour Grid (66) ---------------------------------------------------------------------------

void ShowOptionalValue(win::WindowHandle page, int defaultRadio, int otherRadio, int field, bool given, double value,
                       double current) {
  // Shows the user's own value if one was given, else the value the present plot uses. A value of
  // 0 leaves the field empty.
  win::CheckRadioButton(page, defaultRadio, otherRadio, given ? otherRadio : defaultRadio);
  const double shown = given ? value : current;
  win::SetDlgItemText(page, field, shown == 0 ? std::string() : platform::FormatText("%.4g", shown));
}

void ContourOpen(win::WindowHandle page) {
  SaveForCancel();
  const auto& q = Options().quantum;
  const ContourPlotValues& v = GetContourPlotValues();
  // The counts shown come from the quantum record, which ApplyPlotSettings fills according to the
  // plot it makes.
  win::SetDlgItemInt(page, kContourColumns, q.horizontalGrid);
  win::SetDlgItemInt(page, kContourRows, q.verticalGrid);
  win::SetDlgItemInt(page, kContourLevels, q.contourCount);
  win::SetDlgItemText(page, kContourPlaneOffset, platform::FormatText("%.4g", v.planeOffset));
  const PlottedValueRange used = GetPlottedValueRange();
  ShowOptionalValue(page, kContourStartDefault, kContourStartOther, kContourStartField, v.startGiven, v.start,
                    used.lowest);
  ShowOptionalValue(page, kContourIncrementDefault, kContourIncrementOther, kContourIncrementField, v.incrementGiven,
                    v.increment, used.step);
  for (int id : {kContourColumns, kContourRows, kContourLevels}) win::LimitDlgItemText(page, id, 6);
  for (int id : {kContourPlaneOffset, kContourStartField, kContourIncrementField}) win::LimitDlgItemText(page, id, 13);
}

void ContourCommand(win::WindowHandle page, int id, uint32_t code) {
  if (id >= kContourStartDefault && id <= kContourIncrementOther) OkOnDoubleClick(page, code);
}

// Reads the fields into locals and a copy first and stores at the end, so a refused field leaves
// the contour settings as they were.
bool ContourApply(win::WindowHandle page) {
  long columns = 0, rows = 0, levels = 0;
  if (!GetDialogItemLong(page, &columns, kContourColumns, 2, 4096)) return false;
  // Keeps the plane to at most 8192 points: 64 columns allow 128 rows, 100 columns allow 81. The
  // limit of 4096 columns still leaves the minimum of 2 rows possible.
  if (!GetDialogItemLong(page, &rows, kContourRows, 2, 8192 / columns)) return false;
  if (!GetDialogItemLong(page, &levels, kContourLevels, 1, 32767)) return false;
  ContourPlotValues v = GetContourPlotValues();
  if (!GetDialogItemDouble(page, &v.planeOffset, kContourPlaneOffset, -1e10, 1e10, 0, true)) return false;
  v.startGiven = win::IsDlgButtonChecked(page, kContourStartOther) != 0;
  v.incrementGiven = win::IsDlgButtonChecked(page, kContourIncrementOther) != 0;
  if (v.startGiven && !GetDialogItemDouble(page, &v.start, kContourStartField, -1e10, 1e10, 0, true)) return false;
  if (v.incrementGiven && !GetDialogItemDouble(page, &v.increment, kContourIncrementField, -1e10, 1e10, 0, true))
    return false;
  // The counts are kept in two places because a 3-D plot overwrites those of the record with the
  // grid's x and y counts; ApplyPlotSettings takes them back from the map grid for the next
  // contour plot.
  SetMapGridColumns(static_cast<int32_t>(columns));
  SetMapGridRows(static_cast<int32_t>(rows));
  auto& q = Options().quantum;
  q.horizontalGrid = static_cast<int32_t>(columns);
  q.verticalGrid = static_cast<int32_t>(rows);
  q.contourCount = static_cast<int32_t>(levels);
  GetContourPlotValues() = v;
  return true;
}

void ContourReset() {
  const SheetState& s = GraphSheetsState();
  GetContourPlotValues() = s.savedContour;
  SetMapGridColumns(s.savedMapColumns);
  SetMapGridRows(s.savedMapRows);
  // Just the three fields of this page are restored, not the whole record.
  auto& q = Options().quantum;
  q.horizontalGrid = s.savedRecord.horizontalGrid;
  q.verticalGrid = s.savedRecord.verticalGrid;
  q.contourCount = s.savedRecord.contourCount;
}

// ---- Isosurface Rendering (87) ------------------------------------------------------------------

void RenderingOpen(win::WindowHandle page) {
  SaveForCancel();
  const int32_t kind = IsoKind();
  double& iso = GraphSheetsState().isoValueByKind[kind];
  // Nothing remembered for this kind yet: an automatic value is set and kept, so the field has
  // something to show. SaveForCancel ran before, so Cancel brings the 0 back.
  if (iso == 0) {
    AutoSetIsoValue();
    iso = GetIsoValue();
  }
  const PlotGridSettings& p = GetPlotGridSettings();
  win::SetDlgItemText(page, kRenderingKindLabel, kGraphKindNames[kind]);
  win::SetDlgItemText(page, kRenderingIsoValue, platform::FormatText("%.4lg", iso));
  win::LimitDlgItemText(page, kRenderingIsoValue, 13);
  // The seven radio ids follow the rendering numbers 0 to 6; the clamp keeps a stored number
  // outside that range from checking a foreign control.
  win::CheckRadioButton(page, kRenderingFirst, kRenderingFirst + 6, kRenderingFirst + std::clamp(p.renderType, 0, 6));
  win::CheckDlgButton(page, kRenderingHideMolecule, p.hideMolecule ? 1 : 0);
}

void RenderingCommand(win::WindowHandle page, int id, uint32_t code) {
  if (id >= kRenderingFirst && id <= kRenderingFirst + 6) OkOnDoubleClick(page, code);
}

bool RenderingApply(win::WindowHandle page) {
  double iso = 0;
  if (!GetDialogItemDouble(page, &iso, kRenderingIsoValue, -1e10, 1e10, 0, true)) return false;
  PlotGridSettings& p = GetPlotGridSettings();
  // Starts from the present type, which stays if no button is checked.
  int32_t rendering = p.renderType;
  for (int k = 0; k <= 6; ++k)
    if (win::IsDlgButtonChecked(page, kRenderingFirst + k)) rendering = k;
  if (rendering != p.renderType) SetVariableFromDouble(kItemIsosurfaceRendering, rendering);
  // Remembered under the kind even when equal to the value in use, because ShowSurface takes the
  // isovalue from this table and not from the renderer.
  GraphSheetsState().isoValueByKind[IsoKind()] = iso;
  if (iso != p.isoValue) SetVariableFromDouble(kItemIsosurfaceValue, iso);
  const int32_t hide = win::IsDlgButtonChecked(page, kRenderingHideMolecule) != 0 ? 1 : 0;
  if (hide != p.hideMolecule) SetVariableFromBoolean(kItemIsosurfaceOptionA, hide);
  return true;
}

// Restores the table before reading it, so that the isovalue sent through the variable is the
// saved one. A 0 entry stands for no value and is not sent.
void RenderingReset() {
  SheetState& s = GraphSheetsState();
  std::copy(std::begin(s.savedIso), std::end(s.savedIso), std::begin(s.isoValueByKind));
  PlotGridSettings& p = GetPlotGridSettings();
  if (s.isoValueByKind[IsoKind()] != 0) SetVariableFromDouble(kItemIsosurfaceValue, s.isoValueByKind[IsoKind()]);
  p.renderType = s.savedGrid.renderType;
  p.hideMolecule = s.savedGrid.hideMolecule;
}

// ---- Transparency Level (88) --------------------------------------------------------------------

void TransparencyOpen(win::WindowHandle page) {
  SaveForCancel();
  // The bar has 26 positions, so one notch is a transparency of 0.04.
  win::SetDlgItemRange(page, kTransparencyBar, 0, 25);
  win::SetDlgItemPosition(page, kTransparencyBar,
                          static_cast<int>(std::lround(GetPlotGridSettings().transparency * 25)));
}

void TransparencyCommand(win::WindowHandle page, int id, uint32_t) {
  if (id == kTransparencyDefault)
    win::SetDlgItemPosition(page, kTransparencyBar, static_cast<int>(std::lround(0.7 * 25)));
}

bool TransparencyApply(win::WindowHandle page) {
  const double t = win::GetDlgItemPosition(page, kTransparencyBar) / 25.0;
  // The tolerance absorbs rounding in the division, so a bar left on the notch of the stored value
  // announces nothing.
  if (std::abs(t - GetPlotGridSettings().transparency) > 1e-12) SetVariableFromDouble(kItemIsosurfaceTransparency, t);
  // Opacity is derived, never read from the page; whoever changes the transparency here has to
  // update it as well, as TransparencyReset does.
  GetPlotGridSettings().opacity = 1 - GetPlotGridSettings().transparency;
  return true;
}

void TransparencyReset() {
  PlotGridSettings& p = GetPlotGridSettings();
  p.transparency = GraphSheetsState().savedGrid.transparency;
  p.opacity = 1 - p.transparency;
}

// ---- Mapped Function Options (89) -----------------------------------------------------------------

void MappedOpen(win::WindowHandle page) {
  SaveForCancel();
  PlotGridSettings& p = GetPlotGridSettings();
  if (p.mappedRange[0] == p.mappedRange[1]) {
    // The renderer's range of the mapped values.
    const double low = GetPlotGridMinimum(), high = GetPlotGridMaximum();
    // A minimum of 1000 or more, or a maximum of -1000 or less, is not used as a bound; -1 and 1
    // take their places.
    p.mappedRange[0] = low >= 1000 ? -1 : low;
    p.mappedRange[1] = high <= -1000 ? 1 : high;
  }
  win::SetDlgItemText(page, kMappedMinimum, platform::FormatText("%.4g", p.mappedRange[0]));
  win::SetDlgItemText(page, kMappedMaximum, platform::FormatText("%.4g", p.mappedRange[1]));
  win::CheckDlgButton(page, kMappedLegend, p.showRangeLegend ? 1 : 0);
  win::CheckRadioButton(page, kMappedPositiveNegative, kMappedRedGreenBlue,
                        p.colorMapping == 2 ? kMappedRedGreenBlue : kMappedPositiveNegative);
  // The two renderers use different halves of the page: the range fields are open without OpenGL,
  // the choice of colours with it.
  const bool gl = IsOpenGlRendering();
  win::EnableDlgItem(page, kMappedMinimum, !gl);
  win::EnableDlgItem(page, kMappedMaximum, !gl);
  win::EnableDlgItem(page, kMappedPositiveNegative, gl);
  win::EnableDlgItem(page, kMappedRedGreenBlue, gl);
}

bool MappedApply(win::WindowHandle page) {
  PlotGridSettings& p = GetPlotGridSettings();
  // Under OpenGL the range fields are disabled and not read, so the bounds keep their values and
  // the comparison below finds no change.
  double low = p.mappedRange[0], high = p.mappedRange[1];
  if (!IsOpenGlRendering()) {
    if (!GetDialogItemDouble(page, &low, kMappedMinimum, -1e10, 1e10, 0, true)) return false;
    if (!GetDialogItemDouble(page, &high, kMappedMaximum, -1e10, 1e10, 0, true)) return false;
  }
  if (low != p.mappedRange[0] || high != p.mappedRange[1]) {
    p.mappedRange[0] = low;
    p.mappedRange[1] = high;
    // The two bounds are written straight into the settings, so the change is announced by hand,
    // once for the pair.
    NotifyStateVariableChanged(kItemIsosurfaceRange);
  }
  const int32_t legend = win::IsDlgButtonChecked(page, kMappedLegend) != 0 ? 1 : 0;
  if (legend != p.showRangeLegend) SetVariableFromBoolean(kItemIsosurfaceOptionC, legend);
  p.colorMapping = win::IsDlgButtonChecked(page, kMappedRedGreenBlue) ? 2 : 1;
  return true;
}

void MappedReset() {
  PlotGridSettings& p = GetPlotGridSettings();
  const PlotGridSettings& saved = GraphSheetsState().savedGrid;
  p.mappedRange[0] = saved.mappedRange[0];
  p.mappedRange[1] = saved.mappedRange[1];
  p.showRangeLegend = saved.showRangeLegend;
  p.colorMapping = saved.colorMapping;
}

// The ranks must rise in the order in which ShowPlotMolecularGraphs lists the pages, so that the
// page that computes applies after the others. The orbital sheet lists them in another order,
// which does no harm because its counter of 6 keeps them from computing.
constexpr PageParts kPropertiesParts{0, PropertiesOpen, PropertiesCommand, PropertiesApply, PropertiesReset};
constexpr PageParts kGridParts{1, GridOpen, GridCommand, GridApply, GridReset};
constexpr PageParts kContourParts{2, ContourOpen, ContourCommand, ContourApply, ContourReset};
constexpr PageParts kRenderingParts{3, RenderingOpen, RenderingCommand, RenderingApply, RenderingReset};
constexpr PageParts kTransparencyParts{4, TransparencyOpen, TransparencyCommand, TransparencyApply, TransparencyReset};
// This page has no command handler, as none of its controls acts before OK; RunPage tests for the
// null pointer.
constexpr PageParts kMappedParts{5, MappedOpen, nullptr, MappedApply, MappedReset};

// The procedure holds a reference to the parts, so they must outlive the sheet. The constants
// above do; a local PageParts would not.
win::PropertySheetPage Page(int number, const char* title, const PageParts& parts) {
  // F1 on a page opens the page's own help, the sheet's Help button the contents.
  return {number, title,
          WithPageHelp([&parts](win::WindowHandle page, uint32_t m, win::WParam w,
                                win::LParam l) { return RunPage(parts, page, m, w, l); },
                       number)};
}

win::PropertySheetPage PageOf(int number) {
  switch (number) {
    case kMolecularPropertiesPage:
      return Page(number, "Molecular Properties", kPropertiesParts);
    case kIsosurfaceGridPage:
      return Page(number, "Isosurface Grid", kGridParts);
    case kContourGridPage:
      return Page(number, "Contour Grid", kContourParts);
    case kIsosurfaceRenderingPage:
      return Page(number, "Isosurface Rendering", kRenderingParts);
    case kTransparencyPage:
      return Page(number, "Transparency Level", kTransparencyParts);
    // Any number not listed gives the mapped function page, under that page's own number.
    default:
      return Page(kMappedFunctionPage, "Mapped Function Options", kMappedParts);
  }
}

// Shows the pages in the order given and returns true only when the sheet reports 1; other results
// count as not confirmed.
bool RunSheet(const char* caption, std::initializer_list<int> pages) {
  win::PropertySheetHeader h;
  h.owner = GetDialogOwnerWindow();
  h.caption = caption;
  for (int number : pages) h.pages.push_back(PageOf(number));
  h.hasHelpButton = true;
  return win::PropertySheet(h) == 1;
}

// ---- Page templates -----------------------------------------------------------------------------

void RegisterPageTemplates() {
  using win::ControlKind;
  using win::TemplateControl;
  {
    win::DialogTemplate t{kMolecularPropertiesPage, "Molecular Properties", {}};
    t.controls.push_back(TemplateControl(kPropertyGroup, ControlKind::GroupBox, "Property", 0, 0));
    t.controls.push_back(
        TemplateControl(kPropertyPotential, ControlKind::RadioButton, "&Electrostatic Potential", 1, 0, true));
    t.controls.push_back(
        TemplateControl(kPropertyChargeDensity, ControlKind::RadioButton, "Total &Charge Density", 2, 0));
    t.controls.push_back(TemplateControl(kPropertySpinDensity, ControlKind::RadioButton, "Total &Spin Density", 3, 0));
    t.controls.push_back(TemplateControl(0, ControlKind::GroupBox, "Representation", 0, 1));
    t.controls.push_back(TemplateControl(kShowContours, ControlKind::RadioButton, "&2D Contours", 1, 1, true));
    t.controls.push_back(TemplateControl(kShowIsosurface, ControlKind::RadioButton, "&3D Isosurface", 2, 1));
    t.controls.push_back(
        TemplateControl(kShowMappedIsosurface, ControlKind::RadioButton, "3D &Mapped Isosurface", 3, 1));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kIsosurfaceGridPage, "Isosurface Grid", {}};
    t.controls.push_back(TemplateControl(kGridCoarse, ControlKind::RadioButton, "&Coarse", 0, 0, true));
    t.controls.push_back(TemplateControl(kGridMedium, ControlKind::RadioButton, "&Medium", 0, 1));
    t.controls.push_back(TemplateControl(kGridFine, ControlKind::RadioButton, "&Fine", 0, 2));
    t.controls.push_back(TemplateControl(kGridUserDefined, ControlKind::RadioButton, "&User defined", 0, 3));
    win::AddLabelledField(&t.controls, kGridStepField, ControlKind::Edit, "&Grid step (A):", 1, 0);
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Points", 2, 1));
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Extent (A)", 2, 2));
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "System (A)", 2, 3));
    const char* axes[3] = {"x:", "y:", "z:"};
    for (int k = 0; k < 3; ++k) {
      t.controls.push_back(TemplateControl(0, ControlKind::StaticText, axes[k], 3 + k, 0));
      // The ids for x, y and z are base + 0, 1 and 2; the code of the grid page addresses the axes
      // the same way.
      t.controls.push_back(TemplateControl(kGridPointsField + k, ControlKind::Edit, "", 3 + k, 1));
      t.controls.push_back(TemplateControl(kGridExtentField + k, ControlKind::Edit, "", 3 + k, 2));
      t.controls.push_back(TemplateControl(kGridSystemSize + k, ControlKind::StaticText, "", 3 + k, 3));
    }
    t.controls.push_back(TemplateControl(0, ControlKind::StaticText, "Total points:", 6, 0));
    t.controls.push_back(TemplateControl(kGridTotalPoints, ControlKind::StaticText, "", 6, 1));
    t.controls.push_back(TemplateControl(kAdjustPoints, ControlKind::Button, "Adjust &Points", 7, 1));
    t.controls.push_back(TemplateControl(kAdjustExtents, ControlKind::Button, "Adjust &Extents", 7, 2));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kContourGridPage, "Contour Grid", {}};
    win::AddLabelledField(&t.controls, kContourColumns, ControlKind::Edit, "&Horizontal grid points:", 0, 0);
    win::AddLabelledField(&t.controls, kContourRows, ControlKind::Edit, "&Vertical grid points:", 1, 0);
    win::AddLabelledField(&t.controls, kContourLevels, ControlKind::Edit, "Contour &levels:", 2, 0);
    win::AddLabelledField(&t.controls, kContourPlaneOffset, ControlKind::Edit, "Plane &offset (A):", 3, 0);
    t.controls.push_back(TemplateControl(0, ControlKind::GroupBox, "Starting Value", 4, 0));
    // Starting value and increment are separate radio sets, each opened by its own true, so a
    // choice in one leaves the other alone.
    t.controls.push_back(TemplateControl(kContourStartDefault, ControlKind::RadioButton, "&Default", 5, 0, true));
    t.controls.push_back(TemplateControl(kContourStartOther, ControlKind::RadioButton, "&Other:", 6, 0));
    t.controls.push_back(TemplateControl(kContourStartField, ControlKind::Edit, "", 6, 1));
    t.controls.push_back(TemplateControl(0, ControlKind::GroupBox, "Increment", 7, 0));
    t.controls.push_back(TemplateControl(kContourIncrementDefault, ControlKind::RadioButton, "D&efault", 8, 0, true));
    t.controls.push_back(TemplateControl(kContourIncrementOther, ControlKind::RadioButton, "O&ther:", 9, 0));
    t.controls.push_back(TemplateControl(kContourIncrementField, ControlKind::Edit, "", 9, 1));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kIsosurfaceRenderingPage, "Isosurface Rendering", {}};
    t.controls.push_back(TemplateControl(kRenderingKindLabel, ControlKind::StaticText, "", 0, 0));
    win::AddLabelledField(&t.controls, kRenderingIsoValue, ControlKind::Edit, "&Contour value:", 1, 0);
    // The order is that of the rendering numbers: the k-th name belongs to renderType k, so
    // entries may not be rearranged.
    const char* names[7] = {"&Wire mesh",          "&Lobe style",     "L&ines",
                            "&Flat surface",       "&Shaded surface", "&Gouraud shaded surface",
                            "&Translucent surface"};
    for (int k = 0; k < 7; ++k)
      t.controls.push_back(TemplateControl(kRenderingFirst + k, ControlKind::RadioButton, names[k], 2 + k, 0, k == 0));
    t.controls.push_back(TemplateControl(kRenderingHideMolecule, ControlKind::CheckBox, "&Hide molecule", 9, 0));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kTransparencyPage, "Transparency Level", {}};
    t.controls.push_back(TemplateControl(kTransparencyBar, ControlKind::TrackBar, "", 0, 0));
    t.controls.push_back(TemplateControl(kTransparencyDefault, ControlKind::Button, "&Default", 1, 0));
    win::RegisterDialogTemplate(t);
  }
  {
    win::DialogTemplate t{kMappedFunctionPage, "Mapped Function Options", {}};
    win::AddLabelledField(&t.controls, kMappedMinimum, ControlKind::Edit, "M&inimum:", 0, 0);
    win::AddLabelledField(&t.controls, kMappedMaximum, ControlKind::Edit, "M&aximum:", 1, 0);
    t.controls.push_back(TemplateControl(kMappedLegend, ControlKind::CheckBox, "Display range &legend", 2, 0));
    t.controls.push_back(TemplateControl(kMappedPositiveNegative, ControlKind::RadioButton,
                                         "From Positive Color to Negative Color", 3, 0, true));
    t.controls.push_back(
        TemplateControl(kMappedRedGreenBlue, ControlKind::RadioButton, "From Red to Green to Blue", 4, 0));
    win::RegisterDialogTemplate(t);
  }
}

// ---- graph-values --------------------------------------------------------------------------------

bool GetGraphValues(int32_t, int32_t index, ValueBuffer* out) {
  if (!HasPlottedValues()) RaiseError(kErrNoPlottedValues);
  const auto& q = Options().quantum;
  const std::vector<double>& v = GetPlottedValues();
  const int64_t nx = q.horizontalGrid, ny = q.verticalGrid;
  auto row = [&](int64_t r) {
    // The second test stops at the end of the stored values, in case the record's grid counts
    // describe more points than were plotted.
    for (int64_t j = 0; j < nx && r * nx + j < static_cast<int64_t>(v.size()); ++j) {
      if (j > 0) AppendValueSeparator(out);
      AppendValueDouble(out, v[static_cast<size_t>(r * nx + j)]);
    }
  };
  if (index < 1) {
    for (int64_t r = 0; r < ny; ++r) {
      if (r > 0) AppendValueSeparator(out);
      row(r);
    }
  } else if (index <= ny) {
    row(index - 1);
  } else {
    return false;  // past the last row: a listing of the item ends here
  }
  return true;
}

// Chooses by the method of the last run, not by the one now set in the options: atomic densities
// after molecular mechanics, orbitals after a quantum run. True means that the plot was made.
bool ComputeGraph(bool isosurface) {
  const bool mechanics = !protocol::catalogue::IsQuantum(Compute().computedWith.calculationMethod);
  if (isosurface) return (mechanics ? ComputeAtomicDensityIsosurfaceGrid() : ComputeOrbitalIsosurfaceGrid()) != 0;
  return (mechanics ? ComputeAtomicDensityContourPlane() : ComputeOrbitalContourPlane()) != 0;
}

// The isovalue of the shown kind, then the surface shown.
void ShowSurface() {
  SheetState& s = GraphSheetsState();
  double& iso = s.isoValueByKind[IsoKind()];
  if (iso == 0) {
    AutoSetIsoValue();
    iso = GetIsoValue();
  }
  // After a cancelled computation, or without a grid, the scene is left as it is.
  if (Compute().computationCancelled || !HasPlottedGrids()) return;
  // The isovalue and the switch are set first, since the refresh builds the scene from them and
  // the redraw shows it.
  SetIsoValue(iso);
  GetPlotGridSettings().showIsosurface = 1;
  RefreshPlotScene(0);
  RedrawPlot();
}

}  // namespace

// Proposes a grid around a box of the given size. It shares about d * d * d points out in
// proportion to the padded edges, so that the spacing comes out nearly equal on the three axes.
GridProposal ProposeGrid(const double size[3], int32_t quality) {
  GridProposal g;
  double l[3];
  for (int k = 0; k < 3; ++k) {
    const double length = std::max(1.0, size[k]);
    // Adds a margin of 3, or 6 for edges above 6; flat or empty systems count as 1 first. A size
    // of 10, 5, 1 becomes 16, 8, 4.
    l[k] = length + (length > 6 ? 6 : 3);
  }
  const double d = quality == 2 ? 51 : quality == 1 ? 36 : 21;
  // With edges 16, 8, 4 and coarse quality, nx = 21 * cbrt(256 / 32) = 42, ny = 21 and nz = 10.5,
  // whose product is 21 * 21 * 21. Rounding gives 42, 21 and 11 points if the limits allow them.
  const double nx = d * std::cbrt(l[0] * l[0] / (l[1] * l[2]));
  const double ny = nx * l[1] / l[0];
  const double nz = ny * l[2] / l[1];
  const double primed[3] = {nx, ny, nz};
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    g.points[k] = std::clamp(static_cast<int32_t>(std::lround(primed[k])), kMinGridPoints, kMaxGridPoints);
    // Divides by the number of intervals, so the smallest count allowed has to be above 1.
    sum += l[k] / (g.points[k] - 1);
  }
  // The mean spacing, rounded to a multiple of 0.005. In the example it is about 0.397 and becomes
  // 0.395.
  g.step = std::round(sum / 3 * 200) / 200;
  // The extents follow from the rounded step, so they differ a little from the padded edges: 41 *
  // 0.395 = 16.195 instead of 16.
  for (int k = 0; k < 3; ++k) g.extents[k] = (g.points[k] - 1) * g.step;
  return g;
}

bool AdjustGridPoints(double step, double extents[3], int32_t points[3]) {
  bool clipped = false;
  for (int k = 0; k < 3; ++k) {
    const double n = std::round(extents[k] / step + 1);
    // Clamped as a double, before the conversion, so that the comparison below can tell a cut
    // count from a rounded one.
    const int32_t kept = static_cast<int32_t>(std::clamp(n, double(kMinGridPoints), double(kMaxGridPoints)));
    clipped = clipped || kept != n;
    points[k] = kept;
    extents[k] = (kept - 1) * step;
  }
  return clipped;
}

// Brings the quantum record into line with the chosen plot, announces the changes, then computes
// and shows it. Returns 1 when a plot was computed; 0 means that the computation gave none or that
// the present grid was still good and only the surface was shown again.
int32_t ApplyPlotSettings() {
  SheetState& s = GraphSheetsState();
  auto& q = Options().quantum;
  const PlotGridSettings& p = GetPlotGridSettings();
  if (s.plotIs3D && !s.plot3DCurrent) {
    // The outdated grids go first, and clearing stays disarmed through the announcements and the
    // computation; it is armed again further down, once the new grid is there.
    ClearPlottedGrids();
    SetGridClearArmed(false);
    q.horizontalGrid = p.pointsX;
    q.verticalGrid = p.pointsY;
  } else if (!s.plotIs3D) {
    q.horizontalGrid = GetMapGridColumns();
    q.verticalGrid = GetMapGridRows();
  }
  ContourPlotValues& v = GetContourPlotValues();
  // The potential gets an increment of 0.05 unless one was given. It counts as given from here on,
  // so the Contour Grid page shows it under Other and later kinds keep it.
  if (q.graphKind == kPlotElectrostaticPotential && !v.incrementGiven) {
    v.increment = 0.05;
    v.incrementGiven = true;
  }
  // The record saved last serves as the state before the change. The present one takes its place
  // before the announcement, so a second call announces from there and not from the state at
  // opening.
  const protocol::wire::QuantumOptionRecord before = s.savedRecord;
  s.savedRecord = q;
  AnnouncePlotChoices(before);
  int32_t made = 0;
  if (s.plotIs3D) {
    if (!s.plot3DCurrent) {
      // ShowSurface reads this flag, so one left from an earlier computation has to be cleared
      // before the new one starts.
      Compute().computationCancelled = false;
      s.plot3DCurrent = ComputeGraph(true);
      s.madeByOrbitals = false;
      made = s.plot3DCurrent ? 1 : 0;
    }
    SetGridClearArmed(true);
    // Also runs when the grid was kept, so a new isovalue or rendering becomes visible without
    // computing again.
    ShowSurface();
  } else {
    made = ComputeGraph(false) ? 1 : 0;
    s.madeByOrbitals = false;
  }
  return made;
}

// Makes an orbital plot without a sheet. The graph kind must already be in the options, as
// ShowPlotOrbitalsOptions leaves it.
bool PlotOrbitalGraph(bool isosurface) {
  SheetState& s = GraphSheetsState();
  s.plotIs3D = isosurface;
  // Forces a new grid, since the settings alone do not tell that another orbital is wanted.
  s.plot3DCurrent = false;
  // Mapping belongs to the potential; an orbital is plotted plain.
  GetPlotGridSettings().mappedIsosurface = 0;
  const bool made = ApplyPlotSettings() != 0;
  // Set after the call, because ApplyPlotSettings clears the mark.
  s.madeByOrbitals = true;
  return made;
}

void ShowPlotMolecularGraphs() {
  const int32_t method = Compute().computedWith.calculationMethod;
  // A plot after a quantum run is made from its orbitals, so their absence is reported before the
  // sheet opens. Molecular mechanics plots atomic densities and needs none.
  if (protocol::catalogue::IsQuantum(method) && !HasStoredOrbitals()) RaiseError(kErrNoOrbitalsToShow);
  // The result is not needed: the pages compute and show the plot themselves while the sheet is
  // being applied.
  RunSheet("Plot Molecular Properties Options", {kMolecularPropertiesPage, kIsosurfaceGridPage, kContourGridPage,
                                                 kIsosurfaceRenderingPage, kTransparencyPage, kMappedFunctionPage});
}

// Lets the user set up an orbital plot without making it; on true the caller can go on to
// PlotOrbitalGraph.
bool ShowPlotOrbitalsOptions(bool squared) {
  SheetState& s = GraphSheetsState();
  const bool was3D = s.plotIs3D, wasCurrent = s.plot3DCurrent;
  // Set before the sheet opens, because the rendering page picks its label and isovalue by kind.
  Kind() = squared ? kPlotOrbitalSquared : kPlotOrbital;
  s.pageCounter = 6;  // no page computes a plot
  const bool ok = RunSheet("Plot Orbitals Options",
                           {kIsosurfaceRenderingPage, kIsosurfaceGridPage, kContourGridPage, kTransparencyPage});
  if (!ok) {
    // The resets of these pages do not touch the two marks. If the grid page was applied and a
    // later page refused its input, Cancel restores the grid and this restores the marks that go
    // with it.
    s.plotIs3D = was3D;
    s.plot3DCurrent = wasCurrent;
  }
  return ok;
}

// Changes how the present grid is drawn, without computing; it does nothing if there is no grid.
// The mapped function page is left out for the orbital kinds.
void ShowIsosurfaceSheet() {
  if (!HasPlottedGrids()) return;
  SheetState& s = GraphSheetsState();
  s.pageCounter = 6;  // the grid stays; only its rendering changes
  const int32_t kind = Kind();
  const bool ok =
      kind == kPlotOrbital || kind == kPlotOrbitalSquared
          ? RunSheet("Plot Molecular Properties", {kIsosurfaceRenderingPage, kTransparencyPage})
          : RunSheet("Plot Molecular Properties", {kIsosurfaceRenderingPage, kTransparencyPage, kMappedFunctionPage});
  // The pages do not compute here, so the surface has to be shown again from this place.
  if (ok) ShowSurface();
}

// Returns 0 for a kind that has no remembered isovalue yet; a number outside 0 to 4 is read as the
// nearest valid kind.
double RememberedIsoValue(int32_t graphKind) { return GraphSheetsState().isoValueByKind[std::clamp(graphKind, 0, 4)]; }
bool IsPlot3DCurrent() { return GraphSheetsState().plot3DCurrent; }

// Has to run before one of the sheets is opened, since the pages are built from the templates
// registered here. The menu rules decide when the two commands are enabled.
void RegisterGraphSheets() {
  RegisterPageTemplates();
  RegisterVectorItem(kItemGraphValues, kItemVariable | kElementRealList, nullptr, GetGraphValues);
  RegisterMenuCommand({.id = kMenuComputePlotMolecularGraphs,
                       .caption = "&Plot Molecular Graphs...",
                       .place = {MenuBarMenu::Compute, 1, 4},
                       .handler = [](int32_t) { ShowPlotMolecularGraphs(); },
                       .enabled = compute_menu::CanPlotMolecularGraphs});
  RegisterMenuCommand({.id = kMenuDisplayIsosurface,
                       .caption = "Isosurface...\tF4",
                       .place = {MenuBarMenu::Display, 4, 1},
                       .handler = [](int32_t) { ShowIsosurfaceSheet(); },
                       .enabled = compute_menu::HasPlottedGrid});
}

// Forgets the remembered isovalues and the marks on the present grid as well, so the next 3-D plot
// is computed anew.
void ResetGraphSheets() { GraphSheetsState() = SheetState{}; }

}  // namespace compute
