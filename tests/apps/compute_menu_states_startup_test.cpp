// The Compute menu as the user opens it in the running program: the real
// start-up opens water, a script runs a computation the way the menu does
// (its menu command), and then the Compute, Display and Setup menus of the
// main window's bar are opened as the window opens them. What a run left
// (orbitals, normal modes, a dipole moment) enables the items that show it;
// what the method cannot do stays grey.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/engine_runs.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "platform/win/menus.h"
#include "script_answers.h"

namespace {

namespace win = platform::win;
using namespace startup_scripts;

class ComputeMenuStatesInTheProgram : public WaterInTheProgram {
 protected:
  ComputeMenuStatesInTheProgram() : WaterInTheProgram("compute-menu-states") {}
};

struct ItemState {
  bool grey = false;
  bool checked = false;
};

// Opens the menu of the bar whose caption is `caption`, as the main window
// does when the user clicks it, and answers the state of each of its items.
std::map<int32_t, ItemState> OpenMenu(const char* caption) {
  std::map<int32_t, ItemState> states;
  const win::WindowHandle main = GetMainWindowHandle();
  const win::MenuHandle bar = win::GetMenu(main);
  const std::vector<win::MenuItemView> tops = win::GetMenuItems(bar);
  for (size_t position = 0; position < tops.size(); ++position) {
    if (tops[position].popup == 0 || tops[position].text != caption) continue;
    const win::MenuHandle popup = tops[position].popup;
    win::NotifyMenuPopupOpening(main, popup, static_cast<int>(position));
    for (const win::MenuItemView& item : win::GetMenuItems(popup)) {
      if (item.id <= 0) continue;
      const uint32_t state = win::GetMenuState(popup, static_cast<uint32_t>(item.id), win::MF_BYCOMMAND);
      states[item.id] = {(state & win::MF_GRAYED) != 0, (state & win::MF_CHECKED) != 0};
    }
  }
  return states;
}

// The items of one menu that are enabled, and those that are grey.
struct Expected {
  std::set<int32_t> enabled;
  std::set<int32_t> grey;
};

struct RunCase {
  const char* what;
  const char* method;  // the script lines that choose the method
  std::vector<int32_t> commands;  // the menu commands run, in order
  Expected compute;
  Expected display;
};

// The items every case leaves as they are: the runs that need nothing, the
// rate dialogs, the modes and the companion programs.
const std::set<int32_t> kAlwaysEnabled = {kMenuComputeSinglePoint,      kMenuComputeRateConstant,
                                          kMenuComputeEquilibriumConstant, kMenuComputeModeInteractive,
                                          kMenuComputeModeBatch,        kMenuComputeModeOther,
                                          kMenuComputeConformationalSearch, kMenuComputeQsarProperties};

TEST_F(ComputeMenuStatesInTheProgram, WhatARunLeavesEnablesTheItemsThatShowIt) {
  // The quantum runs that need only the method's variant, and those that
  // need results.
  const std::set<int32_t> quantumRuns = {kMenuComputeSinglePointCi, kMenuComputeGeometryOptimization,
                                         kMenuComputeMolecularDynamics, kMenuComputeLangevinDynamics,
                                         kMenuComputeMonteCarlo,        kMenuComputeTransitionState,
                                         kMenuComputeVibrationRotationAnalysis};
  const std::set<int32_t> orbitalResults = {kMenuComputeProperties, kMenuComputeOrbitals,
                                            kMenuComputePlotMolecularGraphs};
  const std::set<int32_t> modes = {kMenuComputeVibrationalSpectrum, kMenuComputeEntropyAndFreeEnergy};
  auto with = [](std::set<int32_t> a, const std::set<int32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const RunCase cases[] = {
      {"molecular mechanics, nothing run yet",
       "calculation-method = molecular-mechanics\n",
       {},
       {{kMenuComputeGeometryOptimization, kMenuComputeMolecularDynamics, kMenuComputeLangevinDynamics,
         kMenuComputeMonteCarlo, kMenuComputeVibrationRotationAnalysis, kMenuComputePlotMolecularGraphs},
        {kMenuComputeSinglePointCi, kMenuComputeTransitionState, kMenuComputeProperties, kMenuComputeOrbitals,
         kMenuComputeVibrationalSpectrum, kMenuComputeEntropyAndFreeEnergy, kMenuComputeElectronicSpectrum,
         kMenuComputePotential}},
       {{}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
      {"CNDO single point",
       "calculation-method = semi-empirical\nsemi-empirical-method = cndo\n",
       {kMenuComputeSinglePoint},
       {with(quantumRuns, orbitalResults), with(modes, {kMenuComputeElectronicSpectrum, kMenuComputePotential})},
       {{kMenuDisplayShowDipoleMoment}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
      {"INDO single point",
       "calculation-method = semi-empirical\nsemi-empirical-method = indo\n",
       {kMenuComputeSinglePoint},
       {with(quantumRuns, orbitalResults), with(modes, {kMenuComputeElectronicSpectrum, kMenuComputePotential})},
       {{kMenuDisplayShowDipoleMoment}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
      {"AM1 single point",
       "calculation-method = semi-empirical\nsemi-empirical-method = am1\n",
       {kMenuComputeSinglePoint},
       {with(quantumRuns, orbitalResults), with(modes, {kMenuComputeElectronicSpectrum, kMenuComputePotential})},
       {{kMenuDisplayShowDipoleMoment}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
      {"CNDO vibrations",
       "calculation-method = semi-empirical\nsemi-empirical-method = cndo\n",
       {kMenuComputeVibrationRotationAnalysis},
       {with(with(quantumRuns, orbitalResults), modes), {kMenuComputeElectronicSpectrum, kMenuComputePotential}},
       {{kMenuDisplayShowDipoleMoment}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
      // Extended Hueckel leaves orbitals but can neither optimise, move nor
      // search: those items stay grey.
      {"extended Hueckel single point",
       "calculation-method = semi-empirical\nsemi-empirical-method = extended-huckel\n",
       {kMenuComputeSinglePoint},
       {orbitalResults, with(with(quantumRuns, modes), {kMenuComputeElectronicSpectrum, kMenuComputePotential})},
       {{}, {kMenuDisplayShowIsosurface, kMenuDisplayIsosurface}}},
  };
  struct Seen {
    std::map<int32_t, ItemState> compute, display, setup;
    bool busyAfter = true;
  };
  std::vector<Seen> seen;
  const bool mopac = Installed("mopac");
  ASSERT_EQ(Run([&] {
              for (const RunCase& c : cases) {
                Seen s;
                if (std::string(c.method).find("am1") != std::string::npos && !mopac) {
                  seen.push_back(s);
                  continue;
                }
                Script(std::string("open-file \"") + Water().string() + "\"\n" + c.method);
                for (int32_t command : c.commands) DispatchMenuCommand(command);
                s.compute = OpenMenu("&Compute");
                s.display = OpenMenu("&Display");
                s.setup = OpenMenu("Se&tup");
                s.busyAfter = IsComputationBusy();
                seen.push_back(s);
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const RunCase& c = cases[k];
    const Seen& s = seen[k];
    SCOPED_TRACE(c.what);
    if (s.compute.empty()) {
      ADD_FAILURE() << "mopac is not installed (deps/debian.txt lists it): " << c.what << " not run";
      continue;
    }
    EXPECT_FALSE(s.busyAfter);
    for (int32_t id : with(c.compute.enabled, kAlwaysEnabled)) {
      ASSERT_TRUE(s.compute.count(id)) << id << " is not on the Compute menu";
      EXPECT_FALSE(s.compute.at(id).grey) << LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit));
    }
    for (int32_t id : c.compute.grey) {
      ASSERT_TRUE(s.compute.count(id)) << id << " is not on the Compute menu";
      EXPECT_TRUE(s.compute.at(id).grey) << LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit));
    }
    for (int32_t id : c.display.enabled)
      EXPECT_FALSE(s.display.at(id).grey) << LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit));
    for (int32_t id : c.display.grey)
      EXPECT_TRUE(s.display.at(id).grey) << LoadNumberedString(static_cast<uint32_t>(id | kMenuCommandBit));
    // The menu shows the compute mode and the method of the next run.
    EXPECT_TRUE(s.compute.at(kMenuComputeModeInteractive).checked);
    EXPECT_FALSE(s.compute.at(kMenuComputeModeBatch).checked);
    const bool mechanics = std::string(c.method).find("molecular-mechanics") != std::string::npos;
    EXPECT_EQ(s.setup.at(kMenuSetupMolecularMechanics).checked, mechanics);
    EXPECT_EQ(s.setup.at(kMenuSetupSemiEmpirical).checked, !mechanics);
  }
}

}  // namespace
