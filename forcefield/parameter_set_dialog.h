// The Select Parameter Set dialog (menu command Select Parameter Set): the
// sets of the current force field, or of Zandor while that method is chosen.
#pragma once

#include <cstdint>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

inline constexpr int kSelectParameterSetDialog = 31;
inline constexpr int kParameterSetList = 4096;
inline constexpr int kParameterSetCopy = 4097;

// Registers the dialog's template (start-up).
void RegisterParameterSetDialog();
// The menu command: runs the dialog modally.
void OpenSelectParameterSetDialog();

}  // namespace forcefield
