// The spectrum dialogs and their mode graph: the axis scale and labels, the
// lines painted where their values fall (pixel probes), zoom and pan, picking
// and arrow keys, the dialog's fields as a user types a line number, and the
// spectrum items of the command language.
#include <gtest/gtest.h>

#include <cstring>

#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "compute/bands/bands_module.h"
#include "compute/bands/mode_graph.h"
#include "compute/bands/normal_modes.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "tests/core/test_molecules.h"

namespace {

using namespace bands;
namespace win = platform::win;
namespace gdi = platform::gdi;
using test_molecules::StructureTest;

TEST(ModeGraph, ScalesLabelsAndPaintsLinesWhereTheirValuesFall) {
  ModeGraph g;
  g.SetKind(kVibrationalLines);
  g.SetSize(400, 100);
  const std::vector<BandLine> lines = {{1000, 10}, {2000, 40}, {3000, 20}};
  g.Rescale(lines);
  // Range 2000 with 100 margin each side, intensity top 60.
  EXPECT_DOUBLE_EQ(g.axisMin(), 900);
  EXPECT_DOUBLE_EQ(g.axisMax(), 3100);
  EXPECT_EQ(g.TopLabel(), "60.000");
  EXPECT_EQ(g.LeftLabel(), "3100.00");  // wave numbers fall to the right
  EXPECT_EQ(g.RightLabel(), "900.00");
  EXPECT_TRUE(g.ScrollBarsShown());
  const int32_t x = g.Pixel(2000);
  EXPECT_EQ(x, 200);

  gdi::DcHandle dc = gdi::CreateImageDc(400, 100);
  const uint32_t black = gdi::Rgb(0, 0, 0), red = gdi::Rgb(255, 0, 0);
  g.Paint(*dc, lines, 1, true, black, red, false);
  // The selected line (intensity 40 of 60: 66 pixels) in the selection colour, with its tick.
  EXPECT_EQ(gdi::GetPixel(*dc, x, 99), red);
  EXPECT_EQ(gdi::GetPixel(*dc, x, 40), red);
  EXPECT_EQ(gdi::GetPixel(*dc, x, 30), gdi::Rgb(255, 255, 255));
  EXPECT_EQ(gdi::GetPixel(*dc, x, 5), red);
  // Another line in the line colour, up to its own height (10 of 60: 16 pixels).
  const int32_t x1 = g.Pixel(1000);
  EXPECT_EQ(gdi::GetPixel(*dc, x1, 90), black);
  EXPECT_EQ(gdi::GetPixel(*dc, x1, 70), gdi::Rgb(255, 255, 255));
  // Background black when the view's is not white.
  g.Paint(*dc, lines, 1, false, gdi::Rgb(255, 255, 255), red, false);
  EXPECT_EQ(gdi::GetPixel(*dc, 50, 50), black);
}

TEST(ModeGraph, NarrowRangesGetFixedMarginsAndNoScrollBars) {
  ModeGraph g;
  g.SetKind(kElectronicLines);
  g.SetSize(200, 100);
  g.Rescale({{250, 0}, {260, 0}});
  EXPECT_DOUBLE_EQ(g.axisMin(), 230);
  EXPECT_DOUBLE_EQ(g.axisMax(), 280);
  EXPECT_FALSE(g.ScrollBarsShown());
  EXPECT_DOUBLE_EQ(g.heightScale(), 0.0);  // no intensity: lines without height
  EXPECT_EQ(g.LeftLabel(), "230.00");      // wavelengths rise to the right
  gdi::DcHandle dc = gdi::CreateImageDc(200, 100);
  g.Paint(*dc, {{250, 0}, {260, 0}}, 0, true, gdi::Rgb(0, 0, 0), gdi::Rgb(255, 0, 0), false);
  EXPECT_EQ(gdi::GetPixel(*dc, g.Pixel(260), 2), gdi::Rgb(0, 0, 0));  // the tick is drawn
}

TEST(ModeGraph, ZoomPanPickAndKeys) {
  ModeGraph g;
  g.SetKind(kVibrationalLines);
  g.SetSize(400, 100);
  const std::vector<BandLine> lines = {{1000, 1}, {1001, 1}, {3000, 1}};
  g.Rescale(lines);
  EXPECT_EQ(g.Degeneracy(lines, 0), 2);  // 1000 and 1001 share a pixel column
  EXPECT_EQ(g.Pick(lines, g.Pixel(3000) + 3, 8), 2);
  EXPECT_EQ(g.Pick(lines, g.Pixel(3000) + 5, 8), -1);  // beyond half the tolerance
  g.SetZoom(1000);  // full zoom shows a range of 100
  EXPECT_NEAR(400 / g.pixelsPerUnit(), 100, 1e-9);
  g.BringIntoView(1000);
  EXPECT_TRUE(g.Visible(g.Pixel(1000)));
  EXPECT_FALSE(g.Visible(g.Pixel(3000)));
  EXPECT_GT(g.PanThumb(), 0);
  g.SetPan(0);
  EXPECT_EQ(g.scrollOffset(), 0);
  EXPECT_EQ(StepSelection(0, 3, false), 2);
  EXPECT_EQ(StepSelection(2, 3, true), 0);
}

class BandDialogTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    RegisterBandsModule();
    Atoms(Molecule(), 3, test_molecules::kO);
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    FreeElectronicTransitions();
    ResetNormalModeStore();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }
  template <typename Body>
  static int32_t Raised(Body body) {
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
  static int32_t Run(const char* line) {
    return Raised([&] { ExecuteCommandText(line); });
  }
};

