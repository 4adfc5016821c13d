// Rate constants and the mode graph in the running program, against the
// reference well of the computation server (every atom in a harmonic well at
// (1.5 i, 0, 0), k = 100): the real start-up opens water, two species are
// computed (the optimised atoms, and the same atoms moved 0.3 A along x:
// same moments, same modes, 13.5 kcal/mol higher) and saved as molecule and
// property files; Compute > Rate Constant reads them back and plots Eyring's
// rate while the user's system stays as it was. The Vibrational Spectrum
// dialog's graph window takes a click and an arrow key and copies its picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "compute/bands/bands_module.h"
#include "compute/bands/normal_modes.h"
#include "compute/charts/chart_plots.h"
#include "compute/engine_atoms.h"
#include "compute/rates/rate_constants.h"
#include "compute/rates/rate_dialogs.h"
#include "core/node_records.h"
#include "files/property_files.h"
#include "lexory/ids.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace rate_constants_startup_test {

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

fs::path& Folder() {
  static fs::path folder;
  return folder;
}

std::string In(const std::string& name) { return (Folder() / name).string(); }

// Runs a script inside the running program; its "name?" answers.
std::map<std::string, std::string> Script(const std::string& body) {
  static int count = 0;
  const fs::path script = Folder() / ("part" + std::to_string(++count) + ".scr");
  const fs::path out = Folder() / ("part" + std::to_string(count) + ".txt");
  std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n" << body << "ofile-close\n";
  RunScriptFile(script.c_str(), true);
  std::map<std::string, std::string> values;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 3));
  }
  return values;
}

// The species as the program computed it: the molecule written by
// write-file, the property file by File Export with the energy beside it.
double SaveReactionState(const std::string& name) {
  DispatchMenuCommand(kMenuComputeVibrationRotationAnalysis);
  const double energy = std::strtod(Script("total-energy?\n")["total-energy"].c_str(), nullptr);
  Script("write-file \"" + In(name + ".kvn") + "\"\n");
  WritePropertyFile(In(name + ".ext").c_str());
  std::ifstream in(In(name + ".ext"));
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  const size_t end = all.find("[TVH end]");
  if (end != std::string::npos) all.insert(end, "[total-energy]\n" + std::to_string(energy) + "\n");
  std::ofstream(In(name + ".ext")) << all;
  return energy;
}

struct Seen {
  double energyA = NAN, energyTS = NAN;
  int32_t modes = 0;
  std::vector<std::array<double, 3>> before, after;
  int32_t modesAfter = -1;
  std::vector<int> dialogs;
  std::vector<double> plotted;
  std::string activation;
  // The graph window.
  std::string graphClass;
  int32_t selectedAfterClick = -1, selectedAfterKey = -1;
  double clicked = NAN, wanted = NAN;
  bool copied = false;
};
Seen g_seen;

std::vector<std::array<double, 3>> Places() {
  std::vector<std::array<double, 3>> out;
  for (const AtomNode* atom : EngineAtoms()) out.push_back({atom->point.x, atom->point.y, atom->point.z});
  return out;
}

