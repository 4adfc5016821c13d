// The Orbitals dialog and its energy-level diagram (layout, pixel probes,
// clicks and drags as messages to the dialog, the number field per choice),
// the molecular graph sheets (grid proposals, limits, refusals), contour
// planes against the grid module, and the orbital items of the command
// language.
#include <gtest/gtest.h>

#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "compute/compute_state.h"
#include "compute/orbitals/graph_sheets.h"
#include "compute/orbitals/orbital_diagram.h"
#include "compute/orbitals/orbital_items.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbitals_dialog.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "core/error_frames.h"
#include "core/test_molecules.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/gdi/dc.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/window_system.h"
#include "softrender/plot_settings.h"
#include "view/plotted_values.h"
#include "water_result.h"

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;

// A closed shell of ten orbitals, five occupied; orbitals 5 and 6 (from 0)
// degenerate.
OrbitalRecord ClosedShell() {
  OrbitalRecord o;
  o.energies = {-30, -20, -15, -12, -10, 2, 2.00005, 4, 6, 9};
  o.occupancies = {2, 2, 2, 2, 2, 0, 0, 0, 0, 0};
  o.symmetryLabels.assign(10, {'A', '1', ' ', ' '});
  o.symmetryNumbers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return o;
}

int32_t Raised(const std::function<void()>& body) {
  ErrorFrame frame;
  int32_t raised = 0;
  try {
    body();
  } catch (const NumberedError& e) {
    raised = e.id;
  }
  PopErrorFrame(1);
  return raised;
}

TEST(OrbitalDiagram, FindsFrontierOrbitalsGroupsDegenerateLevelsAndKeepsZeroInRange) {
  OrbitalDiagram d;
  d.Build(ClosedShell(), 240, 300);
  EXPECT_EQ(d.Frontier().alphaHomo, 4);
  EXPECT_EQ(d.Frontier().alphaLumo, 5);
  EXPECT_EQ(d.Levels()[5].groupSize, 2);
  EXPECT_EQ(d.Levels()[6].groupFirst, 5);
  EXPECT_EQ(d.Levels()[7].groupSize, 1);
  // Degenerate within 0.001 eV of the group's first, not beyond.
  struct Case {
    double gap;
    int32_t group;
  };
  for (Case c : {Case{0.0001, 2}, Case{0.0009, 2}, Case{0.002, 1}}) {
    OrbitalRecord o;
    o.energies = {-5, -1, -1 + c.gap};
    o.occupancies = {2, 0, 0};
    d.Build(o, 240, 300);
    EXPECT_EQ(d.Levels()[2].groupSize, c.group) << c.gap;
  }
  // All below 0 eV: the highest shown energy is 0 and the zero line is at the top.
  OrbitalRecord low;
  low.energies = {-8, -6, -3};
  low.occupancies = {2, 2, 0};
  d.Build(low, 240, 300);
  EXPECT_EQ(d.Highest(), 0);
  EXPECT_EQ(d.ZeroLineY(), 20);
  EXPECT_EQ(d.Frontier().alphaHomo, 1);
  // An unrestricted result: the alpha/beta boundary is no HOMO/LUMO step.
  OrbitalRecord uhf;
  uhf.spins = 2;
  uhf.energies = {-9, -4, 1, -8, -3, 2};
  uhf.occupancies = {1, 1, 0, -1, 0, 0};
  d.Build(uhf, 240, 300);
  EXPECT_EQ(d.Frontier().firstBeta, 3);
  EXPECT_EQ(d.Frontier().alphaHomo, 1);
  EXPECT_EQ(d.Frontier().betaHomo, 3);
  EXPECT_EQ(d.Frontier().betaLumo, 4);
}