TEST_F(BandDialogTest, ItemsFillTheModesAndTheDialogShowsThem) {
  // Without modes the items and the menu command refuse.
  EXPECT_EQ(Run("ir-frequency(1) = 5"), kErrNoModeData);
  EXPECT_EQ(Raised([] { ShowSpectrumDialog(kVibrationalLines); }), kErrNoVibrationalSpectrum);
  EXPECT_EQ(Raised([] { ShowSpectrumDialog(kElectronicLines); }), kErrNoElectronicSpectrum);

  ASSERT_EQ(Run("ir-band-count = 3"), 0);
  ASSERT_EQ(Run("ir-frequency = 1595, 3657, 3756"), 0);
  ASSERT_EQ(Run("ir-intensity(2) = 4.5"), 0);
  ASSERT_EQ(Run("ir-intensity-components(3) = 1, 2, 3"), 0);
  EXPECT_EQ(Run("ir-band-count = 40000"), kErrAtomValue);
  ASSERT_EQ(ModeCount(), 3);
  EXPECT_DOUBLE_EQ(ModeAt(2).frequency, 3756);
  EXPECT_DOUBLE_EQ(ModeAt(1).intensity, 4.5);
  EXPECT_DOUBLE_EQ(ModeAt(2).intensityComponents[2], 3);

  struct Seen {
    std::string frequency, intensity, degeneracy, afterTyping;
    int32_t selected = -1;
    bool zoomShown = false;
  };
  static Seen seen;
  seen = {};
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    EXPECT_EQ(number, kVibrationalBandsDialog);
    seen.frequency = win::GetDlgItemText(dialog, kBandPosition);
    seen.zoomShown = win::IsWindowVisible(win::GetDlgItem(dialog, kBandZoom));
    win::TypeDialogItemText(dialog, kBandLineNumber, "2");
    seen.afterTyping = win::GetDlgItemText(dialog, kBandPosition);
    seen.intensity = win::GetDlgItemText(dialog, kBandIntensity);
    seen.degeneracy = win::GetDlgItemText(dialog, kBandDegeneracy);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuComputeVibrationalSpectrum);
  EXPECT_EQ(seen.frequency, "1595.00");
  EXPECT_EQ(seen.afterTyping, "3657.00");
  EXPECT_EQ(seen.intensity, "4.500");
  EXPECT_EQ(seen.degeneracy, "1");
  EXPECT_TRUE(seen.zoomShown);
  EXPECT_EQ(GetSelectedSpectrumLine(kVibrationalLines), 1);
}

TEST_F(BandDialogTest, TransitionsShowTheirMultiplicityByName) {
  ElectronicTransition triplet, other;
  triplet.position = 300;
  triplet.multiplicity = 3;
  triplet.oscillatorStrength = 0.25;
  other.position = 200;
  other.multiplicity = 5;
  PutElectronicTransitions({triplet, other});
  static std::vector<std::string> spins;
  spins.clear();
  win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
    spins.push_back(win::GetDlgItemText(dialog, kBandSpin));
    win::TypeDialogItemText(dialog, kBandLineNumber, "2");
    spins.push_back(win::GetDlgItemText(dialog, kBandSpin));
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeElectronicSpectrum);
  EXPECT_EQ(spins, (std::vector<std::string>{"Triplet", "5"}));
}

