#include "tvqmart/semiempirical_basis.h"

#include "protocol/valence_shell.h"

namespace tvqmart {

namespace wire = engine::wire;

int32_t SemiEmpiricalValuesPerElement(int32_t method) {
  switch (method) {
    case 0:
      return 14;  // one file of 14 values
    case 1:
    case 2:
      return 12;  // CNDO and INDO: one file of 12 values
    case 3:  // MINDO/3
    case 4:
      return 12 + 13;  // two files
    case 5:
    case 6:
    case 7:
      return 12 + 13 + 3 * 10;  // and three lines of 10 Gaussian terms
    case 9:
      return 13 + 10 + 9 + 3;  // ZINDO/S: four files
    default:
      return 0;
  }
}

int32_t SemiEmpiricalElementsOf(int32_t method) {
  return method == 1 || method == 2 || method == 9 ? 108 : kSemiEmpiricalElements;
}

std::optional<std::vector<std::vector<wire::SlaterShell>>> SemiEmpiricalShells(int32_t method,
                                                                               std::span<const double> block,
                                                                               std::span<const int32_t> atomicNumbers) {
  const int32_t stride = SemiEmpiricalValuesPerElement(method);
  const int32_t elements = SemiEmpiricalElementsOf(method);
  if (stride == 0 || block.size() != size_t(stride) * elements) return std::nullopt;
  std::vector<std::vector<wire::SlaterShell>> shells;
  for (int32_t z : atomicNumbers) {
    if (z < 1 || z > elements) return std::nullopt;
    const double* e = block.data() + size_t(z - 1) * stride;
    std::vector<wire::SlaterShell> atom;
    if (method == 0) {
      // principal, s exponent, p exponent at columns 3, 6 and 7.
      const int32_t n = static_cast<int32_t>(e[3]);
      if (!(e[6] > 0) || n < 1) return std::nullopt;
      atom.push_back({n, 0, e[6]});
      if (e[7] != 0) atom.push_back({n, 1, e[7]});
    } else {
      // zs, zp, zd at columns 6, 7 and 8 of the first file; CNDO, INDO and
      // Zandor hold zs, zp and zd at columns 0, 1 and 2 (ZINDO/S zs and zp at
      // 0 and 1, its d shell below).
      const bool zdo = method == 1 || method == 2 || method == 9 || method == 11;
      const double zs = zdo ? e[0] : e[6], zp = zdo ? e[1] : e[7];
      // ZINDO/S holds its own principal number at column 2.
      const int32_t n = method == 9 && e[2] >= 1 ? static_cast<int32_t>(e[2]) : engine::ValencePrincipalNumber(z);
      if (!(zs > 0)) return std::nullopt;
      atom.push_back({n, 0, zs});
      if (zp > 0 && n > 1) atom.push_back({n, 1, zp});
      const bool cndo = method == 1 || method == 2 || method == 11;
      if (method == 7 && e[8] > 0 && n > 2) atom.push_back({n, 2, e[8]});
      if (cndo && zp > 0 && e[2] > 0 && n > 2) atom.push_back({n, 2, e[2]});
      // ZINDO/S: the d shell's two exponents and coefficients at columns
      // 9-12 of the first file, its principal number at column 4 of the
      // third (13 + 10 + 4).
      if (method == 9 && e[9] > 0) {
        const int32_t nd = static_cast<int32_t>(e[27]);
        if (nd < 3) return std::nullopt;
        const bool two = e[11] > 0 && e[12] != 0;
        atom.push_back({nd, 2, e[9], two ? e[11] : 0.0, two ? e[10] : 1.0, two ? e[12] : 0.0});
      }
    }
    shells.push_back(std::move(atom));
  }
  return shells;
}

}  // namespace tvqmart