// Labels of close levels do not print over each other; the one that gives
// way is never the HOMO's or the LUMO's.
TEST(OrbitalDiagram, ALevelCloseToTheHomoGivesItsLabelUpToIt) {
  OrbitalRecord o;
  o.energies = {-30, -20, -9.58, -9.52, 1.25, 3.5};
  o.occupancies = {2, 2, 2, 2, 0, 0};
  OrbitalDiagram d;
  d.Build(o, 240, 300);
  ASSERT_EQ(d.Frontier().alphaHomo, 3);
  DiagramColours c;
  gdi::DcHandle meta = gdi::CreateMetafileDc();
  ASSERT_NE(meta, nullptr);
  gdi::SetWindowExtEx(*meta, 240, 300, nullptr);
  d.Paint(*meta, -1, c, true);
  const std::vector<uint8_t> bytes = gdi::CloseMetafile(std::move(meta));
  const std::string drawn(bytes.begin(), bytes.end());
  EXPECT_NE(drawn.find("-9.52"), std::string::npos) << "the HOMO's energy";
  EXPECT_EQ(drawn.find("-9.58"), std::string::npos) << "the level beside it";
  EXPECT_NE(drawn.find("1.25"), std::string::npos) << "the LUMO's energy";
  EXPECT_NE(drawn.find("-20"), std::string::npos);
}

TEST(OrbitalDiagram, PaintsLevelsWherePickingFindsThem) {
  OrbitalDiagram d;
  d.Build(ClosedShell(), 240, 300);
  DiagramColours c;
  c.background = gdi::Rgb(0, 0, 0);
  c.text = c.zeroLine = gdi::Rgb(255, 255, 255);
  c.occupied = gdi::Rgb(0, 255, 0);
  c.empty = gdi::Rgb(255, 0, 255);
  c.selected = gdi::Rgb(255, 0, 0);
  gdi::DcHandle dc = gdi::CreateImageDc(240, 300);
  d.Paint(*dc, 4, c, false);
  auto centre = [&](int32_t i) {
    const DiagramRect r = d.BarRect(i);
    return std::pair<int32_t, int32_t>{(r.left + r.right) / 2, r.top};
  };
  struct Probe {
    int32_t orbital;
    uint32_t colour;
  };
  for (Probe p : {Probe{0, c.occupied}, Probe{4, c.selected}, Probe{7, c.empty}, Probe{5, c.empty}}) {
    const auto [x, y] = centre(p.orbital);
    EXPECT_EQ(gdi::GetPixel(*dc, x, y), p.colour) << p.orbital;
    EXPECT_EQ(gdi::GetPixel(*dc, x, y - 3), c.background) << p.orbital;
    EXPECT_EQ(d.Pick(x, y), p.orbital);
    EXPECT_EQ(d.Pick(x, y + 4), p.orbital);  // within 10 units of the level
  }
  // The lowest level is at the baseline and the highest at the top of the usable height.
  EXPECT_EQ(d.BarRect(0).top, 300 - 20);
  EXPECT_EQ(d.BarRect(9).top, 20);
  // The degenerate pair: two bars side by side, and nothing between them.
  const DiagramRect a = d.BarRect(5), b = d.BarRect(6);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(b.left - a.right, 5);
  EXPECT_EQ(d.Pick(a.right + 2, a.top), -1);
  EXPECT_EQ(d.Pick((b.left + b.right) / 2, b.top), 6);
  // Far from every level, and outside the column.
  EXPECT_EQ(d.Pick(centre(9).first, d.BarRect(9).top - 11), -1);
  EXPECT_EQ(d.Pick(5, d.BarRect(0).top), -1);
  // The zero line runs across the diagram in the text colour.
  EXPECT_EQ(gdi::GetPixel(*dc, 30, d.ZeroLineY()), c.zeroLine);
}

TEST(OrbitalDiagram, ZoomsToABandAndScrolls) {
  OrbitalDiagram d;
  d.Build(ClosedShell(), 240, 300);
  const double full = d.EnergyPerUnit();
  // A band from the level of orbital 3 to that of orbital 5.
  const int32_t top = d.BarRect(5).top - 2, bottom = d.BarRect(3).top + 2;
  ASSERT_TRUE(d.Zoom(100, bottom, 120, top));
  EXPECT_TRUE(d.Zoomed());
  EXPECT_LT(d.EnergyPerUnit(), full / 2);
  // The band's lower edge is now the baseline.
  EXPECT_LT(d.BarRect(3).top, 280);
  EXPECT_GT(d.BarRect(3).top, 260);
  EXPECT_GT(d.ScrollMaximum(), 260);
  // Scrolling to the top shows the lowest level at the baseline again.
  d.SetScrollPosition(d.ScrollMaximum());
  EXPECT_EQ(d.BarRect(0).top, 280);
  // Refused: a band wholly below the lowest energy, an end outside the control.
  d.ZoomOut();
  EXPECT_FALSE(d.Zoom(100, 299, 100, 290));
  EXPECT_FALSE(d.Zoom(100, 100, 400, 200));
  EXPECT_FALSE(d.Zoomed());
}