void Probe() {
  Script("export-ir-spectrum = true\n");
  // The menu's optimisation asks for its options first: OK keeps them.
  win::ModalDialogDriver before =
      win::SetModalDialogDriver([](win::WindowHandle dialog, int) { win::ClickDialogItem(dialog, win::IDOK); });
  DispatchMenuCommand(kMenuComputeGeometryOptimization);
  win::SetModalDialogDriver(before);
  g_seen.energyA = SaveReactionState("a");
  g_seen.modes = bands::ModeCount();
  // The same atoms 0.3 A along x: a transition state of the same shape.
  std::string move;
  const auto places = Places();
  for (size_t i = 0; i < places.size(); ++i)
    move += "coordinates(" + std::to_string(i + 1) + ", 1) = " + std::to_string(places[i][0] + 0.3) + ", " +
            std::to_string(places[i][1]) + ", " + std::to_string(places[i][2]) + "\n";
  Script(move);
  g_seen.energyTS = SaveReactionState("ts");

  g_seen.before = Places();
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    if (number == charts::kPotentialPlotDialog) {
      for (const auto& p : charts::LastPlotChart().Model().points) g_seen.plotted.push_back(p.y);
      win::SendMessage(dialog, win::WM_COMMAND, win::IDCANCEL, 0);
      return;
    }
    if (number == rates::kRateConstantDialog) {
      win::TypeDialogItemText(dialog, rates::kMoleculeFileA, In("a.kvn"));
      win::TypeDialogItemText(dialog, rates::kPropertyFileA, In("a.ext"));
      win::TypeDialogItemText(dialog, rates::kMoleculeFileTS, In("ts.kvn"));
      win::TypeDialogItemText(dialog, rates::kPropertyFileTS, In("ts.ext"));
      win::ClickDialogItem(dialog, rates::kArrhenius);
      g_seen.activation = win::GetDlgItemText(dialog, rates::kArrheniusEnergy);
      win::ClickDialogItem(dialog, win::IDOK);
      return;
    }
    // The Vibrational Spectrum: a click on the graph window, then Right.
    const win::WindowHandle graph = bands::OpenBandGraphWindow();
    g_seen.graphClass = win::GetClassName(graph);
    const bands::NormalMode last = bands::ModeAt(bands::ModeCount() - 1);
    const int32_t x = bands::OpenBandGraph()->Pixel(last.frequency);
    win::SendMessage(graph, win::WM_LBUTTONDOWN, 1, win::MakeLParam(x, 10));
    g_seen.selectedAfterClick = bands::GetSelectedSpectrumLine(bands::kVibrationalLines);
    g_seen.wanted = last.frequency;
    g_seen.clicked = bands::ModeAt(g_seen.selectedAfterClick).frequency;
    win::SendMessage(graph, win::WM_KEYDOWN, win::VK_RIGHT, 0);
    g_seen.selectedAfterKey = bands::GetSelectedSpectrumLine(bands::kVibrationalLines);
    win::ClickDialogItem(dialog, bands::kBandCopy);
    g_seen.copied = win::IsClipboardFormatAvailable(win::CF_BITMAP);
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeRateConstant);
  g_seen.after = Places();
  g_seen.modesAfter = bands::ModeCount();
  DispatchMenuCommand(kMenuComputeVibrationalSpectrum);
  win::SetModalDialogDriver(nullptr);
}

TEST(RateConstantsInTheProgram, TwoComputedStatesGiveEyringsRateAndTheSystemStays) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  Folder() = fs::temp_directory_path() / ("quelmar-rates-" + std::to_string(::getpid()));
  fs::remove_all(Folder());
  fs::create_directories(Folder());
  const fs::path script = Folder() / "start.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_TEST_DATA << "/../../data/samples/water.kvn\"\n"
                        << "menu-setup-compile-parameter-file\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_seen = Seen{};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv, Probe);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  fs::remove_all(Folder());
  ASSERT_EQ(code, 0) << errors;

  ASSERT_EQ(g_seen.modes, 9) << errors;
  // Three atoms 0.3 A out of their wells: 3 x 50 x 0.09 kcal/mol.
  const double barrier = g_seen.energyTS - g_seen.energyA;
  EXPECT_NEAR(barrier, 13.5, 0.05) << errors;
  EXPECT_EQ(g_seen.dialogs, (std::vector<int>{rates::kRateConstantDialog, charts::kPotentialPlotDialog,
                                              bands::kVibrationalBandsDialog}))
      << errors;
  ASSERT_EQ(g_seen.plotted.size(), 5u) << errors;
  for (size_t i = 0; i < 5; ++i) {
    const double t = 300 + 50.0 * static_cast<double>(i);
    const double eyring = rates::kBoltzmannOverPlanck * t * std::exp(-barrier * 4184 / (8.31451 * t));
    EXPECT_NEAR(g_seen.plotted[i], std::log10(eyring), 1e-3) << t;
  }
  char activation[64];
  std::snprintf(activation, sizeof activation, "%.4g Kcal/mol", barrier + 8.31451 * 300 / 4184);
  EXPECT_EQ(g_seen.activation, activation);
  EXPECT_EQ(g_seen.after, g_seen.before) << "reading the species leaves the user's atoms where they were";
  EXPECT_EQ(g_seen.modesAfter, 9) << "and the user's modes";

  EXPECT_EQ(g_seen.graphClass, bands::kModeGraphClass);
  EXPECT_EQ(g_seen.clicked, g_seen.wanted) << "the click picks a line of the clicked frequency";
  EXPECT_EQ(g_seen.selectedAfterKey, (g_seen.selectedAfterClick + 8) % 9) << "Right selects the previous line";
  EXPECT_TRUE(g_seen.copied) << errors;
}

}  // namespace

}  // namespace rate_constants_startup_test
