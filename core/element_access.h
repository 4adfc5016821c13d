// The element data that atom and molecule editing reads: mass, maximum
// valence, radius and colour of an element index. A small seam over the
// element table, so that callers here do not depend on its layout.
#pragma once

#include <cstdint>
#include "core/core_namespace.h"

namespace core {

namespace element_access {

// Out-of-range indices (and no element table installed) give 0 (mass,
// radius, valence) and -1 (colour).
double Mass(int32_t element);
int32_t MaxValence(int32_t element);
double Radius(int32_t element);
int32_t Colour(int32_t element);

}  // namespace element_access

}  // namespace core
