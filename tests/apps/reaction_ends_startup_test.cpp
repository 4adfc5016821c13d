// Synchronous transit from the menus alone, in the running program on the
// real computation server: a file holds ammonia twice, the pyramid and its
// mirror image turned and set aside; the user names the one REACTANT and the
// other PRODUCT in the Name Selection dialog, agrees to keep them, and the
// product leaves the system. The Transition State command with synchronous
// transit chosen in its options dialog then climbs to the flat transition
// state, where a vibration run finds one imaginary mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/selection_dialogs.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "compute/setup/setup_dialogs.h"
#include "compute/transition_endpoints.h"
#include "core/selections.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"

#include "script_answers.h"

namespace reaction_ends_startup_test {

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using namespace startup_scripts;
using Point = std::array<double, 3>;

constexpr double kHeight = 0.38;  // Å of the nitrogen above the hydrogens' plane

// Ammonia as a molecule of the native format: the nitrogen `height` above
// the hydrogens' plane, then turned about z by `degrees` and moved by `dx`.
std::string AmmoniaMolecule(int number, double height, double degrees, double dx) {
  const double a = degrees * M_PI / 180.0;
  auto place = [&](double x, double y, double z) {
    return std::to_string(std::cos(a) * x - std::sin(a) * y + dx) + ' ' +
           std::to_string(std::sin(a) * x + std::cos(a) * y) + ' ' + std::to_string(z);
  };
  std::string out = "mol " + std::to_string(number) + " \"ammonia\"\n";
  out += "atom 1 N N ** - 0 " + place(0, 0, height) + " 3 2 s 3 s 4 s\n";
  for (int i = 0; i < 3; ++i) {
    const double angle = 2.0 * M_PI * i / 3.0;
    out += "atom " + std::to_string(i + 2) + " H H ** - 0 " + place(0.98 * std::cos(angle), 0.98 * std::sin(angle), 0) +
           " 1 1 s\n";
  }
  return out + "endmol " + std::to_string(number) + "\n";
}

// The distance of the first atom from the plane of the other three.
double HeightAbovePlane(const std::vector<Point>& p) {
  auto minus = [](const Point& a, const Point& b) { return Point{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  const Point u = minus(p[2], p[1]), v = minus(p[3], p[1]), w = minus(p[0], p[1]);
  const Point n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return std::abs(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

class ReactionEndsInTheProgram : public WaterInTheProgram {
 protected:
  ReactionEndsInTheProgram() : WaterInTheProgram("reaction-ends") {}
};

TEST_F(ReactionEndsInTheProgram, NamedReactantAndProductLeadSynchronousTransitToTheSaddle) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  const fs::path file = Folder() / "inversion.kvn";
  std::ofstream(file) << "forcefield amber\nsys 298.15 0 1\nseed -1111\n"
                      << AmmoniaMolecule(1, kHeight, 0, 0) << AmmoniaMolecule(2, -kHeight, 90, 10);
  size_t atomsAfterNaming = 0;
  bool kept = false;
  std::vector<int> dialogs;
  std::vector<Point> saddle;
  Answers search;
  std::vector<double> frequencies;
  ASSERT_EQ(Run(file,
                [&] {
                  Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                         "optim-convergence = 0.01\noptim-max-cycles = 60\n");
                  const std::vector<AtomNode*> atoms = EngineAtoms();
                  ASSERT_EQ(atoms.size(), 8u);
                  const std::vector<AtomNode*> pyramid(atoms.begin(), atoms.begin() + 4);
                  const std::vector<AtomNode*> mirror(atoms.begin() + 4, atoms.end());
                  int choice = 0;
                  win::ModalDialogDriver before = win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                    dialogs.push_back(number);
                    if (number == kNameSelectionDialog) win::ClickDialogItem(dialog, choice);
                    if (number == kTransitionSearchDialog) win::ClickDialogItem(dialog, kSynchronousButton);
                    win::ClickDialogItem(dialog, win::IDOK);
                  });
                  // The user selects each molecule and names it.
                  for (const auto& [half, name] : {std::pair{pyramid, kNameReactant}, std::pair{mirror, kNameProduct}}) {
                    ClearSelection();
                    for (AtomNode* a : half) SelectInCurrentSelection(1, kSelectAtoms, 0, a);
                    NotifySelectionChanged(0);
                    choice = name;
                    DispatchMenuCommand(kMenuSelectNameSelection);
                  }
                  atomsAfterNaming = EngineAtoms().size();
                  kept = HaveTransitionEndpoints();
                  DispatchMenuCommand(kMenuComputeTransitionState);
                  win::SetModalDialogDriver(before);
                  for (const AtomNode* a : EngineAtoms()) saddle.push_back({a->point.x, a->point.y, a->point.z});
                  search = Script("optim-converged?\ntotal-energy?\nrms-gradient?\n");
                  DispatchMenuCommand(kMenuComputeVibrationRotationAnalysis);
                  for (const bands::NormalMode& m : bands::NormalModes()) frequencies.push_back(m.frequency);
                }),
            0)
      << messages_;
  EXPECT_EQ(dialogs, (std::vector<int>{kNameSelectionDialog, kNameSelectionDialog, kTransitionSearchDialog}))
      << messages_;
  EXPECT_EQ(atomsAfterNaming, 4u) << "the product leaves once both are kept\n" << messages_;
  EXPECT_TRUE(kept) << messages_;
  EXPECT_NE(messages_.find("synchronous-transit"), std::string::npos) << "the user was asked\n" << messages_;
  EXPECT_EQ(search["optim-converged"], "true") << "RMS gradient " << search["rms-gradient"] << "\n" << messages_;
  ASSERT_EQ(saddle.size(), 4u);
  EXPECT_LT(HeightAbovePlane(saddle), 0.01) << "Å: the nitrogen in the plane of the hydrogens";
  EXPECT_EQ(std::count_if(frequencies.begin(), frequencies.end(), [](double f) { return f < 0; }), 1)
      << messages_;
}

}  // namespace

}  // namespace reaction_ends_startup_test
