/*
 * Counts valence electrons per element and, from their sum less the charge, decides whether the
 * spin and SCF kind are possible.
 */
#include "engine/semiempirical/quantum_system.h"

namespace engine::se {

int32_t ValenceElectrons(int32_t z) {
  if (z <= 0) return 0;
  if (z <= 2) return z;
  const int32_t cores[] = {2, 10, 18, 36, 54, 86};
  int32_t core = 0;
  // The strict test keeps a noble gas's own shell: neon (10) stops at core 2 and gives 8, not 0.
  for (int32_t c : cores)
    if (z > c) core = c;
  int32_t v = z - core;
  if ((core == 18 || core == 36) && v >= 12) v -= 10;  // Zn..Kr, Cd..Xe
  if (core == 54 && v >= 17 && v < 26) v -= 14;         // Lu..Au, outside the filled 4f
  if (core == 54 && v >= 26) v -= 24;                    // Hg..Rn
  return v;
}

std::string CheckElectrons(const QuantumSystem& system, int32_t* electrons) {
  int32_t n = -system.charge;
  // The count is handed back before the checks, so the caller has it even when a reason is
  // answered.
  for (int32_t z : system.atomicNumbers) n += ValenceElectrons(z);
  *electrons = n;
  if (n < 0) return "the charge " + std::to_string(system.charge) + " leaves fewer than no electrons";
  if (system.multiplicity < 1) return "the multiplicity " + std::to_string(system.multiplicity) + " is not possible";
  const int32_t unpaired = system.multiplicity - 1;
  if (!system.uhf && n % 2 != 0)
    return "the system has an odd number of electrons (" + std::to_string(n) +
           "), which a closed-shell (RHF) computation cannot hold; choose UHF";
  // The electrons left after the unpaired ones must form pairs: 8 with multiplicity 2 leaves 7,
  // which is refused.
  if (unpaired > n || (n - unpaired) % 2 != 0)
    return std::to_string(n) + " electrons cannot have the multiplicity " + std::to_string(system.multiplicity);
  if (!system.uhf && unpaired != 0)
    return "a closed-shell (RHF) computation needs the multiplicity 1; choose UHF for multiplicity " +
           std::to_string(system.multiplicity);
  return "";
}

}  // namespace engine::se
