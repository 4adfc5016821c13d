// The spectra and thermochemistry at start-up: the spectrum items, the
// Vibrational and Electronic Spectrum dialogs with their mode graph, the
// Entropy and Free Energy command and the plot dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "compute/spectra/mode_graph.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_types.h"

namespace spectra {

inline constexpr int kVibrationalSpectrumDialog = 61;
inline constexpr int kElectronicSpectrumDialog = 62;
// Controls of the spectrum dialogs.
inline constexpr int kSpectrumGraph = 4096;
inline constexpr int kSpectrumZoom = 4098;
inline constexpr int kSpectrumPan = 4099;
inline constexpr int kSpectrumLeftLabel = 4100;
inline constexpr int kSpectrumRightLabel = 4101;
inline constexpr int kSpectrumTopLabel = 4102;
inline constexpr int kSpectrumZoomLabel = 4103;
inline constexpr int kSpectrumPanLabel = 4104;
inline constexpr int kSpectrumDegeneracy = 4105;
inline constexpr int kSpectrumApply = 4106;
inline constexpr int kSpectrumCopy = 4107;
inline constexpr int kSpectrumLineNumber = 4109;
inline constexpr int kSpectrumPosition = 4110;
inline constexpr int kSpectrumIntensity = 4111;
inline constexpr int kSpectrumSpin = 4112;
inline constexpr int kSpectrumAnimate = 4113;
inline constexpr int kSpectrumFrames = 4114;
inline constexpr int kSpectrumAmplitude = 4118;
inline constexpr int kSpectrumSymmetry = 4121;

// The graph's window class, and the messages between the graph and its
// dialog: the graph reports a picked line (wParam its index) and answers how
// many lines share the selected line's pixel column.
inline constexpr const char* kModeGraphClass = "ModeGraph";
inline constexpr uint32_t kModeGraphDegeneracy = 0x8007;
inline constexpr uint32_t kModeGraphSelect = 0x8008;

// The lines of a spectrum kind as the graph draws them.
std::vector<SpectrumLine> SpectrumLines(int32_t kind);
// The graph of the open spectrum dialog (tests and the running program's
// checks); null when none is open.
const ModeGraph* OpenSpectrumGraph();
// The "ModeGraph" window of the open dialog; 0 when none is open.
platform::win::WindowHandle OpenSpectrumGraphWindow();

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
void SpectrumLinesChanged(int32_t kind);
// Entropy and Free Energy: the thermochemistry at the system temperature.
void ShowEntropyAndFreeEnergy();

void RegisterSpectraModule();

}  // namespace spectra