TEST_F(BandDialogTest, TheGraphWindowPicksByClickAndStepsByArrowKeys) {
  ASSERT_EQ(Run("ir-band-count = 4"), 0);
  ASSERT_EQ(Run("ir-frequency = 1000, 2000, 3000, 3000.5"), 0);
  ASSERT_EQ(Run("ir-intensity = 10, 20, 30, 5"), 0);
  struct Step {
    uint32_t message;
    int key;           // for a key
    double at;         // for a click: the wave number clicked, off to the side by `offset`
    int offset;
    int32_t selected;  // the selection afterwards
    const char* shown;
    const char* degeneracy;
  };
  static const Step steps[] = {
      {win::WM_LBUTTONDOWN, 0, 2000, 1, 1, "2000.00", "1"},
      {win::WM_LBUTTONDOWN, 0, 1000, 300, 1, "2000.00", "1"},  // nothing near: no change
      {win::WM_KEYDOWN, win::VK_RIGHT, 0, 0, 0, "1000.00", "1"},  // the previous line
      {win::WM_KEYDOWN, win::VK_DOWN, 0, 0, 3, "3000.50", "2"},   // ... wrapping to the last
      {win::WM_KEYDOWN, win::VK_UP, 0, 0, 0, "1000.00", "1"},     // the next, wrapping to the first
      {win::WM_KEYDOWN, win::VK_LEFT, 0, 0, 1, "2000.00", "1"},
      {win::WM_LBUTTONDOWN, 0, 3000, 0, 2, "3000.00", "2"},       // two lines share the column
  };
  static std::vector<std::string> failures;
  failures.clear();
  win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
    const win::WindowHandle graph = OpenBandGraphWindow();
    if (win::GetClassName(graph) != kModeGraphClass) failures.push_back("class " + win::GetClassName(graph));
    for (const Step& step : steps) {
      if (step.message == win::WM_LBUTTONDOWN) {
        const int32_t x = OpenBandGraph()->Pixel(step.at) + step.offset;
        win::SendMessage(graph, win::WM_LBUTTONDOWN, 1, win::MakeLParam(x, 20));
        if (win::GetFocus() != graph) failures.push_back("a click gives the graph the focus");
      } else {
        win::SendMessage(graph, win::WM_KEYDOWN, static_cast<win::WParam>(step.key), 0);
      }
      const std::string where = std::to_string(&step - steps);
      if (GetSelectedSpectrumLine(kVibrationalLines) != step.selected) failures.push_back("selection " + where);
      if (win::GetDlgItemText(dialog, kBandPosition) != step.shown) failures.push_back("shown " + where);
      if (win::GetDlgItemText(dialog, kBandLineNumber) != std::to_string(step.selected + 1))
        failures.push_back("number " + where);
      if (win::GetDlgItemText(dialog, kBandDegeneracy) != step.degeneracy) failures.push_back("degeneracy " + where);
    }
    // The window paints itself: the selected line (3000) in its own colour,
    // another line (2000) in the line colour, an empty column in the background.
    win::SendMessage(graph, win::WM_PAINT, 0, 0);
    const int32_t bottom = win::GetClientRect(graph).bottom - 2;
    const ModeGraph& g = *OpenBandGraph();
    const gdi::ColorRef selected = gdi::GetWindowSurfacePixel(graph, g.Pixel(3000), bottom);
    const gdi::ColorRef line = gdi::GetWindowSurfacePixel(graph, g.Pixel(2000), bottom);
    const gdi::ColorRef empty = gdi::GetWindowSurfacePixel(graph, g.Pixel(2500), bottom);
    if (!gdi::HasWindowSurface(graph) || selected == line || line == empty || selected == empty)
      failures.push_back("painted " + std::to_string(selected) + " " + std::to_string(line) + " " +
                         std::to_string(empty));
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeVibrationalSpectrum);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(OpenBandGraphWindow(), 0u) << "the graph goes with its dialog";
}

}  // namespace
