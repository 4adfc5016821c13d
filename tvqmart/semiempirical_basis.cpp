/*
 * Turns a method's flat parameter block into Slater shells for a list of atoms, using the column
 * numbers in the method's catalogue row to find exponents, principal numbers and coefficients.
 * Both public functions go through one lookup, so a method without a known basis gives a size of 0
 * and no shells. The result is complete or absent: a single atom that fails a check discards the
 * shells built before it.
 */
#include "tvqmart/semiempirical_basis.h"

#include "protocol/catalogue.h"
#include "protocol/valence_shell.h"

namespace tvqmart {

namespace catalogue = protocol::catalogue;
namespace wire = protocol::wire;

namespace {

const catalogue::MethodRow* KnownBasis(int32_t method) {
  const catalogue::MethodRow* row = catalogue::FindMethod(catalogue::kSemiEmpirical, method);
  return row != nullptr && row->basis.Known() ? row : nullptr;
}

}  // namespace

int32_t SemiEmpiricalValuesPerElement(int32_t method) {
  return KnownBasis(method) != nullptr ? catalogue::SemiEmpiricalValuesPerElement(method) : 0;
}

std::optional<std::vector<std::vector<wire::SlaterShell>>> SemiEmpiricalShells(int32_t method,
                                                                               std::span<const double> block,
                                                                               std::span<const int32_t> atomicNumbers) {
  const catalogue::MethodRow* row = KnownBasis(method);
  const int32_t stride = SemiEmpiricalValuesPerElement(method);
  const int32_t elements = catalogue::SemiEmpiricalElements(method);
  if (row == nullptr || stride == 0 || block.size() != size_t(stride) * elements) return std::nullopt;
  const catalogue::BasisColumns& c = row->basis;
  // Checked once here so that the reads below stay inside an element's values. A negative column
  // passes, since it marks a value the method does not have and is read as 0.
  for (int16_t column : {c.zetaS, c.zetaP, c.zetaD, c.principal, c.principalD, c.zetaD2, c.coefficientD1,
                         c.coefficientD2})
    if (column >= stride) return std::nullopt;
  std::vector<std::vector<wire::SlaterShell>> shells;
  for (int32_t z : atomicNumbers) {
    if (z < 1 || z > elements) return std::nullopt;
    // Elements start at atomic number 1: with 10 values per element, carbon (6) begins at index
    // 50.
    const double* e = block.data() + size_t(z - 1) * stride;
    const auto at = [e](int16_t column) { return column >= 0 ? e[column] : 0.0; };
    const double zs = at(c.zetaS), zp = at(c.zetaP), zd = at(c.zetaD);
    const int32_t n =
        at(c.principal) >= 1 ? static_cast<int32_t>(at(c.principal)) : protocol::ValencePrincipalNumber(z);
    if (!(zs > 0)) return std::nullopt;
    std::vector<wire::SlaterShell> atom;
    atom.push_back({n, 0, zs});
    // There is no p shell for n = 1, and without a p shell the d shell is left out too.
    const bool p = zp > 0 && n > 1;
    if (p) atom.push_back({n, 1, zp});
    if (p && zd > 0) {
      if (c.principalD >= 0) {
        const int32_t nd = static_cast<int32_t>(at(c.principalD));
        if (nd < 3) return std::nullopt;
        // A contracted d shell: two exponents with their coefficients.
        const bool two = at(c.zetaD2) > 0 && at(c.coefficientD2) != 0;
        atom.push_back({nd, 2, zd, two ? at(c.zetaD2) : 0.0, two ? at(c.coefficientD1) : 1.0,
                        two ? at(c.coefficientD2) : 0.0});
      } else if (n > 2) {
        atom.push_back({n, 2, zd});
      }
    }
    shells.push_back(std::move(atom));
  }
  return shells;
}

}  // namespace tvqmart
