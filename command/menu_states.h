// The grey, check and text state of menu items, set when a popup opens: each
// item by its command id. A command whose record (RegisterMenuCommand) has
// an enable rule is greyed by that rule alone; the rules below serve the
// rest, from the state of the selection, the display and the computations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window_types.h"


// What the rules read of the subsystems that own it. A null member keeps the
// default written beside it; each default is the state of a program in which
// that subsystem holds nothing yet. Switches that the command language holds
// (allow-ions, explicit-hydrogens, show-hydrogens, polarizability ...) are read
// through their items and count as off while unregistered.
struct MenuStateQueries {
  // Computations: the calculation method (0 molecular mechanics, 1
  // semi-empirical, 2 ab initio, 3 density functional) and the type of the
  // last run (5 transition-state search). Defaults: 0; 0.
  int32_t (*calculationMethod)() = nullptr;
  int32_t (*lastCalculationType)() = nullptr;
  // The modeless Default Element dialog is open. Default: no.
  bool (*isDefaultElementDialogOpen)() = nullptr;
  // Spectra with lines, orbitals, imported properties, the total energy,
  // the dipole moment, restraint candidates. Defaults: none, 0, no, 0, no, 0.
  bool (*hasElectronicLines)() = nullptr;
  bool (*hasVibrationalLines)() = nullptr;
  int32_t (*orbitalCount)() = nullptr;
  bool (*propertiesImported)() = nullptr;
  double (*totalEnergy)() = nullptr;
  bool (*isDipoleAvailable)() = nullptr;
  int32_t (*restraintCandidateCount)() = nullptr;
  // A plotted property exists and its grid has been computed. Default: no.
  bool (*isPlotReady)() = nullptr;
  // The view: dipole, inertial axes, periodic box, POINT/LINE/PLANE shown,
  // the rendering method. Defaults: no, no, no, no, 4096.
  bool (*isDipoleShown)() = nullptr;
  bool (*areInertialAxesShown)() = nullptr;
  bool (*hasPeriodicBox)() = nullptr;
  bool (*isPeriodicBoxShown)() = nullptr;
  bool (*isPointLinePlaneShown)() = nullptr;
  int32_t (*renderingMethod)() = nullptr;
  // File: the recent file n (0 to 3). Null leaves the four items as they are.
  std::string (*recentFile)(int32_t n) = nullptr;
};
void SetMenuStateQueries(const MenuStateQueries& queries);

// Sets the item's state by the rules of its command id; ids without a rule
// keep their state. `position` is not read.
void UpdateMenuItemState(platform::win::MenuHandle menu, int32_t position, int32_t id);
// UpdateMenuItemState for every command item of the popup, and the user
// menu's entries (RefreshUserMenuItems).
void UpdatePopupMenuItems(platform::win::MenuHandle popup);

void ResetMenuStates();
