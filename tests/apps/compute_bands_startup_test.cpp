// Spectra and thermochemistry in the running program: a script gives the
// water sample its vibrational modes through the spectrum items, the
// Vibrational Spectrum command shows them in its dialog and mode graph, and
// Entropy and Free Energy gives the thermochemistry of an independent
// ideal-gas model on the same modes, masses and geometry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "compute/bands/bands_module.h"
#include "compute/bands/mode_graph.h"
#include "compute/bands/normal_modes.h"
#include "compute/thermo/thermochemistry.h"
#include "core/node_records.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/win/dialogs.h"
#include "view/view_tools.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;
namespace gdi = platform::gdi;

struct Seen {
  std::vector<int> dialogs;
  std::string frequency;
  std::string modeAfterTyping;
  bool lineDrawn = false;
  bool blankBesideIt = false;
  thermo::ThermoResults thermo;
  int32_t symmetryNumber = 0;
  std::string reference;  // the input line of the independent model
  std::string temperatureShown;
  double temperatureAfterCancel = 0;
  bool computedAfterCancel = false;
};
Seen g_seen;

void Probe() {
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    g_seen.frequency = win::GetDlgItemText(dialog, bands::kBandPosition);
    win::TypeDialogItemText(dialog, bands::kBandLineNumber, "3");
    g_seen.modeAfterTyping = win::GetDlgItemText(dialog, bands::kBandPosition);
    // The graph of the open dialog, painted off screen and probed.
    if (const bands::ModeGraph* graph = bands::OpenBandGraph()) {
      bands::ModeGraph g = *graph;
      g.SetSize(300, 100);
      g.Rescale(bands::BandLines(bands::kVibrationalLines));
      gdi::DcHandle dc = gdi::CreateImageDc(300, 100);
      g.Paint(*dc, bands::BandLines(bands::kVibrationalLines), 2, true, gdi::Rgb(0, 0, 0),
              gdi::Rgb(255, 0, 0), false);
      const int32_t x = g.Pixel(3756);
      g_seen.lineDrawn = gdi::GetPixel(*dc, x, 95) == gdi::Rgb(255, 0, 0);
      g_seen.blankBesideIt = gdi::GetPixel(*dc, x + 20, 95) == gdi::Rgb(255, 255, 255);
    }
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuComputeVibrationalSpectrum);
  // Entropy and Free Energy first asks the temperature: Cancel computes
  // nothing, OK computes at the temperature typed.
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    g_seen.temperatureShown = win::GetDlgItemText(dialog, kValueEdit);
    win::TypeDialogItemText(dialog, kValueEdit, "350");
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  DispatchMenuCommand(kMenuComputeEntropyAndFreeEnergy);
  g_seen.temperatureAfterCancel = GetSysValue();
  g_seen.computedAfterCancel = thermo::Results().entropy.total != 0;
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_seen.dialogs.push_back(number);
    win::TypeDialogItemText(dialog, kValueEdit, "350");
    win::ClickDialogItem(dialog, win::IDOK);
  });
  DispatchMenuCommand(kMenuComputeEntropyAndFreeEnergy);
  win::SetModalDialogDriver(nullptr);
  g_seen.thermo = thermo::Results();
  // What the independent model is given: the same atoms and modes.
  std::ostringstream in;
  in.precision(12);
  std::vector<AtomNode*> atoms = thermo::ThermoAtoms();
  in << GetSysValue() << ' ' << g_seen.thermo.symmetryNumber << " nonlinear ";
  for (size_t i = 0; i < atoms.size(); ++i) in << (i ? "," : "") << (atoms[i]->element == 8 ? "O" : "H");
  in << ' ';
  for (size_t i = 0; i < atoms.size(); ++i) in << (i ? "," : "") << atoms[i]->mass;
  in << ' ';
  for (size_t i = 0; i < atoms.size(); ++i)
    in << (i ? "," : "") << atoms[i]->point.x << ',' << atoms[i]->point.y << ',' << atoms[i]->point.z;
  in << " 1595,3657,3756";
  g_seen.reference = in.str();
}

TEST(BandsInTheProgram, ModesFromTheItemsReachTheDialogAndTheThermochemistry) {
  const fs::path folder = fs::temp_directory_path() / ("quelmar-bands-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path script = folder / "modes.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/water.kvn\"\n"
                        << "ir-band-count = 3\nir-frequency = 1595, 3657, 3756\nir-intensity = 60, 5, 40\n"
                        // A query of the whole item lists its lines and ends.
                        << "ofile-open \"" << (folder / "answers.txt").string() << "\"\nir-frequency?\nofile-close\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_seen = Seen{};
  ::testing::internal::CaptureStderr();
  const int code = RunQuelmarApp(3, argv, Probe);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::ifstream answers(folder / "answers.txt");
  const std::string listed((std::istreambuf_iterator<char>(answers)), std::istreambuf_iterator<char>());
  fs::remove_all(folder);
  ASSERT_EQ(code, 0) << errors;
  EXPECT_NE(listed.find("1595"), std::string::npos) << listed;
  EXPECT_NE(listed.find("3756"), std::string::npos) << listed;

  EXPECT_EQ(g_seen.dialogs, (std::vector<int>{bands::kVibrationalBandsDialog, kSysValueDialog, kSysValueDialog}));
  EXPECT_EQ(g_seen.temperatureShown, "298.15") << "the sample's own temperature";
  EXPECT_EQ(g_seen.temperatureAfterCancel, 298.15);
  EXPECT_FALSE(g_seen.computedAfterCancel);
  EXPECT_NE(g_seen.reference.rfind("350 ", 0), std::string::npos) << g_seen.reference;
  EXPECT_EQ(g_seen.frequency, "1595.00");
  EXPECT_EQ(g_seen.modeAfterTyping, "3756.00");
  EXPECT_TRUE(g_seen.lineDrawn);
  EXPECT_TRUE(g_seen.blankBesideIt);
  EXPECT_EQ(g_seen.thermo.symmetryNumber, 2);

  const std::string command = "printf '%s' '" + g_seen.reference + "' | /usr/bin/python3 " QUELMAR_TEST_DATA "/../.."
                              "/tools/ideal_gas_reference.py";
  double want[4] = {};
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3]), 4) << g_seen.reference;
  pclose(pipe);
  const thermo::ThermoResults& r = g_seen.thermo;
  EXPECT_NEAR(r.zeroPointEnergy, want[0], 1e-4 * want[0]);
  EXPECT_NEAR(r.energy.total - r.energy.electronic, want[1], 1e-4 * want[1]);
  EXPECT_NEAR(r.entropy.total, want[2], 1e-4 * want[2]);
}

}  // namespace
