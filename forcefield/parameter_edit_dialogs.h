// The Edit Parameters command and its dialogs: the molecular-mechanics entry
// of one to four selected atoms, or one atom's semi-empirical parameters.
#pragma once

#include <cstdint>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

inline constexpr int kEditAtomParametersDialog = 138;
inline constexpr int kEditBondParametersDialog = 139;
inline constexpr int kEditAngleParametersDialog = 140;
inline constexpr int kEditTorsionParametersDialog = 141;
inline constexpr int kEditCndoParametersDialog = 142;  // also the Zandor dialog
inline constexpr int kEditSemiEmpiricalDDialog = 143;
inline constexpr int kEditMethod3Dialog = 144;
inline constexpr int kEditSemiEmpiricalDialog = 145;
// The buttons of every edit dialog (Cancel is IDCANCEL).
inline constexpr int kEditEditButton = 4124;
inline constexpr int kEditSaveButton = 4125;

// The dialog for `atomCount` selected atoms under the calculation method
// (0 molecular mechanics, 1 semi-empirical, 2 ab initio, 3 density
// functional) and semi-empirical method; 0 when there is none.
int ParameterEditDialogFor(int32_t atomCount, int32_t calculationMethod, int32_t semiMethod);

// The menu command: opens the dialog for the selection.
void ParameterEditDispatch();

}  // namespace forcefield