// The text of an item's element through its getter (index 0: all of them).
std::string ItemElement(int32_t item, int32_t index) {
  ValueBuffer out(true);
  GetItemEntry(item)->getVector(item, index, &out);
  return std::string(out.data, GetValueBufferSize(&out));
}

// ---- The dialog ------------------------------------------------------------------------------------------

class OrbitalDialogTest : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetComputeState();
    ResetPlotGridSettings();
    ResetPlotGrids();
    ResetOrbitalsDialog();
    ResetGraphSheets();
    ResetContourPlotValues();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    RegisterOrbitalItems();
    RegisterOrbitalsDialog();
    RegisterGraphSheets();
    Atoms(Molecule(), 3, test_molecules::kO);
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    ReleaseQuantumResults();
    UnbindQuantumModule();
    ClearPlottedValues();
    ResetPlotGrids();
    ResetPlotGridSettings();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }
  static void Store(OrbitalRecord o) {
    Compute().computedWith.calculationMethod = 2;
    QuantumSystemRecords none;
    HandOverQuantumResults(none, std::move(o));  // no module bound: kept, not handed over
  }
  // A mouse message to the diagram's window at a point of the diagram.
  static void Mouse(win::WindowHandle, uint32_t message, int32_t x, int32_t y) {
    win::SendMessage(OrbitalDisplayWindow(), message, 0, win::MakeLParam(x, y));
  }
};

TEST_F(OrbitalDialogTest, RefusedWithoutOrbitals) {
  EXPECT_EQ(Raised([] { DispatchMenuCommand(kMenuComputeOrbitals); }), kErrNoOrbitalsToShow);
  Store(ClosedShell());
  Compute().computedWith.calculationMethod = 0;  // molecular mechanics shows no orbitals
  EXPECT_EQ(Raised([] { DispatchMenuCommand(kMenuComputeOrbitals); }), kErrNoOrbitalsToShow);
}

