// The Polarizabilities dialog (118): the mean polarizability of the last
// finite-field run and the nine components of its tensor, rows the dipole's
// X, Y and Z by columns the field's, as absolute values.
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

inline constexpr int kPolarizabilitiesDialog = 118;
inline constexpr int kPolarizabilityMean = 4121;
inline constexpr int kPolarizabilityFirst = 4124;  // 4124-4132, row by row

// Shows the dialog; without a computed tensor the fields read "na".
void RunPolarizabilitiesDialog();
void RegisterPolarizabilitiesDialog();

}  // namespace compute
