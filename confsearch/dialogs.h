// The program's dialogs: the option dialogs that edit the search settings,
// the About box, and the dialogs that choose torsions, rings and the atoms to
// compare from the workbench's selection.
#pragma once

#include <optional>
#include <string>

#include "platform/win/window_types.h"

namespace confsearch {

enum class OptionDialog {
  Ranges = 1,
  Method,
  Tests,
  Optimization,
  Seed,
  Limits,
  AutoSave,
  About,
  ChooseTorsions,
  Rings,
  ToCompare,
};

// Control ids shared by the dialogs.
enum DialogControl : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdLowSimul = 1001, kIdHighSimul, kIdLowAcyc, kIdHighAcyc, kIdLowCyc, kIdHighCyc,
  kIdInitialUsage = 1011, kIdInitialWalk, kIdAcceptMaximum, kIdAcceptMetropolis, kIdMaximumEnergy,
  kIdMetropolis0, kIdMetropolis1, kIdMetropolis2, kIdMetropolis3,
  kIdCloseContactCheck = 1021, kIdCloseContact, kIdTorsionalMemoryCheck, kIdTorsionalMemory, kIdChiralityCheck,
  kIdDuplicationCheck0, kIdDuplication0, kIdDuplicationCheck1, kIdDuplication1, kIdDuplicationCheck2,
  kIdDuplication2, kIdIgnoreH, kIdPermute, kIdToCompareButton,
  kIdRMSGradient = 1041, kIdMaximumCycles, kIdUpdate,
  kIdSeedClock = 1051, kIdSeedNumber, kIdRandomNumber,
  kIdTriesLimit = 1061, kIdOptimLimit, kIdConfLimit,
  kIdAutoSaveCheck = 1071,
  kIdVersion = 1081,
  kIdNamedTors = 1091, kIdTorsToVary, kIdAddName, kIdDeleteName, kIdAddAll, kIdDeleteAll, kIdDefineRings,
  kIdRMSAtoms, kIdSetRanges,
  kIdRingList = 1111, kIdRingAdd, kIdRingDelete,
  kIdToCompareText = 1121, kIdToCompareAccept, kIdToCompareDelete,
  // The OK of the dialogs without a default button: Return, which presses
  // IDOK there, closes nothing.
  kIdPlainOk = 1131,
};

// Shows a dialog modally; errors while it opens end it quietly. IDOK when it
// closed by OK, else IDCANCEL.
intptr_t ShowOptionDialog(OptionDialog which);
// The template number of a dialog.
int DialogTemplateNumber(OptionDialog which);

// The text checks of the dialogs: a failure shows its message, selects the
// box's text and gives no value.
std::optional<int32_t> CheckIntegerText(platform::win::WindowHandle dialog, int id, std::optional<int64_t> lowest,
                                        std::optional<int64_t> highest);
std::optional<double> CheckRealText(platform::win::WindowHandle dialog, int id, int kind, double low, double high);

// The run-control commands of the main window (Start, Resume, Cancel, the step).
void RunControlCommand(int command);

}  // namespace confsearch
