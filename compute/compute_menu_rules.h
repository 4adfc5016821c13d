// When the items of the computations are enabled or checked: the Compute
// menu's runs and results, the method items of the Setup menu and the plot
// items of the Display menu. Each rule is a small named question over the
// computations' own state: the method chosen for the next run and its
// options, what the last run left (orbitals, spectrum lines, a plotted grid,
// a total energy, imported properties) and which run that was. The records
// of the commands (RegisterMenuCommand) name these rules.
#pragma once

#include <cstdint>
#include "compute/compute_namespace.h"

namespace compute {

namespace compute_menu {

// The method of the next run is molecular mechanics, or the semi-empirical
// method (the checks of Setup > Molecular Mechanics and Semi-empirical).
bool IsMechanicsMethod();
bool IsSemiEmpiricalMethod();

// Geometry Optimization: a method whose catalogue row offers it (not one
// that computes single points only), not while polarizabilities are asked
// for, nor for an ab initio or density functional run with its ab initio
// option.
bool CanOptimizeGeometry();
// Molecular and Langevin dynamics and Monte Carlo: a method whose row offers
// dynamics, unless its variant cannot (above, or an excited state under a
// semi-empirical method); never while polarizabilities are asked for.
bool CanRunDynamics();
// Single Point CI: a quantum method whose row offers singles CI and whose
// variant allows it.
bool CanRunSinglePointCi();
// Transition State: a quantum method whose row offers a search and whose
// variant allows it, not while polarizabilities are asked for.
bool CanSearchTransitionState();
// Vibration, Rotation Analysis: molecular mechanics always; a quantum
// method as Transition State.
bool CanAnalyseVibrationsAndRotations();

// Vibrational Spectrum: the last run left normal modes and was no
// transition-state search.
bool HasVibrationalSpectrum();
// Entropy and Free Energy: normal modes exist.
bool HasNormalModes();
// Electronic Spectrum: the last run left electronic transitions.
bool HasElectronicSpectrum();
// Orbitals: a quantum method and the orbitals of its last run.
bool HasQuantumOrbitals();
// Plot Molecular Graphs: molecular mechanics with molecules to plot; a
// quantum method with orbitals.
bool CanPlotMolecularGraphs();
// Properties: imported properties; a molecular-mechanics energy; or orbitals.
bool HasProperties();
// Potential: the named selection PLOT1, or two to four selected atoms.
bool HasPotentialCoordinates();
// Isosurface and Show Isosurface: a grid of the plotted property was
// computed.
bool HasPlottedGrid();
// Show Isosurface is checked while the plotted grid is shown as a surface.
bool IsIsosurfaceShown();

// The compute mode (0 interactive, 1 batch, 2 the third mode) is `mode`.
bool IsComputeMode(int32_t mode);

}  // namespace compute_menu

// Registers the computations' commands that no other compute module owns:
// the compute modes, the two companion programs of the Compute menu, and
// Display > Show Isosurface.
void RegisterComputeMenuCommands();

}  // namespace compute