TEST_F(OrbitalDialogTest, ChoosesOrbitalsByNumberClickKeyAndDrag) {
  Store(ClosedShell());
  struct Seen {
    int32_t opened = -1, typed = -1, clicked = -1, stepped = -1, afterDrag = -1;
    std::string number, energy, symmetry, lumoNumber, numberAfterClick, displayClass;
    bool onPicture = false;
    bool alphaEnabled = true, zoomed = false, lumoEnabled = false;
  };
  static Seen seen;
  seen = {};
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kOrbitalsDialog);
    const OrbitalDiagram* d = OpenOrbitalDiagram();
    ASSERT_TRUE(d);
    // Opens on the HOMO, counted down from the HOMO.
    seen.opened = OrbitalDialogSelection();
    seen.number = win::GetDlgItemText(dialog, kOrbitalNumber);
    seen.energy = win::GetDlgItemText(dialog, kOrbitalEnergy);
    seen.symmetry = win::GetDlgItemText(dialog, kOrbitalSymmetry);
    seen.alphaEnabled = win::IsWindowEnabled(win::GetDlgItem(dialog, kOrbitalAlpha));
    // The diagram is a window of its own class over the picture area.
    const win::WindowHandle display = OrbitalDisplayWindow();
    seen.displayClass = win::IsWindow(display) ? win::GetClassName(display) : "";
    seen.onPicture = win::GetParent(display) == win::GetDlgItem(dialog, kOrbitalDiagram);
    seen.lumoEnabled = win::IsWindowEnabled(win::GetDlgItem(dialog, kOrbitalLumoPlus));
    // HOMO - 2 by typing.
    win::TypeDialogItemText(dialog, kOrbitalNumber, "2");
    seen.typed = OrbitalDialogSelection();
    // Counted up from the LUMO, the same orbital is LUMO - 3.
    win::ClickDialogItem(dialog, kOrbitalLumoPlus);
    seen.lumoNumber = win::GetDlgItemText(dialog, kOrbitalNumber);
    // A click on orbital 8's bar.
    const DiagramRect r = d->BarRect(8);
    Mouse(dialog, win::WM_LBUTTONDOWN, (r.left + r.right) / 2, r.top);
    Mouse(dialog, win::WM_LBUTTONUP, (r.left + r.right) / 2 + 3, r.top + 2);
    seen.clicked = OrbitalDialogSelection();
    seen.numberAfterClick = win::GetDlgItemText(dialog, kOrbitalNumber);
    // Down, in the diagram, steps to the next lower orbital.
    win::SendMessage(OrbitalDisplayWindow(), win::WM_KEYDOWN, win::VK_DOWN, 0);
    seen.stepped = OrbitalDialogSelection();
    // A drag over more than 14 units zooms and keeps the selection.
    Mouse(dialog, win::WM_LBUTTONDOWN, 100, d->BarRect(7).top + 3);
    Mouse(dialog, win::WM_MOUSEMOVE, 110, d->BarRect(4).top);
    Mouse(dialog, win::WM_LBUTTONUP, 110, d->BarRect(4).top - 3);
    seen.zoomed = d->Zoomed();
    seen.afterDrag = OrbitalDialogSelection();
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeOrbitals);
  EXPECT_EQ(seen.displayClass, kOrbitalDisplayClass);
  EXPECT_TRUE(seen.onPicture);
  EXPECT_EQ(OrbitalDisplayWindow(), 0) << "closed with its dialog";
  EXPECT_EQ(seen.opened, 4);
  EXPECT_EQ(seen.number, "0");
  EXPECT_EQ(seen.energy, "-10");
  EXPECT_EQ(seen.symmetry, "5 A1  ");
  EXPECT_FALSE(seen.alphaEnabled);  // a restricted result has one spin
  EXPECT_TRUE(seen.lumoEnabled);
  EXPECT_EQ(seen.typed, 2);
  EXPECT_EQ(seen.lumoNumber, "-3");
  EXPECT_EQ(seen.clicked, 8);
  EXPECT_EQ(seen.numberAfterClick, "3");
  EXPECT_EQ(seen.stepped, 7);
  EXPECT_TRUE(seen.zoomed);
  EXPECT_EQ(seen.afterDrag, 7);
}

TEST_F(OrbitalDialogTest, NumberRangesFollowTheChoiceAndTheSpin) {
  OrbitalRecord uhf;
  uhf.spins = 2;
  uhf.energies = {-9, -4, 1, -8, -3, 2};
  uhf.occupancies = {1, 1, 0, -1, 0, 0};
  OrbitalDiagram d;
  d.Build(uhf, 240, 300);
  struct Case {
    int32_t kind;
    bool beta;
    int32_t low, high;
  };
  for (Case c : {Case{0, false, -2, 0}, Case{1, false, -1, 1}, Case{2, false, 1, 3}, Case{0, true, -1, 1},
                 Case{1, true, -2, 0}, Case{2, true, 1, 3}}) {
    int32_t low = 99, high = 99;
    ASSERT_TRUE(GetOrbitalNumberRange(d, c.kind, c.beta, &low, &high)) << c.kind << c.beta;
    EXPECT_EQ(low, c.low) << c.kind << c.beta;
    EXPECT_EQ(high, c.high) << c.kind << c.beta;
  }
  // A spin with every orbital occupied has no LUMO to count from.
  OrbitalRecord full;
  full.energies = {-9, -4};
  full.occupancies = {2, 2};
  d.Build(full, 240, 300);
  int32_t low = 0, high = 0;
  EXPECT_FALSE(GetOrbitalNumberRange(d, 0, false, &low, &high));
}

