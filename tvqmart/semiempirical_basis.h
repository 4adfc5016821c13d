// The minimal Slater-type valence bases of the semi-empirical methods, from
// the method's parameter block as the workbench hands it over (element after
// element, each element's values of every parameter file in turn): the
// shells the computation server gives every atom, so that its orbital
// coefficients apply in the shared basis-function order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/wire/basis_functions.h"

namespace tvqmart {

// The doubles per element of a method's block, or 0 for a method whose
// basis is not known here.
int32_t SemiEmpiricalValuesPerElement(int32_t method);
// The elements a method's block holds: 210, or 108 for CNDO and INDO.
inline constexpr int32_t kSemiEmpiricalElements = 210;
int32_t SemiEmpiricalElementsOf(int32_t method);

// Each atom's shells (s, then p, then d): extended Hueckel (method 0) from
// the element's principal number and s and p exponents; CNDO, INDO, Zandor
// (1, 2, 11) and the NDDO methods (4-7) from the s, p and (CNDO, INDO,
// Zandor and MNDO/d only) d exponents with the principal
// number of the element's period. Nullopt for another method, a block of the
// wrong size, or an atom whose element has no parameters.
std::optional<std::vector<std::vector<engine::wire::SlaterShell>>> SemiEmpiricalShells(
    int32_t method, std::span<const double> block, std::span<const int32_t> atomicNumbers);

}  // namespace tvqmart
