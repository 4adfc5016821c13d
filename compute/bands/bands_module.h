// The spectra and thermochemistry at start-up: the spectrum items, the
// Vibrational and Electronic Spectrum dialogs with their mode graph, the
// Entropy and Free Energy command and the plot dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "compute/bands/mode_graph.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_types.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace bands {

inline constexpr int kVibrationalBandsDialog = 61;
inline constexpr int kElectronicBandsDialog = 62;
// Controls of the spectrum dialogs.
inline constexpr int kBandGraph = 4096;
inline constexpr int kBandZoom = 4098;
inline constexpr int kBandPan = 4099;
inline constexpr int kBandLeftLabel = 4100;
inline constexpr int kBandRightLabel = 4101;
inline constexpr int kBandTopLabel = 4102;
inline constexpr int kBandZoomLabel = 4103;
inline constexpr int kBandPanLabel = 4104;
inline constexpr int kBandDegeneracy = 4105;
inline constexpr int kBandApply = 4106;
inline constexpr int kBandCopy = 4107;
inline constexpr int kBandLineNumber = 4109;
inline constexpr int kBandPosition = 4110;
inline constexpr int kBandIntensity = 4111;
inline constexpr int kBandSpin = 4112;
inline constexpr int kBandAnimate = 4113;
inline constexpr int kBandFrames = 4114;
inline constexpr int kBandAmplitude = 4118;
inline constexpr int kBandSymmetry = 4121;

// The graph's window class, and the messages between the graph and its
// dialog: the graph reports a picked line (wParam its index) and answers how
// many lines share the selected line's pixel column.
inline constexpr const char* kModeGraphClass = "ModeGraph";
inline constexpr uint32_t kModeGraphDegeneracy = 0x8007;
inline constexpr uint32_t kModeGraphSelect = 0x8008;

// The lines of a spectrum kind as the graph draws them.
std::vector<BandLine> BandLines(int32_t kind);
// The graph of the open spectrum dialog (tests and the running program's
// checks); null when none is open.
const ModeGraph* OpenBandGraph();
// The "ModeGraph" window of the open dialog; 0 when none is open.
platform::win::WindowHandle OpenBandGraphWindow();

// Registers the "ModeGraph" window class (start-up; once). A spectrum dialog
// opened before raises 12784.
void RegisterModeGraphClass();
bool IsModeGraphClassRegistered();

// Menu handler: a message when there is no line, else the dialog of the kind.
void ShowSpectrumDialog(int32_t kind);

// A dialog that chooses one of the modes on the mode graph: the controls of
// the Vibrational Spectrum dialog without its animation items and Apply,
// with `fields` of the caller's own in their place (rows 7 and 8).
void RegisterModeChoiceTemplate(int number, const char* caption,
                                const std::vector<platform::win::ControlTemplate>& fields);
// Runs such a dialog over the stored modes: `opening` fills the caller's
// fields once the graph shows the selected mode; OK reads the mode number
// (1..count) and hands `confirm` the chosen mode (from 0), which reads its
// fields and answers false to keep the dialog open; the mode is then
// selected. True when confirmed.
bool RunModeChoiceDialog(int number, std::function<void(platform::win::WindowHandle)> opening,
                         std::function<bool(platform::win::WindowHandle, int32_t)> confirm);
// The lines of `kind` changed: the open dialog showing them rescales.
void BandLinesChanged(int32_t kind);
// Entropy and Free Energy: the thermochemistry at the system temperature.
void ShowEntropyAndFreeEnergy();

void RegisterBandsModule();

}  // namespace bands

}  // namespace compute