TEST_F(OrbitalDialogTest, PlotDrawsTheChosenOrbitalThroughTheModule) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  Compute().computedWith.calculationMethod = 2;
  PlotGridSettings& p = GetPlotGridSettings();
  p.pointsX = 6, p.pointsY = 6, p.pointsZ = 6;
  p.gridStep = 0.5;
  p.origin = {-1.25, -1.25, -1.25};
  p.gridChosen = 1;
  static bool plotted = false;
  plotted = false;
  win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
    win::ClickDialogItem(dialog, kOrbitalIsosurface);
    win::ClickDialogItem(dialog, kOrbitalHomoMinus);
    win::TypeDialogItemText(dialog, kOrbitalNumber, "1");  // HOMO - 1
    win::ClickDialogItem(dialog, kOrbitalPlot);
    plotted = HasPlottedGrids();
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeOrbitals);
  EXPECT_TRUE(plotted);
  const auto& q = Options().quantum;
  EXPECT_EQ(q.graphKind, 2);
  EXPECT_EQ(q.graphOrbitalKind, 1);
  EXPECT_EQ(q.graphOrbitalNumber, 1);
  EXPECT_EQ(PlottedOrbitalNumber(), 4);
  const PlotGrid* g = NewestPlotGrid();
  ASSERT_TRUE(g);
  const double point[3] = {-1.25 + 2 * 0.5, -1.25 + 3 * 0.5, -1.25 + 1 * 0.5};
  EXPECT_NEAR(g->values[2 + 6 * (3 + 6 * 1)], QuantumModule()->evalPoint(point[0], point[1], point[2], 2, 4), 1e-12);
  EXPECT_GT(p.isoValue, 0);
  EXPECT_EQ(p.showIsosurface, 1);
}

// ---- Contour planes ----------------------------------------------------------------------------------------

TEST_F(OrbitalDialogTest, ContourPlaneValuesAreTheModulesAtThePlanePoints) {
  ASSERT_TRUE(BindQuantumModule());
  Water w;
  ASSERT_EQ(HandOverQuantumResults(w.records, w.orbitals), 1);
  auto& q = Options().quantum;
  q.horizontalGrid = 7;
  q.verticalGrid = 5;
  q.contourCount = 9;
  struct Case {
    int32_t graphKind, kind, orbital;
  };
  for (Case c : {Case{2, 2, 5}, Case{0, 0, 0}, Case{1, 1, 0}}) {
    q.graphKind = c.graphKind;
    q.graphOrbitalKind = 1;
    q.graphOrbitalNumber = 0;
    ASSERT_EQ(ComputeOrbitalContourPlane(), 1);
    const std::vector<double>& v = GetPlottedValues();
    ASSERT_EQ(v.size(), 35u);
    for (int32_t i : {0, 2, 4})
      for (int32_t j : {0, 3, 6}) {
        double point[3];
        for (int k = 0; k < 3; ++k) point[k] = q.planeOrigin[k] + j * q.horizontalStep[k] + i * q.verticalStep[k];
        EXPECT_NEAR(v[size_t(j + 7 * i)], QuantumModule()->evalPoint(point[0], point[1], point[2], c.kind, c.orbital),
                    1e-12)
            << c.graphKind << " " << i << " " << j;
      }
    // The plane's two steps are at right angles, and it passes through the
    // workspace's centre with no offset.
    double dot = 0;
    for (int k = 0; k < 3; ++k) dot += q.horizontalStep[k] * q.verticalStep[k];
    EXPECT_NEAR(dot, 0, 1e-9);
  }
  // graph-values reads the plotted grid, row after row.
  const std::string values = ItemElement(kItemGraphValues, 0), row = ItemElement(kItemGraphValues, 2);
  EXPECT_EQ(std::count(values.begin(), values.end(), ','), 34) << values;
  EXPECT_EQ(std::count(row.begin(), row.end(), ','), 6) << row;
  EXPECT_EQ(ItemElement(kItemGraphValues, 6), "");
  // Given start and increment reach the view's contour store.
  GetContourPlotValues().startGiven = GetContourPlotValues().incrementGiven = true;
  GetContourPlotValues().start = -0.2;
  GetContourPlotValues().increment = 0.04;
  ASSERT_EQ(ComputeOrbitalContourPlane(), 1);
  EXPECT_DOUBLE_EQ(GetPlottedValueRange().lowest, -0.2);
  EXPECT_DOUBLE_EQ(GetPlottedValueRange().step, 0.04);
}

