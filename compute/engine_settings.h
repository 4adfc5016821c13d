// The run driver's settings: how the computation server is reached, the
// compute mode and the batch index, as items of the command language and as
// values of the user's settings ("Network" and the "UseSockets" preference).
#pragma once

#include "compute/compute_namespace.h"

namespace compute {

// Registers the items and the settings owner (start-up, once).
void RegisterEngineSettings();
// The settings owner alone: the stored values reach the run driver when a
// settings record is applied.
void AddEngineSettingsOwner();

}  // namespace compute
