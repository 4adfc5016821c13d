// The principal quantum number of an element's valence shell, the one rule
// the server's semi-empirical models, the grid module's Slater bases and the
// workbench's atomic densities share: a basis built on one side is the basis
// the other side's coefficients and densities were computed in.
#pragma once

#include <cstdint>

namespace protocol {

// The period of element z: 1 for H and He, 2 for Li-Ne, ... 6 for Cs-Rn and 7
// from Fr on (0 and below count as hydrogen's).
constexpr int32_t ValencePrincipalNumber(int32_t z) {
  if (z <= 2) return 1;
  if (z <= 10) return 2;
  if (z <= 18) return 3;
  if (z <= 36) return 4;
  if (z <= 54) return 5;
  if (z <= 86) return 6;
  return 7;
}

}  // namespace protocol