// ---- Sheets ------------------------------------------------------------------------------------------------

TEST(GraphSheetGrids, MeshQualitiesAndAdjustPoints) {
  struct Case {
    double size[3];
    int32_t quality;
    int32_t points[3];
    double step;
  };
  const Case cases[] = {
      {{10, 10, 10}, 0, {21, 21, 21}, 0.8},  // 16 A a side
      {{10, 10, 10}, 1, {36, 36, 36}, 0.455},
      {{0.5, 0.5, 0.5}, 2, {51, 51, 51}, 0.08},  // a box below 1 A counts as 1, plus 3
  };
  for (const Case& c : cases) {
    const GridProposal g = ProposeGrid(c.size, c.quality);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(g.points[k], c.points[k]) << c.quality;
      EXPECT_DOUBLE_EQ(g.extents[k], (g.points[k] - 1) * g.step);
    }
    EXPECT_NEAR(g.step, c.step, 1e-12) << c.quality;
  }
  double extents[3] = {30, 2, 0.1};
  int32_t points[3] = {0, 0, 0};
  EXPECT_TRUE(AdjustGridPoints(0.1, extents, points));
  EXPECT_EQ(points[0], 128);
  EXPECT_DOUBLE_EQ(extents[0], 12.7);
  EXPECT_EQ(points[1], 21);
  EXPECT_EQ(points[2], 2);
  double fits[3] = {3, 3, 3};
  EXPECT_FALSE(AdjustGridPoints(0.5, fits, points));
  EXPECT_EQ(points[0], 7);
}

