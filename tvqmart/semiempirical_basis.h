// The minimal Slater-type valence bases of the semi-empirical methods, from
// the method's parameter block as the workbench hands it over (element after
// element, each element's values of every parameter file in turn): the
// shells the computation server gives every atom, so that its orbital
// coefficients apply in the shared basis-function order. Where each method
// holds its exponents and principal numbers is its catalogue row's
// (`BasisColumns`, protocol/catalogue.h).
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

// Each atom's shells (s, then p, then d) as the method's row places them.
// Nullopt for a method whose basis is not known, a block of the wrong size
// (its row's elements times the values per element), or an atom whose
// element has no parameters.
std::optional<std::vector<std::vector<protocol::wire::SlaterShell>>> SemiEmpiricalShells(
    int32_t method, std::span<const double> block, std::span<const int32_t> atomicNumbers);

}  // namespace tvqmart