TEST_F(OrbitalDialogTest, PlotMolecularGraphsSheetLimitsAndPlotsOnce) {
  // A quantum method without orbitals is refused.
  Compute().computedWith.calculationMethod = 2;
  EXPECT_EQ(Raised([] { DispatchMenuCommand(kMenuComputePlotMolecularGraphs); }), kErrNoOrbitalsToShow);
  Compute().computedWith.calculationMethod = 0;  // molecular mechanics: the Slater model
  static struct {
    bool spinEnabled = true, refused = false, okClosed = false;
    int32_t grids = -1;
  } seen;
  seen = {};
  win::SetModalDialogDriver([](win::WindowHandle sheet, int number) {
    if (number != win::kPropertySheetTemplate) return;
    const win::WindowHandle properties = win::PropSheetGetPageWindow(sheet, 0);
    seen.spinEnabled = win::IsWindowEnabled(win::GetDlgItem(properties, kPropertySpinDensity));
    win::ClickDialogItem(properties, kPropertyChargeDensity);
    win::ClickDialogItem(properties, kShowIsosurface);
    // The contour page: 100 horizontal points allow at most 81 vertical ones.
    ASSERT_TRUE(win::PropSheetSetCurrentPage(sheet, 2));
    const win::WindowHandle contour = win::PropSheetGetPageWindow(sheet, 2);
    win::TypeDialogItemText(contour, kContourColumns, "100");
    win::TypeDialogItemText(contour, kContourRows, "82");
    seen.refused = !win::PropSheetPressButton(sheet, win::PSBTN_OK);
    win::TypeDialogItemText(contour, kContourRows, "81");
    // A coarse grid from the grid page.
    ASSERT_TRUE(win::PropSheetSetCurrentPage(sheet, 1));
    win::ClickDialogItem(win::PropSheetGetPageWindow(sheet, 1), kGridCoarse);
    seen.okClosed = win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
  DispatchMenuCommand(kMenuComputePlotMolecularGraphs);
  EXPECT_FALSE(seen.spinEnabled);  // no spin density without a wave function
  EXPECT_TRUE(seen.refused);
  EXPECT_TRUE(seen.okClosed);
  EXPECT_EQ(GetMapGridColumns(), 100);
  EXPECT_EQ(GetMapGridRows(), 81);
  EXPECT_EQ(Options().quantum.graphKind, 1);
  // The contour page was the last activated: it computed the isosurface once.
  EXPECT_TRUE(HasPlottedGrids());
  EXPECT_TRUE(IsPlot3DCurrent());
  EXPECT_EQ(GetPlotGridSettings().gridQuality, 0);
  EXPECT_GT(RememberedIsoValue(1), 0);
}

TEST_F(OrbitalDialogTest, ExtendedHueckelOpensOnTheSpinDensity) {
  Store(ClosedShell());
  Compute().computedWith.calculationMethod = 1;
  Compute().computedWith.semiEmpiricalMethod = 0;
  Options().quantum.graphKind = 0;
  static bool potentialEnabled = true;
  win::SetModalDialogDriver([](win::WindowHandle sheet, int number) {
    if (number != win::kPropertySheetTemplate) return;
    const win::WindowHandle page = win::PropSheetGetPageWindow(sheet, 0);
    potentialEnabled = win::IsWindowEnabled(win::GetDlgItem(page, kPropertyPotential));
    win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
  });
  DispatchMenuCommand(kMenuComputePlotMolecularGraphs);
  EXPECT_FALSE(potentialEnabled);
  EXPECT_EQ(Options().quantum.graphKind, 0);  // Cancel restores the record
}

// ---- Items -------------------------------------------------------------------------------------------------

TEST_F(OrbitalDialogTest, OrbitalItemsReadAndWriteTheStoredOrbitals) {
  auto run = [](const char* line) { return Raised([&] { ExecuteCommandText(line); }); };
  EXPECT_EQ(run("scf-orbital-energy(1) = 3"), kErrNoOrbitalsForLabels);
  OrbitalRecord uhf;
  uhf.spins = 2;
  uhf.basisFunctions = 2;
  uhf.energies = {-9, 1, -8, 2};
  uhf.occupancies = {1, 0, -1, 0};
  uhf.coefficients.assign(8, 0.0);
  Store(uhf);
  Compute().computedWith.quantum.uhf = 1;
  EXPECT_EQ(run("scf-orbital-energy = -10, 1.5, -7, 2.5"), 0);
  EXPECT_DOUBLE_EQ(StoredOrbitals().energies[2], -7);
  EXPECT_EQ(run("scf-orbital-energy(5) = 1"), kErrNoSuchElement);
  // Beta occupancies are stored negated and read back as magnitudes;
  // an index beyond the spin's orbitals stores nothing.
  EXPECT_EQ(run("beta-orbital-occupancy(2) = 1"), 0);
  EXPECT_DOUBLE_EQ(StoredOrbitals().occupancies[3], -1);
  EXPECT_EQ(ItemElement(kItemBetaOrbitalOccupancy, 0), "1, 1");
  EXPECT_EQ(ItemElement(kItemScfOrbitalEnergy, 4), "2.5");
  EXPECT_EQ(run("alpha-orbital-occupancy(3) = 1"), 0);
  EXPECT_DOUBLE_EQ(StoredOrbitals().occupancies[0], 1);
  EXPECT_DOUBLE_EQ(StoredOrbitals().occupancies[1], 0);
  // Alpha 1, beta 2 electrons: multiplicity 2.
  EXPECT_EQ(Options().quantum.multiplicity, 2);
  EXPECT_EQ(run("beta-scf-eigenvector(2) = 0.6, 0.8"), 0);
  EXPECT_DOUBLE_EQ(StoredOrbitals().coefficients[6], 0.6);
  EXPECT_DOUBLE_EQ(StoredOrbitals().coefficients[7], 0.8);
  EXPECT_NE(run("alpha-scf-eigenvector(1) = 0.6"), 0);  // a vector ends early
  // A restricted result has no beta orbitals.
  Compute().computedWith.quantum.uhf = 0;
  OrbitalRecord rhf = ClosedShell();
  Store(rhf);
  EXPECT_EQ(run("beta-orbital-occupancy(1) = 2"), kErrBetaNeedsUnrestricted);
  // Occupancies 2, 2, 1, 0 ... of a restricted result: multiplicity 2.
  EXPECT_EQ(run("alpha-orbital-occupancy = 2, 2, 1, 0, 0, 0, 0, 0, 0, 0"), 0);
  EXPECT_EQ(Options().quantum.multiplicity, 2);
}

}  // namespace
